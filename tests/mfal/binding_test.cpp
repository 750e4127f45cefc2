// The MFAL binding's load states.  The load state is process-wide: no other
// test program loads the recording libraries, and each test here holds
// whatever a run of it alone or after the others needs.
#include <gtest/gtest.h>

#include <filesystem>

#include "giswriter/lumo_giswriter_mfal.h"
#include "giswriter/mfal.h"
#include "lumo/lumo_exceptions.h"

namespace {

using namespace lumo;

std::string Library(const std::string& variant) {
  return std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/mfal_" + variant +
         "/libmimfal1500_64.so";
}

// A writer cannot start without the library, and calls nothing.
void ExpectWriterRefuses() {
  TGISWriterMFAL w;
  w.FileName = "t";
  try {
    w.StartHeader(0, otPline);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "MFAL library is not loaded");
  }
  w.Close();
}

TEST(MFALLoad, NotLoadedBeforeAnyAttempt) {
  EXPECT_EQ(MFALLoadState, -1);
  EXPECT_FALSE(MFALLoaded());
  EXPECT_FALSE(TGISWriter::MFAL_supported());
  ExpectWriterRefuses();
}

TEST(MFALLoad, StatesOfLibrariesThatCannotBeUsed) {
  struct Case {
    const char* library;
    int32_t state;
  } cases[] = {
      {"no_such_folder", -2},  // no library
      {"missing", -3},         // lacks ordinal 134, which the writer calls
  };
  for (const Case& c : cases) {
    EXPECT_NO_THROW(LoadMFAL(Library(c.library)));
    EXPECT_EQ(MFALLoadState, c.state) << c.library;
    EXPECT_FALSE(TGISWriter::MFAL_supported()) << c.library;
    ExpectWriterRefuses();
  }
}

TEST(MFALLoad, CompleteLibraryLoadsAndBindsEveryOrdinal) {
  LoadMFAL(Library("recorder"));
  EXPECT_EQ(MFALLoadState, 0);
  EXPECT_TRUE(MFALLoaded());
  EXPECT_TRUE(TGISWriter::MFAL_supported());
#define EXPECT_BOUND(ordinal, name) EXPECT_NE(MFAL::name, nullptr) << ordinal;
  MFAL_ENTRY_POINTS(EXPECT_BOUND)
#undef EXPECT_BOUND
}

}  // namespace
