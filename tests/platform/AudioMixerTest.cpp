// The audio library seam on SDL2_mixer, on SDL's dummy output: loading each kind from
// memory, refusing garbage with the library's text, the one-music-at-a-time rule,
// sample playbacks and who gives way, stop and rewind, volume, and notifications.
#include "AudioFixtures.h"
#include "platform/Environment.h"
#include "platform/Audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

namespace pyrelume {
namespace {

using namespace audio_test;
using platform::Audio;
using platform::AudioHandle;

// Each test gets a fresh mixer-backed Audio started on SDL's dummy driver and drives it through
// opaque handles. Results are checked on two sides: the seam's own return values, error code and
// text, and SDL_mixer's process-wide state such as Mix_PlayingMusic and Mix_Playing. Musics and
// streams play by the handle their load returned and share the single music output, while a sample
// must first be asked for a channel handle, which is what plays. The encoded bytes stay in local
// buffers that outlive the handles made from them. The case without an output stands outside the
// fixture because it needs Init to fail.
class AudioMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The driver name has to be in place before Init, since SDL reads it when its audio
        // subsystem starts.
        platform::SetEnvironment("SDL_AUDIODRIVER", "dummy");
        audio = platform::CreateMixerAudio();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on an Audio
        // that did not start.
        ASSERT_TRUE(audio->Init(Rate)) << audio->ErrorText();
    }

    std::unique_ptr<Audio> audio;
};

TEST_F(AudioMixerTest, ReportsTheVersionItWasBuiltFor) {
    const SDL_version* linked = Mix_Linked_Version();
    // The version is packed as major in the high byte and minor in the low one: major 3 and minor
    // 4 would give 0x0304. The patch level is left out, so a patch update of the library does not
    // fail this.
    EXPECT_EQ(audio->GetVersion(), std::uint32_t(linked->major << 8 | linked->minor));
    EXPECT_EQ(audio->GetVersion(), audio->ExpectedVersion());
}

TEST_F(AudioMixerTest, LoadsEveryKindFromMemory) {
    const Bytes module = TinyModule(), ogg = ToneOgg(), mp3 = SilentMp3(20), wav = SquareWav(4410);
    ASSERT_FALSE(ogg.empty()) << "tests/sound/data/tone.ogg is missing";

    const AudioHandle music = audio->MusicLoad(module.data(), module.size());
    const AudioHandle oggStream = audio->StreamCreateFile(ogg.data(), ogg.size());
    const AudioHandle mp3Stream = audio->StreamCreateFile(mp3.data(), mp3.size());
    const AudioHandle sample = audio->SampleLoad(wav.data(), wav.size(), 3);
    EXPECT_NE(music, 0u) << audio->ErrorText();
    EXPECT_NE(oggStream, 0u) << audio->ErrorText();
    EXPECT_NE(mp3Stream, 0u) << audio->ErrorText();
    EXPECT_NE(sample, 0u) << audio->ErrorText();
    // A set drops duplicates, so a size of 4 means that no two kinds share a handle value. A call
    // can then tell a handle of the wrong kind from one of its own.
    EXPECT_EQ(std::set<AudioHandle>({music, oggStream, mp3Stream, sample}).size(), 4u);
    EXPECT_TRUE(audio->ChannelPlay(mp3Stream)) << audio->ErrorText();

    audio->MusicFree(music);
    audio->StreamFree(oggStream);
    audio->StreamFree(mp3Stream);
    audio->SampleFree(sample);
}

