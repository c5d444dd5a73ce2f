// The effect source compiler, run as the built tool: `pyrekit fx compile` turns
// `Field = value` lines into the 136-byte record, rejects what the show could not use
// with the file, line and field, and `fx decompile` gives a source that compiles back
// to the same record.
#include "ContentTestSupport.h"

#include "particles/EffectSettings.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <sstream>

namespace {

using namespace content_test;
using pyrelume::EffectSettings;

// Three lines every test source starts with: the fields that have no valid zero.
const std::string Base = "LifeMin = 1\nLifeMax = 2\nMiddleTime = 0.5\n";

// What the compiler said, without the look's warning that a source of only a few fields
// (its colours all zero) shows no light, which is true of nearly every source here.
std::string CompilerSays(const std::string& err) {
    std::istringstream lines(err);
    std::string said;
    for (std::string line; std::getline(lines, line);)
        if (!line.ends_with(": the burst shows no light at all")) said += line + "\n";
    return said;
}

// Each test gets its own fixture object and so its own scratch directory. Within a test every
// Compile call reuses the names in.fx and out.pss, so a case sees what the previous one left there
// unless it is cleared first.
class FxCompileTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a missing tool shows up as one
    // clear message and not as a string of failed compiles.
    void SetUp() override {
        ASSERT_TRUE(scratch.Ok());
        ASSERT_TRUE(fs::exists(Pyrekit())) << "pyrekit not built at " << Pyrekit();
    }

    // Compiles source; on success fills settings from the written record.
    RunResult Compile(const std::string& source, EffectSettings* settings = nullptr) {
        WriteText(scratch.P("in.fx"), source);
        std::error_code ignored;
        // Clears the previous case's output, so a later check that out.pss is absent speaks for
        // this run alone. The error_code overload keeps the call from throwing.
        fs::remove(scratch.P("out.pss"), ignored);
        RunResult r = scratch.Run({"fx", "compile", scratch.P("in.fx"), scratch.P("out.pss")});
        // When the compile fails, settings is left as the caller passed it, so callers check the
        // status before they look at any field.
        if (r.status == 0 && settings != nullptr) {
            const std::vector<std::uint8_t> bytes = ReadBytes(scratch.P("out.pss"));
            // The ASSERT macros return without a value and do not compile in a function that
            // returns RunResult, so a wrong size is recorded as a non-fatal failure.
            EXPECT_EQ(bytes.size(), pyrelume::EffectSettingsSize);
            *settings = pyrelume::DecodeEffectSettings(bytes);
        }
        return r;
    }

    ScratchDir scratch;
};

struct GoodLine {
    const char* line;
    // Gets the settings decoded from the written record, so a case covers the parser, the record
    // layout and the decoder together.
    std::function<bool(const EffectSettings&)> holds;
};

