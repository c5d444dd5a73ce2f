// The graphics contract: one table of calls, each with the result and the reason for a
// refusal it must give, run against every graphics layer (the recorder, OpenGL
// through SDL's offscreen driver, and the processor layer with no window). A call one layer takes
// and the other refuses, or refuses for another reason, fails here.
#include "render/CpuGraphics.h"
#include "platform/Environment.h"
#include "render/GlGraphics.h"
#include "render/GraphicsContract.h"
#include "render/RecordingGraphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace pyrelume {
namespace {

// Each table row is a small function that works on a Rig, and the first parameterised test builds
// a new Rig for each row, so nothing a row locks, binds or leaves open reaches the next. Rig::Make
// brings the layer to a ready state with the scene open. The row then makes its calls, and the
// test compares the returned bool and, for a refusal, the text of LastError. The second test uses
// the same Rig to change states, reset the device and read the states back. Both run once for each
// name that ContractLayers returns.
constexpr int kQuads = 4;
// Four corners and two triangles per quad give 16 vertices and 24 indices. Some rows use literal
// positions that depend on this: the last quad is drawn as vertices 12 to 15 and indices 18 to 23,
// so a change of kQuads means changing those rows too.
constexpr int kVertices = kQuads * 4;
constexpr int kIndices = kQuads * 6;

// The depth fields keep their defaults here. The row that clears depth relies on the device having
// no depth buffer, so asking for one here would change its result.
PresentParams SmallParams() {
    PresentParams p;
    p.backBufferWidth = 16;
    p.backBufferHeight = 8;
    p.backBufferFormat = Format::X8R8G8B8;
    p.windowed = true;
    return p;
}

// Every layer of this build (a build without the GL layer has no OpenGL).
std::vector<const char*> ContractLayers() {
    // These names are keys: MakeLayer chooses the layer by them and the suite's name function at
    // the end of the file maps them, so a new layer needs an entry in all three places.
    if (!GlGraphicsBuilt()) return {"recording", "processor"};
    return {"recording", "OpenGL", "processor"};
}

// Any name other than "recording" and "processor" falls through to the OpenGL layer, so a misspelt
// name does not fail here.
std::unique_ptr<GraphicsLayer> MakeLayer(const std::string& name) {
    if (name == "recording") return std::make_unique<RecordingGraphics>();
    if (name == "processor") {
        CpuOptions options;
        options.hiddenWindow = true;
        return CreateCpuGraphics(options);
    }
    // SDL reads this variable when its video starts, so it has to be set before the layer is
    // created. It stays set for the rest of the process.
    platform::SetEnvironment("SDL_VIDEODRIVER", "offscreen");
    GlOptions options;
    options.hiddenWindow = true;
    options.caption = "contract test";
    return CreateGlGraphics(options);
}

// A device in a scene with four quads in its buffers (the canvas's index pattern), the
// stream, indices and vertex format set, and one 4 x 4 texture: every call of the table
// starts from here.
struct Rig {
    // The rig owns the layer, so a row may end with a buffer still locked or a scene still open:
    // the layer is destroyed with the rig. The ids below belong to this layer.
    std::unique_ptr<GraphicsLayer> g;
    BufferId vb = NoBuffer;
    BufferId ib = NoBuffer;
    TextureId texture = NoTexture;

