// The frame-rate overlay's figures: measured over a second at least, the text changes
// only when a figure does (so a still show still skips its repeated frames).
#include "show/FrameOverlay.h"

#include <gtest/gtest.h>

#include <string>

namespace pyrelume {
namespace {

TEST(FrameOverlay, MeasuresFramesAndProcessorLoadOncePerSecond) {
    FrameOverlay overlay;
    EXPECT_FALSE(overlay.Update(10.0, 2.0, 100)); // the first call only starts the count
    EXPECT_STREQ(overlay.Text(), "");
    EXPECT_FALSE(overlay.Update(10.9, 2.1, 127)); // not a second yet
    EXPECT_TRUE(overlay.Update(11.0, 2.12, 130)); // 30 frames, 0.12 s of processor
    EXPECT_STREQ(overlay.Text(), "FPS 30 CPU 12%");
    EXPECT_FALSE(overlay.Update(12.0, 2.24, 160)) << "same figures, same text";
    EXPECT_TRUE(overlay.Update(14.0, 4.24, 220)); // two seconds: 30 frames/s, a whole core
    EXPECT_STREQ(overlay.Text(), "FPS 30 CPU 100%");
    EXPECT_TRUE(overlay.Update(15.0, 4.24, 220)); // a still show presents nothing
    EXPECT_STREQ(overlay.Text(), "FPS 0 CPU 0%");
}

} // namespace
} // namespace pyrelume
