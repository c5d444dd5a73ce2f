// WebpWriter: WebPAnimEncoder in, one renamed file out.
#include "WebpWriter.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pyrekit {

// Encodes RGBA frames one at a time into separate lossy WebP images, gathers them in a mux, and
// writes the assembled animation to disk in one go. Begin checks the target and prepares the
// configuration and mux, AddFrame encodes with that configuration and pushes the result, and
// Finish assembles, writes a temporary file and renames it. They must be called in that order,
// since the encoder object exists only between a successful Begin and the next Finish. The free
// functions check paths and option text and keep no state.
struct AnimatedWebp::Encoder {
    WebPMux* mux = nullptr;
    WebPConfig config;
    ~Encoder() {
        if (mux != nullptr) WebPMuxDelete(mux);
    }
};

AnimatedWebp::AnimatedWebp() = default;
// Defined here because the unique_ptr needs the complete Encoder type to delete it, and the header
// only declares that type.
AnimatedWebp::~AnimatedWebp() = default;

bool CheckOutputFolder(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path file(path);
    // A bare name such as show.webp has no parent path, so the current folder is checked instead.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = path + ": no such folder " + folder.string();
        return false;
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        error = path + ": cannot write in " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    // An existing folder at the target would pass the checks above and fail only at the final
    // rename, after all the drawing.
    if (fs::is_directory(file, ec)) {
        error = path + ": is a folder";
        return false;
    }
    return true;
}

std::string WebpNameProblem(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // Lowering ASCII letters makes the match ignore case: SHOW.PNG gives .png, which is reported
    // as PNG. Names with an unlisted extension, or none, are accepted.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (const char* other : {".png", ".apng", ".gif", ".jpg", ".jpeg", ".bmp", ".avif"})
        if (extension == other) {
            std::string kind = extension.substr(1);
            for (char& c : kind)
                c = char(c - 'a' + 'A');
            return "'" + path + "' is named like a " + kind +
                   " file, but the animation is WebP (give a name ending in .webp)";
        }
    return {};
}

bool ParseWebpQuality(const std::string& text, float& quality) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old value would reject a
    // good number.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Empty text needs its own test because strtod then stops at the terminator, just as after a
    // full parse. The negated range test also rejects NaN, for which both comparisons are false.
    if (text.empty() || errno != 0 || *end != '\0' || !(value >= 0.0 && value <= 100.0))
        return false;
    quality = static_cast<float>(value);
    return true;
}

bool AnimatedWebp::Begin(const std::string& path, int width, int height, const WebpOptions& options,
                         std::string& error) {
    if (!CheckOutputFolder(path, error)) return false;
    if (width < 1 || height < 1 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) {
        error = path + ": a frame of " + std::to_string(width) + " x " + std::to_string(height) +
                " cannot be stored as WebP";
        return false;
    }
    auto encoder = std::make_unique<Encoder>();
    if (!WebPConfigInit(&encoder->config)) {
        error = path + ": the WebP library does not match its headers";
        return false;
    }
    encoder->config.lossless = 0;
    encoder->config.quality = options.quality;
    encoder->config.method = 4;
    encoder->mux = WebPMuxNew();
    WebPMuxAnimParams anim;
    anim.bgcolor = 0xFF000000u; // opaque black, as the stage is cleared
    anim.loop_count = 0;        // forever
    if (encoder->mux == nullptr ||
        WebPMuxSetCanvasSize(encoder->mux, width, height) != WEBP_MUX_OK ||
        WebPMuxSetAnimationParams(encoder->mux, &anim) != WEBP_MUX_OK) {
        error = path + ": cannot start the WebP encoder";
        return false;
    }
    // Members change only once every step has succeeded, so a failed Begin leaves an animation
    // already in progress as it was.
    encoder_ = std::move(encoder);
    path_ = path;
    width_ = width;
    height_ = height;
    frames_ = 0;
    options_ = options;
    return true;
}

