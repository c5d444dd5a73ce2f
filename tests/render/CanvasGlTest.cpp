// Sprite canvas through real OpenGL with no display (SDL's offscreen driver) and through
// the processor layer: pictures drawn with each kind of effect value, read back from
// the back buffer.
//
// With PYRELUME_CAPTURE_DIR set, the effect grid test also writes
// canvas-effects.png there: one sprite per effect value over a gradient, for a look
// by eye.
#include "archive/ImageRecord.h"
#include "platform/Environment.h"
#include "render/CpuGraphics.h"
#include "render/GlGraphics.h"
#include "render/Image.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace pyrelume {
namespace {

// Channel c (0 blue, 1 green, 2 red, 3 alpha) of an A8R8G8B8 word.
int Channel(std::uint32_t argb, int c) {
    // Shifting by 8 bits a channel brings the wanted byte to the bottom: for 0xFF604020 and c = 2
    // the shift is 16 and the result 0x60, the red.
    return static_cast<int>((argb >> (8 * c)) & 0xFFu);
}

// Red, green and blue within `tolerance` steps (blend rounding differs by a step).
::testing::AssertionResult NearRgb(std::uint32_t actual, std::uint32_t expected,
                                   int tolerance = 2) {
    // The loop ends before channel 3, so alpha may differ freely; a difference equal to the
    // tolerance still passes.
    for (int c = 0; c < 3; ++c) {
        if (std::abs(Channel(actual, c) - Channel(expected, c)) > tolerance)
            return ::testing::AssertionFailure()
                   << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}

// Holds one drawing layer, the device on it and a canvas attached to that device. A test makes its
// pictures, passes its draws to Frame and then checks pixels of the copy that Frame keeps. Derived
// fixtures choose the layer through LayerName and may change the frame size before SetUp runs.
class CanvasGlTest : public ::testing::Test {
protected:
    static constexpr int kSize = 16;

    // The layer drawn with: "OpenGL" or "processor".
    virtual std::string LayerName() const = 0;

    // Reads width and height while it builds the device, so a fixture that wants another size must
    // set them before it calls this.
    void SetUp() override {
        if (LayerName() == "processor") {
            CpuOptions options;
            options.hiddenWindow = true;
            gl = CreateCpuGraphics(options);
        } else {
            // Set before the layer is created, because SDL picks its video driver when its video
            // part starts; later it would have no effect on this window.
            platform::SetEnvironment("SDL_VIDEODRIVER", "offscreen");
            GlOptions options;
            options.hiddenWindow = true;
            options.caption = "canvas test";
            gl = CreateGlGraphics(options);
        }
        device = std::make_unique<RenderDevice>(*gl);
        device->SetWidth(width);
        device->SetHeight(height);
        // The canvas is attached before the device initialises, and that initialisation is what
        // readies the canvas: nothing here initialises it directly, yet it is checked two lines
        // below.
        canvas.SetPublisher(device.get());
        ASSERT_TRUE(device->Initialize()) << gl->LastError();
        ASSERT_TRUE(canvas.Initialized());
    }

    // Goes from the dependent to what it depends on: the pictures were made with the device's
    // pointer, and the device was built on the layer, so the layer goes last.
    void TearDown() override {
        pictures.clear();
        device.reset(); // finalises the canvas and detaches it
        gl.reset();
    }

    // A picture of one w x h texture (one pattern) from A8R8G8B8 texels, top row first.
    Image* MakePicture(int w, int h, const std::vector<std::uint32_t>& texels) {
        // The texel vector must hold at least w * h words; the copy below takes its size from w
        // and h and doesn't look at the vector's length.
        auto image = std::make_unique<Image>(device.get());
        image->SetMipMapping(false);
        image->SetTextureWidth(w);
        image->SetTextureHeight(h);
        image->SetTextureCount(1);
        image->SetPatternSize(w, h);
        image->SetVisibleSize(w, h);
        image->InitializeTextures();
        EXPECT_EQ(image->TextureState(), tsReady);
        // The copy below moves four bytes a texel in this very layout, so another format would
        // make the picture's contents meaningless.
        EXPECT_EQ(image->TextureFormat(), Format::A8R8G8B8);
        TextureLock lock;
        EXPECT_TRUE(image->LockTexture(0, 0, lock));
        // EXPECT_TRUE doesn't stop the function, so this test keeps a lock that gave no memory
        // from being written through.
        if (lock.Bits) {
            // Rows are copied one by one because the texture's rows lie Pitch bytes apart, which
            // may be more than w * 4; one copy of the whole block would then shift each row after
            // the first.
            for (int y = 0; y < h; ++y)
                std::memcpy(static_cast<std::uint8_t*>(lock.Bits) + y * lock.Pitch,
                            texels.data() + static_cast<std::size_t>(y) * w,
                            static_cast<std::size_t>(w) * 4);
        }
        EXPECT_TRUE(image->UnlockTexture(0));
        pictures.push_back(std::move(image));
        // The plain pointer stays good until pictures is cleared: growth of the vector moves the
        // owning pointers, not the images they own.
        return pictures.back().get();
    }

    Image* SolidPicture(int size, std::uint32_t texel) {
        return MakePicture(
            size, size, std::vector<std::uint32_t>(static_cast<std::size_t>(size) * size, texel));
    }

    // One frame cleared to a packed colour; the draws; the back buffer read back.
    void Frame(std::uint32_t clearPacked, const std::function<void()>& draws) {
        // The callback refers to the caller's draws and is meant for the Render call right below;
        // the next Frame puts its own in place.
        device->OnRender = [&](RenderDevice&) { draws(); };
        ASSERT_TRUE(device->Render(clearPacked, true));
        // Sizes the buffer that ReadBackBuffer writes into and wipes the last frame, so a pixel
        // the read leaves out shows this odd value instead of a plausible old one.
        frame.assign(static_cast<std::size_t>(width) * height, 0xDEADBEEFu);
        ASSERT_TRUE(gl->ReadBackBuffer(frame.data(), width, height)) << gl->LastError();
    }

    std::uint32_t Pixel(int x, int y) const {
        // Rows follow one another from the top without gaps: in a frame 16 wide, (8, 8) is word 8
        // * 16 + 8 = 136. The coordinates aren't checked against the frame.
        return frame[static_cast<std::size_t>(y) * width + x];
    }

    int width = kSize;
    int height = kSize;
    // Declared ahead of the device, which keeps working on this object, so that it also outlives
    // the device if the members are destroyed without TearDown.
    std::unique_ptr<GraphicsLayer> gl;
    std::unique_ptr<RenderDevice> device;
    // A plain member, so it's still there when TearDown destroys the device it is attached to.
    SpriteCanvas canvas;
    std::vector<std::unique_ptr<Image>> pictures;
    std::vector<std::uint32_t> frame;
};

// Packed colours (red low) for clearing; device words (red high) for texels and pixels.
struct BlendCase {
    const char* name;
    // The byte order is the reverse of the expected word's: the clear value 0xFF204060 reads back
    // as 0xFF604020, as the first case shows.
    std::uint32_t clearPacked;
    std::uint32_t texel; // A8R8G8B8
    // Multiplies the texel, so white leaves it as it is. With red in the low byte, 0xFF0000FF
    // turns a white texel into the pixel 0xFFFF0000.
    std::uint32_t tint;  // packed
    std::uint32_t effect;
    std::uint32_t expected; // A8R8G8B8, red, green and blue compared
};

// The canvas tests on each drawing layer.
class CanvasLayerTest : public CanvasGlTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::string LayerName() const override { return GetParam(); }
};

// Test names take only letters, digits and underscores. The parameter becomes a std::string first,
// since comparing two const char* would compare addresses and not the text.
std::string LayerTestName(const ::testing::TestParamInfo<const char*>& info) {
    return std::string(info.param) == "OpenGL" ? "OpenGL" : "Processor";
}
// The layers of this build (a build without the GL layer has the processor alone).
std::vector<const char*> DrawingLayers() {
    if (!GlGraphicsBuilt()) return {"processor"};
    return {"OpenGL", "processor"};
}
// The suites below all take their layers from this one list, so a build without OpenGL drops it
// from each of them at once.
const std::vector<const char*> kLayers = DrawingLayers();

// Each expected word can be worked out channel by channel. Half alpha over black: 0xFF * 0x80 /
// 0xFF = 0x80 and 0x80 * 0x80 / 0xFF = 0x40. Additive: 0x40 + 0x80 = 0xC0 in red. Index 1 takes
// the source from the frame, 0x80 - 0x20 = 0x60; index 2 takes the frame from the source, 0xC0 -
// 0x40 = 0x80. For 2x, 0xA0 doubles past 0xFF and is held there, while 0x60 becomes 0xC0. For 4x,
// 64 + 4 * 32 * 64 / 255 is about 96, or 0x60.
const BlendCase kBlendCases[] = {
    {"alpha blend, transparent texel", 0xFF204060, 0x00FFFFFF, 0xFFFFFFFF, EffectAlphaBlend,
     0xFF604020},
    {"alpha blend, opaque white", 0xFF204060, 0xFFFFFFFF, 0xFFFFFFFF, EffectAlphaBlend, 0xFFFFFFFF},
    {"alpha blend, half", 0xFF000000, 0x80FF8000, 0xFFFFFFFF, EffectAlphaBlend, 0xFF804000},
    {"opaque ignores alpha", 0xFF204060, 0x00C08040, 0xFFFFFFFF, EffectOpaque, 0xFFC08040},
    {"additive", 0xFF404040, 0x80FF0000, 0xFFFFFFFF, MakeEffect(4, 1, 0), 0xFFC04040},
    {"reverse subtract (index 1)", 0xFF808080, 0xFF202020, 0xFFFFFFFF, MakeEffect(1, 1, 1),
     0xFF606060},
    {"subtract (index 2)", 0xFF404040, 0xFFC0C0C0, 0xFFFFFFFF, MakeEffect(1, 1, 2), 0xFF808080},
    {"min", 0xFF204080, 0xFF40FF10, 0xFFFFFFFF, MakeEffect(1, 1, 3), 0xFF404010},
    {"max", 0xFF204080, 0xFF40FF10, 0xFFFFFFFF, MakeEffect(1, 1, 4), 0xFF80FF20},
    {"modulate 2x brightens and saturates", 0xFF000000, 0xFFA06020, 0xFFFFFFFF, EffectAdd2x,
     0xFFFFC040},
    {"dest colour add 4x", 0xFF404040, 0xFF202020, 0xFFFFFFFF, EffectDestColorAdd4x, 0xFF606060},
    {"red tint", 0xFF000000, 0xFFFFFFFF, 0xFF0000FF, EffectAlphaBlend, 0xFFFF0000},
    {"undefined index blends as alpha", 0xFF000000, 0x80FF8000, 0xFFFFFFFF, MakeEffect(4, 1, 9),
     0xFF804000},
};

// The 8 x 8 picture is centred on (8, 8) at scale 1 and covers pixels 4 to 11 each way. So (8, 8)
// shows the blend, and (0, 0) must still show the clear colour.
TEST_P(CanvasLayerTest, EffectValuesBlendAsTheFixedFunctionDeviceWould) {
    for (const BlendCase& c : kBlendCases) {
        SCOPED_TRACE(c.name);
        pictures.clear();
        Image* picture = SolidPicture(8, c.texel);
        Frame(c.clearPacked,
              [&] { canvas.DrawImageRotated(picture, c.tint, 8, 8, 0, 1, 0, c.effect); });
        EXPECT_TRUE(NearRgb(Pixel(8, 8), c.expected));
        EXPECT_TRUE(NearRgb(Pixel(0, 0), DeviceColorFromPacked(c.clearPacked)))
            << "outside the quad";
    }
}

// Compares the whole frame with no tolerance, so a quad off by one pixel, or a texel mixed with
// its neighbour, fails. All the texels are opaque, so alpha blending simply replaces the black.
TEST_P(CanvasLayerTest, DrawImageCoversExactlyItsPixelsWithItsTexels) {
    // A 4 x 4 picture with a different colour in each quadrant (2 x 2 texels each).
    const std::uint32_t r = 0xFFFF0000, g = 0xFF00FF00, b = 0xFF0000FF, w = 0xFFFFFFFF;
    // Top row first: red and green fill the upper two rows, blue and white the lower two. A
    // picture flipped or mirrored would put a wrong colour in some quadrant.
    const std::vector<std::uint32_t> texels = {r, r, g, g, r, r, g, g, b, b, w, w, b, b, w, w};
    Image* picture = MakePicture(4, 4, texels);
    // Keeps texels at the quadrant borders from being mixed, which the zero tolerance below relies
    // on.
    canvas.SetAntialias(false);
    Frame(0xFF000000, [&] { canvas.DrawImage(picture, 0, 5, 3, EffectAlphaBlend); });
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t expected = 0xFF000000;
            // Pixel (5, 3) takes texel 0 and pixel (8, 6) takes texel 3 * 4 + 3 = 15, the last
            // white one; one step further right or down is black again.
            if (x >= 5 && x < 9 && y >= 3 && y < 7) expected = texels[(y - 3) * 4 + (x - 5)];
            ASSERT_TRUE(NearRgb(Pixel(x, y), expected, 0)) << "pixel " << x << "," << y;
        }
    }
}

