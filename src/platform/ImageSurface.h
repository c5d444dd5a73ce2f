// ImageSurface: a window shown from an image in memory, with no GL anywhere.
//
// The processor renderer draws each frame into memory; this puts it on the window: the
// program's own SDL window (through SDL's window surface) or a screensaver host's X11
// window of depth 24 or 32 (through MIT-SHM where the server offers it, else a plain
// XPutImage). The image always has the window's size in pixels and holds 32-bit words
// in the layout A8R8G8B8 (blue in bits 0-7, alpha in 24-31): the layout every TrueColor
// visual of depth 24 and 32 has on a little-endian machine. On a window that shows the
// alpha byte (depth 32) whoever fills the image writes it opaque; elsewhere it is
// ignored, so an image can be drawn in as it is.
//
// A surface never changes a window it was given (title, size, visibility belong to the
// host); it follows the window's size: after a resize the next Lock hands out an image
// of the new size.
//
// Relies on SDL2, and on Xlib and MIT-SHM for a host's window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pyrelume::platform {

struct ImageView {
    std::uint32_t* pixels = nullptr; // first row, top row first
    int width = 0;
    int height = 0;
    int pitchWords = 0;      // words from one row to the next (>= width)
    bool alphaShown = false; // the window shows the alpha byte: write it opaque
};

class ImageSurface {
public:
    virtual ~ImageSurface() = default;
    // The image for the next frame, of the window's current size. Its contents are
    // undefined (the previous frame, or a frame before it): fill every pixel. False
    // when the window has no area or is gone.
    virtual bool Lock(ImageView& view) = 0;
    // Puts the locked image on the window. Returns at once; the next Lock waits, if it
    // must, until the server has taken this image.
    virtual void Present() = 0;
    // While an image is locked: a second image of the same size that the server no
    // longer reads, as memory to draw in until the next Present (which leaves it to be
    // handed out by the next Lock). Its contents are undefined. Waits, if it must,
    // until the server has taken the image presented last. False where the surface
    // keeps only one image.
    virtual bool LockSpare(ImageView&) { return false; }
    virtual void GetDrawableSize(int& width, int& height) const = 0;
    // Desktop full screen on the program's own window; ignored on a host's window.
    virtual void SetFullscreen(bool fullscreen) = 0;
    // The SDL_Window* behind the surface.
    virtual void* NativeWindow() const = 0;
};

struct ImageSurfaceOptions {
    // The SDL_Window* to show the image in (the program's own or a host's, from the
    // platform's window functions); null: the surface makes a window of its own. Make
    // it without GL (WindowOptions::opengl, CreateHostWindow's `opengl`): SDL loads the
    // GL libraries for a window that may have a context.
    void* window = nullptr;
    // For a window of its own.
    int width = 1024;
    int height = 768;
    bool hidden = false;
    bool fullscreen = false;
    std::string caption = "Pyrelume";
};

// Null with the reason in `error` when the window cannot show an image of this layout
// (a visual that is not TrueColor of depth 24 or 32, say).
std::unique_ptr<ImageSurface> CreateImageSurface(const ImageSurfaceOptions& options,
                                                 std::string& error);

} // namespace pyrelume::platform
