// A generated 3D input folder converted to MIF, UTF-8 MIF and TAB, each
// `links` table read back with GDAL and compared with what the link rules
// give for the input.
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/convert/capitalize_words.h"
#include "app/convert/link_rules.h"
#include "giswriter/efal.h"
#include "giswriter/lumo_giswriter.h"
#include "tests/conversion/conversion_test_util.h"
#include "tests/conversion/gpkg_fixture.h"

using namespace quillmere;
using namespace quillmere::test;
namespace ng = quillmere::ngdgen;
namespace fs = std::filesystem;

namespace {

// One expected row of `links`: its texts, its numbers and its vertices. The seven restrictions
// follow the order of the vr column names below.
struct TExpected {
  std::string osid, toid, roadname, direction;
  double attribute4, pattern, trunk, gainIn, gainAgainst, zFrom, zTo, mph;
  std::array<double, 7> restrictions;
  std::vector<ng::TVertex> points;
};

// Each vertex gets a z 1.5 above the previous one, starting 1.5 above the base. A base of 50 gives
// 51.5, 53 and 54.5. Only x and y are compared later, so z just makes the input three-dimensional.
std::vector<ng::TVertex> Path(std::initializer_list<std::pair<double, double>> xy, double z) {
  std::vector<ng::TVertex> v;
  for (auto [x, y] : xy) v.push_back({x, y, z += 1.5});
  return v;
}

}  // namespace

