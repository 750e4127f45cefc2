// The headless conversion driver: runs one conversion from an input folder
// into an output folder with the given selections (the window's defaults
// unless told), prints the log and the elapsed time, and exits non-zero when
// the run stops with an error. A tool for benchmarks and tests.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <span>
#include <string>
#include <unistd.h>

#include "app/convert/conversion_run.h"
#include "giswriter/lumo_giswriter.h"

using namespace quillmere;

namespace {

class TConsoleHost : public IConversionHost {
 public:
  // With timestamps, each log line is preceded by the seconds since the start.
  bool Timestamps = false;
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
  std::string LastLine;  // the last line of the log

  void AppendLog(const std::string& line) override {
    LastLine = line;
    if (Timestamps) {
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "[%8.3f] ",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
      std::cout << stamp;
    }
    std::cout << line << '\n';
  }
  void ProcessMessages() override {}
  void ShowMessage(const std::string& text) override { std::cerr << text << '\n'; }
  void UntickItem(TSelectionList, int) override {}
  void UntickTurns() override {}
};

void Usage(std::ostream& out = std::cerr) {
  out << "usage: quillmere_convert --in DIR --out DIR [--format mif|mif8|tab|tabx]\n"
               "         [--restrictions float|int] [--fields all|none|i,j..] [--speeds all|none|i,j..]\n"
               "         [--states all|none|i,j..] [--records all|none|i,j..] [--turns] [--no-split-loops]\n"
               "         [--timestamps]\n";
}

// "all", "none" or a comma-separated list of item indices.
template <size_t N>
bool ParseTicks(const std::string& text, std::array<bool, N>& ticks) {
  if (text == "all" || text == "none") {
    ticks.fill(text == "all");
    return true;
  }
  ticks.fill(false);
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(pos, end - pos);
    char* rest = nullptr;
    const long i = std::strtol(item.c_str(), &rest, 10);
    if (item.empty() || *rest != '\0' || i < 0 || i >= static_cast<long>(N)) return false;
    ticks[static_cast<size_t>(i)] = true;
    pos = end + 1;
  }
  return true;
}

std::string WithDelimiter(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string ExeFolder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string p(path, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/') + 1);
}

}  // namespace

int main(int argc, char** argv) {
  lumo::InitializeGISWriters();
  TRunSelections s = DefaultSelections();
  TConsoleHost host;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    bool ok = true;
    if (a == "--help" || a == "-h") {
      Usage(std::cout);
      return 0;
    }
    if (a == "--in") s.InputFolder = WithDelimiter(value());
    else if (a == "--out") s.OutputFolder = WithDelimiter(value());
    else if (a == "--format") {
      const std::string v = value();
      s.OutputFormat = v == "mif" ? 0 : v == "mif8" ? 1 : v == "tab" ? 2 : v == "tabx" ? 3 : -2;
      ok = s.OutputFormat >= 0;
    } else if (a == "--restrictions") {
      const std::string v = value();
      s.RestrictionFormat = v == "float" ? 0 : v == "int" ? 1 : -2;
      ok = s.RestrictionFormat >= 0;
    } else if (a == "--fields") ok = ParseTicks(value(), s.Fields);
    else if (a == "--speeds") ok = ParseTicks(value(), s.Speeds);
    else if (a == "--states") ok = ParseTicks(value(), s.States);
    else if (a == "--records") ok = ParseTicks(value(), s.Records);
    else if (a == "--turns") s.Turns = true;
    else if (a == "--no-split-loops") s.SplitLoops = false;
    else if (a == "--timestamps") host.Timestamps = true;
    else ok = false;
    if (!ok) {
      std::cerr << "quillmere_convert: bad argument " << a << '\n';
      Usage();
      return 2;
    }
  }
  if (s.InputFolder.empty() || s.OutputFolder.empty()) {
    Usage();
    return 2;
  }

  bool done = false;
  const auto start = std::chrono::steady_clock::now();
  // Only the TAB formats need EFAL (and the libraries it loads).
  if (s.OutputFormat == 2 || s.OutputFormat == 3) {
    try {
      lumo::TGISWriter::EFAL_Load(ExeFolder() + "efal/");
    } catch (const std::exception& e) {
      std::cerr << e.what() << '\n';
    }
  }
  try {
    TConversionRun run(host, s);
    done = run.Execute();
  } catch (const std::exception& e) {
    // A stopped run has logged its error as its last line: only what the
    // message adds to it (which output was removed) is printed here.
    std::string text = e.what();
    const std::string& logged = host.LastLine;
    if (text.rfind(logged, 0) == 0 && (text.size() == logged.size() || text[logged.size()] == '\n'))
      text.erase(0, std::min(text.size(), logged.size() + 1));
    if (!text.empty()) std::cerr << text << '\n';
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "elapsed " << seconds << " s" << std::endl;
  return done ? 0 : 1;
}
