// The edge-case fixture: one folder that shows every rule a converter must get
// right, for tests and for trying the program by hand (ngdgen --edge-cases).
#include <initializer_list>

#include "tools/ngd_generator.h"

namespace quillmere::ngdgen {

namespace {

// One row of the table below. Each field goes into the TRoadLink column of the same meaning, and
// Trunk becomes trunkroad as 0 or 1.
struct TRoadValues {
  const char* Description;
  const char* Classification;
  const char* Hierarchy;
  int Trunk;
  const char* Directionality;
};

// The osid that WriteFixture gives road link i: every osid here is left empty, so FillIds assigns
// GeneratedOsid with seed 0. Speed and restriction rows use this to point at road links by
// position, which makes the order of the road links part of the fixture.
std::string Road(std::size_t i) { return GeneratedOsid(TNgdFile::RoadLink, i); }

}  // namespace

// Builds the fixture in memory; nothing is written until WriteFixture. The 23 classification rows
// become road links 0 to 22, followed by name, state and flag rows and then geometry rows. Speeds
// and restrictions refer to road links 0 to 20 by that index.
TFixture EdgeCaseFixture(TCrs crs, TRoadSchema schema) {
  TFixture f;
  f.Crs = crs;
  f.RoadSchema = schema;

  // Every classification rule in its order, then the flags.
  static constexpr TRoadValues classes[] = {
      {"Roundabout", "A Road", "A Road", 0, "Both Directions"},
      {"Slip Road", "Motorway", "Motorway", 0, "Both Directions"},
      {"Slip Road", "A Road", "A Road", 0, "Both Directions"},
      {"Dual Carriageway", "Motorway", "Motorway", 1, "Both Directions"},
      {"Dual Carriageway", "Unclassified", "Local Road", 1, "Both Directions"},
      {"Single Carriageway", "A Road", "A Road Primary", 1, "Both Directions"},
      {"Dual Carriageway", "A Road", "A Road", 0, "Both Directions"},
      {"Single Carriageway", "A Road", "A Road", 0, "Both Directions"},
      {"Dual Carriageway", "B Road", "B Road", 0, "Both Directions"},
      {"Single Carriageway", "B Road", "B Road", 0, "Both Directions"},
      {"Shared Use Carriageway", "B Road", "B Road", 0, "Both Directions"},
      {"Shared Use Carriageway", "Unclassified", "Local Road", 0, "Both Directions"},
      {"Single Carriageway", "Unclassified", "Minor Road", 0, "Both Directions"},
      {"Single Carriageway", "Unclassified", "Local Road", 0, "Both Directions"},
      {"Single Carriageway", "Unclassified", "Local Access Road", 0, "Both Directions"},
      {"Single Carriageway", "Unclassified", "Secondary Access Road", 0, "Both Directions"},
      {"Single Carriageway", "Unclassified", "Restricted Local Access Road", 0, "Both Directions"},
      {"Single Carriageway", "Unclassified", "Restricted Secondary Access Road", 0, "Both Directions"},
      {"Single Carriageway", "Not Classified", "Shared Use Road", 0, "Both Directions"},
      {"Roundabout", "Motorway", "Motorway", 0, "In Direction"},
      {"Single Carriageway", "A Road", "A Road", 0, "In Opposite Direction"},
      {"Single Carriageway", "A Road", "A Road", 0, "in direction"},
      {"roundabout", "A Road", "A Road", 0, "Both Directions"},
  };
  // Table row i becomes road link i. Columns a row does not set keep the TRoadLink defaults, such
  // as the name "Station Road", the state "Open" and the default two-point line.
  for (const TRoadValues& v : classes) {
    TRoadLink r;
    r.description = v.Description;
    r.roadclassification = v.Classification;
    r.routehierarchy = v.Hierarchy;
    r.trunkroad = v.Trunk;
    r.directionality = v.Directionality;
    f.RoadLinks.push_back(r);
  }

  // Names, states, NULLs and tracks.
  const auto add = [&](auto change) {
    // Starts from a default road link, lets the caller change it and returns its index in
    // RoadLinks.
    TRoadLink r;
    change(r);
    f.RoadLinks.push_back(r);
    return f.RoadLinks.size() - 1;
  };
  // A name with a comma; the next two add double quotes, then slashes, an apostrophe and Welsh
  // letters with circumflexes.
  add([](TRoadLink& r) { r.name1_text = "Heol y Bont, Caerdydd"; });
  add([](TRoadLink& r) { r.name1_text = "The \"Old\" Road"; });
  add([](TRoadLink& r) { r.name1_text = "Ffordd Glan-y-môr / Lôn Ŵyl / Rhodfa'r Ŷd"; });
  add([](TRoadLink& r) {
    // These columns are written as SQL NULL. Others, such as operationalstate,
    // elevationgain_againstdirection and endgradeseparation, keep their defaults.
    r.name1_text.reset();
    r.trunkroad.reset();
    r.primaryroute.reset();
    r.description.reset();
    r.roadclassification.reset();
    r.routehierarchy.reset();
    r.directionality.reset();
    r.elevationgain_indirection.reset();
    r.startgradeseparation.reset();
  });
  // Differs from the default "Open" only in letter case.
  add([](TRoadLink& r) { r.operationalstate = "open"; });
  add([](TRoadLink& r) { r.operationalstate = "Under Construction"; });
  add([](TRoadLink& r) { r.operationalstate = "Permanently Closed"; });
  add([](TRoadLink& r) { r.description = "Track"; });
  add([](TRoadLink& r) {
    // One row that sets every flag at once: a road number with a suffix, primary route, unequal
    // climbs in the two directions, different grade separations at the two ends, and a cycle
    // facility that is written only with schema V4.
    r.roadclassificationnumber = "A627(M)";
    r.primaryroute = 1;
    r.elevationgain_indirection = 12.4;
    r.elevationgain_againstdirection = 3.0;
    r.startgradeseparation = 1;
    r.endgradeseparation = 2;
    r.cyclefacility = "Unknown Type Of Cycle Route Along Road";
  });

  // Geometries: loops, too short, unusable.
  const double x = 401000, y = 201000;
  // add runs the change immediately, so the initializer list captured by reference is still alive
  // when it is copied. The z values count up per vertex and reach the file only with TCrs::Bng3D.
  const auto line = [&](std::initializer_list<TVertex> points) {
    return add([&](TRoadLink& r) { r.geometry.Points = points; });
  };
  line({{x, y, 1}, {x + 10, y, 2}, {x, y, 3}});                                        // 3-point loop
  line({{x, y, 1}, {x + 10, y, 2}, {x + 10, y + 10, 3}, {x, y, 4}});                   // 4-point loop
  line({{x, y, 1}, {x + 10, y, 2}, {x + 10, y + 10, 3}, {x, y + 10, 4}, {x, y, 5}});   // 5-point loop
  line({{x, y, 1}, {x, y, 1}});                                                        // the same point twice
  line({{x, y, 1}, {x + 10, y, 2}, {x + 10, y + 10, 3}, {x + 1e-9, y, 4}});            // almost closed
  line({{x, y, 1}, {x + 0.0004, y, 1}});                                               // 0.4 mm
  line({{0, y, 1}, {0.001, y, 1}});  // exactly 1 mm (at x = 0, where the difference is exact)
  line({{x, y, 1}});                                                                   // one point
  // Null takes priority over the other geometry fields and gives SQL NULL; the next row writes a
  // line string with no points.
  add([](TRoadLink& r) { r.geometry.Null = true; });
  add([](TRoadLink& r) { r.geometry.Empty = true; });
  // A big-endian WKB line string of two points.
  add([](TRoadLink& r) {
    // Points stay empty, so GDAL first writes the default line, and WriteTable then overwrites
    // that row's geometry with these bytes. The loop appends 32 more bytes, making 49 in all.
    r.geometry.RawBlob = {'G', 'P', 0, 0, 0, 0, 0x6C, 0x34, 0, 0, 0, 0, 2, 0, 0, 0, 2};
    for (int k = 0; k < 32; ++k) r.geometry.RawBlob.push_back(k % 8 == 0 ? 0x41 : 0);
  });

  // Paths, connecting links and ferries.
  for (const char* name : {"NORTH-WEST COAST PATH", "o'brien's way", "st. mary's  lane", "llwybr ŵyl"}) {
    // These names differ in case, apostrophes, a doubled space and a Welsh letter. The two path
    // links after them are a nameless track and a roundabout with a cycle facility.
    TPathLink p;
    p.pathname1_text = name;
    f.PathLinks.push_back(p);
  }
  f.PathLinks.push_back({});
  f.PathLinks.back().description = "Track";
  f.PathLinks.back().pathname1_text.reset();
  f.PathLinks.push_back({});
  f.PathLinks.back().description = "Roundabout";
  f.PathLinks.back().cyclefacility = "Designated Cycle Path";
  // Two connecting links with default values, each getting its own generated osid, toid and
  // default line.
  f.ConnectingLinks.resize(2);
  f.FerryLinks.resize(2);
  // The second ferry is not vehicular, and its operator text holds a comma and double quotes.
  f.FerryLinks[1].vehicularferry = 0;
  f.FerryLinks[1].routeoperator = "Foot passengers only, \"summer\"";

  // Speeds: both directions, one direction, halves that round to even, NULLs.
  const auto speed = [&](std::size_t road, int mph, double in, std::optional<double> against) {
    // Adds one speed row for road link `road`. Only the mph limit is set; the kph limit keeps its
    // default of 48. Period p gets in + p kph in direction, so speed(0, 30, 50, 60) gives 50, 51,
    // … 63 across the fourteen periods, while every period gets the same against-direction value,
    // which is NULL for std::nullopt.
    TSpeedRow s;
    s.osid = Road(road);
    s.indicativespeedlimit_mph = mph;
    for (std::size_t p = 0; p < SpeedPeriods.size(); ++p) {
      s.indirection_kph[p] = in + static_cast<double>(p);
      s.againstdirection_kph[p] = against;
    }
    f.Speeds.push_back(s);
  };
  speed(0, 30, 50, 60);
  speed(1, 70, 100, std::nullopt);
  // In direction 4.0225, 5.0225 and so on; against direction 0, a value rather than NULL.
  speed(2, 40, 4.0225, 0.0);
  // A row whose mph limit and all 28 period speeds are NULL; its kph limit stays 48.
  TSpeedRow nulls;
  nulls.osid = Road(3);
  nulls.indicativespeedlimit_mph.reset();
  f.Speeds.push_back(nulls);

  // Vehicle restrictions: several kinds on one link, every kind, an unknown kind.
  f.Restrictions.push_back(VehicleRestriction(Road(4), "Maximum Height", 4.2));
  f.Restrictions.push_back(VehicleRestriction(Road(4), "Maximum Total Weight", 7.5));
  f.Restrictions.push_back(VehicleRestriction(Road(5), "Maximum Width", 2.0));
  f.Restrictions.push_back(VehicleRestriction(Road(5), "Maximum Height", 4.4));
  f.Restrictions.push_back(VehicleRestriction(Road(6), "Maximum Length", 18.0));
  f.Restrictions.push_back(VehicleRestriction(Road(7), "Maximum Single Axle Weight", 10.0));
  f.Restrictions.push_back(VehicleRestriction(Road(8), "Maximum Double Axle Weight", 18.5));
  f.Restrictions.push_back(VehicleRestriction(Road(9), "Maximum Triple Axle Weight", 24.0));
  f.Restrictions.push_back(VehicleRestriction(Road(10), "Maximum Unladen Weight", 5.0));
  f.Restrictions.push_back(VehicleRestriction(Road(11), "Maximum Height", 30.0));

  // Turn restrictions of 1 to 4 links, both known kinds and an unexpected one.
  f.Restrictions.push_back(TurnRestriction("Mandatory Turn", {Road(12)}));
  f.Restrictions.push_back(TurnRestriction("No Turn", {Road(12), Road(13)}));
  f.Restrictions.push_back(TurnRestriction("No Turn", {Road(13), Road(14), Road(15)}));
  f.Restrictions.push_back(TurnRestriction("Mandatory Turn", {Road(14), Road(15), Road(16), Road(17)}));
  // A kind other than "No Turn" and "Mandatory Turn".
  f.Restrictions.push_back(TurnRestriction("No U-Turn", {Road(16), Road(17)}));
  f.Restrictions.push_back(TurnRestriction("No Turn", {Road(18), Road(19)}));
  f.Restrictions.back().restriction.reset();  // NULL reads as the empty text
  // Other descriptions the converter leaves alone.
  f.Restrictions.push_back(VehicleRestriction(Road(20), "No Entry", 0.0));
  f.Restrictions.back().description = "One Way";
  return f;
}

}  // namespace quillmere::ngdgen
