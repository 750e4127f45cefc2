// What the KML, GML and GPX writers do with refused input: a table that
// could not be created, an attribute line of the wrong length, coordinates
// that are not numbers, an object left unfinished. Each refusal leaves the
// document as if the refused call had not been made.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "giswriter/lumo_giswriter_gml.h"
#include "giswriter/lumo_giswriter_gpx.h"
#include "giswriter/lumo_giswriter_kml.h"
#include "writer_test_util.h"
#include "xml_test_util.h"

using namespace lumo;
using namespace writertest;
using namespace xmltest;
namespace fs = std::filesystem;

namespace {

// One writer kind under test: a display name for traces, a factory that returns a fresh writer,
// and the extension of every file one table makes. The GML entry lists both the collection and its
// schema, so every check below covers both files.
struct Format {
  const char* name;
  std::function<std::unique_ptr<TGISWriter>()> make;
  std::vector<std::string> exts;
};

// Built once on first call and kept for the rest of the run; each test loops over these three
// entries, so a writer kind added here gets every fault check below.
const std::vector<Format>& Formats() {
  static const std::vector<Format> formats = {
      {"KML", [] { return std::make_unique<TGISWriterKML2>(); }, {".kml"}},
      {"GML", [] { return std::make_unique<TGISWriterGML2>(); }, {".xml", ".xsd"}},
      {"GPX", [] { return std::make_unique<TGISWriterGPX>(); }, {".gpx"}},
  };
  return formats;
}

// The tests write a "refused" table, where a bad call is made and caught, and a "reference" table
// without that call. They then compare the two byte for byte, each in its own subfolder of the
// scratch folder.
class XMLFaults : public WriterFolderTest {
 protected:
  // Writes a two-field table of kind through body as the table "t" in the
  // folder sub.
  void Write(const Format& f, const std::string& sub, TObjectTypes kind,
             const std::function<void(TGISWriter&)>& body) {
    // The subfolder must exist first, because a missing folder makes StartHeader throw
    // EFCreateError, as the first test shows.
    fs::create_directories(dir / sub);
    std::unique_ptr<TGISWriter> w = f.make();
    w->FileName = (dir / sub / "t").string();
    // The field count of 2 matches the two AddField calls below, so every attribute line that body
    // passes must hold two values, such as "1,a".
    w->StartHeader(2, kind);
    w->AddField("ID", gfInteger, 0, 0);
    w->AddField("Name", gfChar, 20, 0);
    // If body lets an exception escape, Close is skipped, so refusals are caught inside body with
    // ExceptionText or EXPECT_THROW.
    body(*w);
    w->Close();
  }

  // Each file of the table in sub equals the one in reference, and is
  // well-formed.
  void ExpectSameFiles(const Format& f, const std::string& sub, const std::string& reference) {
    for (const std::string& ext : f.exts) {
      EXPECT_EQ(ReadAll(dir / sub / ("t" + ext)), ReadAll(dir / reference / ("t" + ext))) << sub << ext;
      // An empty complaint text is taken to mean the file is well-formed.
      EXPECT_EQ(XmlLintComplaints(dir / sub / ("t" + ext)), "") << sub << ext;
    }
  }
};

// Fed to AddPoint and AddSection to reach the finite-number check, so that NaN and both infinities
// are covered.
const double kNaN = std::nan("");
const double kInf = INFINITY;

}  // namespace

// The folder "missing" is never created, so the table cannot open. Close must then pass quietly,
// while AddPoint must throw because no table is open.
TEST_F(XMLFaults, ATableThatCannotBeCreatedIsNeverOpen) {
  for (const Format& f : Formats()) {
    SCOPED_TRACE(f.name);
    std::unique_ptr<TGISWriter> w = f.make();
    w->FileName = (dir / "missing" / "t").string();
    EXPECT_THROW(w->StartHeader(1, otPoint), EFCreateError);
    EXPECT_NO_THROW(w->Close());
    EXPECT_THROW(w->AddPoint(1, 2, "x"), Exception);
    EXPECT_FALSE(fs::exists(dir / "missing"));
  }
  // The schema cannot be created: the collection goes again.
  fs::create_directory(dir / "t.xsd");
  // A directory named t.xsd blocks the schema file, so StartHeader fails for GML even though t.xml
  // itself could be made.
  TGISWriterGML2 w;
  w.FileName = (dir / "t").string();
  EXPECT_THROW(w.StartHeader(1, otPoint), EFCreateError);
  // Checked both after the failure and after Close, so neither step leaves a collection file
  // behind.
  EXPECT_FALSE(fs::exists(dir / "t.xml"));
  EXPECT_NO_THROW(w.Close());
  EXPECT_FALSE(fs::exists(dir / "t.xml"));
}

