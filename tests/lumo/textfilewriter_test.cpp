#include "lumo/lumo_textfilewriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lumo/lumo_exceptions.h"
#include "lumo/lumo_functions.h"
#include "tests/lumo/temp_folder.h"

using namespace lumo;
namespace fs = std::filesystem;

namespace {

class TextFileWriterTest : public TempFolderTest {
 protected:
  // The bytes of a file written with one writer: lines as given, then Close.
  std::string Written(uint16_t codepage, bool bom, std::initializer_list<std::string> lines) {
    const std::string name = Path("out.txt");
    TTextFileWriter w(name, codepage, bom);
    for (const std::string& l : lines) w.writeln(l);
    w.Close();
    return Contents(name);
  }
};

}  // namespace

TEST_F(TextFileWriterTest, BytesPerCodePage) {
  const std::string eAcute = "\xC3\xA9";
  struct Case {
    uint16_t codepage;
    bool bom;
    std::string line;
    std::string bytes;
  } cases[] = {
      {65001, true, eAcute, "\xEF\xBB\xBF\xC3\xA9\r\n"},
      {65001, false, eAcute, "\xC3\xA9\r\n"},
      {1252, true, eAcute, "\xE9\r\n"},  // the mark only for UTF-8
      {1252, false, "\xCE\xB1x", "?x\r\n"},  // a Greek letter becomes the default character
      {1253, false, "\xCE\xB1x", "\xE1x\r\n"},
      {850, false, eAcute, "\x82\r\n"},
      {1252, false, "", "\r\n"},
      {1252, false, [&] {
         std::string many;
         for (int i = 0; i < 600; ++i) many += eAcute;
         return many;
       }(),
       std::string(600, '\xE9') + "\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.codepage, c.bom, {c.line}), c.bytes) << c.codepage;
}

TEST_F(TextFileWriterTest, WriteAndWriteln) {
  const std::string name = Path("parts.txt");
  TTextFileWriter w(name, 1252, false);
  w.write("");
  w.write("a");
  w.write("b");
  w.writeln("");
  w.writeln("c");
  w.Close();
  EXPECT_EQ(Contents(name), "ab\r\nc\r\n");
  EXPECT_THROW(w.writeln("late"), EWriteError);
}

// Text known to be ASCII comes out as write and writeln give it, also in a code
// page that does not keep ASCII as it is (EBCDIC 37: "A1 " is C1 F1 40).
TEST_F(TextFileWriterTest, AsciiTextAsWriteGivesIt) {
  // Lines about the size where a line and its end are still written in one piece.
  const std::string pieces[] = {"Pline 3", "530000.125 180000.5", "", "-0.000125 7E-5",
                                std::string(510, 'x'), std::string(511, 'y'), std::string(3000, 'z')};
  std::string expected;
  for (const std::string& s : pieces) expected += s + s + "\r\n";
  for (uint16_t codepage : {1252, 65001, 850, 0, 37}) {
    if (codepage != 65001 && !IsCodePageConvertible(codepage)) continue;
    const std::string plain = Path("plain.txt"), ascii = Path("ascii.txt");
    {
      TTextFileWriter p(plain, codepage, true), a(ascii, codepage, true);
      for (const std::string& s : pieces) {
        p.write(s);
        p.writeln(s);
        a.writeAscii(s);
        a.writelnAscii(s);
      }
      p.Close();
      a.Close();
    }
    EXPECT_EQ(Contents(ascii), Contents(plain)) << codepage;
    const std::string mark = codepage == 65001 ? "\xEF\xBB\xBF" : "";
    if (codepage != 37) {
      EXPECT_EQ(Contents(plain), mark + expected) << codepage;
    }
  }
  if (IsCodePageConvertible(37)) {
    TTextFileWriter w(Path("ebcdic.txt"), 37, false);
    w.writelnAscii("A1 ");
    w.Close();
    EXPECT_EQ(Contents(Path("ebcdic.txt")), "\xC1\xF1\x40\r\n");
  }
  TTextFileWriter closed(Path("closed.txt"), 1252, false);
  closed.Close();
  EXPECT_THROW(closed.writelnAscii("late"), EWriteError);
}

TEST_F(TextFileWriterTest, FileIsCompleteOnlyAfterCloseOrDestruction) {
  const std::string name = Path("late.txt");
  {
    TTextFileWriter w(name, 65001, true);
    w.writeln("hello");
    EXPECT_EQ(fs::file_size(name), 0u);
  }
  EXPECT_EQ(Contents(name), "\xEF\xBB\xBFhello\r\n");

  // More than a window goes out at the window's boundary.
  const std::string big = Path("big.txt");
  TTextFileWriter w(big, 1252, false);
  std::string line(998, 'x');
  for (int i = 0; i < 1100; ++i) w.writeln(line);  // 1,100,000 bytes
  EXPECT_EQ(fs::file_size(big), 1048576u);
  w.Close();
  EXPECT_EQ(fs::file_size(big), 1100000u);
}

TEST_F(TextFileWriterTest, CreationRules) {
  const std::string name = Path("existing.txt");
  {
    std::ofstream out(name);
    out << "old content";
  }
  { TTextFileWriter w(name, 1252, false); }
  EXPECT_EQ(Contents(name), "");  // truncated

  EXPECT_THROW(TTextFileWriter(Path("no/such/dir.txt"), 1252, false), EFCreateError);

  // A code page that cannot be written is refused before anything is created.
  const std::string utf16 = Path("utf16.txt");
  try {
    TTextFileWriter w(utf16, 1200, false);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + utf16 + "\". Code page 1200 is not supported");
  }
  EXPECT_FALSE(fs::exists(utf16));
}

TEST_F(TextFileWriterTest, CloseReportsAFailingWrite) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TTextFileWriter w("/dev/full", 1252, false);
  w.writeln("this cannot be stored");
  EXPECT_THROW(w.Close(), EWriteError);
}

TEST_F(TextFileWriterTest, CodePageZeroIsTheSystemAnsiCodePage) {
  SetSystemAnsiCodePageOverride(1251);
  std::string bytes = Written(0, true, {"\xD0\x96 x"});  // Cyrillic Zhe
  SetSystemAnsiCodePageOverride(0);
  EXPECT_EQ(bytes, "\xC6 x\r\n");
}
