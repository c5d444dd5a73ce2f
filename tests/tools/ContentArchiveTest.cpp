// The default archive as `pyrekit content build` makes it from content/: the records
// the show needs, in the order it needs them, readable by the show's own archive
// reader and image list, within the fill budget of a machine without a GPU, with a
// background sound that loops without a click; and the build's failures.
#include "ContentTestSupport.h"

#include "archive/Archive.h"
#include "archive/ImageRecord.h"
#include "particles/EffectSettings.h"
#include "particles/ParticleSystem.h"
#include "render/Image.h"
#include "render/ImageList.h"
#include "render/RecordingGraphics.h"
#include "render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using namespace content_test;
using pyrelume::Archive;

bool IsSoundName(std::string name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const char* known :
         {".MOD", ".XM", ".S3M", ".MTM", ".UMX", ".MO3", ".IT", ".MP3", ".OGG", ".WAV"})
        if (ext == known) return true;
    return false;
}

std::uint32_t U32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
           std::uint32_t(d[at + 3]) << 24;
}
std::uint16_t U16(const std::vector<std::uint8_t>& d, std::size_t at) {
    return std::uint16_t(d[at] | d[at + 1] << 8);
}

// One archive built for the whole suite: building it takes a moment.
class ContentArchiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch = std::make_unique<ScratchDir>();
        build = scratch->Run({"content", "build", ContentSourceDir(), "-o", Path()});
    }
    static void TearDownTestSuite() { scratch.reset(); }
    static std::string Path() { return scratch->P("Brightmoor.bas"); }

    void SetUp() override {
        ASSERT_TRUE(fs::exists(Pyrekit())) << "pyrekit not built at " << Pyrekit();
        ASSERT_EQ(build.status, 0) << build.err;
        archive.SetFileName(Path());
        archive.SetOpenMode(pyrelume::opReadOnly);
        ASSERT_TRUE(archive.EnsureOpen());
    }

    std::vector<std::uint8_t> Load(const std::string& name) {
        std::vector<std::uint8_t> data;
        EXPECT_TRUE(archive.LoadRecord(name, data)) << name;
        return data;
    }

    static inline std::unique_ptr<ScratchDir> scratch;
    static inline RunResult build;
    Archive archive;
};

