// The conversion benchmark. Generates an OS NGD input of N road links (3D,
// road-link schema 4.0, one speed row per road link, vehicle and turn
// restrictions, paths and connecting links) once, and then, in one run:
//
// - converts its road links with every field and speed ticked to MIF through
//   the headless driver, once more to TAB, and once to MIF without the speed
//   and restriction lists (for the memory the lists take);
// - converts the same road-link table with ogr2ogr to "MapInfo File", with
//   -select of the columns the run reads;
// - reads, on one thread, only the columns the run needs of every table it
//   reads (the read floor: what no conversion of these tables can beat).
//
// Each is a child process timed from here, with its CPU time and peak memory;
// the report gives links per second and the ratios between them.
//
//   quillmere_bench [--links N] [--work DIR] [--regenerate] [--repeat R] [--no-tab]
//
// The input is kept in DIR/input_N_3d for the next run (DIR defaults to
// $TMPDIR/quillmere_bench). With --repeat every measurement is taken R times
// and the fastest counts, which steadies the figures on a loaded machine.
#include <sqlite3.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/convert/guid_speed_list.h"
#include "app/convert/restrictions.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct TChildRun {
  double Seconds = 0;
  double CpuSeconds = 0;  // user and system time
  long PeakKiB = 0;
  int ExitCode = -1;

  double PeakMiB() const { return static_cast<double>(PeakKiB) / 1024; }
};

TChildRun Spawn(const std::vector<std::string>& args, const std::string& logFile) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  TChildRun r;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    return r;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.PeakKiB = usage.ru_maxrss;
  r.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The fastest of repeat runs; a failed run ends the series with its result.
// The fastest of repeat runs; before, when given, is called ahead of each.
TChildRun Best(int repeat, const std::vector<std::string>& args, const std::string& logFile,
               const std::function<void()>& before = {}) {
  TChildRun best;
  for (int i = 0; i < repeat; ++i) {
    if (before) before();
    const TChildRun r = Spawn(args, logFile);
    if (r.ExitCode != 0) return r;
    if (i == 0 || r.Seconds < best.Seconds) best = r;
  }
  return best;
}

std::string ExeFolder() { return fs::canonical("/proc/self/exe").parent_path().string() + "/"; }

int64_t CountLines(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  int64_t n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

// The row count in the header of a dBASE table (a TAB table's .dat); -1 when
// there is none.
int64_t DatRows(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  unsigned char h[8] = {};
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return -1;
  return h[4] | h[5] << 8 | h[6] << 16 | static_cast<int64_t>(h[7]) << 24;
}

int64_t Scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  int64_t v = 0;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

std::string Text(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  std::string v;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    if (t) v = reinterpret_cast<const char*>(t);
  }
  sqlite3_finalize(st);
  return v;
}

// The columns of the road-link table that a run with every field ticked
// reads (besides the geometry), as ogr2ogr's -select takes them.
const char* const kRoadColumns =
    "osid,toid,description,roadclassification,routehierarchy,trunkroad,primaryroute,"
    "roadclassificationnumber,name1_text,operationalstate,directionality,cyclefacility,"
    "elevationgain_indirection,elevationgain_againstdirection,startgradeseparation,endgradeseparation";

std::string SpeedColumns() {
  std::string columns = "osid,indicativespeedlimit_mph";
  for (const char* period : {"mf4to7", "mf7to9", "mf9to12", "mf12to14", "mf14to16", "mf16to19", "mf19to22",
                             "mf22to4", "ss4to7", "ss7to10", "ss10to14", "ss14to19", "ss19to22", "ss22to4"}) {
    columns += std::string(",averagespeed_") + period + "indirection_kph";
    columns += std::string(",averagespeed_") + period + "againstdirection_kph";
  }
  return columns;
}

