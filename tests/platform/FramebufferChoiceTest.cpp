// The framebuffer configuration for a host's window: its own visual's where there is
// one, else a child window of a TrueColor visual.
#include "platform/FramebufferChoice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace pyrelume::platform {
namespace {

// Visual ids as Xvfb numbers them: 0x21 the default depth-24 visual, 0x40 the ARGB one.
constexpr unsigned long kDefault = 0x21;
constexpr unsigned long kArgb = 0x40;
constexpr unsigned long kOther24 = 0x38b;
constexpr unsigned long kDirect = 0x22;

struct ChoiceCase {
    const char* name;
    std::vector<FramebufferCandidate> candidates;
    unsigned long windowVisual;
    FramebufferChoice expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class ChooseFramebufferCases : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseFramebufferCases, PicksTheWindowsOwnVisualElseAChild) {
    const ChoiceCase& c = GetParam();
    const FramebufferChoice got = ChooseFramebuffer(c.candidates, c.windowVisual);
    EXPECT_EQ(got.index, c.expected.index);
    EXPECT_EQ(got.child, c.expected.child);
}

INSTANTIATE_TEST_SUITE_P(
    Visuals, ChooseFramebufferCases,
    testing::Values(
        // The depth-32 window of a fresh xscreensaver: the ARGB visual's configuration,
        // not the first that has alpha bits (that one is a depth-24 visual's).
        ChoiceCase{"Depth32Window",
                   {{kDefault, true, 24, 32}, {kOther24, true, 24, 0}, {kArgb, true, 32, 32}},
                   kArgb,
                   {2, false}},
        ChoiceCase{"Depth24Window",
                   {{kArgb, true, 32, 0}, {kDefault, true, 24, 32}},
                   kDefault,
                   {1, false}},
        // Several configurations of the window's visual: the one without depth, stencil
        // and accumulation buffers.
        ChoiceCase{"FewestUnusedBuffers",
                   {{kArgb, true, 32, 80}, {kArgb, true, 32, 0}, {kArgb, true, 32, 24}},
                   kArgb,
                   {1, false}},
        // No configuration for the window's visual: a child of depth 24, even where a
        // depth-32 one is leaner; colour-mapped visuals never.
        ChoiceCase{"ChildOfDepth24",
                   {{kDirect, false, 24, 0},
                    {kArgb, true, 32, 0},
                    {kDefault, true, 24, 32},
                    {kOther24, true, 24, 8}},
                   0x99,
                   {3, true}},
        ChoiceCase{"ChildOfAnyTrueColor",
                   {{kDirect, false, 24, 0}, {kArgb, true, 32, 32}},
                   0x99,
                   {1, true}},
        ChoiceCase{"NothingFits", {{kDirect, false, 24, 0}}, 0x99, {-1, false}},
        ChoiceCase{"NoConfigurations", {}, kDefault, {-1, false}}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pyrelume::platform
