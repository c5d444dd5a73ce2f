// Burst sounds through the real audio library into SDL's disk output: off by default,
// the show is silent between and at its volleys (its loop here is silence); with
// --burst-sounds each volley sounds at once, and the output falls silent again before
// the next.
#include "../platform/AudioFixtures.h"
#include "../sound/SoundTestArchive.h"
#include "FakeTime.h"
#include "FakeWindow.h"
#include "particles/EffectSettings.h"
#include "render/RecordingGraphics.h"
#include "show/ShowHost.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pyrelume {
namespace {

using namespace audio_test;

constexpr std::size_t kBurstFrames = Rate / 10; // the test's burst: 0.1 s of a square wave
constexpr std::size_t kTickFrames = Rate / 50;
constexpr std::size_t kBufferFrames = audio_test::BufferBytes / 4;

// Half a second of silence, mono 16-bit: the loop, so only bursts can be heard.
Bytes SilentWav() {
    Bytes wav = SquareWav(Rate / 2);
    std::fill(wav.begin() + 44, wav.end(), 0);
    return wav;
}

Bytes OneEffect() {
    const EffectSettingsBytes raw = EncodeEffectSettings(EffectSettings{});
    return Bytes(raw.begin(), raw.end());
}

// Frames of the output from `from` to `to` (frames) that are not silent.
std::size_t LoudFramesBetween(const Bytes& raw, std::size_t from, std::size_t to) {
    const std::size_t end = std::min(to, raw.size() / 4);
    if (from >= end) return 0;
    return CountLoudFrames(
        Bytes(raw.begin() + std::ptrdiff_t(from * 4), raw.begin() + std::ptrdiff_t(end * 4)));
}

struct ShowOutput {
    Bytes raw;
    std::vector<std::size_t> launchFrames; // where the output stood at each volley
};

// Runs a show on fake time up to its third volley. At each volley it notes how far the
// output has come, then lets real time pass until a burst would have ended, so each
// volley's sound lies alone in the output.
ShowOutput RunShow(bool burstSounds) {
    testing::SoundTestArchive store(testing::SoundTestArchive::WithData{},
                                    {{"one.pss", OneEffect()},
                                     {"quiet.wav", SilentWav()},
                                     {"burst-test.wav", SquareWav(int(kBurstFrames))}});
    ShowOutput run;
    DiskOutput output;
    std::unique_ptr<platform::Audio> audio = platform::CreateMixerAudio();
    {
        RecordingGraphics graphics;
        testing::FakeTime time;
        testing::FakeWindow window;
        FrontendOptions options;
        options.archive = store.Path();
        options.archiveReadOnly = true;
        options.seed = 3;
        // Off: the options as they come, so the default is what is heard.
        if (burstSounds) options.burstSounds = true;
        options.messageBox = [](const std::string&, const std::string& text) {
            ADD_FAILURE() << text;
        };
        ShowHost host(window, time, graphics, *audio, options);
        EXPECT_TRUE(host.Start());
        int lastLaunchTicks = host.Form().LaunchTicks;
        for (int tick = 0; tick < 200 && run.launchFrames.size() < 3; ++tick) {
            time.AdvanceMs(20);
            host.IdleStep();
            const int launchTicks = host.Form().LaunchTicks;
            if (launchTicks == 0 && lastLaunchTicks != 0) {
                const std::uintmax_t at = output.Size();
                run.launchFrames.push_back(std::size_t(at / 4));
                EXPECT_TRUE(output.WaitFor(at + (kBurstFrames + 3 * kBufferFrames) * 4));
            }
            lastLaunchTicks = launchTicks;
        }
        EXPECT_EQ(run.launchFrames.size(), 3u);
        host.Stop();
    }
    audio.reset(); // closes the output file
    run.raw = output.Read();
    return run;
}

TEST(BurstSoundsPlayback, OffByDefaultTheVolleysAreSilent) {
    const ShowOutput run = RunShow(false);
    ASSERT_FALSE(run.launchFrames.empty());
    EXPECT_GT(run.raw.size() / 4, run.launchFrames.back() + kBurstFrames);
    EXPECT_EQ(CountLoudFrames(run.raw), 0u);
}

TEST(BurstSoundsPlayback, OnEachVolleySoundsAtOnceAndThenFallsSilent) {
    const ShowOutput run = RunShow(true);
    std::size_t quietFrom = 0;
    for (std::size_t k = 0; k < run.launchFrames.size(); ++k) {
        SCOPED_TRACE(::testing::Message() << "volley " << k);
        const std::size_t launch = run.launchFrames[k];
        EXPECT_EQ(LoudFramesBetween(run.raw, quietFrom, launch), 0u) << "sound between the volleys";
        // The sound starts with the next buffer the mixer fills (the file may lag the
        // mixer by its own buffer), and within a tick of that.
        const LoudSpan span = FindLoudSpan(run.raw, launch * 4);
        ASSERT_GT(span.Length(), 0u) << "the volley made no sound";
        EXPECT_LE(span.first, launch + 2 * kBufferFrames + kTickFrames);
        quietFrom = span.first + kBurstFrames + kBufferFrames;
    }
}

} // namespace
} // namespace pyrelume
