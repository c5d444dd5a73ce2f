// FramebufferChoice: which framebuffer configuration draws into a host's window.
//
// A context draws only into windows of its configuration's visual. The host's window
// came with a visual of its own (depth 24, or the depth-32 ARGB visual a fresh
// xscreensaver gives), so the first choice is a configuration of exactly that visual;
// where the visual has none, the show draws into a child window of a visual that has
// one (TrueColor, depth 24 preferred), laid over the host's window. Among equals the
// configuration with the fewest buffers the show never draws into wins: it draws into a
// framebuffer object of its own and only copies finished frames to the window.
//
// Kept apart from GLX so that the rule can be tested without a display.
#pragma once

#include <vector>

namespace pyrelume::platform {

struct FramebufferCandidate {
    unsigned long visualId = 0;
    bool trueColor = false; // the visual's class; colour-mapped visuals cannot show the frame
    int depth = 0;          // the visual's depth in bits
    int unusedBits = 0;     // depth, stencil and accumulation bits
};

struct FramebufferChoice {
    int index = -1;     // into the candidates; -1: none will do
    bool child = false; // draw into a child window of the candidate's visual
};

FramebufferChoice ChooseFramebuffer(const std::vector<FramebufferCandidate>& candidates,
                                    unsigned long windowVisualId);

} // namespace pyrelume::platform
