// The conversion run on small generated inputs, read back from the MIF/MID
// files it writes.
#include "app/convert/conversion_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>

#include "giswriter/efal.h"
#include "tests/conversion/conversion_test_util.h"
#include "tests/conversion/gpkg_fixture.h"

using namespace quillmere;
using namespace quillmere::test;
namespace ng = quillmere::ngdgen;

namespace {

// Matches whole lines only; a line that merely contains the text does not count.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Road link geometry from (x, y) along x.
ng::TGeometry Line(double x, double y, double length) {
  // Both points lie at z 0; Line(0, 0, 0.0004) is the link the run reports as "is too short: 0.4
  // mm", so the length is in the coordinates' units.
  ng::TGeometry g;
  g.Points = {{x, y, 0}, {x + length, y, 0}};
  return g;
}

// The log up to "done": the elapsed-time lines that follow it (seconds,
// minutes, an empty line) are checked for their form, not their values.
std::vector<std::string> LogUpToDone(const std::vector<std::string>& log) {
  // A whole number followed by the unit; the values themselves are checked by ElapsedLines.
  const auto ends = [](const std::string& line, const std::string& unit) {
    // True for one or more digits followed by the unit: "125 sec" passes, " sec" fails the size
    // check, and "1.5 min" fails because '.' is the first non-digit.
    return line.ends_with(unit) && line.find_first_not_of("0123456789") == line.size() - unit.size() &&
           line.size() > unit.size();
  };
  // Fewer than three lines, or lines of the wrong form, are reported once and the whole log is
  // returned, so the caller's comparison also fails and prints it.
  if (log.size() < 3 || !ends(log[log.size() - 3], " sec") || !ends(log[log.size() - 2], " min") ||
      !log.back().empty()) {
    ADD_FAILURE() << "the log does not end with the elapsed time";
    return log;
  }
  // Drops exactly the three elapsed-time lines.
  return std::vector<std::string>(log.begin(), log.end() - 3);
}

std::vector<std::string> MidLines(const std::string& folder) {
  std::vector<std::string> lines = FileLines(folder + "links.mid");
  // A leading UTF-8 byte order mark is removed from the first line, so the comparisons hold
  // whether or not the writer puts one there.
  if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) lines[0].erase(0, 3);
  return lines;
}

}  // namespace

TEST(ConversionRun, TabFormatsWithoutEfalAreRefusedBeforeAnythingElse) {
  // Other tests call LoadEfal, so this case only runs in a process where none of them has run
  // before it.
  if (lumo::EFALLoaded()) GTEST_SKIP() << "EFAL is loaded in this process";
  for (int format : {2, 3}) {
    ng::TFixture f;
    f.RoadLinks.resize(1);
    // These inputs are left out on purpose: the refusal must come before the missing-file checks,
    // which would otherwise log and untick selections.
    f.Omit = {ng::TNgdFile::FerryLink, ng::TNgdFile::Speed};
    TRunSelections s = DefaultSelections();
    s.OutputFormat = format;
    TRunResult r = RunOn(f, s, "EfalRefusal" + std::to_string(format));
    EXPECT_FALSE(r.Done);
    // The refusal is the only message; nothing is logged, nothing is unticked, and no links.tab is
    // made.
    EXPECT_EQ(r.Host.Messages, std::vector<std::string>{"EFAL library is not loaded"});
    EXPECT_TRUE(r.Host.Log.empty());
    EXPECT_TRUE(r.Host.Unticked.empty());
    EXPECT_FALSE(std::filesystem::exists(r.Folder + "links.tab"));
  }
}

// The run goes on without optional input files: each missing one unticks the selections that need
// it, reported as pairs of list and index, and logs one line.
TEST(ConversionRun, MissingInputFilesUntickTheirSelections) {
  ng::TFixture f;
  f.RoadLinks.resize(2);
  f.ConnectingLinks.resize(1);
  f.Omit = {ng::TNgdFile::PathLink, ng::TNgdFile::FerryLink, ng::TNgdFile::Speed, ng::TNgdFile::Restriction};
  TRunSelections s = DefaultSelections();
  s.OutputFormat = 0;
  s.Turns = true;
  TRunResult r = RunOn(f, s, "MissingFiles");
  ASSERT_TRUE(r.Done) << r.Error;
  // Compared as sets, so the order of the untick reports does not matter and a selection reported
  // twice counts once.
  std::set<std::pair<TSelectionList, int>> unticked(r.Host.Unticked.begin(), r.Host.Unticked.end());
  std::set<std::pair<TSelectionList, int>> expected = {{TSelectionList::Records, 0},
                                                       {TSelectionList::Records, 2},
                                                       {TSelectionList::Fields, 16}};
  // Speeds 0 to 14 are all 15 speed items: IndicativeSpeedLimit and the fourteen period speeds of
  // the full column list.
  for (int i = 0; i < 15; ++i) expected.insert({TSelectionList::Speeds, i});
  EXPECT_EQ(unticked, expected);
  // Turns needs the restriction file, so it is unticked as well and no turns.txt is written.
  EXPECT_TRUE(r.Host.TurnsUnticked);
  EXPECT_FALSE(std::filesystem::exists(r.Folder + "turns.txt"));
  // One line per missing file with what it unticked; "Roadname" is ticked: the
  // missing path-link file is skipped, not read.
  EXPECT_EQ(std::vector<std::string>(r.Host.Log.begin(), r.Host.Log.begin() + 7),
            (std::vector<std::string>{"trn_ntwk_pathlink.gpkg is missing: Paths & connecting links unticked",
                                      "trn_ntwk_ferrylink.gpkg is missing: Ferries unticked",
                                      "trn_rami_averageandindicativespeed.gpkg is missing: Limit (mph) unticked",
                                      "trn_rami_restriction.gpkg is missing: Turn restrictions, Restrictions unticked",
                                      "Analyzing max length of roadname", "trn_ntwk_roadlink",
                                      "done"}));  // no connecting links without the path-link file
  // Only the columns of the default selections that survive the unticking remain.
  EXPECT_EQ(MifColumns(r.Folder + "links.mif"),
            (std::vector<std::string>{"ID", "Attribute4", "Attribute4Pattern", "RoadClassificationNumber",
                                      "Roadname", "Directionality", "ZlevelFrom", "ZlevelTo"}));
  EXPECT_EQ(MidLines(r.Folder).size(), 2u);
}

// The bare selection gives the ID column alone with ids 1 to 3; with everything ticked there are
// 42 columns, and the argument of EverythingTicked changes only the declarations of the
// restriction columns.
TEST(ConversionRun, FieldDeclarationsFromIdOnlyToAllFortyTwo) {
  ng::TFixture f;
  f.RoadSchema = ng::TRoadSchema::V4;
  f.RoadLinks.resize(3);
  f.RoadLinks[0].name1_text = std::string(40, 'r');
  f.PathLinks.resize(1);
  // Longer than the 40-character road name, so the Roadname width of 55 shows that path names
  // count toward it too.
  f.PathLinks[0].pathname1_text = std::string(55, 'p');

  TRunResult bare = RunOn(f, BareSelections(), "FieldsIdOnly");
  ASSERT_TRUE(bare.Done);
  EXPECT_EQ(MifColumns(bare.Folder + "links.mif"), std::vector<std::string>{"ID"});
  EXPECT_EQ(MidLines(bare.Folder), (std::vector<std::string>{"1", "2", "3"}));

  for (int format : {0, 1}) {
    TRunResult all = RunOn(f, EverythingTicked(format), "FieldsAll" + std::to_string(format));
    ASSERT_TRUE(all.Done) << all.Error;
    const std::vector<std::string> columns = MifColumns(all.Folder + "links.mif");
    EXPECT_EQ(columns,
              (std::vector<std::string>{
                  "ID", "osid", "TOID", "Description", "RoadClassification", "RouteHierarchy", "Attribute4",
                  "Attribute4Pattern", "TrunkRoad", "PrimaryRoute", "RoadClassificationNumber", "Roadname",
                  "OperationalState", "Directionality", "CycleFacility", "ElevationGain", "ElevationGainR",
                  "ZlevelFrom", "ZlevelTo", "vrHeight", "vrWidth", "vrWeight", "vrWeight1", "vrWeight2", "vrWeight3",
                  "vrLength", "SurfaceType", "IndicativeSpeedLimit", "Speed_mf4to7", "Speed_mf7to9", "Speed_mf9to12",
                  "Speed_mf12to14", "Speed_mf14to16", "Speed_mf16to19", "Speed_mf19to22", "Speed_mf22to4",
                  "Speed_ss4to7", "Speed_ss7to10", "Speed_ss10to14", "Speed_ss14to19", "Speed_ss19to22",
                  "Speed_ss22to4"}));
    const std::string mif = ReadFile(all.Folder + "links.mif");
    // Declaration lines have two leading spaces and end in CR LF; the searches include both.
    EXPECT_NE(mif.find("  Roadname Char(55)\r\n"), std::string::npos);
    EXPECT_NE(mif.find("  osid Char(38)\r\n"), std::string::npos);
    EXPECT_NE(mif.find(format == 0 ? "  vrHeight Decimal(5,2)\r\n  vrWidth Decimal(5,2)\r\n  vrWeight Decimal(4,1)\r\n"
                                   : "  vrHeight Decimal(3,0)\r\n  vrWidth Decimal(3,0)\r\n  vrWeight Decimal(3,0)\r\n"),
              std::string::npos);
    EXPECT_NE(mif.find(format == 0 ? "  vrWeight3 Decimal(4,1)\r\n  vrLength Decimal(4,1)\r\n"
                                   : "  vrWeight3 Decimal(3,0)\r\n  vrLength Decimal(3,0)\r\n"),
              std::string::npos);
    // Each record has as many values as there are columns.
    for (const std::string& line : MidLines(all.Folder)) EXPECT_EQ(SplitValues(line).size(), 42u) << line;
  }
}

