// Canvas2D: batches, device notices, state reset and effect values.
//
// Sections:
//   Settings
//   Device notices and buffers
//   Batching
//   States and effects
#include "render/Canvas2D.h"

#include "render/RenderDevice.h"

#include <algorithm>
#include <cstring>

namespace pyrelume {

namespace {

constexpr int kMinVertexCache = 512;
constexpr int kMaxVertexCache = 65536; // the most that 16-bit indices can address

// Blend factor by the index in an effect value.
constexpr Blend kBlendFactors[] = {
    BlendZero,      BlendOne,          BlendSrcColor,    BlendInvSrcColor,
    BlendSrcAlpha,  BlendInvSrcAlpha,  BlendDestAlpha,   BlendInvDestAlpha,
    BlendDestColor, BlendInvDestColor, BlendSrcAlphaSat,
};
constexpr std::uint32_t kFactorCount = sizeof(kBlendFactors) / sizeof(kBlendFactors[0]);

// Blend operation by the index in an effect value. Index 1 subtracts the source from
// the destination and index 2 the other way round: content depends on that order.
constexpr BlendOpValue kBlendOps[] = {
    BlendOpAdd, BlendOpRevSubtract, BlendOpSubtract, BlendOpMin, BlendOpMax,
};
constexpr std::uint32_t kOpCount = sizeof(kBlendOps) / sizeof(kBlendOps[0]);

// The fixed combinations 0x7FFFFFF0..0x7FFFFFF6. Their blend operation is ADD; the dot3
// one has no factors of its own and blends as ordinary alpha blending.
struct SpecialEffect {
    Blend src;
    Blend dest;
    TextureOp colorOp;
};
constexpr SpecialEffect kSpecialEffects[] = {
    {BlendSrcAlpha, BlendOne, TopModulate2x},          // EffectAdd2x
    {BlendDestColor, BlendOne, TopModulate2x},         // EffectDestColorAdd2x
    {BlendDestColor, BlendOne, TopModulate4x},         // EffectDestColorAdd4x
    {BlendSrcAlpha, BlendInvSrcAlpha, TopModulate2x},  // EffectAlphaBlend2x
    {BlendSrcAlpha, BlendInvSrcAlpha, TopModulate4x},  // EffectAlphaBlend4x
    {BlendSrcAlpha, BlendInvSrcAlpha, TopDotProduct3}, // EffectDot3
    {BlendSrcAlpha, BlendInvSrcAlpha, TopMultiplyAdd}, // EffectMultiplyAdd
};

bool IsSpecialEffect(std::uint32_t effect) {
    return effect >= EffectAdd2x && effect <= EffectMultiplyAdd;
}

constexpr int kVerticesPerQuad = 4;
constexpr int kIndicesPerQuad = 6;
constexpr int kVertexBytes = static_cast<int>(sizeof(ScreenVertex));
constexpr int kIndexBytes = static_cast<int>(sizeof(std::uint16_t));

} // namespace

Canvas2D::~Canvas2D() {
    if (initialized_) Finalize();
}

GraphicsLayer* Canvas2D::Graphics() const {
    return device_ != nullptr && Device() == device_ ? &device_->Graphics() : nullptr;
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

void Canvas2D::SetAlphaTesting(bool value) {
    if (!initialized_) alphaTesting_ = value;
}

void Canvas2D::SetVertexCache(int value) {
    if (initialized_) return;
    // Round up in 64 bits: a value near the top of int must not wrap to a small one.
    const std::int64_t rounded = (static_cast<std::int64_t>(value) + 3) / 4 * 4;
    vertexCache_ =
        static_cast<int>(std::clamp<std::int64_t>(rounded, kMinVertexCache, kMaxVertexCache));
}

void Canvas2D::SetAntialias(bool value) {
    antialias_ = value;
    if (!initialized_ || !Graphics()) return;
    Flush();
    ApplyFilter();
}

void Canvas2D::SetDithering(bool value) {
    dithering_ = value;
    if (!initialized_ || !Graphics()) return;
    Flush();
    Graphics()->SetRenderState(RenderState::DitherEnable, dithering_ ? 1u : 0u);
}

void Canvas2D::SetStageTransform(float scale, float offsetX, float offsetY) {
    // Quads already in the batch were placed when they were appended: no flush needed.
    stageScale_ = scale;
    stageOffsetX_ = offsetX;
    stageOffsetY_ = offsetY;
}

// ---------------------------------------------------------------------------
// Device notices and buffers
// ---------------------------------------------------------------------------

bool Canvas2D::HandleNotice(DeviceNotice notice) {
    switch (notice) {
    case NoticeInitialize: {
        // A second initialise without a finalise in between must not leak buffers.
        if (initialized_) Finalize();
        device_ = Device();
        EmptyBatch();
        ForgetBound();
        const bool made = device_ && MakeBuffers();
        if (made) {
            // The one allocation of the canvas.
            dropped_.assign(static_cast<std::size_t>(vertexCache_), ScreenVertex{});
        } else {
            device_ = nullptr;
        }
        initialized_ = made;
        lost_ = false;
        statesDirty_ = true;
        return made;
    }
    case NoticeFinalize:
        Finalize();
        return true;
    case NoticeLost:
        if (initialized_) {
            ReleaseBuffers();
            lost_ = true;
        }
        return true;
    case NoticeReset:
        if (initialized_) {
            ReleaseBuffers();
            const bool made = MakeBuffers();
            EmptyBatch();
            ForgetBound();
            if (!made) Finalize();
        }
        lost_ = false;
        return true;
    case NoticeBeginScene:
        return true;
    case NoticeEndScene:
        if (initialized_) {
            Flush();
            statesDirty_ = true;
        }
        return true;
    }
    return true;
}

bool Canvas2D::MakeBuffers() {
    const std::uint32_t usage = UsageDynamic | UsageWriteOnly;
    GraphicsLayer* g = Graphics();
    if (!g) return false;
    vertexBuffer_ = g->CreateVertexBuffer(vertexCache_ * kVertexBytes, usage, FvfScreenColorTex1);
    indexBuffer_ = g->CreateIndexBuffer(vertexCache_ * kIndexBytes, usage);
    // Every batch is quads from vertex 0 on, so its indices are always the same: they
    // are written once here, for as many quads as a batch can hold, and never sent again.
    void* data = nullptr;
    if (vertexBuffer_ != NoBuffer && indexBuffer_ != NoBuffer &&
        g->LockBuffer(indexBuffer_, 0, 0, LockDiscard, data) && data) {
        auto* index = static_cast<std::uint16_t*>(data);
        for (int q = 0; q < vertexCache_ / kIndicesPerQuad; ++q, index += kIndicesPerQuad) {
            const auto v = static_cast<std::uint16_t>(q * kVerticesPerQuad);
            const std::uint16_t quad[kIndicesPerQuad] = {v,
                                                         static_cast<std::uint16_t>(v + 1),
                                                         static_cast<std::uint16_t>(v + 3),
                                                         static_cast<std::uint16_t>(v + 1),
                                                         static_cast<std::uint16_t>(v + 2),
                                                         static_cast<std::uint16_t>(v + 3)};
            std::memcpy(index, quad, sizeof quad);
        }
        if (g->UnlockBuffer(indexBuffer_)) return true;
    }
    ReleaseBuffers();
    return false;
}

void Canvas2D::ReleaseBuffers() {
    CloseBatch();
    // A canvas that has left its device leaves the buffers to that device's layer.
    if (GraphicsLayer* g = Graphics()) {
        if (vertexBuffer_ != NoBuffer) g->ReleaseBuffer(vertexBuffer_);
        if (indexBuffer_ != NoBuffer) g->ReleaseBuffer(indexBuffer_);
    }
    vertexBuffer_ = NoBuffer;
    indexBuffer_ = NoBuffer;
}

void Canvas2D::Finalize() {
    ReleaseBuffers();
    std::vector<ScreenVertex>().swap(dropped_);
    EmptyBatch();
    ForgetBound();
    device_ = nullptr;
    initialized_ = false;
    lost_ = false;
}

// ---------------------------------------------------------------------------
// Batching
// ---------------------------------------------------------------------------

void Canvas2D::EmptyBatch() {
    CloseBatch();
    vertexCount_ = 0;
    indexCount_ = 0;
    primitiveCount_ = 0;
    kind_ = PrimitiveKind::None;
}

void Canvas2D::ForgetBound() {
    boundPicture_ = nullptr;
    boundTexture_ = -2;
    appliedEffect_ = 0xFFFFFFFFu;
}

void Canvas2D::OpenBatch() {
    if (batch_) return;
    // The whole buffer, its old contents given up: every vertex of the batch is written.
    // A batch that cannot have it (the device is lost, or the lock failed) goes on all
    // the same, into an array of the canvas's own, and is dropped at its flush.
    GraphicsLayer* g = Graphics();
    void* data = nullptr;
    const bool locked =
        !lost_ && g &&
        g->LockBuffer(vertexBuffer_, 0, vertexCache_ * kVertexBytes, LockDiscard, data) && data;
    batch_ = locked ? static_cast<ScreenVertex*>(data) : dropped_.data();
}

bool Canvas2D::CloseBatch() {
    const bool locked = batch_ && batch_ != dropped_.data();
    batch_ = nullptr;
    GraphicsLayer* g = Graphics();
    return locked && g && g->UnlockBuffer(vertexBuffer_);
}

void Canvas2D::Flush() {
    // The batch's vertices are already in the vertex buffer: it is unlocked, and drawn
    // when that worked. A batch that never had the buffer is dropped.
    const bool unlocked = CloseBatch();
    GraphicsLayer* layer = initialized_ ? Graphics() : nullptr;
    if (layer && unlocked && !lost_ && vertexCount_ > 0 && primitiveCount_ > 0 &&
        kind_ == PrimitiveKind::Triangles) {
        GraphicsLayer& g = *layer;
        // Each step only when the one before worked; a failed batch is dropped quietly.
        bool ok = g.SetStreamSource(0, vertexBuffer_, kVertexBytes);
        ok = ok && g.SetIndices(indexBuffer_);
        ok = ok && g.SetNoVertexShader();
        ok = ok && g.SetFvf(FvfScreenColorTex1);
        if (ok) {
            g.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, vertexCount_, 0,
                                   primitiveCount_);
        }
    }
    EmptyBatch();
}

void Canvas2D::PrepareBatch(PrimitiveKind kind, int vertices, int indices, Image* picture,
                            int textureIndex, std::uint32_t effect) {
    if (statesDirty_) ResetStates();

    if (vertexCount_ + vertices > vertexCache_ || indexCount_ + indices > vertexCache_ ||
        (kind_ != PrimitiveKind::None && kind_ != kind)) {
        Flush();
    }

    if (effect == 0xFFFFFFFFu || effect != appliedEffect_) {
        Flush();
        ApplyEffect(effect);
        appliedEffect_ = effect;
    }

    if (boundTexture_ == -2 || picture != boundPicture_ || textureIndex != boundTexture_) {
        Flush();
        if (picture && textureIndex >= 0) {
            BindPictureTexture(picture, textureIndex);
        } else {
            Graphics()->SetTexture(0, NoTexture);
        }
        boundPicture_ = picture;
        boundTexture_ = textureIndex;
    }

    kind_ = kind;
}

void Canvas2D::AppendQuad(Image* picture, int textureIndex, const Quad& corners,
                          const Quad& texCoords, const QuadColors& colors, std::uint32_t effect) {
    if (!initialized_ || !Graphics()) return;
    PrepareBatch(PrimitiveKind::Triangles, kVerticesPerQuad, kIndicesPerQuad, picture, textureIndex,
                 effect);

    FloatLanes xs;
    FloatLanes ys;
    std::uint32_t deviceColors[4];
    for (std::size_t i = 0; i < 4; ++i) {
        xs[i] = corners[i].x;
        ys[i] = corners[i].y;
        deviceColors[i] = DeviceColorFromPacked(colors[i]);
    }
    // After PrepareBatch the batch has room for this quad.
    if (!initialized_) return;
    OpenBatch();
    QuadWriter writer = Writer();
    writer.Put(xs, ys, texCoords, deviceColors);
    QuadsWritten(1);
}

int Canvas2D::BeginQuads(Image* picture, int textureIndex, std::uint32_t effect) {
    if (!initialized_ || !Graphics()) return 0;
    PrepareBatch(PrimitiveKind::Triangles, kVerticesPerQuad, kIndicesPerQuad, picture, textureIndex,
                 effect);
    if (!initialized_) return 0;
    OpenBatch();
    return std::min((vertexCache_ - vertexCount_) / kVerticesPerQuad,
                    (vertexCache_ - indexCount_) / kIndicesPerQuad);
}

// ---------------------------------------------------------------------------
// States and effects
// ---------------------------------------------------------------------------

void Canvas2D::ResetStates() {
    EmptyBatch();
    ForgetBound();

    GraphicsLayer& g = *Graphics();
    g.SetRenderState(RenderState::Lighting, 0);
    g.SetRenderState(RenderState::CullMode, CullNone);
    g.SetRenderState(RenderState::ZEnable, ZbFalse);
    g.SetRenderState(RenderState::FogEnable, 0);
    g.SetRenderState(RenderState::AlphaFunc, CmpGreaterEqual);
    g.SetRenderState(RenderState::AlphaRef, 1);
    g.SetRenderState(RenderState::AlphaTestEnable, 0);

    for (int stage = 0; stage < MaxTextureStages; ++stage) {
        g.SetTextureStageState(stage, TextureStageState::TexCoordIndex, 0);
        g.SetTextureStageState(stage, TextureStageState::TextureTransformFlags, 0);
        g.SetTexture(stage, NoTexture);
        g.SetTextureStageState(stage, TextureStageState::ColorArg1, TaTexture);
        g.SetTextureStageState(stage, TextureStageState::AlphaArg1, TaTexture);
        g.SetTextureStageState(stage, TextureStageState::ColorArg2, TaDiffuse);
        g.SetTextureStageState(stage, TextureStageState::AlphaArg2, TaDiffuse);
    }
    colorArg2IsFactor_ = false;

    g.SetRenderState(RenderState::DitherEnable, dithering_ ? 1u : 0u);
    ApplyFilter();
    statesDirty_ = false;
}

void Canvas2D::ApplyFilter() {
    const std::uint32_t filter = antialias_ ? FilterLinear : FilterPoint;
    GraphicsLayer* g = Graphics();
    g->SetSamplerState(0, SamplerState::MagFilter, filter);
    g->SetSamplerState(0, SamplerState::MinFilter, filter);
}

bool Canvas2D::ClearTexelsLeaveTarget(std::uint32_t effect) const {
    const std::uint32_t s = effect & 0xFFu;
    const std::uint32_t d = (effect >> 8) & 0xFFu;
    const std::uint32_t o = (effect >> 16) & 0xFFu;
    if (s == 1 && d == 0 && o == 0) return false; // opaque: no blend, no alpha test
    // Dot3 writes its dot product to alpha as well, whatever the texel's alpha.
    if (effect == EffectDot3) return false;
    // The alpha test passes 8-bit alpha >= 1 only; every other operation takes alpha
    // from texture x diffuse.
    if (alphaTesting_) return true;
    Blend src = BlendSrcAlpha;
    Blend dest = BlendInvSrcAlpha;
    BlendOpValue op = BlendOpAdd;
    if (IsSpecialEffect(effect)) {
        src = kSpecialEffects[effect - EffectAdd2x].src;
        dest = kSpecialEffects[effect - EffectAdd2x].dest;
    } else if (s < kFactorCount && d < kFactorCount && o < kOpCount) {
        src = kBlendFactors[s];
        dest = kBlendFactors[d];
        op = kBlendOps[o];
    }
    return (src == BlendSrcAlpha || src == BlendSrcAlphaSat) &&
           (dest == BlendOne || dest == BlendInvSrcAlpha) &&
           (op == BlendOpAdd || op == BlendOpRevSubtract);
}

void Canvas2D::ApplyEffect(std::uint32_t effect) {
    GraphicsLayer& g = *Graphics();
    const std::uint32_t s = effect & 0xFFu;
    const std::uint32_t d = (effect >> 8) & 0xFFu;
    const std::uint32_t o = (effect >> 16) & 0xFFu;

    const bool opaque = s == 1 && d == 0 && o == 0;
    g.SetRenderState(RenderState::AlphaBlendEnable, opaque ? 0u : 1u);
    if (alphaTesting_) g.SetRenderState(RenderState::AlphaTestEnable, opaque ? 0u : 1u);

    // Stage 0's second colour argument goes back to the vertex colour once the dot3
    // effect is over, so later quads of the frame are tinted by their own colour.
    if (effect != EffectDot3 && colorArg2IsFactor_) {
        g.SetTextureStageState(0, TextureStageState::ColorArg2, TaDiffuse);
        colorArg2IsFactor_ = false;
    }

    if (IsSpecialEffect(effect)) {
        const SpecialEffect& special = kSpecialEffects[effect - EffectAdd2x];
        g.SetRenderState(RenderState::SrcBlend, special.src);
        g.SetRenderState(RenderState::DestBlend, special.dest);
        g.SetRenderState(RenderState::BlendOp, BlendOpAdd);
        g.SetTextureStageState(0, TextureStageState::ColorOp, special.colorOp);
        g.SetTextureStageState(0, TextureStageState::AlphaOp, TopModulate);
        if (effect == EffectDot3) {
            g.SetRenderState(RenderState::TextureFactor, Dot3TextureFactor);
            g.SetTextureStageState(0, TextureStageState::ColorArg2, TaTFactor);
            colorArg2IsFactor_ = true;
        }
        return;
    }

    if (!opaque) {
        if (s < kFactorCount && d < kFactorCount && o < kOpCount) {
            g.SetRenderState(RenderState::SrcBlend, kBlendFactors[s]);
            g.SetRenderState(RenderState::DestBlend, kBlendFactors[d]);
            g.SetRenderState(RenderState::BlendOp, kBlendOps[o]);
        } else {
            // Indices with no meaning blend as ordinary alpha blending.
            g.SetRenderState(RenderState::SrcBlend, BlendSrcAlpha);
            g.SetRenderState(RenderState::DestBlend, BlendInvSrcAlpha);
            g.SetRenderState(RenderState::BlendOp, BlendOpAdd);
        }
    }
    g.SetTextureStageState(0, TextureStageState::ColorOp, TopModulate);
    g.SetTextureStageState(0, TextureStageState::AlphaOp, TopModulate);
}

} // namespace pyrelume
