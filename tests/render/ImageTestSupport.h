// Shared helpers of the picture tests: a recording device that is up, picture record
// data built byte by byte, texel reads from recorded textures and small archives.
#pragma once

#include "archive/ArchiveWriter.h"
#include "archive/ImageRecord.h"
#include "render/RecordingGraphics.h"
#include "render/RenderDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace pyrelume::test {

// A recording graphics layer with an initialised (windowed) device on it.
struct RecordingDevice {
    RecordingGraphics graphics;
    RenderDevice device{graphics};
    RecordingDevice() { EXPECT_TRUE(device.Initialize()); }
};

// Header fields of a picture record in the order they are stored.
inline ImageRecordHeader Header(int code, int textureWidth, int textureHeight, int textureCount,
                                int patternWidth = 0, int patternHeight = 0, int visibleWidth = 0,
                                int visibleHeight = 0, int patternCount = 0) {
    ImageRecordHeader h;
    h.PixelFormat = static_cast<std::uint8_t>(code);
    h.TextureWidth = textureWidth;
    h.TextureHeight = textureHeight;
    h.TextureCount = textureCount;
    h.PatternWidth = patternWidth;
    h.PatternHeight = patternHeight;
    h.VisibleWidth = visibleWidth;
    h.VisibleHeight = visibleHeight;
    h.PatternCount = patternCount;
    return h;
}

// Record data: the header, then every pixel value stored little-endian in the size of
// the header's code.
inline std::vector<std::uint8_t> RecordData(const ImageRecordHeader& header,
                                            const std::vector<std::uint32_t>& pixels) {
    std::vector<std::uint8_t> data;
    AppendImageRecordHeader(header, data);
    const int bytes = ImagePixelBytes(header.PixelFormat);
    for (std::uint32_t p : pixels)
        for (int i = 0; i < bytes; ++i)
            data.push_back(static_cast<std::uint8_t>(p >> (8 * i)));
    return data;
}

// Record data whose every pixel has the same value.
inline std::vector<std::uint8_t> UniformRecord(const ImageRecordHeader& header,
                                               std::uint32_t value = 0) {
    // Sizes below 1 (records under test may hold them) give no pixels.
    const auto positive = [](std::int32_t v) { return std::int64_t{v < 0 ? 0 : v}; };
    const std::int64_t count = positive(header.TextureWidth) * positive(header.TextureHeight) *
                               positive(header.TextureCount);
    return RecordData(header, std::vector<std::uint32_t>(static_cast<std::size_t>(count), value));
}

// Texel (x, y) of a recorded texture, as a little-endian value of its format's size.
inline std::uint32_t Texel(const RecordingGraphics::TextureRecord& t, int x, int y) {
    const int bpp = FormatBytesPerPixel(t.format);
    const std::size_t at = (static_cast<std::size_t>(y) * t.width + x) * bpp;
    std::uint32_t v = 0;
    for (int i = 0; i < bpp; ++i)
        v |= std::uint32_t{t.bytes[at + i]} << (8 * i);
    return v;
}

// A fresh folder under the system's temporary folder, removed again on destruction.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("pyrelume-images-" + std::string(info->test_suite_name()) + "-" + info->name() +
                 "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

struct TestRecord {
    std::string name;
    std::uint16_t type = ImageRecordType;
    std::vector<std::uint8_t> data;
};

// Writes an archive of the records in the order given; fails the test when it cannot.
inline void WriteArchive(const std::string& path, const std::vector<TestRecord>& records) {
    ArchiveWriter writer;
    for (const TestRecord& r : records) {
        RecordOptions options;
        options.RecordType = r.type;
        std::string error;
        ASSERT_TRUE(writer.Add(r.name, r.data, options, error)) << error;
    }
    std::string error;
    ASSERT_TRUE(writer.Write(path, error)) << error;
}

} // namespace pyrelume::test
