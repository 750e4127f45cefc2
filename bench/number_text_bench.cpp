// Times the number text and the text-file writer on their own, outside the
// conversion: FloatToStrDot on grid coordinates, heights and random doubles beside
// FloatToStrDotReference, writing ASCII lines in code page 1252, and a MIF table of
// polylines. Started by hand from a Release build:
//   number_text_bench [values-per-set [set]]
// With a set ("coordinates", "heights" or "random"), only the number text of that
// set is timed: under valgrind --tool=callgrind the instructions per value are the
// inclusive counts of FloatToStrDot and FloatToStrDotReference over the calls.
// "lines" times only the text lines, "mif" only the MIF table (values-per-set / 10
// objects).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "giswriter/lumo_giswriter_mif.h"
#include "lumo/lumo_functions.h"
#include "lumo/lumo_textfilewriter.h"

using namespace lumo;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Grid coordinates 0..700000 m with 1 to 9 decimals.
std::vector<double> Coordinates(size_t n, std::mt19937_64& random) {
  std::vector<double> v(n);
  for (double& x : v) {
    const int decimals = 1 + static_cast<int>(random() % 9);
    const double scale = std::pow(10.0, decimals);
    x = static_cast<double>(random() % static_cast<uint64_t>(700000 * scale)) / scale;
  }
  return v;
}

// Heights -50..1400 m with 1 to 3 decimals, some whole.
std::vector<double> Heights(size_t n, std::mt19937_64& random) {
  std::vector<double> v(n);
  for (double& z : v) {
    const int decimals = static_cast<int>(random() % 4);
    const double scale = std::pow(10.0, decimals);
    z = static_cast<double>(static_cast<int64_t>(random() % static_cast<uint64_t>(1450 * scale))) / scale - 50;
  }
  return v;
}

// Finite random bit patterns.
std::vector<double> RandomBits(size_t n, std::mt19937_64& random) {
  std::vector<double> v;
  v.reserve(n);
  while (v.size() < n) {
    const double d = std::bit_cast<double>(random());
    if (std::isfinite(d)) v.push_back(d);
  }
  return v;
}

template <typename F>
double NanosecondsPerValue(const std::vector<double>& values, F format, size_t& checksum) {
  char buf[FloatToStrDotMaxLength];
  const auto start = Clock::now();
  for (double v : values) checksum += format(v, buf) + static_cast<unsigned char>(buf[0]);
  return Seconds(start) * 1E9 / static_cast<double>(values.size());
}

void NumberText(size_t n, const std::string& only) {
  std::mt19937_64 random(20261215);
  struct Set {
    const char* name;
    std::vector<double> values;
  } sets[] = {{"coordinates", Coordinates(n, random)}, {"heights", Heights(n, random)}, {"random bits", RandomBits(n, random)}};
  size_t checksum = 0;
  std::printf("FloatToStrDot, ns per value (%zu values a set)\n", n);
  std::printf("  %-12s %10s %10s %8s\n", "set", "reference", "today", "factor");
  for (const Set& s : sets) {
    if (!only.empty() && std::string(s.name).find(only) != 0) continue;
    const double reference = NanosecondsPerValue(s.values, FloatToStrDotReference, checksum);
    const double today = NanosecondsPerValue(s.values, [](double v, char* d) { return FloatToStrDot(v, d); }, checksum);
    std::printf("  %-12s %10.1f %10.1f %8.2f\n", s.name, reference, today, reference / today);
  }
  std::printf("  (checksum %zu)\n", checksum);
}

void TextLines(size_t n, const std::string& folder) {
  std::mt19937_64 random(7);
  const std::vector<double> xs = Coordinates(2 * n, random);
  std::vector<std::string> lines;
  lines.reserve(n);
  for (size_t i = 0; i < n; ++i) lines.push_back(FloatToStrDot(xs[2 * i]) + " " + FloatToStrDot(xs[2 * i + 1]));
  for (bool known : {false, true}) {
    const auto start = Clock::now();
    {
      TTextFileWriter w(folder + "/lines.txt", 1252, true);
      for (const std::string& line : lines) {
        if (known) w.writelnAscii(line);
        else w.writeln(line);
      }
      w.Close();
    }
    std::printf("  %-28s %8.1f ns a line\n", known ? "writelnAscii, code page 1252" : "writeln, code page 1252",
                Seconds(start) * 1E9 / static_cast<double>(n));
  }
}

void MifTable(size_t objects, const std::string& folder) {
  std::mt19937_64 random(11);
  const std::vector<double> xs = Coordinates(40, random);
  TFloatPointArrayEx part;
  part.Pnt.resize(20);
  part.Count = 20;
  for (int k = 0; k < 20; ++k) part.Pnt[static_cast<size_t>(k)] = {xs[2 * static_cast<size_t>(k)], xs[2 * static_cast<size_t>(k) + 1]};
  const std::string attrib = "1234,\"Heol y Bont\",\"A Road\",\"Single Carriageway\",30.5,T";
  const auto start = Clock::now();
  TGISWriterMIF w;
  w.SetCodepage(1252);
  w.FileName = folder + "/table";
  w.StartHeader(6, otPline);
  w.AddField("ID", gfInteger, 0, 0);
  w.AddField("Roadname", gfChar, 40, 0);
  w.AddField("Class", gfChar, 20, 0);
  w.AddField("Form", gfChar, 30, 0);
  w.AddField("Length", gfFloat, 0, 0);
  w.AddField("Oneway", gfLogical, 0, 0);
  for (size_t i = 0; i < objects; ++i) {
    // Moves the line a little each time, so that the digits change.
    part.Pnt[0].x = xs[0] + static_cast<double>(i) * 0.001;
    w.AddObject(1, false, attrib);
    w.AddSection(0, part);
  }
  w.Close();
  const double s = Seconds(start);
  std::printf("  MIF, %zu polylines of 20 points: %.3f s, %.0f ns an object\n", objects, s, s * 1E9 / static_cast<double>(objects));
}

}  // namespace

int main(int argc, char** argv) {
  const size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000000;
  const std::string only = argc > 2 ? argv[2] : "";
  const bool lines = only.empty() || only == "lines", mif = only.empty() || only == "mif";
  if (!lines && !mif) {
    NumberText(n, only);
    return 0;
  }
  if (only.empty()) NumberText(n, only);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("number_text_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::printf("Text-file writer\n");
  if (lines) TextLines(n, folder.string());
  if (mif) MifTable(n / 10, folder.string());
  std::filesystem::remove_all(folder);
  return 0;
}
