// The launcher's decisions: which switch does what, where the show lies, and that the
// run switch starts exactly that program in exactly that folder.
#include "launcher/Form1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pyrelume {
namespace {

struct SwitchCase {
    std::string argument;
    SwitchAction expected;
};

TEST(DispatchSwitch, ReadsOnlyTheCharacterAfterTheFirst) {
    using enum SwitchAction;
    const std::vector<SwitchCase> cases = {
        // The run switch in the spellings screensaver hosts use.
        {"/s", StartShow},
        {"/S", StartShow},
        {"-s", StartShow},
        {"-S", StartShow},
        {"/SAVER", StartShow},
        {"xs", StartShow}, // the first character is dropped, whatever it is
        {"ss", StartShow},
        {" s", StartShow},
        // Configure, preview and password end at once, with or without a window handle.
        {"/c", End},
        {"/C", End},
        {"/c:1234", End},
        {"/c:4567", End},
        {"/p", End},
        {"/P", End},
        {"/a", End},
        {"-A", End},
        // No usable switch shows the window.
        {"", ShowWindow},
        {"s", ShowWindow}, // one character: nothing left after dropping it
        {"/", ShowWindow},
        {"/x", ShowWindow},
        {"/1", ShowWindow},
        {"//s", ShowWindow}, // only the second character counts
        {"/ s", ShowWindow},
        {"s/", ShowWindow},
        {"/\xC5\xBF", ShowWindow}, // UTF-8 long s: its bytes must not upper-case into S
        {"/\xF3", ShowWindow},     // Latin-1 o-acute: only a-z change case
        {"/\xD3", ShowWindow},
        {std::string("/\0s", 3), ShowWindow},
        {std::string("\0s", 2), StartShow},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DispatchSwitch(c.argument), c.expected) << "argument \"" << c.argument << '"';
    }
}

struct LocationCase {
    std::string launcherPath;
    std::string suffix;
    bool found;
    std::string programPath;
    std::string workingFolder;
};

TEST(ShowProgramLocation, DropsTheExtensionAndLooksInQuorvane) {
    const std::vector<LocationCase> cases = {
        {"/D/Night.scr", ".exe", true, "/D/Quorvane/Night.exe", "/D"},
        {"/D/Night.scr", "", true, "/D/Quorvane/Night", "/D"},
        {"/opt/pyrelume/dist/Pyrelume.scr", "", true, "/opt/pyrelume/dist/Quorvane/Pyrelume",
         "/opt/pyrelume/dist"},
        // Only the last four characters go, whatever they are.
        {"/d/my.night.scr", "", true, "/d/Quorvane/my.night", "/d"},
        {"/d/Pyrelume", "", true, "/d/Quorvane/Pyre", "/d"},
        {"/d/a.scr", "", true, "/d/Quorvane/a", "/d"},
        // Folders keep their dots and spaces; only the last slash splits.
        {"/home/x y/.saver.d/Night.scr", "", true, "/home/x y/.saver.d/Quorvane/Night",
         "/home/x y/.saver.d"},
        // In the root folder the working folder is the root itself, not an empty name.
        {"/Night.scr", "", true, "/Quorvane/Night", "/"},
        // Nothing left to start.
        {"/d/.scr", "", false, "", ""},
        {"/d/abc", "", false, "", ""},
        {"/d/", "", false, "", ""},
        {"Night.scr", "", false, "", ""},
        {"", "", false, "", ""},
    };
    for (const auto& c : cases) {
        std::string programPath = "unchanged";
        std::string workingFolder = "unchanged";
        const bool found =
            ShowProgramLocation(c.launcherPath, c.suffix, programPath, workingFolder);
        EXPECT_EQ(found, c.found) << c.launcherPath;
        if (c.found) {
            EXPECT_EQ(programPath, c.programPath) << c.launcherPath;
            EXPECT_EQ(workingFolder, c.workingFolder) << c.launcherPath;
        }
    }
}

// A stand-in for the process start that remembers what it was asked.
struct StartRecorder {
    struct Call {
        std::string programPath;
        std::string workingFolder;
    };
    std::vector<Call> calls;
    int result = 4242;

    Form1::StartProgram Function() {
        return [this](const std::string& programPath, const std::string& workingFolder) {
            calls.push_back({programPath, workingFolder});
            return result;
        };
    }
};

struct FormCreateCase {
    std::string argument;
    bool endsAtOnce;
    bool startsShow;
};

TEST(Form1, FormCreateStartsTheShowOnlyForTheRunSwitch) {
    const std::vector<FormCreateCase> cases = {
        {"/s", true, true},  {"-S", true, true},       {"/SAVER", true, true}, {"xs", true, true},
        {"/c", true, false}, {"/c:1234", true, false}, {"/p", true, false},    {"/a", true, false},
        {"", false, false},  {"s", false, false},      {"/x", false, false},
    };
    for (const auto& c : cases) {
        StartRecorder recorder;
        Form1 form("/D/Night.scr", ".exe", recorder.Function());
        EXPECT_EQ(form.FormCreate(c.argument), c.endsAtOnce) << c.argument;
        if (c.startsShow) {
            ASSERT_EQ(recorder.calls.size(), 1u) << c.argument;
            EXPECT_EQ(recorder.calls[0].programPath, "/D/Quorvane/Night.exe");
            // The launcher's folder, not the show's: the archive lies beside the launcher.
            EXPECT_EQ(recorder.calls[0].workingFolder, "/D");
        } else {
            EXPECT_TRUE(recorder.calls.empty()) << c.argument;
        }
    }
}

TEST(Form1, AFailedStartEndsTheLauncherAllTheSame) {
    StartRecorder recorder;
    recorder.result = -1;
    Form1 form("/D/Night.scr", "", recorder.Function());
    EXPECT_TRUE(form.FormCreate("/s"));
    EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST(Form1, AnUnknownOwnPathStartsNothingAndStillEnds) {
    // The own path could not be read: there is no show to find, and nothing else may be
    // started in its place.
    StartRecorder recorder;
    Form1 form("", "", recorder.Function());
    EXPECT_TRUE(form.FormCreate("/s"));
    EXPECT_TRUE(recorder.calls.empty());
}

} // namespace
} // namespace pyrelume
