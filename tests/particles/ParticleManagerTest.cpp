// The particle manager: template loading, launching, the update pass and drawing.
#include "particles/ParticleCanvas.h"
#include "particles/ParticleManager.h"
#include "particles/Random.h"
#include "render/Image.h"

#include "archive/Archive.h"
#include "archive/ArchiveWriter.h"

#include "AllocationCounter.h"

#include "ParticleBits.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace pyrelume {
namespace {

namespace fs = std::filesystem;

constexpr float Tick = 0.02f;

// Emits one particle per tick for 10 s; each particle's Life is its RandomFloat draw
// scaled to 0..65535, so a test can tell which draw (and so which effect, in which
// order) it came from.
EffectSettings OnePerTick() {
    EffectSettings s;
    s.EmitRate = 50;
    s.EmitDuration = 10.0f;
    s.LifeMin = 0.0f;
    s.LifeMax = 65535.0f;
    s.MiddleTime = 0.5f;
    return s;
}

// Finishes on its first update: the emission ends before any birth.
EffectSettings OneTickOnly() {
    EffectSettings s = OnePerTick();
    s.EmitDuration = Tick;
    return s;
}

// The Life a birth gets when its first draw is draw number n after seed.
float LifeOfDraw(std::uint32_t seed, int n) {
    for (int i = 0; i < n; ++i)
        seed = seed * 214013u + 2531011u;
    return 0.0f + 65535.0f * (static_cast<float>(seed >> 16) / 65535.0f);
}

class ParticleManagerTest : public ::testing::Test {
protected:
    void SetUp() override { savedSeed_ = RandomFloatSeed(); }
    void TearDown() override { SetRandomFloatSeed(savedSeed_); }

    // Launches one effect per settings record, in order.
    std::vector<ParticleSystem*> LaunchAll(std::initializer_list<EffectSettings> list) {
        std::vector<ParticleSystem*> launched;
        for (const EffectSettings& s : list)
            launched.push_back(manager.LaunchSettings(s, nullptr, {100, 100}));
        return launched;
    }

    std::vector<ParticleSystem*> Table() const {
        std::vector<ParticleSystem*> t;
        for (int i = 0; i < manager.Count(); ++i)
            t.push_back(manager.EffectAt(i));
        return t;
    }

    ParticleManager manager;
    std::uint32_t savedSeed_ = 0;
};

// The number itself, not the constant: a table that grew or shrank would still agree
// with its own constant.
TEST_F(ParticleManagerTest, TableHoldsAtMostHundredEffects) {
    std::vector<ParticleSystem*> launched;
    for (int i = 0; i < 100; ++i) {
        launched.push_back(manager.LaunchSettings(OnePerTick(), nullptr, {0, 0}));
        ASSERT_NE(launched.back(), nullptr) << i;
    }
    EXPECT_EQ(manager.LaunchSettings(OnePerTick(), nullptr, {0, 0}), nullptr)
        << "the 101st effect was launched";
    EXPECT_EQ(manager.Count(), 100);

    launched[37]->Stop(true); // finished: freed by the next update
    manager.Update(Tick);
    EXPECT_EQ(manager.Count(), 99);
    EXPECT_NE(manager.LaunchSettings(OnePerTick(), nullptr, {0, 0}), nullptr);
    EXPECT_EQ(manager.Count(), 100);
}

TEST_F(ParticleManagerTest, FinishedEffectIsReplacedByTheLastAndAdvancedInTheSamePass) {
    const auto e = LaunchAll({OnePerTick(), OneTickOnly(), OnePerTick(), OnePerTick()});
    ParticleSystem *a = e[0], *c = e[2], *d = e[3];

    const std::uint32_t seed = RandomFloatSeed();
    manager.Update(Tick);
    EXPECT_EQ(Table(), (std::vector<ParticleSystem*>{a, d, c}));
    // One birth each, in the order of the pass: A, then D (moved into B's slot), then C.
    for (ParticleSystem* x : {a, c, d})
        ASSERT_EQ(x->Count(), 1);
    EXPECT_FLOAT_EQ(a->Particles()[0].Life, LifeOfDraw(seed, 1));
    EXPECT_FLOAT_EQ(d->Particles()[0].Life, LifeOfDraw(seed, 12));
    EXPECT_FLOAT_EQ(c->Particles()[0].Life, LifeOfDraw(seed, 23));
}

TEST_F(ParticleManagerTest, NeighboursFinishingTogetherAreBothFreed) {
    struct Case {
        const char* what;
        std::vector<bool> finishing; // per launched effect
        std::vector<int> tableAfter; // launch indices
    };
    const Case cases[] = {
        {"B and C of five", {false, true, true, false, false}, {0, 4, 3}},
        {"the last two", {false, false, true, true}, {0, 1}},
        {"the first two", {true, true, false, false}, {3, 2}},
        {"all", {true, true, true}, {}},
        {"the last alone", {false, false, true}, {0, 1}},
    };
    for (const Case& c : cases) {
        ParticleManager m;
        std::vector<ParticleSystem*> launched;
        for (bool f : c.finishing)
            launched.push_back(m.LaunchSettings(f ? OneTickOnly() : OnePerTick(), nullptr, {}));
        m.Update(Tick);
        std::vector<ParticleSystem*> expected;
        for (int k : c.tableAfter)
            expected.push_back(launched[static_cast<std::size_t>(k)]);
        std::vector<ParticleSystem*> table;
        for (int i = 0; i < m.Count(); ++i)
            table.push_back(m.EffectAt(i));
        EXPECT_EQ(table, expected) << c.what;
        for (ParticleSystem* x : table)
            EXPECT_EQ(x->Count(), 1) << c.what << ": advanced once";
    }
}

TEST_F(ParticleManagerTest, AllZeroEffectIsFreedOnTheNextUpdate) {
    ParticleSystem* e = manager.LaunchSettings(EffectSettings{}, nullptr, {5, 5});
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->Emitting());
    manager.Update(Tick);
    EXPECT_EQ(manager.Count(), 0);
}

