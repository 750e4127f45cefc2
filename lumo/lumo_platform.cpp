/*
 * Converts text between UTF-8 and Windows code pages through ICU, chooses an ANSI code page from
 * an override or the locale environment, and wraps a few POSIX file calls. Each thread gets its
 * own ConverterCache from Cache(). For opens a code page's converter once and records whether
 * ASCII passes through unchanged, which Utf8ToCodePage and CodePageToUtf8 use to skip ICU for pure
 * ASCII input. An unknown code page or a failed conversion yields an empty string, never an
 * exception.
 */
#include "lumo/lumo_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/ucnv.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace lumo::platform {

namespace {

// ---- ICU converters, one set per thread ----------------------------------------

// The ICU name of a Windows code page; empty when ICU has no converter for it.
std::string IcuNameFor(uint16_t CodePage) {
  if (CodePage == 65001) return "UTF-8";
  if (CodePage == 28591) return "ISO-8859-1";
  // These code pages get no name, so For stores a null converter for them and both conversion
  // functions return empty strings.
  if (CodePage == 0 || CodePage == 1200 || CodePage == 1201) return {};
  const std::string number = std::to_string(CodePage);
  // Prefixes are tried in order and the first one ICU can open wins. For 1252 that is
  // "windows-1252", then "cp1252", then "ibm-1252". The converter is opened only as a test and is
  // closed at once.
  for (const char* prefix : {"windows-", "cp", "ibm-"}) {
    std::string name = prefix + number;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &err);
    if (c) ucnv_close(c);
    if (U_SUCCESS(err)) return name;
  }
  return {};
}

struct Converter {
  UConverter* conv = nullptr;  // null: the code page cannot be converted
  bool asciiTransparent = false;
};

// Lives in thread_local storage, so each thread uses only its own stateful UConverter objects.
class ConverterCache {
 public:
  ConverterCache() {
    UErrorCode err = U_ZERO_ERROR;
    utf8_ = ucnv_open("UTF-8", &err);
  }
  ~ConverterCache() {
    for (auto& [cp, c] : byCodePage_)
      if (c.conv) ucnv_close(c.conv);
    if (utf8_) ucnv_close(utf8_);
  }
  ConverterCache(const ConverterCache&) = delete;
  ConverterCache& operator=(const ConverterCache&) = delete;

  UConverter* Utf8() const { return utf8_; }

  // Failures are cached too, as a null conv, so an unknown code page is looked up only once. The
  // returned reference stays valid after later emplace calls because unordered_map never moves its
  // elements when it rehashes.
  const Converter& For(uint16_t CodePage) {
    auto it = byCodePage_.find(CodePage);
    if (it != byCodePage_.end()) return it->second;
    Converter c;
    std::string name = IcuNameFor(CodePage);
    if (!name.empty() && utf8_) {
      UErrorCode err = U_ZERO_ERROR;
      c.conv = ucnv_open(name.c_str(), &err);
      if (U_FAILURE(err)) {
        if (c.conv) ucnv_close(c.conv);
        c.conv = nullptr;
      } else {
        err = U_ZERO_ERROR;
        // Unmappable characters become '?', and with fallback off only exact mappings are used.
        ucnv_setSubstChars(c.conv, "?", 1, &err);
        ucnv_setFallback(c.conv, false);
      }
    }
    Converter& stored = byCodePage_.emplace(CodePage, c).first->second;
    if (stored.conv) stored.asciiTransparent = CheckAsciiTransparent(stored.conv);
    return stored;
  }

