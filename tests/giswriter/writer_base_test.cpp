// The writer base: calling order, attribute lines, field guesses, part
// merging, great-circle densification, bounds, and the TAB base.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "giswriter/lumo_giswriter.h"
#include "lumo/lumo_functions.h"
#include "writer_test_util.h"

using namespace lumo;
using namespace writertest;
namespace fs = std::filesystem;

namespace {

// The classic locale with 17 significant digits makes the log independent of the global locale and
// exact for doubles: 5.2 prints as 5.2000000000000002.
std::string Num(double v) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s.precision(17);
  s << v;
  return s.str();
}

// Records what reaches the writing operations.
class TRecordingWriter : public TGISWriter {
 public:
  // One entry for each object, part or point that passed the base class checks, in call order.
  std::vector<std::string> log;

  // The base call comes first, so a call the base refuses throws before anything is logged.
  void WriteObject(int32_t NumParts, const std::string& Attrib) override {
    TGISWriter::WriteObject(NumParts, Attrib);
    log.push_back("object " + std::to_string(NumParts) + " " + Attrib);
  }
  void WriteSection(int32_t Index, TFloatPointArrayEx& part) override {
    TGISWriter::WriteSection(Index, part);
    std::string s = "part";
    for (int32_t k = 0; k < part.Count; ++k) s += " " + Num(part.Pnt[k].x) + "," + Num(part.Pnt[k].y);
    log.push_back(s);
  }
  // Skips the base point writing, but CheckObjectStart still applies the ordering rules the
  // calling-order tests expect for points.
  void AddPoint(double X, double Y, const std::string& Attrib) override {
    CheckObjectStart();
    log.push_back("point " + Num(X) + "," + Num(Y) + " " + Attrib);
  }

  using TGISWriter::DensifyGreatCircle;
  using TGISWriter::ExtendBounds;
  using TGISWriter::FSL;
  using TGISWriter::IsoDate;
  using TGISWriter::IsoDateTime;
  using TGISWriter::IsoTime;
  using TGISWriter::PatchBounds;
  using TGISWriter::SplitAttributes;
  // Number of part slots the merge store has grown to.
  size_t Slots() const { return FSegments.size(); }
  int32_t NextCheck() const { return NextFileCheck; }
  // Index 0..3 maps to xmin, ymin, xmax, ymax.
  double Bound(int k) const { return k == 0 ? FXMinG : k == 1 ? FYMinG : k == 2 ? FXMaxG : FYMaxG; }
};

}  // namespace

// Commas and blanks separate values. Quotes keep commas and blanks inside a value, a doubled quote
// is a literal quote, an unclosed quote runs to the end, text after a closing quote starts a new
// value, and a NUL byte separates too.
TEST(AttributeLine, SplitsByTheLineGrammar) {
  struct Case {
    std::string line;
    std::vector<std::string> values;
  };
  const std::vector<Case> cases = {
      {"1,\"a,b\",3", {"1", "a,b", "3"}},
      {"1,a b,3", {"1", "a", "b", "3"}},
      {"1,,3", {"1", "", "3"}},
      {"1,2,", {"1", "2", ""}},
      {"", {}},
      {"   ", {}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"\"open to the end", {"open to the end"}},
      {"  12 ,\t\"x y\" , -3.5", {"12", "x y", "-3.5"}},
      {"\"\",\"\"", {"", ""}},
      {"caf\xC3\xA9,\xE2\x82\xAC", {"caf\xC3\xA9", "\xE2\x82\xAC"}},
      {std::string("a\0b", 3), {"a", "b"}},
  };
  // Stale entries first: each call must leave exactly the values of its own line, not append to or
  // keep old ones.
  std::vector<std::string> values = {"stale", "stale", "stale", "stale", "stale"};
  for (const Case& c : cases) {
    EXPECT_EQ(SplitAttributeLine(c.line, values), c.values.size()) << c.line;
    EXPECT_EQ(values, c.values) << c.line;
  }
}

TEST(AttributeLine, CountMustMatchTheFields) {
  TRecordingWriter w;
  w.StartHeader(3, otPline);
  w.SplitAttributes("1,\"a,b\",3");
  EXPECT_EQ(w.FSL, (std::vector<std::string>{"1", "a,b", "3"}));
  // The blank in "a b" splits it, so 4 values meet 3 fields and the call throws.
  EXPECT_EQ(ExceptionText([&] { w.SplitAttributes("1,a b,3"); }),
            "Number of values must match number of fields. NumVal = 4, NumFields = 3, string = \"1,a b,3\"");
}

