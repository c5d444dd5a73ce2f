// The user's runtime folder where a host cut XDG_RUNTIME_DIR: taken only when it is a
// folder of the user's own, closed to others; the environment's value always wins.
#include "platform/RuntimeDir.h"

#include "ScratchFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pyrelume::platform {
namespace {

// Works on plain facts with no folder on disk, so owners such as root or 1001 can be tried without
// the rights to make their folders.
TEST(RuntimeDir, IsAFolderOfTheUsersOwnClosedToOthers) {
    struct Case {
        const char* what;
        FolderFacts facts;
        bool taken;
    };
    const unsigned uid = 1000;
    // Apart from the missing folder, each refused row changes a single fact of the first row, so a
    // failure names the check that broke. 0701 is refused for one execute bit given to others,
    // while 0500 passes because the owner's own bits don't matter.
    const std::vector<Case> cases = {
        {"as the session manager makes it", {true, true, uid, 0700}, true},
        {"closed even to its owner", {true, true, uid, 0500}, true},
        {"missing", {false, false, 0, 0}, false},
        {"someone else's", {true, true, 1001, 0700}, false},
        {"root's", {true, true, 0, 0700}, false},
        {"open to the group", {true, true, uid, 0750}, false},
        {"open to others", {true, true, uid, 0701}, false},
        {"a file or a link", {true, false, uid, 0700}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRuntimeDirOf(c.facts, uid), c.taken) << c.what;
}

enum class Make { Nothing, Folder, File, Link };

TEST(RuntimeDir, IsFoundUnderTheBaseByTheUsersNumber) {
    struct Case {
        const char* what;
        const char* environment; // XDG_RUNTIME_DIR
        Make make;
        unsigned mode;
        // With 1, the folder bears the number asked for but belongs to getuid(), so its name and
        // mode fit and the owner alone is wrong.
        unsigned uidOffset; // asked for getuid() + this; the folder is always ours
        bool found;         // base/UID is the answer; else empty (or the environment's)
    };
    const std::vector<Case> cases = {
        {"the user's folder", nullptr, Make::Folder, 0700, 0, true},
        {"an empty variable is none", "", Make::Folder, 0700, 0, true},
        {"the environment wins", "/elsewhere", Make::Folder, 0700, 0, false},
        {"the environment, even with no folder", "/elsewhere", Make::Nothing, 0, 0, false},
        {"no folder", nullptr, Make::Nothing, 0, 0, false},
        {"open to all", nullptr, Make::Folder, 0755, 0, false},
        {"another user's number", nullptr, Make::Folder, 0700, 1, false},
        {"a file", nullptr, Make::File, 0600, 0, false},
        {"a link to the user's folder", nullptr, Make::Link, 0700, 0, false},
    };
    for (const Case& c : cases) {
        // Rows reuse the name base/UID, so each gets a base of its own.
        testing::ScratchFolder base;
        const unsigned uid = static_cast<unsigned>(getuid()) + c.uidOffset;
        const std::string folder = base / std::to_string(uid);
        if (c.make == Make::Folder) std::filesystem::create_directory(folder);
        if (c.make == Make::File) std::ofstream(folder) << "";
        // The target is ours and 0700, which leaves the link itself as the one reason to refuse.
        // chmod follows links, so the mode is set on the real folder and the row's mode goes
        // unread.
        if (c.make == Make::Link) {
            std::filesystem::create_directory(base / "real");
            chmod((base / "real").c_str(), 0700);
            std::filesystem::create_directory_symlink(base / "real", folder);
        } else if (c.make != Make::Nothing) {
            // Set explicitly, since the mode given at creation depends on the umask.
            chmod(folder.c_str(), c.mode);
        }
        // A non-empty environment value is expected back unchanged, even "/elsewhere", which the
        // test never creates; "" falls through to the folder.
        const std::string expected = c.environment && *c.environment ? c.environment
                                     : c.found                       ? folder
                                                                     : "";
        EXPECT_EQ(RuntimeDirFor(c.environment, uid, base.Path()), expected) << c.what;
    }
}

} // namespace
} // namespace pyrelume::platform
