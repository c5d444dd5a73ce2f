// PngFile: libpng's simplified API plus an atomic file write.
#include "PngFile.h"

#include "ContentFiles.h"

#include <png.h>

namespace pyrekit {

// Extra bytes in rgba beyond width x height x 4 are ignored, while too few, or a side of zero or
// less, is refused before libpng sees the buffer. For 2 x 3 pixels at least 24 bytes are needed.
bool WritePngRgba(const std::string& path, int width, int height,
                  const std::vector<std::uint8_t>& rgba, std::string& error) {
    if (width <= 0 || height <= 0 ||
        rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        error = path + ": no picture to write (" + std::to_string(width) + " x " +
                std::to_string(height) + ")";
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only works out the encoded size. The row stride of 0 means tightly
    // packed rows, top row first.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        error = path + ": cannot encode PNG: " + image.message;
        return false;
    }
    std::vector<std::uint8_t> bytes(size);
    // This call stores the length really written in size, so the file is written from size rather
    // than from the vector's length.
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr)) {
        error = path + ": cannot encode PNG: " + image.message;
        return false;
    }
    if (!WriteFileAtomically(path, bytes.data(), size, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Width and height are set only on success, but rgba may already be resized and partly filled when
// a damaged file is reported.
bool ReadPngRgba(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgba,
                 std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": cannot read PNG: " + image.message;
        return false;
    }
    // Pictures beyond this are no sprite sheets; refuse before allocating for them.
    constexpr png_uint_32 kMaxSide = 16384;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide ||
        image.height > kMaxSide) {
        error = path + ": picture size " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " is out of range";
        // A successful begin leaves libpng holding the open file and its read state, so giving up
        // here has to release them.
        png_image_free(&image);
        return false;
    }
    // Asking for RGBA makes libpng convert palette, grey or 16-bit files to four 8-bit channels.
    image.format = PNG_FORMAT_RGBA;
    rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        error = path + ": damaged PNG: " + image.message;
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

} // namespace pyrekit
