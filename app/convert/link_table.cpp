// The conversion of one OS NGD link table into objects of `links`.
#include <cstring>
#include <string_view>

#include "app/convert/capitalize_words.h"
#include "app/convert/run_state.h"
#include "lumo/lumo_exceptions.h"

namespace quillmere {

namespace {

constexpr int ProgressRows = 3000;

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Where the values of a record come from: a column index, or -1 when the
// table kind has no such column or nothing the run writes or decides needs it.
struct TLinkColumns {
  int Geometry = -1, Osid = -1, Toid = -1, Description = -1, RoadClassification = -1, RouteHierarchy = -1,
      TrunkRoad = -1, PrimaryRoute = -1, RoadClassificationNumber = -1, Name = -1, OperationalState = -1,
      Directionality = -1, CycleFacility = -1, GainIn = -1, GainAgainst = -1, StartGrade = -1, EndGrade = -1,
      SurfaceType = -1, VehicularFerry = -1;
  bool ReadOsid = false;  // written or looked up; else found only to name a record in a message
};

// A ticked field copied from a column that the table lacks: written empty.
struct TAbsentColumn {
  const char* Column;
  const char* Field;
};

// A column is looked up only when a ticked field, the filter or the rules
// need it. A column that the rules, the filter or a look-up need stops the
// run when the table lacks it; a column whose value is only copied into a
// ticked field is added to `absent` and the field stays empty.
TLinkColumns FindColumns(const TSQLiteQuery& q, const std::string& table, TLinkKind kind,
                         const std::string& geometryColumn, const TRunSelections& s,
                         std::vector<TAbsentColumn>& absent) {
  const auto& f = s.Fields;
  auto need = [&](const char* name, bool needed) { return needed ? q.ColumnIndex(name, table) : -1; };
  auto copied = [&](const char* name, const char* field, bool ticked) {
    if (!ticked) return -1;
    const int column = q.FindColumn(name);
    if (column < 0) absent.push_back({name, field});
    return column;
  };
  TLinkColumns c;
  if (geometryColumn.empty())
    throw ESQLiteError("Table " + table + " has no geometry column in gpkg_geometry_columns");
  c.Geometry = q.ColumnIndex(geometryColumn, table);
  const bool road = kind == lkRoad, path = kind == lkPath;
  c.ReadOsid = f[fiOsid] || (road && (f[fiRestrictions] || AnySpeedTicked(s)));
  c.Osid = c.ReadOsid ? q.ColumnIndex("osid", table) : q.FindColumn("osid");
  c.Toid = need("toid", true);
  c.Description = need("description", true);
  if (road) {
    c.RoadClassification = need("roadclassification", f[fiRoadClassification] || f[fiAttribute4] || f[fiAttribute4Pattern]);
    c.RouteHierarchy = need("routehierarchy", f[fiRouteHierarchy] || f[fiAttribute4]);
    c.TrunkRoad = need("trunkroad", f[fiTrunkRoad] || f[fiAttribute4]);
    c.PrimaryRoute = copied("primaryroute", "PrimaryRoute", f[fiPrimaryRoute]);
    c.RoadClassificationNumber =
        copied("roadclassificationnumber", "RoadClassificationNumber", f[fiRoadClassificationNumber]);
    c.Name = copied("name1_text", "Roadname", f[fiRoadname]);
    c.OperationalState = need("operationalstate", true);
    c.Directionality = need("directionality", f[fiDirectionality] || f[fiAttribute4]);
  }
  if (path) c.Name = copied("pathname1_text", "Roadname", f[fiRoadname]);
  if (road || path) {
    c.CycleFacility = copied("cyclefacility", "CycleFacility", f[fiCycleFacility]);
    c.GainIn = copied("elevationgain_indirection", "ElevationGain", f[fiElevationGain]);
    c.GainAgainst = copied("elevationgain_againstdirection", "ElevationGainR", f[fiElevationGain]);
    c.StartGrade = copied("startgradeseparation", "ZlevelFrom", f[fiZLevel]);
    c.EndGrade = copied("endgradeseparation", "ZlevelTo", f[fiZLevel]);
  }
  if (path) c.SurfaceType = copied("surfacetype", "SurfaceType", f[fiSurfaceType]);
  if (kind == lkFerry) {
    c.VehicularFerry = f[fiAttribute4Pattern] ? q.ColumnIndex("vehicularferry", table) : q.FindColumn("vehicularferry");
  }
  return c;
}

// The name of the table's geometry column in gpkg_geometry_columns; empty when it is not listed.
std::string GeometryColumn(TSQLiteDatabase& connection, const std::string& tableName) {
  TSQLiteQuery g(connection, "select column_name from gpkg_geometry_columns where table_name='" + tableName + "'");
  return g.Next() ? g.Text(0) : std::string();
}

// The link tables that the selections convert, in their order.
std::vector<std::pair<const char*, TLinkKind>> LinkTables(const TRunSelections& s) {
  std::vector<std::pair<const char*, TLinkKind>> tables = {{"trn_ntwk_roadlink", lkRoad}};
  if (s.Records[0]) {
    tables.emplace_back("trn_ntwk_connectinglink", lkConnecting);
    tables.emplace_back("trn_ntwk_pathlink", lkPath);
  }
  if (s.Records[2]) tables.emplace_back("trn_ntwk_ferrylink", lkFerry);
  return tables;
}

void ReadText(const TSQLiteQuery& q, int column, std::string& value) {
  if (column >= 0) value.assign(q.AsText(column));
  else value.clear();
}

bool PassesFilter(const TRunState& run, const TLinkRecord& r) {
  bool stateTicked = false;
  for (const std::string& state : run.States)
    if (SameTextIgnoringCase(state, r.OperationalState)) {
      stateTicked = true;
      break;
    }
  return stateTicked && (run.Selections.Records[1] || r.Description != "Track");
}

// Whether every restriction of the list fits its field; then no link needs its values checked.
bool AllRestrictionsFit(const TVehicleRestrictionList& list, int restrictionFormat) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TVehicleRestriction v = list.Items(i);
    if (v.RestrictionType != vrUnknown &&
        !RestrictionValueFits(static_cast<size_t>(v.RestrictionType) - 1, v.Value, restrictionFormat))
      return false;
  }
  return true;
}

