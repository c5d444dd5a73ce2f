// FxLife: one effect's whole life as an animated WebP ("fx preview --webp").
#pragma once

#include "WebpWriter.h"

#include <string>

namespace pyrelume {
class GraphicsLayer;
class HeadlessShow;
} // namespace pyrelume

namespace pyrekit {

// An effect that never ends is cut after this much time.
constexpr double kLongestLifeSeconds = 60.0;

// Runs a started show with a solo effect in frames of 1/fps seconds until no effect is
// left (or the longest life has passed) and writes every frame, drawn by the show at its
// own moment (smooth, when the show's options ask for it; otherwise as the last tick
// left it) and read back from its graphics layer. The last frame is the one in which the
// effect ended, so an effect that ends at once still gives one frame. Progress lines go
// to stderr when `progress`. False with one line naming the problem; cut tells whether
// the life was cut short.
bool WriteEffectLife(pyrelume::HeadlessShow& show, pyrelume::GraphicsLayer& graphics,
                     const std::string& path, const WebpOptions& options, bool progress,
                     int& frames, bool& cut, std::string& error);

} // namespace pyrekit
