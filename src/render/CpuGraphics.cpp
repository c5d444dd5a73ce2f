// CpuGraphics: the graphics layer on the processor (see CpuGraphics.h).
//
// Sections:
//   [Formats]  SDL pixel formats of the mode list
//   [Jobs]     clearing, drawing and presenting, each as rows in bands
//   [Layer]    the GraphicsLayer implementation: adapter, device, frame, states,
//              textures, buffers, drawing, present, read-back
#include <SDL.h>

#include "render/CpuGraphics.h"
#include "render/AdapterModes.h"
#include "render/CpuRaster.h"
#include "render/CpuWorkers.h"
#include "render/GraphicsContract.h"
#include "render/TexelFormats.h"

#include "platform/ImageSurface.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pyrelume {

namespace {

// The rasteriser's span functions for the layer's option.
cpu::SpanPath SpanPathOf(CpuOptions::Path path) {
    switch (path) {
    case CpuOptions::Path::Generic:
        return cpu::SpanPath::Generic;
    case CpuOptions::Path::FourLanes:
        return cpu::SpanPath::Sse2;
    case CpuOptions::Path::EightLanes:
        return cpu::SpanPath::Avx2;
    default:
        return cpu::SpanPath::Best;
    }
}

// ---------------------------------------------------------------------------
// [Formats]
// ---------------------------------------------------------------------------

constexpr int kMaxTextureSizeWithoutDevice = 1024;
constexpr int kMaxTextureSize = 8192;
constexpr std::int64_t kMaxTextureMemory = std::int64_t{256} << 20;
constexpr int kMaxThreads = 8;
// Below about this many pixels a draw stays on the caller's thread.
constexpr double kThreadedPixels = 16384;

// ---------------------------------------------------------------------------
// [Jobs]
// ---------------------------------------------------------------------------

struct ClearJob final : cpu::BandJob {
    const cpu::Target* target = nullptr;
    bool color = false;
    bool depth = false;
    std::uint32_t colorValue = 0;
    float depthValue = 1.0f;

    void RunBand(int band, int bandCount) override {
        const auto w = static_cast<std::size_t>(target->width);
        // A colour of four equal bytes (the show's black) is a memset, which the C
        // library does with the widest stores the processor has; over each run of the
        // band's rows at once (the whole buffer on one thread).
        const auto byte = static_cast<unsigned char>(colorValue);
        const bool bytes = colorValue == byte * 0x01010101u;
        for (int y = 0; y < target->height; ++y) {
            if (!cpu::RowInBand(y, band, bandCount)) continue;
            int end = y + 1;
            while (end < target->height && cpu::RowInBand(end, band, bandCount))
                ++end;
            const std::size_t first = static_cast<std::size_t>(y) * w;
            const std::size_t count = static_cast<std::size_t>(end - y) * w;
            if (color && bytes)
                std::memset(target->pixels + first, byte, count * sizeof(std::uint32_t));
            else if (color)
                std::fill_n(target->pixels + first, count, colorValue);
            if (depth && target->depth != nullptr)
                std::fill_n(target->depth + first, count, depthValue);
            y = end - 1;
        }
    }
};

// One indexed draw: every thread sets up the primitives that reach its bands and fills
// their rows there.
struct DrawJob final : cpu::BandJob {
    const cpu::DrawSetup* draw = nullptr;
    const cpu::Target* target = nullptr;
    const std::uint8_t* vertices = nullptr;
    const std::uint8_t* indices = nullptr; // at the first index of the draw
    PrimitiveType type = PrimitiveType::TriangleList;
    int baseVertex = 0;
    int primitives = 0;
    std::uint32_t cull = CullCcw;
    cpu::ShownCache* caches = nullptr; // one for each band

    cpu::Vertex VertexAt(int index) const {
        std::uint16_t i = 0;
        std::memcpy(&i, indices + static_cast<std::size_t>(index) * 2, 2);
        ScreenVertex s;
        std::memcpy(&s, vertices + (static_cast<std::size_t>(i) + baseVertex) * sizeof s, sizeof s);
        return {s.x, s.y, s.z, s.u, s.v, s.color};
    }
    std::uint16_t IndexAt(int index) const {
        std::uint16_t i = 0;
        std::memcpy(&i, indices + static_cast<std::size_t>(index) * 2, 2);
        return i;
    }

    // About how many pixels the draw covers: half the bounding box of each triangle,
    // clipped to the target.
    double PixelEstimate() const {
        const int per = type == PrimitiveType::TriangleList ? 3 : 1;
        if (type != PrimitiveType::TriangleList && type != PrimitiveType::TriangleStrip &&
            type != PrimitiveType::TriangleFan)
            return 0.0;
        double pixels = 0.0;
        const auto w = static_cast<float>(target->width), h = static_cast<float>(target->height);
        for (int i = 0; i < primitives; ++i) {
            float x0 = w, x1 = 0.0f, y0 = h, y1 = 0.0f;
            for (int k = 0; k < 3; ++k) {
                const int at = type == PrimitiveType::TriangleFan && k == 0 ? 0 : per * i + k;
                const cpu::Vertex v = VertexAt(at);
                x0 = std::min(x0, v.x);
                x1 = std::max(x1, v.x);
                y0 = std::min(y0, v.y);
                y1 = std::max(y1, v.y);
            }
            x0 = std::max(x0, 0.0f);
            y0 = std::max(y0, 0.0f);
            x1 = std::min(x1, w);
            y1 = std::min(y1, h);
            if (x1 > x0 && y1 > y0) pixels += 0.5 * (x1 - x0) * (y1 - y0);
        }
        return pixels;
    }

