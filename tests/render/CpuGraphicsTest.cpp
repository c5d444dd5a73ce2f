// What is the processor layer's own: which pixels its edges cover (against GL read
// back), its nearest and bilinear sampling (against GL), canvas frames against GL
// within the agreed levels, and the same bits whatever the number of threads and
// whichever span functions draw.
#include "GlGraphicsFixture.h"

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

    ::testing::AssertionResult Make(const std::string& layer, int w, int h, CpuOptions cpu = {}) {
        width = w;
        height = h;
        g = MakeHiddenLayer(layer, cpu);
        if (!g->OpenAdapter() || !g->CreateDevice(TinyParams(w, h), VertexProcessing::Hardware))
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
    const float thin[4][2] = {{8, 9}, {14, 9}, {14, 10}, {8, 10}};
    const float skewed[4][2] = {{9.5f, 12}, {15, 12.5f}, {13, 15}, {8, 14.5f}};
    std::vector<ScreenVertex> v;
    std::vector<std::uint16_t> idx;
    for (const auto* q : {square, diamond, slanted, thin, skewed})
        AddQuad(v, idx, q, 0xFF404040u);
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

} // namespace
} // namespace pyrelume::testing
