// GraphicsLayer: the one seam between the renderer's logic and a graphics API.
//
// The render device, the pictures and the sprite canvas talk to the GPU only through
// this interface. Its shape follows a classic fixed-function device: an adapter with a
// list of display modes, a device made from presentation parameters, managed textures
// that are locked and unlocked, dynamic vertex and index buffers locked with discard,
// render, texture-stage and sampler states, clear, begin/end of scene, indexed draws,
// present, and a status that can report a lost device.
//
// Implementations: GlGraphics (OpenGL 3.3 core in an SDL window, also with no display
// through SDL's offscreen driver) and RecordingGraphics (for tests: remembers every
// call and can be told to fail). Both keep the rules written once in GraphicsContract
// (argument checks, limits, defaults, what a reset restores). Nothing above this
// header includes SDL or GL.
//
// Numbering: formats, states and their values use the numbering of the fixed-function
// device this renderer was first written for, so that state values can be stored,
// compared and logged as plain 32-bit words.
#pragma once

#include "base/Colors.h"

#include <cstdint>
#include <string>

namespace pyrelume {

// ---------------------------------------------------------------------------
// Formats
// ---------------------------------------------------------------------------

// Surface and texture formats. Channel names run from the most significant bits down:
// A8R8G8B8 is a 32-bit little-endian word with blue in bits 0-7 and alpha in 24-31.
// R3G3B2 and A8R3G3B2 keep blue in the lowest 3 bits, green in the next 3 and red in
// the top 2 bits of the low byte.
enum class Format : std::uint32_t {
    Unknown = 0,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    R3G3B2 = 27,
    A8 = 28,
    A8R3G3B2 = 29,
    X4R4G4B4 = 30,
    D16 = 80,
    D32 = 71,
    D15S1 = 73,
    D24S8 = 75,
    D24X8 = 77,
    D24X4S4 = 79,
};

// Bytes per texel of a colour format, 0 for Unknown and depth formats.
constexpr int FormatBytesPerPixel(Format format) {
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
        return 4;
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::A8R3G3B2:
    case Format::X4R4G4B4:
        return 2;
    case Format::R3G3B2:
    case Format::A8:
        return 1;
    default:
        return 0;
    }
}

constexpr bool IsDepthFormat(Format format) {
    switch (format) {
    case Format::D16:
    case Format::D32:
    case Format::D15S1:
    case Format::D24S8:
    case Format::D24X8:
    case Format::D24X4S4:
        return true;
    default:
        return false;
    }
}

struct DisplayMode {
    int width = 0;
    int height = 0;
    int refreshHz = 0; // 0: unknown / the adapter's default
    Format format = Format::Unknown;
};

// ---------------------------------------------------------------------------
// Device creation, presentation and status
// ---------------------------------------------------------------------------

struct PresentParams {
    int backBufferWidth = 0;
    int backBufferHeight = 0;
    Format backBufferFormat = Format::Unknown;
    bool windowed = true;
    bool vsync = false;                   // false: present immediately
    bool depthBuffer = false;             // make a depth(-stencil) buffer
    Format depthFormat = Format::Unknown; // with depthBuffer
    int refreshHz = 0;                    // full screen only; 0: any
    void* window = nullptr;               // null: the window the layer was made for
};

enum class VertexProcessing { Hardware, Software };

// Result of presenting, of the status query and of a reset.
enum class DeviceStatus {
    Ok,
    DeviceLost,          // the device cannot draw now; wait for DeviceNotReset
    DeviceNotReset,      // the device may be reset now
    DriverInternalError, // reset it; if that fails, give it up
    Failed,              // any other failure
};

// ---------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------

enum class RenderState : std::uint32_t {
    ZEnable = 7,          // ZBuffer value
    CullMode = 22,        // Cull value
    DitherEnable = 26,    // 0 / 1
    AlphaTestEnable = 15, // 0 / 1
    AlphaRef = 24,        // 0..255
    AlphaFunc = 25,       // Compare value
    AlphaBlendEnable = 27,
    FogEnable = 28,
    SpecularEnable = 29,
    SrcBlend = 19,      // Blend value
    DestBlend = 20,     // Blend value
    BlendOp = 171,      // BlendOp value
    TextureFactor = 60, // device colour (A8R8G8B8 word) used by TextureArg::TFactor
    Lighting = 137,
    AntialiasedLineEnable = 176,
};