TEST(ConversionRun, RoadnameWidthStaysBetweenOneAnd254) {
  // Both bounds of the width: no name at all gives Char(1), and a 300-character name is held to
  // Char(254).
  for (auto [length, width] : {std::pair{0, 1}, std::pair{300, 254}}) {
    ng::TFixture f;
    f.RoadLinks.resize(1);
    f.RoadLinks[0].name1_text = length ? std::optional<std::string>(std::string(length, 'n')) : std::nullopt;
    TRunSelections s = BareSelections();
    // On top of the bare selection, Fields[10] adds the Roadname column alone, as the
    // index-to-column mapping in CopiedColumnsThatATableLacksAreWrittenEmpty also shows.
    s.Fields[10] = true;
    TRunResult r = RunOn(f, s, "RoadnameWidth" + std::to_string(length));
    ASSERT_TRUE(r.Done);
    EXPECT_NE(ReadFile(r.Folder + "links.mif").find("  Roadname Char(" + std::to_string(width) + ")\r\n"),
              std::string::npos);
  }
}

// Every value of one fully filled road link, of a road link with nothing joined to it, and of a
// path link.
TEST(ConversionRun, EveryValueOfTheAttributeLine) {
  ng::TFixture f;
  f.RoadSchema = ng::TRoadSchema::V4;
  ng::TRoadLink road;
  road.toid = "osgb4000000023145867";
  road.description = "Dual Carriageway";
  road.roadclassification = "A Road";
  road.routehierarchy = "A Road Primary";
  road.trunkroad = 1;
  road.primaryroute = 1;
  road.roadclassificationnumber = "A38";
  road.name1_text = "Ffordd \"Fawr\", \u0174y";
  road.directionality = "In Direction";
  road.cyclefacility = "Unknown";
  road.elevationgain_indirection = 12.5;
  road.elevationgain_againstdirection = 3.0;
  road.startgradeseparation = 1;
  road.endgradeseparation = std::nullopt;
  f.RoadLinks.push_back(road);
  f.RoadLinks.push_back({});  // no speed, no restriction
  // Written once first only so that osid is filled in; the speed and restriction rows below refer
  // to that osid, and RunOn writes the fixture again.
  ng::WriteFixture(f, FreshFolder("ValuesIds"));  // fills in the osids
  const std::string osid = f.RoadLinks[0].osid;
  ng::TSpeedRow speed;
  speed.osid = osid;
  speed.indicativespeedlimit_mph = 40;
  speed.indirection_kph[0] = 50;
  speed.againstdirection_kph[0] = 60;
  speed.indirection_kph[1] = 50;
  f.Speeds.push_back(speed);
  f.Restrictions = {ng::VehicleRestriction(osid, "Maximum Height", 4.2),
                    ng::VehicleRestriction(osid, "Maximum Total Weight", 7.5),
                    ng::VehicleRestriction(osid, "Maximum Unladen Weight", 3.0)};
  f.PathLinks.resize(1);
  f.PathLinks[0].pathname1_text = "NORTH-WEST coast path";
  f.PathLinks[0].surfacetype = "Made";

  const std::string speeds = ",40,34,31,0,0,0,0,0,0,0,0,0,0,0,0";
  // The output drops the toid's first four characters, doubles quotes inside text, writes "In
  // Direction" as F, 1 as T, the missing end grade separation as 0 and the unset operational state
  // as "Open". 40 is the indicative limit; 34 and 31 are what the run makes of the km/h pairs
  // 50/60 and 50/unset.
  const std::string head = "1,\"" + osid +
                           "\",\"4000000023145867\",\"Dual Carriageway\",\"A Road\",\"A Road Primary\",514,0,T,T,"
                           "\"A38\",\"Ffordd \"\"Fawr\"\", \u0174y\",\"Open\",\"F\",\"Unknown\",12.5,3,1,0,";
  for (int format : {0, 1}) {
    TRunSelections s = EverythingTicked(format);
    // The output format is fixed at 1; the loop variable only goes to EverythingTicked, and with 0
    // the restrictions come out as 4.2 and 7.5, with 1 as 42 and 15.
    s.OutputFormat = 1;
    TRunResult r = RunOn(f, s, "Values" + std::to_string(format));
    ASSERT_TRUE(r.Done) << r.Error;
    const std::vector<std::string> lines = MidLines(r.Folder);
    ASSERT_EQ(lines.size(), 3u);
    // Maximum Unladen Weight adds no value of its own: the columns hold only the height and total
    // weight, the rest zeros.
    EXPECT_EQ(lines[0], head + (format == 0 ? "4.2,0,7.5,0,0,0,0" : "42,0,15,0,0,0,0") + ",\"\"" + speeds);
    // The last 20 characters are ten ",0" pairs: the second link has no speeds.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 20), ",0,0,0,0,0,0,0,0,0,0");
    // Paths: capitalised name, surface type, no speeds or restrictions.
    EXPECT_NE(lines[2].find(",\"North-West Coast Path\","), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(",0,0,0,0,0,0,0,\"Made\",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"), std::string::npos) << lines[2];
  }
}

// For each kind the smallest value wins (4.5 and 3.9 give 3.9), Maximum Unladen Weight writes
// nothing, and a turn restriction on link 0 leaves its vehicle values alone. Each expected line is
// the id, the seven restriction values, the indicative limit 20 + i and 50, the mph the run gives
// for 80.45 km/h in the second period.
TEST(ConversionRun, SpeedAndRestrictionLookups) {
  struct TCase {
    std::vector<std::pair<std::string, double>> Restrictions;
    std::string Float, Whole;
  };
  const std::vector<TCase> cases = {
      {{}, "0,0,0,0,0,0,0", "0,0,0,0,0,0,0"},
      {{{"Maximum Total Weight", 7.5}}, "0,0,7.5,0,0,0,0", "0,0,15,0,0,0,0"},
      {{{"Maximum Height", 4.2}, {"Maximum Total Weight", 7.5}}, "4.2,0,7.5,0,0,0,0", "42,0,15,0,0,0,0"},
      {{{"Maximum Width", 2.0}, {"Maximum Height", 4.4}}, "4.4,2,0,0,0,0,0", "44,20,0,0,0,0,0"},
      {{{"Maximum Height", 4.5}, {"Maximum Height", 3.9}}, "3.9,0,0,0,0,0,0", "39,0,0,0,0,0,0"},
      {{{"Maximum Single Axle Weight", 10}, {"Maximum Double Axle Weight", 16},
        {"Maximum Triple Axle Weight", 24}, {"Maximum Length", 18.5}},
       "0,0,0,10,16,24,18.5", "0,0,0,100,160,240,185"},
      {{{"Maximum Height", 30}}, "30,0,0,0,0,0,0", "300,0,0,0,0,0,0"},
      {{{"Maximum Unladen Weight", 3}}, "0,0,0,0,0,0,0", "0,0,0,0,0,0,0"},
  };
  ng::TFixture f;
  f.RoadLinks.resize(cases.size());
  ng::WriteFixture(f, FreshFolder("LookupIds"));
  for (size_t i = 0; i < cases.size(); ++i)
    for (const auto& [kind, value] : cases[i].Restrictions)
      f.Restrictions.push_back(ng::VehicleRestriction(f.RoadLinks[i].osid, kind, value));
  f.Restrictions.push_back(ng::TurnRestriction("No Turn", {f.RoadLinks[0].osid}));
  // Speeds in the list's unsorted order; the lookup finds each by osid.
  for (size_t i = cases.size(); i-- > 0;) {
    ng::TSpeedRow speed;
    speed.osid = f.RoadLinks[i].osid;
    speed.indicativespeedlimit_mph = static_cast<int64_t>(20 + i);
    speed.indirection_kph[1] = 80.45;
    f.Speeds.push_back(speed);
  }
  for (int format : {0, 1}) {
    TRunSelections s = BareSelections();
    s.Fields[16] = true;
    // Speeds[0] is IndicativeSpeedLimit and Speeds[2] the period held in indirection_kph[1]: item
    // k from 1 on stands for kph index k - 1.
    s.Speeds[0] = s.Speeds[2] = true;
    s.RestrictionFormat = format;
    TRunResult r = RunOn(f, s, "Lookups" + std::to_string(format));
    ASSERT_TRUE(r.Done) << r.Error;
    const std::vector<std::string> lines = MidLines(r.Folder);
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
      EXPECT_EQ(lines[i], std::to_string(i + 1) + "," + (format == 0 ? cases[i].Float : cases[i].Whole) + "," +
                              std::to_string(20 + i) + ",50")
          << i;
  }
  // A period speed without "Limit (mph)": the speeds are read all the same.
  TRunSelections s = BareSelections();
  s.Speeds[2] = true;
  TRunResult r = RunOn(f, s, "LookupsNoLimit");
  ASSERT_TRUE(r.Done) << r.Error;
  // Only the period speed is written: id 1, then 50.
  EXPECT_EQ(MidLines(r.Folder)[0], "1,50");
  EXPECT_TRUE(Contains(r.Host.Log, "Reading speeds"));
}

