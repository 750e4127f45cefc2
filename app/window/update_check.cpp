/*
 * Fetches a product's version file with libcurl, within time and size limits, and compares what it
 * holds with the running version. GetVersionText turns every failure into the empty text, and
 * CompareVersionText takes that as undetermined, so CompareVersion returns an outcome even when
 * the fetch fails. ReportUpdateOutcome tells the user through IUpdateUi, and CheckForUpdates runs
 * the fetch, the comparison and the report in that order. libcurl's process-wide setup runs once,
 * on the first fetch.
 */
#include "app/window/update_check.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#ifndef QUILLMERE_UPDATE_HOST
#define QUILLMERE_UPDATE_HOST "www.velmora.example"
#endif

namespace quillmere {

namespace {

// The body that CollectBody gathers, the byte limit it may not pass, and whether an answer went
// over that limit.
struct TAnswer {
  std::string Body;
  size_t Limit = 0;
  bool TooLarge = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<TAnswer*>(user);
  size_t bytes = size * count;
  // The limit is checked before appending, so Body never holds more than Limit bytes. With a 64
  // KiB limit, a 40 KiB body followed by a 30 KiB piece has that piece refused whole.
  if (answer->Body.size() + bytes > answer->Limit) {
    answer->TooLarge = true;
    return 0;  // makes curl stop with a write error
  }
  answer->Body.append(data, bytes);
  return bytes;
}

bool IsBlankOrControl(char c) { return c >= '\x01' && c <= ' '; }

struct TCurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

TUpdateServer DefaultUpdateServer() {
  TUpdateServer server;
  server.BaseAddress = std::string("https://") + QUILLMERE_UPDATE_HOST;
  return server;
}

std::string GetVersionText(const std::string& productKey, const TUpdateServer& server) {
  static std::once_flag initialised;
  // call_once runs the process-wide setup only once, even when checks start on several threads.
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, TCurlCleanup> curl(curl_easy_init());
  if (!curl) return {};
  // Percent-encodes the key so that it stays one path segment: "a b" becomes "a%20b".
  char* escaped = curl_easy_escape(curl.get(), productKey.c_str(), static_cast<int>(productKey.size()));
  if (!escaped) return {};
  std::string url = server.BaseAddress + "/versions/" + escaped + ".txt";
  curl_free(escaped);

  TAnswer answer;
  answer.Limit = server.MaxAnswerBytes;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, so a 3xx answer fails the status check below.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The time limits cover the name lookup, but when one runs out during a lookup
  // libcurl would still wait for its resolver thread, that is for the system
  // resolver's own retries (minutes against a name server that never answers).
  // Told to exit quickly, it leaves that thread to end by itself: the thread
  // frees what it holds once the system resolver gives up.
  curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, server.ConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, server.TotalTimeoutMs);
  // Stops early when the server announces a larger size. CollectBody catches a body that arrives
  // without an announced size.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(server.MaxAnswerBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);

  if (curl_easy_perform(c) != CURLE_OK || answer.TooLarge) return {};
  long status = 0;
  if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 200 || status > 299) return {};
  return answer.Body;
}

std::vector<std::string> SplitCommaText(std::string_view text) {
  // The text ends at its first NUL, as a C string would.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string> items;
  size_t p = 0, n = text.size();
  auto skipBlanks = [&] {
    while (p < n && IsBlankOrControl(text[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    std::string item;
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          // A doubled quote inside quotes stands for one quote, so "a""b" gives a"b. A quote that
          // is never closed takes the rest of the text.
          if (p + 1 < n && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      size_t start = p;
      while (p < n && static_cast<unsigned char>(text[p]) > ' ' && text[p] != ',') ++p;
      item.assign(text.substr(start, p - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < n && text[p] == ',') {
      // An empty item is added only when the comma is the very last byte: "a," gives a and an
      // empty item, but "a, " gives only a.
      if (p + 1 == n) items.emplace_back();
      do {
        ++p;
      } while (p < n && IsBlankOrControl(text[p]));
    }
  }
  return items;
}

TUpdateOutcome CompareVersionText(const std::string& versionText, const std::string& runningVersion) {
  if (versionText.empty()) return TUpdateOutcome::uoUndetermined;
  std::vector<std::string> items = SplitCommaText(versionText);
  if (items.empty()) return TUpdateOutcome::uoUndetermined;
  // With one item, the fetched text itself is compared, unsplit; with more items, the first one is
  // compared. Equal text means no update, and any other text means an update is available.
  const std::string& published = items.size() == 1 ? versionText : items.front();
  return published == runningVersion ? TUpdateOutcome::uoNoUpdate : TUpdateOutcome::uoUpdateAvailable;
}

TUpdateOutcome CompareVersion(const std::string& productKey, const std::string& runningVersion,
                              const TUpdateServer& server) {
  return CompareVersionText(GetVersionText(productKey, server), runningVersion);
}

void ReportUpdateOutcome(TUpdateOutcome outcome, bool showAll, IUpdateUi& ui, const TUpdateServer& server) {
  switch (outcome) {
    case TUpdateOutcome::uoNoUpdate:
      if (showAll) ui.ShowMessage(NoUpdateMessage);
      break;
    case TUpdateOutcome::uoUpdateAvailable:
      ui.ShowMessage(UpdateAvailableMessage);
      // The download page lies under the same BaseAddress that the version file came from.
      if (ui.Confirm(GoToWebsiteQuestion)) ui.OpenUrl(server.BaseAddress + "/download.php");
      break;
    case TUpdateOutcome::uoUndetermined:
      if (showAll) ui.ShowMessage(UndeterminedMessage);
      break;
  }
}

TUpdateOutcome CheckForUpdates(const std::string& productKey, const std::string& runningVersion, bool showAll,
                               IUpdateUi& ui, const TUpdateServer& server) {
  TUpdateOutcome outcome = CompareVersion(productKey, runningVersion, server);
  ReportUpdateOutcome(outcome, showAll, ui, server);
  return outcome;
}

}  // namespace quillmere