enum ZBuffer : std::uint32_t { ZbFalse = 0, ZbTrue = 1 };
enum Cull : std::uint32_t { CullNone = 1, CullCw = 2, CullCcw = 3 };
enum Compare : std::uint32_t {
    CmpNever = 1,
    CmpLess = 2,
    CmpEqual = 3,
    CmpLessEqual = 4,
    CmpGreater = 5,
    CmpNotEqual = 6,
    CmpGreaterEqual = 7,
    CmpAlways = 8,
};
enum Blend : std::uint32_t {
    BlendZero = 1,
    BlendOne = 2,
    BlendSrcColor = 3,
    BlendInvSrcColor = 4,
    BlendSrcAlpha = 5,
    BlendInvSrcAlpha = 6,
    BlendDestAlpha = 7,
    BlendInvDestAlpha = 8,
    BlendDestColor = 9,
    BlendInvDestColor = 10,
    BlendSrcAlphaSat = 11, // min(src alpha, 1 - dest alpha) for colour, 1 for alpha
};
enum BlendOpValue : std::uint32_t {
    BlendOpAdd = 1,
    BlendOpSubtract = 2,    // source - destination
    BlendOpRevSubtract = 3, // destination - source
    BlendOpMin = 4,
    BlendOpMax = 5,
};

// Per texture stage; stages 0..MaxTextureStages-1. Only stage 0 takes part in drawing
// (the renderer draws with one texture); the others are remembered.
enum class TextureStageState : std::uint32_t {
    ColorOp = 1,   // TextureOp
    ColorArg1 = 2, // TextureArg
    ColorArg2 = 3,
    AlphaOp = 4,
    AlphaArg1 = 5,
    AlphaArg2 = 6,
    TexCoordIndex = 11,
    TextureTransformFlags = 24, // 0: disabled (the only value drawn)
};

enum TextureOp : std::uint32_t {
    TopDisable = 1,
    TopSelectArg1 = 2,
    TopSelectArg2 = 3,
    TopModulate = 4,
    TopModulate2x = 5, // arg1 x arg2 x 2, saturated
    TopModulate4x = 6, // arg1 x arg2 x 4, saturated
    TopAdd = 7,
    TopDotProduct3 = 24, // signed dot of arg1 and arg2 (each mapped 0..1 -> -1..1), to all channels
    TopMultiplyAdd = 25, // current (stage 0: vertex colour) + arg1 x arg2
};

enum TextureArg : std::uint32_t {
    TaDiffuse = 0, // vertex colour
    TaCurrent = 1, // stage 0: the vertex colour
    TaTexture = 2,
    TaTFactor = 3, // RenderState::TextureFactor
};

enum class SamplerState : std::uint32_t {
    AddressU = 1, // TextureAddress
    AddressV = 2,
    MagFilter = 5, // TextureFilter
    MinFilter = 6,
    MipFilter = 7,
};

enum TextureAddress : std::uint32_t { AddressWrap = 1, AddressMirror = 2, AddressClamp = 3 };
enum TextureFilter : std::uint32_t { FilterNone = 0, FilterPoint = 1, FilterLinear = 2 };

constexpr int MaxTextureStages = 8;

// The values every state has when a device is made (or reset), before anyone sets it.
constexpr std::uint32_t DefaultRenderStateValue(RenderState state, bool depthBuffer) {
    switch (state) {
    case RenderState::ZEnable:
        return depthBuffer ? ZbTrue : ZbFalse;
    case RenderState::CullMode:
        return CullCcw;
    case RenderState::AlphaFunc:
        return CmpAlways;
    case RenderState::SrcBlend:
        return BlendOne;
    case RenderState::DestBlend:
        return BlendZero;
    case RenderState::BlendOp:
        return BlendOpAdd;
    case RenderState::TextureFactor:
        return 0xFFFFFFFFu;
    case RenderState::Lighting:
        return 1;
    default:
        return 0;
    }
}

