// Image: a picture from the archive, held as device textures cut into patterns.
//
// A picture is TextureCount textures of TextureWidth x TextureHeight texels, each cut
// into equal cells (patterns) of PatternWidth x PatternHeight, read left to right, top
// to bottom, texture after texture. The drawn part of a cell, VisibleWidth x
// VisibleHeight, is centred in it. ReadImageData fills the textures from a picture
// record (archive/ImageRecord.h): rows whose stored format equals (or is compatible
// with) the texture's format are copied straight into the locked texture; others go
// through one 32-bit line.
//
// One class holds it all: size, mip-mapping, state (none/ready/released/failed) and
// format of the textures; the array of device textures (create, release, bind, lock,
// unlock); pattern geometry, format choice by quality and alpha need, the record reader
// and PatternTexCoords. The arithmetic of the geometry and the format choice lives in
// PatternGeometry, testable without a device.
//
// Record data is outside input: a record whose rows are cut short, whose pixel format
// code is not 0..10, or whose textures exceed the graphics layer's size or memory
// limits is refused before any texture is made.
//
// Relies on: RenderDevice (for its graphics layer and display format), Archive, and
// archive/ImageRecord for the pixel formats. Textures are made once, when a picture
// loads; drawing only binds them.
#pragma once

#include "base/Vectors.h"
#include "render/GraphicsLayer.h"
#include "render/PatternGeometry.h"
#include "render/TexelFormats.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace pyrelume {

class Archive;
class RenderDevice;

// TextureState values.
enum TextureStateValue : std::uint8_t {
    tsNone = 0,           // no textures
    tsReady = 1,          // textures made
    tsReleased = 2,       // released on device loss (only with ReleaseOnLoss)
    tsRecreateFailed = 3, // making them again after a reset failed
};

// Access values of LockTexture.
constexpr int TextureAccessRead = 1; // any other value: read-write

// What a lock hands out: the first row, the row pitch in bytes and the picture pixel
// code of the texture's format (0..10; 11 for a format without one).
struct TextureLock {
    void* Bits = nullptr;
    int Pitch = 0;
    int FormatCode = 11;
};

// ---------------------------------------------------------------------------
// Image
// ---------------------------------------------------------------------------

class Image {
public:
    // `device` may be null; then every texture operation fails.
    explicit Image(RenderDevice* device) : device_(device) {}
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    // Finalises the textures first when the state is not none.
    ~Image();

    RenderDevice* Device() const { return device_; }

    // --- Textures ---------------------------------------------------------------
    int TextureWidth() const { return textureWidth_; }
    int TextureHeight() const { return textureHeight_; }
    int TextureCount() const { return textureCount_; }
    bool MipMapping() const { return mipMapping_; }
    std::uint8_t TextureState() const { return textureState_; }
    Format TextureFormat() const { return textureFormat_; }
    bool ReleaseOnLoss() const { return releaseOnLoss_; }
    // These take effect only while TextureState is 0 (tsNone); a negative count is
    // stored as 0.
    void SetTextureWidth(int value);
    void SetTextureHeight(int value);
    void SetTextureCount(int value);
    void SetMipMapping(bool value);
    void SetReleaseOnLoss(bool value) { releaseOnLoss_ = value; }
    // The device handle of texture `index`; NoTexture out of range or when not made.
    TextureId TextureAt(int index) const;

    // From none: Prepare and CreateTextures (ready if both succeed). From released or
    // failed (after a device reset): CreateTextures again. Ready: nothing.
    void InitializeTextures();
    // Releases the textures when ready; the state becomes none.
    void FinalizeTextures();
    // The device was lost: ready textures are released only with ReleaseOnLoss.
    void DeviceLost();

    bool CreateTextures();
    // Also forgets the drawn parts.
    void ReleaseTextures();
    // Usage flags the textures are made with.
    std::uint32_t TextureUsage() const;
    bool BindTexture(int stage, int index);
    // Locks level 0 of texture `index`; access TextureAccessRead is read-only. A write
    // lock changes the texels the drawn parts were worked out from: it forgets them.
    bool LockTexture(int index, int access, TextureLock& lock);
    bool LockTextureRect(int index, const TextureRect& rect, TextureLock& lock, int access);
    bool UnlockTexture(int index);

    // --- Picture ----------------------------------------------------------------

