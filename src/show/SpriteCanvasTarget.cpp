/*
 * Lets the particle manager draw on a SpriteCanvas without knowing it. Drawing calls pass to the
 * canvas with their arguments unchanged, pattern sizes come from the picture itself, and screen
 * sizes come from the canvas's device.
 */
#include "show/SpriteCanvasTarget.h"

#include "render/Image.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"

namespace pyrelume {

int SpriteCanvasTarget::ScreenWidth() const {
    // Asked anew on each call, so a resized device is noticed; a canvas with no device gives 0.
    const RenderDevice* device = canvas_.Device();
    return device ? device->Width() : 0;
}

int SpriteCanvasTarget::ScreenHeight() const {
    const RenderDevice* device = canvas_.Device();
    return device ? device->Height() : 0;
}

int SpriteCanvasTarget::PatternWidth(const Image& picture) const {
    return picture.PatternWidth();
}

int SpriteCanvasTarget::PatternHeight(const Image& picture) const {
    return picture.PatternHeight();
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


} // namespace pyrelume