constexpr std::uint32_t DefaultTextureStageValue(int stage, TextureStageState state) {
    switch (state) {
    case TextureStageState::ColorOp:
        return stage == 0 ? TopModulate : TopDisable;
    case TextureStageState::AlphaOp:
        return stage == 0 ? TopSelectArg1 : TopDisable;
    case TextureStageState::ColorArg1:
    case TextureStageState::AlphaArg1:
        return TaTexture;
    case TextureStageState::ColorArg2:
    case TextureStageState::AlphaArg2:
        return TaCurrent;
    case TextureStageState::TexCoordIndex:
        return static_cast<std::uint32_t>(stage);
    default:
        return 0;
    }
}

constexpr std::uint32_t DefaultSamplerValue(SamplerState state) {
    switch (state) {
    case SamplerState::AddressU:
    case SamplerState::AddressV:
        return AddressWrap;
    case SamplerState::MagFilter:
    case SamplerState::MinFilter:
        return FilterPoint;
    default:
        return FilterNone;
    }
}

// ---------------------------------------------------------------------------
// Resources
// ---------------------------------------------------------------------------

// Handles; 0 is "none". A handle is valid from its creation to its release and is not
// reused for another resource while the layer lives.
using TextureId = std::uint32_t;
using BufferId = std::uint32_t;
constexpr TextureId NoTexture = 0;
constexpr BufferId NoBuffer = 0;

enum Usage : std::uint32_t {
    UsageNone = 0,
    UsageWriteOnly = 0x8,
    UsageDynamic = 0x200,
    UsageAutoGenMipMap = 0x400, // texture: the layer generates the mip chain on unlock
};

enum LockFlags : std::uint32_t {
    LockNone = 0,
    LockReadOnly = 0x10,
    LockNoOverwrite = 0x1000,
    LockDiscard = 0x2000, // buffer: the old contents may be thrown away
};

// A locked texture level: the first row's address and the row pitch in bytes. Rows
// are stored top row first in the texture's format (FormatBytesPerPixel per texel).
struct LockedRect {
    void* bits = nullptr;
    int pitch = 0;
};

struct TextureRect {
    int left = 0;
    int top = 0;
    int right = 0; // exclusive
    int bottom = 0;
};

enum class PrimitiveType : std::uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

// The one vertex layout the layer draws: 28 bytes, pre-transformed screen position
// (x, y in back-buffer pixels with pixel centres on integers, z, reciprocal w), a device
// colour (A8R8G8B8 word) and one texture coordinate pair. A quad that covers pixels
// 0..w-1 therefore runs from x = -0.5 to x = w - 0.5; a layer whose API puts centres
// on half-integers (OpenGL) adds the half pixel back.
constexpr std::uint32_t FvfScreenColorTex1 = 0x144;
struct ScreenVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float rhw = 1.0f;
    std::uint32_t color = 0;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(ScreenVertex) == 28);

enum ClearFlags : std::uint32_t { ClearTarget = 1, ClearZBuffer = 2, ClearStencil = 4 };

// ---------------------------------------------------------------------------
// The interface
// ---------------------------------------------------------------------------

class GraphicsLayer {
public:
    virtual ~GraphicsLayer() = default;

    // Short name for messages ("OpenGL", "recording").
    virtual const char* Name() const = 0;
    // The reason for the last failure, or "" (one line, for tools and logs).
    virtual const char* LastError() const = 0;
    // The renderer behind the device as its driver names it ("llvmpipe (LLVM 15.0.6,
    // 256 bits)", "AMD Radeon RX 6600 ..."); empty without a device or where the layer
    // cannot tell.
    virtual std::string RendererName() const { return {}; }

    // --- Adapter (exists before and without a device) ---
    // Opens the API and the adapter; false when the API is unavailable. Opening twice
    // is false. CloseAdapter releases the device first when one exists.
    virtual bool OpenAdapter() = 0;
    virtual void CloseAdapter() = 0;
    virtual bool IsAdapterOpen() const = 0;
    // The adapter's display modes in their listed order.
    virtual int DisplayModeCount() const = 0;
    virtual bool GetDisplayMode(int index, DisplayMode& mode) const = 0;
    // Format of the desktop (used for windowed back buffers).
    virtual Format CurrentDisplayFormat() const = 0;
    // Whether a texture of `textureFormat` with `usage` can be made while the display
    // runs in `displayFormat`.
    virtual bool CheckTextureFormat(Format displayFormat, Format textureFormat,
                                    std::uint32_t usage) const = 0;
    // Whether `depthFormat` can serve as depth-stencil surface with `displayFormat`.
    virtual bool CheckDepthFormat(Format displayFormat, Format depthFormat) const = 0;
    // Largest width or height of one texture, and the most bytes that all textures
    // together may take (input from files is checked against these before creation).
    virtual int MaxTextureSize() const = 0;
    virtual std::int64_t MaxTextureMemory() const = 0;

