// The sound system on the real audio library: what comes out of SDL's disk output when a
// short sound is looped, played once and stopped, for each kind; and the show's case of
// a machine without an audio device.
#include "../platform/AudioFixtures.h"
#include "platform/Environment.h"
#include "SoundTestArchive.h"
#include "sound/SoundSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace pyrelume {
namespace {

using namespace audio_test;
using TestArchive = testing::SoundTestArchive;

struct PlaybackCase {
    const char* name;
    Bytes (*make)();
    std::size_t frames; // how long the sound lasts when played once
};

void PrintTo(const PlaybackCase& c, std::ostream* out) {
    *out << c.name;
}

class SoundPlayback : public ::testing::TestWithParam<PlaybackCase> {};

TEST_P(SoundPlayback, ALoopedSoundGoesOnPastItsEndUntilStopped) {
    const PlaybackCase& c = GetParam();
    TestArchive store(TestArchive::WithData{}, {{c.name, c.make()}});
    DiskOutput output;
    std::vector<std::string> errors;
    auto audio = platform::CreateMixerAudio();
    std::uintmax_t stoppedAt = 0;
    {
        SoundSystem system(*audio,
                           [&](SoundSystem&, const std::string& t) { errors.push_back(t); });
        ASSERT_TRUE(system.LoadAll(store.archive));
        // Everything is in memory once loaded: the archive is not needed to play.
        fs::remove(store.Path());
        system.Play(0, true);
        ASSERT_TRUE(output.WaitFor(output.Size() + 5 * c.frames * 4 + 2 * BufferBytes));
        system.StopAll();
        stoppedAt = output.Size();
        ASSERT_TRUE(output.WaitFor(stoppedAt + 8 * BufferBytes));
    }
    audio.reset(); // closes the output file
    EXPECT_TRUE(errors.empty()) << errors.front();

    const Bytes raw = output.Read();
    const LoudSpan span = FindLoudSpan(raw);
    EXPECT_GT(span.Length(), 4 * c.frames) << "the sound did not start again from its start";
    // Allow for the buffer being mixed and the file's own buffering when it stopped.
    const LoudSpan after = FindLoudSpan(raw, std::size_t(stoppedAt + 3 * BufferBytes));
    EXPECT_EQ(after.Length(), 0u) << "still sounding " << (after.first * 4 - stoppedAt) / 4
                                  << " frames after StopAll";
}

TEST_P(SoundPlayback, ASoundPlayedOnceEndsAtItsEnd) {
    const PlaybackCase& c = GetParam();
    TestArchive store(TestArchive::WithData{}, {{c.name, c.make()}});
    DiskOutput output;
    auto audio = platform::CreateMixerAudio();
    {
        SoundSystem system(*audio);
        ASSERT_TRUE(system.LoadAll(store.archive));
        system.Play(0, false);
        ASSERT_TRUE(output.WaitFor(output.Size() + 5 * c.frames * 4 + 4 * BufferBytes));
    }
    audio.reset();

    const LoudSpan span = FindLoudSpan(output.Read());
    EXPECT_GT(span.Length(), c.frames / 2);
    EXPECT_LT(span.Length(), c.frames * 3 / 2);
}

Bytes ShortWav() {
    return SquareWav(2205);
}

const PlaybackCase PlaybackCases[] = {
    {"short.wav", ShortWav, 2205},
    {"tone.ogg", ToneOgg, Rate / 4},
    // Two rows of 3 ticks, and the player's own way of ending: about 0.22 s.
    {"tiny.mod", TinyModule, Rate * 22 / 100},
};

std::string KindOf(const ::testing::TestParamInfo<PlaybackCase>& info) {
    const std::string name = info.param.name;
    return name.substr(name.find('.') + 1);
}

INSTANTIATE_TEST_SUITE_P(EachKind, SoundPlayback, ::testing::ValuesIn(PlaybackCases), KindOf);

// A music or stream that is stopped plays again from its start; one that is already
// playing is not restarted by another Play.
TEST(SoundPlayAgain, AfterStopStartsFromTheBeginningWhilePlayingGoesOn) {
    struct Case {
        const char* name;
        bool stopFirst;
    };
    for (const Case c : {Case{"stop then play", true}, Case{"play while playing", false}}) {
        SCOPED_TRACE(c.name);
        TestArchive store(TestArchive::WithData{}, {{"tone.ogg", ToneOgg()}});
        DiskOutput output;
        auto audio = platform::CreateMixerAudio();
        const std::size_t frames = Rate / 4; // the tone's length
        const std::size_t before = 4096;     // frames heard before the second Play
        {
            SoundSystem system(*audio);
            ASSERT_TRUE(system.LoadAll(store.archive));
            system.Play(0, false);
            // Where the audio library keeps its output file to itself while it writes (SDL
            // on Windows opens it without sharing), the tone cannot be heard midway.
            ASSERT_TRUE(output.WaitFor(BufferBytes));
            if (output.Read().empty())
                GTEST_SKIP() << "the audio output cannot be read while it is written here";
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (CountLoudFrames(output.Read()) < before) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (c.stopFirst) system.Stop(0);
            system.Play(0, false);
            ASSERT_TRUE(output.WaitFor(output.Size() + 2 * frames * 4 + 4 * BufferBytes));
        }
        audio.reset();

        const std::size_t loud = CountLoudFrames(output.Read());
        if (c.stopFirst)
            EXPECT_GT(loud, frames + before * 3 / 4) << "the second play did not start over";
        else
            EXPECT_LT(loud, frames + before / 4) << "the second play restarted the tone";
    }
}

TEST(SoundLoopChange, APlayWithoutLoopLetsALoopingStreamEndAtItsNextEnd) {
    TestArchive store(TestArchive::WithData{}, {{"tone.ogg", ToneOgg()}});
    DiskOutput output;
    auto audio = platform::CreateMixerAudio();
    const std::size_t frames = Rate / 4;
    std::uintmax_t switchedAt = 0;
    {
        SoundSystem system(*audio);
        ASSERT_TRUE(system.LoadAll(store.archive));
        system.Play(0, true);
        ASSERT_TRUE(output.WaitFor(output.Size() + 3 * frames * 4 / 2)); // in its second round
        system.Play(0, false);
        switchedAt = output.Size();
        ASSERT_TRUE(output.WaitFor(switchedAt + 2 * frames * 4 + 4 * BufferBytes));
    }
    audio.reset();

    const LoudSpan span = FindLoudSpan(output.Read());
    EXPECT_GT(span.Length(), frames * 5 / 4) << "it never looped";
    EXPECT_LT(span.last * 4, switchedAt + frames * 4 + 3 * BufferBytes)
        << "it went on looping after the loop was taken away";
}

TEST(SoundWithoutDevice, TheFailureIsReportedAndEverythingElseKeepsWorking) {
    platform::SetEnvironment("SDL_AUDIODRIVER", "no-such-driver");
    TestArchive store(TestArchive::WithData{},
                      {{"boom.wav", SquareWav(441)}, {"palace.image", {1, 2, 3}}});
    std::vector<std::string> errors;
    auto audio = platform::CreateMixerAudio();
    {
        SoundSystem system(*audio,
                           [&](SoundSystem&, const std::string& t) { errors.push_back(t); });
        EXPECT_EQ(errors, std::vector<std::string>{"Error initializing sound"});
        EXPECT_FALSE(system.LoadAll(store.archive));
        EXPECT_EQ(system.Count(), 0);
        system.Play(0, true);
        system.StopAll();
    }
    audio.reset();
    platform::SetEnvironment("SDL_AUDIODRIVER", "dummy");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "Unable to load sound boom.wav - audio error code " +
                             std::to_string(platform::audioNotStarted));
}

} // namespace
} // namespace pyrelume
