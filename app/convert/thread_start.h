// Every thread of a conversion is started here, so that a thread the system
// refuses is met where it is asked for (and can be refused on purpose in tests).
#pragma once

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quillmere {

// Called before each thread start while set: a check that raises
// std::system_error refuses that start as the system refuses one. Meant for
// tests; set or clear it while no conversion runs.
using TThreadStartCheck = void (*)();
void SetThreadStartCheck(TThreadStartCheck check) noexcept;
// Runs the check set, if any.
void CheckThreadStart();

// Starts body on a thread of its own; raises std::system_error when no thread can be had.
template <class TBody>
std::thread StartThread(TBody&& body) {
  CheckThreadStart();
  return std::thread(std::forward<TBody>(body));
}

// The threads of one task, joined on every path. A thread the system refuses
// is not an error here: the task does that work on the threads it has, or on
// the caller's.
class TThreadGroup {
 public:
  TThreadGroup() = default;
  TThreadGroup(const TThreadGroup&) = delete;
  TThreadGroup& operator=(const TThreadGroup&) = delete;
  ~TThreadGroup() { Join(); }

  // Starts body on a new thread of the group; false, with nothing started,
  // when the system refuses the thread.
  template <class TBody>
  bool TryStart(TBody&& body) {
    FThreads.reserve(FThreads.size() + 1);  // so that a started thread is always kept
    try {
      FThreads.push_back(StartThread(std::forward<TBody>(body)));
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // Starts bodies until `count` threads run or a start is refused; the number started.
  template <class TBody>
  size_t StartUpTo(size_t count, const TBody& body) {
    while (FThreads.size() < count && TryStart(body)) {
    }
    return FThreads.size();
  }

  size_t Size() const { return FThreads.size(); }

  // Waits for every thread of the group to end.
  void Join() noexcept {
    for (std::thread& t : FThreads)
      if (t.joinable()) t.join();
    FThreads.clear();
  }

 private:
  std::vector<std::thread> FThreads;
};

}  // namespace quillmere
