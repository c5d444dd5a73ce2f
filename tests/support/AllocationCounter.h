// AllocationCounter: counts every global operator new of a test program, so that a test
// can show that a stretch of frames, ticks or draws allocates nothing. Every test program
// links it through the support library.
#pragma once

#include <cstddef>

namespace pyrelume::testing {

// Number of global operator new calls since the program started.
std::size_t AllocationCount();

} // namespace pyrelume::testing
