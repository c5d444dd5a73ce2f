// The headless show: Tick moves the show on exactly as frames of that many ticks would;
// a solo effect runs at its point exactly as the effect runs on its own (no schedule
// draws a number), only its picture is loaded unless the palace and the logo are wanted,
// and a secure picture loads only when the options carry the archive's key.
#include "ScratchFolder.h"
#include "archive/Archive.h"
#include "archive/ArchiveWriter.h"
#include "archive/ImageRecord.h"
#include "particles/ParticleManager.h"
#include "particles/Random.h"
#include "platform/Audio.h"
#include "render/RecordingGraphics.h"
#include "show/HeadlessShow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <span>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace pyrelume {
namespace {

constexpr std::int64_t kFrameUs = 20000; // one tick

// The build has to have produced this archive before the tests run; SetUp ends a test early when
// it is missing.
std::string DefaultArchive() {
    return std::string(PYRELUME_BUILD_DIR) + "/dist/Brightmoor.bas";
}

// A fixed seed makes runs repeatable, and read-only opening lets all the tests share the one built
// file. Tests change single fields afterwards.
FrontendOptions Options(const std::string& archive) {
    FrontendOptions options;
    options.archive = archive;
    options.archiveReadOnly = true;
    options.seed = 0;
    return options;
}

std::vector<std::uint8_t> Record(const std::string& name) {
    Archive archive;
    archive.SetFileName(DefaultArchive());
    archive.SetOpenMode(opReadOnly);
    std::vector<std::uint8_t> data;
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
    // failure the caller goes on with whatever data holds.
    EXPECT_TRUE(archive.LoadRecord(name, data)) << name;
    return data;
}

SoloEffect Peony() {
    SoloEffect solo;
    solo.settings = DecodeEffectSettings(Record("peony_red.pss"));
    solo.picture = "particles.image";
    solo.point = Point2(300.0f, 250.0f);
    return solo;
}

// Every live particle of every running effect, in drawing order, as raw values.
std::vector<float> LiveParticles(const HeadlessShow& show) {
    std::vector<float> values;
    const ParticleManager* manager = show.Components().Particles();
    // Without a manager the loop ends at once and the list is empty, so a test that compares two
    // lists also has to check that the expected one has particles.
    for (int i = 0; manager != nullptr && i < manager->Count(); ++i)
        for (const Particle& p : manager->EffectAt(i)->Particles())
            values.insert(values.end(), {p.Age, p.Position.x, p.Position.y, p.Velocity.x,
                                         p.Velocity.y, p.Size, p.Color.a});
    return values;
}

class HeadlessShowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running.
        ASSERT_TRUE(std::filesystem::exists(DefaultArchive())) << "default archive not built";
        // Where a fresh program's float generator starts.
        SetRandomFloatSeed(0);
    }

    // GoogleTest builds a new fixture for each test, but two shows within one test share these
    // members, so the first show is stopped before the second is made.
    RecordingGraphics graphics;
    std::unique_ptr<platform::Audio> audio = platform::CreateSilentAudio();
};

TEST_F(HeadlessShowTest, TicksMoveTheShowOnAsFramesOfThatManyTicksWould) {
    FrontendOptions options = Options(DefaultArchive());
    options.seed = 11;
    HeadlessShow framed(graphics, *audio, options);
    ASSERT_TRUE(framed.Start());
    // The clock's first frame measures no time; every later frame of 20 ms runs a tick.
    for (int frame = 0; frame <= 300; ++frame)
        framed.Step(kFrameUs);
    const std::vector<float> afterFrames = LiveParticles(framed);
    framed.Stop();
    ASSERT_FALSE(afterFrames.empty()); // volleys came

    // The first show has moved the float generator on, and both runs must start from the same
    // number.
    SetRandomFloatSeed(0);
    HeadlessShow ticked(graphics, *audio, options);
    ASSERT_TRUE(ticked.Start());
    // Stands for frame 0 of the framed show, which measures no time. Its frames 1 to 300 then
    // correspond to Tick(300).
    ticked.Step(kFrameUs);
    ticked.Tick(300);
    EXPECT_EQ(LiveParticles(ticked), afterFrames);
    ticked.Stop();
}

