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

// Runs a started show with a solo effect, one tick at a time, until no effect is left (or
// the longest life has passed) and writes a frame every 1/fps seconds, drawn by the show
// and read back from its graphics layer. The first frame is the one after the first
// tick, so an effect that ends at once still gives one frame. Progress lines go to
// stderr when `progress`. False with one line naming the problem; cut tells whether the
// life was cut short.
bool WriteEffectLife(pyrelume::HeadlessShow& show, pyrelume::GraphicsLayer& graphics,
                     const std::string& path, const WebpOptions& options, bool progress,
                     int& frames, bool& cut, std::string& error);

} // namespace pyrekit