TEST_F(ParticleManagerTest, LaunchPlacesAndStartsACopyOfTheTemplate) {
    Image picture(nullptr);
    manager.SetImage(&picture);
    EXPECT_EQ(manager.Launch(0, {1, 1}), nullptr); // no templates at all

    EffectSettings s = OnePerTick();
    s.SpeedMax = 123.0f;
    EXPECT_EQ(manager.AddTemplate(s, "Peony.pss"), 0);
    EXPECT_EQ(manager.AddTemplate(OneTickOnly(), "other.pss"), 1);
    EXPECT_EQ(manager.TemplateCount(), 2);
    EXPECT_EQ(manager.Launch(-1, {1, 1}), nullptr);
    EXPECT_EQ(manager.Launch(manager.TemplateCount(), {1, 1}), nullptr);

    ParticleSystem* e = manager.Launch(0, {300, 40});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetImage(), &picture);
    EXPECT_EQ(e->Position(), Point2(300, 40));
    EXPECT_EQ(e->PrevPosition(), Point2(300, 40)); // no trail from (0, 0)
    EXPECT_TRUE(e->Emitting());
    EXPECT_EQ(e->Capacity(), ParticleManager::EffectCapacity);
    EXPECT_EQ(e->Settings().SpeedMax, 123.0f);

    // A later change of the template does not reach the running effect.
    manager.TemplateAt(0)->SpeedMax = 7.0f;
    EXPECT_EQ(e->Settings().SpeedMax, 123.0f);
    EXPECT_EQ(manager.Launch(0, {0, 0})->Settings().SpeedMax, 7.0f);
}

