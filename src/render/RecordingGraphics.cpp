// RecordingGraphics: in-memory graphics layer that records what it is asked to do.
#include "render/RecordingGraphics.h"

#include <cstring>

namespace pyrelume {

namespace {

constexpr RenderState kAllRenderStates[] = {
    RenderState::ZEnable,          RenderState::CullMode,  RenderState::DitherEnable,
    RenderState::AlphaTestEnable,  RenderState::AlphaRef,  RenderState::AlphaFunc,
    RenderState::AlphaBlendEnable, RenderState::FogEnable, RenderState::SpecularEnable,
    RenderState::SrcBlend,         RenderState::DestBlend, RenderState::BlendOp,
    RenderState::TextureFactor,    RenderState::Lighting,  RenderState::AntialiasedLineEnable,
};

constexpr TextureStageState kAllStageStates[] = {
    TextureStageState::ColorOp,       TextureStageState::ColorArg1,
    TextureStageState::ColorArg2,     TextureStageState::AlphaOp,
    TextureStageState::AlphaArg1,     TextureStageState::AlphaArg2,
    TextureStageState::TexCoordIndex, TextureStageState::TextureTransformFlags,
};

constexpr SamplerState kAllSamplerStates[] = {
    SamplerState::AddressU,  SamplerState::AddressV,  SamplerState::MagFilter,
    SamplerState::MinFilter, SamplerState::MipFilter,
};

bool IsTextureFormat(Format format) {
    return FormatBytesPerPixel(format) > 0;
}

} // namespace

RecordingGraphics::RecordingGraphics() {
    const int sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}};
    for (Format f : {Format::X8R8G8B8, Format::R5G6B5}) {
        for (const auto& s : sizes)
            modes.push_back({s[0], s[1], 60, f});
    }
    for (Format f :
         {Format::D16, Format::D32, Format::D15S1, Format::D24S8, Format::D24X8, Format::D24X4S4}) {
        depthFormats.insert(f);
    }
}

bool RecordingGraphics::Fail(const char* reason) {
    lastError_ = reason;
    return false;
}

void RecordingGraphics::LoseDevice() {
    lost_ = true;
    resetAllowed_ = false;
}

void RecordingGraphics::AllowReset() {
    resetAllowed_ = true;
}

void RecordingGraphics::InternalErrorOnNextPresent() {
    internalErrorPending_ = true;
}

void RecordingGraphics::ClearRecords() {
    adapterOpens = deviceCreations = deviceReleases = capsReads = 0;
    clears = beginScenes = endScenes = presents = resets = 0;
    stateCalls.clear();
    draws.clear();
}

std::uint32_t RecordingGraphics::RenderStateValue(RenderState state, std::uint32_t fallback) const {
    auto it = renderStates_.find(state);
    return it == renderStates_.end() ? fallback : it->second;
}

std::uint32_t RecordingGraphics::StageStateValue(int stage, TextureStageState state,
                                                 std::uint32_t fallback) const {
    if (stage < 0 || stage >= MaxTextureStages) return fallback;
    auto it = stageStates_[stage].find(state);
    return it == stageStates_[stage].end() ? fallback : it->second;
}

std::uint32_t RecordingGraphics::SamplerStateValue(int sampler, SamplerState state,
                                                   std::uint32_t fallback) const {
    if (sampler < 0 || sampler >= MaxTextureStages) return fallback;
    auto it = samplerStates_[sampler].find(state);
    return it == samplerStates_[sampler].end() ? fallback : it->second;
}

TextureId RecordingGraphics::BoundTexture(int stage) const {
    return stage >= 0 && stage < MaxTextureStages ? boundTextures_[stage] : NoTexture;
}

const RecordingGraphics::TextureRecord* RecordingGraphics::FindTexture(TextureId texture) const {
    auto it = textures_.find(texture);
    return it == textures_.end() ? nullptr : &it->second;
}

