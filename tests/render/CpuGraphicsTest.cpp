// What is the processor layer's own: which pixels its edges cover (against GL read
// back), its nearest and bilinear sampling (against GL), canvas frames against GL
// within the agreed levels, and the same bits whatever the number of threads and
// whichever span functions draw.
#include "GlGraphicsFixture.h"

#include "base/Lanes.h"
#include "render/CpuGraphics.h"
#include "render/GlGraphics.h"
#include "render/Image.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace pyrelume::testing {
namespace {

// A layer with its own buffers, drawing straight through the layer as the canvas does.
struct LayerRig {
    std::unique_ptr<GraphicsLayer> g;
    BufferId vb = NoBuffer;
    BufferId ib = NoBuffer;
    int width = 0;
    int height = 0;
    static constexpr int kMaxVertices = 4096;

    // depth: with a depth buffer (the depth test on, as a device with one starts).
    ::testing::AssertionResult Make(const std::string& layer, int w, int h, CpuOptions cpu = {},
                                    bool depth = false) {
        width = w;
        height = h;
        g = MakeHiddenLayer(layer, cpu);
        PresentParams params = TinyParams(w, h);
        params.depthBuffer = depth;
        if (depth) params.depthFormat = Format::D24S8;
        if (!g->OpenAdapter() || !g->CreateDevice(params, VertexProcessing::Hardware))
            return ::testing::AssertionFailure() << g->LastError();
        vb = g->CreateVertexBuffer(kMaxVertices * 28, UsageDynamic | UsageWriteOnly,
                                   FvfScreenColorTex1);
        ib = g->CreateIndexBuffer(kMaxVertices * 2 * 2, UsageDynamic | UsageWriteOnly);
        if (vb == NoBuffer || ib == NoBuffer || !g->SetRenderState(RenderState::CullMode, CullNone))
            return ::testing::AssertionFailure() << g->LastError();
        return ::testing::AssertionSuccess();
    }

    bool Draw(const std::vector<ScreenVertex>& v, const std::vector<std::uint16_t>& idx) {
        void* data = nullptr;
        if (!g->LockBuffer(vb, 0, static_cast<int>(v.size() * 28), LockDiscard, data)) return false;
        std::memcpy(data, v.data(), v.size() * 28);
        if (!g->UnlockBuffer(vb)) return false;
        if (!g->LockBuffer(ib, 0, static_cast<int>(idx.size() * 2), LockDiscard, data))
            return false;
        std::memcpy(data, idx.data(), idx.size() * 2);
        if (!g->UnlockBuffer(ib)) return false;
        return g->SetStreamSource(0, vb, 28) && g->SetIndices(ib) &&
               g->SetFvf(FvfScreenColorTex1) &&
               g->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0,
                                       static_cast<int>(v.size()), 0,
                                       static_cast<int>(idx.size() / 3));
    }

    TextureId Texture(Format format, int w, int h, const void* texels) {
        const TextureId t = g->CreateTexture(w, h, 1, UsageNone, format);
        LockedRect locked;
        if (t == NoTexture || !g->LockTexture(t, nullptr, LockNone, locked)) return NoTexture;
        const int row = w * FormatBytesPerPixel(format);
        for (int y = 0; y < h; ++y)
            std::memcpy(static_cast<std::uint8_t*>(locked.bits) + y * locked.pitch,
                        static_cast<const std::uint8_t*>(texels) + y * row,
                        static_cast<std::size_t>(row));
        return g->UnlockTexture(t) ? t : NoTexture;
    }

    std::vector<std::uint32_t> Read() {
        std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * height, 0xDEADBEEFu);
        EXPECT_TRUE(g->ReadBackBuffer(frame.data(), width, height)) << g->LastError();
        return frame;
    }
};

// A quad as the canvas sends it: corners top-left, top-right, bottom-right, bottom-left
// (already in the layer's coordinates, pixel centres on integers), triangles a-b-d and
// b-c-d.
void AddQuad(std::vector<ScreenVertex>& v, std::vector<std::uint16_t>& idx, const float (*xy)[2],
             std::uint32_t color, const float (*uv)[2] = nullptr) {
    const auto base = static_cast<std::uint16_t>(v.size());
    for (int i = 0; i < 4; ++i)
        v.push_back(
            {xy[i][0], xy[i][1], 0.0f, 1.0f, color, uv ? uv[i][0] : 0.0f, uv ? uv[i][1] : 0.0f});
    for (int k : {0, 1, 3, 1, 2, 3})
        idx.push_back(static_cast<std::uint16_t>(base + k));
}

