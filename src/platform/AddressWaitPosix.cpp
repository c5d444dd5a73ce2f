// AddressWaitPosix: the standard library's atomic wait, a futex on Linux.
#include "platform/AddressWait.h"

namespace pyrelume::platform {

void WaitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t expected) {
    word.wait(expected, std::memory_order_acquire);
}

void WakeAll(std::atomic<std::uint32_t>& word) {
    word.notify_all();
}

void WakeOne(std::atomic<std::uint32_t>& word) {
    word.notify_one();
}

} // namespace pyrelume::platform
