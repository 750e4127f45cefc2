// Small GeoPackage inputs written with GDAL, shaped per test.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillmere::test {

enum class TColType { Text, Integer, Real };

struct TCol {
  std::string Name;
  TColType Type = TColType::Text;
};

// One cell: NULL, text, whole number or real.
using TCell = std::variant<std::monostate, std::string, long long, double>;

struct TPoint3 {
  double x, y, z;
};

struct TRow {
  std::vector<TCell> Cells;            // in column order
  std::vector<TPoint3> Line;           // the geometry; empty with NoGeometry gives NULL
  bool NoGeometry = false;
};

struct TTable {
  std::string Name;
  std::vector<TCol> Cols;
  std::vector<TRow> Rows;
  bool HasGeometry = true;
  bool ThreeD = false;  // LINESTRING Z in EPSG:7405, else LINESTRING in EPSG:27700
};

// Writes the tables into one GeoPackage file (replacing it).
void WriteGeoPackage(const std::string& fileName, const std::vector<TTable>& tables);

// A fresh empty folder under the test temp area, ending with '/'.
std::string FreshFolder(const std::string& name);

std::string ReadFile(const std::string& fileName);

}  // namespace quillmere::test
