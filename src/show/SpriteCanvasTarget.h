// SpriteCanvasTarget: the sprite canvas as a particle canvas.
//
// The particle engine draws through the ParticleCanvas interface and knows its pictures
// only as handles; this adapter, a small object with no allocation, hands its sprites to
// the sprite canvas, reads the screen size from the canvas's device and the pattern
// size from the picture.
#pragma once

#include "particles/ParticleCanvas.h"

namespace pyrelume {

class SpriteCanvas;

class SpriteCanvasTarget final : public ParticleCanvas {
public:
    explicit SpriteCanvasTarget(SpriteCanvas& canvas) : canvas_(canvas) {}

    int ScreenWidth() const override;
    int ScreenHeight() const override;
    int PatternWidth(const Image& picture) const override;
    int PatternHeight(const Image& picture) const override;
    void DrawImageRotated(Image* image, std::uint32_t color, double x, double y, double angle,
                          double scale, int pattern, std::uint32_t effect) override;
    // Runs go to the canvas whole: it places their quads in one loop.
    void DrawSprites(Image* image, std::span<const SpriteInstance> sprites,
                     std::uint32_t effect) override;

private:
    SpriteCanvas& canvas_;
};

} // namespace pyrelume