  // Runs one complete conversion from `from` to `to`.
  std::string Convert(UConverter* to, UConverter* from, std::string_view input, size_t guess) {
    // The whole input is converted in one call with reset and flush set. On
    // U_BUFFER_OVERFLOW_ERROR the output is doubled and the conversion restarts from the
    // beginning. For example, a guess of 3 gives 19 bytes, then 38. Any other failure returns
    // empty.
    std::string out(guess + 16, '\0');
    for (;;) {
      char* target = out.data();
      const char* source = input.data();
      UChar pivot[1024];
      UChar* pivotSource = pivot;
      UChar* pivotTarget = pivot;
      UErrorCode err = U_ZERO_ERROR;
      ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, input.data() + input.size(), pivot,
                     &pivotSource, &pivotTarget, pivot + 1024, true, true, &err);
      if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(out.size() * 2, '\0');
        continue;
      }
      if (U_FAILURE(err)) return {};
      out.resize(static_cast<size_t>(target - out.data()));
      return out;
    }
  }

 private:
  UConverter* utf8_ = nullptr;
  std::unordered_map<uint16_t, Converter> byCodePage_;

  // Whether every character 0x00..0x7F is its own byte in the code page, so that
  // pure ASCII text needs no conversion.
  bool CheckAsciiTransparent(UConverter* conv) {
    std::string ascii(128, '\0');
    for (int i = 0; i < 128; ++i) ascii[i] = static_cast<char>(i);
    // The check requires all 128 ASCII bytes to round-trip unchanged in both directions.
    return Convert(conv, utf8_, ascii, 256) == ascii && Convert(utf8_, conv, ascii, 512) == ascii;
  }
};

ConverterCache& Cache() {
  // The cache is built on the first call in each thread, and its converters are closed when that
  // thread exits.
  thread_local ConverterCache cache;
  return cache;
}

// A value of 0 means no override is set.
std::atomic<uint16_t> g_ansiOverride{0};

}  // namespace

bool IsAscii(std::string_view s) {
  // Eight bytes at a time: any byte with its top bit set is not ASCII.
  const char* p = s.data();
  const char* end = p + s.size();
  uint64_t high = 0;
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    high |= word;
  }
  for (; p < end; ++p) high |= static_cast<unsigned char>(*p);
  // Any byte with bit 7 set survives this mask. For "abc\xC3" the tail ORs 0xC3 into the low byte,
  // giving false. Empty input gives true.
  return (high & 0x8080808080808080u) == 0;
}

bool CodePageIsAsciiTransparent(uint16_t CodePage) {
  // 65001 short-circuits, so UTF-8 never opens a cached converter.
  return CodePage == 65001 || Cache().For(CodePage).asciiTransparent;
}

bool CodePageAvailable(uint16_t CodePage) {
  if (CodePage == 65001) return true;
  return Cache().For(CodePage).conv != nullptr;
}

std::string Utf8ToCodePage(std::string_view Utf8, uint16_t CodePage) {
  if (Utf8.empty()) return {};
  if (CodePage == 65001) return std::string(Utf8);
  ConverterCache& cache = Cache();
  const Converter& c = cache.For(CodePage);
  if (!c.conv) return {};
  if (c.asciiTransparent && IsAscii(Utf8)) return std::string(Utf8);
  // The first buffer is the input length times the target's widest character. For example, 10
  // UTF-8 bytes into a 2-byte-max code page gives 36 bytes.
  return cache.Convert(c.conv, cache.Utf8(), Utf8, Utf8.size() * static_cast<size_t>(ucnv_getMaxCharSize(c.conv)));
}

std::string CodePageToUtf8(std::string_view Bytes, uint16_t CodePage) {
  if (Bytes.empty()) return {};
  ConverterCache& cache = Cache();
  if (CodePage == 65001) {
    if (IsAscii(Bytes)) return std::string(Bytes);
    // Validated: malformed sequences become U+FFFD.
    return cache.Convert(cache.Utf8(), cache.Utf8(), Bytes, Bytes.size() * 3);
  }
  const Converter& c = cache.For(CodePage);
  if (!c.conv) return {};
  if (c.asciiTransparent && IsAscii(Bytes)) return std::string(Bytes);
  return cache.Convert(cache.Utf8(), c.conv, Bytes, Bytes.size() * 3);
}