// Restriction references and link osids are matched regardless of letter case.
TEST(ConversionRun, ReferencesThatDifferOnlyInLetterCaseAreOneLink) {
  // The references of one link spelled in different letter cases; each case
  // gives the kind's smallest value, whichever spelling holds it.
  const auto upper = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
  };
  const auto mixed = [](std::string t) {
    // Upper-cases every other character starting with the first, so the result differs both from
    // the original and from upper().
    for (size_t i = 0; i < t.size(); i += 2) t[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[i])));
    return t;
  };
  ng::TFixture f;
  f.RoadLinks.resize(4);
  ng::WriteFixture(f, FreshFolder("LetterCaseIds"));
  // Each osid needs a letter, or upper() would change nothing and the case would prove nothing.
  for (const ng::TRoadLink& link : f.RoadLinks) ASSERT_NE(link.osid, upper(link.osid)) << "no letter to fold";
  const std::string a = f.RoadLinks[0].osid, b = f.RoadLinks[1].osid, c = f.RoadLinks[2].osid;
  // The link table may spell an osid in upper case too.
  f.RoadLinks[3].osid = upper(f.RoadLinks[3].osid);
  const std::string d = f.RoadLinks[3].osid;
  f.Restrictions = {ng::VehicleRestriction(a, "Maximum Height", 3.9),
                    ng::VehicleRestriction(upper(a), "Maximum Height", 4.5),
                    ng::VehicleRestriction(b, "Maximum Height", 4.5),
                    ng::VehicleRestriction(upper(b), "Maximum Height", 3.9),
                    ng::VehicleRestriction(mixed(c), "Maximum Width", 2.5),
                    ng::VehicleRestriction(upper(c), "Maximum Width", 2.0),
                    ng::VehicleRestriction(c, "Maximum Width", 2.25),
                    ng::VehicleRestriction(c, "Maximum Height", 4),
                    ng::VehicleRestriction(mixed(d), "Maximum Total Weight", 7.5),
                    ng::VehicleRestriction(upper(d), "Maximum Total Weight", 18),
                    ng::VehicleRestriction(d, "Maximum Total Weight", 40)};
  TRunSelections s = BareSelections();
  s.Fields[16] = true;
  s.RestrictionFormat = 0;
  TRunResult r = RunOn(f, s, "LetterCase");
  ASSERT_TRUE(r.Done) << r.Error;
  // Link 1 gets 3.9 over 4.5 whichever spelling holds which, link 2 likewise; link 3 gets height 4
  // and width 2, the smallest of three; link 4 gets 7.5 of 7.5, 18 and 40 although its own osid is
  // upper-case.
  EXPECT_EQ(MidLines(r.Folder), (std::vector<std::string>{"1,3.9,0,0,0,0,0,0", "2,3.9,0,0,0,0,0,0",
                                                          "3,4,2,0,0,0,0,0", "4,0,0,7.5,0,0,0,0"}));
  // One restriction for each kind of each link, as for references spelled alike.
  EXPECT_TRUE(Contains(r.Host.Log, "5 restrictions found"));
}

// In TAB output (format 2) with decimal restrictions these values are read back exactly.
TEST(ConversionRun, TallWideAndLongLimitsReachTabWhole) {
  ng::TFixture f;
  f.RoadLinks.resize(3);
  f.RoadLinks[2].elevationgain_indirection = 999.9;  // the largest that ElevationGain holds
  // 99 is the largest that ZlevelFrom holds; 100 stops the run in the next test.
  f.RoadLinks[2].startgradeseparation = 99;
  ng::WriteFixture(f, FreshFolder("LimitsIds"));
  f.Restrictions = {ng::VehicleRestriction(f.RoadLinks[0].osid, "Maximum Height", 12.5),
                    ng::VehicleRestriction(f.RoadLinks[1].osid, "Maximum Width", 10),
                    ng::VehicleRestriction(f.RoadLinks[2].osid, "Maximum Length", 16.6)};
  // Output format 2 needs EFAL; without it the run is refused, as the first test shows.
  LoadEfal();
  TRunSelections s = BareSelections();
  s.OutputFormat = 2;
  s.RestrictionFormat = 0;
  s.Fields[14] = s.Fields[15] = s.Fields[16] = true;
  TRunResult r = RunOn(f, s, "Limits");
  ASSERT_TRUE(r.Done) << r.Error;
  const std::vector<TFeature> features = ReadLayer(r.Folder + "links.tab");
  ASSERT_EQ(features.size(), 3u);
  EXPECT_DOUBLE_EQ(features[0].Number.at("vrHeight"), 12.5);
  EXPECT_DOUBLE_EQ(features[1].Number.at("vrWidth"), 10);
  EXPECT_DOUBLE_EQ(features[2].Number.at("vrLength"), 16.6);
  EXPECT_DOUBLE_EQ(features[2].Number.at("ElevationGain"), 999.9);
  EXPECT_DOUBLE_EQ(features[2].Number.at("ZlevelFrom"), 99);
}

// Each value too large for its field stops the run, and the error names the table, the link's
// osid, the field and the value as the run prints it: Inf, 1E300, -Inf, 4294967296.
TEST(ConversionRun, NumbersThatDoNotFitTheirFieldStopTheRunInEveryFormat) {
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase {
    const char* Restriction;  // or nullptr
    double Value;
    int RestrictionFormat;
    std::optional<double> GainIn, GainAgainst;
    std::optional<int64_t> StartGrade, EndGrade;
    std::string Field, ValueText;
  };
  const std::vector<TCase> cases = {
      {"Maximum Height", inf, 0, {}, {}, {}, {}, "vrHeight", "Inf"},
      {"Maximum Height", 1e300, 1, {}, {}, {}, {}, "vrHeight", "1E300"},
      {"Maximum Width", 100, 0, {}, {}, {}, {}, "vrWidth", "100"},
      {"Maximum Total Weight", 500, 1, {}, {}, {}, {}, "vrWeight", "500"},
      {nullptr, 0, 0, 1000.0, {}, {}, {}, "ElevationGain", "1000"},
      {nullptr, 0, 0, {}, -inf, {}, {}, "ElevationGainR", "-Inf"},
      {nullptr, 0, 0, {}, {}, 100, {}, "ZlevelFrom", "100"},
      {nullptr, 0, 0, {}, {}, {}, int64_t{1} << 32, "ZlevelTo", "4294967296"},
  };
  LoadEfal();
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    // i % 4 spreads the eight cases over the four output formats, two each.
    const int format = static_cast<int>(i % 4);
    SCOPED_TRACE(c.Field + " in output format " + std::to_string(format));
    ng::TFixture f;
    f.RoadLinks.resize(2);  // the first one fits
    ng::TRoadLink& bad = f.RoadLinks[1];
    if (c.GainIn) bad.elevationgain_indirection = *c.GainIn;
    if (c.GainAgainst) bad.elevationgain_againstdirection = *c.GainAgainst;
    if (c.StartGrade) bad.startgradeseparation = *c.StartGrade;
    if (c.EndGrade) bad.endgradeseparation = *c.EndGrade;
    // Writes the fixture once to fill in bad.osid, which the restriction below needs; bad refers
    // into f.RoadLinks, so it sees the new osid.
    ng::WriteFixture(f, FreshFolder("OverflowIds"));
    if (c.Restriction) f.Restrictions = {ng::VehicleRestriction(bad.osid, c.Restriction, c.Value)};
    TRunSelections s = BareSelections();
    s.OutputFormat = format;
    s.RestrictionFormat = c.RestrictionFormat;
    s.Fields[14] = s.Fields[15] = s.Fields[16] = true;
    TRunResult r = RunOn(f, s, "Overflow" + std::to_string(i));
    EXPECT_FALSE(r.Done);
    for (const std::string& part : {std::string("trn_ntwk_roadlink"), bad.osid, c.Field, c.ValueText})
      EXPECT_NE(r.Error.find(part), std::string::npos) << part << " in " << r.Error;
    // No case, not even in formats 2 and 3, gives an error that mentions EFAL.
    EXPECT_EQ(r.Error.find("EFAL"), std::string::npos) << r.Error;
  }
}

