// Canvas2D: the batching core of the sprite canvas.
//
// Collects textured, coloured quads straight into the device's vertex buffer, locked
// while a batch is open, over a 16-bit index buffer written once, and hands a batch to
// the graphics layer as one indexed triangle list whenever the picture, the texture or
// the effect value changes, when the batch is full and when the scene ends. It owns its
// render states: the first draw after the canvas initialises and after every end of
// scene sets them all again, and each effect value becomes the blend, alpha-test and
// texture-stage states a fixed-function device would use.
//
// Effect value: bits 0-7 index the source blend factor, bits 8-15 the destination
// factor, bits 16-23 the blend operation (tables in Canvas2D.cpp); 0x000001 is opaque
// drawing and 0x7FFFFFF0..0x7FFFFFF6 are fixed combinations with their own texture
// operations.
//
// Lives on a RenderDevice as a subscriber: the device buffers are made on
// NoticeInitialize (never per draw), given up on NoticeLost (with the open batch) and
// made again on NoticeReset, and NoticeEndScene submits the last batch.
//
// Relies on: RenderDevice / GraphicsLayer, Point2 and Quad. Pictures are known only by
// pointer; binding their textures is left to the derived canvas. Single-threaded.
#pragma once

#include "base/Lanes.h"
#include "base/Vectors.h"
#include "render/DeviceSubscriber.h"
#include "render/GraphicsLayer.h"

#include <array>
#include <cstdint>
#include <vector>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace pyrelume {

class Image;

// Four packed colours (red in bits 0-7, blue in 16-23, alpha in 24-31), one per corner
// in the order top-left, top-right, bottom-right, bottom-left.
using QuadColors = std::array<std::uint32_t, 4>;

// --- Effect values ---
constexpr std::uint32_t MakeEffect(std::uint32_t srcFactor, std::uint32_t destFactor,
                                   std::uint32_t operation) {
    return (srcFactor & 0xFFu) | ((destFactor & 0xFFu) << 8) | ((operation & 0xFFu) << 16);
}
// result = source x source alpha + destination x (1 - source alpha)
constexpr std::uint32_t EffectAlphaBlend = 1284;
// blending and alpha testing off: the textured quad replaces what is there
constexpr std::uint32_t EffectOpaque = 0x000001;
// The fixed combinations (source factor, destination factor, stage-0 colour operation):
constexpr std::uint32_t EffectAdd2x = 0x7FFFFFF0;          // src alpha, one, modulate 2x
constexpr std::uint32_t EffectDestColorAdd2x = 0x7FFFFFF1; // dest colour, one, modulate 2x
constexpr std::uint32_t EffectDestColorAdd4x = 0x7FFFFFF2; // dest colour, one, modulate 4x
constexpr std::uint32_t EffectAlphaBlend2x = 0x7FFFFFF3;   // src alpha, 1 - src alpha, 2x
constexpr std::uint32_t EffectAlphaBlend4x = 0x7FFFFFF4;   // src alpha, 1 - src alpha, 4x
constexpr std::uint32_t EffectDot3 = 0x7FFFFFF5;           // dot3 with the texture factor
constexpr std::uint32_t EffectMultiplyAdd = 0x7FFFFFF6;    // src alpha, 1 - src alpha, mul-add
// Texture factor that EffectDot3 dots the texture with (a device colour).
constexpr std::uint32_t Dot3TextureFactor = 0xBBFFBBFF;

class Canvas2D : public DeviceSubscriber {
public:
    enum class PrimitiveKind { None, Points, Lines, Triangles };

    Canvas2D() = default;
    // Releases the device buffers when still initialised; detaches from the device.
    ~Canvas2D() override;

    // --- Settings ---
    // AlphaTesting and VertexCache change only while the canvas is not initialised.
    // VertexCache is rounded up to a multiple of 4 and then clamped to 512..65536; it is
    // the batch capacity in vertices and, separately, in indices.
    bool AlphaTesting() const { return alphaTesting_; }
    void SetAlphaTesting(bool value);
    int VertexCache() const { return vertexCache_; }
    void SetVertexCache(int value);
    // Linear (true) or point filtering of stage 0, and dithering. While initialised a
    // change flushes the batch and sets the new state at once.
    bool Antialias() const { return antialias_; }
    void SetAntialias(bool value);
    bool Dithering() const { return dithering_; }
    void SetDithering(bool value);
    // Where the caller's coordinates land on the back buffer: pixel = point x scale +
    // offset. The show draws a stage 768 units high onto a back buffer of the window's
    // own size this way, so positions and sprite sizes scale together. The default
    // (scale 1, no offset) leaves every coordinate exactly as given.
    void SetStageTransform(float scale, float offsetX, float offsetY);
    float StageScale() const { return stageScale_; }

