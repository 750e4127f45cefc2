// A run on a system that refuses threads, and what the window is told while
// the reads before the link tables run on threads of their own.
#include "app/convert/thread_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "tests/conversion/conversion_test_util.h"
#include "tests/conversion/gpkg_fixture.h"

using namespace quillmere;
using namespace quillmere::test;
namespace ng = quillmere::ngdgen;

namespace {

// Thread starts, counted while a TRefusal lives: those from the start
// numbered `From` on are refused (as under a process limit), or only the one
// numbered `Only` (as on a machine loaded for a moment).
std::atomic<int> gStarts{0}, gRefused{0}, gRefuseFrom{-1}, gRefuseOnly{-1};

void RefuseSomeStarts() {
  const int n = gStarts++;
  if ((gRefuseFrom >= 0 && n >= gRefuseFrom) || n == gRefuseOnly) {
    ++gRefused;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
}

struct TRefusal {
  TRefusal(int from, int only) {
    gStarts = gRefused = 0;
    gRefuseFrom = from;
    gRefuseOnly = only;
    SetThreadStartCheck(RefuseSomeStarts);
  }
  ~TRefusal() { SetThreadStartCheck(nullptr); }
  TRefusal(const TRefusal&) = delete;
  TRefusal& operator=(const TRefusal&) = delete;
};

// What a run leaves: its files, its log without the elapsed time, its error.
struct TOutcome {
  bool Done;
  std::string Error, Mif, Mid, Turns;
  std::vector<std::string> Log;
  int MessagePumps;
};

TOutcome Outcome(const TRunResult& r) {
  std::vector<std::string> log = r.Host.Log;
  if (r.Done && log.size() >= 3) log.resize(log.size() - 3);  // seconds, minutes, an empty line
  const auto read = [&](const char* name) {
    return std::filesystem::exists(r.Folder + name) ? ReadFile(r.Folder + name) : std::string("(none)");
  };
  return {r.Done, r.Error, read("links.mif"), read("links.mid"), read("turns.txt"), log, r.Host.MessagePumps};
}

void ExpectSame(const TOutcome& a, const TOutcome& b) {
  EXPECT_EQ(a.Done, b.Done);
  EXPECT_EQ(a.Error, b.Error);
  EXPECT_EQ(a.Log, b.Log);
  EXPECT_EQ(a.MessagePumps, b.MessagePumps);
  EXPECT_TRUE(a.Mif == b.Mif) << "links.mif differs";
  EXPECT_TRUE(a.Mid == b.Mid) << "links.mid differs";
  EXPECT_TRUE(a.Turns == b.Turns) << "turns.txt differs";
}

// Every kind of link, several batches of road links with speeds, names and
// restrictions, and tables large enough to be read in ranges of 64 rows.
ng::TFixture EveryThreadFixture() {
  ng::TFixture f;
  f.RoadLinks.resize(600);
  f.RoadLinks[500].name1_text = "A Road Name Longer Than The Others";
  f.RoadLinks[520].geometry.Points = {{0, 0, 0}, {0.0004, 0, 0}};  // too short: logged
  f.ConnectingLinks.resize(2);
  f.PathLinks.resize(3);
  f.FerryLinks.resize(2);
  ng::WriteFixture(f, FreshFolder("EveryThreadIds"));
  for (size_t i = 0; i < f.RoadLinks.size(); i += 2) {
    ng::TSpeedRow speed;
    speed.osid = f.RoadLinks[i].osid;
    speed.indicativespeedlimit_mph = static_cast<int64_t>(20 + i % 50);
    speed.indirection_kph[2] = 10.0 + static_cast<double>(i % 70);
    f.Speeds.push_back(speed);
  }
  f.Restrictions = {ng::TurnRestriction("No Turn", {f.RoadLinks[1].osid, f.RoadLinks[2].osid}),
                    ng::VehicleRestriction(f.RoadLinks[3].osid, "Maximum Height", 4.2),
                    ng::VehicleRestriction(f.RoadLinks[550].osid, "Maximum Width", 2.0)};
  return f;
}

TRunSelections EveryThreadSelections() {
  TRunSelections s = EverythingTicked(0);
  s.Turns = true;
  return s;
}

constexpr int64_t SmallRanges = 64;

// Runs the conversion once with every thread start refused from the start
// numbered n on (alone false) or with only that start refused (alone true),
// for every n up to the number of starts of a run: the run does the same
// work on the threads it has, down to none but its own.
void ExpectRefusedThreadsLeaveTheRunAsItIs(bool alone, const std::string& name) {
  ng::TFixture f = EveryThreadFixture();
  const std::string folder = FreshFolder(name);
  ng::WriteFixture(f, folder);
  const TRunSelections s = EveryThreadSelections();
  int starts = 0;
  TOutcome expected;
  {
    TRefusal none(-1, -1);
    const TRunResult r = RunIn(folder, s, SmallRanges);
    ASSERT_TRUE(r.Done) << r.Error;
    expected = Outcome(r);
    starts = gStarts;
  }
  ASSERT_GT(starts, 10);
  for (int n = 0; n <= starts; ++n) {
    SCOPED_TRACE((alone ? "start refused: " : "starts refused from: ") + std::to_string(n));
    TRefusal refusal(alone ? -1 : n, alone ? n : -1);
    ExpectSame(Outcome(RunIn(folder, s, SmallRanges)), expected);
    if (n < starts) {
      EXPECT_GT(gRefused, 0);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace

TEST(ThreadStart, ThreadsRefusedFromSomeStartOnLeaveTheRunAsItIs) {
  ExpectRefusedThreadsLeaveTheRunAsItIs(false, "RefusedFrom");
}

TEST(ThreadStart, AThreadRefusedAloneLeavesTheRunAsItIs) { ExpectRefusedThreadsLeaveTheRunAsItIs(true, "RefusedAlone"); }

TEST(ThreadStart, ARunStoppedByAnErrorStopsAlikeWithoutThreads) {
  // A speed that does not fit its byte deep in the table, and a road link
  // whose value does not fit its field in the second batch.
  ng::TFixture f = EveryThreadFixture();
  f.Speeds[250].indicativespeedlimit_mph = 300;
  for (int bad : {0, 1}) {
    SCOPED_TRACE(bad ? "bad road link" : "bad speed");
    if (bad) {
      f.Speeds[250].indicativespeedlimit_mph = 30;
      f.RoadLinks[530].startgradeseparation = 100;
    }
    const std::string folder = FreshFolder("EveryThreadStopped" + std::to_string(bad));
    ng::WriteFixture(f, folder);
    const TRunResult stopped = RunIn(folder, EveryThreadSelections(), SmallRanges);
    ASSERT_FALSE(stopped.Done);
    const TOutcome expected = Outcome(stopped);
    EXPECT_EQ(expected.Mif, "(none)");
    for (int n : {0, 1, 2, 3, 5, 8, 13}) {
      SCOPED_TRACE("starts refused from: " + std::to_string(n));
      TRefusal refusal(n, -1);
      ExpectSame(Outcome(RunIn(folder, EveryThreadSelections(), SmallRanges)), expected);
    }
  }
}

namespace {

// Holds back every thread that a read before the link tables starts (each
// start the run's own thread does not make) until the host has been told
// what the test waits for, or until a generous time has passed.
std::thread::id gRunThread;
std::mutex gHoldLock;
std::condition_variable gHoldChanged;
bool gHolding = false, gHoldTimedOut = false;

void HoldReadThreads() {
  if (std::this_thread::get_id() == gRunThread) return;
  std::unique_lock lock(gHoldLock);
  if (!gHolding) return;
  if (!gHoldChanged.wait_for(lock, std::chrono::seconds(10), [] { return !gHolding; })) {
    gHoldTimedOut = true;
    gHolding = false;
    gHoldChanged.notify_all();
  }
}

// Notes what reaches it while the reads are held back, and lets them go once
// it has been given a log line and a message pump while waiting.
class TWatchingHost : public TRecordingHost {
 public:
  void AppendLog(const std::string& line) override {
    TRecordingHost::AppendLog(line);
    std::lock_guard lock(gHoldLock);
    if (gHolding) LinesWhileHeld.push_back(line);
  }
  void ProcessMessagesWhileWaiting() override {
    TRecordingHost::ProcessMessagesWhileWaiting();
    std::lock_guard lock(gHoldLock);
    if (!gHolding) return;
    ++WaitingPumpsWhileHeld;
    if (!LinesWhileHeld.empty()) {
      gHolding = false;
      gHoldChanged.notify_all();
    }
  }

  std::vector<std::string> LinesWhileHeld;
  int WaitingPumpsWhileHeld = 0;
};

}  // namespace

TEST(ThreadStart, TheWindowIsToldOfAReadAsItStartsAndKeptLiveWhileItRuns) {
  ng::TFixture f;
  f.RoadLinks.resize(200);
  ng::WriteFixture(f, FreshFolder("WatchedReadIds"));
  for (const ng::TRoadLink& link : f.RoadLinks) {
    ng::TSpeedRow speed;
    speed.osid = link.osid;
    f.Speeds.push_back(speed);
  }
  const std::string folder = FreshFolder("WatchedRead");
  ng::WriteFixture(f, folder);
  TRunSelections s = BareSelections();
  s.Speeds[0] = true;
  s.Fields[10] = true;  // "Roadname": the name width is read at the same time
  s.InputFolder = s.OutputFolder = folder;
  const TRunResult plain = RunIn(folder, s, SmallRanges);
  ASSERT_TRUE(plain.Done) << plain.Error;

  TWatchingHost host;
  gRunThread = std::this_thread::get_id();
  gHolding = true;
  gHoldTimedOut = false;
  SetThreadStartCheck(HoldReadThreads);
  bool done = false;
  try {
    done = TConversionRun(host, s, SmallRanges).Execute();
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  SetThreadStartCheck(nullptr);
  EXPECT_TRUE(done);
  EXPECT_FALSE(gHoldTimedOut) << "the host was told nothing while the speeds were being read";
  // The speeds' first line, and none of the reads after them, came while the speeds were held back.
  EXPECT_EQ(host.LinesWhileHeld, std::vector<std::string>{"Reading speeds"});
  EXPECT_GE(host.WaitingPumpsWhileHeld, 1);
  // The log, and the message pumps of the steps, are those of a run that is not watched.
  EXPECT_EQ(std::vector<std::string>(host.Log.begin(), host.Log.end() - 3),
            std::vector<std::string>(plain.Host.Log.begin(), plain.Host.Log.end() - 3));
  EXPECT_EQ(host.MessagePumps, plain.Host.MessagePumps);
}
