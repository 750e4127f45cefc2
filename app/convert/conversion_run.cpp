#include "app/convert/conversion_run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <sys/stat.h>

#include <sqlite3.h>

#include "app/convert/recorded_host.h"
#include "app/convert/run_state.h"
#include "app/convert/speed_mph.h"
#include "app/convert/thread_start.h"
#include "app/convert/turn_restrictions.h"
#include "giswriter/efal.h"
#include "giswriter/lumo_giswriter_efal.h"
#include "giswriter/lumo_giswriter_mif.h"

namespace quillmere {

namespace {

constexpr const char* RoadLinkFile = "trn_ntwk_roadlink.gpkg";
constexpr const char* ConnectingLinkFile = "trn_ntwk_connectinglink.gpkg";
constexpr const char* PathLinkFile = "trn_ntwk_pathlink.gpkg";
constexpr const char* FerryLinkFile = "trn_ntwk_ferrylink.gpkg";
constexpr const char* SpeedFile = "trn_rami_averageandindicativespeed.gpkg";
constexpr const char* SpeedTable = "trn_rami_averageandindicativespeed";
constexpr const char* RestrictionFile = "trn_rami_restriction.gpkg";

constexpr const char* SpeedStatement =
    "select osid,indicativespeedlimit_mph,\n"
    "averagespeed_mf4to7indirection_kph,averagespeed_mf4to7againstdirection_kph,\n"
    "averagespeed_mf7to9indirection_kph,averagespeed_mf7to9againstdirection_kph,\n"
    "averagespeed_mf9to12indirection_kph,averagespeed_mf9to12againstdirection_kph,\n"
    "averagespeed_mf12to14indirection_kph,averagespeed_mf12to14againstdirection_kph,\n"
    "averagespeed_mf14to16indirection_kph,averagespeed_mf14to16againstdirection_kph,\n"
    "averagespeed_mf16to19indirection_kph,averagespeed_mf16to19againstdirection_kph,\n"
    "averagespeed_mf19to22indirection_kph,averagespeed_mf19to22againstdirection_kph,\n"
    "averagespeed_mf22to4indirection_kph,averagespeed_mf22to4againstdirection_kph,\n"
    "averagespeed_ss4to7indirection_kph,averagespeed_ss4to7againstdirection_kph,\n"
    "averagespeed_ss7to10indirection_kph,averagespeed_ss7to10againstdirection_kph,\n"
    "averagespeed_ss10to14indirection_kph,averagespeed_ss10to14againstdirection_kph,\n"
    "averagespeed_ss14to19indirection_kph,averagespeed_ss14to19againstdirection_kph,\n"
    "averagespeed_ss19to22indirection_kph,averagespeed_ss19to22againstdirection_kph,\n"
    "averagespeed_ss22to4indirection_kph,averagespeed_ss22to4againstdirection_kph\n"
    "from trn_rami_averageandindicativespeed";

// One row per link and restriction kind, with the kind's smallest value. A
// link's references are grouped by their UUID, whatever the letter case of
// its hexadecimal digits (lower() folds ASCII letters, all that UUIDs hold).
constexpr const char* VehicleRestrictionStatement =
    "select trn_rami_restriction_restrictntwkref.networkreferenceid, restriction, min(measure1_value)\n"
    "from trn_rami_restriction, trn_rami_restriction_restrictntwkref\n"
    "where trn_rami_restriction.description='Restriction For Vehicles' and "
    "trn_rami_restriction.osid=trn_rami_restriction_restrictntwkref.restrictionid\n"
    "group by lower(trn_rami_restriction_restrictntwkref.networkreferenceid), trn_rami_restriction.restriction\n"
    "order by trn_rami_restriction_restrictntwkref.networkreferenceid";

bool FileExists(const std::string& fileName) {
  struct stat st{};
  return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names separated by ", ".
std::string ListOfNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

using TSpeedTicks = std::array<bool, 15>;

// Reads the rows of a speed statement into items, each handed to `add`, until
// the last row or until `stop` says so. A ticked speed that does not fit its
// byte, or an osid that is no UUID, raises the error of its row. `guidText` is
// the caller's work area.
template <class TAdd, class TStop>
void ReadSpeedRows(TSQLiteQuery& q, const TSpeedTicks& ticked, std::string& guidText, TAdd add, TStop stop) {
  TSpeedItem item{};
  while (!stop() && q.Next()) {
    item.osid = ParseOsid(guidText, q.AsText(0), SpeedTable);
    try {
      // Each speed is kept in one byte: a ticked speed that does not fit one stops the run.
      const double limit = q.AsFloat(1);
      if (ticked[0] && !SpeedLimitFits(limit)) SpeedDoesNotFit(0, NumberText(limit));
      item.Speeds[0] = static_cast<uint8_t>(q.AsInteger(1));
      for (size_t i = 1; i <= 14; ++i) {
        const double in = q.AsFloat(static_cast<int>(2 * i)), against = q.AsFloat(static_cast<int>(2 * i + 1));
        const int64_t mph = SpeedPairToMph(in, against);
        if (ticked[i] && !AverageSpeedFits(in, against, mph))
          SpeedDoesNotFit(i, NumberText(in) + " and " + NumberText(against) + " km/h");
        item.Speeds[i] = static_cast<uint8_t>(mph);
      }
    } catch (const EFieldValue& e) {
      throw lumo::Exception(FieldValueError(SpeedTable, q.AsText(0), e.what()));
    }
    add(item);
  }
}

// The rows of a table from rowid From (the table's start when absent) up to
// before rowid To (its end when absent).
struct TRowidRange {
  std::optional<int64_t> From, To;
};

// The condition that keeps a statement over one table to the range's rows.
std::string RangeCondition(const TRowidRange& range) {
  std::string sql;
  if (range.From) sql += "\nwhere rowid >= " + std::to_string(*range.From);
  if (range.To) sql += std::string(range.From ? " and" : "\nwhere") + " rowid < " + std::to_string(*range.To);
  return sql;
}

// Splits the table into rowid ranges of equal width, about `rangeRows` rowids
// each, that together cover it. None for a table without rowids, or with too
// few to be worth more than one statement.
std::vector<TRowidRange> RowidRanges(TSQLiteDatabase& connection, const std::string& table, int64_t rangeRows) {
  if (rangeRows <= 0) return {};
  std::optional<TSQLiteQuery> bounds;
  try {
    bounds.emplace(connection, "select min(rowid),max(rowid)\nfrom " + QuotedIdentifier(table));
  } catch (const ESQLiteError&) {
    return {};
  }
  if (!bounds->Next() || bounds->IsNull(0) || bounds->IsNull(1)) return {};
  const int64_t low = bounds->AsInteger(0);
  // Offsets from the lowest rowid, unsigned so that no span of rowids overflows.
  const uint64_t width = static_cast<uint64_t>(bounds->AsInteger(1)) - static_cast<uint64_t>(low);
  const uint64_t count = std::min<uint64_t>(width / static_cast<uint64_t>(rangeRows), 4096);
  if (count < 2) return {};
  const uint64_t step = width / count + 1;
  std::vector<TRowidRange> ranges(count);
  for (size_t k = 1; k < count; ++k) {
    const uint64_t offset = std::min<uint64_t>(step * k, width);
    ranges[k].From = ranges[k - 1].To = static_cast<int64_t>(static_cast<uint64_t>(low) + offset);
  }
  return ranges;
}

constexpr size_t RangeThreads = 6;

// Opens a connection that reads ranges of a table once each, in order: a
// small page cache is as good as a large one for that.
void OpenForScan(TSQLiteDatabase& connection, const std::string& fileName) {
  connection.Open(fileName);
  sqlite3_exec(connection.Handle(), "pragma cache_size=-256", nullptr, nullptr, nullptr);
}

// Calls step(connection, k) for every range k below `count`, on RangeThreads
// threads, the caller's among them (or on as many as the system gives), each
// with a read-only connection of its own to the file and the run's interrupt.
// When steps raise, the error raised is that of the first range in order that
// did. Nothing here calls the host.
template <class TStep>
void ForEachRange(const std::string& fileName, const std::atomic<bool>& interrupt, size_t count, TStep step) {
  std::vector<std::exception_ptr> errors(count);
  std::atomic<size_t> next = 0;
  const auto read = [&] {
    TSQLiteDatabase connection;
    connection.SetInterrupt(&interrupt);
    for (size_t k; (k = next++) < count;) {
      try {
        if (!connection.IsOpen()) OpenForScan(connection, fileName);
        step(connection, k);
      } catch (...) {
        errors[k] = std::current_exception();
      }
    }
  };
  {
    TThreadGroup threads;
    threads.StartUpTo(std::min(RangeThreads, std::max<size_t>(count, 1)) - 1, read);
    read();
  }
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

// The rows of the speed table in one rowid range, as read.
struct TSpeedRange : TRowidRange {
  std::vector<TSpeedItem> Items;
  std::exception_ptr Error;  // that of its first row that raised
  bool Done = false;         // read to its end, to its error or abandoned
};

// The speed statement over the range's rows only; the table is read in rowid order.
std::string SpeedRangeStatement(const TSpeedRange& range) { return SpeedStatement + RangeCondition(range); }

// Reads the speed table's ranges on threads and read-only connections of
// their own, each range into its items, while the caller's thread adds the
// items of each range read to the list, range by range in rowid order: the
// list is the one a single statement gives. A range stops at its first
// error; the ranges after a range that raised are abandoned, and the error
// raised is that of the first range that raised, the one a single statement
// meets first. When the system gives no thread, the caller reads each range
// itself as it comes to it. Nothing here calls the host.
class TSpeedRangeReader {
 public:

  TSpeedRangeReader(const TRunState& run, const std::atomic<bool>& interrupt, std::vector<TSpeedRange> ranges)
      : FTicked(run.Selections.Speeds),
        FFileName(run.Connection.FileName()),
        FInterrupt(interrupt),
        FRanges(std::move(ranges)),
        FUnneeded(FRanges.size()) {}
  TSpeedRangeReader(const TSpeedRangeReader&) = delete;
  TSpeedRangeReader& operator=(const TSpeedRangeReader&) = delete;
  ~TSpeedRangeReader() {
    FUnneeded = 0;  // whatever is still being read is not needed
    FThreads.Join();
  }

  void ReadInto(TSpeedItemList& list) {
    const bool onThreads = FThreads.StartUpTo(std::min(RangeThreads, FRanges.size()), [this] { Read(); }) > 0;
    TReadArea own;
    for (size_t k = 0; k < FRanges.size(); ++k) {
      TSpeedRange& range = FRanges[k];
      if (onThreads) {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [&range] { return range.Done; });
      } else if (TakeNext() == k) {
        ReadRange(k, own);
      }
      if (range.Error) std::rethrow_exception(range.Error);
      for (const TSpeedItem& item : range.Items) list.Add(item);
      std::vector<TSpeedItem>().swap(range.Items);
    }
  }

 private:
  // What one reading thread keeps from range to range.
  struct TReadArea {
    TSQLiteDatabase Connection;
    std::string GuidText;
  };

  // The next range in rowid order to read, when one is still needed; else the count of ranges.
  size_t TakeNext() {
    std::lock_guard lock(FLock);
    if (FNext >= FUnneeded) return FRanges.size();
    return FNext++;
  }

  // One thread: takes the next range in rowid order while there is one that is needed.
  void Read() {
    TReadArea area;
    for (size_t k; (k = TakeNext()) < FRanges.size();) ReadRange(k, area);
  }

  void ReadRange(size_t k, TReadArea& area) {
    TSpeedRange& range = FRanges[k];
    try {
      if (!area.Connection.IsOpen()) {
        area.Connection.SetInterrupt(&FInterrupt);
        OpenForScan(area.Connection, FFileName);
      }
      TSQLiteQuery q(area.Connection, SpeedRangeStatement(range));
      ReadSpeedRows(
          q, FTicked, area.GuidText, [&range](const TSpeedItem& item) { range.Items.push_back(item); },
          [this, k] { return FUnneeded.load(std::memory_order_relaxed) <= k; });
    } catch (...) {
      range.Error = std::current_exception();
      // The ranges after this one are not needed; this one was read to its end.
      size_t first = FUnneeded;
      while (k + 1 < first && !FUnneeded.compare_exchange_weak(first, k + 1)) {
      }
    }
    {
      std::lock_guard lock(FLock);
      range.Done = true;
    }
    FChanged.notify_all();
  }

  const TSpeedTicks FTicked;
  const std::string FFileName;
  const std::atomic<bool>& FInterrupt;
  std::vector<TSpeedRange> FRanges;
  // No range from this one on is needed: the one after the first range that
  // raised, 0 once the reader is given up, the count of ranges before either.
  std::atomic<size_t> FUnneeded;
  std::mutex FLock;  // over FNext and the ranges' Done
  std::condition_variable FChanged;
  size_t FNext = 0;
  TThreadGroup FThreads;  // last: its threads end before the members they use go
};

// Reads the speed table into the run's list, sorted by osid. A table of at
// least twice `rangeRows` rows is read in rowid ranges of about that many
// rows, several at once, each interrupted by `interrupt`; the list before
// sorting is the same as that of one statement over the whole table.
void ReadSpeeds(TRunState& run, const std::atomic<bool>& interrupt, int64_t rangeRows) {
  run.Host.AppendLog("Reading speeds");
  run.Connection.Open(run.Selections.InputFolder + SpeedFile);
  // A large table is counted and read range by range, several at once.
  std::vector<TSpeedRange> ranges;
  for (const TRowidRange& r : RowidRanges(run.Connection, SpeedTable, rangeRows)) {
    ranges.emplace_back();
    static_cast<TRowidRange&>(ranges.back()) = r;
  }
  int64_t count = 0;
  {
    const std::string countStatement = "select count(*)\nfrom trn_rami_averageandindicativespeed";
    if (ranges.empty()) {
      TSQLiteQuery countQuery(run.Connection, countStatement);
      count = countQuery.ScalarInteger();
    } else {
      std::vector<int64_t> counts(ranges.size());
      ForEachRange(run.Connection.FileName(), interrupt, ranges.size(), [&](TSQLiteDatabase& connection, size_t k) {
        counts[k] = TSQLiteQuery(connection, countStatement + RangeCondition(ranges[k])).ScalarInteger();
      });
      for (int64_t n : counts) count += n;
    }
    run.Host.ProcessMessages();
    run.Speeds = std::make_unique<TSpeedItemList>();
    run.Speeds->SetCapacity(static_cast<int32_t>(count));
  }
  {
    // Prepared whole in any case: a column the table lacks is reported as ever.
    TSQLiteQuery q(run.Connection, SpeedStatement);
    run.Host.ProcessMessages();
    if (ranges.empty()) {
      ReadSpeedRows(
          q, run.Selections.Speeds, run.GuidText, [&run](const TSpeedItem& item) { run.Speeds->Add(item); },
          [] { return false; });
    } else {
      TSpeedRangeReader(run, interrupt, std::move(ranges)).ReadInto(*run.Speeds);
    }
  }
  run.Connection.Close();
  run.Host.ProcessMessages();
  run.Speeds->Sort();
  run.Host.ProcessMessages();
}

// The longest name of the column in characters, counted as SQLite's length()
// counts them (a lead byte and its continuation bytes, or a stray byte, make
// one) but over the whole text: length() stops at a NUL, which the name is
// written with as a blank.
int64_t LongestName(TSQLiteDatabase& connection, const char* column, const char* table,
                    const TRowidRange& range = {}) {
  TSQLiteQuery q(connection,
                 "select " + QuotedIdentifier(column) + " from " + QuotedIdentifier(table) + RangeCondition(range));
  int64_t longest = 0;
  while (q.Next()) {
    const std::string_view name = q.AsText(0);
    int64_t length = 0;
    for (size_t i = 0; i < name.size(); ++length)
      if (static_cast<unsigned char>(name[i++]) >= 0xc0)
        while (i < name.size() && (static_cast<unsigned char>(name[i]) & 0xc0) == 0x80) ++i;
    if (length > longest) longest = length;
  }
  return longest;
}

// The same over a large table range by range, several at once.
int64_t LongestNameInRanges(TSQLiteDatabase& connection, const std::atomic<bool>& interrupt, const char* column,
                            const char* table, int64_t rangeRows) {
  const std::vector<TRowidRange> ranges = RowidRanges(connection, table, rangeRows);
  if (ranges.empty()) return LongestName(connection, column, table);
  std::vector<int64_t> longest(ranges.size());
  ForEachRange(connection.FileName(), interrupt, ranges.size(), [&](TSQLiteDatabase& c, size_t k) {
    longest[k] = LongestName(c, column, table, ranges[k]);
  });
  return *std::max_element(longest.begin(), longest.end());
}

void ReadRoadnameWidth(TRunState& run, const std::atomic<bool>& interrupt, int64_t rangeRows) {
  run.Host.AppendLog("Analyzing max length of roadname");
  // A table without its name column has no names to measure (its names are written empty).
  run.Connection.Open(run.Selections.InputFolder + RoadLinkFile);
  if (TableHasColumn(run.Connection, "trn_ntwk_roadlink", "name1_text")) {
    run.RoadnameWidth = LongestNameInRanges(run.Connection, interrupt, "name1_text", "trn_ntwk_roadlink", rangeRows);
  }
  run.Connection.Close();
  run.Host.ProcessMessages();
  // A path-link file the run found missing has been unticked with the paths;
  // it has no names to measure.
  if (run.PathFileMissing) return;
  run.Connection.Open(run.Selections.InputFolder + PathLinkFile);
  if (TableHasColumn(run.Connection, "trn_ntwk_pathlink", "pathname1_text")) {
    const int64_t width = LongestName(run.Connection, "pathname1_text", "trn_ntwk_pathlink");
    if (width > run.RoadnameWidth) run.RoadnameWidth = width;
  }
  run.Connection.Close();
  run.Host.ProcessMessages();
}

void ReadVehicleRestrictions(TRunState& run) {
  run.Host.AppendLog("Reading weight, width, height, length restrictions");
  run.Connection.Open(run.Selections.InputFolder + RestrictionFile);
  run.Restrictions = std::make_unique<TVehicleRestrictionList>();
  {
    TSQLiteQuery q(run.Connection, VehicleRestrictionStatement);
    run.Host.ProcessMessages();
    TVehicleRestriction item{};
    std::string restriction;
    while (q.Next()) {
      item.osid = ParseOsid(run, q.AsText(0), "trn_rami_restriction_restrictntwkref");
      restriction.assign(q.AsText(1));
      item.RestrictionType = StrToRestrictionType(restriction);
      item.Value = q.AsFloat(2);
      run.Restrictions->Add(item);
    }
  }
  run.Connection.Close();
  run.Restrictions->Sort();
  run.Host.AppendLog(std::to_string(run.Restrictions->Count()) + " restrictions found");
  run.Host.ProcessMessages();
}

// How long the run's thread, waiting for a read on another thread, goes at
// most without letting the window handle its pending messages.
constexpr std::chrono::milliseconds WaitingMessageInterval{50};

// One read that goes before the link tables, run on a thread of its own with
// a state and connection of its own; its log lines and message pumps are kept
// and given to the run's host, in order, as they come once the run waits for
// it. When the system gives it no thread, the read runs on the run's thread
// when the run comes to it.
class TPreload {
 public:
  TPreload() = default;
  TPreload(const TPreload&) = delete;
  TPreload& operator=(const TPreload&) = delete;
  ~TPreload() { FThread.Join(); }

  template <class TStep>
  void Start(const TRunState& run, const std::atomic<bool>& interrupt, TStep step) {
    FState = std::make_unique<TRunState>(FHost, run.Selections);
    FState->PathFileMissing = run.PathFileMissing;
    FState->Connection.SetInterrupt(&interrupt);
    FStep = std::move(step);
    FThread.TryStart([this] {
      RunStep();
      FHost.End();
    });
  }

  // Gives the host the read's calls in order as they come, handling pending
  // messages while it waits, and raises the read's error once it has ended.
  TRunState& Finish(IConversionHost& host) {
    if (FThread.Size() > 0) {
      FHost.ReplayTo(host, WaitingMessageInterval);
      FThread.Join();
    } else {
      FHost.PassOnTo(&host);
      RunStep();
      FHost.PassOnTo(nullptr);
    }
    if (FError) std::rethrow_exception(FError);
    return *FState;
  }

 private:
  void RunStep() noexcept {
    try {
      FStep(*FState);
    } catch (...) {
      FError = std::current_exception();
    }
    FState->Connection.Close();
  }

  TRecordedHost FHost;
  std::unique_ptr<TRunState> FState;
  std::function<void(TRunState&)> FStep;
  std::exception_ptr FError;
  TThreadGroup FThread;  // last: its thread ends before the members it uses go
};

// The reads of other files than the link tables, all at the same time. A run
// that stops interrupts those still reading and waits for them.
struct TPreloads {
  std::atomic<bool> Interrupt{false};
  TTurnRows TurnRows;
  TPreload Speeds, Turns, Width, Restrictions;

  ~TPreloads() { Interrupt = true; }
};

std::unique_ptr<lumo::TGISWriter> CreateWriter(int outputFormat) {
  switch (outputFormat) {
    case 0: return std::make_unique<lumo::TGISWriterMIF>();
    case 1: return std::make_unique<lumo::TGISWriterMIF8>();
    case 2: return std::make_unique<lumo::TGISWriterEFAL>();
    case 3: return std::make_unique<lumo::TGISWriterEFALx>();
    default: throw lumo::Exception("No output format is chosen");  // refused at the start of the run
  }
}

}  // namespace

TConversionRun::TConversionRun(IConversionHost& host, TRunSelections selections, int64_t rangeRows)
    : FHost(host), FSelections(std::move(selections)), FRangeRows(rangeRows) {}

TConversionRun::~TConversionRun() { Release(); }

std::vector<std::string> TConversionRun::ElapsedLines(uint32_t milliseconds) {
  const uint32_t s = milliseconds / 1000;
  return {std::to_string(s) + " sec", std::to_string(s / 60) + " min", ""};
}

bool TConversionRun::Execute() {
  try {
    return Run();
  } catch (const std::exception& e) {
    const std::string note = RemoveOutput();
    Release();
    FHost.AppendLog(e.what());
    if (note.empty()) throw;
    throw lumo::Exception(std::string(e.what()) + "\n" + note);
  } catch (...) {
    RemoveOutput();
    Release();
    throw;
  }
}

namespace {

// Whether there is a file (or a link) of that name.
bool FileThere(const std::string& fileName) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(fileName, ec));
}

}  // namespace