TEST(AttributeLine, TrueTextsAndIsoForms) {
  for (const char* t : {"Yes", "true", "1", "T", "y"}) EXPECT_TRUE(IsTrueText(t)) << t;
  // A leading blank already makes a text false.
  for (const char* t : {"0", "N", "", " true", "false"}) EXPECT_FALSE(IsTrueText(t)) << t;
  EXPECT_EQ(TRecordingWriter::IsoDate("20240131"), "2024-01-31");
  // The parts are cut at fixed positions with no checking: an empty input still gets its
  // separators.
  EXPECT_EQ(TRecordingWriter::IsoDate(""), "--");
  EXPECT_EQ(TRecordingWriter::IsoTime("235959123"), "23:59:59.123");
  EXPECT_EQ(TRecordingWriter::IsoDateTime("20240131235959123"), "2024-01-31T23:59:59.123");
  EXPECT_EQ(TRecordingWriter::IsoDateTime("2024"), "2024--T::.");
}

TEST(FieldGuess, IntegerOrTextWithWidth) {
  struct Case {
    std::vector<std::string> values;
    TGISField type;
    int32_t width;
  };
  // "012" and "0" stay text, values beyond 32 bits become text, an empty list gives an integer of
  // width 1, and the width is the longest value as given, blanks included.
  const std::vector<Case> cases = {
      {{"12", "-3"}, gfInteger, 2},   {{"12", "012"}, gfChar, 3},      {{"0"}, gfChar, 1},
      {{"3000000000"}, gfChar, 10},   {{}, gfInteger, 1},              {{" 42 ", "$1F"}, gfInteger, 4},
      {{"2147483647"}, gfInteger, 10}, {{"-2147483648"}, gfInteger, 11}, {{"1.5"}, gfChar, 3},
      {{"x"}, gfChar, 1},             {{""}, gfChar, 1},               {{"\xC3\xA9"}, gfChar, 1},
  };
  TRecordingWriter w;
  // With code page 1252 the two UTF-8 bytes of é count as one character of width.
  w.SetCodepage(1252);
  for (const Case& c : cases) {
    // Starts at -7, so every case must set the width.
    int32_t width = -7;
    EXPECT_EQ(w.SL2GISField(c.values, width), c.type) << ::testing::PrintToString(c.values);
    EXPECT_EQ(width, c.width) << ::testing::PrintToString(c.values);
  }
}

TEST(CallingOrder, FieldsThenObjects) {
  TRecordingWriter w;
  w.StartHeader(10, otPline);
  for (int k = 0; k < 9; ++k) w.AddField("f" + std::to_string(k), gfInteger, 0, 0);
  EXPECT_EQ(ExceptionText([&] { w.AddObject(0, false, "x"); }),
            "You are trying to add objects before all fields has been added");
  EXPECT_EQ(ExceptionText([&] { w.AddLine(0, 0, 1, 1, "x"); }),
            "You are trying to add objects before all fields has been added");
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(0, 0, "x"); }),
            "You are trying to add objects before all fields has been added");
  w.AddField("f9", gfChar, 20, 0);
  const TFieldInfoArray before = w.FieldInfo();
  EXPECT_EQ(ExceptionText([&] { w.AddField("f10", gfInteger, 0, 0); }),
            "You are trying to add more fields than declared");
  // Fields are one-based: slot 0 is left empty, the last field sits at index 10, and the refused
  // call added nothing.
  ASSERT_EQ(w.FieldInfo().size(), 11u);
  EXPECT_EQ(w.FieldInfo()[10].Name, "f9");
  EXPECT_EQ(w.FieldInfo()[10].Width, 20);
  EXPECT_EQ(w.FieldInfo()[0].Name, "");
  // Refused calls never reached WriteObject.
  EXPECT_TRUE(w.log.empty());
  w.Close();
  // Close clears the field list.
  EXPECT_TRUE(w.FieldInfo().empty());
}

TEST(CallingOrder, PartsMustMatchTheDeclaredCount) {
  TRecordingWriter w;
  w.StartHeader(0, otPline);
  auto part = Part({{0, 0}, {1, 1}});
  w.AddObject(2, false, "a");
  w.AddSection(0, part);
  // A new object while this one still lacks a part.
  const std::string incomplete =
      "You are trying to add an object before all parts of the previous object have been added";
  EXPECT_EQ(ExceptionText([&] { w.AddObject(1, false, "b"); }), incomplete);
  EXPECT_EQ(ExceptionText([&] { w.AddLine(0, 0, 1, 1, "b"); }), incomplete);
  EXPECT_EQ(ExceptionText([&] { w.AddPoint(0, 0, "b"); }), incomplete);
  w.AddSection(0, part);
  // The object declared two parts and has both, so a third is refused.
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, part); }), "You are trying to add more parts than declared");
  TFloatPointArrayEx empty;
  w.AddObject(1, false, "c");
  // An empty part is refused and not counted: object c still takes its one part afterwards.
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, empty); }), "WriteSection requires that Segments.count>0");
  w.AddSection(0, part);
  EXPECT_EQ(w.log, (std::vector<std::string>{"object 2 a", "part 0,0 1,1", "part 0,0 1,1", "object 1 c",
                                              "part 0,0 1,1"}));
}

