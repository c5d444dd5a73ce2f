/*
 * Connects particle drawing to the sprite canvas: screen sizes come from the device that canvas is
 * attached to, and draw calls are passed on unchanged. The wrapper hands over a run of sprites in
 * one call, while the base class splits it into single draws.
 */
#include "particles/ParticleCanvas.h"

#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"

namespace pyrelume {

// The device is asked for on each call and not kept, so a change of device is followed; without
// one the width is 0.
int SpriteCanvasTarget::ScreenWidth() const {
    const RenderDevice* device = canvas_.Device();
    return device ? device->Width() : 0;
}

int SpriteCanvasTarget::ScreenHeight() const {
    const RenderDevice* device = canvas_.Device();
    return device ? device->Height() : 0;
}

void SpriteCanvasTarget::DrawImageRotated(Image* image, std::uint32_t color, double x, double y,
                                          double angle, double scale, int pattern,
                                          std::uint32_t effect) {
    canvas_.DrawImageRotated(image, color, x, y, angle, scale, pattern, effect);
}

void SpriteCanvasTarget::DrawSprites(Image* image, std::span<const SpriteInstance> sprites,
                                     std::uint32_t effect) {
    canvas_.DrawSprites(image, sprites, effect);
}

void ParticleCanvas::DrawSprites(Image* image, std::span<const SpriteInstance> sprites,
                                 std::uint32_t effect) {
    for (const SpriteInstance& s : sprites)
        DrawImageRotated(image, s.color, s.x, s.y, s.angle, s.scale, s.pattern, effect);
}

} // namespace pyrelume
