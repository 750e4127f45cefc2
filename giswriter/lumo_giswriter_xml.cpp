/*
 * Turns arbitrary byte strings into text the XML writers can emit. A UTF-8 decoder feeds the XML
 * 1.0 character and name tests, and AppendXmlText, IsXmlName and ToXmlName use them to escape,
 * check or rewrite text. The number and coordinate helpers format values through FloatToStrDot,
 * and AppendDecimalText expands its exponent form. TXmlFile holds an object's text in Text until
 * Commit or Finish writes it, and remembers the file it created so that Remove can delete it;
 * Commit raises unless Create came first.
 */
#include "giswriter/lumo_giswriter_xml.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "lumo/lumo_exceptions.h"
#include "lumo/lumo_functions.h"
#include "lumo/lumo_textfilewriter.h"

namespace lumo {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Decodes the UTF-8 character at S[i]: its code point and byte count, or -1
// with a count of 1 for a byte that starts no well-formed character
// (overlong forms, surrogates and values beyond U+10FFFF included).
int32_t DecodeUtf8(std::string_view S, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(S[k]); };
  const unsigned char c = byte(i);
  length = 1;
  if (c < 0x80) return c;
  size_t n;
  int32_t cp;
  int32_t least;
  // Lead bytes C0 and C1 could only start overlong two-byte forms, and F5 to FF would exceed
  // U+10FFFF, so both fall to the -1 branch at once.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, least = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, least = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  // A character cut off by the end of S is malformed; only its lead byte is consumed, so the
  // caller resumes at the next byte.
  if (i + n > S.size()) return -1;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char t = byte(i + k);
    if ((t & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (t & 0x3F);
  }
  // least is the smallest code point that needs n bytes: E0 80 80 decodes to 0, which is below
  // 0x800, so it is refused as overlong.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  length = n;
  return cp;
}

// Whether a decoded code point may stand in XML 1.0 text: tab, LF, CR and everything from U+0020
// up except the surrogates, U+FFFE and U+FFFF.
bool IsXmlChar(int32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
}

// The colon is left out of the start characters, so no name these tests accept holds a colon.
bool IsNameStartChar(int32_t cp) {
  return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || cp == '_' || (cp >= 0xC0 && cp <= 0xD6) ||
         (cp >= 0xD8 && cp <= 0xF6) || (cp >= 0xF8 && cp <= 0x2FF) || (cp >= 0x370 && cp <= 0x37D) ||
         (cp >= 0x37F && cp <= 0x1FFF) || (cp >= 0x200C && cp <= 0x200D) || (cp >= 0x2070 && cp <= 0x218F) ||
         (cp >= 0x2C00 && cp <= 0x2FEF) || (cp >= 0x3001 && cp <= 0xD7FF) || (cp >= 0xF900 && cp <= 0xFDCF) ||
         (cp >= 0xFDF0 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0xEFFFF);
}

bool IsNameChar(int32_t cp) {
  return IsNameStartChar(cp) || cp == '-' || cp == '.' || (cp >= '0' && cp <= '9') || cp == 0xB7 ||
         (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x203F && cp <= 0x2040);
}

// True when S can be appended as it is: no markup character, nothing XML
// forbids, well-formed UTF-8.
bool IsPlainXmlText(std::string_view S) {
  for (size_t i = 0; i < S.size();) {
    const unsigned char c = static_cast<unsigned char>(S[i]);
    if (c < 0x80) {
      // CR is a legal XML character but is refused here, so that text holding it takes the slow
      // path, which writes it as a character reference.
      if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '\r' ||
          (c < 0x20 && !IsXmlChar(c)))
        return false;
      ++i;
      continue;
    }
    size_t length;
    const int32_t cp = DecodeUtf8(S, i, length);
    if (cp < 0 || !IsXmlChar(cp)) return false;
    i += length;
  }
  return true;
}

}  // namespace

void AppendXmlText(std::string& Out, std::string_view S) {
  // The common case appends S unchanged without building a copy.
  if (IsPlainXmlText(S)) {
    Out.append(S);
    return;
  }
  // clean collects runs of kept characters and XmlEscape is applied to each run, so the entities
  // for markup characters come from XmlEscape, not from this loop.
  std::string clean;
  clean.reserve(S.size());
  for (size_t i = 0; i < S.size();) {
    size_t length;
    const int32_t cp = DecodeUtf8(S, i, length);
    // length is 1 for a malformed byte, so each bad byte yields one U+FFFD: a lone "\xC3" at the
    // end of S becomes one replacement.
    if (cp < 0) {
      clean += kReplacement;
    } else if (cp == '\r') {
      // Every XML reader turns a CR, alone or before LF, into LF; only the
      // character reference reads back as CR.
      Out += XmlEscape(clean);
      clean.clear();
      Out += "&#13;";
    } else if (IsXmlChar(cp)) {
      // Characters XML forbids, such as U+0001 or U+FFFE, match no branch and are dropped.
      clean.append(S.substr(i, length));
    }
    i += length;
  }
  // Escapes and appends the last run of kept characters.
  Out += XmlEscape(clean);
}

std::string XmlText(std::string_view S) {
  std::string out;
  AppendXmlText(out, S);
  return out;
}

bool IsXmlName(std::string_view S) {
  if (S.empty()) return false;
  for (size_t i = 0; i < S.size();) {
    size_t length;
    const int32_t cp = DecodeUtf8(S, i, length);
    // The first character must be a name start character, later ones name characters; any
    // malformed byte fails the test.
    if (cp < 0 || !(i == 0 ? IsNameStartChar(cp) : IsNameChar(cp))) return false;
    i += length;
  }
  return true;
}

