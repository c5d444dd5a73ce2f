// SignalsPosix: SIGTERM and SIGINT end the program at once or through the loop's flag.
#include "platform/Signals.h"

#include <atomic>
#include <csignal>
#include <sys/time.h>
#include <unistd.h>

namespace pyrelume::platform {

namespace {

std::atomic<bool> gDeferred{false};
std::atomic<bool> gRequested{false};

static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

// The loop ends the show in order within a frame or two; a frame that takes long (the
// first ones compile shaders, a loaded machine stalls) must not keep the host waiting.
// Whatever is still running this long after the signal ends at once.
constexpr long kOrderlyEndUs = 600000;

extern "C" void OnDeadline(int) {
    _exit(0);
}

extern "C" void OnEndSignal(int) {
    if (!gDeferred.load()) _exit(0);
    if (!gRequested.exchange(true)) {
        struct itimerval deadline = {};
        deadline.it_value.tv_sec = kOrderlyEndUs / 1000000;
        deadline.it_value.tv_usec = kOrderlyEndUs % 1000000;
        setitimer(ITIMER_REAL, &deadline, nullptr);
    }
}

} // namespace

void InstallEndSignals() {
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    struct sigaction deadline = {};
    deadline.sa_handler = OnDeadline;
    sigemptyset(&deadline.sa_mask);
    sigaction(SIGALRM, &deadline, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void DeferEndSignals() {
    gDeferred.store(true);
}

bool EndRequested() {
    return gRequested.load();
}

void RequestEnd() {
    gRequested.store(true);
}

} // namespace pyrelume::platform