    // --- Device notices ---
    bool HandleNotice(DeviceNotice notice) override;

    // Submits the batch (when there is one and the device is not lost) and empties it.
    // The canvas calls it itself as the batch rules require.
    void Flush();

    // --- State (for callers and tests) ---
    bool Initialized() const { return initialized_; }
    bool Lost() const { return lost_; }
    bool StatesDirty() const { return statesDirty_; }
    int BatchVertexCount() const { return vertexCount_; }
    int BatchIndexCount() const { return indexCount_; }
    int BatchPrimitiveCount() const { return primitiveCount_; }

protected:
    // Appends one quad of texture `textureIndex` of `picture`: corners and texture
    // coordinates in the order top-left, top-right, bottom-right, bottom-left, packed
    // colours converted to the device layout. Does nothing unless initialised.
    void AppendQuad(Image* picture, int textureIndex, const Quad& corners, const Quad& texCoords,
                    const QuadColors& colors, std::uint32_t effect);

    // The batch path: readies the batch for quads of texture `textureIndex` of `picture`
    // drawn with `effect`, as AppendQuad does before each quad (states, flushes, the
    // effect and the texture), and returns how many quads the Writer may now put before
    // the batch is full and this must be called again; 0 when nothing may be drawn. The
    // quads go in through Writer.
    int BeginQuads(Image* picture, int textureIndex, std::uint32_t effect);
    // Writes quads into the batch after BeginQuads, with the canvas's stage transform
    // held in locals: the place every quad's vertices are written. No checks: the caller
    // keeps count and reports the quads written with QuadsWritten before anything else
    // touches the batch.
    struct QuadWriter {
        ScreenVertex* next;
        float scale;
        float offsetX;
        float offsetY;

        // Corners (x and y apart) and texture coordinates in the order top-left,
        // top-right, bottom-right, bottom-left, colours already in the device layout.
        // Two triangles each: top-left, top-right, bottom-left and top-right,
        // bottom-right, bottom-left; the index buffer holds them for every quad already.
        void Put(FloatLanes xs, FloatLanes ys, const Quad& texCoords,
                 const std::uint32_t (&deviceColors)[4]) {
            // Vertices use the convention of pixel centres on integer coordinates, so a
            // corner at a pixel's edge moves by half a pixel; the GL layer undoes this
            // shift. The shift is one back-buffer pixel, so it comes after the stage
            // transform.
            const FloatLanes half = AllLanes(0.5f);
            const FloatLanes x = (xs * AllLanes(scale) + AllLanes(offsetX)) - half;
            const FloatLanes y = (ys * AllLanes(scale) + AllLanes(offsetY)) - half;
            // The batch is a buffer locked with its old contents given up, so every field
            // is written, depth 0 and reciprocal w 1 included.
#if defined(__SSE2__)
            // Corners go out with their depth and w sixteen bytes at a time, and texture
            // coordinates eight, straight from the registers.
            const __m128 xy01 =
                _mm_unpacklo_ps(reinterpret_cast<__m128>(x), reinterpret_cast<__m128>(y));
            const __m128 xy23 =
                _mm_unpackhi_ps(reinterpret_cast<__m128>(x), reinterpret_cast<__m128>(y));
            const __m128 zw = _mm_setr_ps(0.0f, 1.0f, 0.0f, 1.0f);
            const __m128 uv01 = _mm_loadu_ps(&texCoords[0].x);
            const __m128 uv23 = _mm_loadu_ps(&texCoords[2].x);
            _mm_storeu_ps(&next[0].x, _mm_movelh_ps(xy01, zw));
            _mm_storeu_ps(&next[1].x, _mm_shuffle_ps(xy01, zw, _MM_SHUFFLE(1, 0, 3, 2)));
            _mm_storeu_ps(&next[2].x, _mm_movelh_ps(xy23, zw));
            _mm_storeu_ps(&next[3].x, _mm_shuffle_ps(xy23, zw, _MM_SHUFFLE(1, 0, 3, 2)));
            _mm_storel_pi(reinterpret_cast<__m64*>(&next[0].u), uv01);
            _mm_storeh_pi(reinterpret_cast<__m64*>(&next[1].u), uv01);
            _mm_storel_pi(reinterpret_cast<__m64*>(&next[2].u), uv23);
            _mm_storeh_pi(reinterpret_cast<__m64*>(&next[3].u), uv23);
            for (int i = 0; i < 4; ++i)
                next[i].color = deviceColors[i];
#else
            for (int i = 0; i < 4; ++i) {
                next[i].x = x[i];
                next[i].y = y[i];
                next[i].z = 0.0f;
                next[i].rhw = 1.0f;
                next[i].color = deviceColors[i];
                next[i].u = texCoords[static_cast<std::size_t>(i)].x;
                next[i].v = texCoords[static_cast<std::size_t>(i)].y;
            }
#endif
            next += 4;
        }
    };
    QuadWriter Writer() {
        return {batch_ + vertexCount_, stageScale_, stageOffsetX_, stageOffsetY_};
    }
    void QuadsWritten(int quads) {
        vertexCount_ += 4 * quads;
        indexCount_ += 6 * quads;
        primitiveCount_ += 2 * quads;
    }

