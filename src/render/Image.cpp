// Image: textures of a picture, its pattern geometry and the picture record reader.
//
// Sections: textures | device textures | Image: geometry and format |
// Image: reading records | Image: pattern coordinates | Image: drawn parts
#include "render/Image.h"

#include "archive/Archive.h"
#include "archive/ImageRecord.h"
#include "render/RenderDevice.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace pyrelume {

// ---------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------

void Image::SetTextureWidth(int value) {
    // Texture width, height, count and mip-mapping are frozen as soon as the state leaves tsNone,
    // because the device textures were made from them. A call in another state is ignored without
    // notice, and ReadImageData allows for that.
    if (textureState_ == tsNone) textureWidth_ = value;
}

void Image::SetTextureHeight(int value) {
    if (textureState_ == tsNone) textureHeight_ = value;
}

void Image::SetTextureCount(int value) {
    if (textureState_ == tsNone) textureCount_ = std::max(value, 0);
}

void Image::SetMipMapping(bool value) {
    if (textureState_ == tsNone) mipMapping_ = value;
}

GraphicsLayer* Image::Graphics() const {
    return device_ != nullptr ? &device_->Graphics() : nullptr;
}

// The back buffer's format decides when it is known. If it is Format::Unknown, the graphics
// layer's current display format stands in for it.
Format Image::DisplayFormat() const {
    if (device_ == nullptr) return Format::Unknown;
    const Format format = device_->PresentParameters().backBufferFormat;
    return format != Format::Unknown ? format : device_->Graphics().CurrentDisplayFormat();
}

void Image::InitializeTextures() {
    switch (textureState_) {
    case tsNone:
        // Prepare has to run first, since it picks the textureFormat_ that CreateTextures uses. If
        // either fails the state stays tsNone, so the setters still work and the call can be
        // repeated.
        textureState_ = Prepare() && CreateTextures() ? tsReady : tsNone;
        break;
    case tsReleased:
        // Prepare is not repeated here: the geometry and format chosen the first time still hold,
        // and only the device textures have to be made again. The new textures are not filled from
        // a record.
        textureState_ = CreateTextures() ? tsReady : tsRecreateFailed;
        break;
    case tsRecreateFailed:
        // A failed attempt leaves the state as it is, so each later call tries again.
        if (CreateTextures()) textureState_ = tsReady;
        break;
    default:
        break;
    }
}

void Image::FinalizeTextures() {
    if (textureState_ == tsReady) ReleaseTextures();
    textureState_ = tsNone;
}

void Image::DeviceLost() {
    if (textureState_ == tsReady && releaseOnLoss_) {
        ReleaseTextures();
        textureState_ = tsReleased;
    }
}

// ---------------------------------------------------------------------------
// Device textures
// ---------------------------------------------------------------------------

TextureId Image::TextureAt(int index) const {
    // The bound is the number of textures made, not textureCount_, so an index below the count
    // still gives NoTexture before creation or after a release.
    if (index < 0 || index >= static_cast<int>(textures_.size())) return NoTexture;
    return textures_[index];
}

// Prepare checks formats with these flags and CreateTextures passes the same ones, so a format is
// accepted for the very usage it is made with.
std::uint32_t Image::TextureUsage() const {
    return MipMapping() ? UsageAutoGenMipMap : UsageNone;
}

