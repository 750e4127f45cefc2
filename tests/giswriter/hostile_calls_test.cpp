// Calls that do not fit the table or the object being built, through every
// writer of the factory: each is refused, and the table written around the
// refused calls is byte for byte the table written without them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <variant>

#include "giswriter/lumo_giswriter.h"
#include "giswriter/lumo_giswriter_array.h"
#include "writer_test_util.h"

using namespace lumo;
using namespace writertest;
namespace fs = std::filesystem;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr char kNotFinite[] = "Coordinates must be finite numbers";
constexpr char kPartsOwed[] = "before all parts of the previous object have been added";

// Runs a call that must be refused, with the message holding Want; in the
// reference run the call is left out.
using TRefuse = std::function<void(const std::function<void()>& call, const std::string& Want)>;

struct TScenario {
  const char* name;
  TObjectTypes types;
  bool merge;
  std::function<void(TGISWriter&, const TRefuse&)> beforeLastField;
  std::function<void(TGISWriter&, const TRefuse&)> objects;
};

TFloatPointArrayEx Ring(double middleX) {
  return Part({{0, 0}, {middleX, 0}, {1, 1}, {0, 1}, {0, 0}});
}

const TScenario kScenarios[] = {
    {"WriteObjectBeforeTheLastField", otPline, false,
     [](TGISWriter& w, const TRefuse& refuse) { refuse([&] { w.WriteObject(1, "1,a"); }, ""); },
     [](TGISWriter& w, const TRefuse&) { w.AddLine(0, 0, 1, 1, "1,a"); }},
    {"WriteObjectWhileThePreviousObjectOwesParts", otPline, false, nullptr,
     [](TGISWriter& w, const TRefuse& refuse) {
       TFloatPointArrayEx a = Part({{0, 0}, {1, 0}}), b = Part({{5, 5}, {6, 6}, {7, 5}});
       w.AddObject(2, false, "1,a");
       w.AddSection(0, a);
       refuse([&] { w.WriteObject(1, "2,b"); }, kPartsOwed);
       w.AddSection(1, b);
       w.AddLine(2, 2, 3, 3, "3,c");
     }},
    {"WriteSectionIntoAnObjectHeldForMerging", otPline, true, nullptr,
     [](TGISWriter& w, const TRefuse& refuse) {
       TFloatPointArrayEx a = Part({{0, 0}, {1, 0}}), b = Part({{1, 0}, {2, 0}});
       TFloatPointArrayEx c = Part({{5, 5}, {6, 6}}), d = Part({{8, 8}, {9, 9}});
       w.AddObject(2, false, "1,a");
       w.AddSection(0, a);
       // The array writer refuses the part with its own message.
       refuse([&] { w.WriteSection(0, b); }, "");
       w.AddSection(0, b);
       w.AddObject(2, false, "2,b");
       w.AddSection(0, c);
       w.AddSection(0, d);
     }},
    {"NonFiniteLines", otPline, false, nullptr,
     [](TGISWriter& w, const TRefuse& refuse) {
       TFloatPointArrayEx bad = Part({{0, 0}, {kNaN, 1}, {2, 2}}), good = Part({{0, 0}, {1, 1}, {2, 2}});
       refuse([&] { w.AddLine(0, 0, kNaN, kInf, "9,x"); }, kNotFinite);
       refuse([&] { w.AddLine2({-kInf, 0}, {1, 1}, "9,x"); }, kNotFinite);
       w.AddObject(1, false, "1,a");
       refuse([&] { w.AddSection(0, bad); }, kNotFinite);
       w.AddSection(0, good);
       w.AddLine(3, 3, 4, 4, "2,b");
     }},
    {"NonFinitePartOfAMergedObject", otPline, true, nullptr,
     [](TGISWriter& w, const TRefuse& refuse) {
       TFloatPointArrayEx a = Part({{0, 0}, {1, 0}}), b = Part({{1, 0}, {2, 0}}), c = Part({{5, 5}, {6, 6}});
       TFloatPointArrayEx bad = Part({{2, 0}, {kInf, 0}});
       w.AddObject(3, false, "1,a");
       w.AddSection(0, a);
       w.AddSection(0, b);
       refuse([&] { w.AddSection(0, bad); }, kNotFinite);
       w.AddSection(0, c);
     }},
    {"NonFiniteRegion", otRegion, false, nullptr,
     [](TGISWriter& w, const TRefuse& refuse) {
       TFloatPointArrayEx bad = Ring(kNaN), good = Ring(1);
       w.AddObject(1, false, "1,a");
       refuse([&] { w.AddSection(0, bad); }, kNotFinite);
       w.AddSection(0, good);
     }},
    {"NonFinitePoints", otPoint, false, nullptr,
     [](TGISWriter& w, const TRefuse& refuse) {
       refuse([&] { w.AddPoint(kNaN, 0, "9,x"); }, kNotFinite);
       refuse([&] { w.AddPoint2({0, -kInf}, "9,x"); }, kNotFinite);
       w.AddPoint(1, 2, "1,a");
     }},
    {"DecimalsBeyondTheWidth", otPline, false,
     [](TGISWriter& w, const TRefuse& refuse) {
       refuse([&] { w.AddField("d", gfDecimal, 3, 200); }, "\"d\"");
       refuse([&] { w.AddField("e", gfDecimal, 0, 1); }, "\"e\"");
     },
     [](TGISWriter& w, const TRefuse&) { w.AddLine(0, 0, 1, 1, "1,a"); }},
};