// Steps through every row of sql and fetches every value of it; the rows.
int64_t ReadAll(sqlite3* db, const std::string& sql, uint64_t& sink) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db));
    std::exit(1);
  }
  const int n = sqlite3_column_count(st);
  int64_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    for (int i = 0; i < n; ++i) {
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: sink += static_cast<uint64_t>(sqlite3_column_int64(st, i)); break;
        case SQLITE_FLOAT: sink += static_cast<uint64_t>(sqlite3_column_double(st, i)); break;
        case SQLITE_TEXT: sink += sqlite3_column_text(st, i)[0] + static_cast<uint64_t>(sqlite3_column_bytes(st, i)); break;
        case SQLITE_BLOB:
          sink += static_cast<const unsigned char*>(sqlite3_column_blob(st, i))[0] +
                  static_cast<uint64_t>(sqlite3_column_bytes(st, i));
          break;
        default: break;
      }
    }
  }
  sqlite3_finalize(st);
  return rows;
}

sqlite3* OpenInput(const std::string& fileName) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", fileName.c_str());
    std::exit(1);
  }
  // Mapped, so that reading the file costs no system call per page.
  sqlite3_exec(db, "pragma mmap_size=1099511627776", nullptr, nullptr, nullptr);
  return db;
}

// The read floor, run as a child of the benchmark: one thread reads the
// columns that the benchmark's run needs, of every table it reads, once.
int ReadFloor(const std::string& input) {
  uint64_t sink = 0;
  auto read = [&](const char* file, const std::string& sql) {
    sqlite3* db = OpenInput(input + file);
    const auto start = std::chrono::steady_clock::now();
    const int64_t rows = ReadAll(db, sql, sink);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sqlite3_close(db);
    std::printf("%8.2f s %10lld rows  %s\n", s, static_cast<long long>(rows), sql.c_str());
  };
  {
    sqlite3* db = OpenInput(input + "trn_ntwk_roadlink.gpkg");
    const std::string geometry =
        Text(db, "select column_name from gpkg_geometry_columns where table_name='trn_ntwk_roadlink'");
    sqlite3_close(db);
    read("trn_ntwk_roadlink.gpkg", "select " + geometry + "," + kRoadColumns + " from trn_ntwk_roadlink");
  }
  read("trn_rami_averageandindicativespeed.gpkg",
       "select " + SpeedColumns() + " from trn_rami_averageandindicativespeed");
  read("trn_rami_restriction.gpkg", "select osid,description,restriction,measure1_value from trn_rami_restriction");
  read("trn_rami_restriction.gpkg",
       "select restrictionid,networkreferenceid from trn_rami_restriction_restrictntwkref");
  // The road-name width also looks at the path names.
  read("trn_ntwk_pathlink.gpkg", "select pathname1_text from trn_ntwk_pathlink");
  std::printf("sink %llu\n", static_cast<unsigned long long>(sink));
  return 0;
}

void Row(const char* what, const TChildRun& r, int64_t links) {
  std::printf("%-40s %8.2f %8.2f %9.1f %11.0f\n", what, r.Seconds, r.CpuSeconds, r.PeakMiB(),
              static_cast<double>(links) / r.Seconds);
}

void Ratio(const char* what, const TChildRun& a, const TChildRun& b) {
  std::printf("%-40s %8.2f %8.2f %9.2f\n", what, a.Seconds / b.Seconds, a.CpuSeconds / b.CpuSeconds,
              static_cast<double>(a.PeakKiB) / static_cast<double>(b.PeakKiB));
}

