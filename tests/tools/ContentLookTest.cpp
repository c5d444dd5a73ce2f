// The content build's look measures, run as the built tool: every effect's burst is
// measured (how filled, how wide, how long it lasts, how it droops, swirls and sparkles,
// whether its heart washes out to a flat white patch), the measures tell apart the
// shapes they name, and the build warns about two effects that look alike, a burst that
// clips and one that shows nothing. The default content passes without a warning.
#include "ContentTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace content_test;

struct Look {
    double fill = -1, radius = -1, stars = -1, peak = -1, lasts = -1, droop = -1, swirl = -1,
           sparkle = -1;
    int clip = -1;
};

// The measures the build printed for record `name` (the line after its summary line).
bool FindLook(const std::string& out, const std::string& name, Look& look) {
    const std::size_t at = out.find("  " + name + " ");
    if (at == std::string::npos) return false;
    const std::size_t line = out.find('\n', at);
    if (line == std::string::npos) return false;
    const std::size_t fill = out.find("fill ", line);
    if (fill == std::string::npos) return false;
    return std::sscanf(out.c_str() + fill,
                       "fill %lf, radius %lf px, stars %lf px, peak %lf s, lasts %lf s, droop %lf, "
                       "swirl %lf, sparkle %lf, clip %d px",
                       &look.fill, &look.radius, &look.stars, &look.peak, &look.lasts, &look.droop,
                       &look.swirl, &look.sparkle, &look.clip) == 9;
}

// A plain burst: 200 small sparks at 60..160 px/s, two seconds, fading in and out.
// Each case below changes a few fields of it.
const std::map<std::string, std::string> BaseFields = {
    {"Effect", "Add"},
    {"FirstPattern", "24"},
    {"LastPattern", "-1"},
    {"EmitRate", "10000"},
    {"EmitDuration", "0.03"},
    {"LifeMin", "1.8"},
    {"LifeMax", "2.2"},
    {"Spread", "360 deg"},
    {"SpeedMin", "60"},
    {"SpeedMax", "160"},
    {"WeightMin", "2"},
    {"WeightMax", "2"},
    {"RadialAccelMin", "-4"},
    {"RadialAccelMax", "-4"},
    {"SizeStart", "0.1"},
    {"SizeMiddle", "0.45"},
    {"SizeEnd", "0.3"},
    {"ColorStart", "#FF806004"},
    {"ColorMiddle", "#FF6040FF"},
    {"ColorEnd", "#C0300000"},
    {"MiddleTime", "0.25"},
};

std::string Source(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> fields = BaseFields;
    for (const auto& [field, value] : changes)
        fields[field] = value;
    std::string text;
    for (const auto& [field, value] : fields)
        text += field + " = " + value + "\n";
    return text;
}

void WriteEffect(const ScratchDir& dir, const std::string& name,
                 const std::map<std::string, std::string>& changes) {
    WriteText(dir.P("effects/" + name + ".fx"), Source(changes));
}

RunResult Build(const ScratchDir& dir) {
    return dir.Run({"content", "build", dir.P(""), "-o", dir.P("out.bas")});
}

bool Mentions(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ContentLook, TheDefaultEffectsAllDifferAndNoBurstClips) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const RunResult r = dir.Run({"content", "build", ContentSourceDir(), "-o", dir.P("out.bas")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Mentions(r.err, "look nearly the same")) << r.err;
    EXPECT_FALSE(Mentions(r.err, "clips")) << r.err;
    EXPECT_FALSE(Mentions(r.err, "no light")) << r.err;
    // Every effect is measured and shows a burst that lasts.
    for (const fs::directory_entry& e : fs::directory_iterator(ContentSourceDir() + "/effects")) {
        Look look;
        const std::string name = e.path().stem().string() + ".pss";
        ASSERT_TRUE(FindLook(r.out, name, look)) << name << "\n" << r.out;
        EXPECT_GT(look.lasts, 1.0) << name;
        EXPECT_GT(look.radius, 20) << name;
        EXPECT_LE(look.clip, 12) << name;
    }
}

