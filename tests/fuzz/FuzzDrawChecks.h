// Checks shared by the fuzz targets that draw into the recording graphics layer.
//
// A vertex whose position or texture coordinate is not a finite number is a finding
// even when nothing crashes: a real device rasterises it as a screen-filling smear or
// not at all, depending on the driver.
#pragma once

#include "FuzzChecks.h"
#include "render/RecordingGraphics.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace pyrelume::fuzz {

inline bool FiniteVertex(const ScreenVertex& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.rhw) &&
           std::isfinite(v.u) && std::isfinite(v.v);
}

// Aborts, naming the draw and the vertex, when a recorded draw carries a vertex that is
// not finite.
inline void RequireFiniteVertices(const RecordingGraphics& graphics) {
    for (std::size_t d = 0; d < graphics.draws.size(); ++d) {
        const auto& vertices = graphics.draws[d].vertices;
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            const ScreenVertex& v = vertices[i];
            if (FiniteVertex(v)) continue;
            std::fprintf(stderr,
                         "draw %zu vertex %zu is not finite: x=%g y=%g z=%g rhw=%g u=%g v=%g\n", d,
                         i, v.x, v.y, v.z, v.rhw, v.u, v.v);
            std::abort();
        }
    }
}

} // namespace pyrelume::fuzz
