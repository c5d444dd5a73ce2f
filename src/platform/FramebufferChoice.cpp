// FramebufferChoice: the rule for a host window's framebuffer configuration.
#include "platform/FramebufferChoice.h"

#include <climits>

namespace pyrelume::platform {

FramebufferChoice ChooseFramebuffer(const std::vector<FramebufferCandidate>& candidates,
                                    unsigned long windowVisualId) {
    FramebufferChoice choice;
    int best = INT_MAX;
    for (int i = 0; i < static_cast<int>(candidates.size()); ++i) {
        const FramebufferCandidate& c = candidates[static_cast<std::size_t>(i)];
        if (c.visualId == windowVisualId && c.unusedBits < best) {
            best = c.unusedBits;
            choice.index = i;
        }
    }
    if (choice.index >= 0) return choice;
    // A child window: any TrueColor visual shows the frame; depth 24 is the one every
    // server has and the one whose alpha nobody sees.
    constexpr int kNotDepth24 = 1 << 16;
    for (int i = 0; i < static_cast<int>(candidates.size()); ++i) {
        const FramebufferCandidate& c = candidates[static_cast<std::size_t>(i)];
        if (!c.trueColor) continue;
        const int cost = c.unusedBits + (c.depth == 24 ? 0 : kNotDepth24);
        if (cost < best) {
            best = cost;
            choice.index = i;
            choice.child = true;
        }
    }
    return choice;
}

} // namespace pyrelume::platform
