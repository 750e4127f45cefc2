// Fixtures: folders of NGD files described record by record.
#include <cstdio>
#include <stdexcept>

#include <cpl_error.h>
#include <gdal_priv.h>

#include "tools/ngd_generator.h"
#include "tools/ngd_tables.h"

namespace quillmere::ngdgen {

using namespace detail;

// Copies the eight fixed header bytes, then writes a WKB line string: byte order 1, type 2, the
// point count, and x then y of each vertex as 8 raw bytes. z is never written. Values are copied
// in host byte order, so the data matches its byte-order byte only on a little-endian host.
std::vector<std::uint8_t> LineBlob(const std::vector<TVertex>& points) {
  std::vector<std::uint8_t> b = {'G', 'P', 0, 1, 0x34, 0x6C, 0, 0};  // no envelope; srs 27700
  auto put = [&b](const void* value, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(value);
    b.insert(b.end(), p, p + size);  // little-endian hosts
  };
  const std::uint8_t order = 1;
  const std::uint32_t type = 2, count = static_cast<std::uint32_t>(points.size());
  put(&order, 1);
  put(&type, 4);
  put(&count, 4);
  for (const TVertex& v : points) {
    put(&v.x, 8);
    put(&v.y, 8);
  }
  return b;
}

// The unit is chosen by substring, so "Maximum Total Weight" gives "t" and "Maximum Height" gives
// "m". The single reference holds only the link osid; WriteTable fills in its sequence and
// restriction id.
TRestriction VehicleRestriction(const std::string& linkOsid, const std::string& restriction, double value) {
  TRestriction r;
  r.description = "Restriction For Vehicles";
  r.restriction = restriction;
  r.measure1_value = value;
  r.measure1_unitofmeasure.emplace(restriction.find("Weight") != std::string::npos ? "t" : "m");
  r.refs.push_back({});
  r.refs.back().networkreferenceid = linkOsid;
  return r;
}

// Both measures are NULL. References keep the order of linkOsids, so three links get sequences 1,
// 2 and 3 when written; an empty list gives a restriction with no references.
TRestriction TurnRestriction(const std::string& restriction, const std::vector<std::string>& linkOsids) {
  TRestriction r;
  r.description = "Turn Restriction";
  r.restriction = restriction;
  r.measure1_value.reset();
  r.measure1_unitofmeasure.reset();
  for (const std::string& osid : linkOsids) {
    r.refs.push_back({});
    r.refs.back().networkreferenceid = osid;
  }
  return r;
}

namespace {

// A blob to put in place of the one GDAL wrote.
struct TRawBlob {
  std::string Table;
  // The row's fid, index + 1, as TTableWriter::Begin sets it.
  std::int64_t Fid;
  // Points into the fixture's row, which outlives the write.
  const std::vector<std::uint8_t>* Bytes;
};

// Gives each record with an empty osid the value GeneratedOsid makes for its table and position;
// osids already set are kept. The toid is filled only for row types that have one, which excludes
// TSpeedRow.
template <class T>
void FillIds(std::vector<T>& rows, TNgdFile file) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].osid.empty()) rows[i].osid = GeneratedOsid(file, i);
    if constexpr (requires { rows[i].toid; }) {
      if (rows[i].toid.empty()) rows[i].toid = GeneratedToid(file, i, 0);
    }
  }
}

