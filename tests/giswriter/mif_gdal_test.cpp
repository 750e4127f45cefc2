// A polyline table written by both MIF writers and read back by GDAL's
// MapInfo driver, an independent reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "giswriter/lumo_giswriter_mif.h"
#include "lumo/lumo_functions.h"
#include "gdal_test_util.h"
#include "writer_test_util.h"

using namespace lumo;
using namespace writertest;
namespace fs = std::filesystem;

namespace {

// One row of the table, holding both what WriteLinks writes and what GDAL must read back.
struct Link {
  int id;
  std::string name;  // UTF-8
  int cls;
  // Kept as text, such as "112.65", so the .mid gets exactly these characters; the read-back
  // compares against std::stod of the same text.
  std::string speed;
  double length;
  std::vector<std::vector<TFloatPoint>> parts;
};

// Four rows: names with non-ASCII UTF-8 bytes, an empty name with zero values, a name with quotes
// and a comma on a two-part line, and a negative speed with a tiny length.
const std::vector<Link>& Links() {
  static const std::vector<Link> links = {
      {1, "Caf\xC3\xA9 Street", 3, "48.25", 22.625, {{{530000.125, 180000.5}, {530010, 180020.75}}}},
      {2, "", 0, "0", 0, {{{412345.678, 289012.345}, {412350.001, 289020.999}, {412360.5, 289030.25}}}},
      {3, "Rue \"Ma\xC3\xAEtre\", Nord", 7, "112.65", 1234.5,
       {{{100000, -50000}, {100001.001, -49999.999}}, {{200000.5, 300000.25}, {200010, 300020}, {200030, 300040}}}},
      {4, "\xC3\x85lesund, Gr\xC3\xB8nland", 12, "-3.5", 0.001, {{{1, 1}, {2, 2}}}},
  };
  return links;
}

// Wraps s in double quotes and doubles each quote inside it: a"b becomes "a""b".
std::string Quote(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// Five fields are declared in StartHeader and then each is added in order. Each attribute line
// follows that same order, and every part goes in at section index 0.
void WriteLinks(TGISWriterMIF& w, const std::string& fileName) {
  w.FileName = fileName;
  w.CoordSys = BNG_CoordSys;
  w.StartHeader(5, otPline);
  w.AddField("ID", gfInteger, 0, 0);
  w.AddField("Name", gfChar, 40, 0);
  w.AddField("Class", gfSmallInt, 0, 0);
  w.AddField("Speed", gfDecimal, 6, 2);
  w.AddField("Length", gfFloat, 0, 0);
  for (const Link& l : Links()) {
    const std::string attrib = std::to_string(l.id) + "," + Quote(l.name) + "," + std::to_string(l.cls) + "," +
                               l.speed + "," + FloatToStrDot(l.length);
    // The declared part count must match the AddSection calls that follow: one per part.
    w.AddObject(static_cast<int32_t>(l.parts.size()), false, attrib);
    for (const auto& pts : l.parts) {
      TFloatPointArrayEx part;
      // The part is built by hand, so Count has to be set to the number of points in Pnt.
      part.Pnt = pts;
      part.Count = static_cast<int32_t>(pts.size());
      w.AddSection(0, part);
    }
  }
  w.Close();
}

// Coordinates are compared with exact equality, so each value must survive the trip through the
// text file bit for bit. A failed ASSERT returns from this helper only.
void ExpectLineString(const OGRLineString& line, const std::vector<TFloatPoint>& pts) {
  ASSERT_EQ(line.getNumPoints(), static_cast<int>(pts.size()));
  for (size_t k = 0; k < pts.size(); ++k) {
    EXPECT_EQ(line.getX(static_cast<int>(k)), pts[k].x);
    EXPECT_EQ(line.getY(static_cast<int>(k)), pts[k].y);
  }
}

// Opens the .mif read-only as a vector dataset and insists on the MapInfo driver. It then checks
// the feature count, the five field definitions, the coordinate system, and every feature against
// Links() in file order.
void ExpectTableReadsBack(const std::string& mifFile) {
  GDALAllRegister();
  GDALDatasetUniquePtr ds(GDALDataset::Open(mifFile.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(ds) << mifFile;
  ASSERT_STREQ(ds->GetDriver()->GetDescription(), "MapInfo File");
  OGRLayer* layer = ds->GetLayer(0);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->GetFeatureCount(), static_cast<GIntBig>(Links().size()));

  OGRFeatureDefn* defn = layer->GetLayerDefn();
  struct Field {
    const char* name;
    OGRFieldType type;
    int width;
    int precision;
  };
  // How GDAL reports the writer's types: gfSmallInt as an integer, gfDecimal(6,2) as a real of
  // width 6 and precision 2, and gfFloat as a real with no width.
  const Field fields[] = {{"ID", OFTInteger, 0, 0},
                          {"Name", OFTString, 40, 0},
                          {"Class", OFTInteger, 0, 0},
                          {"Speed", OFTReal, 6, 2},
                          {"Length", OFTReal, 0, 0}};
  ASSERT_EQ(defn->GetFieldCount(), 5);
  for (int k = 0; k < 5; ++k) {
    const OGRFieldDefn* f = defn->GetFieldDefn(k);
    EXPECT_STREQ(f->GetNameRef(), fields[k].name);
    EXPECT_EQ(f->GetType(), fields[k].type) << fields[k].name;
    EXPECT_EQ(f->GetWidth(), fields[k].width) << fields[k].name;
    EXPECT_EQ(f->GetPrecision(), fields[k].precision) << fields[k].name;
  }

  ExpectEpsgMatch(*layer, "27700");

  layer->ResetReading();
  size_t index = 0;
  // Features are matched to Links() by position. The ASSERT_LT stops the loop before an extra
  // feature would index past the end.
  for (const auto& feature : *layer) {
    ASSERT_LT(index, Links().size());
    const Link& l = Links()[index++];
    EXPECT_EQ(feature->GetFieldAsInteger("ID"), l.id);
    EXPECT_STREQ(feature->GetFieldAsString("Name"), l.name.c_str());
    EXPECT_EQ(feature->GetFieldAsInteger("Class"), l.cls);
    EXPECT_EQ(feature->GetFieldAsDouble("Speed"), std::stod(l.speed));
    EXPECT_EQ(feature->GetFieldAsDouble("Length"), l.length);
    const OGRGeometry* g = feature->GetGeometryRef();
    ASSERT_NE(g, nullptr);
    // A single part reads back as a LineString and several parts as a MultiLineString; link 3 is
    // the only one with two parts.
    if (l.parts.size() == 1) {
      ASSERT_EQ(wkbFlatten(g->getGeometryType()), wkbLineString);
      ExpectLineString(*g->toLineString(), l.parts[0]);
    } else {
      ASSERT_EQ(wkbFlatten(g->getGeometryType()), wkbMultiLineString);
      const OGRMultiLineString* multi = g->toMultiLineString();
      ASSERT_EQ(multi->getNumGeometries(), static_cast<int>(l.parts.size()));
      for (size_t k = 0; k < l.parts.size(); ++k) ExpectLineString(*multi->getGeometryRef(static_cast<int>(k)), l.parts[k]);
    }
  }
  // Catches features missing from the end of the layer.
  EXPECT_EQ(index, Links().size());
}

class MIFReadBack : public WriterFolderTest {};

// A value as GDAL's MID reader gives it, without the blanks around it that
// it keeps.
std::string TrimmedForGdal(const std::string& v) {
  const size_t begin = v.find_first_not_of(" \t");
  return begin == std::string::npos ? std::string() : v.substr(begin, v.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

TEST_F(MIFReadBack, AnsiTableReadsBackWithGdal) {
  TGISWriterMIF w;
  // The plain MIF writer starts on code page 1252.
  ASSERT_EQ(w.Codepage(), 1252);
  WriteLinks(w, (dir / "links").string());
  ExpectTableReadsBack((dir / "links.mif").string());
}

TEST_F(MIFReadBack, Utf8TableReadsBackWithGdal) {
  TGISWriterMIF8 w;
  WriteLinks(w, (dir / "links").string());
  // GDAL takes a byte-order mark at the start of a .mid file for data: read a
  // copy without it.
  std::ifstream in(dir / "links.mid", std::ios::binary);
  // The whole .mid is read; its first three bytes must be the UTF-8 byte-order mark, and the file
  // is rewritten without them.
  std::string mid((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(mid.substr(0, 3), "\xEF\xBB\xBF");
  in.close();
  std::ofstream(dir / "links.mid", std::ios::binary | std::ios::trunc) << mid.substr(3);
  // This GDAL knows no converter for the MapInfo name "UTF-8" and passes the
  // bytes through as they are, which is UTF-8 already; keep its warning quiet.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  ExpectTableReadsBack((dir / "links.mif").string());
  CPLPopErrorHandler();
}

// Logical values become T or F by the truth rule, in both writers; every
// other byte of the line stays, and GDAL reads the column back.
TEST_F(MIFReadBack, LogicalValuesAreWrittenAsTOrF) {
  // line is the attribute line handed in, mid is the line expected in the .mid, and value is the
  // truth GDAL must report. Read across the cases: Y, 1, t and "yes" give T, while N, 0, "", x and
  // an empty value give F. The quoted "Y, N" in the first column and the blanks and tab around
  // fields pass through unchanged.
  struct Case {
    const char* line;
    const char* mid;
    bool value;
  } cases[] = {{"\"Y, N\",Y,7", "\"Y, N\",T,7", true},   {"a,N,7", "a,F,7", false},
               {"a,1,7", "a,T,7", true},                  {"a,0,7", "a,F,7", false},
               {"a,t,7", "a,T,7", true},                  {"a,\"yes\",7", "a,T,7", true},
               {"a,\"\",7", "a,F,7", false},              {"a,x,7", "a,F,7", false},
               {"a,,7", "a,F,7", false},                  {"\"b c\" ,  Yes  ,\t7", "\"b c\" ,  T  ,\t7", true},
               {"a,Y,", "a,T,", true},                    {"a,,", "a,F,", false}};
  for (bool utf8 : {false, true}) {
    // Both writers run through the same base pointer, so one set of cases covers both.
    std::unique_ptr<TGISWriterMIF> w = utf8 ? std::make_unique<TGISWriterMIF8>() : std::make_unique<TGISWriterMIF>();
    w->FileName = (dir / (utf8 ? "logical8" : "logical")).string();
    w->CompactMIF = true;
    // No geometry and three columns: the logical column sits between a text column and an integer
    // column.
    w->StartHeader(3, otNone);
    w->AddField("a", gfChar, 10, 0);
    w->AddField("ok", gfLogical, 0, 0);
    w->AddField("n", gfInteger, 0, 0);
    for (const Case& c : cases) w->AddObject(0, false, c.line);
    w->Close();

    std::ifstream in(w->FileName + ".mid", std::ios::binary);
    std::string mid((std::istreambuf_iterator<char>(in)), {});
    in.close();
    std::string expected = utf8 ? "\xEF\xBB\xBF" : "";
    // Each record ends in CRLF; the UTF-8 writer puts a byte-order mark before the first one.
    for (const Case& c : cases) expected += std::string(c.mid) + "\r\n";
    EXPECT_EQ(mid, expected) << (utf8 ? "UTF-8" : "ANSI");
    // GDAL takes a byte-order mark at the start of a .mid file for data.
    std::ofstream(w->FileName + ".mid", std::ios::binary | std::ios::trunc) << mid.substr(utf8 ? 3 : 0);

    // Quiet only while opening, to suppress the warning about the "UTF-8" charset name that
    // Utf8TableReadsBackWithGdal also keeps quiet.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetUniquePtr ds = OpenWithGdal(w->FileName + ".mif", "MapInfo File");
    CPLPopErrorHandler();
    ASSERT_TRUE(ds);
    OGRLayer* layer = ds->GetLayer(0);
    size_t k = 0;
    for (const auto& feature : *layer) {
      ASSERT_LT(k, std::size(cases));
      const std::string ok = feature->GetFieldAsString("ok");
      // This GDAL gives a logical as its letter, later ones as a boolean.
      if (layer->GetLayerDefn()->GetFieldDefn(1)->GetSubType() == OFSTBoolean)
        EXPECT_EQ(ok, cases[k].value ? "1" : "0") << k;
      else
        EXPECT_EQ(TrimmedForGdal(ok), cases[k].value ? "T" : "F") << k;
      ++k;
    }
    EXPECT_EQ(k, std::size(cases));
  }
}
