/*
 * Tests the update check against a local test HTTP server, a refusing port and a name lookup that
 * blocks. It checks the outcome, the request path, the status and size limits, the time limits and
 * what the user is shown. The program defines its own getaddrinfo, which dynamically linked
 * callers such as libcurl reach instead of the C library's. For UnansweredHost that definition
 * blocks on Lookups until released; every other name is passed on to the next definition, found
 * through dlsym. The lookup test resets Lookups, runs a check, reads the counters and finally
 * releases the blocked lookup.
 */
#include "app/window/update_check.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "tests/window/test_http_server.h"

// A name server that never answers, for one host name: libcurl resolves on a
// thread of its own through the system's getaddrinfo, which this test program
// stands in for. A lookup of UnansweredHost blocks until the test lets it go
// (or 20 seconds have passed, so that a check that waits for it cannot hang the
// run for ever); every other name goes to the system's own resolver.
namespace {

constexpr const char* UnansweredHost = "unanswered.quillmere.test";

// Shared by the blocked lookup thread and the test, and only touched under Mutex. Asked and
// Answered count lookups entering and leaving the wait, so Answered below Asked means a lookup is
// still blocked.
struct TUnansweredLookups {
  std::mutex Mutex;
  std::condition_variable Changed;
  int Asked = 0;
  int Answered = 0;
  bool Released = false;
} Lookups;

using TGetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  if (node && std::strcmp(node, UnansweredHost) == 0) {
    std::unique_lock lock(Lookups.Mutex);
    ++Lookups.Asked;
    Lookups.Changed.notify_all();
    // The wait ends when the test sets Released or after 20 seconds. Either way the lookup counts
    // as answered and fails with a temporary error.
    Lookups.Changed.wait_for(lock, std::chrono::seconds(20), [] { return Lookups.Released; });
    ++Lookups.Answered;
    Lookups.Changed.notify_all();
    return EAI_AGAIN;
  }
  // Found once, on the first lookup of another name. If no next definition exists, every such
  // lookup fails with EAI_SYSTEM.
  static const auto systemLookup = reinterpret_cast<TGetAddrInfo>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  return systemLookup ? systemLookup(node, service, hints, res) : EAI_SYSTEM;
}