TEST_F(XMLFaults, GpxRefusesRegionsWithoutTouchingAFile) {
  { std::ofstream(dir / "r.gpx") << "an older file"; }
  TGISWriterGPX w;
  w.FileName = (dir / "r").string();
  // The older r.gpx must keep its content through the refusal, Close and Drop alike.
  EXPECT_EQ(ExceptionText([&] { w.StartHeader(0, otRegion); }), "GPX format do not support polygon output");
  w.Close();
  w.Drop();
  EXPECT_EQ(ReadAll(dir / "r.gpx"), "an older file");
}

TEST_F(XMLFaults, KmlAndGpxRefuseOtherCoordinateSystemsBeforeMakingAFile) {
  for (const Format& f : Formats()) {
    const std::string name = f.name;
    if (name == "GML") continue;  // GML names its coordinate system
    SCOPED_TRACE(name);
    const std::string ext = f.exts[0];
    { std::ofstream(dir / ("old" + ext)) << "an older file"; }
    std::unique_ptr<TGISWriter> w = f.make();
    w->FileName = (dir / "old").string();
    // Any epsg other than 4326 is refused, and the message repeats the value given.
    w->epsg = 27700;
    EXPECT_EQ(ExceptionText([&] { w->StartHeader(0, otPoint); }),
              name + " holds WGS 84 longitude and latitude only: epsg must be 4326, not 27700");
    // The refused StartHeader leaves no table open, so adding a point throws.
    EXPECT_THROW(w->AddPoint(1, 2, ""), Exception);
    w->Close();
    w->Drop();
    EXPECT_EQ(ReadAll(dir / ("old" + ext)), "an older file");
    // t has not been written yet, so its absence shows the refused header made no file of its own.
    EXPECT_FALSE(fs::exists(dir / ("t" + ext)));

    // A table written before by the same writer stays when the next is refused.
    w->FileName = (dir / "t").string();
    w->epsg = WGS84_EPSG;
    w->StartHeader(0, otPoint);
    w->AddPoint(1, 2, "");
    w->Close();
    const std::string written = ReadAll(dir / ("t" + ext));
    // A second refused value. Drop after this refusal must not remove the table that was closed
    // just before.
    w->epsg = 3857;
    EXPECT_THROW(w->StartHeader(0, otPoint), Exception);
    w->Drop();
    EXPECT_EQ(ReadAll(dir / ("t" + ext)), written);
  }
}

TEST_F(XMLFaults, AnAttributeLineOfTheWrongLengthWritesNothing) {
  for (const Format& f : Formats()) {
    SCOPED_TRACE(f.name);
    // Points and lines take their attribute line through different calls, so both paths are
    // checked.
    for (TObjectTypes kind : {otPline, otPoint}) {
      const auto add = [kind](TGISWriter& w, const std::string& attrib) {
        if (kind == otPoint) {
          w.AddPoint(1, 2, attrib);
        } else {
          w.AddLine(1, 2, 3, 4, attrib);
        }
      };
      Write(f, "reference", kind, [&](TGISWriter& w) {
        add(w, "1,a");
        add(w, "2,b");
      });
      Write(f, "refused", kind, [&](TGISWriter& w) {
        add(w, "1,a");
        EXPECT_EQ(
            ExceptionText([&] { add(w, "1,a b"); }),
            "Number of values must match number of fields. NumVal = 3, NumFields = 2, string = \"1,a b\"");
        // The refused record is not counted, so the count stays at the one accepted record.
        EXPECT_EQ(w.WrittenRecords(), 1);
        add(w, "2,b");
      });
      ExpectSameFiles(f, "refused", "reference");
    }
  }
}

TEST_F(XMLFaults, CoordinatesMustBeFiniteNumbers) {
  for (const Format& f : Formats()) {
    SCOPED_TRACE(f.name);
    Write(f, "reference", otPoint, [](TGISWriter& w) { w.AddPoint(1, 2, "1,a"); });
    Write(f, "refused", otPoint, [](TGISWriter& w) {
      w.AddPoint(1, 2, "1,a");
      for (auto [x, y] : {std::pair{kNaN, 1.0}, {1.0, kInf}, {-kInf, 0.0}}) {
        // x and y are copied into the capture, since structured bindings cannot be captured by
        // name before C++20.
        EXPECT_EQ(ExceptionText([&, x = x, y = y] { w.AddPoint(x, y, "2,b"); }),
                  "Coordinates must be finite numbers");
      }
    });
    ExpectSameFiles(f, "refused", "reference");

    Write(f, "reference", otPline, [](TGISWriter& w) {
      AddObjectWithParts(w, {Part({{0, 0}, {1, 1}})}, "1,a");
    });
    Write(f, "refused", otPline, [](TGISWriter& w) {
      // The object announces one part. The refused section below does not use it up, so the good
      // section still completes the object.
      w.AddObject(1, false, "1,a");
      TFloatPointArrayEx bad = Part({{0, 0}, {kNaN, 1}});
      EXPECT_EQ(ExceptionText([&] { w.AddSection(0, bad); }), "Coordinates must be finite numbers");
      // The object still waits for its part.
      TFloatPointArrayEx good = Part({{0, 0}, {1, 1}});
      w.AddSection(0, good);
    });
    ExpectSameFiles(f, "refused", "reference");
  }
}

