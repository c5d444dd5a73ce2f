// GlGraphics: the graphics layer on OpenGL 3.3 core (libepoxy) in an SDL2 window.
//
// Sections:
//   [Formats]     SDL pixel formats
//   [State maps]  blend factors and operations, sampler values, the state tables
//   [Layer]       the GraphicsLayer implementation: adapter, device, frame, states,
//                 textures, buffers, drawing, read-back
//
// epoxy must come before any SDL or GL header.
#include <epoxy/gl.h>

#include <SDL.h>

#include "render/GlGraphics.h"

#include "render/AdapterModes.h"
#include "render/GlPrograms.h"
#include "render/GraphicsContract.h"
#include "render/TexelFormats.h"

#include "platform/GlSurface.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pyrelume {

namespace {

// ---------------------------------------------------------------------------
// [Formats]
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// [State maps]
// ---------------------------------------------------------------------------

// A blend value as a GL factor, for the colour or the alpha part. The saturated source
// alpha is min(source alpha, 1 - destination alpha) for colour and 1 for alpha.
bool GlBlendFactor(std::uint32_t value, bool alphaPart, GLenum& factor) {
    // An unknown value returns false and leaves factor untouched, so ApplyBlend can give up before
    // it has told GL anything. Each blend value passes through here twice, once for colour and
    // once for alpha.
    switch (value) {
    case BlendZero:
        factor = GL_ZERO;
        return true;
    case BlendOne:
        factor = GL_ONE;
        return true;
    case BlendSrcColor:
        factor = GL_SRC_COLOR;
        return true;
    case BlendInvSrcColor:
        factor = GL_ONE_MINUS_SRC_COLOR;
        return true;
    case BlendSrcAlpha:
        factor = GL_SRC_ALPHA;
        return true;
    case BlendInvSrcAlpha:
        factor = GL_ONE_MINUS_SRC_ALPHA;
        return true;
    case BlendDestAlpha:
        factor = GL_DST_ALPHA;
        return true;
    case BlendInvDestAlpha:
        factor = GL_ONE_MINUS_DST_ALPHA;
        return true;
    case BlendDestColor:
        factor = GL_DST_COLOR;
        return true;
    case BlendInvDestColor:
        factor = GL_ONE_MINUS_DST_COLOR;
        return true;
    case BlendSrcAlphaSat:
        factor = alphaPart ? GL_ONE : GL_SRC_ALPHA_SATURATE;
        return true;
    default:
        return false;
    }
}

// Works like GlBlendFactor: a value outside the five cases returns false and equation keeps what
// the caller put in it.
bool GlBlendEquation(std::uint32_t value, GLenum& equation) {
    switch (value) {
    case BlendOpAdd:
        equation = GL_FUNC_ADD;
        return true;
    case BlendOpSubtract:
        equation = GL_FUNC_SUBTRACT; // source - destination
        return true;
    case BlendOpRevSubtract:
        equation = GL_FUNC_REVERSE_SUBTRACT; // destination - source
        return true;
    case BlendOpMin:
        // GL ignores the blend factors for minimum and maximum; source and destination are
        // compared as they are.
        equation = GL_MIN;
        return true;
    case BlendOpMax:
        equation = GL_MAX;
        return true;
    default:
        return false;
    }
}

// Unlike the blend maps this one cannot fail: a value without a case of its own becomes GL_REPEAT.
GLint GlAddress(std::uint32_t value) {
    switch (value) {
    case AddressMirror:
        return GL_MIRRORED_REPEAT;
    case AddressClamp:
        return GL_CLAMP_TO_EDGE;
    case 4: // border, whose colour defaults to transparent black
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// Relies on the numeric order of the filter constants: a value above FilterLinear is also drawn as
// plain linear, since GL has just these two magnification filters.
GLint GlMagFilter(std::uint32_t value) {
    return value >= FilterLinear ? GL_LINEAR : GL_NEAREST;
}

// GL packs two choices into one value: the first word is the filter inside a level, the last the
// filter between levels. Linear minification with point mips, for example, becomes
// GL_LINEAR_MIPMAP_NEAREST.
GLint GlMinFilter(std::uint32_t minValue, std::uint32_t mipValue) {
    const bool linear = minValue >= FilterLinear;
    // Without a mip filter only the base level is sampled, even when the texture has a whole
    // chain.
    if (mipValue == FilterNone) return linear ? GL_LINEAR : GL_NEAREST;
    if (mipValue == FilterPoint)
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    // A mip value other than none or point blends between two levels.
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

// Forgets errors left by earlier calls, so that the next check sees only its own.
void DrainGlErrors() {
    // Each glGetError call takes one error away, so the loop needs no body. The bound of 16 keeps
    // it from running forever when GL goes on answering with an error, as it may without a working
    // context.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Back-buffer sizes offered in the desktop's format besides the display's own modes.
constexpr int kFramebufferSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};

// Texture storage limits: file input is checked against these before textures are made.
constexpr int kMaxTextureSizeWithoutDevice = 1024; // what every GL 3.3 context offers
// The upper bound on what CreateDevice takes over from the driver: a driver that offers 16384
// still yields 8192 here.
constexpr int kMaxTextureSizeCap = 8192;
// 256 * 1048576 = 268435456 bytes. CreateTexture holds textureBytes_ against this, which counts
// the CPU copies in their own formats and not the memory GL uses.
constexpr std::int64_t kMaxTextureMemory = std::int64_t{256} << 20;

// ---------------------------------------------------------------------------
// [Layer]
// ---------------------------------------------------------------------------

class GlGraphics final : public GraphicsLayer {
public:
    // Only stores the options; SDL and GL are first touched in OpenAdapter and CreateDevice.
    explicit GlGraphics(const GlOptions& options) : options_(options) {}
    // CloseAdapter also releases a device that is still there, so dropping the layer in any state
    // is enough.
    ~GlGraphics() override { CloseAdapter(); }

    const char* Name() const override { return "OpenGL"; }
    // The pointer leads into lastError_ and holds only until the next failure rewrites the string.
    // A call that succeeds does not clear the text, so read it only after a call has failed.
    const char* LastError() const override { return lastError_.c_str(); }
    std::string RendererName() const override {
        // glGetString needs a current context, and there is one only while the device exists.
        if (!HasDevice()) return {};
        const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // GL may answer null, and a std::string must not be built from a null pointer.
        return name != nullptr ? name : "";
    }

    bool OpenAdapter() override;
    void CloseAdapter() override;
    bool IsAdapterOpen() const override { return adapterOpen_; }
    int DisplayModeCount() const override {
        return adapterOpen_ ? static_cast<int>(modes_.size()) : 0;
    }
    bool GetDisplayMode(int index, DisplayMode& mode) const override;
    // Before OpenAdapter this is the member's starting value, X8R8G8B8; after CloseAdapter it is
    // still the format read last.
    Format CurrentDisplayFormat() const override { return desktopFormat_; }
    bool CheckTextureFormat(Format displayFormat, Format textureFormat,
                            std::uint32_t usage) const override;
    bool CheckDepthFormat(Format displayFormat, Format depthFormat) const override;
    int MaxTextureSize() const override;
    // A fixed budget, not a figure asked of the driver.
    std::int64_t MaxTextureMemory() const override { return kMaxTextureMemory; }

    bool CreateDevice(const PresentParams& params, VertexProcessing processing) override;
    void ReleaseDevice() override;
    // The surface is the one mark of a device. It is already set while CreateDevice is still at
    // work, which is what lets ReleaseDevice clean up after a failure half way.
    bool HasDevice() const override { return surface_ != nullptr; }
    bool ReadCaps() override;
    DeviceStatus Reset(const PresentParams& params) override;
    // Loss of the device is not reported on this layer: the answer is Ok with a device and Failed
    // without one.
    DeviceStatus TestCooperativeLevel() override {
        return HasDevice() ? DeviceStatus::Ok : DeviceStatus::Failed;
    }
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
    // Draws go through the programs of GlPrograms, so there is no vertex shader to unbind and only
    // the device is checked.
    bool SetNoVertexShader() override { return HasDevice() ? true : Fail("no device"); }
    bool SetFvf(std::uint32_t fvf) override;
    bool DrawIndexedPrimitive(PrimitiveType type, int baseVertex, int minIndex, int numVertices,
                              int startIndex, int primitiveCount) override;

    bool ReadBackBuffer(std::uint32_t* pixels, int widthPx, int heightPx) override;

private:
    // The CPU copies (what GL holds, kept for locks and for the checks before draws)
    // and the GL object of each.
    struct Texture : TextureBytes {
        GLuint name = 0;
    };
    struct Buffer : BufferBytes {
        GLuint name = 0;
    };

    // Gives back false every time, so that a check can store its reason and leave in one
    // statement. Methods that return an id write "return Fail(...), NoTexture": the comma operator
    // runs Fail and returns the id for nothing.
    bool Fail(const char* reason) {
        lastError_ = reason;
        return false;
    }
    // SDL's error text must be fetched at once, before another SDL call can replace it.
    bool FailSdl(const char* what) {
        lastError_ = std::string(what) + ": " + SDL_GetError();
        return false;
    }

    bool MakeTarget(int width, int height, bool depth, Format depthFormat);
    void ReleaseTarget();
    // The program and uniforms for the states of the next draw.
    void UseProgramForDraw();
    void SetDefaultStates(bool depthBuffer);
    void ApplyWindowMode(const PresentParams& params);
    void ApplyRenderState(RenderState state);
    void ApplyBlend();
    void ApplySampler(int sampler);
    void UploadTexture(Texture& t, const TextureRect& rect);
    std::uint32_t RenderStateValue(RenderState state) const { return states_.render.at(state); }
    // Null for an id that is not in the map. The pointer stays good until that buffer is erased,
    // because a std::map does not move its entries when others come and go.
    Buffer* FindBuffer(BufferId buffer) {
        auto it = buffers_.find(buffer);
        return it == buffers_.end() ? nullptr : &it->second;
    }

    GlOptions options_;
    std::string lastError_;

    // Adapter
    bool adapterOpen_ = false;
    std::vector<DisplayMode> modes_;
    Format desktopFormat_ = Format::X8R8G8B8;

    // Device
    // The window, its GL context, swap and drawable belong to the platform.
    std::unique_ptr<platform::GlSurface> surface_;
    // The parameters of the last successful CreateDevice or Reset, with the window replaced by the
    // one really in use. Present, the draw uniforms and ReadBackBuffer take the back-buffer size
    // from here.
    PresentParams params_;
    int maxTextureSize_ = kMaxTextureSizeWithoutDevice;
    // The back buffer is a framebuffer of our own, not the window's, so its size does not follow
    // the window. It stays bound between calls; Present leaves it for a moment to fill the window.
    GLuint framebuffer_ = 0;
    GLuint colorBuffer_ = 0;
    // 0 means the target has no depth buffer; Clear and the ZEnable state both test for that.
    GLuint depthBuffer_ = 0;
    // A core profile refuses to draw without a vertex array object, so one is made with the device
    // and serves every draw.
    GLuint vertexArray_ = 0;
    // One sampler object for each stage. A bound sampler overrides the texture's own parameters,
    // so filters and addressing belong to the stage and not to the texture, as the sampler states
    // want it.
    GLuint samplers_[MaxTextureStages] = {};

    GlPrograms programs_;
    // True when something the program or its uniforms depend on has changed since the last draw:
    // the stage 0 states or texture, the alpha test, the texture factor or the back-buffer size.
    // Code that changes one of these must set it, or the next draw uses old values.
    bool shaderStateDirty_ = true;

    // States and bindings
    DeviceStates states_;

    // Resources
    std::uint32_t nextId_ = 1;
    // Textures and buffers take their ids from the same counter, so one id never names both at
    // once. Releasing does not give an id back, so a stale id finds nothing instead of a newer
    // resource.
    std::map<TextureId, Texture> textures_;
    std::map<BufferId, Buffer> buffers_;
    // The sum of the sizes of the CPU copies in textures_. CreateTexture adds, ReleaseTexture
    // subtracts and ReleaseDevice sets it to zero, so it must change together with the map.
    std::int64_t textureBytes_ = 0;
    std::vector<std::uint32_t> scratch_; // converted texels; grows at load time only
};

// --- Adapter ----------------------------------------------------------------

bool GlGraphics::OpenAdapter() {
    // SDL counts the starts of a subsystem and wants one quit for each. Refusing a second open
    // keeps the start below paired with the single quit in CloseAdapter.
    if (adapterOpen_) return Fail("adapter already open");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return FailSdl("cannot start SDL video");
    if (options_.window == nullptr) {
        // With no display SDL falls back to its offscreen driver without a word; a
        // window nobody sees is only wanted when it was asked for.
        if (OffscreenWithoutAsking()) {
            // adapterOpen_ is still false, so CloseAdapter would return early; the start has to be
            // undone here.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return Fail("no display available (set DISPLAY, or SDL_VIDEODRIVER=offscreen)");
        }
    }
    ReadAdapterModes(true, modes_, desktopFormat_);
    adapterOpen_ = true;
    return true;
}

void GlGraphics::CloseAdapter() {
    // Makes a second close harmless and keeps SDL's count right when OpenAdapter failed or was
    // never called.
    if (!adapterOpen_) return;
    // The device goes first because its window and context need SDL's video subsystem, which is
    // shut down at the end.
    ReleaseDevice();
    modes_.clear();
    adapterOpen_ = false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool GlGraphics::GetDisplayMode(int index, DisplayMode& mode) const {
    // On a false answer mode is left as it was, and LastError does not change.
    if (!adapterOpen_ || index < 0 || index >= static_cast<int>(modes_.size())) return false;
    mode = modes_[static_cast<std::size_t>(index)];
    return true;
}

bool GlGraphics::CheckTextureFormat(Format, Format textureFormat, std::uint32_t) const {
    // Every colour format is converted on the CPU, so all of them are offered.
    return adapterOpen_ && FormatBytesPerPixel(textureFormat) > 0;
}

bool GlGraphics::CheckDepthFormat(Format, Format depthFormat) const {
    // The display format plays no part, because the picture is drawn into a framebuffer of our own
    // and only then copied to the window.
    return adapterOpen_ && IsOfferedDepthFormat(depthFormat);
}

int GlGraphics::MaxTextureSize() const {
    return maxTextureSize_;
}

// --- Device -----------------------------------------------------------------

bool GlGraphics::CreateDevice(const PresentParams& params, VertexProcessing) {
    // The steps build on each other: the checks, the surface with its context, the programs and
    // framebuffer, the vertex array and samplers, and at last the default states, which write to
    // all of these. The checks come before anything is made, so their early returns have nothing
    // to undo.
    if (!adapterOpen_) return Fail("adapter not open");
    if (HasDevice()) return Fail("device already made");
    // The Check functions answer null for yes and otherwise the reason as text, which goes
    // straight to Fail; the rest of the layer uses the same pattern.
    if (const char* refused = CheckPresentParams(
            params, CheckDepthFormat(params.backBufferFormat, params.depthFormat)))
        return Fail(refused);

    platform::GlSurfaceOptions surfaceOptions;
    // A window in the device parameters wins over the one in the layer's options; both may be
    // null.
    surfaceOptions.window = params.window != nullptr ? params.window : options_.window;
    surfaceOptions.width = params.backBufferWidth;
    surfaceOptions.height = params.backBufferHeight;
    surfaceOptions.hidden = options_.hiddenWindow;
    surfaceOptions.fullscreen = !params.windowed;
    surfaceOptions.caption = options_.caption;
    std::string surfaceError;
    surface_ = platform::CreateGlSurface(surfaceOptions, surfaceError);
    if (!surface_) {
        lastError_ = surfaceError;
        return false;
    }
    std::string failure;
    // epoxy gives the version as ten times the major number plus the minor, so 33 is 3.3. The test
    // comes first because the programs and the framebuffer need functions of that version.
    if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 33) {
        failure = "OpenGL 3.3 core is not available";
    } else if (programs_.Build(failure) &&
               !MakeTarget(params.backBufferWidth, params.backBufferHeight, params.depthBuffer,
                           params.depthFormat)) {
        failure = "cannot make the back-buffer framebuffer";
    }
    // An empty text means success, so Build must fill in failure when it returns false. MakeTarget
    // runs only after Build has succeeded.
    if (!failure.empty()) {
        // The surface is set by now, so this also deletes the GL objects made so far. The vertex
        // array and the samplers do not exist yet, and their zero names are skipped.
        ReleaseDevice();
        lastError_ = failure;
        return false;
    }
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // A driver limit of 4096 is kept, 16384 becomes 8192, and a query that left maxSize at 0 gives
    // 1024.
    maxTextureSize_ =
        std::clamp(static_cast<int>(maxSize), kMaxTextureSizeWithoutDevice, kMaxTextureSizeCap);

    glGenVertexArrays(1, &vertexArray_);
    // Stays bound for the life of the device; the attribute pointers and the index buffer of each
    // draw are recorded in it.
    glBindVertexArray(vertexArray_);
    // Sampler i is bound to texture unit i once. Later changes go to the sampler object by name
    // and need no new binding.
    glGenSamplers(MaxTextureStages, samplers_);
    for (int i = 0; i < MaxTextureStages; ++i)
        glBindSampler(static_cast<GLuint>(i), samplers_[i]);
    // UploadTexture sends rows with no padding between them, and an alignment of 1 tells GL to
    // expect none.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Pixels read back have four bytes, so rows end on a multiple of four by themselves: 3 pixels
    // make 12 bytes, with nothing added.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);

    params_ = params;
    // The parameters may have named no window; keep the one the surface really uses.
    params_.window = surface_->NativeWindow();
    // Must come after MakeTarget and the samplers: the depth state looks at depthBuffer_, and each
    // sampler state is written into its sampler object.
    SetDefaultStates(params.depthBuffer);
    ApplyWindowMode(params);
    return true;
}

// Called by CloseAdapter and by a CreateDevice that failed half way, so every step copes with
// objects that were never made. Textures and buffers do not outlive the device. nextId_ is left
// alone, so ids from before stay unknown to the next device.
void GlGraphics::ReleaseDevice() {
    if (surface_ != nullptr) {
        // GL deletes names in whichever context is current, so ours must be made current before
        // the first delete.
        surface_->MakeCurrent();
        for (auto& [id, t] : textures_)
            glDeleteTextures(1, &t.name);
        for (auto& [id, b] : buffers_)
            glDeleteBuffers(1, &b.name);
        ReleaseTarget();
        programs_.Release();
        if (vertexArray_ != 0) glDeleteVertexArrays(1, &vertexArray_);
        if (samplers_[0] != 0) glDeleteSamplers(MaxTextureStages, samplers_);
        // The context goes with the surface, so this has to follow all the GL deletes above.
        surface_.reset();
    }
    // The entries were still needed for their GL names in the loops above; now the CPU copies go
    // too.
    textures_.clear();
    buffers_.clear();
    textureBytes_ = 0;
    vertexArray_ = 0;
    std::fill(std::begin(samplers_), std::end(samplers_), 0u);
    // Resets only the stored states; there is no context left to pass them on to.
    states_.Restore(false);
    maxTextureSize_ = kMaxTextureSizeWithoutDevice;
}

bool GlGraphics::ReadCaps() {
    // Nothing is left to read here: CreateDevice has already asked for the one limit this layer
    // uses, the texture size.
    return HasDevice() ? true : Fail("no device");
}

// Makes the colour buffer and, if wanted, the depth buffer, and leaves the framebuffer bound for
// drawing. The members are overwritten, so an earlier target must be released first. After a
// failure the names made so far stay in the members, where ReleaseTarget finds them.
bool GlGraphics::MakeTarget(int width, int height, bool depth, Format depthFormat) {
    DrainGlErrors();
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glGenRenderbuffers(1, &colorBuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer_);
    if (depth) {
        // Only D24S8 carries stencil, and then one buffer serves both, which needs the combined
        // format and the combined attachment point. D16 gets 16 bits of depth, and other depth
        // formats get 24 bits without stencil.
        const bool stencil = depthFormat == Format::D24S8;
        const GLenum internal = depthFormat == Format::D16 ? GL_DEPTH_COMPONENT16
                                : stencil                  ? GL_DEPTH24_STENCIL8
                                                           : GL_DEPTH_COMPONENT24;
        glGenRenderbuffers(1, &depthBuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
        glRenderbufferStorage(GL_RENDERBUFFER, internal, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER,
                                  stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, depthBuffer_);
    }
    // Two checks are needed: the status tells whether the attachments fit together, while storage
    // that could not be had shows up as a GL error.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The viewport follows the back buffer and not the window, so it is set here and nowhere else
    // in the class.
    glViewport(0, 0, width, height);
    return complete && glGetError() == GL_NO_ERROR;
}

// GL skips nothing by itself on our side, so names that are 0 are tested for; setting all three
// back to 0 makes a second call harmless and tells Clear and ZEnable that the depth buffer is
// gone.
void GlGraphics::ReleaseTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
    if (colorBuffer_ != 0) glDeleteRenderbuffers(1, &colorBuffer_);
    if (depthBuffer_ != 0) glDeleteRenderbuffers(1, &depthBuffer_);
    framebuffer_ = colorBuffer_ = depthBuffer_ = 0;
}

// The stage state, texture factor and alpha reference of the next draw, and the target.
void GlGraphics::UseProgramForDraw() {
    // Only stage 0 reaches the program. States of higher stages are stored and can be read back
    // but do not change the picture.
    const StageStateValues& s0 = states_.stages[0];
    const auto stage = [&](TextureStageState st) { return static_cast<GLint>(s0.at(st)); };
    // The key selects the program. It carries the alpha test because a core profile has no fixed
    // alpha test, and whether a texture is bound because the stage can be drawn without one.
    const GlStageKey key = {states_.textures[0] != NoTexture ? 1 : 0,
                            stage(TextureStageState::ColorOp),
                            stage(TextureStageState::ColorArg1),
                            stage(TextureStageState::ColorArg2),
                            stage(TextureStageState::AlphaOp),
                            stage(TextureStageState::AlphaArg1),
                            stage(TextureStageState::AlphaArg2),
                            RenderStateValue(RenderState::AlphaTestEnable) != 0 ? 1 : 0,
                            static_cast<GLint>(RenderStateValue(RenderState::AlphaFunc))};
    // The factor is an A8R8G8B8 word, unpacked to red, green, blue, alpha from 0 to 1: 0x80FF4000
    // gives 1.0, 0.25, 0.0 and 0.50, rounded.
    const std::uint32_t f = RenderStateValue(RenderState::TextureFactor);
    GlDrawUniforms uniforms;
    uniforms.factor = {((f >> 16) & 255u) / 255.0f, ((f >> 8) & 255u) / 255.0f, (f & 255u) / 255.0f,
                       (f >> 24) / 255.0f};
    // Stays on the scale of 0 to 255, unlike the factor above; a larger reference such as 300 is
    // held at 255.
    uniforms.alphaRef = static_cast<float>(std::min(RenderStateValue(RenderState::AlphaRef), 255u));
    uniforms.width = static_cast<float>(params_.backBufferWidth);
    uniforms.height = static_cast<float>(params_.backBufferHeight);
    programs_.Use(key, uniforms);
}

// The states and bindings of a new device (and after a reset), handed on to GL.
void GlGraphics::SetDefaultStates(bool depthBuffer) {
    // Restore changes only the stored values, so each of them is then sent to GL. After a reset
    // this matters most, because the context is the same and still has the old settings.
    states_.Restore(depthBuffer);
    for (RenderState state : AllRenderStates)
        ApplyRenderState(state);
    for (int s = 0; s < MaxTextureStages; ++s) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(s));
        glBindTexture(GL_TEXTURE_2D, 0);
        ApplySampler(s);
    }
    // Unit 0 is left active here, just as SetTexture leaves it.
    glActiveTexture(GL_TEXTURE0);
    // The stage states, the texture and the back-buffer size may all be different now, so the next
    // draw must choose its program afresh.
    shaderStateDirty_ = true;
}

// Full screen means the desktop-sized window; the back buffer is scaled into it.
void GlGraphics::ApplyWindowMode(const PresentParams& params) {
    if (surface_ == nullptr) return;
    surface_->SetFullscreen(!params.windowed);
    surface_->SetVSync(params.vsync);
}

// Renews the target and the states but keeps the context, programs, textures and buffers, so their
// ids stay good. Textures are no longer bound to a stage afterwards and must be set again.
DeviceStatus GlGraphics::Reset(const PresentParams& params) {
    if (!HasDevice()) return DeviceStatus::Failed;
    // Parameters are refused before the old target is touched, so a refusal leaves the device as
    // it was.
    if (const char* refused = CheckPresentParams(
            params, CheckDepthFormat(params.backBufferFormat, params.depthFormat))) {
        Fail(refused);
        return DeviceStatus::Failed;
    }
    // Must come before MakeTarget, which would otherwise overwrite the old names and leak their
    // buffers.
    ReleaseTarget();
    if (!MakeTarget(params.backBufferWidth, params.backBufferHeight, params.depthBuffer,
                    params.depthFormat)) {
        Fail("cannot make the back-buffer framebuffer");
        return DeviceStatus::Failed;
    }
    params_ = params;
    params_.window = surface_->NativeWindow();
    SetDefaultStates(params.depthBuffer);
    ApplyWindowMode(params_);
    return DeviceStatus::Ok;
}

// Copies the back buffer into the window's own framebuffer, scaled to fit, and swaps. The back
// buffer itself is only read, so its picture is still there afterwards.
DeviceStatus GlGraphics::Present() {
    if (!HasDevice()) return DeviceStatus::Failed;
    int drawableW = 0;
    int drawableH = 0;
    // Asked anew for every frame, since the window may have changed its size while the back buffer
    // did not.
    surface_->GetDrawableSize(drawableW, drawableH);
    const int w = params_.backBufferWidth;
    const int h = params_.backBufferHeight;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    // A window with no area gets no copy, but the buffers are still swapped and our framebuffer is
    // bound again.
    if (drawableW > 0 && drawableH > 0) {
        // Keep the aspect: the scaled picture touches two opposite edges, black bars
        // fill the rest.
        const double scale =
            std::min(static_cast<double>(drawableW) / w, static_cast<double>(drawableH) / h);
        // For a 640 by 480 back buffer in a 1920 by 1080 window the scale is min(3, 2.25) = 2.25.
        // The picture is then 1440 by 1080, placed at x0 = (1920 - 1440) / 2 = 240 and y0 = 0.
        // Adding 0.5 rounds to the nearest pixel.
        const int outW = static_cast<int>(w * scale + 0.5);
        const int outH = static_cast<int>(h * scale + 0.5);
        const int x0 = (drawableW - outW) / 2;
        const int y0 = (drawableH - outH) / 2;
        // Only bars need the clear: without a GPU a full-window clear costs as much
        // as a good part of the particles.
        if (outW != drawableW || outH != drawableH) {
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // At equal size each pixel is copied as it is; linear filtering is used only when the
        // picture is really scaled. Both framebuffers have their first row at the bottom, so no
        // flip is needed.
        glBlitFramebuffer(0, 0, w, h, x0, y0, x0 + outW, y0 + outH, GL_COLOR_BUFFER_BIT,
                          outW == w && outH == h ? GL_NEAREST : GL_LINEAR);
        // The blit copies the frame's destination alpha too; a window whose alpha is
        // seen would show the desktop through the sky.
        if (surface_->ShowsAlpha()) {
            // With only alpha writable, the clear makes the window opaque and leaves the colours
            // alone. The mask must be opened again afterwards, because draws and Clear count on
            // all four channels.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
    }
    surface_->SwapBuffers();
    // Draws and Clear do not bind a framebuffer themselves; without this line they would go to the
    // window after the first Present.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    return DeviceStatus::Ok;
}

// --- Frame ------------------------------------------------------------------

bool GlGraphics::Clear(std::uint32_t flags, std::uint32_t color, float z, std::uint32_t stencil) {
    if (!HasDevice()) return Fail("no device");
    // CheckClear is told whether a depth buffer exists, so it can judge flags that need one.
    if (const char* refused = CheckClear(flags, depthBuffer_ != 0)) return Fail(refused);
    GLbitfield mask = 0;
    if ((flags & ClearTarget) != 0) {
        // The colour is an A8R8G8B8 word: 0xFF336699 clears to red 0.2, green 0.4, blue 0.6 and
        // alpha 1.0.
        glClearColor(((color >> 16) & 255u) / 255.0f, ((color >> 8) & 255u) / 255.0f,
                     (color & 255u) / 255.0f, (color >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & ClearZBuffer) != 0) {
        // The depth mask also governs glClear; with depth writes off the clear would leave the
        // depth buffer unchanged.
        glDepthMask(GL_TRUE);
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & ClearStencil) != 0) {
        glClearStencil(static_cast<GLint>(stencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask != 0) glClear(mask);
    return true;
}

// Only marks the scene as begun and makes no GL call. The mark lives in states_, which CheckDraw
// receives with every draw.
bool GlGraphics::BeginScene() {
    if (!HasDevice()) return Fail("no device");
    if (states_.inScene) return Fail("scene already begun");
    states_.inScene = true;
    return true;
}

bool GlGraphics::EndScene() {
    if (!HasDevice()) return Fail("no device");
    if (!states_.inScene) return Fail("no scene begun");
    states_.inScene = false;
    // Hands the queued commands to the driver now, without waiting for them to finish.
    glFlush();
    return true;
}

// --- States -----------------------------------------------------------------

bool GlGraphics::SetRenderState(RenderState state, std::uint32_t value) {
    if (!HasDevice()) return Fail("no device");
    // WriteRender checks and stores, and ApplyRenderState then reads the stored value back.
    // states_ is thus written first and GL follows it, so a refused value reaches neither GL nor
    // the program.
    if (const char* refused = states_.WriteRender(state, value)) return Fail(refused);
    ApplyRenderState(state);
    return true;
}

bool GlGraphics::GetRenderState(RenderState state, std::uint32_t& value) const {
    // Answered from the stored states without asking GL. A failure shows only in the return value,
    // as LastError is not set by the three getters.
    return HasDevice() && states_.ReadRender(state, value);
}

bool GlGraphics::GetTextureStageState(int stage, TextureStageState state,
                                      std::uint32_t& value) const {
    return HasDevice() && states_.ReadStage(stage, state, value);
}

bool GlGraphics::GetSamplerState(int sampler, SamplerState state, std::uint32_t& value) const {
    return HasDevice() && states_.ReadSampler(sampler, state, value);
}

// Translates one stored state into GL calls. Both SetRenderState and SetDefaultStates come through
// here, so a new state needs its case only in this switch.
void GlGraphics::ApplyRenderState(RenderState state) {
    const std::uint32_t value = RenderStateValue(state);
    switch (state) {
    case RenderState::ZEnable:
        // Both are needed, the state and a depth buffer to test against. With less-or-equal,
        // something drawn later at the same depth still covers what was there.
        if (value != ZbFalse && depthBuffer_ != 0) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        break;
    case RenderState::CullMode:
        // The y flip between screen and GL keeps how a triangle turns as seen: a
        // triangle clockwise on the screen is clockwise in GL too, a back face there.
        if (value == CullCw || value == CullCcw) {
            glEnable(GL_CULL_FACE);
            // Counter-clockwise counts as the front, so culling counter-clockwise triangles means
            // culling GL's front faces, and culling clockwise ones the back faces.
            glFrontFace(GL_CCW);
            glCullFace(value == CullCcw ? GL_FRONT : GL_BACK);
        } else {
            glDisable(GL_CULL_FACE);
        }
        break;
    case RenderState::DitherEnable:
        if (value != 0)
            glEnable(GL_DITHER);
        else
            glDisable(GL_DITHER);
        break;
    case RenderState::AlphaBlendEnable:
        if (value != 0)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        break;
    case RenderState::SrcBlend:
    case RenderState::DestBlend:
    case RenderState::BlendOp:
        // The three states are translated together from their stored values, so the order in which
        // they are set does not matter.
        ApplyBlend();
        break;
    case RenderState::AlphaTestEnable:
    case RenderState::AlphaRef:
    case RenderState::AlphaFunc:
    case RenderState::TextureFactor:
        // Nothing is sent to GL yet. Several changes between two draws cost a single choice of
        // program, made in DrawIndexedPrimitive.
        shaderStateDirty_ = true;
        break;
    default:
        break; // fog, lighting, specular and line antialiasing do nothing here
    }
}

// A factor or operation that has no meaning leaves GL's blending as it was.
void GlGraphics::ApplyBlend() {
    GLenum srcColor = GL_ONE;
    GLenum srcAlpha = GL_ONE;
    GLenum dstColor = GL_ZERO;
    GLenum dstAlpha = GL_ZERO;
    GLenum equation = GL_FUNC_ADD;
    const std::uint32_t src = RenderStateValue(RenderState::SrcBlend);
    const std::uint32_t dst = RenderStateValue(RenderState::DestBlend);
    // All five translations must succeed before the first GL call, so GL never gets a new factor
    // together with an old operation.
    if (!GlBlendFactor(src, false, srcColor) || !GlBlendFactor(src, true, srcAlpha) ||
        !GlBlendFactor(dst, false, dstColor) || !GlBlendFactor(dst, true, dstAlpha) ||
        !GlBlendEquation(RenderStateValue(RenderState::BlendOp), equation))
        return;
    // GL wants source and destination for colour first, then the pair for alpha. The two pairs
    // differ only for the saturated source alpha, which is GL_SRC_ALPHA_SATURATE for colour and
    // GL_ONE for alpha.
    glBlendFuncSeparate(srcColor, dstColor, srcAlpha, dstAlpha);
    glBlendEquation(equation);
}

bool GlGraphics::SetTextureStageState(int stage, TextureStageState state, std::uint32_t value) {
    if (!HasDevice()) return Fail("no device");
    if (const char* refused = states_.WriteStage(stage, state, value)) return Fail(refused);
    // Other stages are not part of the program key, so changing them does not call for a new
    // program.
    if (stage == 0) shaderStateDirty_ = true;
    return true;
}

bool GlGraphics::SetSamplerState(int sampler, SamplerState state, std::uint32_t value) {
    if (!HasDevice()) return Fail("no device");
    if (const char* refused = states_.WriteSampler(sampler, state, value)) return Fail(refused);
    // ApplySampler indexes its arrays without a check of its own, so it may run only after
    // WriteSampler has accepted the sampler number.
    ApplySampler(sampler);
    return true;
}

// Sends all four parameters whichever one changed. That keeps the minification filter right, as it
// is made from two states, MinFilter and MipFilter.
void GlGraphics::ApplySampler(int sampler) {
    const SamplerStateValues& s = states_.samplers[static_cast<std::size_t>(sampler)];
    const GLuint name = samplers_[sampler];
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GlAddress(s.at(SamplerState::AddressU)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GlAddress(s.at(SamplerState::AddressV)));
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, GlMagFilter(s.at(SamplerState::MagFilter)));
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER,
                        GlMinFilter(s.at(SamplerState::MinFilter), s.at(SamplerState::MipFilter)));
}

// --- Textures ---------------------------------------------------------------

TextureId GlGraphics::CreateTexture(int width, int height, int levels, std::uint32_t usage,
                                    Format format) {
    if (!HasDevice()) return Fail("no device"), NoTexture;
    // The size, the format and the memory budget are checked before anything is allocated, so a
    // refusal leaves no trace.
    if (const char* refused = CheckTextureRequest(
            width, height, levels, format, CheckTextureFormat(desktopFormat_, format, usage),
            maxTextureSize_, textureBytes_, kMaxTextureMemory))
        return Fail(refused), NoTexture;
    const int bpp = FormatBytesPerPixel(format);
    const std::int64_t bytes = TextureByteCount(width, height, format);

    Texture t;
    t.width = width;
    t.height = height;
    t.format = format;
    // Rows of the CPU copy follow each other without padding: 5 texels of 2 bytes make a pitch of
    // 10.
    t.pitch = width * bpp;
    t.levels = levels == 1 && (usage & UsageAutoGenMipMap) == 0 ? 1 : levels;
    t.bytes.assign(static_cast<std::size_t>(bytes), 0);
    DrainGlErrors();
    glGenTextures(1, &t.name);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t.name);
    // GL holds RGBA8 whatever the format of the texture, since UploadTexture converts. The null
    // pointer reserves storage only; the texels follow below.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // One level unless a chain was asked for; 0 means as many as the size allows.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, t.levels == 0 ? 1000 : t.levels - 1);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &t.name);
        // Making the texture took over unit 0, so the texture of stage 0 is bound again. Nothing
        // has been stored or counted yet, and the GL name is all there is to delete.
        auto bound = textures_.find(states_.textures[0]);
        glBindTexture(GL_TEXTURE_2D, bound == textures_.end() ? 0 : bound->second.name);
        return Fail("GL refused the texture"), NoTexture;
    }
    const TextureId id = nextId_++;
    Texture& stored = textures_.emplace(id, std::move(t)).first->second;
    textureBytes_ += bytes;
    // Sends the zeroed copy at once, so that GL and the CPU copy agree from the start and a mip
    // chain, if asked for, has all its levels.
    UploadTexture(stored, TextureRect{0, 0, width, height});
    return id;
}

void GlGraphics::ReleaseTexture(TextureId texture) {
    auto it = textures_.find(texture);
    if (it == textures_.end()) return;
    // The stages must let go of the id before the entry disappears, or a later draw would take the
    // texture for a bound one.
    states_.ForgetTexture(texture);
    shaderStateDirty_ = true;
    if (HasDevice()) glDeleteTextures(1, &it->second.name);
    // The size comes from the entry, so it has to be subtracted before the erase.
    textureBytes_ -= static_cast<std::int64_t>(it->second.bytes.size());
    textures_.erase(it);
}

// Works on the CPU copy alone and makes no GL call; what the caller writes reaches GL in
// UnlockTexture.
bool GlGraphics::LockTexture(TextureId texture, const TextureRect* rect, std::uint32_t flags,
                             LockedRect& locked) {
    auto it = textures_.find(texture);
    if (it == textures_.end()) return Fail("no such texture");
    if (const char* refused = LockTextureBytes(it->second, rect, flags, locked))
        return Fail(refused);
    return true;
}

bool GlGraphics::UnlockTexture(TextureId texture) {
    auto it = textures_.find(texture);
    if (it == textures_.end()) return Fail("no such texture");
    Texture& t = it->second;
    if (const char* refused = UnlockTextureBytes(t)) return Fail(refused);
    // Only the locked rectangle is sent, and nothing after a read-only lock. readOnly and lockRect
    // are read after UnlockTextureBytes, which therefore has to leave them set.
    if (!t.readOnly && HasDevice()) UploadTexture(t, t.lockRect);
    return true;
}

// Converts a rectangle of the CPU copy to A8R8G8B8 words and sends it to GL (then the mip
// chain).
void GlGraphics::UploadTexture(Texture& t, const TextureRect& rect) {
    // The right and bottom edges lie just outside the rectangle: left 2 and right 6 are 4 texels.
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    const int bpp = FormatBytesPerPixel(t.format);
    const std::size_t need = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // The buffer is never made smaller, so it may hold older texels past need; they are not sent.
    if (scratch_.size() < need) scratch_.resize(need);
    for (int y = 0; y < h; ++y) {
        // In a texture 8 texels wide with 2 bytes each the pitch is 16, so a rectangle with top 1
        // and left 2 starts at byte 1 * 16 + 2 * 2 = 20, and each further row lies 16 bytes on.
        const std::uint8_t* src = t.bytes.data() +
                                  static_cast<std::size_t>(rect.top + y) * t.pitch +
                                  static_cast<std::size_t>(rect.left) * bpp;
        TexelsToArgb(t.format, src, scratch_.data() + static_cast<std::size_t>(y) * w, w);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t.name);
    // BGRA bytes are the A8R8G8B8 words on a little-endian machine.
    glTexSubImage2D(GL_TEXTURE_2D, 0, rect.left, rect.top, w, h, GL_BGRA,
                    GL_UNSIGNED_INT_8_8_8_8_REV, scratch_.data());
    // The smaller levels are worked out from the whole base level, so even a small locked
    // rectangle renews the entire chain.
    if (t.levels != 1) glGenerateMipmap(GL_TEXTURE_2D);
    // Stage 0 keeps what was bound to it.
    auto bound = textures_.find(states_.textures[0]);
    glBindTexture(GL_TEXTURE_2D, bound == textures_.end() ? 0 : bound->second.name);
}

bool GlGraphics::SetTexture(int stage, TextureId texture) {
    if (!HasDevice()) return Fail("no device");
    if (const char* refused = CheckStage(stage)) return Fail(refused);
    GLuint name = 0;
    if (texture != NoTexture) {
        auto it = textures_.find(texture);
        // An unknown id is refused before anything changes, so the stage keeps its earlier
        // texture.
        if (it == textures_.end()) return Fail("no such texture");
        name = it->second.name;
    }
    // Must match what GL has bound: CreateTexture and UploadTexture borrow unit 0 and put its
    // texture back by this entry.
    states_.textures[static_cast<std::size_t>(stage)] = texture;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
    glBindTexture(GL_TEXTURE_2D, name);
    glActiveTexture(GL_TEXTURE0);
    if (stage == 0) shaderStateDirty_ = true;
    return true;
}

// --- Buffers ----------------------------------------------------------------

BufferId GlGraphics::CreateVertexBuffer(int sizeBytes, std::uint32_t, std::uint32_t) {
    // Makes the storage for vertex and index buffers alike; usage and vertex format are not looked
    // at.
    if (!HasDevice()) return Fail("no device"), NoBuffer;
    if (sizeBytes < 1) return Fail("buffer size not positive"), NoBuffer;
    Buffer b;
    b.size = sizeBytes;
    b.bytes.assign(static_cast<std::size_t>(sizeBytes), 0);
    DrainGlErrors();
    glGenBuffers(1, &b.name);
    // The copy target is used just to have the buffer bound somewhere. The element array target
    // would change the bound vertex array object.
    glBindBuffer(GL_COPY_WRITE_BUFFER, b.name);
    // The zeroed copy is sent along, so GL and the CPU copy agree before the first lock.
    glBufferData(GL_COPY_WRITE_BUFFER, sizeBytes, b.bytes.data(), GL_STREAM_DRAW);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &b.name);
        return Fail("GL refused the buffer"), NoBuffer;
    }
    const BufferId id = nextId_++;
    buffers_.emplace(id, std::move(b));
    return id;
}

