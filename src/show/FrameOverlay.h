// FrameOverlay: frames per second and processor load in the top-left corner (--fps).
//
// Hosts' convention for `--fps`: a small line of text in a corner. The show has no font,
// so the text is a 3 x 5 dot matrix drawn with the particle sprite, one dot per lit
// cell. The figures are measured
// once a second; the text only changes then, so a frame that would repeat the last
// picture still repeats it.
//
// Relies on the sprite canvas. Nothing is allocated per frame: the text lives in a
// fixed buffer.
#pragma once

#include <cstdint>

namespace pyrelume {

class Image;
class SpriteCanvas;

class FrameOverlay {
public:
    // Takes the program's processor time and the frames presented so far at a moment of
    // the program's clock; true when the text changed.
    bool Update(double nowSeconds, double cpuSeconds, std::uint64_t framesPresented);
    // The text as it stands ("FPS 30 CPU 12%"; empty before the first second).
    const char* Text() const { return text_; }
    void Draw(SpriteCanvas& canvas, Image* dot) const;

private:
    bool started_ = false;
    double lastNow_ = 0.0;
    double lastCpu_ = 0.0;
    std::uint64_t lastFrames_ = 0;
    char text_[32] = {};
};

} // namespace pyrelume