TEST_F(ContentArchiveTest, RecordsComeInTheOrderTheShowNeeds) {
    std::vector<std::string> names;
    for (int i = 0; i < archive.RecordCount(); ++i)
        names.push_back(archive.RecordNameAt(i));
    ASSERT_GE(names.size(), 3u + 10u + 1u);

    // Pictures first: the first one is the particle sprite.
    EXPECT_EQ(names[0], "particles.image");
    EXPECT_EQ(names[1], "palace.image");
    EXPECT_EQ(names[2], "qorbix.image");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(archive.RecordTypeAt(i), pyrelume::ImageRecordType);

    // Then the effects, at least ten, every one a plain 136-byte record; then the sound.
    std::size_t i = 3;
    int effects = 0;
    for (; i < names.size() && names[i].ends_with(".pss"); ++i, ++effects) {
        EXPECT_NE(archive.RecordTypeAt(int(i)), pyrelume::ImageRecordType) << names[i];
        EXPECT_EQ(Load(names[i]).size(), pyrelume::EffectSettingsSize) << names[i];
    }
    EXPECT_GE(effects, 10);
    ASSERT_LT(i, names.size());
    EXPECT_EQ(names[i], "nightfall.wav");
    EXPECT_TRUE(IsSoundName(names[i]));
    // After the loop (the first sound, which the show loops) only the burst sounds.
    int bursts = 0;
    for (++i; i < names.size(); ++i, ++bursts) {
        EXPECT_TRUE(names[i].starts_with("burst-") && names[i].ends_with(".wav")) << names[i];
    }
    EXPECT_EQ(bursts, 3);

    // No other record is a picture or a sound, and every name is unique.
    for (std::size_t k = 3; k < names.size(); ++k)
        EXPECT_NE(archive.RecordTypeAt(int(k)), pyrelume::ImageRecordType) << names[k];
    EXPECT_EQ(std::count_if(names.begin(), names.end(), IsSoundName), 1 + bursts);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST_F(ContentArchiveTest, TheReaderLoadsEveryRecordIntactAndTheArchiveIsSmall) {
    for (int i = 0; i < archive.RecordCount(); ++i) {
        std::vector<std::uint8_t> data;
        EXPECT_TRUE(archive.LoadRecordAt(i, data))
            << archive.RecordNameAt(i) << ": "
            << pyrelume::LoadStatusText(archive.LastLoadStatus());
        EXPECT_FALSE(archive.RecordInfoAt(i)->Secure);
    }
    EXPECT_LT(fs::file_size(Path()), 4u << 20);
}

TEST_F(ContentArchiveTest, TwoBuildsGiveTheSameBytes) {
    const RunResult again =
        scratch->Run({"content", "build", ContentSourceDir(), "-o", scratch->P("again.bas")});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(ReadBytes(Path()) == ReadBytes(scratch->P("again.bas")));
}

// The show's image list takes the pictures as the show will: the first as the particle
// sprite, the other two by name, at the sizes the frame layout relies on.
TEST_F(ContentArchiveTest, TheImageListLoadsThePicturesTheShowDraws) {
    pyrelume::RecordingGraphics graphics;
    pyrelume::RenderDevice device{graphics};
    ASSERT_TRUE(device.Initialize());
    pyrelume::ImageList images(&device);
    ASSERT_TRUE(images.LoadFromArchive(archive));
    ASSERT_EQ(images.Count(), 3);

    const pyrelume::Image* sprite = images.ImageAt(0);
    EXPECT_EQ(sprite->Name(), "particles.image");
    EXPECT_EQ(sprite->PatternWidth(), 32);
    EXPECT_EQ(sprite->PatternHeight(), 32);
    EXPECT_EQ(sprite->VisibleWidth(), 32);
    EXPECT_GE(sprite->PatternCount(), 16);

    // The palace is drawn at x = 1024 - PatternWidth, y = 0, so to stand on the bottom
    // of the screen it is exactly as tall as the screen and no wider.
    const pyrelume::Image* palace = images.ImageByName("palace.image");
    ASSERT_NE(palace, nullptr);
    EXPECT_EQ(palace->PatternHeight(), 768);
    EXPECT_EQ(palace->VisibleHeight(), 768);
    EXPECT_LE(palace->PatternWidth(), 1024);
    EXPECT_GE(palace->PatternWidth(), 256);

    // The logo is drawn at (0, 736): at most 32 pixels high so it stays on screen.
    const pyrelume::Image* logo = images.ImageByName("qorbix.image");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->VisibleHeight(), 32);
    EXPECT_LE(logo->VisibleWidth(), 1024);
}

struct Rgba {
    pyrelume::ImageRecordHeader header;
    std::vector<std::uint8_t> pixels;
    int width() const { return header.TextureWidth; }
    const std::uint8_t* at(int x, int y) const {
        return &pixels[(std::size_t(y) * std::size_t(width()) + std::size_t(x)) * 4];
    }
};

Rgba Decode(const std::vector<std::uint8_t>& data) {
    Rgba out;
    std::string error;
    EXPECT_TRUE(pyrelume::DecodeImageRecord(data, out.header, out.pixels, error)) << error;
    return out;
}

