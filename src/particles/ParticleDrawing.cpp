// Particle drawing: every live particle of an effect becomes one turned, scaled and
// tinted sprite of the effect's picture. Particles clearly outside the screen are
// skipped before the canvas builds any geometry.
#include "particles/ParticleCanvas.h"
#include "particles/ParticleSystem.h"

#include <cmath>

namespace pyrelume {

namespace {

// The pattern drawn: the animation position truncated toward zero. A position that is
// not a number, or lies beyond what an int holds, cannot be converted as it is; the
// canvas clamps the index to the picture's patterns anyway, so the nearest end serves.
int PatternIndex(float pattern) {
    if (!(pattern == pattern)) return 0;
    if (pattern >= 2147483648.0f) return 2147483647;
    if (pattern <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(pattern);
}

// The sprite, unless it lies clearly outside a screenWidth x screenHeight screen: the
// test uses half the unscaled pattern size (halfWidth, halfHeight).
void DrawVisible(ParticleCanvas& canvas, int screenWidth, int screenHeight, int halfWidth,
                 int halfHeight, Image* picture, float x, float y, float rotation, float size,
                 float pattern, PackedColor color, std::uint32_t effect) {
    // Written as "not >=" so that a coordinate that is not a number is skipped too.
    if (!(x + static_cast<float>(halfWidth) >= 0.0f)) return;
    if (!(y + static_cast<float>(halfHeight) >= 0.0f)) return;
    if (x - static_cast<float>(halfWidth) > static_cast<float>(screenWidth)) return;
    if (y - static_cast<float>(halfHeight) > static_cast<float>(screenHeight)) return;
    canvas.DrawImageRotated(picture, color, x, y, rotation, size, PatternIndex(pattern), effect);
}

} // namespace

void ParticleSystem::DrawParticle(ParticleCanvas& canvas, Image* picture, float x, float y,
                                  float rotation, float size, float pattern, PackedColor color,
                                  std::uint32_t effect) {
    if (picture == nullptr) return;
    DrawVisible(canvas, canvas.ScreenWidth(), canvas.ScreenHeight(),
                canvas.PatternWidth(*picture) / 2, canvas.PatternHeight(*picture) / 2, picture, x,
                y, rotation, size, pattern, color, effect);
}

void ParticleSystem::Draw(ParticleCanvas* canvas, int offsetX, int offsetY) const {
    if (canvas == nullptr) return;
    Draw(*canvas, offsetX, offsetY);
}

void ParticleSystem::Draw(ParticleCanvas& canvas, int offsetX, int offsetY) const {
    if (count_ <= 0 || image_ == nullptr) return;
    // The screen and the picture cannot change during a draw: read their sizes once, not
    // per particle.
    const int width = canvas.ScreenWidth();
    const int height = canvas.ScreenHeight();
    const int halfWidth = canvas.PatternWidth(*image_) / 2;
    const int halfHeight = canvas.PatternHeight(*image_) / 2;
    const float dx = static_cast<float>(offsetX);
    const float dy = static_cast<float>(offsetY);
    const std::uint32_t effect = settings_.Effect;

    // Oldest first puts the newest on top; ReverseDrawOrder puts the oldest on top.
    const bool reverse = settings_.ReverseDrawOrderOn();
    for (int k = 0; k < count_; ++k) {
        const Particle& p = particles_[static_cast<std::size_t>(reverse ? count_ - 1 - k : k)];
        DrawVisible(canvas, width, height, halfWidth, halfHeight, image_, dx + p.Position.x,
                    dy + p.Position.y, p.Rotation, p.Size, p.Pattern, PackColor(p.Color), effect);
    }
}

} // namespace pyrelume