struct TFormat {
  TGISFormat code;
  const char* name;
};
const TFormat kFormats[] = {{gfMIF, "MIF"}, {gfMIF8, "MIF8"},  {gfDBF, "DBF"}, {gfSHP, "SHP"},
                            {gfCSV, "CSV"}, {gfArray, "Array"}, {gfGML2, "GML"}, {gfKML2, "KML"},
                            {gfGPX, "GPX"}, {gfGeoJSON, "GeoJSON"}};
void PrintTo(const TFormat& format, std::ostream* os) { *os << format.name; }

// What a writer left: every file of the folder and, for the array writer,
// its records.
std::map<std::string, std::string> Snapshot(const fs::path& dir, const TGISWriter& w, TGISFormat format) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename().string()] = ReadAll(entry.path());
  files["records"] = std::to_string(w.WrittenRecords());
  if (format == gfArray && w.GISarray) {
    std::ostringstream s;
    s.precision(17);
    for (int32_t r = 0; r < w.GISarray->RecCount; ++r) {
      const TRec& rec = w.GISarray->Rec[r];
      s << "record " << rec.Attr.size();
      for (const TGISValue& v : rec.Attr) {
        if (const std::string* t = std::get_if<std::string>(&v)) s << " " << *t;
        if (const int32_t* n = std::get_if<int32_t>(&v)) s << " " << *n;
      }
      for (const TFloatPointArray& part : rec.Coord) {
        s << " |";
        for (const TFloatPoint& p : part) s << " " << p.x << "," << p.y;
      }
      s << "\n";
    }
    files["array"] = s.str();
  }
  return files;
}

class HostileCalls : public WriterFolderTest, public ::testing::WithParamInterface<std::tuple<TFormat, size_t>> {
 protected:
  TGISFormat Format() const { return std::get<0>(GetParam()).code; }
  std::map<std::string, std::string> Write(const TScenario& scenario, bool hostile) {
    const fs::path folder = dir / "run";
    fs::create_directories(folder);
    std::unique_ptr<TGISWriter> w = TGISWriter::GetGISObject(Format());
    w->FileName = (folder / "t").string();
    w->SetOptimizePLinesSections(scenario.merge);
    const TRefuse refuse = [&](const std::function<void()>& call, const std::string& Want) {
      if (!hostile) return;
      const std::string message = ExceptionText(call);
      EXPECT_NE(message, "") << scenario.name << ": the call was accepted";
      EXPECT_NE(message.find(Want), std::string::npos) << scenario.name << ": " << message;
    };
    // A table kind the format does not hold is refused at once, in both runs.
    if (!ExceptionText([&] { w->StartHeader(2, scenario.types); }).empty()) {
      fs::remove_all(folder);
      return {};
    }
    w->AddField("id", gfInteger, 0, 0);
    if (scenario.beforeLastField) scenario.beforeLastField(*w, refuse);
    w->AddField("name", gfChar, 10, 0);
    scenario.objects(*w, refuse);
    w->Close();
    std::map<std::string, std::string> result = Snapshot(folder, *w, Format());
    // Both runs write to the same path: formats that name their own files
    // write the same text.
    fs::remove_all(folder);
    return result;
  }
};

