// ResourceLimitsPosix: setrlimit on RLIMIT_AS and RLIMIT_FSIZE.
#include "ResourceLimits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

namespace pyrelume::testing {

// Takes the mapped size from the first field of /proc/self/statm, counted in pages; if it cannot
// be read, pages stays 0 and the bound stays inactive.
AddressSpaceBound::AddressSpaceBound(std::size_t extraMb) {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit saved{};
    if (pages == 0 || ::getrlimit(RLIMIT_AS, &saved) != 0) return;
    // With 4096-byte pages, 25,000 mapped pages and extraMb 64 give 102,400,000 + 67,108,864 =
    // 169,508,864 bytes.
    const rlim_t wanted = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(extraMb) << 20);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < wanted) return;
    rlimit bounded = saved;
    // Only the soft limit moves: an unprivileged process could not raise a lowered hard limit
    // again in the destructor.
    bounded.rlim_cur = wanted;
    saved_[0] = saved.rlim_cur;
    saved_[1] = saved.rlim_max;
    active_ = ::setrlimit(RLIMIT_AS, &bounded) == 0;
}

AddressSpaceBound::~AddressSpaceBound() {
    if (!active_) return;
    rlimit saved{rlim_t(saved_[0]), rlim_t(saved_[1])};
    ::setrlimit(RLIMIT_AS, &saved);
}

bool AddressSpaceBound::Available() {
    return true;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    rlimit saved{};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return;
    saved_[0] = saved.rlim_cur;
    saved_[1] = saved.rlim_max;
    // A write past the limit raises SIGXFSZ, which would end the test program; ignored,
    // the write fails with EFBIG as on a full disk.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = rlim_t(bytes);
    active_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    // The destructor does nothing for an inactive limit, so the handler has to go back here.
    if (!active_) std::signal(SIGXFSZ, previousHandler_);
}

FileSizeLimit::~FileSizeLimit() {
    if (!active_) return;
    rlimit saved{rlim_t(saved_[0]), rlim_t(saved_[1])};
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Last, so that SIGXFSZ stays ignored while the limit holds.
    std::signal(SIGXFSZ, previousHandler_);
}

bool FileSizeLimit::Available() {
    return true;
}

} // namespace pyrelume::testing
