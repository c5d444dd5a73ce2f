// SpriteCanvas: draws patterns of pictures as textured, coloured quads.
//
// Everything the show puts on the screen goes through here: DrawImage for the palace
// picture and the logo (untinted, top-left corner at a point), DrawImageRotated for
// every particle (centred on a point, turned, scaled and tinted). Both reduce to
// DrawTexturedQuad, which asks the picture where the pattern lies and appends the quad
// to the batch of Canvas2D.
//
// A draw that cannot place its pattern draws nothing and leaves the batch unchanged:
// no picture, a picture whose textures were never made or that has no texture or
// pattern, a pattern on a texture the picture does not have, or a canvas that is not
// initialised (also after it gave itself up because a reset failed).
//
// Relies on: Canvas2D, Image (PatternTexCoords, DrawnParts, BindTexture, visible size).
#pragma once

#include "render/Canvas2D.h"

#include <cstdint>
#include <span>

namespace pyrelume {

class Image;
struct PatternRequest;

class SpriteCanvas : public Canvas2D {
public:
    SpriteCanvas() = default;

    // One pattern untinted (opaque white) with its top-left corner at (x, y), in its
    // visible size. A pattern whose picture knows its drawn parts is drawn as one quad
    // per part when its clear texels would change nothing with `effect`: the same
    // pixels for far less fill.
    void DrawImage(Image* image, int pattern, double x, double y, std::uint32_t effect);

    // One pattern with the centre of its visible part on (x, y), turned by `angle`
    // radians (clockwise on screen for a positive angle) and scaled by `scale` about that
    // centre, tinted with the packed colour `color` at all four corners.
    void DrawImageRotated(Image* image, std::uint32_t color, double x, double y, double angle,
                          double scale, int pattern, std::uint32_t effect);

    // A run of sprites, each as DrawImageRotated would draw it, placed in one loop
    // straight into the batch: the same vertices, batches and draw order.
    void DrawSprites(Image* image, std::span<const SpriteInstance> sprites, std::uint32_t effect);

    // One quad of a pattern with the given corners and packed colours, both in the
    // order top-left, top-right, bottom-right, bottom-left. The pattern number is
    // clamped to the picture's patterns.
    void DrawTexturedQuad(Image* image, const Quad& corners, const QuadColors& colors, int pattern,
                          std::uint32_t effect);

protected:
    bool BindPictureTexture(Image* picture, int textureIndex) override;

private:
    // The part of a pattern that `request` names, placed on `corners`.
    void DrawPatternQuad(Image* image, const PatternRequest& request, const Quad& corners,
                         const QuadColors& colors, std::uint32_t effect);
};

} // namespace pyrelume
