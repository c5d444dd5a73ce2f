// pyrekit's archive commands, run as the built program: pack, list, extract, verify
// and add on archives the tool makes itself, their failure lines and exit statuses.
// The program is taken from $PYREKIT when set, else from the build folder.
#include "ContentTestSupport.h"
#include "archive/Archive.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace content_test;

// Splits like getline: a final newline adds no empty last line and empty text gives no lines, so a
// size of 1 proves that exactly one line was printed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each test gets its own fixture object and with it a fresh scratch folder and three input files.
// Tests call Run and judge the exit status, stdout and stderr: 0 is success, 1 a failed operation,
// 2 a malformed command line.
class ArchiveCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so no test starts without its
        // folder or the program.
        ASSERT_TRUE(scratch.Ok());
        dir = scratch.P("");
        ASSERT_TRUE(fs::exists(Pyrekit())) << "pyrekit not built at " << Pyrekit();
        WriteText(P("palace.txt"), "The palace stands right-aligned at the top of the screen.\n");
        std::string big;
        // 7919 leaves 15 modulo 26, which shares no factor with 26, so the letters run A, P, E, T
        // and on through all 26 before repeating: fixed content with a known length of 3000.
        for (int i = 0; i < 3000; ++i)
            big += char('A' + (i * 7919) % 26);
        WriteText(P("big.bin"), big);
        WriteText(P("one.txt"), "x");
    }

    std::string P(const std::string& name) const { return scratch.P(name); }

    // Runs pyrekit with args, no shell involved, stdout and stderr collected.
    RunResult Run(const std::vector<std::string>& args) { return scratch.Run(args); }

    // Packs the three sample files; "sec" is secure under key when one is given. The
    // "picture" is text, which only --force stores: these tests are about storage.
    void PackSamples(const std::string& archive, const std::string& key = "") {
        // The order matters: --type and --level hold for the entries after them. palace.image gets
        // type 1 and no explicit level, big.bin type 0 at level 0.
        std::vector<std::string> args = {"pack",
                                         archive,
                                         "--force",
                                         "--type",
                                         "1",
                                         "palace.image=" + P("palace.txt"),
                                         "--type",
                                         "0",
                                         "--level",
                                         "0",
                                         "big.bin=" + P("big.bin")};
        // Placed after big.bin and before sec, so only sec is secure and the two others still read
        // without a key.
        if (!key.empty()) args.insert(args.end(), {"--secure", key});
        args.push_back("sec=" + P("one.txt"));
        const RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    ScratchDir scratch;
    std::string dir;
};