    ::testing::AssertionResult Make(const std::string& layer) {
        // Stops at the first step that is refused and puts the layer's last error into the result,
        // so the caller's ASSERT_TRUE prints the reason and not just "false".
        g = MakeLayer(layer);
        if (!g->OpenAdapter() || !g->CreateDevice(SmallParams(), VertexProcessing::Hardware))
            return ::testing::AssertionFailure() << g->LastError();
        vb = g->CreateVertexBuffer(kVertices * ScreenVertexStride, UsageDynamic | UsageWriteOnly,
                                   FvfScreenColorTex1);
        // Indices are 16-bit, two bytes each, so the buffer is 48 bytes long. The buffer lock rows
        // count from that size.
        ib = g->CreateIndexBuffer(kIndices * 2, UsageDynamic | UsageWriteOnly);
        // One level of 4 x 4 texels at four bytes each: a row of texels takes 16 bytes, which is
        // the pitch the lock rectangle row expects.
        texture = g->CreateTexture(4, 4, 1, UsageNone, Format::A8R8G8B8);
        if (vb == NoBuffer || ib == NoBuffer || texture == NoTexture)
            return ::testing::AssertionFailure() << g->LastError();
        void* data = nullptr;
        // Offset 0 with size 0 asks for the whole buffer, which the memset below then fills from
        // end to end.
        if (!g->LockBuffer(vb, 0, 0, LockDiscard, data))
            return ::testing::AssertionFailure() << g->LastError();
        // Zeroed vertices are enough, because the rows check what a call returns and not what it
        // draws.
        std::memset(data, 0, kVertices * ScreenVertexStride);
        // The unlock cannot be left out: a draw from a buffer that is still locked is refused, as
        // one of the rows checks.
        g->UnlockBuffer(vb);
        if (!g->LockBuffer(ib, 0, 0, LockDiscard, data))
            return ::testing::AssertionFailure() << g->LastError();
        auto* indices = static_cast<std::uint16_t*>(data);
        for (int q = 0; q < kQuads; ++q) {
            const auto v = static_cast<std::uint16_t>(4 * q);
            // Two triangles that share the edge from the second to the fourth corner. For q = 1, v
            // is 4 and index positions 6 to 11 receive 4, 5, 7, 5, 6, 7. Quad q therefore uses
            // only vertices 4q to 4q + 3, which the rows with a narrowed vertex range count on.
            const std::uint16_t quad[6] = {v,
                                           static_cast<std::uint16_t>(v + 1),
                                           static_cast<std::uint16_t>(v + 3),
                                           static_cast<std::uint16_t>(v + 1),
                                           static_cast<std::uint16_t>(v + 2),
                                           static_cast<std::uint16_t>(v + 3)};
            std::memcpy(indices + 6 * q, quad, sizeof quad);
        }
        g->UnlockBuffer(ib);
        // The scene is opened last and left open. That is why the "scene begun twice" row needs
        // only one BeginScene, and why the "outside a scene" row ends the scene first.
        if (!g->SetStreamSource(0, vb, ScreenVertexStride) || !g->SetIndices(ib) ||
            !g->SetFvf(FvfScreenColorTex1) || !g->BeginScene())
            return ::testing::AssertionFailure() << g->LastError();
        return ::testing::AssertionSuccess();
    }

    // Indices (all 0) for one more triangle than a draw may have, set as the indices.
    bool UseLargeIndexBuffer() {
        // The room for one extra triangle matters. With exactly the limit, the draw of one
        // primitive more would also run past the buffer and be refused with the same text, so the
        // row would pass without testing the limit.
        const BufferId large = g->CreateIndexBuffer((MaxPrimitivesPerDraw + 1) * 3 * 2, UsageNone);
        return large != NoBuffer && g->SetIndices(large);
    }

    // Writes one index in place (a lock, a write, the unlock).
    bool SetIndex(int at, std::uint16_t value) {
        void* data = nullptr;
        // LockNone and not LockDiscard, because the other indices have to keep their values while
        // one is rewritten.
        if (!g->LockBuffer(ib, 0, 0, LockNone, data)) return false;
        static_cast<std::uint16_t*>(data)[at] = value;
        return g->UnlockBuffer(ib);
    }

