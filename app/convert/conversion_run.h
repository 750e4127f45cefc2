// One conversion from the press of "Go" to its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/convert/selections.h"

namespace quillmere {

struct TRunState;

class TConversionRun {
 public:
  // The speed table and the road names of a table of at least twice this
  // many rowids are read in parts of about this many rowids, several at once.
  static constexpr int64_t DefaultRangeRows = 8192;

  TConversionRun(IConversionHost& host, TRunSelections selections,
                 int64_t rangeRows = DefaultRangeRows);
  ~TConversionRun();
  TConversionRun(const TConversionRun&) = delete;
  TConversionRun& operator=(const TConversionRun&) = delete;

  // Runs the whole conversion. True when it ran to its end ("done" logged),
  // false when it was refused (TAB or TABx without EFAL: the host was shown
  // "EFAL library is not loaded"). An error stops it: everything the run
  // opened is released, the `links` files and the turns.txt that it created
  // are removed, the error's text is logged as the last line, and an error
  // whose text adds which output was removed propagates to the caller, who
  // shows it.
  bool Execute();

  // The log lines of the elapsed time: seconds, whole minutes, an empty line.
  static std::vector<std::string> ElapsedLines(uint32_t milliseconds);

 private:
  bool Run();
  void Release() noexcept;
  // Drops the writer with its files and removes the turns.txt the run created;
  // returns the note for the message (the empty text when there was nothing).
  std::string RemoveOutput() noexcept;

  IConversionHost& FHost;
  TRunSelections FSelections;
  int64_t FRangeRows;
  std::unique_ptr<TRunState> FState;
};

}  // namespace quillmere
