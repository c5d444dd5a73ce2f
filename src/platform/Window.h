// Window: the one top-level window of a program, its events and the message loop.
//
// This is the seam between the show's logic and SDL2: logic sees only this interface
// (tests give it a fake), SdlWindow.cpp is the real one. The graphics layer reaches the
// SDL window behind it through NativeHandle() to make its GL context or image surface
// there.
//
// Two kinds of window: one of the program's own, and a host's (a screensaver host made
// it and hands it over by its X11 id). Requests that would change a host's window
// (caption, size, full screen, visibility, pointer) are ignored on it, and the host
// destroying it ends the message loop like a close request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pyrelume::platform {

struct WindowEvent {
    enum class Kind { KeyDown, MouseMove, MouseDown, CloseRequest, Resized };
    Kind kind = Kind::CloseRequest;
    // MouseMove, MouseDown: client coordinates in window pixels; Resized: the new size
    int x = 0;
    int y = 0;
    std::uint16_t key = 0; // KeyDown: the platform's key code, low 16 bits
};

class Window {
public:
    virtual ~Window() = default;

    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetClientSize(int width, int height) = 0;
    virtual void GetClientSize(int& width, int& height) const = 0;
    // Desktop full screen (true) or a normal window centred on the desktop (false).
    virtual void SetFullscreen(bool fullscreen) = 0;
    virtual void Show() = 0;
    // The pointer over the window: hidden (false) or the arrow (true).
    virtual void SetPointerVisible(bool visible) = 0;
    // Ends the message loop at its next check; the window stays until destroyed.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Takes one waiting event, if any, without blocking.
    virtual bool PollEvent(WindowEvent& event) = 0;
    // Waits up to timeoutMs for an event (and takes it); false when none came. The
    // default only sleeps, for windows that never have events.
    virtual bool WaitEvent(WindowEvent& event, int timeoutMs);
    // The underlying SDL_Window* (null for fakes).
    virtual void* NativeHandle() const = 0;
};

struct WindowOptions {
    std::string caption;
    int width = 481;
    int height = 374;
    bool hidden = false;    // made but not shown (offscreen tools and tests)
    bool resizable = false; // the user may resize it (preview windows of the tools)
    // A window a GL context can be made for. Without, SDL loads no GL library for it:
    // the window of an image surface.
    bool opengl = true;
};

// Starts SDL's video subsystem when needed and makes a window (OpenGL-capable unless
// options.opengl is false). Returns null with a reason in `error` when no window can be
// made.
std::unique_ptr<Window> CreateSdlWindow(const WindowOptions& options, std::string& error);

// Wraps a screensaver host's X11 window (its id) so that a GL context (with `opengl`) or
// an image surface can be made on it; follows its resizes. Null with a reason when the
// id is not a window of the display.
std::unique_ptr<Window> CreateHostWindow(unsigned long xid, std::string& error, bool opengl = true);

// True once the host's window is known to be gone (destroyed by the host, or an X error
// on it): a show that then ends, even one that had not finished starting, did no wrong.
bool HostWindowGone();

// The root window of the default X display; false (with a reason) without one.
bool RootWindowId(unsigned long& xid, std::string& error);

// A modal message box with one text and an OK button; the text also goes to stderr so
// that it is seen where no window can open.
void ShowMessageBox(const std::string& caption, const std::string& text);

// Runs until the window closes: dispatches one waiting event if there is one,
// otherwise runs one idle step. An idle step returns how many milliseconds nothing is
// due (0: come back at once); the loop waits that long for an event, so a show that has
// nothing to draw sleeps and still answers its window within a tick.
void RunMessageLoop(Window& window, const std::function<void(const WindowEvent&)>& dispatch,
                    const std::function<int()>& idle);

} // namespace pyrelume::platform
