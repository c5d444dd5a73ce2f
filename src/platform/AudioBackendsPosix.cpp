// AudioBackendsPosix: the sound server's socket, PulseAudio's absence and libasound's
// reports.
#include "platform/AudioBackends.h"

#include "platform/RuntimeDir.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace pyrelume::platform {

namespace {

void IgnoreAlsaReport(const char*, int, const char*, int, const char*, ...) {}

// libasound's reports go to a handler that does nothing. The library is opened by the
// name SDL opens it by, so this is the copy SDL uses (whether SDL links it or loads it
// when its ALSA backend starts), and it is never closed: a copy unloaded and loaded
// again would report to stderr again. It is done before SDL's audio starts, as SDL's
// ALSA backend already lists the devices (on a thread of its own, too) while it starts.
// Where there is no libasound, SDL has no ALSA backend either.
void SilenceAlsaReports() {
    static const bool silenced = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (alsa == nullptr) return false;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
        return set != nullptr && set(IgnoreAlsaReport) == 0;
    }();
    static_cast<void>(silenced);
}

// With no PulseAudio server to talk to, SDL's PulseAudio backend still loads the client
// library, which makes ~/.config/pulse in the user's home on its way to failing. Where
// no server can be there, the other backends are tried instead (a driver the user
// names is left alone).
void SkipAbsentPulseAudio() {
    if (std::getenv("SDL_AUDIODRIVER") != nullptr || std::getenv("PULSE_SERVER") != nullptr) return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr) {
        const std::string socket = std::string(runtime) + "/pulse/native";
        if (access(socket.c_str(), F_OK) == 0) return;
    }
    setenv("SDL_AUDIODRIVER", "pipewire,alsa,jack", 0);
}

} // namespace

void PrepareAudioBackends() {
    // Under a host that cut XDG_RUNTIME_DIR, the sound server's socket is still in the
    // user's runtime folder; it must be known before the backends look for a server.
    UseUsersRuntimeDir();
    SkipAbsentPulseAudio();
}

void SilenceBackendReports() {
    SilenceAlsaReports();
}

} // namespace pyrelume::platform
