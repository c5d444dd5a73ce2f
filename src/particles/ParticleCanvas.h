// ParticleCanvas: what particle drawing needs of a canvas, and the sprite canvas in
// that shape.
//
// Particles are drawn through the sprite canvas's DrawImageRotated, and culled against
// the size of the screen of the device the canvas is attached to. This small interface
// is the seam between the two: the show hands the real sprite canvas (wrapped in a
// SpriteCanvasTarget, a stack object, nothing allocated), tests hand a recorder.
// Relies on: SpriteCanvas and RenderDevice (only in the .cpp).
#pragma once

#include "particles/Vectors.h"

#include <cstdint>
#include <span>

namespace pyrelume {

class Image;
class SpriteCanvas;

class ParticleCanvas {
public:
    virtual ~ParticleCanvas() = default;

    // The screen of the device the canvas draws on, in pixels; 0 when there is none.
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;

    // One pattern of image centred on (x, y), turned by angle radians (clockwise on
    // screen), scaled by scale and tinted with the packed colour.
    virtual void DrawImageRotated(Image* image, std::uint32_t color, double x, double y,
                                  double angle, double scale, int pattern,
                                  std::uint32_t effect) = 0;

    // A run of sprites of one picture and effect, in order; the same as one
    // DrawImageRotated per sprite, which is what this default does. A canvas that can
    // place many quads in one loop overrides it.
    virtual void DrawSprites(Image* image, std::span<const SpriteInstance> sprites,
                             std::uint32_t effect);
};

// The sprite canvas as a particle canvas; reads the screen size from the canvas's device.
class SpriteCanvasTarget final : public ParticleCanvas {
public:
    explicit SpriteCanvasTarget(SpriteCanvas& canvas) : canvas_(canvas) {}

    int ScreenWidth() const override;
    int ScreenHeight() const override;
    void DrawImageRotated(Image* image, std::uint32_t color, double x, double y, double angle,
                          double scale, int pattern, std::uint32_t effect) override;
    void DrawSprites(Image* image, std::span<const SpriteInstance> sprites,
                     std::uint32_t effect) override;

private:
    SpriteCanvas& canvas_;
};

} // namespace pyrelume
