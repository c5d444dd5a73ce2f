// GlxHostSurface: GlSurface on a screensaver host's X11 window, through GLX itself.
//
// SDL makes a 3.x context from the first framebuffer configuration that has the
// attributes asked for, whatever the visual of the window it will draw into. On a window
// SDL made, that is the visual SDL gave it; on a host's window it often is not: a fresh
// xscreensaver (without its GL visual helper) gives its hacks a depth-32 ARGB window,
// and Mesa's software path then fails at the first swap with BadMatch. So on a host's
// window the configuration is picked here, for the window's own visual. Where that
// visual has no configuration at all, the surface draws into a child window of a visual
// that has one, sized to cover the host's window and destroyed with it.
//
// Relies on Xlib and GLX (through libepoxy) on the display SDL opened for the window.

// epoxy must come before any other GL or X header.
#include <epoxy/glx.h>

#include "platform/FramebufferChoice.h"
#include "platform/GlSurface.h"
#include "platform/SdlWindowing.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <vector>

namespace pyrelume::platform {

namespace {

// X errors raised while a context is being made mean "this cannot draw here"; the
// handler in place before only hears of the window going away, which ends the show.
bool gCreateFailed = false;
int (*gPreviousHandler)(Display*, XErrorEvent*) = nullptr;

int RecordCreateError(Display* display, XErrorEvent* event) {
    gCreateFailed = true;
    if ((event->error_code == BadWindow || event->error_code == BadDrawable) &&
        gPreviousHandler != nullptr)
        gPreviousHandler(display, event);
    return 0;
}

int ConfigAttribute(Display* display, GLXFBConfig config, int attribute) {
    int value = 0;
    glXGetFBConfigAttrib(display, config, attribute, &value);
    return value;
}

struct Choice {
    GLXFBConfig config = nullptr;
    XVisualInfo* visual = nullptr; // set only when a child window is needed
};

Choice ChooseConfig(Display* display, int screen, VisualID windowVisual) {
    const int attributes[] = {GLX_X_RENDERABLE,
                              True,
                              GLX_DRAWABLE_TYPE,
                              GLX_WINDOW_BIT,
                              GLX_RENDER_TYPE,
                              GLX_RGBA_BIT,
                              GLX_DOUBLEBUFFER,
                              True,
                              GLX_RED_SIZE,
                              8,
                              GLX_GREEN_SIZE,
                              8,
                              GLX_BLUE_SIZE,
                              8,
                              None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
    Choice choice;
    if (configs == nullptr) return choice;
    std::vector<FramebufferCandidate> candidates(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        FramebufferCandidate& c = candidates[static_cast<std::size_t>(i)];
        c.visualId = static_cast<VisualID>(ConfigAttribute(display, configs[i], GLX_VISUAL_ID));
        c.trueColor = ConfigAttribute(display, configs[i], GLX_X_VISUAL_TYPE) == GLX_TRUE_COLOR;
        c.unusedBits = ConfigAttribute(display, configs[i], GLX_DEPTH_SIZE) +
                       ConfigAttribute(display, configs[i], GLX_STENCIL_SIZE) +
                       ConfigAttribute(display, configs[i], GLX_ACCUM_RED_SIZE) +
                       ConfigAttribute(display, configs[i], GLX_ACCUM_ALPHA_SIZE);
        XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[i]);
        if (visual != nullptr) {
            c.depth = visual->depth;
            XFree(visual);
        } else {
            c.trueColor = false; // no visual: no window to draw into
        }
    }
    const FramebufferChoice picked = ChooseFramebuffer(candidates, windowVisual);
    if (picked.index >= 0) {
        choice.config = configs[picked.index];
        if (picked.child) choice.visual = glXGetVisualFromFBConfig(display, choice.config);
        if (picked.child && choice.visual == nullptr) choice.config = nullptr;
    }
    XFree(configs);
    return choice;
}

class GlxHostSurface final : public GlSurface {
public:
    GlxHostSurface(SDL_Window* window, Display* display, int screen, ::Window host, ::Window child,
                   Colormap colormap, GLXContext context, bool showsAlpha)
        : window_(window), display_(display), screen_(screen), host_(host), child_(child),
          colormap_(colormap), context_(context), showsAlpha_(showsAlpha) {
        if (child_ != None) SDL_GetWindowSize(window_, &childW_, &childH_);
    }
    ~GlxHostSurface() override {
        glXMakeCurrent(display_, None, nullptr);
        glXDestroyContext(display_, context_);
        // The child goes with the host's window when the host destroys it first; a
        // BadWindow then only confirms what the window already reported.
        if (child_ != None) XDestroyWindow(display_, child_);
        if (colormap_ != None) XFreeColormap(display_, colormap_);
        XSync(display_, False);
        SDL_QuitSubSystem(SDL_INIT_VIDEO); // the reference CreateGlSurface took
    }

