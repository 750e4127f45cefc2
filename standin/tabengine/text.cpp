// Names, character sets and text conversion of the table engine.
#include <unicode/ustring.h>

#include <mutex>
#include <vector>

#include "standin/tabengine/tabengine.h"

namespace tabengine {

namespace {

// Folds only the 26 letters A to Z; every other unit, accented letters included, comes back
// unchanged, so matching built on it ignores case for ASCII letters alone.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Each entry holds an id, the name FindCharsetByName compares against, and a label. Both lookups
// scan in this order and take the first match, so the ids need not be sorted or contiguous.
const Charset kCharsets[] = {
    {10, "windows-1252", "WindowsLatin1"},     {11, "windows-1250", "WindowsLatin2"},
    {12, "windows-1256", "WindowsArabic"},     {13, "windows-1251", "WindowsCyrillic"},
    {14, "windows-1253", "WindowsGreek"},      {15, "windows-1255", "WindowsHebrew"},
    {16, "windows-1254", "WindowsTurkish"},    {17, "windows-950", "WindowsTradChinese"},
    {18, "windows-936", "WindowsSimpChinese"}, {19, "windows-932", "WindowsJapanese"},
    {20, "windows-949", "WindowsKorean"},      {54, "windows-874", "WindowsThai"},
    {55, "windows-1257", "WindowsBalticRim"},  {56, "windows-1258", "WindowsVietnamese"},
    {34, "ibm-437", "CodePage437"},            {35, "ibm-850", "CodePage850"},
    {36, "ibm-852", "CodePage852"},            {37, "ibm-857", "CodePage857"},
    {38, "ibm-860", "CodePage860"},            {39, "ibm-861", "CodePage861"},
    {40, "ibm-863", "CodePage863"},            {41, "ibm-865", "CodePage865"},
    {42, "ibm-855", "CodePage855"},            {43, "ibm-864", "CodePage864"},
    {44, "ibm-869", "CodePage869"},            {1, "ISO-8859-1", "ISO8859_1"},
    {2, "ISO-8859-2", "ISO8859_2"},            {3, "ISO-8859-3", "ISO8859_3"},
    {4, "ISO-8859-4", "ISO8859_4"},            {5, "ISO-8859-5", "ISO8859_5"},
    {6, "ISO-8859-6", "ISO8859_6"},            {7, "ISO-8859-7", "ISO8859_7"},
    {8, "ISO-8859-8", "ISO8859_8"},            {9, "ISO-8859-9", "ISO8859_9"},
};

// Kept outside kCharsets: FindCharset(0) returns nullptr, and a search by name for "ISO-8859-1"
// finds the id 1 entry, not this one.
const Charset kNeutral{0, "ISO-8859-1", "Neutral"};

}  // namespace

const Charset* NeutralCharset() { return &kNeutral; }

// Lengths are compared in UTF-16 units first, then each unit is folded with LowerAscii, so
// u"Roadlink" equals u"ROADLINK" while u"É" and u"é" differ. Two empty views are equal.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string LowerAscii(std::string s) {
  // The byte goes through unsigned char so that bytes of 0x80 and above stay positive in char16_t
  // and pass unchanged; UTF-8 sequences therefore come through intact.
  for (char& c : s) c = static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
  return s;
}

// Linear scan; an id not in the table, 0 among them, gives nullptr.
const Charset* FindCharset(int32_t id) {
  for (const Charset& c : kCharsets)
    if (c.id == id) return &c;
  return nullptr;
}

