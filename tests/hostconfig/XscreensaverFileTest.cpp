// The ~/.xscreensaver editor on real files: created when missing, backed up and replaced
// by a new file when changed, untouched when there is nothing to do or it cannot be read,
// parsed or written (also when a write fails halfway).
#include "hostconfig/XscreensaverConfig.h"
#include "hostconfig/XscreensaverFile.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

using namespace pyrelume::hostconfig;
using pyrelume::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Fixture(const std::string& name) {
    return Read(std::string(PYRELUME_SOURCE_DIR) + "/tests/hostconfig/fixtures/" + name);
}

const std::string kDisabled = "programs: \\\n  maze \\n\\\n-  GL: pyrelume --root \\n\\\n\n";

// Files in the folder besides the preferences file and its backup (temporary files left
// behind would show here).
int Strays(const ScratchFolder& folder) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder.Path())) {
        const std::string name = e.path().filename().string();
        if (name != ".xscreensaver" && name != ".xscreensaver.bak") ++n;
    }
    return n;
}

struct FileCase {
    const char* name;
    std::optional<std::string> before; // nullopt: no file
    FileCommand command;
    int exitStatus;
    std::optional<std::string> after; // nullopt: no file; "": as before
    bool backup;                      // the old file kept as .xscreensaver.bak
    const char* says;                 // part of the message
};

std::ostream& operator<<(std::ostream& os, const FileCase& c) {
    return os << c.name;
}

class FileCases : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileCases, ChangeTheFileOnlyWhenThereIsSomethingToDo) {
    const FileCase& c = GetParam();
    ScratchFolder folder("pyrelume-xss");
    const std::string path = folder / ".xscreensaver";
    if (c.before) Write(path, *c.before);
    struct stat was {};
    if (c.before) {
        ASSERT_EQ(0, ::stat(path.c_str(), &was));
    }

    const FileEditReport report = EditPreferencesFile(path, c.command);
    EXPECT_EQ(c.exitStatus, report.exitStatus) << report.message;
    EXPECT_EQ(0u, report.message.find(path)) << report.message;
    EXPECT_NE(std::string::npos, report.message.find(c.says)) << report.message;

    if (!c.after) {
        EXPECT_FALSE(fs::exists(path));
    } else {
        EXPECT_EQ(c.after->empty() ? c.before.value_or("") : *c.after, Read(path));
    }
    EXPECT_EQ(c.backup, fs::exists(path + ".bak"));
    if (c.backup) {
        EXPECT_EQ(*c.before, Read(path + ".bak"));
    }
    // A changed file is a new file renamed over the old one, never the old one rewritten
    // (which a failure halfway, or xscreensaver reading it meanwhile, would see cut off);
    // an unchanged file is not touched at all.
    struct stat is {};
    if (c.before && ::stat(path.c_str(), &is) == 0) {
        if (c.backup) {
            EXPECT_NE(was.st_ino, is.st_ino) << "the file was rewritten in place";
        } else {
            EXPECT_EQ(was.st_ino, is.st_ino) << "an unchanged file was replaced";
        }
    }
    EXPECT_EQ(0, Strays(folder));
}

const std::string kSettings = Fixture("xscreensaver-settings.txt");

