// The sound owner's name on Linux: one per user, so that the shows of one user share it
// and another user's shows have their own.
#include "platform/SoundOwner.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace pyrelume::platform {
namespace {

TEST(SoundOwner, TheUsersShowsShareOneNamePerUser) {
    EXPECT_EQ(SoundOwnerName(), "pyrelume-sound-" + std::to_string(getuid()));
}

} // namespace
} // namespace pyrelume::platform