const Charset* FindCharsetByName(std::string_view name) {
  for (const Charset& c : kCharsets) {
    std::string_view known = c.name;
    // A length mismatch skips the entry before any byte is compared; the loop then stops at the
    // first byte that differs after folding, so "WINDOWS-1252" finds id 10.
    if (known.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = LowerAscii(static_cast<unsigned char>(known[i])) == LowerAscii(static_cast<unsigned char>(name[i]));
    if (same) return &c;
  }
  return nullptr;
}

std::u16string LayerNameOf(std::string_view path) {
  // With no '/' find_last_of gives npos, and npos + 1 wraps to 0, keeping the whole path. Only '/'
  // splits, and only the last '.' and what follows are dropped: "maps/links.tab" gives "links",
  // "a/b.c.d" gives "b.c", "links" stays "links".
  std::string_view stem = path.substr(path.find_last_of('/') + 1);
  stem = stem.substr(0, stem.find_last_of('.'));
  // One UTF-16 unit per input byte is enough room, since no UTF-8 sequence yields more units than
  // it has bytes; ill-formed bytes become U+FFFD.
  std::u16string name(stem.size(), u'\0');
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(name.data()), static_cast<int32_t>(name.size()), &length,
                       stem.data(), static_cast<int32_t>(stem.size()), 0xFFFD, nullptr, &error);
  // Any failure yields an empty name rather than part of one.
  if (U_FAILURE(error)) return {};
  name.resize(static_cast<size_t>(length));
  return name;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  // Three bytes per UTF-16 unit covers every case: a BMP character needs at most three, and a
  // surrogate pair needs four for its two units.
  std::string out(text.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, reinterpret_cast<const UChar*>(text.data()),
              static_cast<int32_t>(text.size()), &error);
  // On failure the result is empty, not a partial conversion.
  if (U_FAILURE(error)) return {};
  out.resize(length);
  return out;
}

bool EncodeText(UConverter* encoder, std::u16string_view text, std::string& bytes) {
  // Room for the converter's largest character per input unit plus one byte; the reset drops any
  // state left by an earlier conversion on the same converter. When conversion fails, false is
  // returned and bytes keeps this enlarged size.
  bytes.resize(text.size() * static_cast<size_t>(ucnv_getMaxCharSize(encoder)) + 1);
  UErrorCode error = U_ZERO_ERROR;
  ucnv_resetFromUnicode(encoder);
  int32_t length = ucnv_fromUChars(encoder, bytes.data(), static_cast<int32_t>(bytes.size()),
                                   reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &error);
  if (U_FAILURE(error)) return false;
  bytes.resize(length);
  return true;
}

// Truncates to at most limit bytes without splitting a character. Worked case: limit 5 and three
// two-byte characters give places [0,0,1,1,2,2]; cut starts at 5, places[5] equals places[4] so
// cut becomes 4, places[4] differs from places[3], so four bytes, two whole characters, remain.
bool EncodeTextWithin(UConverter* encoder, std::u16string_view text, size_t limit, std::string& bytes) {
  if (!EncodeText(encoder, text, bytes)) return false;
  if (bytes.size() <= limit) return true;
  // Once more with the place in text of every byte written: the bytes of one
  // character share a place, so a cut may fall only where the place changes.
  std::vector<int32_t> places(bytes.size());
  std::string again(bytes.size(), '\0');
  char* target = again.data();
  const UChar* source = reinterpret_cast<const UChar*>(text.data());
  UErrorCode error = U_ZERO_ERROR;
  ucnv_resetFromUnicode(encoder);
  ucnv_fromUnicode(encoder, &target, again.data() + again.size(), &source, source + text.size(), places.data(), true,
                   &error);
  // The offset pass must produce the same bytes as the first, otherwise its places would not
  // describe them, and the call gives false.
  if (U_FAILURE(error) || again != bytes) return false;
  // cut starts at limit, below bytes.size(), so places[cut] is in range; a first character longer
  // than limit leaves cut at 0 and bytes empty.
  size_t cut = limit;
  while (cut > 0 && places[cut] == places[cut - 1]) --cut;
  bytes.resize(cut);
  return true;
}

bool DecodeText(UConverter* decoder, std::string_view bytes, std::u16string& text) {
  // Two units per input byte plus one is the room given; the reset clears state from an earlier
  // decode on the same converter.
  text.resize(bytes.size() * 2 + 1);
  UErrorCode error = U_ZERO_ERROR;
  ucnv_resetToUnicode(decoder);
  int32_t length = ucnv_toUChars(decoder, reinterpret_cast<UChar*>(text.data()), static_cast<int32_t>(text.size()),
                                 bytes.data(), static_cast<int32_t>(bytes.size()), &error);
  if (U_FAILURE(error)) return false;
  text.resize(length);
  return true;
}

void RegisterDrivers() {
  static std::once_flag registered;
  // std::call_once makes concurrent first callers wait until registration has finished; every
  // later call returns at once.
  std::call_once(registered, [] { GDALAllRegister(); });
}

}  // namespace tabengine