TEST(ParticleManagerNames, ExtensionRule) {
    struct Case {
        const char* name;
        bool isTemplate;
    };
    const Case cases[] = {
        {"Spark.pss", true},   {"trails\\smoke.pss", true},
        {"spark.PSS", false},  {"spark.pss.bak", false},
        {"spark", false},      {".pss", true},
        {"a.pss\\b", false},   {"c:spark.pss", true},
        {"spark.p:ss", false}, {"spark.pss ", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParticleManager::IsTemplateName(c.name), c.isTemplate) << c.name;
}

TEST(ParticleManagerNames, NamesAreLowerCasedAndCut) {
    ParticleManager m;
    m.AddTemplate(EffectSettings{}, "Trails\\SMOKE-Ä.pss");
    EXPECT_EQ(m.TemplateNameAt(0), "trails\\smoke-Ä.pss"); // A-Z only
    m.AddTemplate(EffectSettings{}, std::string(300, 'X'));
    EXPECT_EQ(m.TemplateNameAt(1), std::string(255, 'x'));
    EXPECT_EQ(m.TemplateNameAt(2), "");
    EXPECT_EQ(m.TemplateAt(2), nullptr);
}

EffectSettingsBytes Patterned() {
    EffectSettingsBytes raw{};
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(i + 1);
    return raw;
}

TEST(ParticleSystemLoading, StreamPayloads) {
    const EffectSettingsBytes full = Patterned();
    struct Case {
        const char* what;
        std::size_t length; // bytes of the patterned record in the stream (more: 0xEE)
        bool result;
    };
    const Case cases[] = {
        {"whole", 136, true},  {"short", 50, true}, {"long", 200, true},
        {"one byte", 1, true}, {"empty", 0, false},
    };
    for (const Case& c : cases) {
        std::string payload;
        for (std::size_t i = 0; i < c.length; ++i)
            payload.push_back(static_cast<char>(i < full.size() ? full[i] : 0xEE));
        std::istringstream stream(payload);
        stream.seekg(static_cast<std::streamoff>(c.length / 2)); // read from the start anyway

        ParticleSystem e(0);
        EffectSettings before;
        before.EmitRate = 99;
        e.SetSettings(before);
        EXPECT_EQ(e.LoadFromStream(&stream), c.result) << c.what;
        const EffectSettingsBytes got = EncodeEffectSettings(e.Settings());
        if (!c.result) {
            EXPECT_EQ(e.Settings().EmitRate, 99) << c.what << ": untouched";
            continue;
        }
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], i < c.length ? full[i] : 0) << c.what << " byte " << i;
    }
    ParticleSystem e(0);
    EXPECT_FALSE(e.LoadFromStream(nullptr));
}

// A temporary archive with effect records of every shape the loader must handle.
class TemplateArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        path_ = dir_ / "effects.bas";
    }

    void Add(const std::string& name, std::vector<std::uint8_t> data, const std::string& key = "") {
        RecordOptions options;
        options.Key = key;
        std::string error;
        ASSERT_TRUE(writer_.Add(name, data, options, error)) << error;
    }

    void Open(Archive& archive) {
        std::string error;
        ASSERT_TRUE(writer_.Write(path_, error)) << error;
        archive.SetFileName(path_);
        archive.SetOpenMode(opReadOnly);
        ASSERT_TRUE(archive.OpenArchive());
    }

    static std::vector<std::uint8_t> Bytes(std::size_t n) {
        const EffectSettingsBytes full = Patterned();
        std::vector<std::uint8_t> v;
        for (std::size_t i = 0; i < n; ++i)
            v.push_back(i < full.size() ? full[i] : 0xEE);
        return v;
    }

    ArchiveWriter writer_;
    testing::ScratchFolder dir_{"pyrelume-fx"};
    std::string path_;
};

TEST_F(TemplateArchiveTest, LoadsEveryPssRecordInArchiveOrder) {
    Add("Spark.pss", Bytes(136));
    Add("palace.image", Bytes(40));
    Add("trails\\smoke.pss", Bytes(20)); // short: the rest zero
    Add("spark.PSS", Bytes(136));
    Add("spark.pss.bak", Bytes(136));
    Add("spark", Bytes(136));
    Add("long.pss", Bytes(300));                 // first 136 bytes only
    Add("locked.pss", Bytes(136), "secret-key"); // unreadable without the key: all zero
    Archive archive;
    Open(archive);

    ParticleManager m;
    EXPECT_EQ(m.LoadTemplates(archive), 4);
    ASSERT_EQ(m.TemplateCount(), 4);
    EXPECT_EQ(m.TemplateNameAt(0), "spark.pss");
    EXPECT_EQ(m.TemplateNameAt(1), "trails\\smoke.pss");
    EXPECT_EQ(m.TemplateNameAt(2), "long.pss");
    EXPECT_EQ(m.TemplateNameAt(3), "locked.pss");

    const EffectSettingsBytes full = Patterned();
    EXPECT_EQ(EncodeEffectSettings(*m.TemplateAt(0)), full);
    const EffectSettingsBytes smoke = EncodeEffectSettings(*m.TemplateAt(1));
    for (std::size_t i = 0; i < smoke.size(); ++i)
        ASSERT_EQ(smoke[i], i < 20 ? full[i] : 0) << i;
    EXPECT_EQ(EncodeEffectSettings(*m.TemplateAt(2)), full);
    EXPECT_EQ(EncodeEffectSettings(*m.TemplateAt(3)), EffectSettingsBytes{});

    // A second call appends the same templates again.
    EXPECT_EQ(m.LoadTemplates(archive), 4);
    EXPECT_EQ(m.TemplateCount(), 8);
    EXPECT_EQ(m.TemplateNameAt(4), "spark.pss");
}

