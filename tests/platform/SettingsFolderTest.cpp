// Where the user's settings live: the rule of Linux desktops and the rule of Windows,
// each on its own variables, whichever system the test runs on.
#include "platform/SettingsFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace pyrelume::platform {
namespace {

TEST(SettingsFolder, IsTheApplicationDataFolderOnWindows) {
    struct Case {
        const char* appData;
        std::string folder;
    };
    const Case cases[] = {
        {"C:\\Users\\u\\AppData\\Roaming", "C:\\Users\\u\\AppData\\Roaming\\Pyrelume"},
        {"C:\\Users\\u\\AppData\\Roaming\\", "C:\\Users\\u\\AppData\\Roaming\\Pyrelume"},
        {"D:/profiles/u", "D:/profiles/u\\Pyrelume"},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppDataSettingsFolder(c.appData), c.folder) << (c.appData ? c.appData : "(none)");
}

TEST(SettingsFolder, IsTheXdgConfigFolderOnLinux) {
    EXPECT_EQ(XdgSettingsFolder("/cfg", "/home/u"), "/cfg/pyrelume");
    EXPECT_EQ(XdgSettingsFolder("relative", "/home/u"), "/home/u/.config/pyrelume");
    EXPECT_EQ(XdgSettingsFolder(nullptr, nullptr), "");
}

} // namespace
} // namespace pyrelume::platform
