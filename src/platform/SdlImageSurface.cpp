// SdlImageSurface: ImageSurface on SDL2's window surface, for windows SDL made (a host's
// window goes to XImageHostSurface).
//
// SDL keeps the window surface in the window's own pixel layout. Where that is the
// image's (32-bit words, blue in the low byte) the frame is drawn straight into it;
// otherwise (a 16-bit display, say) into an image of our own that SDL converts when it
// is presented.
#include "platform/ImageSurface.h"

#include "platform/SdlWindowing.h"

#include <SDL.h>

namespace pyrelume::platform {

namespace {

bool HasImageLayout(const SDL_Surface* surface) {
    const Uint32 format = surface->format->format;
    // SDL's RGB888 is the X8R8G8B8 layout.
    return format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
}

class SdlImageSurface final : public ImageSurface {
public:
    SdlImageSurface(SDL_Window* window, bool ownWindow) : window_(window), ownWindow_(ownWindow) {}
    ~SdlImageSurface() override {
        SDL_FreeSurface(converted_);
        if (ownWindow_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool Lock(ImageView& view) override {
        Unlock();
        target_ = nullptr;
        // A new surface after a resize: SDL makes it again once the old one is invalid.
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr || surface->w <= 0 || surface->h <= 0) return false;
        SDL_Surface* image = surface;
        if (!HasImageLayout(surface)) {
            if (converted_ != nullptr &&
                (converted_->w != surface->w || converted_->h != surface->h)) {
                SDL_FreeSurface(converted_);
                converted_ = nullptr;
            }
            if (converted_ == nullptr) {
                converted_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                            SDL_PIXELFORMAT_ARGB8888);
                if (converted_ == nullptr) return false;
                // Copied as it is: the alpha byte is not a blend weight here.
                SDL_SetSurfaceBlendMode(converted_, SDL_BLENDMODE_NONE);
            }
            image = converted_;
        }
        if (SDL_MUSTLOCK(image) && SDL_LockSurface(image) != 0) return false;
        locked_ = image;
        target_ = surface;
        view.pixels = static_cast<std::uint32_t*>(image->pixels);
        view.width = image->w;
        view.height = image->h;
        view.pitchWords = image->pitch / 4;
        // X8R8G8B8 windows ignore the byte; an image SDL converts keeps it only where
        // the window has alpha too.
        view.alphaShown = image->format->format != SDL_PIXELFORMAT_RGB888;
        return true;
    }

    void Present() override {
        if (target_ == nullptr) return;
        Unlock();
        if (converted_ != nullptr && !HasImageLayout(target_))
            SDL_BlitSurface(converted_, nullptr, target_, nullptr);
        target_ = nullptr;
        // Fails only when the window was resized since Lock; the next Lock catches up.
        SDL_UpdateWindowSurface(window_);
    }

    void GetDrawableSize(int& width, int& height) const override {
        SDL_GetWindowSize(window_, &width, &height);
    }
    void SetFullscreen(bool fullscreen) override { SetDesktopFullscreen(window_, fullscreen); }
    void* NativeWindow() const override { return window_; }

private:
    void Unlock() {
        if (locked_ != nullptr && SDL_MUSTLOCK(locked_)) SDL_UnlockSurface(locked_);
        locked_ = nullptr;
    }

    SDL_Window* window_;
    bool ownWindow_;
    SDL_Surface* converted_ = nullptr; // the image, where the window's layout differs
    SDL_Surface* locked_ = nullptr;    // the surface the locked image lives in
    SDL_Surface* target_ = nullptr;    // the window's surface, between Lock and Present
};

} // namespace

std::unique_ptr<ImageSurface> CreateImageSurface(const ImageSurfaceOptions& options,
                                                 std::string& error) {
    // SDL would otherwise back a window surface with a GL texture where it thinks that
    // faster, loading the GL libraries this path exists to keep out of the process.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot start SDL video: ") + SDL_GetError();
        return nullptr;
    }
    auto* window = static_cast<SDL_Window*>(options.window);
    if (window != nullptr && IsHostWindow(window)) {
        std::unique_ptr<ImageSurface> surface = CreateXImageHostSurface(window, error);
        if (!surface) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return surface;
    }
    const bool own = window == nullptr;
    if (own) {
        const Uint32 flags = options.hidden ? SDL_WINDOW_HIDDEN : 0; // no SDL_WINDOW_OPENGL
        window = SDL_CreateWindow(options.caption.c_str(), SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
        if (window == nullptr) {
            error = std::string("cannot create window: ") + SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return nullptr;
        }
        if (options.fullscreen) EnterDesktopFullscreen(window);
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) {
        error = std::string("the window has no surface to show an image in: ") + SDL_GetError();
        if (own) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return std::make_unique<SdlImageSurface>(window, own);
}

} // namespace pyrelume::platform