BufferId GlGraphics::CreateIndexBuffer(int sizeBytes, std::uint32_t usage) {
    const BufferId id = CreateVertexBuffer(sizeBytes, usage, 0);
    // The entry was just made, so the brackets find it and add nothing. The mark is the only
    // difference between the two kinds of buffer here.
    if (id != NoBuffer) buffers_[id].index = true;
    return id;
}

void GlGraphics::ReleaseBuffer(BufferId buffer) {
    auto it = buffers_.find(buffer);
    if (it == buffers_.end()) return;
    if (HasDevice()) glDeleteBuffers(1, &it->second.name);
    // Takes the id out of the stream and index bindings, so that the next draw does not look for a
    // buffer that is gone.
    states_.ForgetBuffer(buffer);
    buffers_.erase(it);
}

// Like LockTexture, this touches only the CPU copy; UnlockBuffer sends the bytes to GL.
bool GlGraphics::LockBuffer(BufferId buffer, int offsetBytes, int sizeBytes, std::uint32_t flags,
                            void*& data) {
    Buffer* b = FindBuffer(buffer);
    if (b == nullptr) return Fail("no such buffer");
    if (const char* refused = LockBufferBytes(*b, offsetBytes, sizeBytes, flags, data))
        return Fail(refused);
    return true;
}

