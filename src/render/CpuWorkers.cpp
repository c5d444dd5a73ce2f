// CpuWorkers: bands of rows on several threads.
#include "render/CpuWorkers.h"

#include "platform/AddressWait.h"

#include <algorithm>

namespace pyrelume::cpu {

namespace {

// Spins (about 25 microseconds) before sleeping on the futex: the draws of a frame
// follow each other within that, and waking a sleeping thread costs tens of
// microseconds on a virtual machine; between frames the threads sleep.
constexpr int kSpins = 1024;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

CpuWorkers::CpuWorkers(int threads) : count_(std::max(1, threads)) {
    threads_.reserve(static_cast<std::size_t>(count_ - 1));
    for (int band = 1; band < count_; ++band)
        threads_.emplace_back([this, band] { Work(band); });
}

CpuWorkers::~CpuWorkers() {
    stop_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    platform::WakeAll(generation_);
    for (std::thread& t : threads_)
        t.join();
}

void CpuWorkers::Run(BandJob& job) {
    if (count_ == 1) {
        job.RunBand(0, 1);
        return;
    }
    job_ = &job;
    pending_.store(static_cast<std::uint32_t>(count_ - 1), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    platform::WakeAll(generation_);
    job.RunBand(0, count_);
    for (int spin = 0; spin < kSpins; ++spin) {
        if (pending_.load(std::memory_order_acquire) == 0) return;
        Pause();
    }
    for (std::uint32_t left = pending_.load(std::memory_order_acquire); left != 0;
         left = pending_.load(std::memory_order_acquire))
        platform::WaitWhileEqual(pending_, left);
}

void CpuWorkers::Work(int band) {
    std::uint32_t seen = 0;
    for (;;) {
        std::uint32_t now = generation_.load(std::memory_order_acquire);
        for (int spin = 0; now == seen && spin < kSpins; ++spin) {
            Pause();
            now = generation_.load(std::memory_order_acquire);
        }
        while (now == seen) {
            platform::WaitWhileEqual(generation_, seen);
            now = generation_.load(std::memory_order_acquire);
        }
        seen = now;
        if (stop_.load(std::memory_order_acquire)) return;
        job_->RunBand(band, count_);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) platform::WakeOne(pending_);
    }
}

} // namespace pyrelume::cpu
