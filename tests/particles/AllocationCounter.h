// AllocationCounter: counts every global operator new of the particle tests' process,
// so that a test can show that a stretch of ticks allocates nothing.
#pragma once

#include <cstddef>

namespace pyrelume::testing {

// Number of global operator new calls since the program started.
std::size_t AllocationCount();

} // namespace pyrelume::testing
