// ImageRecordWriter: picture record data from RGBA pixels.
#include "archive/ImageRecordWriter.h"

#include <utility>

namespace pyrelume {

namespace {

std::string Size(std::int32_t w, std::int32_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

} // namespace

// Enforces visible <= pattern <= texture on each axis, after sizes of 0 or less have been
// replaced.
bool CheckImageRecordGeometry(const ImageRecordHeader& header, std::string& error) {
    const std::int32_t tw = header.TextureWidth;
    const std::int32_t th = header.TextureHeight;
    if (tw < 1 || th < 1) {
        error = "texture size " + Size(tw, th) + " is not at least 1x1";
        return false;
    }
    const std::int32_t pw = header.PatternWidth > 0 ? header.PatternWidth : tw;
    const std::int32_t ph = header.PatternHeight > 0 ? header.PatternHeight : th;
    // The fallback is the texture's size, not the pattern's. With a 256-wide texture and a 32-wide
    // pattern, a visible width of 0 becomes 256 and is refused below, so smaller patterns need
    // their visible size set.
    const std::int32_t vw = header.VisibleWidth > 0 ? header.VisibleWidth : tw;
    const std::int32_t vh = header.VisibleHeight > 0 ? header.VisibleHeight : th;
    if (pw > tw || ph > th) {
        error = "pattern " + Size(pw, ph) + " larger than the texture " + Size(tw, th);
        return false;
    }
    if (vw > pw || vh > ph) {
        error = "visible size " + Size(vw, vh) + " larger than the pattern " + Size(pw, ph);
        return false;
    }
    return true;
}

bool BuildImageRecord(const ImageRecordHeader& header, const std::vector<std::uint8_t>& rgba,
                      std::vector<std::uint8_t>& data, std::string& error) {
    if (!IsValidImagePixelCode(header.PixelFormat)) {
        error =
            "invalid pixel format code " + std::to_string(header.PixelFormat) + " (valid: 0 to 10)";
        return false;
    }
    // Has to be refused here, because ImageRecordPixelBytes would count a negative number of
    // textures as 0.
    if (header.TextureCount < 0) {
        error = "negative texture count " + std::to_string(header.TextureCount);
        return false;
    }
    if (!CheckImageRecordGeometry(header, error)) return false;
    const std::int64_t rowBytes = ImageRecordPixelBytes(header);
    const int bytes = ImagePixelBytes(header.PixelFormat);
    const std::int64_t pixels = rowBytes / bytes;
    // The remainder test is needed beside the division: 17 bytes divide down to 4 pixels and would
    // otherwise pass for a 4-pixel picture. A negative rowBytes means the size did not fit.
    if (rowBytes < 0 || static_cast<std::int64_t>(rgba.size()) / 4 != pixels ||
        rgba.size() % 4 != 0) {
        error = "pixel data holds " + std::to_string(rgba.size()) + " bytes, expected " +
                std::to_string(pixels * 4) + " (" +
                Size(header.TextureWidth, header.TextureHeight) + " x " +
                std::to_string(header.TextureCount) + " textures, RGBA)";
        return false;
    }
    // The record is built in a local vector and moved into data at the end, so data stays
    // unchanged on the failures above.
    std::vector<std::uint8_t> out;
    // Reserving the full size first lets the header append and the resize share one allocation.
    out.reserve(ImageRecordHeaderSize + static_cast<std::size_t>(rowBytes));
    AppendImageRecordHeader(header, out);
    out.resize(ImageRecordHeaderSize + static_cast<std::size_t>(rowBytes));
    std::uint8_t* dst = out.data() + ImageRecordHeaderSize;
    for (std::int64_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = rgba.data() + i * 4;
        // Reorders RGBA bytes into the A8R8G8B8 word that PackImageRow takes, here one pixel at a
        // time.
        const std::uint32_t argb = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) |
                                   (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
        PackImageRow(header.PixelFormat, &argb, dst + i * bytes, 1);
    }
    data = std::move(out);
    return true;
}

} // namespace pyrelume
