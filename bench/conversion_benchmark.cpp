// The conversion benchmark: generates an OS NGD input of N road links (with
// speeds, restrictions, paths and connecting links), converts its road links
// with every field and speed ticked to MIF through the headless driver, and
// times in the same run ogr2ogr converting the same road-link table to MIF
// (with -select of the columns the run reads) and a plain SQLite scan of that
// table. Prints links per second, peak memory and the ratios.
//
//   quillmere_bench [--links N] [--work DIR] [--regenerate]
#include <sqlite3.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

std::string ExeFolder() {
  return fs::canonical("/proc/self/exe").parent_path().string() + "/";
}

int64_t CountLines(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  int64_t n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

int64_t Scalar(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  int64_t v = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

// select * over the road-link table, every column of every row fetched.
double ScanSeconds(const std::string& fileName, int64_t& rows) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const auto start = std::chrono::steady_clock::now();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "select * from trn_ntwk_roadlink", -1, &st, nullptr);
  const int n = sqlite3_column_count(st);
  uint64_t sink = 0;
  rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    for (int i = 0; i < n; ++i) {
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: sink += static_cast<uint64_t>(sqlite3_column_int64(st, i)); break;
        case SQLITE_FLOAT: sink += static_cast<uint64_t>(sqlite3_column_double(st, i)); break;
        case SQLITE_TEXT: sink += sqlite3_column_text(st, i)[0] + static_cast<uint64_t>(sqlite3_column_bytes(st, i)); break;
        case SQLITE_BLOB: sqlite3_column_blob(st, i); sink += static_cast<uint64_t>(sqlite3_column_bytes(st, i)); break;
        default: break;
      }
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (sink == 42) std::printf(" ");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t links = 1000000;
  std::string work = (fs::temp_directory_path() / "quillmere_bench").string();
  bool regenerate = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--links" && i + 1 < argc) links = std::atoll(argv[++i]);
    else if (a == "--work" && i + 1 < argc) work = argv[++i];
    else if (a == "--regenerate") regenerate = true;
    else {
      std::fprintf(stderr, "usage: quillmere_bench [--links N] [--work DIR] [--regenerate]\n");
      return 2;
    }
  }
  const std::string bin = ExeFolder();
  const std::string input = work + "/input_" + std::to_string(links) + "/";
  const std::string out = work + "/out/";
  fs::create_directories(out + "quillmere");
  fs::create_directories(out + "ogr2ogr");

  if (regenerate || !fs::exists(input + "complete")) {
    fs::remove_all(input);
    std::printf("generating %lld road links (schema 4.0) in %s\n", static_cast<long long>(links), input.c_str());
    std::fflush(stdout);
    TChildRun g = Spawn({bin + "ngdgen", "--links", std::to_string(links), "--schema", "4.0", "--out", input},
                        work + "/ngdgen.log");
    if (g.ExitCode != 0) {
      std::fprintf(stderr, "ngdgen failed, see %s/ngdgen.log\n", work.c_str());
      return 1;
    }
    std::ofstream(input + "complete") << "ok\n";
    std::printf("  generated in %.1f s\n", g.Seconds);
  }

  sqlite3* db = nullptr;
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

  // Road links only, every field and speed ticked, MIF.
  const std::vector<std::string> convert = {bin + "quillmere_convert", "--in", input, "--out", out + "quillmere",
                                            "--format", "mif", "--fields", "all", "--speeds", "all",
                                            "--records", "none"};
  TChildRun run = Spawn(convert, work + "/quillmere.log");
  if (run.ExitCode != 0) {
    std::fprintf(stderr, "the conversion failed, see %s/quillmere.log\n", work.c_str());
    return 1;
  }
  const int64_t written = CountLines(out + "quillmere/links.mid");

  // The same without speeds and restrictions: the memory the lists take.
  std::vector<std::string> bare = convert;
  bare[8] = "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,17";
  bare[10] = "none";
  TChildRun noLists = Spawn(bare, work + "/quillmere_nolists.log");

  const std::string select =
      "osid,toid,description,roadclassification,routehierarchy,trunkroad,primaryroute,"
      "roadclassificationnumber,name1_text,operationalstate,directionality,cyclefacility,"
      "elevationgain_indirection,elevationgain_againstdirection,startgradeseparation,endgradeseparation";
  fs::remove(out + "ogr2ogr/links.mif");
  fs::remove(out + "ogr2ogr/links.mid");
  TChildRun ogr = Spawn({"ogr2ogr", "-f", "MapInfo File", out + "ogr2ogr/links.mif", input + "trn_ntwk_roadlink.gpkg",
                         "trn_ntwk_roadlink", "-select", select},
                        work + "/ogr2ogr.log");
  if (ogr.ExitCode != 0) std::fprintf(stderr, "ogr2ogr failed, see %s/ogr2ogr.log\n", work.c_str());

  int64_t scanned = 0;
  const double scan = ScanSeconds(input + "trn_ntwk_roadlink.gpkg", scanned);

  const double listBytes = static_cast<double>(speedRows) * sizeof(quillmere::TSpeedItem) +
                           static_cast<double>(restrictionRows) * sizeof(quillmere::TVehicleRestriction);
  std::printf("road links written          %lld of %lld\n", static_cast<long long>(written),
              static_cast<long long>(scanned));
  std::printf("quillmere (all fields, MIF) %8.2f s  %10.0f links/s  peak %6.1f MiB  cpu %6.2f s\n", run.Seconds,
              static_cast<double>(written) / run.Seconds, static_cast<double>(run.PeakKiB) / 1024, run.CpuSeconds);
  std::printf("  without speeds/restrictions %6.2f s                     peak %6.1f MiB\n", noLists.Seconds,
              static_cast<double>(noLists.PeakKiB) / 1024);
  std::printf("  lists: %lld speed records x %zu bytes + %lld restriction records x %zu bytes = %.1f MiB\n",
              static_cast<long long>(speedRows), sizeof(quillmere::TSpeedItem),
              static_cast<long long>(restrictionRows), sizeof(quillmere::TVehicleRestriction), listBytes / 1048576);
  std::printf("ogr2ogr -f \"MapInfo File\"   %8.2f s  %10.0f links/s  peak %6.1f MiB  cpu %6.2f s\n", ogr.Seconds,
              static_cast<double>(scanned) / ogr.Seconds, static_cast<double>(ogr.PeakKiB) / 1024, ogr.CpuSeconds);
  std::printf("sqlite select * scan        %8.2f s  %10.0f rows/s\n", scan, static_cast<double>(scanned) / scan);
  std::printf("ratio ogr2ogr / quillmere   %8.2f (cpu time %.2f)\n", ogr.Seconds / run.Seconds,
              ogr.CpuSeconds / run.CpuSeconds);
  std::printf("ratio quillmere / scan      %8.2f\n", run.Seconds / scan);
  return 0;
}
