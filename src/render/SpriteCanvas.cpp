// SpriteCanvas: patterns of pictures placed as quads on the Canvas2D batch.
#include "render/SpriteCanvas.h"

#include "render/Image.h"

#include <cmath>

namespace pyrelume {

namespace {

constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFFu;

} // namespace

void SpriteCanvas::DrawImage(Image* image, int pattern, double x, double y, std::uint32_t effect) {
    if (!image) return;
    const double w = image->VisibleWidth();
    const double h = image->VisibleHeight();
    // Each sum is formed in double and stored as float, so a corner far from the
    // origin lands where the caller's double says.
    const auto left = static_cast<float>(x);
    const auto top = static_cast<float>(y);
    const auto right = static_cast<float>(x + w);
    const auto bottom = static_cast<float>(y + h);
    const Quad corners = {Point2(left, top), Point2(right, top), Point2(right, bottom),
                          Point2(left, bottom)};
    const QuadColors white = {kOpaqueWhite, kOpaqueWhite, kOpaqueWhite, kOpaqueWhite};
    DrawTexturedQuad(image, corners, white, pattern, effect);
}

void SpriteCanvas::DrawImageRotated(Image* image, std::uint32_t color, double x, double y,
                                    double angle, double scale, int pattern, std::uint32_t effect) {
    if (!image) return;
    const auto w = static_cast<float>(image->VisibleWidth());
    const auto h = static_cast<float>(image->VisibleHeight());
    const Quad corners = RotatedQuad(Point2(static_cast<float>(x), static_cast<float>(y)),
                                     Point2(w, h), Point2(w * 0.5f, h * 0.5f),
                                     static_cast<float>(angle), static_cast<float>(scale));
    const QuadColors colors = {color, color, color, color};
    DrawTexturedQuad(image, corners, colors, pattern, effect);
}

void SpriteCanvas::DrawTexturedQuad(Image* image, const Quad& corners, const QuadColors& colors,
                                    int pattern, std::uint32_t effect) {
    // Without a picture, or once the canvas has no batch (never initialised, finalised,
    // or given up after a failed reset), there is nothing to draw into.
    if (!image || !Initialized()) return;
    // A corner that is not a finite number (an effect record whose size or angle is
    // not a number, or a scale so large the corners overflow) has no place on the
    // screen; a driver would draw it as a smear across the frame or not at all.
    for (const Point2& corner : corners)
        if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) return;

    PatternRequest request;
    request.Pattern = pattern;
    Quad texCoords;
    int textureIndex = -1;
    if (!image->PatternTexCoords(request, texCoords, textureIndex)) return;
    // A pattern count larger than the textures hold points past the last texture:
    // draw nothing rather than reuse whatever texture was bound before.
    if (textureIndex < 0 || textureIndex >= image->TextureCount()) return;

    AppendQuad(image, textureIndex, corners, texCoords, colors, effect);
}

bool SpriteCanvas::BindPictureTexture(Image* picture, int textureIndex) {
    return picture->BindTexture(0, textureIndex);
}

} // namespace pyrelume
