// GlGraphics: the graphics layer on OpenGL 3.3 core, in an SDL2 window.
//
// What it does:
// - The adapter is SDL's video subsystem: display modes come from SDL's mode list of
//   the first display, followed by the common back-buffer sizes in the desktop's
//   format (the back buffer is an offscreen framebuffer scaled onto the desktop, so
//   any size can be shown on any display).
// - The device is a GL context on an SDL window (the one given, or one the layer
//   makes) with an RGBA8 framebuffer object of the back buffer's size. Present scales
//   it, aspect kept, with black bars, into the window: desktop full screen, or a normal
//   window when windowed. Presenting never waits for the retrace unless asked to, and a
//   driver that cannot turn the wait off is taken as "no wait".
// - Textures are held on the CPU in the layout of their format (a lock hands out the
//   address, pitch and format as a fixed-function device would) and converted to RGBA8
//   and uploaded when unlocked.
// - Vertex and index buffers keep a CPU copy; a lock with discard orphans the GL
//   buffer when it is unlocked, so a draw never waits on the previous one.
// - Render, texture-stage and sampler states map onto GL blending, depth test, culling,
//   sampler objects and one small shader that does stage 0's colour and alpha
//   operations and the alpha test.
// - Vertices are pre-transformed: x, y are back-buffer pixels with pixel centres on
//   integers; the layer adds the half pixel that GL's half-integer centres need.
//
// Limitations: only stage 0 is drawn; fog, lighting, specular, antialiased lines and
// texture-coordinate transforms are remembered but have no effect on pre-transformed
// vertices. GL has no device loss: the status is always Ok while a device exists.
//
// Runs unchanged with no display through SDL's offscreen video driver (EGL), which the
// caller selects with SDL_VIDEODRIVER=offscreen.
//
// Relies on: SDL2 and libepoxy; the only render file that includes them.
#pragma once

#include "render/GraphicsLayer.h"

#include <memory>
#include <string>

namespace pyrelume {

struct GlOptions {
    // The SDL_Window* to draw into (made with SDL_WINDOW_OPENGL); null: the layer
    // makes its own window when the device is made and destroys it with the device.
    // PresentParams::window, when set, takes precedence.
    void* window = nullptr;
    // The layer's own window is made hidden (tests, tools and captures).
    bool hiddenWindow = false;
    std::string caption = "Pyrelume";
};

// Null in a build without the GL layer.
std::unique_ptr<GraphicsLayer> CreateGlGraphics(const GlOptions& options);

// False in a build without the GL layer (where no GL loader is available for the
// target): then nothing can draw with GL and the processor draws instead.
bool GlGraphicsBuilt();

} // namespace pyrelume
