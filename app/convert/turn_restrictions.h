// The export of the OS NGD turn restrictions to turns.txt: one line per
// restriction, its code followed by the network reference ids of its links
// in road-link sequence.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "app/convert/selections.h"
#include "app/convert/sqlite_db.h"
#include "app/convert/text_output.h"

namespace quillmere {

// The rows of the turn-restriction statement, read ahead of the export: what
// was read before any error, and where the error came.
struct TTurnRows {
  struct TRow {
    std::string TurnType, LinkId, Osid;
    int64_t Sequence;
  };
  std::vector<TRow> Rows;
  std::exception_ptr OpenError;  // opening the file or preparing the statement failed: no row
  std::exception_ptr ReadError;  // stepping failed after the rows read
};

// Reads the turn-restriction rows of the restriction file of the input folder
// over the given connection, which it leaves closed. Never raises: the error
// is kept in the result.
TTurnRows ReadTurnRows(TSQLiteDatabase& connection, const std::string& inputFolder) noexcept;

class TTurnRestrictionExport {
 public:
  explicit TTurnRestrictionExport(IConversionHost& host) : FHost(host) {}

  // Reads the restriction file of the input folder over the given connection
  // (which it leaves closed) and writes outputFolder + "turns.txt".
  void Run(TSQLiteDatabase& connection, const std::string& inputFolder, const std::string& outputFolder);
  // The same from rows read ahead with ReadTurnRows (their errors raised where reading raised them).
  void Run(const TTurnRows& rows, const std::string& outputFolder);

  // Writes the restriction collected so far as one line, or logs its type as
  // unexpected, and empties the collected links.
  void FlushTurnRestriction();

  // The file that Run created (and replaced, when one was there), or the empty
  // text before. A run that stops removes it.
  const std::string& CreatedFile() const { return FCreatedFile; }
  // Closes the file without reporting errors (the run stopped).
  void Abandon() noexcept;

 private:
  void AddLink(std::string_view id);

  IConversionHost& FHost;
  TTextOutput FFile;
  std::string FCreatedFile;
  std::string TurnType;
  std::string FLinkIds;  // " id1 id2 ..." as the line carries them
  int FLinkCount = 0;
  std::string FLine;
};

}  // namespace quillmere
