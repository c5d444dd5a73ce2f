// Property checks of the fuzz targets: a violated property aborts, which libFuzzer and
// the replay driver's test both report as a failure with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace pyrelume::fuzz {

// Aborts with a message when a property the fuzz target checks does not hold.
inline void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

} // namespace pyrelume::fuzz
