// The MITAB binding's load states.  The load state is process-wide: no other
// test program loads the recording libraries, and each test here holds
// whatever a run of it alone or after the others needs.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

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
  // Each entry point is the library's function of its own name: the recording
  // library exports the 12 calls of the writer and, of the others, only
  // mitab_c_get_feature_count.
  void* library = dlopen(Library("recorder").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
#define EXPECT_OWN_NAME(name) \
  EXPECT_EQ(reinterpret_cast<void*>(MITAB::name), dlsym(library, "mitab_c_" #name)) << #name;
  MITAB_CALLED_ENTRY_POINTS(EXPECT_OWN_NAME)
#undef EXPECT_OWN_NAME
  const std::set<std::string> exported = {
      "mitab_c_add_field",     "mitab_c_close",         "mitab_c_create",     "mitab_c_create_feature",
      "mitab_c_destroy_feature", "mitab_c_get_feature_count", "mitab_c_set_brush", "mitab_c_set_charset",
      "mitab_c_set_field",     "mitab_c_set_pen",       "mitab_c_set_points", "mitab_c_set_symbol",
      "mitab_c_write_feature"};
#define LUMO_MITAB_NAME(name) "mitab_c_" #name,
  const char* const names[] = {MITAB_BOUND_EXPORTS(LUMO_MITAB_NAME)};
#undef LUMO_MITAB_NAME
  ASSERT_EQ(std::size(names), MITABExports.size());
  size_t bound = 0;
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(MITABExports[i] != nullptr, exported.count(names[i]) == 1) << names[i];
    EXPECT_EQ(MITABExports[i], dlsym(library, names[i])) << names[i];
    bound += MITABExports[i] != nullptr;
  }
  EXPECT_EQ(bound, exported.size());
  EXPECT_EQ(GetMITABProc("mitab_c_open"), nullptr);
  dlclose(library);
}

}  // namespace