bool GlGraphics::UnlockBuffer(BufferId buffer) {
    Buffer* found = FindBuffer(buffer);
    if (found == nullptr) return Fail("no such buffer");
    // The discard mark and the locked range are read after this call, so UnlockBufferBytes has to
    // leave them in place.
    if (const char* refused = UnlockBufferBytes(*found)) return Fail(refused);
    const Buffer& b = *found;
    if (!HasDevice()) return true;
    glBindBuffer(GL_COPY_WRITE_BUFFER, b.name);
    if (b.discard) {
        // Orphan the old storage: a draw still reading it keeps it, we get fresh memory.
        glBufferData(GL_COPY_WRITE_BUFFER, b.size, nullptr, GL_STREAM_DRAW);
        // What lies outside the locked range is undefined after a discard; the copy we
        // keep holds the last bytes written there, and GL gets the same.
        glBufferSubData(GL_COPY_WRITE_BUFFER, 0, b.size, b.bytes.data());
    } else if (b.lockSize > 0) {
        // Only the locked bytes are sent: a lock of 64 bytes at offset 128 renews bytes 128 to
        // 191. The storage is kept, so the driver may have to wait for draws that still read it,
        // which a discard avoids.
        glBufferSubData(GL_COPY_WRITE_BUFFER, b.lockOffset, b.lockSize,
                        b.bytes.data() + b.lockOffset);
    }
    return true;
}

