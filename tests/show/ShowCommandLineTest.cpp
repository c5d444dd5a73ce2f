// The show's command line: which window it draws into (the hosts' conventions, in their
// order of precedence), the options and their defaults per mode, and the usage errors.
#include "show/ShowCommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pyrelume {
namespace {

// One row: the arguments and the environment value going in, the kind of window and its id coming
// out. The id is 0 in the rows that do not end in a host's window.
struct WindowCase {
    std::vector<std::string> args;
    const char* env; // XSCREENSAVER_WINDOW, or null
    ShowWindow window;
    unsigned long id;
};

// The rows fix the precedence: --window-id beats the environment, the environment beats --root,
// and --root beats the program's own window. With --root and "0x600008" in the environment the
// show draws into window 0x600008, not the root window.
TEST(ShowCommandLine, ChoosesTheWindowByTheHostsConventions) {
    // Ids are read as hexadecimal after 0x and as decimal otherwise: 0x600008 and 6291464 are the
    // same number. An empty environment value counts as none, while a malformed one is an error,
    // which the table of refusals checks.
    const std::vector<WindowCase> cases = {
        {{}, nullptr, ShowWindow::Own, 0},
        {{}, "", ShowWindow::Own, 0},
        {{"--root"}, nullptr, ShowWindow::Root, 0},
        {{"-root"}, nullptr, ShowWindow::Root, 0},
        {{}, "0x600008", ShowWindow::Host, 0x600008},
        {{}, "6291464", ShowWindow::Host, 6291464},
        {{"--root"}, "0x600008", ShowWindow::Host, 0x600008},
        {{"--window-id", "0x600A53"}, nullptr, ShowWindow::Host, 0x600A53},
        {{"-window-id", "4242"}, nullptr, ShowWindow::Host, 4242},
        {{"--window-id=0x1e00003"}, nullptr, ShowWindow::Host, 0x1e00003},
        // The settings dialog's preview: the entry's --root plus its own window id,
        // with the daemon's window in the environment. The preview pane wins.
        {{"--root", "--window-id", "0x600A53"}, "0x600008", ShowWindow::Host, 0x600A53},
    };
    for (const WindowCase& c : cases) {
        // The arguments as one string, used only to tell in a failure which row it was.
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        ShowCommandLine line;
        std::string error;
        ASSERT_TRUE(ParseShowCommandLine(c.args, c.env, line, error)) << joined << error;
        EXPECT_EQ(line.window, c.window) << joined;
        EXPECT_EQ(line.windowId, c.id) << joined;
        // Hack mode covers both the root window and a host's window; only the program's own window
        // is outside it.
        EXPECT_EQ(line.HackMode(), c.window != ShowWindow::Own) << joined;
    }
}

// An option may start with one dash or two, and its value may be the next word or follow an equals
// sign. One line object goes through all the parses on purpose, so that values left over from an
// earlier call would be noticed.
TEST(ShowCommandLine, ReadsEveryOptionInBothSpellings) {
    ShowCommandLine line;
    std::string error;
    ASSERT_TRUE(ParseShowCommandLine({"--fps-cap", "60", "-volume", "0", "--seed=7", "--fps",
                                      "--archive", "/tmp/x.bas", "--letterbox", "--vsync"},
                                     nullptr, line, error))
        << error;
    EXPECT_EQ(line.fpsCap, 60);
    // A volume of 0 must arrive as a given value, distinct from no --volume at all, because a
    // missing one is later replaced by the mode's default.
    EXPECT_EQ(line.volume, 0);
    EXPECT_EQ(line.seed, 7u);
    EXPECT_TRUE(line.overlay);
    EXPECT_EQ(line.archive, "/tmp/x.bas");
    EXPECT_TRUE(line.letterbox);
    EXPECT_TRUE(line.vsync);
    EXPECT_EQ(line.resolution, Resolution::Auto);
    EXPECT_FALSE(line.burstSounds);
    ASSERT_TRUE(
        ParseShowCommandLine({"--resolution", "native", "--burst-sounds"}, nullptr, line, error))
        << error;
    EXPECT_EQ(line.resolution, Resolution::Native);
    EXPECT_TRUE(line.burstSounds);
    ASSERT_TRUE(ParseShowCommandLine({"-resolution=stage"}, nullptr, line, error)) << error;
    EXPECT_EQ(line.resolution, Resolution::Stage);
    // The previous parse set this flag and this one did not ask for it, so a parse must start from
    // the defaults instead of adding to what the line already holds.
    EXPECT_FALSE(line.burstSounds);
    // Help and version are successful parses that set a flag, not errors, so a caller has to look
    // at the flags after a true result.
    ASSERT_TRUE(ParseShowCommandLine({"--help"}, nullptr, line, error));
    EXPECT_TRUE(line.help);
    ASSERT_TRUE(ParseShowCommandLine({"--version"}, nullptr, line, error));
    EXPECT_TRUE(line.version);
}

// Each row must fail with an error that contains the option or variable at fault and stays on one
// line.
TEST(ShowCommandLine, RefusesBadValuesAndUnknownOptionsNamingThem) {
    struct Case {
        std::vector<std::string> args;
        const char* env;
        std::string named; // the error names this
    };
    // Several rows sit just past a limit: 0 and 241 around the cap's 1 to 240, 101 for the volume,
    // and 4294967296, which is 2^32 and one more than a 32-bit seed can hold. Others show that
    // words are case-sensitive ("Native", "CPU"), that a plain switch takes no value ("--fps=1"),
    // and that window id 0 is refused.
    const std::vector<Case> cases = {
        {{"--fps-cap", "0"}, nullptr, "--fps-cap"},
        {{"--fps-cap", "241"}, nullptr, "--fps-cap"},
        {{"--fps-cap", "30x"}, nullptr, "--fps-cap"},
        {{"--fps-cap"}, nullptr, "--fps-cap"},
        {{"--volume", "101"}, nullptr, "--volume"},
        {{"--volume", "-1"}, nullptr, "--volume"},
        {{"--seed", "4294967296"}, nullptr, "--seed"},
        {{"--seed", "1.5"}, nullptr, "--seed"},
        {{"--window-id", "0x"}, nullptr, "--window-id"},
        {{"--window-id", "zz"}, nullptr, "--window-id"},
        {{"--window-id", "0"}, nullptr, "--window-id"},
        {{"--window-id", "-5"}, nullptr, "--window-id"},
        {{"--archive", ""}, nullptr, "--archive"},
        {{"--fps=1"}, nullptr, "--fps"},
        {{"--resolution", "4k"}, nullptr, "--resolution"},
        {{"--resolution", "Native"}, nullptr, "--resolution"},
        {{"--resolution"}, nullptr, "--resolution"},
        {{"--burst-sounds=yes"}, nullptr, "--burst-sounds"},
        {{"--renderer", "vulkan"}, nullptr, "--renderer"},
        {{"--renderer", "CPU"}, nullptr, "--renderer"},
        {{"--renderer"}, nullptr, "--renderer"},
        {{"--speed", "2"}, nullptr, "--speed"},
        {{"/s"}, nullptr, "/s"},
        {{}, "window", "XSCREENSAVER_WINDOW"},
    };
    for (const Case& c : cases) {
        ShowCommandLine line;
        std::string error;
        EXPECT_FALSE(ParseShowCommandLine(c.args, c.env, line, error)) << c.named;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
}

// The parser leaves the cap and the volume unset when they are not given; FrontendOptionsFor then
// fills them in according to the mode. The three parts check the own window's defaults, hack
// mode's defaults, and values that were given, which win over both.
TEST(ShowCommandLine, HackModeHasTheSettingsDialogsDefaultsAndTheOwnWindowKeepsTheShows) {
    ShowCommandLine own;
    ShowCommandLine hack;
    std::string error;
    ASSERT_TRUE(ParseShowCommandLine({}, nullptr, own, error));
    ASSERT_TRUE(ParseShowCommandLine({"--root"}, nullptr, hack, error));

    const FrontendOptions o = FrontendOptionsFor(own, "Brightmoor.bas");
    EXPECT_EQ(o.frameCap, 0); // the clock's own limit
    EXPECT_EQ(o.volume, 100);
    // Without --seed the option stays empty and is not some fixed number; the given seed of 9
    // further down is passed on as it is.
    EXPECT_FALSE(o.seed.has_value());
    EXPECT_TRUE(o.inputEndsShow);
    EXPECT_TRUE(o.ownWindow);
    EXPECT_TRUE(o.letterbox);
    EXPECT_FALSE(o.archiveReadOnly); // the show's own default archive, as it always was

    // In hack mode the window belongs to a host, so input does not end the show, the picture is
    // not letterboxed and the archive is only read.
    const FrontendOptions h = FrontendOptionsFor(hack, "/usr/share/pyrelume/Brightmoor.bas");
    EXPECT_EQ(h.frameCap, kHackFpsCap);
    EXPECT_EQ(h.volume, kDefaultVolume);
    EXPECT_FALSE(h.inputEndsShow);
    EXPECT_FALSE(h.ownWindow);
    EXPECT_FALSE(h.letterbox);
    EXPECT_TRUE(h.archiveReadOnly);
    EXPECT_TRUE(static_cast<bool>(h.messageBox)); // a line on stderr, never a modal box

    // An own-window line with explicit values. The volume of 0 must survive and not be taken for a
    // missing one, which would turn it into 100.
    ShowCommandLine given;
    ASSERT_TRUE(ParseShowCommandLine(
        {"--fps-cap", "60", "--volume", "0", "--seed", "9", "--archive", "mine.bas", "--letterbox"},
        nullptr, given, error));
    const FrontendOptions g = FrontendOptionsFor(given, "mine.bas");
    EXPECT_EQ(g.frameCap, 60);
    EXPECT_EQ(g.volume, 0);
    EXPECT_EQ(g.seed, 9u);
    EXPECT_TRUE(g.archiveReadOnly); // a named archive is the user's file: only read
    EXPECT_TRUE(g.letterbox);

    // Resolution follows the renderer and burst sounds are off unless asked for, in
    // both modes; both options reach the host as given.
    for (const FrontendOptions* d : {&o, &h}) {
        EXPECT_EQ(d->resolution, Resolution::Auto);
        EXPECT_FALSE(d->burstSounds);
    }
    ShowCommandLine asked;
    ASSERT_TRUE(ParseShowCommandLine({"--root", "--resolution", "stage", "--burst-sounds"}, nullptr,
                                     asked, error));
    const FrontendOptions a = FrontendOptionsFor(asked, "Brightmoor.bas");
    EXPECT_EQ(a.resolution, Resolution::Stage);
    EXPECT_TRUE(a.burstSounds);
}

// Smooth motion is on in hack mode and off in the program's own window, which keeps
// whole-tick frames unless asked; with vsync every refresh is a smooth frame, under a cap
// of 240 unless one is given. The last of --smooth and --no-smooth counts.
TEST(ShowCommandLine, SmoothMotionAndTheCapFollowTheModeAndVsync) {
    // One row: the arguments, then whether motion is smooth and which frame cap results. A cap of
    // 0 leaves the clock at its own limit.
    struct Case {
        std::vector<std::string> args;
        bool smooth;
        int frameCap;
    };
    // The cap depends on the mode, on vsync and on --fps-cap, but not on smoothness: "--vsync
    // --no-smooth" turns smooth motion off and keeps kMaxFpsCap. A given cap beats vsync's, so
    // "--root --vsync --fps-cap 60" ends at 60 and not at kMaxFpsCap.
    const Case cases[] = {
        {{}, false, 0},
        {{"--root"}, true, kHackFpsCap},
        {{"--root", "--no-smooth"}, false, kHackFpsCap},
        {{"--smooth"}, true, 0},
        {{"--vsync"}, true, kMaxFpsCap},
        {{"-root", "-vsync"}, true, kMaxFpsCap},
        {{"--root", "--vsync", "--fps-cap", "60"}, true, 60},
        {{"--vsync", "--no-smooth"}, false, kMaxFpsCap},
        {{"--root", "--no-smooth", "--smooth"}, true, kHackFpsCap},
        {{"--smooth", "-no-smooth"}, false, 0},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        ShowCommandLine line;
        std::string error;
        ASSERT_TRUE(ParseShowCommandLine(c.args, nullptr, line, error)) << joined << error;
        const FrontendOptions o = FrontendOptionsFor(line, "Brightmoor.bas");
        EXPECT_EQ(o.smooth, c.smooth) << joined;
        EXPECT_EQ(o.frameCap, c.frameCap) << joined;
    }
    // On the command line --smooth is a switch and refuses a value, unlike the settings file,
    // where the same name is written as "smooth = on" or "smooth = off".
    ShowCommandLine line;
    std::string error;
    EXPECT_FALSE(ParseShowCommandLine({"--smooth=yes"}, nullptr, line, error));
    EXPECT_NE(error.find("--smooth"), std::string::npos) << error;
}

// Only the automatic choice looks at the graphics card: Gl with one, Cpu without. An explicit
// choice is kept even against the hardware, so "gl" without a card still gives Gl.
TEST(ShowCommandLine, TheRendererIsTheOneAskedForElseTheProcessorWithoutAGraphicsCard) {
    struct Case {
        std::vector<std::string> args;
        // Whether there is a card is passed in as a plain flag, so the rows cover both cases on
        // any machine.
        bool graphicsCard;
        Renderer drawn;
    };
    const Case cases[] = {
        {{}, false, Renderer::Cpu},
        {{}, true, Renderer::Gl},
        {{"--renderer", "auto"}, false, Renderer::Cpu},
        {{"--renderer=auto"}, true, Renderer::Gl},
        {{"--renderer", "cpu"}, true, Renderer::Cpu},
        {{"-renderer", "gl"}, false, Renderer::Gl},
        {{"--root", "--renderer", "cpu"}, true, Renderer::Cpu},
    };
    for (const Case& c : cases) {
        ShowCommandLine line;
        std::string error;
        ASSERT_TRUE(ParseShowCommandLine(c.args, nullptr, line, error)) << error;
        EXPECT_EQ(ChooseRenderer(line.renderer, c.graphicsCard), c.drawn)
            << testing::PrintToString(c.args) << " with a card: " << c.graphicsCard;
    }
}

// This form of ChooseRenderer also takes whether the GL layer is built and a string for a note.
// Without the layer the result is Cpu in every row, but the note is filled only when gl was asked
// for by name; an automatic choice falls back silently.
TEST(ShowCommandLine, ABuildWithoutTheGlLayerDrawsOnTheProcessorAndSaysSoWhenGlIsAsked) {
    struct Case {
        std::vector<std::string> args;
        bool graphicsCard;
        bool glBuilt;
        Renderer drawn;
        // Whether a note must come back; where this is false the note must be empty.
        bool told;
    };
    const Case cases[] = {
        {{}, true, false, Renderer::Cpu, false},
        {{"--renderer", "auto"}, true, false, Renderer::Cpu, false},
        {{"--renderer", "cpu"}, false, false, Renderer::Cpu, false},
        {{"--renderer", "gl"}, true, false, Renderer::Cpu, true},
        {{"--renderer=gl"}, false, false, Renderer::Cpu, true},
        // With the layer built, the choice is the plain one and nothing is told.
        {{"--renderer", "gl"}, false, true, Renderer::Gl, false},
        {{}, true, true, Renderer::Gl, false},
        {{}, false, true, Renderer::Cpu, false},
    };
    for (const Case& c : cases) {
        ShowCommandLine line;
        std::string error;
        ASSERT_TRUE(ParseShowCommandLine(c.args, nullptr, line, error)) << error;
        // Starts with text in it, so that the check for an empty note passes only if
        // ChooseRenderer clears the string itself when it has nothing to say.
        std::string note = "stale";
        EXPECT_EQ(ChooseRenderer(line.renderer, c.graphicsCard, c.glBuilt, note), c.drawn)
            << testing::PrintToString(c.args) << " card " << c.graphicsCard << " built "
            << c.glBuilt;
        // Only the core phrase is checked, which leaves the wording around it free to change.
        if (c.told) {
            EXPECT_NE(note.find("OpenGL is not available"), std::string::npos) << note;
        } else {
            EXPECT_EQ(note, "") << testing::PrintToString(c.args);
        }
    }
}

TEST(ShowCommandLine, TheHelpSaysHowTheResolutionIsChosen) {
    const std::string usage = ShowUsage();
    // Each phrase must stand unbroken in the usage text: a line break put inside "software
    // rasteriser" while rewrapping the help would fail here.
    for (const char* words :
         {"--resolution native|stage", "software rasteriser", "llvmpipe", "--burst-sounds",
          "off by default", "--renderer auto|cpu|gl", "LIBGL_ALWAYS_SOFTWARE"})
        EXPECT_NE(usage.find(words), std::string::npos) << words;
}

// Compared as paths: a system whose paths part folders with '\\' as well as '/' may join
// with either.
std::vector<std::filesystem::path> AsPaths(const std::vector<std::string>& texts) {
    // The two iterators select the vector's range constructor, which makes one path from each
    // string and keeps their order.
    return {texts.begin(), texts.end()};
}

// The order of the list is part of what is checked. For a program in /opt/p/dist/Quorvane it is
// the folder above, the program's own folder, share/pyrelume two levels above that folder, and
// last the data folder passed in.
TEST(ShowCommandLine, LooksForTheArchiveInTheLauncherLayoutThenBesideThenInTheDataFolders) {
    EXPECT_EQ(
        AsPaths(ArchiveCandidates("/opt/p/dist/Quorvane/Pyrelume", "/usr/share/pyrelume")),
        AsPaths({"/opt/p/dist/Brightmoor.bas", "/opt/p/dist/Quorvane/Brightmoor.bas",
                 "/opt/p/share/pyrelume/Brightmoor.bas", "/usr/share/pyrelume/Brightmoor.bas"}));
    // Entry 2 is the share folder found from the program's place: two levels above
    // /usr/libexec/xscreensaver is /usr. The data folder passed in lies under /usr/local, so the
    // expected path cannot have come from it.
    EXPECT_EQ(std::filesystem::path(ArchiveCandidates("/usr/libexec/xscreensaver/pyrelume",
                                                      "/usr/local/share/pyrelume")[2]),
              std::filesystem::path("/usr/share/pyrelume/Brightmoor.bas"));
    // With no program path the three places derived from it drop out, and the data folder is the
    // only one left.
    EXPECT_EQ(AsPaths(ArchiveCandidates("", "/usr/share/pyrelume")),
              AsPaths({"/usr/share/pyrelume/Brightmoor.bas"}));
}

} // namespace
} // namespace pyrelume