namespace quillmere {
namespace {

using test::TRefusingPort;
using test::TTestHttpServer;
using Mode = TTestHttpServer::TMode;

// Short connect and total limits keep checks against the local server quick; the other fields keep
// their defaults.
TUpdateServer Local(const std::string& base) {
  TUpdateServer server;
  server.BaseAddress = base;
  server.ConnectTimeoutMs = 2000;
  server.TotalTimeoutMs = 4000;
  return server;
}

// Records what the user would see.
struct TRecordingUi : IUpdateUi {
  std::vector<std::string> Messages, Questions, Opened;
  // What Confirm returns, standing for the user's reply.
  bool Answer = false;
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  bool Confirm(const std::string& text) override {
    Questions.push_back(text);
    return Answer;
  }
  void OpenUrl(const std::string& url) override { Opened.push_back(url); }
};

TEST(UpdateCheck, ProgramAsksItsOwnServerOverHttps) {
  EXPECT_EQ(DefaultUpdateServer().BaseAddress.rfind("https://", 0), 0u);
  EXPECT_EQ(DefaultUpdateServer().ConnectTimeoutMs, 10000);
  EXPECT_EQ(DefaultUpdateServer().TotalTimeoutMs, 30000);
  EXPECT_EQ(DefaultUpdateServer().MaxAnswerBytes, 65536u);
}

struct TVersionCase {
  const char* Body;
  TUpdateOutcome Outcome;
};

// Makes a failing case print its body in quotes rather than as raw bytes.
void PrintTo(const TVersionCase& c, std::ostream* os) { *os << '"' << c.Body << '"'; }

class PublishedVersion : public ::testing::TestWithParam<TVersionCase> {};

// Besides the outcome, exactly one request must arrive, for /versions/ followed by the program
// name and .txt.
TEST_P(PublishedVersion, GivesItsOutcome) {
  TTestHttpServer server(Mode::mAnswer, 200, GetParam().Body);
  EXPECT_EQ(CompareVersion("quillmere", "1.03", Local(server.BaseAddress())), GetParam().Outcome);
  ASSERT_EQ(server.Targets().size(), 1u);
  EXPECT_EQ(server.Targets()[0], "/versions/quillmere.txt");
}

// By this table the first item of the published text decides. A different version, older or newer,
// means an update. Text after a comma or a space is ignored, and empty or blank text is
// undetermined. Cases are named by index because the bodies are not valid test names.
INSTANTIATE_TEST_SUITE_P(
    Table, PublishedVersion,
    ::testing::Values(TVersionCase{"1.03", TUpdateOutcome::uoNoUpdate},
                      TVersionCase{"1.04", TUpdateOutcome::uoUpdateAvailable},
                      TVersionCase{"1.02", TUpdateOutcome::uoUpdateAvailable},
                      TVersionCase{"1.03\r\n", TUpdateOutcome::uoUpdateAvailable},
                      TVersionCase{"1.03,abc", TUpdateOutcome::uoNoUpdate},
                      TVersionCase{"1.03 further words", TUpdateOutcome::uoNoUpdate},
                      TVersionCase{"1.04,abc", TUpdateOutcome::uoUpdateAvailable},
                      TVersionCase{"1.03,", TUpdateOutcome::uoNoUpdate},
                      TVersionCase{"\"1.03\",x", TUpdateOutcome::uoNoUpdate},
                      TVersionCase{"", TUpdateOutcome::uoUndetermined},
                      TVersionCase{" \r\n\t ", TUpdateOutcome::uoUndetermined}),
    [](const ::testing::TestParamInfo<TVersionCase>& info) { return "Case" + std::to_string(info.index); });

TEST(UpdateCheck, CommaTextItems) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitCommaText("  a , b,c  "), (V{"a", "b", "c"}));
  EXPECT_EQ(SplitCommaText("a b"), (V{"a", "b"}));
  EXPECT_EQ(SplitCommaText("a,"), (V{"a", ""}));
  // Inside quotes a comma stays part of the item, and a doubled quote stands for one quote. A
  // leading or trailing comma adds an empty item, while blank text gives no items at all.
  EXPECT_EQ(SplitCommaText("\"x, \"\"y\"\"\",z"), (V{"x, \"y\"", "z"}));
  EXPECT_EQ(SplitCommaText(",a"), (V{"", "a"}));
  EXPECT_EQ(SplitCommaText(" \n "), V{});
}

TEST(UpdateCheck, OnlyASuccessStatusCountsAsAnAnswer) {
  // None of these is a success status, so no text comes back. The 203 case below shows that a 2xx
  // status other than 200 is accepted.
  for (int status : {404, 500, 301, 100}) {
    TTestHttpServer server(Mode::mAnswer, status, "1.04");
    EXPECT_EQ(GetVersionText("quillmere", Local(server.BaseAddress())), "") << status;
  }
  TTestHttpServer accepted(Mode::mAnswer, 203, "1.04");
  EXPECT_EQ(CompareVersion("quillmere", "1.03", Local(accepted.BaseAddress())), TUpdateOutcome::uoUpdateAvailable);
}

TEST(UpdateCheck, AnswerLargerThanTheLimitFails) {
  // This body is 5 + 71680 = 71685 bytes and the one below is 5 + 61440 = 61445. The limit lies
  // between them, and it holds whether the length is announced up front or found only while
  // reading.
  std::string big = "1.04," + std::string(70 * 1024, 'x');
  TTestHttpServer withLength(Mode::mAnswer, 200, big);
  EXPECT_EQ(GetVersionText("quillmere", Local(withLength.BaseAddress())), "");
  TTestHttpServer withoutLength(Mode::mNoLength, 200, big);
  EXPECT_EQ(GetVersionText("quillmere", Local(withoutLength.BaseAddress())), "");
  std::string fits = "1.04," + std::string(60 * 1024, 'x');
  TTestHttpServer small(Mode::mNoLength, 200, fits);
  EXPECT_EQ(GetVersionText("quillmere", Local(small.BaseAddress())), fits);
}

