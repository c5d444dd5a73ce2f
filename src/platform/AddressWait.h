// AddressWait: sleeping on a 32-bit word until another thread changes it and says so.
//
// What std::atomic's wait and notify do, from the system itself: Linux's futex (through
// the standard library, which uses it there) and Windows' WaitOnAddress. MinGW's
// standard library (GCC 12) builds atomic waits from condition variables instead and can
// miss a notify that comes between the check and the sleep, leaving the waiter asleep
// for good.
#pragma once

#include <atomic>
#include <cstdint>

namespace pyrelume::platform {

// Sleeps while word holds expected; may return early (spuriously): check again.
void WaitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t expected);
// Wakes every thread (or one) sleeping on word; call after changing it.
void WakeAll(std::atomic<std::uint32_t>& word);
void WakeOne(std::atomic<std::uint32_t>& word);

} // namespace pyrelume::platform
