// MapInfo style clauses ("Pen (1,2,0) Brush (2,16777215,0)") read into the
// engine's pens, brushes and symbols.
#include <charconv>
#include <variant>

#include "standin/efal/standin_efal.h"

namespace efal_standin {

namespace {

using Arg = std::variant<int64_t, std::u16string>;

// One keyword with its arguments in order, each an integer or the text of a quoted argument.
struct Clause {
  std::u16string keyword;
  std::vector<Arg> args;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// "Word (arg, arg, ...)" repeated; arguments are integers or quoted texts.
std::optional<std::vector<Clause>> ParseClauses(std::u16string_view s) {
  std::vector<Clause> clauses;
  size_t i = 0;
  auto skip = [&] {
    while (i < s.size() && IsBlank(s[i])) ++i;
  };
  for (skip(); i < s.size(); skip()) {
    Clause clause;
    while (i < s.size() && ((s[i] >= u'a' && s[i] <= u'z') || (s[i] >= u'A' && s[i] <= u'Z'))) clause.keyword += s[i++];
    skip();
    if (clause.keyword.empty() || i >= s.size() || s[i] != u'(') return std::nullopt;
    ++i;
    for (;;) {
      skip();
      if (i < s.size() && s[i] == u'"') {
        // A quoted argument ends at the next quote; a quote cannot appear inside it.
        size_t end = s.find(u'"', i + 1);
        if (end == std::u16string_view::npos) return std::nullopt;
        clause.args.emplace_back(std::u16string(s.substr(i + 1, end - i - 1)));
        i = end + 1;
      } else {
        std::string digits;
        // A lone sign, or a number beyond int64_t, fails in from_chars and refuses the text; the
        // leading '+' is skipped because from_chars does not accept it.
        if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) digits += static_cast<char>(s[i++]);
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') digits += static_cast<char>(s[i++]);
        if (digits.empty()) return std::nullopt;
        int64_t value = 0;
        const char* first = digits.data() + (digits[0] == '+' ? 1 : 0);
        auto [end, ec] = std::from_chars(first, digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        clause.args.emplace_back(value);
      }
      skip();
      if (i < s.size() && s[i] == u',') {
        ++i;
        continue;
      }
      if (i < s.size() && s[i] == u')') {
        ++i;
        break;
      }
      // Anything but a comma or ")" after an argument refuses the text.
      return std::nullopt;
    }
    clauses.push_back(std::move(clause));
  }
  // An empty or all-blank text gives no clauses and is refused.
  if (clauses.empty()) return std::nullopt;
  return clauses;
}

// Nothing when argument i is missing, is a text, or lies outside min..max.
std::optional<int64_t> Int(const Clause& c, size_t i, int64_t min, int64_t max) {
  if (i >= c.args.size() || !std::holds_alternative<int64_t>(c.args[i])) return std::nullopt;
  int64_t v = std::get<int64_t>(c.args[i]);
  if (v < min || v > max) return std::nullopt;
  return v;
}

std::optional<std::string> Pen(const Clause& c) {
  auto width = Int(c, 0, 0, 2047);
  auto pattern = Int(c, 1, 1, 118);
  auto colour = Int(c, 2, 0, 0xFFFFFF);
  // A pen needs exactly three arguments: width 0..2047, pattern 1..118 and colour 0..0xFFFFFF.
  if (c.args.size() != 3 || !width || !pattern || !colour) return std::nullopt;
  return tabengine::PenStyle(*width, *pattern, *colour);
}

std::optional<std::string> Brush(const Clause& c) {
  auto pattern = Int(c, 0, 1, 71);
  auto fore = Int(c, 1, 0, 0xFFFFFF);
  // A brush takes a pattern of 1..71 and a foreground colour; a third argument, the background,
  // must also be a colour or the brush is refused.
  if ((c.args.size() != 2 && c.args.size() != 3) || !pattern || !fore) return std::nullopt;
  std::optional<int64_t> back;
  if (c.args.size() == 3) {
    back = Int(c, 2, 0, 0xFFFFFF);
    if (!back) return std::nullopt;
  }
  return tabengine::BrushStyle(*pattern, *fore, back);
}

std::optional<std::string> Symbol(const Clause& c) {
  auto shape = Int(c, 0, 0, 255);
  auto colour = Int(c, 1, 0, 0xFFFFFF);
  auto size = Int(c, 2, 1, 48);
  if (!shape || !colour || !size) return std::nullopt;
  // Three arguments give a plain symbol; the form with a font needs six.
  if (c.args.size() == 3) return tabengine::SymbolStyle(*shape, *colour, *size);
  if (c.args.size() != 6 || !std::holds_alternative<std::u16string>(c.args[3])) return std::nullopt;
  const std::u16string& font = std::get<std::u16string>(c.args[3]);
  // The font style range 0..0 admits only 0; the angle may be -360..360, and the font name must
  // not be empty.
  auto fontStyle = Int(c, 4, 0, 0);
  auto angle = Int(c, 5, -360, 360);
  if (!fontStyle || !angle || font.empty()) return std::nullopt;
  return tabengine::SymbolStyle(*shape, *colour, *size, font, *angle);
}

}  // namespace

std::optional<std::string> StyleClauseToOGR(std::u16string_view text) {
  std::optional<std::vector<Clause>> clauses = ParseClauses(text);
  if (!clauses) return std::nullopt;
  std::string style;
  bool pen = false, brush = false, symbol = false;
  for (const Clause& c : *clauses) {
    std::optional<std::string> part;
    // Points at the flag for this clause's kind, so each kind is accepted only once.
    bool* seen;
    if (SameName(c.keyword, u"pen")) {
      part = Pen(c);
      seen = &pen;
    } else if (SameName(c.keyword, u"brush")) {
      part = Brush(c);
      seen = &brush;
    } else if (SameName(c.keyword, u"symbol")) {
      part = Symbol(c);
      seen = &symbol;
    } else {
      return std::nullopt;
    }
    // A clause that does not convert, or a kind given twice such as two Pen clauses, refuses the
    // whole text.
    if (!part || *seen) return std::nullopt;
    *seen = true;
    // Parts are joined with ';' in the order given: "Pen (1,2,0) Brush (2,16777215,0)" gives the
    // pen part, ';', then the brush part.
    if (!style.empty()) style += ';';
    style += *part;
  }
  // A symbol may not be combined with a pen or a brush.
  if (symbol && (pen || brush)) return std::nullopt;
  return style;
}

}  // namespace efal_standin
