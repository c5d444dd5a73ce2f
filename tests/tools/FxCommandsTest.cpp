// pyrekit's effect commands, run as the built program: fx simulate's CSV, its
// reproducibility, the payload rules and the failure lines.
#include "ContentTestSupport.h"

#include "archive/ArchiveWriter.h"
#include "archive/ImageRecordWriter.h"
#include "particles/EffectSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

namespace {

using content_test::RunResult;
using content_test::ScratchDir;

// Fifteen columns, which the tests below pick by position: field 2 is Age, 3 is Life, 4 and 5 are
// X and Y. A change to the column order has to change those indexes too.
const char* const Header = "tick,index,Age,Life,X,Y,VX,VY,Size,Rotation,Pattern,R,G,B,A";

// A final newline adds no empty last line, and empty text gives no lines at all. The tests rely on
// this when they take a size of 1 to mean a single error line, whether or not the line ends in a
// newline.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Splits at each comma without any quoting. An empty field between two commas is kept, but a
// trailing comma adds none: "1,,2," gives "1", "" and "2".
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, ',');)
        fields.push_back(f);
    return fields;
}

// 100 particles per second for 0.1 s, living 1 s, flying out at 50 px/s.
pyrelume::EffectSettings Burst() {
    pyrelume::EffectSettings s;
    s.Effect = 1284; // plain alpha blending
    // 100 per second for 0.1 s makes 10 particles in all. At the default tick of 0.02 s that is 2
    // births a tick over the first 5 ticks, the numbers behind the row and particle counts
    // expected below.
    s.EmitRate = 100;
    s.EmitDuration = 0.1f;
    // Equal minimum and maximum leave the lifetime no room to vary, so the Life column can be
    // compared with exactly "1" and the last death can be worked out.
    s.LifeMin = s.LifeMax = 1.0f;
    s.Spread = 6.2831853f;
    s.SpeedMin = s.SpeedMax = 50.0f;
    s.SizeStart = s.SizeMiddle = s.SizeEnd = 1.0f;
    s.ColorStart = s.ColorMiddle = s.ColorEnd = 0xFFFFFFFFu;
    s.MiddleTime = 0.5f;
    return s;
}

// Writes exactly size bytes whatever the record's own length: a smaller size cuts the encoded
// record short, a larger one appends fill. With a 136-byte record, 20 keeps its first 20 bytes and
// 400 adds 264 bytes of fill.
void WriteRecord(const std::string& path, const pyrelume::EffectSettings& s, std::size_t size,
                 std::uint8_t fill = 0) {
    const pyrelume::EffectSettingsBytes raw = pyrelume::EncodeEffectSettings(s);
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>(i < raw.size() ? raw[i] : fill));
    content_test::WriteText(path, bytes);
}

// GoogleTest builds a new fixture for each test, so each one gets its own scratch folder with a
// fresh burst.pss, and files written by one test cannot reach another.
class FxSimulateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.Ok());
        // Run reports a program that could not be started only as exit status 127. Checking for
        // the program first turns that into a message that names the expected path.
        ASSERT_TRUE(content_test::fs::exists(content_test::Pyrekit()))
            << "pyrekit not built at " << content_test::Pyrekit();
        WriteRecord(dir.P("burst.pss"), Burst(), pyrelume::EffectSettingsSize);
    }
    ScratchDir dir;
};

TEST_F(FxSimulateTest, PrintsEveryLiveParticleAfterEachTick) {
    const RunResult r =
        dir.Run({"fx", "simulate", dir.P("burst.pss"), "--ticks", "3", "--at", "100,200"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], Header);
    // Two births per tick, none dies yet: 2 + 4 + 6 rows.
    ASSERT_EQ(lines.size(), 1u + 2 + 4 + 6);
    // Starts past the header and is not reset between ticks, so the loops also fix the order of
    // the rows: by tick, then by index, with no gaps. Tick 1 takes rows 1 and 2, tick 2 rows 3 to
    // 6, tick 3 rows 7 to 12.
    int row = 1;
    for (int tick = 1; tick <= 3; ++tick) {
        for (int index = 0; index < 2 * tick; ++index, ++row) {
            const std::vector<std::string> f = Fields(lines[static_cast<std::size_t>(row)]);
            ASSERT_EQ(f.size(), 15u) << lines[static_cast<std::size_t>(row)];
            EXPECT_EQ(f[0], std::to_string(tick));
            EXPECT_EQ(f[1], std::to_string(index));
            EXPECT_EQ(f[3], "1"); // Life, no trailing zeros
            // Every value is the shortest decimal that reads back to its float: "0.02",
            // not "0.0199999996".
            for (std::size_t i = 2; i < f.size(); ++i) {
                // to_chars without a precision writes the shortest text that reads back to the
                // same float, and 32 characters are ample for it. It writes no terminating zero,
                // so the string is built from the range up to the returned end.
                char shortest[32];
                const float v = std::strtof(f[i].c_str(), nullptr);
                const auto end = std::to_chars(shortest, shortest + sizeof shortest, v).ptr;
                EXPECT_EQ(f[i], std::string(shortest, end)) << lines[std::size_t(row)];
            }
        }
    }
    // The oldest particle's age one tick after its birth, as the author wrote the tick.
    EXPECT_EQ(Fields(lines[3])[2], "0.02") << lines[3];
    // The newest particles of the last tick still sit on the launch point, unadvanced.
    const std::vector<std::string> last = Fields(lines.back());
    // The last row is index 5 of tick 3. Its zero age and its position, still equal to --at, show
    // that births come after the tick's movement; born before it, the particle would already be
    // 0.02 s old and off the point.
    EXPECT_EQ(last[2], "0");
    EXPECT_EQ(last[4], "100");
    EXPECT_EQ(last[5], "200");
}