// Values in the errors are quoted as the table stores them.
TEST(ConversionRun, GradeSeparationsAndOsidsAreNamedAsTheTableHoldsThem) {
  ng::TFixture f;
  f.RoadLinks.resize(1);
  const std::string folder = FreshFolder("AsRead");
  ng::WriteFixture(f, folder);
  // 1e300 goes in by SQL; the error quotes it as 1E300 together with the field's declaration
  // Decimal(2,0).
  ExecuteSql(folder + "trn_ntwk_roadlink.gpkg", "update trn_ntwk_roadlink set endgradeseparation = 1e300");
  TRunSelections s = BareSelections();
  s.Fields[15] = true;
  TRunResult r = RunIn(folder, s);
  EXPECT_FALSE(r.Done);
  EXPECT_NE(r.Error.find("field ZlevelTo Decimal(2,0), value 1E300"), std::string::npos) << r.Error;

  // An osid that is not a UUID and a UUID in braces are both rejected and quoted exactly as
  // stored.
  for (const std::string& osid : {std::string("not-a-uuid"), "{" + f.RoadLinks[0].osid + "}"}) {
    ExecuteSql(folder + "trn_ntwk_roadlink.gpkg", "update trn_ntwk_roadlink set osid = '" + osid + "'");
    // Rebuilt from BareSelections, so Fields[15] is no longer ticked and the run needs the osid
    // only for the speed lookup that Speeds[0] asks for.
    s = BareSelections();
    s.Speeds[0] = true;
    r = RunIn(folder, s);
    EXPECT_FALSE(r.Done);
    EXPECT_NE(r.Error.find("'" + osid + "' is not a valid GUID value in table trn_ntwk_roadlink"), std::string::npos)
        << r.Error;
  }
}

// A ticked speed outside 0 to 255 mph stops the run, and the error message starts with the table,
// osid, field and value.
TEST(ConversionRun, TickedSpeedsBeyondTheirByteStopTheRun) {
  struct TCase {
    const char* Set;  // the speed row's bad value
    size_t Item;
    std::string Message;
  };
  // For a period speed the message gives the km/h of both directions, e.g. "-16.09 and 0"; 9e999
  // read through SQL is infinity, printed as Inf.
  const std::vector<TCase> cases = {
      {"indicativespeedlimit_mph = 300", 0, "field IndicativeSpeedLimit (0 to 255 mph), value 300"},
      {"indicativespeedlimit_mph = -1", 0, "field IndicativeSpeedLimit (0 to 255 mph), value -1"},
      {"indicativespeedlimit_mph = 1e300", 0, "field IndicativeSpeedLimit (0 to 255 mph), value 1E300"},
      {"averagespeed_mf4to7indirection_kph = -16.09", 1, "field Speed_mf4to7 (0 to 255 mph), value -16.09 and 0 km/h"},
      {"averagespeed_mf7to9indirection_kph = 500", 2, "field Speed_mf7to9 (0 to 255 mph), value 500 and 0 km/h"},
      {"averagespeed_ss22to4againstdirection_kph = 9e999", 14,
       "field Speed_ss22to4 (0 to 255 mph), value 0 and Inf km/h"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Set);
    ng::TFixture f;
    f.RoadLinks.resize(1);
    f.Speeds.resize(1);
    // This first write only fills in the road link's osid, which the speed row must carry before
    // the real fixture is written below.
    ng::WriteFixture(f, FreshFolder("SpeedIds"));  // gives the road link its osid
    f.Speeds[0].osid = f.RoadLinks[0].osid;
    const std::string folder = FreshFolder("Speed" + std::to_string(i));
    ng::WriteFixture(f, folder);
    ExecuteSql(folder + "trn_rami_averageandindicativespeed.gpkg",
               std::string("update trn_rami_averageandindicativespeed set ") + c.Set);
    TRunSelections s = BareSelections();
    s.Speeds[c.Item] = true;
    TRunResult r = RunIn(folder, s);
    EXPECT_FALSE(r.Done);
    // find returning 0 means the message begins with this text.
    EXPECT_EQ(r.Error.find("A value does not fit its field: table trn_rami_averageandindicativespeed, osid " +
                           f.RoadLinks[0].osid + ", " + c.Message),
              0u)
        << r.Error;
    EXPECT_FALSE(std::filesystem::exists(folder + "links.mid"));
    // A speed that is not ticked is never written and stops nothing.
    s.Speeds[c.Item] = false;
    // Item 0 is swapped for item 1, every other item for item 0.
    s.Speeds[c.Item == 0 ? 1 : 0] = true;
    EXPECT_TRUE(RunIn(folder, s).Done);
  }
}

// A NUL in a road name counts as a character in the width and is read back as a space.
TEST(ConversionRun, RoadnameWidthCountsANameWithANulWhole) {
  ng::TFixture f;
  f.RoadLinks.resize(1);
  f.RoadLinks[0].name1_text = "x";
  LoadEfal();
  for (int format : {0, 2}) {
    SCOPED_TRACE("output format " + std::to_string(format));
    const std::string folder = FreshFolder("NulWidth" + std::to_string(format));
    ng::WriteFixture(f, folder);
    ExecuteSql(folder + "trn_ntwk_roadlink.gpkg",
               "update trn_ntwk_roadlink set name1_text = 'Nul' || char(0) || 'Road'");
    TRunSelections s = BareSelections();
    s.OutputFormat = format;
    s.Fields[10] = true;
    TRunResult r = RunIn(folder, s);
    ASSERT_TRUE(r.Done) << r.Error;
    if (format == 0) {
      // "Nul", the NUL and "Road" make eight characters, hence Char(8).
      EXPECT_NE(ReadFile(folder + "links.mif").find("  Roadname Char(8)\r\n"), std::string::npos);
    }
    const std::vector<TFeature> features = ReadLayer(folder + (format == 0 ? "links.mif" : "links.tab"));
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(features[0].Text.at("Roadname"), "Nul Road");
  }
}

