// GraphicsContract: the rules every graphics layer keeps, written once.
//
// GlGraphics and RecordingGraphics both check their arguments, keep their states and
// hold the CPU side of their buffers and textures through this module, so that a call
// one layer refuses the other refuses too, with the same reason, and a test passed on
// the recorder promises the same of OpenGL:
// - which states exist, their defaults (GraphicsLayer.h) and what a new device and a
//   Reset leave behind (DeviceStates::Restore);
// - the limits: stages and samplers, texture sizes and memory, buffer and texture
//   lock ranges, the primitives of one draw;
// - the checks of a draw: a scene, both buffers set and unlocked, the vertex format,
//   and every index inside the declared vertex range inside the vertex buffer.
// Each check returns null when the call is allowed, else the reason, which the layer
// keeps as its LastError.
#pragma once

#include "render/GraphicsLayer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace pyrelume {

// ---------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------

inline constexpr RenderState AllRenderStates[] = {
    RenderState::ZEnable,          RenderState::CullMode,  RenderState::DitherEnable,
    RenderState::AlphaTestEnable,  RenderState::AlphaRef,  RenderState::AlphaFunc,
    RenderState::AlphaBlendEnable, RenderState::FogEnable, RenderState::SpecularEnable,
    RenderState::SrcBlend,         RenderState::DestBlend, RenderState::BlendOp,
    RenderState::TextureFactor,    RenderState::Lighting,  RenderState::AntialiasedLineEnable,
};

inline constexpr TextureStageState AllTextureStageStates[] = {
    TextureStageState::ColorOp,       TextureStageState::ColorArg1,
    TextureStageState::ColorArg2,     TextureStageState::AlphaOp,
    TextureStageState::AlphaArg1,     TextureStageState::AlphaArg2,
    TextureStageState::TexCoordIndex, TextureStageState::TextureTransformFlags,
};

inline constexpr SamplerState AllSamplerStates[] = {
    SamplerState::AddressU,  SamplerState::AddressV,  SamplerState::MagFilter,
    SamplerState::MinFilter, SamplerState::MipFilter,
};

// The current values of one family of states, in a fixed table: copying it (as the
// recorder does for every draw) allocates nothing.
template <typename State, const auto& List> class StateValues {
public:
    static constexpr std::size_t Count = std::size(List);

    // The state's place in the table; -1 for a value that names no state.
    static constexpr int Slot(State state) {
        for (std::size_t i = 0; i < Count; ++i)
            if (List[i] == state) return static_cast<int>(i);
        return -1;
    }
    static constexpr bool Known(State state) { return Slot(state) >= 0; }

    // The value of a known state; 0 for an unknown one.
    constexpr std::uint32_t at(State state) const {
        const int i = Slot(state);
        return i < 0 ? 0u : values_[static_cast<std::size_t>(i)];
    }
    // False (nothing kept) for an unknown state.
    constexpr bool Set(State state, std::uint32_t value) {
        const int i = Slot(state);
        if (i < 0) return false;
        values_[static_cast<std::size_t>(i)] = value;
        return true;
    }

    friend constexpr bool operator==(const StateValues&, const StateValues&) = default;

private:
    std::array<std::uint32_t, Count> values_{};
};

using RenderStateValues = StateValues<RenderState, AllRenderStates>;
using StageStateValues = StateValues<TextureStageState, AllTextureStageStates>;
using SamplerStateValues = StateValues<SamplerState, AllSamplerStates>;

// Everything a device holds besides its resources.
struct DeviceStates {
    RenderStateValues render;
    std::array<StageStateValues, MaxTextureStages> stages;
    std::array<SamplerStateValues, MaxTextureStages> samplers;
    std::array<TextureId, MaxTextureStages> textures{};
    BufferId stream = NoBuffer;
    int stride = 0;
    BufferId indices = NoBuffer;
    std::uint32_t fvf = 0;
    bool inScene = false;

    // Every state at its default, nothing bound, no scene begun: a new device, and a
    // device after Reset (the textures themselves stay; the dynamic buffers are the
    // caller's to release before and make again after).
    void Restore(bool depthBuffer);
    // A released resource is no longer bound anywhere.
    void ForgetTexture(TextureId texture);
    void ForgetBuffer(BufferId buffer);