std::string TConversionRun::RemoveOutput() noexcept {
  if (!FState) return {};
  std::vector<std::string> removed, kept;
  if (std::unique_ptr<lumo::TGISWriter> writer = std::move(FState->Writer)) {
    // Only the files this writer created, and that are there, are its output:
    // a table stopped before its files were made has none to remove.
    std::vector<std::string> files;
    for (const std::string& file : writer->CreatedFiles())
      if (FileThere(file)) files.push_back(file);
    std::string error;
    try {
      writer->Drop();
    } catch (const std::exception& e) {
      // A Drop whose closing fails still deletes the files: only files left
      // behind make the table kept.
      error = e.what();
    } catch (...) {
    }
    if (!files.empty()) {
      if (std::none_of(files.begin(), files.end(), FileThere)) removed.emplace_back("links");
      else kept.push_back(error.empty() ? std::string("links") : "links (" + error + ")");
    }
  }
  if (std::unique_ptr<TTurnRestrictionExport> turns = std::move(FState->Turns)) {
    turns->Abandon();
    if (!turns->CreatedFile().empty()) {
      std::error_code ec;
      const bool there = std::filesystem::remove(turns->CreatedFile(), ec);
      if (ec) kept.push_back("turns.txt (" + ec.message() + ")");
      else if (there) removed.emplace_back("turns.txt");
    }
  }
  std::string note;
  if (!removed.empty()) note = "The output of this run was removed: " + ListOfNames(removed);
  if (!kept.empty())
    note += (note.empty() ? "" : "\n") + std::string("Output of this run that could not be removed: ") +
            ListOfNames(kept);
  return note;
}

