// SoundSystem: loading every sound record of the archive and playing, looping and
// stopping the sounds. See SoundSystem.h.
//
// Sections: kinds and handles | SoundData | SoundSystem: lifetime | loading | playing
#include "sound/SoundSystem.h"

#include "archive/Archive.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

namespace pyrelume {

using platform::AudioHandle;

// --- Kinds and handles ------------------------------------------------------------

namespace {

struct KindByExtension {
    std::string_view extension; // upper case, with its dot
    SoundKind kind;
};

constexpr std::array<KindByExtension, 10> KindTable{{
    {".MOD", skMusic},
    {".XM", skMusic},
    {".S3M", skMusic},
    {".MTM", skMusic},
    {".UMX", skMusic},
    {".MO3", skMusic},
    {".IT", skMusic},
    {".MP3", skMP3},
    {".OGG", skOGG},
    {".WAV", skWAV},
}};

// Frees a library handle with the call that matches the way it was loaded.
void FreeHandle(platform::Audio& audio, SoundKind kind, AudioHandle handle) {
    if (handle == 0) return;
    switch (kind) {
    case skMusic:
        audio.MusicFree(handle);
        break;
    case skMP3:
    case skOGG:
        audio.StreamFree(handle);
        break;
    case skWAV:
        audio.SampleFree(handle);
        break;
    case skNone:
        break;
    }
}

} // namespace

SoundKind SoundSystem::SoundKind(std::string_view Name) {
    const std::size_t dot = Name.rfind('.');
    if (dot == std::string_view::npos) return skNone;
    std::string_view extension = Name.substr(dot);
    // A "\" or ":" after the dot means the dot belongs to a folder or drive part.
    if (extension.find_first_of("\\:") != std::string_view::npos) return skNone;
    for (const KindByExtension& entry : KindTable) {
        if (entry.extension.size() != extension.size()) continue;
        bool same = std::equal(extension.begin(), extension.end(), entry.extension.begin(),
                               [](char c, char upper) {
                                   // Only a-z are folded: other bytes compare as they are.
                                   if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
                                   return c == upper;
                               });
        if (same) return entry.kind;
    }
    return skNone;
}

// --- SoundData --------------------------------------------------------------------

SoundData::SoundData(platform::Audio& audio, AudioHandle handle, std::int32_t index,
                     std::string name, pyrelume::SoundKind kind, std::int32_t volume,
                     std::vector<std::uint8_t>&& block)
    : audio_(audio), handle_(handle), name_(std::move(name)), index_(index), kind_(kind),
      block_(std::move(block)) {
    volume_ = 100;
    SetVolume(volume);
}

SoundData::~SoundData() {
    // The handle goes first: a music or stream may read its block until it is freed.
    FreeHandle(audio_, kind_, handle_);
}

bool SoundData::Play(bool Loop) {
    // Drop the notification of an earlier looped play, so repeated plays never stack
    // notifications (and a play without Loop really stops at the end).
    audio_.ChannelRemoveSync(handle_, syncHandle_);
    syncHandle_ = 0;
    if (Loop) syncHandle_ = audio_.ChannelSetSync(handle_, platform::AudioSync::RewindOnEnd);

    switch (kind_) {
    case skMusic:
    case skMP3:
    case skOGG:
        return audio_.ChannelPlay(handle_);
    case skWAV:
        // Every call starts one more playback of the sample.
        return audio_.ChannelPlay(audio_.SampleGetChannel(handle_));
    case skNone:
        break;
    }
    return false;
}

bool SoundData::PlayOnce(std::int32_t Volume) {
    if (kind_ != skWAV) return false;
    // The volume belongs to this playback's channel, so bursts at different heights can
    // sound together at different levels.
    const AudioHandle channel = audio_.SampleGetChannel(handle_);
    if (channel == 0) return false;
    audio_.ChannelSetVolume(channel, std::max(0, std::min(Volume, 100)));
    return audio_.ChannelPlay(channel);
}

void SoundData::Stop() {
    switch (kind_) {
    case skMusic:
    case skMP3:
    case skOGG:
        audio_.ChannelStop(handle_);
        // Rewound, so that the next Play starts from the beginning.
        audio_.ChannelSetPosition(handle_, 0.0);
        break;
    case skWAV:
        audio_.SampleStop(handle_);
        break;
    case skNone:
        break;
    }
}

void SoundData::SetVolume(std::int32_t Value) {
    if (handle_ == 0) return;
    audio_.ChannelSetVolume(handle_, std::max(0, std::min(Value, 100)));
}

// --- SoundSystem: lifetime --------------------------------------------------------

SoundSystem::SoundSystem(platform::Audio& audio, ErrorEvent onError)
    : OnError(std::move(onError)), audio_(audio) {
    if (audio_.GetVersion() != audio_.ExpectedVersion())
        DoError("Error initializing sound. The expected audio library version was not loaded!");
    if (!audio_.Init(OutputFrequency)) DoError("Error initializing sound");
}

SoundSystem::~SoundSystem() {
    audio_.Stop();
    FreeAll();
}

const SoundData* SoundSystem::Sound(std::int32_t index) const {
    if (index < 0 || index >= count_) return nullptr;
    return sounds_[std::size_t(index)].get();
}

void SoundSystem::DoError(const std::string& Text) {
    if (OnError) OnError(*this, Text);
}

// --- Loading ----------------------------------------------------------------------

bool SoundSystem::LoadSound(const std::string& Name, Archive& archive) {
    if (!archive.EnsureOpen()) return false;

    // The record data. Music and streams play straight from it, so it moves into the
    // sound and lives as long as the sound's handle.
    std::vector<std::uint8_t> block;
    pyrelume::SoundKind kind = skNone;
    AudioHandle handle = 0;
    bool listed = false;
    std::string failure;
    try {
        if (archive.FindRecord(Name) == -1) return false;
        std::size_t position = 0;
        // The result is not looked at: a failed read leaves the block empty, and the
        // library refuses an empty block below.
        archive.LoadRecordToStream(Name, block, position);

        kind = SoundKind(Name);
        if (kind == skNone) return false;
        switch (kind) {
        case skMusic:
            handle = audio_.MusicLoad(block.data(), block.size());
            break;
        case skMP3:
        case skOGG:
            handle = audio_.StreamCreateFile(block.data(), block.size());
            break;
        case skWAV:
            handle = audio_.SampleLoad(block.data(), block.size(), MaxSamplePlaybacks);
            break;
        case skNone:
            break;
        }
        if (handle == 0) {
            DoError("Unable to load sound " + Name + " - audio error code " +
                    std::to_string(audio_.ErrorGetCode()));
            return false;
        }

        // A sample is decoded by the library into memory of its own; only music and
        // streams go on reading the record, so only they keep it (a loop of a few
        // seconds is over a megabyte).
        if (kind == skWAV) std::vector<std::uint8_t>().swap(block);

        // Room first, so that listing the new sound cannot fail half-way.
        sounds_.reserve(sounds_.size() + 1);
        sounds_.push_back(
            std::make_unique<SoundData>(audio_, handle, count_, Name, kind, 100, std::move(block)));
        listed = true;
        if (OnLoad) {
            std::string name = Name; // the handler's changes to it are not used
            OnLoad(*this, count_, name);
        }
        ++count_;
        return true;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }

    // A failed load leaves the list as it was, and frees what it had taken.
    if (listed)
        sounds_.pop_back();
    else
        FreeHandle(audio_, kind, handle);
    DoError("Unable to load sound " + Name + ". " + failure);
    return false;
}

bool SoundSystem::LoadAll(Archive& archive) {
    if (!archive.EnsureOpen()) return false;
    FreeAll();
    bool result = false;
    const std::int32_t records = archive.RecordCount();
    for (std::int32_t i = 0; i < records; ++i) {
        const std::string name = archive.RecordNameAt(i);
        if (SoundKind(name) != skNone) result = LoadSound(name, archive);
    }
    return result;
}

void SoundSystem::FreeAll() {
    // Each sound frees its own handle as it goes.
    sounds_.clear();
    count_ = 0;
}

// --- Playing ----------------------------------------------------------------------

void SoundSystem::Play(std::int32_t Index, bool Loop) {
    if (count_ == 0 || Index < 0 || Index >= count_) return;
    SoundData& sound = *sounds_[std::size_t(Index)];
    if (sound.Handle() == 0 || !sound.Play(Loop)) DoError("Unable to play sound " + sound.Name());
}

void SoundSystem::PlayOnce(std::int32_t Index, std::int32_t Volume) {
    if (count_ == 0 || Index < 0 || Index >= count_) return;
    SoundData& sound = *sounds_[std::size_t(Index)];
    if (sound.Handle() == 0 || !sound.PlayOnce(Volume))
        DoError("Unable to play sound " + sound.Name());
}

void SoundSystem::Stop(std::int32_t Index) {
    if (Index < 0 || Index >= count_) return;
    SoundData& sound = *sounds_[std::size_t(Index)];
    if (sound.Handle() != 0) sound.Stop();
}

void SoundSystem::StopAll() {
    for (std::int32_t i = 0; i < count_; ++i)
        Stop(i);
}

} // namespace pyrelume