// Compiled and previewed on its own, as its author does, each default effect passes as
// well: alone, and set against the other effects of the default archive (not against
// its own record there).
TEST(ContentLook, EachDefaultEffectCompilesAndPreviewsWithoutALookWarning) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    for (const fs::directory_entry& e : fs::directory_iterator(ContentSourceDir() + "/effects")) {
        SCOPED_TRACE(e.path());
        const RunResult compiled =
            dir.Run({"fx", "compile", e.path().string(), "-o", dir.P("out.pss")});
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        EXPECT_EQ(compiled.err, "");
        const RunResult preview =
            dir.Run({"fx", "preview", e.path().string(), "--ticks", "0", "-o", dir.P("out.png")});
        EXPECT_EQ(preview.status, 0) << preview.err;
        EXPECT_EQ(preview.err, "");
    }
}

// A copy of an effect in other colours is the same firework to a viewer, and a burst
// that starts as hundreds of full-size white sprites on one point is a flat white disc.
TEST(ContentLook, WarnsAboutACloneAClippingBurstAndADarkOne) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    fs::create_directory(dir.P("effects"));
    fs::copy_file(ContentSourceDir() + "/effects/peony_red.fx", dir.P("effects/peony_red.fx"));
    std::string clone = ReadText(dir.P("effects/peony_red.fx"));
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"#FF3020FF", "#3060FFFF"},
                                   {"#E0180000", "#1030E000"}}) {
        const std::size_t at = clone.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        clone.replace(at, from.size(), to);
    }
    WriteText(dir.P("effects/peony_blue.fx"), clone);
    WriteEffect(dir, "whiteout",
                {{"FirstPattern", "1"},
                 {"EmitRate", "25000"},
                 {"SizeStart", "1"},
                 {"SizeMiddle", "1"},
                 {"ColorStart", "#FFFFFFFF"},
                 {"ColorMiddle", "#FFFFFFFF"}});
    WriteEffect(dir, "unlit",
                {{"ColorStart", "#FFFFFF00"},
                 {"ColorMiddle", "#FFFFFF00"},
                 {"ColorEnd", "#FFFFFF00"},
                 {"SpeedMin", "300"}});

    const RunResult r = Build(dir);
    // Warnings do not fail the build.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.P("out.bas")));
    EXPECT_TRUE(Mentions(r.err, "warning: peony_blue.pss and peony_red.pss look nearly the same"))
        << r.err;
    EXPECT_TRUE(Mentions(r.err, "warning: whiteout.pss: the burst clips to a flat patch of"))
        << r.err;
    EXPECT_TRUE(Mentions(r.err, "warning: unlit.pss: the burst shows no light at all")) << r.err;
    // The measures behind the warnings.
    Look white, red;
    ASSERT_TRUE(FindLook(r.out, "whiteout.pss", white)) << r.out;
    ASSERT_TRUE(FindLook(r.out, "peony_red.pss", red)) << r.out;
    EXPECT_GT(white.clip, 12);
    EXPECT_LE(red.clip, 12);
    // Only those: the clone and the clipping burst are not confused with anything else.
    std::size_t warnings = 0;
    for (std::size_t at = r.err.find("warning:"); at != std::string::npos;
         at = r.err.find("warning:", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 3u) << r.err;
}

// The warnings a command printed, without its "pyrekit CMD: warning: " prefix.
std::vector<std::string> Warnings(const std::string& err, const std::string& command) {
    const std::string prefix = "pyrekit " + command + ": warning: ";
    std::vector<std::string> found;
    for (std::size_t at = err.find(prefix); at != std::string::npos; at = err.find(prefix, at)) {
        at += prefix.size();
        found.push_back(err.substr(at, err.find('\n', at) - at));
    }
    std::sort(found.begin(), found.end());
    return found;
}