// Writes one file in order: the main table row by row, then, for restrictions, their references
// into the second table, then the commit, and only after that the SQL patches for raw geometry
// blobs.
template <class T, class WriteRow>
void WriteTable(const TFixture& f, const std::string& folder, TNgdFile file, const std::vector<T>& rows,
                WriteRow writeRow) {
  std::vector<TRawBlob> raw;
  std::string path;
  PrepareFile(folder, file, path);
  TGpkgFile gpkg(path);
  {
    const auto omitted = f.OmitColumns.find(file);
    auto table = OpenTable(gpkg, file, f.Crs, f.RoadSchema,
                           omitted == f.OmitColumns.end() ? std::set<std::string>{} : omitted->second);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Row i gets fid i + 1 and filler seeded from its position and file, so the same fixture
      // always gives the same filler.
      table->Begin(static_cast<std::int64_t>(i), Mix(i, static_cast<std::uint64_t>(file)));
      writeRow(*table, rows[i]);
      table->End();
      if (!rows[i].geometry.RawBlob.empty())
        raw.push_back({TableName(file), static_cast<std::int64_t>(i) + 1, &rows[i].geometry.RawBlob});
    }
  }
  if constexpr (std::is_same_v<T, TRestriction>) {
    auto refs = OpenNetworkRefTable(gpkg);
    // n runs across all restrictions, so reference rows are numbered in one sequence without gaps.
    std::int64_t n = 0;
    for (const TRestriction& r : rows) {
      for (std::size_t k = 0; k < r.refs.size(); ++k) {
        TNetworkRef ref = r.refs[k];
        // Empty values are derived here: the k-th reference gets sequence k + 1, and restrictionid
        // becomes the restriction's osid, which FillIds has already set.
        if (!ref.roadlinksequence) ref.roadlinksequence = static_cast<std::int64_t>(k) + 1;
        if (!ref.restrictionid) ref.restrictionid = r.osid;
        refs->Begin(n, Mix(static_cast<std::uint64_t>(n), 0x4EF));
        WriteNetworkRef(*refs, ref);
        refs->End();
        ++n;
      }
    }
  }
  // Commits the rows; the raw blobs are then written into the committed file.
  gpkg.Close();
  if (raw.empty()) return;

  // Reopen through GDAL so that the spatial-index triggers find their functions.
  GDALDataset* ds = static_cast<GDALDataset*>(
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
  if (!ds) throw std::runtime_error("Cannot reopen " + path);
  CPLPushErrorHandler(CPLQuietErrorHandler);
  for (const TRawBlob& blob : raw) {
    std::string hex;
    hex.reserve(blob.Bytes->size() * 2);
    // Each byte becomes two upper-case hex digits, e.g. 10 becomes "0A", forming an SQL blob
    // literal.
    for (std::uint8_t b : *blob.Bytes) {
      char two[3];
      std::snprintf(two, sizeof two, "%02X", b);
      hex += two;
    }
    const std::string sql = "UPDATE " + blob.Table + " SET geometry = X'" + hex +
                            "' WHERE fid = " + std::to_string(blob.Fid);
    ds->ExecuteSQL(sql.c_str(), nullptr, "SQLITE");
  }
  CPLPopErrorHandler();
  GDALClose(ds);
}

}  // namespace

// Fills ids in every table, including omitted ones, before anything is written, so references
// built with GeneratedOsid match. A file named in Omit is skipped entirely, so an existing file of
// that name in the folder is left as it is.
void WriteFixture(TFixture& f, const std::string& folder) {
  FillIds(f.RoadLinks, TNgdFile::RoadLink);
  FillIds(f.ConnectingLinks, TNgdFile::ConnectingLink);
  FillIds(f.PathLinks, TNgdFile::PathLink);
  FillIds(f.FerryLinks, TNgdFile::FerryLink);
  FillIds(f.Speeds, TNgdFile::Speed);
  FillIds(f.Restrictions, TNgdFile::Restriction);

  const auto wanted = [&](TNgdFile file) { return !f.Omit.contains(file); };
  if (wanted(TNgdFile::RoadLink))
    WriteTable(f, folder, TNgdFile::RoadLink, f.RoadLinks,
               [&](TTableWriter& w, const TRoadLink& r) { WriteRoadLink(w, r, f.RoadSchema); });
  if (wanted(TNgdFile::ConnectingLink))
    WriteTable(f, folder, TNgdFile::ConnectingLink, f.ConnectingLinks, WriteConnectingLink);
  if (wanted(TNgdFile::PathLink)) WriteTable(f, folder, TNgdFile::PathLink, f.PathLinks, WritePathLink);
  if (wanted(TNgdFile::FerryLink))
    WriteTable(f, folder, TNgdFile::FerryLink, f.FerryLinks, WriteFerryLink);
  if (wanted(TNgdFile::Speed)) WriteTable(f, folder, TNgdFile::Speed, f.Speeds, WriteSpeedRow);
  if (wanted(TNgdFile::Restriction))
    WriteTable(f, folder, TNgdFile::Restriction, f.Restrictions, WriteRestriction);
}

}  // namespace quillmere::ngdgen