TEST(CallingOrder, RegionPartsMustBeClosedRings) {
  TRecordingWriter w;
  w.StartHeader(0, otRegion);
  auto open3 = Part({{0, 0}, {1, 0}, {1, 1}});
  // The last point differs from the first by 1E-9, enough to count as open.
  auto open4 = Part({{0, 0}, {1, 0}, {1, 1}, {0, 1E-9}});
  auto ring = Part({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
  w.AddObject(1, false, "r");
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, open3); }), "Region objects must have >=4 points");
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, open4); }), "Region objects must be closed");
  w.AddSection(0, ring);
  w.AddLine(0, 0, 1, 1, "ignored");  // not a polyline table: nothing happens
  EXPECT_EQ(w.log, (std::vector<std::string>{"object 1 r", "part 0,0 1,0 1,1 0,0"}));
}

// AddSection1 writes points 0..Last (Last is inclusive) from a copy, reversed on request, so seg
// is unchanged.
TEST(CallingOrder, AddSection1CopiesAndMayReverse) {
  TRecordingWriter w;
  w.StartHeader(0, otPline);
  TFloatPointArrayEx2 seg;
  seg.Pnt = {{0, 0}, {1, 0}, {2, 5}, {99, 99}};
  seg.Last = 2;
  w.AddObject(2, false, "s");
  w.AddSection1(0, seg, false);
  w.AddSection1(0, seg, true);
  EXPECT_EQ(w.log, (std::vector<std::string>{"object 2 s", "part 0,0 1,0 2,5", "part 2,5 1,0 0,0"}));
  EXPECT_EQ(seg.Pnt.size(), 4u);
  EXPECT_EQ(seg.Pnt[0], (TFloatPoint{0, 0}));
  // Last of -1 means no points.
  seg.Last = -1;
  w.AddObject(1, false, "e");
  EXPECT_EQ(ExceptionText([&] { w.AddSection1(0, seg, true); }), "WriteSection requires that Segments.count>0");
}