// What the build said about record `record` as a command given the effect's file says
// it: the file in the record's place, first, and the archive's records as ARCHIVE:NAME.
std::vector<std::string> AsSaidOfTheFile(const std::vector<std::string>& build,
                                         const std::string& record, const std::string& file,
                                         const std::string& archive) {
    std::vector<std::string> said;
    const std::string alike = " look nearly the same (";
    for (const std::string& w : build) {
        if (w.starts_with(record + ": ")) {
            said.push_back(file + w.substr(record.size()));
            continue;
        }
        // "A and B look nearly the same (LOOK-A / LOOK-B)"
        const std::size_t and_ = w.find(" and "), same = w.find(alike), slash = w.find(" / ");
        if (and_ == std::string::npos || same == std::string::npos || slash == std::string::npos)
            continue;
        const std::string a = w.substr(0, and_), b = w.substr(and_ + 5, same - and_ - 5);
        const std::string lookA = w.substr(same + alike.size(), slash - same - alike.size());
        const std::string lookB = w.substr(slash + 3, w.size() - 1 - slash - 3);
        if (a == record)
            said.push_back(file + " and " + archive + ":" + b + alike + lookA + " / " + lookB +
                           ")");
        else if (b == record)
            said.push_back(file + " and " + archive + ":" + a + alike + lookB + " / " + lookA +
                           ")");
    }
    std::sort(said.begin(), said.end());
    return said;
}

// fx preview and fx compile of one effect say what the content build says of it: the
// same burst that clips or shows nothing, and fx preview the same effect of its
// picture's archive that it looks like (the archive's own record of the effect, an older
// version of it, is no other effect). fx compile checks the effect alone.
TEST(ContentLook, TheAuthoringCommandsSayWhatTheBuildSays) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    fs::create_directory(dir.P("effects"));
    const std::string red = ReadText(ContentSourceDir() + "/effects/peony_red.fx");
    WriteText(dir.P("effects/peony_red.fx"), red);
    std::string blue = red;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"#FF3020FF", "#3060FFFF"},
                                   {"#E0180000", "#1030E000"}}) {
        const std::size_t at = blue.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        blue.replace(at, from.size(), to);
    }
    WriteText(dir.P("effects/peony_blue.fx"), blue);
    WriteEffect(dir, "plain", {});
    WriteEffect(dir, "whiteout",
                {{"FirstPattern", "1"},
                 {"EmitRate", "25000"},
                 {"SizeStart", "1"},
                 {"SizeMiddle", "1"},
                 {"ColorStart", "#FFFFFFFF"},
                 {"ColorMiddle", "#FFFFFFFF"}});
    WriteEffect(dir, "unlit",
                {{"ColorStart", "#FFFFFF00"},
                 {"ColorMiddle", "#FFFFFF00"},
                 {"ColorEnd", "#FFFFFF00"},
                 {"SpeedMin", "300"}});
    const RunResult built = Build(dir);
    ASSERT_EQ(built.status, 0) << built.err;
    const std::vector<std::string> build = Warnings(built.err, "content build");
    ASSERT_EQ(build.size(), 3u) << built.err;

    for (const char* name : {"peony_red", "peony_blue", "plain", "whiteout", "unlit"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.P("effects/" + std::string(name) + ".fx");
        const std::string record = std::string(name) + ".pss";
        const RunResult preview =
            dir.Run({"fx", "preview", file, "--picture", dir.P("out.bas") + ":particles.image",
                     "--ticks", "1", "-o", dir.P("preview.png")});
        ASSERT_EQ(preview.status, 0) << preview.err;
        EXPECT_EQ(Warnings(preview.err, "fx preview"),
                  AsSaidOfTheFile(build, record, file, dir.P("out.bas")))
            << preview.err;

        const RunResult compiled = dir.Run({"fx", "compile", file, "-o", dir.P("out.pss")});
        ASSERT_EQ(compiled.status, 0) << compiled.err;
        std::vector<std::string> alone;
        for (const std::string& w : AsSaidOfTheFile(build, record, file, ""))
            if (w.starts_with(file + ": ")) alone.push_back(w);
        EXPECT_EQ(Warnings(compiled.err, "fx compile"), alone) << compiled.err;
    }
    // A record of an effect under another name, previewed against the archive that
    // holds the same effect, is that effect, not one that looks like it: it is told
    // what the build said of peony_red.pss.
    ASSERT_EQ(
        dir.Run({"fx", "compile", dir.P("effects/peony_red.fx"), "-o", dir.P("peony.pss")}).status,
        0);
    const RunResult record =
        dir.Run({"fx", "preview", dir.P("peony.pss"), "--picture",
                 dir.P("out.bas") + ":particles.image", "--ticks", "1", "-o", dir.P("peony.png")});
    EXPECT_EQ(record.status, 0) << record.err;
    EXPECT_EQ(Warnings(record.err, "fx preview"),
              AsSaidOfTheFile(build, "peony_red.pss", dir.P("peony.pss"), dir.P("out.bas")))
        << record.err;
}

