// WebpWriter: animated WebP files of show frames, through libwebp's animation encoder.
//
// Frames are RGBA pixels of one size, shown one after the other at a fixed frame rate,
// looping forever. Each frame is encoded whole, lossy at the given quality (0..100), so
// the file has exactly the frames given (a dark stage costs a few kilobytes a frame). The file is
// written when the animation is finished, to a temporary file beside the target that is then
// renamed over it: an interrupted or failed capture leaves no file behind. The target's folder is
// checked when the writer starts, so a capture that could not be saved fails before any frame is
// drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pyrekit {

struct WebpOptions {
    double fps = 25.0;     // frames per second, above 0 and at most 100
    float quality = 75.0f; // lossy quality, 0..100
};

class AnimatedWebp {
public:
    AnimatedWebp();
    ~AnimatedWebp();
    AnimatedWebp(const AnimatedWebp&) = delete;
    AnimatedWebp& operator=(const AnimatedWebp&) = delete;

    // False with one line naming the file and the problem: its folder is missing or
    // cannot be written, or the encoder cannot start.
    bool Begin(const std::string& path, int width, int height, const WebpOptions& options,
               std::string& error);
    // One frame of width x height RGBA pixels, top row first.
    bool AddFrame(const std::uint8_t* rgba, std::string& error);
    // Assembles the animation and writes the file; false (and no file) on failure.
    bool Finish(std::string& error);
    int Frames() const { return frames_; }

private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
    std::string path_;
    int width_ = 0;
    int height_ = 0;
    int frames_ = 0;
    WebpOptions options_;
};

// Checks that a file can be made at path (its folder exists and can be written); false
// with one line naming the problem.
bool CheckOutputFolder(const std::string& path, std::string& error);

// The name a "--webp" option gives: empty when it may hold a WebP, else why not (it ends
// in another picture format's extension, so the file would lie about what it holds).
std::string WebpNameProblem(const std::string& path);

// A "--quality" value: a number 0..100.
bool ParseWebpQuality(const std::string& text, float& quality);

} // namespace pyrekit
