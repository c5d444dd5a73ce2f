// The user's settings file: what the show runs with for each kind of file, the one line
// per ignored line it says on stderr, the command line winning over the file, where the
// file is looked for, and how the settings window rewrites it.
#include "show/SettingsFile.h"

#include "ScratchFolder.h"
#include "show/ShowCommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pyrelume {
namespace {

// The options that differ from a bare command line's, as `name=value` words.
std::string Differences(const ShowCommandLine& line) {
    // The baseline is a default-constructed line, so a word appears only where parsing moved a
    // field away from its starting value. Fields not looked at here, such as windowId, help and
    // version, never show in the result.
    const ShowCommandLine none;
    std::string out;
    // Words are joined by one blank, in the order of the calls below and not in the order the
    // options were given: a file with volume before fps-cap still yields "fps-cap=20 volume=30".
    // Expected strings must follow this order.
    auto add = [&](const std::string& word) { out += (out.empty() ? "" : " ") + word; };
    // The enumerator is printed as its number, so the "window=2" that the tables expect for --root
    // depends on the order of ShowWindow's enumerators.
    if (line.window != none.window) add("window=" + std::to_string(int(line.window)));
    // The cap and the volume are tested for being present, not for their value, so an explicit
    // volume of 0 would still print as "volume=0".
    if (line.fpsCap) add("fps-cap=" + std::to_string(*line.fpsCap));
    if (line.volume) add("volume=" + std::to_string(*line.volume));
    if (line.seed != none.seed) add("seed=" + std::to_string(line.seed));
    if (line.overlay) add("fps=on");
    if (line.burstSounds) add("burst-sounds=on");
    // Three states: unset prints nothing, while on and off each print a word, so a file that says
    // off can be told from one that is silent.
    if (line.smooth) add(std::string("smooth=") + (*line.smooth ? "on" : "off"));
    if (line.resolution == Resolution::Native) add("resolution=native");
    if (line.resolution == Resolution::Stage) add("resolution=stage");
    if (line.renderer == Renderer::Cpu) add("renderer=cpu");
    if (line.renderer == Renderer::Gl) add("renderer=gl");
    if (line.letterbox) add("letterbox=on");
    if (line.vsync) add("vsync=on");
    if (line.archive) add("archive=" + *line.archive);
    return out;
}

// What the test puts at the settings path before reading it: nothing, a file holding the row's
// text, or a folder of that name.
enum class Place { None, File, Folder };

// One row: what lies at the settings path and what the host passes, then the options and messages
// that must come out. The text is written only when place is File.
struct FileCase {
    const char* what;
    Place place;
    std::string text;
    std::vector<std::string> commandLine;
    std::string options;               // Differences() of what the show runs with
    std::vector<std::string> messages; // each after the file's path
};

// Each row runs in two steps: ArgumentsWithSettings turns the file and the host's arguments into
// one argument list plus messages, then ParseShowCommandLine reads that list. A bad line must
// therefore be dropped in the first step, since the parser refuses the whole command line over a
// value such as a volume of 300.
TEST(SettingsFile, GivesTheShowItsOptionsAndNamesEachIgnoredLine) {
    // 70 * 1024 is 71680 bytes, above the 65536 that the message names. The valid volume line
    // placed after it must have no effect, which shows that an overlong file is ignored as a
    // whole.
    const std::string big(70 * 1024, '#');
    // Messages count lines from 1 and come in file order, and one bad line does not stop the next
    // from being read: of the eight lines under "values out of range" seven are reported and the
    // last still gives volume=20.
    const std::vector<FileCase> cases = {
        {"no file: the defaults", Place::None, "", {}, "", {}},
        {"no file, the host's options",
         Place::None,
         "",
         {"--root", "--volume", "20"},
         "window=2 volume=20",
         {}},
        {"every setting",
         Place::File,
         "# mine\n"
         "\n"
         "volume = 30\n"
         "fps-cap=20\n"
         "  burst-sounds = on  \n"
         "seed = 7\n"
         "smooth = off\n"
         "resolution = stage\n"
         "renderer = cpu\n"
         "fps = yes\n"
         "letterbox = true\n"
         "\tvsync\t=\t1",
         {},
         "fps-cap=20 volume=30 seed=7 fps=on burst-sounds=on smooth=off resolution=stage "
         "renderer=cpu letterbox=on vsync=on",
         {}},
        {"written on Windows",
         Place::File,
         "volume = 30\r\nsmooth = on\r\n",
         {},
         "volume=30 smooth=on",
         {}},
        {"switches off",
         Place::File,
         "burst-sounds = off\nfps = no\nvsync = false\nletterbox = 0\n",
         {},
         "",
         {}},
        {"the last of two lines", Place::File, "volume = 30\nvolume = 40\n", {}, "volume=40", {}},
        {"malformed lines",
         Place::File,
         "volume 30\n= 5\nfps-cap =\nvolume = 40\n",
         {},
         "volume=40",
         {":1: 'volume 30' is not 'name = value'; line ignored",
          ":2: no name before '='; line ignored", ":3: fps-cap: no value after '='; line ignored"}},
        {"unknown names",
         Place::File,
         "volum = 30\nwindow-id = 0x42\n--seed = 3\nvol\x1bume = 1\nseed = 3\n",
         {},
         "seed=3",
         {":1: unknown setting 'volum' (known: fps-cap, volume, seed, fps, burst-sounds, smooth, "
          "resolution, renderer, letterbox, vsync); line ignored",
          ":2: unknown setting 'window-id' (known: fps-cap, volume, seed, fps, burst-sounds, "
          "smooth, resolution, renderer, letterbox, vsync); line ignored",
          ":3: unknown setting '--seed' (known: fps-cap, volume, seed, fps, burst-sounds, smooth, "
          "resolution, renderer, letterbox, vsync); line ignored",
          ":4: unknown setting 'vol\\x1Bume' (known: fps-cap, volume, seed, fps, burst-sounds, "
          "smooth, resolution, renderer, letterbox, vsync); line ignored"}},
        {"values out of range",
         Place::File,
         "volume = 300\nfps-cap = 0\nseed = -1\nresolution = huge\nrenderer = vulkan\n"
         "burst-sounds = maybe\nvolume = 20 20\nvolume = 20\n",
         {},
         "volume=20",
         {":1: volume: '300' is not a whole number from 0 to 100; line ignored",
          ":2: fps-cap: '0' is not a whole number from 1 to 240; line ignored",
          ":3: seed: '-1' is not a whole number from 0 to 4294967295; line ignored",
          ":4: resolution: 'huge' is neither native nor stage; line ignored",
          ":5: renderer: 'vulkan' is none of auto, cpu and gl; line ignored",
          ":6: burst-sounds: 'maybe' is neither on nor off; line ignored",
          ":7: volume: '20 20' is not a whole number from 0 to 100; line ignored"}},
        {"a folder in its place",
         Place::Folder,
         "",
         {"--fps-cap", "25"},
         "fps-cap=25",
         {": not a file; settings ignored"}},
        {"far too long",
         Place::File,
         big + "\nvolume = 10\n",
         {},
         "",
         {": longer than 65536 bytes; settings ignored"}},
        {"the command line wins",
         Place::File,
         "volume = 30\nfps-cap = 20\nsmooth = off\nrenderer = gl\n",
         {"--root", "-volume", "80", "--smooth", "--renderer=cpu"},
         "window=2 fps-cap=20 volume=80 smooth=on renderer=cpu",
         {}},
    };
    for (const FileCase& c : cases) {
        // Constructed anew for each row, because the rows without a file need a path with nothing
        // at it.
        testing::ScratchFolder folder;
        const std::string path = folder / "settings";
        // Binary mode keeps the line ends exactly as the row spells them, which the "\r\n" row
        // relies on. The temporary stream is destroyed at the end of the statement, so the text is
        // flushed and the file closed before it is read.
        if (c.place == Place::File) std::ofstream(path, std::ios::binary) << c.text;
        if (c.place == Place::Folder) std::filesystem::create_directory(path);

        const SettingsArguments settings = ArgumentsWithSettings(path, c.commandLine);
        // Rows hold only the tail of each message because the scratch path is known only now.
        // Whole lists are compared, so a row with no messages also checks that nothing is said.
        std::vector<std::string> expected;
        for (const std::string& m : c.messages)
            expected.push_back(path + m);
        EXPECT_EQ(settings.messages, expected) << c.what;

        ShowCommandLine line;
        std::string error;
        // The null environment value means no host window is offered, so a window word can come
        // only from the row's own arguments. A refused list ends the test here, before a
        // half-filled line is compared.
        ASSERT_TRUE(ParseShowCommandLine(settings.args, nullptr, line, error))
            << c.what << ": " << error;
        EXPECT_EQ(Differences(line), c.options) << c.what;
    }
}

// The path is computed from the two values passed in, so the test needs no change to the real
// environment. An absolute XDG_CONFIG_HOME wins, then .config under the home folder; with neither,
// the path is empty. A trailing slash, as in "/cfg/", is not doubled.
TEST(SettingsFile, IsLookedForInTheUsersConfigFolder) {
    struct Case {
        // Null stands for a variable that is not set; the rows expect an empty one to count the
        // same.
        const char* xdgConfigHome;
        const char* home;
        std::string path;
    };
    const std::vector<Case> cases = {
        {nullptr, "/home/u", "/home/u/.config/pyrelume/settings"},
        {"", "/home/u", "/home/u/.config/pyrelume/settings"},
        {"/cfg", "/home/u", "/cfg/pyrelume/settings"},
        {"/cfg/", nullptr, "/cfg/pyrelume/settings"},
        // A relative XDG_CONFIG_HOME is to be ignored.
        {"cfg", "/home/u", "/home/u/.config/pyrelume/settings"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserSettingsPath(c.xdgConfigHome, c.home), c.path)
            << (c.xdgConfigHome ? c.xdgConfigHome : "(none)") << " "
            << (c.home ? c.home : "(none)");
}

// WithSettings works from text to text, so no file is needed. A name already present is set at its
// last line and its earlier lines go, in keeping with the reader, for which the last line counts.
// The line is written anew as "name = value", so "volume=80" also gains its blanks.
TEST(SettingsFile, IsRewrittenKeepingTheUsersOtherLines) {
    struct Case {
        const char* what;
        std::string before;
        // Names not yet in the text are appended in this order, as the first row shows with volume
        // before smooth.
        std::vector<std::pair<std::string, std::string>> values;
        std::string after;
    };
    // In the last row "# volume = 9" is a comment and "volum" another name, so neither is taken
    // for volume. The text ends without a newline, and one must be added before the new line, or
    // the result would run together as "seed = 4volume = 30".
    const std::vector<Case> cases = {
        {"a new file", "", {{"volume", "30"}, {"smooth", "off"}}, "volume = 30\nsmooth = off\n"},
        {"a value changed in place",
         "# quiet at night\nvolume=80\nfps-cap = 20\n",
         {{"volume", "30"}},
         "# quiet at night\nvolume = 30\nfps-cap = 20\n"},
        {"earlier lines of the name dropped, the last one set",
         "volume = 1\nseed = 4\n  volume = 2\n",
         {{"volume", "30"}},
         "seed = 4\nvolume = 30\n"},
        {"comments, unknown and malformed lines kept, a last line without newline",
         "# volume = 9\nvolum = 3\nbroken\nseed = 4",
         {{"volume", "30"}},
         "# volume = 9\nvolum = 3\nbroken\nseed = 4\nvolume = 30\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithSettings(c.before, c.values), c.after) << c.what;
    }
}

} // namespace
} // namespace pyrelume
