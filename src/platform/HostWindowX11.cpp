// HostWindowX11: a screensaver host's X11 window under SDL, X errors on it, and the
// display's root window.
#include "platform/Window.h"

#include "platform/Signals.h"
#include "platform/SdlWindowing.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace pyrelume::platform {

namespace {

// The host destroys its window right after it sends SIGTERM, and drawing into it then
// raises BadWindow or BadDrawable. Xlib's default handler would end the process with a
// message and a non-zero status; here those errors end the show like a close request,
// and any other error is reported once and survived: a host restarts a hack that dies,
// over and over, and the screen stays black.
int OnXError(Display*, XErrorEvent* event) {
    if (event->error_code == BadWindow || event->error_code == BadDrawable) {
        MarkHostWindowGone();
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

} // namespace

bool HostWindowDestroyedBy(const SDL_SysWMmsg& message, unsigned long hostId) {
    return message.subsystem == SDL_SYSWM_X11 && message.msg.x11.event.type == DestroyNotify &&
           message.msg.x11.event.xdestroywindow.window == hostId;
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
    if (w == nullptr || HostWindowGone()) {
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
    return WrapSdlWindow(w, true, xid);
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

} // namespace pyrelume::platform