TEST_F(TemplateArchiveTest, UnopenedArchiveGivesNoTemplates) {
    Add("Spark.pss", Bytes(136));
    std::string error;
    ASSERT_TRUE(writer_.Write(path_, error)) << error;
    Archive archive;
    archive.SetFileName(path_);
    ParticleManager m;
    EXPECT_EQ(m.LoadTemplates(archive), 0);
    EXPECT_EQ(m.TemplateCount(), 0);
}

TEST_F(TemplateArchiveTest, SettingsRecordLoadsIntoAnEffect) {
    Add("Spark.pss", Bytes(136));
    Archive archive;
    Open(archive);
    ParticleSystem e(0);
    EXPECT_TRUE(e.LoadSettingsRecord(archive, "spark.pss")); // the reader ignores case
    EXPECT_EQ(EncodeEffectSettings(e.Settings()), Patterned());

    EffectSettings before;
    before.EmitRate = 42;
    e.SetSettings(before);
    EXPECT_FALSE(e.LoadSettingsRecord(archive, "missing.pss"));
    EXPECT_EQ(e.Settings().EmitRate, 42);
}

// Counts sprites without allocating, on a 1024 x 768 screen.
class CountingCanvas : public ParticleCanvas {
public:
    int ScreenWidth() const override { return 1024; }
    int ScreenHeight() const override { return 768; }
    int PatternWidth(const Image& picture) const override { return picture.PatternWidth(); }
    int PatternHeight(const Image& picture) const override { return picture.PatternHeight(); }
    void DrawImageRotated(Image*, std::uint32_t, double x, double, double, double, int,
                          std::uint32_t) override {
        ++sprites;
        lastX = x;
    }
    int sprites = 0;
    double lastX = 0;
};

TEST_F(ParticleManagerTest, DrawsInTableOrder) {
    Image picture(nullptr);
    picture.SetPatternSize(8, 8);
    for (float x : {10.0f, 20.0f, 30.0f}) {
        EffectSettings s = OnePerTick();
        s.LifeMin = 1.0f;
        s.LifeMax = 1.0f;
        manager.LaunchSettings(s, &picture, {x, 50});
    }
    manager.Update(Tick);

    struct OrderCanvas : CountingCanvas {
        void DrawImageRotated(Image* i, std::uint32_t c, double x, double y, double a, double s,
                              int p, std::uint32_t e) override {
            CountingCanvas::DrawImageRotated(i, c, x, y, a, s, p, e);
            xs.push_back(x);
        }
        std::vector<double> xs;
    } canvas;
    manager.Draw(canvas, 0, 0);
    EXPECT_EQ(canvas.xs, (std::vector<double>{10, 20, 30}));

    // Without a sprite canvas the frame draws nothing.
    manager.Draw(0, 0);
}

TEST_F(ParticleManagerTest, TicksAndFramesAllocateNothing) {
    Image picture(nullptr);
    picture.SetPatternSize(16, 16);
    EffectSettings s = OnePerTick();
    s.EmitRate = 500;
    s.LifeMin = 0.2f;
    s.LifeMax = 0.6f;
    s.SpeedMax = 300.0f;
    s.Spread = 6.28f;
    for (int i = 0; i < 8; ++i)
        manager.LaunchSettings(s, &picture, {static_cast<float>(100 * i), 300});
    manager.LaunchSettings(OneTickOnly(), &picture, {0, 0}); // freed during the run
    CountingCanvas canvas;

    const std::size_t before = testing::AllocationCount();
    for (int tick = 0; tick < 100; ++tick) {
        manager.Update(Tick);
        manager.Draw(canvas, 0, 0);
    }
    EXPECT_EQ(testing::AllocationCount(), before);
    EXPECT_EQ(manager.Count(), 8);
    EXPECT_GT(canvas.sprites, 0);
}

// --- Pools ---------------------------------------------------------------------------

// Effect shapes of the kind the show launches (bursts of one to a few ticks) and some it
// could be given: steady fountains, one that fills 5000, lives drawn from limits given
// the wrong way round.
struct PoolCase {
    const char* name;
    std::int32_t rate;
    float duration;
    float lifeMin;
    float lifeMax;
    // The run reaches the most the effect can ever hold: every birth comes before the
    // first death, or every particle lives the same time.
    bool reachesWorstCase;
};