    // minIndex and numVertices declare which index values may occur, before baseVertex is added.
    // With baseVertex 13, minIndex 0 and numVertices 4, the draw covers vertices 13 to 16, one
    // past the last of the 16. startIndex counts indices and primitives counts triangles, so one
    // quad is 2.
    bool Draw(int baseVertex, int minIndex, int numVertices, int startIndex, int primitives,
              PrimitiveType type = PrimitiveType::TriangleList) {
        return g->DrawIndexedPrimitive(type, baseVertex, minIndex, numVertices, startIndex,
                                       primitives);
    }
};

// The steps of a call are joined with &&, so a preparing step that fails also gives false. For a
// refusal row, it is the comparison of the reason that tells such a failure from the expected one.
struct ContractCase {
    const char* name;
    std::function<bool(Rig&)> call;
    const char* refusal; // null: the call succeeds
};

// LastError is read only after the row's function has returned, so the call under test must be the
// last one a refusal row makes. Worked numbers for the index rows: positions 6 to 11 hold 4 to 7,
// outside the declared 0 to 3; a start at 21 with two triangles needs positions up to 26, but the
// last is 23.
const ContractCase kCases[] = {
    // --- Draws ---
    {"the first quad", [](Rig& r) { return r.Draw(0, 0, 4, 0, 2); }, nullptr},
    {"the last quad by its own range", [](Rig& r) { return r.Draw(0, 12, 4, 18, 2); }, nullptr},
    {"all quads", [](Rig& r) { return r.Draw(0, 0, kVertices, 0, 2 * kQuads); }, nullptr},
    {"outside a scene", [](Rig& r) { return r.g->EndScene() && r.Draw(0, 0, 4, 0, 2); },
     "draw outside a scene"},
    {"no primitive", [](Rig& r) { return r.Draw(0, 0, 4, 0, 0); }, "indices out of range"},
    {"as many primitives as the limit allows",
     [](Rig& r) { return r.UseLargeIndexBuffer() && r.Draw(0, 0, 4, 0, MaxPrimitivesPerDraw); },
     nullptr},
    {"one primitive more than the limit",
     [](Rig& r) { return r.UseLargeIndexBuffer() && r.Draw(0, 0, 4, 0, MaxPrimitivesPerDraw + 1); },
     "indices out of range"},
    {"indices past the index buffer",
     [](Rig& r) { return r.Draw(0, 0, kVertices, kIndices - 3, 2); }, "indices out of range"},
    {"a negative start index", [](Rig& r) { return r.Draw(0, 0, 4, -3, 1); },
     "indices out of range"},
    {"an index outside the declared vertices", [](Rig& r) { return r.Draw(0, 0, 4, 6, 2); },
     "index outside the vertex range"},
    {"an index below the declared vertices", [](Rig& r) { return r.Draw(0, 4, 4, 0, 2); },
     "index outside the vertex range"},
    // A span of indices once found good is not scanned again until the buffer is
    // locked: neither a narrower vertex range nor a rewritten index may pass on it.
    {"a narrower vertex range after all quads passed",
     [](Rig& r) { return r.Draw(0, 0, kVertices, 0, 2 * kQuads) && r.Draw(0, 0, 4, 0, 4); },
     "index outside the vertex range"},
    {"the second quad by the first quad's range after the first passed",
     [](Rig& r) { return r.Draw(0, 0, 4, 0, 2) && r.Draw(0, 0, 4, 6, 2); },
     "index outside the vertex range"},
    {"an index rewritten after all quads passed",
     [](Rig& r) {
         // Position 7 belongs to the second quad and changes from 5 to 16, one above the highest
         // declared vertex. The first draw has to succeed, so that the layer has already accepted
         // this very span when the index changes.
         return r.Draw(0, 0, kVertices, 0, 2 * kQuads) && r.SetIndex(7, kVertices) &&
                r.Draw(0, 0, kVertices, 0, 2 * kQuads);
     },
     "index outside the vertex range"},
    {"declared vertices moved past the vertex buffer",
     [](Rig& r) { return r.Draw(kVertices - 3, 0, 4, 0, 2); }, "vertices out of range"},
    {"a negative base vertex", [](Rig& r) { return r.Draw(-1, 0, 4, 0, 2); },
     "vertices out of range"},
    {"a negative first vertex", [](Rig& r) { return r.Draw(0, -1, 4, 0, 2); },
     "vertices out of range"},
    {"no vertices declared", [](Rig& r) { return r.Draw(0, 0, 0, 0, 2); }, "vertices out of range"},
    {"a primitive type that does not exist",
     [](Rig& r) { return r.Draw(0, 0, 4, 0, 2, static_cast<PrimitiveType>(99)); },
     "primitive type not known"},
    {"a stride other than the vertex's",
     [](Rig& r) { return r.g->SetStreamSource(0, r.vb, 32) && r.Draw(0, 0, 4, 0, 2); },
     "no vertex format set"},
    {"a locked vertex buffer",
     [](Rig& r) {
         // The lock is held on purpose while the draw is made, and is never released.
         void* data = nullptr;
         return r.g->LockBuffer(r.vb, 0, 0, LockNone, data) && r.Draw(0, 0, 4, 0, 2);
     },
     "buffer still locked"},
    {"no index buffer set",
     [](Rig& r) { return r.g->SetIndices(NoBuffer) && r.Draw(0, 0, 4, 0, 2); }, "no buffers set"},

    // --- Stream, indices, vertex format ---
    {"stream 1", [](Rig& r) { return r.g->SetStreamSource(1, r.vb, 28); }, "only stream 0"},
    {"an index buffer as the stream", [](Rig& r) { return r.g->SetStreamSource(0, r.ib, 28); },
     "not a vertex buffer"},
    {"a vertex buffer as the indices", [](Rig& r) { return r.g->SetIndices(r.vb); },
     "not an index buffer"},
    {"a buffer that does not exist as the indices", [](Rig& r) { return r.g->SetIndices(999); },
     "not an index buffer"},
    {"another vertex format", [](Rig& r) { return r.g->SetFvf(0x142); },
     "vertex format not supported"},

    // --- States ---
    {"the last stage",
     [](Rig& r) {
         return r.g->SetTextureStageState(MaxTextureStages - 1, TextureStageState::ColorOp,
                                          TopModulate);
     },
     nullptr},
    {"a stage past the last",
     [](Rig& r) {
         // Stages count from 0, so MaxTextureStages itself is the first number out of range; the
         // row above uses the last valid one.
         return r.g->SetTextureStageState(MaxTextureStages, TextureStageState::ColorOp,
                                          TopModulate);
     },
     "stage out of range"},
    {"a negative stage",
     [](Rig& r) { return r.g->SetTextureStageState(-1, TextureStageState::ColorOp, 1); },
     "stage out of range"},
    {"a texture at a stage past the last",
     [](Rig& r) { return r.g->SetTexture(MaxTextureStages, r.texture); }, "stage out of range"},
    {"a sampler past the last",
     [](Rig& r) {
         return r.g->SetSamplerState(MaxTextureStages, SamplerState::MagFilter, FilterLinear);
     },
     "sampler out of range"},
    {"a render state that does not exist",
     [](Rig& r) { return r.g->SetRenderState(static_cast<RenderState>(999), 1); },
     "render state not known"},
    {"a stage state that does not exist",
     [](Rig& r) { return r.g->SetTextureStageState(0, static_cast<TextureStageState>(999), 1); },
     "texture stage state not known"},
    {"a sampler state that does not exist",
     [](Rig& r) { return r.g->SetSamplerState(0, static_cast<SamplerState>(999), 1); },
     "sampler state not known"},
    {"reading a render state that does not exist",
     [](Rig& r) {
         // Only there because the call needs somewhere to write; the row does not look at it.
         std::uint32_t value = 0;
         return r.g->GetRenderState(static_cast<RenderState>(999), value);
     },
     ""},

    // --- Textures ---
    {"a texture of the largest size",
     [](Rig& r) {
         // The limit is asked of the layer, since layers may differ. A height of 1 and the A8
         // format keep even the largest width small in memory.
         const int side = r.g->MaxTextureSize();
         return r.g->CreateTexture(side, 1, 1, UsageNone, Format::A8) != NoTexture;
     },
     nullptr},
    {"a texture one texel too wide",
     [](Rig& r) {
         return r.g->CreateTexture(r.g->MaxTextureSize() + 1, 1, 1, UsageNone, Format::A8) !=
                NoTexture;
     },
     "texture size out of range"},
    {"a texture of width 0",
     [](Rig& r) { return r.g->CreateTexture(0, 4, 1, UsageNone, Format::A8R8G8B8) != NoTexture; },
     "texture size out of range"},
    {"a negative level count",
     [](Rig& r) { return r.g->CreateTexture(4, 4, -1, UsageNone, Format::A8R8G8B8) != NoTexture; },
     "texture size out of range"},
    {"a depth format as a texture",
     [](Rig& r) { return r.g->CreateTexture(4, 4, 1, UsageNone, Format::D16) != NoTexture; },
     "texture format not offered"},
    {"a lock rectangle past the right edge",
     [](Rig& r) {
         // The order is left, top, right, bottom, with right and bottom exclusive. A right edge of
         // 5 is one past the texture's width of 4.
         const TextureRect rect{2, 0, 5, 4};
         LockedRect locked;
         return r.g->LockTexture(r.texture, &rect, LockNone, locked);
     },
     "lock rectangle out of range"},
    {"an empty lock rectangle",
     [](Rig& r) {
         // Left and right are both 2, so the rectangle has no width although it spans two rows.
         const TextureRect rect{2, 1, 2, 3};
         LockedRect locked;
         return r.g->LockTexture(r.texture, &rect, LockNone, locked);
     },
     "lock rectangle out of range"},
    {"a lock rectangle: pitch and address",
     [](Rig& r) {
         const TextureRect rect{1, 2, 3, 4};
         LockedRect whole;
         LockedRect part;
         // The whole texture is locked first to learn its base address, and unlocked again because
         // a second lock would be refused. Comparing the two pointers afterwards also requires
         // that the texels stay at the same address from one lock to the next.
         if (!r.g->LockTexture(r.texture, nullptr, LockReadOnly, whole)) return false;
         r.g->UnlockTexture(r.texture);
         if (!r.g->LockTexture(r.texture, &rect, LockNone, part)) return false;
         // The pitch stays that of the full row, 16 bytes, although the rectangle is only two
         // texels (8 bytes) wide. Left 1 and top 2 put its first texel 2 * 16 + 1 * 4 = 36 bytes
         // after the base.
         return part.pitch == 16 && whole.pitch == 16 &&
                static_cast<std::uint8_t*>(part.bits) ==
                    static_cast<std::uint8_t*>(whole.bits) + 2 * 16 + 1 * 4 &&
                r.g->UnlockTexture(r.texture);
     },
     nullptr},
    {"a texture locked twice",
     [](Rig& r) {
         LockedRect locked;
         return r.g->LockTexture(r.texture, nullptr, LockNone, locked) &&
                r.g->LockTexture(r.texture, nullptr, LockNone, locked);
     },
     "texture already locked"},
    {"a texture unlocked without a lock", [](Rig& r) { return r.g->UnlockTexture(r.texture); },
     "texture not locked"},

    // --- Buffer locks ---
    {"a buffer lock of the last byte",
     [](Rig& r) {
         void* data = nullptr;
         // Offset 47 with size 1 ends exactly at the buffer's 48 bytes, the furthest a lock may
         // reach.
         return r.g->LockBuffer(r.ib, kIndices * 2 - 1, 1, LockNone, data) &&
                r.g->UnlockBuffer(r.ib);
     },
     nullptr},
    {"a buffer lock starting past the end",
     [](Rig& r) {
         void* data = nullptr;
         // Offset 49 of 48 with size 0: the offset alone must be enough for the refusal, as no
         // size is given that could run over.
         return r.g->LockBuffer(r.ib, kIndices * 2 + 1, 0, LockNone, data);
     },
     "buffer lock out of range"},
    {"a buffer lock running past the end",
     [](Rig& r) {
         void* data = nullptr;
         // Both numbers fit the buffer by themselves, but 2 + 47 = 49 passes its end by one byte,
         // so the sum has to be checked.
         return r.g->LockBuffer(r.ib, 2, kIndices * 2 - 1, LockNone, data);
     },
     "buffer lock out of range"},
    {"a negative buffer lock size",
     [](Rig& r) {
         void* data = nullptr;
         return r.g->LockBuffer(r.ib, 0, -2, LockNone, data);
     },
     "buffer lock out of range"},
    {"a buffer locked twice",
     [](Rig& r) {
         void* data = nullptr;
         return r.g->LockBuffer(r.ib, 0, 0, LockNone, data) &&
                r.g->LockBuffer(r.ib, 0, 0, LockNone, data);
     },
     "buffer already locked"},
    {"a buffer unlocked without a lock", [](Rig& r) { return r.g->UnlockBuffer(r.vb); },
     "buffer not locked"},

    // --- Frame and device ---
    {"clearing the target", [](Rig& r) { return r.g->Clear(ClearTarget, 0, 1.0f, 0); }, nullptr},
    {"clearing depth without a depth buffer",
     [](Rig& r) { return r.g->Clear(ClearTarget | ClearZBuffer, 0, 1.0f, 0); },
     "no depth buffer to clear"},
    {"a scene begun twice", [](Rig& r) { return r.g->BeginScene(); }, "scene already begun"},
    {"a second device",
     [](Rig& r) { return r.g->CreateDevice(SmallParams(), VertexProcessing::Hardware); },
     "device already made"},
    {"a reset to an empty back buffer",
     [](Rig& r) {
         PresentParams p = SmallParams();
         p.backBufferHeight = 0;
         // Reset answers with a status and not a bool, so it is compared with Ok to fit the table.
         return r.g->Reset(p) == DeviceStatus::Ok;
     },
     "back buffer size not positive"},
    {"a full-screen reset without a back-buffer format",
     [](Rig& r) {
         PresentParams p = SmallParams();
         p.windowed = false;
         p.backBufferFormat = Format::Unknown;
         return r.g->Reset(p) == DeviceStatus::Ok;
     },
     "no back-buffer format"},
    {"a reset with a depth buffer of no format",
     [](Rig& r) {
         PresentParams p = SmallParams();
         p.depthBuffer = true;
         p.depthFormat = Format::Unknown;
         return r.g->Reset(p) == DeviceStatus::Ok;
     },
     "depth format not offered"},
};

class GraphicsContractTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GraphicsContractTest, EveryCallGivesTheContractsResult) {
    for (const ContractCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop, so each row gets a new layer and device.
        Rig rig;
        // A rig that cannot be made ends the test for this layer, and the remaining rows are not
        // run; a row with a wrong result only records a failure and the loop goes on.
        ASSERT_TRUE(rig.Make(GetParam()));
        const bool done = c.call(rig);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(done) << rig.g->LastError();
        } else {
            EXPECT_FALSE(done);
            // An empty reason: a query that answers false without a message.
            if (c.refusal[0] != '\0') {
                EXPECT_STREQ(rig.g->LastError(), c.refusal);
            }
        }
    }
}

