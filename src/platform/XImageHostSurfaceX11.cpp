// XImageHostSurface: ImageSurface on a screensaver host's X11 window, through XImages.
//
// Where the server shares memory with us (MIT-SHM, a local display) each frame is a
// shared segment the server reads in place; two of them, so that one frame is drawn
// while the server still reads the one before. Where it does not (a remote display, or a
// server without the extension), the image goes over the connection with XPutImage.
//
// The images go over a connection of our own to the window's display, not SDL's: the
// server tells us it is done with a segment by an event (ShmCompletion), and SDL's event
// loop would take and drop any event it does not know. Window ids are the server's, so
// our connection draws into the host's window as well as SDL's could. X errors still
// reach the process's handler, which the window code installs: BadWindow or BadDrawable
// (the host destroyed its window) end the show instead of the process.
//
// Relies on Xlib, MIT-SHM (libXext) and System V shared memory.
#include "platform/ImageSurface.h"
#include "platform/SdlWindowing.h"
#include "platform/Window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shmproto.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdio>
#include <cstdlib>

namespace pyrelume::platform {

namespace {

// How long the server may take to say it has read a shared image before we stop sharing
// memory with it. A server answers within a frame; one that never answers (it failed
// the put for a reason other than the window going away) would otherwise stall every
// frame for good.
constexpr int kCompletionTimeoutMs = 2000;

// An attach the server refuses (BadAccess: it may not read our segment, as on a display
// reached over the network) arrives as an X error some time after the request. While a
// segment is attached this handler takes that error instead of the process's handler,
// which would report it as a fault; other errors pass on.
Display* gAttachDisplay = nullptr;
int gShmMajorOpcode = 0;
bool gAttachFailed = false;
XErrorHandler gPreviousHandler = nullptr;

int RecordAttachError(Display* display, XErrorEvent* event) {
    if (display == gAttachDisplay && event->request_code == gShmMajorOpcode &&
        event->minor_code == X_ShmAttach) {
        gAttachFailed = true;
        return 0;
    }
    return gPreviousHandler != nullptr ? gPreviousHandler(display, event) : 0;
}

struct Buffer {
    XImage* image = nullptr;
    XShmSegmentInfo shm{}; // shmaddr non-null: the image lives in a shared segment
    bool busy = false;     // put with a completion event still to come
    int width = 0;
    int height = 0;
};

class XImageHostSurface final : public ImageSurface {
public:
    XImageHostSurface(SDL_Window* window, Display* display, ::Window xid, Visual* visual, int depth,
                      bool shm, int completionEvent)
        : window_(window), display_(display), xid_(xid), visual_(visual), depth_(depth), shm_(shm),
          completionEvent_(completionEvent) {
        gc_ = XCreateGC(display_, xid_, 0, nullptr);
    }
    ~XImageHostSurface() override {
        // The server may still read a segment; it must be done before we detach it.
        for (Buffer& b : buffers_)
            WaitFor(b);
        for (Buffer& b : buffers_)
            Free(b);
        XFreeGC(display_, gc_); // a GC outlives the window it was made for
        XCloseDisplay(display_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO); // the reference CreateImageSurface took
    }

    bool Lock(ImageView& view) override {
        locked_ = false;
        if (HostWindowGone()) return false;
        int width = 0;
        int height = 0;
        // SDL follows the host's window through the structure events the window code
        // asked for.
        SDL_GetWindowSize(window_, &width, &height);
        if (width <= 0 || height <= 0) return false;
        Buffer& b = buffers_[next_];
        WaitFor(b);
        if (HostWindowGone()) return false;
        const bool wantShared = shm_;
        if (b.image == nullptr || b.width != width || b.height != height ||
            (b.shm.shmaddr != nullptr) != wantShared) {
            Free(b);
            if (!Make(b, width, height)) return false;
        }
        view.pixels = reinterpret_cast<std::uint32_t*>(b.image->data);
        view.width = width;
        view.height = height;
        view.pitchWords = b.image->bytes_per_line / 4;
        view.alphaShown = depth_ == 32;
        locked_ = true;
        return true;
    }

    bool LockSpare(ImageView& view) override {
        if (!locked_ || !shm_) return false;
        const Buffer& shown = buffers_[next_];
        Buffer& b = buffers_[1 - next_];
        WaitFor(b);
        if (HostWindowGone() || !shm_) return false;
        if (b.image == nullptr || b.width != shown.width || b.height != shown.height ||
            b.shm.shmaddr == nullptr) {
            Free(b);
            if (!MakeShared(b, shown.width, shown.height)) return false;
        }
        view.pixels = reinterpret_cast<std::uint32_t*>(b.image->data);
        view.width = b.width;
        view.height = b.height;
        view.pitchWords = b.image->bytes_per_line / 4;
        view.alphaShown = depth_ == 32;
        return true;
    }