TEST_F(XMLFaults, ARefusedMergedObjectLeavesTheNextAlone) {
  // Two parts that meet at (3,0), written under the attribute given.
  const auto merged = [](TGISWriter& w, const std::string& attrib) {
    AddObjectWithParts(w, {Part({{2, 0}, {3, 0}}), Part({{3, 0}, {4, 0}})}, attrib);
  };
  for (const Format& f : Formats()) {
    SCOPED_TRACE(f.name);
    Write(f, "reference", otPline, [&](TGISWriter& w) {
      // Section optimisation is switched on here as well, so the reference matches the refused
      // table in everything but the refused object.
      w.SetOptimizePLinesSections(true);
      merged(w, "2,b");
    });
    Write(f, "refused", otPline, [&](TGISWriter& w) {
      w.SetOptimizePLinesSections(true);
      // Its parts end where the next object begins.
      EXPECT_THROW(AddObjectWithParts(w, {Part({{0, 0}, {1, 0}}), Part({{1, 0}, {2, 0}})}, "1"), Exception);
      merged(w, "2,b");
    });
    ExpectSameFiles(f, "refused", "reference");
  }
}

TEST_F(XMLFaults, AnUnfinishedObjectIsLeftOut) {
  for (const Format& f : Formats()) {
    SCOPED_TRACE(f.name);
    // A GPX route has one part; the others get one of their two parts.
    const bool gpx = std::string(f.name) == "GPX";
    // The reference holds only the zero-part object, so the file comparison shows the unfinished
    // second object adds nothing.
    Write(f, "reference", otPline, [](TGISWriter& w) { w.AddObject(0, false, "1,a"); });
    Write(f, "unfinished", otPline, [&](TGISWriter& w) {
      w.AddObject(0, false, "1,a");
      // The second object announces more parts than it gets: for GPX one, with none given; for the
      // others two, with only one given below.
      w.AddObject(gpx ? 1 : 2, false, "2,b");
      if (!gpx) w.AddSection2(0, 100, 100, 101, 101);
      // Close reports the missing parts with an exception, yet the files still exist afterwards
      // and are compared with the reference.
      EXPECT_EQ(ExceptionText([&] { w.Close(); }), "The last object was not written: it lacks parts");
      // After Close the count is 0 for GPX and 1 for KML and GML.
      EXPECT_EQ(w.WrittenRecords(), gpx ? 0 : 1);
    });
    // Also the bounds know nothing of the unfinished object.
    ExpectSameFiles(f, "unfinished", "reference");
  }
}

TEST_F(XMLFaults, ASecondCloseLeavesTheFilesAndDropRemovesThem) {
  for (const Format& f : Formats()) {
    SCOPED_TRACE(f.name);
    std::unique_ptr<TGISWriter> w = f.make();
    w->FileName = (dir / "t").string();
    w->StartHeader(0, otPoint);
    w->AddPoint(1, 2, "");
    w->Close();
    // The files are removed by hand, so a second Close that wrote again would make them reappear.
    for (const std::string& ext : f.exts) fs::remove(dir / ("t" + ext));
    w->Close();
    for (const std::string& ext : f.exts) EXPECT_FALSE(fs::exists(dir / ("t" + ext))) << ext;

    std::unique_ptr<TGISWriter> d = f.make();
    d->FileName = (dir / "d").string();
    d->StartHeader(0, otPline);
    // The object announces two parts and gets none, so Drop meets a pending object and must still
    // remove every file of d.
    d->AddObject(2, false, "");
    d->Drop();
    for (const std::string& ext : f.exts) EXPECT_FALSE(fs::exists(dir / ("d" + ext))) << ext;
  }
}

TEST_F(XMLFaults, DropTakesAPendingObjectWithoutComplaint) {
  for (const Format& f : Formats()) {
    SCOPED_TRACE(f.name);
    std::unique_ptr<TGISWriter> d = f.make();
    d->FileName = (dir / "d").string();
    d->StartHeader(0, otPline);
    // One part is a route to GPX.
    d->AddObject(1, false, "");
    // Unlike Close in the test above, Drop raises nothing for the object left waiting for its
    // part.
    EXPECT_NO_THROW(d->Drop());
    for (const std::string& ext : f.exts) EXPECT_FALSE(fs::exists(dir / ("d" + ext))) << ext;
  }
}
