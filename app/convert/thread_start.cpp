/*
 * The one test check sits in an atomic pointer, so any thread can read it in StartThread without a
 * lock.
 */
#include "app/convert/thread_start.h"

#include <atomic>

namespace quillmere {

namespace {

std::atomic<TThreadStartCheck> gCheck{nullptr};

}  // namespace

void SetThreadStartCheck(TThreadStartCheck check) noexcept { gCheck = check; }

void CheckThreadStart() {
  if (const TThreadStartCheck check = gCheck.load(std::memory_order_relaxed)) check();
}

}  // namespace quillmere