// Builds three road links (one with a quoted, accented name and grade separations, one closed
// loop, one without a name), plus one connecting, one path and one ferry link. It then converts
// them to each of the three output formats and compares every feature with values computed by the
// same link rule functions the conversion uses.
TEST(EndToEnd, ThreeDimensionalInputToMifMif8AndTab) {
  ng::TFixture f;
  f.Crs = ng::TCrs::Bng3D;
  ng::TRoadLink a;
  a.description = "Roundabout";
  a.roadclassification = "Motorway";
  a.directionality = "In Direction";
  a.name1_text = "Heol \"Hen\" y Bryn, F\u00e2ch";
  a.roadclassificationnumber = "A627(M)";
  a.elevationgain_indirection = 2.5;
  a.elevationgain_againstdirection = 1.5;
  a.startgradeseparation = 1;
  a.endgradeseparation = 2;
  a.geometry.Points = Path({{412345.125, 287654.5}, {412350.25, 287660.75}, {412360.5, 287661}}, 50);
  ng::TRoadLink loop;
  loop.description = "Slip Road";
  loop.roadclassification = "A Road";
  loop.trunkroad = 1;
  loop.directionality = "In Opposite Direction";
  loop.elevationgain_indirection = 4;
  loop.geometry.Points = Path({{500000, 200000}, {500010, 200000}, {500010, 200010}, {500000, 200010}, {500000, 200000}}, 0);
  // Giving the last vertex the first one's z makes the ring close in all three coordinates, which
  // Path's rising z would otherwise prevent.
  loop.geometry.Points.back().z = loop.geometry.Points.front().z;
  ng::TRoadLink plain;
  // With no name, this link's Roadname is expected to be empty.
  plain.name1_text = std::nullopt;
  plain.geometry.Points = Path({{300000.001, 100000.002}, {300100, 100100}}, 10);
  f.RoadLinks = {a, loop, plain};
  f.ConnectingLinks.resize(1);
  f.ConnectingLinks[0].geometry.Points = Path({{412360.5, 287661}, {412370, 287670}}, 5);
  f.PathLinks.resize(1);
  f.PathLinks[0].pathname1_text = "coast path";
  f.PathLinks[0].elevationgain_againstdirection = 0.5;
  f.PathLinks[0].geometry.Points = Path({{412370, 287670}, {412380, 287690}, {412400, 287700}}, 7);
  f.FerryLinks.resize(1);
  f.FerryLinks[0].vehicularferry = 0;
  f.FerryLinks[0].geometry.Points = Path({{200000, 700000}, {210000, 710000}}, 0);
  // The fixture is written once into a throwaway folder before the speeds and restrictions are
  // built, because they are keyed by RoadLinks[0].osid. The osid and toid values used below are
  // read from the fixture only after this write.
  ng::WriteFixture(f, FreshFolder("EndToEndIds"));
  f.Speeds.resize(1);
  f.Speeds[0].osid = f.RoadLinks[0].osid;
  f.Speeds[0].indicativespeedlimit_mph = 70;
  // Both restrictions land on the first road link: the height goes to the first restriction slot
  // and the total weight to the third.
  f.Restrictions = {ng::VehicleRestriction(f.RoadLinks[0].osid, "Maximum Height", 4.2),
                    ng::VehicleRestriction(f.RoadLinks[0].osid, "Maximum Total Weight", 7.5)};

  // What the rules give, piece by piece.
  std::vector<TExpected> expected;
  // Computes an expected row the way the conversion does. The TOID drops its first four
  // characters, Directionality is the one-character code, and Attribute4 and its pattern come from
  // the rule functions. Speed and restrictions start at zero and are set afterwards on the rows
  // that have them.
  auto add = [&](TLinkKind kind, const std::string& osid, const std::string& toid, const std::string& description,
                 const std::string& rc, const std::string& rh, bool trunk, const std::string& dir, bool vehicular,
                 const std::string& name, double gainIn, double gainAgainst, double zFrom, double zTo,
                 std::vector<ng::TVertex> points) {
    TExpected e{osid, toid.substr(4), name, std::string(1, DirectionalityCode(dir)),
                static_cast<double>(LinkAttribute4(kind, description, rc, rh, trunk, dir)),
                static_cast<double>(LinkAttribute4Pattern(kind, rc, vehicular)), trunk ? 1.0 : 0.0, gainIn,
                gainAgainst, zFrom, zTo, 0, {}, std::move(points)};
    expected.push_back(e);
  };
  const auto& R = f.RoadLinks;
  add(lkRoad, R[0].osid, R[0].toid, "Roundabout", "Motorway", "Local Road", false, "In Direction", false,
      *R[0].name1_text, 2.5, 1.5, 1, 2, R[0].geometry.Points);
  // Only the first road link has a speed row, so every other row expects an IndicativeSpeedLimit
  // of 0.
  expected.back().mph = 70;
  expected.back().restrictions = {4.2, 0, 7.5, 0, 0, 0, 0};
  const auto& L = R[1].geometry.Points;
  // Loop splitting is on in BareSelections, so the closed loop becomes two rows, _1 and _2, that
  // share vertex L[2]. Its in-direction gain of 4 is expected as 2 on each half.
  add(lkRoad, R[1].osid + "_1", R[1].toid, "Slip Road", "A Road", "Local Road", true, "In Opposite Direction", false,
      "Station Road", 2, 0, 0, 0, {L[0], L[1], L[2]});
  add(lkRoad, R[1].osid + "_2", R[1].toid, "Slip Road", "A Road", "Local Road", true, "In Opposite Direction", false,
      "Station Road", 2, 0, 0, 0, {L[2], L[3], L[4]});
  // A link with nothing set expects the defaults: Single Carriageway, Unclassified, both
  // directions and no name.
  add(lkRoad, R[2].osid, R[2].toid, "Single Carriageway", "Unclassified", "Local Road", false, "Both Directions",
      false, "", 0, 0, 0, 0, R[2].geometry.Points);
  add(lkConnecting, f.ConnectingLinks[0].osid, f.ConnectingLinks[0].toid, "Connecting Link", "", "", false,
      "Both Directions", false, "", 0, 0, 0, 0, f.ConnectingLinks[0].geometry.Points);
  // The path's name is expected in CapitalizeWords form, and only its against-direction gain of
  // 0.5 is carried over.
  add(lkPath, f.PathLinks[0].osid, f.PathLinks[0].toid, "Path", "", "", false, "Both Directions", false,
      CapitalizeWords("coast path"), 0, 0.5, 0, 0, f.PathLinks[0].geometry.Points);
  add(lkFerry, f.FerryLinks[0].osid, f.FerryLinks[0].toid, "Ferry Link", "", "", false, "Both Directions", false, "",
      0, 0, 0, 0, f.FerryLinks[0].geometry.Points);

  LoadEfal();
  // TAB output needs the EFAL library, so without it the test stops here and says where the
  // library belongs.
  ASSERT_TRUE(lumo::EFALLoaded()) << "the EFAL stand-in belongs in build/bin/efal/";

  // The restriction columns, in the same order as TExpected::restrictions.
  const std::array<const char*, 7> vr = {"vrHeight", "vrWidth", "vrWeight", "vrWeight1", "vrWeight2", "vrWeight3",
                                         "vrLength"};
  // The formats are 0 for MIF, 1 for UTF-8 MIF and 2 for TAB. Each run gets its own folder, named
  // by format.
  for (int format : {0, 1, 2}) {
    SCOPED_TRACE("output format " + std::to_string(format));
    TRunSelections s = BareSelections();
    s.OutputFormat = format;
    s.RestrictionFormat = 0;
    // Only the records, fields and speed whose columns are checked below are ticked. The
    // restriction format is fixed at 0.
    s.Records[0] = s.Records[2] = true;
    for (int i : {0, 1, 5, 6, 7, 9, 10, 12, 14, 15, 16}) s.Fields[i] = true;
    s.Speeds[0] = true;
    TRunResult r = RunOn(f, s, "EndToEnd" + std::to_string(format));
    ASSERT_TRUE(r.Done) << r.Error;
    // A TAB table is read through its .tab file; both MIF formats are read through the .mif.
    std::string table = r.Folder + (format == 2 ? "links.tab" : "links.mif");
    if (format == 1) {
      // GDAL does not skip the byte-order mark of a .mid file: read a copy without it.
      const std::string copy = r.Folder + "copy/";
      fs::create_directories(copy);
      fs::copy_file(r.Folder + "links.mif", copy + "links.mif");
      std::string mid = ReadFile(r.Folder + "links.mid");
      // The copy skips exactly three bytes, so the .mid must begin with the full mark.
      ASSERT_EQ(mid.rfind("\xEF\xBB\xBF", 0), 0u);
      std::FILE* out = std::fopen((copy + "links.mid").c_str(), "wb");
      std::fwrite(mid.data() + 3, 1, mid.size() - 3, out);
      std::fclose(out);
      table = copy + "links.mif";
    }
    const std::vector<TFeature> features = ReadLayer(table);
    // Rows are compared by position, so the order of features must match the order of `expected`.
    // IDs are expected to run from 1 in that order.
    ASSERT_EQ(features.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE("feature " + std::to_string(i));
      const TFeature& got = features[i];
      const TExpected& e = expected[i];
      EXPECT_EQ(got.Number.at("ID"), static_cast<double>(i + 1));
      EXPECT_EQ(got.Text.at("osid"), e.osid);
      EXPECT_EQ(got.Text.at("TOID"), e.toid);
      EXPECT_EQ(got.Text.at("Roadname"), e.roadname);
      // Only the first road link carries a classification number.
      EXPECT_EQ(got.Text.at("RoadClassificationNumber"), i == 0 ? "A627(M)" : "");
      EXPECT_EQ(got.Text.at("Directionality"), e.direction);
      EXPECT_EQ(got.Number.at("Attribute4"), e.attribute4);
      EXPECT_EQ(got.Number.at("Attribute4Pattern"), e.pattern);
      // A logical reads back as text ("1", "T") or as a number, by format.
      const double trunk = got.Text.count("TrunkRoad")
                               ? std::string("1TtYy").find(got.Text.at("TrunkRoad").substr(0, 1)) != std::string::npos
                               : got.Number.at("TrunkRoad");
      // The trunk value is 1 only for the loop's two rows, where trunkroad was set.
      EXPECT_EQ(trunk, e.trunk);
      EXPECT_DOUBLE_EQ(got.Number.at("ElevationGain"), e.gainIn);
      EXPECT_DOUBLE_EQ(got.Number.at("ElevationGainR"), e.gainAgainst);
      EXPECT_EQ(got.Number.at("ZlevelFrom"), e.zFrom);
      EXPECT_EQ(got.Number.at("ZlevelTo"), e.zTo);
      for (size_t k = 0; k < vr.size(); ++k) EXPECT_DOUBLE_EQ(got.Number.at(vr[k]), e.restrictions[k]) << vr[k];
      EXPECT_EQ(got.Number.at("IndicativeSpeedLimit"), e.mph);
      // Vertex counts must match before the coordinates are compared, each within half a
      // thousandth.
      ASSERT_EQ(got.Points.size(), e.points.size());
      for (size_t k = 0; k < e.points.size(); ++k) {
        EXPECT_NEAR(got.Points[k].first, e.points[k].x, 0.0005);
        EXPECT_NEAR(got.Points[k].second, e.points[k].y, 0.0005);
      }
    }
  }
}