// Additive drawing of untextured quads whose edges run exactly through pixel centres;
// each covered pixel adds 0x40 once, so a pixel drawn twice would read 0x80.
void DrawEdgeQuads(LayerRig& rig) {
    ASSERT_TRUE(rig.g->BeginScene());
    ASSERT_TRUE(rig.g->Clear(ClearTarget, 0xFF000000u, 1.0f, 0));
    rig.g->SetTextureStageState(0, TextureStageState::ColorOp, TopSelectArg1);
    rig.g->SetTextureStageState(0, TextureStageState::ColorArg1, TaDiffuse);
    rig.g->SetTextureStageState(0, TextureStageState::AlphaOp, TopSelectArg1);
    rig.g->SetTextureStageState(0, TextureStageState::AlphaArg1, TaDiffuse);
    rig.g->SetRenderState(RenderState::AlphaBlendEnable, 1);
    rig.g->SetRenderState(RenderState::SrcBlend, BlendOne);
    rig.g->SetRenderState(RenderState::DestBlend, BlendOne);
    const float square[4][2] = {{2, 1}, {6, 1}, {6, 5}, {2, 5}};
    const float diamond[4][2] = {{11, 0}, {15, 4}, {11, 8}, {7, 4}};
    const float slanted[4][2] = {{1, 7}, {4, 6}, {6, 12}, {3, 13}};
    const float thin[4][2] = {{8, 7}, {14, 7}, {14, 8}, {8, 8}};
    const float skewed[4][2] = {{9.5f, 12}, {15, 12.5f}, {13, 15}, {8, 14.5f}};
    std::vector<ScreenVertex> v;
    std::vector<std::uint16_t> idx;
    for (const auto* q : {square, diamond, slanted, thin, skewed})
        AddQuad(v, idx, q, 0xFF404040u);
    // Corners of different alphas: two triangles of their own, not one quad shape.
    const float apart[4][2] = {{11, 9}, {15, 10}, {14, 11}, {8, 11}};
    AddQuad(v, idx, apart, 0xFF404040u);
    for (std::size_t i = v.size() - 4; i < v.size(); ++i)
        v[i].color -= static_cast<std::uint32_t>(i % 4) << 24;
    ASSERT_TRUE(rig.Draw(v, idx)) << rig.g->LastError();
    ASSERT_TRUE(rig.g->EndScene());
}

std::string CoverageMap(const std::vector<std::uint32_t>& frame, int w, int h) {
    std::string map;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int level = Channel(frame[static_cast<std::size_t>(y) * w + x], 0);
            map += level == 0 ? '.' : level == 0x40 ? '1' : level == 0x80 ? '2' : '?';
        }
        map += '\n';
    }
    return map;
}

TEST(CpuGraphicsFillRule, EdgesThroughPixelCentresCoverWhatGlCovers) {
    if (!GlGraphicsBuilt()) GTEST_SKIP() << "this build has no GL layer to compare with";
    LayerRig gl, cpu;
    ASSERT_TRUE(gl.Make("OpenGL", 16, 16));
    ASSERT_TRUE(cpu.Make("processor", 16, 16));
    DrawEdgeQuads(gl);
    DrawEdgeQuads(cpu);
    const std::string glMap = CoverageMap(gl.Read(), 16, 16);
    const std::string cpuMap = CoverageMap(cpu.Read(), 16, 16);
    EXPECT_EQ(cpuMap, glMap);
    EXPECT_EQ(cpuMap.find('2'), std::string::npos) << "a pixel drawn twice:\n" << cpuMap;
}

// ---------------------------------------------------------------------------
// Sampling: a magnified, turned texture with coordinates beyond 0..1, each filter and
// address mode, against GL.
// ---------------------------------------------------------------------------

// Per channel (red, green, blue, alpha) differences of two frames: their mean, and the
// difference that 99.9 % of them stay within.
struct FrameDifference {
    double mean = 0;
    int p999 = 0;
    int worst = 0;
};

FrameDifference Compare(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                        bool withAlpha = true) {
    std::vector<int> histogram(256, 0);
    long long total = 0, count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int c = 0; c < (withAlpha ? 4 : 3); ++c) {
            const int d = std::abs(Channel(a[i], c) - Channel(b[i], c));
            ++histogram[static_cast<std::size_t>(d)];
            total += d;
            ++count;
        }
    }
    FrameDifference r;
    r.mean = static_cast<double>(total) / static_cast<double>(count);
    r.p999 = -1;
    long long seen = 0;
    for (int d = 0; d < 256; ++d) {
        if (histogram[static_cast<std::size_t>(d)] == 0) continue;
        r.worst = d;
        seen += histogram[static_cast<std::size_t>(d)];
        if (r.p999 < 0 && seen * 1000 >= count * 999) r.p999 = d;
    }
    return r;
}

::testing::AssertionResult CloseToGl(const FrameDifference& d) {
    if (d.mean <= 2.0 && d.p999 <= 8) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "mean " << d.mean << " (at most 2), 99.9 % within "
                                         << d.p999 << " (at most 8), worst " << d.worst;
}

std::vector<std::uint32_t> SampledFrame(const std::string& layer, std::uint32_t filter,
                                        std::uint32_t address) {
    LayerRig rig;
    EXPECT_TRUE(rig.Make(layer, 64, 48));
    // 8 x 8 texels of hard-edged colours and alphas.
    std::vector<std::uint32_t> texels(64);
    for (int i = 0; i < 64; ++i)
        texels[static_cast<std::size_t>(i)] = (static_cast<std::uint32_t>(255 - i * 3) << 24) |
                                              (static_cast<std::uint32_t>((i * 53) & 255) << 16) |
                                              (static_cast<std::uint32_t>((i * 97) & 255) << 8) |
                                              static_cast<std::uint32_t>(i * 4);
    const TextureId t = rig.Texture(Format::A8R8G8B8, 8, 8, texels.data());
    EXPECT_NE(t, NoTexture);
    GraphicsLayer& g = *rig.g;
    EXPECT_TRUE(g.BeginScene());
    EXPECT_TRUE(g.Clear(ClearTarget, 0, 1.0f, 0));
    g.SetTexture(0, t);
    g.SetTextureStageState(0, TextureStageState::ColorOp, TopSelectArg1);
    g.SetTextureStageState(0, TextureStageState::AlphaOp, TopSelectArg1);
    for (SamplerState s : {SamplerState::MagFilter, SamplerState::MinFilter})
        g.SetSamplerState(0, s, filter);
    g.SetSamplerState(0, SamplerState::AddressU, address);
    g.SetSamplerState(0, SamplerState::AddressV, address);
    // Turned by 0.3 radians, 3.3 pixels per texel, coordinates from -0.7 to 1.9.
    const double c = std::cos(0.3), s = std::sin(0.3);
    float xy[4][2];
    const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        const double x = corners[i][0] * 34.3, y = corners[i][1] * 34.3;
        xy[i][0] = static_cast<float>(31.2 + x * c - y * s);
        xy[i][1] = static_cast<float>(23.7 + x * s + y * c);
    }
    const float uv[4][2] = {{-0.7f, -0.7f}, {1.9f, -0.7f}, {1.9f, 1.9f}, {-0.7f, 1.9f}};
    std::vector<ScreenVertex> v;
    std::vector<std::uint16_t> idx;
    AddQuad(v, idx, xy, 0xFFFFFFFFu, uv);
    EXPECT_TRUE(rig.Draw(v, idx)) << g.LastError();
    EXPECT_TRUE(g.EndScene());
    return rig.Read();
}

