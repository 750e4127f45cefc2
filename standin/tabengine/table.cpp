// Tables of the engine on GDAL's "MapInfo File" driver.
#include <cpl_error.h>
#include <cpl_string.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "standin/tabengine/tabengine.h"

namespace tabengine {

namespace {

struct SRS {
  OGRSpatialReferenceH h = nullptr;
  SRS() = default;
  SRS(const SRS&) = delete;
  SRS& operator=(const SRS&) = delete;
  ~SRS() {
    if (h) OSRRelease(h);
  }
};

// The reference system of a MapInfo clause, as the EPSG system it matches
// when there is one (so that the driver writes its own datum number).
bool ImportCoordSys(const std::string& clause, SRS& srs) {
  srs.h = OSRNewSpatialReference(nullptr);
  if (OSRImportFromMICoordSys(srs.h, clause.c_str()) != OGRERR_NONE) return false;
  int count = 0;
  int* confidence = nullptr;
  OGRSpatialReferenceH* matches = OSRFindMatches(srs.h, nullptr, &count, &confidence);
  if (count > 0 && confidence[0] >= 70) {
    const char* authority = OSRGetAuthorityName(matches[0], nullptr);
    const char* code = OSRGetAuthorityCode(matches[0], nullptr);
    if (authority && code && std::strcmp(authority, "EPSG") == 0) {
      OGRSpatialReferenceH epsg = OSRNewSpatialReference(nullptr);
      if (OSRImportFromEPSG(epsg, std::atoi(code)) == OGRERR_NONE) {
        OSRRelease(srs.h);
        srs.h = epsg;
      } else {
        OSRRelease(epsg);
      }
    }
  }
  OSRFreeSRSArray(matches);
  CPLFree(confidence);
  OSRSetAxisMappingStrategy(srs.h, OAMS_TRADITIONAL_GIS_ORDER);
  return true;
}

// Bounds of the table's integer coordinate space.  A projected system takes
// the box of its area of use, projected and widened by a quarter on every
// side; a geographic one the whole globe.  Narrow bounds keep fine
// coordinates: the driver spreads 2^32 steps over them.
std::optional<OGREnvelope> ProjectionBounds(OGRSpatialReferenceH srs) {
  OGREnvelope box;
  if (OSRIsGeographic(srs)) {
    box.MinX = -180, box.MinY = -90, box.MaxX = 180, box.MaxY = 90;
    return box;
  }
  double west, south, east, north;
  const char* name = nullptr;
  if (!OSRIsProjected(srs) || !OSRGetAreaOfUse(srs, &west, &south, &east, &north, &name) || west > east)
    return std::nullopt;
  OGRSpatialReferenceH geographic = OSRCloneGeogCS(srs);
  OSRSetAxisMappingStrategy(geographic, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(geographic, srs);
  OSRRelease(geographic);
  if (!transform) return std::nullopt;
  const int steps = 20;
  std::vector<double> x, y;
  for (int i = 0; i <= steps; ++i) {
    for (int j = 0; j <= steps; ++j) {
      x.push_back(west + (east - west) * i / steps);
      y.push_back(south + (north - south) * j / steps);
    }
  }
  std::vector<int> ok(x.size());
  OCTTransformEx(transform, static_cast<int>(x.size()), x.data(), y.data(), nullptr, ok.data());
  OCTDestroyCoordinateTransformation(transform);
  bool any = false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (!ok[i] || !std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    if (!any) box.MinX = box.MaxX = x[i], box.MinY = box.MaxY = y[i];
    box.MinX = std::min(box.MinX, x[i]), box.MaxX = std::max(box.MaxX, x[i]);
    box.MinY = std::min(box.MinY, y[i]), box.MaxY = std::max(box.MaxY, y[i]);
    any = true;
  }
  if (!any) return std::nullopt;
  double margin = std::max(box.MaxX - box.MinX, box.MaxY - box.MinY) / 4;
  box.MinX = std::floor(box.MinX - margin), box.MinY = std::floor(box.MinY - margin);
  box.MaxX = std::ceil(box.MaxX + margin), box.MaxY = std::ceil(box.MaxY + margin);
  return box;
}

std::string Text(double v) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

bool ValidColumn(const Column& c) {
  switch (c.type) {
    case ColumnType::Char:
      return c.width >= 1 && c.width <= 254;
    case ColumnType::Decimal:
      return c.width >= 1 && c.width <= 20 && c.decimals <= 16 && c.decimals < c.width;
    case ColumnType::Integer: case ColumnType::SmallInt: case ColumnType::Float: case ColumnType::Date:
    case ColumnType::Logical: case ColumnType::Time: case ColumnType::DateTime: case ColumnType::Integer64:
      return true;
  }
  return false;
}

bool ValidColumns(const std::vector<Column>& columns) {
  if (!NamesGivenOnce(columns)) return false;
  for (const Column& c : columns)
    if (!ValidColumn(c)) return false;
  return true;
}

// The layer field of one column, as the driver can hold it: SmallInt as
// Integer, Logical as a one-character "T"/"F", Integer64 as its decimal text.
OGRFieldDefnH FieldFor(const Column& c, const std::string& name) {
  OGRFieldType type = OFTString;
  int width = 0, precision = 0;
  switch (c.type) {
    case ColumnType::Char: width = static_cast<int>(c.width); break;
    case ColumnType::Integer: case ColumnType::SmallInt: type = OFTInteger; break;
    case ColumnType::Decimal:
      type = OFTReal, width = static_cast<int>(c.width), precision = static_cast<int>(c.decimals);
      break;
    case ColumnType::Float: type = OFTReal; break;
    case ColumnType::Date: type = OFTDate; break;
    case ColumnType::Logical: width = 1; break;
    case ColumnType::Time: type = OFTTime; break;
    case ColumnType::DateTime: type = OFTDateTime; break;
    case ColumnType::Integer64: width = 20; break;
  }
  OGRFieldDefnH field = OGR_Fld_Create(name.c_str(), type);
  OGR_Fld_SetWidth(field, width);
  OGR_Fld_SetPrecision(field, precision);
  return field;
}

bool EndsWithTab(const std::string& path) {
  if (path.size() < 5) return false;
  return LowerAscii(path.substr(path.size() - 4)) == ".tab";
}

}  // namespace

namespace {

thread_local GDALFailure gdalFailure;
thread_local int quietDepth = 0;

// Says nothing, and keeps what the first failure was: the system's error is
// read before anything else can change it.
void CPL_STDCALL RecordFailure(CPLErr level, CPLErrorNum, const char* message) {
  const int error = errno;
  if (level < CE_Failure) return;
  if (!gdalFailure.seen) {
    gdalFailure.seen = true;
    gdalFailure.error = error;
  }
  if (message) gdalFailure.messages += std::string(gdalFailure.messages.empty() ? "" : "; ") + message;
}

}  // namespace

const GDALFailure& LastGDALFailure() { return gdalFailure; }

QuietGDAL::QuietGDAL() {
  if (quietDepth++ == 0) gdalFailure = GDALFailure();
  CPLPushErrorHandler(RecordFailure);
  CPLErrorReset();
}

QuietGDAL::~QuietGDAL() {
  CPLErrorReset();
  CPLPopErrorHandler();
  --quietDepth;
}

namespace {

// text with every name that BufferedName gave written as the file's own.
std::string Unbuffered(std::string text) {
  const std::string prefix = BufferedName("");
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) text.erase(at, prefix.size());
  return text;
}

}  // namespace

void Table::NoteFailure() {
  if (failure.empty()) failure = FailureCause();
}

std::string Table::FailureCause() const {
  const GDALFailure& f = LastGDALFailure();
  if (!f.seen) return {};
  // The driver names the part of a row it failed to write: the attributes
  // live in the .dat, the geometry in the .map.  The part it names first
  // failed first, with the system's error kept.
  const size_t attributes = f.messages.find("attributes"), geometry = f.messages.find("geometry");
  std::string file = path;
  if (attributes != std::string::npos && (geometry == std::string::npos || attributes < geometry))
    file = Stem() + ".dat";
  else if (geometry != std::string::npos)
    file = Stem() + ".map";
  if (f.error != 0) return "Stream write error in file \"" + file + "\". " + std::strerror(f.error);
  return "GDAL could not write \"" + file + "\": " + Unbuffered(f.messages);
}

Table::~Table() {
  Close();
  if (encoder) ucnv_close(encoder);
}

namespace {

uint32_t Get(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void Put(unsigned char* p, int bytes, uint32_t v) {
  for (int i = 0; i < bytes; ++i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}

// The definition line of each column in the .tab, after its "Fields" line,
// with SmallInt and Logical named as such: the driver wrote them as Integer
// and Char (1).
bool RetypeDefinition(std::string& tab, const std::vector<Column>& columns) {
  size_t at = tab.find("\n  Fields ");
  if (at == std::string::npos) return columns.empty();
  at = tab.find('\n', at + 1);
  for (const Column& c : columns) {
    if (at == std::string::npos) return false;
    const size_t begin = at + 1;
    at = tab.find('\n', begin);
    size_t end = at == std::string::npos ? tab.size() : at;
    if (end > begin && tab[end - 1] == '\r') --end;
    const char* from = c.type == ColumnType::SmallInt ? " Integer ;" : c.type == ColumnType::Logical ? " Char (1) ;" : nullptr;
    if (!from) continue;
    const std::string_view line(tab.data() + begin, end - begin);
    const size_t n = std::strlen(from);
    if (line.size() < n || line.substr(line.size() - n) != from) return false;
    const std::string to = c.type == ColumnType::SmallInt ? " SmallInt ;" : " Logical ;";
    tab.replace(end - n, n, to);
    if (at != std::string::npos) at += to.size() - n;
  }
  return true;
}

}  // namespace

// The rows on their way to the driver, and the thread that writes them.
// Rows are handed over in batches, so that the two threads meet once a
// batch rather than once a row.
struct Table::Writer {
  static constexpr size_t kBatch = 64;
  static constexpr size_t kBatchesAhead = 4;
  std::vector<OGRFeatureH> filling;  // the caller's, not yet handed over
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::vector<OGRFeatureH>> batches;
  // Rows written, given back to the caller: their memory goes back to the
  // heap of the thread that took it, which spares both threads a shared lock.
  std::vector<OGRFeatureH> written;
  std::vector<OGRFeatureH> spare;  // the caller's: written rows kept for ReusedFeature
  bool busy = false;                     // a batch is being written
  std::atomic<bool> unanswered = false;  // a row failed, and no call has said so yet
  std::string cause;                     // why it failed, as far as the driver says
  bool stop = false;
  // None when the system gave no thread: the caller then writes each batch
  // itself as it hands it over.
  std::thread thread;
};

namespace {

std::atomic<int> refusedStarts = 0;

}  // namespace

void FailWriterThreadStarts(int count) { refusedStarts = count; }

bool Table::Fail(const std::string& file, int error) {
  closeFailed = true;
  if (failure.empty())
    failure = "Stream write error in file \"" + file + "\". " + std::strerror(error != 0 ? error : EIO);
  return false;
}

// The .dat is a dBASE table whose fields the .tab types: each row holds a
// SmallInt as a 2-byte integer and a Logical as one byte, 1 or 0.  The
// driver wrote them as a 4-byte integer and a "T" or "F": the rows are
// rewritten in place, each as long as or shorter than before.
bool Table::RetypeData() {
  bool any = false;
  for (const Column& c : columns) any = any || c.type == ColumnType::SmallInt || c.type == ColumnType::Logical;
  if (!any) return true;
  std::string dat = Stem() + ".dat";
  const int fd = ::open(dat.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Fail(dat, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  auto readAt = [&](void* p, size_t n, off_t at) {
    const ssize_t got = ::pread(fd, p, n, at);
    if (got == static_cast<ssize_t>(n)) return true;
    return Fail(dat, got < 0 ? errno : EIO);
  };
  auto writeAt = [&](const void* p, size_t n, off_t at) {
    const ssize_t put = ::pwrite(fd, p, n, at);
    if (put == static_cast<ssize_t>(n)) return true;
    return Fail(dat, put < 0 ? errno : ENOSPC);
  };
  std::vector<unsigned char> header(32 + 32 * columns.size());
  if (!readAt(header.data(), header.size(), 0)) return false;
  const uint32_t rows = Get(&header[4], 4);
  const uint32_t headerLength = Get(&header[8], 2);
  const uint32_t oldLength = Get(&header[10], 2);
  if (header[0] != 0x03 || headerLength < header.size()) return Fail(dat, EINVAL);
  // Where each field lies in the old row and in the new one.
  struct Move {
    uint32_t from, to, width;
    ColumnType type;
  };
  std::vector<Move> moves;
  uint32_t from = 1, to = 1;
  for (size_t i = 0; i < columns.size(); ++i) {
    unsigned char* d = &header[32 + 32 * i];
    const uint32_t width = d[16];
    uint32_t now = width;
    if (columns[i].type == ColumnType::SmallInt) {
      if (width != 4) return Fail(dat, EINVAL);
      now = 2;
    } else if (columns[i].type == ColumnType::Logical) {
      if (width != 1) return Fail(dat, EINVAL);
      d[11] = 'L';
    }
    d[16] = static_cast<unsigned char>(now);
    moves.push_back({from, to, now, columns[i].type});
    from += width;
    to += now;
  }
  if (from != oldLength) return Fail(dat, EINVAL);
  const uint32_t newLength = to;
  Put(&header[10], 2, newLength);
  std::vector<unsigned char> in, out;
  const uint32_t batch = std::max<uint32_t>(1, (1u << 16) / oldLength);
  for (uint32_t r = 0; r < rows; r += batch) {
    const uint32_t n = std::min(batch, rows - r);
    in.resize(static_cast<size_t>(n) * oldLength);
    out.resize(static_cast<size_t>(n) * newLength);
    if (!readAt(in.data(), in.size(), headerLength + static_cast<off_t>(r) * oldLength)) return false;
    for (uint32_t k = 0; k < n; ++k) {
      const unsigned char* a = &in[static_cast<size_t>(k) * oldLength];
      unsigned char* b = &out[static_cast<size_t>(k) * newLength];
      b[0] = a[0];
      for (const Move& m : moves) {
        if (m.type == ColumnType::Logical)
          b[m.to] = a[m.from] == 'T' ? 1 : 0;
        else
          std::memcpy(b + m.to, a + m.from, m.width);  // a SmallInt: the low half, in range
      }
    }
    if (!writeAt(out.data(), out.size(), headerLength + static_cast<off_t>(r) * newLength)) return false;
  }
  // The end-of-file mark follows the last row, as before.
  const off_t end = headerLength + static_cast<off_t>(rows) * newLength;
  const unsigned char eof = 0x1A;
  if (!writeAt(header.data(), header.size(), 0) || !writeAt(&eof, 1, end)) return false;
  if (::ftruncate(fd, end + 1) != 0) return Fail(dat, errno);
  return true;
}

bool Table::Close() {
  if (!dataset) return !closeFailed;
  if (writer) {
    // A row that could not be written, and that no call has answered yet,
    // spoils the table.
    if (!Flush()) closeFailed = true;
    {
      std::lock_guard<std::mutex> guard(writer->lock);
      writer->stop = true;
    }
    writer->changed.notify_all();
    if (writer->thread.joinable()) writer->thread.join();
    for (OGRFeatureH row : writer->spare) OGR_F_Destroy(row);
    writer.reset();
  }
  {
    // The driver reports a failed write of its files only through GDAL's
    // error state.
    QuietGDAL quiet;
    GDALClose(dataset);
    if (CPLGetLastErrorType() >= CE_Failure) {
      closeFailed = true;
      NoteFailure();
    }
  }
  // The last pages of the files go to disk when GDAL closes them, and GDAL
  // does not look at the answer.
  if (const WriteFailure late = TakeWriteFailure(Stem()); late.error != 0)
    Fail(late.file, late.error);
  dataset = nullptr;
  layer = nullptr;
  // The driver writes the texts as we give them (already in the table's
  // code page) and calls that character set "Neutral"; name the real one.
  // A header that cannot be read back was not written.
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  std::string tab(ec ? 0 : static_cast<size_t>(size), '\0');
  std::ifstream in(path, std::ios::binary);
  if (ec || tab.empty() || !in.read(tab.data(), static_cast<std::streamsize>(tab.size()))) {
    if (failure.empty()) failure = "The table's header \"" + path + "\" was not written";
    closeFailed = true;
    return false;
  }
  in.close();
  const std::string original = tab;
  const std::string name = charset->name;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"!charset Neutral", "!charset " + name},
                                 {"Charset \"Neutral\"", "Charset \"" + name + "\""}}) {
    size_t at = tab.find(from);
    if (at == std::string::npos) continue;
    tab.replace(at, from.size(), to);
  }
  if (!closeFailed && !RetypeDefinition(tab, columns)) Fail(path, EINVAL);
  if (!closeFailed) RetypeData();
  if (tab != original) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << tab;
    out.close();
    if (!out) Fail(path, errno);
  }
  return !closeFailed;
}

std::shared_ptr<Table> CreateTable(const TableSpec& spec) {
  QuietGDAL quiet;
  RegisterDrivers();
  auto table = std::make_shared<Table>();
  table->path = spec.path;
  if (!EndsWithTab(table->path) || !ValidColumns(spec.columns) || spec.blockSize < 0 ||
      !table->SetCharset(spec.charset))
    return nullptr;

  SRS srs;
  if (spec.coordSys) {
    if (!ImportCoordSys(*spec.coordSys, srs)) return nullptr;
    table->hasGeometry = true;
    table->bounds = spec.bounds ? spec.bounds : ProjectionBounds(srs.h);
  }

  GDALDriverH driver = GDALGetDriverByName("MapInfo File");
  if (!driver) return nullptr;
  CPLStringList datasetOptions;
  if (spec.blockSize) datasetOptions.SetNameValue("BLOCKSIZE", std::to_string(spec.blockSize).c_str());
  // A failure left from an earlier table of these files is not this one's.
  TakeWriteFailure(table->Stem());
  table->dataset =
      GDALCreate(driver, BufferedName(table->path).c_str(), 0, 0, 0, GDT_Unknown, datasetOptions.List());
  if (!table->dataset) return nullptr;
  CPLStringList layerOptions;
  layerOptions.SetNameValue("ENCODING", "");
  if (table->bounds) {
    const OGREnvelope& b = *table->bounds;
    std::string text = Text(b.MinX) + "," + Text(b.MinY) + "," + Text(b.MaxX) + "," + Text(b.MaxY);
    layerOptions.SetNameValue("BOUNDS", text.c_str());
  }
  std::string layerName = Utf16ToUtf8(spec.layerName);
  table->layer = GDALDatasetCreateLayer(table->dataset, layerName.c_str(), srs.h,
                                        table->hasGeometry ? wkbUnknown : wkbNone, layerOptions.List());
  if (!table->layer) return nullptr;
  for (const Column& c : spec.columns)
    if (!table->AddColumn(c)) return nullptr;
  return table;
}

bool Table::SetCharset(const Charset* c) {
  if (!c) return false;
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(c->converter, &error);
  if (U_FAILURE(error) || !converter) return false;
  // A character the code page lacks becomes "?", as in every other output
  // in a code page.
  ucnv_setSubstChars(converter, "?", 1, &error);
  if (U_FAILURE(error)) {
    ucnv_close(converter);
    return false;
  }
  if (encoder) ucnv_close(encoder);
  encoder = converter;
  charset = c;
  std::u16string ascii(128, u'\0');
  std::string bytes;
  for (size_t i = 0; i < ascii.size(); ++i) ascii[i] = static_cast<char16_t>(i);
  asciiAsIs = EncodeText(encoder, ascii, bytes) && bytes.size() == ascii.size();
  for (size_t i = 0; asciiAsIs && i < bytes.size(); ++i) asciiAsIs = bytes[i] == static_cast<char>(i);
  return true;
}

bool Table::AddColumn(const Column& c) {
  if (!layer || !ValidColumn(c) || c.name.empty()) return false;
  for (const Column& other : columns)
    if (SameName(other.name, c.name)) return false;
  QuietGDAL quiet;
  std::string name;
  if (!EncodeText(encoder, c.name, name) || name.empty() || name.find('\0') != std::string::npos) return false;
  OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
  OGRFieldDefnH field = FieldFor(c, name);
  int before = OGR_FD_GetFieldCount(definition);
  OGRErr result = OGR_L_CreateField(layer, field, TRUE);
  OGR_Fld_Destroy(field);
  if (result != OGRERR_NONE || OGR_FD_GetFieldCount(definition) != before + 1 ||
      before != static_cast<int>(columns.size()))
    return false;
  columns.push_back(c);
  return true;
}

namespace {

bool ValidDate(const DateTime& d) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > kDays[d.month - 1])
    return false;
  bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  return !(d.month == 2 && d.day == 29 && !leap);
}