// A closed loop is split in two, pieces that are too short are dropped, and the ids of the written
// records run without gaps.
TEST(ConversionRun, LoopsSplitAndTooShortPiecesKeepIdsWithoutGaps) {
  ng::TFixture f;
  f.RoadLinks.resize(5);
  f.RoadLinks[0].geometry = Line(1000, 1000, 10);
  f.RoadLinks[1].geometry.Points = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
  // The split halves these gains for each piece: 10 and 3 give 5 and 1.5.
  f.RoadLinks[1].elevationgain_indirection = 10;
  f.RoadLinks[1].elevationgain_againstdirection = 3;
  f.RoadLinks[2].geometry = Line(0, 0, 0.0004);
  // Both ends coincide: with splitting on it gives no record and no "too short" line; with
  // splitting off it is logged as 0 mm.
  f.RoadLinks[3].geometry.Points = {{5, 5, 0}, {5, 5, 0}};
  f.RoadLinks[4].geometry = Line(2000, 1000, 10);
  TRunSelections s = BareSelections();
  s.Fields[0] = s.Fields[1] = s.Fields[14] = true;
  TRunResult r = RunOn(f, s, "Loops");
  ASSERT_TRUE(r.Done);
  auto id = [&](int i, const std::string& suffix) { return "\"" + f.RoadLinks[i].osid + suffix + "\""; };
  // The written TOID lacks the toid's first four characters.
  auto toid = [&](int i) { return f.RoadLinks[i].toid.substr(4); };
  // Ids run 1 to 4 without gaps although links 2 and 3 are dropped; the loop's pieces carry its
  // osid with _1 and _2.
  EXPECT_EQ(MidLines(r.Folder),
            (std::vector<std::string>{"1," + id(0, "") + ",\"" + toid(0) + "\",0,0",
                                      "2," + id(1, "_1") + ",\"" + toid(1) + "\",5,1.5",
                                      "3," + id(1, "_2") + ",\"" + toid(1) + "\",5,1.5",
                                      "4," + id(4, "") + ",\"" + toid(4) + "\",0,0"}));
  EXPECT_TRUE(Contains(r.Host.Log, toid(2) + " is too short: 0.4 mm"));
  EXPECT_EQ(std::count_if(r.Host.Log.begin(), r.Host.Log.end(),
                          [](const std::string& l) { return l.find("too short") != std::string::npos; }),
            1);
  // The halves' points: (P0, P1, P2) and (P2, P3, P4).
  const std::string mif = ReadFile(r.Folder + "links.mif");
  EXPECT_NE(mif.find("Pline 3\r\n0 0\r\n10 0\r\n10 10\r\n"), std::string::npos);
  EXPECT_NE(mif.find("Pline 3\r\n10 10\r\n0 10\r\n0 0\r\n"), std::string::npos);

  s.SplitLoops = false;
  TRunResult whole = RunOn(f, s, "LoopsWhole");
  ASSERT_TRUE(whole.Done);
  const std::vector<std::string> lines = MidLines(whole.Folder);
  ASSERT_EQ(lines.size(), 3u);
  // Unsplit, the loop is one record with its whole gains, and links 2 and 3 are both dropped,
  // leaving three records.
  EXPECT_EQ(lines[1], "2," + id(1, "") + ",\"" + toid(1) + "\",10,3");
  EXPECT_TRUE(Contains(whole.Host.Log, toid(3) + " is too short: 0 mm"));
}

// Links whose geometry is null, non-finite, empty or truncated are skipped and counted in one log
// line per table.
TEST(ConversionRun, LinksWithoutAUsableLineAreCountedInTheLog) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  ng::TFixture f;
  f.RoadLinks.resize(7);
  f.RoadLinks[1].geometry.Null = true;
  f.RoadLinks[2].geometry.RawBlob = ng::LineBlob({{nan, 0, 0}, {10, 0, 0}});
  f.RoadLinks[3].geometry.RawBlob = ng::LineBlob({{0, 0, 0}, {10, inf, 0}});
  f.RoadLinks[4].geometry.Empty = true;
  f.RoadLinks[5].geometry.RawBlob = ng::LineBlob({{0, 0, 0}, {10, 0, 0}});
  f.RoadLinks[5].geometry.RawBlob.pop_back();  // truncated
  f.RoadLinks[6].geometry.Null = true;
  f.RoadLinks[6].operationalstate = "Prospective";  // filtered out first: not counted
  f.PathLinks.resize(2);
  f.PathLinks[0].geometry.Null = true;
  TRunSelections s = BareSelections();
  // Records[0] brings in the path and connecting links, as the missing-file test's "Paths &
  // connecting links" line shows.
  s.Records[0] = true;
  TRunResult r = RunOn(f, s, "Unusable");
  ASSERT_TRUE(r.Done) << r.Error;
  // Road link 1 and path link 2 remain, numbered 1 and 2.
  EXPECT_EQ(MidLines(r.Folder), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(ReadFile(r.Folder + "links.mif").find("NAN"), std::string::npos);
  // The connecting link table is named though it has no rows; a table with nothing skipped gets no
  // count line.
  EXPECT_EQ(LogUpToDone(r.Host.Log),
            (std::vector<std::string>{"trn_ntwk_roadlink", "5 links without a usable line geometry skipped",
                                      "trn_ntwk_connectinglink", "trn_ntwk_pathlink",
                                      "1 links without a usable line geometry skipped", "done"}));
}

// Which links the operational states and the track selection let through.
TEST(ConversionRun, StateAndTrackFilter) {
  ng::TFixture f;
  f.RoadLinks.resize(5);
  // "open" passes the default states, so the state comparison ignores letter case.
  f.RoadLinks[1].operationalstate = "open";
  f.RoadLinks[2].operationalstate = "Under Construction";
  f.RoadLinks[3].description = "Track";
  // Lower-case "track" is written even without Records[1]; only "Track" is held back.
  f.RoadLinks[4].description = "track";
  f.ConnectingLinks.resize(1);
  f.PathLinks.resize(2);
  f.PathLinks[1].description = "Track";
  f.FerryLinks.resize(1);
  ng::WriteFixture(f, FreshFolder("FilterIds"));
  // Takes s by copy, then always ticks osid and Records 0 and 2, so only the states and Records[1]
  // vary between the runs.
  auto written = [&](TRunSelections s, const std::string& name) {
    s.Fields[0] = true;
    s.Records[0] = s.Records[2] = true;
    TRunResult r = RunOn(f, s, name);
    EXPECT_TRUE(r.Done);
    std::set<std::string> ids;
    // The first quoted value is the osid, 36 characters long.
    for (const std::string& line : MidLines(r.Folder)) ids.insert(line.substr(line.find('"') + 1, 36));
    return ids;
  };
  const auto& R = f.RoadLinks;
  const std::string c = f.ConnectingLinks[0].osid, p = f.PathLinks[0].osid, t = f.PathLinks[1].osid,
                    fe = f.FerryLinks[0].osid;
  TRunSelections s = BareSelections();
  EXPECT_EQ(written(s, "FilterOpen"), (std::set<std::string>{R[0].osid, R[1].osid, R[4].osid, c, p, fe}));
  s.Records[1] = true;
  EXPECT_EQ(written(s, "FilterTracks"),
            (std::set<std::string>{R[0].osid, R[1].osid, R[3].osid, R[4].osid, c, p, t, fe}));
  s = BareSelections();
  // Only the second state is ticked: R[2], "Under Construction", is the only link written, and the
  // other tables add nothing.
  s.States = {false, true, false, false, false};
  EXPECT_EQ(written(s, "FilterConstruction"), (std::set<std::string>{R[2].osid}));
}

// The full log of a run with speeds, turns, road name width and restrictions, all read before the
// link tables and in that order.
TEST(ConversionRun, LogInOrderWithEveryOptionalStep) {
  ng::TFixture f;
  f.RoadLinks.resize(2);
  f.RoadLinks[1].geometry = Line(0, 0, 0.0004);
  f.PathLinks.resize(1);
  f.ConnectingLinks.resize(1);
  f.FerryLinks.resize(1);
  ng::WriteFixture(f, FreshFolder("LogIds"));
  f.Restrictions = {ng::TurnRestriction("Give Way", {f.RoadLinks[0].osid}),
                    ng::VehicleRestriction(f.RoadLinks[0].osid, "Maximum Height", 4),
                    ng::VehicleRestriction(f.RoadLinks[0].osid, "Maximum Width", 2)};
  f.Speeds.resize(1);
  TRunSelections s = DefaultSelections();
  s.OutputFormat = 0;
  s.Turns = true;
  TRunResult r = RunOn(f, s, "Log");
  ASSERT_TRUE(r.Done);
  // "Give Way" is logged as unexpected and leaves turns.txt with only its header line; the two
  // vehicle restrictions give "2 restrictions found".
  EXPECT_EQ(LogUpToDone(r.Host.Log), (std::vector<std::string>{"Reading speeds", "Reading turn restrictions",
                                                  "Unexpected turn restriction type found: Give Way",
                                                  "Analyzing max length of roadname",
                                                  "Reading weight, width, height, length restrictions",
                                                  "2 restrictions found", "trn_ntwk_roadlink",
                                                  f.RoadLinks[1].toid.substr(4) + " is too short: 0.4 mm",
                                                  "trn_ntwk_connectinglink", "trn_ntwk_pathlink",
                                                  "trn_ntwk_ferrylink", "done"}));
  // Warnings go to the log, not to the host's messages.
  EXPECT_TRUE(r.Host.Messages.empty());
  EXPECT_EQ(FileLines(r.Folder + "turns.txt"), std::vector<std::string>{"// Generated by OS NGD to Velmora"});
}

