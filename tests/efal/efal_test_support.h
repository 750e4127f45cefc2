// Shared helpers of the TAB library tests: where the libraries lie,
// GeoPackage blobs, and reading a written table back with GDAL.
#pragma once

#include <cpl_conv.h>
#include <gtest/gtest.h>
#include <gdal.h>
#include <unistd.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lumo/lumo_types.h"

namespace efal_test {

// Works only where /proc is mounted. canonical follows symlinks, so the folder is the one the
// binary really lives in.
inline std::string ExeDir() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
}

// A fresh, empty folder for one test's tables.
inline std::string TempFolder(const std::string& name) {
  // The process id is part of the name, so separate test processes never share a folder.
  // remove_all first clears anything a run with the same name and pid left behind, which makes the
  // folder empty as well as present.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("quillmere_efal_" + name + "_" +
                                                                        std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

// Binary mode returns the bytes unchanged. A file that cannot be opened yields an empty string
// rather than an exception.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Little-endian building blocks of GeoPackage binary geometries.
struct Blob {
  // The encoded bytes, appended in call order. Each builder returns the Blob, so calls chain, as
  // in b.U8(1).U32(2).
  std::string bytes;
  Blob& U8(uint8_t v) {
    bytes.push_back(static_cast<char>(v));
    return *this;
  }
  // Low byte first: 2 becomes 02 00 00 00.
  Blob& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // memcpy moves the double's bit pattern into an integer without breaking aliasing rules. The
  // shifts then emit that integer low byte first.
  Blob& F64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(u >> (8 * i)));
    return *this;
  }
  // Appends n bytes verbatim, as with a prebuilt header.
  Blob& Raw(const void* data, size_t n) {
    bytes.append(static_cast<const char*>(data), n);
    return *this;
  }
};

// One layer of a table opened read-only with GDAL; closed on destruction.
class ReadBack {
 public:
  // Drivers must be registered before opening. The list limits the open to the MapInfo driver, so
  // no other driver can claim the file. If the open fails, layer_ stays null and ok() is false.
  // Only the first layer is used.
  explicit ReadBack(const std::string& path) {
    GDALAllRegister();
    const char* drivers[] = {"MapInfo File", nullptr};
    ds_ = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    if (ds_) layer_ = GDALDatasetGetLayer(ds_, 0);
  }
  // The cached features are destroyed before the dataset they came from is closed.
  ~ReadBack() {
    for (OGRFeatureH f : features_) OGR_F_Destroy(f);
    if (ds_) GDALClose(ds_);
  }
  // A copy would destroy the same feature and dataset handles twice.
  ReadBack(const ReadBack&) = delete;
  ReadBack& operator=(const ReadBack&) = delete;

  bool ok() const { return layer_ != nullptr; }
  OGRLayerH layer() const { return layer_; }
  // Valid only when ok() is true, like every accessor that goes through the layer.
  OGRFeatureDefnH defn() const { return OGR_L_GetLayerDefn(layer_); }
  // Reads every feature on the first call and caches them. Later calls return the cache, so the
  // layer is not rewound again. The ReadBack owns each handle until it is destroyed.
  const std::vector<OGRFeatureH>& features() {
    if (features_.empty()) {
      OGR_L_ResetReading(layer_);
      while (OGRFeatureH f = OGR_L_GetNextFeature(layer_)) features_.push_back(f);
    }
    return features_;
  }
  // Field accessors take a zero-based index into the layer definition, which must be below its
  // field count.
  std::string FieldName(int i) const { return OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn(), i)); }
  OGRFieldType FieldType(int i) const { return OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn(), i)); }
  int FieldWidth(int i) const { return OGR_Fld_GetWidth(OGR_FD_GetFieldDefn(defn(), i)); }
  int FieldPrecision(int i) const { return OGR_Fld_GetPrecision(OGR_FD_GetFieldDefn(defn(), i)); }

 private:
  GDALDatasetH ds_ = nullptr;
  OGRLayerH layer_ = nullptr;
  std::vector<OGRFeatureH> features_;
};