TEST(CpuGraphicsSampling, NearestAndBilinearWithEachAddressModeMatchGl) {
    if (!GlGraphicsBuilt()) GTEST_SKIP() << "this build has no GL layer to compare with";
    struct Case {
        const char* name;
        std::uint32_t filter, address;
    };
    const Case cases[] = {
        {"nearest, wrap", FilterPoint, AddressWrap},
        {"nearest, mirror", FilterPoint, AddressMirror},
        {"nearest, clamp", FilterPoint, AddressClamp},
        {"bilinear, wrap", FilterLinear, AddressWrap},
        {"bilinear, mirror", FilterLinear, AddressMirror},
        {"bilinear, clamp", FilterLinear, AddressClamp},
        {"bilinear, border", FilterLinear, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto gl = SampledFrame("OpenGL", c.filter, c.address);
        const auto cpu = SampledFrame("processor", c.filter, c.address);
        const FrameDifference d = Compare(cpu, gl);
        EXPECT_TRUE(CloseToGl(d));
        std::size_t drawn = 0;
        for (std::uint32_t p : gl)
            drawn += p != 0 ? 1 : 0;
        EXPECT_GT(drawn, gl.size() / 8) << "the quad must cover a good part of the frame";
        // Nearest picks the same texel but where a pixel centre lies on a texel's edge.
        if (c.filter == FilterPoint) {
            EXPECT_LE(d.mean, 0.5);
        }
    }
}

// ---------------------------------------------------------------------------
// Canvas frames: many turned, scaled, tinted sprites with the show's effects over a
// background, a picture on top.
// ---------------------------------------------------------------------------

struct SceneOptions {
    CpuOptions cpu;
    bool antialias = true;
    int width = 320;
    int height = 240;
};

std::vector<std::uint32_t> SceneFrame(const std::string& layer, const SceneOptions& o) {
    auto graphics = MakeHiddenLayer(layer, o.cpu);
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(o.width) * o.height, 0xDEADBEEFu);
    {
        RenderDevice device(*graphics);
        device.SetSize(o.width, o.height);
        SpriteCanvas canvas;
        canvas.SetPublisher(&device);
        canvas.SetAntialias(o.antialias);
        EXPECT_TRUE(device.Initialize()) << graphics->LastError();
        const auto picture = [&](int tw, int th, int pw, int ph,
                                 const std::function<std::uint32_t(int, int)>& texel) {
            auto image = std::make_unique<Image>(&device);
            image->SetMipMapping(false);
            image->SetTextureWidth(tw);
            image->SetTextureHeight(th);
            image->SetTextureCount(1);
            image->SetPatternSize(pw, ph);
            image->SetVisibleSize(pw, ph);
            image->InitializeTextures();
            TextureLock lock;
            EXPECT_TRUE(image->LockTexture(0, 0, lock));
            for (int y = 0; y < th; ++y)
                for (int x = 0; x < tw; ++x)
                    std::memcpy(static_cast<std::uint8_t*>(lock.Bits) + y * lock.Pitch + x * 4,
                                &static_cast<const std::uint32_t&>(texel(x, y)), 4);
            EXPECT_TRUE(image->UnlockTexture(0));
            return image;
        };
        // 16 soft sprites of 32 x 32 on one 128 x 128 texture, as the show's particles.
        auto sprites = picture(128, 128, 32, 32, [](int x, int y) {
            const double dx = (x % 32) + 0.5 - 16, dy = (y % 32) + 0.5 - 16;
            const double t = std::min(1.0, std::hypot(dx, dy) / (8.0 + (x / 32) * 2 + (y / 32)));
            const auto a = static_cast<std::uint32_t>(255.0 * (1.0 - t) * (1.0 - t));
            const auto g = static_cast<std::uint32_t>(255.0 - 90.0 * t);
            return (a << 24) | (0xFFu << 16) | (g << 8) | static_cast<std::uint32_t>(200 - 60 * t);
        });
        auto background = picture(16, 16, 16, 16, [](int x, int y) {
            return 0xFF000000u | static_cast<std::uint32_t>(x * 12) << 16 |
                   static_cast<std::uint32_t>(y * 8) << 8 | 0x30u;
        });
        auto palace = picture(64, 48, 64, 48, [](int x, int y) {
            const bool wall = y > 20 && (x / 8) % 2 == 0;
            return wall ? 0xFF8090A0u : (static_cast<std::uint32_t>(y * 5) << 24) | 0x00203040u;
        });
        const std::uint32_t effects[] = {MakeEffect(4, 1, 0), EffectAlphaBlend, EffectAdd2x,
                                         MakeEffect(1, 1, 0), MakeEffect(1, 1, 1)};
        device.OnRender = [&](RenderDevice&) {
            canvas.DrawImageRotated(background.get(), 0xFFFFFFFFu, o.width / 2.0, o.height / 2.0, 0,
                                    o.width / 16.0, 0, EffectOpaque);
            std::uint32_t seed = 12345;
            const auto next = [&] {
                seed = seed * 1664525u + 1013904223u;
                return static_cast<double>(seed >> 8) / 16777216.0;
            };
            for (int i = 0; i < 1500; ++i) {
                const double x = next() * (o.width + 40) - 20, y = next() * (o.height + 40) - 20;
                const auto tint = static_cast<std::uint32_t>(next() * 4294967295.0) | 0x40000000u;
                canvas.DrawImageRotated(sprites.get(), tint, x, y, next() * 6.3, 0.2 + next() * 1.3,
                                        static_cast<int>(next() * 16), effects[(i / 300) % 5]);
            }
            canvas.DrawImage(palace.get(), 0, o.width - 64, o.height - 48, EffectAlphaBlend);
        };
        EXPECT_TRUE(device.Render(0, true));
        EXPECT_TRUE(graphics->ReadBackBuffer(frame.data(), o.width, o.height))
            << graphics->LastError();
        device.OnRender = nullptr;
    }
    return frame;
}