    void Present() override {
        if (!locked_) return;
        locked_ = false;
        if (HostWindowGone()) return;
        Buffer& b = buffers_[next_];
        const auto w = static_cast<unsigned>(b.width);
        const auto h = static_cast<unsigned>(b.height);
        if (b.shm.shmaddr != nullptr) {
            XShmPutImage(display_, xid_, gc_, b.image, 0, 0, 0, 0, w, h, True);
            b.busy = true;
            next_ = 1 - next_;
        } else {
            // The data is on its way once XPutImage returns, so one image serves every
            // frame. Waiting here for the frame before keeps the connection from filling
            // with frames the server has not drawn yet (and hears of a window that went).
            if (plainOutstanding_) XSync(display_, False);
            if (HostWindowGone()) return;
            XPutImage(display_, xid_, gc_, b.image, 0, 0, 0, 0, w, h);
            plainOutstanding_ = true;
        }
        XFlush(display_);
    }

    void GetDrawableSize(int& width, int& height) const override {
        SDL_GetWindowSize(window_, &width, &height);
    }
    void SetFullscreen(bool) override {} // the host's window is the host's
    void* NativeWindow() const override { return window_; }

private:
    // Takes the completion events that have arrived, without blocking.
    void TakeCompletions() {
        XEvent event;
        while (XCheckTypedEvent(display_, completionEvent_, &event)) {
            const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
            for (Buffer& b : buffers_)
                if (b.shm.shmaddr != nullptr && b.shm.shmseg == done.shmseg) b.busy = false;
        }
    }

    void WaitFor(Buffer& b) {
        while (b.busy) {
            TakeCompletions(); // also reads the errors that came, which may end the show
            if (!b.busy) return;
            if (HostWindowGone()) {
                // A put into a destroyed window is answered with an error, not a
                // completion; the server reads nothing more.
                for (Buffer& each : buffers_)
                    each.busy = false;
                return;
            }
            pollfd readable{ConnectionNumber(display_), POLLIN, 0};
            const int ready = poll(&readable, 1, kCompletionTimeoutMs);
            if (ready == 0) {
                std::fprintf(stderr, "Pyrelume: the X server does not acknowledge shared "
                                     "images; sending them over the connection instead\n");
                XSync(display_, False);
                for (Buffer& each : buffers_)
                    each.busy = false;
                shm_ = false; // each buffer is made again, unshared, at its next Lock
                return;
            }
            if (ready > 0) XEventsQueued(display_, QueuedAfterReading);
            // ready < 0: a signal came; the loop looks again
        }
    }

    bool Make(Buffer& b, int width, int height) {
        if (shm_ && MakeShared(b, width, height)) return true;
        // Once the server refuses a segment it refuses them all (it cannot reach our
        // memory): stay with plain images.
        shm_ = false;
        return MakePlain(b, width, height);
    }

    bool MakeShared(Buffer& b, int width, int height) {
        XImage* image =
            XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr,
                            &b.shm, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image == nullptr) return false;
        const std::size_t bytes =
            static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
        b.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (b.shm.shmid < 0) {
            XDestroyImage(image);
            b.shm = {};
            return false;
        }
        void* address = shmat(b.shm.shmid, nullptr, 0);
        // Marked for removal at once: the system frees the segment when the last of us
        // and the server lets go, even if this process is killed in the round trips
        // below. Linux lets the server attach a segment so marked; elsewhere it must wait
        // until the server holds it.
        constexpr bool kAttachAfterRemoval =
#ifdef __linux__
            true;
#else
            false;
#endif
        if (kAttachAfterRemoval || address == reinterpret_cast<void*>(-1))
            shmctl(b.shm.shmid, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void*>(-1)) {
            XDestroyImage(image);
            b.shm = {};
            return false;
        }
        b.shm.shmaddr = static_cast<char*>(address);
        b.shm.readOnly = True; // the server only reads the frames
        image->data = b.shm.shmaddr;

        XSync(display_, False); // earlier errors still go to the process's handler
        gAttachDisplay = display_;
        gAttachFailed = false;
        gPreviousHandler = XSetErrorHandler(RecordAttachError);
        XShmAttach(display_, &b.shm);
        XSync(display_, False);
        XSetErrorHandler(gPreviousHandler);
        gPreviousHandler = nullptr;
        gAttachDisplay = nullptr;
        if (!kAttachAfterRemoval) shmctl(b.shm.shmid, IPC_RMID, nullptr);
        if (gAttachFailed) {
            shmdt(b.shm.shmaddr);
            XDestroyImage(image); // the XShm image never owns its data
            b.shm = {};
            return false;
        }
        b.image = image;
        b.width = width;
        b.height = height;
        return true;
    }

