// SdlWindow: the Window interface on SDL2 (the program's own window and a host's), the
// message box and the message loop.
#include "platform/Window.h"

#include "platform/Signals.h"
#include "platform/SdlWindowing.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace pyrelume::platform {

namespace {

constexpr const char* kHostWindowKey = "pyrelume.host";

// The host destroys its window right after it sends SIGTERM, and drawing into it then
// raises BadWindow or BadDrawable. Xlib's default handler would end the process with a
// message and a non-zero status; here those errors end the show like a close request,
// and any other error is reported once and survived: a host restarts a hack that dies,
// over and over, and the screen stays black.
std::atomic<bool> gHostWindowGone{false};

int OnXError(Display*, XErrorEvent* event) {
    if (event->error_code == BadWindow || event->error_code == BadDrawable) {
        gHostWindowGone.store(true);
        RequestEnd();
        return 0;
    }
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        std::fprintf(stderr, "Pyrelume: X error %d (request %d)\n", event->error_code,
                     event->request_code);
    return 0;
}

int OnXIoError(Display*) {
    // The connection to the display is gone (the X server ended or died): nothing can be
    // drawn or cleaned up, and Xlib would end the process anyway once this returns. The
    // show did not end as asked, so whoever waits for it hears a failure; _exit, so that
    // no exit handler reaches for the connection again.
    _exit(1);
}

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
        if (!host_) SDL_ShowWindow(window_);
    }
    void SetPointerVisible(bool visible) override {
        // The pointer is the host's business over its window (it grabs it anyway).
        if (!host_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }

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

    void* NativeHandle() const override { return window_; }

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
            if (host_ && e.syswm.msg != nullptr && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
                e.syswm.msg->msg.x11.event.type == DestroyNotify &&
                e.syswm.msg->msg.x11.event.xdestroywindow.window == xid_) {
                gHostWindowGone.store(true);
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

} // namespace

bool Window::WaitEvent(WindowEvent& event, int timeoutMs) {
    if (PollEvent(event)) return true;
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return PollEvent(event);
}

bool HostWindowGone() {
    return gHostWindowGone.load();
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

std::unique_ptr<Window> CreateHostWindow(unsigned long xid, std::string& error, bool opengl) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // SDL makes a GL context on a window it did not create only when told it may, and
    // then loads the GL library at once: told explicitly either way, since a hint stays.
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, opengl ? "1" : "0");
    // SDL keeps the handler it finds when its video starts and puts it back when it
    // ends, just before it closes the display, which delivers the errors of requests
    // still queued then (a wake-up sent to a window the host has destroyed): ours must
    // be the one it finds, not Xlib's default, which prints and exits with status 1.
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIoError);
    if (!StartVideo(error)) return nullptr;
    XSetErrorHandler(OnXError);
    SDL_Window* w = SDL_CreateWindowFrom(reinterpret_cast<void*>(xid));
    if (w == nullptr || gHostWindowGone.load()) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", xid);
        error = std::string("window ") + hex +
                (w == nullptr ? std::string(" cannot be used: ") + SDL_GetError()
                              : std::string(" does not exist"));
        if (w != nullptr) {
            // SDL's requests on the window are still queued; their errors must reach our
            // handler, not Xlib's default one (which prints a screenful and exits) that
            // SDL puts back when its video subsystem ends.
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            const bool x11 = SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11;
            SDL_DestroyWindow(w);
            if (x11) XSync(info.info.x11.display, False);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_SetWindowData(w, kHostWindowKey, w);
    // SDL selects no input on a window it did not make and so never hears of a resize
    // (the settings dialog's preview pane is resized in place): ask for the structure
    // events. This is our client's own selection; the host's stays as it was.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11) {
        XSelectInput(info.info.x11.display, info.info.x11.window, StructureNotifyMask);
        XFlush(info.info.x11.display);
    }
    // The raw X events carry the window's destruction, which SDL does not report.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return std::make_unique<SdlWindow>(w, true, xid);
}

bool RootWindowId(unsigned long& xid, std::string& error) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        error = "no X display to draw on (DISPLAY is not set or cannot be opened)";
        return false;
    }
    xid = DefaultRootWindow(display);
    XCloseDisplay(display);
    return true;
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