TEST_F(FxCompileTest, AcceptsEachValueForm) {
    constexpr float Pi = std::numbers::pi_v<float>;
    const GoodLine cases[] = {
        {"EmitRate = 250", [](auto& s) { return s.EmitRate == 250; }},
        {"EmitRate = 0x10", [](auto& s) { return s.EmitRate == 16; }},
        {"EmitRate = +7", [](auto& s) { return s.EmitRate == 7; }},
        {"LastPattern = -1", [](auto& s) { return s.LastPattern == -1; }},
        {"  LastPattern=3  ", [](auto& s) { return s.LastPattern == 3; }},
        {"SpeedMin = -12.5", [](auto& s) { return s.SpeedMin == -12.5f; }},
        {"SizeStart = 1.5   # a comment after the value",
         [](auto& s) { return s.SizeStart == 1.5f; }},
        {"Spread = 360 deg", [](auto& s) { return s.Spread == float(2 * std::numbers::pi); }},
        {"Direction = 90deg", [](auto& s) { return std::abs(s.Direction - Pi / 2) < 1e-6f; }},
        {"Direction = -1.25 rad", [](auto& s) { return s.Direction == -1.25f; }},
        {"RotationEnd = 3.5", [](auto& s) { return s.RotationEnd == 3.5f; }},
        {"ColorStart = #FF8000", [](auto& s) { return s.ColorStart == 0xFF0080FFu; }},
        {"ColorEnd = #10203040", [](auto& s) { return s.ColorEnd == 0x40302010u; }},
        {"ColorMiddle = #aBcDeF00", [](auto& s) { return s.ColorMiddle == 0x00EFCDABu; }},
        {"AlignToMotion = yes", [](auto& s) { return s.AlignToMotion == 1; }},
        {"AlignToMotion = TRUE", [](auto& s) { return s.AlignToMotion == 1; }},
        {"ReverseDrawOrder = 1", [](auto& s) { return s.ReverseDrawOrder == 1; }},
        {"ReverseDrawOrder = off", [](auto& s) { return s.ReverseDrawOrder == 0; }},
        {"Effect = Add", [](auto& s) { return s.Effect == 0x000104u; }},
        {"Effect = alphablend", [](auto& s) { return s.Effect == 1284u; }},
        {"Effect = Add2x", [](auto& s) { return s.Effect == 0x7FFFFFF0u; }},
        {"Effect = 0x7FFFFFF6", [](auto& s) { return s.Effect == 0x7FFFFFF6u; }},
        {"Effect = 0x00040A0A", [](auto& s) { return s.Effect == 0x00040A0Au; }},
        {"Effect = 1", [](auto& s) { return s.Effect == 1u; }},
    };
    for (const GoodLine& c : cases) {
        EffectSettings s;
        const RunResult r = Compile(Base + c.line + "\n", &s);
        ASSERT_EQ(r.status, 0) << c.line << ": " << r.err;
        EXPECT_EQ(CompilerSays(r.err), "") << c.line;
        EXPECT_TRUE(c.holds(s)) << c.line;
    }
}

TEST_F(FxCompileTest, FieldsLeftOutAreZeroAndCommentsAndBlankLinesAreIgnored) {
    EffectSettings s;
    // Mixes line endings on purpose. The carriage return must neither turn the empty line into a
    // bad one nor become part of the value 5.
    const RunResult r =
        Compile("# A comment line\n\n   # indented comment\n" + Base + "\r\nEmitRate = 5\r\n", &s);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.EmitRate, 5);
    EXPECT_EQ(s.LifeMin, 1.0f);
    EXPECT_EQ(s.MiddleTime, 0.5f);
    // SpeedMax, ColorStart and Effect do not occur in the source, so these three checks cover the
    // zero default for a float, a colour and an effect.
    EXPECT_EQ(s.SpeedMax, 0.0f);
    EXPECT_EQ(s.ColorStart, 0u);
    EXPECT_EQ(s.Effect, 0u);
    // Reserved bytes are always zero.
    const pyrelume::EffectSettingsBytes bytes = pyrelume::EncodeEffectSettings(s);
    // Three gaps in the layout: 8 to 11, 41 to 43, and 133 to 135, which are the last bytes of the
    // 136-byte record.
    for (std::size_t offset : {8u, 9u, 10u, 11u, 41u, 42u, 43u, 133u, 134u, 135u})
        EXPECT_EQ(bytes[offset], 0) << offset;
}

struct BadLine {
    const char* line;
    const char* expected; // part of the one line on stderr, after "FILE:4: "
};