    // Whether rows minY..maxY (pixel centres) meet the band at all.
    static bool Reaches(const cpu::Vertex* v, int count, int band, int bandCount) {
        if (bandCount == 1) return true;
        float lo = v[0].y, hi = v[0].y;
        for (int i = 1; i < count; ++i) {
            lo = std::min(lo, v[i].y);
            hi = std::max(hi, v[i].y);
        }
        if (!(lo <= hi)) return true; // NaN: set-up refuses it
        const float period = static_cast<float>(cpu::kBandRows * bandCount);
        if (hi - lo + 2.0f >= period) return true;
        const int first = std::max(0, static_cast<int>(std::floor(lo)) - 1);
        const int last = static_cast<int>(std::ceil(hi)) + 1;
        for (int y = first; y <= last; y = (y / cpu::kBandRows + 1) * cpu::kBandRows)
            if (cpu::RowInBand(y, band, bandCount)) return true;
        return false;
    }

    void Shape(const cpu::Vertex* v, int count, int band, int bandCount, cpu::ShownCache& cache,
               cpu::Primitive& p) const {
        if (!Reaches(v, count, band, bandCount)) return;
        if (cpu::SetUpPrimitive(*draw, *target, v, count, cull, p, &cache))
            cpu::DrawPrimitiveRows(*draw, p, *target, band, bandCount);
    }

    void RunBand(int band, int bandCount) override {
        cpu::Vertex v[4];
        cpu::ShownCache& cache = caches[band];
        // One primitive for all: set-up writes every part of it that its rows read, and
        // the initial values of a new one (some 600 bytes) are a part of each sprite's
        // set-up worth saving.
        cpu::Primitive p;
        for (int i = 0; i < primitives; ++i) {
            switch (type) {
            case PrimitiveType::TriangleList: {
                const int at = 3 * i;
                // The canvas's quad: a-b-d then b-c-d, one diagonal shared.
                if (i + 1 < primitives && IndexAt(at + 1) == IndexAt(at + 3) &&
                    IndexAt(at + 2) == IndexAt(at + 5)) {
                    v[0] = VertexAt(at);
                    v[1] = VertexAt(at + 1);
                    v[2] = VertexAt(at + 4);
                    v[3] = VertexAt(at + 2);
                    // A quad outside this thread's bands is skipped before the
                    // (dearer) check of its shape.
                    if (!Reaches(v, 4, band, bandCount)) {
                        ++i;
                        continue;
                    }
                    const cpu::QuadSetUp quad = cpu::SetUpQuad(*draw, *target, v, cull, p, &cache);
                    if (quad == cpu::QuadSetUp::Drawn)
                        cpu::DrawPrimitiveRows(*draw, p, *target, band, bandCount);
                    if (quad != cpu::QuadSetUp::NotOneQuad) {
                        ++i;
                        continue;
                    }
                }
                v[0] = VertexAt(at);
                v[1] = VertexAt(at + 1);
                v[2] = VertexAt(at + 2);
                break;
            }
            case PrimitiveType::TriangleStrip:
                // Every second triangle of a strip is turned back to the strip's winding.
                v[0] = VertexAt(i % 2 == 0 ? i : i + 1);
                v[1] = VertexAt(i % 2 == 0 ? i + 1 : i);
                v[2] = VertexAt(i + 2);
                break;
            case PrimitiveType::TriangleFan:
                v[0] = VertexAt(0);
                v[1] = VertexAt(i + 1);
                v[2] = VertexAt(i + 2);
                break;
            default:
                return; // points and lines are not drawn
            }
            Shape(v, 3, band, bandCount, cache, p);
        }
    }
};

// The back buffer scaled into the window's image with black bars, as the GL layer's
// blit does it: nearest at 1:1, else bilinear with the edges clamped. Bilinear blends
// each of the two source rows across (rounded), then the two results down (rounded):
// the rows across are made once for every image row that uses them, and both blends
// work in the span functions' lanes (cpu::ChooseScale).
struct PresentJob final : cpu::BandJob {
    const cpu::Target* source = nullptr;
    platform::ImageView view;
    int outW = 0, outH = 0, left = 0, top = 0;
    cpu::ScaleFunctions scale{};
    // Per image column of the picture, lineWords of them (the last one repeated up to a
    // whole group of lanes): the two source columns and the weight of the second.
    const std::int32_t* x0 = nullptr;
    const std::int32_t* x1 = nullptr;
    const std::uint32_t* weights = nullptr;
    std::uint32_t* lines = nullptr; // per band, two rows of lineWords
    int lineWords = 0;

    void Across(int y, std::uint32_t* out) const {
        scale.across(source->pixels + static_cast<std::size_t>(y) * source->width, x0, x1, weights,
                     lineWords, out);
    }