TEST_F(HeadlessShowTest, ASoloEffectRunsAsTheEffectOnItsOwn) {
    const SoloEffect solo = Peony();
    constexpr int kTicks = 60;

    // Zero is also the seed that Options gives the show below, so the integer draws of the two
    // runs can be compared.
    SeedRandomInt(0);
    ParticleSystem alone(ParticleManager::EffectCapacity);
    alone.SetSettings(solo.settings);
    alone.MoveTo(solo.point, false);
    alone.Start();
    // The same fixed step as the show's ticks. The particle lists are compared for exact equality,
    // so even the rounding of the floats has to come out alike.
    for (int i = 0; i < kTicks; ++i)
        alone.Update(ParticleManager::ShowTickSeconds);
    std::vector<float> expected;
    for (const Particle& p : alone.Particles())
        expected.insert(expected.end(), {p.Age, p.Position.x, p.Position.y, p.Velocity.x,
                                         p.Velocity.y, p.Size, p.Color.a});
    ASSERT_FALSE(expected.empty());
    // Read before the seed is set again below. The integer generator is compared by its next draw
    // instead, over a range so wide that a match by accident is next to impossible.
    const std::uint32_t floatSeedAlone = RandomFloatSeed();
    const int nextIntAlone = RandomInt(1 << 30);

    SetRandomFloatSeed(0);
    FrontendOptions options = Options(DefaultArchive());
    options.solo = solo;
    HeadlessShow show(graphics, *audio, options);
    ASSERT_TRUE(show.Start());
    ASSERT_EQ(show.Components().RunningEffects(), 1);
    EXPECT_EQ(show.Components().Particles()->EffectAt(0)->GetImage(),
              show.Components().Images.ImageByName("particles.image"));
    show.Tick(kTicks);
    EXPECT_EQ(LiveParticles(show), expected);
    // Not one number drawn beyond the effect's own.
    EXPECT_EQ(RandomFloatSeed(), floatSeedAlone);
    // Has to be the first integer draw after the show's last tick, just as nextIntAlone was the
    // first after the last Update.
    EXPECT_EQ(RandomInt(1 << 30), nextIntAlone);
    show.Stop();
}

TEST_F(HeadlessShowTest, ASoloLoadsOnlyItsPictureUnlessThePalaceAndLogoAreWanted) {
    for (bool overlay : {false, true}) {
        SCOPED_TRACE(overlay);
        FrontendOptions options = Options(DefaultArchive());
        options.solo = Peony();
        options.solo->overlayPictures = overlay;
        HeadlessShow show(graphics, *audio, options);
        ASSERT_TRUE(show.Start());
        const ShowComponents& components = show.Components();
        EXPECT_GE(components.FindPicture("particles.image"), 0);
        // FindPicture gives a negative number for a picture that was not loaded, so the comparison
        // turns it into a yes or no to set against the flag.
        EXPECT_EQ(components.FindPicture("palace.image") >= 0, overlay);
        EXPECT_EQ(components.FindPicture("qorbix.image") >= 0, overlay);
        show.Stop();
    }
}

TEST_F(HeadlessShowTest, ASecurePictureLoadsOnlyWithTheArchivesKey) {
    testing::ScratchFolder scratch;
    const std::string archive = scratch / "secure.bas";
    {
        // The block ends the writer's life before a show opens the file.
        ArchiveWriter writer;
        RecordOptions secure;
        secure.RecordType = static_cast<std::uint16_t>(ImageRecordType);
        secure.Key = "preview-key";
        std::string error;
        // The picture is read from the default archive and stored again with a key, under the same
        // name the solo effect asks for.
        ASSERT_TRUE(writer.Add("particles.image", Record("particles.image"), secure, error))
            << error;
        ASSERT_TRUE(writer.Write(archive, error)) << error;
    }
    struct Case {
        const char* key;
        bool loads;
    };
    for (const Case& c : {Case{"preview-key", true}, Case{"", false}, Case{"other", false}}) {
        SCOPED_TRACE(c.key);
        FrontendOptions options = Options(archive);
        options.archiveKey = c.key;
        // The effect's settings still come from the default archive; only the picture has to come
        // from the one with the key.
        options.solo = Peony();
        HeadlessShow show(graphics, *audio, options);
        // A picture that cannot be loaded does not stop the start; it is merely absent afterwards.
        ASSERT_TRUE(show.Start());
        EXPECT_EQ(show.Components().FindPicture("particles.image") >= 0, c.loads);
        show.Stop();
    }
}

