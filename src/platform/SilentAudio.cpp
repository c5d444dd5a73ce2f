// SilentAudio: the audio seam with no output at all (volume 0: no device is opened).
#include "platform/Audio.h"

namespace pyrelume::platform {

namespace {

// Calls that return a handle or a success flag fail through Fail or Fail0, which record why;
// stopping, freeing and setting calls do nothing and leave the error code as it was.
class SilentAudio final : public Audio {
public:
    std::uint32_t GetVersion() const override { return 0; }
    // Equal to GetVersion, so a check that the two match passes and the failure shows up in Init
    // instead.
    std::uint32_t ExpectedVersion() const override { return 0; }
    bool Init(int) override { return Fail(audioInitFailed); }
    void Stop() override {}
    AudioHandle MusicLoad(const std::uint8_t*, std::size_t) override { return Fail0(); }
    AudioHandle StreamCreateFile(const std::uint8_t*, std::size_t) override { return Fail0(); }
    AudioHandle SampleLoad(const std::uint8_t*, std::size_t, int) override { return Fail0(); }
    void MusicFree(AudioHandle) override {}
    void StreamFree(AudioHandle) override {}
    void SampleFree(AudioHandle) override {}
    // Gives the code of the latest failed call, or 0 before the first one. Reading does not clear
    // it: after Init it is audioInitFailed until another failing call replaces it with
    // audioNotStarted.
    int ErrorGetCode() const override { return error_; }
    std::string ErrorText() const override { return "no audio output (volume 0)"; }
    AudioHandle ChannelSetSync(AudioHandle, AudioSync) override { return Fail0(); }
    bool ChannelRemoveSync(AudioHandle, AudioHandle) override { return Fail(audioNotStarted); }
    AudioHandle SampleGetChannel(AudioHandle) override { return Fail0(); }
    bool ChannelPlay(AudioHandle) override { return Fail(audioNotStarted); }
    void ChannelStop(AudioHandle) override {}
    void ChannelSetPosition(AudioHandle, double) override {}
    void SampleStop(AudioHandle) override {}
    void ChannelSetVolume(AudioHandle, int) override {}

private:
    bool Fail(int code) {
        error_ = code;
        return false;
    }
    // The counterpart of Fail for calls that return a handle, with 0 as the failure value.
    AudioHandle Fail0() {
        error_ = audioNotStarted;
        return 0;
    }
    int error_ = 0;
};

} // namespace

std::unique_ptr<Audio> CreateSilentAudio() {
    return std::make_unique<SilentAudio>();
}

} // namespace pyrelume::platform
