// SoundOwner: at most one show of a user plays sound at a time.
//
// A screensaver host starts one show per monitor, and at every cycle restart the next
// show starts while the last one is still ending; only one of them should play the
// background sound. The owner holds a name in the abstract socket namespace (per user):
// the kernel releases it when the process ends, however it ends, and no file is made.
// On Windows the name is a named mutex of the user's session, which the system
// likewise releases with the process.
#pragma once

#include <memory>
#include <string>

namespace pyrelume::platform {

class SoundOwner {
public:
    virtual ~SoundOwner() = default;
};

// The name the user's shows share.
std::string SoundOwnerName();

// Takes the name, trying for up to waitMs (a show ending at a cycle restart lets go
// within a second); null when another process keeps it. Gives up early when the
// program is asked to end.
std::unique_ptr<SoundOwner> AcquireSoundOwner(const std::string& name, int waitMs);

} // namespace pyrelume::platform