// A reset leaves what a new device has: every state at its default, nothing bound (so
// a draw finds no buffers, and no vertex format once they are set again), no scene;
// the textures stay.
TEST_P(GraphicsContractTest, ResetRestoresWhatANewDeviceHas) {
    Rig rig;
    ASSERT_TRUE(rig.Make(GetParam()));
    GraphicsLayer& g = *rig.g;
    // The changes are spread over render states, stages 0 and 3 and samplers 2 and 0, so a reset
    // that restored only the first stage or sampler would be noticed below.
    ASSERT_TRUE(g.SetRenderState(RenderState::AlphaBlendEnable, 1));
    ASSERT_TRUE(g.SetRenderState(RenderState::CullMode, CullNone));
    ASSERT_TRUE(g.SetTextureStageState(0, TextureStageState::ColorOp, TopAdd));
    ASSERT_TRUE(g.SetTextureStageState(3, TextureStageState::AlphaArg2, TaTFactor));
    ASSERT_TRUE(g.SetSamplerState(2, SamplerState::AddressU, AddressClamp));
    ASSERT_TRUE(g.SetSamplerState(0, SamplerState::MinFilter, FilterLinear));
    ASSERT_TRUE(g.SetTexture(0, rig.texture));

    // Called with the rig's scene still open, so the reset itself has to end it.
    ASSERT_EQ(g.Reset(SmallParams()), DeviceStatus::Ok) << g.LastError();

    std::uint32_t value = 0;
    for (RenderState s : AllRenderStates) {
        ASSERT_TRUE(g.GetRenderState(s, value));
        EXPECT_EQ(value, DefaultRenderStateValue(s, false)) << static_cast<int>(s);
    }
    for (int stage = 0; stage < MaxTextureStages; ++stage) {
        for (TextureStageState s : AllTextureStageStates) {
            ASSERT_TRUE(g.GetTextureStageState(stage, s, value));
            EXPECT_EQ(value, DefaultTextureStageValue(stage, s))
                << "stage " << stage << " state " << static_cast<int>(s);
        }
        for (SamplerState s : AllSamplerStates) {
            ASSERT_TRUE(g.GetSamplerState(stage, s, value));
            EXPECT_EQ(value, DefaultSamplerValue(s))
                << "sampler " << stage << " state " << static_cast<int>(s);
        }
    }

    // If the reset had kept the scene, this would be refused as already begun. It also has to come
    // before the draws below, so that they are refused for what is unbound and not for the missing
    // scene.
    EXPECT_TRUE(g.BeginScene()) << "a reset ends the scene";
    EXPECT_FALSE(rig.Draw(0, 0, 4, 0, 2));
    EXPECT_STREQ(g.LastError(), "no buffers set");
    // The ids from before the reset are used again, so the buffers have to outlive it as well as
    // the textures. SetFvf is left out, which makes the vertex format the only thing the next draw
    // lacks.
    ASSERT_TRUE(g.SetStreamSource(0, rig.vb, ScreenVertexStride));
    ASSERT_TRUE(g.SetIndices(rig.ib));
    EXPECT_FALSE(rig.Draw(0, 0, 4, 0, 2));
    EXPECT_STREQ(g.LastError(), "no vertex format set");

    LockedRect locked;
    EXPECT_TRUE(g.LockTexture(rig.texture, nullptr, LockReadOnly, locked)) << "textures stay";
}

INSTANTIATE_TEST_SUITE_P(Layers, GraphicsContractTest, ::testing::ValuesIn(ContractLayers()),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names and requires them to be unique. The last branch catches every
                             // other layer, so a new one without its own branch would clash with
                             // "Recording".
                             const std::string name = info.param;
                             return name == "OpenGL"      ? "OpenGL"
                                    : name == "processor" ? "Processor"
                                                          : "Recording";
                         });

} // namespace
} // namespace pyrelume
