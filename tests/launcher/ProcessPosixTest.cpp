// Starting a program the way the launcher starts the show: a real child (a recorder
// script) tells what folder, arguments, streams and signals it was given.
#include "platform/Process.h"

#include "LauncherTestSupport.h"

#include <gtest/gtest.h>

namespace pyrelume::platform {
namespace {

using namespace launcher_test;

class StartProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.Path().empty());
        BecomeSubreaper();
    }
    void TearDown() override {
        ReapAllChildren();
        EXPECT_TRUE(HasNoChildren());
    }

    // Starts `program` in `folder` and waits for that child.
    std::multimap<std::string, std::string> StartAndRecord(const fs::path& program,
                                                           const fs::path& folder) {
        const int child = StartProcess(program.string(), folder.string());
        EXPECT_GT(child, 0);
        if (child <= 0) return {};
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return ReadRecord(record());
    }

    fs::path record() const { return scratch.Path() / "record.txt"; }

    ScratchFolder scratch;
};

TEST_F(StartProcessTest, RunsTheFileInTheGivenFolderWithNoArgumentsAndQuietStreams) {
    const fs::path folder = scratch.Path() / "D";
    const fs::path program = folder / "Quorvane" / "Night";
    WriteRecorder(program, record());

    // Whatever the starter blocks or ignores must not reach the started program.
    sigset_t usr1;
    sigset_t previousMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr1, &previousMask), 0);
    struct sigaction ignore {};
    struct sigaction previousAction {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGUSR2, &ignore, &previousAction), 0);

    const auto entries = StartAndRecord(program, folder);

    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGUSR2, &previousAction, nullptr);

    // The launcher's folder, not the program's own.
    EXPECT_EQ(Only(entries, "cwd"), fs::canonical(folder).string());
    EXPECT_EQ(Only(entries, "argc"), "0");
    EXPECT_EQ(Only(entries, "stdin"), "/dev/null");
    EXPECT_EQ(Only(entries, "stdout"), "/dev/null");
    EXPECT_EQ(Only(entries, "stderr"), "/dev/null");
    EXPECT_EQ(Only(entries, "blocked"), "0000000000000000");
    // Only the classic signals 1 to 31: glibc's spawn leaves its own internal real-time
    // signals ignored in every child it starts.
    const unsigned long long ignored = std::stoull(Only(entries, "ignored"), nullptr, 16);
    EXPECT_EQ(ignored & 0x7FFFFFFFull, 0u) << Only(entries, "ignored");
}

TEST_F(StartProcessTest, NoShellReadsThePath) {
    // A folder whose name a shell would run as commands.
    const fs::path folder = scratch.Path() / "a b;touch injected1;$(touch injected2)`touch x`'\"";
    const fs::path program = folder / "Quorvane" / "Night & echo";
    WriteRecorder(program, record());

    const auto entries = StartAndRecord(program, folder);

    EXPECT_EQ(Only(entries, "cwd"), fs::canonical(folder).string());
    EXPECT_EQ(Only(entries, "argc"), "0");
    for (const auto& entry : fs::recursive_directory_iterator(scratch.Path())) {
        EXPECT_EQ(entry.path().filename().string().rfind("injected", 0), std::string::npos)
            << entry.path();
        EXPECT_NE(entry.path().filename(), "x") << entry.path();
    }
}

TEST_F(StartProcessTest, AFailedStartReportsMinusOneAndLeavesNoChild) {
    const fs::path folder = scratch.Path() / "D";
    fs::create_directories(folder / "Quorvane");
    const fs::path notExecutable = folder / "Quorvane" / "Plain";
    std::ofstream(notExecutable) << "#!/bin/sh\ntouch '" << record().string() << "'\n";
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    // Executable but no "#!" line: only a shell would guess to run it as a script.
    const fs::path noInterpreter = folder / "Quorvane" / "Bare";
    std::ofstream(noInterpreter) << "touch '" << record().string() << "'\n";
    fs::permissions(noInterpreter, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path recorder = folder / "Quorvane" / "Night";
    WriteRecorder(recorder, record());

    struct Case {
        const char* what;
        fs::path program;
        fs::path folder;
    };
    const std::vector<Case> cases = {
        {"missing program", folder / "Quorvane" / "Missing", folder},
        {"missing Quorvane folder", scratch.Path() / "E" / "Quorvane" / "Night", folder},
        {"not executable", notExecutable, folder},
        {"no interpreter line", noInterpreter, folder},
        {"a folder, not a program", folder / "Quorvane", folder},
        {"missing working folder", recorder, scratch.Path() / "nowhere"},
        {"empty program path", "", folder},
        {"empty working folder", recorder, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StartProcess(c.program.string(), c.folder.string()), -1) << c.what;
        EXPECT_TRUE(HasNoChildren()) << c.what;
    }
    EXPECT_FALSE(fs::exists(record()));
}

TEST(OwnExecutablePath, NamesThisVeryProgram) {
    const std::string own = OwnExecutablePath();
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(fs::path(own).is_absolute());
    EXPECT_EQ(fs::path(own).filename(), "launcher_tests");
    EXPECT_TRUE(fs::equivalent(own, "/proc/self/exe"));
}

} // namespace
} // namespace pyrelume::platform