// The texture goes red, blue, red, so gathering both red quads into one batch would break the
// order. The squares start at 0, 4 and 8 and are 8 wide: (6, 6) lies in the first two and must be
// blue, (9, 9) in the last two and must be red, and (14, 2) lies in none.
TEST_P(CanvasLayerTest, LaterQuadsCoverEarlierOnesAcrossBatches) {
    Image* red = SolidPicture(8, 0xFFFF0000);
    Image* blue = SolidPicture(8, 0xFF0000FF);
    Frame(0xFF000000, [&] {
        canvas.DrawImage(red, 0, 0, 0, EffectOpaque);
        canvas.DrawImage(blue, 0, 4, 4, EffectOpaque);
        canvas.DrawImage(red, 0, 8, 8, EffectOpaque);
    });
    EXPECT_TRUE(NearRgb(Pixel(2, 2), 0xFFFF0000));
    EXPECT_TRUE(NearRgb(Pixel(6, 6), 0xFF0000FF));
    EXPECT_TRUE(NearRgb(Pixel(9, 9), 0xFFFF0000));
    EXPECT_TRUE(NearRgb(Pixel(14, 2), 0xFF000000));
}

INSTANTIATE_TEST_SUITE_P(Layers, CanvasLayerTest, ::testing::ValuesIn(kLayers), LayerTestName);