    void RunBand(int band, int bandCount) override {
        const int w = source->width, h = source->height;
        const bool same = outW == w && outH == h;
        std::uint32_t* line[2] = {lines + static_cast<std::size_t>(band) * 2 * lineWords,
                                  lines + (static_cast<std::size_t>(band) * 2 + 1) * lineWords};
        int lineRow[2] = {-1, -1}; // the source row each line holds
        for (int y = 0; y < view.height; ++y) {
            if (!cpu::RowInBand(y, band, bandCount)) continue;
            std::uint32_t* out = view.pixels + static_cast<std::size_t>(y) * view.pitchWords;
            const int r = y - top;
            if (r < 0 || r >= outH) {
                std::fill_n(out, view.width, 0xFF000000u);
                continue;
            }
            std::fill_n(out, left, 0xFF000000u);
            std::fill(out + left + outW, out + view.width, 0xFF000000u);
            if (same) {
                const std::uint32_t* in = source->pixels + static_cast<std::size_t>(r) * w;
                for (int x = 0; x < outW; ++x)
                    out[left + x] = in[x] | 0xFF000000u;
                continue;
            }
            const double sy = (r + 0.5) * h / outH - 0.5;
            const auto fixed = static_cast<std::int32_t>(std::floor(sy * 256.0));
            const int y0 = std::clamp(fixed >> 8, 0, h - 1);
            const int y1 = std::clamp((fixed >> 8) + 1, 0, h - 1);
            const auto wy = static_cast<std::uint16_t>(fixed & 255);
            // Keep whichever line already holds one of the two rows.
            if (lineRow[0] != y0 && lineRow[1] == y0) {
                std::swap(line[0], line[1]);
                std::swap(lineRow[0], lineRow[1]);
            }
            if (lineRow[0] != y0) {
                Across(y0, line[0]);
                lineRow[0] = y0;
            }
            if (lineRow[1] != y1) {
                Across(y1, line[1]);
                lineRow[1] = y1;
            }
            scale.down(line[0], line[1], wy, outW, out + left);
        }
    }
};

// ---------------------------------------------------------------------------
// [Layer]
// ---------------------------------------------------------------------------

class CpuGraphics final : public GraphicsLayer {
public:
    explicit CpuGraphics(const CpuOptions& options) : options_(options) {}
    ~CpuGraphics() override { CloseAdapter(); }

    const char* Name() const override { return "processor"; }
    const char* LastError() const override { return lastError_.c_str(); }
    std::string RendererName() const override;

    bool OpenAdapter() override;
    void CloseAdapter() override;
    bool IsAdapterOpen() const override { return adapterOpen_; }
    int DisplayModeCount() const override {
        return adapterOpen_ ? static_cast<int>(modes_.size()) : 0;
    }
    bool GetDisplayMode(int index, DisplayMode& mode) const override;
    Format CurrentDisplayFormat() const override { return desktopFormat_; }
    bool CheckTextureFormat(Format, Format textureFormat, std::uint32_t) const override {
        return adapterOpen_ && FormatBytesPerPixel(textureFormat) > 0;
    }
    bool CheckDepthFormat(Format displayFormat, Format depthFormat) const override;
    int MaxTextureSize() const override {
        return HasDevice() ? kMaxTextureSize : kMaxTextureSizeWithoutDevice;
    }
    std::int64_t MaxTextureMemory() const override { return kMaxTextureMemory; }

    bool CreateDevice(const PresentParams& params, VertexProcessing processing) override;
    void ReleaseDevice() override;
    bool HasDevice() const override { return hasDevice_; }
    bool ReadCaps() override { return HasDevice() ? true : Fail("no device"); }
    DeviceStatus Reset(const PresentParams& params) override;
    DeviceStatus TestCooperativeLevel() override {
        return HasDevice() ? DeviceStatus::Ok : DeviceStatus::Failed;
    }
    DeviceStatus Present() override;

    bool Clear(std::uint32_t flags, std::uint32_t color, float z, std::uint32_t stencil) override;
    bool BeginScene() override;
    bool EndScene() override;

    bool SetRenderState(RenderState state, std::uint32_t value) override;
    bool GetRenderState(RenderState state, std::uint32_t& value) const override {
        return HasDevice() && states_.ReadRender(state, value);
    }
    bool SetTextureStageState(int stage, TextureStageState state, std::uint32_t value) override {
        if (!HasDevice()) return Fail("no device");
        if (const char* refused = states_.WriteStage(stage, state, value)) return Fail(refused);
        return true;
    }
    bool GetTextureStageState(int stage, TextureStageState state,
                              std::uint32_t& value) const override {
        return HasDevice() && states_.ReadStage(stage, state, value);
    }
    bool SetSamplerState(int sampler, SamplerState state, std::uint32_t value) override {
        if (!HasDevice()) return Fail("no device");
        if (const char* refused = states_.WriteSampler(sampler, state, value)) return Fail(refused);
        return true;
    }
    bool GetSamplerState(int sampler, SamplerState state, std::uint32_t& value) const override {
        return HasDevice() && states_.ReadSampler(sampler, state, value);
    }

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
    bool SetNoVertexShader() override { return HasDevice() ? true : Fail("no device"); }
    bool SetFvf(std::uint32_t fvf) override;
    bool DrawIndexedPrimitive(PrimitiveType type, int baseVertex, int minIndex, int numVertices,
                              int startIndex, int primitiveCount) override;

