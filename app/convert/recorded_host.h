// A conversion host that keeps the log lines and message pumps of a step run
// on another thread, so that the run's own host can be given them later on
// its thread, in the same order.
#pragma once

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
    FCalls.push_back({true, line});
  }
  void ProcessMessages() override {
    if (FPassOn) return FPassOn->ProcessMessages();
    FCalls.push_back({false, {}});
  }
  // The steps that run away from the window change no ticks and show no message.
  void ShowMessage(const std::string&) override {}
  void UntickItem(TSelectionList, int) override {}
  void UntickTurns() override {}

  // Gives the host every call kept, in order, and forgets them.
  void ReplayTo(IConversionHost& host) {
    for (const TCall& call : FCalls) {
      if (call.Log) host.AppendLog(call.Line);
      else host.ProcessMessages();
    }
    FCalls.clear();
  }

 private:
  struct TCall {
    bool Log;
    std::string Line;
  };
  IConversionHost* FPassOn = nullptr;
  std::vector<TCall> FCalls;
};

}  // namespace quillmere