    bool MakePlain(Buffer& b, int width, int height) {
        const int pitch = width * 4;
        void* data =
            std::malloc(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height));
        if (data == nullptr) return false;
        XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                                     static_cast<char*>(data), static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 32, pitch);
        if (image == nullptr) {
            std::free(data);
            return false;
        }
        // The words are written in this machine's order; Xlib swaps them on the way to a
        // server of the other order.
        image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
        b.image = image;
        b.width = width;
        b.height = height;
        return true;
    }

    void Free(Buffer& b) {
        if (b.image == nullptr) return;
        if (b.shm.shmaddr != nullptr) {
            XShmDetach(display_, &b.shm);
            XSync(display_, False);
            XDestroyImage(b.image); // frees the XImage only
            shmdt(b.shm.shmaddr);
        } else {
            if (plainOutstanding_) XSync(display_, False);
            plainOutstanding_ = false;
            XDestroyImage(b.image); // and its data, from malloc
        }
        b = Buffer{};
    }

    SDL_Window* window_;
    Display* display_; // ours, not SDL's
    ::Window xid_;
    Visual* visual_;
    int depth_;
    bool shm_;
    int completionEvent_;
    GC gc_ = nullptr;
    Buffer buffers_[2];
    int next_ = 0; // the buffer the next Lock hands out (the locked one until Present)
    bool locked_ = false;
    bool plainOutstanding_ = false; // an XPutImage the server may not have drawn yet
};

bool HasPixelFormat(Display* display, int depth, int bitsPerPixel) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool found = false;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth && formats[i].bits_per_pixel == bitsPerPixel) found = true;
    if (formats != nullptr) XFree(formats);
    return found;
}

} // namespace

std::unique_ptr<ImageSurface> CreateXImageHostSurface(SDL_Window* window, std::string& error) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        error = "the host's window is not an X11 window";
        return nullptr;
    }
    const ::Window xid = info.info.x11.window;
    Display* display = XOpenDisplay(DisplayString(info.info.x11.display));
    if (display == nullptr) {
        error = std::string("cannot open a second connection to the display ") +
                DisplayString(info.info.x11.display);
        return nullptr;
    }
    XWindowAttributes attributes;
    // A BadWindow here goes to the window code's handler: the show ends.
    if (XGetWindowAttributes(display, xid, &attributes) == 0 || HostWindowGone()) {
        XCloseDisplay(display);
        error = "the host's window is gone";
        return nullptr;
    }
    const Visual* v = attributes.visual;
    if ((attributes.depth != 24 && attributes.depth != 32) || v->c_class != TrueColor ||
        v->red_mask != 0xff0000 || v->green_mask != 0xff00 || v->blue_mask != 0xff) {
        static const char* const kClasses[] = {"StaticGray",  "GrayScale", "StaticColor",
                                               "PseudoColor", "TrueColor", "DirectColor"};
        const char* name = v->c_class >= 0 && v->c_class <= 5 ? kClasses[v->c_class] : "unknown";
        char text[320];
        std::snprintf(text, sizeof text,
                      "the host's window has visual 0x%lx (%s, depth %d, masks "
                      "%06lx/%06lx/%06lx): an image is shown only in a TrueColor visual of "
                      "depth 24 or 32 with red ff0000, green 00ff00, blue 0000ff",
                      XVisualIDFromVisual(attributes.visual), name, attributes.depth, v->red_mask,
                      v->green_mask, v->blue_mask);
        XCloseDisplay(display);
        error = text;
        return nullptr;
    }
    if (!HasPixelFormat(display, attributes.depth, 32)) {
        XCloseDisplay(display);
        error = "the display does not store depth-" + std::to_string(attributes.depth) +
                " pixels in 32-bit words";
        return nullptr;
    }
    int shmMajor = 0;
    int shmEventBase = 0;
    int shmErrorBase = 0;
    const bool shm = XShmQueryExtension(display) &&
                     XQueryExtension(display, "MIT-SHM", &shmMajor, &shmEventBase, &shmErrorBase);
    gShmMajorOpcode = shmMajor;
    auto surface =
        std::make_unique<XImageHostSurface>(window, display, xid, attributes.visual,
                                            attributes.depth, shm, shmEventBase + ShmCompletion);
    // The first images are made now, so that a server that refuses shared memory is
    // found out before the first frame.
    ImageView view;
    surface->Lock(view);
    return surface;
}

} // namespace pyrelume::platform
