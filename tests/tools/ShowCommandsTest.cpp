// pyrekit capture and soak, run as the built program on the default archive: a capture
// with a fixed seed repeats exactly, frames show the show, a short soak reports its
// peaks, and both refuse a missing archive or a bad option.
#include "ContentTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using content_test::ReadBytes;
using content_test::ReadText;
using content_test::RunResult;
using content_test::ScratchDir;
using content_test::WriteText;
namespace fs = std::filesystem;

std::string DefaultArchive() {
    return std::string(PYRELUME_BUILD_DIR) + "/dist/Brightmoor.bas";
}

// The whole number after the first "LABEL " (one or more spaces) that has one; -1 when none.
long Figure(const std::string& text, const std::string& label) {
    for (std::size_t at = text.find(label); at != std::string::npos;
         at = text.find(label, at + 1)) {
        std::size_t digits = at + label.size();
        const std::size_t spaces = digits;
        while (digits < text.size() && text[digits] == ' ')
            ++digits;
        const std::size_t sign = digits < text.size() && text[digits] == '-' ? 1 : 0;
        if (digits == spaces || digits + sign >= text.size() ||
            !std::isdigit(static_cast<unsigned char>(text[digits + sign])))
            continue;
        return std::stol(text.substr(digits));
    }
    return -1;
}

TEST(CaptureCommand, AFixedSeedRepeatsExactlyAndAnotherSeedDiffers) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // 1.2 s of show time: the first volley comes by tick 45 and is in the air at frame 60.
    auto capture = [&](const std::string& seed, const std::string& out) {
        return dir.Run({"capture", DefaultArchive(), "--seconds", "1.2", "--fps", "1", "--seed",
                        seed, "--out", dir.P(out)});
    };
    const RunResult a = capture("7", "a");
    ASSERT_EQ(a.status, 0) << a.err;
    const RunResult b = capture("7", "b");
    ASSERT_EQ(b.status, 0) << b.err;
    const RunResult c = capture("8", "c");
    ASSERT_EQ(c.status, 0) << c.err;

    const auto frameA = ReadBytes(dir.P("a/frame-00050.png"));
    ASSERT_FALSE(frameA.empty());
    EXPECT_EQ(frameA, ReadBytes(dir.P("b/frame-00050.png")));
    EXPECT_FALSE(ReadBytes(dir.P("a/contact.png")).empty());
    EXPECT_NE(frameA, ReadBytes(dir.P("c/frame-00050.png")));

    // One effect alone, into a folder of an earlier capture that --force clears: the
    // same schedule launches only that effect, so the frame differs.
    fs::create_directories(dir.P("d"));
    WriteText(dir.P("d/frame-00099.png"), "an earlier frame");
    WriteText(dir.P("d/notes.txt"), "the author's");
    const RunResult refused = capture("7", "d");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    const RunResult only =
        dir.Run({"capture", DefaultArchive(), "--seconds", "1.2", "--fps", "1", "--seed", "7",
                 "--only", "strobe", "--force", "-o", dir.P("d")});
    ASSERT_EQ(only.status, 0) << only.err;
    EXPECT_TRUE(only.err.empty()) << only.err; // no progress lines without a terminal
    EXPECT_FALSE(fs::exists(dir.P("d/frame-00099.png")));
    EXPECT_EQ(ReadText(dir.P("d/notes.txt")), "the author's");
    const auto alone = ReadBytes(dir.P("d/frame-00050.png"));
    ASSERT_FALSE(alone.empty());
    EXPECT_NE(alone, frameA);

    const RunResult unknown = dir.Run(
        {"capture", DefaultArchive(), "--seconds", "1", "--only", "nosuch", "-o", dir.P("e")});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("--only: no effect named 'nosuch'"), std::string::npos)
        << unknown.err;
    EXPECT_FALSE(fs::exists(dir.P("e")));
}

TEST(CaptureCommand, RefusesWhatItCannotRun) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {{"capture", dir.P("missing.bas"), "--seconds", "1", "--out", dir.P("o")},
         1,
         "missing.bas: No such file or directory"},
        {{"capture", DefaultArchive(), "--out", dir.P("o")}, 2, "--seconds"},
        {{"capture", DefaultArchive(), "--seconds", "-1", "--out", dir.P("o")}, 2, "--seconds"},
        {{"capture", DefaultArchive(), "--seconds", "1", "--fps", "0", "--out", dir.P("o")},
         2,
         "--fps"},
        {{"soak", dir.P("missing.bas"), "--hours", "1"},
         1,
         "missing.bas: No such file or directory"},
        {{"soak", DefaultArchive()}, 2, "--hours"},
        {{"soak", DefaultArchive(), "--hours", "x"}, 2, "--hours"},
    };
    for (const Case& c : cases) {
        const RunResult r = dir.Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

TEST(SoakCommand, AShortRunReportsItsPeaksAndHoldsItsMemory) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // Three minutes of show time: some 200 volleys' worth of launches and deaths.
    const RunResult r = dir.Run({"soak", DefaultArchive(), "--hours", "0.05", "--seed", "3"});
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed blocks back in its quarantine, so resident memory
    // climbs with every freed effect pool: only the report is checked there.
    ASSERT_TRUE(r.status == 0 || r.err.find("resident memory grew") != std::string::npos)
        << r.err << r.out;
#else
    ASSERT_EQ(r.status, 0) << r.err << r.out;
#endif
    const long particles = Figure(r.out, "peak live particles");
    const long effects = Figure(r.out, "peak running effects");
    EXPECT_GT(particles, 0) << r.out;
    EXPECT_LE(particles, 100L * 5000) << r.out;
    EXPECT_GT(effects, 1) << r.out;
    EXPECT_LE(effects, 100) << r.out;
    EXPECT_NE(r.out.find("resident memory"), std::string::npos) << r.out;
}

// content sketch runs the show's own schedule: nothing before the first volley (tick 36
// to 45), a volley of 2 to 6 effects right after it, and the seed decides the picture.
TEST(SketchCommand, PaintsTheShowsOwnScheduleForItsSeed) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string content = std::string(PYRELUME_SOURCE_DIR) + "/content";
    auto sketch = [&](const char* seconds, const char* seed, const std::string& out) {
        return dir.Run(
            {"content", "sketch", content, "--seconds", seconds, "--seed", seed, "-o", dir.P(out)});
    };
    const RunResult early = sketch("0.5", "4", "early.png");
    ASSERT_EQ(early.status, 0) << early.err;
    EXPECT_NE(early.out.find(": 0 effects running after 0.50 s"), std::string::npos) << early.out;
    const RunResult a = sketch("1", "4", "a.png");
    ASSERT_EQ(a.status, 0) << a.err;
    const long running = Figure(a.out, ":");
    EXPECT_GE(running, 2) << a.out;
    EXPECT_LE(running, 6) << a.out;
    const RunResult b = sketch("1", "5", "b.png");
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_NE(ReadBytes(dir.P("a.png")), ReadBytes(dir.P("b.png")));
}

} // namespace