    void MakeCurrent() override { glXMakeCurrent(display_, Drawable(), context_); }
    void SwapBuffers() override { glXSwapBuffers(display_, Drawable()); }
    void GetDrawableSize(int& width, int& height) const override {
        // SDL follows the host's window through its structure events.
        SDL_GetWindowSize(window_, &width, &height);
        if (child_ != None && (width != childW_ || height != childH_) && width > 0 && height > 0) {
            XResizeWindow(display_, child_, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
            childW_ = width;
            childH_ = height;
        }
    }
    void SetFullscreen(bool) override {} // the host's window is the host's
    void SetVSync(bool vsync) override {
        // Where the driver has no swap control it never waits: nothing to report.
        const int interval = vsync ? 1 : 0;
        if (epoxy_has_glx_extension(display_, screen_, "GLX_EXT_swap_control")) {
            glXSwapIntervalEXT(display_, Drawable(), interval);
        } else if (epoxy_has_glx_extension(display_, screen_, "GLX_MESA_swap_control")) {
            glXSwapIntervalMESA(static_cast<unsigned>(interval));
        }
    }
    bool ShowsAlpha() const override { return showsAlpha_; }
    void* NativeWindow() const override { return window_; }

private:
    ::Window Drawable() const { return child_ != None ? child_ : host_; }

    SDL_Window* window_;
    Display* display_;
    int screen_;
    ::Window host_;
    ::Window child_;
    Colormap colormap_;
    GLXContext context_;
    bool showsAlpha_;
    mutable int childW_ = 0;
    mutable int childH_ = 0;
};

} // namespace

std::unique_ptr<GlSurface> CreateGlxHostSurface(SDL_Window* window, std::string& error) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        error = "the host's window is not an X11 window";
        return nullptr;
    }
    Display* display = info.info.x11.display;
    const ::Window host = info.info.x11.window;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, host, &attributes) == 0) {
        error = "the host's window is gone";
        return nullptr;
    }
    const int screen = XScreenNumberOfScreen(attributes.screen);
    int errorBase = 0;
    int eventBase = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase) ||
        !epoxy_has_glx_extension(display, screen, "GLX_ARB_create_context") ||
        !epoxy_has_glx_extension(display, screen, "GLX_ARB_create_context_profile")) {
        error = "the display offers no OpenGL 3.3 core contexts (GLX_ARB_create_context)";
        return nullptr;
    }
    Choice choice = ChooseConfig(display, screen, XVisualIDFromVisual(attributes.visual));
    if (choice.config == nullptr) {
        error = "the display has no OpenGL framebuffer configuration for a TrueColor window";
        return nullptr;
    }

    XSync(display, False);
    gCreateFailed = false;
    gPreviousHandler = XSetErrorHandler(RecordCreateError);
    ::Window child = None;
    Colormap colormap = None;
    int drawableDepth = attributes.depth;
    if (choice.visual != nullptr) {
        colormap =
            XCreateColormap(display, RootWindow(display, screen), choice.visual->visual, AllocNone);
        XSetWindowAttributes childAttributes{};
        childAttributes.colormap = colormap;
        childAttributes.background_pixel = BlackPixel(display, screen);
        childAttributes.border_pixel = 0;
        const unsigned width = attributes.width > 0 ? static_cast<unsigned>(attributes.width) : 1;
        const unsigned height =
            attributes.height > 0 ? static_cast<unsigned>(attributes.height) : 1;
        child = XCreateWindow(display, host, 0, 0, width, height, 0, choice.visual->depth,
                              InputOutput, choice.visual->visual,
                              CWColormap | CWBackPixel | CWBorderPixel, &childAttributes);
        drawableDepth = choice.visual->depth;
        XFree(choice.visual);
        XMapWindow(display, child);
    }
    const int contextAttributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                                     3,
                                     GLX_CONTEXT_MINOR_VERSION_ARB,
                                     3,
                                     GLX_CONTEXT_PROFILE_MASK_ARB,
                                     GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
                                     None};
    GLXContext context =
        glXCreateContextAttribsARB(display, choice.config, nullptr, True, contextAttributes);
    XSync(display, False);
    if (context != nullptr && !gCreateFailed &&
        !glXMakeCurrent(display, child != None ? child : host, context))
        gCreateFailed = true;
    XSync(display, False);
    XSetErrorHandler(gPreviousHandler);
    gPreviousHandler = nullptr;
    if (context == nullptr || gCreateFailed) {
        if (context != nullptr) {
            glXMakeCurrent(display, None, nullptr);
            glXDestroyContext(display, context);
        }
        if (child != None) XDestroyWindow(display, child);
        if (colormap != None) XFreeColormap(display, colormap);
        XSync(display, False);
        error = "cannot create an OpenGL 3.3 core context on the host's window";
        return nullptr;
    }
    // A compositor blends a depth-32 window with what lies below by its alpha.
    const bool showsAlpha =
        drawableDepth == 32 && ConfigAttribute(display, choice.config, GLX_ALPHA_SIZE) > 0;
    return std::make_unique<GlxHostSurface>(window, display, screen, host, child, colormap, context,
                                            showsAlpha);
}

} // namespace pyrelume::platform