// One seed gives the same show on every system the show is built for: the ticks, points
// and effects of the first volleys of a seeded run, and every live particle after them,
// pinned here and checked by the same test on Linux and on Windows (under Wine). The
// schedule draws only from the program's own integer generator, the particles only from
// its own float generator and its own sine, never from the C library's.
TEST_F(HeadlessShowTest, OneSeedGivesTheSameVolleysAndSparksOnEverySystem) {
    struct Launch {
        int x;
        int y;
        const char* effect;
    };
    struct Volley {
        long long tick;
        std::vector<Launch> launches;
    };
    const std::vector<Volley> pinned = {
        {41, {{332, 311, "peony_red.pss"}, {524, 193, "crackle.pss"}}},
        {82,
         {{722, 33, "peony_red.pss"},
          {381, 272, "spiral_violet.pss"},
          {782, 208, "kamuro.pss"},
          {737, -12, "dahlia_cyan.pss"},
          {592, 209, "spiral_violet.pss"},
          {254, 189, "strobe.pss"}}},
        {119,
         {{476, 131, "ring_blue.pss"},
          {549, 224, "kamuro.pss"},
          {185, 172, "willow.pss"},
          {186, 106, "comet.pss"},
          {481, 267, "dahlia_cyan.pss"}}},
        {159,
         {{441, -49, "horsetail.pss"},
          {132, 75, "peony_red.pss"},
          {703, 130, "horsetail.pss"},
          {392, 75, "kamuro.pss"},
          {120, 268, "willow.pss"}}},
    };
    FrontendOptions options = Options(DefaultArchive());
    options.seed = 1234;
    HeadlessShow show(graphics, *audio, options);
    ASSERT_TRUE(show.Start());
    const ParticleManager* manager = show.Components().Particles();
    ASSERT_NE(manager, nullptr);
    ASSERT_GT(manager->TemplateCount(), 0);

    constexpr std::size_t kVolleys = 4;
    std::vector<Volley> seen;
    std::deque<std::string> names; // the launches' effect names point in here
    long long tick = 0;
    auto inner = show.Host().Form().OnVolley;
    show.Host().Form().OnVolley = [&](std::span<const Point2> launches) {
        Volley volley{tick, {}};
        // The volley's effects are the newest ones; each is told by its template's settings.
        const int first = manager->Count() - static_cast<int>(launches.size());
        for (std::size_t k = 0; k < launches.size(); ++k) {
            const EffectSettings& settings =
                manager->EffectAt(first + static_cast<int>(k))->Settings();
            std::string name = "?";
            for (int t = 0; t < manager->TemplateCount(); ++t)
                if (std::memcmp(manager->TemplateAt(t), &settings, sizeof settings) == 0)
                    name = std::string(manager->TemplateNameAt(t));
            volley.launches.push_back(
                {static_cast<int>(launches[k].x), static_cast<int>(launches[k].y), nullptr});
            names.push_back(name);
            volley.launches.back().effect = names.back().c_str();
        }
        seen.push_back(std::move(volley));
        if (inner) inner(launches);
    };
    show.Step(kFrameUs);
    while (seen.size() < kVolleys && tick < 1000) {
        ++tick;
        show.Tick(1);
    }
    std::uint64_t sparks = 0xCBF29CE484222325ull;
    for (const float value : LiveParticles(show)) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int b = 0; b < 4; ++b)
            sparks = (sparks ^ ((bits >> (8 * b)) & 0xFF)) * 0x100000001B3ull;
    }
    show.Stop();

    // The volleys seen, written as the table above is.
    std::ostringstream table;
    for (const Volley& v : seen) {
        table << "        {" << v.tick << ", {";
        for (const Launch& l : v.launches)
            table << "{" << l.x << ", " << l.y << ", \"" << l.effect << "\"}, ";
        table << "}},\n";
    }
    const std::string printed = table.str();
    ASSERT_EQ(seen.size(), kVolleys) << "no volley for " << tick << " ticks";
    ASSERT_EQ(pinned.size(), kVolleys) << printed;
    for (std::size_t v = 0; v < pinned.size(); ++v) {
        SCOPED_TRACE("volley " + std::to_string(v));
        EXPECT_EQ(seen[v].tick, pinned[v].tick) << printed;
        ASSERT_EQ(seen[v].launches.size(), pinned[v].launches.size()) << printed;
        for (std::size_t k = 0; k < pinned[v].launches.size(); ++k) {
            EXPECT_EQ(seen[v].launches[k].x, pinned[v].launches[k].x) << printed;
            EXPECT_EQ(seen[v].launches[k].y, pinned[v].launches[k].y) << printed;
            EXPECT_STREQ(seen[v].launches[k].effect, pinned[v].launches[k].effect) << printed;
        }
    }
    EXPECT_EQ(sparks, 0x8cfb9729e18da3aaull) << std::hex << "sparks 0x" << sparks;
}

} // namespace
} // namespace pyrelume