void LookUpRestrictions(TRunState& run, const TGUID& key, TLinkRecord& r) {
  // Every record of the link: one per restriction kind, each with the kind's smallest value.
  const TVehicleRestrictionList& list = *run.Restrictions;
  const TIndexRange range = run.RestrictionIndex.Range(list, key);
  for (int32_t i = range.First; i < range.Last; ++i) {
    const TVehicleRestriction v = list.Items(i);
    if (v.RestrictionType != vrUnknown) r.RestrictionValues[static_cast<size_t>(v.RestrictionType) - 1] = v.Value;
  }
}

void LookUpSpeeds(TRunState& run, const TGUID& key, TLinkRecord& r) {
  const TIndexRange range = run.SpeedIndex.Range(*run.Speeds, key);
  if (range.Empty()) return;
  int32_t i = range.First;
  if (range.Size() > 1) {
    // An osid listed more than once keeps the item the binary search meets.
    TSpeedItem probe{};
    probe.osid = key;
    i = run.Speeds->IndexOf(probe);
  }
  const TSpeedItem item = run.Speeds->Items(i);
  std::memcpy(r.Speeds.data(), item.Speeds, r.Speeds.size());
}

}  // namespace

TGUID ParseOsid(TRunState& run, std::string_view osid, std::string_view table) {
  run.GuidText.assign(1, '{');
  run.GuidText += osid;
  run.GuidText += '}';
  try {
    return StringToGUID(run.GuidText);
  } catch (const lumo::EConvertError&) {
    // The osid as the table holds it, without the braces added for parsing.
    throw lumo::EConvertError(NotAGuidMessage(osid) + " in table " + std::string(table));
  }
}

