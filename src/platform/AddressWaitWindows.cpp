// AddressWaitWindows: WaitOnAddress and WakeByAddress (Windows 8 and later).
#include "platform/AddressWait.h"

#include <windows.h>

#include <synchapi.h>

namespace pyrelume::platform {

// The atomic is the plain word, without a lock of its own, so the system may watch it.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
              sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

void WaitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t expected) {
    auto* address = const_cast<std::atomic<std::uint32_t>*>(&word);
    WaitOnAddress(address, &expected, sizeof expected, INFINITE);
}

void WakeAll(std::atomic<std::uint32_t>& word) {
    WakeByAddressAll(&word);
}

void WakeOne(std::atomic<std::uint32_t>& word) {
    WakeByAddressSingle(&word);
}

} // namespace pyrelume::platform