// Every effect tints the sprite, so it must be white; and a quad must not show its
// square edge, so every pattern fades out before the border of its cell.
TEST_F(ContentArchiveTest, SpritePatternsAreWhiteAndFadeOutBeforeTheirEdges) {
    const Rgba sheet = Decode(Load("particles.image"));
    const int size = sheet.header.PatternWidth;
    const int perRow = sheet.width() / size;
    for (int pattern = 0; pattern < sheet.header.PatternCount; ++pattern) {
        const int left = (pattern % perRow) * size, top = (pattern / perRow) * size;
        int border = 0, peak = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const std::uint8_t* px = sheet.at(left + x, top + y);
                EXPECT_EQ(px[0] & px[1] & px[2], 255) << pattern;
                peak = std::max(peak, int(px[3]));
                if (x == 0 || y == 0 || x == size - 1 || y == size - 1)
                    border = std::max(border, int(px[3]));
            }
        EXPECT_LE(border, 2) << "pattern " << pattern;
        // Cycle frames may be dark on purpose; the plain sprites are not.
        if (pattern < 8) {
            EXPECT_GE(peak, 64) << "pattern " << pattern;
        }
    }
}

// The sky of the picture is drawn over the fireworks, so it stays all but clear: a few
// faint stars of a pixel or two, and a glow low down that never hides much. The palace
// is solid along the bottom, its walls lighter than the black sky, some windows lit.
TEST_F(ContentArchiveTest, PalaceStandsOnTheBottomEdgeWithLitWindowsUnderAFaintSky) {
    const Rgba palace = Decode(Load("palace.image"));
    const int w = palace.width(), h = palace.header.TextureHeight;
    int clear = 0, stars = 0;
    for (int y = 0; y < h / 4; ++y)
        for (int x = 0; x < w; ++x) {
            const int a = palace.at(x, y)[3];
            if (a == 0) ++clear;
            // A star is a point: no neighbour on its row as bright as itself.
            if (a > 0) {
                ++stars;
                ASSERT_LE(a, 220) << x << "," << y;
                if (x + 1 < w) {
                    EXPECT_LT(palace.at(x + 1, y)[3], a) << x << "," << y;
                }
            }
        }
    EXPECT_GT(stars, 5) << "a few stars";
    EXPECT_GE(clear, (w * h / 4) * 995 / 1000) << "the upper sky stays clear";
    // The warm glow of the town low in the sky is never more than faint (the stone, cool
    // blue, may cover a pixel in part where the outline slants).
    int glow = 0;
    for (int y = h / 2; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* px = palace.at(x, y);
            if (px[3] == 0 || px[3] == 255 || px[0] <= px[2]) continue;
            ++glow;
            ASSERT_LE(px[3], 0.2 * 255 + 1) << x << "," << y;
        }
    EXPECT_GT(glow, 1000) << "a glow behind the palace";
    // The lower walls: brighter than a night sky that a monitor shows as black.
    {
        const std::uint8_t* wall = palace.at(w / 2 + 100, h - 40);
        EXPECT_EQ(wall[3], 255);
        EXPECT_GE(wall[0] + wall[1] + wall[2], 3 * 30) << "walls that read against the sky";
    }
    // Solid along the bottom up to the right edge (the screen's); the far left may taper.
    for (int x = w / 8; x < w; ++x)
        ASSERT_EQ(palace.at(x, h - 1)[3], 255) << x;
    int lit = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* px = palace.at(x, y);
            if (px[3] == 255 && px[0] > 200 && px[1] > 120 && px[2] < px[0]) ++lit;
        }
    EXPECT_GT(lit, 2000) << "warm lit window pixels";
}

