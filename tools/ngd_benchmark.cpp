// Benchmark inputs: large NGD folders with realistic values, deterministic
// from a seed. Every record is drawn from its own random stream (seed, table,
// index), so the files do not depend on the order in which they are written.
#include <cmath>
#include <exception>
#include <functional>
#include <numeric>
#include <system_error>
#include <thread>

#include <sqlite3.h>

#include "tools/ngd_generator.h"
#include "tools/ngd_tables.h"

namespace quillmere::ngdgen {

using namespace detail;

namespace {

// Relies on Below(N) giving an index below N, so every value is equally likely.
template <std::size_t N>
const char* Pick(TRng& rng, const char* const (&values)[N]) {
  return values[rng.Below(N)];
}

// Picks by weights in per mille; the last value takes the remainder.
template <std::size_t N>
const char* Weighted(TRng& rng, const std::pair<const char*, int> (&values)[N]) {
  // Traced with the road descriptions, whose weights sum to 1000: a roll of 750 passes "Single
  // Carriageway" (750 ≥ 700) and leaves 50, which is below 80, so "Dual Carriageway" is picked.
  // The fallback after the loop is reached only when the weights sum to less than 1000.
  int roll = static_cast<int>(rng.Below(1000));
  for (const auto& [value, weight] : values) {
    if (roll < weight) return value;
    roll -= weight;
  }
  return values[N - 1].first;
}

// Rounds to one decimal: 12.345 becomes 123.45, then 123, then 12.3. std::round rounds halves away
// from zero.
double Tenths(double v) { return std::round(v * 10.0) / 10.0; }

// The names mix accented letters, apostrophes, a comma and embedded double quotes.
constexpr const char* RoadNames[] = {
    "High Street", "Station Road", "Church Lane", "London Road", "Victoria Road", "Mill Lane",
    "Heol y Bont", "Ffordd Glan-y-môr", "Stryd Fawr", "Heol Ŵyl Dewi", "Lôn Tŷ Gwyn", "Rhodfa'r Ŷd",
    "Sràid na h-Eaglaise", "Rathad a' Chladaich", "St. Mary's Lane", "Queen's Drive",
    "Newport Road, Cardiff", "The \"Old\" Road", "Ffordd Pen-y-bryn", "Bryn Âl"};

// Path names mix upper and lower case, and one has a double space.
constexpr const char* PathNames[] = {"NORTH-WEST COAST PATH", "o'brien's way", "Wales Coast Path",
                                     "llwybr yr arfordir", "West Highland Way", "st. mary's  lane",
                                     "Taith Torfaen", "slí na sláinte"};

// The line of road link i; the speed row of the link carries the same line.
void RoadGeometry(std::uint64_t seed, std::uint64_t i, std::vector<TVertex>& points) {
  // The stream is keyed by i, a fixed tag and the seed, apart from RoadLink's own attribute
  // stream. SpeedRow therefore gets the same line for the same seed and i, whatever attributes
  // were drawn.
  TRng rng(Mix(i, 0x6E0, seed));
  const double x0 = rng.Uniform(100000, 650000);
  const double y0 = rng.Uniform(10000, 1200000);
  double z = rng.Uniform(0, 300);
  const int shape = static_cast<int>(rng.Below(1000));
  if (shape < 1) {  // too short to write: well under a millimetre
    points = {{x0, y0, z}, {x0 + 0.0004, y0, z}};
    return;
  }
  const int n = 2 + static_cast<int>(rng.Below(19));  // 2 to 20 vertices
  points.resize(static_cast<std::size_t>(n));
  double x = x0, y = y0;
  // The heading is in radians. Each vertex turns it by up to ±0.6 and moves 5 to 60 along it.
  double heading = rng.Uniform(0, 6.283185307179586);
  for (int k = 0; k < n; ++k) {
    // Only the stored height is rounded; the walk goes on with the unrounded z, which never drops
    // below 0.
    points[k] = {x, y, Tenths(z)};
    heading += rng.Uniform(-0.6, 0.6);
    const double step = rng.Uniform(5, 60);
    x += step * std::cos(heading);
    y += step * std::sin(heading);
    z = std::max(0.0, z + rng.Uniform(-2, 2));
  }
  // The last vertex is overwritten rather than appended, so a loop still has n vertices.
  if (shape < 6 && n >= 4) points.back() = points.front();  // a closed loop
}

TRoadLink RoadLink(std::uint64_t seed, std::uint64_t i, TRoadSchema schema) {
  TRng rng(Mix(i, static_cast<std::uint64_t>(TNgdFile::RoadLink), seed));
  TRoadLink r;
  r.osid = GeneratedOsid(TNgdFile::RoadLink, i, seed);
  r.toid = GeneratedToid(TNgdFile::RoadLink, i, seed);
  static constexpr std::pair<const char*, int> descriptions[] = {
      {"Single Carriageway", 700}, {"Dual Carriageway", 80}, {"Slip Road", 30}, {"Roundabout", 40},
      {"Shared Use Carriageway", 10}, {"Track", 30}, {"Traffic Island Link", 30},
      {"Enclosed Traffic Area", 20}, {"Traffic Island Link At Junction", 30}, {"Layby", 30}};
  static constexpr std::pair<const char*, int> classes[] = {
      {"Motorway", 10}, {"A Road", 100}, {"B Road", 70}, {"Classified Unnumbered", 120},
      {"Unclassified", 500}, {"Not Classified", 150}, {"Unknown", 50}};
  r.description = Weighted(rng, descriptions);
  const std::string cls = Weighted(rng, classes);
  r.roadclassification = cls;
  static constexpr const char* minor[] = {"Minor Road", "Local Road", "Local Access Road",
                                          "Restricted Local Access Road", "Secondary Access Road",
                                          "Restricted Secondary Access Road", "Shared Use Road"};
  // Every motorway is trunk, and 30% of A roads are. Chance(0.3) is drawn only for A roads, so
  // other classes consume one draw fewer.
  const bool trunk = cls == "Motorway" || (cls == "A Road" && rng.Chance(0.3));
  if (cls == "Motorway") {
    r.routehierarchy = "Motorway";
    // Numbers run M1 to M99, A1 to A9999, and B1000 to B9999.
    r.roadclassificationnumber.emplace("M").append(std::to_string(1 + rng.Below(99)));
  } else if (cls == "A Road") {
    r.routehierarchy = trunk ? "A Road Primary" : "A Road";
    r.roadclassificationnumber.emplace("A").append(std::to_string(1 + rng.Below(9999)));
    if (rng.Chance(0.01)) *r.roadclassificationnumber += "(M)";
  } else if (cls == "B Road") {
    r.routehierarchy = rng.Chance(0.1) ? "B Road Primary" : "B Road";
    r.roadclassificationnumber.emplace("B").append(std::to_string(1000 + rng.Below(9000)));
  } else {
    r.routehierarchy = Pick(rng, minor);
    // Minor classes carry a hierarchy from the minor list and no number.
    r.roadclassificationnumber.reset();
  }
  r.trunkroad = trunk ? 1 : 0;
  r.primaryroute = trunk || rng.Chance(0.05) ? 1 : 0;
  if (rng.Chance(0.7)) r.name1_text = Pick(rng, RoadNames);
  else r.name1_text.reset();
  static constexpr std::pair<const char*, int> states[] = {
      {"Open", 970}, {"Under Construction", 10}, {"Temporarily Closed", 5},
      {"Permanently Closed", 5}, {"Prospective", 5}, {"Addressing Only", 5}};
  r.operationalstate = Weighted(rng, states);
  static constexpr std::pair<const char*, int> directions[] = {
      {"Both Directions", 900}, {"In Direction", 60}, {"In Opposite Direction", 40}};
  r.directionality = Weighted(rng, directions);
  // The cycle-facility draw happens only for V4, so every later value in the record differs
  // between schemas for the same seed.
  if (schema == TRoadSchema::V4 && rng.Chance(0.1)) r.cyclefacility = "Unknown Type Of Cycle Route Along Road";
  r.elevationgain_indirection = Tenths(rng.Uniform(0, 30));
  r.elevationgain_againstdirection = Tenths(rng.Uniform(0, 30));
  r.startgradeseparation = rng.Chance(0.05) ? 1 : 0;
  r.endgradeseparation = rng.Chance(0.05) ? 1 : 0;
  RoadGeometry(seed, i, r.geometry.Points);
  return r;
}

TSpeedRow SpeedRow(std::uint64_t seed, std::uint64_t i) {
  TRng rng(Mix(i, static_cast<std::uint64_t>(TNgdFile::Speed), seed));
  TSpeedRow s;
  // The osid uses the road-link tag, so speed row i names road link i.
  s.osid = GeneratedOsid(TNgdFile::RoadLink, i, seed);
  static constexpr int limits[] = {20, 30, 40, 50, 60, 70};
  const int mph = limits[rng.Below(std::size(limits))];
  s.indicativespeedlimit_mph = mph;
  // For example 30 mph gives 48.28, which is stored as 48, and 70 mph gives 112.65, stored as 113.
  s.indicativespeedlimit_kph = static_cast<std::int64_t>(std::lround(mph * 1.609344));
  const bool measured = rng.Chance(0.8);
  // A row that is not measured assigns no period values at all.
  for (std::size_t p = 0; p < SpeedPeriods.size(); ++p) {
    if (!measured) continue;
    // Each period draws a base of 40% to 100% of the limit in kph. Each direction is then skipped
    // 5% of the time, or varied by up to ±10%.
    const double base = mph * 1.609344 * rng.Uniform(0.4, 1.0);
    if (!rng.Chance(0.05)) s.indirection_kph[p] = Tenths(base * rng.Uniform(0.9, 1.1));
    if (!rng.Chance(0.05)) s.againstdirection_kph[p] = Tenths(base * rng.Uniform(0.9, 1.1));
  }
  RoadGeometry(seed, i, s.geometry.Points);
  return s;
}

TPathLink PathLink(std::uint64_t seed, std::uint64_t i) {
  TRng rng(Mix(i, static_cast<std::uint64_t>(TNgdFile::PathLink), seed));
  TPathLink r;
  r.osid = GeneratedOsid(TNgdFile::PathLink, i, seed);
  r.toid = GeneratedToid(TNgdFile::PathLink, i, seed);
  static constexpr std::pair<const char*, int> descriptions[] = {
      {"Path", 700}, {"Track", 150}, {"Footbridge", 30}, {"Steps", 40}, {"Subway", 10}, {"Path Link", 70}};
  r.description = Weighted(rng, descriptions);
  if (rng.Chance(0.3)) r.pathname1_text = Pick(rng, PathNames);
  static constexpr const char* surfaces[] = {"Made", "Unmade", "Unknown"};
  r.surfacetype = Pick(rng, surfaces);
  if (rng.Chance(0.1)) r.cyclefacility = "Designated Cycle Path";
  r.elevationgain_indirection = Tenths(rng.Uniform(0, 20));
  r.elevationgain_againstdirection = Tenths(rng.Uniform(0, 20));
  r.startgradeseparation = rng.Chance(0.03) ? 1 : 0;
  r.endgradeseparation = 0;
  // XORing the seed gives path lines apart from the road lines of the same index.
  RoadGeometry(seed ^ 0x9A7, i, r.geometry.Points);
  return r;
}

// No random stream is used: every id comes from the generators, with the seed XORed per field. The
// path node id uses the path-link tag.
TConnectingLink ConnectingLink(std::uint64_t seed, std::uint64_t i) {
  TConnectingLink r;
  r.osid = GeneratedOsid(TNgdFile::ConnectingLink, i, seed);
  r.toid = GeneratedToid(TNgdFile::ConnectingLink, i, seed);
  r.connectingnodeid = GeneratedOsid(TNgdFile::ConnectingLink, i, seed ^ 0xC0);
  r.pathnodeid = GeneratedOsid(TNgdFile::PathLink, i, seed ^ 0xC1);
  std::vector<TVertex> line;
  RoadGeometry(seed ^ 0xC2, i, line);
  line.resize(2);  // connecting links are short, straight pieces
  // If both kept vertices coincide, x moves by 3 so the link still has length.
  if (line[0].x == line[1].x && line[0].y == line[1].y) line[1].x += 3.0;
  r.geometry.Points = line;
  return r;
}

TFerryLink FerryLink(std::uint64_t seed, std::uint64_t i) {
  TRng rng(Mix(i, static_cast<std::uint64_t>(TNgdFile::FerryLink), seed));
  TFerryLink r;
  r.osid = GeneratedOsid(TNgdFile::FerryLink, i, seed);
  r.toid = GeneratedToid(TNgdFile::FerryLink, i, seed);
  r.vehicularferry = rng.Chance(0.6) ? 1 : 0;
  static constexpr const char* operators[] = {"Caledonian MacBrayne", "Red Funnel", "Wightlink",
                                              "Western Ferries", "Orkney Ferries"};
  r.routeoperator = Pick(rng, operators);
  const double x = rng.Uniform(100000, 450000), y = rng.Uniform(600000, 1100000);
  // Ten vertices in a straight line, each 400 east and 150 north of the last, at height 0.
  for (int k = 0; k < 10; ++k) r.geometry.Points.push_back({x + 400.0 * k, y + 150.0 * k, 0.0});
  return r;
}

// Lo and Hi bound the measure drawn for a restriction of this kind.
struct TVehicleKind {
  const char* Text;
  double Lo, Hi;
};
constexpr TVehicleKind VehicleKinds[] = {
    {"Maximum Height", 3.0, 5.0},          {"Maximum Width", 2.0, 3.0},
    {"Maximum Length", 10.0, 18.0},        {"Maximum Total Weight", 3.0, 44.0},
    {"Maximum Single Axle Weight", 8.0, 11.5}, {"Maximum Double Axle Weight", 16.0, 20.0},
    {"Maximum Triple Axle Weight", 21.0, 25.0}, {"Maximum Unladen Weight", 3.0, 10.0}};

// The restrictions that start at road link i, appended to `out`.
void RestrictionsAt(const TBenchmarkOptions& o, std::uint64_t i, std::vector<TRestriction>& out) {
  const std::uint64_t n = static_cast<std::uint64_t>(o.RoadLinks);
  TRng rng(Mix(i, static_cast<std::uint64_t>(TNgdFile::Restriction), o.Seed));
  // Link indices wrap modulo n. With n = 10 and i = 9, a three-link turn names links 9, 0 and 1.
  const auto linkOsid = [&](std::uint64_t k) { return GeneratedOsid(TNgdFile::RoadLink, k % n, o.Seed); };
  // The restriction takes the first two vertices of its road link's line.
  const auto placeAtLink = [&](TRestriction& r) {
    std::vector<TVertex> line;
    RoadGeometry(o.Seed, i, line);
    line.resize(2);
    r.geometry.Points = line;
  };
  if (rng.Chance(o.VehicleRestrictionShare)) {
    const std::size_t first = rng.Below(std::size(VehicleKinds));
    const int kinds = rng.Chance(0.3) ? 2 : 1;  // several kinds on one link
    for (int k = 0; k < kinds; ++k) {
      // The second kind is three places on. With eight kinds, a first pick of 6 gives (6 + 3) % 8
      // = 1, so the two kinds always differ.
      const TVehicleKind& kind = VehicleKinds[(first + 3 * k) % std::size(VehicleKinds)];
      TRestriction r = VehicleRestriction(linkOsid(i), kind.Text, Tenths(rng.Uniform(kind.Lo, kind.Hi)));
      if (rng.Chance(0.2)) r.exemption = "Except For Access";
      placeAtLink(r);
      out.push_back(std::move(r));
    }
  }
  if (rng.Chance(o.TurnRestrictionShare)) {
    const std::uint64_t roll = rng.Below(100);
    // Link counts come out as 1 for 5%, 2 for 70%, 3 for 20% and 4 for 5%.
    const std::uint64_t links = roll < 5 ? 1 : roll < 75 ? 2 : roll < 95 ? 3 : 4;
    std::vector<std::string> osids;
    for (std::uint64_t k = 0; k < links; ++k) osids.push_back(linkOsid(i + k));
    TRestriction r = TurnRestriction(rng.Chance(0.75) ? "No Turn" : "Mandatory Turn", osids);
    if (rng.Chance(0.1)) r.timeinterval = "Mon-Fri 07:00-10:00";
    placeAtLink(r);
    out.push_back(std::move(r));
  }
  if (rng.Chance(0.005)) {  // kinds that the converter leaves alone
    TRestriction r = VehicleRestriction(linkOsid(i), "No Entry", 0.0);
    r.description = rng.Chance(0.5) ? "One Way" : "Access Restriction";
    r.measure1_value.reset();
    r.measure1_unitofmeasure.reset();
    placeAtLink(r);
    out.push_back(std::move(r));
  }
}

// Builds row i, starts it with i and a value mixed from i, the file and the seed, writes it, and
// ends it. The count requested is returned as written.
template <class Make, class WriteRow>
std::int64_t WriteGenerated(const std::string& folder, TNgdFile file, const TBenchmarkOptions& o, std::int64_t count,
                            Make make, WriteRow writeRow) {
  std::string path;
  PrepareFile(folder, file, path);
  TGpkgFile gpkg(path);
  {
    auto table = OpenTable(gpkg, file, o.Crs, o.RoadSchema);
    for (std::int64_t i = 0; i < count; ++i) {
      const auto row = make(static_cast<std::uint64_t>(i));
      table->Begin(i, Mix(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(file), o.Seed ^ 0xF1));
      writeRow(*table, row);
      table->End();
    }
  }
  gpkg.Close();
  return count;
}

// A permutation of 0..n-1, so that the speed rows do not come in road order.
std::uint64_t Permuted(std::uint64_t j, std::uint64_t n) {
  static constexpr std::uint64_t primes[] = {1000003, 999983, 1000033};
  for (std::uint64_t p : primes)
    if (std::gcd(p, n) == 1) return (j * p) % n;
  return j;
}

// Restrictions are written in one pass while their network references are gathered, and the
// references go to a second table in the same file once the first table is closed.
void WriteRestrictionFile(const std::string& folder, const TBenchmarkOptions& o, TBenchmarkCounts& counts) {
  std::string path;
  PrepareFile(folder, TNgdFile::Restriction, path);
  TGpkgFile gpkg(path);
  // The references are kept until the restriction table is done; they are a
  // few per cent of the links.
  std::vector<std::pair<std::string, TNetworkRef>> refs;
  {
    auto table = OpenTable(gpkg, TNgdFile::Restriction, TCrs::Bng2D, o.RoadSchema);
    std::vector<TRestriction> here;
    std::int64_t index = 0;
    for (std::int64_t i = 0; i < o.RoadLinks; ++i) {
      here.clear();
      RestrictionsAt(o, static_cast<std::uint64_t>(i), here);
      for (TRestriction& r : here) {
        // Ids come from a running index across all links, which replaces whatever the restriction
        // builders set.
        r.osid = GeneratedOsid(TNgdFile::Restriction, static_cast<std::uint64_t>(index), o.Seed);
        r.toid = GeneratedToid(TNgdFile::Restriction, static_cast<std::uint64_t>(index), o.Seed);
        table->Begin(index, Mix(static_cast<std::uint64_t>(index), 0x4E5, o.Seed));
        WriteRestriction(*table, r);
        table->End();
        ++index;
        for (std::size_t k = 0; k < r.refs.size(); ++k) {
          TNetworkRef ref = r.refs[k];
          // Sequences start at 1 in the order of the restriction's references, and each reference
          // records its restriction's osid.
          ref.roadlinksequence = static_cast<std::int64_t>(k) + 1;
          ref.restrictionid = r.osid;
          refs.emplace_back(r.osid, std::move(ref));
        }
      }
    }
    counts.Restrictions = index;
  }
  {
    auto table = OpenNetworkRefTable(gpkg);
    std::int64_t index = 0;
    for (const auto& [restriction, ref] : refs) {
      table->Begin(index, Mix(static_cast<std::uint64_t>(index), 0x4EF, o.Seed));
      WriteNetworkRef(*table, ref);
      table->End();
      ++index;
    }
    counts.NetworkRefs = index;
  }
  gpkg.Close();
}

}  // namespace

TBenchmarkCounts WriteBenchmark(const TBenchmarkOptions& o, const std::string& folder) {
  // At least one link is needed because n is used as a modulus in RestrictionsAt and Permuted.
  if (o.RoadLinks < 1) throw std::invalid_argument("A benchmark needs at least one road link");
  // Three files are written at once: SQLite's allocation statistics would
  // serialise every allocation of the three threads on one global mutex. This
  // takes effect only before SQLite's first use in the process.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  TBenchmarkCounts counts;
  const std::int64_t n = o.RoadLinks;
  // A negative option means derive it from n. For example, n = 30000 gives 10000 path links, 7500
  // connecting links and 3 ferry links.
  const std::int64_t paths = o.PathLinks >= 0 ? o.PathLinks : n / 3;
  const std::int64_t connecting = o.ConnectingLinks >= 0 ? o.ConnectingLinks : n / 4;
  const std::int64_t ferries = o.FerryLinks >= 0 ? o.FerryLinks : std::max<std::int64_t>(1, n / 10000);
  const std::uint64_t seed = o.Seed;

  // Three files at a time: the road links, the speeds and the rest.
  std::exception_ptr errors[3];
  // The wrapper stores any exception in its own slot, so none escapes a thread, where it would
  // call std::terminate. The slots outlive the threads because every thread is joined before they
  // are read.
  const auto guarded = [&](int slot, auto work) {
    return [&, slot, work] {
      try {
        work();
      } catch (...) {
        errors[slot] = std::current_exception();
      }
    };
  };
  // A file whose thread the system refuses is written on this thread, after the rest.
  std::vector<std::function<void()>> refused;
  // std::thread throws std::system_error when no thread can start. The work is then queued for
  // this thread, and an empty, non-joinable thread is returned.
  const auto start = [&](std::function<void()> work) {
    try {
      return std::thread(work);
    } catch (const std::system_error&) {
      refused.push_back(std::move(work));
      return std::thread();
    }
  };
  std::thread roads = start(guarded(0, [&] {
    counts.RoadLinks = WriteGenerated(
        folder, TNgdFile::RoadLink, o, n, [&](std::uint64_t i) { return RoadLink(seed, i, o.RoadSchema); },
        [&](TTableWriter& w, const TRoadLink& r) { WriteRoadLink(w, r, o.RoadSchema); });
  }));
  std::thread speeds = start(guarded(1, [&] {
    counts.Speeds = WriteGenerated(
        folder, TNgdFile::Speed, o, n,
        [&](std::uint64_t j) { return SpeedRow(seed, Permuted(j, static_cast<std::uint64_t>(n))); },
        WriteSpeedRow);
  }));
  // The final call runs slot 2 at once on this thread, writing its four files one after another.
  guarded(2, [&] {
    counts.PathLinks = WriteGenerated(
        folder, TNgdFile::PathLink, o, paths, [&](std::uint64_t i) { return PathLink(seed, i); }, WritePathLink);
    counts.ConnectingLinks = WriteGenerated(
        folder, TNgdFile::ConnectingLink, o, connecting, [&](std::uint64_t i) { return ConnectingLink(seed, i); },
        WriteConnectingLink);
    counts.FerryLinks = WriteGenerated(
        folder, TNgdFile::FerryLink, o, ferries, [&](std::uint64_t i) { return FerryLink(seed, i); },
        WriteFerryLink);
    WriteRestrictionFile(folder, o, counts);
  })();
  // Refused work runs after slot 2 finishes. Only threads that actually started are joined.
  for (const std::function<void()>& work : refused) work();
  if (roads.joinable()) roads.join();
  if (speeds.joinable()) speeds.join();
  // After all work has finished, the first error in slot order is rethrown and any later ones are
  // dropped.
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  return counts;
}

}  // namespace quillmere::ngdgen