void TConversionRun::Release() noexcept {
  if (!FState) return;
  FState->Connection.Close();
  if (FState->Writer) {
    try {
      FState->Writer->Close();
    } catch (...) {
      // The error that stopped the run is the one reported.
    }
  }
  FState.reset();
}

bool TConversionRun::Run() {
  const uint32_t start = TickCount();
  TRunSelections& s = FSelections;

  if ((s.OutputFormat == 2 || s.OutputFormat == 3) && !lumo::EFALLoaded()) {
    FHost.ShowMessage("EFAL library is not loaded");
    return false;
  }
  // Without a chosen output format there is no writer: stop before anything is read or written.
  if (s.OutputFormat < 0 || s.OutputFormat > 3) throw lumo::Exception("No output format is chosen");

  // A missing optional file unticks its selections; the log names the file and
  // the ticked items that it took away.
  std::vector<std::string> unticked;
  const auto untick = [&unticked](bool& tick, const char* caption) {
    if (tick) unticked.emplace_back(caption);
    tick = false;
  };
  const auto logUnticked = [&](const char* file) {
    if (!unticked.empty())
      FHost.AppendLog(std::string(file) + " is missing: " + ListOfNames(unticked) + " unticked");
    unticked.clear();
  };
  const bool pathMissing = !FileExists(s.InputFolder + PathLinkFile);
  const bool connectingMissing = !FileExists(s.InputFolder + ConnectingLinkFile);
  if (pathMissing || connectingMissing) {
    // Each missing file of the two takes the paths and connecting links away, and says so.
    for (auto [file, fileMissing] : {std::pair{PathLinkFile, pathMissing}, {ConnectingLinkFile, connectingMissing}}) {
      if (fileMissing && s.Records[0]) unticked.emplace_back(RecordCaptions[0]);
      logUnticked(file);
    }
    s.Records[0] = false;
    FHost.UntickItem(TSelectionList::Records, 0);
  }
  if (!FileExists(s.InputFolder + FerryLinkFile)) {
    untick(s.Records[2], RecordCaptions[2]);
    FHost.UntickItem(TSelectionList::Records, 2);
    logUnticked(FerryLinkFile);
  }
  if (!FileExists(s.InputFolder + SpeedFile)) {
    for (size_t i = 0; i < s.Speeds.size(); ++i) {
      untick(s.Speeds[i], SpeedCaptions[i]);
      FHost.UntickItem(TSelectionList::Speeds, static_cast<int>(i));
    }
    logUnticked(SpeedFile);
  }
  if (!FileExists(s.InputFolder + RestrictionFile)) {
    untick(s.Turns, TurnsCaption);
    FHost.UntickTurns();
    untick(s.Fields[fiRestrictions], FieldCaptions[fiRestrictions]);
    FHost.UntickItem(TSelectionList::Fields, fiRestrictions);
    logUnticked(RestrictionFile);
  }

  FState = std::make_unique<TRunState>(FHost, FSelections);
  TRunState& run = *FState;
  run.PathFileMissing = pathMissing;

  // A table that lacks a column the run needs stops it before any output file is made.
  CheckLinkTables(run);

  // The speeds, turn restrictions, name width and vehicle restrictions are
  // read at the same time; the log and the first error are those of reading
  // them one after the other.
  auto preloads = std::make_unique<TPreloads>();
  if (AnySpeedTicked(s)) {
    preloads->Speeds.Start(run, preloads->Interrupt,
                           [interrupt = &preloads->Interrupt, rangeRows = FRangeRows](TRunState& state) {
                             ReadSpeeds(state, *interrupt, rangeRows);
                           });
  }
  if (s.Turns) {
    preloads->Turns.Start(run, preloads->Interrupt, [rows = &preloads->TurnRows](TRunState& state) {
      *rows = ReadTurnRows(state.Connection, state.Selections.InputFolder);
    });
  }
  if (s.Fields[fiRoadname])
    preloads->Width.Start(run, preloads->Interrupt,
                          [interrupt = &preloads->Interrupt, rangeRows = FRangeRows](TRunState& state) {
                            ReadRoadnameWidth(state, *interrupt, rangeRows);
                          });
  if (s.Fields[fiRestrictions]) preloads->Restrictions.Start(run, preloads->Interrupt, ReadVehicleRestrictions);

  if (AnySpeedTicked(s)) run.Speeds = std::move(preloads->Speeds.Finish(FHost).Speeds);
  if (s.Turns) {
    run.Turns = std::make_unique<TTurnRestrictionExport>(FHost);
    FHost.AppendLog("Reading turn restrictions");
    preloads->Turns.Finish(FHost);
    run.Turns->Run(preloads->TurnRows, s.OutputFolder);
  }
  if (s.Fields[fiRoadname]) run.RoadnameWidth = preloads->Width.Finish(FHost).RoadnameWidth;
  if (s.Fields[fiRestrictions]) run.Restrictions = std::move(preloads->Restrictions.Finish(FHost).Restrictions);
  preloads.reset();

  run.FieldCount = LinkFieldCount(s);
  run.Writer = CreateWriter(s.OutputFormat);
  run.Writer->FileName = s.OutputFolder + "links";
  run.Writer->CoordSys = lumo::BNG_CoordSys;
  run.Writer->StartHeader(run.FieldCount, lumo::otPline);
  DeclareLinkFields(*run.Writer, s, run.RoadnameWidth);

  for (size_t i = 0; i < s.States.size(); ++i)
    if (s.States[i]) run.States.emplace_back(StateCaptions[i]);
  FHost.ProcessMessages();

  run.ID = 1;
  ConvertLinkTables(run);

  run.Writer->Close();
  run.Writer.reset();
  FState.reset();

  FHost.AppendLog("done");
  for (const std::string& line : ElapsedLines(TickCount() - start)) FHost.AppendLog(line);
  return true;
}

}  // namespace quillmere