// Points the table's .id file at /dev/full, so every write to it fails for lack of space. The run
// must report EFAL's message and never log "done".
TEST(EndToEnd, TabTableThatCannotBeCompletedStopsTheRun) {
  LoadEfal();
  ASSERT_TRUE(lumo::EFALLoaded()) << "the EFAL stand-in belongs in build/bin/efal/";
  // The table's .id lies on a "disk" that is always full.
  ng::TFixture f;
  f.RoadLinks.resize(3);
  const std::string folder = FreshFolder("TabFullDisk");
  ng::WriteFixture(f, folder);
  fs::create_symlink("/dev/full", folder + "links.id");
  TRunSelections s = BareSelections();
  s.OutputFormat = 2;
  const TRunResult r = RunIn(folder, s);
  // rfind at position 0 checks that the error begins with this text.
  EXPECT_EQ(r.Error.rfind("EFAL: The table links was not written completely: Stream write error in file \"" + folder +
                              "links.id\". No space left on device",
                          0),
            0u)
      << r.Error;
  EXPECT_EQ(std::find(r.Host.Log.begin(), r.Host.Log.end(), "done"), r.Host.Log.end());
}

// An elevation gain of 1000 on the second road link does not fit its field, so the run stops.
// Meanwhile the .mid points at /dev/full, so its buffered lines can never be written.
TEST(EndToEnd, MifTableOnAFullDiskIsRemovedAndTheMessageSaysSo) {
  // A value that does not fit stops the run while the .mid, on a "disk" that
  // is always full, still holds unwritten lines: removing the table fails to
  // close it, yet its files go, and the message says they went.
  ng::TFixture f;
  f.RoadLinks.resize(2);
  f.RoadLinks[1].elevationgain_indirection = 1000;
  const std::string folder = FreshFolder("MifFullDisk");
  ng::WriteFixture(f, folder);
  fs::create_symlink("/dev/full", folder + "links.mid");
  TRunSelections s = BareSelections();
  s.OutputFormat = 0;
  // Three gain fields are ticked so that the oversized value is actually written.
  s.Fields[14] = s.Fields[15] = s.Fields[16] = true;
  const TRunResult r = RunIn(folder, s);
  EXPECT_NE(r.Error.find("ElevationGain"), std::string::npos) << r.Error;
  EXPECT_NE(r.Error.find("\nThe output of this run was removed: links"), std::string::npos) << r.Error;
  EXPECT_EQ(r.Error.find("could not be removed"), std::string::npos) << r.Error;
  EXPECT_FALSE(fs::exists(folder + "links.mif"));
  // The symlink itself must be gone, not merely the file it points at.
  EXPECT_FALSE(fs::is_symlink(folder + "links.mid"));
}
