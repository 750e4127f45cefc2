// A libFuzzer target for one writer format (FUZZ_FORMAT, a TGISFormat code):
// the fuzz bytes choose the code page, the object type and the fields, then a
// sequence of writer calls with attribute lines and point arrays built from
// the bytes. A refusal (a lumo exception) is fine; a crash, a sanitizer
// report, an escaping exception of another kind, a finished table that is
// not well formed, a Close of a table without all its fields that does not
// raise, or a file (or array record) left by a table that was dropped or
// not written is a finding.
#include <fuzzer/FuzzedDataProvider.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "giswriter/lumo_giswriter.h"
#include "giswriter/lumo_giswriter_array.h"
#include "lumo/lumo_exceptions.h"
#include "lumo/lumo_types.h"
#include "tests/fuzz/output_checks.h"

#ifndef FUZZ_FORMAT
#error "FUZZ_FORMAT must name the writer format"
#endif

namespace {

using namespace lumo;
namespace fs = std::filesystem;

constexpr TGISFormat kFormat = static_cast<TGISFormat>(FUZZ_FORMAT);
constexpr int kMaxFields = 12;
constexpr int kMaxCalls = 48;
constexpr int kMaxPoints = 12;

fs::path& BaseFolder() {
  static fs::path base;
  return base;
}

bool IsTabFormat() {
  return kFormat == gfEFAL || kFormat == gfEFALx || kFormat == gfMITAB || kFormat == gfMFAL;
}

// A value that often fits the field's type and sometimes does not.
std::string FieldValue(FuzzedDataProvider& fdp, TGISField type) {
  switch (fdp.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
      return fdp.ConsumeRandomLengthString(40);
    case 1: {  // quoted, with doubled quotes inside
      std::string raw = fdp.ConsumeRandomLengthString(40), out = "\"";
      for (char c : raw) {
        out += c;
        if (c == '"') out += '"';
      }
      return out + "\"";
    }
    case 2:  // stray continuation bytes inside quotes
      return "\"" + std::string(fdp.ConsumeIntegralInRange<size_t>(0, 40), '\x80') + "\"";
    case 3:
      return std::to_string(fdp.ConsumeIntegral<int64_t>());
    case 4: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*g", fdp.ConsumeIntegralInRange<int>(1, 20),
                    fdp.ConsumeFloatingPoint<double>());
      return buf;
    }
    case 5:
      return fdp.PickValueInArray({"T", "F", "Y", "N", "0", "1", "", "\"\""});
    case 6:
      return fdp.PickValueInArray({"20240229", "19991231", "123456789", "20240131235959123", "0", "99999999"});
    case 7:  // control characters, blanks, CR LF and invalid UTF-8
      return "\"" + std::string(fdp.PickValueInArray({"a\r\nb", "\t x ", "\x01\x1f", "\xc3", "\xff\xfe", "<&>'",
                                                      "\xe2\x82\xac", "\xf0\x9f\x98\x80", "]]>", "\\\""})) +
             "\"";
    default:
      switch (type) {
        case gfInteger:
        case gfSmallInt:
        case gfInt64:
          return std::to_string(fdp.ConsumeIntegralInRange<int64_t>(-100000, 100000));
        case gfDecimal:
        case gfFloat:
          return std::to_string(fdp.ConsumeFloatingPointInRange<double>(-1e6, 1e6));
        case gfLogical:
          return fdp.ConsumeBool() ? "T" : "F";
        case gfDate:
          return "20240101";
        case gfTime:
          return "120000000";
        case gfDateTime:
          return "20240101120000000";
        default:
          return "\"" + fdp.ConsumeRandomLengthString(16) + "\"";
      }
  }
}

// One attribute line: mostly one value per field, sometimes one more or less,
// sometimes raw bytes.
std::string AttributeLine(FuzzedDataProvider& fdp, const std::vector<TGISField>& types) {
  int selector = fdp.ConsumeIntegralInRange<int>(0, 15);
  if (selector == 0) return fdp.ConsumeRandomLengthString(80);
  size_t count = types.size();
  if (selector == 1) count += 1;
  if (selector == 2 && count > 0) count -= 1;
  std::string line;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) line += fdp.ConsumeIntegralInRange<int>(0, 20) == 0 ? ' ' : ',';
    line += FieldValue(fdp, i < types.size() ? types[i] : gfChar);
  }
  return line;
}

double Coordinate(FuzzedDataProvider& fdp, double limit) {
  switch (fdp.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:
      return fdp.ConsumeFloatingPoint<double>();
    case 1:
      return fdp.PickValueInArray({std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(), 0.0, -0.0, 1e300, -1e-300});
    default:
      return fdp.ConsumeFloatingPointInRange<double>(-limit, limit);
  }
}