TEST_F(ArchiveCommandsTest, PackThenListExtractAndVerify) {
    const std::string archive = P("a.bas");
    PackSamples(archive);

    RunResult r = Run({"list", archive});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // rfind with position 0 is a starts-with test. Columns are index, name, type, original size,
    // stored size and plain or secure; the stored size is left open here because it depends on how
    // well zlib compresses the text's 58 bytes.
    EXPECT_EQ(lines[0].rfind("0\tpalace.image\t1\t58\t", 0), 0u) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("\tplain")) << lines[0];
    // Level 0 stores the 3000 bytes: 2 header bytes, 5 block-header bytes, 4 trailer bytes.
    EXPECT_EQ(lines[1], "1\tbig.bin\t0\t3000\t3011\tplain");
    EXPECT_EQ(lines[2].rfind("2\tsec\t0\t1\t", 0), 0u) << lines[2];

    for (const char* name : {"palace.image", "PALACE.IMAGE", "big.bin", "sec"}) {
        r = Run({"extract", archive, name});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    r = Run({"extract", archive, "Big.Bin"});
    EXPECT_EQ(r.out, ReadText(P("big.bin")));

    r = Run({"extract", archive, "palace.image", "-o", P("palace.out")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(ReadText(P("palace.out")), ReadText(P("palace.txt")));

    // The samples are no pictures or effects: only their storage is sound.
    r = Run({"verify", archive, "--storage-only"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, archive + ": 3 records ok\n");

    // The tool's archive is the show's archive: the reader takes it as is.
    pyrelume::Archive reader;
    reader.SetFileName(archive);
    reader.SetOpenMode(pyrelume::opReadOnly);
    ASSERT_TRUE(reader.EnsureOpen());
    EXPECT_EQ(reader.RecordTypeAt(0), 1);
}

TEST_F(ArchiveCommandsTest, SecureRecordsNeedTheKey) {
    const std::string archive = P("s.bas");
    PackSamples(archive, "Brightmoor key");
    RunResult r = Run({"list", archive});
    EXPECT_TRUE(Lines(r.out).at(2).ends_with("\tsecure")) << r.out;

    // A refusal prints nothing on stdout and a single line on stderr that names the archive and
    // the reason.
    r = Run({"extract", archive, "sec"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(archive), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no key given"), std::string::npos) << r.err;

    r = Run({"extract", archive, "sec", "--key", "wrong"});
    EXPECT_EQ(r.status, 1);

    r = Run({"extract", archive, "sec", "--key", "Brightmoor key"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "x");

    // The file ends in a newline that the key given to pack does not have, so this passes only if
    // the tool drops it.
    WriteText(P("key.txt"), "Brightmoor key\n");
    r = Run({"extract", archive, "sec", "--key-file", P("key.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "x");

    // Results go to two streams: the record that fails gets a line on stdout, the count of
    // failures goes to stderr. The two plain records pass without a key and print nothing.
    r = Run({"verify", archive, "--storage-only"});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(Lines(r.out).size(), 1u) << r.out;
    EXPECT_NE(r.out.find("record 2 'sec'"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("1 of 3 records failed"), std::string::npos) << r.err;

    r = Run({"verify", archive, "--storage-only", "--key=Brightmoor key"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// Damage one record at a time; verify names exactly that record and the reason,
// extract fails with the reason and writes no output file.
TEST_F(ArchiveCommandsTest, DamagedRecordsAreReportedWithTheirReason) {
    const std::string archive = P("d.bas");
    PackSamples(archive);
    pyrelume::Archive reader;
    reader.SetFileName(archive);
    reader.SetOpenMode(pyrelume::opReadOnly);
    ASSERT_TRUE(reader.EnsureOpen());
    const std::string pristine = ReadText(archive);
    // Offsets count from the start of the record's header, whose 44 bytes come before the payload:
    // byte 2 belongs to the original size, byte 18 to the checksum. They are taken before the file
    // is overwritten.
    const std::size_t checksumOfBig = std::size_t(reader.RecordInfoAt(1)->Offset) + 18;
    const std::size_t sizeOfPalace = std::size_t(reader.RecordInfoAt(0)->Offset) + 2;
    const std::size_t payloadOfBig = std::size_t(reader.RecordInfoAt(1)->Offset) + 44;

    const struct {
        const char* what;
        std::size_t at;
        const char* name;
        const char* reason;
    } cases[] = {
        {"checksum changed", checksumOfBig, "big.bin", "digest mismatch"},
        {"original size changed", sizeOfPalace, "palace.image", "size mismatch"},
        // Level 0: bytes 3 and 4 of the stream are the stored block's length, which its
        // complement in bytes 5 and 6 must match.
        // The high byte of StoredSize: the payload would run far past the end of the file.
        {"stored size past the end", payloadOfBig - 44 + 9, "big.bin", "short payload"},
        {"deflate data changed", payloadOfBig + 3, "big.bin", "bad zlib stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = pristine;
        // Flipping one bit always changes the byte. In the deflate case the low length byte 0xB8
        // of 3000 (0x0BB8) becomes 0xF8, so the block claims 3064 bytes and no longer matches its
        // complement.
        damaged[c.at] = char(damaged[c.at] ^ 0x40);
        WriteText(archive, damaged);
        RunResult r = Run({"verify", archive, "--storage-only"});
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_EQ(lines.size(), 1u) << r.out;
        EXPECT_NE(lines[0].find(std::string("'") + c.name + "'"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];

        r = Run({"extract", archive, c.name, "-o", P("out.bin")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(P("out.bin")));
    }

    RunResult r;
    r = Run({"extract", P("missing.bas"), "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(P("missing.bas")), std::string::npos) << r.err;
    r = Run({"extract", P("palace.txt"), "x"});
    EXPECT_EQ(r.status, 1);
    r = Run({"list", P("palace.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err).size(), 1u);
    EXPECT_NE(r.err.find(P("palace.txt")), std::string::npos) << r.err;
}

TEST_F(ArchiveCommandsTest, ExtractReportsARecordThatIsNotThere) {
    const std::string archive = P("n.bas");
    PackSamples(archive);
    const RunResult r = Run({"extract", archive, "nothing.pss"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not found"), std::string::npos) << r.err;
}

TEST_F(ArchiveCommandsTest, AddReplacesInPlaceOrAppendsAndKeepsTheRest) {
    const std::string archive = P("add.bas");
    PackSamples(archive, "key");
    WriteText(P("new.txt"), "a new palace");
    // --type follows the first entry, so PALACE.image gets the default type 0 and only extra.pss
    // gets type 1.
    RunResult r = Run({"add", archive, "--force", "PALACE.image=" + P("new.txt"), "--type", "1",
                       "extra.pss=" + P("one.txt")});
    ASSERT_EQ(r.status, 0) << r.err;

    r = Run({"list", archive});
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    // The match ignored case, and the record kept index 0 but took the new spelling, type 0 and
    // the 12 bytes of "a new palace".
    EXPECT_EQ(lines[0].rfind("0\tPALACE.image\t0\t12\t", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "1\tbig.bin\t0\t3000\t3011\tplain");
    EXPECT_TRUE(lines[2].ends_with("\tsecure")) << lines[2];
    EXPECT_EQ(lines[3].rfind("3\textra.pss\t1\t1\t", 0), 0u) << lines[3];

    r = Run({"extract", archive, "palace.image"});
    EXPECT_EQ(r.out, "a new palace");
    // The secure record was copied as stored, without the key.
    r = Run({"verify", archive, "--storage-only", "--key", "key"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    // add never makes an archive out of nothing.
    r = Run({"add", P("none.bas"), "a=" + P("one.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(P("none.bas")), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(P("none.bas")));
}

TEST_F(ArchiveCommandsTest, AFailedPackLeavesAnExistingArchiveAlone) {
    const std::string archive = P("keep.bas");
    PackSamples(archive);
    const std::string before = ReadText(archive);
    WriteText(P("empty.txt"), "");
    const struct {
        const char* what;
        std::string entry;
        std::string named;
    } cases[] = {
        {"missing input", "a=" + P("missing.txt"), P("missing.txt")},
        {"empty input", "a=" + P("empty.txt"), P("empty.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The good entry comes first, so the failure strikes after the tool has already been given
        // something to pack.
        const RunResult r = Run({"pack", archive, "ok=" + P("one.txt"), c.entry});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_EQ(ReadText(archive), before);
    }
    // Besides the untouched archive, no file with .tmp in its name may stay in the folder.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".tmp") != std::string::npos)
            left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty());
}

TEST_F(ArchiveCommandsTest, NamesFromTheFileCannotBreakTheListing) {
    const std::string archive = P("names.bas");
    // The C++ literal is a name with a real newline, tab and backslash. Listed raw, it would split
    // one record over two lines and shift the columns; list writes \x0A, \x09 and a doubled
    // backslash instead.
    const RunResult packed = Run({"pack", archive, "two\nlines\t\\=" + P("one.txt")});
    ASSERT_EQ(packed.status, 0) << packed.err;
    const RunResult r = Run({"list", archive});
    EXPECT_EQ(r.out.rfind("0\ttwo\\x0Alines\\x09\\\\\t0\t1\t", 0), 0u) << r.out;
    EXPECT_EQ(Lines(r.out).size(), 1u);
}

TEST_F(ArchiveCommandsTest, UsageErrorsExitWithStatus2) {
    const std::string one = "a=" + P("one.txt");
    // None of the archives named here is created, yet the status is 2 and not 1, so the command
    // line is judged before a missing file counts. Level 10 and types 65536 and -1 are refused as
    // out of range, a key of 58 characters as well.
    const std::vector<std::vector<std::string>> cases = {
        {"list"},
        {"list", "a.bas", "b.bas"},
        {"list", "--long", "a.bas"},
        {"extract", "a.bas"},
        {"extract", "a.bas", "x", "--bogus"},
        {"extract", "a.bas", "x", "--key"},
        {"extract", "a.bas", "x", "--key", std::string(58, 'k')},
        {"extract", "a.bas", "x", "-o"},
        {"verify"},
        {"verify", "a.bas", "--key="},
        {"pack"},
        {"pack", P("out.bas")},
        {"pack", P("out.bas"), "no-equals-sign"},
        {"pack", P("out.bas"), "name="},
        {"pack", P("out.bas"), "--level", "10", one},
        {"pack", P("out.bas"), "--level", "x", one},
        {"pack", P("out.bas"), "--type", "65536", one},
        {"pack", P("out.bas"), "--type", "-1", one},
        {"pack", P("out.bas"), "--secure", "", one},
        {"pack", P("out.bas"), one, "--secure"},
        {"pack", P("out.bas"), "--unknown", one},
        {"add", P("out.bas")},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const std::string& a : args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_FALSE(fs::exists(P("out.bas")));
    }
}

TEST_F(ArchiveCommandsTest, EveryCommandHasHelp) {
    for (const char* command : {"list", "extract", "verify", "pack", "add"}) {
        SCOPED_TRACE(command);
        // --help alone suffices, without the operands each command otherwise needs, and its text
        // goes to stdout because it is no error.
        const RunResult r = Run({command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("usage: pyrekit ") + command, 0), 0u) << r.out;
    }
}

// Standard output on a terminal: pyrekit extract with stdout on a fresh pseudo-terminal
// and stderr in a file. Returns the exit status, or -1.
int ExtractToTerminal(const std::string& archive, const std::string& name,
                      const std::string& errPath) {
    // O_NOCTTY keeps the test from taking the new terminal as its controlling terminal. grantpt
    // and unlockpt must both succeed before the slave side can be opened.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
    // Copied into a string at once, as ptsname returns a static buffer that a later call may
    // overwrite.
    const std::string slave = ::ptsname(master);
    const pid_t child = ::fork();
    if (child == 0) {
        const int tty = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 126 here and 127 after a failed execv differ from the tool's own 0, 1 and 2. _exit ends
        // the child without running the test program's exit handlers or flushing its copied output
        // buffers.
        if (tty < 0 || err < 0 || ::dup2(tty, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        std::string program = Pyrekit(), command = "extract", a = archive, n = name;
        char* argv[] = {program.data(), command.data(), a.data(), n.data(), nullptr};
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    // Keep the terminal drained so that the child never blocks on a full buffer.
    for (;;) {
        char buffer[4096];
        pollfd p{master, POLLIN, 0};
        // Output read means another round at once; only when 100 ms bring none, or the terminal
        // hangs up, is the child checked.
        if (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN) != 0 &&
            ::read(master, buffer, sizeof buffer) > 0)
            continue;
        // WNOHANG makes waitpid return 0 while the child runs, so the loop goes back to draining
        // instead of waiting blocked on it.
        if (::waitpid(child, &status, WNOHANG) == child) break;
    }
    ::close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ArchiveCommandsTest, ExtractWritesNoBinaryDataToATerminal) {
    const std::string archive = P("t.bas");
    // The explicit length is needed: without it the string would stop at the \0 after two bytes. 8
    // takes the seven bytes written here plus the literal's own closing zero; the last four of the
    // seven are the terminal sequence that clears the screen.
    WriteText(P("binary.bin"), std::string("\x01\x02\0\x1B[2J", 8));
    ASSERT_EQ(Run({"pack", archive, "text=" + P("palace.txt"), "bin=" + P("binary.bin")}).status,
              0);
    EXPECT_EQ(ExtractToTerminal(archive, "text", P("err.txt")), 0) << ReadText(P("err.txt"));
    EXPECT_EQ(ExtractToTerminal(archive, "bin", P("err.txt")), 1);
    EXPECT_NE(ReadText(P("err.txt"))
                  .find("pyrekit extract: " + archive +
                        ": record 'bin' holds binary data; not written to the terminal"),
              std::string::npos)
        << ReadText(P("err.txt"));
    // Into a pipe or a file the same record goes through unchanged.
    const RunResult piped = Run({"extract", archive + ":bin"});
    // archive:name in one argument picks the record too. Comparing std::string objects covers all
    // 8 bytes, zeros included, so a cut at the first zero would show.
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, std::string("\x01\x02\0\x1B[2J", 8));
}

} // namespace