bool AnimatedWebp::AddFrame(const std::uint8_t* rgba, std::string& error) {
    if (!encoder_) {
        error = "no animation started";
        return false;
    }
    // Every frame is stored whole, also one that repeats the last: an animation of N
    // frames asked for has N frames, and a still stretch stays as long as it was.
    WebPPicture picture;
    WebPMemoryWriter memory;
    if (!WebPPictureInit(&picture)) {
        error = path_ + ": the WebP library does not match its headers";
        return false;
    }
    WebPMemoryWriterInit(&memory);
    picture.use_argb = 1;
    picture.width = width_;
    picture.height = height_;
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &memory;
    const bool encoded = WebPPictureImportRGBA(&picture, rgba, width_ * 4) != 0 &&
                         WebPEncode(&encoder_->config, &picture) != 0;
    WebPMuxFrameInfo frame;
    std::memset(&frame, 0, sizeof frame);
    frame.bitstream.bytes = memory.mem;
    frame.bitstream.size = memory.size;
    frame.id = WEBP_CHUNK_ANMF;
    // Durations from rounded timestamps, so that the whole lasts frames / fps exactly.
    frame.duration = static_cast<int>(std::lround((frames_ + 1) * 1000.0 / options_.fps) -
                                      std::lround(frames_ * 1000.0 / options_.fps));
    frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
    frame.blend_method = WEBP_MUX_NO_BLEND;
    // The mux takes its own copy of the bitstream, which lets the memory writer be cleared right
    // after, whether or not the push worked.
    const bool added =
        encoded && WebPMuxPushFrame(encoder_->mux, &frame, 1 /* copy */) == WEBP_MUX_OK;
    WebPMemoryWriterClear(&memory);
    WebPPictureFree(&picture);
    if (!added) {
        error = path_ + ": cannot encode frame " + std::to_string(frames_ + 1) +
                (encoded ? "" : " (encoder error " + std::to_string(picture.error_code) + ")");
        return false;
    }
    // Counts stored frames only, so a failed one does not advance the timestamps. At 30 fps the
    // rounded times are 0, 33, 67 and 100 ms, giving durations of 33, 34 and 33.
    ++frames_;
    return true;
}

bool AnimatedWebp::Finish(std::string& error) {
    if (!encoder_) {
        error = "no animation started";
        return false;
    }
    // Taking the encoder out ends the animation on success and failure alike: the mux is freed on
    // return, and further calls need a new Begin. The frame count stays readable.
    const std::unique_ptr<Encoder> encoder = std::move(encoder_);
    WebPData data;
    WebPDataInit(&data);
    if (frames_ == 0 || WebPMuxAssemble(encoder->mux, &data) != WEBP_MUX_OK) {
        error = path_ + (frames_ == 0 ? ": no frames to write" : ": cannot assemble the animation");
        WebPDataClear(&data);
        return false;
    }
    // Beside the target, so the rename stays on one file system.
    std::string temp = path_ + ".XXXXXX";
    // mkstemp replaces the X characters in place, so temp then holds the real name that the rename
    // and the removal need.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = path_ + ": cannot write: " + std::strerror(errno);
        WebPDataClear(&data);
        return false;
    }
    std::size_t written = 0;
    // write may store only part of the data, so the loop goes on from the bytes done and retries
    // when a signal interrupts it.
    while (written < data.size) {
        const ssize_t n = ::write(fd, data.bytes + written, data.size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // Saved at once because the clean-up calls below can overwrite errno before the message is
    // built.
    const int writeErrno = errno;
    const bool complete = written == data.size;
    WebPDataClear(&data);
    // mkstemp makes the file private; an animation is for sharing.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The usual permissions for a new file are 0666 without the umask bits: a umask of 022 gives
    // 0644.
    const bool shared = ::fchmod(fd, 0666 & ~mask) == 0;
    const bool closed = ::close(fd) == 0;
    // The rename runs only if everything before it succeeded, so an existing target is replaced by
    // a complete file or left untouched.
    if (!complete || !shared || !closed || std::rename(temp.c_str(), path_.c_str()) != 0) {
        error = path_ + ": cannot write: " + std::strerror(complete ? errno : writeErrno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace pyrekit