// Parses "ll_CC.codeset@modifier" and ignores the codeset. For example, "sr_RS@latin" gives 1250,
// "zh_TW.UTF-8" gives 950, and "de_DE" or "C" falls through to 1252. The language is lowercased
// and the country uppercased, so "ZH-tw" matches too.
uint16_t AnsiCodePageForLocale(std::string_view Locale) {
  // "ll_CC.codeset@modifier"
  std::string_view modifier;
  if (auto at = Locale.find('@'); at != std::string_view::npos) {
    modifier = Locale.substr(at + 1);
    Locale = Locale.substr(0, at);
  }
  if (auto dot = Locale.find('.'); dot != std::string_view::npos) Locale = Locale.substr(0, dot);
  std::string_view lang = Locale;
  std::string_view country;
  if (auto us = Locale.find_first_of("_-"); us != std::string_view::npos) {
    lang = Locale.substr(0, us);
    country = Locale.substr(us + 1);
  }
  std::string l(lang);
  for (char& ch : l)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  std::string cc(country);
  for (char& ch : cc)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');

  if (l == "zh") return (cc == "TW" || cc == "HK" || cc == "MO") ? 950 : 936;
  // Serbian is Cyrillic (1251) unless the modifier is "latin". Bosnian is Latin (1250) unless the
  // modifier is "cyrillic".
  if (l == "sr" || l == "bs") return (modifier == "latin" || (l == "bs" && modifier != "cyrillic")) ? 1250 : 1251;
  if (l == "az" || l == "uz") return modifier == "cyrillic" ? 1251 : 1254;

  static const std::unordered_map<std::string, uint16_t> byLanguage = {
      // Central European
      {"pl", 1250}, {"cs", 1250}, {"sk", 1250}, {"hu", 1250}, {"sl", 1250}, {"hr", 1250}, {"ro", 1250},
      {"sq", 1250}, {"hsb", 1250}, {"dsb", 1250},
      // Cyrillic
      {"ru", 1251}, {"uk", 1251}, {"bg", 1251}, {"be", 1251}, {"mk", 1251}, {"kk", 1251}, {"ky", 1251},
      {"tt", 1251}, {"mn", 1251}, {"ba", 1251}, {"sah", 1251}, {"tg", 1251}, {"cv", 1251},
      // Greek, Turkish, Hebrew, Arabic script, Baltic, Vietnamese, Thai
      {"el", 1253}, {"tr", 1254}, {"tk", 1250}, {"he", 1255}, {"iw", 1255}, {"yi", 1255}, {"ar", 1256},
      {"fa", 1256}, {"ur", 1256}, {"ps", 1256}, {"ug", 1256}, {"sd", 1256}, {"ckb", 1256}, {"lt", 1257},
      {"lv", 1257}, {"et", 1257}, {"vi", 1258}, {"th", 874},
      // East Asian
      {"ja", 932}, {"ko", 949},
  };
  auto it = byLanguage.find(l);
  return it == byLanguage.end() ? 1252 : it->second;
}

uint16_t AnsiCodePage() {
  // Relaxed ordering is enough because only this value is read, with no other data published
  // alongside it.
  if (uint16_t o = g_ansiOverride.load(std::memory_order_relaxed); o != 0) return o;
  // The first non-empty variable wins, and empty ones are skipped. For example, LC_ALL="" with
  // LANG="ru_RU.UTF-8" gives 1251.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return AnsiCodePageForLocale(value);
  }
  return 1252;
}

void SetAnsiCodePageOverride(uint16_t CodePage) { g_ansiOverride.store(CodePage, std::memory_order_relaxed); }

// On error the name is returned as given. lexically_normal removes "." and ".." without touching
// the filesystem, so symlinks are not resolved.
std::string FullPath(const std::string& FileName) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(FileName), ec);
  if (ec) return FileName;
  return p.lexically_normal().string();
}

std::string SystemErrorText(int ErrorCode) {
  std::string text = std::error_code(ErrorCode, std::system_category()).message();
  // Trailing spaces, line ends and periods are stripped so callers can add their own punctuation
  // after the text.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.'))
    text.pop_back();
  return text;
}

int OpenFile(const std::string& FileName, int Flags, bool MustNotBeFolder) {
  int fd;
  do {
    // The call is retried when interrupted by a signal. O_CLOEXEC keeps the descriptor out of
    // exec'd children, and 0666 applies only when O_CREAT creates the file, after the umask.
    fd = ::open(FileName.c_str(), Flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalidHandle;
  if (MustNotBeFolder) {
    struct stat st {};
    // A directory that opened successfully is closed and reported as EISDIR through errno. If
    // fstat itself fails, the descriptor is returned unchecked.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      errno = EISDIR;
      return kInvalidHandle;
    }
  }
  return fd;
}

// Returns -1 when stat fails and 0 for a directory. stat follows symlinks, so a link reports its
// target's size.
int64_t FileSize(const std::string& FileName) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

std::string TempFolder() {
  std::error_code ec;
  std::string path = std::filesystem::temp_directory_path(ec).string();
  if (ec) return {};
  // A successful result always ends with '/', so a file name can be appended directly.
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace lumo::platform