// Line breaks and NULs inside values become spaces, so each record stays on one line in every
// output.
TEST(ConversionRun, LineBreaksAndNulInsideValuesKeepOneRecordPerLine) {
  ng::TFixture f;
  f.RoadLinks.resize(3);
  f.RoadLinks[0].name1_text = "Station\r\nRoad";
  f.RoadLinks[0].roadclassificationnumber = "A\n1";
  f.RoadLinks[1].description = "Single\rCarriageway";
  f.PathLinks.resize(1);
  f.PathLinks[0].surfacetype = "Un\nmade";
  ng::WriteFixture(f, FreshFolder("BreaksIds"));
  // A reference with a line break and forged text in it; the expected turns line shows it kept on
  // one line.
  f.Restrictions = {ng::TurnRestriction("No Turn", {f.RoadLinks[0].osid + "\r\n9 forged", f.RoadLinks[1].osid})};
  LoadEfal();
  for (int format : {0, 2}) {
    SCOPED_TRACE("output format " + std::to_string(format));
    const std::string folder = FreshFolder("Breaks" + std::to_string(format));
    ng::WriteFixture(f, folder);
    // GDAL's writer stops a text at a NUL: these go in by SQL.
    ExecuteSql(folder + "trn_ntwk_roadlink.gpkg",
               "update trn_ntwk_roadlink set name1_text = 'Nul' || char(0) || 'Road' where fid = 3");
    ExecuteSql(folder + "trn_rami_restriction.gpkg",
               "update trn_rami_restriction_restrictntwkref set networkreferenceid = networkreferenceid || "
               "char(0) || 'x' where fid = 2");
    TRunSelections s = BareSelections();
    s.OutputFormat = format;
    s.Records[0] = true;
    s.Turns = true;
    // osid, Description, RoadClassificationNumber, Roadname and SurfaceType, as the features read
    // below show.
    for (int i : {0, 2, 9, 10, 17}) s.Fields[i] = true;
    TRunResult r = RunIn(folder, s);
    ASSERT_TRUE(r.Done) << r.Error;
    if (format == 0) {
      const std::string mid = ReadFile(folder + "links.mid");
      // Four records, three road links and one path link, end in exactly four CR LF pairs.
      EXPECT_EQ(std::count(mid.begin(), mid.end(), '\n'), 4);
      EXPECT_EQ(std::count(mid.begin(), mid.end(), '\r'), 4);
      EXPECT_EQ(mid.find('\0'), std::string::npos);
    }
    const std::vector<TFeature> features = ReadLayer(folder + (format == 0 ? "links.mif" : "links.tab"));
    ASSERT_EQ(features.size(), 4u);
    // CR and LF each become one space, so CR LF gives two.
    EXPECT_EQ(features[0].Text.at("Roadname"), "Station  Road");
    EXPECT_EQ(features[0].Text.at("RoadClassificationNumber"), "A 1");
    EXPECT_EQ(features[1].Text.at("Description"), "Single Carriageway");
    EXPECT_EQ(features[2].Text.at("Roadname"), "Nul Road");
    EXPECT_EQ(features[3].Text.at("SurfaceType"), "Un made");
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(features[i].Text.at("osid"), f.RoadLinks[i].osid);
    // The embedded CR LF becomes two spaces, and the NUL appended by SQL a space before its "x".
    EXPECT_EQ(FileLines(folder + "turns.txt"),
              (std::vector<std::string>{"// Generated by OS NGD to Velmora",
                                        "0 " + f.RoadLinks[0].osid + "  9 forged " + f.RoadLinks[1].osid + " x -1"}));
  }
}

// ElapsedLines takes milliseconds and truncates: 59999 gives 59 sec and 0 min; 125000 gives 125
// sec in total, not a remainder, and 2 min.
TEST(ConversionRun, ElapsedTimeLines) {
  EXPECT_EQ(TConversionRun::ElapsedLines(59999), (std::vector<std::string>{"59 sec", "0 min", ""}));
  EXPECT_EQ(TConversionRun::ElapsedLines(125000), (std::vector<std::string>{"125 sec", "2 min", ""}));
}

TEST(ConversionRun, CopiedColumnsThatATableLacksAreWrittenEmpty) {
  // Schema 5.0 road links have no cyclefacility; the other columns are left out here.
  ng::TFixture f;
  f.RoadLinks.resize(2);
  f.RoadLinks[0].elevationgain_indirection = 2.5;
  f.RoadLinks[0].startgradeseparation = 1;
  f.OmitColumns[ng::TNgdFile::RoadLink] = {"primaryroute", "roadclassificationnumber", "name1_text",
                                           "elevationgain_againstdirection", "endgradeseparation"};
  f.PathLinks.resize(1);
  f.PathLinks[0].pathname1_text = "coast path";
  f.OmitColumns[ng::TNgdFile::PathLink] = {"surfacetype"};
  TRunSelections s = BareSelections();
  s.Records[0] = true;
  // PrimaryRoute, RoadClassificationNumber, Roadname, CycleFacility, both elevation gains, both
  // grade separations and SurfaceType.
  for (int i : {8, 9, 10, 13, 14, 15, 17}) s.Fields[i] = true;
  TRunResult r = RunOn(f, s, "AbsentColumns");
  ASSERT_TRUE(r.Done) << r.Error;
  const std::string road = "trn_ntwk_roadlink has no column ";
  // One log line per absent column, after its table's name; the run does not stop.
  EXPECT_EQ(LogUpToDone(r.Host.Log),
            (std::vector<std::string>{"Analyzing max length of roadname", "trn_ntwk_roadlink",
                                      road + "primaryroute: PrimaryRoute left empty",
                                      road + "roadclassificationnumber: RoadClassificationNumber left empty",
                                      road + "name1_text: Roadname left empty",
                                      road + "cyclefacility: CycleFacility left empty",
                                      road + "elevationgain_againstdirection: ElevationGainR left empty",
                                      road + "endgradeseparation: ZlevelTo left empty", "trn_ntwk_connectinglink",
                                      "trn_ntwk_pathlink",
                                      "trn_ntwk_pathlink has no column surfacetype: SurfaceType left empty",
                                      "done"}));
  // The width comes from the path names alone.
  EXPECT_NE(ReadFile(r.Folder + "links.mif").find("  Roadname Char(10)\r\n"), std::string::npos);
  // Absent text comes out as "", absent numbers as 0 and the absent PrimaryRoute as F; "coast
  // path" is written as "Coast Path".
  EXPECT_EQ(MidLines(r.Folder), (std::vector<std::string>{"1,F,\"\",\"\",\"\",2.5,0,1,0,\"\"",
                                                          "2,F,\"\",\"\",\"\",0,0,0,0,\"\"",
                                                          "3,F,\"\",\"Coast Path\",\"\",0,0,0,0,\"\""}));
}

// A column the run needs but a table lacks stops it before any file is written or any read is
// logged; the error quotes the column and names its table.
TEST(ConversionRun, ATableWithoutAColumnTheRunNeedsStopsItBeforeAnyOutput) {
  struct TCase {
    ng::TNgdFile File;
    const char* Column;
    int Field;  // ticked besides the defaults
  };
  const std::vector<TCase> cases = {
      {ng::TNgdFile::RoadLink, "directionality", 5},
      {ng::TNgdFile::RoadLink, "routehierarchy", 4},
      {ng::TNgdFile::RoadLink, "osid", 16},
      {ng::TNgdFile::RoadLink, "operationalstate", 10},
      {ng::TNgdFile::PathLink, "description", 10},
      {ng::TNgdFile::ConnectingLink, "toid", 10},
      {ng::TNgdFile::FerryLink, "vehicularferry", 6},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Column);
    ng::TFixture f;
    f.RoadLinks.resize(1);
    f.PathLinks.resize(1);
    f.FerryLinks.resize(1);
    f.OmitColumns[c.File] = {c.Column};
    TRunSelections s = DefaultSelections();
    s.OutputFormat = 0;
    s.Turns = true;
    // The ticked field is one that makes the missing column needed.
    s.Fields[c.Field] = true;
    TRunResult r = RunOn(f, s, "RequiredColumn" + std::to_string(i));
    EXPECT_FALSE(r.Done);
    EXPECT_NE(r.Error.find(std::string("\"") + c.Column + "\""), std::string::npos) << r.Error;
    EXPECT_NE(r.Error.find(ng::TableName(c.File)), std::string::npos) << r.Error;
    for (const char* file : {"links.mif", "links.mid", "turns.txt"})
      EXPECT_FALSE(std::filesystem::exists(r.Folder + file)) << file;
    // The check comes before the first read, which would log "Reading speeds".
    EXPECT_FALSE(Contains(r.Host.Log, "Reading speeds"));
  }
}