// ---------------------------------------------------------------------------
// The effect grid: one sprite per effect value, written as a PNG when asked.
// ---------------------------------------------------------------------------

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Highest byte first, as PNG wants its numbers: 192 is written as 00 00 00 C0. The counter
    // must be signed, since the loop ends when it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Appends one PNG chunk. The type must have at least four characters, as exactly four are copied;
// empty data is fine and gives a length of 0 and a checksum over the type alone.
void PutChunk(std::vector<std::uint8_t>& out, const char* type,
              const std::vector<std::uint8_t>& data) {
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // Taken after the length is written, because the checksum covers the type and the data but not
    // the length.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian(out, static_cast<std::uint32_t>(
                          crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// An 8-bit RGB PNG of A8R8G8B8 pixels, top row first.
bool WritePng(const std::string& path, const std::vector<std::uint32_t>& pixels, int w, int h) {
    // Gathers 3 * w + 1 bytes for each row, the extra one being the row's filter byte; a 192 x 240
    // frame gives 577 * 240 = 138480 bytes.
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y) * w + x];
            // PNG wants red first, whereas the word's lowest byte is blue, so the channels are
            // taken from 2 down to 0 and alpha is left out.
            raw.push_back(static_cast<std::uint8_t>(Channel(p, 2)));
            raw.push_back(static_cast<std::uint8_t>(Channel(p, 1)));
            raw.push_back(static_cast<std::uint8_t>(Channel(p, 0)));
        }
    }
    // The bound is the room that the worst case needs. compress2 then puts the real size in the
    // same variable, and the buffer is cut to it so that no unused bytes get into the IDAT chunk.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) !=
        Z_OK)
        return false;
    packed.resize(packedSize);

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    PutBigEndian(header, static_cast<std::uint32_t>(w));
    PutBigEndian(header, static_cast<std::uint32_t>(h));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Opening a path in a folder that doesn't exist leaves the stream failed, and the result is
    // then false; no folder is made here.
    return static_cast<bool>(file);
}

