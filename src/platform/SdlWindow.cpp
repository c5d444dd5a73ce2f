// SdlWindow: the Window interface on SDL2 (the program's own window and a host's), the
// message box and the message loop. A host's window is made in HostWindowX11.cpp (or
// refused, on Windows: HostWindowWindows.cpp).
#include "platform/Window.h"

#include "platform/Signals.h"
#include "platform/SdlWindowing.h"

#include <SDL.h>

#ifdef _WIN32
#include <SDL_syswm.h>
#include <windows.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace pyrelume::platform {

namespace {

std::atomic<bool> gHostWindowGone{false};

class SdlWindow final : public Window {
public:
    SdlWindow(SDL_Window* window, bool host, unsigned long xid = 0)
        : window_(window), host_(host), xid_(xid) {}
    ~SdlWindow() override {
        SDL_DestroyWindow(window_); // for a host's window: only SDL's record of it
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void SetCaption(const std::string& caption) override {
        if (!host_) SDL_SetWindowTitle(window_, caption.c_str());
    }
    void SetClientSize(int width, int height) override {
        if (!host_) SDL_SetWindowSize(window_, width, height);
    }
    void GetClientSize(int& width, int& height) const override {
        SDL_GetWindowSize(window_, &width, &height);
    }
    void SetFullscreen(bool fullscreen) override {
        if (host_) return;
        if (fullscreen) {
            EnterDesktopFullscreen(window_);
        } else {
            SDL_SetWindowFullscreen(window_, 0);
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
    }
    void Show() override {
        if (host_) return;
        SDL_ShowWindow(window_);
#ifdef _WIN32
        // The launcher starts the show with the window-show command "hidden", and Windows
        // applies a starter's show command to a program's first ShowWindow: shown again,
        // the window appears.
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_WINDOWS &&
            !IsWindowVisible(info.info.win.window))
            ShowWindow(info.info.win.window, SW_SHOW);
#endif
    }
    void SetPointerVisible(bool visible) override {
        // The pointer is the host's business over its window (it grabs it anyway).
        if (!host_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }
    void Close() override {
        open_ = false;
    }
    bool IsOpen() const override {
        return open_;
    }

    bool PollEvent(WindowEvent& event) override {
        if (EndRequested()) {
            event.kind = WindowEvent::Kind::CloseRequest;
            return true;
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (Translate(e, event)) return true;
        }
        return false;
    }

    bool WaitEvent(WindowEvent& event, int timeoutMs) override {
        if (PollEvent(event)) return true;
        SDL_Event e;
        // A signal interrupts the wait; the flag is read on the next poll.
        if (SDL_WaitEventTimeout(&e, timeoutMs) == 0) return false;
        return Translate(e, event) || PollEvent(event);
    }

    void* NativeHandle() const override {
        return window_;
    }

private:
    bool Translate(const SDL_Event& e, WindowEvent& event) {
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
        case SDL_MOUSEBUTTONDOWN:
            event.kind = WindowEvent::Kind::MouseDown;
            event.x = e.button.x;
            event.y = e.button.y;
            return true;
        case SDL_QUIT:
            event.kind = WindowEvent::Kind::CloseRequest;
            return true;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                event.kind = WindowEvent::Kind::CloseRequest;
                return true;
            }
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                event.kind = WindowEvent::Kind::Resized;
                event.x = e.window.data1;
                event.y = e.window.data2;
                return true;
            }
            return false;
        case SDL_SYSWMEVENT:
            // The host destroyed its window (it does right after SIGTERM, or when the
            // settings dialog closes its preview): the show ends like a close request.
            if (host_ && e.syswm.msg != nullptr && HostWindowDestroyedBy(*e.syswm.msg, xid_)) {
                MarkHostWindowGone();
                event.kind = WindowEvent::Kind::CloseRequest;
                return true;
            }
            return false;
        default:
            return false; // events the window has no handler for are consumed here
        }
    }

    SDL_Window* window_;
    bool host_;
    unsigned long xid_; // the host's window
    bool open_ = true;
};

} // namespace

bool StartVideo(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot start video: ") + SDL_GetError();
        return false;
    }
    // With no display SDL falls back to its offscreen driver without a word, and a
    // window nobody can see would run forever; only tools ask for offscreen.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER); // the hint or the variable
    if (driver != nullptr && SDL_strcmp(driver, "offscreen") == 0 &&
        (asked == nullptr || SDL_strcmp(asked, "offscreen") != 0)) {
        error = "no display available (set DISPLAY, or SDL_VIDEODRIVER=offscreen for tools)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

bool Window::WaitEvent(WindowEvent& event, int timeoutMs) {
    if (PollEvent(event)) return true;
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return PollEvent(event);
}

bool HostWindowGone() {
    return gHostWindowGone.load();
}

void MarkHostWindowGone() {
    gHostWindowGone.store(true);
}

std::unique_ptr<Window> WrapSdlWindow(SDL_Window* window, bool host, unsigned long hostId) {
    return std::make_unique<SdlWindow>(window, host, hostId);
}

bool IsHostWindow(SDL_Window* window) {
    return window != nullptr && SDL_GetWindowData(window, kHostWindowKey) != nullptr;
}

void EnterDesktopFullscreen(SDL_Window* window) {
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) == 0) {
        SDL_SetWindowPosition(window, bounds.x, bounds.y);
        SDL_SetWindowSize(window, bounds.w, bounds.h);
    }
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void SetDesktopFullscreen(SDL_Window* window, bool fullscreen) {
    const bool now = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                     SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (fullscreen && !now) {
        EnterDesktopFullscreen(window);
    } else if (!fullscreen && now) {
        SDL_SetWindowFullscreen(window, 0);
    }
}

std::unique_ptr<Window> CreateSdlWindow(const WindowOptions& options, std::string& error) {
    if (!StartVideo(error)) return nullptr;
    Uint32 flags = (options.opengl ? SDL_WINDOW_OPENGL : 0) |
                   (options.hidden ? SDL_WINDOW_HIDDEN : 0) |
                   (options.resizable ? SDL_WINDOW_RESIZABLE : 0);
    SDL_Window* w = SDL_CreateWindow(options.caption.c_str(), SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
    if (w == nullptr) {
        error = std::string("cannot create window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return std::make_unique<SdlWindow>(w, false);
}

void ShowMessageBox(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    // Fails quietly where no display is available; the text is on stderr already.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(), nullptr);
}

void RunMessageLoop(Window& window, const std::function<void(const WindowEvent&)>& dispatch,
                    const std::function<int()>& idle) {
    WindowEvent event;
    while (window.IsOpen()) {
        if (window.PollEvent(event)) {
            dispatch(event);
            continue;
        }
        const int waitMs = idle();
        if (waitMs > 0 && window.IsOpen() && window.WaitEvent(event, waitMs)) dispatch(event);
    }
}

} // namespace pyrelume::platform