// --- Drawing ----------------------------------------------------------------

bool GlGraphics::SetStreamSource(int stream, BufferId vertexBuffer, int strideBytes) {
    if (!HasDevice()) return Fail("no device");
    if (const char* refused = CheckStreamSource(stream, vertexBuffer, FindBuffer(vertexBuffer)))
        return Fail(refused);
    states_.stream = vertexBuffer;
    // The stride is kept among the states that CheckDraw receives; the attribute pointers of the
    // draw use the size of ScreenVertex.
    states_.stride = strideBytes;
    return true;
}

bool GlGraphics::SetIndices(BufferId indexBuffer) {
    if (!HasDevice()) return Fail("no device");
    if (const char* refused = CheckIndices(indexBuffer, FindBuffer(indexBuffer)))
        return Fail(refused);
    // Only stored. The GL binding is made by the draw, so setting buffers several times before a
    // draw costs no GL calls.
    states_.indices = indexBuffer;
    return true;
}

bool GlGraphics::SetFvf(std::uint32_t fvf) {
    if (!HasDevice()) return Fail("no device");
    if (const char* refused = CheckFvf(fvf)) return Fail(refused);
    // The draw reads vertices as ScreenVertex whatever is stored here, so CheckFvf must let
    // through only formats of that layout.
    states_.fvf = fvf;
    return true;
}

