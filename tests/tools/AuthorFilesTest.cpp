// An author's files survive pyrekit: `add` keeps the archive's permission bits and
// owner, refuses an archive the user may not write (as cp does, although the folder
// would allow the rename), and writes through a symbolic link to its target. The
// refusals only mean something for an ordinary user, so when the tests run as root the
// tool runs as the user nobody.
#include "ContentTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace content_test;

constexpr uid_t Nobody = 65534;

class AuthorFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.Ok());
        ASSERT_TRUE(fs::exists(Pyrekit())) << "pyrekit not built at " << Pyrekit();
        // The scratch folder and a folder of the ordinary user's own inside it.
        fs::permissions(scratch.P(""), fs::perms(0755));
        home = scratch.P("home");
        fs::create_directory(home);
        WriteText(home + "/one.txt", "x");
        WriteText(home + "/two.txt", "yy");
        ASSERT_EQ(scratch.Run({"pack", home + "/a.bas", "one=" + home + "/one.txt"}).status, 0);
        if (::geteuid() == 0) {
            for (const char* name : {"", "/one.txt", "/two.txt", "/a.bas"})
                ASSERT_EQ(::chown((home + name).c_str(), Nobody, Nobody), 0);
        }
    }

    static struct stat Stat(const std::string& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st;
    }

    ScratchDir scratch;
    std::string home;
};

TEST_F(AuthorFilesTest, AddKeepsPermissionBitsAndOwner) {
    const std::string archive = home + "/a.bas";
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664)}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(archive.c_str(), mode), 0);
        const struct stat before = Stat(archive);
        const RunResult r = scratch.Run({"add", archive, "two=" + home + "/two.txt"}, true);
        ASSERT_EQ(r.status, 0) << r.err;
        const struct stat after = Stat(archive);
        EXPECT_NE(after.st_ino, before.st_ino); // replaced, not written in place
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
    }
}

// Root may give the new file away: an archive of another user stays theirs.
TEST_F(AuthorFilesTest, AddByRootKeepsTheOwnersArchiveTheirs) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to write another user's file";
    const std::string archive = home + "/a.bas";
    ASSERT_EQ(::chmod(archive.c_str(), 0604), 0);
    const RunResult r = scratch.Run({"add", archive, "two=" + home + "/two.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Stat(archive).st_uid, Nobody);
    EXPECT_EQ(Stat(archive).st_gid, Nobody);
    EXPECT_EQ(Stat(archive).st_mode & 07777, 0604u);
}

TEST_F(AuthorFilesTest, AddRefusesAnArchiveTheUserMayNotWrite) {
    const std::string mine = home + "/a.bas";
    const std::string others = home + "/others.bas";
    fs::copy_file(mine, others);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(others.c_str(), 0, 0), 0);
    }
    const struct {
        const char* what;
        std::string archive;
        mode_t mode;
    } cases[] = {
        {"read-only archive of the user", mine, 0444},
        {"another user's archive in the user's folder", others, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(c.archive.c_str(), c.mode), 0);
        const std::string before = ReadText(c.archive);
        const struct stat statBefore = Stat(c.archive);
        const RunResult r = scratch.Run({"add", c.archive, "two=" + home + "/two.txt"}, true);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("pyrekit add: " + c.archive + ": Permission denied"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(ReadText(c.archive), before);
        EXPECT_EQ(Stat(c.archive).st_ino, statBefore.st_ino);
        EXPECT_EQ(Stat(c.archive).st_mode & 07777, c.mode);
    }
    for (const auto& entry : fs::directory_iterator(home))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(AuthorFilesTest, WritesGoThroughSymbolicLinksToTheirTargets) {
    const std::string target = home + "/a.bas";
    fs::create_directory(home + "/links");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((home + "/links").c_str(), Nobody, Nobody), 0);
    }
    const std::string link = home + "/links/a.bas";
    fs::create_symlink("../a.bas", link); // relative to the link's folder

    RunResult r = scratch.Run({"add", link, "two=" + home + "/two.txt"}, true);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("../a.bas"));
    r = scratch.Run({"list", target});
    EXPECT_NE(r.out.find("\ttwo\t"), std::string::npos) << r.out;

    // Every other writer follows the same rule: a compiled effect through a link.
    fs::copy_file(ContentSourceDir() + "/effects/peony_red.fx", home + "/peony.fx");
    WriteText(home + "/peony.pss", "old");
    fs::create_symlink("../peony.pss", home + "/links/peony.pss");
    r = scratch.Run({"fx", "compile", home + "/peony.fx", "-o", home + "/links/peony.pss"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(home + "/links/peony.pss"));
    EXPECT_EQ(ReadBytes(home + "/peony.pss").size(), 136u);
}

} // namespace
