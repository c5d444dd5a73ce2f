/*
 * Paints sprites in software by walking the destination pixels and looking up, for each, the point
 * of the sheet that lands on it. PaintEffect picks the drawing order and hands each particle to
 * PaintParticle, which clips it to the frame, undoes its turn and scale, and samples the sheet
 * through SheetAlpha. Only the sheet's alpha is used; the colour comes from the particle. Results
 * accumulate in the caller's FloatFrame, so the order of calls matters wherever alpha blending is
 * involved, and Clamped turns the sum into bytes without changing the frame.
 */
#include "SpritePainter.h"

#include <algorithm>
#include <cmath>

namespace pyrekit {

namespace {

// Bilinear alpha of a pattern of the particle sheet at texel coordinates (u, v).
float SheetAlpha(const ContentPicture& sheet, int pattern, float u, float v) {
    // Patterns are numbered along each row and then downwards: with 4 per row, pattern 6 is column
    // 2, row 1.
    const int size = ParticlePatternSize, perRow = sheet.Width / size;
    const int left = (pattern % perRow) * size, top = (pattern / perRow) * size;
    // Texel centres lie at half coordinates, so u = 0.5 falls exactly on column 0 with no share of
    // column 1.
    u -= 0.5f;
    v -= 0.5f;
    const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
    const float fx = u - float(x0), fy = v - float(y0);
    auto texel = [&](int x, int y) {
        // Clamping to the pattern rather than the sheet keeps neighbouring patterns from bleeding
        // in at the edges. At u = 0.25, x0 is -1 and both samples read column 0.
        x = std::clamp(x, 0, size - 1);
        y = std::clamp(y, 0, size - 1);
        return sheet
                   .Rgba[(std::size_t(top + y) * std::size_t(sheet.Width) + std::size_t(left + x)) *
                             4 +
                         3] /
               255.0f;
    };
    return (texel(x0, y0) * (1 - fx) + texel(x0 + 1, y0) * fx) * (1 - fy) +
           (texel(x0, y0 + 1) * (1 - fx) + texel(x0 + 1, y0 + 1) * fx) * fy;
}

} // namespace

std::vector<std::uint8_t> FloatFrame::Clamped() const {
    std::vector<std::uint8_t> rgba(std::size_t(Width) * std::size_t(Height) * 4);
    for (std::size_t i = 0; i < std::size_t(Width) * std::size_t(Height); ++i) {
        // Rounds to nearest, so 0.5 becomes 128, and a sum of 3.0 becomes 255.
        for (std::size_t c = 0; c < 3; ++c)
            rgba[i * 4 + c] =
                std::uint8_t(std::lround(std::clamp(Rgb[i * 3 + c], 0.0f, 1.0f) * 255));
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

void PaintParticle(FloatFrame& frame, const ContentPicture& sheet, const pyrelume::Particle& p,
                   std::uint32_t effect) {
    const int patternCount = sheet.Header.PatternCount;
    const int pattern = std::clamp(int(p.Pattern), 0, patternCount - 1);
    const float half = ParticlePatternSize * p.Size / 2;
    // Written as a negation so that a NaN size is dropped too. It also keeps the later division by
    // p.Size away from zero.
    if (!(half > 0.01f)) return;
    // Slightly more than the square root of 2, so the box still holds the sprite's corners when it
    // is turned by 45 degrees.
    const float reach = half * 1.4143f;
    if (!(p.Position.x + reach >= 0 && p.Position.y + reach >= 0 &&
          p.Position.x - reach < float(frame.Width) && p.Position.y - reach < float(frame.Height)))
        return;
    const int x0 = std::max(0, int(p.Position.x - reach)),
              x1 = std::min(frame.Width - 1, int(p.Position.x + reach));
    const int y0 = std::max(0, int(p.Position.y - reach)),
              y1 = std::min(frame.Height - 1, int(p.Position.y + reach));
    const float c = std::cos(p.Rotation), s = std::sin(p.Rotation);
    const float r = p.Color.r / 255, g = p.Color.g / 255, b = p.Color.b / 255, a = p.Color.a / 255;
    const bool twice = effect == 0x7FFFFFF0u;
    const bool blend = effect == 0x000504u;
    const float k = twice ? 2.0f : 1.0f;
    // Doubling saturates each channel before alpha is applied: 200 becomes 1.57 and is cut to 1,
    // while 100 becomes 0.78.
    const float src[3] = {std::min(1.0f, r * k), std::min(1.0f, g * k), std::min(1.0f, b * k)};
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Undo the turn (positive angles turn clockwise on screen) and the scale.
            const float dx = x + 0.5f - p.Position.x, dy = y + 0.5f - p.Position.y;
            const float lx = (dx * c + dy * s) / p.Size, ly = (-dx * s + dy * c) / p.Size;
            const float u = lx + ParticlePatternSize / 2.0f, v = ly + ParticlePatternSize / 2.0f;
            // The box is larger than the turned square, so pixels in its corners map outside the
            // pattern and are left alone.
            if (u < 0 || v < 0 || u >= ParticlePatternSize || v >= ParticlePatternSize) continue;
            const float alpha = SheetAlpha(sheet, pattern, u, v) * a;
            if (alpha <= 0) continue;
            float* d = frame.At(x, y);
            // Blending first cuts the stored colour to 1, as a screen would have done.
            // Half-covering a sum of 3.0 with black leaves 0.5, not 1.5.
            for (int i = 0; i < 3; ++i)
                d[i] = blend ? src[i] * alpha + std::min(1.0f, d[i]) * (1 - alpha)
                             : d[i] + src[i] * alpha;
        }
}

void PaintEffect(FloatFrame& frame, const ContentPicture& sheet,
                 const pyrelume::ParticleSystem& effect) {
    const auto particles = effect.Particles();
    const std::uint32_t code = effect.Settings().Effect;
    if (effect.Settings().ReverseDrawOrderOn()) {
        // Testing before decrementing visits the last index down to 0 and does nothing for an
        // empty list, although the index is unsigned.
        for (std::size_t i = particles.size(); i-- > 0;)
            PaintParticle(frame, sheet, particles[i], code);
    } else {
        for (const pyrelume::Particle& p : particles)
            PaintParticle(frame, sheet, p, code);
    }
}

// Each pixel is clipped on its own, so left and top may be negative or the picture may hang over
// any edge.
void PaintPicture(FloatFrame& frame, const ContentPicture& picture, int left, int top) {
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x) {
            const int sx = left + x, sy = top + y;
            if (sx < 0 || sy < 0 || sx >= frame.Width || sy >= frame.Height) continue;
            const std::uint8_t* px =
                &picture.Rgba[(std::size_t(y) * std::size_t(picture.Width) + std::size_t(x)) * 4];
            const float a = px[3] / 255.0f;
            float* d = frame.At(sx, sy);
            for (int i = 0; i < 3; ++i)
                d[i] = px[i] / 255.0f * a + std::min(1.0f, d[i]) * (1 - a);
        }
}

} // namespace pyrekit
