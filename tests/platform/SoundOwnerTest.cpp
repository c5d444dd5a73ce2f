// One show of a user plays sound: the owner's name is held until the owner goes, a
// second taker waits for it and gets it once it is free.
#include "platform/SoundOwner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

namespace pyrelume::platform {
namespace {

// A name of this test process alone: shows running beside the tests keep theirs.
std::string TestName() {
    static const std::string name = "pyrelume-sound-test-" + std::to_string(std::random_device{}());
    return name;
}

TEST(SoundOwner, OnlyOneHoldsTheNameUntilItLetsGo) {
    auto first = AcquireSoundOwner(TestName(), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AcquireSoundOwner(TestName(), 0), nullptr);
    EXPECT_EQ(AcquireSoundOwner(TestName(), 120), nullptr) << "still held after waiting";
    EXPECT_NE(AcquireSoundOwner(TestName() + "-other", 0), nullptr) << "another name is free";
    first.reset();
    EXPECT_NE(AcquireSoundOwner(TestName(), 0), nullptr);
}

TEST(SoundOwner, ATakerThatWaitsGetsTheNameWhenTheOwnerEnds) {
    auto first = AcquireSoundOwner(TestName(), 0);
    ASSERT_NE(first, nullptr);
    std::thread ending([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first.reset();
    });
    auto second = AcquireSoundOwner(TestName(), 5000);
    ending.join();
    EXPECT_NE(second, nullptr);
}

} // namespace
} // namespace pyrelume::platform
