// The EFAL binding: its load states, the coordinate-system text and the
// geometry headers.  The load tests run in declaration order within this
// program (and each alone under CTest); no other test here loads EFAL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "giswriter/efal.h"
#include "giswriter/lumo_giswriter_efal.h"
#include "lumo/lumo_exceptions.h"

namespace {

// Resolves the running binary through /proc/self/exe, so the stub folders beside it are found
// whatever the working directory is. The trailing slash lets callers append a folder or file name
// directly.
std::string ExeDir() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
}

// This test must be the first to run in the program. The state reads 1 only until some LoadEFAL
// call changes it, and no other test here touches EFAL.
TEST(EFALLoad, NotLoadedBeforeAnyAttempt) {
  EXPECT_EQ(lumo::EFALLoadState, 1);
  EXPECT_FALSE(lumo::EFALLoaded());
}

// StartHeader checks the load state before it does any work and raises the binding's exception.
// Close still runs afterwards on the writer that never started.
TEST(EFALLoad, WritersRefuseToStartWithoutTheLibrary) {
  lumo::TGISWriterEFAL w;
  w.FileName = "t";
  try {
    w.StartHeader(1, lumo::otPline);
    FAIL() << "no exception";
  } catch (const lumo::Exception& e) {
    EXPECT_EQ(e.Message(), "EFAL library is not loaded");
  }
  w.Close();
}

// A folder that holds no library is not an error. LoadEFAL returns quietly and records state 2,
// and the library stays unloaded.
TEST(EFALLoad, FolderWithoutLibrarySetsStateTwo) {
  EXPECT_NO_THROW(lumo::LoadEFAL(ExeDir() + "no_such_efal_folder/"));
  EXPECT_EQ(lumo::EFALLoadState, 2);
  EXPECT_FALSE(lumo::EFALLoaded());
}

// A library that lacks one entry point fails the whole bind, and the message names the missing
// function. The state falls back to 1, even though the previous test left it at 2.
TEST(EFALLoad, MissingEntryPointRaisesWithItsName) {
  try {
    lumo::LoadEFAL(ExeDir() + "efal_stub_missing");
    FAIL() << "no exception";
  } catch (const lumo::Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot find the address for proc EFAL_SetVariableValueString");
  }
  EXPECT_EQ(lumo::EFALLoadState, 1);
  EXPECT_FALSE(lumo::EFALLoaded());
}

TEST(EFALLoad, CompleteLibraryLoadsAndBinds) {
  // A relative folder is made absolute against the working directory.
  ASSERT_EQ(chdir(ExeDir().c_str()), 0);
  // With the working directory set to the binary's folder, this relative path resolves to the stub
  // folder beside the binary.
  lumo::LoadEFAL("efal_stub_complete/");
  EXPECT_EQ(lumo::EFALLoadState, 0);
  ASSERT_TRUE(lumo::EFALLoaded());
  // The stub answers 7 for a session and -1 for an insert. Getting those values shows that the
  // calls went through to its bound entry points.
  EXPECT_EQ(lumo::EFAL::InitializeSession(nullptr), 7u);
  EXPECT_EQ(lumo::EFAL::ExecuteInsert(7, 1), -1);
}

TEST(EFALLoad, LoadedStateStaysLoaded) {
  // Loads afresh, so the test also holds when CTest runs it alone. Within the full program the
  // previous test has already loaded the library.
  lumo::LoadEFAL(ExeDir() + "efal_stub_complete/");
  ASSERT_TRUE(lumo::EFALLoaded());
  // Later attempts, whatever they find, leave the library loaded and bound.
  EXPECT_NO_THROW(lumo::LoadEFAL(ExeDir() + "no_such_efal_folder/"));
  EXPECT_EQ(lumo::EFALLoadState, 0);
  EXPECT_NO_THROW(lumo::LoadEFAL(ExeDir() + "efal_stub_missing"));
  EXPECT_EQ(lumo::EFALLoadState, 0);
  ASSERT_TRUE(lumo::EFALLoaded());
  EXPECT_EQ(lumo::EFAL::InitializeSession(nullptr), 7u);
}

// Each quoted unit becomes a number (here "m" 7, "ft" 3, "mm" 5). Keywords and units match in any
// case, and commas lose their spaces. A Bounds clause is dropped but the space before it stays, so
// the BNG text ends in "-100000 ".
TEST(CoordSysToEFAL, Cases) {
  const char* const kBNG =
      "CoordSys Earth Projection 8, 79, \"m\", -2, 49, 0.9996012717, 400000, -100000 "
      "Bounds (0, -100000) (2000000, 1900000)";
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"CoordSys Earth Projection 1, 104", "mapinfo:coordsys 1,104"},
      {kBNG, "mapinfo:coordsys 8,79,7,-2,49,0.9996012717,400000,-100000 "},
      {"COORDSYS EARTH PROJECTION 8, 79, \"M\", -2, 49, 0.9996012717, 400000, -100000",
       "mapinfo:coordsys 8,79,7,-2,49,0.9996012717,400000,-100000"},
      {"CoordSys Earth Projection 3, 74, \"survey ft\", -96, 23, 29.5, 45.5, 0, 0",
       "mapinfo:coordsys 3,74,8,-96,23,29.5,45.5,0,0"},
      {"CoordSys Earth Projection 1, 0, \"nmi\"", "mapinfo:coordsys 1,0,9"},
      {"CoordSys Earth Projection 8, 79, \"ft\", 1", "mapinfo:coordsys 8,79,3,1"},
      {"CoordSys Earth Projection 8, 79, \"rd\", \"ch\", \"li\"", "mapinfo:coordsys 8,79,32,31,30"},
      {"CoordSys NonEarth Units \"mm\" Bounds (0, 0) (1, 1)", "mapinfo:coordsys nonearth units 5 "},
  };
  // The input text is printed with any mismatch, so a failing case can be identified.
  for (const Case& c : cases) EXPECT_EQ(lumo::CoordSysToEFAL(c.in), c.out) << c.in;
}

// The two headers differ only in their fourth byte: 3 with an envelope and 1 without.
TEST(GeoPackageHeaders, Bytes) {
  const std::array<uint8_t, 8> envelope{0x47, 0x50, 0x00, 0x03, 0, 0, 0, 0};
  const std::array<uint8_t, 8> none{0x47, 0x50, 0x00, 0x01, 0, 0, 0, 0};
  EXPECT_EQ(lumo::GPHeaderEnvelope, envelope);
  EXPECT_EQ(lumo::GPHeaderNoEnvelope, none);
}

}  // namespace
