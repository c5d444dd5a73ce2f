// RecordingGraphics: a graphics layer with no GPU, for tests and tools.
//
// It keeps every resource in memory, remembers every state set (the current value and
// the order of the calls), copies the vertices and indices of every draw together with
// the states in force, and counts frames. Its faults make it fail the way a real device
// can: no adapter, no device, lost device, failed reset, a texture format the adapter
// lacks, buffers that cannot be made or locked. It refuses what GlGraphics refuses:
// both keep the rules of GraphicsContract.
#pragma once

#include "render/GraphicsContract.h"
#include "render/GraphicsLayer.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pyrelume {

class RecordingGraphics final : public GraphicsLayer {
public:
    // One state call, in call order.
    struct StateCall {
        enum class Kind { Render, TextureStage, Sampler };
        Kind kind = Kind::Render;
        int index = 0;           // stage or sampler; 0 for render states
        std::uint32_t state = 0; // the state's numeric value
        std::uint32_t value = 0;
    };

    struct DrawRecord {
        PrimitiveType type = PrimitiveType::TriangleList;
        int baseVertex = 0;
        int minIndex = 0;
        int numVertices = 0;
        int startIndex = 0;
        int primitiveCount = 0;
        TextureId texture = NoTexture; // bound to stage 0
        // Copies of what the draw read: vertices [0, numVertices) of the stream (when
        // its stride is 28 bytes) and the indices it used.
        std::vector<ScreenVertex> vertices;
        std::vector<std::uint16_t> indices;
        // The states in force (fixed tables, copied without allocating).
        RenderStateValues renderStates;
        StageStateValues stage0;
        SamplerStateValues sampler0;
    };

    struct TextureRecord : TextureBytes {
        std::uint32_t usage = 0;
        int unlocks = 0; // completed write locks
    };

    struct BufferRecord : BufferBytes {
        std::uint32_t usage = 0;
        std::uint32_t fvf = 0;
    };

    RecordingGraphics();

    // --- What the adapter offers (set freely between calls) ---
    std::vector<DisplayMode> modes; // default: 640x480, 800x600, 1024x768 in 32 and 16 bits
    Format displayFormat = Format::X8R8G8B8;
    std::set<Format> missingTextureFormats; // CheckTextureFormat answers false for these
    std::set<Format> depthFormats;          // accepted depth formats (default: all)
    int maxTextureSize = 4096;
    // What RendererName says while a device exists ("" like a layer that cannot tell).
    std::string rendererName;
    std::int64_t maxTextureMemory = std::int64_t{256} << 20;

    // --- Faults to inject (set freely between calls) ---
    struct Faults {
        bool openAdapter = false;
        bool hardwareDevice = false; // CreateDevice with VertexProcessing::Hardware
        bool softwareDevice = false; // CreateDevice with VertexProcessing::Software
        bool caps = false;
        bool clear = false;
        bool beginScene = false;
        bool endScene = false; // the scene ends, but the call reports failure
        bool reset = false;
        bool createTexture = false;
        int createTextureAfter = -1; // >= 0: that many more creations succeed, then fail
        bool lockTexture = false;
        bool createBuffer = false;
        bool lockBuffer = false;
        bool draw = false;
    } faults;

    // Device loss: LoseDevice makes Present and TestCooperativeLevel report DeviceLost;
    // after AllowReset, TestCooperativeLevel reports DeviceNotReset and a Reset ends the
    // loss. InternalErrorOnNextPresent makes one Present report a driver error.
    void LoseDevice();
    void AllowReset();
    void InternalErrorOnNextPresent();
    bool IsLost() const { return lost_; }

    // --- Records (ClearRecords forgets them) ---
    int adapterOpens = 0;
    int deviceCreations = 0;
    int deviceReleases = 0;
    int capsReads = 0;
    int clears = 0;
    int beginScenes = 0;
    int endScenes = 0;
    int presents = 0;
    int resets = 0;
    std::uint32_t lastClearFlags = 0;
    std::uint32_t lastClearColor = 0;
    PresentParams lastParams;
    VertexProcessing lastProcessing = VertexProcessing::Hardware;
    std::vector<StateCall> stateCalls;
    std::vector<DrawRecord> draws;
    // False: draws are checked and counted, but their vertices, indices and states are
    // not copied (long runs that only count).
    bool keepDrawContents = true;
    bool InScene() const { return states_.inScene; }

