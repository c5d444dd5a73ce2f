// ParticleCanvas: what particle drawing needs of a canvas.
//
// Particles are drawn through the sprite canvas's DrawImageRotated, and culled against
// the size of the screen of the device the canvas is attached to. This small interface
// is the seam between the two: the particle engine sees pictures only as handles, and
// the show hands the real sprite canvas (wrapped in a SpriteCanvasTarget, see
// show/SpriteCanvasTarget.h), tests hand a recorder.
#pragma once

#include "base/Vectors.h"

#include <cstdint>
#include <span>

namespace pyrelume {

class Image;

class ParticleCanvas {
public:
    virtual ~ParticleCanvas() = default;

    // The screen of the device the canvas draws on, in pixels; 0 when there is none.
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;

    // The unscaled size of one pattern of the picture, in pixels: particles are culled
    // by half of it.
    virtual int PatternWidth(const Image& picture) const = 0;
    virtual int PatternHeight(const Image& picture) const = 0;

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

} // namespace pyrelume