int Usage() {
  std::fprintf(stderr, "usage: quillmere_bench [--links N] [--work DIR] [--regenerate] [--repeat R] [--no-tab]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t links = 1000000;
  std::string work = (fs::temp_directory_path() / "quillmere_bench").string();
  bool regenerate = false, tab = true;
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--read-floor" && i + 1 < argc) return ReadFloor(argv[i + 1]);
    if (a == "--links" && i + 1 < argc) links = std::atoll(argv[++i]);
    else if (a == "--work" && i + 1 < argc) work = argv[++i];
    else if (a == "--repeat" && i + 1 < argc) repeat = std::atoi(argv[++i]);
    else if (a == "--regenerate") regenerate = true;
    else if (a == "--no-tab") tab = false;
    else return Usage();
  }
  if (links <= 0 || repeat <= 0) return Usage();
  const std::string bin = ExeFolder();
  const std::string input = work + "/input_" + std::to_string(links) + "_3d/";
  const std::string out = work + "/out/";
  for (const char* folder : {"mif", "mif_nolists", "mif_all", "tab", "ogr2ogr"}) fs::create_directories(out + folder);

  if (regenerate || !fs::exists(input + "complete")) {
    fs::remove_all(input);
    std::printf("generating %lld road links (3D, schema 4.0) in %s\n", static_cast<long long>(links), input.c_str());
    std::fflush(stdout);
    TChildRun g = Spawn({bin + "ngdgen", "--links", std::to_string(links), "--schema", "4.0", "--3d", "--out", input},
                        work + "/ngdgen.log");
    if (g.ExitCode != 0) {
      std::fprintf(stderr, "ngdgen failed, see %s/ngdgen.log\n", work.c_str());
      return 1;
    }
    std::ofstream(input + "complete") << "ok\n";
    std::printf("  generated in %.1f s\n", g.Seconds);
  }

  sqlite3* db = nullptr;
  sqlite3_open_v2((input + "trn_ntwk_roadlink.gpkg").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const int64_t roadRows = Scalar(db, "select count(*) from trn_ntwk_roadlink");
  sqlite3_close(db);
  // The other link tables, for the whole-coverage estimate.
  int64_t otherRows = 0;
  for (const char* table : {"trn_ntwk_pathlink", "trn_ntwk_connectinglink", "trn_ntwk_ferrylink"}) {
    sqlite3_open_v2((input + table + ".gpkg").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    otherRows += Scalar(db, std::string("select count(*) from ") + table);
    sqlite3_close(db);
  }
  sqlite3_open_v2((input + "trn_rami_averageandindicativespeed.gpkg").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const int64_t speedRows = Scalar(db, "select count(*) from trn_rami_averageandindicativespeed");
  sqlite3_close(db);
  sqlite3_open_v2((input + "trn_rami_restriction.gpkg").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const int64_t restrictionRows = Scalar(
      db,
      "select count(*) from (select 1 from trn_rami_restriction, trn_rami_restriction_restrictntwkref "
      "where trn_rami_restriction.description='Restriction For Vehicles' and "
      "trn_rami_restriction.osid=trn_rami_restriction_restrictntwkref.restrictionid "
      "group by networkreferenceid, restriction)");
  sqlite3_close(db);

  // Every input file into the page cache first, so that every run reads from memory.
  for (const auto& entry : fs::directory_iterator(input)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
  }
  const TChildRun floor = Best(repeat, {bin + "quillmere_bench", "--read-floor", input}, work + "/read_floor.log");
  if (floor.ExitCode != 0) {
    std::fprintf(stderr, "the read floor failed, see %s/read_floor.log\n", work.c_str());
    return 1;
  }

  // Road links only, every field and speed ticked.
  auto convert = [&](const std::string& format, const std::string& folder, const std::string& fields,
                     const std::string& speeds, const std::string& records = "none") {
    return std::vector<std::string>{bin + "quillmere_convert", "--in", input, "--out", out + folder, "--format", format,
                                    "--fields", fields, "--speeds", speeds, "--records", records};
  };
  const TChildRun mif = Best(repeat, convert("mif", "mif", "all", "all"), work + "/quillmere_mif.log");
  if (mif.ExitCode != 0) {
    std::fprintf(stderr, "the MIF conversion failed, see %s/quillmere_mif.log\n", work.c_str());
    return 1;
  }
  const int64_t written = CountLines(out + "mif/links.mid");

  TChildRun tabRun;
  int64_t tabRows = -1;
  if (tab) {
    tabRun = Best(repeat, convert("tab", "tab", "all", "all"), work + "/quillmere_tab.log");
    if (tabRun.ExitCode != 0) {
      std::fprintf(stderr, "the TAB conversion failed, see %s/quillmere_tab.log\n", work.c_str());
      return 1;
    }
    tabRows = DatRows(out + "tab/links.dat");
  }

  // The same without speeds and restrictions: the memory the lists take.
  const TChildRun noLists = Best(repeat, convert("mif", "mif_nolists", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,17", "none"),
                                 work + "/quillmere_nolists.log");
  // Every link table, everything ticked: the path, connecting and ferry links' rate.
  const TChildRun all = Best(repeat, convert("mif", "mif_all", "all", "all", "all"), work + "/quillmere_all.log");

  // GDAL's MapInfo driver cannot overwrite a .mif, so each run starts without one.
  const TChildRun ogr = Best(repeat,
                             {"ogr2ogr", "-f", "MapInfo File", out + "ogr2ogr/links.mif",
                              input + "trn_ntwk_roadlink.gpkg", "trn_ntwk_roadlink", "-select", kRoadColumns},
                             work + "/ogr2ogr.log", [&] {
                               fs::remove(out + "ogr2ogr/links.mif");
                               fs::remove(out + "ogr2ogr/links.mid");
                             });
  if (ogr.ExitCode != 0) std::fprintf(stderr, "ogr2ogr failed, see %s/ogr2ogr.log\n", work.c_str());

  const double listBytes = static_cast<double>(speedRows) * sizeof(quillmere::TSpeedItem) +
                           static_cast<double>(restrictionRows) * sizeof(quillmere::TVehicleRestriction);
  std::printf("input %s: %lld road links, %lld speed rows, %lld vehicle restrictions\n", input.c_str(),
              static_cast<long long>(roadRows), static_cast<long long>(speedRows),
              static_cast<long long>(restrictionRows));
  std::printf("machine: %u hardware threads, load average at the end %s", std::thread::hardware_concurrency(),
              [] {
                std::ifstream in("/proc/loadavg");
                std::string line;
                std::getline(in, line);
                return line + "\n";
              }().c_str());
  std::printf("links written: MIF %lld, TAB %lld\n", static_cast<long long>(written), static_cast<long long>(tabRows));
  if (repeat > 1) std::printf("fastest of %d runs each\n", repeat);
  std::printf("\n%-40s %8s %8s %9s %11s\n", "", "wall s", "cpu s", "peak MiB", "links/s");
  Row("quillmere, all fields, MIF", mif, written);
  if (tab) Row("quillmere, all fields, TAB", tabRun, written);
  Row("quillmere, MIF, no speeds/restrictions", noLists, written);
  Row("quillmere, MIF, every link table", all, roadRows + otherRows);
  Row("ogr2ogr -f \"MapInfo File\", same columns", ogr, roadRows);
  Row("read floor: needed columns, one thread", floor, roadRows);
  std::printf("  the lists: %lld speed records x %zu bytes + %lld restriction records x %zu bytes = %.1f MiB\n",
              static_cast<long long>(speedRows), sizeof(quillmere::TSpeedItem),
              static_cast<long long>(restrictionRows), sizeof(quillmere::TVehicleRestriction), listBytes / 1048576);
  std::printf("  peak with the lists - without: %.1f MiB, %.1f bytes per road link\n",
              mif.PeakMiB() - noLists.PeakMiB(),
              static_cast<double>(mif.PeakKiB - noLists.PeakKiB) * 1024 / static_cast<double>(roadRows));

  std::printf("\n%-40s %8s %8s %9s\n", "ratio", "wall", "cpu", "peak");
  Ratio("quillmere MIF / read floor", mif, floor);
  Ratio("ogr2ogr / quillmere MIF", ogr, mif);
  if (tab) Ratio("quillmere TAB / quillmere MIF", tabRun, mif);

  // OS NGD for the whole of Great Britain: about 5.1 million road links,
  // 2.3 million path links and 1.4 million connecting links.
  const double perLink = mif.Seconds / static_cast<double>(roadRows);
  const double perOther =
      otherRows > 0 ? std::max(0.0, all.Seconds - mif.Seconds) / static_cast<double>(otherRows) : perLink;
  std::printf("\nwhole coverage at these MIF rates: %.0f s for its 5.1 M road links, %.0f s with its 3.7 M path "
              "and connecting links at their rate here (%.0f s at the road-link rate)\n",
              perLink * 5.1e6, perLink * 5.1e6 + perOther * 3.7e6, perLink * 8.8e6);
  return 0;
}