TFloatPointArrayEx Part(FuzzedDataProvider& fdp, double limit) {
  TFloatPointArrayEx part;
  int n = fdp.ConsumeIntegralInRange<int>(0, kMaxPoints);
  part.Pnt.resize(n);
  for (TFloatPoint& p : part.Pnt) {
    p.x = Coordinate(fdp, limit);
    p.y = Coordinate(fdp, limit / 2);
  }
  // A Count beyond the points held must be refused before anything is read.
  part.Count = fdp.ConsumeIntegralInRange<int>(0, 15) == 0 ? n + fdp.ConsumeIntegralInRange<int>(-1, 3) : n;
  // Sometimes the part reuses a longer buffer.
  if (n > 0 && fdp.ConsumeIntegralInRange<int>(0, 7) == 0) part.Count = n - 1;
  return part;
}

void CheckOutput(const std::string& name, TGISWriter& w, const TGISArray* array, int fields, TObjectTypes types) {
  switch (kFormat) {
    case gfDBF:
      fuzzcheck::CheckDBF(name + ".dbf", w.WrittenRecords());
      break;
    case gfSHP:
      fuzzcheck::CheckDBF(name + ".dbf", w.WrittenRecords());
      // A table without geometry is its .dbf alone.
      if (types != otNone) fuzzcheck::CheckShape(name + ".shp", name + ".shx", w.WrittenRecords());
      break;
    case gfKML2:
      fuzzcheck::CheckXML(name + ".kml");
      break;
    case gfGML2:
      fuzzcheck::CheckXML(name + ".xml");
      fuzzcheck::CheckXML(name + ".xsd");
      break;
    case gfGPX:
      fuzzcheck::CheckXML(name + ".gpx");
      break;
    case gfGeoJSON:
      fuzzcheck::CheckJSON(name + ".geojson");
      break;
    case gfCSV:
      fuzzcheck::CheckCSV(name + ".csv", w.WrittenRecords());
      break;
    case gfMIF:
    case gfMIF8:
      fuzzcheck::CheckMIF(name + ".mif", name + ".mid", kFormat == gfMIF8);
      break;
    case gfArray:
      fuzzcheck::CheckArray(*array, w.WrittenRecords(), fields);
      break;
    default:  // TAB: the writer's Close checks its own files
      break;
  }
}

