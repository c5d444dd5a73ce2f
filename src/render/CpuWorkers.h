// CpuWorkers: the threads of the processor layer, which split the rows of the back
// buffer between them in bands.
//
// Run hands one job to every thread at once (the caller's thread takes band 0) and
// returns when all of them are done; the job draws the rows of its band
// (RowInBand), every pixel by one thread only, in the order of the draws. Threads are
// made once, with the device; waiting spins a few microseconds and then sleeps on the
// atomic (the platform's address wait: a futex, WaitOnAddress), so a run allocates nothing and
// costs a few microseconds, and idle threads cost nothing. Work too small to be worth a wake-up
// stays on the caller's thread (RunHere).
//
// Relies on: the standard library's threads and atomics, the platform's address wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace pyrelume::cpu {

class BandJob {
public:
    virtual void RunBand(int band, int bandCount) = 0;

protected:
    ~BandJob() = default;
};

class CpuWorkers {
public:
    // threads: how many take part, the caller's included (at least 1).
    explicit CpuWorkers(int threads);
    ~CpuWorkers();
    CpuWorkers(const CpuWorkers&) = delete;
    CpuWorkers& operator=(const CpuWorkers&) = delete;

    int Count() const { return count_; }
    // Runs job on every band and waits for all of them.
    void Run(BandJob& job);
    // Runs job as one band on the caller's thread: the same pixels as Run.
    static void RunHere(BandJob& job) { job.RunBand(0, 1); }

private:
    void Work(int band);

    int count_ = 1;
    std::vector<std::thread> threads_;
    BandJob* job_ = nullptr;
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<std::uint32_t> pending_{0};
    std::atomic<bool> stop_{false};
};

} // namespace pyrelume::cpu