TEST(CpuGraphicsCanvas, SpriteFramesAgreeWithGl) {
    if (!GlGraphicsBuilt()) GTEST_SKIP() << "this build has no GL layer to compare with";
    for (bool antialias : {true, false}) {
        SCOPED_TRACE(antialias ? "bilinear" : "nearest");
        SceneOptions o;
        o.antialias = antialias;
        const FrameDifference d = Compare(SceneFrame("processor", o), SceneFrame("OpenGL", o));
        EXPECT_TRUE(CloseToGl(d));
        ::testing::Test::RecordProperty(antialias ? "bilinear_mean" : "nearest_mean",
                                        std::to_string(d.mean));
        ::testing::Test::RecordProperty(antialias ? "bilinear_p999" : "nearest_p999", d.p999);
    }
}

// A clear reaches every pixel whatever was there and however the rows are split between
// threads (several bands of 16 rows, the last one short), for colours of four equal
// bytes and others.
TEST(CpuGraphicsClear, EveryClearCoversTheWholeBackBuffer) {
    constexpr int kW = 37, kH = 70;
    for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        CpuOptions cpu;
        cpu.threads = threads;
        LayerRig rig;
        ASSERT_TRUE(rig.Make("processor", kW, kH, cpu));
        for (std::uint32_t color :
             {0xFFFFFFFFu, 0x00000000u, 0x12345678u, 0x7F7F7F7Fu, 0xFF000000u, 0x00000000u}) {
            ASSERT_TRUE(rig.g->Clear(ClearTarget, color, 1.0f, 0));
            const std::vector<std::uint32_t> frame = rig.Read();
            const auto wrong = std::find_if(frame.begin(), frame.end(),
                                            [&](std::uint32_t p) { return p != color; });
            EXPECT_EQ(wrong, frame.end())
                << "cleared with " << Hex(color) << ", pixel " << (wrong - frame.begin()) << " is "
                << Hex(wrong == frame.end() ? 0 : *wrong);
        }
    }
}

// The sprite span functions in sixteen, eight and four lanes, each held to the generic
// span function's bits; the wider ones where the processor has them (sixteen is what
// the best path draws with there).
class CpuGraphicsSpans : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (GetParam() == 16 && !(WideLanes() && SixteenLanesAvailable()))
            GTEST_SKIP() << "this processor has no AVX-512 (F and BW): no sixteen-lane spans";
        if (GetParam() == 8 && !WideLanes())
            GTEST_SKIP() << "this processor has no AVX2: no eight-lane spans";
    }
    static CpuOptions Lanes(int threads) {
        CpuOptions o;
        o.threads = threads;
        o.path = GetParam() == 16  ? CpuOptions::Path::Best
                 : GetParam() == 8 ? CpuOptions::Path::EightLanes
                                   : CpuOptions::Path::FourLanes;
        return o;
    }
    static CpuOptions Generic() {
        CpuOptions o;
        o.threads = 1;
        o.path = CpuOptions::Path::Generic;
        return o;
    }
};

INSTANTIATE_TEST_SUITE_P(Lanes, CpuGraphicsSpans, ::testing::Values(16, 8, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 16  ? std::string("Sixteen")
                                    : info.param == 8 ? std::string("Eight")
                                                      : std::string("Four");
                         });

std::size_t Differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        differing += a[i] != b[i] ? 1 : 0;
    return differing;
}

// The layer's name says which span functions draw.
TEST_P(CpuGraphicsSpans, RendererNameSaysWhichSpans) {
    const std::string expected = GetParam() == 16  ? "(AVX-512 spans, 2 threads)"
                                 : GetParam() == 8 ? "(AVX2 spans, 2 threads)"
                                                   : "(SSE2 spans, 2 threads)";
    LayerRig rig;
    ASSERT_TRUE(rig.Make("processor", 16, 16, Lanes(2)));
    EXPECT_EQ(rig.g->RendererName(), std::string(kCpuRendererName) + " " + expected);
}

// Bands of rows on threads, and the span functions: the same bits every way.
TEST_P(CpuGraphicsSpans, ThreadsAndSpanPathsGiveTheSameBits) {
    SceneOptions generic;
    generic.cpu = Generic();
    const auto reference = SceneFrame("processor", generic);
    for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        SceneOptions o;
        o.cpu = Lanes(threads);
        EXPECT_EQ(Differing(SceneFrame("processor", o), reference), 0u);
    }
}