class CanvasGlGridTest : public CanvasGlTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::string LayerName() const override { return GetParam(); }
    // Sets the size ahead of the base SetUp, which builds the device with it: 192 x 240 pixels,
    // four columns and five rows of 48-pixel cells.
    void SetUp() override {
        width = 4 * kCell;
        height = 5 * kCell;
        CanvasGlTest::SetUp();
    }
    static constexpr int kCell = 48;
};

TEST_P(CanvasGlGridTest, OneSpritePerEffectValue) {
    // Background: a gradient from dark blue to orange, drawn opaque and stretched.
    std::vector<std::uint32_t> gradient(16 * 16);
    // Red grows to the right from 0 to 240, green downwards from 0 to 120, and blue stays at 0x60,
    // so an effect that uses the frame's colour meets different values across a cell.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const std::uint32_t red = static_cast<std::uint32_t>(x * 16);
            const std::uint32_t green = static_cast<std::uint32_t>(y * 8);
            gradient[static_cast<std::size_t>(y) * 16 + x] =
                0xFF000000u | (red << 16) | (green << 8) | 0x60u;
        }
    }
    Image* background = MakePicture(16, 16, gradient);

    // Sprite: a soft disc, white in the middle, fading to transparent at the rim.
    constexpr int kSprite = 32;
    std::vector<std::uint32_t> disc(kSprite * kSprite);
    for (int y = 0; y < kSprite; ++y) {
        for (int x = 0; x < kSprite; ++x) {
            // The half measures from the texel's centre, which makes the disc symmetric around the
            // middle of the 32 texels.
            const double dx = x + 0.5 - kSprite / 2.0, dy = y + 0.5 - kSprite / 2.0;
            // Corner texels lie further out than the radius of 16; without the limit of 1 their
            // alpha would come out negative and couldn't be converted to an unsigned number.
            const double t = std::min(1.0, std::sqrt(dx * dx + dy * dy) / (kSprite / 2.0));
            const auto alpha = static_cast<std::uint32_t>(255.0 * (1.0 - t));
            // Falls from 255 in the middle to 128 at the rim, so the shading shows even under
            // effects that leave alpha out.
            const auto grey = static_cast<std::uint32_t>(255.0 - 127.0 * t);
            disc[static_cast<std::size_t>(y) * kSprite + x] =
                (alpha << 24) | (grey << 16) | (grey << 8) | grey;
        }
    }
    Image* sprite = MakePicture(kSprite, kSprite, disc);

    // The place in the list decides the cell: entry i goes to column i % 4 and row i / 4, so entry
    // 1, the opaque one, is the second cell of the top row. The checks at the end count on the
    // first two entries, and the drawing loop on there being twenty.
    const std::uint32_t effects[] = {
        EffectAlphaBlend,    EffectOpaque,        MakeEffect(4, 1, 0),  MakeEffect(4, 1, 1),
        MakeEffect(4, 1, 2), MakeEffect(1, 1, 3), MakeEffect(1, 1, 4),  MakeEffect(10, 1, 0),
        MakeEffect(8, 0, 0), EffectAdd2x,         EffectDestColorAdd2x, EffectDestColorAdd4x,
        EffectAlphaBlend2x,  EffectAlphaBlend4x,  EffectDot3,           EffectMultiplyAdd,
        MakeEffect(2, 9, 0), MakeEffect(6, 7, 0), MakeEffect(3, 5, 0),  MakeEffect(12, 1, 0),
    };
    const std::uint32_t tint = 0xFF60C0FF; // packed: orange-ish (red 255, green 192, blue 96)
    Frame(0xFF000000, [&] {
        // Each cell gets the whole gradient: 16 texels at scale 48 / 16 = 3 fill its 48 pixels.
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 4; ++col)
                canvas.DrawImageRotated(background, 0xFFFFFFFF, col * kCell + kCell / 2.0,
                                        row * kCell + kCell / 2.0, 0, kCell / 16.0, 0,
                                        EffectOpaque);
        // At scale 1.25 the sprite is 40 pixels wide, which leaves some of the gradient visible
        // around it for comparison.
        for (int i = 0; i < 20; ++i) {
            canvas.DrawImageRotated(sprite, tint, (i % 4) * kCell + kCell / 2.0,
                                    (i / 4) * kCell + kCell / 2.0, 0.3, 1.25, 0, effects[i]);
        }
    });

    // Alpha blending of the tinted white centre gives the tint; the opaque one too.
    EXPECT_TRUE(NearRgb(Pixel(kCell / 2, kCell / 2), 0xFFFFC060, 24));
    // The disc's middle texels have a grey of about 249, so the opaque cell comes out slightly
    // darker than the tint, red 249 instead of 255. The blended cell also lets some background
    // through, at an alpha of about 243, which is why its tolerance is twice as wide.
    EXPECT_TRUE(NearRgb(Pixel(kCell + kCell / 2, kCell / 2), 0xFFFFC060, 12));

    // Without the variable nothing is written and the pixel checks above are the whole test. The
    // two layers use different file names, so one run can keep both pictures.
    if (const char* dir = std::getenv("PYRELUME_CAPTURE_DIR")) {
        const std::string path = std::string(dir) + "/canvas-effects" +
                                 (LayerName() == "OpenGL" ? "" : "-processor") + ".png";
        EXPECT_TRUE(WritePng(path, frame, width, height)) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, CanvasGlGridTest, ::testing::ValuesIn(kLayers), LayerTestName);