    bool ReadBackBuffer(std::uint32_t* pixels, int widthPx, int heightPx) override;

private:
    // The contract's CPU copy in the format's layout, and the texels as drawn. An
    // A8R8G8B8 texture's bytes are already the words drawn on a little-endian machine:
    // it keeps no second copy (the pictures are all of that format).
    struct Texture : TextureBytes {
        std::vector<std::uint32_t> argb;  // empty where the bytes are the words
        std::vector<std::uint64_t> shown; // the texels of alpha above 0, a bit each
        std::uint64_t stamp = 0;          // new whenever the texels may have changed
        bool InPlace() const {
            return format == Format::A8R8G8B8 && std::endian::native == std::endian::little;
        }
        const std::uint32_t* Texels() const {
            return InPlace() ? reinterpret_cast<const std::uint32_t*>(bytes.data()) : argb.data();
        }
    };

    bool Fail(const char* reason) {
        lastError_ = reason;
        return false;
    }
    bool MakeTarget(const PresentParams& params);
    void AimTarget();
    void UseBackBuffer();
    void RestoreStates(bool depthBuffer);
    void ConvertTexels(Texture& t, const TextureRect& rect);
    void FillDrawSetup(cpu::DrawSetup& draw) const;
    BufferBytes* FindBuffer(BufferId buffer) {
        auto it = buffers_.find(buffer);
        return it == buffers_.end() ? nullptr : &it->second;
    }

    CpuOptions options_;
    std::string lastError_;

    // Adapter
    bool adapterOpen_ = false;
    bool sdlVideo_ = false;
    std::vector<DisplayMode> modes_;
    Format desktopFormat_ = Format::X8R8G8B8;

    // Device
    bool hasDevice_ = false;
    PresentParams params_;
    std::unique_ptr<platform::ImageSurface> surface_;
    std::unique_ptr<cpu::CpuWorkers> workers_;
    // What set-up found of the shown texels of sprites, one for each band of a draw.
    std::array<cpu::ShownCache, kMaxThreads> shownCaches_;
    // Each texture's texels get a new stamp when they may have changed.
    std::uint64_t nextStamp_ = 1;
    // The frame is drawn straight into the window's image where that has the back
    // buffer's size and layout and the window ignores alpha (direct_); else into the
    // window's spare image or, where it has none, into backBuffer_, and Present scales
    // it into the image shown. backBuffer_ is made only when it is used.
    std::vector<std::uint32_t> backBuffer_;
    std::vector<float> depthBuffer_;
    cpu::Target target_;
    bool direct_ = false;
    // The scaling's columns and lines, made again when the picture's size changes.
    std::vector<std::int32_t> presentX0_, presentX1_;
    std::vector<std::uint32_t> presentWeights_;
    std::vector<std::uint32_t> presentLines_;
    int presentColumnsFor_[3] = {0, 0, 0}; // width, outW, back-buffer width
    long long presents_ = 0;

    // States and bindings. The blend that is drawn: the last one whose factors and
    // operation all have a meaning (as GL keeps its blending when given one that has
    // none).
    DeviceStates states_;
    std::uint32_t drawnSrcBlend_ = BlendOne;
    std::uint32_t drawnDestBlend_ = BlendZero;
    std::uint32_t drawnBlendOp_ = BlendOpAdd;

    // Resources
    std::uint32_t nextId_ = 1;
    std::map<TextureId, Texture> textures_;
    std::map<BufferId, BufferBytes> buffers_;
    std::int64_t textureBytes_ = 0;
};

std::string CpuGraphics::RendererName() const {
    if (!HasDevice()) return {};
    std::string lanes;
    switch (cpu::SpanLanes(SpanPathOf(options_.path))) {
    case 16:
        lanes = "AVX-512 spans";
        break;
    case 8:
        lanes = "AVX2 spans";
        break;
    case 4:
        lanes = "SSE2 spans";
        break;
    default:
        lanes = "generic spans";
        break;
    }
    const int threads = workers_ ? workers_->Count() : 1;
    return std::string(kCpuRendererName) + " (" + lanes + ", " + std::to_string(threads) +
           (threads == 1 ? " thread)" : " threads)");
}

// --- Adapter ----------------------------------------------------------------

bool CpuGraphics::OpenAdapter() {
    if (adapterOpen_) return Fail("adapter already open");
    // With no window at all, nothing needs a display: no SDL.
    sdlVideo_ = options_.window != nullptr || !options_.hiddenWindow;
    if (sdlVideo_) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            lastError_ = std::string("cannot start SDL video: ") + SDL_GetError();
            sdlVideo_ = false;
            return false;
        }
        if (options_.window == nullptr) {
            // With no display SDL falls back to its offscreen driver without a word; a
            // window nobody sees is only wanted when it was asked for.
            if (OffscreenWithoutAsking()) {
                SDL_QuitSubSystem(SDL_INIT_VIDEO);
                sdlVideo_ = false;
                return Fail("no display available (set DISPLAY, or SDL_VIDEODRIVER=offscreen)");
            }
        }
    }
    ReadAdapterModes(sdlVideo_, modes_, desktopFormat_);
    adapterOpen_ = true;
    return true;
}

