// GlSurface: an OpenGL 3.3 core context on a window, and what presenting needs of it.
//
// The window system's side of drawing lives here, not in the GL layer: making the
// context with a framebuffer configuration for the window's visual (a host's window has
// its own, fixed when the host made it, 24 or 32 bits: a context of another visual fails
// at the first swap), swapping, the drawable's size in pixels, full screen and the swap interval.
// The GL layer only draws into what the surface makes current.
//
// A surface on a window it was given never changes that window (title, size, full
// screen, visibility belong to whoever made it); a surface that makes its own window
// (tools, tests, captures) destroys it with itself.
//
// Relies on SDL2, and on Xlib and GLX for a host's X11 window.
#pragma once

#include <memory>
#include <string>

namespace pyrelume::platform {

class GlSurface {
public:
    virtual ~GlSurface() = default;
    virtual void MakeCurrent() = 0;
    virtual void SwapBuffers() = 0;
    virtual void GetDrawableSize(int& width, int& height) const = 0;
    // Desktop full screen on the surface's own or the program's window; ignored on a
    // host's window.
    virtual void SetFullscreen(bool fullscreen) = 0;
    // Waits for the display's refresh when presenting (where the driver offers it). A
    // driver that cannot turn the wait off is taken as not waiting.
    virtual void SetVSync(bool vsync) = 0;
    // True where the window's alpha is seen: a compositor blends a depth-32 window with
    // the desktop below it, so what is presented there must be opaque.
    virtual bool ShowsAlpha() const { return false; }
    // The SDL_Window* behind the surface.
    virtual void* NativeWindow() const = 0;
};

struct GlSurfaceOptions {
    // The SDL_Window* to draw into; null: the surface makes a window of its own.
    void* window = nullptr;
    // For a window of its own.
    int width = 1024;
    int height = 768;
    bool hidden = false;
    bool fullscreen = false;
    std::string caption = "Pyrelume";
};

// Null with the reason in `error` when no context can be made.
std::unique_ptr<GlSurface> CreateGlSurface(const GlSurfaceOptions& options, std::string& error);

} // namespace pyrelume::platform