// GL mode of a primitive type the contract knows.
GLenum GlMode(PrimitiveType type) {
    // There is no default case, so a compiler can warn when a new primitive type is added. A value
    // without a case would be drawn as a triangle list.
    switch (type) {
    case PrimitiveType::PointList:
        return GL_POINTS;
    case PrimitiveType::LineList:
        return GL_LINES;
    case PrimitiveType::LineStrip:
        return GL_LINE_STRIP;
    case PrimitiveType::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan:
        return GL_TRIANGLE_FAN;
    case PrimitiveType::TriangleList:
        break;
    }
    return GL_TRIANGLES;
}

bool GlGraphics::DrawIndexedPrimitive(PrimitiveType type, int baseVertex, int minIndex,
                                      int numVertices, int startIndex, int primitiveCount) {
    if (!HasDevice()) return Fail("no device");
    // Either pointer is null when nothing is bound. CheckDraw must refuse that, because both are
    // used below without another test.
    const Buffer* vb = FindBuffer(states_.stream);
    const Buffer* ib = FindBuffer(states_.indices);
    // The contract checks every index against the vertex buffer: GL would read past it.
    if (const char* refused = CheckDraw(states_, vb, ib, type, baseVertex, minIndex, numVertices,
                                        startIndex, primitiveCount))
        return Fail(refused);
    const GLenum mode = GlMode(type);
    // The count depends on the type: 2 triangles take 6 indices as a list but 4 as a strip.
    const int indexCount = IndexCountOf(type, primitiveCount);

    // The program is settled here, at the last moment, so all state changes since the previous
    // draw are taken in together.
    if (shaderStateDirty_) {
        UseProgramForDraw();
        shaderStateDirty_ = false;
    }

    // glVertexAttribPointer remembers the buffer bound at the time of the call, so this has to
    // come before the pointers, which are set again for every draw.
    glBindBuffer(GL_ARRAY_BUFFER, vb->name);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->name);
    const GLsizei stride = static_cast<GLsizei>(sizeof(ScreenVertex));
    glEnableVertexAttribArray(0);
    // Attribute 0 takes four floats in a row beginning at x, so these members of ScreenVertex must
    // stay next to each other. The attribute numbers must match the inputs of the programs.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(ScreenVertex, x)));
    // The device colour is a little-endian A8R8G8B8 word: bytes B, G, R, A.
    glEnableVertexAttribArray(1);
    // GL_BGRA puts the bytes in red, green, blue, alpha order for the program, and the normalised
    // flag turns 0 to 255 into 0.0 to 1.0.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(ScreenVertex, color)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(ScreenVertex, u)));
    // Indices have 16 bits, so the start is given in bytes as startIndex * 2: index 6 begins at
    // byte 12. baseVertex is added to each index after it is read, so index 3 with a base of 100
    // fetches vertex 103.
    glDrawElementsBaseVertex(
        mode, indexCount, GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(startIndex) * 2), baseVertex);
    return true;
}

