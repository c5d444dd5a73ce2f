// Wrong inputs, command by command, run as the built pyrekit: each one ends with its
// own message in the one form "pyrekit CMD: FILE: problem" (or a usage line naming the
// option and its range) and its exit status, and none writes an output file.
#include "ContentTestSupport.h"

#include "archive/ArchiveWriter.h"
#include "particles/EffectSettings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace content_test;

// The archive that the build puts under dist. Tests read it in place and make their changes only
// in scratch copies such as capitals.bas and renamed.bas, so it stays the same for the next test.
std::string DefaultArchive() {
    return std::string(PYRELUME_BUILD_DIR) + "/dist/Brightmoor.bas";
}

// Counts lines as std::getline sees them: a last line counts with or without its newline, so "a\n"
// gives 1, "a\nb" gives 2 and empty text gives 0. A check for 1 therefore rules out both a silent
// run and a second line of output.
std::size_t LineCount(const std::string& text) {
    std::size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

// GoogleTest makes a new fixture object for each test, so SetUp fills the scratch folder afresh
// each time and a test may overwrite or add files without affecting the next one.
class WrongInputTest : public ::testing::Test {
protected:
    // Builds the shared inputs in order of need: the source is compiled to peony.pss, which later
    // goes into effects.bas, and sheet.image must be extracted before that archive is packed. An
    // ASSERT that fails here keeps the test body from running on half a set of files. picture.png
    // comes to 16 + 200 = 216 bytes, the size that the effect commands quote in their messages.
    void SetUp() override {
        ASSERT_TRUE(scratch.Ok());
        ASSERT_TRUE(fs::exists(Pyrekit())) << "pyrekit not built at " << Pyrekit();
        ASSERT_TRUE(fs::exists(DefaultArchive())) << "the default archive is not built";
        // A copy, because some cases name the source as their own output; the file in the source
        // tree is never passed to a command that might write it.
        fs::copy_file(ContentSourceDir() + "/effects/peony_red.fx", P("peony.fx"));
        ASSERT_EQ(Run({"fx", "compile", P("peony.fx"), "-o", P("peony.pss")}).status, 0);
        // A file that starts as a PNG does: no archive, no record, no source.
        WriteText(P("picture.png"),
                  std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + std::string(200, '\x7F'));
        WriteText(P("empty"), "");
        // A valid first line of 12 characters, then two NULs and two control bytes, 16 in all. The
        // length is given explicitly because a plain C string would end at the first NUL and leave
        // only the valid line.
        WriteText(P("binary.fx"), std::string("LifeMin = 1\n\0\0\x01\x02", 16));
        WriteText(P("one.txt"), "x");
        WriteText(P("key.txt"), "right key\n");
        // Holds one record, and that one is secure, so verifying without the key must report "1 of
        // 1 records failed".
        ASSERT_EQ(Run({"pack", P("secure.bas"), "--secure-key-file", P("key.txt"),
                       "sec.bin=" + P("one.txt")})
                      .status,
                  0);
        // An ordinary archive for the cases that add to it or name it as both input and output. It
        // is compared with its first content at the end of the table test.
        ASSERT_EQ(Run({"pack", "-o", P("plain.bas"), "one.bin=" + P("one.txt")}).status, 0);
        // The default archive with its peony renamed in capitals: a record the show
        // finds by name but does not load as an effect.
        pyrelume::ArchiveWriter writer;
        std::string error;
        ASSERT_TRUE(writer.LoadExisting(DefaultArchive(), error)) << error;
        pyrelume::StoredRecord peony;
        // Copies the record out of the writer so that its name can be changed before it is handed
        // back through Replace.
        for (const pyrelume::StoredRecord& r : writer.Records())
            if (r.Name == "peony_red.pss") peony = r;
        // The name stays empty when the loop finds no match, so this stops the setup if the
        // default archive no longer has a peony_red.pss.
        ASSERT_FALSE(peony.Name.empty());
        peony.Name = "PEONY_RED.PSS";
        writer.Replace(std::move(peony));
        ASSERT_TRUE(writer.Write(P("capitals.bas"), error)) << error;
        // A real picture record, needed where the content must be good and only the name or type
        // wrong, as in packing it without --type 1.
        ASSERT_EQ(
            Run({"extract", DefaultArchive() + ":particles.image", "-o", P("sheet.image")}).status,
            0);
        // The second --type sets the type back to 0 for the effect that follows the picture. The
        // effect's lower-case name is what the cases adding PEONY_RED.PSS collide with.
        ASSERT_EQ(
            Run({"pack", P("effects.bas"), "--type", "1", "particles.image=" + P("sheet.image"),
                 "--type", "0", "peony_red.pss=" + P("peony.pss")})
                .status,
            0);
        // A folder that looks like the result of an earlier capture. A new capture into it must be
        // refused, and the text of this frame shows afterwards whether it was overwritten.
        fs::create_directories(P("shots"));
        WriteText(P("shots/frame-00001.png"), "an earlier frame");
    }

    std::string P(const std::string& name) const { return scratch.P(name); }
    RunResult Run(const std::vector<std::string>& args) const { return scratch.Run(args); }

    ScratchDir scratch;
};

// One row of the table below. The "@name" form is needed because the scratch path is known only at
// run time; arguments, expected message and output name all go through the same expansion, so a
// message can be checked with the full path in it.
struct WrongCase {
    const char* what;
    std::vector<std::string> args; // "@name" stands for a file of the scratch folder
    // In the table, 1 goes with a file or its content that cannot be used, and 2 with a command
    // line that is rejected, such as an option out of its range or a missing -o.
    int status;
    std::string says;         // part of the one line on stderr
    std::string neverWritten; // "@name" of an output that must not appear, or ""
};

// Runs all rows in one scratch folder. Rows share output names such as @out.bas, so a file left
// behind by one row also fails later rows that expect it to be absent; look at the first failure
// first.
TEST_F(WrongInputTest, EveryWrongInputEndsWithItsMessageAndStatus) {
    const std::string archive = DefaultArchive();
    const WrongCase cases[] = {
        // A source where a record belongs, a record where a source belongs.
        {"decompile a source", {"fx", "decompile", "@peony.fx"}, 1, "peony.fx: ", ""},
        {"simulate a picture",
         {"fx", "simulate", "@picture.png"},
         1,
         "picture.png: 216 bytes; an effect record has 136 (is this a source? see 'pyrekit fx "
         "compile')",
         ""},
        {"preview a picture",
         {"fx", "preview", "@picture.png", "-o", "@out.png"},
         1,
         "picture.png: 216 bytes; an effect record has 136",
         "@out.png"},
        {"simulate an empty file",
         {"fx", "simulate", "@empty"},
         1,
         "empty: 0 bytes; an effect record has 136",
         ""},
        // A binary or empty source.
        {"compile a binary file",
         {"fx", "compile", "@binary.fx", "-o", "@out.pss"},
         1,
         "binary.fx: binary file, not effect source",
         "@out.pss"},
        {"compile a record",
         {"fx", "compile", "@peony.pss", "-o", "@out.pss"},
         1,
         "peony.pss: binary file, not effect source (an effect record? see 'pyrekit fx decompile')",
         "@out.pss"},
        {"compile an empty source",
         {"fx", "compile", "@empty", "@out.pss"},
         1,
         "empty: LifeMin: missing",
         "@out.pss"},
        // A PNG, an empty file or a record where an archive belongs.
        {"list a picture",
         {"list", "@picture.png"},
         1,
         "pyrekit list: @picture.png: not an archive",
         ""},
        {"list an empty file", {"list", "@empty"}, 1, "@empty: not an archive", ""},
        {"verify a picture", {"verify", "@picture.png"}, 1, "@picture.png: not an archive", ""},
        {"extract from a picture",
         {"extract", "@picture.png:x", "-o", "@out.bin"},
         1,
         "@picture.png: not an archive",
         "@out.bin"},
        {"add to a record",
         {"add", "@peony.pss", "a=@one.txt"},
         1,
         "@peony.pss: not an archive",
         ""},
        {"export from a picture",
         {"image", "export", "@picture.png:x", "-o", "@out.png"},
         1,
         "@picture.png: not an archive",
         "@out.png"},
        {"capture a picture",
         {"capture", "@picture.png", "--seconds", "1", "-o", "@frames"},
         1,
         "pyrekit capture: @picture.png: not an archive",
         "@frames"},
        {"soak a picture",
         {"soak", "@picture.png", "--hours", "1"},
         1,
         "pyrekit soak: @picture.png: not an archive",
         ""},
        {"preview with a picture for an archive",
         {"fx", "preview", "@peony.pss", "--picture", "@picture.png:x", "-o", "@out.png"},
         1,
         "@picture.png: not an archive",
         "@out.png"},
        // Records that are not what their name says.
        {"pack a source as a record",
         {"pack", "@out.bas", "a.pss=@peony.fx"},
         1,
         "peony.fx: as 'a.pss': ",
         "@out.bas"},
        {"pack text as a picture",
         {"pack", "@out.bas", "--type", "1", "a.image=@one.txt"},
         1,
         "one.txt: as 'a.image': picture record does not decode",
         "@out.bas"},
        {"pack a picture without its type",
         {"pack", "@out.bas", "a.image=@sheet.image"},
         1,
         "sheet.image: as 'a.image': named like a picture but of type 0 (pictures are type 1: "
         "add it with --type 1) (--force stores it anyway)",
         "@out.bas"},
        {"pack an effect under a name without .pss",
         {"pack", "@out.bas", "glitter2=@peony.pss"},
         1,
         "as 'glitter2': the show will not load this effect: it loads effects only from names "
         "ending in '.pss', in lower case (name it 'glitter2.pss')",
         "@out.bas"},
        {"add a source as a record",
         {"add", "@plain.bas", "a.pss=@peony.fx"},
         1,
         "peony.fx: as 'a.pss': ",
         ""},
        {"add a picture without its type",
         {"add", "@plain.bas", "a.image=@sheet.image"},
         1,
         "as 'a.image': named like a picture but of type 0",
         ""},
        {"add an effect under a capital .PSS over its own",
         {"add", "@effects.bas", "PEONY_RED.PSS=@peony.pss"},
         1,
         "as 'PEONY_RED.PSS': replaces 'peony_red.pss' and renames it, and the show will not "
         "load it under the new name (to replace it, name it 'peony_red.pss')",
         ""},
        {"add an effect under a name without .pss",
         {"add", "@effects.bas", "glitter2=@peony.pss"},
         1,
         "(name it 'glitter2.pss')",
         ""},
        // --strict, once the way to ask for these errors, still says the same.
        {"pack text as a sound",
         {"pack", "@out.bas", "--strict", "a.wav=@one.txt"},
         1,
         "does not start like WAV data",
         "@out.bas"},
        {"pack an empty file",
         {"pack", "@out.bas", "a=@empty"},
         1,
         "@empty: empty file",
         "@out.bas"},
        // A duplicate name.
        {"pack a name twice",
         {"pack", "@out.bas", "a.bin=@one.txt", "A.BIN=@one.txt"},
         1,
         "'A.BIN' repeats an earlier name",
         "@out.bas"},
        {"add a name twice",
         {"add", "@plain.bas", "n=@one.txt", "N=@one.txt"},
         1,
         "'N' repeats an earlier name",
         ""},
        // A secure record without its key, or with the wrong one.
        {"extract secure without key",
         {"extract", "@secure.bas:sec.bin", "-o", "@out.bin"},
         1,
         "record 'sec.bin': bad zlib stream (secure record; no key given)",
         "@out.bin"},
        {"extract secure with a wrong key",
         {"extract", "@secure.bas", "sec.bin", "--key", "wrong key", "-o", "@out.bin"},
         1,
         "record 'sec.bin': wrong key or damaged record",
         "@out.bin"},
        {"verify secure without key", {"verify", "@secure.bas"}, 1, "1 of 1 records failed", ""},
        // An output that is one of the inputs.
        {"compile onto its source",
         {"fx", "compile", "@peony.fx", "@peony.fx"},
         1,
         "peony.fx: the output would replace its own source",
         ""},
        {"decompile onto its record",
         {"fx", "decompile", "@peony.pss", "-o", "@peony.pss"},
         1,
         "peony.pss: the output would replace its own record",
         ""},
        {"pack an archive into itself",
         {"pack", "@plain.bas", "a=@plain.bas"},
         1,
         "@plain.bas: is the output archive itself",
         ""},
        {"import onto its picture",
         {"image", "import", "@picture.png", "@picture.png"},
         1,
         "the output would replace its input",
         ""},
        {"preview onto its record",
         {"fx", "preview", "@peony.pss", "-o", "@peony.pss"},
         1,
         "the output would replace an input",
         ""},
        // An output the command cannot make: the file is named once.
        {"preview into a folder that is not there",
         {"fx", "preview", "@peony.pss", "-o", "@nofolder/x.png"},
         1,
         "pyrekit fx preview: @nofolder/x.png: cannot create",
         "@nofolder/x.png"},
        // An animation under another format's name.
        {"preview a WebP under a PNG name",
         {"fx", "preview", "@peony.pss", "--webp", "@anim.png", "-o", "@out.png"},
         2,
         "--webp: '@anim.png' is named like a PNG file, but the animation is WebP (give a name "
         "ending in .webp)",
         "@anim.png"},
        {"capture a WebP under a GIF name",
         {"capture", archive, "--seconds", "0.1", "--webp", "@anim.GIF"},
         2,
         "pyrekit capture: --webp: '@anim.GIF' is named like a GIF file",
         "@anim.GIF"},
        // Outputs an author would lose.
        {"build a folder without -o",
         {"content", "build", "@shots"},
         2,
         "pyrekit content build: @shots is a folder: give the archive with -o OUT.bas",
         ""},
        {"capture only an effect the show does not load",
         {"capture", "@capitals.bas", "--only", "peony_red", "--seconds", "1", "-o", "@frames"},
         1,
         "--only: the show does not load 'PEONY_RED.PSS': it loads effects only from names "
         "ending in '.pss', in lower case (name it 'PEONY_RED.pss')",
         "@frames"},
        {"capture over earlier frames",
         {"capture", archive, "--seconds", "0.1", "-o", "@shots"},
         1,
         "@shots: already holds frames of a capture",
         ""},
        // A renderer the show does not have.
        {"capture with an unknown renderer",
         {"capture", archive, "--seconds", "1", "--renderer", "vulkan", "-o", "@x"},
         2,
         "pyrekit capture: --renderer: 'vulkan' is none of auto, cpu and gl",
         "@x"},
        {"preview with an unknown renderer",
         {"fx", "preview", "@peony.pss", "--renderer", "GL", "-o", "@out.png"},
         2,
         "pyrekit fx preview: --renderer: 'GL' is none of auto, cpu and gl",
         "@out.png"},
        // Numbers out of range name the range.
        {"fps above its range",
         {"capture", archive, "--seconds", "1", "--fps", "241", "-o", "@x"},
         2,
         "pyrekit capture: --fps: 241 is above 240",
         "@x"},
        {"fps at zero",
         {"capture", archive, "--seconds=1", "--fps=0", "-o", "@x"},
         2,
         "--fps: 0 is not above 0",
         "@x"},
        {"ticks below zero",
         {"fx", "simulate", "@peony.pss", "--ticks=-1"},
         2,
         "pyrekit fx simulate: --ticks: -1 is below 0",
         ""},
        {"level above nine",
         {"pack", "@out.bas", "--level", "10", "a=@one.txt"},
         2,
         "--level: 10 is above 9",
         "@out.bas"},
    };
    // Replaces each "@name" by its scratch path, the name running up to a ':' or a space or the
    // end. "@picture.png:x" takes "picture.png" and keeps ":x" behind the path. In "'@anim.png' is
    // named" the closing quote is taken as part of the name and comes out again after the path.
    // Each search starts at the front, which relies on a scratch path without '@'.
    auto expand = [&](std::string text) {
        for (std::size_t at; (at = text.find('@')) != std::string::npos;) {
            std::size_t end = at + 1;
            while (end < text.size() && text[end] != ':' && text[end] != ' ')
                ++end;
            text = text.substr(0, at) + P(text.substr(at + 1, end - at - 1)) + text.substr(end);
        }
        return text;
    };
    // Content of the files that rows try to write to, by adding to an archive or naming an input
    // as output, taken before the first command runs. A refused command must leave them byte for
    // byte the same.
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const char* name : {"peony.fx", "plain.bas", "effects.bas"})
        inputs.emplace_back(name, ReadText(P(name)));
    for (const WrongCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args;
        // In a NAME=FILE argument only the part after '=' is expanded: "a=@one.txt" keeps "a=" and
        // gets the path of one.txt. Options such as "--seconds=1" start with '-' and go through
        // expand whole, which leaves them unchanged as they hold no '@'.
        for (const std::string& a : c.args)
            args.push_back(a.find('=') != std::string::npos && a[0] != '-'
                               ? a.substr(0, a.find('=') + 1) + expand(a.substr(a.find('=') + 1))
                               : expand(a));
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(expand(c.says)), std::string::npos) << r.err;
        // With position 0, rfind can match only at the very start, so this tests for a prefix.
        // Only the first word of the command is compared; rows that care about "fx preview" or the
        // like have it in their own text.
        EXPECT_EQ(r.err.rfind("pyrekit " + c.args[0], 0), 0u) << r.err;
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        // Catches a path put in front of a message that already begins with it, which would read
        // "FILE: FILE: problem".
        for (const std::string& a : args)
            EXPECT_EQ(r.err.find(a + ": " + a + ":"), std::string::npos)
                << "named twice: " << r.err;
        // An empty name means the row has no output to look for, often because its target is an
        // input that has to stay.
        if (!c.neverWritten.empty()) {
            EXPECT_FALSE(fs::exists(expand(c.neverWritten)));
        }
    }
    // The inputs are as they were.
    for (const auto& [name, before] : inputs)
        EXPECT_EQ(ReadText(P(name)), before) << name;
    // peony.pss is the target of several refused commands; a source, picture or archive written
    // over it would hardly keep the exact size of a record.
    EXPECT_EQ(ReadBytes(P("peony.pss")).size(), pyrelume::EffectSettingsSize);
    EXPECT_EQ(ReadText(P("shots/frame-00001.png")), "an earlier frame");
}