    const std::string& Name() const { return name_; }
    void SetName(std::string value) { name_ = std::move(value); }
    ImageQuality Quality() const { return quality_; }
    AlphaLevel GetAlphaLevel() const { return alphaLevel_; }
    // Only while TextureState is 0.
    void SetQuality(ImageQuality value);
    void SetAlphaLevel(AlphaLevel value);

    int PatternsPerRow() const { return layout_.patternsPerRow; }
    int PatternRows() const { return layout_.patternRows; }
    int PatternsPerTexture() const { return layout_.patternsPerTexture; }
    int VisibleWidth() const { return layout_.visibleWidth; }
    int VisibleHeight() const { return layout_.visibleHeight; }
    int PatternWidth() const { return layout_.patternWidth; }
    int PatternHeight() const { return layout_.patternHeight; }
    int PatternCount() const { return layout_.patternCount; }
    // For pictures built in code; a record sets all of them. Prepare resolves 0 or
    // less to the texture's size (PatternCount: every cell of every texture).
    void SetPatternSize(int width, int height);
    void SetVisibleSize(int width, int height);
    void SetPatternCount(int value) { layout_.patternCount = value; }

    // Pattern geometry and texture format choice. False for a rejected geometry or
    // when the device accepts none of the candidate formats.
    bool Prepare();

    // Reads the named record of `archive` and fills the textures from it.
    bool LoadFromRecord(std::string_view Key, Archive& archive);
    // Reads picture record data from `stream` at `position` (which moves past what was
    // read) and fills the textures. On failure after the textures were made they are
    // released again (state none).
    bool ReadImageData(const std::vector<std::uint8_t>& stream, std::size_t& position);

    // Where pattern request.Pattern lies: the texture index and the texture coordinates
    // of its corners, top-left, top-right, bottom-right, bottom-left. False when there
    // are no textures or patterns.
    bool PatternTexCoords(const PatternRequest& request, std::array<Point2, 4>& coords,
                          int& textureIndex) const;

    // --- Drawn parts ---
    // Most of a large picture can be clear (the sky around a building), and on a
    // software rasteriser every pixel of a quad costs whether it shows or not. So when
    // a record fills the textures, each large pattern is cut into tiles of
    // DrawnPartTile texels and a tile is left out when all of its texels, and the ring
    // of texels around it (wrapped at the texture's edges as the sampler wraps), have
    // alpha 0: filtered at any placement it can only give alpha 0. The kept tiles are
    // joined into rectangles (runs along a tile row; equal runs of the next rows added
    // below), in texels from the visible area's top-left, top to bottom.
    static constexpr int DrawnPartTile = 64;
    // Patterns with fewer visible texels than this stay one quad.
    static constexpr int DrawnPartMinTexels = 4 * DrawnPartTile * DrawnPartTile;
    // The rectangles of pattern `pattern` (clamped as PatternTexCoords does) that cover
    // everything it shows; none when all of it is clear. False when the pattern has no
    // such map: small patterns, a texture format without alpha, a picture not filled
    // from a record or a texture written through a lock since.
    bool DrawnParts(int pattern, std::span<const TextureRect>& parts) const;

private:
    // The graphics layer of the device, or null.
    GraphicsLayer* Graphics() const;
    // The display format textures are checked against.
    Format DisplayFormat() const;
    bool Lock(int index, const TextureRect* rect, int access, TextureLock& lock);
    PatternLayout Layout() const;
    bool FillTextures(const std::uint8_t* rows, int storedCode);
    void MapDrawnParts();
    void ForgetDrawnParts();

    RenderDevice* device_;
    int textureWidth_ = 256;
    int textureHeight_ = 256;
    int textureCount_ = 1;
    bool mipMapping_ = true;
    std::uint8_t textureState_ = tsNone;
    Format textureFormat_ = Format::Unknown;
    bool releaseOnLoss_ = false;
    std::vector<TextureId> textures_;

    std::string name_ = "[unnamed]";
    ImageQuality quality_ = aqHigh;
    AlphaLevel alphaLevel_ = alFull;
    // The pattern sizes and counts; the texture fields are filled in by Layout().
    PatternLayout layout_;
    // Drawn parts: pattern p's rectangles are the partSpans_[p].second ones from
    // drawnParts_[partSpans_[p].first]. No spans: no map.
    std::vector<TextureRect> drawnParts_;
    std::vector<std::pair<std::int32_t, std::int32_t>> partSpans_;
};

} // namespace pyrelume