void CpuGraphics::CloseAdapter() {
    if (!adapterOpen_) return;
    ReleaseDevice();
    modes_.clear();
    adapterOpen_ = false;
    if (sdlVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    sdlVideo_ = false;
}

bool CpuGraphics::GetDisplayMode(int index, DisplayMode& mode) const {
    if (!adapterOpen_ || index < 0 || index >= static_cast<int>(modes_.size())) return false;
    mode = modes_[static_cast<std::size_t>(index)];
    return true;
}

// The depth formats the GL layer offers; all of them are a float per pixel here.
bool CpuGraphics::CheckDepthFormat(Format, Format depthFormat) const {
    return adapterOpen_ && IsOfferedDepthFormat(depthFormat);
}

// --- Device -----------------------------------------------------------------

bool CpuGraphics::CreateDevice(const PresentParams& params, VertexProcessing) {
    if (!adapterOpen_) return Fail("adapter not open");
    if (HasDevice()) return Fail("device already made");
    if (const char* refused = CheckPresentParams(
            params, CheckDepthFormat(params.backBufferFormat, params.depthFormat)))
        return Fail(refused);
    void* window = params.window != nullptr ? params.window : options_.window;
    if (window != nullptr || !options_.hiddenWindow) {
        platform::ImageSurfaceOptions surfaceOptions;
        surfaceOptions.window = window;
        surfaceOptions.width = params.backBufferWidth;
        surfaceOptions.height = params.backBufferHeight;
        surfaceOptions.hidden = options_.hiddenWindow;
        surfaceOptions.fullscreen = !params.windowed;
        surfaceOptions.caption = options_.caption;
        std::string surfaceError;
        surface_ = platform::CreateImageSurface(surfaceOptions, surfaceError);
        if (!surface_) {
            lastError_ = surfaceError.empty() ? "cannot show an image in the window" : surfaceError;
            return false;
        }
        surface_->SetFullscreen(!params.windowed);
    }
    int threads = options_.threads;
    if (threads <= 0)
        threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxThreads);
    workers_ = std::make_unique<cpu::CpuWorkers>(std::min(threads, kMaxThreads));
    hasDevice_ = true;
    MakeTarget(params);
    params_ = params;
    params_.window = surface_ ? surface_->NativeWindow() : nullptr;
    RestoreStates(params.depthBuffer);
    return true;
}

void CpuGraphics::ReleaseDevice() {
    surface_.reset();
    workers_.reset();
    textures_.clear();
    buffers_.clear();
    textureBytes_ = 0;
    backBuffer_ = {};
    depthBuffer_ = {};
    target_ = {};
    direct_ = false;
    presentX0_ = {};
    presentX1_ = {};
    presentWeights_ = {};
    presentLines_ = {};
    std::fill(std::begin(presentColumnsFor_), std::end(presentColumnsFor_), 0);
    states_.Restore(false);
    hasDevice_ = false;
}

bool CpuGraphics::MakeTarget(const PresentParams& params) {
    const auto count = static_cast<std::size_t>(params.backBufferWidth) *
                       static_cast<std::size_t>(params.backBufferHeight);
    if (params.depthBuffer)
        depthBuffer_.assign(count, 1.0f);
    else
        depthBuffer_ = {};
    backBuffer_ = {};
    target_.pixels = nullptr;
    target_.depth = params.depthBuffer ? depthBuffer_.data() : nullptr;
    target_.width = params.backBufferWidth;
    target_.height = params.backBufferHeight;
    AimTarget();
    // A new back buffer starts black, whichever memory it is.
    std::fill_n(target_.pixels, count, 0u);
    return true;
}

// Points the target at the memory the next frame is drawn in: the window's next image
// where it can take the frame as it is, so that presenting copies nothing.
// Elsewhere, where the window keeps a second image the server is done with, the frame is
// drawn in that one's memory and scaled from there into the image shown: the layer then
// keeps no buffer of its own either.
void CpuGraphics::AimTarget() {
    direct_ = false;
    platform::ImageView view;
    if (surface_ && surface_->Lock(view)) {
        if (view.width == target_.width && view.height == target_.height &&
            view.pitchWords == view.width && !view.alphaShown) {
            target_.pixels = view.pixels;
            direct_ = true;
            backBuffer_ = {};
            return;
        }
        const auto needed = static_cast<std::int64_t>(target_.width) * target_.height;
        platform::ImageView spare;
        if (static_cast<std::int64_t>(view.pitchWords) * view.height >= needed &&
            surface_->LockSpare(spare) &&
            static_cast<std::int64_t>(spare.pitchWords) * spare.height >= needed) {
            target_.pixels = spare.pixels;
            backBuffer_ = {};
            return;
        }
    }
    UseBackBuffer();
}

void CpuGraphics::UseBackBuffer() {
    const auto count =
        static_cast<std::size_t>(target_.width) * static_cast<std::size_t>(target_.height);
    // Made once per size: after a resize, or when the window stops taking frames as they
    // are.
    if (backBuffer_.size() != count) backBuffer_.assign(count, 0u);
    target_.pixels = backBuffer_.data();
}

void CpuGraphics::RestoreStates(bool depthBuffer) {
    states_.Restore(depthBuffer);
    drawnSrcBlend_ = BlendOne;
    drawnDestBlend_ = BlendZero;
    drawnBlendOp_ = BlendOpAdd;
}

DeviceStatus CpuGraphics::Reset(const PresentParams& params) {
    if (!HasDevice()) return DeviceStatus::Failed;
    if (const char* refused = CheckPresentParams(
            params, CheckDepthFormat(params.backBufferFormat, params.depthFormat))) {
        Fail(refused);
        return DeviceStatus::Failed;
    }
    MakeTarget(params);
    params_ = params;
    params_.window = surface_ ? surface_->NativeWindow() : nullptr;
    RestoreStates(params.depthBuffer);
    if (surface_) surface_->SetFullscreen(!params.windowed);
    return DeviceStatus::Ok;
}

