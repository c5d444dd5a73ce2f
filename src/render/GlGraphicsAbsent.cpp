// GlGraphicsAbsent: the GL layer's entry points in a build without it (no GL loader for
// the target). Built instead of GlGraphics.cpp and GlPrograms.cpp.
#include "render/GlGraphics.h"

namespace pyrelume {

std::unique_ptr<GraphicsLayer> CreateGlGraphics(const GlOptions&) {
    return nullptr;
}

bool GlGraphicsBuilt() {
    return false;
}

} // namespace pyrelume