// Each effect has what it needs to show something (emits, lives, uses an existing
// pattern), and the whole set stays within the fill budget: Mesa's software
// rasteriser fills about 160 million blended pixels a second, and the show must keep
// well above 50 frames a second with the palace (a full-height picture) on top.
TEST_F(ContentArchiveTest, EffectsAreSaneAndWithinTheFillBudget) {
    const Rgba sheet = Decode(Load("particles.image"));
    const int patterns = sheet.header.PatternCount;
    const double spritePixels = double(sheet.header.VisibleWidth) * sheet.header.VisibleHeight;
    double pixelSecondsSum = 0;
    int effects = 0;
    for (int i = 0; i < archive.RecordCount(); ++i) {
        const std::string name = archive.RecordNameAt(i);
        if (!name.ends_with(".pss")) continue;
        const pyrelume::EffectSettings s = pyrelume::DecodeEffectSettings(Load(name));
        EXPECT_GT(s.EmitRate, 0) << name;
        EXPECT_GT(s.EmitDuration, 0.0f) << name;
        EXPECT_GT(s.LifeMin, 0.0f) << name;
        EXPECT_GT(s.MiddleTime, 0.0f) << name;
        EXPECT_GE(s.FirstPattern, 0) << name;
        EXPECT_LT(s.FirstPattern, patterns) << name;
        EXPECT_NE(s.ColorStart >> 24, 0u) << name << " starts invisible";

        // Run it as the manager does and add up the sprite area it draws over time.
        pyrelume::ParticleSystem effect(5000);
        effect.SetSettings(s);
        effect.MoveTo(pyrelume::Point2(450.0f, 150.0f), false);
        effect.Start();
        int ticks = 0, peak = 0;
        double pixelSeconds = 0;
        for (; ticks < 50 * 30 && (effect.Emitting() || effect.Count() > 0); ++ticks) {
            effect.Update(0.02f);
            peak = std::max(peak, effect.Count());
            for (const pyrelume::Particle& p : effect.Particles())
                pixelSeconds += double(p.Size) * p.Size * spritePixels * 0.02;
        }
        EXPECT_GT(peak, 0) << name;
        EXPECT_LE(peak, 1000) << name;
        EXPECT_LE(ticks * 0.02, 5.0) << name << " runs too long";
        pixelSecondsSum += pixelSeconds;
        ++effects;
    }
    ASSERT_GT(effects, 0);
    // About 5.2 effects start per second (4 per volley, a volley every 38.7 ticks on
    // average), so the particle area on screen is that rate times the mean area-time.
    const double particlePixels = 4.0 / (38.7 * 0.02) * pixelSecondsSum / effects;
    const double palacePixels = 1024.0 * 768.0; // at most
    const double framesPerSecond = 160e6 / (particlePixels + palacePixels + 160e6 / 850);
    EXPECT_GE(framesPerSecond, 70.0) << "typical particle fill " << particlePixels;
}

// The background loop: 16-bit PCM at 44100 Hz, soft, long enough not to tire, and its
// last sample runs into its first as smoothly as any two neighbours.
TEST_F(ContentArchiveTest, BackgroundSoundLoopsWithoutAClick) {
    const std::vector<std::uint8_t> wav = Load("nightfall.wav");
    ASSERT_GE(wav.size(), 44u);
    ASSERT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    ASSERT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(U32(wav, 4), wav.size() - 8);
    EXPECT_EQ(U16(wav, 20), 1); // PCM
    const int channels = U16(wav, 22);
    EXPECT_TRUE(channels == 1 || channels == 2);
    EXPECT_EQ(U32(wav, 24), 44100u);
    EXPECT_EQ(U16(wav, 34), 16);
    ASSERT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    const std::size_t dataBytes = U32(wav, 40);
    ASSERT_EQ(dataBytes, wav.size() - 44);
    const std::size_t frames = dataBytes / (2 * std::size_t(channels));
    EXPECT_GE(frames, 44100u * 4) << "at least four seconds";

    auto sample = [&](std::size_t frame, int channel) {
        return int(std::int16_t(
            U16(wav, 44 + (frame * std::size_t(channels) + std::size_t(channel)) * 2)));
    };
    for (int c = 0; c < channels; ++c) {
        int peak = 0;
        std::vector<int> steps;
        for (std::size_t f = 0; f < frames; ++f) {
            peak = std::max(peak, std::abs(sample(f, c)));
            if (f + 1 < frames) steps.push_back(std::abs(sample(f + 1, c) - sample(f, c)));
        }
        EXPECT_GT(peak, 3000) << "audible";
        EXPECT_LT(peak, 24000) << "soft, with headroom";
        std::nth_element(steps.begin(), steps.begin() + steps.size() * 999 / 1000, steps.end());
        const int usualStep = steps[steps.size() * 999 / 1000];
        EXPECT_LE(std::abs(sample(0, c) - sample(frames - 1, c)), usualStep) << "channel " << c;
    }
}

