// Burst sounds: which records count, how loud a burst is by its height, how many of a
// volley are heard, and that the show's random sequence is never touched.
#include "../sound/RecordingAudio.h"
#include "../sound/SoundTestArchive.h"
#include "particles/Random.h"
#include "show/BurstSounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pyrelume {
namespace {

using testing::RecordingAudio;
using testing::SoundTestArchive;

// Each member is built on the one before it, so their order has to stay. The archive lives only
// inside the constructor, which means the sounds must be loaded by the time it ends.
struct Loaded {
    RecordingAudio audio;
    SoundSystem sounds{audio};
    BurstSounds bursts{sounds};
    explicit Loaded(const std::vector<std::string>& names) {
        SoundTestArchive archive(names);
        EXPECT_TRUE(archive.archive.EnsureOpen());
        sounds.LoadAll(archive.archive);
        // Searches the sounds already loaded, so it has to follow LoadAll.
        bursts.FindSounds();
        // Drops the calls made by loading; the tests then see only what a volley plays.
        audio.log.clear();
    }
};

TEST(BurstSounds, OnlyWaveRecordsNamedBurstDashCount) {
    // Two count, as case is ignored. The others fail on the extension, the missing dash and a name
    // that does not begin with burst.
    Loaded l({"nightfall.wav", "burst-pop.wav", "BURST-Thump.WAV", "burst-far.ogg", "bursty.wav",
              "big-burst-.wav"});
    EXPECT_EQ(l.bursts.SoundCount(), 2);
}

TEST(BurstSounds, HigherBurstsAreQuieter) {
    struct Case {
        float y;
        int volume;
    };
    // Smaller y is higher up. Volume stays constant above -50 and below 350; in between, 150 lies
    // halfway and 50 a quarter of the way from the high volume to the low one.
    const Case cases[] = {
        {-50.0f, BurstSounds::kHighVolume},
        {-400.0f, BurstSounds::kHighVolume},
        {350.0f, BurstSounds::kLowVolume},
        {700.0f, BurstSounds::kLowVolume},
        {150.0f, 68},
        {50.0f, 51},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BurstSounds::VolumeAt(c.y), c.volume) << c.y;
}

TEST(BurstSounds, AVolleyIsHeardThroughItsLowestFewBursts) {
    Loaded l({"nightfall.wav", "burst-pop.wav", "burst-thump.wav", "burst-crackle.wav"});
    const std::vector<Point2> volley = {{200, -40}, {300, 340}, {400, 100},
                                        {500, 20},  {600, 250}, {700, 300}};
    l.bursts.Volley(volley);
    // Three of the six are heard, lowest first: y 340, 300 and 250. The bursts at 100, 20 and -40
    // are dropped.
    std::vector<int> expected = {BurstSounds::VolumeAt(340), BurstSounds::VolumeAt(300),
                                 BurstSounds::VolumeAt(250)};
    EXPECT_EQ(l.audio.ChannelVolumes(), expected);
    // Only burst sounds play, never the loop (sound 0, the first sample loaded).
    for (const std::string& line : l.audio.log)
        EXPECT_EQ(line.find("SampleGetChannel 1 "), std::string::npos) << line;

    l.audio.log.clear();
    const std::vector<Point2> pair = {{150, 10}, {250, 200}};
    l.bursts.Volley(pair);
    // A volley below the limit is heard whole, again from the lowest up.
    expected = {BurstSounds::VolumeAt(200), BurstSounds::VolumeAt(10)};
    EXPECT_EQ(l.audio.ChannelVolumes(), expected);
}

TEST(BurstSounds, DifferentPlacesPickDifferentSounds) {
    Loaded l({"burst-pop.wav", "burst-thump.wav", "burst-crackle.wav"});
    std::vector<std::string> samples;
    // Only x changes, over 19 places, so any difference in the sample comes from the position.
    for (int x = 100; x < 800; x += 37) {
        l.audio.log.clear();
        const Point2 one[] = {{float(x), 120.0f}};
        l.bursts.Volley(one);
        for (const std::string& line : l.audio.log)
            if (line.rfind("SampleGetChannel ", 0) == 0)
                samples.push_back(line.substr(0, line.find(" -> ")));
    }
    // unique only removes neighbours, so equal names must first be brought together.
    std::sort(samples.begin(), samples.end());
    samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
    EXPECT_EQ(samples.size(), 3u);
}

TEST(BurstSounds, NoBurstRecordsNoSound) {
    Loaded l({"nightfall.wav", "other.wav"});
    const Point2 volley[] = {{200, 100}, {300, 200}};
    l.bursts.Volley(volley);
    EXPECT_TRUE(l.audio.log.empty());
}

TEST(BurstSounds, TheShowsRandomSequenceIsLeftAlone) {
    Loaded l({"burst-pop.wav", "burst-thump.wav"});
    SeedRandomInt(1234);
    const int first = RandomInt(1000000);
    // Seeding again rewinds the sequence. If the volley drew even one number from it, the next
    // draw would differ from first.
    SeedRandomInt(1234);
    const Point2 volley[] = {{210, 100}, {330, 200}, {470, 300}};
    l.bursts.Volley(volley);
    EXPECT_EQ(RandomInt(1000000), first);
    // Shows that the volley did play; a silent one would pass the check above without proving
    // anything.
    EXPECT_FALSE(l.audio.ChannelVolumes().empty());
}

} // namespace
} // namespace pyrelume
