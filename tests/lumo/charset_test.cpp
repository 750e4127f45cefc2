/*
 * Checks the global CharSetList table and the DBF code page list. It covers lookups between code
 * page, charset name and ID, uniqueness of each column, the EFALonly flag, and whether each listed
 * code page has a converter and a DBF language id.
 */
#include "lumo/lumo_charset.h"

#include <gtest/gtest.h>

#include <set>

#include "lumo/lumo_functions.h"

using namespace lumo;

TEST(CharSet, Lookups) {
  // Unknown code pages give an empty name or ID 0; name lookup ignores letter case but not a
  // trailing space, and an empty name gives 0.
  EXPECT_EQ(CharSetList.Count(), 36);
  EXPECT_EQ(CharSetList.CodePage2Charset(1252), "WindowsLatin1");
  EXPECT_EQ(CharSetList.CodePage2Charset(28599), "ISO8859_9");
  EXPECT_EQ(CharSetList.CodePage2Charset(65001), "UTF-8");
  EXPECT_EQ(CharSetList.CodePage2Charset(0), "");
  EXPECT_EQ(CharSetList.CodePage2Charset(20127), "");
  EXPECT_EQ(CharSetList.CodePage2ID(874), 54);
  EXPECT_EQ(CharSetList.CodePage2ID(28591), 1);
  EXPECT_EQ(CharSetList.CodePage2ID(1200), 58);
  EXPECT_EQ(CharSetList.CodePage2ID(866), 0);
  EXPECT_EQ(CharSetList.CodePage2ID(1252), 10);
  EXPECT_EQ(CharSetList.Charset2CodePage("windowslatin2"), 1250);
  EXPECT_EQ(CharSetList.Charset2CodePage("utf-16"), 1200);
  EXPECT_EQ(CharSetList.Charset2CodePage("ISO8859_1 "), 0);
  EXPECT_EQ(CharSetList.Charset2CodePage(""), 0);
}

TEST(CharSet, TableIsConsistent) {
  std::set<int> codepages, ids;
  std::set<std::string> names;
  // Each of the 36 entries must have a nonzero ID, and the three sets below prove code pages, IDs
  // and names are all distinct.
  for (int32_t i = 0; i < CharSetList.Count(); ++i) {
    TCharSet c = CharSetList[i];
    codepages.insert(c.codepage);
    ids.insert(c.ID);
    names.insert(c.charset);
    EXPECT_NE(c.ID, 0);
    EXPECT_EQ(c.EFALonly, c.codepage == 65001 || c.codepage == 1200) << c.charset;
    // Every code page that a byte file can be written in has a working converter.
    if (c.codepage != 1200) {
      EXPECT_TRUE(IsCodePageConvertible(c.codepage)) << c.codepage;
    }
  }
  EXPECT_EQ(codepages.size(), 36u);
  EXPECT_EQ(ids.size(), 36u);
  EXPECT_EQ(names.size(), 36u);
  EXPECT_EQ(CharSetList.First().charset, "WindowsLatin1");
  EXPECT_EQ(CharSetList.Last().charset, "UTF-16");
}

TEST(CharSet, DbfCodePages) {
  // Each of the 27 DBF code pages needs both a nonzero language driver id and a working converter.
  EXPECT_EQ(CodePageDBFList.Count(), 27);
  EXPECT_EQ(CodePageDBFList.First(), 1252);
  EXPECT_EQ(CodePageDBFList.Last(), 10029);
  for (int32_t i = 0; i < CodePageDBFList.Count(); ++i) {
    EXPECT_NE(CodePageToDBFLanguageId(CodePageDBFList[i]), 0) << CodePageDBFList[i];
    EXPECT_TRUE(IsCodePageConvertible(CodePageDBFList[i])) << CodePageDBFList[i];
  }
}