TEST(CallingOrder, PointCountsBeyondTheArrayAreRefused) {
  // A Count or Last beyond the points the array holds is refused before any
  // point is read, on every path a part takes.
  const std::string tooMany = "The part's point count of 3 exceeds the 2 points it holds";
  const std::string lastBeyond = "The part's last index of 2 lies beyond the 2 points it holds";
  struct Case {
    const char* what;
    TObjectTypes kind;
    bool merge;
    int32_t parts;
    std::function<void(TRecordingWriter&)> call;
    std::string message;
  };
  // Count claims 3 points where only 2 are held.
  auto shortPart = [] {
    TFloatPointArrayEx p = Part({{0, 0}, {1, 1}});
    p.Count = 3;
    return p;
  };
  const std::vector<Case> cases = {
      {"AddSection", otPline, false, 1, [&](TRecordingWriter& w) { auto p = shortPart(); w.AddSection(0, p); },
       tooMany},
      {"AddSection on a region", otRegion, false, 1,
       [&](TRecordingWriter& w) { auto p = shortPart(); w.AddSection(0, p); }, tooMany},
      {"AddSection while merging", otPline, true, 2,
       [&](TRecordingWriter& w) { auto p = shortPart(); w.AddSection(0, p); }, tooMany},
      {"WriteSection", otPline, false, 1, [&](TRecordingWriter& w) { auto p = shortPart(); w.WriteSection(0, p); },
       tooMany},
      {"AddSection1", otPline, false, 1,
       [&](TRecordingWriter& w) {
         TFloatPointArrayEx2 seg;
         seg.Pnt = {{0, 0}, {1, 1}};
         seg.Last = 2;
         w.AddSection1(0, seg, true);
       },
       lastBeyond},
  };
  for (const Case& c : cases) {
    TRecordingWriter w;
    w.SetOptimizePLinesSections(c.merge);
    w.StartHeader(0, c.kind);
    w.AddObject(c.parts, false, "a");
    const size_t before = w.log.size();
    EXPECT_EQ(ExceptionText([&] { c.call(w); }), c.message) << c.what;
    // Nothing is logged for the refused part.
    EXPECT_EQ(w.log.size(), before) << c.what;
    // The object still takes its parts.
    auto ring = Part({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    // The object is still open and completes with as many parts as it declared.
    for (int32_t k = 0; k < c.parts; ++k) w.AddSection(0, ring);
    EXPECT_EQ(w.log.back().substr(0, 4), "part") << c.what;
  }
}

TEST(Merging, JoinsPartsThatTouch) {
  struct Case {
    std::vector<TFloatPointArrayEx> parts;
    std::vector<std::string> log;
  };
  // The object's part count is declared after merging. Three parts where the second starts at the
  // first's end give "object 2" with the first two joined.
  const std::vector<Case> cases = {
      {{Part({{0, 0}, {1, 0}}), Part({{1, 0}, {2, 0}}), Part({{5, 5}, {6, 6}})},
       {"object 2 a", "part 0,0 1,0 2,0", "part 5,5 6,6"}},
      {{Part({{0, 0}, {1, 0}}), Part({{1, 0}, {2, 0}}), Part({{2, 0}, {3, 0}})},
       {"object 1 a", "part 0,0 1,0 2,0 3,0"}},
      // Matching only in x, or only in y, is no join.
      {{Part({{0, 0}, {1, 0}}), Part({{1, 5}, {2, 0}}), Part({{2, 0}, {3, 3}}), Part({{0, 3}, {0, 4}})},
       {"object 3 a", "part 0,0 1,0", "part 1,5 2,0 3,3", "part 0,3 0,4"}},
      // Only the part kept just before counts.
      {{Part({{0, 0}, {1, 0}}), Part({{7, 7}, {8, 8}}), Part({{1, 0}, {2, 0}})},
       {"object 3 a", "part 0,0 1,0", "part 7,7 8,8", "part 1,0 2,0"}},
  };
  TRecordingWriter w;
  w.StartHeader(0, otPline);
  // With merging on, parts are held until the object's last part arrives.
  w.SetOptimizePLinesSections(true);
  for (const Case& c : cases) {
    w.log.clear();
    AddObjectWithParts(w, c.parts, "a");
    EXPECT_EQ(w.log, c.log);
  }
  // A single part is written directly.
  w.log.clear();
  AddObjectWithParts(w, {Part({{0, 0}, {1, 0}})}, "one");
  EXPECT_EQ(w.log, (std::vector<std::string>{"object 1 one", "part 0,0 1,0"}));
}

TEST(Merging, StorageGrowsOnlyWhenNeededAndIsReused) {
  TRecordingWriter w;
  w.StartHeader(0, otPline);
  w.SetOptimizePLinesSections(true);
  AddObjectWithParts(w, {Part({{0, 0}, {1, 0}}), Part({{5, 5}, {6, 6}})}, "a");
  // Storage has grown to the two parts of the largest object so far.
  EXPECT_EQ(w.Slots(), 2u);
  w.log.clear();
  AddObjectWithParts(w, {Part({{0, 0}, {1, 0}}), Part({{2, 2}, {3, 3}}), Part({{4, 4}, {5, 5}}),
                         Part({{6, 6}, {7, 7}})}, "a");
  EXPECT_EQ(w.Slots(), 4u);
  // Four disjoint parts: the object line plus four part lines.
  EXPECT_EQ(w.log.size(), 5u);
  w.log.clear();
  AddObjectWithParts(w, {Part({{9, 9}, {8, 8}, {7, 7}}), Part({{1, 1}, {2, 2}})}, "b");
  EXPECT_EQ(w.Slots(), 4u);
  // The store keeps four slots. The three points fill a slot that held two, and nothing of the old
  // contents leaks.
  EXPECT_EQ(w.log, (std::vector<std::string>{"object 2 b", "part 9,9 8,8 7,7", "part 1,1 2,2"}));
}

TEST(Merging, ANewTableForgetsTheUnfinishedObjectOfTheOneBefore) {
  TRecordingWriter w;
  w.SetOptimizePLinesSections(true);
  w.StartHeader(0, otPline);
  auto first = Part({{0, 0}, {1, 0}});
  w.AddObject(3, false, "a");
  w.AddSection(0, first);
  // Close leaves the object with only one of its three parts.
  w.Close();
  // The stored part of the unfinished object neither joins nor is written.
  w.StartHeader(0, otPline);
  w.log.clear();
  // (1,0) would join the stored part ending at (1,0) if it had survived.
  AddObjectWithParts(w, {Part({{1, 0}, {2, 0}}), Part({{5, 5}, {6, 6}})}, "b");
  EXPECT_EQ(w.log, (std::vector<std::string>{"object 2 b", "part 1,0 2,0", "part 5,5 6,6"}));
}

TEST(Merging, SwitchCannotChangeWhileAnObjectIsPending) {
  TRecordingWriter w;
  w.StartHeader(0, otPline);
  w.SetOptimizePLinesSections(true);
  auto a = Part({{0, 0}, {1, 0}});
  w.AddObject(4, false, "m");
  w.AddSection(0, a);
  w.AddSection(0, a);
  // Setting the value it already has is allowed mid-object; only a change is refused.
  EXPECT_NO_THROW(w.SetOptimizePLinesSections(true));
  EXPECT_EQ(ExceptionText([&] { w.SetOptimizePLinesSections(false); }),
            "Can not change the OptimizePLinesSections property during processing sections.");
  TFloatPointArrayEx empty;
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, empty); }), "WriteSection requires that Segments.count>0");
  w.AddSection(0, a);
  w.AddSection(0, a);
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, a); }), "You are trying to add more parts than declared");
  // All four parts have arrived, so the switch may change again.
  EXPECT_NO_THROW(w.SetOptimizePLinesSections(false));
}

