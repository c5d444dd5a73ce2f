// RecordingGraphics: in-memory graphics layer that records what it is asked to do.
#include "render/RecordingGraphics.h"

#include <cstring>

namespace pyrelume {

// Stands in for a graphics device in memory: each request is checked, refused with a stored reason
// when it breaks a rule or a fault is switched on, and otherwise counted or kept. The adapter must
// be open before CreateDevice, and creating or binding resources, setting states and drawing need
// the device. Textures and buffers live in maps by id, while states_ holds what is bound and set;
// DrawIndexedPrimitive combines the two into a draw record. Loss is played through LoseDevice,
// AllowReset and Reset, and shows in TestCooperativeLevel and Present.
RecordingGraphics::RecordingGraphics() {
    const int sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}};
    // The format is the outer loop, so modes 0 to 2 are the three sizes in X8R8G8B8 and modes 3 to
    // 5 the same sizes in R5G6B5.
    for (Format f : {Format::X8R8G8B8, Format::R5G6B5}) {
        for (const auto& s : sizes)
            modes.push_back({s[0], s[1], 60, f});
    }
    for (Format f :
         {Format::D16, Format::D32, Format::D15S1, Format::D24S8, Format::D24X8, Format::D24X4S4}) {
        depthFormats.insert(f);
    }
}

// Returns false so that a refusing method can store the reason and leave in one statement. Methods
// that return an id use the comma operator to give back NoTexture or NoBuffer instead.
bool RecordingGraphics::Fail(const char* reason) {
    lastError_ = reason;
    return false;
}

// Gives null for an id that is not in the map, which the binding and drawing checks receive as it
// is.
RecordingGraphics::BufferRecord* RecordingGraphics::Buffer(BufferId buffer) {
    auto it = buffers_.find(buffer);
    return it == buffers_.end() ? nullptr : &it->second;
}

// Withdraws any earlier permission to reset, so the device first reports DeviceLost and Reset
// keeps answering that until AllowReset is called. Textures and buffers stay in their maps.
void RecordingGraphics::LoseDevice() {
    lost_ = true;
    resetAllowed_ = false;
}

// The device stays lost; only the answer of TestCooperativeLevel moves on to DeviceNotReset, and a
// Reset can now succeed.
void RecordingGraphics::AllowReset() {
    resetAllowed_ = true;
}

// Works once: the next Present on an existing device reports the error and clears the flag.
void RecordingGraphics::InternalErrorOnNextPresent() {
    internalErrorPending_ = true;
}

// Empties the counters and lists only. The device, its states, its resources and the last
// parameters, clear values and error stay, so a test can drop the start-up noise and go on with
// the same device.
void RecordingGraphics::ClearRecords() {
    adapterOpens = deviceCreations = deviceReleases = capsReads = 0;
    clears = beginScenes = endScenes = presents = resets = 0;
    stateCalls.clear();
    draws.clear();
}

// The fallback is returned when there is no device or when the state cannot be read, so a caller
// that must tell these from a real value should pick a fallback the state never holds.
std::uint32_t RecordingGraphics::RenderStateValue(RenderState state, std::uint32_t fallback) const {
    std::uint32_t value = 0;
    return GetRenderState(state, value) ? value : fallback;
}

std::uint32_t RecordingGraphics::StageStateValue(int stage, TextureStageState state,
                                                 std::uint32_t fallback) const {
    std::uint32_t value = 0;
    return GetTextureStageState(stage, state, value) ? value : fallback;
}

std::uint32_t RecordingGraphics::SamplerStateValue(int sampler, SamplerState state,
                                                   std::uint32_t fallback) const {
    std::uint32_t value = 0;
    return GetSamplerState(sampler, state, value) ? value : fallback;
}

// CheckStage returns null for a valid stage and a reason otherwise; a bad stage therefore gives
// NoTexture and leaves the last error alone.
TextureId RecordingGraphics::BoundTexture(int stage) const {
    return CheckStage(stage) == nullptr ? states_.textures[static_cast<std::size_t>(stage)]
                                        : NoTexture;
}

// Null once the texture is released, which lets a caller check that it was freed. Releasing the
// device removes all textures too.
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
    // A second open without a close is refused and not counted, so adapterOpens holds successful
    // opens only.
    if (adapterOpen_) return Fail("adapter already open");
    if (faults.openAdapter) return Fail("no graphics API (as told)");
    adapterOpen_ = true;
    ++adapterOpens;
    return true;
}

