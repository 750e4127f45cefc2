// The conversion of one OS NGD link table into objects of `links`.
#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/convert/capitalize_words.h"
#include "app/convert/run_state.h"
#include "app/convert/thread_start.h"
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

// Where the values of a record come from: a place in the table's select
// list, or -1 when the table kind has no such column or nothing the run
// writes or decides needs it.
struct TLinkColumns {
  int Geometry = -1, Osid = -1, Toid = -1, Description = -1, RoadClassification = -1, RouteHierarchy = -1,
      TrunkRoad = -1, PrimaryRoute = -1, RoadClassificationNumber = -1, Name = -1, OperationalState = -1,
      Directionality = -1, CycleFacility = -1, GainIn = -1, GainAgainst = -1, StartGrade = -1, EndGrade = -1,
      SurfaceType = -1, VehicularFerry = -1;
  bool ReadOsid = false;  // written or looked up; else read only to name a record in a message
};

// A ticked field copied from a column that the table lacks: written empty.
struct TAbsentColumn {
  const char* Column;
  const char* Field;
};

// The columns of one table that a run reads, in the order they are asked
// for: each found column gets the next place of the select list.
class TColumnPicker {
 public:
  explicit TColumnPicker(std::vector<std::string> tableColumns) : FTableColumns(std::move(tableColumns)) {}

  // The column's place in the select list (compared without regard to case); -1 when the table lacks it.
  int Find(std::string_view name) {
    for (const std::string& column : FTableColumns)
      if (SameTextIgnoringCase(column, name)) {
        for (size_t i = 0; i < FPicked.size(); ++i)
          if (FPicked[i] == column) return static_cast<int>(i);
        FPicked.push_back(column);
        return static_cast<int>(FPicked.size()) - 1;
      }
    return -1;
  }
  // The same, raising an error that names the table and the column when absent.
  int Index(std::string_view name, std::string_view tableName) {
    const int i = Find(name);
    if (i < 0)
      throw ESQLiteError("Column \"" + std::string(name) + "\" not found in table " + std::string(tableName));
    return i;
  }
  // The statement that reads the picked columns of every row, in the table's order.
  std::string Statement(const std::string& tableName) const {
    std::string sql = "select ";
    for (size_t i = 0; i < FPicked.size(); ++i) sql += (i ? "," : "") + QuotedIdentifier(FPicked[i]);
    return sql + " from " + QuotedIdentifier(tableName);
  }

 private:
  std::vector<std::string> FTableColumns;
  std::vector<std::string> FPicked;
};

// A column is looked up only when a ticked field, the filter or the rules
// need it. A column that the rules, the filter or a look-up need stops the
// run when the table lacks it; a column whose value is only copied into a
// ticked field is added to `absent` and the field stays empty.
TLinkColumns FindColumns(TColumnPicker& q, const std::string& table, TLinkKind kind,
                         const std::string& geometryColumn, const TRunSelections& s,
                         std::vector<TAbsentColumn>& absent) {
  const auto& f = s.Fields;
  auto need = [&](const char* name, bool needed) { return needed ? q.Index(name, table) : -1; };
  auto copied = [&](const char* name, const char* field, bool ticked) {
    if (!ticked) return -1;
    const int column = q.Find(name);
    if (column < 0) absent.push_back({name, field});
    return column;
  };
  TLinkColumns c;
  if (geometryColumn.empty())
    throw ESQLiteError("Table " + table + " has no geometry column in gpkg_geometry_columns");
  c.Geometry = q.Index(geometryColumn, table);
  const bool road = kind == lkRoad, path = kind == lkPath;
  c.ReadOsid = f[fiOsid] || (road && (f[fiRestrictions] || AnySpeedTicked(s)));
  if (c.ReadOsid) c.Osid = q.Index("osid", table);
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
    c.VehicularFerry = f[fiAttribute4Pattern] ? q.Index("vehicularferry", table) : q.Find("vehicularferry");
  }
  // A number that may not fit its field names its record by the osid in the message.
  const bool valuesChecked = (c.GainIn >= 0 || c.GainAgainst >= 0 || c.StartGrade >= 0 || c.EndGrade >= 0);
  if (!c.ReadOsid && valuesChecked) c.Osid = q.Find("osid");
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

