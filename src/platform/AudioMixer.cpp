// AudioMixer: the audio operations of Audio.h on SDL2_mixer.
//
// Music (tracker formats) and streams (Ogg Vorbis and MP3; FLAC and wave data pass
// too) are Mix_Music objects reading from the caller's block; samples are Mix_Chunk
// objects decoded at load, each with its own fixed set of mixer channels, one per
// playback it may run at once.
//
// Limits of SDL2_mixer and how they are met here:
// - Only one Mix_Music plays at a time. Playing a second music or stream takes the
//   music output over; the one that played is stopped at its start, as by a stop and
//   rewind, and plays from its start when next played.
// - There is no safe way to act from the audio thread (SDL_mixer forbids its own calls
//   in its callbacks), so the rewind-on-end notification is SDL_mixer's own looping:
//   a playback that starts while the notification is installed loops forever, one that
//   starts without it plays once. SDL_mixer fixes this when a playback starts; a
//   music or stream whose notification changed is switched at its next ChannelPlay by
//   restarting it at the position it had reached (at its start where the decoder cannot
//   tell the position, as for tracker music). A sample's playbacks keep the mode they
//   started with, so a looped wave sound loops each of its playbacks until the sample
//   is stopped.
// - Volume is per music only through the global music volume: a music's volume is
//   applied whenever it takes the music output.
// - Positions other than 0 are not available for sample playbacks.
// No program code runs on the audio thread.
//
// The show's stderr is a screensaver host's log. Without a sound device the audio
// libraries would fill it with their own reports (libasound prints a dozen lines of
// configuration errors on its way to failing), so theirs are silenced and a failed start
// is told in one line of ours, once per mixer.
#include "platform/Audio.h"
#include "platform/AudioBackends.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace pyrelume::platform {
namespace {

// Frames per mixing buffer: about 46 ms at 44100 Hz.
constexpr int MixBufferFrames = 2048;

class AudioMixer final : public Audio {
public:
    AudioMixer() = default;
    ~AudioMixer() override;
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    std::uint32_t GetVersion() const override {
        const SDL_version* linked = Mix_Linked_Version();
        return std::uint32_t(linked->major) << 8 | linked->minor;
    }
    std::uint32_t ExpectedVersion() const override {
        return std::uint32_t(SDL_MIXER_MAJOR_VERSION) << 8 | SDL_MIXER_MINOR_VERSION;
    }

    bool Init(int frequency) override;
    void Stop() override;

    AudioHandle MusicLoad(const std::uint8_t* data, std::size_t length) override {
        return LoadMusic(data, length, Type::Music);
    }
    AudioHandle StreamCreateFile(const std::uint8_t* data, std::size_t length) override {
        return LoadMusic(data, length, Type::Stream);
    }
    AudioHandle SampleLoad(const std::uint8_t* data, std::size_t length, int maxPlaybacks) override;
    void MusicFree(AudioHandle music) override { FreeMusic(music, Type::Music); }
    void StreamFree(AudioHandle stream) override { FreeMusic(stream, Type::Stream); }
    void SampleFree(AudioHandle sample) override;

    int ErrorGetCode() const override { return errorCode; }
    std::string ErrorText() const override { return errorText; }

    AudioHandle ChannelSetSync(AudioHandle handle, AudioSync action) override;
    bool ChannelRemoveSync(AudioHandle handle, AudioHandle sync) override;
    AudioHandle SampleGetChannel(AudioHandle sample) override;
    bool ChannelPlay(AudioHandle channel) override;
    void ChannelStop(AudioHandle channel) override;
    void ChannelSetPosition(AudioHandle channel, double seconds) override;
    void SampleStop(AudioHandle sample) override;
    void ChannelSetVolume(AudioHandle handle, int volume) override;
    void SetMasterVolume(int volume) override {
        // Applies to music and every channel alike, before or after the output opens.
        Mix_MasterVolume((std::clamp(volume, 0, 100) * MIX_MAX_VOLUME + 50) / 100);
    }

private:
    enum class Type : std::uint8_t { Music, Stream, Sample, SampleChannel };

