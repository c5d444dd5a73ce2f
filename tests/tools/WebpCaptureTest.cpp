// Animated captures, run as the built pyrekit and read back with libwebp's demuxer: the
// show's capture and an effect's whole life decode to the frames asked for, of the
// stage's size, and they move. Bad input to the capturing and watching commands gives
// one line naming the problem, status 1, and no file.
#include "ContentTestSupport.h"

#include "particles/EffectSettings.h"

#include <webp/demux.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using content_test::ReadBytes;
using content_test::RunResult;
using content_test::ScratchDir;

std::string DefaultArchive() {
    return std::string(PYRELUME_BUILD_DIR) + "/dist/Brightmoor.bas";
}

struct Animation {
    int width = 0;
    int height = 0;
    std::vector<std::vector<std::uint8_t>> frames; // RGBA, as shown (canvas composed)
    std::vector<int> timestamps;                   // ms at the end of each frame
};

// Empty (no frames) when the file does not decode as an animated WebP.
Animation Decode(const std::string& path) {
    Animation animation;
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    WebPData data = {bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return animation;
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) return animation;
    WebPAnimInfo info;
    if (WebPAnimDecoderGetInfo(decoder, &info)) {
        animation.width = static_cast<int>(info.canvas_width);
        animation.height = static_cast<int>(info.canvas_height);
        const std::size_t size =
            static_cast<std::size_t>(info.canvas_width) * info.canvas_height * 4;
        while (WebPAnimDecoderHasMoreFrames(decoder)) {
            std::uint8_t* pixels = nullptr;
            int timestamp = 0;
            if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) break;
            animation.frames.emplace_back(pixels, pixels + size);
            animation.timestamps.push_back(timestamp);
        }
    }
    WebPAnimDecoderDelete(decoder);
    return animation;
}

// Pixels whose colour differs clearly between two frames (more than lossy noise).
int ClearlyDifferent(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int count = 0;
    for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) >
            60)
            ++count;
    return count;
}

// 2000 particles a second for 0.1 s, living 0.5 s: over within a second.
void WriteBurst(const std::string& path) {
    pyrelume::EffectSettings s;
    s.Effect = 1284;
    s.EmitRate = 2000;
    s.EmitDuration = 0.1f;
    s.LifeMin = s.LifeMax = 0.5f;
    s.Spread = 6.2831853f;
    s.SpeedMin = s.SpeedMax = 150.0f;
    s.SizeStart = s.SizeMiddle = s.SizeEnd = 1.0f;
    s.ColorStart = s.ColorMiddle = s.ColorEnd = 0xFFFFFFFFu;
    s.MiddleTime = 0.5f;
    const pyrelume::EffectSettingsBytes raw = pyrelume::EncodeEffectSettings(s);
    content_test::WriteText(path, std::string(raw.begin(), raw.end()));
}

