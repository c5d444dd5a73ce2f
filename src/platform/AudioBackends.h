// AudioBackends: what the system's audio backends need before SDL's audio starts.
//
// On Linux the sound server is found in the user's runtime folder and an absent
// PulseAudio server is skipped, and libasound's own reports are silenced
// (AudioBackendsPosix.cpp); Windows' audio needs neither (AudioBackendsWindows.cpp).
// Internal to src/platform/.
#pragma once

namespace pyrelume::platform {

// Once, before the first mixer is made.
void PrepareAudioBackends();

// Before each start of SDL's audio; does its work once per process.
void SilenceBackendReports();

} // namespace pyrelume::platform