// --- Read-back --------------------------------------------------------------

bool GlGraphics::ReadBackBuffer(std::uint32_t* pixels, int widthPx, int heightPx) {
    if (!HasDevice()) return Fail("no device");
    // The size must match exactly, since pixels has to have room for widthPx * heightPx words and
    // no scaling is done.
    if (pixels == nullptr || widthPx != params_.backBufferWidth ||
        heightPx != params_.backBufferHeight)
        return Fail("read-back size differs from the back buffer");
    DrainGlErrors();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    // BGRA bytes are the A8R8G8B8 words on a little-endian machine.
    glReadPixels(0, 0, widthPx, heightPx, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    // GL's first row is the bottom one.
    for (int y = 0; y < heightPx / 2; ++y) {
        // Rows are swapped in pairs from the outside in. With 5 rows, 0 and 4 change places, then
        // 1 and 3, and the middle row stays where it is.
        std::uint32_t* top = pixels + static_cast<std::size_t>(y) * widthPx;
        std::uint32_t* bottom = pixels + static_cast<std::size_t>(heightPx - 1 - y) * widthPx;
        std::swap_ranges(top, top + widthPx, bottom);
    }
    return glGetError() == GL_NO_ERROR ? true : Fail("GL could not read the back buffer");
}

} // namespace

// The class is local to this source, so this is how the rest of the program gets one. The adapter
// is still closed; OpenAdapter and then CreateDevice must follow.
std::unique_ptr<GraphicsLayer> CreateGlGraphics(const GlOptions& options) {
    return std::make_unique<GlGraphics>(options);
}

bool GlGraphicsBuilt() {
    return true;
}

} // namespace pyrelume
