// ResourceLimits: limits a test puts on its own process for a while, to make a fault
// visible that would otherwise pass unseen (a block sized from a damaged file; a disk
// that fills up halfway through a write).
//
// Each lasts as long as its object and is lifted when it goes. Where the system has no
// such limit for a process (ResourceLimitsWindows.cpp) Available() is false and the
// limit is never active; the tests that need one say so and skip.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pyrelume::testing {

// The process cannot map more than it has now plus extraMb.
class AddressSpaceBound {
public:
    explicit AddressSpaceBound(std::size_t extraMb);
    ~AddressSpaceBound();
    AddressSpaceBound(const AddressSpaceBound&) = delete;
    AddressSpaceBound& operator=(const AddressSpaceBound&) = delete;

    static bool Available();
    bool Active() const { return active_; }

private:
    std::uint64_t saved_[2] = {};
    bool active_ = false;
};

// No file of the process grows past bytes: a write beyond fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    static bool Available();
    bool Active() const { return active_; }

private:
    std::uint64_t saved_[2] = {};
    void (*previousHandler_)(int) = nullptr;
    bool active_ = false;
};

} // namespace pyrelume::testing