bool ValidTime(const DateTime& t) {
  return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59 &&
         t.millisecond >= 0 && t.millisecond <= 999;
}

// A Decimal value must fit the column's width once rounded to its decimals.
bool FitsDecimal(double v, const Column& c) {
  // Room for the digits before the point: then a value below the largest
  // number of that many digits, less the most that rounding adds, fits.
  static const double kPowerOfTen[] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9, 1e10,
                                       1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};
  const int room = static_cast<int>(c.width) - (c.decimals > 0 ? static_cast<int>(c.decimals) + 1 : 0) -
                   (std::signbit(v) ? 1 : 0);
  if (room >= 1 && room <= 20 && std::fabs(v) < kPowerOfTen[room] - 1) return true;
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed,
                                 static_cast<int>(c.decimals));
  return ec == std::errc() && static_cast<size_t>(end - buffer) <= c.width;
}

bool Within(const OGREnvelope& e, const std::optional<OGREnvelope>& bounds) {
  if (!std::isfinite(e.MinX) || !std::isfinite(e.MinY) || !std::isfinite(e.MaxX) || !std::isfinite(e.MaxY))
    return false;
  return !bounds || (e.MinX >= bounds->MinX && e.MinY >= bounds->MinY && e.MaxX <= bounds->MaxX &&
                     e.MaxY <= bounds->MaxY);
}

}  // namespace

