// A small graphics layer with no display, for tests that draw and read pixels back: GL
// (GlGraphicsFixture), or the layer a test is instantiated with (LayerFixture: "OpenGL"
// or "processor"), so that one test checks both.
//
// SDL's offscreen video driver (EGL) stands in for a window; the processor layer has
// none at all. The back buffer is a few pixels wide, so every frame is tiny. Helpers
// draw one quad straight through the layer's buffers, the way the canvas does, and read
// a frame back.
#pragma once

#include "render/CpuGraphics.h"
#include "platform/Environment.h"
#include "render/GlGraphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pyrelume::testing {

inline PresentParams TinyParams(int width, int height) {
    PresentParams p;
    p.backBufferWidth = width;
    p.backBufferHeight = height;
    p.backBufferFormat = Format::X8R8G8B8;
    p.windowed = true;
    return p;
}

// A layer with no window by its name ("OpenGL" or "processor").
inline std::unique_ptr<GraphicsLayer> MakeHiddenLayer(const std::string& name,
                                                      CpuOptions cpu = {}) {
    if (name == "processor") {
        cpu.hiddenWindow = true;
        return CreateCpuGraphics(cpu);
    }
    platform::SetEnvironment("SDL_VIDEODRIVER", "offscreen");
    GlOptions options;
    options.hiddenWindow = true;
    options.caption = "gl test";
    return CreateGlGraphics(options);
}

// The layers that draw in this build, for INSTANTIATE_TEST_SUITE_P (a build without the
// GL layer has the processor alone).
inline std::vector<const char*> DrawingLayers() {
    if (!GlGraphicsBuilt()) return {"processor"};
    return {"OpenGL", "processor"};
}
inline std::string LayerTestName(const ::testing::TestParamInfo<const char*>& info) {
    return std::string(info.param) == "OpenGL" ? "OpenGL" : "Processor";
}

