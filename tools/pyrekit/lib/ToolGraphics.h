// ToolGraphics: the graphics layer a pyrekit command draws with, chosen as the show
// chooses its own (--renderer auto|cpu|gl: auto is the processor unless a graphics card
// drives the display), so that a capture or a preview looks as the show would there.
#pragma once

#include "render/GraphicsLayer.h"
#include "show/ShowCommandLine.h"

#include <memory>
#include <string>

namespace pyrekit {

// --renderer's text: "auto", "cpu" or "gl". False for anything else.
bool ParseToolRenderer(const std::string& text, pyrelume::Renderer& renderer);

// The layer that draws; true for OpenGL.
bool ToolUsesGl(pyrelume::Renderer asked);

// A layer with no window at all (captures, previews): on the processor nothing of SDL's
// video is started; OpenGL draws through SDL's offscreen driver (a driver the caller
// set in SDL_VIDEODRIVER is left alone).
std::unique_ptr<pyrelume::GraphicsLayer> CreateOffscreenGraphics(pyrelume::Renderer asked,
                                                                 const std::string& caption);

// A layer that shows its frames in `window` (an SDL_Window*, made with GL when
// ToolUsesGl says so).
std::unique_ptr<pyrelume::GraphicsLayer>
CreateWindowGraphics(pyrelume::Renderer asked, void* window, const std::string& caption);

// The lines of a command's help that describe --renderer.
extern const char* const kRendererHelp;

} // namespace pyrekit