TEST(UpdateCheck, ServerThatNeverAnswersRunsIntoTheTimeLimit) {
  TTestHttpServer server(Mode::mSilent, 200, "");
  TUpdateServer local = Local(server.BaseAddress());
  // The silent server would hold the connection for 5 seconds; the 300 ms total limit must end the
  // check well inside the 3 seconds allowed.
  local.TotalTimeoutMs = 300;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CompareVersion("quillmere", "1.03", local), TUpdateOutcome::uoUndetermined);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(UpdateCheck, NameLookupThatNeverAnswersRunsIntoTheTimeLimit) {
  // With c-ares, libcurl never calls getaddrinfo, so the blocked lookup cannot be set up.
  if (curl_version_info(CURLVERSION_NOW)->ares)
    GTEST_SKIP() << "libcurl resolves names itself (c-ares), not through the system resolver";
  {
    // Resets the counters so that a repeated run of this test starts from zero.
    std::lock_guard lock(Lookups.Mutex);
    Lookups.Asked = Lookups.Answered = 0;
    Lookups.Released = false;
  }
  TUpdateServer local = Local(std::string("http://") + UnansweredHost);
  local.ConnectTimeoutMs = 200;
  local.TotalTimeoutMs = 300;
  EXPECT_EQ(CompareVersion("quillmere", "1.03", local), TUpdateOutcome::uoUndetermined);
  std::unique_lock lock(Lookups.Mutex);
  // One lookup reached the replacement getaddrinfo and none had returned, so the check ended on
  // its own time limit and not through the lookup failing.
  EXPECT_EQ(Lookups.Asked, 1);
  EXPECT_EQ(Lookups.Answered, 0) << "the check waited for the name lookup";
  // Let the lookup end, so that its thread has finished before the program does.
  Lookups.Released = true;
  Lookups.Changed.notify_all();
  // Without this wait, libcurl's resolver thread could still be inside getaddrinfo, using Lookups,
  // when the program exits.
  Lookups.Changed.wait(lock, [] { return Lookups.Answered == Lookups.Asked; });
}

TEST(UpdateCheck, RefusedConnectionIsUndetermined) {
  TRefusingPort port;
  // The port is bound but not listening, so the connection is refused and the outcome is
  // undetermined.
  EXPECT_EQ(CompareVersion("quillmere", "1.03", Local(port.BaseAddress())), TUpdateOutcome::uoUndetermined);
}

TEST(UpdateCheck, WhatTheUserSees) {
  {
    TTestHttpServer server(Mode::mAnswer, 200, "1.03");
    TRecordingUi ui;
    // The third argument decides whether the no-update and failure messages are shown; with false
    // they are not.
    CheckForUpdates("quillmere", "1.03", true, ui, Local(server.BaseAddress()));
    EXPECT_EQ(ui.Messages, std::vector<std::string>{"No updates available"});
    TRecordingUi quiet;
    CheckForUpdates("quillmere", "1.03", false, quiet, Local(server.BaseAddress()));
    EXPECT_TRUE(quiet.Messages.empty());
  }
  {
    TTestHttpServer server(Mode::mAnswer, 200, "1.04");
    TRecordingUi no;
    CheckForUpdates("quillmere", "1.03", true, no, Local(server.BaseAddress()));
    EXPECT_EQ(no.Messages, std::vector<std::string>{"Update is available"});
    EXPECT_EQ(no.Questions, std::vector<std::string>{"Go to website to download?"});
    EXPECT_TRUE(no.Opened.empty());
    TRecordingUi yes;
    yes.Answer = true;
    // Even with false, an available update still asks the question, and a yes opens the download
    // page under the server's base address.
    CheckForUpdates("quillmere", "1.03", false, yes, Local(server.BaseAddress()));
    EXPECT_EQ(yes.Opened, std::vector<std::string>{server.BaseAddress() + "/download.php"});
  }
  {
    TRefusingPort port;
    TRecordingUi ui;
    CheckForUpdates("quillmere", "1.03", true, ui, Local(port.BaseAddress()));
    EXPECT_EQ(ui.Messages, std::vector<std::string>{"Could not determine availability of updates"});
    TRecordingUi quiet;
    CheckForUpdates("quillmere", "1.03", false, quiet, Local(port.BaseAddress()));
    EXPECT_TRUE(quiet.Messages.empty());
  }
}

}  // namespace
}  // namespace quillmere
