// libFuzzer target for picture record data: the input is loaded as a picture record
// into an image on a recording graphics device, as the show's image list loads the
// archive's pictures. When it loads, PatternTexCoords is asked for a set of patterns
// (first, last, just past the end, the int extremes, flipped and mirrored, with offsets
// and source sizes), plus one request read from any bytes that follow the record, and
// one pattern is drawn through a SpriteCanvas in one frame. Crashes, sanitizer reports
// and texture coordinates or vertices that are not finite are findings.
//
// Each input is loaded twice: at the show's quality (high, full alpha), and at low
// quality with no alpha, which picks other texture formats and so the converting row
// path instead of the straight copy.
#include "FuzzDrawChecks.h"

#include "render/Image.h"
#include "render/ImageList.h"
#include "render/RecordingGraphics.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace pyrelume;

struct LoadSettings {
    ImageQuality quality;
    AlphaLevel alpha;
};
constexpr LoadSettings kLoadSettings[] = {{aqHigh, alFull}, {aqLow, alNone}};

std::int32_t ReadInt32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t{p[i]} << (8 * i);
    return static_cast<std::int32_t>(v);
}

// The request the bytes after the record describe, when there are enough of them.
bool TrailingRequest(const std::vector<std::uint8_t>& data, std::size_t position,
                     PatternRequest& request) {
    constexpr std::size_t RequestBytes = 5 * 4 + 2;
    if (position > data.size() || data.size() - position < RequestBytes) return false;
    const std::uint8_t* p = data.data() + position;
    request.Pattern = ReadInt32(p);
    request.OffsetX = ReadInt32(p + 4);
    request.OffsetY = ReadInt32(p + 8);
    request.SourceWidth = ReadInt32(p + 12);
    request.SourceHeight = ReadInt32(p + 16);
    request.Flip = p[20];
    request.Mirror = p[21];
    return true;
}

void AskTexCoords(const Image& image, const PatternRequest& request) {
    std::array<Point2, 4> coords;
    int textureIndex = -1;
    if (!image.PatternTexCoords(request, coords, textureIndex)) return;
    for (const Point2& c : coords)
        fuzz::Require(std::isfinite(c.x) && std::isfinite(c.y),
                      "PatternTexCoords gave a coordinate that is not finite");
}

void LoadAndDraw(const std::vector<std::uint8_t>& data, const LoadSettings& settings) {
    RecordingGraphics graphics;
    RenderDevice device{graphics};
    SpriteCanvas canvas;
    canvas.SetPublisher(&device);
    ImageList images(&device);
    fuzz::Require(device.Initialize(), "the recording device initialises");

    Image* image = images.AddImage();
    image->SetQuality(settings.quality);
    image->SetAlphaLevel(settings.alpha);
    std::size_t position = 0;
    const bool loaded = image->ReadImageData(data, position);
    fuzz::Require(position <= data.size(), "the read position stays inside the data");
    fuzz::Require(loaded == (image->TextureState() == tsReady),
                  "a picture is ready exactly when it loaded");

    // Asked even when the load failed: an image without textures must answer false.
    // A failed load leaves the header's count as it was, INT_MIN included: the one before
    // it wraps (C++20 conversions are modular) instead of overflowing.
    const std::int32_t count = image->PatternCount();
    const auto last = static_cast<std::int32_t>(std::int64_t{count} - 1);
    const std::int32_t patterns[] = {0, 1, last, count, -1, INT_MAX, INT_MIN};
    for (std::int32_t pattern : patterns) {
        PatternRequest request;
        request.Pattern = pattern;
        AskTexCoords(*image, request);
        request.Flip = 1;
        request.Mirror = 1;
        request.OffsetX = -3;
        request.OffsetY = 5;
        request.SourceWidth = 7;
        request.SourceHeight = INT_MAX;
        AskTexCoords(*image, request);
    }
    PatternRequest trailing;
    const bool hasTrailing = TrailingRequest(data, position, trailing);
    if (hasTrailing) AskTexCoords(*image, trailing);
    if (!loaded) return;

    const std::int32_t pattern = hasTrailing ? trailing.Pattern : last;
    device.OnRender = [&](RenderDevice&) {
        canvas.DrawImage(image, pattern, 10.0, 20.0, EffectAlphaBlend);
        canvas.DrawImageRotated(image, 0x80FF8040u, 512.0, 384.0, 0.75, 1.5, pattern, EffectAdd2x);
    };
    fuzz::Require(device.Render(0, true), "a frame renders on the recording device");
    fuzz::RequireFiniteVertices(graphics);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    for (const LoadSettings& settings : kLoadSettings)
        LoadAndDraw(bytes, settings);
    return 0;
}
