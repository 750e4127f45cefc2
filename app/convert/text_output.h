// A plain output text file of the converter (turns.txt): bytes as given,
// buffered, every failure raised as an input/output error. Close reports a
// failing flush; the destructor only releases the file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quillmere {

class TTextOutput {
 public:
  TTextOutput() = default;
  ~TTextOutput();
  TTextOutput(const TTextOutput&) = delete;
  TTextOutput& operator=(const TTextOutput&) = delete;

  // Creates the file anew (an existing file is replaced).
  void Create(const std::string& fileName);
  void Write(std::string_view bytes);
  // Writes a line end (CR LF).
  void WriteLineEnd() { Write("\r\n"); }
  void Close();
  bool IsOpen() const { return FFile != nullptr; }

 private:
  std::FILE* FFile = nullptr;
  std::string FFileName;
};

}  // namespace quillmere