const RecordingGraphics::BufferRecord* RecordingGraphics::FindBuffer(BufferId buffer) const {
    auto it = buffers_.find(buffer);
    return it == buffers_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------
// Adapter
// ---------------------------------------------------------------------------

bool RecordingGraphics::OpenAdapter() {
    if (adapterOpen_) return Fail("adapter already open");
    if (failOpenAdapter) return Fail("no graphics API (as told)");
    adapterOpen_ = true;
    ++adapterOpens;
    return true;
}

void RecordingGraphics::CloseAdapter() {
    ReleaseDevice();
    adapterOpen_ = false;
}

int RecordingGraphics::DisplayModeCount() const {
    return adapterOpen_ ? static_cast<int>(modes.size()) : 0;
}

bool RecordingGraphics::GetDisplayMode(int index, DisplayMode& mode) const {
    if (!adapterOpen_ || index < 0 || index >= static_cast<int>(modes.size())) return false;
    mode = modes[static_cast<std::size_t>(index)];
    return true;
}

bool RecordingGraphics::CheckTextureFormat(Format, Format textureFormat, std::uint32_t) const {
    return adapterOpen_ && IsTextureFormat(textureFormat) &&
           missingTextureFormats.count(textureFormat) == 0;
}

bool RecordingGraphics::CheckDepthFormat(Format, Format depthFormat) const {
    return adapterOpen_ && IsDepthFormat(depthFormat) && depthFormats.count(depthFormat) != 0;
}

// ---------------------------------------------------------------------------
// Device
// ---------------------------------------------------------------------------

bool RecordingGraphics::CreateDevice(const PresentParams& params, VertexProcessing processing) {
    lastParams = params;
    lastProcessing = processing;
    if (!adapterOpen_) return Fail("adapter not open");
    if (hasDevice_) return Fail("device already made");
    if (processing == VertexProcessing::Hardware && failHardwareDevice)
        return Fail("hardware device refused (as told)");
    if (processing == VertexProcessing::Software && failSoftwareDevice)
        return Fail("software device refused (as told)");
    if (params.backBufferWidth < 1 || params.backBufferHeight < 1)
        return Fail("back buffer size not positive");
    if (!params.windowed && params.backBufferFormat == Format::Unknown)
        return Fail("no back-buffer format");
    if (params.depthBuffer && !IsDepthFormat(params.depthFormat)) return Fail("no depth format");
    hasDevice_ = true;
    lost_ = false;
    resetAllowed_ = false;
    ++deviceCreations;
    renderStates_.clear();
    for (RenderState s : kAllRenderStates)
        renderStates_[s] = DefaultRenderStateValue(s, params.depthBuffer);
    for (int i = 0; i < MaxTextureStages; ++i) {
        stageStates_[i].clear();
        samplerStates_[i].clear();
        for (TextureStageState s : kAllStageStates)
            stageStates_[i][s] = DefaultTextureStageValue(i, s);
        for (SamplerState s : kAllSamplerStates)
            samplerStates_[i][s] = DefaultSamplerValue(s);
    }
    boundTextures_.fill(NoTexture);
    return true;
}

void RecordingGraphics::ReleaseDevice() {
    if (!hasDevice_) return;
    hasDevice_ = false;
    ++deviceReleases;
    textures_.clear();
    buffers_.clear();
    boundTextures_.fill(NoTexture);
    streamBuffer_ = indexBuffer_ = NoBuffer;
    inScene = false;
}

bool RecordingGraphics::ReadCaps() {
    ++capsReads;
    if (!hasDevice_) return Fail("no device");
    if (failCaps) return Fail("capabilities unreadable (as told)");
    return true;
}

DeviceStatus RecordingGraphics::Reset(const PresentParams& params) {
    ++resets;
    lastParams = params;
    if (!hasDevice_) return DeviceStatus::Failed;
    if (failReset) {
        // A failed reset leaves the device lost until a reset succeeds.
        lastError_ = "reset refused (as told)";
        lost_ = true;
        resetAllowed_ = true;
        return DeviceStatus::Failed;
    }
    if (lost_ && !resetAllowed_) return DeviceStatus::DeviceLost;
    lost_ = false;
    resetAllowed_ = false;
    for (RenderState s : kAllRenderStates)
        renderStates_[s] = DefaultRenderStateValue(s, params.depthBuffer);
    return DeviceStatus::Ok;
}

DeviceStatus RecordingGraphics::TestCooperativeLevel() {
    if (!hasDevice_) return DeviceStatus::Failed;
    if (!lost_) return DeviceStatus::Ok;
    return resetAllowed_ ? DeviceStatus::DeviceNotReset : DeviceStatus::DeviceLost;
}

DeviceStatus RecordingGraphics::Present() {
    if (!hasDevice_) return DeviceStatus::Failed;
    ++presents;
    if (internalErrorPending_) {
        internalErrorPending_ = false;
        return DeviceStatus::DriverInternalError;
    }
    return lost_ ? DeviceStatus::DeviceLost : DeviceStatus::Ok;
}

// ---------------------------------------------------------------------------
// Frame and states
// ---------------------------------------------------------------------------

bool RecordingGraphics::Clear(std::uint32_t flags, std::uint32_t color, float, std::uint32_t) {
    if (!hasDevice_) return Fail("no device");
    if (failClear) return Fail("clear refused (as told)");
    ++clears;
    lastClearFlags = flags;
    lastClearColor = color;
    return true;
}

bool RecordingGraphics::BeginScene() {
    if (!hasDevice_) return Fail("no device");
    if (failBeginScene) return Fail("begin scene refused (as told)");
    if (inScene) return Fail("scene already begun");
    inScene = true;
    ++beginScenes;
    return true;
}

bool RecordingGraphics::EndScene() {
    if (!hasDevice_) return Fail("no device");
    if (!inScene) return Fail("no scene begun");
    inScene = false;
    ++endScenes;
    if (failEndScene) return Fail("end scene refused (as told)");
    return true;
}

bool RecordingGraphics::SetRenderState(RenderState state, std::uint32_t value) {
    if (!hasDevice_) return Fail("no device");
    renderStates_[state] = value;
    stateCalls.push_back({StateCall::Kind::Render, 0, static_cast<std::uint32_t>(state), value});
    return true;
}

bool RecordingGraphics::GetRenderState(RenderState state, std::uint32_t& value) const {
    if (!hasDevice_) return false;
    auto it = renderStates_.find(state);
    if (it == renderStates_.end()) return false;
    value = it->second;
    return true;
}

bool RecordingGraphics::SetTextureStageState(int stage, TextureStageState state,
                                             std::uint32_t value) {
    if (!hasDevice_) return Fail("no device");
    if (stage < 0 || stage >= MaxTextureStages) return Fail("stage out of range");
    stageStates_[stage][state] = value;
    stateCalls.push_back(
        {StateCall::Kind::TextureStage, stage, static_cast<std::uint32_t>(state), value});
    return true;
}

bool RecordingGraphics::SetSamplerState(int sampler, SamplerState state, std::uint32_t value) {
    if (!hasDevice_) return Fail("no device");
    if (sampler < 0 || sampler >= MaxTextureStages) return Fail("sampler out of range");
    samplerStates_[sampler][state] = value;
    stateCalls.push_back(
        {StateCall::Kind::Sampler, sampler, static_cast<std::uint32_t>(state), value});
    return true;
}

// ---------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------

TextureId RecordingGraphics::CreateTexture(int width, int height, int levels, std::uint32_t usage,
                                           Format format) {
    if (!hasDevice_) return Fail("no device"), NoTexture;
    if (failCreateTexture) return Fail("texture refused (as told)"), NoTexture;
    if (failCreateTextureAfter == 0) return Fail("texture refused (as told)"), NoTexture;
    if (failCreateTextureAfter > 0) --failCreateTextureAfter;
    if (!IsTextureFormat(format) || missingTextureFormats.count(format) != 0)
        return Fail("texture format not offered"), NoTexture;
    if (width < 1 || height < 1 || width > maxTextureSize || height > maxTextureSize || levels < 0)
        return Fail("texture size out of range"), NoTexture;
    TextureRecord t;
    t.width = width;
    t.height = height;
    t.levels = levels;
    t.usage = usage;
    t.format = format;
    t.bytes.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                       static_cast<std::size_t>(FormatBytesPerPixel(format)),
                   0);
    const TextureId id = nextId_++;
    textures_.emplace(id, std::move(t));
    return id;
}