// Each malformed byte or forbidden character becomes one "_": "a b" gives "a_b", while "1x" passes
// the loop unchanged.
std::string ToXmlName(std::string_view S) {
  std::string name;
  for (size_t i = 0; i < S.size();) {
    size_t length;
    const int32_t cp = DecodeUtf8(S, i, length);
    if (cp >= 0 && IsNameChar(cp)) {
      name.append(S.substr(i, length));
    } else {
      name += '_';
    }
    i += length;
  }
  size_t length;
  // A digit, "-" or "." at the front gets "_" before it, so "1x" becomes "_1x"; an empty S gives
  // "_".
  if (name.empty() || !IsNameStartChar(DecodeUtf8(name, 0, length))) name.insert(0, 1, '_');
  return name;
}

void CheckXmlFieldName(std::string_view S) {
  if (!IsXmlName(S)) {
    throw Exception("The field name \"" + std::string(S) + "\" is not a valid XML element name");
  }
}

// Works byte by byte, so a multi-byte character becomes one escape per byte: "é" (C3 A9) gives
// "%C3%A9", and a blank gives "%20".
std::string UriSegment(std::string_view S) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(S.size());
  for (char ch : S) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

void AppendDecimalText(std::string& Out, double Value) {
  char text[FloatToStrDotMaxLength];
  const std::string_view t(text, FloatToStrDot(Value, text));
  const size_t e = t.find('E');
  if (e == std::string_view::npos) {
    Out.append(t);
    return;
  }
  // t is [-]d[.ddd]E[-]n: the digits with the point after the first of them.
  const size_t first = t[0] == '-' ? 1 : 0;
  std::string digits(1, t[first]);
  if (t[first + 1] == '.') digits.append(t.substr(first + 2, e - first - 2));
  int exponent = 0;
  // The exponent's minus is skipped before parsing and applied afterwards.
  std::from_chars(t.data() + e + 1 + (t[e + 1] == '-' ? 1 : 0), t.data() + t.size(), exponent);
  if (t[e + 1] == '-') exponent = -exponent;
  Out.append(t.substr(0, first));
  // "1E-7" gives "0.", then -(-7) - 1 = 6 zeros, then "1": "0.0000001".
  if (exponent < 0) {
    Out += "0.";
    Out.append(static_cast<size_t>(-exponent - 1), '0');
    Out += digits;
  } else {
    // An exponent form is only used from 1E15 on, beyond the 15 digits.
    Out += digits;
    // "-1.5E17" gives "-", then "15", then 17 + 1 - 2 = 16 zeros: eighteen digits in all.
    Out.append(static_cast<size_t>(exponent) + 1 - digits.size(), '0');
  }
}

void AppendCoordinateTuple(std::string& Out, double X, double Y) {
  AppendFloatToStrDot(Out, X);
  Out += ',';
  AppendFloatToStrDot(Out, Y);
}

void AppendCoordinateTuples(std::string& Out, const TFloatPointArrayEx& part, std::string_view suffix) {
  for (int32_t k = 0; k < part.Count; ++k) {
    AppendCoordinateTuple(Out, part.Pnt[k].x, part.Pnt[k].y);
    Out.append(suffix);
  }
}

std::string FileNameWithoutFolder(const std::string& FileName) {
  // Only "/" is taken as a folder separator.
  const size_t slash = FileName.find_last_of('/');
  return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

void CheckWgs84Output(const char* format, int32_t epsg) {
  if (epsg != WGS84_EPSG) {
    throw Exception(std::string(format) + " holds WGS 84 longitude and latitude only: epsg must be " +
                    std::to_string(WGS84_EPSG) + ", not " + std::to_string(epsg));
  }
}

void CheckFiniteCoordinates(double X, double Y) {
  if (!std::isfinite(X) || !std::isfinite(Y)) throw Exception("Coordinates must be finite numbers");
}

void CheckFiniteCoordinates(const TFloatPointArrayEx& part) {
  // Raises at the first point that is not finite; the points after it are not checked.
  for (int32_t k = 0; k < part.Count; ++k) CheckFiniteCoordinates(part.Pnt[k].x, part.Pnt[k].y);
}

// ---------------------------------------------------------------------------
// TXmlFile

TXmlFile::TXmlFile() = default;
TXmlFile::~TXmlFile() = default;

// Reset closes any earlier file and forgets its name first, so that name is gone even if making
// the new writer throws.
void TXmlFile::Create(const std::string& fileName) {
  Reset();
  FFile = std::make_unique<TTextFileWriter>(fileName, 65001, true);
  // Set only once the writer exists, so Remove deletes only a file this object actually created.
  FFileName = fileName;
}

void TXmlFile::RequireOpen() const {
  if (!FFile) throw Exception(kXmlDocumentNotOpen);
}

void TXmlFile::Commit() {
  RequireOpen();
  // If writing throws, Text is kept and not cleared.
  FFile->write(Text);
  Text.clear();
}

void TXmlFile::Finish() {
  // The file and the text are moved out before writing, so the object is already closed and empty
  // even if write or Close throws; the local pointer then destroys the writer.
  std::unique_ptr<TTextFileWriter> file = std::move(FFile);
  const std::string text = std::move(Text);
  // A moved-from string is left in an unspecified state, so it is cleared explicitly.
  Text.clear();
  // When no file is open, the text is discarded and nothing is raised.
  if (!file) return;
  file->write(text);
  file->Close();
}

void TXmlFile::Release() noexcept {
  FFile.reset();
  Text.clear();
}

void TXmlFile::Reset() noexcept {
  Release();
  FFileName.clear();
}

void TXmlFile::Remove() noexcept {
  Release();
  // A failing std::remove is ignored, which keeps this noexcept.
  if (!FFileName.empty()) std::remove(FFileName.c_str());
}

}  // namespace lumo