// ---------------------------------------------------------------------------
// Drawn parts: a large, mostly clear picture drawn part by part gives the frame it
// gives as one quad, at whole and fractional positions, with linear filtering.
// ---------------------------------------------------------------------------

class CanvasGlPartsTest : public CanvasGlTest,
                          public ::testing::WithParamInterface<std::tuple<const char*, bool>> {
protected:
    std::string LayerName() const override { return std::get<0>(GetParam()); }
    void SetUp() override {
        width = 320;
        height = 280;
        // The switch is set before the base SetUp initialises the canvas, so the canvas starts
        // with it; both settings must give equal frames.
        canvas.SetAlphaTesting(std::get<1>(GetParam()));
        CanvasGlTest::SetUp();
    }

    // 256 x 256, one pattern: a soft disc over four tiles, single texels on a tile's
    // first column and on the texture's first and last columns (reached across the
    // edge by wrapping), and coloured clear texels everywhere else. Kept tiles: rows
    // 0 and 1 all but the last column's, rows 2 and 3 only the first and last column.
    Image* MostlyClearPicture() {
        // Clear but coloured: alpha is 0 while the colour is not, so an effect that let the colour
        // of a clear texel through would show up in the comparison.
        std::vector<std::uint32_t> texels(256 * 256, 0x00FF8040u);
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                // With a centre of (100, 60) and a radius of 30 the disc spans columns 71 to 129
                // and rows 31 to 89, which crosses the 64-texel tile borders at 64 and 128, so
                // filtering is tested where parts meet.
                const double d = std::hypot(x - 100.0, y - 60.0);
                if (d < 30.0) {
                    const auto a = static_cast<std::uint32_t>(255.0 * (1.0 - d / 30.0));
                    texels[static_cast<std::size_t>(y) * 256 + x] =
                        (a << 24) | (static_cast<std::uint32_t>(x) << 16) |
                        (static_cast<std::uint32_t>(y * 2) << 8) | 0x40u;
                }
            }
        }
        for (const auto& [x, y] : {std::pair{64, 10}, std::pair{255, 200}, std::pair{0, 150}})
            texels[static_cast<std::size_t>(y) * 256 + x] = 0xC020E0A0u;
        // The picture is fed in as an image record, header first and then the texels, instead of
        // through MakePicture's lock. A single pattern fills its single texture, hence the equal
        // sizes.
        ImageRecordHeader header;
        header.PixelFormat = ipcA8R8G8B8;
        header.TextureWidth = header.PatternWidth = header.VisibleWidth = 256;
        header.TextureHeight = header.PatternHeight = header.VisibleHeight = 256;
        header.TextureCount = header.PatternCount = 1;
        // Texels follow the header lowest byte first: 0xC020E0A0 goes in as A0 E0 20 C0, that is
        // blue, green, red, alpha.
        std::vector<std::uint8_t> data;
        AppendImageRecordHeader(header, data);
        for (std::uint32_t t : texels)
            for (int i = 0; i < 4; ++i)
                data.push_back(static_cast<std::uint8_t>(t >> (8 * i)));
        auto image = std::make_unique<Image>(device.get());
        image->SetMipMapping(false);
        std::size_t position = 0;
        EXPECT_TRUE(image->ReadImageData(data, position));
        std::span<const TextureRect> parts;
        EXPECT_TRUE(image->DrawnParts(0, parts));
        EXPECT_EQ(parts.size(), 4u) << "the picture must be cut for this test to mean anything";
        pictures.push_back(std::move(image));
        return pictures.back().get();
    }
};