OGRFeatureH Table::NewFeature() const { return layer ? OGR_F_Create(OGR_L_GetLayerDefn(layer)) : nullptr; }

bool Table::SetGeometry(OGRFeatureH f, OGRGeometryH geometry) {
  if (geometry) {
    OGREnvelope envelope;
    OGR_G_GetEnvelope(geometry, &envelope);
    if (!hasGeometry || !Within(envelope, bounds)) {
      OGR_G_DestroyGeometry(geometry);
      return false;
    }
  }
  OGR_F_SetGeometryDirectly(f, geometry);
  return true;
}

bool Table::EncodeWithin(std::u16string_view text, size_t limit, std::string& bytes) {
  if (asciiAsIs) {
    size_t i = 0;
    while (i < text.size() && text[i] < 0x80) ++i;
    if (i == text.size()) {
      // One byte a character: the cut falls after a whole one anywhere.
      bytes.resize(std::min(text.size(), limit));
      for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(text[k]);
      return true;
    }
  }
  return EncodeTextWithin(encoder, text, limit, bytes);
}

bool Table::SetField(OGRFeatureH f, size_t column, const Value& v) {
  if (column >= columns.size()) return false;
  const Column& c = columns[column];
  const int field = static_cast<int>(column);
  switch (c.type) {
    case ColumnType::Char:
      if (v.kind != Value::Text || !EncodeWithin(v.text, c.width, scratch) || scratch.find('\0') != std::string::npos)
        return false;
      OGR_F_SetFieldString(f, field, scratch.c_str());
      return true;
    case ColumnType::Integer:
    case ColumnType::SmallInt: {
      int64_t lo = c.type == ColumnType::SmallInt ? INT16_MIN : INT32_MIN;
      int64_t hi = c.type == ColumnType::SmallInt ? INT16_MAX : INT32_MAX;
      if (v.kind != Value::Integer || v.integer < lo || v.integer > hi) return false;
      OGR_F_SetFieldInteger(f, field, static_cast<int>(v.integer));
      return true;
    }
    case ColumnType::Integer64: {
      if (v.kind != Value::Integer) return false;
      char text[24];
      auto [end, ec] = std::to_chars(text, text + sizeof text - 1, v.integer);
      *end = '\0';
      OGR_F_SetFieldString(f, field, text);
      return true;
    }
    case ColumnType::Decimal:
    case ColumnType::Float: {
      if (v.kind != Value::Double && v.kind != Value::Integer) return false;
      double d = v.kind == Value::Double ? v.number : static_cast<double>(v.integer);
      if (!std::isfinite(d) || (c.type == ColumnType::Decimal && !FitsDecimal(d, c))) return false;
      OGR_F_SetFieldDouble(f, field, d);
      return true;
    }
    case ColumnType::Logical:
      if (v.kind != Value::Boolean) return false;
      OGR_F_SetFieldString(f, field, v.boolean ? "T" : "F");
      return true;
    case ColumnType::Date:
      if (v.kind != Value::Date || !ValidDate(v.when)) return false;
      OGR_F_SetFieldDateTimeEx(f, field, v.when.year, v.when.month, v.when.day, 0, 0, 0, 0);
      return true;
    case ColumnType::Time:
      if (v.kind != Value::Time || !ValidTime(v.when)) return false;
      OGR_F_SetFieldDateTimeEx(f, field, 0, 0, 0, v.when.hour, v.when.minute,
                               static_cast<float>(v.when.second + v.when.millisecond / 1000.0), 0);
      return true;
    case ColumnType::DateTime:
      if (v.kind != Value::DateTime || !ValidDate(v.when) || !ValidTime(v.when)) return false;
      OGR_F_SetFieldDateTimeEx(f, field, v.when.year, v.when.month, v.when.day, v.when.hour, v.when.minute,
                               static_cast<float>(v.when.second + v.when.millisecond / 1000.0), 0);
      return true;
  }
  return false;
}