DeviceStatus CpuGraphics::Present() {
    if (!HasDevice()) return DeviceStatus::Failed;
    ++presents_;
    if (!surface_) return DeviceStatus::Ok;
    if (direct_) {
        int windowW = 0, windowH = 0;
        surface_->GetDrawableSize(windowW, windowH);
        if (windowW == target_.width && windowH == target_.height) {
            surface_->Present();
            AimTarget();
            return DeviceStatus::Ok;
        }
        // The window changed size while the frame was drawn in its image: the frame moves
        // to a buffer of our own (the image goes with the next Lock) and is scaled into
        // an image of the new size as any other.
        const std::uint32_t* drawn = target_.pixels;
        UseBackBuffer();
        std::copy_n(drawn, backBuffer_.size(), backBuffer_.data());
        direct_ = false;
    }
    PresentJob job;
    if (!surface_->Lock(job.view) || job.view.width < 1 || job.view.height < 1)
        return DeviceStatus::Ok; // a window with no area shows nothing
    const int w = target_.width, h = target_.height;
    const int dw = job.view.width, dh = job.view.height;
    // Keep the aspect: the scaled picture touches two opposite edges, black bars fill
    // the rest (the GL layer's blit, whose rows count from the bottom).
    const double scale = std::min(static_cast<double>(dw) / w, static_cast<double>(dh) / h);
    job.outW = static_cast<int>(w * scale + 0.5);
    job.outH = static_cast<int>(h * scale + 0.5);
    job.left = (dw - job.outW) / 2;
    job.top = dh - job.outH - (dh - job.outH) / 2;
    job.source = &target_;
    if (presentColumnsFor_[0] != dw || presentColumnsFor_[1] != job.outW ||
        presentColumnsFor_[2] != w) {
        // Rounded up to whole groups of the widest lanes, the last column repeated.
        const int lineWords = (job.outW + 15) / 16 * 16;
        presentX0_.assign(static_cast<std::size_t>(lineWords), 0);
        presentX1_.assign(static_cast<std::size_t>(lineWords), 0);
        presentWeights_.assign(static_cast<std::size_t>(lineWords), 0);
        for (int x = 0; x < lineWords; ++x) {
            const int at = std::min(x, job.outW - 1);
            const auto sx =
                static_cast<std::int32_t>(std::floor(((at + 0.5) * w / job.outW - 0.5) * 256.0));
            const auto i = static_cast<std::size_t>(x);
            presentX0_[i] = std::clamp(sx >> 8, 0, w - 1);
            presentX1_[i] = std::clamp((sx >> 8) + 1, 0, w - 1);
            presentWeights_[i] = static_cast<std::uint32_t>(sx & 255);
        }
        presentLines_.assign(static_cast<std::size_t>(lineWords) * 2 *
                                 static_cast<std::size_t>(workers_->Count()),
                             0u);
        presentColumnsFor_[0] = dw;
        presentColumnsFor_[1] = job.outW;
        presentColumnsFor_[2] = w;
    }
    job.scale = cpu::ChooseScale(SpanPathOf(options_.path));
    job.x0 = presentX0_.data();
    job.x1 = presentX1_.data();
    job.weights = presentWeights_.data();
    job.lines = presentLines_.data();
    job.lineWords = static_cast<int>(presentX0_.size());
    workers_->Run(job);
    surface_->Present();
    // The window may take the next frame as it is again (after a resize back, say).
    AimTarget();
    return DeviceStatus::Ok;
}

// --- Frame ------------------------------------------------------------------

bool CpuGraphics::Clear(std::uint32_t flags, std::uint32_t color, float z, std::uint32_t) {
    if (!HasDevice()) return Fail("no device");
    if (const char* refused = CheckClear(flags, target_.depth != nullptr)) return Fail(refused);
    ClearJob job;
    job.target = &target_;
    job.color = (flags & ClearTarget) != 0;
    job.depth = (flags & ClearZBuffer) != 0;
    job.colorValue = color;
    job.depthValue = std::clamp(z, 0.0f, 1.0f);
    if (job.color || job.depth) workers_->Run(job);
    return true;
}

bool CpuGraphics::BeginScene() {
    if (!HasDevice()) return Fail("no device");
    if (states_.inScene) return Fail("scene already begun");
    states_.inScene = true;
    return true;
}

bool CpuGraphics::EndScene() {
    if (!HasDevice()) return Fail("no device");
    if (!states_.inScene) return Fail("no scene begun");
    states_.inScene = false;
    return true;
}

// --- States -----------------------------------------------------------------

bool CpuGraphics::SetRenderState(RenderState state, std::uint32_t value) {
    if (!HasDevice()) return Fail("no device");
    if (const char* refused = states_.WriteRender(state, value)) return Fail(refused);
    if (state == RenderState::SrcBlend || state == RenderState::DestBlend ||
        state == RenderState::BlendOp) {
        const std::uint32_t src = states_.render.at(RenderState::SrcBlend);
        const std::uint32_t dst = states_.render.at(RenderState::DestBlend);
        const std::uint32_t op = states_.render.at(RenderState::BlendOp);
        const auto factor = [](std::uint32_t f) { return f >= BlendZero && f <= BlendSrcAlphaSat; };
        if (factor(src) && factor(dst) && op >= BlendOpAdd && op <= BlendOpMax) {
            drawnSrcBlend_ = src;
            drawnDestBlend_ = dst;
            drawnBlendOp_ = op;
        }
    }
    return true;
}