    // Whether a texel of alpha 0, drawn untinted with `effect`, leaves the target as it
    // was: the alpha test drops it, or the blend weighs it by its alpha and keeps the
    // destination whole. Such texels need not be drawn at all.
    bool ClearTexelsLeaveTarget(std::uint32_t effect) const;

    // Binds texture `textureIndex` of `picture` to stage 0; false when it cannot.
    // Never called with a null picture or a negative index.
    virtual bool BindPictureTexture(Image* picture, int textureIndex) = 0;

private:
    // The layer of the device the canvas was initialised on, while it is still attached
    // to that device; null otherwise (never touch a layer the canvas has left).
    GraphicsLayer* Graphics() const;
    bool MakeBuffers();
    void ReleaseBuffers();
    // The open batch is the locked vertex buffer. OpenBatch locks it when no batch is
    // open; CloseBatch unlocks it and is true when the batch had it and the unlock worked.
    void OpenBatch();
    bool CloseBatch();
    void EmptyBatch();
    void ForgetBound();
    void Finalize();
    // Before every quad: state reset, capacity, effect and texture changes.
    void PrepareBatch(PrimitiveKind kind, int vertices, int indices, Image* picture,
                      int textureIndex, std::uint32_t effect);
    void ResetStates();
    void ApplyEffect(std::uint32_t effect);
    void ApplyFilter();

    // Settings
    bool alphaTesting_ = true;
    int vertexCache_ = 4096;
    bool antialias_ = true;
    bool dithering_ = false;
    float stageScale_ = 1.0f;
    float stageOffsetX_ = 0.0f;
    float stageOffsetY_ = 0.0f;

    // Batch: quads are written straight into the locked vertex buffer, so nothing is
    // copied when it is drawn; into dropped_ (made on initialise) when the buffer cannot
    // be had.
    ScreenVertex* batch_ = nullptr;
    std::vector<ScreenVertex> dropped_;
    int vertexCount_ = 0;
    int indexCount_ = 0;
    int primitiveCount_ = 0;
    PrimitiveKind kind_ = PrimitiveKind::None;

    // Bound state: -2 = no texture bound since the last reset; effect 0xFFFFFFFF (-1) =
    // none applied since the last reset.
    Image* boundPicture_ = nullptr;
    int boundTexture_ = -2;
    std::uint32_t appliedEffect_ = 0xFFFFFFFFu;
    // Stage 0's second colour argument is the texture factor (after EffectDot3).
    bool colorArg2IsFactor_ = false;

    RenderDevice* device_ = nullptr; // the device initialised on
    BufferId vertexBuffer_ = NoBuffer;
    BufferId indexBuffer_ = NoBuffer;
    bool initialized_ = false;
    bool lost_ = false;
    bool statesDirty_ = false;
};

} // namespace pyrelume