bool PassesFilter(const TRunState& run, std::string_view operationalState, std::string_view description) {
  bool stateTicked = false;
  for (const std::string& state : run.States)
    if (SameTextIgnoringCase(state, operationalState)) {
      stateTicked = true;
      break;
    }
  return stateTicked && (run.Selections.Records[1] || description != "Track");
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

void LookUpRestrictions(const TRunState& run, const TGUID& key, TLinkRecord& r) {
  // Every record of the link: one per restriction kind, each with the kind's smallest value.
  const TVehicleRestrictionList& list = *run.Restrictions;
  const TIndexRange range = run.RestrictionIndex.Range(list, key);
  for (int32_t i = range.First; i < range.Last; ++i) {
    const TVehicleRestriction v = list.Items(i);
    if (v.RestrictionType != vrUnknown) r.RestrictionValues[static_cast<size_t>(v.RestrictionType) - 1] = v.Value;
  }
}

void LookUpSpeeds(const TRunState& run, const TGUID& key, TLinkRecord& r) {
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

// The values of one row that its conversion needs, copied from the statement
// while it is read: texts and the geometry as slices of the batch's bytes.
enum TTextSlot : int {
  tsOsid, tsToid, tsDescription, tsRoadClassification, tsRouteHierarchy, tsRoadClassificationNumber, tsName,
  tsOperationalState, tsDirectionality, tsCycleFacility, tsSurfaceType, tsGeometry, TextSlotCount
};

struct TRawRow {
  std::array<uint32_t, TextSlotCount> Start, Length;
  double GainIn, GainAgainst, StartGrade, EndGrade;
  bool TrunkRoad, PrimaryRoute, VehicularFerry;
  bool Passes;  // through the filter: nothing else is read of a row that does not
};

// One piece of a converted row as the writing thread gets it: the attribute
// line without its ID and the points, or, for a piece too short to write,
// its TOIDShort and length.
struct TPieceOut {
  bool TooShort;
  uint32_t TextStart, TextLength;
  uint32_t PointStart, PointCount;
  double Length;
};

struct TRowOut {
  uint32_t FirstPiece, PieceCount;
  bool Unusable;               // no usable line geometry: skipped
  std::exception_ptr Error;    // stops the run after the row's pieces before it
};

// A run of rows on its way from the reader through a formatter to the writer.
struct TBatch {
  std::vector<TRawRow> Rows;
  std::string Bytes;
  std::vector<TRowOut> Outs;
  std::vector<TPieceOut> Pieces;
  std::string Text;
  std::vector<lumo::TFloatPoint> Points;
};

// The conversion of one link table on several threads: one reads the rows in
// order, a few build the records, look up their speeds and restrictions,
// decode and split their lines and build their attribute lines, and the
// run's thread writes the pieces in row order, numbers them and logs, so
// that IDs, log, message pumps and the first error are those of converting
// row after row. The batches in flight are few and reused. The run's thread
// also reads or builds the batches when the system gives no thread for it.
class TLinkPipeline {
 public:
  TLinkPipeline(TRunState& run, const std::string& tableName, TLinkKind kind, const TLinkColumns& c,
                bool lookUpRestrictions, bool lookUpSpeeds)
      : FRun(run), FTableName(tableName), FKind(kind), FColumns(c), FLookUpRestrictions(lookUpRestrictions),
        FLookUpSpeeds(lookUpSpeeds), FSlots(SlotCount()) {}

  TLinkPipeline(const TLinkPipeline&) = delete;
  TLinkPipeline& operator=(const TLinkPipeline&) = delete;

  ~TLinkPipeline() {
    {
      std::lock_guard lock(FMutex);
      FStop = true;
    }
    FChanged.notify_all();
    FThreads.Join();
  }

  // Converts every row of q, to the end; the number of rows without a usable
  // line. What the system gives no thread for is done here, batch by batch
  // as each comes to be written: reading when the reader has no thread, and
  // building when no formatter has one.
  int64_t Run(TSQLiteQuery& q) {
    FOwnReading = !FThreads.TryStart([this, &q] { ReadRows(q); });
    FOwnFormatting = FOwnReading || FThreads.StartUpTo(FSlots.size() / 2, [this] { FormatBatches(); }) == 1;
    std::optional<TFormatArea> own;
    int64_t unusable = 0;
    int counter = ProgressRows;
    for (size_t sequence = 0;; ++sequence) {
      TSlot& slot = FSlots[sequence % FSlots.size()];
      if (FOwnReading) ReadBatch(q, sequence);
      {
        std::unique_lock lock(FMutex);
        // A batch that no formatter takes is formatted here once it has been read.
        const auto ready = FOwnFormatting ? TSlot::Read : TSlot::Formatted;
        FChanged.wait(lock, [&] { return (sequence < FRead && slot.State == ready) || (FReadDone && sequence >= FRead); });
        if (sequence >= FRead) break;
      }
      if (FOwnFormatting) {
        if (!own) own.emplace(FKind);
        FormatBatch(slot.Batch, *own);
      }
      const TBatch& b = slot.Batch;
      for (const TRowOut& row : b.Outs) {
        if (--counter == 0) {
          counter = ProgressRows;
          FRun.Host.ProcessMessages();
        }
        for (uint32_t i = row.FirstPiece; i < row.FirstPiece + row.PieceCount; ++i) WritePiece(b, b.Pieces[i]);
        if (row.Unusable) ++unusable;
        if (row.Error) std::rethrow_exception(row.Error);
      }
      {
        std::lock_guard lock(FMutex);
        slot.State = TSlot::Free;
      }
      FChanged.notify_all();
    }
    if (FReadError) std::rethrow_exception(FReadError);
    return unusable;
  }

 private:
  static constexpr size_t BatchRows = 512;

  struct TSlot {
    enum { Free, Read, Formatting, Formatted } State = Free;
    TBatch Batch;
  };

  // Two slots for each thread that formats, and two more: enough to keep every thread busy.
  static size_t SlotCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t formatters = std::clamp<size_t>(cores > 2 ? cores - 2 : 1, 1, 4);
    return 2 * (formatters + 1);
  }

  // The reading thread: reads the batches in order into the slots as they come free.
  void ReadRows(TSQLiteQuery& q) {
    try {
      for (size_t sequence = 0; ReadBatch(q, sequence); ++sequence) {
      }
    } catch (...) {
      // Only the lock can fail here; the run's thread then sees the end of the rows.
      std::lock_guard lock(FMutex);
      FReadDone = true;
      FChanged.notify_all();
    }
  }

  // Reads the next rows into the batch `sequence` once its slot is free; false
  // when no batch comes after it (or the pipeline stops).
  bool ReadBatch(TSQLiteQuery& q, size_t sequence) {
    TSlot& slot = FSlots[sequence % FSlots.size()];
    {
      std::unique_lock lock(FMutex);
      FChanged.wait(lock, [&] { return FStop || FReadDone || slot.State == TSlot::Free; });
      if (FStop || FReadDone) return false;
    }
    TBatch& b = slot.Batch;
    b.Rows.clear();
    b.Bytes.clear();
    bool end = false;
    try {
      while (b.Rows.size() < BatchRows && !(end = !q.Next())) ReadRow(q, b);
    } catch (...) {
      FReadError = std::current_exception();
      end = true;
    }
    {
      std::lock_guard lock(FMutex);
      if (!b.Rows.empty()) {
        slot.State = TSlot::Read;
        ++FRead;
      }
      FReadDone = end;
    }
    FChanged.notify_all();
    return !end;
  }

  void ReadRow(const TSQLiteQuery& q, TBatch& b) {
    const TLinkColumns& c = FColumns;
    TRawRow& row = b.Rows.emplace_back();
    const auto text = [&](TTextSlot slot, int column) {
      const std::string_view value = column >= 0 ? q.AsText(column) : std::string_view();
      row.Start[slot] = static_cast<uint32_t>(b.Bytes.size());
      row.Length[slot] = static_cast<uint32_t>(value.size());
      b.Bytes += value;
    };
    text(tsOperationalState, c.OperationalState);
    text(tsDescription, c.Description);
    const std::string_view state = c.OperationalState >= 0 ? Slice(b, row, tsOperationalState) : "Open";
    row.Passes = PassesFilter(FRun, state, Slice(b, row, tsDescription));
    if (!row.Passes) return;
    text(tsOsid, c.Osid);
    text(tsToid, c.Toid);
    text(tsRoadClassification, c.RoadClassification);
    text(tsRouteHierarchy, c.RouteHierarchy);
    row.TrunkRoad = c.TrunkRoad >= 0 && q.AsBoolean(c.TrunkRoad);
    row.PrimaryRoute = c.PrimaryRoute >= 0 && q.AsBoolean(c.PrimaryRoute);
    text(tsRoadClassificationNumber, c.RoadClassificationNumber);
    text(tsName, c.Name);
    text(tsDirectionality, c.Directionality);
    text(tsCycleFacility, c.CycleFacility);
    row.GainIn = c.GainIn >= 0 ? q.AsFloat(c.GainIn) : 0;
    row.GainAgainst = c.GainAgainst >= 0 ? q.AsFloat(c.GainAgainst) : 0;
    row.StartGrade = c.StartGrade >= 0 ? q.AsFloat(c.StartGrade) : 0;
    row.EndGrade = c.EndGrade >= 0 ? q.AsFloat(c.EndGrade) : 0;
    text(tsSurfaceType, c.SurfaceType);
    row.VehicularFerry = FKind == lkFerry && c.VehicularFerry >= 0 && q.AsBoolean(c.VehicularFerry);
    const std::span<const uint8_t> geometry = q.AsBlob(c.Geometry);
    row.Start[tsGeometry] = static_cast<uint32_t>(b.Bytes.size());
    row.Length[tsGeometry] = static_cast<uint32_t>(geometry.size());
    b.Bytes.append(reinterpret_cast<const char*>(geometry.data()), geometry.size());
  }

  static std::string_view Slice(const TBatch& b, const TRawRow& row, TTextSlot slot) {
    return std::string_view(b.Bytes).substr(row.Start[slot], row.Length[slot]);
  }

  // What one formatting thread keeps from row to row.
  struct TFormatArea {
    explicit TFormatArea(TLinkKind kind) {
      // A kind without these columns has them preset.
      if (kind != lkRoad) {
        Record.OperationalState = "Open";
        Record.Directionality = "Both Directions";
      }
    }
    TLinkRecord Record;
    std::string GuidText, Line;
    lumo::TFloatPointArrayEx Buffer;
  };

  // A formatting thread: formats the batches read, in turn with the others.
  void FormatBatches() {
    TFormatArea area(FKind);
    for (;;) {
      TSlot* slot = nullptr;
      {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FStop || FFormatNext < FRead || FReadDone; });
        if (FStop || FFormatNext >= FRead) return;
        slot = &FSlots[FFormatNext++ % FSlots.size()];
        slot->State = TSlot::Formatting;
      }
      FormatBatch(slot->Batch, area);
      {
        std::lock_guard lock(FMutex);
        slot->State = TSlot::Formatted;
      }
      FChanged.notify_all();
    }
  }

  void FormatBatch(TBatch& b, TFormatArea& area) {
    b.Outs.clear();
    b.Pieces.clear();
    b.Text.clear();
    b.Points.clear();
    for (const TRawRow& row : b.Rows) {
      TRowOut& out = b.Outs.emplace_back();
      out.FirstPiece = static_cast<uint32_t>(b.Pieces.size());
      out.PieceCount = 0;
      out.Unusable = false;
      if (!row.Passes) continue;
      try {
        FormatRow(b, row, area, out);
      } catch (...) {
        out.Error = std::current_exception();
      }
      out.PieceCount = static_cast<uint32_t>(b.Pieces.size()) - out.FirstPiece;
    }
  }

  void FormatRow(TBatch& b, const TRawRow& row, TFormatArea& area, TRowOut& out) {
    TLinkRecord& r = area.Record;
    std::string& line = area.Line;
    lumo::TFloatPointArrayEx& buffer = area.Buffer;
    const TLinkColumns& c = FColumns;
    const TRunSelections& s = FRun.Selections;
    const auto text = [&](TTextSlot slot, int column, std::string& value) {
      if (column >= 0) value.assign(Slice(b, row, slot));
      else value.clear();
    };
    if (c.OperationalState >= 0) text(tsOperationalState, c.OperationalState, r.OperationalState);
    text(tsDescription, c.Description, r.Description);
    if (c.ReadOsid) text(tsOsid, c.Osid, r.osid);
    text(tsToid, c.Toid, r.TOID);
    if (r.TOID.size() > 4) r.TOIDShort.assign(r.TOID, 4, 999);
    else r.TOIDShort.clear();
    text(tsRoadClassification, c.RoadClassification, r.RoadClassification);
    text(tsRouteHierarchy, c.RouteHierarchy, r.RouteHierarchy);
    r.TrunkRoad = row.TrunkRoad;
    r.PrimaryRoute = row.PrimaryRoute;
    text(tsRoadClassificationNumber, c.RoadClassificationNumber, r.RoadClassificationNumber);
    if (FKind == lkPath && c.Name >= 0) r.Roadname = CapitalizeWords(Slice(b, row, tsName));
    else text(tsName, c.Name, r.Roadname);
    if (c.Directionality >= 0) text(tsDirectionality, c.Directionality, r.Directionality);
    text(tsCycleFacility, c.CycleFacility, r.CycleFacility);
    r.ElevationGainIn = row.GainIn;
    r.ElevationGainAgainst = row.GainAgainst;
    r.StartGradeSeparation = row.StartGrade;
    r.EndGradeSeparation = row.EndGrade;
    text(tsSurfaceType, c.SurfaceType, r.SurfaceType);
    if (FKind == lkFerry) r.VehicularFerry = row.VehicularFerry;

    r.Attribute4 = LinkAttribute4(FKind, r.Description, r.RoadClassification, r.RouteHierarchy, r.TrunkRoad,
                                  r.Directionality);
    r.Attribute4Pattern = LinkAttribute4Pattern(FKind, r.RoadClassification, r.VehicularFerry);

    r.RestrictionValues.fill(0);
    r.Speeds.fill(0);
    if (FLookUpRestrictions || FLookUpSpeeds) {
      const TGUID key = ParseOsid(area.GuidText, r.osid, FTableName);
      if (FLookUpRestrictions) LookUpRestrictions(FRun, key, r);
      if (FLookUpSpeeds) LookUpSpeeds(FRun, key, r);
    }

    const std::string_view geometry = Slice(b, row, tsGeometry);
    if (!ReadGeoPackageLine({reinterpret_cast<const uint8_t*>(geometry.data()), geometry.size()}, buffer)) {
      out.Unusable = true;
      return;
    }
    const auto piece = [&](const lumo::TFloatPointArrayEx& points, std::string_view suffix, double factor) {
      TPieceOut& p = b.Pieces.emplace_back();
      p.Length = LinkLength(points);
      p.TooShort = p.Length < MinLinkLength;
      p.PointStart = static_cast<uint32_t>(b.Points.size());
      p.PointCount = 0;
      p.TextStart = static_cast<uint32_t>(b.Text.size());
      if (p.TooShort) {
        b.Text += r.TOIDShort;
      } else {
        if (FRun.Checks.Any()) CheckFieldValues(r, factor, s, FRun.Checks);
        // The ID is put in front when the piece is written.
        BuildAttributeLine(line, 0, r, suffix, factor, s);
        b.Text.append(line, 1);
        b.Points.insert(b.Points.end(), points.Pnt.begin(), points.Pnt.begin() + points.Count);
        p.PointCount = static_cast<uint32_t>(points.Count);
      }
      p.TextLength = static_cast<uint32_t>(b.Text.size()) - p.TextStart;
    };
    try {
      // Only a closed line can come apart.
      if (s.SplitLoops && IsClosedLine(buffer)) {
        for (TLinkPiece& p : SplitLoopLink(buffer, true)) piece(p.Points, p.Suffix, p.Factor);
      } else {
        piece(buffer, {}, 1.0);
      }
    } catch (const EFieldValue& e) {
      // A piece that failed its check is not written: those before it are.
      b.Pieces.pop_back();
      // The osid names the record; read now when the run has not read it.
      if (!c.ReadOsid) text(tsOsid, c.Osid, r.osid);
      throw lumo::Exception(FieldValueError(FTableName, r.osid, e.what()));
    }
  }

  void WritePiece(const TBatch& b, const TPieceOut& p) {
    const std::string_view text = std::string_view(b.Text).substr(p.TextStart, p.TextLength);
    if (p.TooShort) {
      FRun.Host.AppendLog(std::string(text) + " is too short: " + FloatToStrLocale(p.Length * 1000) + " mm");
      return;
    }
    std::string& line = FRun.Line;
    char id[16];
    line.assign(id, std::to_chars(id, id + sizeof id, FRun.ID).ptr);
    line += text;
    lumo::TFloatPointArrayEx& points = FRun.Buffer;
    if (points.Pnt.size() < p.PointCount) points.Pnt.resize(p.PointCount);
    std::copy_n(b.Points.begin() + p.PointStart, p.PointCount, points.Pnt.begin());
    points.Count = static_cast<int32_t>(p.PointCount);
    FRun.Writer->AddObject(1, false, line);
    FRun.Writer->AddSection(1, points);
    ++FRun.ID;
  }

  TRunState& FRun;
  const std::string& FTableName;
  const TLinkKind FKind;
  const TLinkColumns FColumns;
  const bool FLookUpRestrictions, FLookUpSpeeds;

  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<TSlot> FSlots;
  size_t FRead = 0;        // batches read
  size_t FFormatNext = 0;  // the next batch to format
  bool FReadDone = false;  // no batch comes after those read
  bool FStop = false;
  std::exception_ptr FReadError;  // after the rows of the batches read
  bool FOwnReading = false, FOwnFormatting = false;  // done on the run's thread: no thread was had for them
  TThreadGroup FThreads;  // last: its threads end before the members they use go
};

}  // namespace