TEST_F(FxCompileTest, RejectsBadLinesNamingFileLineAndField) {
    const BadLine cases[] = {
        {"Sped = 3", "unknown field 'Sped'"},
        {"emitrate = 3", "unknown field 'emitrate'"},
        {"Reserved8 = 1", "unknown field 'Reserved8'"},
        {"EmitRate 3", "expected 'Field = value'"},
        {"EmitRate =", "EmitRate: missing value"},
        {"EmitRate = 2.5", "EmitRate: '2.5' is not a whole number"},
        {"EmitRate = -1", "EmitRate: -1 is out of range"},
        {"EmitRate = 0x1FFFFFFFF", "EmitRate: '0x1FFFFFFFF' is not a whole number"},
        {"FirstPattern = 5000", "FirstPattern: 5000 is out of range"},
        {"SpeedMax = 1e9", "SpeedMax: 1e9 is out of range"},
        {"SpeedMax = nan", "SpeedMax: 'nan' is not a number"},
        {"SpeedMax = inf", "SpeedMax: 'inf' is not a number"},
        {"SpeedMax = 12px", "SpeedMax: '12px' is not a number"},
        {"Spread = 400 deg", "Spread: 400 deg is out of range"},
        {"Spread = -0.1", "Spread: -0.1 is out of range"},
        {"Direction = 10 grad", "Direction: '10 grad' is not a number"},
        {"SizeVariation = 1.5", "SizeVariation: 1.5 is out of range"},
        {"SizeStart = -0.5", "SizeStart: -0.5 is out of range"},
        {"ColorStart = FF8000", "ColorStart: 'FF8000' is not a colour"},
        {"ColorStart = #FF80", "ColorStart: '#FF80' is not a colour"},
        {"ColorStart = #GG8000", "ColorStart: '#GG8000' is not a colour"},
        {"AlignToMotion = maybe", "AlignToMotion: 'maybe' is not a flag"},
        {"Effect = Glow", "Effect: 'Glow' is neither an effect name"},
        {"Effect = 0x7FFFFFF5", "Effect: 0x7FFFFFF5 is not a draw effect"},
        {"Effect = 0x01000104", "Effect: 0x01000104 is not a draw effect"},
        {"Effect = 0x00000B04", "Effect: 0x00000B04 is not a draw effect"},
        {"Effect = 0x00050104", "Effect: 0x00050104 is not a draw effect"},
        {"LifeMin = 3", "LifeMin: set twice (first on line 1)"},
        {"EmitDuration = -1", "EmitDuration: -1 is out of range"},
    };
    for (const BadLine& c : cases) {
        const RunResult r = Compile(Base + c.line + "\n");
        EXPECT_EQ(r.status, 1) << c.line;
        // Base ends after three lines, so the line under test is always the fourth. Adding a line
        // to Base means changing this number and the line numbers expected elsewhere in these
        // tests.
        const std::string where = scratch.P("in.fx") + ":4: ";
        EXPECT_NE(r.err.find(where + c.expected), std::string::npos)
            << c.line << "\n  got: " << r.err;
        // Holds because Compile removed any earlier out.pss: a rejected source must not create an
        // output at all.
        EXPECT_FALSE(fs::exists(scratch.P("out.pss"))) << c.line;
    }
}

TEST_F(FxCompileTest, RequiresTheFieldsThatCannotBeZero) {
    // A field that is absent has no line to point at, so the message goes straight from the file
    // name to the field. That is why these expected texts begin with the colon.
    const struct {
        const char* source;
        const char* expected;
    } cases[] = {
        {"LifeMin = 1\nLifeMax = 2\n", ": MiddleTime: missing; needs a value in 0.01 .. 1"},
        {"LifeMax = 2\nMiddleTime = 0.5\n", ": LifeMin: missing"},
        {"", ": LifeMin: missing"},
    };
    for (const auto& c : cases) {
        const RunResult r = Compile(c.source);
        EXPECT_EQ(r.status, 1) << c.source;
        EXPECT_NE(r.err.find(scratch.P("in.fx") + c.expected), std::string::npos) << r.err;
    }
}