// With --force a record that does not fit its kind or name is stored with a warning; a
// secure record is always stored with the warning that the show cannot read it.
TEST_F(WrongInputTest, MismatchesAndSecureRecordsAreWarnedAbout) {
    // The arguments here follow "pack warned.bas --force". The same mismatches without --force are
    // errors in the table above, so the pair shows that the flag changes the outcome and not the
    // diagnosis.
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* warning;
    } cases[] = {
        {"source as record", {"a.pss=" + P("peony.fx")}, "as 'a.pss': "},
        {"text as picture",
         {"--type", "1", "a.image=" + P("one.txt")},
         "picture record does not decode"},
        {"picture of the wrong type",
         {"a.image=" + P("one.txt")},
         "of type 0 (pictures are type 1"},
        {"secure", {"--secure", "k", "a.bin=" + P("one.txt")}, "the show sets no key"},
        {"an effect under a name without .pss",
         {"glitter2=" + P("peony.pss")},
         "as 'glitter2': the show will not load this effect: it loads effects only from "
         "names ending in '.pss', in lower case (name it 'glitter2.pss')"},
        {"an effect under a capital .PSS",
         {"GLITTER.PSS=" + P("peony.pss")},
         "as 'GLITTER.PSS': the show will not load this effect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"pack", P("warned.bas"), "--force"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Checked apart from the text itself, because an error would carry much the same words;
        // the status of 0 and this marker make it a warning.
        EXPECT_NE(r.err.find(": warning: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
    // add replaces a record whose name matches without regard to case and takes the
    // new spelling: it says so, and what the show makes of the new name.
    const struct {
        const char* name;
        // Needed for PEONY_RED.PSS, since the show would not load the result and add otherwise
        // refuses. Peony_Red.pss still ends in lower-case .pss, so add accepts it without the flag
        // and only reports the new spelling.
        bool force;
        const char* says;
    } renames[] = {
        {"PEONY_RED.PSS", true,
         "as 'PEONY_RED.PSS': replaces 'peony_red.pss' and renames it, and the "
         "show will not load it under the new name (to replace it, name it "
         "'peony_red.pss')"},
        {"Peony_Red.pss", false,
         "as 'Peony_Red.pss': replaces 'peony_red.pss' and renames it (names "
         "match without regard to case)"},
    };
    for (const auto& c : renames) {
        SCOPED_TRACE(c.name);
        // Each round needs the original spelling back: after the first one the archive holds
        // PEONY_RED.PSS, and the next message would name that instead of peony_red.pss. Without
        // overwrite_existing, copy_file throws on the second round because the file is there.
        fs::copy_file(DefaultArchive(), P("renamed.bas"), fs::copy_options::overwrite_existing);
        std::vector<std::string> args = {"add", P("renamed.bas"),
                                         std::string(c.name) + "=" + P("peony.pss")};
        if (c.force) args.push_back("--force");
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    }
    // The counterpart to the warnings: a good effect under a loadable name must print nothing on
    // stderr.
    const RunResult quiet = Run({"pack", P("quiet.bas"), "b.pss=" + P("peony.pss")});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
    // Both names kept when asked for.
    const RunResult both = Run(
        {"pack", P("both.bas"), "--allow-duplicates", "a=" + P("one.txt"), "A=" + P("one.txt")});
    // "a" and "A" count as the same name, so without --allow-duplicates this pack would end with
    // the "repeats an earlier name" error.
    EXPECT_EQ(both.status, 0) << both.err;
}

// verify checks what the show will make of each record, not just its storage.
TEST_F(WrongInputTest, VerifyChecksContentByKind) {
    // The default archive must pass first; otherwise the failures below could come from verify
    // rejecting good records.
    EXPECT_EQ(Run({"verify", DefaultArchive()}).status, 0);

    // Valid life and middle time, so that SpeedMax is the one value verify has to object to.
    pyrelume::EffectSettings far;
    far.LifeMin = far.LifeMax = 1;
    far.MiddleTime = 0.5f;
    far.SpeedMax = 1e6f;
    const pyrelume::EffectSettingsBytes bytes = pyrelume::EncodeEffectSettings(far);
    WriteText(P("far.pss"), std::string(bytes.begin(), bytes.end()));
    // Starts from far but brings the speed back to 10, which leaves the pattern range 2 to 900 as
    // the only complaint. That one can be judged only against a sprite sheet, hence
    // particles.image in the same archive.
    pyrelume::EffectSettings late = far;
    late.SpeedMax = 10;
    late.FirstPattern = 2;
    late.LastPattern = 900;
    const pyrelume::EffectSettingsBytes lateBytes = pyrelume::EncodeEffectSettings(late);
    WriteText(P("late.pss"), std::string(lateBytes.begin(), lateBytes.end()));
    ASSERT_EQ(
        Run({"extract", DefaultArchive() + ":particles.image", "-o", P("sheet.image")}).status, 0);
    // WAV data begins with "RIFF"; this differs in the fourth letter, so a check of the first
    // bytes has to read all four.
    WriteText(P("noise.wav"), "RIFX not a wave");
    // The order of the arguments fixes the record numbers expected below: the sheet is 0,
    // source.pss 1, far.pss 2, late.pss 3, noise.wav 4 and fine.pss 5. Put new records at the end
    // or renumber the table. --force is needed because pack would refuse the mismatched ones.
    const RunResult packed = Run(
        {"pack", P("mixed.bas"), "--force", "--type", "1", "particles.image=" + P("sheet.image"),
         "--type", "0", "source.pss=" + P("peony.fx"), "far.pss=" + P("far.pss"),
         "late.pss=" + P("late.pss"), "noise.wav=" + P("noise.wav"), "fine.pss=" + P("peony.pss")});
    ASSERT_EQ(packed.status, 0) << packed.err;

    const RunResult r = Run({"verify", P("mixed.bas")});
    EXPECT_EQ(r.status, 1);
    const struct {
        const char* record;
        const char* reason;
    } expected[] = {
        {"record 1 'source.pss'", "bytes; an effect record has 136 (is this a source?"},
        {"record 2 'far.pss'", "SpeedMax: 1000000 is out of range"},
        {"record 3 'late.pss'", "uses pattern 900 but the sprite sheet has"},
        {"record 4 'noise.wav'", "does not start like WAV data"},
    };
    for (const auto& e : expected) {
        // The reason is searched for from the record's own entry onwards, so the same words in an
        // earlier entry cannot satisfy it.
        const std::size_t at = r.out.find(e.record);
        ASSERT_NE(at, std::string::npos) << e.record << "\n" << r.out;
        EXPECT_NE(r.out.find(e.reason, at), std::string::npos) << r.out;
    }
    // The sheet and fine.pss are the two good records of the six; a good effect must not be listed
    // among the problems.
    EXPECT_EQ(r.out.find("'fine.pss'"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("4 of 6 records failed"), std::string::npos) << r.err;
    // The same archive passes when only storage is checked, which shows that the four failures are
    // about content and that --force stored the records intact.
    EXPECT_EQ(Run({"verify", P("mixed.bas"), "--storage-only"}).status, 0);
}

// An effect whose values overflow: the ticks before are printed, the first tick with a
// value that is no longer a number is not, and the run fails.
TEST_F(WrongInputTest, ADivergingEffectStopsBeforeItsFirstNonFiniteTick) {
    // 3e38 is still a finite float, the largest being about 3.4e38, so the record itself holds
    // only valid numbers and the overflow arises while the ticks run. The life of 5 keeps
    // particles from dying before it shows.
    pyrelume::EffectSettings wild;
    wild.Effect = 0x000104;
    wild.EmitRate = 1000;
    wild.EmitDuration = 1;
    wild.LifeMin = wild.LifeMax = 5;
    wild.WeightMin = wild.WeightMax = 3e38f;
    wild.SizeStart = wild.SizeMiddle = wild.SizeEnd = 1;
    wild.MiddleTime = 0.5f;
    const pyrelume::EffectSettingsBytes bytes = pyrelume::EncodeEffectSettings(wild);
    WriteText(P("wild.pss"), std::string(bytes.begin(), bytes.end()));
    const RunResult r = Run({"fx", "simulate", P("wild.pss"), "--ticks", "20"});
    EXPECT_EQ(r.status, 1);
    // Of the 20 ticks asked for, the run must stop at tick 2 and name the particle, which pins the
    // check to the first bad tick and not to the end of the run.
    EXPECT_NE(r.err.find("wild.pss: tick 2: particle 0 has a value that is not a finite number"),
              std::string::npos)
        << r.err;
    // Output lines start with the tick and then the particle. The leading newline ties the match
    // to the start of a line, so "\n1,0," cannot be found inside a line for tick 11, and the comma
    // in "\n2," keeps it from matching tick 20.
    EXPECT_NE(r.out.find("\n1,0,"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\n2,"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("inf"), std::string::npos);
}

} // namespace