TGUID ParseOsid(TRunState& run, std::string_view osid, std::string_view table) {
  return ParseOsid(run.GuidText, osid, table);
}

TGUID ParseOsid(std::string& guidText, std::string_view osid, std::string_view table) {
  guidText.assign(1, '{');
  guidText += osid;
  guidText += '}';
  try {
    return StringToGUID(guidText);
  } catch (const lumo::EConvertError&) {
    // The osid as the table holds it, without the braces added for parsing.
    throw lumo::EConvertError(NotAGuidMessage(osid) + " in table " + std::string(table));
  }
}

void CheckLinkTables(TRunState& run) {
  for (const auto& [tableName, kind] : LinkTables(run.Selections)) {
    run.Connection.Open(run.Selections.InputFolder + tableName + ".gpkg");
    const std::string geometryColumn = GeometryColumn(run.Connection, tableName);
    TColumnPicker picker(TableColumns(run.Connection, tableName));
    std::vector<TAbsentColumn> absent;
    FindColumns(picker, tableName, kind, geometryColumn, run.Selections, absent);
    run.Connection.Close();
  }
  run.Host.ProcessMessages();
}

void ConvertLinkTables(TRunState& run) {
  for (const auto& [tableName, kind] : LinkTables(run.Selections)) ConvertLinkTable(run, tableName, kind);
}

