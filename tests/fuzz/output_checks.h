// Cheap well-formedness checks of a finished table for the fuzz targets:
// XML parses (libxml2, when built with it), JSON is strict RFC 8259 in valid
// UTF-8, DBF and shapefile headers agree with the file sizes and the record
// count, the array holds one value per field for each record; and a table
// that was not written left nothing behind. A failed check aborts with the
// reason, which libFuzzer reports as a crash.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "giswriter/lumo_giswriter_array.h"

#ifdef FUZZ_HAVE_LIBXML2
#include <libxml/parser.h>
#endif

namespace fuzzcheck {

[[noreturn]] inline void Fail(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "not well formed: %s: %s\n", file.c_str(), why.c_str());
  std::abort();
}

inline std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail(file, "missing after a successful Close");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t LE(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

inline uint32_t BE32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

inline void CheckXML(const std::string& file) {
#ifdef FUZZ_HAVE_LIBXML2
  ReadAll(file);  // present
  xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) {
    const xmlError* e = xmlGetLastError();
    Fail(file, e && e->message ? std::string("XML: ") + e->message : "XML does not parse");
  }
  xmlFreeDoc(doc);
#else
  ReadAll(file);
#endif
}

// A strict JSON reader that only accepts or rejects.
class JSONCheck {
 public:
  JSONCheck(const std::string& file, const std::string& text) : file_(file), s_(text) {}
  void Run() {
    Blank();
    Value(0);
    Blank();
    if (p_ != s_.size()) Bad("text after the value");
  }

 private:
  [[noreturn]] void Bad(const std::string& why) { Fail(file_, "JSON at byte " + std::to_string(p_) + ": " + why); }
  bool At(char c) const { return p_ < s_.size() && s_[p_] == c; }
  void Expect(char c) {
    if (!At(c)) Bad(std::string("expected '") + c + "'");
    ++p_;
  }
  void Blank() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
  }
  void Value(int depth) {
    if (depth > 200) Bad("nested too deep");
    if (p_ >= s_.size()) Bad("value missing");
    const char c = s_[p_];
    if (c == '{' || c == '[') return Items(c == '{' ? '}' : ']', c == '{', depth);
    if (c == '"') return String();
    for (const char* word : {"true", "false", "null"}) {
      if (s_.compare(p_, std::char_traits<char>::length(word), word) == 0) {
        p_ += std::char_traits<char>::length(word);
        return;
      }
    }
    Number();
  }
  // The members of an object or the elements of an array, after the opening
  // bracket.
  void Items(char close, bool members, int depth) {
    ++p_;
    Blank();
    if (At(close)) {
      ++p_;
      return;
    }
    for (;;) {
      Blank();
      if (members) {
        String();
        Blank();
        Expect(':');
        Blank();
      }
      Value(depth + 1);
      Blank();
      if (!At(',')) break;
      ++p_;
    }
    Expect(close);
  }
  void Digits() {
    if (p_ >= s_.size() || s_[p_] < '0' || s_[p_] > '9') Bad("digit expected");
    while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
  }
  void Number() {
    if (At('-')) ++p_;
    if (At('0')) {
      ++p_;
    } else {
      Digits();
    }
    if (At('.')) {
      ++p_;
      Digits();
    }
    if (At('e') || At('E')) {
      ++p_;
      if (At('+') || At('-')) ++p_;
      Digits();
    }
  }
  void String() {
    Expect('"');
    for (;;) {
      if (p_ >= s_.size()) Bad("string not closed");
      const auto c = static_cast<uint8_t>(s_[p_]);
      if (c == '"') {
        ++p_;
        return;
      }
      if (c < 0x20) Bad("control character in a string");
      if (c == '\\') {
        ++p_;
        if (p_ >= s_.size()) Bad("escape not complete");
        const char e = s_[p_++];
        if (e == 'u') {
          for (int i = 0; i < 4; ++i, ++p_)
            if (p_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[p_]))) Bad("bad \\u escape");
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          Bad("bad escape");
        }
        continue;
      }
      if (c < 0x80) {
        ++p_;
        continue;
      }
      // One whole UTF-8 sequence, shortest form, no surrogates.
      int extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
      if (extra < 0 || p_ + extra >= s_.size()) Bad("invalid UTF-8");
      uint32_t cp = c & (0x3F >> extra);
      for (int i = 1; i <= extra; ++i) {
        const auto d = static_cast<uint8_t>(s_[p_ + i]);
        if ((d & 0xC0) != 0x80) Bad("invalid UTF-8");
        cp = (cp << 6) | (d & 0x3F);
      }
      if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
        Bad("invalid UTF-8");
      p_ += extra + 1;
    }
  }

  const std::string& file_;
  const std::string& s_;
  size_t p_ = 0;
};

inline void CheckJSON(const std::string& file) {
  const std::string text = ReadAll(file);
  JSONCheck(file, text).Run();
}

