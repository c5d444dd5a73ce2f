// FrameOverlay: measuring once a second and drawing the dot-matrix text.
#include "show/FrameOverlay.h"

#include "render/Image.h"
#include "render/SpriteCanvas.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace pyrelume {

namespace {

constexpr double kPeriodSeconds = 1.0;
constexpr float kCellPx = 3.0f;
constexpr float kLeftPx = 8.0f;
constexpr float kTopPx = 8.0f;
constexpr std::uint32_t kTextColor = 0xFF60FFA0u; // packed: light green, opaque

// 3 x 5 glyphs, one row a value of 3 bits (leftmost cell in the highest bit).
struct Glyph {
    char c;
    std::uint8_t rows[5];
};
constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'F', {7, 4, 6, 4, 4}}, {'P', {6, 5, 6, 4, 4}},
    {'S', {3, 4, 2, 1, 6}}, {'C', {3, 4, 4, 4, 3}}, {'U', {5, 5, 5, 5, 7}}, {'%', {5, 1, 2, 4, 5}},
    {'.', {0, 0, 0, 0, 2}},
};

const Glyph* FindGlyph(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

} // namespace

bool FrameOverlay::Update(double nowSeconds, double cpuSeconds, std::uint64_t framesPresented) {
    if (!started_) {
        started_ = true;
        lastNow_ = nowSeconds;
        lastCpu_ = cpuSeconds;
        lastFrames_ = framesPresented;
        return false;
    }
    const double span = nowSeconds - lastNow_;
    if (span < kPeriodSeconds) return false;
    const double fps = static_cast<double>(framesPresented - lastFrames_) / span;
    const double load = 100.0 * (cpuSeconds - lastCpu_) / span;
    lastNow_ = nowSeconds;
    lastCpu_ = cpuSeconds;
    lastFrames_ = framesPresented;
    char next[sizeof text_];
    std::snprintf(next, sizeof next, "FPS %.0f CPU %.0f%%", std::round(fps),
                  std::round(load < 0 ? 0 : load));
    if (std::strcmp(next, text_) == 0) return false;
    std::memcpy(text_, next, sizeof text_);
    return true;
}

void FrameOverlay::Draw(SpriteCanvas& canvas, Image* dot) const {
    if (dot == nullptr || dot->VisibleWidth() <= 0) return;
    // The particle sprite is a soft dot with a small core: three cells wide, its core
    // fills one, so neighbouring dots join into strokes.
    const double scale = (kCellPx * 3.0) / dot->VisibleWidth();
    float x = kLeftPx;
    for (const char* p = text_; *p != '\0'; ++p) {
        if (const Glyph* glyph = FindGlyph(*p)) {
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if ((glyph->rows[row] >> (2 - col)) & 1)
                        canvas.DrawImageRotated(dot, kTextColor, x + col * kCellPx + kCellPx / 2,
                                                kTopPx + row * kCellPx + kCellPx / 2, 0.0, scale, 0,
                                                EffectAlphaBlend);
        }
        x += 4 * kCellPx;
    }
}

} // namespace pyrelume
