// Audio: the audio library as the sound system sees it.
//
// A small table of operations in the shape the sound system was designed against:
// load music (tracker formats), a stream (MP3, Ogg Vorbis) or a wave sample from a
// memory block, play, stop and rewind a channel, an end-of-channel notification that
// plays the channel again from its start, volume 0..100, and after a failure a numeric
// error code plus the library's own text. Every object is a non-zero 32-bit handle;
// 0 means failure. AudioMixer.cpp is the implementation on SDL2_mixer; tests give the
// sound system a recording fake.
//
// All calls come from one thread. No program code runs on the library's audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pyrelume::platform {

using AudioHandle = std::uint32_t;

// The error code of the last failed call.
enum AudioError : int {
    audioOk = 0,
    audioInitFailed = 1,   // the output could not be started
    audioNotStarted = 2,   // a load or play without a started output
    audioBadHandle = 3,    // not a handle of the kind the call takes
    audioBadData = 4,      // the library refused the data (unknown format, damaged, empty)
    audioPlayFailed = 5,   // the library could not start playback
    audioNotAvailable = 6, // an operation this library cannot do
};

// What an end-of-channel notification does. Rewinding is the only one there is.
enum class AudioSync { RewindOnEnd };

class Audio {
public:
    virtual ~Audio() = default;

    // The library version that was loaded, and the one the program was built for, as
    // major << 8 | minor (releases that differ only in their patch level are alike).
    virtual std::uint32_t GetVersion() const = 0;
    virtual std::uint32_t ExpectedVersion() const = 0;

    // Starts the output on the default device at the given rate. False on failure.
    virtual bool Init(int frequency) = 0;
    // Stops everything that plays. The output stays open.
    virtual void Stop() = 0;

    // Loads from a memory block of length bytes. Music and streams read from the block
    // while they play: it must stay valid and unchanged until the matching Free. A
    // sample is decoded at load; its block may go at once. A sample plays at most
    // maxPlaybacks times at once; when all are busy, the one that has played longest
    // gives way to the next.
    virtual AudioHandle MusicLoad(const std::uint8_t* data, std::size_t length) = 0;
    virtual AudioHandle StreamCreateFile(const std::uint8_t* data, std::size_t length) = 0;
    virtual AudioHandle SampleLoad(const std::uint8_t* data, std::size_t length,
                                   int maxPlaybacks) = 0;
    virtual void MusicFree(AudioHandle music) = 0;
    virtual void StreamFree(AudioHandle stream) = 0;
    virtual void SampleFree(AudioHandle sample) = 0;

    // The code of the last failed call (an AudioError), and the library's own text.
    virtual int ErrorGetCode() const = 0;
    virtual std::string ErrorText() const = 0;

    // A channel is a music, a stream or one playback of a sample. The end-of-channel
    // notification of a music, stream or sample handle; on a sample it applies to the
    // playbacks that start while it is installed. Returns the notification's handle.
    virtual AudioHandle ChannelSetSync(AudioHandle handle, AudioSync action) = 0;
    // Removes the notification sync of handle if it is the one installed.
    virtual bool ChannelRemoveSync(AudioHandle handle, AudioHandle sync) = 0;
    // A channel for one more playback of the sample: an idle one, or, when all are busy,
    // the one that has played longest, stopped.
    virtual AudioHandle SampleGetChannel(AudioHandle sample) = 0;
    // A playing channel goes on; a stopped one continues from its position.
    virtual bool ChannelPlay(AudioHandle channel) = 0;
    // Stops and keeps the position.
    virtual void ChannelStop(AudioHandle channel) = 0;
    virtual void ChannelSetPosition(AudioHandle channel, double seconds) = 0;
    // Stops every playback of the sample.
    virtual void SampleStop(AudioHandle sample) = 0;
    // Volume 0..100 of a music, stream or sample.
    virtual void ChannelSetVolume(AudioHandle handle, int volume) = 0;
    // Volume 0..100 of everything the library plays, over each channel's own (the
    // user's setting). A library without one ignores it.
    virtual void SetMasterVolume(int /*volume*/) {}
};

// The SDL2_mixer implementation.
std::unique_ptr<Audio> CreateMixerAudio();

// A library with no output: it opens no audio device, and every call fails as an
// output that could not be started would (the show then plays nothing).
std::unique_ptr<Audio> CreateSilentAudio();

} // namespace pyrelume::platform