// A tinted sprite's states: the texture times the vertex colour, the given filter and
// address mode on both axes, the blend (off for One, Zero) and an alpha test that keeps
// any alpha above 0.
void SetSpriteStates(GraphicsLayer& g, TextureId t, std::uint32_t colorOp, std::uint32_t filter,
                     std::uint32_t address, std::uint32_t src, std::uint32_t dest) {
    g.SetTexture(0, t);
    g.SetTextureStageState(0, TextureStageState::ColorOp, colorOp);
    g.SetTextureStageState(0, TextureStageState::ColorArg1, TaTexture);
    g.SetTextureStageState(0, TextureStageState::ColorArg2, TaDiffuse);
    g.SetTextureStageState(0, TextureStageState::AlphaOp, TopModulate);
    g.SetTextureStageState(0, TextureStageState::AlphaArg1, TaTexture);
    g.SetTextureStageState(0, TextureStageState::AlphaArg2, TaDiffuse);
    for (SamplerState s : {SamplerState::MagFilter, SamplerState::MinFilter})
        g.SetSamplerState(0, s, filter);
    g.SetSamplerState(0, SamplerState::AddressU, address);
    g.SetSamplerState(0, SamplerState::AddressV, address);
    g.SetRenderState(RenderState::AlphaBlendEnable, src == BlendOne && dest == BlendZero ? 0 : 1);
    g.SetRenderState(RenderState::SrcBlend, src);
    g.SetRenderState(RenderState::DestBlend, dest);
    g.SetRenderState(RenderState::AlphaTestEnable, 1);
    g.SetRenderState(RenderState::AlphaFunc, CmpGreaterEqual);
    g.SetRenderState(RenderState::AlphaRef, 1);
}