EffectSettings PoolSettings(const PoolCase& c) {
    EffectSettings s;
    s.EmitRate = c.rate;
    s.EmitDuration = c.duration;
    s.LifeMin = c.lifeMin;
    s.LifeMax = c.lifeMax;
    s.SpeedMin = 40.0f;
    s.SpeedMax = 160.0f;
    s.Spread = 6.28f;
    s.WeightMax = 4.0f;
    s.MiddleTime = 0.4f;
    s.ColorStart = s.ColorMiddle = 0xFFFFFFFFu;
    return s;
}

constexpr PoolCase kPoolCases[] = {
    {"two-tick burst", 8000, 0.05f, 1.8f, 2.4f, true},
    {"three-tick burst", 3000, 0.07f, 1.3f, 1.9f, true},
    {"one-tick burst", 15000, 0.03f, 1.0f, 1.7f, true},
    {"long-lived burst", 12500, 0.05f, 2.8f, 3.6f, true},
    {"steady fountain", 4000, 3.0f, 0.5f, 1.2f, false},
    {"fountain of one life", 2500, 3.0f, 0.8f, 0.8f, true},
    {"slow fountain", 333, 20.0f, 2.0f, 3.0f, false},
    {"rate not a whole number per tick", 1234, 1.0f, 0.3f, 0.3f, true},
    {"limits reversed", 6000, 0.5f, 0.9f, 0.2f, false},
    {"fills 5000", 20000, 2.0f, 2.0f, 3.0f, true},
    {"one particle a second", 1, 4.0f, 10.0f, 10.0f, true},
};

// Runs the effect in the manager at the show's tick until it finishes; returns the most
// particles it held at once. The pool must never have grown.
int RunToTheEnd(ParticleManager& manager, const EffectSettings& s) {
    ParticleSystem* e = manager.LaunchSettings(s, nullptr, {512, 200});
    EXPECT_NE(e, nullptr);
    if (e == nullptr) return 0;
    const int reserved = e->Reserved();
    int peak = 0;
    for (int tick = 0; manager.Count() > 0 && tick < 100000; ++tick) {
        manager.Update(Tick);
        if (manager.Count() == 0) break;
        peak = std::max(peak, e->Count());
        EXPECT_EQ(e->Reserved(), reserved) << "grew on tick " << tick;
        if (e->Reserved() != reserved) break;
    }
    return peak;
}

TEST_F(ParticleManagerTest, PoolHoldsWhatItsEffectCanHoldAliveAndLittleMore) {
    for (const PoolCase& c : kPoolCases) {
        SCOPED_TRACE(c.name);
        const EffectSettings s = PoolSettings(c);
        const int reserve = ParticleManager::PoolReserve(s);
        EXPECT_LE(reserve, ParticleManager::EffectCapacity);
        const int peak = RunToTheEnd(manager, s);
        EXPECT_LE(peak, reserve);
        // Within one tick's births (and a hair) of the most the effect can hold, where
        // the run shows that most.
        if (c.reachesWorstCase) {
            const int slack = static_cast<int>(static_cast<float>(c.rate) * Tick) + peak / 100 + 4;
            EXPECT_LE(reserve, peak + slack) << "peak " << peak;
        }
    }
    // Settings that never give birth need no pool; values that are not numbers get all.
    EffectSettings none = PoolSettings(kPoolCases[0]);
    none.EmitDuration = 0.0f;
    EXPECT_EQ(ParticleManager::PoolReserve(none), 0);
    none = PoolSettings(kPoolCases[0]);
    none.EmitRate = -5;
    EXPECT_EQ(ParticleManager::PoolReserve(none), 0);
    EffectSettings odd = PoolSettings(kPoolCases[0]);
    odd.LifeMax = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ParticleManager::PoolReserve(odd), ParticleManager::EffectCapacity);
    odd.LifeMax = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ParticleManager::PoolReserve(odd), ParticleManager::EffectCapacity);
}

