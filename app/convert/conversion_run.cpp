#include "app/convert/conversion_run.h"

#include <chrono>
#include <filesystem>
#include <sys/stat.h>

#include "app/convert/run_state.h"
#include "app/convert/speed_mph.h"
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

// One row per link and restriction kind, with the kind's smallest value.
constexpr const char* VehicleRestrictionStatement =
    "select trn_rami_restriction_restrictntwkref.networkreferenceid, restriction, min(measure1_value)\n"
    "from trn_rami_restriction, trn_rami_restriction_restrictntwkref\n"
    "where trn_rami_restriction.description='Restriction For Vehicles' and "
    "trn_rami_restriction.osid=trn_rami_restriction_restrictntwkref.restrictionid\n"
    "group by trn_rami_restriction_restrictntwkref.networkreferenceid, trn_rami_restriction.restriction\n"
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

void ReadSpeeds(TRunState& run) {
  run.Host.AppendLog("Reading speeds");
  run.Connection.Open(run.Selections.InputFolder + SpeedFile);
  {
    TSQLiteQuery count(run.Connection, "select count(*)\nfrom trn_rami_averageandindicativespeed");
    run.Host.ProcessMessages();
    run.Speeds = std::make_unique<TSpeedItemList>();
    run.Speeds->SetCapacity(static_cast<int32_t>(count.ScalarInteger()));
  }
  {
    TSQLiteQuery q(run.Connection, SpeedStatement);
    run.Host.ProcessMessages();
    TSpeedItem item{};
    const auto& ticked = run.Selections.Speeds;
    while (q.Next()) {
      item.osid = ParseOsid(run, q.AsText(0), SpeedTable);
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
      run.Speeds->Add(item);
    }
  }
  run.Connection.Close();
  run.Host.ProcessMessages();
  run.Speeds->Sort();
  run.Host.ProcessMessages();
}

// The longest name of the column in characters. SQLite's length() stops at a
// NUL, which the name is written with as a blank: it measures the name with
// its NULs made blanks, as it is written.
std::string RoadnameWidthStatement(const char* column, const char* table) {
  return std::string("select max(length(replace(") + column + ", char(0), ' ')))\nfrom " + table;
}

void ReadRoadnameWidth(TRunState& run) {
  run.Host.AppendLog("Analyzing max length of roadname");
  // A table without its name column has no names to measure (its names are written empty).
  run.Connection.Open(run.Selections.InputFolder + RoadLinkFile);
  if (TableHasColumn(run.Connection, "trn_ntwk_roadlink", "name1_text")) {
    TSQLiteQuery q(run.Connection, RoadnameWidthStatement("name1_text", "trn_ntwk_roadlink"));
    run.RoadnameWidth = q.ScalarInteger();
  }
  run.Connection.Close();
  run.Host.ProcessMessages();
  // A path-link file the run found missing has been unticked with the paths;
  // it has no names to measure.
  if (run.PathFileMissing) return;
  run.Connection.Open(run.Selections.InputFolder + PathLinkFile);
  if (TableHasColumn(run.Connection, "trn_ntwk_pathlink", "pathname1_text")) {
    TSQLiteQuery q(run.Connection, RoadnameWidthStatement("pathname1_text", "trn_ntwk_pathlink"));
    const int64_t width = q.ScalarInteger();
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

TConversionRun::TConversionRun(IConversionHost& host, TRunSelections selections)
    : FHost(host), FSelections(std::move(selections)) {}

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

// Whether any file of the link table FileName is still there, in any of the
// output formats.
bool LinkFilesExist(const std::string& FileName) {
  std::error_code ec;
  for (const char* ext : {".mif", ".mid", ".tab", ".map", ".dat", ".id"})
    if (std::filesystem::exists(FileName + ext, ec)) return true;
  return false;
}

}  // namespace

std::string TConversionRun::RemoveOutput() noexcept {
  if (!FState) return {};
  std::vector<std::string> removed, kept;
  if (std::unique_ptr<lumo::TGISWriter> writer = std::move(FState->Writer)) {
    try {
      writer->Drop();
      removed.emplace_back("links");
    } catch (const std::exception& e) {
      // A Drop whose closing fails still deletes the files: only files left
      // behind make the table kept.
      if (LinkFilesExist(writer->FileName)) kept.push_back("links (" + std::string(e.what()) + ")");
      else removed.emplace_back("links");
    } catch (...) {
      if (LinkFilesExist(writer->FileName)) kept.emplace_back("links");
      else removed.emplace_back("links");
    }
  }
  if (std::unique_ptr<TTurnRestrictionExport> turns = std::move(FState->Turns)) {
    turns->Abandon();
    if (!turns->CreatedFile().empty()) {
      std::error_code ec;
      std::filesystem::remove(turns->CreatedFile(), ec);
      if (ec) kept.push_back("turns.txt (" + ec.message() + ")");
      else removed.emplace_back("turns.txt");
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

  if (AnySpeedTicked(s)) ReadSpeeds(run);
  if (s.Turns) {
    run.Turns = std::make_unique<TTurnRestrictionExport>(FHost);
    run.Turns->Run(run.Connection, s.InputFolder, s.OutputFolder);
  }
  if (s.Fields[fiRoadname]) ReadRoadnameWidth(run);
  if (s.Fields[fiRestrictions]) ReadVehicleRestrictions(run);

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