namespace {

std::optional<std::string> Ascii(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c > 127) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

template <typename Number>
bool Whole(std::string_view s, Number& n) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

bool Digits(std::string_view s, size_t from, size_t count, int32_t& n) {
  if (from + count > s.size()) return false;
  n = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    n = n * 10 + (s[i] - '0');
  }
  return true;
}

// hhmmss or hhmmsszzz from position from on, to the end of s.
bool TimeParts(std::string_view s, size_t from, DateTime& t) {
  const size_t n = s.size() - from;
  if (n != 6 && n != 9) return false;
  if (!Digits(s, from, 2, t.hour) || !Digits(s, from + 2, 2, t.minute) || !Digits(s, from + 4, 2, t.second))
    return false;
  t.millisecond = 0;
  return n == 6 || Digits(s, from + 6, 3, t.millisecond);
}

}  // namespace

bool Table::SetFieldFromText(OGRFeatureH f, size_t column, std::u16string_view text) {
  if (column >= columns.size()) return false;
  Value v;
  const ColumnType type = columns[column].type;
  if (type == ColumnType::Char) {
    v.kind = Value::Text;
    v.text = text;
    return SetField(f, column, v);
  }
  std::optional<std::string> ascii = Ascii(text);
  if (!ascii) return false;
  std::string_view s = Trim(*ascii);
  if (s.empty()) {
    OGR_F_UnsetField(f, static_cast<int>(column));
    return true;
  }
  switch (type) {
    case ColumnType::Integer: case ColumnType::SmallInt: case ColumnType::Integer64:
      v.kind = Value::Integer;
      if (!Whole(s, v.integer)) return false;
      break;
    case ColumnType::Decimal: case ColumnType::Float:
      v.kind = Value::Double;
      if (!Whole(s, v.number)) return false;
      break;
    case ColumnType::Logical:
      v.kind = Value::Boolean;
      v.boolean = s.front() == 'T' || s.front() == 'Y' || s.front() == 't' || s.front() == 'y' || s.front() == '1';
      break;
    case ColumnType::Date:
      v.kind = Value::Date;
      if (s.size() != 8 || !Digits(s, 0, 4, v.when.year) || !Digits(s, 4, 2, v.when.month) ||
          !Digits(s, 6, 2, v.when.day))
        return false;
      break;
    case ColumnType::Time:
      v.kind = Value::Time;
      if (!TimeParts(s, 0, v.when)) return false;
      break;
    case ColumnType::DateTime:
      v.kind = Value::DateTime;
      if (s.size() < 8 || !Digits(s, 0, 4, v.when.year) || !Digits(s, 4, 2, v.when.month) ||
          !Digits(s, 6, 2, v.when.day) || !TimeParts(s, 8, v.when))
        return false;
      break;
    case ColumnType::Char:
      break;
  }
  return SetField(f, column, v);
}

