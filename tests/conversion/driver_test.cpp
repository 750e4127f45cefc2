// The headless driver: prints the log and the elapsed time, and its exit code
// tells a finished run from one that stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <filesystem>

#include "tests/conversion/conversion_test_util.h"
#include "tests/conversion/gpkg_fixture.h"

using namespace quillmere::test;
namespace ng = quillmere::ngdgen;
namespace fs = std::filesystem;

namespace {

int Drive(const std::string& arguments, const std::string& output) {
  const std::string driver = fs::canonical("/proc/self/exe").parent_path().string() + "/quillmere_convert";
  const int status = std::system((driver + " " + arguments + " >" + output + " 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Driver, ExitCodeFollowsTheRun) {
  const std::string dir = FreshFolder("Driver");
  ng::TFixture f;
  f.RoadLinks.resize(3);
  ng::WriteFixture(f, dir);
  EXPECT_EQ(Drive("--in " + dir + " --out " + dir + " --format mif --fields 0,5 --speeds none", dir + "log.txt"), 0);
  const std::string text = ReadFile(dir + "log.txt");
  EXPECT_NE(text.find("trn_ntwk_roadlink\ntrn_ntwk_connectinglink\ntrn_ntwk_pathlink\ntrn_ntwk_ferrylink\ndone\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("elapsed "), std::string::npos);
  EXPECT_EQ(MifColumns(dir + "links.mif"), (std::vector<std::string>{"ID", "osid", "Attribute4"}));

  // Cycle Facility on a schema 5.0 road table: written empty, and the log says so.
  EXPECT_EQ(Drive("--in " + dir + " --out " + dir + " --format mif --fields 13", dir + "log.txt"), 0);
  EXPECT_NE(ReadFile(dir + "log.txt").find("trn_ntwk_roadlink\ntrn_ntwk_roadlink has no column cyclefacility: "
                                           "CycleFacility left empty\n"),
            std::string::npos);
  // A missing file unticks its selections in the driver as in the window, and says so.
  std::filesystem::remove(dir + "trn_ntwk_ferrylink.gpkg");
  EXPECT_EQ(Drive("--in " + dir + " --out " + dir + " --format mif --records 0,2", dir + "log.txt"), 0);
  const std::string unticked = ReadFile(dir + "log.txt");
  EXPECT_EQ(unticked.rfind("trn_ntwk_ferrylink.gpkg is missing: Ferries unticked\n", 0), 0u) << unticked;
  EXPECT_EQ(unticked.find("\ntrn_ntwk_ferrylink\n"), std::string::npos) << unticked;
  // An input folder without road links stops the run.
  const std::string empty = FreshFolder("DriverEmpty");
  EXPECT_EQ(Drive("--in " + empty + " --out " + empty + " --format mif", empty + "log.txt"), 1);
  EXPECT_NE(ReadFile(empty + "log.txt").find("trn_ntwk_roadlink.gpkg"), std::string::npos);
  EXPECT_EQ(Drive("--in " + dir + " --out " + dir + " --format tabx --fields nonsense", dir + "log.txt"), 2);
  // Asked for its usage, it prints it and runs nothing.
  EXPECT_EQ(Drive("--help", dir + "usage.txt"), 0);
  EXPECT_EQ(ReadFile(dir + "usage.txt").rfind("usage: quillmere_convert --in DIR --out DIR", 0), 0u);
}

TEST(Driver, AStoppedRunPrintsItsErrorOnceAndOnlyTheOutputItRemoved) {
  const std::string dir = FreshFolder("DriverStopped");
  ng::TFixture f;
  f.RoadLinks.resize(2);
  ng::WriteFixture(f, dir);
  const auto occurrences = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  // An output folder that is not there: nothing was created, so nothing is said to be removed.
  EXPECT_EQ(Drive("--in " + dir + " --out " + dir + "missing --format mif", dir + "log.txt"), 1);
  const std::string missing = ReadFile(dir + "log.txt");
  EXPECT_EQ(occurrences(missing, "Cannot create file \"" + dir + "missing/links.mif\""), 1u) << missing;
  EXPECT_EQ(missing.find("removed"), std::string::npos) << missing;
  // A .mid that cannot be made after the .mif was: the error once, then the table removed.
  fs::create_directory(dir + "links.mid");
  EXPECT_EQ(Drive("--in " + dir + " --out " + dir + " --format mif", dir + "log.txt"), 1);
  const std::string blocked = ReadFile(dir + "log.txt");
  EXPECT_EQ(occurrences(blocked, "Cannot create file \"" + dir + "links.mid\""), 1u) << blocked;
  EXPECT_EQ(occurrences(blocked, "The output of this run was removed: links\n"), 1u) << blocked;
  EXPECT_FALSE(fs::exists(dir + "links.mif"));
}
