// A graphics card drives the display where a render node exists and software GL is not
// forced.
#include "platform/GraphicsCard.h"

#include <gtest/gtest.h>

namespace pyrelume::platform {
namespace {

// Runs a table of inputs through GraphicsCardFrom, which takes the render node's presence and both
// variables as arguments, so the outcome does not depend on the machine's devices or environment.
TEST(GraphicsCard, ARenderNodeCountsUnlessSoftwareGlIsForced) {
    struct Case {
        bool renderNode;
        const char* libglAlwaysSoftware;
        const char* galliumDriver;
        bool card;
    };
    // A null pointer stands for an unset variable. "1" and "true" force software while "0" and
    // "false" do not; llvmpipe and softpipe count as software drivers, radeonsi does not.
    const Case cases[] = {
        {true, nullptr, nullptr, true},     {false, nullptr, nullptr, false},
        {true, "1", nullptr, false},        {true, "true", nullptr, false},
        {true, "0", nullptr, true},         {true, "", nullptr, true},
        {true, "false", nullptr, true},     {true, nullptr, "llvmpipe", false},
        {true, nullptr, "softpipe", false}, {true, nullptr, "radeonsi", true},
        {false, "0", "iris", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphicsCardFrom(c.renderNode, c.libglAlwaysSoftware, c.galliumDriver), c.card)
            << c.renderNode << " " << (c.libglAlwaysSoftware ? c.libglAlwaysSoftware : "unset")
            << " " << (c.galliumDriver ? c.galliumDriver : "unset");
}

} // namespace
} // namespace pyrelume::platform
