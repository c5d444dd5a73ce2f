// ToolGraphics: choosing and making a command's graphics layer.
#include "ToolGraphics.h"

#include "platform/GraphicsCard.h"
#include "render/CpuGraphics.h"
#include "render/GlGraphics.h"

#include <cstdlib>

namespace pyrekit {

// Picks a graphics layer for a command and builds it. Text from the option goes through
// ParseToolRenderer, and the resulting request is settled in ToolUsesGl, which combines it with
// whether a graphics card is present. Both creators ask ToolUsesGl again instead of taking its
// answer, so a caller that prepares a window must pass them the same request it asked about.
const char* const kRendererHelp =
    "  --renderer auto|cpu|gl  draw on the processor (cpu), with OpenGL (gl), or as the\n"
    "               show would here (auto, the default: the processor unless a\n"
    "               graphics card drives the display)\n";

bool ParseToolRenderer(const std::string& text, pyrelume::Renderer& renderer) {
    return pyrelume::ParseRenderer(text, renderer);
}

bool ToolUsesGl(pyrelume::Renderer asked) {
    return pyrelume::ChooseRenderer(asked, pyrelume::platform::GraphicsCardPresent()) ==
           pyrelume::Renderer::Gl;
}

std::unique_ptr<pyrelume::GraphicsLayer> CreateOffscreenGraphics(pyrelume::Renderer asked,
                                                                 const std::string& caption) {
    // The processor path returns before SDL_VIDEODRIVER is touched, so the environment changes for
    // OpenGL alone. It has to be set ahead of CreateGlGraphics to be in place when that layer is
    // made.
    if (!ToolUsesGl(asked)) {
        pyrelume::CpuOptions options;
        options.hiddenWindow = true;
        options.caption = caption;
        return pyrelume::CreateCpuGraphics(options);
    }
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    pyrelume::GlOptions options;
    options.hiddenWindow = true;
    options.caption = caption;
    return pyrelume::CreateGlGraphics(options);
}

std::unique_ptr<pyrelume::GraphicsLayer>
CreateWindowGraphics(pyrelume::Renderer asked, void* window, const std::string& caption) {
    if (!ToolUsesGl(asked)) {
        pyrelume::CpuOptions options;
        options.window = window;
        options.caption = caption;
        return pyrelume::CreateCpuGraphics(options);
    }
    pyrelume::GlOptions options;
    options.window = window;
    options.caption = caption;
    return pyrelume::CreateGlGraphics(options);
}

} // namespace pyrekit
