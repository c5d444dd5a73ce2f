// SdlGlSurface: GlSurface on SDL2's OpenGL support, for windows SDL made (a host's window
// goes to GlxHostSurface).
#include "platform/GlSurface.h"

#include "platform/SdlWindowing.h"

#include <SDL.h>

namespace pyrelume::platform {

namespace {

// CreateGlSurface takes one of three paths: a host's window goes to the GLX surface, another
// window from the caller gets a context, and with no window one is created here. Each path first
// takes a reference on SDL's video subsystem, which a failure gives back and a finished surface
// holds until it is destroyed. The surface keeps the window, the context and whether it owns the
// window, and its methods hand these to SDL.
class SdlGlSurface final : public GlSurface {
public:
    SdlGlSurface(SDL_Window* window, SDL_GLContext context, bool ownWindow)
        : window_(window), context_(context), ownWindow_(ownWindow) {}
    // The context is detached before it is deleted, and both happen while the window still exists.
    // A caller's window is left open. The video reference goes last, since the steps before it
    // still need the subsystem.
    ~SdlGlSurface() override {
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
        if (ownWindow_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void MakeCurrent() override { SDL_GL_MakeCurrent(window_, context_); }
    void SwapBuffers() override { SDL_GL_SwapWindow(window_); }
    void GetDrawableSize(int& width, int& height) const override {
        SDL_GL_GetDrawableSize(window_, &width, &height);
    }
    void SetFullscreen(bool fullscreen) override { SetDesktopFullscreen(window_, fullscreen); }
    void SetVSync(bool vsync) override {
        // "Not supported" from the driver means it never waits: nothing to report.
        SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    }
    void* NativeWindow() const override { return window_; }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
    bool ownWindow_;
};

} // namespace

std::unique_ptr<GlSurface> CreateGlSurface(const GlSurfaceOptions& options, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot start SDL video: ") + SDL_GetError();
        return nullptr;
    }
    auto* window = static_cast<SDL_Window*>(options.window);
    const bool own = window == nullptr;
    const bool host = !own && IsHostWindow(window);
    if (host) {
        // A host's window has a visual of its own that SDL's choice of configuration
        // ignores.
        std::unique_ptr<GlSurface> surface = CreateGlxHostSurface(window, error);
        // A finished host surface gives the reference back itself, so it is dropped here only on
        // failure.
        if (!surface) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return surface;
    }

    // SDL reads these attributes when it creates an OpenGL window and again for the context, so
    // they are set before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    // Destination alpha is drawn into the back-buffer texture, which always has it.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);

    if (own) {
        Uint32 flags = SDL_WINDOW_OPENGL;
        if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
        window = SDL_CreateWindow(options.caption.c_str(), SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
        if (window == nullptr) {
            error = std::string("cannot create window: ") + SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return nullptr;
        }
        // Only a window made here follows options.fullscreen; a caller's window keeps its state.
        if (options.fullscreen) EnterDesktopFullscreen(window);
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        // The message is copied before the clean-up, whose SDL calls could replace it.
        error = std::string("cannot create an OpenGL 3.3 core context: ") + SDL_GetError();
        if (own) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_GL_MakeCurrent(window, context);
    return std::make_unique<SdlGlSurface>(window, context, own);
}

} // namespace pyrelume::platform
