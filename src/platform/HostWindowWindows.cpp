// HostWindowWindows: no screensaver host hands the show a window of its own on Windows
// (the system's preview switch ends the launcher at once), so the options that would
// name one are refused in one clear line.
#include "platform/ImageSurface.h"
#include "platform/SdlWindowing.h"
#include "platform/Window.h"

namespace pyrelume::platform {

std::unique_ptr<Window> CreateHostWindow(unsigned long, std::string& error, bool) {
    error = "--window-id is not available on Windows";
    return nullptr;
}

bool RootWindowId(unsigned long&, std::string& error) {
    error = "--root is not available on Windows";
    return false;
}

bool HostWindowDestroyedBy(const SDL_SysWMmsg&, unsigned long) {
    return false;
}

std::unique_ptr<ImageSurface> CreateXImageHostSurface(SDL_Window*, std::string& error) {
    error = "a host's window is not available on Windows";
    return nullptr;
}

} // namespace pyrelume::platform
