// A conversion host that records everything the run tells it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/convert/selections.h"

namespace quillmere::test {

class TRecordingHost : public IConversionHost {
 public:
  void AppendLog(const std::string& line) override { Log.push_back(line); }
  void ProcessMessages() override { ++MessagePumps; }
  // Those while the run waits for a read come as often as the wait is long: kept apart.
  void ProcessMessagesWhileWaiting() override { ++WaitingPumps; }
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void UntickItem(TSelectionList list, int index) override { Unticked.emplace_back(list, index); }
  void UntickTurns() override { TurnsUnticked = true; }

  std::vector<std::string> Log;
  std::vector<std::string> Messages;
  std::vector<std::pair<TSelectionList, int>> Unticked;
  bool TurnsUnticked = false;
  int MessagePumps = 0;  // at the run's steps
  int WaitingPumps = 0;
};

}  // namespace quillmere::test
