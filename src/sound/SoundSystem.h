// SoundSystem: the show's sound component.
//
// Loads every sound record of the content archive into memory, hands each to the audio
// library, and plays, loops and stops the sounds by their index. The kind of a sound,
// and so the way the library loads and plays it, follows from the extension of its
// record name. Each loaded sound is a SoundData, owned by the system.
//
// Every failure is one text handed to OnError (or nothing at all); no operation throws
// to its caller, and the show, which assigns no handler, never stops for a sound.
//
// Relies on: platform::Audio (the audio library seam) and Archive. Everything runs on
// the main window's thread; records are read only while loading, never while sounds
// play, and looping is done inside the audio library, so no code of this module runs
// on an audio thread and nothing is locked.
#pragma once

#include "platform/Audio.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pyrelume {

class Archive;
class SoundSystem;

enum SoundKind : std::uint8_t {
    skNone = 0, // not a sound
    skMusic = 1,
    skMP3 = 2,
    skOGG = 3,
    skWAV = 4,
};

// One loaded sound. Frees its library handle with the call that matches its kind.
class SoundData {
public:
    // Stores the fields, sets Volume to 100, then applies volume through SetVolume. The
    // block is the record data the handle was loaded from; music and streams play
    // straight from it, so the sound keeps it until the handle is freed (a sample is
    // given none).
    SoundData(platform::Audio& audio, platform::AudioHandle handle, std::int32_t index,
              std::string name, SoundKind kind, std::int32_t volume,
              std::vector<std::uint8_t>&& block = {});
    ~SoundData();
    SoundData(const SoundData&) = delete;
    SoundData& operator=(const SoundData&) = delete;

    platform::AudioHandle Handle() const { return handle_; }
    const std::string& Name() const { return name_; }
    std::int32_t Index() const { return index_; }
    SoundKind Kind() const { return kind_; }
    // 100, set at creation; SetVolume does not change it.
    std::int32_t Volume() const { return volume_; }
    // The loop notification installed by the last looped Play; 0 when there is none.
    platform::AudioHandle SyncHandle() const { return syncHandle_; }
    // Bytes of record data the sound keeps for the library: the whole record for a
    // music or stream, which play from it; none for a wave sample, which the library
    // decoded into memory of its own.
    std::size_t RecordBytesKept() const { return block_.size(); }

    // Starts playing; with Loop, the sound plays again from its start each time it ends.
    // A music or stream that is already playing goes on; a wave sound starts one more
    // playback each call. False when the library could not play it.
    bool Play(bool Loop);
    // One more playback of a wave sound at Volume (clamped to 0..100) of its own level,
    // never looped. False for other kinds and when the library could not play it.
    bool PlayOnce(std::int32_t Volume);
    // Stops: a music or stream goes back to its start, a wave sound stops every
    // playback. The loop notification stays until the next Play.
    void Stop();
    // Sets the library's volume to Value clamped to 0..100.
    void SetVolume(std::int32_t Value);

private:
    platform::Audio& audio_;
    platform::AudioHandle handle_;
    std::string name_;
    std::int32_t index_;
    SoundKind kind_;
    std::int32_t volume_ = 100;
    platform::AudioHandle syncHandle_ = 0;
    std::vector<std::uint8_t> block_;
};

class SoundSystem {
public:
    using SoundLoadEvent =
        std::function<void(SoundSystem& sender, std::int32_t Index, std::string& Name)>;
    using ErrorEvent = std::function<void(SoundSystem& sender, const std::string& ErrorText)>;
    using FadeInitializeEvent =
        std::function<void(SoundSystem& sender, std::int32_t Index, const std::string& Name)>;
    using FadeFinalizeEvent =
        std::function<void(SoundSystem& sender, std::int32_t Index, const std::string& Name)>;

    // Frequency the output is started at.
    static constexpr int OutputFrequency = 44100;
    // Playbacks one wave sound may run at once.
    static constexpr int MaxSamplePlaybacks = 3;

    // Starts the library's output. A failure goes to onError, which becomes OnError;
    // the system is usable either way (loads and plays then fail with their own texts).
    // The audio library must outlive the system.
    explicit SoundSystem(platform::Audio& audio, ErrorEvent onError = {});
    // Stops all output, then frees every sound. The library itself stays open.
    ~SoundSystem();
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    // --- Events ---
    SoundLoadEvent OnLoad; // after each successful load; a changed name is not used
    ErrorEvent OnError;    // every failure text
    // Declared for handlers that expect them; no operation raises them.
    FadeInitializeEvent OnFadeInInitialize;
    FadeInitializeEvent OnFadeOutInitialize;
    FadeFinalizeEvent OnFadeInFinalize;
    FadeFinalizeEvent OnFadeOutFinalize;

    // --- Sounds ---
    std::int32_t Count() const { return count_; }
    // The loaded sounds; the one at position i has Index i.
    const std::vector<std::unique_ptr<SoundData>>& Sounds() const { return sounds_; }
    // The sound at index; nullptr outside 0..Count-1.
    const SoundData* Sound(std::int32_t index) const;

    // Kind of a record name by its extension: the text from the last "." on, provided
    // no "\" or ":" follows that dot, compared without regard to ASCII case. (The type
    // is spelled in full here because this function shares its name.)
    static pyrelume::SoundKind SoundKind(std::string_view Name);

    // Reads the record Name whole and hands it to the library as the next sound. Silent
    // false when the archive does not open, the record is missing or the name is of no
    // sound kind; a refusal by the library is reported.
    bool LoadSound(const std::string& Name, Archive& archive);
    // Frees every sound, then loads every sound record in archive order, so indices
    // count only the records that loaded. The result of the last load; false when there
    // was no sound record, or (keeping the loaded sounds) when the archive does not open.
    bool LoadAll(Archive& archive);
    void FreeAll();

    // Out of range: nothing, no report. A sound that cannot play is reported.
    void Play(std::int32_t Index, bool Loop);
    // One playback of a wave sound at a volume of its own (see SoundData::PlayOnce).
    // Out of range: nothing, no report; a sound that cannot play is reported.
    void PlayOnce(std::int32_t Index, std::int32_t Volume);
    // Out of range: nothing.
    void Stop(std::int32_t Index);
    void StopAll();

    // Hands Text to OnError when a handler is assigned.
    void DoError(const std::string& Text);

private:
    platform::Audio& audio_;
    std::vector<std::unique_ptr<SoundData>> sounds_;
    // Kept apart from sounds_.size(): during OnLoad the new sound is listed but not yet
    // counted.
    std::int32_t count_ = 0;
};

} // namespace pyrelume
