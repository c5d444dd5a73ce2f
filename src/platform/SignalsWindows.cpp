// SignalsWindows: no end signals to handle; the flag the loop reads still works.
#include "platform/Signals.h"

#include <atomic>

namespace pyrelume::platform {

namespace {

std::atomic<bool> gRequested{false};

} // namespace

void InstallEndSignals() {}

void DeferEndSignals() {}

bool EndRequested() {
    return gRequested.load();
}

void RequestEnd() {
    gRequested.store(true);
}

} // namespace pyrelume::platform
