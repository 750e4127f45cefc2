// A conversion host that keeps the log lines and message pumps of a step run
// on another thread, so that the run's own host can be given them on its
// thread, in the same order, as they come.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/convert/selections.h"

namespace quillmere {

class TRecordedHost final : public IConversionHost {
 public:
  // While the host passes calls on, they go straight to that host: the step
  // then runs on the run's own thread.
  void PassOnTo(IConversionHost* host) { FPassOn = host; }

  void AppendLog(const std::string& line) override {
    if (FPassOn) return FPassOn->AppendLog(line);
    Keep({true, line});
  }
  void ProcessMessages() override {
    if (FPassOn) return FPassOn->ProcessMessages();
    Keep({false, {}});
  }
  // The steps that run away from the window change no ticks and show no message.
  void ShowMessage(const std::string&) override {}
  void UntickItem(TSelectionList, int) override {}
  void UntickTurns() override {}

  // The step has made its last call.
  void End() {
    {
      std::lock_guard lock(FLock);
      FEnded = true;
    }
    FChanged.notify_all();
  }

  // Gives the host every call kept, in order, as they come, until the step
  // has ended; while it waits for calls, it lets the host handle its pending
  // messages at least once every `interval`.
  void ReplayTo(IConversionHost& host, std::chrono::milliseconds interval) {
    using Clock = std::chrono::steady_clock;
    std::vector<TCall> calls;
    Clock::time_point pumped = Clock::now();
    for (bool ended = false; !ended;) {
      {
        std::unique_lock lock(FLock);
        FChanged.wait_until(lock, pumped + interval, [this] { return FEnded || !FCalls.empty(); });
        calls.swap(FCalls);
        ended = FEnded;
      }
      for (const TCall& call : calls) {
        if (call.Log) {
          host.AppendLog(call.Line);
        } else {
          host.ProcessMessages();
          pumped = Clock::now();
        }
      }
      calls.clear();
      if (!ended && Clock::now() >= pumped + interval) {
        host.ProcessMessagesWhileWaiting();
        pumped = Clock::now();
      }
    }
  }

 private:
  struct TCall {
    bool Log;
    std::string Line;
  };

  void Keep(TCall call) {
    {
      std::lock_guard lock(FLock);
      FCalls.push_back(std::move(call));
    }
    FChanged.notify_all();
  }

  IConversionHost* FPassOn = nullptr;
  std::mutex FLock;  // over FCalls and FEnded
  std::condition_variable FChanged;
  std::vector<TCall> FCalls;
  bool FEnded = false;
};

}  // namespace quillmere