TEST_F(FxSimulateTest, OutputIsTheSameOnEveryRunAndDefaultsToTheScreenCentre) {
    // Two separate processes with the same arguments: a random seed taken from the clock or from
    // the process would make the outputs differ.
    const RunResult a = dir.Run({"fx", "simulate", dir.P("burst.pss")});
    const RunResult b = dir.Run({"fx", "simulate", dir.P("burst.pss")});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    const std::vector<std::string> lines = Lines(a.out);
    ASSERT_GE(lines.size(), 2u);
    const std::vector<std::string> first = Fields(lines[1]);
    // The first row is a particle just born and not yet moved, so its position is the launch point
    // itself: half of 1024 by 768, the size of a preview frame.
    EXPECT_EQ(first[4], "512");
    EXPECT_EQ(first[5], "384");
    // 100 ticks by default; every particle has died long before the last of them.
    const int lastTickWithParticles = std::stoi(Fields(lines.back())[0]);
    // The last births come at tick 5 and a life of 1 s is 50 ticks of 0.02 s, so the last rows
    // fall near tick 55. The open range from 50 to 60 leaves room for rounding in the summed ages.
    EXPECT_GT(lastTickWithParticles, 50);
    EXPECT_LT(lastTickWithParticles, 60);
}

// Anything but a whole record or an effect source is refused, never run as a zeroed
// effect that prints nothing and exits 0.
TEST_F(FxSimulateTest, OnlyAWholeRecordOrASourceRuns) {
    WriteRecord(dir.P("short.pss"), Burst(), 20);
    WriteRecord(dir.P("long.pss"), Burst(), 400, 0xFF);
    content_test::WriteText(dir.P("empty.pss"), "");
    const struct {
        const char* file;
        const char* says;
    } refused[] = {
        {"short.pss", "short.pss: 20 bytes; an effect record has 136 (is this a source?"},
        {"long.pss", "long.pss: 400 bytes; an effect record has 136"},
        {"empty.pss", "empty.pss: 0 bytes; an effect record has 136"},
    };
    for (const auto& c : refused) {
        const RunResult r = dir.Run({"fx", "simulate", dir.P(c.file), "--ticks", "5"});
        EXPECT_EQ(r.status, 1) << c.file;
        // Not even the CSV header may appear, so the input has to be checked before the first line
        // is printed.
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }

    // The source of the burst runs exactly as its record does.
    const RunResult decompiled =
        dir.Run({"fx", "decompile", dir.P("burst.pss"), "-o", dir.P("burst.fx")});
    ASSERT_EQ(decompiled.status, 0) << decompiled.err;
    const RunResult fromSource = dir.Run({"fx", "simulate", dir.P("burst.fx"), "--ticks", "5"});
    const RunResult fromRecord = dir.Run({"fx", "simulate", dir.P("burst.pss"), "--ticks", "5"});
    EXPECT_EQ(fromSource.status, 0) << fromSource.err;
    // Guards the comparison that follows: two outputs holding nothing but a header would also be
    // equal. The comparison is of text, so a setting that lost digits on its way through the
    // source would show in the rows.
    EXPECT_GT(Lines(fromRecord.out).size(), 1u);
    EXPECT_EQ(fromSource.out, fromRecord.out);
}