void RecordingGraphics::CloseAdapter() {
    // The device goes first, so closing the adapter also counts as a device release when one
    // exists.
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

// The display format and usage are ignored. A format passes when it has a known pixel size and has
// not been put into missingTextureFormats, which is how a test takes formats away from the
// candidates.
bool RecordingGraphics::CheckTextureFormat(Format, Format textureFormat, std::uint32_t) const {
    return adapterOpen_ && FormatBytesPerPixel(textureFormat) > 0 &&
           missingTextureFormats.count(textureFormat) == 0;
}

// Both tests are needed: an entry in depthFormats that is no depth format is still refused.
bool RecordingGraphics::CheckDepthFormat(Format, Format depthFormat) const {
    return adapterOpen_ && IsDepthFormat(depthFormat) && depthFormats.count(depthFormat) != 0;
}

// ---------------------------------------------------------------------------
// Device
// ---------------------------------------------------------------------------

bool RecordingGraphics::CreateDevice(const PresentParams& params, VertexProcessing processing) {
    // Stored before any check, so the parameters of a refused attempt can be examined as well.
    lastParams = params;
    lastProcessing = processing;
    if (!adapterOpen_) return Fail("adapter not open");
    if (hasDevice_) return Fail("device already made");
    // Each kind of processing has its own fault, so hardware can be refused while a following
    // software attempt succeeds.
    if (processing == VertexProcessing::Hardware && faults.hardwareDevice)
        return Fail("hardware device refused (as told)");
    if (processing == VertexProcessing::Software && faults.softwareDevice)
        return Fail("software device refused (as told)");
    // The check answers null for acceptable parameters or the reason for refusal. The verdict on
    // the depth format is worked out beforehand and passed in.
    if (const char* refused = CheckPresentParams(
            params, CheckDepthFormat(params.backBufferFormat, params.depthFormat)))
        return Fail(refused);
    hasDevice_ = true;
    depthBuffer_ = params.depthBuffer;
    // A new device starts out not lost, whatever LoseDevice did to the one before.
    lost_ = false;
    resetAllowed_ = false;
    ++deviceCreations;
    states_.Restore(params.depthBuffer);
    return true;
}

void RecordingGraphics::ReleaseDevice() {
    // Without a device nothing is done, so repeated calls count one release per device.
    if (!hasDevice_) return;
    hasDevice_ = false;
    ++deviceReleases;
    textures_.clear();
    buffers_.clear();
    // Must fall to zero together with the textures; otherwise the next device would be charged for
    // memory that is already gone.
    textureBytes_ = 0;
    states_.Restore(false);
}

bool RecordingGraphics::ReadCaps() {
    // Counted before the checks, so failed reads show up too.
    ++capsReads;
    if (!hasDevice_) return Fail("no device");
    if (faults.caps) return Fail("capabilities unreadable (as told)");
    return true;
}

DeviceStatus RecordingGraphics::Reset(const PresentParams& params) {
    ++resets;
    lastParams = params;
    if (!hasDevice_) return DeviceStatus::Failed;
    // Bad parameters are refused even while the device is lost, before the loss is looked at.
    if (const char* refused = CheckPresentParams(
            params, CheckDepthFormat(params.backBufferFormat, params.depthFormat))) {
        // Called only to store the reason, since this method answers with a status and not a bool.
        Fail(refused);
        return DeviceStatus::Failed;
    }
    if (faults.reset) {
        // A failed reset leaves the device lost until a reset succeeds.
        lastError_ = "reset refused (as told)";
        lost_ = true;
        // Lets the next attempt go through without another AllowReset; until then
        // TestCooperativeLevel answers DeviceNotReset.
        resetAllowed_ = true;
        return DeviceStatus::Failed;
    }
    // A device that is not lost may be reset at any time; only a lost one needs permission.
    if (lost_ && !resetAllowed_) return DeviceStatus::DeviceLost;
    lost_ = false;
    resetAllowed_ = false;
    // Clear checks its flags against this, so it has to follow the new parameters. Only the states
    // are restored here; textures and buffers keep their ids and contents.
    depthBuffer_ = params.depthBuffer;
    states_.Restore(params.depthBuffer);
    return DeviceStatus::Ok;
}

DeviceStatus RecordingGraphics::TestCooperativeLevel() {
    if (!hasDevice_) return DeviceStatus::Failed;
    if (!lost_) return DeviceStatus::Ok;
    return resetAllowed_ ? DeviceStatus::DeviceNotReset : DeviceStatus::DeviceLost;
}

DeviceStatus RecordingGraphics::Present() {
    if (!hasDevice_) return DeviceStatus::Failed;
    // Counted for every call on an existing device, including those that report an error or loss.
    ++presents;
    // Comes before the loss check: with both pending, this call reports the internal error and the
    // next one DeviceLost.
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
    // Flags are judged against the depth buffer the device was last created or reset with. The
    // depth and stencil values are not recorded.
    if (const char* refused = CheckClear(flags, depthBuffer_)) return Fail(refused);
    if (faults.clear) return Fail("clear refused (as told)");
    ++clears;
    // Only an accepted clear changes these, so after a refusal they still describe the one before.
    lastClearFlags = flags;
    lastClearColor = color;
    return true;
}

bool RecordingGraphics::BeginScene() {
    if (!hasDevice_) return Fail("no device");
    if (faults.beginScene) return Fail("begin scene refused (as told)");
    // Scenes do not nest: a second begin needs an EndScene first.
    if (states_.inScene) return Fail("scene already begun");
    states_.inScene = true;
    ++beginScenes;
    return true;
}

bool RecordingGraphics::EndScene() {
    if (!hasDevice_) return Fail("no device");
    if (!states_.inScene) return Fail("no scene begun");
    // The scene is closed and counted before the fault is looked at, so a refused end still lets
    // the next BeginScene succeed.
    states_.inScene = false;
    ++endScenes;
    if (faults.endScene) return Fail("end scene refused (as told)");
    return true;
}

bool RecordingGraphics::SetRenderState(RenderState state, std::uint32_t value) {
    if (!hasDevice_) return Fail("no device");
    if (const char* refused = states_.WriteRender(state, value)) return Fail(refused);
    // Only accepted writes are listed, in call order, and repeats of the same value are listed
    // too, so redundant calls can be seen. The 0 fills the stage field, which render states do not
    // use.
    stateCalls.push_back({StateCall::Kind::Render, 0, static_cast<std::uint32_t>(state), value});
    return true;
}

// The getters answer false without storing a reason, so reading never overwrites the last error.
bool RecordingGraphics::GetRenderState(RenderState state, std::uint32_t& value) const {
    return hasDevice_ && states_.ReadRender(state, value);
}

bool RecordingGraphics::GetTextureStageState(int stage, TextureStageState state,
                                             std::uint32_t& value) const {
    return hasDevice_ && states_.ReadStage(stage, state, value);
}

bool RecordingGraphics::GetSamplerState(int sampler, SamplerState state,
                                        std::uint32_t& value) const {
    return hasDevice_ && states_.ReadSampler(sampler, state, value);
}

bool RecordingGraphics::SetTextureStageState(int stage, TextureStageState state,
                                             std::uint32_t value) {
    if (!hasDevice_) return Fail("no device");
    if (const char* refused = states_.WriteStage(stage, state, value)) return Fail(refused);
    // Shares one list with render and sampler states, so the order between the three kinds is
    // kept.
    stateCalls.push_back(
        {StateCall::Kind::TextureStage, stage, static_cast<std::uint32_t>(state), value});
    return true;
}

bool RecordingGraphics::SetSamplerState(int sampler, SamplerState state, std::uint32_t value) {
    if (!hasDevice_) return Fail("no device");
    if (const char* refused = states_.WriteSampler(sampler, state, value)) return Fail(refused);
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
    if (faults.createTexture) return Fail("texture refused (as told)"), NoTexture;
    // Zero refuses, a positive number counts down and a negative one has no effect. With 2, two
    // attempts get past this point and all later ones are refused; an attempt that fails the check
    // below still uses up one.
    if (faults.createTextureAfter == 0) return Fail("texture refused (as told)"), NoTexture;
    if (faults.createTextureAfter > 0) --faults.createTextureAfter;
    // Gets the bytes already in use and the memory limit, so a creation can also fail because of
    // textures made earlier.
    if (const char* refused = CheckTextureRequest(width, height, levels, format,
                                                  CheckTextureFormat(displayFormat, format, usage),
                                                  maxTextureSize, textureBytes_, maxTextureMemory))
        return Fail(refused), NoTexture;
    TextureRecord t;
    t.width = width;
    t.height = height;
    t.levels = levels;
    t.usage = usage;
    t.format = format;
    // Rows are packed without padding: 256 texels of 4 bytes give a pitch of 1024.
    t.pitch = width * FormatBytesPerPixel(format);
    // The level count is recorded but not part of the size calculation, and the contents start as
    // zeros.
    t.bytes.assign(static_cast<std::size_t>(TextureByteCount(width, height, format)), 0);
    textureBytes_ += static_cast<std::int64_t>(t.bytes.size());
    // One counter serves textures and buffers, so an id never names one of each.
    const TextureId id = nextId_++;
    textures_.emplace(id, std::move(t));
    return id;
}

void RecordingGraphics::ReleaseTexture(TextureId texture) {
    auto it = textures_.find(texture);
    if (it == textures_.end()) return;
    // Read before the erase, which ends the record's life. Adding and subtracting the same
    // bytes.size() keeps the total exact.
    textureBytes_ -= static_cast<std::int64_t>(it->second.bytes.size());
    textures_.erase(it);
    // Done after the erase so that the states do not go on naming a texture that no longer exists.
    states_.ForgetTexture(texture);
}

bool RecordingGraphics::LockTexture(TextureId texture, const TextureRect* rect, std::uint32_t flags,
                                    LockedRect& locked) {
    auto it = textures_.find(texture);
    if (it == textures_.end()) return Fail("no such texture");
    if (faults.lockTexture) return Fail("lock refused (as told)");
    if (const char* refused = LockTextureBytes(it->second, rect, flags, locked))
        return Fail(refused);
    // The count rises as soon as a write lock is granted, and UnlockTexture does not touch it;
    // read-only locks are left out.
    if ((flags & LockReadOnly) == 0) ++it->second.unlocks; // counted as a write lock when unlocked
    return true;
}

bool RecordingGraphics::UnlockTexture(TextureId texture) {
    auto it = textures_.find(texture);
    if (it == textures_.end()) return Fail("no such texture");
    if (const char* refused = UnlockTextureBytes(it->second)) return Fail(refused);
    return true;
}

bool RecordingGraphics::SetTexture(int stage, TextureId texture) {
    if (!hasDevice_) return Fail("no device");
    if (const char* refused = CheckStage(stage)) return Fail(refused);
    // NoTexture is let through and unbinds the stage; any other id must exist.
    if (texture != NoTexture && textures_.count(texture) == 0) return Fail("no such texture");
    states_.textures[static_cast<std::size_t>(stage)] = texture;
    return true;
}

// ---------------------------------------------------------------------------
// Buffers and drawing
// ---------------------------------------------------------------------------

BufferId RecordingGraphics::CreateVertexBuffer(int sizeBytes, std::uint32_t usage,
                                               std::uint32_t fvf) {
    if (!hasDevice_) return Fail("no device"), NoBuffer;
    if (faults.createBuffer) return Fail("buffer refused (as told)"), NoBuffer;
    // Buffers need at least one byte; their size is not added to textureBytes_.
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
    // Takes the vertex buffer path, so the same checks, faults and id counter apply, and then
    // marks the record as an index buffer.
    BufferId id = CreateVertexBuffer(sizeBytes, usage, 0);
    if (id != NoBuffer) buffers_[id].index = true;
    return id;
}

void RecordingGraphics::ReleaseBuffer(BufferId buffer) {
    // An unknown id erases nothing, so releasing twice does no harm.
    buffers_.erase(buffer);
    states_.ForgetBuffer(buffer);
}

bool RecordingGraphics::LockBuffer(BufferId buffer, int offsetBytes, int sizeBytes,
                                   std::uint32_t flags, void*& data) {
    BufferRecord* b = Buffer(buffer);
    if (b == nullptr) return Fail("no such buffer");
    if (faults.lockBuffer) return Fail("buffer lock refused (as told)");
    if (const char* refused = LockBufferBytes(*b, offsetBytes, sizeBytes, flags, data))
        return Fail(refused);
    // Discarded contents are gone: whoever relies on them reads garbage here too (not
    // in a run that only counts its draws, the benchmarks, where it is only a cost).
    if (b->discard && keepDrawContents) std::memset(b->bytes.data(), 0xCD, b->bytes.size());
    return true;
}

bool RecordingGraphics::UnlockBuffer(BufferId buffer) {
    BufferRecord* b = Buffer(buffer);
    if (b == nullptr) return Fail("no such buffer");
    if (const char* refused = UnlockBufferBytes(*b)) return Fail(refused);
    return true;
}

bool RecordingGraphics::SetStreamSource(int stream, BufferId vertexBuffer, int strideBytes) {
    if (!hasDevice_) return Fail("no device");
    // The stride is not part of this check; it is stored for CheckDraw, which gets the whole state
    // block.
    if (const char* refused = CheckStreamSource(stream, vertexBuffer, Buffer(vertexBuffer)))
        return Fail(refused);
    states_.stream = vertexBuffer;
    states_.stride = strideBytes;
    return true;
}

bool RecordingGraphics::SetIndices(BufferId indexBuffer) {
    if (!hasDevice_) return Fail("no device");
    if (const char* refused = CheckIndices(indexBuffer, Buffer(indexBuffer))) return Fail(refused);
    states_.indices = indexBuffer;
    return true;
}

// Only the device is required; the call is not recorded.
bool RecordingGraphics::SetNoVertexShader() {
    return hasDevice_ ? true : Fail("no device");
}

bool RecordingGraphics::SetFvf(std::uint32_t fvf) {
    if (!hasDevice_) return Fail("no device");
    if (const char* refused = CheckFvf(fvf)) return Fail(refused);
    states_.fvf = fvf;
    return true;
}

bool RecordingGraphics::DrawIndexedPrimitive(PrimitiveType type, int baseVertex, int minIndex,
                                             int numVertices, int startIndex, int primitiveCount) {
    if (!hasDevice_) return Fail("no device");
    // Looked up again for each draw, as a bound buffer may have been released; the pointers may be
    // null and CheckDraw is given them before anything is read.
    const BufferRecord* vb = Buffer(states_.stream);
    const BufferRecord* ib = Buffer(states_.indices);
    if (const char* refused = CheckDraw(states_, vb, ib, type, baseVertex, minIndex, numVertices,
                                        startIndex, primitiveCount))
        return Fail(refused);
    // Placed after the check, so a wrong draw gives its real reason even while the fault is on.
    if (faults.draw) return Fail("draw refused (as told)");

    DrawRecord d;
    d.type = type;
    d.baseVertex = baseVertex;
    d.minIndex = minIndex;
    d.numVertices = numVertices;
    d.startIndex = startIndex;
    d.primitiveCount = primitiveCount;
    d.texture = states_.textures[0];
    // With keepDrawContents off, a record holds only the call's numbers and the texture, which
    // keeps long counting runs cheap.
    if (keepDrawContents) {
        const int indexCount = IndexCountOf(type, primitiveCount);
        d.indices.resize(static_cast<std::size_t>(indexCount));
        // Indices are 16 bits wide, so start index 6 is byte 12.
        std::memcpy(d.indices.data(), ib->bytes.data() + static_cast<std::size_t>(startIndex) * 2,
                    static_cast<std::size_t>(indexCount) * 2);
        // Copies from baseVertex on, including the vertices before minIndex, so a recorded index
        // can be used on d.vertices directly. With minIndex 4 and numVertices 8, 12 vertices are
        // kept and the first 4 only hold the places.
        d.vertices.resize(static_cast<std::size_t>(minIndex + numVertices));
        std::memcpy(d.vertices.data(),
                    vb->bytes.data() + static_cast<std::size_t>(baseVertex) * ScreenVertexStride,
                    d.vertices.size() * sizeof(ScreenVertex));
        // Copied by value, so later state changes do not alter draws already recorded.
        d.renderStates = states_.render;
        d.stage0 = states_.stages[0];
        d.sampler0 = states_.samplers[0];
    }
    draws.push_back(std::move(d));
    return true;
}

// Always refused, with or without a device, so callers must be able to do without a picture.
bool RecordingGraphics::ReadBackBuffer(std::uint32_t*, int, int) {
    return Fail("the recording layer keeps no pixels");
}

} // namespace pyrelume