// --- Textures ---------------------------------------------------------------

TextureId CpuGraphics::CreateTexture(int width, int height, int levels, std::uint32_t usage,
                                     Format format) {
    if (!HasDevice()) return Fail("no device"), NoTexture;
    if (const char* refused = CheckTextureRequest(
            width, height, levels, format, CheckTextureFormat(desktopFormat_, format, usage),
            MaxTextureSize(), textureBytes_, kMaxTextureMemory))
        return Fail(refused), NoTexture;
    const std::int64_t bytes = TextureByteCount(width, height, format);
    Texture t;
    t.width = width;
    t.height = height;
    t.format = format;
    t.pitch = width * FormatBytesPerPixel(format);
    t.levels = levels == 1 && (usage & UsageAutoGenMipMap) == 0 ? 1 : levels;
    t.bytes.assign(static_cast<std::size_t>(bytes), 0);
    if (!t.InPlace())
        t.argb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
    const TextureId id = nextId_++;
    Texture& stored = textures_.emplace(id, std::move(t)).first->second;
    textureBytes_ += bytes;
    ConvertTexels(stored, TextureRect{0, 0, width, height});
    stored.shown.assign(static_cast<std::size_t>(cpu::ShownWords(width)) * height, 0u);
    cpu::MarkShownTexels(stored.Texels(), width, 0, height, stored.shown.data());
    stored.stamp = nextStamp_++;
    return id;
}

void CpuGraphics::ReleaseTexture(TextureId texture) {
    auto it = textures_.find(texture);
    if (it == textures_.end()) return;
    states_.ForgetTexture(texture);
    textureBytes_ -= static_cast<std::int64_t>(it->second.bytes.size());
    textures_.erase(it);
}

bool CpuGraphics::LockTexture(TextureId texture, const TextureRect* rect, std::uint32_t flags,
                              LockedRect& locked) {
    auto it = textures_.find(texture);
    if (it == textures_.end()) return Fail("no such texture");
    if (const char* refused = LockTextureBytes(it->second, rect, flags, locked))
        return Fail(refused);
    return true;
}

bool CpuGraphics::UnlockTexture(TextureId texture) {
    auto it = textures_.find(texture);
    if (it == textures_.end()) return Fail("no such texture");
    Texture& t = it->second;
    if (const char* refused = UnlockTextureBytes(t)) return Fail(refused);
    if (!t.readOnly) {
        ConvertTexels(t, t.lockRect);
        cpu::MarkShownTexels(t.Texels(), t.width, t.lockRect.top, t.lockRect.bottom,
                             t.shown.data());
        t.stamp = nextStamp_++;
    }
    return true;
}

// The texels of a rectangle of the CPU copy as A8R8G8B8 words, as the GL layer uploads
// them.
void CpuGraphics::ConvertTexels(Texture& t, const TextureRect& rect) {
    if (t.InPlace()) return;
    const int bpp = FormatBytesPerPixel(t.format);
    for (int y = rect.top; y < rect.bottom; ++y) {
        const std::uint8_t* src = t.bytes.data() + static_cast<std::size_t>(y) * t.pitch +
                                  static_cast<std::size_t>(rect.left) * bpp;
        TexelsToArgb(t.format, src,
                     t.argb.data() + static_cast<std::size_t>(y) * t.width + rect.left,
                     rect.right - rect.left);
    }
}

bool CpuGraphics::SetTexture(int stage, TextureId texture) {
    if (!HasDevice()) return Fail("no device");
    if (const char* refused = CheckStage(stage)) return Fail(refused);
    if (texture != NoTexture && textures_.find(texture) == textures_.end())
        return Fail("no such texture");
    states_.textures[static_cast<std::size_t>(stage)] = texture;
    return true;
}

// --- Buffers ----------------------------------------------------------------

BufferId CpuGraphics::CreateVertexBuffer(int sizeBytes, std::uint32_t, std::uint32_t) {
    if (!HasDevice()) return Fail("no device"), NoBuffer;
    if (sizeBytes < 1) return Fail("buffer size not positive"), NoBuffer;
    BufferBytes b;
    b.size = sizeBytes;
    b.bytes.assign(static_cast<std::size_t>(sizeBytes), 0);
    const BufferId id = nextId_++;
    buffers_.emplace(id, std::move(b));
    return id;
}

BufferId CpuGraphics::CreateIndexBuffer(int sizeBytes, std::uint32_t usage) {
    const BufferId id = CreateVertexBuffer(sizeBytes, usage, 0);
    if (id != NoBuffer) buffers_[id].index = true;
    return id;
}

void CpuGraphics::ReleaseBuffer(BufferId buffer) {
    auto it = buffers_.find(buffer);
    if (it == buffers_.end()) return;
    states_.ForgetBuffer(buffer);
    buffers_.erase(it);
}

bool CpuGraphics::LockBuffer(BufferId buffer, int offsetBytes, int sizeBytes, std::uint32_t flags,
                             void*& data) {
    BufferBytes* b = FindBuffer(buffer);
    if (b == nullptr) return Fail("no such buffer");
    if (const char* refused = LockBufferBytes(*b, offsetBytes, sizeBytes, flags, data))
        return Fail(refused);
    return true;
}