bool Image::CreateTextures() {
    ReleaseTextures();
    GraphicsLayer* graphics = Graphics();
    // No textures counts as success even without a graphics layer. The early return also keeps the
    // division by textureCount_ below from dividing by zero.
    if (textureCount_ == 0) return true;
    if (graphics == nullptr) return false;
    // The sizes come from files: refuse what the layer cannot hold before making
    // anything, rather than letting a huge count or size drive allocations.
    const int width = TextureWidth();
    const int height = TextureHeight();
    const int bpp = FormatBytesPerPixel(TextureFormat());
    if (width < 1 || height < 1 || bpp == 0 || width > graphics->MaxTextureSize() ||
        height > graphics->MaxTextureSize())
        return false;
    // The product is taken in 64 bits, and the limit is divided by the count so that no total can
    // overflow. With a limit of 67108864 bytes, 1024 x 1024 textures at 4 bytes take 4194304 each:
    // 16 of them just fit, while 17 leave 3947580 for each and are refused.
    const std::int64_t perTexture = std::int64_t{width} * height * bpp;
    if (perTexture > graphics->MaxTextureMemory() / textureCount_) return false;

    textures_.reserve(static_cast<std::size_t>(textureCount_));
    const int levels = MipMapping() ? 0 : 1;
    for (int i = 0; i < textureCount_; ++i) {
        const TextureId id =
            graphics->CreateTexture(width, height, levels, TextureUsage(), TextureFormat());
        if (id == NoTexture) {
            // Gives back the textures made before the failing one, so textures_ holds either the
            // full count or nothing.
            ReleaseTextures();
            return false;
        }
        textures_.push_back(id);
    }
    return true;
}

void Image::ReleaseTextures() {
    ForgetDrawnParts();
    // Nothing to give back: do not even reach for the device, which may be gone when
    // an image that never loaded is destroyed late.
    if (textures_.empty()) return;
    GraphicsLayer* graphics = Graphics();
    if (graphics != nullptr)
        for (TextureId id : textures_)
            graphics->ReleaseTexture(id);
    textures_.clear();
}

bool Image::BindTexture(int stage, int index) {
    const TextureId id = TextureAt(index);
    GraphicsLayer* graphics = Graphics();
    if (id == NoTexture || graphics == nullptr) return false;
    return graphics->SetTexture(stage, id);
}

bool Image::Lock(int index, const TextureRect* rect, int access, TextureLock& lock) {
    const TextureId id = TextureAt(index);
    GraphicsLayer* graphics = Graphics();
    if (id == NoTexture || graphics == nullptr) return false;
    LockedRect locked;
    const std::uint32_t flags = access == TextureAccessRead ? LockReadOnly : LockNone;
    // `lock` is written only after the layer has granted the lock; on failure the caller's values
    // stay as they were.
    if (!graphics->LockTexture(id, rect, flags, locked)) return false;
    lock.Bits = locked.bits;
    lock.Pitch = locked.pitch;
    lock.FormatCode = FormatCodeOf(TextureFormat());
    return true;
}

bool Image::UnlockTexture(int index) {
    const TextureId id = TextureAt(index);
    GraphicsLayer* graphics = Graphics();
    if (id == NoTexture || graphics == nullptr) return false;
    return graphics->UnlockTexture(id);
}

// ---------------------------------------------------------------------------
// Image: geometry and format
// ---------------------------------------------------------------------------

Image::~Image() {
    if (textureState_ != tsNone) FinalizeTextures();
    // CreateTextures is public and does not touch the state, so textures can exist while it is
    // still tsNone. This second call releases those, and does nothing when the list is already
    // empty.
    ReleaseTextures();
}

// The texture size and count live in their own members, and the copies inside layout_ may be out
// of date. Geometry code should therefore take the layout from here rather than use layout_
// directly.
PatternLayout Image::Layout() const {
    PatternLayout layout = layout_;
    layout.textureWidth = textureWidth_;
    layout.textureHeight = textureHeight_;
    layout.textureCount = textureCount_;
    return layout;
}

void Image::SetQuality(ImageQuality value) {
    if (TextureState() == tsNone) quality_ = value;
}

void Image::SetAlphaLevel(AlphaLevel value) {
    if (TextureState() == tsNone) alphaLevel_ = value;
}

void Image::SetPatternSize(int width, int height) {
    layout_.patternWidth = width;
    layout_.patternHeight = height;
}

void Image::SetVisibleSize(int width, int height) {
    layout_.visibleWidth = width;
    layout_.visibleHeight = height;
}