void RunOne(FuzzedDataProvider& fdp, const std::string& name) {
  std::unique_ptr<TGISWriter> w = TGISWriter::GetGISObject(kFormat);
  w->FileName = name;
  try {
    w->SetCodepage(fdp.PickValueInArray<uint16_t>({1252, 1251, 65001, 932, 1250, 936, 0}));
  } catch (const Exception&) {
  }
  const TObjectTypes types = fdp.PickValueInArray({otPline, otRegion, otPoint, otNone});
  const bool projected = fdp.ConsumeIntegralInRange<int>(0, 7) == 0;
  if (projected) {
    w->epsg = 27700;
    w->CoordSys = BNG_CoordSys;
  }
  const double limit = projected ? 1e6 : 180;
  if (fdp.ConsumeIntegralInRange<int>(0, 7) == 0) w->GreatCircleDist = fdp.PickValueInArray({50.0, 500.0, 2000.0});
  w->SetOptimizePLinesSections(fdp.ConsumeBool());

  const int fields = fdp.ConsumeIntegralInRange<int>(0, kMaxFields);
  int declared = fields;
  if (fdp.ConsumeIntegralInRange<int>(0, 15) == 0) declared += fdp.ConsumeIntegralInRange<int>(-1, 1);
  // The types of the fields the writer took.
  std::vector<TGISField> fieldTypes;
  // A table whose header was accepted whole is checked after Close; one
  // whose StartHeader was taken and whose fields did not all come must be
  // refused by Close; neither such a table nor one refused at StartHeader
  // may leave anything behind.
  bool started = false;
  try {
    w->StartHeader(declared, types);
    started = true;
    for (int i = 0; i < fields; ++i) {
      const auto type = static_cast<TGISField>(fdp.ConsumeIntegralInRange<int>(0, 9));
      const uint8_t width = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<uint8_t>(0, 30) : fdp.ConsumeIntegral<uint8_t>();
      const uint8_t decimals = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<uint8_t>(0, 10) : fdp.ConsumeIntegral<uint8_t>();
      std::string fieldName = fdp.ConsumeBool() ? "f" + std::to_string(i) : fdp.ConsumeRandomLengthString(14);
      w->AddField(fieldName, type, width, decimals);
      fieldTypes.push_back(type);
    }
  } catch (const Exception&) {
  }
  const bool headerDone = started && static_cast<int>(fieldTypes.size()) == declared;
  const std::string folder = fs::path(name).parent_path().string();

  for (int call = 0; call < kMaxCalls && fdp.remaining_bytes() > 0; ++call) {
    try {
      switch (fdp.ConsumeIntegralInRange<int>(0, 13)) {
        case 0:
        case 1: {
          const int parts = fdp.ConsumeIntegralInRange<int>(0, 4);
          const bool multi = fdp.ConsumeBool();
          w->AddObject(parts, multi, AttributeLine(fdp, fieldTypes));
          break;
        }
        case 2: {
          const int parts = fdp.ConsumeIntegralInRange<int>(0, 4);
          w->WriteObject(parts, AttributeLine(fdp, fieldTypes));
          break;
        }
        case 3:
        case 4: {
          const int index = fdp.ConsumeIntegralInRange<int>(0, 4);
          TFloatPointArrayEx part = Part(fdp, limit);
          w->AddSection(index, part);
          break;
        }
        case 5: {
          const int index = fdp.ConsumeIntegralInRange<int>(0, 4);
          TFloatPointArrayEx part = Part(fdp, limit);
          // Only well-formed parts: AddSection checks Count, WriteSection relies on it.
          part.Count = std::min<int32_t>(part.Count, static_cast<int32_t>(part.Pnt.size()));
          part.Count = std::max<int32_t>(part.Count, 0);
          w->WriteSection(index, part);
          break;
        }
        case 6: {
          const double x = Coordinate(fdp, limit), y = Coordinate(fdp, limit / 2);
          w->AddPoint(x, y, AttributeLine(fdp, fieldTypes));
          break;
        }
        case 7: {
          const double x1 = Coordinate(fdp, limit), y1 = Coordinate(fdp, limit / 2);
          const double x2 = Coordinate(fdp, limit), y2 = Coordinate(fdp, limit / 2);
          w->AddLine(x1, y1, x2, y2, AttributeLine(fdp, fieldTypes));
          break;
        }
        case 8: {
          const int index = fdp.ConsumeIntegralInRange<int>(0, 4);
          const double x1 = Coordinate(fdp, limit), y1 = Coordinate(fdp, limit / 2);
          const double x2 = Coordinate(fdp, limit), y2 = Coordinate(fdp, limit / 2);
          w->AddSection2(index, x1, y1, x2, y2);
          break;
        }
        case 9:
          w->SetOptimizePLinesSections(fdp.ConsumeBool());
          break;
        case 10: {
          const int parts = fdp.ConsumeIntegralInRange<int>(0, 4);
          w->BufferObject(parts, AttributeLine(fdp, fieldTypes));
          break;
        }
        case 11: {
          TFloatPointArrayEx part = Part(fdp, limit);
          part.Count = std::clamp<int32_t>(part.Count, 0, static_cast<int32_t>(part.Pnt.size()));
          w->BufferSection(part);
          break;
        }
        case 12:
          // Drop removes the table's files even when its closing raises.
          try {
            w->Drop();
          } catch (const Exception&) {
          }
          fuzzcheck::CheckNothingLeft(folder, kFormat == gfArray ? w->GISarray : nullptr, "Drop");
          return;
        default: {
          const int parts = fdp.ConsumeIntegralInRange<int>(1, 3);
          w->AddObject(parts, false, AttributeLine(fdp, fieldTypes));
          for (int i = 0; i < parts; ++i) {
            TFloatPointArrayEx part = Part(fdp, limit);
            w->AddSection(i, part);
          }
          break;
        }
      }
    } catch (const Exception&) {
      // a refusal
    }
  }
  std::string refusal;
  bool refused = false;
  try {
    w->Close();
  } catch (const Exception& e) {
    refused = true;
    refusal = e.Message();
  }
  if (!headerDone) {
    if (started && refusal.find("fields were added before Close") == std::string::npos)
      fuzzcheck::Fail(name, "Close of a table without all its fields " +
                                (refused ? "raised \"" + refusal + "\"" : std::string("did not raise")));
    fuzzcheck::CheckNothingLeft(folder, kFormat == gfArray ? w->GISarray : nullptr,
                                "Close of a table without all its fields");
    return;
  }
  if (refused) return;  // a refused close leaves no table to check
  CheckOutput(name, *w, w->GISarray, declared, types);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeGISWriters();
  if (IsTabFormat()) {
    TGISWriter::EFAL_Load(fs::canonical("/proc/self/exe").parent_path().string() + "/efal/");
    const bool loaded = kFormat == gfMITAB  ? TGISWriter::MITAB_supported()
                        : kFormat == gfMFAL ? TGISWriter::MFAL_supported()
                                            : TGISWriter::EFAL_supported();
    if (!loaded) {
      std::fprintf(stderr, "the library of this writer is not loaded: build the stand-ins beside the target\n");
      std::abort();
    }
  }
  // A target stopped by a finding leaves its folder: remove those of
  // processes that are gone.
  const std::string prefix = "quillmere_fuzz_";
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    const std::string leaf = e.path().filename().string();
    if (leaf.rfind(prefix, 0) != 0) continue;
    const long pid = std::strtol(leaf.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
  }
  fs::path base = fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  BaseFolder() = base;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(BaseFolder(), ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path dir = BaseFolder() / "run";
  fs::remove_all(dir);
  fs::create_directories(dir);
  FuzzedDataProvider fdp(data, size);
  RunOne(fdp, (dir / "t").string());
  fs::remove_all(dir);
  return 0;
}