TEST_F(AudioMixerTest, RefusesGarbageWithTheLibrarysText) {
    const std::string garbage = "This is no sound at all, only words that go on and on. "
                                "This is no sound at all, only words that go on and on.";
    const auto* data = reinterpret_cast<const std::uint8_t*>(garbage.data());
    struct Case {
        const char* what;
        // The three loaders differ in name and parameters, so lambdas without captures, which
        // convert to plain function pointers, bring them to one signature.
        AudioHandle (*load)(Audio&, const std::uint8_t*, std::size_t);
    };
    const Case cases[] = {
        {"music", [](Audio& a, const std::uint8_t* d, std::size_t n) { return a.MusicLoad(d, n); }},
        {"stream",
         [](Audio& a, const std::uint8_t* d, std::size_t n) { return a.StreamCreateFile(d, n); }},
        {"sample",
         [](Audio& a, const std::uint8_t* d, std::size_t n) { return a.SampleLoad(d, n, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.load(*audio, data, garbage.size()), 0u);
        EXPECT_EQ(audio->ErrorGetCode(), platform::audioBadData);
        EXPECT_FALSE(audio->ErrorText().empty());
        // An empty block (what a failed record read leaves) is refused the same way.
        EXPECT_EQ(c.load(*audio, nullptr, 0), 0u);
        EXPECT_EQ(audio->ErrorGetCode(), platform::audioBadData);
    }
}

// Without an output the show runs silent, and its stderr (a screensaver host's log)
// holds one line of ours saying why, however often the start is tried, and nothing of
// the libraries'. ALSA is given a device that no machine has, so that libasound fails
// the way it does on a machine with no sound card, with its reports.
TEST(AudioMixerWithoutOutput, FailsToStartSaysWhyOnceAndRefusesEveryLoad) {
    struct Case {
        const char* driver;
        const char* device; // AUDIODEV, or none
    };
    const Case cases[] = {
        {"no-such-driver", nullptr},
        {"alsa", "pyrelume_no_such_device"},
        {"alsa", "hw:PyrelumeNoSuchCard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " " + (c.device ? c.device : ""));
        platform::SetEnvironment("SDL_AUDIODRIVER", c.driver);
        if (c.device) platform::SetEnvironment("AUDIODEV", c.device);
        ::testing::internal::CaptureStderr();
        // The capture covers the creation and both starts, so a message from any of the three
        // would show in err.
        auto audio = platform::CreateMixerAudio();
        const bool first = audio->Init(Rate);
        const bool second = audio->Init(Rate);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The environment belongs to the whole process: the device name must not leak into the
        // next case, nor the failing driver into later tests.
        platform::UnsetEnvironment("AUDIODEV");
        platform::SetEnvironment("SDL_AUDIODRIVER", "dummy");

        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
        // This has to be read before the load below, which replaces the code with audioNotStarted.
        EXPECT_EQ(audio->ErrorGetCode(), platform::audioInitFailed);
        EXPECT_FALSE(audio->ErrorText().empty());
        // The comparison is for equality, not for a substring: a second line from the second Init,
        // or a single line from SDL or ALSA, would fail it.
        EXPECT_EQ(err, "Pyrelume: no sound: " + audio->ErrorText() + "\n");

        // The WAV is well formed, so the refusal comes from the missing output and not from the
        // data.
        const Bytes wav = SquareWav(441);
        EXPECT_EQ(audio->SampleLoad(wav.data(), wav.size(), 3), 0u);
        EXPECT_EQ(audio->ErrorGetCode(), platform::audioNotStarted);
        audio->Stop(); // harmless without output
    }
}

TEST_F(AudioMixerTest, StopKeepsThePlaceAndRewindingSendsAMusicBackToItsStart) {
    const Bytes ogg = ToneOgg();
    const AudioHandle stream = audio->StreamCreateFile(ogg.data(), ogg.size());
    ASSERT_NE(stream, 0u);

    ASSERT_TRUE(audio->ChannelPlay(stream));
    // Mix_PlayingMusic stays true for a paused music, so it takes both calls to tell the three
    // states apart: playing (true, not paused), stopped in place (paused) and halted (not
    // playing).
    EXPECT_TRUE(Mix_PlayingMusic());
    EXPECT_FALSE(Mix_PausedMusic());

    audio->ChannelStop(stream);
    EXPECT_TRUE(Mix_PausedMusic()) << "a stop keeps the position for the next play";
    ASSERT_TRUE(audio->ChannelPlay(stream));
    EXPECT_FALSE(Mix_PausedMusic());

    audio->ChannelStop(stream);
    // Rewinding a stopped stream halts it in the mixer instead of leaving it paused, so the next
    // play begins anew rather than resuming.
    audio->ChannelSetPosition(stream, 0);
    EXPECT_FALSE(Mix_PlayingMusic()) << "stopped at its start";
    ASSERT_TRUE(audio->ChannelPlay(stream));
    EXPECT_TRUE(Mix_PlayingMusic());

    audio->StreamFree(stream);
    EXPECT_FALSE(Mix_PlayingMusic()) << "freeing the playing music silences it";
}

TEST_F(AudioMixerTest, OnlyOneMusicPlaysAndTheLastPlayedTakesTheOutput) {
    const Bytes ogg = ToneOgg(), module = TinyModule();
    const AudioHandle stream = audio->StreamCreateFile(ogg.data(), ogg.size());
    const AudioHandle music = audio->MusicLoad(module.data(), module.size());
    ASSERT_NE(stream, 0u);
    ASSERT_NE(music, 0u);

    ASSERT_TRUE(audio->ChannelSetSync(stream, platform::AudioSync::RewindOnEnd));
    ASSERT_TRUE(audio->ChannelPlay(stream));
    ASSERT_TRUE(audio->ChannelPlay(music));
    EXPECT_TRUE(Mix_PlayingMusic());
    // Stopping the one that lost the output does not touch the one that has it.
    audio->ChannelStop(stream);
    audio->ChannelSetPosition(stream, 0);
    EXPECT_TRUE(Mix_PlayingMusic());
    EXPECT_FALSE(Mix_PausedMusic());
    // And the first takes it back.
    ASSERT_TRUE(audio->ChannelPlay(stream));
    EXPECT_TRUE(Mix_PlayingMusic());
    // The stream holds the output again at this point, so freeing the module must not halt the
    // mixer's music.
    audio->MusicFree(music);
    EXPECT_TRUE(Mix_PlayingMusic()) << "freeing a music that does not play stops nothing";
    audio->StreamFree(stream);
}

TEST_F(AudioMixerTest, ASampleRunsAtMostItsPlaybacksAndTheOldestGivesWay) {
    const Bytes wav = SquareWav(Rate * 2); // long enough to be still playing
    const AudioHandle sample = audio->SampleLoad(wav.data(), wav.size(), 3);
    ASSERT_NE(sample, 0u);

    std::vector<AudioHandle> channels;
    for (int i = 0; i < 3; ++i) {
        const AudioHandle channel = audio->SampleGetChannel(sample);
        ASSERT_NE(channel, 0u);
        // Each channel is started before the next is asked for, which fixes the order of age:
        // channels[0] is the oldest and channels[2] the newest.
        ASSERT_TRUE(audio->ChannelPlay(channel));
        channels.push_back(channel);
    }
    EXPECT_EQ(std::set<AudioHandle>(channels.begin(), channels.end()).size(), 3u);
    // An argument of -1 counts the playing channels of the whole mixer; nothing else plays in this
    // fixture, so the count is exact.
    EXPECT_EQ(Mix_Playing(-1), 3);

    const AudioHandle fourth = audio->SampleGetChannel(sample);
    EXPECT_EQ(fourth, channels[0]) << "the playback that started first gives way";
    // The oldest playback is halted as soon as its channel is handed out, not when it is played
    // again: the count drops from 3 to 2 before the next ChannelPlay.
    EXPECT_EQ(Mix_Playing(-1), 2);
    ASSERT_TRUE(audio->ChannelPlay(fourth));
    // Age goes by the latest start, not by channel number: channels[0] has just been restarted and
    // is now the newest, so channels[1] is next to give way.
    EXPECT_EQ(audio->SampleGetChannel(sample), channels[1]);
    ASSERT_TRUE(audio->ChannelPlay(channels[1]));

    audio->SampleStop(sample);
    EXPECT_EQ(Mix_Playing(-1), 0);
    audio->SampleFree(sample);
}

TEST_F(AudioMixerTest, SamplesEachKeepTheirOwnPlaybacks) {
    const Bytes wav = SquareWav(Rate * 2);
    const AudioHandle a = audio->SampleLoad(wav.data(), wav.size(), 3);
    const AudioHandle b = audio->SampleLoad(wav.data(), wav.size(), 3);
    ASSERT_TRUE(audio->ChannelPlay(audio->SampleGetChannel(a)));
    ASSERT_TRUE(audio->ChannelPlay(audio->SampleGetChannel(b)));
    EXPECT_EQ(Mix_Playing(-1), 2);
    audio->SampleStop(a);
    EXPECT_EQ(Mix_Playing(-1), 1);
    audio->SampleFree(b);
    EXPECT_EQ(Mix_Playing(-1), 0) << "freeing a sample ends its playbacks";
    // The freed sample's channels are used again.
    const AudioHandle c = audio->SampleLoad(wav.data(), wav.size(), 3);
    // Passing -1 asks for the number of channels without changing it. Samples a and b took 3 each,
    // and c moves into the 3 that b gave up, so it stays at 6; without reuse it would be 9.
    EXPECT_EQ(Mix_AllocateChannels(-1), 6);
    audio->SampleFree(a);
    audio->SampleFree(c);
}

TEST_F(AudioMixerTest, AMusicVolumeOf0To100IsAppliedWhenItTakesTheOutput) {
    const Bytes ogg = ToneOgg();
    const AudioHandle stream = audio->StreamCreateFile(ogg.data(), ogg.size());
    struct Case {
        int volume;
        int mixerVolume;
    };
    // MIX_MAX_VOLUME is 128, so 50 becomes 64. Values outside the range are clamped: 150 acts as
    // 100 and -5 as 0.
    for (const Case c : {Case{100, MIX_MAX_VOLUME}, Case{50, MIX_MAX_VOLUME / 2}, Case{0, 0},
                         Case{150, MIX_MAX_VOLUME}, Case{-5, 0}}) {
        SCOPED_TRACE(c.volume);
        audio->ChannelSetVolume(stream, c.volume);
        ASSERT_TRUE(audio->ChannelPlay(stream));
        // Mix_VolumeMusic(-1) only reads the volume, so the check does not disturb the next round.
        EXPECT_EQ(Mix_VolumeMusic(-1), c.mixerVolume);
    }
    audio->StreamFree(stream);
}

TEST_F(AudioMixerTest, ANotificationIsRemovedOnlyOnceAndOnlyByItsOwnHandle) {
    const Bytes wav = SquareWav(441);
    const AudioHandle sample = audio->SampleLoad(wav.data(), wav.size(), 3);
    // The notification is set on the sample's own handle, with no channel asked for.
    const AudioHandle sync = audio->ChannelSetSync(sample, platform::AudioSync::RewindOnEnd);
    ASSERT_NE(sync, 0u);
    EXPECT_FALSE(audio->ChannelRemoveSync(sample, 0));
    // No call here returned this value, so it must be refused and leave the real notification in
    // place, which the next line then removes.
    EXPECT_FALSE(audio->ChannelRemoveSync(sample, sync + 1));
    EXPECT_TRUE(audio->ChannelRemoveSync(sample, sync));
    EXPECT_FALSE(audio->ChannelRemoveSync(sample, sync));
    audio->SampleFree(sample);
}

TEST_F(AudioMixerTest, CallsWithAHandleOfTheWrongKindFailAndDoNothing) {
    const Bytes wav = SquareWav(441);
    const AudioHandle sample = audio->SampleLoad(wav.data(), wav.size(), 3);
    EXPECT_FALSE(audio->ChannelPlay(sample)) << "a sample plays through its channels";
    EXPECT_EQ(audio->ErrorGetCode(), platform::audioBadHandle);
    EXPECT_FALSE(audio->ChannelPlay(9999));
    EXPECT_EQ(audio->SampleGetChannel(9999), 0u);
    // Nothing is returned here, so the refusal shows in the error code and in the sample still
    // giving out a channel.
    audio->MusicFree(sample); // refused: not a music
    EXPECT_EQ(audio->ErrorGetCode(), platform::audioBadHandle);
    EXPECT_NE(audio->SampleGetChannel(sample), 0u) << "the sample is still there";
    audio->SampleFree(sample);
}

} // namespace
} // namespace pyrelume
