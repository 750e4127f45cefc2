// Shared helpers of the conversion tests: run a conversion on a fixture and
// read back what it wrote.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/convert/conversion_run.h"
#include "tests/conversion/recording_host.h"
#include "tools/ngd_generator.h"

namespace quillmere::test {

// Selections with nothing ticked but the "Open" state, MIF output, split loops on.
TRunSelections BareSelections();
// The same with every field and speed ticked, paths too, in the given restriction format.
TRunSelections EverythingTicked(int restrictionFormat);

// Writes the fixture into a fresh folder named after the test and runs one
// conversion there (input and output folder alike).
struct TRunResult {
  bool Done = false;
  std::string Error;  // the text of an error that stopped the run
  std::string Folder;
  TRecordingHost Host;
};
TRunResult RunOn(ngdgen::TFixture& fixture, TRunSelections selections, const std::string& name);
// One conversion in a folder that already holds its input.
TRunResult RunIn(const std::string& folder, TRunSelections selections,
                 int64_t rangeRows = TConversionRun::DefaultRangeRows);

// The lines of a text file split at CR LF (the last, empty one dropped).
std::vector<std::string> FileLines(const std::string& fileName);

// The field names of a MIF table's Columns section.
std::vector<std::string> MifColumns(const std::string& mifFile);

// The values of an attribute line: quoted values with doubled inner quotes,
// others up to the next comma.
std::vector<std::string> SplitValues(const std::string& line);

// Runs one SQL statement on a file of the fixture, to store what GDAL's
// writer cannot (a NUL inside a text, for one).
void ExecuteSql(const std::string& fileName, const std::string& sql);

// One feature of a table read back with GDAL: its texts, its numbers and the
// points of its (single) line.
struct TFeature {
  std::map<std::string, std::string> Text;
  std::map<std::string, double> Number;
  std::vector<std::pair<double, double>> Points;
};
std::vector<TFeature> ReadLayer(const std::string& fileName);

// Loads the TAB library stand-in from beside the test program.
void LoadEfal();

}  // namespace quillmere::test
