#include "particles/SplitWork.h"

namespace pyrelume {

SplitWork::SplitWork(int threads) {
    if (threads > 1) helper_ = std::thread([this] { HelperLoop(); });
}

SplitWork::~SplitWork() {
    if (!helper_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    helper_.join();
}

int SplitWork::AvailableThreads() {
    return std::thread::hardware_concurrency() > 1 ? 2 : 1;
}

void SplitWork::RunSteps(int first) {
    for (int i = first; i < count_; i += 2)
        step_(context_, i);
}

void SplitWork::Run(int n, Step step, void* context) {
    if (n <= 0) return;
    if (!helper_.joinable() || n == 1) {
        for (int i = 0; i < n; ++i)
            step(context, i);
        return;
    }
    {
        // The mutex orders these writes before the helper reads them.
        std::lock_guard lock(mutex_);
        step_ = step;
        context_ = context;
        count_ = n;
        helperBusy_ = true;
        ++generation_;
    }
    wake_.notify_one();
    RunSteps(0);
    // Every step the helper took is finished once it reports back; the mutex makes
    // what those steps wrote visible here.
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !helperBusy_; });
}

void SplitWork::HelperLoop() {
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
        }
        RunSteps(1);
        {
            std::lock_guard lock(mutex_);
            helperBusy_ = false;
        }
        done_.notify_one();
    }
}

} // namespace pyrelume