// Pictures drawn unscaled and unturned (rows read straight from the texture) at whole,
// half and quarter pixels, and scaled ones (texels gathered lane by lane), reaching
// past the texture's edges on every side, with rows of every length modulo 16 (and so
// modulo 8 and 4):
// every span path and thread count gives the generic path's bits, for each blend, tint,
// colour operation, filter and address mode the sprite spans draw.
std::vector<std::uint32_t> PictureFrame(CpuOptions cpu, std::uint32_t filter, std::uint32_t address,
                                        std::uint32_t colorOp, std::uint32_t src,
                                        std::uint32_t dest) {
    LayerRig rig;
    EXPECT_TRUE(rig.Make("processor", 104, 96, cpu));
    // 32 x 16 texels (sizes whose texture coordinates are exact in binary): alphas 0, 255
    // and between, in runs longer than the lanes.
    std::vector<std::uint32_t> texels(32 * 16);
    for (int i = 0; i < 32 * 16; ++i) {
        const int y = i / 32, x = i % 32;
        const std::uint32_t alpha =
            y < 4 ? 0u : (y < 9 ? 255u : static_cast<std::uint32_t>(i * 37 % 256));
        texels[static_cast<std::size_t>(i)] =
            (alpha << 24) | (static_cast<std::uint32_t>((x * 53) & 255) << 16) |
            (static_cast<std::uint32_t>((i * 97) & 255) << 8) | static_cast<std::uint32_t>(y * 23);
    }
    const TextureId t = rig.Texture(Format::A8R8G8B8, 32, 16, texels.data());
    EXPECT_NE(t, NoTexture);
    GraphicsLayer& g = *rig.g;
    EXPECT_TRUE(g.BeginScene());
    EXPECT_TRUE(g.Clear(ClearTarget, 0x80406080u, 1.0f, 0));
    SetSpriteStates(g, t, colorOp, filter, address, src, dest);
    std::vector<ScreenVertex> v;
    std::vector<std::uint16_t> idx;
    int k = 0;
    for (float dy : {0.0f, 0.5f, 0.25f, 0.75f})
        for (float dx : {0.0f, 0.5f, 0.25f, 0.75f}) {
            // 9 to 24 pixels wide, texel for pixel (every third one scaled by 1.6
            // instead), inside the texture or reaching 4 texels past its left and top or
            // 3 past its right and bottom edges.
            const float w = static_cast<float>(9 + k), h = static_cast<float>(7 + k % 5);
            const float x0 = static_cast<float>(k % 4) * 26.0f + dx - 0.5f;
            const float y0 = static_cast<float>(k / 4) * 24.0f + dy - 0.5f;
            const float scale = k % 3 == 2 ? 1.6f : 1.0f;
            const float xy[4][2] = {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
            float u0 = 2.0f / 32, v0 = 1.0f / 16;
            if (k % 4 == 1) {
                u0 = -4.0f / 32;
                v0 = -3.0f / 16;
            } else if (k % 4 == 3) {
                u0 = (35.0f - w * scale) / 32;
                v0 = (19.0f - h * scale) / 16;
            }
            const float u1 = u0 + w * scale / 32, v1 = v0 + h * scale / 16;
            const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
            const std::uint32_t tint = (k / 2) % 2 == 0 ? 0xFFFFFFFFu : 0xC0FF8040u + k;
            AddQuad(v, idx, xy, tint, uv);
            ++k;
        }
    EXPECT_TRUE(rig.Draw(v, idx)) << g.LastError();
    EXPECT_TRUE(g.EndScene());
    return rig.Read();
}

TEST_P(CpuGraphicsSpans, PicturesGiveTheGenericBitsOnEverySpanPath) {
    struct Blend {
        const char* name;
        std::uint32_t src, dest;
    };
    const Blend blends[] = {{"opaque", BlendOne, BlendZero},
                            {"additive", BlendSrcAlpha, BlendOne},
                            {"alpha-over", BlendSrcAlpha, BlendInvSrcAlpha},
                            {"one, one", BlendOne, BlendOne}};
    const std::uint32_t ops[] = {TopModulate, TopModulate2x, TopModulate4x};
    const std::uint32_t addresses[] = {AddressWrap, AddressMirror, AddressClamp, 4};
    for (const Blend& b : blends)
        for (std::uint32_t op : ops)
            for (std::uint32_t filter : {FilterPoint, FilterLinear})
                for (std::uint32_t address : addresses) {
                    SCOPED_TRACE(std::string(b.name) + ", colour operation " + std::to_string(op) +
                                 ", filter " + std::to_string(filter) + ", address " +
                                 std::to_string(address));
                    const auto reference =
                        PictureFrame(Generic(), filter, address, op, b.src, b.dest);
                    for (int threads : {1, 3}) {
                        const auto frame =
                            PictureFrame(Lanes(threads), filter, address, op, b.src, b.dest);
                        EXPECT_EQ(Differing(frame, reference), 0u) << threads << " threads";
                    }
                }
}

// Sprites whose texels are mostly clear, turned to many angles and reaching past the
// texture's edges, where the span functions leave out what can only be clear: a spot
// at a corner (read across the edges under wrap and mirror) and one in the middle,
// moved by a locked rectangle between two draws, then drawn under another address
// mode. Every span path gives the generic
// path's bits, which draws every pixel; and the spots show.
std::vector<std::uint32_t> SpotFrame(CpuOptions cpu, std::uint32_t filter, std::uint32_t address,
                                     std::uint32_t src, std::uint32_t dest) {
    LayerRig rig;
    EXPECT_TRUE(rig.Make("processor", 128, 96, cpu));
    std::vector<std::uint32_t> texels(16 * 16, 0x00FFFFFFu);
    texels[0] = 0xFF40C0FFu;          // the corner
    texels[7 * 16 + 9] = 0x80FF8000u; // the middle
    const TextureId t = rig.Texture(Format::A8R8G8B8, 16, 16, texels.data());
    EXPECT_NE(t, NoTexture);
    GraphicsLayer& g = *rig.g;
    EXPECT_TRUE(g.BeginScene());
    EXPECT_TRUE(g.Clear(ClearTarget, 0x80203040u, 1.0f, 0));
    SetSpriteStates(g, t, TopModulate, filter, address, src, dest);
    const auto draw = [&](float shift) {
        std::vector<ScreenVertex> v;
        std::vector<std::uint16_t> idx;
        for (int k = 0; k < 24; ++k) {
            // 10 to 30 pixels across, a texel to several pixels, whole texture or 1.6
            // texels past each edge.
            const float cx = 12.0f + static_cast<float>(k % 6) * 21.0f + shift;
            const float cy = 12.0f + static_cast<float>(k / 6) * 23.0f;
            const float r = 5.0f + static_cast<float>(k % 5) * 2.5f;
            const float a = 0.37f * static_cast<float>(k);
            float xy[4][2];
            for (int i = 0; i < 4; ++i) {
                const float turn = a + static_cast<float>(i) * std::numbers::pi_v<float> / 2;
                xy[i][0] = cx + r * std::cos(turn) * 1.41421356f;
                xy[i][1] = cy + r * std::sin(turn) * 1.41421356f;
            }
            const float lo = k % 2 == 0 ? -0.1f : 0.0f, hi = k % 2 == 0 ? 1.1f : 1.0f;
            const float uv[4][2] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
            AddQuad(v, idx, xy, (k / 2) % 2 == 0 ? 0xFFFFFFFFu : 0xC0FF8040u, uv);
        }
        EXPECT_TRUE(rig.Draw(v, idx)) << g.LastError();
    };
    draw(0.0f);
    // The middle spot moves two texels right and one down.
    LockedRect locked;
    const TextureRect rect{9, 7, 12, 9};
    EXPECT_TRUE(g.LockTexture(t, &rect, LockNone, locked));
    const std::uint32_t moved[2][3] = {{0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu},
                                       {0x00FFFFFFu, 0x00FFFFFFu, 0xC000FF80u}};
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<std::uint8_t*>(locked.bits) + y * locked.pitch, moved[y], 12);
    EXPECT_TRUE(g.UnlockTexture(t));
    draw(2.5f);
    // Once more under another address mode: the border reads none of the spots past the
    // edges, wrap reads them all (what was found of the texels under one must not
    // stand for the other).
    const std::uint32_t then = address == 4u ? std::uint32_t{AddressWrap} : 4u;
    g.SetSamplerState(0, SamplerState::AddressU, then);
    g.SetSamplerState(0, SamplerState::AddressV, then);
    draw(5.0f);
    EXPECT_TRUE(g.EndScene());
    return rig.Read();
}

TEST_P(CpuGraphicsSpans, ClearTexelsLeftOutGiveTheGenericBits) {
    struct Blend {
        const char* name;
        std::uint32_t src, dest;
    };
    const Blend blends[] = {{"opaque", BlendOne, BlendZero},
                            {"additive", BlendSrcAlpha, BlendOne},
                            {"alpha-over", BlendSrcAlpha, BlendInvSrcAlpha}};
    for (const Blend& b : blends)
        for (std::uint32_t filter : {FilterPoint, FilterLinear})
            for (std::uint32_t address : {std::uint32_t{AddressWrap}, std::uint32_t{AddressMirror},
                                          std::uint32_t{AddressClamp}, 4u}) {
                SCOPED_TRACE(std::string(b.name) + ", filter " + std::to_string(filter) +
                             ", address " + std::to_string(address));
                const auto reference = SpotFrame(Generic(), filter, address, b.src, b.dest);
                const auto shown = std::count_if(reference.begin(), reference.end(),
                                                 [](std::uint32_t p) { return p != 0x80203040u; });
                EXPECT_GT(shown, 100) << "the spots must show";
                for (int threads : {1, 2}) {
                    const auto frame = SpotFrame(Lanes(threads), filter, address, b.src, b.dest);
                    EXPECT_EQ(Differing(frame, reference), 0u) << threads << " threads";
                }
            }
}