TEST(Merging, DirectCallsMustFitTheObjectBeingMerged) {
  TRecordingWriter w;
  w.StartHeader(0, otPline);
  w.SetOptimizePLinesSections(true);
  auto a = Part({{0, 0}, {1, 0}}), b = Part({{1, 0}, {2, 0}}), c = Part({{5, 5}, {6, 6}});
  // No object is being merged: its parts have nowhere to go.
  EXPECT_EQ(ExceptionText([&] { w.BufferSection(a); }), "No object is held for merging");
  w.AddObject(2, false, "m");
  w.AddSection(0, a);
  // The held parts reach the writer together, once the last has arrived.
  EXPECT_EQ(ExceptionText([&] { w.WriteSection(0, b); }),
            "The parts of this object are held for merging: add them with AddSection");
  EXPECT_EQ(ExceptionText([&] { w.WriteObject(1, "n"); }),
            "You are trying to add an object before all parts of the previous object have been added");
  EXPECT_EQ(ExceptionText([&] { w.BufferObject(2, "n"); }),
            "You are trying to add an object before all parts of the previous object have been added");
  EXPECT_TRUE(w.log.empty());
  // A part handed to the store directly completes the object like AddSection.
  w.BufferSection(b);
  EXPECT_EQ(w.log, (std::vector<std::string>{"object 1 m", "part 0,0 1,0 2,0"}));
  // The next merged object finds every slot free again.
  w.log.clear();
  AddObjectWithParts(w, {Part({{7, 7}, {8, 8}}), c}, "n");
  EXPECT_EQ(w.log, (std::vector<std::string>{"object 2 n", "part 7,7 8,8", "part 5,5 6,6"}));
  // A table of points or regions merges nothing, and an object to merge has parts.
  EXPECT_EQ(ExceptionText([&] { w.BufferObject(0, "z"); }), "An object whose parts are merged needs at least one part");
  w.StartHeader(0, otRegion);
  EXPECT_EQ(ExceptionText([&] { w.BufferObject(2, "z"); }), "Only the parts of polyline objects are merged");
}

TEST(CallingOrder, DecimalsMustFitTheWidth) {
  TRecordingWriter w;
  w.StartHeader(3, otNone);
  // Decimals above the width are refused; decimals equal to the width (3 of 3) are accepted.
  EXPECT_EQ(ExceptionText([&] { w.AddField("price", gfDecimal, 3, 200); }),
            "The decimal field \"price\" has 200 decimals, more than its width of 3");
  w.AddField("price", gfDecimal, 3, 3);
  // Other types keep the decimals they are given, as before.
  w.AddField("f", gfFloat, 0, 8);
  w.AddField("n", gfInteger, 0, 2);
  // Slot 0 plus the three accepted fields.
  EXPECT_EQ(w.FieldInfo().size(), 4u);
}

