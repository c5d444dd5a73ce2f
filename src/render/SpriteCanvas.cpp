// SpriteCanvas: patterns of pictures placed as quads on the Canvas2D batch.
#include "render/SpriteCanvas.h"

#include "base/SinCos.h"
#include "render/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <span>

namespace pyrelume {

namespace {

constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// True when all four lanes are 0 (either sign); one mask test, not four branches.
inline bool AllZero(FloatLanes v) {
#if defined(__SSE2__)
    return _mm_movemask_ps(_mm_cmpneq_ps(reinterpret_cast<__m128>(v), _mm_setzero_ps())) == 0;
#else
    return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f && v[3] == 0.0f;
#endif
}

} // namespace

void SpriteCanvas::DrawImage(Image* image, int pattern, double x, double y, std::uint32_t effect) {
    if (!image) return;
    const QuadColors white = {kOpaqueWhite, kOpaqueWhite, kOpaqueWhite, kOpaqueWhite};
    // Each sum is formed in double and stored as float, so a corner far from the
    // origin lands where the caller's double says.
    const auto rect = [&](double left, double top, double right, double bottom) {
        const auto l = static_cast<float>(x + left);
        const auto t = static_cast<float>(y + top);
        const auto r = static_cast<float>(x + right);
        const auto b = static_cast<float>(y + bottom);
        return Quad{Point2(l, t), Point2(r, t), Point2(r, b), Point2(l, b)};
    };

    // A large picture that is mostly clear: only its parts that show, one quad each, when
    // the clear texels would change nothing anyway.
    std::span<const TextureRect> parts;
    if (Initialized() && ClearTexelsLeaveTarget(effect) && image->DrawnParts(pattern, parts)) {
        for (const TextureRect& part : parts) {
            PatternRequest request;
            request.Pattern = pattern;
            request.OffsetX = part.left;
            request.OffsetY = part.top;
            request.SourceWidth = part.right - part.left;
            request.SourceHeight = part.bottom - part.top;
            DrawPatternQuad(image, request, rect(part.left, part.top, part.right, part.bottom),
                            white, effect);
        }
        return;
    }

    const double w = image->VisibleWidth();
    const double h = image->VisibleHeight();
    DrawTexturedQuad(image, rect(0.0, 0.0, w, h), white, pattern, effect);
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

void SpriteCanvas::DrawSprites(Image* image, std::span<const SpriteInstance> sprites,
                               std::uint32_t effect) {
    if (!image || !Initialized()) return;
    // The corners of RotatedQuad before turning and scaling, with the same roundings.
    const auto w = static_cast<float>(image->VisibleWidth());
    const auto h = static_cast<float>(image->VisibleHeight());
    const Quad unit = QuadFromRect(-(w * 0.5f), -(h * 0.5f), w, h);

    // Neighbouring sprites mostly share their pattern: it is worked out again only when
    // it changes.
    int lastPattern = 0;
    bool havePattern = false;
    bool patternOk = false;
    Quad texCoords;
    int textureIndex = -1;
    int runTexture = -1;
    int room = 0;
    // Quads put since the last BeginQuads, reported before the batch is touched again.
    int written = 0;
    QuadWriter writer{};
    // The four corners at once, with RotatedQuad's roundings in every lane.
    const FloatLanes unitX = {unit[0].x, unit[1].x, unit[2].x, unit[3].x};
    const FloatLanes unitY = {unit[0].y, unit[1].y, unit[2].y, unit[3].y};
    // Sines and cosines go first, four sprites at a time, for a stretch of the run at once.
    constexpr std::size_t kStretch = 256;
    alignas(16) float sines[kStretch];
    alignas(16) float cosines[kStretch];
    for (std::size_t first = 0; first < sprites.size(); first += kStretch) {
        const std::size_t n = std::min(kStretch, sprites.size() - first);
        const SpriteInstance* const stretch = sprites.data() + first;
        for (std::size_t i = 0; i < n; i += 4) {
            FloatLanes angles = {0.0f, 0.0f, 0.0f, 0.0f};
            for (std::size_t k = 0; k < 4 && i + k < n; ++k)
                angles[k] = stretch[i + k].angle;
            FloatLanes s;
            FloatLanes c;
            SinCos4(angles, s, c);
            std::memcpy(sines + i, &s, sizeof s);
            std::memcpy(cosines + i, &c, sizeof c);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const SpriteInstance& sprite = stretch[i];
            const float s = sines[i];
            const float c = cosines[i];
            const FloatLanes x1 = unitX * AllLanes(sprite.scale);
            const FloatLanes y1 = unitY * AllLanes(sprite.scale);
            const FloatLanes x = (x1 * AllLanes(c) - y1 * AllLanes(s)) + AllLanes(sprite.x);
            const FloatLanes y = (y1 * AllLanes(c) + x1 * AllLanes(s)) + AllLanes(sprite.y);
            // A corner that is not a finite number has no place on the screen (see
            // DrawPatternQuad); v - v is 0 exactly for every finite v.
            if (!AllZero((x - x) + (y - y))) continue;

            if (!havePattern || sprite.pattern != lastPattern) {
                PatternRequest request;
                request.Pattern = sprite.pattern;
                patternOk = image->PatternTexCoords(request, texCoords, textureIndex) &&
                            textureIndex >= 0 && textureIndex < image->TextureCount();
                lastPattern = sprite.pattern;
                havePattern = true;
            }
            if (!patternOk) continue;

            if (room == 0 || textureIndex != runTexture) {
                QuadsWritten(written);
                written = 0;
                room = BeginQuads(image, textureIndex, effect);
                if (room == 0) return;
                writer = Writer();
                runTexture = textureIndex;
            }
            const std::uint32_t color = DeviceColorFromPacked(sprite.color);
            const std::uint32_t colors[4] = {color, color, color, color};
            writer.Put(x, y, texCoords, colors);
            ++written;
            --room;
        }
    }
    QuadsWritten(written);
}

void SpriteCanvas::DrawTexturedQuad(Image* image, const Quad& corners, const QuadColors& colors,
                                    int pattern, std::uint32_t effect) {
    PatternRequest request;
    request.Pattern = pattern;
    DrawPatternQuad(image, request, corners, colors, effect);
}

void SpriteCanvas::DrawPatternQuad(Image* image, const PatternRequest& request, const Quad& corners,
                                   const QuadColors& colors, std::uint32_t effect) {
    // Without a picture, or once the canvas has no batch (never initialised, finalised,
    // or given up after a failed reset), there is nothing to draw into.
    if (!image || !Initialized()) return;
    // A corner that is not a finite number (an effect record whose size or angle is
    // not a number, or a scale so large the corners overflow) has no place on the
    // screen; a driver would draw it as a smear across the frame or not at all.
    for (const Point2& corner : corners)
        if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) return;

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