// An infinite height on the second link stops the run after the first link has been written, in
// all four output formats.
TEST(ConversionRun, ARunThatStopsMidwayRemovesItsOutputAndSaysSo) {
  ng::TFixture f;
  f.RoadLinks.resize(3);
  ng::WriteFixture(f, FreshFolder("MidwayIds"));
  // The second link's height stops the run after the first link is written.
  f.Restrictions = {ng::TurnRestriction("No Turn", {f.RoadLinks[0].osid, f.RoadLinks[1].osid}),
                    ng::VehicleRestriction(f.RoadLinks[1].osid, "Maximum Height",
                                           std::numeric_limits<double>::infinity())};
  LoadEfal();
  for (int format : {0, 1, 2, 3}) {
    SCOPED_TRACE("output format " + std::to_string(format));
    TRunSelections s = DefaultSelections();
    s.OutputFormat = format;
    s.Turns = true;
    TRunResult r = RunOn(f, s, "Midway" + std::to_string(format));
    ASSERT_FALSE(r.Done);
    ASSERT_FALSE(r.Host.Log.empty());
    const std::string error = r.Host.Log.back();
    EXPECT_NE(error.find("vrHeight"), std::string::npos) << error;
    // The error is the last log line plus a note naming what was removed; "links" covers the
    // layer's files in every format.
    EXPECT_EQ(r.Error, error + "\nThe output of this run was removed: links, turns.txt");
    EXPECT_FALSE(Contains(r.Host.Log, "done"));
    // Every file any format could write is checked, not only those of this format.
    for (const char* file : {"links.mif", "links.mid", "links.tab", "links.dat", "links.map", "links.id", "turns.txt"})
      EXPECT_FALSE(std::filesystem::exists(r.Folder + file)) << file;
  }
}