    // What SetRenderState, SetTextureStageState and SetSamplerState keep: null when
    // kept, else the reason (a stage or sampler out of range, a state not known).
    const char* WriteRender(RenderState state, std::uint32_t value);
    const char* WriteStage(int stage, TextureStageState state, std::uint32_t value);
    const char* WriteSampler(int sampler, SamplerState state, std::uint32_t value);
    // What the getters read: false (value untouched) where a write would be refused.
    bool ReadRender(RenderState state, std::uint32_t& value) const;
    bool ReadStage(int stage, TextureStageState state, std::uint32_t& value) const;
    bool ReadSampler(int sampler, SamplerState state, std::uint32_t& value) const;
};

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

// Most primitives one draw may ask for.
inline constexpr int MaxPrimitivesPerDraw = 1 << 20;
// The one vertex layout drawn, FvfScreenColorTex1, is read with this stride.
inline constexpr int ScreenVertexStride = static_cast<int>(sizeof(ScreenVertex));

// Indices one draw of primitiveCount primitives reads; -1 for an unknown type.
int IndexCountOf(PrimitiveType type, int primitiveCount);

// ---------------------------------------------------------------------------
// CPU copies of buffers and textures
// ---------------------------------------------------------------------------

// What a layer keeps of a vertex or index buffer: its bytes and its lock.
struct BufferBytes {
    bool index = false;
    int size = 0;
    std::vector<std::uint8_t> bytes;
    bool locked = false;
    bool discard = false; // the lock was taken with LockDiscard
    int lockOffset = 0;
    int lockSize = 0; // a lock of size 0 takes the rest of the buffer
    // The last index span found inside its vertex range, good until the next lock. The
    // canvas draws its batches from the same fixed indices every frame; scanning them on
    // every draw would cost more than the drawing itself.
    struct CheckedSpan {
        bool valid = false;
        int startIndex = 0;
        int count = 0;
        int minIndex = 0;
        int numVertices = 0;
    };
    mutable CheckedSpan checked;
};

// Level 0 of a texture, top row first, in its format, rows packed (pitch = width x
// bytes per texel), and its lock.
struct TextureBytes {
    int width = 0;
    int height = 0;
    int levels = 0;
    Format format = Format::Unknown;
    int pitch = 0;
    std::vector<std::uint8_t> bytes;
    bool locked = false;
    bool readOnly = false; // the lock was taken with LockReadOnly
    TextureRect lockRect;
};

// Bytes of a texture's level 0.
std::int64_t TextureByteCount(int width, int height, Format format);

// ---------------------------------------------------------------------------
// Checks (null: allowed; else the reason)
// ---------------------------------------------------------------------------

// Back buffer and depth buffer of CreateDevice and Reset; depthFormatOffered is the
// layer's CheckDepthFormat for params.depthFormat.
const char* CheckPresentParams(const PresentParams& params, bool depthFormatOffered);
const char* CheckStage(int stage);
const char* CheckSampler(int sampler);
// Depth and stencil can be cleared only with a depth buffer.
const char* CheckClear(std::uint32_t flags, bool hasDepthBuffer);
// formatOffered: the layer's CheckTextureFormat. bytesInUse: what its live textures
// take; the new one must fit beside them within maxBytes.
const char* CheckTextureRequest(int width, int height, int levels, Format format,
                                bool formatOffered, int maxSize, std::int64_t bytesInUse,
                                std::int64_t maxBytes);
// buffer: the handle's buffer, null when it names none.
const char* CheckStreamSource(int stream, BufferId id, const BufferBytes* buffer);
const char* CheckIndices(BufferId id, const BufferBytes* buffer);
const char* CheckFvf(std::uint32_t fvf);
const char* CheckDraw(const DeviceStates& states, const BufferBytes* vertices,
                      const BufferBytes* indices, PrimitiveType type, int baseVertex, int minIndex,
                      int numVertices, int startIndex, int primitiveCount);

// Locks: check, then take the lock and hand out the address. Unlocks: check, then
// release (what a write lock changed is the layer's to upload).
const char* LockBufferBytes(BufferBytes& buffer, int offsetBytes, int sizeBytes,
                            std::uint32_t flags, void*& data);
const char* UnlockBufferBytes(BufferBytes& buffer);
const char* LockTextureBytes(TextureBytes& texture, const TextureRect* rect, std::uint32_t flags,
                             LockedRect& locked);
const char* UnlockTextureBytes(TextureBytes& texture);

} // namespace pyrelume