    struct Entry {
        Type type = Type::Music;
        Mix_Music* music = nullptr; // Music, Stream
        Mix_Chunk* chunk = nullptr; // Sample
        AudioHandle sync = 0;       // installed rewind-on-end notification, 0 = none
        int volume = 100;
        // Music, Stream: the next play starts from the beginning (loaded, rewound,
        // or taken over by another music); and the loop mode of the running playback.
        bool atStart = true;
        bool loopPlaying = false;
        std::vector<AudioHandle> channels; // Sample: its playback channels
        AudioHandle sample = 0;            // SampleChannel: its sample
        int mixerChannel = -1;             // SampleChannel
        std::uint64_t startSerial = 0;     // SampleChannel: when its playback started
    };

    Entry* Find(AudioHandle handle, std::initializer_list<Type> types);
    AudioHandle Add(Entry entry);
    void Fail(int code, const char* text) {
        errorCode = code;
        errorText = text ? text : "";
    }
    bool Started() {
        if (!opened) Fail(audioNotStarted, "the audio output is not started");
        return opened;
    }

    AudioHandle LoadMusic(const std::uint8_t* data, std::size_t length, Type type);
    void FreeMusic(AudioHandle handle, Type type);
    bool PlayMusic(AudioHandle handle, Entry& music);
    bool PlaySampleChannel(Entry& channel);
    int TakeMixerChannel();
    void GiveBackMixerChannel(int channel);