TEST(Densify, InsertsPointsOnTheGreatCircle) {
  TRecordingWriter w;
  // Consecutive points farther apart than this, in the units of EarthRadius, get points inserted
  // between them.
  w.GreatCircleDist = 50;
  auto p = Part({{0, 0}, {1, 0}});
  // One degree on the equator is 111.3194. Split into pieces of at most 50 it needs 3 pieces, so 2
  // points are inserted at one and two thirds.
  EXPECT_NEAR(GreatCircleAngle(p.Pnt[0], p.Pnt[1]) * EarthRadius, 111.3194, 1E-4);
  w.DensifyGreatCircle(p);
  ASSERT_EQ(p.Count, 4);
  EXPECT_EQ(p.Pnt[0], (TFloatPoint{0, 0}));
  EXPECT_NEAR(p.Pnt[1].x, 1.0 / 3, 1E-12);
  EXPECT_NEAR(p.Pnt[2].x, 2.0 / 3, 1E-12);
  EXPECT_NEAR(p.Pnt[1].y, 0, 1E-15);
  EXPECT_NEAR(p.Pnt[2].y, 0, 1E-15);
  EXPECT_EQ(p.Pnt[3], (TFloatPoint{1, 0}));

  w.GreatCircleDist = 30;
  // One degree across the antimeridian with pieces of at most 30 gives 4 pieces. Interpolation
  // takes the short way, and the middle point comes out as -180.
  auto dateline = Part({{179.5, 0}, {-179.5, 0}});
  w.DensifyGreatCircle(dateline);
  ASSERT_EQ(dateline.Count, 5);
  EXPECT_NEAR(dateline.Pnt[1].x, 179.75, 1E-9);
  EXPECT_NEAR(dateline.Pnt[2].x, -180, 1E-9);
  EXPECT_NEAR(dateline.Pnt[3].x, -179.75, 1E-9);
  EXPECT_EQ(dateline.Pnt[4], (TFloatPoint{-179.5, 0}));

  // Several pairs: every original point keeps its value and its order.
  w.GreatCircleDist = 50;
  // Only the 1-degree middle pair exceeds 50 and gains 2 points; the 0.2 and 0.1 degree pairs stay
  // as they are, which gives 6 points.
  auto multi = Part({{0, 0}, {0, 0.2}, {1, 0.2}, {1, 0.3}});
  w.DensifyGreatCircle(multi);
  ASSERT_EQ(multi.Count, 6);
  EXPECT_EQ(multi.Pnt[0], (TFloatPoint{0, 0}));
  EXPECT_EQ(multi.Pnt[1], (TFloatPoint{0, 0.2}));
  EXPECT_EQ(multi.Pnt[4], (TFloatPoint{1, 0.2}));
  EXPECT_EQ(multi.Pnt[5], (TFloatPoint{1, 0.3}));
}

TEST(Densify, NothingToDoAndEmptyParts) {
  TRecordingWriter w;
  auto p = Part({{0, 0}, {1, 0}});
  // GreatCircleDist has not been set here and the part stays as it was.
  w.DensifyGreatCircle(p);  // off
  EXPECT_EQ(p.Count, 2);
  w.GreatCircleDist = 50;
  // Zero distance inserts nothing.
  auto same = Part({{3, 4}, {3, 4}});
  w.DensifyGreatCircle(same);
  EXPECT_EQ(same.Count, 2);
  TFloatPointArrayEx empty;
  // Densifying an empty part throws the same message as writing one.
  EXPECT_EQ(ExceptionText([&] { w.DensifyGreatCircle(empty); }), "WriteSection requires that Segments.count>0");
  w.StartHeader(0, otPline);
  w.AddObject(1, false, "e");
  EXPECT_EQ(ExceptionText([&] { w.AddSection(0, empty); }), "WriteSection requires that Segments.count>0");
}

TEST(Densify, AddSection2StartsEachPartFromItsOwnPoints) {
  TRecordingWriter w;
  w.GreatCircleDist = 50;
  w.StartHeader(0, otPline);
  w.AddObject(2, false, "d");
  w.AddSection2(0, 0, 0, 1, 0);
  // 0.2 degrees is below 50, so the second part keeps its two points and nothing from the first
  // part carries over.
  w.AddSection2(0, 5, 0, 5.2, 0);
  ASSERT_EQ(w.log.size(), 3u);
  EXPECT_EQ(w.log[1].substr(0, 9), "part 0,0 ");
  EXPECT_EQ(w.log[1].substr(w.log[1].size() - 4), " 1,0");
  EXPECT_EQ(w.log[2], "part 5,0 5.2000000000000002,0");
}

TEST(Bounds, TrackTheWrittenPoints) {
  TRecordingWriter w;
  w.StartHeader(0, otPoint);
  const double unset = static_cast<double>(UnsetBound);
  EXPECT_EQ(unset, 9.999999680285692E37);
  // Minima start at the unset value and maxima at its negative, so the first point sets all four
  // bounds.
  EXPECT_EQ(w.Bound(0), unset);
  EXPECT_EQ(w.Bound(3), -unset);
  w.ExtendBounds(3, 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(w.Bound(k), k % 2 ? 4 : 3);
  // A NaN coordinate is skipped on its own axis only; the other coordinate still counts.
  w.ExtendBounds(NAN, -1);
  w.ExtendBounds(5, NAN);
  EXPECT_EQ(w.Bound(0), 3);
  EXPECT_EQ(w.Bound(1), -1);
  EXPECT_EQ(w.Bound(2), 5);
  EXPECT_EQ(w.Bound(3), 4);
}

TEST(Bounds, FormatFillsSixteenCharacters) {
  // Always 16 characters: rounded to fill the width, a tiny negative printed as plain zero, and
  // large values kept with a trailing point.
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0.00000000000000"},
      {-2.5, "-2.5000000000000"},
      {12, "12.0000000000000"},
      {523456.789012345, "523456.789012345"},
      {-179.123456789012, "-179.12345678901"},
      {-179.123456789019, "-179.12345678902"},  // rounded, not cut
      {1.5E-7, "0.00000015000000"},
      {-1E-20, "0.00000000000000"},
      {123456789012345, "123456789012345."},
      {-12345678901234, "-12345678901234."},
      {999999999999999.9, "1000000000000000"},
  };
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(FormatBoundValue(v), text) << Num(v);
    EXPECT_EQ(FormatBoundValue(v).size(), 16u);
  }
  // Values whose digits cannot fit in 16 characters, and infinities, throw.
  EXPECT_THROW(FormatBoundValue(1E17), Exception);
  EXPECT_THROW(FormatBoundValue(INFINITY), Exception);
}

