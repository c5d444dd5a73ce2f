// RecordingAudio: a platform::Audio that logs every call in order and plays nothing.
//
// Loads succeed unless the data is listed in `refused` (or empty); each load keeps a
// copy of the bytes it was given and, when the handle is freed, compares the caller's
// block with that copy, so a block released (or reused) while the library may still
// read from it shows up as a mismatch (and under ASan as a use after free).
#pragma once

#include "platform/Audio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pyrelume::testing {

class RecordingAudio : public platform::Audio {
public:
    using Handle = platform::AudioHandle;

    // --- Knobs ---
    std::uint32_t version = 0x0206;
    std::uint32_t expectedVersion = 0x0206;
    bool initWorks = true;
    bool playWorks = true;
    std::set<std::string> refused; // data (as text) the library will not load
    int refuseCode = platform::audioBadData;

    // --- What happened ---
    std::vector<std::string> log;
    struct Loaded {
        std::string call; // MusicLoad, StreamCreateFile or SampleLoad
        const std::uint8_t* block = nullptr;
        std::vector<std::uint8_t> copy;
        int maxPlaybacks = 0;
    };
    std::map<Handle, Loaded> live;            // loaded and not yet freed
    std::map<Handle, std::set<Handle>> syncs; // installed notifications per handle
    int blockMismatches =
        0; // frees of music or streams whose block no longer held the loaded bytes

    // The volumes set on playback channels (not on whole sounds), in order.
    std::vector<int> ChannelVolumes() const {
        std::vector<int> volumes;
        for (const std::string& line : log) {
            unsigned long handle = 0;
            int volume = 0;
            if (std::sscanf(line.c_str(), "SetVolume %lu %d", &handle, &volume) == 2 &&
                handle >= 1000)
                volumes.push_back(volume);
        }
        return volumes;
    }

    std::size_t SyncCount(Handle handle) const {
        auto it = syncs.find(handle);
        return it == syncs.end() ? 0 : it->second.size();
    }

    // --- platform::Audio ---
    std::uint32_t GetVersion() const override { return version; }
    std::uint32_t ExpectedVersion() const override { return expectedVersion; }

    bool Init(int frequency) override {
        log.push_back("Init " + std::to_string(frequency));
        if (!initWorks) Fail(platform::audioInitFailed);
        return initWorks;
    }
    void Stop() override { log.push_back("Stop"); }

    Handle MusicLoad(const std::uint8_t* data, std::size_t length) override {
        return Load("MusicLoad", data, length, 0);
    }
    Handle StreamCreateFile(const std::uint8_t* data, std::size_t length) override {
        return Load("StreamCreateFile", data, length, 0);
    }
    Handle SampleLoad(const std::uint8_t* data, std::size_t length, int maxPlaybacks) override {
        return Load("SampleLoad", data, length, maxPlaybacks);
    }
    void MusicFree(Handle handle) override { Free("MusicFree", handle); }
    void StreamFree(Handle handle) override { Free("StreamFree", handle); }
    void SampleFree(Handle handle) override { Free("SampleFree", handle); }

    int ErrorGetCode() const override { return errorCode; }
    std::string ErrorText() const override { return "recorded failure"; }

    Handle ChannelSetSync(Handle handle, platform::AudioSync) override {
        Handle sync = nextSync++;
        syncs[handle].insert(sync);
        log.push_back("SetSync " + std::to_string(handle) + " -> " + std::to_string(sync));
        return sync;
    }
    bool ChannelRemoveSync(Handle handle, Handle sync) override {
        log.push_back("RemoveSync " + std::to_string(handle) + " " + std::to_string(sync));
        return syncs[handle].erase(sync) == 1;
    }
    // Channels of a sample are numbered 1000 * sample + playback.
    Handle SampleGetChannel(Handle sample) override {
        Handle channel = 1000 * sample + nextPlayback[sample]++;
        log.push_back("SampleGetChannel " + std::to_string(sample) + " -> " +
                      std::to_string(channel));
        return channel;
    }
    bool ChannelPlay(Handle channel) override {
        log.push_back("Play " + std::to_string(channel));
        if (!playWorks) Fail(platform::audioPlayFailed);
        return playWorks;
    }
    void ChannelStop(Handle channel) override {
        log.push_back("ChannelStop " + std::to_string(channel));
    }
    void ChannelSetPosition(Handle channel, double seconds) override {
        log.push_back("SetPosition " + std::to_string(channel) + " " +
                      std::to_string(int(seconds)));
    }
    void SampleStop(Handle sample) override {
        log.push_back("SampleStop " + std::to_string(sample));
    }
    void ChannelSetVolume(Handle handle, int volume) override {
        log.push_back("SetVolume " + std::to_string(handle) + " " + std::to_string(volume));
    }

private:
    void Fail(int code) { errorCode = code; }

    Handle Load(const char* call, const std::uint8_t* data, std::size_t length, int playbacks) {
        std::string text(reinterpret_cast<const char*>(data), length);
        log.push_back(std::string(call) + " " + text);
        if (length == 0 || refused.count(text)) {
            Fail(length == 0 ? platform::audioBadData : refuseCode);
            return 0;
        }
        Handle handle = nextHandle++;
        live[handle] =
            Loaded{call, data, std::vector<std::uint8_t>(data, data + length), playbacks};
        return handle;
    }

    void Free(const char* call, Handle handle) {
        log.push_back(std::string(call) + " " + std::to_string(handle));
        auto it = live.find(handle);
        if (it == live.end()) {
            ADD_FAILURE() << call << " of a handle that is not loaded: " << handle;
            return;
        }
        const Loaded& loaded = it->second;
        EXPECT_EQ(loaded.call.substr(0, 5) == "Music" ? std::string("MusicFree")
                  : loaded.call == "SampleLoad"       ? std::string("SampleFree")
                                                      : std::string("StreamFree"),
                  call)
            << "handle " << handle << " freed with the wrong call";
        // Music and streams play from the caller's block; a sample is decoded at load,
        // so its block may be gone by now.
        if (loaded.call != "SampleLoad" &&
            std::memcmp(loaded.block, loaded.copy.data(), loaded.copy.size()) != 0)
            ++blockMismatches;
        live.erase(it);
    }

    Handle nextHandle = 1;
    Handle nextSync = 100;
    std::map<Handle, Handle> nextPlayback;
    int errorCode = platform::audioOk;
};

} // namespace pyrelume::testing