template <class Base> class LayerFixtureOn : public Base {
protected:
    static constexpr int kWidth = 16;
    static constexpr int kHeight = 8;

    virtual std::string LayerName() const = 0;

    void SetUp() override {
        gl = MakeHiddenLayer(LayerName());
        ASSERT_TRUE(gl->OpenAdapter()) << gl->LastError();
        ASSERT_TRUE(gl->CreateDevice(TinyParams(kWidth, kHeight), VertexProcessing::Hardware))
            << gl->LastError();
        MakeBuffers();
        // What the canvas sets at the start of a frame: no culling, no depth.
        ASSERT_TRUE(gl->SetRenderState(RenderState::CullMode, CullNone));
        ASSERT_TRUE(gl->BeginScene());
    }

    void TearDown() override { gl.reset(); }

    void MakeBuffers() {
        vertexBuffer = gl->CreateVertexBuffer(kMaxQuads * 4 * 28, UsageDynamic | UsageWriteOnly,
                                              FvfScreenColorTex1);
        indexBuffer = gl->CreateIndexBuffer(kMaxQuads * 6 * 2, UsageDynamic | UsageWriteOnly);
        ASSERT_NE(vertexBuffer, NoBuffer) << gl->LastError();
        ASSERT_NE(indexBuffer, NoBuffer) << gl->LastError();
    }

    // Draws the quad whose edges lie on the pixel edges x0..x1, y0..y1 (so it covers
    // pixels x0..x1-1, y0..y1-1): its corners go out top-left, top-right, bottom-right,
    // bottom-left, moved by half a pixel as the canvas moves them (the layer takes
    // pixel centres on integers), with the canvas's index pattern.
    bool DrawQuad(float x0, float y0, float x1, float y1, std::uint32_t deviceColor,
                  float u0 = 0.0f, float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f,
                  float z = 0.0f) {
        x0 -= 0.5f;
        y0 -= 0.5f;
        x1 -= 0.5f;
        y1 -= 0.5f;
        const ScreenVertex corners[4] = {
            {x0, y0, z, 1.0f, deviceColor, u0, v0},
            {x1, y0, z, 1.0f, deviceColor, u1, v0},
            {x1, y1, z, 1.0f, deviceColor, u1, v1},
            {x0, y1, z, 1.0f, deviceColor, u0, v1},
        };
        const std::uint16_t indices[6] = {0, 1, 3, 1, 2, 3};
        return DrawIndexed(corners, 4, indices, 6);
    }

    bool DrawIndexed(const ScreenVertex* vertices, int vertexCount, const std::uint16_t* indices,
                     int indexCount) {
        void* data = nullptr;
        if (!gl->LockBuffer(vertexBuffer, 0, vertexCount * 28, LockDiscard, data)) return false;
        std::memcpy(data, vertices, static_cast<std::size_t>(vertexCount) * 28);
        if (!gl->UnlockBuffer(vertexBuffer)) return false;
        if (!gl->LockBuffer(indexBuffer, 0, indexCount * 2, LockDiscard, data)) return false;
        std::memcpy(data, indices, static_cast<std::size_t>(indexCount) * 2);
        if (!gl->UnlockBuffer(indexBuffer)) return false;
        return gl->SetStreamSource(0, vertexBuffer, 28) && gl->SetIndices(indexBuffer) &&
               gl->SetNoVertexShader() && gl->SetFvf(FvfScreenColorTex1) &&
               gl->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, vertexCount, 0,
                                        indexCount / 3);
    }

    // A texture of `format` filled from packed rows (width x bytes per texel each).
    TextureId MakeTexture(Format format, int width, int height, const void* texels) {
        const TextureId t = gl->CreateTexture(width, height, 1, UsageNone, format);
        EXPECT_NE(t, NoTexture) << gl->LastError();
        if (t == NoTexture) return t;
        LockedRect locked;
        EXPECT_TRUE(gl->LockTexture(t, nullptr, LockNone, locked));
        const int row = width * FormatBytesPerPixel(format);
        for (int y = 0; y < height; ++y)
            std::memcpy(static_cast<std::uint8_t*>(locked.bits) + y * locked.pitch,
                        static_cast<const std::uint8_t*>(texels) + y * row,
                        static_cast<std::size_t>(row));
        EXPECT_TRUE(gl->UnlockTexture(t));
        return t;
    }

    // Texture colour passed through untouched: both stage-0 operations select it.
    void SelectTexture() {
        gl->SetTextureStageState(0, TextureStageState::ColorOp, TopSelectArg1);
        gl->SetTextureStageState(0, TextureStageState::ColorArg1, TaTexture);
        gl->SetTextureStageState(0, TextureStageState::AlphaOp, TopSelectArg1);
        gl->SetTextureStageState(0, TextureStageState::AlphaArg1, TaTexture);
    }

    void ReadFrame() {
        frame.assign(static_cast<std::size_t>(kWidth) * kHeight, 0xDEADBEEFu);
        ASSERT_TRUE(gl->ReadBackBuffer(frame.data(), kWidth, kHeight)) << gl->LastError();
    }
    std::uint32_t Pixel(int x, int y) const {
        return frame[static_cast<std::size_t>(y) * kWidth + x];
    }

    static constexpr int kMaxQuads = 32;
    std::unique_ptr<GraphicsLayer> gl;
    BufferId vertexBuffer = NoBuffer;
    BufferId indexBuffer = NoBuffer;
    std::vector<std::uint32_t> frame;
};

class GlGraphicsFixture : public LayerFixtureOn<::testing::Test> {
protected:
    std::string LayerName() const override { return "OpenGL"; }
};

class LayerFixture : public LayerFixtureOn<::testing::TestWithParam<const char*>> {
protected:
    std::string LayerName() const override { return GetParam(); }
};

// Channel c (0 blue, 1 green, 2 red, 3 alpha) of an A8R8G8B8 word.
inline int Channel(std::uint32_t argb, int c) {
    return static_cast<int>((argb >> (8 * c)) & 0xFFu);
}

inline std::string Hex(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(word));
    return text;
}

// Two A8R8G8B8 words that differ by at most `tolerance` in every channel (GPUs round
// blend and shader results differently by one step).
inline ::testing::AssertionResult NearColor(std::uint32_t actual, std::uint32_t expected,
                                            int tolerance = 2) {
    for (int c = 0; c < 4; ++c) {
        if (std::abs(Channel(actual, c) - Channel(expected, c)) > tolerance)
            return ::testing::AssertionFailure() << Hex(actual) << " is not near " << Hex(expected);
    }
    return ::testing::AssertionSuccess();
}

} // namespace pyrelume::testing