void CheckLinkTables(TRunState& run) {
  for (const auto& [tableName, kind] : LinkTables(run.Selections)) {
    run.Connection.Open(run.Selections.InputFolder + tableName + ".gpkg");
    const std::string geometryColumn = GeometryColumn(run.Connection, tableName);
    {
      TSQLiteQuery q(run.Connection, std::string("select * from ") + tableName);
      std::vector<TAbsentColumn> absent;
      FindColumns(q, tableName, kind, geometryColumn, run.Selections, absent);
    }
    run.Connection.Close();
  }
  run.Host.ProcessMessages();
}

void ConvertLinkTables(TRunState& run) {
  for (const auto& [tableName, kind] : LinkTables(run.Selections)) ConvertLinkTable(run, tableName, kind);
}

bool TableHasColumn(TSQLiteDatabase& connection, const std::string& tableName, std::string_view column) {
  TSQLiteQuery q(connection, "select * from " + tableName);
  return q.FindColumn(column) >= 0;
}

void ConvertLinkTable(TRunState& run, const std::string& tableName, TLinkKind kind) {
  const TRunSelections& s = run.Selections;
  run.Host.AppendLog(tableName);
  run.Host.ProcessMessages();
  run.Connection.Open(s.InputFolder + tableName + ".gpkg");
  const std::string geometryColumn = GeometryColumn(run.Connection, tableName);
  {
    TSQLiteQuery q(run.Connection, "select * from " + tableName);
    std::vector<TAbsentColumn> absent;
    const TLinkColumns c = FindColumns(q, tableName, kind, geometryColumn, s, absent);
    for (const TAbsentColumn& a : absent)
      run.Host.AppendLog(tableName + " has no column " + a.Column + ": " + a.Field + " left empty");
    TLinkRecord& r = run.Record;
    r = TLinkRecord{};
    if (kind != lkRoad) {
      r.OperationalState = "Open";
      r.Directionality = "Both Directions";
    }
    const bool lookUpRestrictions = kind == lkRoad && s.Fields[fiRestrictions] && run.Restrictions;
    const bool lookUpSpeeds = kind == lkRoad && AnySpeedTicked(s) && run.Speeds;
    if (lookUpRestrictions) run.RestrictionIndex.Build(*run.Restrictions);
    if (lookUpSpeeds) run.SpeedIndex.Build(*run.Speeds);
    // Only numbers read from a column or looked up can lie beyond their fields,
    // the restriction values only when one in the list does.
    run.Checks.Gains = s.Fields[fiElevationGain] && (c.GainIn >= 0 || c.GainAgainst >= 0);
    run.Checks.ZLevels = s.Fields[fiZLevel] && (c.StartGrade >= 0 || c.EndGrade >= 0);
    run.Checks.Restrictions =
        lookUpRestrictions && !AllRestrictionsFit(*run.Restrictions, s.RestrictionFormat);
    run.Host.ProcessMessages();
    int64_t unusable = 0;
    int counter = ProgressRows;
    while (q.Next()) {
      if (--counter == 0) {
        counter = ProgressRows;
        run.Host.ProcessMessages();
      }
      if (c.OperationalState >= 0) ReadText(q, c.OperationalState, r.OperationalState);
      ReadText(q, c.Description, r.Description);
      if (!PassesFilter(run, r)) continue;

      if (c.ReadOsid) ReadText(q, c.Osid, r.osid);
      ReadText(q, c.Toid, r.TOID);
      if (r.TOID.size() > 4) r.TOIDShort.assign(r.TOID, 4, 999);
      else r.TOIDShort.clear();
      ReadText(q, c.RoadClassification, r.RoadClassification);
      ReadText(q, c.RouteHierarchy, r.RouteHierarchy);
      r.TrunkRoad = c.TrunkRoad >= 0 && q.AsBoolean(c.TrunkRoad);
      r.PrimaryRoute = c.PrimaryRoute >= 0 && q.AsBoolean(c.PrimaryRoute);
      ReadText(q, c.RoadClassificationNumber, r.RoadClassificationNumber);
      if (kind == lkPath && c.Name >= 0) r.Roadname = CapitalizeWords(q.AsText(c.Name));
      else ReadText(q, c.Name, r.Roadname);
      if (c.Directionality >= 0) ReadText(q, c.Directionality, r.Directionality);
      ReadText(q, c.CycleFacility, r.CycleFacility);
      r.ElevationGainIn = c.GainIn >= 0 ? q.AsFloat(c.GainIn) : 0;
      r.ElevationGainAgainst = c.GainAgainst >= 0 ? q.AsFloat(c.GainAgainst) : 0;
      r.StartGradeSeparation = c.StartGrade >= 0 ? q.AsFloat(c.StartGrade) : 0;
      r.EndGradeSeparation = c.EndGrade >= 0 ? q.AsFloat(c.EndGrade) : 0;
      ReadText(q, c.SurfaceType, r.SurfaceType);
      if (kind == lkFerry) r.VehicularFerry = c.VehicularFerry >= 0 && q.AsBoolean(c.VehicularFerry);

      r.Attribute4 = LinkAttribute4(kind, r.Description, r.RoadClassification, r.RouteHierarchy, r.TrunkRoad,
                                    r.Directionality);
      r.Attribute4Pattern = LinkAttribute4Pattern(kind, r.RoadClassification, r.VehicularFerry);

      r.RestrictionValues.fill(0);
      r.Speeds.fill(0);
      if (lookUpRestrictions || lookUpSpeeds) {
        const TGUID key = ParseOsid(run, r.osid, tableName);
        if (lookUpRestrictions) LookUpRestrictions(run, key, r);
        if (lookUpSpeeds) LookUpSpeeds(run, key, r);
      }

      lumo::TFloatPointArrayEx& line = run.Buffer;
      if (!ReadGeoPackageLine(q.AsBlob(c.Geometry), line)) {
        ++unusable;
        continue;
      }
      try {
        // Only a closed line can come apart; any other is written from the
        // buffer itself, without copying its points.
        if (s.SplitLoops && IsClosedLine(line)) {
          for (TLinkPiece& piece : SplitLoopLink(line, true))
            WriteLink(run, r, piece.Points, piece.Suffix, piece.Factor);
        } else {
          WriteLink(run, r, line, {}, 1.0);
        }
      } catch (const EFieldValue& e) {
        // The osid names the record; read now when the run has not read it.
        if (!c.ReadOsid) ReadText(q, c.Osid, r.osid);
        throw lumo::Exception(FieldValueError(tableName, r.osid, e.what()));
      }
    }
    if (unusable > 0) run.Host.AppendLog(std::to_string(unusable) + " links without a usable line geometry skipped");
  }
  run.Connection.Close();
  run.Host.ProcessMessages();
}

void WriteLink(TRunState& run, const TLinkRecord& record, lumo::TFloatPointArrayEx& points, std::string_view suffix,
               double factor) {
  const double length = LinkLength(points);
  if (length < MinLinkLength) {
    run.Host.AppendLog(record.TOIDShort + " is too short: " + FloatToStrLocale(length * 1000) + " mm");
    return;
  }
  if (run.Checks.Any()) CheckFieldValues(record, factor, run.Selections, run.Checks);
  BuildAttributeLine(run.Line, run.ID, record, suffix, factor, run.Selections);
  run.Writer->AddObject(1, false, run.Line);
  run.Writer->AddSection(1, points);
  ++run.ID;
}

}  // namespace quillmere