// Random shapes: whatever the settings, the pool sized at launch is never outgrown at
// the show's tick.
TEST_F(ParticleManagerTest, RandomEffectsNeverOutgrowTheirPool) {
    std::uint32_t x = 12345u;
    auto next = [&x](float lo, float hi) {
        x = x * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(x >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 40; ++i) {
        const PoolCase c{"random",           static_cast<std::int32_t>(next(1.0f, 20000.0f)),
                         next(0.001f, 2.0f), next(0.0f, 2.0f),
                         next(0.0f, 2.0f),   false};
        SCOPED_TRACE(::testing::Message() << "rate " << c.rate << " duration " << c.duration
                                          << " life " << c.lifeMin << ".." << c.lifeMax);
        EXPECT_LE(RunToTheEnd(manager, PoolSettings(c)), ParticleManager::EffectCapacity);
    }
}

// The show's rhythm: a volley of 2 to 6 effects every 36 to 45 ticks. Finished effects
// keep their pools for later launches, so a second run of the same schedule allocates
// nothing at all, and there are never more pools than effects ran at once.
TEST_F(ParticleManagerTest, VolleysReuseFinishedPools) {
    for (const PoolCase& c : kPoolCases)
        if (c.duration < 0.1f) manager.AddTemplate(PoolSettings(c), c.name);
    ASSERT_GE(manager.TemplateCount(), 4);

    int mostRunning = 0;
    auto runSchedule = [&](std::uint32_t seed, int ticks) {
        SeedRandomInt(seed);
        SetRandomFloatSeed(seed);
        int untilVolley = 0;
        for (int tick = 0; tick < ticks; ++tick) {
            if (untilVolley-- == 0) {
                const int size = 2 + RandomInt(5);
                for (int k = 0; k < size; ++k)
                    manager.Launch(RandomInt(manager.TemplateCount()),
                                   {static_cast<float>(RandomInt(1024)), 150});
                untilVolley = 36 + RandomInt(10);
            }
            manager.Update(Tick);
            mostRunning = std::max(mostRunning, manager.Count());
            EXPECT_LE(manager.Count() + manager.SpareCount(), mostRunning);
        }
        while (manager.Count() > 0)
            manager.Update(Tick);
    };

    const std::size_t start = testing::AllocationCount();
    runSchedule(99, 3000); // one minute of show
    const std::size_t firstRun = testing::AllocationCount() - start;
    const std::size_t held = manager.ReservedParticles();
    EXPECT_GT(firstRun, 0u);
    EXPECT_GT(mostRunning, 6); // volleys overlapped
    EXPECT_EQ(manager.SpareCount(), mostRunning);

    const std::size_t before = testing::AllocationCount();
    runSchedule(99, 3000);
    EXPECT_EQ(testing::AllocationCount(), before);
    EXPECT_EQ(manager.ReservedParticles(), held);
    EXPECT_LT(held, static_cast<std::size_t>(mostRunning) * ParticleManager::EffectCapacity / 4);
}

// An effect launched on a reused pool runs exactly as one launched on a new pool: the
// same births, deaths, order and random sequence.
TEST_F(ParticleManagerTest, EffectOnAReusedPoolRunsAsOnANewOne) {
    EffectSettings used = PoolSettings(kPoolCases[4]);
    used.EmitDuration = 0.4f;
    used.AlignToMotion = 1;
    ParticleSystem* old = manager.LaunchSettings(used, nullptr, {100, 100});
    old->AddEmitter({12, 5});
    for (int tick = 0; manager.Count() > 0; ++tick) {
        old->Move({2, 1}, false);
        manager.Update(Tick);
    }
    ASSERT_EQ(manager.SpareCount(), 1);

    ParticleManager fresh;
    const EffectSettings s = PoolSettings(kPoolCases[1]);
    SetRandomFloatSeed(42);
    ParticleSystem* a = manager.LaunchSettings(s, nullptr, {300, 120});
    EXPECT_EQ(a, old); // the finished effect's pool, taken again
    ParticleSystem* b = fresh.LaunchSettings(s, nullptr, {300, 120});
    for (int tick = 0; tick < 150; ++tick) {
        SetRandomFloatSeed(static_cast<std::uint32_t>(tick) * 31u);
        manager.Update(Tick);
        const std::uint32_t afterA = RandomFloatSeed();
        SetRandomFloatSeed(static_cast<std::uint32_t>(tick) * 31u);
        fresh.Update(Tick);
        ASSERT_EQ(RandomFloatSeed(), afterA) << tick;
        ASSERT_EQ(manager.Count(), fresh.Count()) << tick;
        if (manager.Count() == 0) break;
        ASSERT_EQ(a->Count(), b->Count()) << tick;
        ASSERT_TRUE(SameParticleBits(*a, *b)) << tick;
    }
}

} // namespace
} // namespace pyrelume
