// The insert statements our library compiles:
//   insert into T (c1, c2, ...) values (@v1, @v2, ...)
// Table and column names stand bare or in double quotes (a doubled quote
// inside stands for one); variables are "@" and a bare name.
#include "standin/efal/standin_efal.h"

namespace efal_standin {

namespace {

// Reads a statement from left to right, skipping blanks before each token. Symbol and Keyword move
// the position only past what they accept; Name may consume an unclosed or empty quoted name
// before failing.
class Scanner {
 public:
  explicit Scanner(std::u16string_view text) : s_(text) {}

  void SkipBlanks() {
    while (i_ < s_.size() && (s_[i_] == u' ' || s_[i_] == u'\t' || s_[i_] == u'\r' || s_[i_] == u'\n')) ++i_;
  }
  bool AtEnd() {
    SkipBlanks();
    return i_ == s_.size();
  }
  bool Symbol(char16_t c) {
    SkipBlanks();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // A whole bare word is read and compared, so "insertinto" does not match "insert"; on a mismatch
  // the position goes back.
  bool Keyword(std::u16string_view word) {
    SkipBlanks();
    size_t start = i_;
    std::u16string_view bare = Bare();
    if (SameName(bare, word)) return true;
    i_ = start;
    return false;
  }
  // A bare or double-quoted name; nothing when none stands here.
  std::optional<std::u16string> Name() {
    SkipBlanks();
    if (i_ < s_.size() && s_[i_] == u'"') {
      std::u16string name;
      for (++i_; i_ < s_.size(); ++i_) {
        if (s_[i_] == u'"') {
          // A doubled quote stands for one, so "a""b" reads as a"b.
          if (i_ + 1 < s_.size() && s_[i_ + 1] == u'"') {
            name += u'"';
            ++i_;
          } else {
            ++i_;
            // An empty quoted name is refused.
            if (name.empty()) return std::nullopt;
            return name;
          }
        } else {
          name += s_[i_];
        }
      }
      return std::nullopt;  // no closing quote
    }
    std::u16string_view bare = Bare();
    if (bare.empty()) return std::nullopt;
    return std::u16string(bare);
  }
  std::optional<std::u16string> VariableName() {
    SkipBlanks();
    // Only "@" followed directly by a bare name counts as a variable.
    if (i_ >= s_.size() || s_[i_] != u'@') return std::nullopt;
    ++i_;
    std::u16string_view bare = Bare();
    if (bare.empty()) return std::nullopt;
    return u"@" + std::u16string(bare);
  }

 private:
  // A bare word ends at a blank or control character, comma, parenthesis, double quote, '@' or
  // single quote; it may be empty.
  std::u16string_view Bare() {
    size_t start = i_;
    while (i_ < s_.size()) {
      char16_t c = s_[i_];
      if (c <= u' ' || c == u',' || c == u'(' || c == u')' || c == u'"' || c == u'@' || c == u'\'') break;
      ++i_;
    }
    return s_.substr(start, i_ - start);
  }

  std::u16string_view s_;
  size_t i_ = 0;
};

template <typename Item>
bool List(Scanner& scan, Item item, std::vector<std::u16string>& out) {
  // Reads "(" item, then further items after commas, then ")"; "()" fails because the first item
  // is required.
  if (!scan.Symbol(u'(')) return false;
  do {
    std::optional<std::u16string> name = item();
    if (!name) return false;
    out.push_back(std::move(*name));
  } while (scan.Symbol(u','));
  return scan.Symbol(u')');
}

}  // namespace

std::optional<ParsedInsert> ParseInsert(std::u16string_view statement) {
  Scanner scan(statement);
  ParsedInsert parsed;
  // The keywords must come in this order, and each is a whole bare word.
  if (!scan.Keyword(u"insert") || !scan.Keyword(u"into")) return std::nullopt;
  std::optional<std::u16string> table = scan.Name();
  if (!table) return std::nullopt;
  parsed.table = std::move(*table);
  if (!List(scan, [&] { return scan.Name(); }, parsed.columns)) return std::nullopt;
  if (!scan.Keyword(u"values")) return std::nullopt;
  if (!List(scan, [&] { return scan.VariableName(); }, parsed.variables)) return std::nullopt;
  // Text after the values list, or counts that differ, refuse the statement: (a, b) values (@x)
  // fails.
  if (!scan.AtEnd() || parsed.columns.size() != parsed.variables.size()) return std::nullopt;
  return parsed;
}

}  // namespace efal_standin
