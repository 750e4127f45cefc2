// ngdgen: writes a folder of OS NGD transport GeoPackage files for benchmarks.
//   ngdgen --links N --seed S --out DIR [--3d] [--schema 4.0|5.0]
//          [--paths N] [--connecting N] [--ferries N]
//   ngdgen --edge-cases --out DIR [--3d] [--schema 4.0|5.0]
#include <chrono>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <sqlite3.h>

#include "tools/ngd_generator.h"

namespace {

// Prints the usage text to stderr and returns exit status 2, which main returns for every missing,
// unknown or malformed argument.
int Usage() {
  std::fprintf(stderr,
               "usage: ngdgen --out DIR [--links N] [--seed S] [--3d] [--schema 4.0|5.0]\n"
               "              [--paths N] [--connecting N] [--ferries N]\n"
               "       ngdgen --edge-cases --out DIR [--3d] [--schema 4.0|5.0]\n"
               "Writes the six OS NGD transport GeoPackage files into DIR (default one\n"
               "million road links, 2D EPSG:27700, road-link schema 5.0, seed 1), or a\n"
               "small folder of edge cases.\n");
  return 2;
}

// Succeeds only when from_chars parses all of `text` as a T: a value out of range for T, or
// trailing characters as in "12x", make it fail.
template <class T>
bool Number(const char* text, T& value) {
  const char* end = text + std::strlen(text);
  const auto [p, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && p == end;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillmere::ngdgen;
  // Before anything touches SQLite (see WriteBenchmark).
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  TBenchmarkOptions o;
  std::string out;
  bool edgeCases = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // `next` is null when the flag is the last argument; every flag other than --3d and
    // --edge-cases needs a value, so the check below then prints usage.
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (a == "--3d") {
      o.Crs = TCrs::Bng3D;
      continue;
    }
    if (a == "--edge-cases") {
      edgeCases = true;
      continue;
    }
    if (!next) return Usage();
    // Consumes the value so the loop resumes at the following flag; for "--links 5 --3d", 5 is
    // read as the count and --3d is handled next.
    ++i;
    // A zero or negative road-link count is rejected; the path, connecting and ferry counts are
    // only checked to parse.
    if (a == "--links") ok = Number(next, o.RoadLinks) && o.RoadLinks > 0;
    else if (a == "--seed") ok = Number(next, o.Seed);
    else if (a == "--out") out = next;
    else if (a == "--paths") ok = Number(next, o.PathLinks);
    else if (a == "--connecting") ok = Number(next, o.ConnectingLinks);
    else if (a == "--ferries") ok = Number(next, o.FerryLinks);
    else if (a == "--schema") {
      const std::string v = next;
      // Both "4.0" and "4" select V4; any other text is a bad argument.
      if (v == "4.0" || v == "4") o.RoadSchema = TRoadSchema::V4;
      else if (v == "5.0" || v == "5") o.RoadSchema = TRoadSchema::V5;
      else ok = false;
    } else ok = false;
    if (!ok) {
      // `next` cannot be null here, because the loop returned earlier for a flag without a value.
      std::fprintf(stderr, "ngdgen: bad argument %s %s\n", a.c_str(), next);
      return Usage();
    }
  }
  // --out is required in both modes; every other option keeps its default from TBenchmarkOptions.
  if (out.empty()) return Usage();
  try {
    if (edgeCases) {
      // Edge-case mode uses only the CRS and schema options, so --links, --seed and the other
      // counts are parsed but have no effect.
      TFixture f = EdgeCaseFixture(o.Crs, o.RoadSchema);
      WriteFixture(f, out);
      std::printf("edge cases: road links %zu, connecting links %zu, path links %zu, ferry links %zu\n"
                  "speed rows %zu, restrictions %zu\nwritten to %s\n",
                  f.RoadLinks.size(), f.ConnectingLinks.size(), f.PathLinks.size(), f.FerryLinks.size(),
                  f.Speeds.size(), f.Restrictions.size(), out.c_str());
      return 0;
    }
    // steady_clock is used so the reported time is not affected by changes to the wall clock.
    const auto start = std::chrono::steady_clock::now();
    const TBenchmarkCounts c = WriteBenchmark(o, out);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Each count is cast to long long to match %lld, whatever its declared integer type.
    std::printf("road links %lld, connecting links %lld, path links %lld, ferry links %lld\n"
                "speed rows %lld, restrictions %lld, network references %lld\n"
                "written to %s in %.1f s\n",
                static_cast<long long>(c.RoadLinks), static_cast<long long>(c.ConnectingLinks),
                static_cast<long long>(c.PathLinks), static_cast<long long>(c.FerryLinks),
                static_cast<long long>(c.Speeds), static_cast<long long>(c.Restrictions),
                static_cast<long long>(c.NetworkRefs), out.c_str(), seconds);
  } catch (const std::exception& e) {
    // Any std::exception from building or writing the files ends the program with status 1,
    // distinct from status 2 for usage errors.
    std::fprintf(stderr, "ngdgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