namespace {

// What GDAL reports while one row is written is that row's alone: on the
// caller's thread (without a writer thread) the caller's own call may have
// noted a failure before, which is neither the row's cause nor touched.
class RowFailures {
 public:
  RowFailures() : before_(std::exchange(gdalFailure, GDALFailure())) {}
  ~RowFailures() { gdalFailure = std::move(before_); }
  RowFailures(const RowFailures&) = delete;
  RowFailures& operator=(const RowFailures&) = delete;

 private:
  GDALFailure before_;
};

}  // namespace

bool Table::WriteNow(OGRFeatureH f) {
  RowFailures own;
  QuietGDAL quiet;
  OGR_F_SetFID(f, OGRNullFID);
  // A failed write of an earlier row's block may show only in the error state.
  const bool ok = OGR_L_CreateFeature(layer, f) == OGRERR_NONE && CPLGetLastErrorType() < CE_Failure;
  if (ok) return true;
  std::string cause = FailureCause();
  std::lock_guard<std::mutex> guard(writer->lock);
  if (!writer->unanswered) {
    writer->cause = std::move(cause);
    writer->unanswered.store(true, std::memory_order_release);
  }
  return false;
}

bool Table::Write(OGRFeatureH f) {
  if (!layer || !f) {
    if (f) OGR_F_Destroy(f);
    return false;
  }
  if (!writer) StartWriter();
  Writer& w = *writer;
  if (w.unanswered.load(std::memory_order_acquire)) {
    {
      std::lock_guard<std::mutex> guard(w.lock);
      Answer();
    }
    OGR_F_Destroy(f);
    return false;
  }
  w.filling.push_back(f);
  if (w.filling.size() == Writer::kBatch) HandOver();
  return true;
}

