// FxLife: one effect's whole life as an animated WebP ("fx preview --webp").
#pragma once

#include "WebpWriter.h"

#include <string>

namespace pyrelume {
class GraphicsLayer;
class ParticleManager;
class RenderDevice;
} // namespace pyrelume

namespace pyrekit {

// An effect that never ends is cut after this much time.
constexpr double kLongestLifeSeconds = 60.0;

// Runs the manager's effects in the show's ticks of 0.02 s until none is left (or the
// longest life has passed) and writes a frame every 1/fps seconds, drawn by the device
// (its OnRender draws the manager) and read back from the graphics layer. The first
// frame is the one after the first ticks, so an effect that ends at once still gives
// one frame. False with one line naming the problem; cut tells whether the life was
// cut short.
bool WriteEffectLife(pyrelume::ParticleManager& manager, pyrelume::RenderDevice& device,
                     pyrelume::GraphicsLayer& graphics, const std::string& path,
                     const WebpOptions& options, int& frames, bool& cut, std::string& error);

} // namespace pyrekit
