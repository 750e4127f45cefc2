/*
 * Helpers for conversion tests. They build run selections, write a fixture into a folder and run a
 * TConversionRun there, keeping either its result or the exception text. They then read the
 * outputs back: text split on CRLF, MIF column names, comma-separated values, and vector layers
 * read through GDAL. ExecuteSql edits a GeoPackage in place, also through GDAL.
 */
#include "tests/conversion/conversion_test_util.h"

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "giswriter/lumo_giswriter.h"
#include "tests/conversion/gpkg_fixture.h"

namespace quillmere::test {

// EverythingTicked starts from these values, so changing them changes both selections.
TRunSelections BareSelections() {
  TRunSelections s;
  s.OutputFormat = 0;
  s.RestrictionFormat = 1;
  s.States[2] = true;
  return s;
}

// Every field and speed is ticked, plus the first record, and restrictionFormat replaces the bare
// default of 1.
TRunSelections EverythingTicked(int restrictionFormat) {
  TRunSelections s = BareSelections();
  s.Fields.fill(true);
  s.Speeds.fill(true);
  s.Records[0] = true;
  s.RestrictionFormat = restrictionFormat;
  return s;
}

// rangeRows is not passed, so RunIn's default applies.
TRunResult RunOn(ngdgen::TFixture& fixture, TRunSelections selections, const std::string& name) {
  const std::string folder = FreshFolder(name);
  ngdgen::WriteFixture(fixture, folder);
  return RunIn(folder, std::move(selections));
}

TRunResult RunIn(const std::string& folder, TRunSelections selections, int64_t rangeRows) {
  TRunResult result;
  result.Folder = folder;
  // Input and output share one folder, so the run reads the fixture and writes its files beside
  // it.
  selections.InputFolder = selections.OutputFolder = result.Folder;
  TConversionRun run(result.Host, selections, rangeRows);
  // A thrown exception leaves Done at its initial value and puts the message in Error, so tests
  // can check failures without catching anything.
  try {
    result.Done = run.Execute();
  } catch (const std::exception& e) {
    result.Error = e.what();
  }
  return result;
}

// Only CRLF ends a line, so a bare LF stays inside the line. A trailing CRLF adds no empty line:
// for "a\r\nb\r\n", pos goes 0, 3, 6 and the result is {a, b}. An empty file gives no lines.
std::vector<std::string> FileLines(const std::string& fileName) {
  const std::string text = ReadFile(fileName);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

std::vector<std::string> MifColumns(const std::string& mifFile) {
  std::vector<std::string> names;
  const std::vector<std::string> lines = FileLines(mifFile);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Only the first "Columns N" line counts. Without one, the result is empty.
    if (lines[i].rfind("Columns ", 0) != 0) continue;
    const int n = std::stoi(lines[i].substr(8));
    for (int k = 1; k <= n && i + k < lines.size(); ++k) {
      std::string l = lines[i + k];
      // The column name is the first word after any leading spaces. If fewer than N lines follow,
      // reading stops early.
      l.erase(0, l.find_first_not_of(' '));
      names.push_back(l.substr(0, l.find(' ')));
    }
    break;
  }
  return names;
}

// Quoted values may contain commas, and a doubled quote stands for one quote: "x""y",2 gives {x"y,
// 2}. The loop runs while i equals the size, so "a," gives {a, ""} and an empty line gives one
// empty value.
std::vector<std::string> SplitValues(const std::string& line) {
  std::vector<std::string> values;
  size_t i = 0;
  while (i <= line.size()) {
    std::string v;
    if (i < line.size() && line[i] == '"') {
      for (++i; i < line.size(); ++i) {
        // A quote that is not followed by a second quote ends the value.
        if (line[i] == '"' && (i + 1 >= line.size() || line[i + 1] != '"')) break;
        if (line[i] == '"') ++i;
        v += line[i];
      }
      ++i;  // the closing quote
    } else {
      while (i < line.size() && line[i] != ',') v += line[i++];
    }
    values.push_back(v);
    ++i;  // the comma
  }
  return values;
}

void ExecuteSql(const std::string& fileName, const std::string& sql) {
  // Through GDAL, which provides the functions that a GeoPackage's triggers call.
  GDALAllRegister();
  GDALDatasetH ds = GDALOpenEx(fileName.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
  if (!ds) throw std::runtime_error("cannot open " + fileName);
  // Resetting first means only errors raised by this statement decide whether to throw.
  CPLErrorReset();
  OGRLayerH result = GDALDatasetExecuteSQL(ds, sql.c_str(), nullptr, nullptr);
  if (result) GDALDatasetReleaseResultSet(ds, result);
  // The error is read before GDALClose so that anything raised during the close cannot replace it.
  const bool failed = CPLGetLastErrorType() == CE_Failure;
  const std::string message = CPLGetLastErrorMsg();
  GDALClose(ds);
  if (failed) throw std::runtime_error(message + " in " + sql);
}

std::vector<TFeature> ReadLayer(const std::string& fileName) {
  GDALAllRegister();
  std::vector<TFeature> features;
  // GDAL warns of the MapInfo "UTF-8" charset on every record and reads the bytes as they are.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDatasetH ds = GDALOpenEx(fileName.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  EXPECT_NE(ds, nullptr) << fileName;
  if (!ds) {
    CPLPopErrorHandler();
    return features;
  }
  OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
  OGR_L_ResetReading(layer);
  while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
    TFeature out;
    for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
      OGRFieldDefnH fd = OGR_FD_GetFieldDefn(defn, i);
      const std::string name = OGR_Fld_GetNameRef(fd);
      const OGRFieldType type = OGR_Fld_GetType(fd);
      // String fields go to Text, and every other field type goes to Number as a double.
      if (type == OFTString) out.Text[name] = OGR_F_GetFieldAsString(f, i);
      else out.Number[name] = OGR_F_GetFieldAsDouble(f, i);
    }
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    // A multiline with exactly one part is unwrapped so that its points are read. Any other multi
    // geometry yields no points.
    if (g && wkbFlatten(OGR_G_GetGeometryType(g)) == wkbMultiLineString && OGR_G_GetGeometryCount(g) == 1)
      g = OGR_G_GetGeometryRef(g, 0);
    if (g)
      for (int k = 0; k < OGR_G_GetPointCount(g); ++k) out.Points.emplace_back(OGR_G_GetX(g, k), OGR_G_GetY(g, k));
    features.push_back(std::move(out));
    OGR_F_Destroy(f);
  }
  GDALClose(ds);
  // This pop matches the push, just as the early return does.
  CPLPopErrorHandler();
  return features;
}

void LoadEfal() {
  // The EFAL libraries are loaded from an efal folder beside the running test binary, located
  // through /proc/self/exe.
  lumo::TGISWriter::EFAL_Load(std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/efal/");
}

}  // namespace quillmere::test