// A part of the given points.
inline lumo::TFloatPointArrayEx Part(std::initializer_list<lumo::TFloatPoint> points) {
  lumo::TFloatPointArrayEx part;
  part.Pnt.assign(points.begin(), points.end());
  part.Count = static_cast<int32_t>(points.size());
  return part;
}

// An empty string means the feature has no geometry. GDAL allocates the text, so it is released
// with CPLFree.
inline std::string Wkt(OGRFeatureH f) {
  OGRGeometryH g = OGR_F_GetGeometryRef(f);
  if (!g) return "";
  char* text = nullptr;
  OGR_G_ExportToWkt(g, &text);
  std::string s = text;
  CPLFree(text);
  return s;
}

// Every vertex of the geometry, in order.
inline std::vector<lumo::TFloatPoint> Vertices(OGRGeometryH g) {
  std::vector<lumo::TFloatPoint> out;
  int parts = OGR_G_GetGeometryCount(g);
  if (parts == 0) {
    for (int i = 0; i < OGR_G_GetPointCount(g); ++i) out.push_back({OGR_G_GetX(g, i), OGR_G_GetY(g, i)});
    return out;
  }
  for (int k = 0; k < parts; ++k) {
    std::vector<lumo::TFloatPoint> sub = Vertices(OGR_G_GetGeometryRef(g, k));
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

// A size mismatch ends the check early and prints the WKT. Each coordinate must then match within
// 0.0005 of a unit, which is half a millimetre when the units are metres. The failing vertex index
// is printed.
inline void ExpectMillimetres(OGRFeatureH f, const std::vector<lumo::TFloatPoint>& expected) {
  std::vector<lumo::TFloatPoint> got = Vertices(OGR_F_GetGeometryRef(f));
  ASSERT_EQ(got.size(), expected.size()) << Wkt(f);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, expected[i].x, 0.0005) << i;
    EXPECT_NEAR(got[i].y, expected[i].y, 0.0005) << i;
  }
}

// A feature without a style yields an empty string.
inline std::string Style(OGRFeatureH f) {
  const char* s = OGR_F_GetStyleString(f);
  return s ? s : "";
}

// The British National Grid on OSGB 1936 (MapInfo's datum 79), not WGS 84:
// the Airy ellipsoid, the grid's parameters and the datum's name.
inline void ExpectBritishNationalGrid(OGRSpatialReferenceH srs) {
  // Checks the ellipsoid, the scale factor, the false northing and the datum name one by one. It
  // then compares the whole system with the EPSG definition for code 27700, ignoring axis order.
  // Plain OSRIsSame is the fallback.
  ASSERT_NE(srs, nullptr);
  EXPECT_TRUE(OSRIsProjected(srs));
  OGRErr err = OGRERR_NONE;
  EXPECT_DOUBLE_EQ(OSRGetSemiMajor(srs, &err), 6377563.396);  // Airy 1830, not WGS 84
  EXPECT_DOUBLE_EQ(OSRGetProjParm(srs, SRS_PP_SCALE_FACTOR, 0, &err), 0.9996012717);
  EXPECT_DOUBLE_EQ(OSRGetProjParm(srs, SRS_PP_FALSE_NORTHING, 0, &err), -100000);
  std::string datum = OSRGetAttrValue(srs, "DATUM", 0);
  EXPECT_NE(datum.find("1936"), std::string::npos) << datum;
  EXPECT_EQ(datum.find("84"), std::string::npos) << datum;
  OGRSpatialReferenceH bng = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(bng, 27700);
  const char* options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
  EXPECT_TRUE(OSRIsSameEx(srs, bng, options) || OSRIsSame(srs, bng));
  OSRRelease(bng);
}

}  // namespace efal_test