    // Forgets the recorded calls and draws (not the resources or current states).
    void ClearRecords();
    int DrawCallCount() const { return static_cast<int>(draws.size()); }
    // Current value of a state, or `fallback` when it was never set.
    std::uint32_t RenderStateValue(RenderState state, std::uint32_t fallback = 0) const;
    std::uint32_t StageStateValue(int stage, TextureStageState state,
                                  std::uint32_t fallback = 0) const;
    std::uint32_t SamplerStateValue(int sampler, SamplerState state,
                                    std::uint32_t fallback = 0) const;
    TextureId BoundTexture(int stage) const;
    // Null when the handle is not a live texture / buffer.
    const TextureRecord* FindTexture(TextureId texture) const;
    const BufferRecord* FindBuffer(BufferId buffer) const;
    int LiveTextureCount() const { return static_cast<int>(textures_.size()); }
    int LiveBufferCount() const { return static_cast<int>(buffers_.size()); }

    // --- GraphicsLayer ---
    const char* Name() const override { return "recording"; }
    const char* LastError() const override { return lastError_.c_str(); }
    std::string RendererName() const override { return HasDevice() ? rendererName : std::string(); }
    bool OpenAdapter() override;
    void CloseAdapter() override;
    bool IsAdapterOpen() const override { return adapterOpen_; }
    int DisplayModeCount() const override;
    bool GetDisplayMode(int index, DisplayMode& mode) const override;
    Format CurrentDisplayFormat() const override { return displayFormat; }
    bool CheckTextureFormat(Format displayFormat, Format textureFormat,
                            std::uint32_t usage) const override;
    bool CheckDepthFormat(Format displayFormat, Format depthFormat) const override;
    int MaxTextureSize() const override { return maxTextureSize; }
    std::int64_t MaxTextureMemory() const override { return maxTextureMemory; }
    bool CreateDevice(const PresentParams& params, VertexProcessing processing) override;
    void ReleaseDevice() override;
    bool HasDevice() const override { return hasDevice_; }
    bool ReadCaps() override;
    DeviceStatus Reset(const PresentParams& params) override;
    DeviceStatus TestCooperativeLevel() override;
    DeviceStatus Present() override;
    bool Clear(std::uint32_t flags, std::uint32_t color, float z, std::uint32_t stencil) override;
    bool BeginScene() override;
    bool EndScene() override;
    bool SetRenderState(RenderState state, std::uint32_t value) override;
    bool GetRenderState(RenderState state, std::uint32_t& value) const override;
    bool SetTextureStageState(int stage, TextureStageState state, std::uint32_t value) override;
    bool GetTextureStageState(int stage, TextureStageState state,
                              std::uint32_t& value) const override;
    bool SetSamplerState(int sampler, SamplerState state, std::uint32_t value) override;
    bool GetSamplerState(int sampler, SamplerState state, std::uint32_t& value) const override;
    TextureId CreateTexture(int width, int height, int levels, std::uint32_t usage,
                            Format format) override;
    void ReleaseTexture(TextureId texture) override;
    bool LockTexture(TextureId texture, const TextureRect* rect, std::uint32_t flags,
                     LockedRect& locked) override;
    bool UnlockTexture(TextureId texture) override;
    bool SetTexture(int stage, TextureId texture) override;
    BufferId CreateVertexBuffer(int sizeBytes, std::uint32_t usage, std::uint32_t fvf) override;
    BufferId CreateIndexBuffer(int sizeBytes, std::uint32_t usage) override;
    void ReleaseBuffer(BufferId buffer) override;
    bool LockBuffer(BufferId buffer, int offsetBytes, int sizeBytes, std::uint32_t flags,
                    void*& data) override;
    bool UnlockBuffer(BufferId buffer) override;
    bool SetStreamSource(int stream, BufferId vertexBuffer, int strideBytes) override;
    bool SetIndices(BufferId indexBuffer) override;
    bool SetNoVertexShader() override;
    bool SetFvf(std::uint32_t fvf) override;
    bool DrawIndexedPrimitive(PrimitiveType type, int baseVertex, int minIndex, int numVertices,
                              int startIndex, int primitiveCount) override;
    bool ReadBackBuffer(std::uint32_t* pixels, int widthPx, int heightPx) override;

private:
    bool Fail(const char* reason);
    BufferRecord* Buffer(BufferId buffer);

    bool adapterOpen_ = false;
    bool hasDevice_ = false;
    bool lost_ = false;
    bool resetAllowed_ = false;
    bool internalErrorPending_ = false;
    std::uint32_t nextId_ = 1;
    bool depthBuffer_ = false;
    std::map<TextureId, TextureRecord> textures_;
    std::map<BufferId, BufferRecord> buffers_;
    std::int64_t textureBytes_ = 0;
    DeviceStates states_;
    std::string lastError_;
};

} // namespace pyrelume