INSTANTIATE_TEST_SUITE_P(
    Files, FileCases,
    ::testing::Values(
        FileCase{"NoneAdd", std::nullopt, FileCommand::Add, 0, MinimalPreferencesFile(), false,
                 "created"},
        FileCase{"NoneRemove", std::nullopt, FileCommand::Remove, 0, std::nullopt, false,
                 "nothing changed"},
        FileCase{"SettingsFileAdd", kSettings, FileCommand::Add, 0,
                 AddPyrelumeEntry(kSettings).text, true, "added"},
        FileCase{"SettingsFileRemove", kSettings, FileCommand::Remove, 0, "", false,
                 "not in the programs list"},
        FileCase{"EntryThereAdd", AddPyrelumeEntry(kSettings).text, FileCommand::Add, 0, "", false,
                 "already"},
        FileCase{"EntryThereRemove", AddPyrelumeEntry(kSettings).text, FileCommand::Remove, 0,
                 kSettings, true, "removed"},
        FileCase{"DisabledAdd", kDisabled, FileCommand::Add, 0, "", false, "leading '-'"},
        FileCase{"DisabledRemove", kDisabled, FileCommand::Remove, 0,
                 "programs: \\\n  maze \\n\\\n\n", true, "removed"},
        FileCase{"MalformedAdd", "mode: one\nno setting here\n", FileCommand::Add, 1, "", false,
                 ":2: neither"},
        FileCase{"MalformedRemove", "programs: \\\n  GL: \"x pyrelume \\n\\\n\n",
                 FileCommand::Remove, 1, "", false, ":2: a programs entry's quoted name"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs `body` as the ordinary user nobody when the tests run as root (who reads and writes
// any file regardless of its permissions), in a child process; else runs it here. Returns
// what body returned, or -1 when the child could not drop its rights.
int AsOrdinaryUser(const std::function<int()>& body) {
    if (::geteuid() != 0) return body();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
        ::_exit(body() & 0x7f);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}

// Exit statuses above 1 carry "the message did not say so" back from the child.
int EditExpecting(const std::string& path, FileCommand command, const std::string& says) {
    const FileEditReport r = EditPreferencesFile(path, command);
    if (r.message.find(path) != 0 || r.message.find(says) == std::string::npos) return 3;
    return r.exitStatus;
}

TEST(Files, AnUnreadableFileIsReportedAndLeftAlone) {
    ScratchFolder folder("pyrelume-xss");
    fs::permissions(folder.Path(), fs::perms(0755));
    const std::string path = folder / ".xscreensaver";
    Write(path, kSettings);
    fs::permissions(path, fs::perms::none);
    EXPECT_EQ(1, AsOrdinaryUser([&] {
                  return EditExpecting(path, FileCommand::Add, "cannot read it: Permission denied");
              }));
    fs::permissions(path, fs::perms(0644));
    EXPECT_EQ(kSettings, Read(path));
    EXPECT_EQ(0, Strays(folder));
}

TEST(Files, AFolderItCannotWriteInLeavesTheFileAlone) {
    ScratchFolder folder("pyrelume-xss");
    const std::string path = folder / ".xscreensaver";
    Write(path, kSettings);
    // Root's folder, readable by all: nobody (or this user, once it is 0555) cannot write.
    fs::permissions(folder.Path(), fs::perms(::geteuid() == 0 ? 0755 : 0555));
    EXPECT_EQ(1, AsOrdinaryUser([&] {
                  return EditExpecting(path, FileCommand::Add, "cannot create a temporary file in");
              }));
    fs::permissions(folder.Path(), fs::perms(0755));
    EXPECT_EQ(kSettings, Read(path));
    EXPECT_FALSE(fs::exists(path + ".bak"));
    EXPECT_EQ(0, Strays(folder));
}

// A disk that fills up while the new file is written: the limit on a file's size lets
// the backup (the old bytes) be written, then stops the longer edited file partway.
TEST(Files, AWriteThatFailsHalfwayLeavesTheFileAsItWas) {
    ScratchFolder folder("pyrelume-xss");
    const std::string path = folder / ".xscreensaver";
    Write(path, kSettings);
    ASSERT_GT(AddPyrelumeEntry(kSettings).text.size(), kSettings.size());
    const pid_t child = ::fork();
    if (child == 0) {
        // The write then fails with EFBIG instead of the process being killed.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = kSettings.size();
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(255);
        ::_exit(EditExpecting(path, FileCommand::Add, "cannot write"));
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "the editor was killed by signal " << WTERMSIG(status);
    ASSERT_NE(255, WEXITSTATUS(status)) << "no limit on the file size could be set";
    EXPECT_EQ(1, WEXITSTATUS(status)) << "the edit did not fail, or did not say so";
    ASSERT_TRUE(fs::exists(path)) << "the file is gone";
    EXPECT_EQ(kSettings, Read(path));
    EXPECT_EQ(0, Strays(folder));
}

TEST(Files, AFolderInPlaceOfTheFileIsReported) {
    ScratchFolder folder("pyrelume-xss");
    const std::string path = folder / ".xscreensaver";
    fs::create_directory(path);
    EXPECT_EQ(1, EditExpecting(path, FileCommand::Add, "it is a folder"));
    EXPECT_TRUE(fs::is_directory(path));
}

TEST(Files, KeepsThePermissionsOfTheFile) {
    ScratchFolder folder("pyrelume-xss");
    const std::string path = folder / ".xscreensaver";
    Write(path, kSettings);
    fs::permissions(path, fs::perms(0600));
    ASSERT_EQ(0, EditPreferencesFile(path, FileCommand::Add).exitStatus);
    EXPECT_EQ(fs::perms(0600), fs::status(path).permissions() & fs::perms::mask);
    EXPECT_EQ(fs::perms(0600), fs::status(path + ".bak").permissions() & fs::perms::mask);
}

// Dotfile managers keep ~/.xscreensaver as a link into their folder: the link stays a link.
TEST(Files, EditsWhereASymbolicLinkPoints) {
    ScratchFolder folder("pyrelume-xss");
    fs::create_directory(folder / "dotfiles");
    const std::string real = folder / "dotfiles/xscreensaver";
    const std::string link = folder / ".xscreensaver";
    Write(real, kSettings);
    fs::create_symlink("dotfiles/xscreensaver", link);

    const FileEditReport r = EditPreferencesFile(link, FileCommand::Add);
    ASSERT_EQ(0, r.exitStatus) << r.message;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(AddPyrelumeEntry(kSettings).text, Read(real));
    EXPECT_EQ(kSettings, Read(real + ".bak"));
}

} // namespace