bool Image::Prepare() {
    PatternLayout layout = Layout();
    const bool accepted = ResolvePatternLayout(layout);
    // The resolved sizes stay even for a rejected geometry.
    layout_.patternWidth = layout.patternWidth;
    layout_.patternHeight = layout.patternHeight;
    layout_.visibleWidth = layout.visibleWidth;
    layout_.visibleHeight = layout.visibleHeight;
    if (!accepted) return false;
    // Only an accepted layout is stored whole, including the derived cell counts such as
    // patternsPerRow that MapDrawnParts divides by.
    layout_ = layout;

    GraphicsLayer* graphics = Graphics();
    if (graphics == nullptr) return false;
    const Format display = DisplayFormat();
    // The first candidate the device accepts wins, so the order of the list is the order of
    // preference.
    for (Format candidate : TextureFormatCandidates(alphaLevel_, quality_)) {
        if (graphics->CheckTextureFormat(display, candidate, TextureUsage())) {
            textureFormat_ = candidate;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Image: reading records
// ---------------------------------------------------------------------------

bool Image::LoadFromRecord(std::string_view Key, Archive& archive) {
    std::vector<std::uint8_t> stream;
    std::size_t position = 0;
    if (!archive.EnsureOpen()) return false;
    if (!archive.LoadRecordToStream(Key, stream, position)) return false;
    // LoadRecordToStream takes the position by reference, so it is set back to make the reader
    // begin at the first byte of the stream.
    position = 0;
    return ReadImageData(stream, position);
}

bool Image::ReadImageData(const std::vector<std::uint8_t>& stream, std::size_t& position) {
    // Both sizes are unsigned: without this check, the subtraction below would wrap to a huge
    // length for a position past the end. A position exactly at the end passes and hands the
    // parser zero bytes.
    if (position > stream.size()) return false;
    ImageRecordHeader header;
    if (!ParseImageRecordHeader(stream.data() + position, stream.size() - position, header))
        return false;
    position += ImageRecordHeaderSize;

    layout_.patternWidth = header.PatternWidth;
    layout_.patternHeight = header.PatternHeight;
    layout_.visibleWidth = header.VisibleWidth;
    layout_.visibleHeight = header.VisibleHeight;
    layout_.patternCount = header.PatternCount;
    SetTextureWidth(header.TextureWidth);
    SetTextureHeight(header.TextureHeight);
    SetTextureCount(header.TextureCount);

    // A code without a stored layout is a damaged record.
    const int storedCode = header.PixelFormat;
    if (!IsValidImagePixelCode(storedCode)) return false;

    // The rows the record announces must all be there before any texture is made;
    // the sizes in effect (which a ready image keeps) decide how much that is.
    ImageRecordHeader effective = header;
    effective.TextureWidth = TextureWidth();
    effective.TextureHeight = TextureHeight();
    effective.TextureCount = TextureCount();
    const std::int64_t need = ImageRecordPixelBytes(effective);
    // A negative need is refused, except for a picture of no textures, which has no rows to read.
    // That is why the position is later advanced by at least 0.
    if (TextureCount() > 0 &&
        (need < 0 || need > static_cast<std::int64_t>(stream.size() - position)))
        return false;

    // Does nothing for an image that is already ready: its existing textures are then overwritten
    // with the new rows.
    InitializeTextures();
    if (TextureState() != tsReady) return false;

    if (!FillTextures(stream.data() + position, storedCode)) {
        FinalizeTextures();
        return false;
    }
    position += static_cast<std::size_t>(std::max<std::int64_t>(need, 0));
    // Must come after FillTextures, whose write locks would throw the map away again.
    MapDrawnParts();
    return true;
}

// Expects `rows` to hold every row of every texture, which ReadImageData has checked beforehand.
// On a false return some textures may already be written; the caller then finalises them all.
bool Image::FillTextures(const std::uint8_t* rows, int storedCode) {
    const int textureCode = FormatCodeOf(TextureFormat());
    const bool compatible = RowsCopyStraight(storedCode, textureCode);
    const int width = TextureWidth();
    const std::size_t storedRowBytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(ImagePixelBytes(storedCode));

    // One 32-bit line for conversions, made once per picture. Stored A8R8G8B8 rows are
    // already in that layout and are converted from the record's bytes directly. A
    // record of no textures has no rows, and its width was never checked against a
    // device: it must not size anything.
    std::vector<std::uint32_t> line;
    if (!compatible && TextureCount() > 0) line.resize(static_cast<std::size_t>(width));

    for (int t = 0; t < TextureCount(); ++t) {
        TextureLock lock;
        if (!LockTexture(t, 0, lock)) return false;
        auto* dst = static_cast<std::uint8_t*>(lock.Bits);
        for (int y = 0; y < TextureHeight(); ++y) {
            if (compatible) {
                std::memcpy(dst, rows, storedRowBytes);
            } else {
                UnpackImageRow(storedCode, rows, line.data(), width);
                PackImageRow(textureCode, line.data(), dst, width);
            }
            // Stored rows follow each other without gaps, while texture rows lie Pitch bytes
            // apart. At 100 texels of 2 bytes and a pitch of 256, the source moves 200 bytes and
            // the target 256. The source pointer is not reset between textures, so the next one
            // continues where the last ended.
            rows += storedRowBytes;
            dst += lock.Pitch;
        }
        UnlockTexture(t);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Image: pattern coordinates
// ---------------------------------------------------------------------------

bool Image::PatternTexCoords(const PatternRequest& request, std::array<Point2, 4>& coords,
                             int& textureIndex) const {
    // Only tsNone is refused. A picture whose textures were released on device loss still answers,
    // as its geometry does not depend on the device.
    if (TextureState() == tsNone) return false;
    return pyrelume::PatternTexCoords(Layout(), request, coords, textureIndex);
}

// ---------------------------------------------------------------------------
// Image: drawn parts
// ---------------------------------------------------------------------------

namespace {

// Whether row y lies in rows a..b (inclusive) counted around a texture of h rows; a and
// b are at most one row outside it.
bool RowInRing(int y, int a, int b, int h) {
    // The second and third tests shift y by one texture height to catch the wrapped row. With h =
    // 256 and rows -1..64, y = 255 matches as -1; with rows 191..256, y = 0 matches as 256.
    return (y >= a && y <= b) || (y - h >= a && y - h <= b) || (y + h >= a && y + h <= b);
}

// Texels of columns a..b (inclusive, at most one column outside the row, wrapped) whose
// alpha is not 0, from the row's running count `prefix` (prefix[x]: such texels left of x).
std::int32_t CountInRing(const std::vector<std::int32_t>& prefix, int w, int a, int b) {
    // A ring at least as wide as the row takes in every column, so the total is the answer. This
    // also rules out a range that sticks out on both sides, leaving one side at most to wrap
    // below.
    if (b - a + 1 >= w) return prefix[static_cast<std::size_t>(w)];
    const auto count = [&](int from, int to) { // from..to inside the row
        return prefix[static_cast<std::size_t>(to) + 1] - prefix[static_cast<std::size_t>(from)];
    };
    // With w = 256 and columns -1..64 this adds column 255 to columns 0..64.
    if (a < 0) return count(a + w, w - 1) + count(0, b);
    if (b >= w) return count(a, w - 1) + count(0, b - w);
    return count(a, b);
}

} // namespace

bool Image::LockTexture(int index, int access, TextureLock& lock) {
    if (access != TextureAccessRead) ForgetDrawnParts();
    return Lock(index, nullptr, access, lock);
}

bool Image::LockTextureRect(int index, const TextureRect& rect, TextureLock& lock, int access) {
    if (access != TextureAccessRead) ForgetDrawnParts();
    return Lock(index, &rect, access, lock);
}

void Image::ForgetDrawnParts() {
    drawnParts_.clear();
    partSpans_.clear();
}

bool Image::DrawnParts(int pattern, std::span<const TextureRect>& parts) const {
    if (partSpans_.empty() || layout_.patternCount < 1) return false;
    const auto p = static_cast<std::size_t>(std::clamp(pattern, 0, layout_.patternCount - 1));
    // Patterns beyond the cells the textures offer were not mapped and have no span.
    if (p >= partSpans_.size()) return false;
    const auto [first, count] = partSpans_[p];
    // The span points into drawnParts_, so it holds only until the map is forgotten or rebuilt. A
    // count of 0 is a valid answer, meaning that the pattern is wholly clear.
    parts =
        std::span<const TextureRect>(drawnParts_.data() + first, static_cast<std::size_t>(count));
    return true;
}

// Works in two passes: the first marks in `kept` the tiles with something to show, the second
// joins them into rectangles. partSpans_ is filled only in the second, so any early return leaves
// no map and DrawnParts answers false.
void Image::MapDrawnParts() {
    ForgetDrawnParts();
    const int textureCode = FormatCodeOf(TextureFormat());
    // Without alpha every texel shows; small patterns are not worth more than one quad.
    if (!IsValidImagePixelCode(textureCode) || ImagePixelChannels(textureCode).alpha == 0) return;
    // The limit is 4 * 64 * 64 = 16384 texels: a visible area of 128 x 128 is mapped, one of 127 x
    // 128 is not.
    if (std::int64_t{layout_.visibleWidth} * layout_.visibleHeight < DrawnPartMinTexels) return;
    if (TextureCount() < 1 || layout_.patternsPerTexture < 1 || layout_.patternsPerRow < 1 ||
        layout_.patternCount < 1)
        return;

    constexpr int T = DrawnPartTile;
    const int tw = TextureWidth();
    const int th = TextureHeight();
    // The margin that centres the visible area in its cell: a 256 wide cell with 250 visible
    // texels gives dx = 3.
    const int dx = (layout_.patternWidth - layout_.visibleWidth) / 2;
    const int dy = (layout_.patternHeight - layout_.visibleHeight) / 2;
    // Rounded up, so a partial tile at the edge counts: 250 visible texels give (250 + 63) / 64 =
    // 4 tiles, the last one 58 wide.
    const int tilesX = (layout_.visibleWidth + T - 1) / T;
    const int tilesY = (layout_.visibleHeight + T - 1) / T;
    const std::size_t tilesPerPattern = static_cast<std::size_t>(tilesX) * tilesY;
    // Patterns that lie on a texture; each covers at least DrawnPartMinTexels texels,
    // so there are few of them.
    const int mapped = static_cast<int>(std::min<std::int64_t>(
        layout_.patternCount, std::int64_t{layout_.patternsPerTexture} * TextureCount()));

    // One byte per tile, pattern after pattern and tile row after tile row: the tile at (tx, ty)
    // of pattern p is at p * tilesPerPattern + ty * tilesX + tx.
    std::vector<std::uint8_t> kept(static_cast<std::size_t>(mapped) * tilesPerPattern, 0);
    std::vector<std::uint32_t> line(static_cast<std::size_t>(tw));
    std::vector<std::int32_t> prefix(static_cast<std::size_t>(tw) + 1, 0);
    for (int t = 0; t < TextureCount(); ++t) {
        const int first = t * layout_.patternsPerTexture;
        // With fewer patterns than cells, the remaining textures hold none and need no lock.
        if (first >= mapped) break;
        const int last = std::min(mapped, first + layout_.patternsPerTexture);
        TextureLock lock;
        if (!LockTexture(t, TextureAccessRead, lock) || lock.Bits == nullptr) return;
        const auto* row = static_cast<const std::uint8_t*>(lock.Bits);
        for (int y = 0; y < th; ++y, row += lock.Pitch) {
            UnpackImageRow(textureCode, row, line.data(), tw);
            // Alpha is the top byte of the unpacked texel. Alphas 0, 255, 255, 0 give the prefix
            // 0, 0, 1, 2, 2, so columns 1..2 hold prefix[3] - prefix[1] = 2 showing texels.
            for (int x = 0; x < tw; ++x)
                prefix[static_cast<std::size_t>(x) + 1] =
                    prefix[static_cast<std::size_t>(x)] +
                    ((line[static_cast<std::size_t>(x)] >> 24) != 0);
            if (prefix[static_cast<std::size_t>(tw)] == 0) continue; // a clear row keeps nothing
            for (int p = first; p < last; ++p) {
                const int q = p - first;
                // Cells run left to right, then down: with 4 patterns per row, q = 6 is column 2
                // of row 1.
                const int ox = (q % layout_.patternsPerRow) * layout_.patternWidth + dx;
                const int oy = (q / layout_.patternsPerRow) * layout_.patternHeight + dy;
                std::uint8_t* tiles = kept.data() + static_cast<std::size_t>(p) * tilesPerPattern;
                for (int ty = 0; ty < tilesY; ++ty) {
                    // Both ends are inclusive and take in the ring: with oy = 0 the first full
                    // tile covers rows 0..63 and is tested over -1..64. The columns below work the
                    // same way.
                    const int top = oy + ty * T - 1;
                    const int bottom = oy + std::min((ty + 1) * T, layout_.visibleHeight);
                    if (!RowInRing(y, top, bottom, th)) continue;
                    for (int tx = 0; tx < tilesX; ++tx) {
                        std::uint8_t& tile = tiles[static_cast<std::size_t>(ty) * tilesX + tx];
                        if (tile != 0) continue;
                        const int left = ox + tx * T - 1;
                        const int right = ox + std::min((tx + 1) * T, layout_.visibleWidth);
                        if (CountInRing(prefix, tw, left, right) > 0) tile = 1;
                    }
                }
            }
        }
        UnlockTexture(t);
    }

    // Runs of kept tiles along each tile row; a run with the same columns as a rectangle
    // ending just above it makes that rectangle taller.
    partSpans_.reserve(static_cast<std::size_t>(mapped));
    for (int p = 0; p < mapped; ++p) {
        // The search for a rectangle above begins here, so that rectangles of different patterns
        // are never joined.
        const auto start = static_cast<std::int32_t>(drawnParts_.size());
        const std::uint8_t* tiles = kept.data() + static_cast<std::size_t>(p) * tilesPerPattern;
        for (int ty = 0; ty < tilesY; ++ty) {
            const int top = ty * T;
            const int bottom = std::min(top + T, layout_.visibleHeight);
            for (int tx = 0; tx < tilesX;) {
                if (tiles[static_cast<std::size_t>(ty) * tilesX + tx] == 0) {
                    ++tx;
                    continue;
                }
                // Finds the end of the run, exclusive. Kept tiles 1 1 0 1 in a pattern 250 wide
                // give the columns 0..128 and 192..250.
                int end = tx;
                while (end < tilesX && tiles[static_cast<std::size_t>(ty) * tilesX + end] != 0)
                    ++end;
                const int left = tx * T;
                const int right = std::min(end * T, layout_.visibleWidth);
                // Requiring the bottom to equal this row's top passes over rectangles that ended
                // earlier and those begun in this row. Two tile rows that both keep columns 0..128
                // become one rectangle 128 high; any difference in columns starts a new one.
                auto above = std::find_if(
                    drawnParts_.begin() + start, drawnParts_.end(), [&](const TextureRect& r) {
                        return r.bottom == top && r.left == left && r.right == right;
                    });
                if (above != drawnParts_.end())
                    above->bottom = bottom;
                else
                    drawnParts_.push_back(TextureRect{left, top, right, bottom});
                tx = end;
            }
        }
        // Added even for a pattern without rectangles, so that the index into partSpans_ stays the
        // pattern number. An offset is stored instead of a pointer because drawnParts_ may move as
        // it grows.
        partSpans_.emplace_back(start, static_cast<std::int32_t>(drawnParts_.size()) - start);
    }
}

} // namespace pyrelume