TEST_P(HostileCalls, AreRefusedAndLeaveNoTrace) {
  const TScenario& scenario = kScenarios[std::get<1>(GetParam())];
  const std::map<std::string, std::string> reference = Write(scenario, false);
  const std::map<std::string, std::string> hostile = Write(scenario, true);
  EXPECT_EQ(hostile, reference);
}

// Every format with every one of the cases, each run named by both.
template <typename Case, size_t N>
auto EveryFormatWith(const Case (&)[N]) {
  return ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Range<size_t>(0, N));
}
template <typename Case, size_t N>
auto FormatAndCaseName(const Case (&cases)[N]) {
  return [&cases](const ::testing::TestParamInfo<std::tuple<TFormat, size_t>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + cases[std::get<1>(info.param)].name;
  };
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, HostileCalls, EveryFormatWith(kScenarios), FormatAndCaseName(kScenarios));

// A table closed before its last field is not written: Close raises, naming
// the table and how many of its fields had arrived, and leaves nothing of
// it behind, as Drop does.
struct TUnfinishedHeader {
  const char* name;
  std::function<void(TGISWriter&)> fields;  // after StartHeader(2, otPline)
  const char* added;
};

const TUnfinishedHeader kUnfinishedHeaders[] = {
    {"NoField", [](TGISWriter&) {}, "0 of its 2 fields"},
    {"OneField", [](TGISWriter& w) { w.AddField("a", gfChar, 10, 0); }, "1 of its 2 fields"},
    {"RefusedLastField",
     [](TGISWriter& w) {
       w.AddField("a", gfChar, 10, 0);
       EXPECT_NE(ExceptionText([&] { w.AddField("d", gfDecimal, 3, 5); }), "");
     },
     "1 of its 2 fields"},
};

class UnfinishedHeader : public WriterFolderTest,
                         public ::testing::WithParamInterface<std::tuple<TFormat, size_t>> {};

TEST_P(UnfinishedHeader, CloseRaisesAndLeavesNothing) {
  const TGISFormat format = std::get<0>(GetParam()).code;
  const TUnfinishedHeader& header = kUnfinishedHeaders[std::get<1>(GetParam())];
  std::unique_ptr<TGISWriter> w = TGISWriter::GetGISObject(format);
  w->FileName = Name("t");
  w->StartHeader(2, otPline);
  header.fields(*w);
  const std::string message = ExceptionText([&] { w->Close(); });
  if (format == gfArray) {
    EXPECT_NE(message.find("The table was not written"), std::string::npos) << message;
  } else {
    EXPECT_NE(message.find("\"" + Name("t") + "\""), std::string::npos) << message;
  }
  EXPECT_NE(message.find(header.added), std::string::npos) << message;
  EXPECT_TRUE(fs::is_empty(dir)) << fs::directory_iterator(dir)->path();
  if (format == gfArray) {
    EXPECT_EQ(w->GISarray->RecCount, 0);
    EXPECT_TRUE(w->GISarray->Field.empty());
  }
  // The table is gone: closing or dropping it again says nothing more.
  EXPECT_EQ(ExceptionText([&] { w->Close(); }), "");
  EXPECT_EQ(ExceptionText([&] { w->Drop(); }), "");
  // The writer goes on to write a whole table.
  w->StartHeader(1, otPline);
  w->AddField("a", gfChar, 10, 0);
  w->AddLine(0, 0, 1, 1, "x");
  EXPECT_EQ(ExceptionText([&] { w->Close(); }), "");
  if (format == gfArray) EXPECT_EQ(w->GISarray->RecCount, 1);
  else EXPECT_FALSE(fs::is_empty(dir));
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, UnfinishedHeader, EveryFormatWith(kUnfinishedHeaders),
                         FormatAndCaseName(kUnfinishedHeaders));

// Without a file name the GeoJSON writer writes its text into memory: a
// table closed before its last field leaves no text that looks finished.
class GeoJSONInMemory : public WriterFolderTest {};

TEST_F(GeoJSONInMemory, ClosedBeforeItsLastFieldLeavesNoText) {
  std::unique_ptr<TGISWriter> w = TGISWriter::GetGISObject(gfGeoJSON);
  w->StartHeader(2, otPline);
  w->AddField("a", gfChar, 10, 0);
  const std::string message = ExceptionText([&] { w->Close(); });
  EXPECT_NE(message.find("The table was not written"), std::string::npos) << message;
  EXPECT_NE(message.find("1 of its 2 fields"), std::string::npos) << message;
  EXPECT_EQ(w->GeoJSON, "");
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
