// One conversion from the press of "Go" to its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/selections.h"

namespace quillmere {

struct TRunState;

class TConversionRun {
 public:
  TConversionRun(IConversionHost& host, TRunSelections selections);
  ~TConversionRun();
  TConversionRun(const TConversionRun&) = delete;
  TConversionRun& operator=(const TConversionRun&) = delete;

  // Runs the whole conversion. True when it ran to its end ("done" logged),
  // false when it was refused (TAB or TABx without EFAL: the host was shown
  // "EFAL library is not loaded"). An error stops it: everything the run
  // opened (the connection, turns.txt, the writer with its files) is released
  // and the error propagates to the caller, who shows its text.
  bool Execute();

  // The log lines of the elapsed time: seconds, whole minutes, an empty line.
  static std::vector<std::string> ElapsedLines(uint32_t milliseconds);

 private:
  bool Run();
  void Release() noexcept;

  IConversionHost& FHost;
  TRunSelections FSelections;
  std::unique_ptr<TRunState> FState;
};

}  // namespace quillmere