    bool opened = false;
    bool failureTold = false; // the one line about a failed start is on stderr
    std::unordered_map<AudioHandle, Entry> entries;
    AudioHandle nextHandle = 1;
    AudioHandle nextSync = 1;
    std::uint64_t playSerial = 0;
    AudioHandle currentMusic = 0; // the music or stream that holds the music output
    int mixerChannels = 0;
    std::vector<int> freeMixerChannels;
    int errorCode = audioOk;
    std::string errorText;
};

// SDL_mixer's own detection takes anything unknown for a tracker module, so a stream is
// recognised by its signature first.
bool LooksLikeStream(const std::uint8_t* data, std::size_t length) {
    auto starts = [&](const char* magic, std::size_t at = 0) {
        std::size_t n = std::strlen(magic);
        return length >= at + n && std::memcmp(data + at, magic, n) == 0;
    };
    if (starts("OggS") || starts("ID3") || starts("fLaC")) return true;
    if (starts("RIFF") && starts("WAVE", 8)) return true;
    // An MPEG audio frame header: 11 sync bits, a layer other than "reserved".
    return length >= 2 && data[0] == 0xFF && (data[1] & 0xE0) == 0xE0 && (data[1] & 0x06) != 0;
}

int ScaledVolume(int volume) {
    return std::clamp(volume, 0, 100) * MIX_MAX_VOLUME / 100;
}

AudioMixer::~AudioMixer() {
    if (!opened) return;
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    for (auto& [handle, entry] : entries) {
        if (entry.music) Mix_FreeMusic(entry.music);
        if (entry.chunk) Mix_FreeChunk(entry.chunk);
    }
    entries.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioMixer::Init(int frequency) {
    if (opened) return true;
    SilenceBackendReports();
    bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!started) {
        Fail(audioInitFailed, SDL_GetError());
    } else if (Mix_OpenAudio(frequency, MIX_DEFAULT_FORMAT, 2, MixBufferFrames) != 0) {
        Fail(audioInitFailed, Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        started = false;
    }
    if (!started) {
        // The show goes on silent; the sound system's own report reaches nobody there.
        if (!failureTold) std::fprintf(stderr, "Pyrelume: no sound: %s\n", errorText.c_str());
        failureTold = true;
        return false;
    }
    // Channels are handed out per sample; none are needed before a sample loads.
    Mix_AllocateChannels(0);
    mixerChannels = 0;
    opened = true;
    return true;
}

void AudioMixer::Stop() {
    if (!opened) return;
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    if (Entry* music = Find(currentMusic, {Type::Music, Type::Stream})) music->atStart = true;
    currentMusic = 0;
}

AudioMixer::Entry* AudioMixer::Find(AudioHandle handle, std::initializer_list<Type> types) {
    auto it = entries.find(handle);
    if (it != entries.end() &&
        std::find(types.begin(), types.end(), it->second.type) != types.end())
        return &it->second;
    return nullptr;
}

AudioHandle AudioMixer::Add(Entry entry) {
    AudioHandle handle = nextHandle++;
    if (nextHandle == 0) nextHandle = 1;
    entries.emplace(handle, std::move(entry));
    return handle;
}

AudioHandle AudioMixer::LoadMusic(const std::uint8_t* data, std::size_t length, Type type) {
    if (!Started()) return 0;
    if (!data || length == 0 || length > std::size_t(INT_MAX)) {
        Fail(audioBadData, "empty or oversized block");
        return 0;
    }
    if (type == Type::Stream && !LooksLikeStream(data, length)) {
        Fail(audioBadData, "Unrecognized audio format");
        return 0;
    }
    SDL_RWops* source = SDL_RWFromConstMem(data, int(length));
    if (!source) {
        Fail(audioBadData, SDL_GetError());
        return 0;
    }
    Mix_Music* music = Mix_LoadMUSType_RW(source, type == Type::Music ? MUS_MOD : MUS_NONE, 1);
    if (!music) {
        Fail(audioBadData, Mix_GetError());
        return 0;
    }
    Entry entry;
    entry.type = type;
    entry.music = music;
    return Add(std::move(entry));
}

void AudioMixer::FreeMusic(AudioHandle handle, Type type) {
    Entry* music = Find(handle, {type});
    if (!music) {
        Fail(audioBadHandle, "not a handle of that kind");
        return;
    }
    if (currentMusic == handle) {
        Mix_HaltMusic();
        currentMusic = 0;
    }
    Mix_FreeMusic(music->music);
    entries.erase(handle);
}

int AudioMixer::TakeMixerChannel() {
    if (!freeMixerChannels.empty()) {
        int channel = freeMixerChannels.back();
        freeMixerChannels.pop_back();
        return channel;
    }
    if (Mix_AllocateChannels(mixerChannels + 1) != mixerChannels + 1) return -1;
    return mixerChannels++;
}

void AudioMixer::GiveBackMixerChannel(int channel) {
    Mix_HaltChannel(channel);
    Mix_Volume(channel, MIX_MAX_VOLUME);
    freeMixerChannels.push_back(channel);
}

AudioHandle AudioMixer::SampleLoad(const std::uint8_t* data, std::size_t length, int maxPlaybacks) {
    if (!Started()) return 0;
    if (!data || length == 0 || length > std::size_t(INT_MAX)) {
        Fail(audioBadData, "empty or oversized block");
        return 0;
    }
    SDL_RWops* source = SDL_RWFromConstMem(data, int(length));
    if (!source) {
        Fail(audioBadData, SDL_GetError());
        return 0;
    }
    Mix_Chunk* chunk = Mix_LoadWAV_RW(source, 1);
    if (!chunk) {
        Fail(audioBadData, Mix_GetError());
        return 0;
    }
    Entry sample;
    sample.type = Type::Sample;
    sample.chunk = chunk;
    AudioHandle handle = Add(std::move(sample));
    for (int i = 0; i < std::max(1, maxPlaybacks); ++i) {
        int mixerChannel = TakeMixerChannel();
        if (mixerChannel < 0) {
            Fail(audioNotAvailable, Mix_GetError());
            SampleFree(handle);
            return 0;
        }
        Entry channel;
        channel.type = Type::SampleChannel;
        channel.sample = handle;
        channel.mixerChannel = mixerChannel;
        AudioHandle channelHandle = Add(std::move(channel));
        entries[handle].channels.push_back(channelHandle);
    }
    return handle;
}

void AudioMixer::SampleFree(AudioHandle handle) {
    Entry* sample = Find(handle, {Type::Sample});
    if (!sample) {
        Fail(audioBadHandle, "not a sample handle");
        return;
    }
    for (AudioHandle channel : sample->channels) {
        GiveBackMixerChannel(entries[channel].mixerChannel);
        entries.erase(channel);
    }
    Mix_FreeChunk(sample->chunk);
    entries.erase(handle);
}

AudioHandle AudioMixer::ChannelSetSync(AudioHandle handle, AudioSync) {
    Entry* entry = Find(handle, {Type::Music, Type::Stream, Type::Sample});
    if (!entry) {
        Fail(audioBadHandle, "not a music, stream or sample handle");
        return 0;
    }
    entry->sync = nextSync++;
    if (nextSync == 0) nextSync = 1;
    return entry->sync;
}

bool AudioMixer::ChannelRemoveSync(AudioHandle handle, AudioHandle sync) {
    Entry* entry = Find(handle, {Type::Music, Type::Stream, Type::Sample});
    if (!entry || sync == 0 || entry->sync != sync) {
        Fail(audioBadHandle, "no such notification");
        return false;
    }
    entry->sync = 0;
    return true;
}

AudioHandle AudioMixer::SampleGetChannel(AudioHandle handle) {
    Entry* sample = Find(handle, {Type::Sample});
    if (!sample) {
        Fail(audioBadHandle, "not a sample handle");
        return 0;
    }
    Entry* longest = nullptr;
    AudioHandle longestHandle = 0;
    for (AudioHandle channelHandle : sample->channels) {
        Entry& channel = entries[channelHandle];
        if (!Mix_Playing(channel.mixerChannel)) return channelHandle;
        if (!longest || channel.startSerial < longest->startSerial) {
            longest = &channel;
            longestHandle = channelHandle;
        }
    }
    if (!longest) {
        Fail(audioNotAvailable, "the sample has no channel");
        return 0;
    }
    Mix_HaltChannel(longest->mixerChannel);
    return longestHandle;
}

bool AudioMixer::ChannelPlay(AudioHandle handle) {
    if (!Started()) return false;
    Entry* entry = Find(handle, {Type::Music, Type::Stream, Type::SampleChannel});
    if (!entry) {
        Fail(audioBadHandle, "not a channel handle");
        return false;
    }
    return entry->type == Type::SampleChannel ? PlaySampleChannel(*entry)
                                              : PlayMusic(handle, *entry);
}

bool AudioMixer::PlayMusic(AudioHandle handle, Entry& music) {
    const bool loop = music.sync != 0;
    if (currentMusic == handle) {
        if (Mix_PlayingMusic()) {
            if (Mix_PausedMusic()) Mix_ResumeMusic();
            if (loop != music.loopPlaying) {
                // SDL_mixer fixes the loop count at the start: restart where it is.
                double position = Mix_GetMusicPosition(music.music);
                if (Mix_FadeInMusicPos(music.music, loop ? -1 : 0, 0,
                                       position > 0 ? position : 0.0) != 0) {
                    Fail(audioPlayFailed, Mix_GetError());
                    return false;
                }
                music.loopPlaying = loop;
            }
            return true;
        }
        // It ran out and stays at its end; with the notification installed the end
        // means playing again from the start.
        if (!music.atStart && !loop) return true;
    }
    if (Entry* previous = Find(currentMusic, {Type::Music, Type::Stream})) previous->atStart = true;
    currentMusic = 0;
    Mix_VolumeMusic(ScaledVolume(music.volume));
    if (Mix_PlayMusic(music.music, loop ? -1 : 0) != 0) {
        Fail(audioPlayFailed, Mix_GetError());
        return false;
    }
    currentMusic = handle;
    music.atStart = false;
    music.loopPlaying = loop;
    return true;
}

bool AudioMixer::PlaySampleChannel(Entry& channel) {
    if (Mix_Playing(channel.mixerChannel)) {
        if (Mix_Paused(channel.mixerChannel)) Mix_Resume(channel.mixerChannel);
        return true;
    }
    const Entry& sample = entries[channel.sample];
    if (Mix_PlayChannel(channel.mixerChannel, sample.chunk, sample.sync ? -1 : 0) < 0) {
        Fail(audioPlayFailed, Mix_GetError());
        return false;
    }
    channel.startSerial = ++playSerial;
    return true;
}

void AudioMixer::ChannelStop(AudioHandle handle) {
    Entry* entry = Find(handle, {Type::Music, Type::Stream, Type::Sample, Type::SampleChannel});
    if (!entry || !opened) {
        Fail(audioBadHandle, "not a channel handle");
        return;
    }
    switch (entry->type) {
    case Type::Sample:
        SampleStop(handle);
        break;
    case Type::SampleChannel:
        if (Mix_Playing(entry->mixerChannel)) Mix_Pause(entry->mixerChannel);
        break;
    default:
        if (currentMusic == handle && Mix_PlayingMusic() && !Mix_PausedMusic()) Mix_PauseMusic();
        break;
    }
}

void AudioMixer::ChannelSetPosition(AudioHandle handle, double seconds) {
    Entry* entry = Find(handle, {Type::Music, Type::Stream, Type::SampleChannel});
    if (!entry || !opened) {
        Fail(audioBadHandle, "not a channel handle");
        return;
    }
    if (entry->type == Type::SampleChannel) {
        if (seconds != 0) {
            Fail(audioNotAvailable, "a sample playback can only go back to its start");
            return;
        }
        // A paused playback is ended, so that the next play starts it afresh.
        if (Mix_Paused(entry->mixerChannel))
            Mix_HaltChannel(entry->mixerChannel);
        else if (Mix_Playing(entry->mixerChannel)) {
            Mix_HaltChannel(entry->mixerChannel);
            PlaySampleChannel(*entry);
        }
        return;
    }
    if (currentMusic == handle && Mix_PlayingMusic()) {
        if (seconds == 0 && Mix_PausedMusic()) {
            Mix_HaltMusic();
            currentMusic = 0;
            entry->atStart = true;
        } else if (Mix_SetMusicPosition(seconds) != 0) {
            Fail(audioNotAvailable, Mix_GetError());
        }
        return;
    }
    if (seconds != 0) {
        Fail(audioNotAvailable, "only a playing music can be positioned");
        return;
    }
    entry->atStart = true;
    if (currentMusic == handle) currentMusic = 0;
}

void AudioMixer::SampleStop(AudioHandle handle) {
    Entry* sample = Find(handle, {Type::Sample});
    if (!sample) {
        Fail(audioBadHandle, "not a sample handle");
        return;
    }
    for (AudioHandle channel : sample->channels)
        Mix_HaltChannel(entries[channel].mixerChannel);
}

void AudioMixer::ChannelSetVolume(AudioHandle handle, int volume) {
    Entry* entry = Find(handle, {Type::Music, Type::Stream, Type::Sample, Type::SampleChannel});
    if (!entry) {
        Fail(audioBadHandle, "not a handle");
        return;
    }
    entry->volume = std::clamp(volume, 0, 100);
    switch (entry->type) {
    case Type::Sample:
        Mix_VolumeChunk(entry->chunk, ScaledVolume(volume));
        break;
    case Type::SampleChannel:
        Mix_Volume(entry->mixerChannel, ScaledVolume(volume));
        break;
    default:
        if (currentMusic == handle) Mix_VolumeMusic(ScaledVolume(volume));
        break;
    }
}

} // namespace

std::unique_ptr<Audio> CreateMixerAudio() {
    PrepareAudioBackends();
    return std::make_unique<AudioMixer>();
}

} // namespace pyrelume::platform