std::string QuotedIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string_view("\"\"") : std::string_view(&c, 1);
  return quoted + '"';
}

std::vector<std::string> TableColumns(TSQLiteDatabase& connection, const std::string& tableName) {
  std::vector<std::string> columns;
  {
    TSQLiteQuery q(connection, "pragma table_info(" + QuotedIdentifier(tableName) + ")");
    const int name = q.ColumnIndex("name", "table_info");
    while (q.Next()) columns.push_back(q.Text(name));
  }
  // A table that is not there raises the error a statement on it raises.
  if (columns.empty()) TSQLiteQuery(connection, "select * from " + tableName);
  return columns;
}

bool TableHasColumn(TSQLiteDatabase& connection, const std::string& tableName, std::string_view column) {
  for (const std::string& name : TableColumns(connection, tableName))
    if (SameTextIgnoringCase(name, column)) return true;
  return false;
}

void ConvertLinkTable(TRunState& run, const std::string& tableName, TLinkKind kind) {
  const TRunSelections& s = run.Selections;
  run.Host.AppendLog(tableName);
  run.Host.ProcessMessages();
  run.Connection.Open(s.InputFolder + tableName + ".gpkg");
  const std::string geometryColumn = GeometryColumn(run.Connection, tableName);
  {
    TColumnPicker picker(TableColumns(run.Connection, tableName));
    std::vector<TAbsentColumn> absent;
    const TLinkColumns c = FindColumns(picker, tableName, kind, geometryColumn, s, absent);
    TSQLiteQuery q(run.Connection, picker.Statement(tableName));
    for (const TAbsentColumn& a : absent)
      run.Host.AppendLog(tableName + " has no column " + a.Column + ": " + a.Field + " left empty");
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
    const int64_t unusable = TLinkPipeline(run, tableName, kind, c, lookUpRestrictions, lookUpSpeeds).Run(q);
    if (unusable > 0) run.Host.AppendLog(std::to_string(unusable) + " links without a usable line geometry skipped");
  }
  run.Connection.Close();
  run.Host.ProcessMessages();
}

}  // namespace quillmere