// Unturned sprites drawn smaller than their texels, as the show's sparks are, straight
// and mirrored: rows whose samples all fall in a short run of a texel row, and rows
// that spread wider than any run the span functions read at once. Every span path gives
// the generic path's bits.
std::vector<std::uint32_t> MinifiedFrame(CpuOptions cpu, std::uint32_t filter) {
    constexpr int kWidth = 128, kHeight = 8;
    LayerRig rig;
    EXPECT_TRUE(rig.Make("processor", 128, 56, cpu));
    std::vector<std::uint32_t> texels(kWidth * kHeight);
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const auto x = static_cast<std::uint32_t>(i % kWidth),
                   y = static_cast<std::uint32_t>(i / kWidth);
        texels[static_cast<std::size_t>(i)] = ((x * 7 + y * 31 + 40) % 256) << 24 |
                                              ((x * 53) & 255) << 16 |
                                              ((x * 11 + y * 97) & 255) << 8 | (y * 23 + x);
    }
    const TextureId t = rig.Texture(Format::A8R8G8B8, kWidth, kHeight, texels.data());
    EXPECT_NE(t, NoTexture);
    GraphicsLayer& g = *rig.g;
    EXPECT_TRUE(g.BeginScene());
    EXPECT_TRUE(g.Clear(ClearTarget, 0xFF102030u, 1.0f, 0));
    SetSpriteStates(g, t, TopModulate, filter, AddressClamp, BlendSrcAlpha, BlendOne);
    std::vector<ScreenVertex> v;
    std::vector<std::uint16_t> idx;
    // Texels a pixel, and pixels wide: rows of one group, of two and of five, whose
    // samples span from a few texels to well over thirty, inside the texture across; the
    // first texel row and texel rows a pixel down, the last two sprites reaching above
    // the texture's top and below its bottom (clamped there); then halves of sprites.
    const struct {
        float step, width, top = 1.0f, down = 0.75f;
    } sprites[] = {{1.25f, 24},
                   {1.9f, 17},
                   {2.0f, 16},
                   {2.1f, 16},
                   {2.1f, 23},
                   {2.5f, 16},
                   {3.0f, 21},
                   {4.5f, 9},
                   {6.0f, 5},
                   {6.0f, 20},
                   {1.5f, 72},
                   {2.0f, 9, -2.5f, 1.5f},
                   {2.0f, 12, 5.0f, 1.5f}};
    int k = 0;
    for (const auto& sprite : sprites)
        for (bool mirrored : {false, true}) {
            const float w = sprite.width, h = static_cast<float>(3 + k % 4);
            const float x0 = static_cast<float>(k % 4) * 31.0f + 0.25f * static_cast<float>(k % 3);
            const float y0 = static_cast<float>(k / 4) * 7.0f + 0.5f;
            const float xy[4][2] = {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
            float u0 = (2.0f + static_cast<float>(k % 5)) / kWidth;
            float u1 = u0 + w * sprite.step / kWidth;
            if (mirrored) std::swap(u0, u1);
            const float v0 = sprite.top / kHeight, v1 = v0 + h * sprite.down / kHeight;
            const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
            AddQuad(v, idx, xy, 0xE0FFC080u, uv);
            ++k;
        }
    // Halves of such sprites, one triangle each: their rows end at the slanted edge.
    for (int i = 0; i < 4; ++i) {
        const float w = static_cast<float>(4 + 3 * i), h = 6.0f;
        const float x0 = static_cast<float>(i) * 31.25f, y0 = 48.5f;
        const float xy[4][2] = {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
        const float u0 = 3.0f / kWidth, u1 = u0 + w * 2.0f / kWidth;
        const float v0 = 1.0f / kHeight, v1 = v0 + h * 0.75f / kHeight;
        const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
        AddQuad(v, idx, xy, 0xE0FFC080u, uv);
        // a-b-d for the even ones, b-c-d for the odd ones.
        const auto quad = idx.end() - 6;
        idx.erase(i % 2 == 0 ? quad + 3 : quad, i % 2 == 0 ? idx.end() : quad + 3);
    }
    EXPECT_TRUE(rig.Draw(v, idx)) << g.LastError();
    EXPECT_TRUE(g.EndScene());
    return rig.Read();
}

TEST_P(CpuGraphicsSpans, MinifiedSpritesGiveTheGenericBits) {
    for (std::uint32_t filter : {FilterPoint, FilterLinear}) {
        SCOPED_TRACE(::testing::Message() << "filter " << filter);
        const auto reference = MinifiedFrame(Generic(), filter);
        // The sprites are there to compare: most of their pixels add something.
        const std::size_t lit = static_cast<std::size_t>(
            std::count_if(reference.begin(), reference.end(),
                          [&](std::uint32_t p) { return p != reference.front(); }));
        EXPECT_GT(lit, 600u);
        EXPECT_EQ(Differing(MinifiedFrame(Lanes(1), filter), reference), 0u);
    }
}

// The canvas's quads come as two triangles sharing a diagonal (a-b-d, b-c-d), which the
// layer draws as one quad only where that covers and colours what the two triangles do.
// Each case here is a quad where it does not: drawn with shared corners it must give the
// very pixels of its two triangles drawn with corners of their own (which are never
// taken for a quad). Additive, so a pixel drawn twice shows.
TEST(CpuGraphicsCanvas, QuadsThatAreNotOneQuadGiveTheirTrianglesPixels) {
    struct Case {
        const char* name;
        float xy[4][2];
        float uv[4][2];
        std::uint32_t color[4];
    };
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr std::uint32_t kTint = 0xFF8080C0u;
    const Case cases[] = {
        {"a plain square, one quad",
         {{4, 4}, {36, 4}, {36, 36}, {4, 36}},
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
         {kTint, kTint, kTint, kTint}},
        {"the fourth corner's texture coordinates off the plane",
         {{4, 4}, {36, 4}, {36, 36}, {4, 36}},
         {{0, 0}, {1, 0}, {0.6f, 1.3f}, {0, 1}},
         {kTint, kTint, kTint, kTint}},
        {"concave at the fourth corner",
         {{4, 4}, {40, 4}, {14, 14}, {4, 40}},
         {{0, 0}, {1, 0}, {10.0f / 36, 10.0f / 36}, {0, 1}}, // on the plane
         {kTint, kTint, kTint, kTint}},
        {"corners of two colours",
         {{4, 4}, {36, 4}, {36, 36}, {4, 36}},
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
         {kTint, kTint, 0xFF20FF20u, kTint}},
        {"a corner that cannot be drawn",
         {{4, 4}, {36, 4}, {kNan, 36}, {4, 36}},
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
         {kTint, kTint, kTint, kTint}},
    };
    std::vector<std::uint32_t> texels(16 * 16);
    for (int i = 0; i < 16 * 16; ++i)
        texels[i] = 0xFF000000u | static_cast<std::uint32_t>((i % 16) * 15 << 16 | (i / 16) * 15);
    const auto frame = [&](const Case& c, bool shared) {
        CpuOptions one;
        one.threads = 1;
        LayerRig rig;
        EXPECT_TRUE(rig.Make("processor", 48, 48, one));
        const TextureId t = rig.Texture(Format::A8R8G8B8, 16, 16, texels.data());
        EXPECT_NE(t, NoTexture);
        GraphicsLayer& g = *rig.g;
        EXPECT_TRUE(g.BeginScene());
        EXPECT_TRUE(g.Clear(ClearTarget, 0xFF000000u, 1.0f, 0));
        SetSpriteStates(g, t, TopModulate, FilterLinear, AddressWrap, BlendOne, BlendOne);
        std::vector<ScreenVertex> v;
        for (int i = 0; i < 4; ++i)
            v.push_back({c.xy[i][0], c.xy[i][1], 0.0f, 1.0f, c.color[i], c.uv[i][0], c.uv[i][1]});
        std::vector<std::uint16_t> idx = {0, 1, 3, 1, 2, 3};
        if (!shared) { // the second triangle on corners of its own
            v.push_back(v[1]);
            v.push_back(v[2]);
            v.push_back(v[3]);
            idx = {0, 1, 3, 4, 5, 6};
        }
        EXPECT_TRUE(rig.Draw(v, idx)) << g.LastError();
        EXPECT_TRUE(g.EndScene());
        return rig.Read();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto triangles = frame(c, false);
        const auto lit = std::count_if(triangles.begin(), triangles.end(),
                                       [](std::uint32_t p) { return p != 0xFF000000u; });
        EXPECT_GT(lit, 200) << "the triangles must show";
        const auto quad = frame(c, true);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < quad.size(); ++i)
            differing += quad[i] != triangles[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u);
    }
}

