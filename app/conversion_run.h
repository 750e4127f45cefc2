// One conversion from the press of "Go" to its end.
#pragma once

#include "app/selections.h"

namespace quillmere {

class TConversionRun {
 public:
  TConversionRun(IConversionHost& host, TRunSelections selections);
  ~TConversionRun();
  TConversionRun(const TConversionRun&) = delete;
  TConversionRun& operator=(const TConversionRun&) = delete;

  // Runs the whole conversion. An error stops it: everything the run opened is
  // released and the error propagates to the caller, who shows its text.
  void Execute();

 private:
  IConversionHost& FHost;
  TRunSelections FSelections;
};

}  // namespace quillmere