TEST(Bounds, PatchWritesEachPlaceholder) {
  const ScratchFolder scratch("patch");
  const fs::path& dir = scratch.path();
  TRecordingWriter w;
  w.FileName = (dir / "t").string();
  // Each 16-character placeholder following a marker is overwritten with a formatted bound.
  const std::string placeholder(16, '#');
  // A filler that puts the third marker across the boundary of two reads.
  const std::string filler(65536 - 3 - 56, 'x');
  const std::string text = "<b minlon=\"" + placeholder + "\" minlat=\"" + placeholder + "\"/>" + filler +
                           "maxlon=\"" + placeholder + "\" maxlat=\"" + placeholder + "\"/>tail";
  { std::ofstream(dir / "t.gpx", std::ios::binary) << text; }
  w.StartHeader(0, otPoint);
  w.ExtendBounds(-2.5, 50.25);
  w.ExtendBounds(1.75, 58.125);
  // Markers are matched in order: min x, min y, max x, max y.
  w.PatchBounds(".gpx", "minlon=\"", "minlat=\"", "maxlon=\"", "maxlat=\"");
  std::ifstream in(dir / "t.gpx", std::ios::binary);
  const std::string patched((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(patched, "<b minlon=\"-2.5000000000000\" minlat=\"50.2500000000000\"/>" + filler +
                         "maxlon=\"1.75000000000000\" maxlat=\"58.1250000000000\"/>tail");

  // One marker text serving twice; a box that saw no point.
  const std::string gml = "<gml:X>" + placeholder + "</gml:X><gml:Y>" + placeholder + "</gml:Y><gml:X>" +
                          placeholder + "</gml:X><gml:Y>" + placeholder + "</gml:Y>";
  { std::ofstream(dir / "t.xml", std::ios::binary) << gml; }
  // StartHeader resets the bounds. A box that saw no point is written as zeros, not as the unset
  // value.
  w.StartHeader(0, otPoint);
  // The search goes on past each patched placeholder, so the same marker text finds the minimum
  // first and the maximum second.
  w.PatchBounds(".xml", "<gml:X>", "<gml:Y>", "<gml:X>", "<gml:Y>");
  std::ifstream in2(dir / "t.xml", std::ios::binary);
  const std::string patched2((std::istreambuf_iterator<char>(in2)), {});
  const std::string zero = "0.00000000000000";
  EXPECT_EQ(patched2, "<gml:X>" + zero + "</gml:X><gml:Y>" + zero + "</gml:Y><gml:X>" + zero + "</gml:X><gml:Y>" +
                          zero + "</gml:Y>");

  // The file ends before the fourth marker.
  { std::ofstream(dir / "short.xml", std::ios::binary) << "<gml:X>" + placeholder; }
  w.FileName = (dir / "short").string();
  // A file that ends before all four markers gives a read error, and a missing file gives an open
  // error.
  EXPECT_THROW(w.PatchBounds(".xml", "<gml:X>", "<gml:Y>", "<gml:X>", "<gml:Y>"), EReadError);
  w.FileName = (dir / "missing").string();
  EXPECT_THROW(w.PatchBounds(".xml", "<gml:X>", "<gml:Y>", "<gml:X>", "<gml:Y>"), EFOpenError);
}

TEST(WriterSettings, EfalFromAMissingFolderIsNotSupported) {
  // A missing library folder is not an error; it only leaves the support switched off.
  EXPECT_NO_THROW(TGISWriter::EFAL_Load("/nonexistent/efal/"));
  EXPECT_FALSE(TGISWriter::EFAL_supported());
}

TEST(WriterSettings, DefaultsAndCodePageRules) {
  TRecordingWriter w;
  EXPECT_EQ(w.Codepage(), GetSystemAnsiCodePage());
  EXPECT_EQ(w.CoordSys, "CoordSys Earth Projection 1, 104");
  EXPECT_EQ(w.epsg, 4326);
  EXPECT_EQ(w.BlockSize, 512);
  EXPECT_EQ(w.Pen, (TMIPen{1, 2, 0}));
  EXPECT_EQ(w.Brush, (TMIBrush{2, 16777215, 0}));
  EXPECT_EQ(w.Symbol, (TMISymbol{33, 0, 12}));
  EXPECT_EQ(w.WrittenRecords(), 0);
  w.SetCodepage(1250);
  EXPECT_EQ(w.Codepage(), 1250);
  // These two code pages are refused silently and the earlier one stays.
  w.SetCodepage(65001);
  w.SetCodepage(1200);
  EXPECT_EQ(w.Codepage(), 1250);
  // The low three bytes swap order and the top byte is dropped: 0x00FF8040 becomes 0x4080FF.
  EXPECT_EQ(MIColorToRGB(0x00FF8040u), 0x4080FFu);
  EXPECT_EQ(MIColorToRGB(0xAB0000FFu), 0xFF0000u);
  // Reading FileIsFull first moves the first size check to the 10000th object.
  EXPECT_FALSE(w.FileIsFull());
  EXPECT_EQ(w.NextCheck(), 10000);
  // A second read does not move the check again.
  EXPECT_FALSE(w.FileIsFull());
  EXPECT_EQ(w.NextCheck(), 10000);
}

namespace {

class TTestTAB : public TGISWriterTAB {
 public:
  // Counts one record and runs the size check, without writing anything.
  void AddPoint(double, double, const std::string&) override {
    ++FWrittenRecords;
    CheckFileSize();
  }
  int32_t NextCheck() const { return NextFileCheck; }
  // What a TAB writer does once its library has created the table.
  void CreateTable() { NoteTableCreated(); }
};

}  // namespace

TEST(TABBase, SchedulesTheSizeCheck) {
  const ScratchFolder scratch("tab");
  const fs::path& dir = scratch.path();
  TTestTAB w;
  w.FileName = (dir / "t").string();
  EXPECT_FALSE(w.nativeX());
  // No file yet: not full, look again 10000 objects on.
  w.AddPoint(0, 0, "");
  EXPECT_FALSE(w.FileIsFull());
  // With no files to measure, the next check comes 10000 objects after the 1 written.
  EXPECT_EQ(w.NextCheck(), 10001);

  { std::ofstream(dir / "t.map"); }
  { std::ofstream(dir / "t.dat") << std::string(1000, 'd'); }
  TTestTAB first;
  first.FileName = w.FileName;
  first.AddPoint(0, 0, "");
  // With 1000 bytes on disk for 1 object, the next check is set at 1073500000 / 1000, rounded.
  EXPECT_EQ(first.NextCheck(), static_cast<int32_t>(0.5 + 1073500000.0 / 1000));
  EXPECT_FALSE(first.FileIsFull());

  // Sizes beyond 32 bits are measured as they are.
  fs::resize_file(dir / "t.map", 5000000000LL);
  TTestTAB big;
  big.FileName = w.FileName;
  for (int k = 0; k < 3; ++k) big.AddPoint(0, 0, "");
  // The 5,000,000,000-byte .map makes the table full, and the next check comes at once.
  EXPECT_TRUE(big.FileIsFull());
  EXPECT_LE(big.NextCheck(), 3);

  TTestTAB x;
  x.FileName = w.FileName;
  x.SetnativeX(true);
  x.AddPoint(0, 0, "");
  // With nativeX set, the same large files do not make the table full.
  EXPECT_FALSE(x.FileIsFull());
}

TEST(TABBase, DropDeletesTheFourFilesOnceTheTableWasCreated) {
  const ScratchFolder scratch("drop");
  const fs::path& dir = scratch.path();
  const char* const table[] = {".tab", ".map", ".dat", ".id"};
  for (const char* ext : {".tab", ".map", ".dat", ".id", ".mif", ".cpg"}) std::ofstream(dir / ("t" + std::string(ext)));
  // Before the table is created the files of that name are not its own.
  TTestTAB early;
  early.FileName = (dir / "t").string();
  early.StartHeader(1, otPoint);
  // StartHeader alone does not make the existing files the table's own, so Drop leaves all four.
  early.Drop();
  for (const char* ext : table) EXPECT_TRUE(fs::exists(dir / ("t" + std::string(ext)))) << ext;

  TTestTAB w;
  w.FileName = (dir / "t").string();
  w.StartHeader(0, otPoint);
  w.CreateTable();
  // Once the table is created, Drop deletes its four files but leaves the .mif and the .cpg.
  w.Drop();
  for (const char* ext : table) EXPECT_FALSE(fs::exists(dir / ("t" + std::string(ext))));
  EXPECT_TRUE(fs::exists(dir / "t.mif"));
  EXPECT_TRUE(fs::exists(dir / "t.cpg"));
}
