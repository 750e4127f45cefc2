// The MITAB binding's load states.  The load state is process-wide: no other
// test program loads the recording libraries, and each test here holds
// whatever a run of it alone or after the others needs.
#include <gtest/gtest.h>

#include <filesystem>

#include "giswriter/lumo_giswriter_mitab.h"
#include "giswriter/mitab.h"
#include "lumo/lumo_exceptions.h"

namespace {

using namespace lumo;

std::string Library(const std::string& variant) {
  return std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/mitab_" + variant +
         "/libmitab64.so";
}

// A writer cannot start without the library, and calls nothing.
void ExpectWriterRefuses() {
  TGISWriterMITAB w;
  w.FileName = "t";
  try {
    w.StartHeader(1, otPline);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "MITAB library is not loaded");
  }
  w.Close();
}

TEST(MITABLoad, NotLoadedBeforeAnyAttempt) {
  EXPECT_EQ(MITABLoadState, -1);
  EXPECT_FALSE(MITABLoaded());
  EXPECT_FALSE(TGISWriter::MITAB_supported());
  ExpectWriterRefuses();
}

TEST(MITABLoad, StatesOfLibrariesThatCannotBeUsed) {
  struct Case {
    const char* library;
    int32_t state;
  } cases[] = {
      {"no_such_folder", -2},  // no library
      {"noversion", -3},       // no mitab_c_getlibversion
      {"oldversion", -4},      // another version
      {"missing", -5},         // lacks mitab_c_set_points, which the writer calls
  };
  for (const Case& c : cases) {
    EXPECT_NO_THROW(LoadMITAB(Library(c.library)));
    EXPECT_EQ(MITABLoadState, c.state) << c.library;
    EXPECT_FALSE(MITABLoaded()) << c.library;
    EXPECT_FALSE(TGISWriter::MITAB_supported()) << c.library;
    ExpectWriterRefuses();
  }
}

TEST(MITABLoad, CompleteLibraryLoadsAndBindsByName) {
  LoadMITAB(Library("recorder"));
  EXPECT_EQ(MITABLoadState, 0);
  ASSERT_TRUE(MITABLoaded());
  EXPECT_TRUE(TGISWriter::MITAB_supported());
  EXPECT_EQ(MITAB::getlibversion(), 1007001);
  EXPECT_NE(MITAB::set_points, nullptr);
  // The exports the writer never calls are bound where the library has them.
  EXPECT_NE(GetMITABProc("mitab_c_get_feature_count"), nullptr);
  EXPECT_EQ(GetMITABProc("mitab_c_open"), nullptr);
  size_t bound = 0;
  for (void* p : MITABExports) bound += p != nullptr;
  EXPECT_EQ(bound, 13u);
}

}  // namespace