// The depth test on a depth that changes across a quad: a red quad whose depth runs from
// 0 at its left edge to 1 at its right, then a green one at 0.5 over it. Where the red
// one is nearer (the left half) it stays; the right half turns green. Each layer of the
// build the same, columns split between pixel centres (no pixel at a tie).
TEST(CpuGraphicsDepth, ADepthThatChangesAcrossAQuadHidesWhatIsBehindIt) {
    for (const char* layer : DrawingLayers()) {
        SCOPED_TRACE(layer);
        LayerRig rig;
        ASSERT_TRUE(rig.Make(layer, 16, 4, {}, true));
        GraphicsLayer& g = *rig.g;
        ASSERT_TRUE(g.Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f, 0));
        g.SetTextureStageState(0, TextureStageState::ColorOp, TopSelectArg1);
        g.SetTextureStageState(0, TextureStageState::ColorArg1, TaDiffuse);
        g.SetTextureStageState(0, TextureStageState::AlphaOp, TopSelectArg1);
        g.SetTextureStageState(0, TextureStageState::AlphaArg1, TaDiffuse);
        constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;
        const std::vector<ScreenVertex> v = {
            {-0.5f, -0.5f, 0.0f, 1, kRed, 0, 0},   {15.5f, -0.5f, 1.0f, 1, kRed, 0, 0},
            {15.5f, 3.5f, 1.0f, 1, kRed, 0, 0},    {-0.5f, 3.5f, 0.0f, 1, kRed, 0, 0},
            {-0.5f, -0.5f, 0.5f, 1, kGreen, 0, 0}, {15.5f, -0.5f, 0.5f, 1, kGreen, 0, 0},
            {15.5f, 3.5f, 0.5f, 1, kGreen, 0, 0},  {-0.5f, 3.5f, 0.5f, 1, kGreen, 0, 0},
        };
        ASSERT_TRUE(g.BeginScene());
        ASSERT_TRUE(rig.Draw(v, {0, 1, 3, 1, 2, 3, 4, 5, 7, 5, 6, 7})) << g.LastError();
        ASSERT_TRUE(g.EndScene());
        const std::vector<std::uint32_t> frame = rig.Read();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(frame[y * 16 + x] | 0xFF000000u, x < 8 ? kRed : kGreen)
                    << "pixel " << x << ", " << y;
    }
}

} // namespace
} // namespace pyrelume::testing
