// SplitWork: a loop of independent steps shared between the calling thread and one
// helper thread that waits, asleep, between loops.
//
// Run(n, step, context) calls step(context, i) once for every i in 0..n-1 and returns
// when all calls have returned: the caller takes the even indices, the helper the odd
// ones, so a run of similar steps splits evenly and every split is the same, whatever
// the timing (a mistake that makes results depend on the thread shows every time).
// The steps must not depend on one another or share what they write.
// Made with one thread (or on a machine with a single core), it runs every step on the
// caller, in order. Starting the helper allocates, in the constructor; Run never does.
//
// One caller at a time; Run is not re-entrant.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace pyrelume {

class SplitWork {
public:
    using Step = void (*)(void* context, int index);

    // threads: 1 runs everything on the caller; 2 (or more: capped at 2) adds a helper.
    explicit SplitWork(int threads);
    ~SplitWork();
    SplitWork(const SplitWork&) = delete;
    SplitWork& operator=(const SplitWork&) = delete;

    int Threads() const { return helper_.joinable() ? 2 : 1; }
    void Run(int n, Step step, void* context);

    // 2 when the machine has a second core, else 1.
    static int AvailableThreads();

private:
    void HelperLoop();
    void RunSteps(int first);

    std::thread helper_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // Guarded by mutex_.
    unsigned generation_ = 0;
    bool helperBusy_ = false;
    bool quit_ = false;
    // The loop in progress; written before a generation starts, read by both threads.
    Step step_ = nullptr;
    void* context_ = nullptr;
    int count_ = 0;
};

} // namespace pyrelume