TEST_F(FxCompileTest, AFailedCompileLeavesAnExistingOutputAlone) {
    WriteText(scratch.P("out.pss"), "keep");
    WriteText(scratch.P("in.fx"), Base + "Bogus = 1\n");
    // Runs the tool directly, since Compile would delete out.pss first and the file to be
    // preserved would be gone.
    const RunResult r = scratch.Run({"fx", "compile", scratch.P("in.fx"), scratch.P("out.pss")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadText(scratch.P("out.pss")), "keep");
}

// Without an output the record goes beside its source, as fx preview puts its picture.
TEST_F(FxCompileTest, WithoutAnOutputTheRecordGoesBesideItsSource) {
    fs::create_directories(scratch.P("effects"));
    WriteText(scratch.P("effects/glow.fx"), Base);
    const RunResult r = scratch.Run({"fx", "compile", scratch.P("effects/glow.fx")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(scratch.P("effects/glow.pss")).size(), pyrelume::EffectSettingsSize);
    EXPECT_NE(r.out.find(scratch.P("effects/glow.pss")), std::string::npos) << r.out;
}

TEST_F(FxCompileTest, CommandLineErrors) {
    RunResult r = scratch.Run({"fx", "compile", scratch.P("missing.fx"), scratch.P("out.pss")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(scratch.P("missing.fx") + ": "), std::string::npos) << r.err;

    r = scratch.Run({"fx", "compile", scratch.P("a.fx"), scratch.P("b.pss"), scratch.P("c.pss")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("pyrekit fx compile: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("'pyrekit fx compile --help'"), std::string::npos) << r.err;

    r = scratch.Run({"fx", "compile", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: pyrekit fx compile"), std::string::npos);

    WriteText(scratch.P("short.pss"), std::string(100, '\0'));
    r = scratch.Run({"fx", "decompile", scratch.P("short.pss")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(scratch.P("short.pss") + ": 100 bytes"), std::string::npos) << r.err;
}

// Every shipped effect: source -> record -> source -> the same record.
TEST_F(FxCompileTest, DecompiledSourcesCompileBackToTheSameRecord) {
    int effects = 0;
    for (const auto& entry : fs::directory_iterator(ContentSourceDir() + "/effects")) {
        if (entry.path().extension() != ".fx") continue;
        ++effects;
        const std::string name = entry.path().filename().string();
        RunResult r = scratch.Run({"fx", "compile", entry.path().string(), scratch.P("a.pss")});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        r = scratch.Run({"fx", "decompile", scratch.P("a.pss"), scratch.P("b.fx")});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        r = scratch.Run({"fx", "compile", scratch.P("b.fx"), scratch.P("b.pss")});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        // Records are compared and not source texts, since comments and layout of the original
        // source have no place in the record.
        EXPECT_EQ(ReadBytes(scratch.P("a.pss")), ReadBytes(scratch.P("b.pss"))) << name;
    }
    // Without a minimum, a directory with no .fx files would let the loop pass without testing
    // anything.
    EXPECT_GE(effects, 10);
}

// Decompiling writes out-of-range values as they are, so any record can be inspected.
TEST_F(FxCompileTest, DecompileShowsEveryFieldOfAnyRecord) {
    EffectSettings s;
    s.EmitRate = -7;
    s.Effect = 0x7FFFFFF5u;
    // Stored with red in the low byte, so this reads as red 00, green 00, blue FF, alpha 80 and is
    // printed as #0000FF80.
    s.ColorStart = 0x80FF0000u;
    s.ReverseDrawOrder = 255;
    const pyrelume::EffectSettingsBytes bytes = pyrelume::EncodeEffectSettings(s);
    // Building the string from a range keeps the zero bytes inside the record.
    WriteText(scratch.P("odd.pss"), std::string(bytes.begin(), bytes.end()));
    const RunResult r = scratch.Run({"fx", "decompile", scratch.P("odd.pss")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Names are padded to 18 columns before the equals sign, and these checks include the padding,
    // so a change of column width breaks them.
    EXPECT_NE(r.out.find("EmitRate          = -7\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Effect            = 0x7FFFFFF5\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ColorStart        = #0000FF80\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ReverseDrawOrder  = true\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("MiddleTime        = 0\n"), std::string::npos) << r.out;
}

// Every effect of the default archive: decompiled, then compiled, gives its bytes back.
TEST_F(FxCompileTest, EveryEffectOfTheDefaultArchiveSurvivesDecompileAndCompile) {
    const std::string archive = std::string(PYRELUME_BUILD_DIR) + "/dist/Brightmoor.bas";
    const RunResult listed = scratch.Run({"list", archive});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::istringstream lines(listed.out);
    int effects = 0;
    for (std::string line; std::getline(lines, line);) {
        // Takes the second tab-separated column. With tabs at 1 and 10 the name is the 8
        // characters from position 2. If the second tab is absent, the length wraps to a huge
        // value and substr stops at the end of the line.
        const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
        const std::string name = line.substr(a + 1, b - a - 1);
        if (!name.ends_with(".pss")) continue;
        ++effects;
        SCOPED_TRACE(name);
        ASSERT_EQ(scratch.Run({"extract", archive + ":" + name, "-o", scratch.P("a.pss")}).status,
                  0);
        // Uses the -o form for the output, where the test over the shipped sources gives it as a
        // plain second argument, so both spellings are exercised.
        RunResult r = scratch.Run({"fx", "decompile", scratch.P("a.pss"), "-o", scratch.P("a.fx")});
        ASSERT_EQ(r.status, 0) << r.err;
        r = scratch.Run({"fx", "compile", scratch.P("a.fx"), "-o", scratch.P("b.pss")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadBytes(scratch.P("a.pss")), ReadBytes(scratch.P("b.pss")));
    }
    EXPECT_GT(effects, 0);
}

// Awkward floats and angles come back bit for bit, written as short decimals and
// angles in degrees, so a decompiled source is one to edit.
TEST_F(FxCompileTest, DecompiledNumbersAreShortAndExact) {
    const struct {
        const char* what;
        std::function<void(EffectSettings&)> set;
        // For the tiny angle and the negative winding just the start of the line is given; their
        // exactness rests on the byte comparison at the end of the loop.
        const char* line; // what decompile writes for it
    } cases[] = {
        {"a tenth", [](EffectSettings& s) { s.SizeVariation = 0.1f; }, "SizeVariation     = 0.1\n"},
        {"a third", [](EffectSettings& s) { s.ColorVariation = 1.0f / 3; },
         "ColorVariation    = 0.33333334\n"},
        {"a whole turn", [](EffectSettings& s) { s.Spread = float(2 * std::numbers::pi); },
         "Spread            = 360 deg\n"},
        {"a right angle", [](EffectSettings& s) { s.Direction = float(std::numbers::pi / 2); },
         "Direction         = 90 deg\n"},
        {"a tiny angle", [](EffectSettings& s) { s.RotationStart = 1e-7f; },
         "RotationStart     = "},
        {"a negative winding", [](EffectSettings& s) { s.RotationEnd = -123.456f; },
         "RotationEnd       = "},
        {"a large speed", [](EffectSettings& s) { s.SpeedMax = 3999.9998f; },
         "SpeedMax          = 3999.9998\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EffectSettings s;
        s.LifeMin = s.LifeMax = 1;
        s.MiddleTime = 0.5f;
        c.set(s);
        const pyrelume::EffectSettingsBytes bytes = pyrelume::EncodeEffectSettings(s);
        WriteText(scratch.P("in.pss"), std::string(bytes.begin(), bytes.end()));
        RunResult r =
            scratch.Run({"fx", "decompile", scratch.P("in.pss"), "-o", scratch.P("in.fx")});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = ReadText(scratch.P("in.fx"));
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        r = scratch.Run({"fx", "compile", scratch.P("in.fx"), "-o", scratch.P("out.pss")});
        ASSERT_EQ(r.status, 0) << r.err;
        // Compares raw bytes, which is stricter than comparing floats: 0 and -0 are equal as
        // floats but differ here.
        EXPECT_EQ(ReadText(scratch.P("out.pss")), std::string(bytes.begin(), bytes.end()));
    }
}

// What an author gets told about a source that is nearly right.
TEST_F(FxCompileTest, NearlyRightSourcesGetAHint) {
    const struct {
        const char* what;
        std::string source;
        int status;
        const char* says;
    } cases[] = {
        {"a misspelt field", Base + "SpeedMaks = 4\n", 1,
         "unknown field 'SpeedMaks'; did you mean SpeedMax?"},
        {"a field in the wrong case", Base + "spread = 1\n", 1, "did you mean Spread?"},
        {"a long word for the field's short one", Base + "SpeedMaximum = 4\n", 1,
         "unknown field 'SpeedMaximum'; did you mean SpeedMax?"},
        {"a long word in another case", Base + "colourstart = #FFFFFF\n", 1,
         "unknown field 'colourstart'; did you mean ColorStart?"},
        {"an angle out of range, in degrees", Base + "Spread = 7\n", 1,
         "Spread: 7 is out of range (0 .. 360 deg)"},
        {"a first pattern alone", Base + "FirstPattern = 3\n", 0,
         "in.fx:4: warning: FirstPattern: 3 without LastPattern: the sprite animates "
         "backwards from pattern 3 to 0; give LastPattern = -1 for no animation"},
        {"both patterns, backwards on purpose", Base + "FirstPattern = 3\nLastPattern = 0\n", 0,
         ""},
        {"a first pattern that stays", Base + "FirstPattern = 3\nLastPattern = -1\n", 0, ""},
        {"a first pattern animating forwards", Base + "FirstPattern = 3\nLastPattern = 9\n", 0, ""},
        {"degrees without the unit", Base + "Spread = 360\n", 1, "did you mean '360 deg'?"},
        {"a byte-order mark", "\xEF\xBB\xBF" + Base, 0, ""},
        {"a minimum above its maximum", Base + "SpeedMin = 50\nSpeedMax = 10\n", 0,
         "in.fx:4: warning: SpeedMin: 50 exceeds SpeedMax 10"},
        {"a life the wrong way round", "LifeMin = 3\nLifeMax = 2\nMiddleTime = 0.5\n", 0,
         "LifeMin: 3 exceeds LifeMax 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = Compile(c.source);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (*c.says == 0) {
            EXPECT_EQ(CompilerSays(r.err), "");
        }
    }
}

// `fx fields` lists every field the compiler takes, with its range and default.
TEST_F(FxCompileTest, FieldsListsEveryField) {
    const RunResult r = scratch.Run({"fx", "fields"});
    ASSERT_EQ(r.status, 0) << r.err;
    EffectSettings s;
    const pyrelume::EffectSettingsBytes bytes = pyrelume::EncodeEffectSettings(s);
    WriteText(scratch.P("zero.pss"), std::string(bytes.begin(), bytes.end()));
    const RunResult all = scratch.Run({"fx", "decompile", scratch.P("zero.pss")});
    std::istringstream lines(all.out);
    int fields = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(0, line.find(' '));
        ++fields;
        // The newline before and the space after make this match a whole name at the start of a
        // line, not part of a longer name.
        EXPECT_NE(r.out.find("\n" + name + " "), std::string::npos) << name;
    }
    EXPECT_EQ(fields, 33);
    EXPECT_NE(r.out.find("MiddleTime         fraction of life"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LifeMin            s                0.02 .. 30               required"),
              std::string::npos)
        << r.out;
    const RunResult md = scratch.Run({"fx", "fields", "--markdown"});
    EXPECT_NE(md.out.find("| `Spread` | rad, or deg | 0 .. 360 deg | 0 |"), std::string::npos)
        << md.out;
    // The authors' guide carries the same table.
    EXPECT_NE(ReadText(ContentSourceDir() + "/README.md").find(md.out), std::string::npos)
        << "content/README.md: the fields table differs from 'pyrekit fx fields --markdown'";
}

} // namespace
