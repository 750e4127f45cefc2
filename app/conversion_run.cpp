/*
 * Keeps the host and the selections of one run; running it only logs "done" to the host.
 */
#include "app/conversion_run.h"

namespace quillmere {

// Only a reference to the host is kept, so the host must outlive the run.
TConversionRun::TConversionRun(IConversionHost& host, TRunSelections selections)
    : FHost(host), FSelections(std::move(selections)) {}

TConversionRun::~TConversionRun() = default;

void TConversionRun::Execute() { FHost.AppendLog("done"); }

}  // namespace quillmere