// Draws each case twice over the same background, first as one quad through DrawTexturedQuad and
// then through DrawImage, which may use the parts. Nothing else changes between the two frames, so
// any difference comes from the cutting.
TEST_P(CanvasGlPartsTest, PartsGiveTheFrameOfTheWholeQuad) {
    // Background: a gradient stretched over the frame, drawn opaque.
    std::vector<std::uint32_t> gradient(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            gradient[static_cast<std::size_t>(y) * 16 + x] =
                0xFF000000u | static_cast<std::uint32_t>(x * 16) << 16 |
                static_cast<std::uint32_t>(y * 12) << 8 | 0x30u;
    Image* background = MakePicture(16, 16, gradient);
    Image* picture = MostlyClearPicture();
    // Covers the 320 x 280 frame exactly and must follow the size set in SetUp.
    const Quad everywhere = {Point2(0, 0), Point2(320, 0), Point2(320, 280), Point2(0, 280)};
    const QuadColors white = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

    struct Case {
        double x, y;
        std::uint32_t effect;
    };
    // The first position is whole and the others are fractional, which makes filtering mix
    // neighbouring texels. The third runs off the left edge, and the last off the bottom, as 71.75
    // + 256 is more than 280.
    const Case cases[] = {
        {30, 20, EffectAlphaBlend},
        {30.4, 20.7, EffectAlphaBlend},
        {-10.25, 5.5, MakeEffect(4, 1, 0)},
        {61.5, 71.75, EffectAdd2x},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", effect " << c.effect);
        const double w = 256;
        const double h = 256;
        const Quad whole = {Point2(static_cast<float>(c.x), static_cast<float>(c.y)),
                            Point2(static_cast<float>(c.x + w), static_cast<float>(c.y)),
                            Point2(static_cast<float>(c.x + w), static_cast<float>(c.y + h)),
                            Point2(static_cast<float>(c.x), static_cast<float>(c.y + h))};
        Frame(0xFF000000, [&] {
            canvas.DrawTexturedQuad(background, everywhere, white, 0, EffectOpaque);
            canvas.DrawTexturedQuad(picture, whole, white, 0, c.effect);
        });
        // A copy is needed, as the next Frame writes into the same member.
        const std::vector<std::uint32_t> asOneQuad = frame;
        Frame(0xFF000000, [&] {
            canvas.DrawTexturedQuad(background, everywhere, white, 0, EffectOpaque);
            canvas.DrawImage(picture, 0, c.x, c.y, c.effect);
        });
        // Keeps the largest difference in any colour channel and the pixel where it was first met.
        // The position is printed only on failure, when it has been set: index 645 in a frame 320
        // wide is pixel 5, 2.
        int worst = 0;
        int where = -1;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            for (int ch = 0; ch < 3; ++ch) {
                const int step = std::abs(Channel(frame[i], ch) - Channel(asOneQuad[i], ch));
                if (step > worst) {
                    worst = step;
                    where = static_cast<int>(i);
                }
            }
        }
        // One step is allowed for rounding, as the parts have corners of their own from which the
        // texture positions are interpolated.
        EXPECT_LE(worst, 1) << "at pixel " << where % width << "," << where / width;
    }
}

// Pairs each layer with both alpha testing settings: four runs when OpenGL is built, two
// otherwise.
INSTANTIATE_TEST_SUITE_P(AlphaTesting, CanvasGlPartsTest,
                         ::testing::Combine(::testing::ValuesIn(kLayers), ::testing::Bool()),
                         [](const auto& info) {
                             // The name joins both parameters, as in ProcessorOff, because each
                             // instance needs a name of its own.
                             const std::string layer = std::get<0>(info.param);
                             return std::string(layer == "OpenGL" ? "OpenGL" : "Processor") +
                                    (std::get<1>(info.param) ? "On" : "Off");
                         });

} // namespace
} // namespace pyrelume
