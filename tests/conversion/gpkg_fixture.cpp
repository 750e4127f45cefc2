/*
 * Writes small GeoPackage inputs with GDAL's OGR C API, and gives tests a clean folder and a
 * whole-file reader. WriteGeoPackage replaces the file, then creates each TTable as a layer with
 * its fields and adds its rows in one transaction per layer. FreshFolder nests every test's folder
 * under one named by the process id, so concurrent test processes never share files.
 */
#include "tests/conversion/gpkg_fixture.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillmere::test {

void WriteGeoPackage(const std::string& fileName, const std::vector<TTable>& tables) {
  GDALAllRegister();
  std::filesystem::remove(fileName);
  GDALDriverH driver = GDALGetDriverByName("GPKG");
  // A zero size and GDT_Unknown make this a vector-only dataset.
  GDALDatasetH ds = GDALCreate(driver, fileName.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (!ds) throw std::runtime_error("cannot create " + fileName);
  for (const TTable& t : tables) {
    OGRSpatialReferenceH srs = nullptr;
    if (t.HasGeometry) {
      srs = OSRNewSpatialReference(nullptr);
      // Each layer gets its own spatial reference, released once the layer has been created.
      OSRImportFromEPSG(srs, t.ThreeD ? 7405 : 27700);
    }
    const char* options[] = {"SPATIAL_INDEX=NO", nullptr};
    OGRLayerH layer = GDALDatasetCreateLayer(ds, t.Name.c_str(), srs,
                                             t.HasGeometry ? (t.ThreeD ? wkbLineString25D : wkbLineString) : wkbNone,
                                             const_cast<char**>(options));
    if (srs) OSRRelease(srs);
    if (!layer) throw std::runtime_error("cannot create layer " + t.Name);
    for (const TCol& c : t.Cols) {
      // Integer columns are created as 64-bit to match the long long cells.
      OGRFieldDefnH fd = OGR_Fld_Create(c.Name.c_str(), c.Type == TColType::Text      ? OFTString
                                                        : c.Type == TColType::Integer ? OFTInteger64
                                                                                      : OFTReal);
      OGR_L_CreateField(layer, fd, TRUE);
      OGR_Fld_Destroy(fd);
    }
    if (OGR_L_StartTransaction(layer) != OGRERR_NONE) throw std::runtime_error("cannot start a transaction");
    for (const TRow& r : t.Rows) {
      OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
      // Cells are set by position, so a row must list them in column order. Fields beyond the last
      // cell stay unset.
      for (size_t i = 0; i < r.Cells.size(); ++i) {
        const int fi = static_cast<int>(i);
        const TCell& cell = r.Cells[i];
        // An empty variant becomes an explicit NULL, not an unset field.
        if (std::holds_alternative<std::monostate>(cell)) OGR_F_SetFieldNull(f, fi);
        else if (auto* s = std::get_if<std::string>(&cell)) OGR_F_SetFieldString(f, fi, s->c_str());
        else if (auto* n = std::get_if<long long>(&cell)) OGR_F_SetFieldInteger64(f, fi, *n);
        else OGR_F_SetFieldDouble(f, fi, std::get<double>(cell));
      }
      // No geometry is set for tables without one or rows marked NoGeometry, so those come out
      // NULL. An empty Line on an ordinary row gives an empty linestring instead.
      if (t.HasGeometry && !r.NoGeometry) {
        OGRGeometryH g = OGR_G_CreateGeometry(t.ThreeD ? wkbLineString25D : wkbLineString);
        for (const TPoint3& p : r.Line) {
          if (t.ThreeD) OGR_G_AddPoint(g, p.x, p.y, p.z);
          else OGR_G_AddPoint_2D(g, p.x, p.y);
        }
        // The feature takes ownership of g, which is why g is never destroyed here.
        OGR_F_SetGeometryDirectly(f, g);
      }
      if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE) throw std::runtime_error("cannot add feature");
      OGR_F_Destroy(f);
    }
    if (OGR_L_CommitTransaction(layer) != OGRERR_NONE) throw std::runtime_error("cannot commit");
  }
  GDALClose(ds);
}

std::string FreshFolder(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("quillmere_conversion_tests_" + std::to_string(::getpid())) / name;
  // Removing and recreating the folder clears any files left by an earlier run in the same
  // process.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

std::string ReadFile(const std::string& fileName) {
  // Reading in binary keeps CR LF intact. A missing file yields an empty string.
  std::ifstream in(fileName, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quillmere::test