// Each case changes the plain burst in one respect; the measure named for that respect
// must move the right way, well beyond the rounding of its printed value.
struct ShapeCase {
    const char* name;
    std::map<std::string, std::string> changes;
    const char* measure;
    double (*of)(const Look&);
    bool larger; // the changed effect measures larger than the plain one
    double margin;
};

TEST(ContentLook, EachMeasureTellsTheShapeItNames) {
    const ShapeCase cases[] = {
        // Every star at one speed: a thin ring; speeds from 0: a filled ball.
        {"ring", {{"SpeedMin", "160"}}, "fill", [](const Look& l) { return l.fill; }, false, 0.2},
        {"filled", {{"SpeedMin", "5"}}, "fill", [](const Look& l) { return l.fill; }, true, 0.2},
        {"wide",
         {{"SpeedMin", "200"}, {"SpeedMax", "260"}},
         "radius",
         [](const Look& l) { return l.radius; },
         true,
         20},
        {"big_stars",
         {{"FirstPattern", "1"}, {"SizeMiddle", "1.2"}},
         "stars",
         [](const Look& l) { return l.stars; },
         true,
         8},
        {"long_lived",
         {{"LifeMin", "3.6"}, {"LifeMax", "4.2"}},
         "lasts",
         [](const Look& l) { return l.lasts; },
         true,
         0.8},
        {"heavy",
         {{"WeightMin", "10"}, {"WeightMax", "10"}},
         "droop",
         [](const Look& l) { return l.droop; },
         true,
         0.5},
        {"curling",
         {{"TangentAccelMin", "30"}, {"TangentAccelMax", "30"}},
         "swirl",
         [](const Look& l) { return l.swirl; },
         true,
         0.15},
        {"glitter",
         {{"FirstPattern", "28"}, {"LastPattern", "56"}},
         "sparkle",
         [](const Look& l) { return l.sparkle; },
         true,
         0.2},
    };
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    fs::create_directory(dir.P("effects"));
    WriteEffect(dir, "plain", {});
    for (const ShapeCase& c : cases)
        WriteEffect(dir, c.name, c.changes);
    const RunResult r = Build(dir);
    ASSERT_EQ(r.status, 0) << r.err;

    Look plain;
    ASSERT_TRUE(FindLook(r.out, "plain.pss", plain)) << r.out;
    EXPECT_LE(plain.clip, 12) << "the plain burst itself must not clip";
    for (const ShapeCase& c : cases) {
        Look look;
        ASSERT_TRUE(FindLook(r.out, std::string(c.name) + ".pss", look)) << c.name;
        const double changed = c.of(look), base = c.of(plain);
        if (c.larger)
            EXPECT_GT(changed, base + c.margin) << c.name << ": " << c.measure;
        else
            EXPECT_LT(changed, base - c.margin) << c.name << ": " << c.measure;
        // Each differs from the plain burst by a noticeable amount, so no warning pairs them.
        EXPECT_FALSE(Mentions(r.err, std::string(c.name) + ".pss and plain.pss") ||
                     Mentions(r.err, "plain.pss and " + std::string(c.name) + ".pss"))
            << c.name << "\n"
            << r.err;
    }
}

} // namespace