TEST_F(ContentArchiveTest, BurstSoundsStartAtOnceAreOverBeforeTheNextVolleyAndDiffer) {
    std::vector<std::vector<int>> sounds;
    for (const char* name : {"burst-pop.wav", "burst-thump.wav", "burst-crackle.wav"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> wav = Load(name);
        ASSERT_GE(wav.size(), 44u);
        ASSERT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        EXPECT_EQ(U16(wav, 20), 1); // PCM
        EXPECT_EQ(U16(wav, 22), 1); // mono
        EXPECT_EQ(U32(wav, 24), 44100u);
        EXPECT_EQ(U16(wav, 34), 16);
        ASSERT_EQ(U32(wav, 40), wav.size() - 44);
        std::vector<int> samples;
        for (std::size_t at = 44; at + 1 < wav.size(); at += 2)
            samples.push_back(int(std::int16_t(U16(wav, at))));
        // Volleys come at least 36 ticks (0.72 s) apart: a burst never overlaps the next.
        EXPECT_LE(samples.size(), 44100u * 7 / 10);
        EXPECT_GE(samples.size(), 44100u / 10);
        // Loud within the first tick (20 ms), so it is heard with the launch.
        const auto loud =
            std::find_if(samples.begin(), samples.end(), [](int v) { return std::abs(v) > 4000; });
        ASSERT_NE(loud, samples.end()) << "never loud";
        EXPECT_LT(loud - samples.begin(), 44100 / 50);
        int peak = 0;
        for (int v : samples)
            peak = std::max(peak, std::abs(v));
        EXPECT_LT(peak, 30000) << "clips";
        // It ends at rest, without a click.
        EXPECT_LT(std::abs(samples.back()), 100);
        sounds.push_back(std::move(samples));
    }
    ASSERT_EQ(sounds.size(), 3u);
    EXPECT_NE(sounds[0], sounds[1]);
    EXPECT_NE(sounds[1], sounds[2]);
    EXPECT_NE(sounds[0], sounds[2]);
}

TEST_F(ContentArchiveTest, BuildFailuresNameTheFileAndWriteNothing) {
    ScratchDir src;
    ASSERT_TRUE(src.Ok());
    const std::string out = src.P("out.bas");

    // No effects folder.
    RunResult r = src.Run({"content", "build", src.P(""), "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("effects"), std::string::npos) << r.err;

    // An empty effects folder.
    fs::create_directory(src.P("effects"));
    r = src.Run({"content", "build", src.P(""), "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no effect sources"), std::string::npos) << r.err;

    // A bad source: the file, line and field are named.
    WriteText(src.P("effects/good.fx"), "LifeMin = 1\nLifeMax = 1\nMiddleTime = 0.5\n");
    WriteText(src.P("effects/bad.fx"), "LifeMin = 1\nLifeMax = 1\nMiddleTime = 2\n");
    r = src.Run({"content", "build", src.P(""), "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.fx:3: MiddleTime: 2 is out of range"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));

    // Usage errors.
    r = src.Run({"content", "build"});
    EXPECT_EQ(r.status, 2);
    r = src.Run({"content", "build", src.P("a.bas"), src.P("b.bas")});
    EXPECT_EQ(r.status, 2);
    r = src.Run({"content", "build", src.P(""), "-o", out, "--bogus"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(out));
}

// With one name and no -o the tool builds that archive from the sources it was built
// from: the very archive the build put beside the show.
TEST(ContentBuild, OneNameBuildsTheDefaultArchiveFromThisBuildsSources) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const RunResult r = dir.Run({"content", "build", dir.P("own.bas"), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir.P("own.bas")),
              ReadBytes(std::string(PYRELUME_BUILD_DIR) + "/dist/Brightmoor.bas"));
}

} // namespace
