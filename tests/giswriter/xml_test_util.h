// Shared pieces of the XML writer tests: one table of awkward attribute
// values, golden-file comparison and the xmllint check.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "giswriter/lumo_giswriter.h"
#include "writer_test_util.h"

namespace xmltest {

// An attribute line of the given values: every value quoted, inner quotes
// doubled.
inline std::string QuotedLine(std::initializer_list<std::string> values) {
  std::string line;
  for (const std::string& v : values) {
    if (!line.empty()) line += ',';
    line += '"';
    for (char c : v) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  return line;
}

// One record of the test table, in field order.
struct Record {
  std::string id, name, speed, opened, at, stamp, oneway, big;
  std::string Attrib() const { return QuotedLine({id, name, speed, opened, at, stamp, oneway, big}); }
};

// Markup characters, control characters, non-Latin text, dates of the wrong
// length and a date that holds markup.
inline const std::vector<Record>& Records() {
  static const std::vector<Record> records = {
      {"1", "Caf\xC3\xA9 <&> \"q\" 'a'", "48.25", "20240131", "235959123", "20240131235959123", "T",
       "9007199254740993"},
      {"2",
       "\xCE\xB1\xCE\xB2\xCE\xB3 \xE6\x9D\xB1\xE4\xBA\xAC \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
       "0", "", "12", "2024", "n", "-1"},
      {"3", "ctl\x01\x08\x0B\x0C\x1F|\xEF\xBF\xBE|\xFF|]]> </Placemark> <![CDATA[", "-3.5", "20<&>131",
       "23<5>9123", "2024013123595912&", "", "0"},
  };
  return records;
}

// Declares the eight fields of the test table.
inline void AddTestFields(lumo::TGISWriter& w) {
  w.AddField("ID", lumo::gfInteger, 0, 0);
  w.AddField("Name", lumo::gfChar, 60, 0);
  w.AddField("Speed", lumo::gfDecimal, 8, 2);
  w.AddField("Opened", lumo::gfDate, 0, 0);
  w.AddField("At", lumo::gfTime, 0, 0);
  w.AddField("Stamp", lumo::gfDateTime, 0, 0);
  w.AddField("Oneway", lumo::gfLogical, 0, 0);
  w.AddField("Big", lumo::gfInt64, 0, 0);
}

// Compares each written file with its golden copy; with GISWRITER_UPDATE_GOLDEN
// set, refreshes the copies instead.
inline void ExpectGoldenFiles(const std::filesystem::path& dir, const std::vector<std::string>& names) {
  namespace fs = std::filesystem;
  for (const std::string& name : names) {
    const fs::path golden = fs::path(GISWRITER_GOLDEN_DIR) / name;
    if (std::getenv("GISWRITER_UPDATE_GOLDEN"))
      fs::copy_file(dir / name, golden, fs::copy_options::overwrite_existing);
    EXPECT_EQ(writertest::ReadAll(dir / name), writertest::ReadAll(golden)) << name;
  }
}

// The numbers in the 16 characters after each marker in turn, each marker
// sought after the one before: the patched bounds of a finished file.
inline std::vector<double> BoundsAfter(const std::string& text, std::initializer_list<const char*> markers) {
  std::vector<double> box;
  size_t at = 0;
  for (const char* marker : markers) {
    at = text.find(marker, at);
    if (at == std::string::npos) break;
    at += std::string(marker).size();
    double v = 0;
    std::from_chars(text.data() + at, text.data() + std::min(text.size(), at + 16), v);
    box.push_back(v);
  }
  return box;
}

// Each point lies within the box xmin, ymin, xmax, ymax.
inline void ExpectBoxEncloses(const std::vector<double>& box, const std::vector<lumo::TFloatPoint>& points) {
  ASSERT_EQ(box.size(), 4u);
  for (const lumo::TFloatPoint& p : points) {
    EXPECT_LE(box[0], p.x);
    EXPECT_LE(box[1], p.y);
    EXPECT_GE(box[2], p.x);
    EXPECT_GE(box[3], p.y);
  }
}

// What the shell command prints, and its exit status.
inline std::string CommandOutput(const std::string& command, int& status) {
  status = -1;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  status = pclose(pipe);
  return out;
}

// What xmllint says about a file; empty when it finds it well-formed.
inline std::string XmlLintComplaints(const std::filesystem::path& file) {
  int status;
  std::string out = CommandOutput("xmllint --noout '" + file.string() + "' 2>&1", status);
  if (status == -1) return "xmllint could not be started";
  if (status != 0 && out.empty()) out = "xmllint failed with status " + std::to_string(status);
  return out;
}

// The string value of the XPath expression in the file, as xmllint reads it.
inline std::string XmlLintString(const std::filesystem::path& file, const std::string& xpath) {
  int status;
  std::string out = CommandOutput("xmllint --xpath '" + xpath + "' '" + file.string() + "'", status);
  EXPECT_EQ(status, 0) << xpath;
  // xmllint ends what it prints with a line feed of its own.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Writes the table base through fill (the test fields declared first when
// numFields is 8), closes it, and checks each of its files, base plus one of
// exts, against its golden copy and with xmllint.
template <class Writer>
void WriteGoldenTable(const std::filesystem::path& dir, const std::string& base,
                      const std::vector<std::string>& exts, lumo::TObjectTypes kind, int32_t numFields,
                      const std::function<void(Writer&)>& fill) {
  Writer w;
  w.FileName = (dir / base).string();
  w.StartHeader(numFields, kind);
  if (numFields == 8) AddTestFields(w);
  fill(w);
  w.Close();
  std::vector<std::string> names;
  for (const std::string& ext : exts) names.push_back(base + ext);
  ExpectGoldenFiles(dir, names);
  for (const std::string& name : names) EXPECT_EQ(XmlLintComplaints(dir / name), "") << name;
}

}  // namespace xmltest
