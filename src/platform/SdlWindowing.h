// SdlWindowing: what the platform's window, GL surface and image surface share about SDL
// windows.
// Internal to src/platform/.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

namespace pyrelume::platform {

class Window;

// The window data that marks a host's window.
inline constexpr const char* kHostWindowKey = "pyrelume.host";

// Starts SDL's video subsystem (one more reference on it); false with a reason, also
// where SDL would fall back to its offscreen driver unasked.
bool StartVideo(std::string& error);

// The Window on an SDL window: the program's own (host false) or a host's, whose
// system id is hostId. Takes over the window and the reference on SDL's video.
std::unique_ptr<Window> WrapSdlWindow(SDL_Window* window, bool host, unsigned long hostId = 0);

// The host's window is gone (destroyed, or an X error on it).
void MarkHostWindowGone();

// True when a raw window-system message says that the host's window hostId was
// destroyed (HostWindowX11.cpp; never on Windows, which has no host windows).
bool HostWindowDestroyedBy(const SDL_SysWMmsg& message, unsigned long hostId);

// True for a window a screensaver host made and handed us (never resized, retitled,
// made full screen, shown or hidden by us).
bool IsHostWindow(SDL_Window* window);

// Desktop full screen covering the whole display from its origin. Without a window
// manager nobody moves the window there: SDL only resizes it where it stands.
void EnterDesktopFullscreen(SDL_Window* window);

// Desktop full screen on (as EnterDesktopFullscreen) or off, only where it changes.
void SetDesktopFullscreen(SDL_Window* window, bool fullscreen);

class GlSurface;
// An OpenGL 3.3 core surface on a host's window, made for the window's own visual. The
// caller holds a reference on SDL's video subsystem, which the surface gives back.
std::unique_ptr<GlSurface> CreateGlxHostSurface(SDL_Window* window, std::string& error);

class ImageSurface;
// An image surface on a host's window (XImages, shared with the server where it can). The
// caller holds a reference on SDL's video subsystem, which the surface gives back.
std::unique_ptr<ImageSurface> CreateXImageHostSurface(SDL_Window* window, std::string& error);

} // namespace pyrelume::platform