void Table::StartWriter() {
  writer = std::make_unique<Writer>();
  writer->filling.reserve(Writer::kBatch);
  try {
    if (refusedStarts.load() > 0 && refusedStarts.fetch_sub(1) > 0)
      throw std::system_error(EAGAIN, std::generic_category(), "the system gives no more threads");
    writer->thread = std::thread([this] { WriteBatches(); });
  } catch (const std::system_error&) {
    // The rows are written all the same, on the caller's thread (HandOver),
    // in the same order and with their failures answered alike.
  }
}

void Table::WriteBatches() {
  Writer& w = *writer;
  std::unique_lock<std::mutex> guard(w.lock);
  for (;;) {
    w.changed.wait(guard, [&] { return w.stop || !w.batches.empty(); });
    if (w.batches.empty()) return;
    std::vector<OGRFeatureH> batch = std::move(w.batches.front());
    w.batches.pop_front();
    w.busy = true;
    w.changed.notify_all();
    guard.unlock();
    for (OGRFeatureH row : batch) WriteNow(row);
    guard.lock();
    w.written.insert(w.written.end(), batch.begin(), batch.end());
    w.busy = false;
    w.changed.notify_all();
  }
}

void Table::HandOver() {
  Writer& w = *writer;
  if (w.filling.empty()) return;
  std::vector<OGRFeatureH> batch;
  batch.reserve(Writer::kBatch);
  batch.swap(w.filling);
  if (!w.thread.joinable()) {
    for (OGRFeatureH row : batch) WriteNow(row);
    Keep(batch);
    return;
  }
  std::vector<OGRFeatureH> written;
  {
    std::unique_lock<std::mutex> guard(w.lock);
    w.changed.wait(guard, [&] { return w.batches.size() < Writer::kBatchesAhead; });
    w.batches.push_back(std::move(batch));
    w.changed.notify_all();
    written.swap(w.written);
  }
  Keep(written);
}

void Table::Keep(std::vector<OGRFeatureH>& written) {
  std::vector<OGRFeatureH>& spare = writer->spare;
  for (OGRFeatureH row : written) {
    if (spare.size() < Writer::kBatch * (Writer::kBatchesAhead + 2)) spare.push_back(row);
    else OGR_F_Destroy(row);
  }
  written.clear();
}

OGRFeatureH Table::ReusedFeature() {
  if (!writer || writer->spare.empty()) return NewFeature();
  OGRFeatureH f = writer->spare.back();
  writer->spare.pop_back();
  return f;
}

bool Table::Flush() {
  if (!writer) return true;
  HandOver();
  Writer& w = *writer;
  std::unique_lock<std::mutex> guard(w.lock);
  w.changed.wait(guard, [&] { return w.batches.empty() && !w.busy; });
  Keep(w.written);
  if (!w.unanswered) return true;
  Answer();
  return false;
}

void Table::Answer() {
  // Each refused row's own cause, as when the driver answers at once.
  writer->unanswered = false;
  failure = std::move(writer->cause);
}

}  // namespace tabengine