    // --- Device ---
    virtual bool CreateDevice(const PresentParams& params, VertexProcessing processing) = 0;
    virtual void ReleaseDevice() = 0;
    virtual bool HasDevice() const = 0;
    // Reads the device's capabilities; false when they cannot be read.
    virtual bool ReadCaps() = 0;
    // Every state back to its default, nothing bound, no scene; textures stay.
    virtual DeviceStatus Reset(const PresentParams& params) = 0;
    virtual DeviceStatus TestCooperativeLevel() = 0;
    // Shows the whole back buffer in the window.
    virtual DeviceStatus Present() = 0;

    // --- Frame ---
    // `color` is a device colour (A8R8G8B8 word).
    virtual bool Clear(std::uint32_t flags, std::uint32_t color, float z,
                       std::uint32_t stencil) = 0;
    virtual bool BeginScene() = 0;
    virtual bool EndScene() = 0;

    // --- States ---
    virtual bool SetRenderState(RenderState state, std::uint32_t value) = 0;
    virtual bool GetRenderState(RenderState state, std::uint32_t& value) const = 0;
    virtual bool SetTextureStageState(int stage, TextureStageState state, std::uint32_t value) = 0;
    virtual bool GetTextureStageState(int stage, TextureStageState state,
                                      std::uint32_t& value) const = 0;
    virtual bool SetSamplerState(int sampler, SamplerState state, std::uint32_t value) = 0;
    virtual bool GetSamplerState(int sampler, SamplerState state, std::uint32_t& value) const = 0;

    // --- Textures (managed: they survive a reset of the device) ---
    // levels: 1, or 0 for a full chain. Returns NoTexture on failure.
    virtual TextureId CreateTexture(int width, int height, int levels, std::uint32_t usage,
                                    Format format) = 0;
    virtual void ReleaseTexture(TextureId texture) = 0;
    // Locks level 0 (or a rectangle of it; null: all). flags: LockReadOnly or LockNone.
    virtual bool LockTexture(TextureId texture, const TextureRect* rect, std::uint32_t flags,
                             LockedRect& locked) = 0;
    virtual bool UnlockTexture(TextureId texture) = 0;
    // NoTexture unbinds the stage.
    virtual bool SetTexture(int stage, TextureId texture) = 0;

    // --- Dynamic buffers (released before a reset, made again after it) ---
    virtual BufferId CreateVertexBuffer(int sizeBytes, std::uint32_t usage, std::uint32_t fvf) = 0;
    // 16-bit indices.
    virtual BufferId CreateIndexBuffer(int sizeBytes, std::uint32_t usage) = 0;
    virtual void ReleaseBuffer(BufferId buffer) = 0;
    virtual bool LockBuffer(BufferId buffer, int offsetBytes, int sizeBytes, std::uint32_t flags,
                            void*& data) = 0;
    virtual bool UnlockBuffer(BufferId buffer) = 0;

    // --- Drawing ---
    virtual bool SetStreamSource(int stream, BufferId vertexBuffer, int strideBytes) = 0;
    virtual bool SetIndices(BufferId indexBuffer) = 0;
    // Fixed-function vertex processing only: clears any vertex shader.
    virtual bool SetNoVertexShader() = 0;
    virtual bool SetFvf(std::uint32_t fvf) = 0;
    virtual bool DrawIndexedPrimitive(PrimitiveType type, int baseVertex, int minIndex,
                                      int numVertices, int startIndex, int primitiveCount) = 0;

    // --- Read-back (tests and the capture tool) ---
    // Copies the back buffer, top row first, as A8R8G8B8 words into `pixels`, which
    // holds `widthPx` x `heightPx` words (the back buffer's size). False when the layer
    // cannot read back or the size differs.
    virtual bool ReadBackBuffer(std::uint32_t* pixels, int widthPx, int heightPx) = 0;
};

} // namespace pyrelume
