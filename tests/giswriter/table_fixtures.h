// Small tables written through any writer with the same calls, so that the
// output of different writers can be held against each other.
#pragma once

#include <string>
#include <vector>

#include "giswriter/lumo_giswriter.h"
#include "writer_test_util.h"

namespace writertest {

// A polyline table with a field of every type: a one-part line, a two-part
// line, an object without geometry and a two-point line. The texts hold a
// slash, quotes, a tab, non-Latin letters and a character beyond the basic
// plane; one date lies before 30 December 1899.
inline void WriteRoadTable(lumo::TGISWriter& w) {
  using namespace lumo;
  w.StartHeader(10, otPline);
  w.AddField("ID", gfInteger, 0, 0);
  w.AddField("Name", gfChar, 40, 0);
  w.AddField("Class", gfSmallInt, 0, 0);
  w.AddField("Speed", gfDecimal, 6, 2);
  w.AddField("Length", gfFloat, 0, 0);
  w.AddField("Opened", gfDate, 0, 0);
  w.AddField("Oneway", gfLogical, 0, 0);
  w.AddField("Checked", gfTime, 0, 0);
  w.AddField("Updated", gfDateTime, 0, 0);
  w.AddField("Big", gfInt64, 0, 0);
  AddObjectWithParts(w, {Part({{530000.125, 180000.5}, {530010, 180020.75}})},
                     "1,\"Caf\xC3\xA9 / \"\"Main\"\" Street\",3,48.25,22.625,20240131,T,235959123,"
                     "20240131235959123,9007199254740993");
  AddObjectWithParts(w, {Part({{1, 2}, {3, 4}, {-5.5, 0.000125}}), Part({{5, 5}, {6, 6}})},
                     "2,\"tab\there\",0,0,-1E-5,19991231,F,000000000,19991231000000000,-5");
  w.AddObject(0, false, "3,\"no geometry\",1,1.5,2.25,20000229,Y,120000000,20000229120000500,0");
  w.AddLine(10, 20, 30, 40, "4,\"\xCE\xB1\xF0\x9F\x98\x80\",4,1,1,18991229,0,060000000,18991229060000000,1");
  w.Close();
}

// A region table: a polygon, a polygon with a hole, a multi-polygon of two
// polygons (the first with a hole), a multi-polygon of one ring and an object
// without geometry.
inline void WriteRegionTable(lumo::TGISWriter& w) {
  using namespace lumo;
  w.StartHeader(2, otRegion);
  w.AddField("ID", gfInteger, 0, 0);
  w.AddField("Name", gfChar, 20, 0);
  const auto outer = Part({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
  const auto hole = Part({{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}});
  const auto other = Part({{20, 20}, {30, 20}, {30, 30}, {20, 20}});
  auto add = [&w](int32_t id, bool multi, std::vector<std::pair<int32_t, lumo::TFloatPointArrayEx>> parts) {
    w.AddObject(static_cast<int32_t>(parts.size()), multi, std::to_string(id) + ",r" + std::to_string(id));
    for (auto& [index, part] : parts) w.AddSection(index, part);
  };
  add(1, false, {{0, outer}});
  add(2, false, {{0, outer}, {1, hole}});
  add(3, true, {{0, outer}, {1, hole}, {0, other}});
  add(4, true, {{0, other}});
  add(5, false, {});
  w.Close();
}

// A point table with negative, small and large coordinates.
inline void WritePointTable(lumo::TGISWriter& w) {
  using namespace lumo;
  w.StartHeader(3, otPoint);
  w.AddField("ID", gfInteger, 0, 0);
  w.AddField("Name", gfChar, 20, 0);
  w.AddField("Height", gfFloat, 0, 0);
  w.AddPoint(-0.1275, 51.507222, "1,London,11.5");
  w.AddPoint(1E-5, -2.5E-7, "2,\"\",0");
  w.AddPoint2(lumo::TFloatPoint{179.999999, -89.5}, "3,\"Near the pole\",-1234.125");
  w.Close();
}

}  // namespace writertest