TEST(ConversionRun, AStoppedRunLogsItsErrorOnceAndNamesOnlyTheOutputItRemoved) {
  ng::TFixture f;
  f.RoadLinks.resize(2);
  f.Restrictions = {ng::TurnRestriction("No Turn", {"turn-link-1", "turn-link-2"})};
  LoadEfal();
  struct TCase {
    const char* Name;
    int Format;
    bool Turns;
    const char* Blocked;   // made a folder, so that the writer cannot create the file
    bool MissingOutput;    // the output folder is not there
    const char* Removed;   // the note on the error's line, or none
  };
  const std::vector<TCase> cases = {
      {"MissingMif", 0, false, nullptr, true, nullptr},
      {"MissingMif8", 1, false, nullptr, true, nullptr},
      {"MissingTab", 2, false, nullptr, true, nullptr},
      {"MissingTabx", 3, false, nullptr, true, nullptr},
      {"BlockedMif", 0, false, "links.mif", false, nullptr},
      {"BlockedMid", 0, false, "links.mid", false, "\nThe output of this run was removed: links"},
      {"BlockedMifAfterTurns", 1, true, "links.mif", false, "\nThe output of this run was removed: turns.txt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = FreshFolder(std::string("StoppedOutput") + c.Name);
    ng::WriteFixture(f, folder);
    // A directory with the file's name stands in its way.
    if (c.Blocked) std::filesystem::create_directory(folder + c.Blocked);
    TRunSelections s = BareSelections();
    s.OutputFormat = c.Format;
    s.Turns = c.Turns;
    s.InputFolder = folder;
    // A folder that does not exist makes the first output fail before anything is created, so no
    // removal note is expected.
    s.OutputFolder = c.MissingOutput ? folder + "missing/" : folder;
    TRecordingHost host;
    std::string error;
    try {
      // Execute is expected to throw; its message lands in error.
      EXPECT_FALSE(TConversionRun(host, s).Execute());
    } catch (const std::exception& e) {
      error = e.what();
    }
    ASSERT_FALSE(host.Log.empty());
    const std::string logged = host.Log.back();
    EXPECT_FALSE(logged.empty());
    EXPECT_EQ(std::count(host.Log.begin(), host.Log.end(), logged), 1);
    // If Execute returned without throwing, error stays empty and this fails, since logged is not
    // empty.
    EXPECT_EQ(error, logged + (c.Removed ? c.Removed : ""));
    for (const char* file : {"links.mif", "links.mid", "links.tab", "links.dat", "links.map", "links.id", "turns.txt"})
      if (!c.Blocked || std::string(file) != c.Blocked) {
        EXPECT_FALSE(std::filesystem::exists(folder + file)) << file;
      }
  }
}

TEST(ConversionRun, ErrorsStopTheRunReleaseItsFilesAndReachTheHost) {
  ng::TFixture f;
  f.RoadLinks.resize(1);
  TRunSelections s = BareSelections();
  // -1 chooses no format: the run stops at once with one log line and no turns.txt, though Turns
  // is ticked.
  s.OutputFormat = -1;
  s.Turns = true;
  TRunResult noFormat = RunOn(f, s, "ErrorNoFormat");
  EXPECT_EQ(noFormat.Error, "No output format is chosen");
  EXPECT_EQ(noFormat.Host.Log, std::vector<std::string>{"No output format is chosen"});
  EXPECT_FALSE(std::filesystem::exists(noFormat.Folder + "turns.txt"));

  // An osid that is no UUID stops the run once it has to be parsed for a lookup.
  f.RoadLinks[0].osid = "not-a-uuid";
  s = BareSelections();
  TRunResult plain = RunOn(f, s, "ErrorOsidUnparsed");
  // Without a lookup the bad osid is never parsed and the run completes.
  EXPECT_TRUE(plain.Done) << plain.Error;
  s.Speeds[0] = true;
  TRunResult badOsid = RunOn(f, s, "ErrorOsid");
  EXPECT_FALSE(badOsid.Done);
  EXPECT_NE(badOsid.Error.find("not-a-uuid"), std::string::npos) << badOsid.Error;
  EXPECT_NE(badOsid.Error.find("in table trn_ntwk_roadlink"), std::string::npos) << badOsid.Error;
  // The same in the speed table.
  f.RoadLinks[0].osid.clear();
  f.Speeds.resize(1);
  f.Speeds[0].osid = "speed-row-osid";
  TRunResult badSpeedOsid = RunOn(f, s, "ErrorSpeedOsid");
  EXPECT_NE(badSpeedOsid.Error.find("speed-row-osid"), std::string::npos) << badSpeedOsid.Error;
  EXPECT_NE(badSpeedOsid.Error.find("in table trn_rami_averageandindicativespeed"), std::string::npos)
      << badSpeedOsid.Error;
  f.Speeds.clear();

  f.Omit = {ng::TNgdFile::RoadLink};
  TRunResult noRoads = RunOn(f, BareSelections(), "ErrorNoRoads");
  EXPECT_FALSE(noRoads.Done);
  EXPECT_NE(noRoads.Error.find("trn_ntwk_roadlink.gpkg"), std::string::npos) << noRoads.Error;
  // The run does not create the missing input file.
  EXPECT_FALSE(std::filesystem::exists(noRoads.Folder + "trn_ntwk_roadlink.gpkg"));
}

// The reads that come before the link tables stop at the first one that fails, and nothing after
// it runs.
TEST(ConversionRun, ReadsBeforeTheLinkTablesStopAtTheFirstErrorInTheirOrder) {
  ng::TFixture f;
  f.RoadLinks.resize(2);
  f.Speeds.resize(1);
  f.Speeds[0].osid = "speed-row-osid";
  f.Restrictions = {ng::TurnRestriction("No Turn", {"turn-link-1", "turn-link-2"}),
                    ng::VehicleRestriction("restricted-link-osid", "Maximum Height", 4.2)};
  TRunSelections s = DefaultSelections();  // speeds, the road name and restrictions among them
  s.Turns = true;
  const std::string folder = FreshFolder("FirstPreloadError");
  ng::WriteFixture(f, folder);
  {
    // A turns.txt left from before; a run that fails before writing turns.txt must leave it as it
    // is.
    std::ofstream old(folder + "turns.txt", std::ios::binary);
    old << "from an earlier run";
  }
  // The speeds fail first: the later reads neither log nor touch turns.txt.
  TRunResult speeds = RunIn(folder, s);
  ASSERT_FALSE(speeds.Done);
  EXPECT_NE(speeds.Error.find("speed-row-osid"), std::string::npos) << speeds.Error;
  // Only the speed step was logged before its error.
  EXPECT_EQ(speeds.Host.Log, (std::vector<std::string>{"Reading speeds", speeds.Error}));
  EXPECT_EQ(ReadFile(folder + "turns.txt"), "from an earlier run");

  // With good speeds the vehicle restrictions fail after every earlier step has logged.
  f.Speeds[0].osid = f.RoadLinks[0].osid;
  TRunResult restrictions = RunOn(f, s, "LaterPreloadError");
  ASSERT_FALSE(restrictions.Done);
  ASSERT_FALSE(restrictions.Host.Log.empty());
  const std::string error = restrictions.Host.Log.back();
  EXPECT_NE(error.find("restricted-link-osid"), std::string::npos) << error;
  EXPECT_EQ(restrictions.Host.Log,
            (std::vector<std::string>{"Reading speeds", "Reading turn restrictions", "Analyzing max length of roadname",
                                      "Reading weight, width, height, length restrictions", error}));
  // turns.txt had been written by then, so the note names it and it is removed.
  EXPECT_EQ(restrictions.Error, error + "\nThe output of this run was removed: turns.txt");
  EXPECT_FALSE(std::filesystem::exists(restrictions.Folder + "turns.txt"));
}

// A table of 7001 rows keeps row order and gapless ids, logs its dropped links and pumps messages
// as it goes.
TEST(ConversionRun, LargeTablesKeepRowOrderIdsLogAndMessagePumps) {
  constexpr int rows = 7001;
  ng::TFixture f;
  f.RoadLinks.resize(rows);
  for (int i = 0; i < rows; ++i) f.RoadLinks[i].geometry = Line(10.0 * i, 0, 5);
  // Their two too-short lines are the only log lines between the table name and "done".
  for (int i : {2999, 6999}) f.RoadLinks[i].geometry = Line(0, 0, 0.0004);
  TRunSelections s = BareSelections();
  s.Fields[0] = s.Fields[1] = s.Fields[15] = true;
  TRunResult r = RunOn(f, s, "LargeTable");
  ASSERT_TRUE(r.Done) << r.Error;
  const std::vector<std::string> lines = MidLines(r.Folder);
  // 7001 rows less the two dropped ones.
  ASSERT_EQ(lines.size(), static_cast<size_t>(rows - 2));
  // id counts written lines only, so it skips the dropped rows without leaving a gap.
  for (int i = 0, id = 1; i < rows; ++i) {
    if (i == 2999 || i == 6999) continue;
    ASSERT_EQ(lines[id - 1], std::to_string(id) + ",\"" + f.RoadLinks[i].osid + "\",\"" +
                                 f.RoadLinks[i].toid.substr(4) + "\",0,0");
    ++id;
  }
  EXPECT_EQ(LogUpToDone(r.Host.Log),
            (std::vector<std::string>{"trn_ntwk_roadlink", f.RoadLinks[2999].toid.substr(4) + " is too short: 0.4 mm",
                                      f.RoadLinks[6999].toid.substr(4) + " is too short: 0.4 mm", "done"}));
  // Messages are handled at the 3000th and the 6000th row, on top of those of a table of one row.
  ng::TFixture one;
  one.RoadLinks.resize(1);
  TRunResult single = RunOn(one, s, "LargeTableSingle");
  ASSERT_TRUE(single.Done) << single.Error;
  EXPECT_EQ(r.Host.MessagePumps, single.Host.MessagePumps + 2);

  // A value that does not fit stops the run at its row: the rows before it are logged, none after.
  f.RoadLinks[5000].startgradeseparation = 100;
  TRunResult stopped = RunOn(f, s, "LargeTableStopped");
  ASSERT_FALSE(stopped.Done);
  ASSERT_GE(stopped.Host.Log.size(), 3u);
  // The error names the osid of the row whose value does not fit.
  EXPECT_NE(stopped.Error.find("osid " + f.RoadLinks[5000].osid), std::string::npos) << stopped.Error;
  EXPECT_EQ(stopped.Host.Log[1], f.RoadLinks[2999].toid.substr(4) + " is too short: 0.4 mm");
  // Three lines: the table name, the too-short line of row 2999 and the error; row 6999 is never
  // reached.
  EXPECT_EQ(stopped.Host.Log.size(), 3u);
  // The pump at the 3000th row is there, the one after the table's last row is not.
  EXPECT_EQ(stopped.Host.MessagePumps, single.Host.MessagePumps);
}

namespace {

// Read in one statement: no speed table is that large.
constexpr int64_t OneSpeedRange = std::numeric_limits<int64_t>::max();

}  // namespace

// Reading the speed table and the road names in ranges of any size gives the same files, log and
// message pumps as one statement.
TEST(ConversionRun, SpeedsAndNamesReadInRangesGiveTheOutputOfOneStatement) {
  // Every road link is listed four times, in four different ranges, with
  // different speeds: which one a link gets depends on the order of the list.
  // The road names are measured in ranges too: the longest lies in one of them.
  ng::TFixture f;
  f.RoadLinks.resize(12);
  f.RoadLinks[7].name1_text = "Much Longer Road Name Than Any Other";
  ng::WriteFixture(f, FreshFolder("SpeedRangeIds"));
  for (int row = 0; row < 48; ++row) {
    ng::TSpeedRow speed;
    // 5 and 12 share no factor, so row * 5 % 12 hits each of the 12 links once every 12 rows, four
    // times in 48 rows.
    speed.osid = f.RoadLinks[static_cast<size_t>(row * 5 % 12)].osid;
    // Values rise with the row, so a link's output shows which of its four rows won.
    speed.indicativespeedlimit_mph = 20 + row;
    speed.indirection_kph[3] = 10.0 + row;
    f.Speeds.push_back(speed);
  }
  const std::string folder = FreshFolder("SpeedRanges");
  ng::WriteFixture(f, folder);
  const TRunSelections s = EverythingTicked(1);
  // One range holding the whole table gives the reference output.
  TRunResult one = RunIn(folder, s, OneSpeedRange);
  ASSERT_TRUE(one.Done) << one.Error;
  const std::string mid = ReadFile(folder + "links.mid"), mif = ReadFile(folder + "links.mif");
  // 1 and 4 divide the 48 rows evenly; 7 does not, so the last range is shorter.
  for (int64_t rangeRows : {1, 4, 7}) {
    SCOPED_TRACE("ranges of " + std::to_string(rangeRows) + " rows");
    // RunIn's third argument is the number of rows per range.
    TRunResult ranges = RunIn(folder, s, rangeRows);
    ASSERT_TRUE(ranges.Done) << ranges.Error;
    EXPECT_EQ(ReadFile(folder + "links.mid"), mid);
    EXPECT_EQ(ReadFile(folder + "links.mif"), mif);
    EXPECT_EQ(LogUpToDone(ranges.Host.Log), LogUpToDone(one.Host.Log));
    EXPECT_EQ(ranges.Host.MessagePumps, one.Host.MessagePumps);
  }
}

// With speeds read in ranges, the error is still the first bad row in table order, the same as
// with one statement.
TEST(ConversionRun, SpeedsReadInRangesStopAtTheFirstBadRowOfTheTable) {
  // Ranges of 64 rows: row 128 ends the second range, row 129 starts the
  // third, which meets its bad value long before the second range does.
  ng::TFixture f;
  f.RoadLinks.resize(1);
  f.Speeds.resize(512);
  const std::string folder = FreshFolder("SpeedRangesStopped");
  ng::WriteFixture(f, folder);
  ExecuteSql(folder + "trn_rami_averageandindicativespeed.gpkg",
             "update trn_rami_averageandindicativespeed set indicativespeedlimit_mph = rowid + 172 "
             "where rowid in (128, 129, 300)");
  ExecuteSql(folder + "trn_rami_averageandindicativespeed.gpkg",
             "update trn_rami_averageandindicativespeed set osid = 'not-a-uuid' where rowid = 400");
  TRunSelections s = BareSelections();
  s.Speeds[0] = true;
  TRunResult one = RunIn(folder, s, OneSpeedRange);
  ASSERT_FALSE(one.Done);
  // Row 128 is f.Speeds[127]: the first bad row in table order is the one named.
  EXPECT_EQ(one.Error, "A value does not fit its field: table trn_rami_averageandindicativespeed, osid " +
                           f.Speeds[127].osid + ", field IndicativeSpeedLimit (0 to 255 mph), value 300");
  // Each of three runs with ranges of 64 rows must match the single-statement run exactly.
  for (int attempt = 0; attempt < 3; ++attempt) {
    TRunResult ranges = RunIn(folder, s, 64);
    ASSERT_FALSE(ranges.Done);
    EXPECT_EQ(ranges.Error, one.Error);
    EXPECT_EQ(ranges.Host.Log, one.Host.Log);
    EXPECT_EQ(ranges.Host.MessagePumps, one.Host.MessagePumps);
  }
  // With the row fixed, the bad osid of row 400 stops it: the ranges before it are read whole.
  ExecuteSql(folder + "trn_rami_averageandindicativespeed.gpkg",
             "update trn_rami_averageandindicativespeed set indicativespeedlimit_mph = 30 "
             "where rowid in (128, 129, 300)");
  const TRunResult osid = RunIn(folder, s, 64);
  // The GUID error ends the run with only "Reading speeds" logged before it.
  EXPECT_EQ(osid.Error, "'not-a-uuid' is not a valid GUID value in table trn_rami_averageandindicativespeed");
  EXPECT_EQ(osid.Host.Log, (std::vector<std::string>{"Reading speeds", osid.Error}));
}
