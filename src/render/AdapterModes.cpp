// AdapterModes: SDL's display modes as the layers list them.
#include "render/AdapterModes.h"

#include <SDL.h>

#include <algorithm>

namespace pyrelume {

namespace {

// Translates SDL's pixel formats into the layers' own and builds the mode list from them. The
// desktop's format is read first because the fixed sizes, added after the display's own modes,
// take it. Those sizes also keep the list from ever being empty.
constexpr int kFramebufferSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};

Format FormatFromSdl(Uint32 sdlFormat) {
    switch (sdlFormat) {
    case SDL_PIXELFORMAT_ARGB8888:
        return Format::A8R8G8B8;
    case SDL_PIXELFORMAT_RGB565:
    // Only the bits per channel count here, so the BGR order maps to the same format as RGB.
    case SDL_PIXELFORMAT_BGR565:
        return Format::R5G6B5;
    case SDL_PIXELFORMAT_RGB555:
    case SDL_PIXELFORMAT_BGR555:
        return Format::X1R5G5B5;
    case SDL_PIXELFORMAT_ARGB1555:
        return Format::A1R5G5B5;
    case SDL_PIXELFORMAT_RGB444:
        return Format::X4R4G4B4;
    case SDL_PIXELFORMAT_ARGB4444:
        return Format::A4R4G4B4;
    case SDL_PIXELFORMAT_RGB332:
        return Format::R3G3B2;
    default:
        // Every other true-colour desktop (24 or 32 bits in any channel order) shows
        // 8 bits per channel.
        if (SDL_BITSPERPIXEL(sdlFormat) >= 24 && !SDL_ISPIXELFORMAT_INDEXED(sdlFormat))
            return Format::X8R8G8B8;
        return Format::Unknown;
    }
}

} // namespace

bool OffscreenWithoutAsking() {
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL_GetHint also sees the environment variable, so a driver chosen there counts as asked
    // for.
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return driver != nullptr && SDL_strcmp(driver, "offscreen") == 0 &&
           (asked == nullptr || SDL_strcmp(asked, "offscreen") != 0);
}

void ReadAdapterModes(bool sdlVideo, std::vector<DisplayMode>& modes, Format& desktopFormat) {
    modes.clear();
    desktopFormat = Format::X8R8G8B8;
    if (sdlVideo) {
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            const Format f = FormatFromSdl(desktop.format);
            if (f != Format::Unknown) desktopFormat = f;
        }
        // A failure gives a negative count, which skips the loop and leaves just the fixed sizes.
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
            const Format f = FormatFromSdl(m.format);
            if (f == Format::Unknown) continue;
            modes.push_back({m.w, m.h, m.refresh_rate, f});
        }
    }
    for (const auto& size : kFramebufferSizes) {
        // The refresh rate is not compared: 1024x768 at 60 Hz in the desktop's format keeps the
        // fixed 1024x768 out, while the same size in another format does not.
        const bool listed = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) {
            return m.width == size[0] && m.height == size[1] && m.format == desktopFormat;
        });
        // Refresh rate 0, since the display reported no such mode.
        if (!listed) modes.push_back({size[0], size[1], 0, desktopFormat});
    }
}

bool IsOfferedDepthFormat(Format depthFormat) {
    switch (depthFormat) {
    case Format::D16:
    case Format::D24S8:
    case Format::D24X8:
    case Format::D32:
        return true;
    default:
        return false;
    }
}

} // namespace pyrelume
