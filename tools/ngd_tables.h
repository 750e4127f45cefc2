// The inside of the generator: the column layouts of the NGD tables and the
// row writers that both the fixtures and the benchmark inputs go through.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/ngd_generator.h"

class GDALDataset;
class OGRLayer;
class OGRFeature;

namespace quillmere::ngdgen::detail {

// A small deterministic generator (splitmix64), the same on every platform.
class TRng {
 public:
  explicit TRng(std::uint64_t seed) : FState(seed) {}
  std::uint64_t Next();
  // 0 <= result < n (n > 0).
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  // lo <= result < hi.
  double Uniform(double lo, double hi);
  bool Chance(double p) { return Uniform(0, 1) < p; }

 private:
  std::uint64_t FState;
};

// Mixes values into one well-spread 64-bit key.
std::uint64_t Mix(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0);

enum class TType { Text, Int, Real, Date };

struct TColumnDef {
  std::string Name;
  TType Type;
  int Width = 0;      // text width; 0 for none
  bool Core = false;  // set by the row writer; the others are filled in
};

// The attribute columns of a table, in order (fid and geometry excluded).
std::vector<TColumnDef> Columns(TNgdFile file, TRoadSchema schema);
std::vector<TColumnDef> NetworkRefColumns();

// One GeoPackage file being written, in one transaction.
class TGpkgFile {
 public:
  explicit TGpkgFile(const std::string& path);
  ~TGpkgFile();
  TGpkgFile(const TGpkgFile&) = delete;
  TGpkgFile& operator=(const TGpkgFile&) = delete;
  GDALDataset* Dataset() { return FDataset; }
  // Commits and closes; raises when that fails.
  void Close();

 private:
  GDALDataset* FDataset = nullptr;
};

enum class TGeomKind { None, Line, MultiLine };

// Writes the rows of one table: every row starts with generated values in the
// columns that are not core, then the caller sets the core columns.
class TTableWriter {
 public:
  // Columns named in `omitted` are left out; values set for them are dropped.
  TTableWriter(TGpkgFile& file, const std::string& table, std::vector<TColumnDef> columns,
               TGeomKind geomKind, TCrs crs, const std::set<std::string>& omitted = {});
  ~TTableWriter();
  TTableWriter(const TTableWriter&) = delete;
  TTableWriter& operator=(const TTableWriter&) = delete;

  // Starts row `index` (its fid is index + 1), filling the non-core columns
  // from `fillerSeed`.
  void Begin(std::int64_t index, std::uint64_t fillerSeed);
  void Text(const char* column, const OptText& value);
  void Int(const char* column, const OptInt& value);
  void Real(const char* column, const OptReal& value);
  // Sets the geometry; an empty point list gives the default line of the row.
  void Geometry(const TGeometry& geometry);
  void Geometry(const std::vector<TVertex>& points);
  void End();

  std::int64_t Rows() const { return FRows; }

 private:
  int Index(const char* column);
  void DefaultLine(std::vector<TVertex>& points) const;

  OGRLayer* FLayer = nullptr;
  OGRFeature* FFeature = nullptr;
  std::vector<TColumnDef> FColumns;
  std::set<std::string> FOmitted;
  TGeomKind FGeomKind;
  TCrs FCrs;
  std::int64_t FIndex = 0;
  std::int64_t FRows = 0;
  int FTableNo = 0;
  std::vector<std::pair<const char*, int>> FIndexCache;
};

// Row writers shared by fixtures and benchmarks.
void WriteRoadLink(TTableWriter& w, const TRoadLink& r, TRoadSchema schema);
void WriteConnectingLink(TTableWriter& w, const TConnectingLink& r);
void WritePathLink(TTableWriter& w, const TPathLink& r);
void WriteFerryLink(TTableWriter& w, const TFerryLink& r);
void WriteSpeedRow(TTableWriter& w, const TSpeedRow& r);
void WriteRestriction(TTableWriter& w, const TRestriction& r);
void WriteNetworkRef(TTableWriter& w, const TNetworkRef& r);

// Opens the writer of a file's main table (the link, speed or restriction table).
std::unique_ptr<TTableWriter> OpenTable(TGpkgFile& file, TNgdFile kind, TCrs crs, TRoadSchema schema,
                                        const std::set<std::string>& omitted = {});
std::unique_ptr<TTableWriter> OpenNetworkRefTable(TGpkgFile& file);

// A generated toid: "osgb" and 16 digits.
std::string GeneratedToid(TNgdFile file, std::uint64_t index, std::uint64_t seed);

// Removes `path` when it exists and creates its folder; raises on failure.
void PrepareFile(const std::string& folder, TNgdFile file, std::string& path);

}  // namespace quillmere::ngdgen::detail
