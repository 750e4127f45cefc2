#include "tests/conversion/conversion_test_util.h"

#include "tests/conversion/gpkg_fixture.h"

namespace quillmere::test {

TRunSelections BareSelections() {
  TRunSelections s;
  s.OutputFormat = 0;
  s.RestrictionFormat = 1;
  s.States[2] = true;
  return s;
}

TRunSelections EverythingTicked(int restrictionFormat) {
  TRunSelections s = BareSelections();
  s.Fields.fill(true);
  s.Speeds.fill(true);
  s.Records[0] = true;
  s.RestrictionFormat = restrictionFormat;
  return s;
}

TRunResult RunOn(ngdgen::TFixture& fixture, TRunSelections selections, const std::string& name) {
  TRunResult result;
  result.Folder = FreshFolder(name);
  ngdgen::WriteFixture(fixture, result.Folder);
  selections.InputFolder = selections.OutputFolder = result.Folder;
  TConversionRun run(result.Host, selections);
  try {
    result.Done = run.Execute();
  } catch (const std::exception& e) {
    result.Error = e.what();
  }
  return result;
}

std::vector<std::string> FileLines(const std::string& fileName) {
  const std::string text = ReadFile(fileName);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

std::vector<std::string> MifColumns(const std::string& mifFile) {
  std::vector<std::string> names;
  const std::vector<std::string> lines = FileLines(mifFile);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Columns ", 0) != 0) continue;
    const int n = std::stoi(lines[i].substr(8));
    for (int k = 1; k <= n && i + k < lines.size(); ++k) {
      std::string l = lines[i + k];
      l.erase(0, l.find_first_not_of(' '));
      names.push_back(l.substr(0, l.find(' ')));
    }
    break;
  }
  return names;
}

std::vector<std::string> SplitValues(const std::string& line) {
  std::vector<std::string> values;
  size_t i = 0;
  while (i <= line.size()) {
    std::string v;
    if (i < line.size() && line[i] == '"') {
      for (++i; i < line.size(); ++i) {
        if (line[i] == '"' && (i + 1 >= line.size() || line[i + 1] != '"')) break;
        if (line[i] == '"') ++i;
        v += line[i];
      }
      ++i;  // the closing quote
    } else {
      while (i < line.size() && line[i] != ',') v += line[i++];
    }
    values.push_back(v);
    ++i;  // the comma
  }
  return values;
}

}  // namespace quillmere::test