void RecordingGraphics::ReleaseTexture(TextureId texture) {
    textures_.erase(texture);
    for (auto& b : boundTextures_)
        if (b == texture) b = NoTexture;
}

bool RecordingGraphics::LockTexture(TextureId texture, const TextureRect* rect, std::uint32_t flags,
                                    LockedRect& locked) {
    auto it = textures_.find(texture);
    if (it == textures_.end()) return Fail("no such texture");
    if (failLockTexture) return Fail("lock refused (as told)");
    TextureRecord& t = it->second;
    if (t.locked) return Fail("texture already locked");
    const int bpp = FormatBytesPerPixel(t.format);
    int left = 0;
    int top = 0;
    if (rect != nullptr) {
        if (rect->left < 0 || rect->top < 0 || rect->right > t.width || rect->bottom > t.height ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return Fail("lock rectangle out of range");
        left = rect->left;
        top = rect->top;
    }
    t.locked = true;
    locked.pitch = t.width * bpp;
    locked.bits = t.bytes.data() + static_cast<std::size_t>(top) * locked.pitch +
                  static_cast<std::size_t>(left) * bpp;
    if ((flags & LockReadOnly) == 0) ++t.unlocks; // counted as a write lock when unlocked
    return true;
}

bool RecordingGraphics::UnlockTexture(TextureId texture) {
    auto it = textures_.find(texture);
    if (it == textures_.end()) return Fail("no such texture");
    if (!it->second.locked) return Fail("texture not locked");
    it->second.locked = false;
    return true;
}

bool RecordingGraphics::SetTexture(int stage, TextureId texture) {
    if (!hasDevice_) return Fail("no device");
    if (stage < 0 || stage >= MaxTextureStages) return Fail("stage out of range");
    if (texture != NoTexture && textures_.count(texture) == 0) return Fail("no such texture");
    boundTextures_[stage] = texture;
    return true;
}

// ---------------------------------------------------------------------------
// Buffers and drawing
// ---------------------------------------------------------------------------

BufferId RecordingGraphics::CreateVertexBuffer(int sizeBytes, std::uint32_t usage,
                                               std::uint32_t fvf) {
    if (!hasDevice_) return Fail("no device"), NoBuffer;
    if (failCreateBuffer) return Fail("buffer refused (as told)"), NoBuffer;
    if (sizeBytes < 1) return Fail("buffer size not positive"), NoBuffer;
    BufferRecord b;
    b.size = sizeBytes;
    b.usage = usage;
    b.fvf = fvf;
    b.bytes.assign(static_cast<std::size_t>(sizeBytes), 0);
    const BufferId id = nextId_++;
    buffers_.emplace(id, std::move(b));
    return id;
}

BufferId RecordingGraphics::CreateIndexBuffer(int sizeBytes, std::uint32_t usage) {
    BufferId id = CreateVertexBuffer(sizeBytes, usage, 0);
    if (id != NoBuffer) buffers_[id].index = true;
    return id;
}

void RecordingGraphics::ReleaseBuffer(BufferId buffer) {
    buffers_.erase(buffer);
    if (streamBuffer_ == buffer) streamBuffer_ = NoBuffer;
    if (indexBuffer_ == buffer) indexBuffer_ = NoBuffer;
}

bool RecordingGraphics::LockBuffer(BufferId buffer, int offsetBytes, int sizeBytes,
                                   std::uint32_t flags, void*& data) {
    auto it = buffers_.find(buffer);
    if (it == buffers_.end()) return Fail("no such buffer");
    if (failLockBuffer) return Fail("buffer lock refused (as told)");
    BufferRecord& b = it->second;
    if (b.locked) return Fail("buffer already locked");
    if (offsetBytes < 0 || sizeBytes < 0 || offsetBytes > b.size ||
        sizeBytes > b.size - offsetBytes)
        return Fail("buffer lock out of range");
    // Discarded contents are poisoned, so a caller that relies on them shows; a run
    // that only counts its draws (the benchmarks) skips the cost.
    if ((flags & LockDiscard) != 0 && keepDrawContents)
        std::memset(b.bytes.data(), 0xCD, b.bytes.size());
    b.locked = true;
    data = b.bytes.data() + offsetBytes;
    return true;
}

bool RecordingGraphics::UnlockBuffer(BufferId buffer) {
    auto it = buffers_.find(buffer);
    if (it == buffers_.end()) return Fail("no such buffer");
    if (!it->second.locked) return Fail("buffer not locked");
    it->second.locked = false;
    return true;
}

bool RecordingGraphics::SetStreamSource(int stream, BufferId vertexBuffer, int strideBytes) {
    if (!hasDevice_) return Fail("no device");
    if (stream != 0) return Fail("only stream 0");
    if (vertexBuffer != NoBuffer) {
        auto* b = FindBuffer(vertexBuffer);
        if (b == nullptr || b->index) return Fail("not a vertex buffer");
    }
    streamBuffer_ = vertexBuffer;
    streamStride_ = strideBytes;
    return true;
}

bool RecordingGraphics::SetIndices(BufferId indexBuffer) {
    if (!hasDevice_) return Fail("no device");
    if (indexBuffer != NoBuffer) {
        auto* b = FindBuffer(indexBuffer);
        if (b == nullptr || !b->index) return Fail("not an index buffer");
    }
    indexBuffer_ = indexBuffer;
    return true;
}

bool RecordingGraphics::SetNoVertexShader() {
    return hasDevice_ ? true : Fail("no device");
}

bool RecordingGraphics::SetFvf(std::uint32_t fvf) {
    if (!hasDevice_) return Fail("no device");
    if (fvf != FvfScreenColorTex1) return Fail("vertex format not supported");
    fvf_ = fvf;
    return true;
}

bool RecordingGraphics::DrawIndexedPrimitive(PrimitiveType type, int baseVertex, int minIndex,
                                             int numVertices, int startIndex, int primitiveCount) {
    if (!hasDevice_) return Fail("no device");
    if (!inScene) return Fail("draw outside a scene");
    if (failDraw) return Fail("draw refused (as told)");
    auto vb = buffers_.find(streamBuffer_);
    auto ib = buffers_.find(indexBuffer_);
    if (vb == buffers_.end() || ib == buffers_.end()) return Fail("no buffers set");
    if (vb->second.locked || ib->second.locked) return Fail("buffer still locked");
    if (fvf_ != FvfScreenColorTex1) return Fail("no vertex format set");
    int indexCount = 0;
    switch (type) {
    case PrimitiveType::PointList:
        indexCount = primitiveCount;
        break;
    case PrimitiveType::LineList:
        indexCount = primitiveCount * 2;
        break;
    case PrimitiveType::LineStrip:
        indexCount = primitiveCount + 1;
        break;
    case PrimitiveType::TriangleList:
        indexCount = primitiveCount * 3;
        break;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan:
        indexCount = primitiveCount + 2;
        break;
    }
    if (primitiveCount < 1 || startIndex < 0 || (startIndex + indexCount) * 2 > ib->second.size)
        return Fail("indices out of range");
    if (baseVertex < 0 || numVertices < 0 ||
        (baseVertex + minIndex + numVertices) * streamStride_ > vb->second.size)
        return Fail("vertices out of range");

    DrawRecord d;
    d.type = type;
    d.baseVertex = baseVertex;
    d.minIndex = minIndex;
    d.numVertices = numVertices;
    d.startIndex = startIndex;
    d.primitiveCount = primitiveCount;
    d.texture = boundTextures_[0];
    if (!keepDrawContents) {
        const std::uint8_t* bytes = ib->second.bytes.data() + startIndex * 2;
        for (int k = 0; k < indexCount; ++k) {
            std::uint16_t i = 0;
            std::memcpy(&i, bytes + k * 2, 2);
            if (i < minIndex || i >= minIndex + numVertices)
                return Fail("index outside vertex range");
        }
        draws.push_back(std::move(d));
        return true;
    }
    d.indices.resize(static_cast<std::size_t>(indexCount));
    std::memcpy(d.indices.data(), ib->second.bytes.data() + startIndex * 2,
                static_cast<std::size_t>(indexCount) * 2);
    for (std::uint16_t i : d.indices) {
        if (i < minIndex || i >= minIndex + numVertices) return Fail("index outside vertex range");
    }
    if (streamStride_ == static_cast<int>(sizeof(ScreenVertex))) {
        d.vertices.resize(static_cast<std::size_t>(minIndex + numVertices));
        std::memcpy(d.vertices.data(),
                    vb->second.bytes.data() + static_cast<std::size_t>(baseVertex) * 28,
                    d.vertices.size() * sizeof(ScreenVertex));
    }
    d.renderStates = renderStates_;
    d.stage0 = stageStates_[0];
    d.sampler0 = samplerStates_[0];
    draws.push_back(std::move(d));
    return true;
}

bool RecordingGraphics::ReadBackBuffer(std::uint32_t*, int, int) {
    return Fail("the recording layer keeps no pixels");
}

} // namespace pyrelume
