// SdlWindow: the Window interface on SDL2, the message box and the message loop.
#include "platform/Window.h"

#include <SDL.h>

#include <cstdio>

namespace pyrelume::platform {

namespace {

class SdlWindow final : public Window {
public:
    explicit SdlWindow(SDL_Window* window) : window_(window) {}
    ~SdlWindow() override {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void SetCaption(const std::string& caption) override {
        SDL_SetWindowTitle(window_, caption.c_str());
    }
    void SetClientSize(int width, int height) override {
        SDL_SetWindowSize(window_, width, height);
    }
    void GetClientSize(int& width, int& height) const override {
        SDL_GetWindowSize(window_, &width, &height);
    }
    void SetFullscreen(bool fullscreen) override {
        SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        if (!fullscreen)
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    void Show() override { SDL_ShowWindow(window_); }
    void SetPointerVisible(bool visible) override {
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }

    bool PollEvent(WindowEvent& event) override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_KEYDOWN:
                event.kind = WindowEvent::Kind::KeyDown;
                event.key = static_cast<std::uint16_t>(e.key.keysym.sym & 0xFFFF);
                return true;
            case SDL_MOUSEMOTION:
                event.kind = WindowEvent::Kind::MouseMove;
                event.x = e.motion.x;
                event.y = e.motion.y;
                return true;
            case SDL_QUIT:
                event.kind = WindowEvent::Kind::CloseRequest;
                return true;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    event.kind = WindowEvent::Kind::CloseRequest;
                    return true;
                }
                break;
            default:
                break; // events the window has no handler for are consumed here
            }
        }
        return false;
    }

    void* NativeHandle() const override { return window_; }

private:
    SDL_Window* window_;
    bool open_ = true;
};

} // namespace

std::unique_ptr<Window> CreateSdlWindow(const WindowOptions& options, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot start video: ") + SDL_GetError();
        return nullptr;
    }
    // With no display SDL falls back to its offscreen driver without a word, and a
    // window nobody can see would run forever; only tools ask for offscreen.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER); // the hint or the variable
    if (driver != nullptr && SDL_strcmp(driver, "offscreen") == 0 &&
        (asked == nullptr || SDL_strcmp(asked, "offscreen") != 0)) {
        error = "no display available (set DISPLAY, or SDL_VIDEODRIVER=offscreen for tools)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    Uint32 flags = SDL_WINDOW_OPENGL | (options.hidden ? SDL_WINDOW_HIDDEN : 0);
    SDL_Window* w = SDL_CreateWindow(options.caption.c_str(), SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
    if (w == nullptr) {
        error = std::string("cannot create window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return std::make_unique<SdlWindow>(w);
}

void ShowMessageBox(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    // Fails quietly where no display is available; the text is on stderr already.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(), nullptr);
}

void RunMessageLoop(Window& window, const std::function<void(const WindowEvent&)>& dispatch,
                    const std::function<void()>& idle) {
    WindowEvent event;
    while (window.IsOpen()) {
        if (window.PollEvent(event)) {
            dispatch(event);
        } else {
            idle();
        }
    }
}

} // namespace pyrelume::platform
