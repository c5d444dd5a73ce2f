// AdapterModes: what the adapter of a layer that draws into SDL windows offers, the same
// for every such layer (OpenGL, processor), so that the device's choice of mode and
// format runs over one list whichever layer draws.
//
// Relies on SDL2's video subsystem, which the caller has started (or not, for a layer
// with no window at all).
#pragma once

#include "render/GraphicsLayer.h"

#include <vector>

namespace pyrelume {

// True when SDL fell back to its offscreen driver without being asked to (no display):
// a window nobody can see is only wanted when it was asked for.
bool OffscreenWithoutAsking();

// The display modes of the first display in the formats the layers know, then the
// common back-buffer sizes in the desktop's format (a back buffer is scaled onto any
// display); with sdlVideo false, only those sizes in 32 bits. desktopFormat: the
// desktop's format, X8R8G8B8 where it cannot be read.
void ReadAdapterModes(bool sdlVideo, std::vector<DisplayMode>& modes, Format& desktopFormat);

// The depth formats a layer offers: a 16-, 24- or 32-bit depth, with or without 8 bits
// of stencil; no 15-bit or 4-bit stencil variants.
bool IsOfferedDepthFormat(Format depthFormat);

} // namespace pyrelume