// The header's record count, header length and record length agree with the
// field descriptors and the file size; every record starts with a deletion
// flag.
inline void CheckDBF(const std::string& file, int32_t records) {
  const std::string s = ReadAll(file);
  if (s.size() < 33) Fail(file, "shorter than a header");
  const uint32_t count = LE(s, 4, 4), headerLength = LE(s, 8, 2), recordLength = LE(s, 10, 2);
  if (count != static_cast<uint32_t>(records))
    Fail(file, "header counts " + std::to_string(count) + " records, the writer " + std::to_string(records));
  if (headerLength < 33 || (headerLength - 1) % 32 != 0 || headerLength > s.size()) Fail(file, "bad header length");
  if (s[headerLength - 1] != '\x0d') Fail(file, "field descriptors not ended by 0x0D");
  uint32_t sum = 1;
  for (uint32_t at = 32; at + 32 <= headerLength - 1; at += 32) sum += static_cast<uint8_t>(s[at + 16]);
  if (sum != recordLength)
    Fail(file, "record length " + std::to_string(recordLength) + ", fields sum to " + std::to_string(sum));
  const uint64_t data = static_cast<uint64_t>(headerLength) + static_cast<uint64_t>(count) * recordLength;
  if (s.size() != data && !(s.size() == data + 1 && s.back() == '\x1a'))
    Fail(file, "size " + std::to_string(s.size()) + ", header gives " + std::to_string(data));
  for (uint32_t r = 0; r < count; ++r) {
    const char flag = s[headerLength + static_cast<uint64_t>(r) * recordLength];
    if (flag != ' ' && flag != '*') Fail(file, "record " + std::to_string(r) + " has no deletion flag");
  }
}

// Both headers give their file's length; the index has one entry per record,
// each inside the main file.
inline void CheckShape(const std::string& shpFile, const std::string& shxFile, int32_t records) {
  const std::string shp = ReadAll(shpFile), shx = ReadAll(shxFile);
  for (const auto* f : {&shp, &shx}) {
    const std::string& name = f == &shp ? shpFile : shxFile;
    if (f->size() < 100) Fail(name, "shorter than a header");
    if (BE32(*f, 0) != 9994) Fail(name, "no file code 9994");
    if (static_cast<uint64_t>(BE32(*f, 24)) * 2 != f->size()) Fail(name, "header length differs from the size");
  }
  if (shx.size() != 100 + 8 * static_cast<uint64_t>(records))
    Fail(shxFile, "size " + std::to_string(shx.size()) + " for " + std::to_string(records) + " records");
  for (int32_t r = 0; r < records; ++r) {
    const uint64_t offset = 2ull * BE32(shx, 100 + 8 * r), length = 2ull * BE32(shx, 104 + 8 * r);
    if (offset < 100 || offset + 8 + length > shp.size()) Fail(shxFile, "entry " + std::to_string(r) + " outside the .shp");
    if (BE32(shp, offset) != static_cast<uint32_t>(r + 1)) Fail(shpFile, "record " + std::to_string(r) + " misnumbered");
    if (2ull * BE32(shp, offset + 4) != length) Fail(shpFile, "record " + std::to_string(r) + " length differs from .shx");
  }
}

inline void CheckMIF(const std::string& mifFile, const std::string& midFile, bool utf8) {
  const std::string mif = ReadAll(mifFile);
  ReadAll(midFile);
  // The UTF-8 files begin with a byte-order mark.
  const size_t start = utf8 && mif.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (mif.compare(start, 8, "Version ") != 0) Fail(mifFile, "does not start with Version");
}

inline void CheckCSV(const std::string& file, int32_t records) {
  // The writer copies attribute lines as given: only the file itself is checked.
  (void)records;
  ReadAll(file);
}

inline void CheckArray(const lumo::TGISArray& a, int32_t records, int32_t fields) {
  if (a.RecCount != records) Fail("array", "RecCount " + std::to_string(a.RecCount) + ", written " + std::to_string(records));
  if (static_cast<int32_t>(a.Field.size()) != fields) Fail("array", std::to_string(a.Field.size()) + " fields, the writer declared " + std::to_string(fields));
  if (a.Rec.size() < static_cast<size_t>(a.RecCount)) Fail("array", "fewer records than RecCount");
  for (int32_t r = 0; r < a.RecCount; ++r)
    if (static_cast<int32_t>(a.Rec[r].Attr.size()) != fields) Fail("array", "record " + std::to_string(r) + " lacks values");
}

// A table that was not written leaves nothing: the folder it was written
// into is empty, and an array holds no record and no field.
inline void CheckNothingLeft(const std::string& folder, const lumo::TGISArray* array, const char* after) {
  std::error_code ec;
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(folder, ec))
    Fail(e.path().string(), std::string("left behind by ") + after);
  if (ec) Fail(folder, "cannot be listed: " + ec.message());
  if (array && (array->RecCount != 0 || !array->Field.empty()))
    Fail("array", std::string("holds ") + std::to_string(array->RecCount) + " records and " +
                      std::to_string(array->Field.size()) + " fields after " + after);
}

}  // namespace fuzzcheck
