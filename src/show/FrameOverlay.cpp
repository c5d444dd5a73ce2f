// FrameOverlay: measuring once a second and drawing the dot-matrix text.
#include "show/FrameOverlay.h"

#include "show/DotText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace pyrelume {

namespace {

// Turns running totals of time, processor seconds and frames into rates and keeps them as text for
// Draw. The first Update only stores a baseline, and each later measurement becomes the baseline
// of the next, so the rates cover the span just ended.
constexpr double kPeriodSeconds = 1.0;
constexpr float kCellPx = 3.0f;
constexpr float kLeftPx = 8.0f;
constexpr float kTopPx = 8.0f;
constexpr std::uint32_t kTextColor = 0xFF60FFA0u; // packed: light green, opaque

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
    // Processor seconds per elapsed second: 0.24 used over 2 seconds gives 12. Nothing caps it at
    // 100.
    const double load = 100.0 * (cpuSeconds - lastCpu_) / span;
    lastNow_ = nowSeconds;
    lastCpu_ = cpuSeconds;
    lastFrames_ = framesPresented;
    char next[sizeof text_];
    std::snprintf(next, sizeof next, "FPS %.0f CPU %.0f%%", std::round(fps),
                  std::round(load < 0 ? 0 : load));
    // Rates that round to the same text report no change, though the baseline has already moved
    // on.
    if (std::strcmp(next, text_) == 0) return false;
    std::memcpy(text_, next, sizeof text_);
    return true;
}

void FrameOverlay::Draw(SpriteCanvas& canvas, Image* dot) const {
    DrawDotText(canvas, dot, text_, kLeftPx, kTopPx, kCellPx, kTextColor);
}

} // namespace pyrelume