TEST_F(FxSimulateTest, FailuresNameTheProblem) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* mentions;
    };
    const std::string burst = dir.P("burst.pss");
    const std::string missing = dir.P("missing.pss");
    // Status 1 stands for a file that cannot be used, 2 for a mistake in the command line. The
    // option cases name a good record, which leaves the option as the only thing to complain
    // about. "nan" needs a case of its own because it parses as a number, yet compares false with
    // every bound.
    const Case cases[] = {
        {{"fx", "simulate", missing}, 1, "missing.pss"},
        {{"fx", "simulate"}, 2, "no FILE"},
        {{"fx", "simulate", burst, "--ticks", "-1"}, 2, "--ticks"},
        {{"fx", "simulate", burst, "--ticks", "ten"}, 2, "--ticks"},
        {{"fx", "simulate", burst, "--dt", "0"}, 2, "--dt"},
        {{"fx", "simulate", burst, "--dt", "nan"}, 2, "--dt"},
        {{"fx", "simulate", burst, "--dt"}, 2, "--dt"},
        {{"fx", "simulate", burst, "--at", "5"}, 2, "--at"},
        {{"fx", "simulate", burst, "--at", "1,x"}, 2, "--at"},
        {{"fx", "simulate", burst, "--speed", "2"}, 2, "--speed"},
        {{"fx", "simulate", burst, burst}, 2, "more than one"},
    };
    for (const Case& c : cases) {
        const RunResult r = dir.Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.mentions << ": " << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
    const RunResult help = dir.Run({"fx", "simulate", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--ticks"), std::string::npos);
}

// A 16 x 16 opaque white picture record.
std::vector<std::uint8_t> WhiteSpark() {
    pyrelume::ImageRecordHeader h;
    h.TextureWidth = h.TextureHeight = 16;
    const std::vector<std::uint8_t> rgba(16 * 16 * 4, 0xFF);
    std::vector<std::uint8_t> picture;
    std::string error;
    // This has to be EXPECT_TRUE: the ASSERT macros return without a value and so compile only in
    // functions returning void.
    EXPECT_TRUE(pyrelume::BuildImageRecord(h, rgba, picture, error)) << error;
    return picture;
}

// An archive with a 16 x 16 opaque white picture "spark.image" and an effect record.
class FxPreviewTest : public FxSimulateTest {
protected:
    void SetUp() override {
        FxSimulateTest::SetUp();
        const std::vector<std::uint8_t> picture = WhiteSpark();
        std::string error;
        pyrelume::ArchiveWriter writer;
        pyrelume::RecordOptions asPicture;
        // The record type is what marks the record as a picture. The effect added below keeps the
        // default options, and FailuresNameTheProblem uses it as the record that is "not a
        // picture".
        asPicture.RecordType = static_cast<std::uint16_t>(pyrelume::ImageRecordType);
        ASSERT_TRUE(writer.Add("spark.image", picture, asPicture, error)) << error;
        const pyrelume::EffectSettingsBytes raw = pyrelume::EncodeEffectSettings(Burst());
        ASSERT_TRUE(writer.Add("burst.pss", std::vector<std::uint8_t>(raw.begin(), raw.end()),
                               pyrelume::RecordOptions{}, error))
            << error;
        ASSERT_TRUE(writer.Write(dir.P("art.bas"), error)) << error;
    }

    // Width and height from the PNG's header chunk; 0, 0 when it is no PNG.
    static std::pair<int, int> PngSize(const std::string& path) {
        const std::vector<std::uint8_t> b = content_test::ReadBytes(path);
        static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk name,
        // then width at offset 16 and height at 20. A missing file reads as empty and so gives 0,
        // 0 as well.
        if (b.size() < 24 || !std::equal(signature, signature + 8, b.begin())) return {0, 0};
        auto be32 = [&](std::size_t i) {
            // PNG stores its numbers with the highest byte first: 00 00 04 00 is 4 << 8, or 1024.
            return static_cast<int>((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]);
        };
        return {be32(16), be32(20)};
    }
};

TEST_F(FxPreviewTest, WritesAFrameOfTheBurst) {
    const std::string out = dir.P("frame.png");
    const RunResult r = dir.Run({"fx", "preview", dir.P("burst.pss"), "--picture",
                                 dir.P("art.bas") + ":spark.image", "--ticks", "10", "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    // All 10 particles are born by tick 5 and live for 50 ticks, so at tick 10 the whole burst is
    // in the air.
    EXPECT_NE(r.out.find("10 particles after 10 ticks"), std::string::npos) << r.out;
    EXPECT_EQ(PngSize(out), std::make_pair(1024, 768));

    // Without a tick nothing is born yet: the frame is black, unlike the one above.
    const std::string empty = dir.P("empty.png");
    const RunResult e =
        dir.Run({"fx", "preview", dir.P("burst.pss"), "--picture",
                 dir.P("art.bas") + ":spark.image", "--ticks", "0", "--out", empty});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_NE(e.out.find("0 particles"), std::string::npos) << e.out;
    // The printed counts come from the simulation alone. Only a difference between the two files
    // shows that the particles were really drawn.
    EXPECT_NE(content_test::ReadBytes(empty), content_test::ReadBytes(out));

    // The default output sits beside the record.
    const RunResult d = dir.Run(
        {"fx", "preview", dir.P("burst.pss"), "--picture", dir.P("art.bas") + ":spark.image"});
    ASSERT_EQ(d.status, 0) << d.err;
    // With no output option the name comes from the record's, its extension replaced: burst.pss
    // gives burst.png in the same folder.
    EXPECT_EQ(PngSize(dir.P("burst.png")), std::make_pair(1024, 768));
}

// Several tick counts make a strip of moments; without --picture the sprite sheet of
// the default archive is the sprite.
TEST_F(FxPreviewTest, AStripOfMomentsWithTheDefaultSpriteSheet) {
    const std::string out = dir.P("strip.png");
    const RunResult r =
        dir.Run({"fx", "preview", dir.P("burst.pss"), "--ticks=0,10,40", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("0 particles after 0 ticks, 10 particles after 10 ticks"),
              std::string::npos)
        << r.out;
    // One full frame for each count, side by side: 3 x 1024 = 3072 pixels wide and still 768 high.
    EXPECT_EQ(PngSize(out), std::make_pair(3 * 1024, 768));
    const RunResult wrong = dir.Run({"fx", "preview", dir.P("burst.pss"), "--ticks", "10,5"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("--ticks: give the counts in rising order"), std::string::npos);
}

// A secure sprite is read with the key the command was given, and only with it.
TEST_F(FxPreviewTest, ASecurePictureNeedsItsKey) {
    {
        std::string error;
        pyrelume::ArchiveWriter writer;
        pyrelume::RecordOptions secure;
        secure.RecordType = static_cast<std::uint16_t>(pyrelume::ImageRecordType);
        secure.Key = "preview-key";
        // The same pixels under the same record name as in art.bas. The key is then the only
        // difference, and the decrypted frame can be compared byte for byte with the plain one.
        ASSERT_TRUE(writer.Add("spark.image", WhiteSpark(), secure, error)) << error;
        ASSERT_TRUE(writer.Write(dir.P("secure.bas"), error)) << error;
    }
    content_test::WriteText(dir.P("key.txt"), "preview-key");
    content_test::WriteText(dir.P("wrong.txt"), "another-key");
    const std::string plainOut = dir.P("plain.png");
    ASSERT_EQ(dir.Run({"fx", "preview", dir.P("burst.pss"), "--picture",
                       dir.P("art.bas") + ":spark.image", "--ticks", "10", "-o", plainOut})
                  .status,
              0);
    struct Case {
        const char* keyFile; // none: no key given
        int status;
        const char* mentions;
    };
    const Case cases[] = {
        {"key.txt", 0, "10 particles after 10 ticks"},
        {nullptr, 1, "no key given"},
        {"wrong.txt", 1, "wrong key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mentions);
        const std::string out = dir.P("secure.png");
        // The cases share one output name, and the first of them succeeds. Its frame has to go
        // before the next run, or the check that a failed run leaves no file would find the old
        // one.
        content_test::fs::remove(out);
        std::vector<std::string> args = {"fx",
                                         "preview",
                                         dir.P("burst.pss"),
                                         "--picture",
                                         dir.P("secure.bas") + ":spark.image",
                                         "--ticks",
                                         "10",
                                         "-o",
                                         out};
        if (c.keyFile != nullptr) {
            args.push_back("--key-file");
            args.push_back(dir.P(c.keyFile));
        }
        const RunResult r = dir.Run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.mentions), std::string::npos)
            << r.out << r.err;
        // The same picture, decrypted, draws the same frame as the plain one.
        if (c.status == 0)
            EXPECT_EQ(content_test::ReadBytes(out), content_test::ReadBytes(plainOut));
        else
            EXPECT_FALSE(content_test::fs::exists(out));
    }
}

TEST_F(FxPreviewTest, FailuresNameTheProblem) {
    struct Case {
        std::string picture;
        int status;
        const char* mentions;
    };
    // Only the picture argument varies. An archive without ":RECORD" is a usage error with status
    // 2; the others are well formed and fail with status 1 once the archive or record is looked
    // up.
    const Case cases[] = {
        {dir.P("none.bas") + ":spark.image", 1, "none.bas"},
        {dir.P("art.bas") + ":missing.image", 1, "missing.image"},
        {dir.P("art.bas") + ":burst.pss", 1, "not a picture"},
        {dir.P("art.bas"), 2, "--picture"},
        {dir.P("burst.pss") + ":spark.image", 1, "not an archive"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"fx", "preview", dir.P("burst.pss"), "--out",
                                         dir.P("never.png")};
        if (!c.picture.empty()) {
            args.push_back("--picture");
            args.push_back(c.picture);
        }
        const RunResult r = dir.Run(args);
        EXPECT_EQ(r.status, c.status) << c.mentions << ": " << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        // No case may create this file, so it needs no removal between runs: one left by an early
        // case would fail the later ones too.
        EXPECT_FALSE(content_test::fs::exists(dir.P("never.png")));
    }
}

} // namespace