TEST(WebpCapture, TheShowDecodesToTheFramesAskedForAndMoves) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // 2 s at 10 frames a second: the first volley (by 0.9 s) is in the air by the end.
    const RunResult r = dir.Run({"capture", DefaultArchive(), "--seconds", "2", "--fps", "10",
                                 "--seed", "7", "--quality", "40", "--webp", dir.P("show.webp")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Progress lines are for a terminal; a pipe gets none.
    EXPECT_EQ(r.err.find("frame 20"), std::string::npos) << "progress on a pipe: " << r.err;
    const Animation a = Decode(dir.P("show.webp"));
    EXPECT_EQ(a.width, 1024);
    EXPECT_EQ(a.height, 768);
    ASSERT_EQ(a.frames.size(), 20u);
    EXPECT_EQ(a.timestamps.back(), 2000) << "10 frames a second";
    EXPECT_GT(ClearlyDifferent(a.frames.front(), a.frames.back()), 200);
    EXPECT_FALSE(content_test::fs::exists(dir.P("o"))) << "no PNG folder asked for";
}

TEST(WebpCapture, AnEffectsWholeLifeDecodesAndMoves) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBurst(dir.P("burst.pss"));
    const RunResult r =
        dir.Run({"fx", "preview", dir.P("burst.pss"), "--picture",
                 DefaultArchive() + ":particles.image", "--webp", dir.P("burst.webp")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Animation a = Decode(dir.P("burst.webp"));
    EXPECT_EQ(a.width, 1024);
    EXPECT_EQ(a.height, 768);
    // 0.1 s of emission and 0.5 s of life: the last particle is gone after 0.6 s, 15
    // frames at 25 a second (a tick more for rounding).
    EXPECT_GE(a.frames.size(), 15u);
    EXPECT_LE(a.frames.size(), 16u);
    ASSERT_GE(a.frames.size(), 2u);
    EXPECT_GT(ClearlyDifferent(a.frames[1], a.frames[a.frames.size() / 2]), 50);
}

// A life of more than 25 frames would show progress on a terminal; a pipe gets none.
TEST(WebpCapture, AnEffectsLifeShowsNoProgressOnAPipe) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const RunResult r = dir.Run({"fx", "preview",
                                 std::string(PYRELUME_SOURCE_DIR) + "/content/effects/peony_red.fx",
                                 "--picture", DefaultArchive() + ":particles.image", "--webp",
                                 dir.P("peony.webp"), "--fps", "10", "--quality", "20"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(Decode(dir.P("peony.webp")).frames.size(), 25u);
    EXPECT_EQ(r.err.find("frame"), std::string::npos) << "progress on a pipe: " << r.err;
}

TEST(WebpCapture, BadInputIsOneLineAndLeavesNoFile) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBurst(dir.P("burst.pss"));
    content_test::WriteText(dir.P("flare.fx"), "EmitRate = 10\nLifeMin = 1\nLifeMax = 1\n"
                                               "MiddleTime = 0.5\n");
    content_test::WriteText(dir.P("junk.bas"), "this is no archive, only some text\n");
    const std::string out = dir.P("out.webp");
    const std::string archive = DefaultArchive();
    const std::string junk = dir.P("junk.bas");
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    const Case cases[] = {
        {{"capture", dir.P("missing.bas"), "--seconds", "1", "--webp", out}, "missing.bas"},
        {{"capture", junk, "--seconds", "1", "--webp", out}, "junk.bas"},
        {{"capture", archive, "--seconds", "1", "--webp", dir.P("nowhere/out.webp")}, "nowhere"},
        {{"fx", "preview", dir.P("missing.pss"), "--picture", archive + ":particles.image",
          "--webp", out},
         "missing.pss"},
        {{"fx", "preview", dir.P("burst.pss"), "--picture", junk + ":particles.image", "--webp",
          out},
         "junk.bas"},
        {{"fx", "preview", dir.P("burst.pss"), "--picture", archive + ":peony_red.pss", "--webp",
          out},
         "not a picture"},
        {{"fx", "preview", dir.P("burst.pss"), "--picture", archive + ":particles.image", "--webp",
          dir.P("nowhere/out.webp")},
         "nowhere"},
        {{"fx", "watch", dir.P("missing.fx")}, "missing.fx"},
        {{"fx", "watch", dir.P("flare.fx"), "--picture", junk + ":particles.image"}, "junk.bas"},
        {{"fx", "watch", dir.P("flare.fx"), "--picture", dir.P("none.bas") + ":particles.image"},
         "none.bas"},
        {{"fx", "watch", dir.P("flare.fx"), "--picture", archive + ":peony_red.pss"},
         "not a picture"},
        {{"fx", "watch", dir.P("flare.fx"), "--background", archive + ":peony_red.pss"},
         "not a picture"},
    };
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& a : c.args)
            command += a + " ";
        const RunResult r = dir.Run(c.args);
        EXPECT_EQ(r.status, 1) << command << "\n" << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << command << "\n" << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << command << ": one line\n" << r.err;
        EXPECT_FALSE(content_test::fs::exists(out)) << command;
        EXPECT_FALSE(content_test::fs::exists(dir.P("nowhere"))) << command;
    }
    // Nothing but the fixtures is left in the folder (no temporary files either).
    int entries = 0;
    for (const auto& entry : content_test::fs::directory_iterator(dir.P("")))
        entries += entry.path().filename() != ".stdout" && entry.path().filename() != ".stderr";
    EXPECT_EQ(entries, 3);
}

} // namespace