bool CpuGraphics::UnlockBuffer(BufferId buffer) {
    BufferBytes* b = FindBuffer(buffer);
    if (b == nullptr) return Fail("no such buffer");
    if (const char* refused = UnlockBufferBytes(*b)) return Fail(refused);
    return true;
}

// --- Drawing ----------------------------------------------------------------

bool CpuGraphics::SetStreamSource(int stream, BufferId vertexBuffer, int strideBytes) {
    if (!HasDevice()) return Fail("no device");
    if (const char* refused = CheckStreamSource(stream, vertexBuffer, FindBuffer(vertexBuffer)))
        return Fail(refused);
    states_.stream = vertexBuffer;
    states_.stride = strideBytes;
    return true;
}

bool CpuGraphics::SetIndices(BufferId indexBuffer) {
    if (!HasDevice()) return Fail("no device");
    if (const char* refused = CheckIndices(indexBuffer, FindBuffer(indexBuffer)))
        return Fail(refused);
    states_.indices = indexBuffer;
    return true;
}

bool CpuGraphics::SetFvf(std::uint32_t fvf) {
    if (!HasDevice()) return Fail("no device");
    if (const char* refused = CheckFvf(fvf)) return Fail(refused);
    states_.fvf = fvf;
    return true;
}

void CpuGraphics::FillDrawSetup(cpu::DrawSetup& draw) const {
    const RenderStateValues& r = states_.render;
    const StageStateValues& s0 = states_.stages[0];
    const SamplerStateValues& sampler = states_.samplers[0];
    auto bound = textures_.find(states_.textures[0]);
    if (bound != textures_.end()) {
        draw.texture = {bound->second.Texels(), bound->second.width, bound->second.height,
                        bound->second.shown.data(), bound->second.stamp};
    }
    draw.addressU = sampler.at(SamplerState::AddressU);
    draw.addressV = sampler.at(SamplerState::AddressV);
    draw.magLinear = sampler.at(SamplerState::MagFilter) >= FilterLinear;
    draw.minLinear = sampler.at(SamplerState::MinFilter) >= FilterLinear;
    draw.colorOp = s0.at(TextureStageState::ColorOp);
    draw.colorArg1 = s0.at(TextureStageState::ColorArg1);
    draw.colorArg2 = s0.at(TextureStageState::ColorArg2);
    draw.alphaOp = s0.at(TextureStageState::AlphaOp);
    draw.alphaArg1 = s0.at(TextureStageState::AlphaArg1);
    draw.alphaArg2 = s0.at(TextureStageState::AlphaArg2);
    draw.factor = r.at(RenderState::TextureFactor);
    draw.alphaTest = r.at(RenderState::AlphaTestEnable) != 0;
    draw.alphaFunc = r.at(RenderState::AlphaFunc);
    draw.alphaRef = static_cast<int>(std::min(r.at(RenderState::AlphaRef), 255u));
    draw.blend = r.at(RenderState::AlphaBlendEnable) != 0;
    draw.srcBlend = drawnSrcBlend_;
    draw.destBlend = drawnDestBlend_;
    draw.blendOp = drawnBlendOp_;
    draw.depthTest = r.at(RenderState::ZEnable) != ZbFalse && target_.depth != nullptr;
    draw.path = SpanPathOf(options_.path);
    draw.Prepare();
}

bool CpuGraphics::DrawIndexedPrimitive(PrimitiveType type, int baseVertex, int minIndex,
                                       int numVertices, int startIndex, int primitiveCount) {
    if (!HasDevice()) return Fail("no device");
    const BufferBytes* vb = FindBuffer(states_.stream);
    const BufferBytes* ib = FindBuffer(states_.indices);
    if (const char* refused = CheckDraw(states_, vb, ib, type, baseVertex, minIndex, numVertices,
                                        startIndex, primitiveCount))
        return Fail(refused);
    cpu::DrawSetup draw;
    FillDrawSetup(draw);
    DrawJob job;
    job.draw = &draw;
    job.target = &target_;
    job.vertices = vb->bytes.data();
    job.indices = ib->bytes.data() + static_cast<std::size_t>(startIndex) * 2;
    job.type = type;
    job.baseVertex = baseVertex;
    job.primitives = primitiveCount;
    job.cull = states_.render.at(RenderState::CullMode);
    job.caches = shownCaches_.data();
    // A small draw (a logo, a few sprites) costs less on this thread alone than the
    // wake-up of the others; a pixel is drawn the same either way.
    if (workers_->Count() > 1 && job.PixelEstimate() >= kThreadedPixels)
        workers_->Run(job);
    else
        cpu::CpuWorkers::RunHere(job);
    return true;
}

// --- Read-back --------------------------------------------------------------

bool CpuGraphics::ReadBackBuffer(std::uint32_t* pixels, int widthPx, int heightPx) {
    if (!HasDevice()) return Fail("no device");
    if (pixels == nullptr || widthPx != target_.width || heightPx != target_.height)
        return Fail("read-back size differs from the back buffer");
    std::copy_n(target_.pixels,
                static_cast<std::size_t>(target_.width) * static_cast<std::size_t>(target_.height),
                pixels);
    return true;
}

} // namespace

std::unique_ptr<GraphicsLayer> CreateCpuGraphics(const CpuOptions& options) {
    return std::make_unique<CpuGraphics>(options);
}

} // namespace pyrelume
