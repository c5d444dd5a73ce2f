// pyrelume-xscreensaver's command line: what it edits, its exit statuses and its one-line
// messages.
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using pyrelume::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

// A status of -1 means the pipe could not be opened or the shell did not exit normally. No case
// expects it, so such a run fails its test.
struct EditorRun {
    int status = -1;
    std::string output; // stdout and stderr
};

// Runs the built program through the shell: `environment` and `args` are shell words,
// `{dir}` in them stands for the scratch folder.
EditorRun RunEditor(const ScratchFolder& folder, std::string environment, std::string args) {
    // Both strings are rescanned from the front after each replacement, 5 being the length of
    // `{dir}`, so the folder's own path must not contain that marker.
    for (std::string* s : {&environment, &args})
        for (std::size_t at; (at = s->find("{dir}")) != std::string::npos;)
            s->replace(at, 5, folder.Path());
    // `env` takes the environment words first, so `HOME={dir}` sets a variable, `-u HOME` unsets
    // one and an empty string leaves everything inherited. The program path is quoted against
    // spaces, while `args` must stay bare to split into words. popen reads stdout alone, hence
    // `2>&1`.
    const std::string command = "env " + environment +
                                " '" PYRELUME_BUILD_DIR "/src/hostconfig/pyrelume-xscreensaver' " +
                                args + " 2>&1";
    EditorRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, got);
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not the exit code, so the code has to be unpacked before it can
    // equal 1 or 2.
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

struct CliCase {
    const char* name;
    const char* environment;
    const char* args;
    int status;
    const char* says;
    const char* creates; // a file the run leaves in the scratch folder, or ""
};

std::ostream& operator<<(std::ostream& os, const CliCase& c) {
    return os << c.name;
}

class CommandLine : public ::testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, ExitsWithItsStatusAndSaysSo) {
    const CliCase& c = GetParam();
    ScratchFolder folder("pyrelume-xss-cli");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // program starts. Its second line has no colon, which the Malformed case expects reported as
    // `:2:`.
    std::ofstream(folder / "bad") << "mode: one\nnot a setting\n";

    const EditorRun run = RunEditor(folder, c.environment, c.args);
    EXPECT_EQ(c.status, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(c.says)) << run.output;
    // A failing run must print exactly one newline, so its message is one finished line;
    // successful runs may print more.
    if (c.status != 0) {
        EXPECT_EQ(1, std::count(run.output.begin(), run.output.end(), '\n')) << run.output;
    }
    // Scanning the whole folder also catches leftovers: with `creates` empty, a single extra file
    // fails both the name check and the count.
    int files = 0;
    for (const auto& e : fs::directory_iterator(folder.Path()))
        if (e.path().filename() != "bad") {
            EXPECT_EQ(c.creates, e.path().filename().string());
            ++files;
        }
    EXPECT_EQ(*c.creates ? 1 : 0, files);
}

// Status 0 covers runs with nothing to change, 1 a file that cannot be parsed and 2 a wrong
// command line or a missing HOME. AddToFile points HOME at a folder that does not exist, to show
// that `--file` does without it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        CliCase{"Help", "", "--help", 0, "usage: pyrelume-xscreensaver add|remove", ""},
        CliCase{"AddToHome", "HOME={dir}", "add", 0, "created", ".xscreensaver"},
        CliCase{"AddToFile", "HOME=/nonexistent", "add --file {dir}/prefs", 0, "created", "prefs"},
        CliCase{"FileWithEquals", "", "add --file={dir}/prefs", 0, "created", "prefs"},
        CliCase{"RemoveFromNothing", "HOME={dir}", "remove", 0, "nothing changed", ""},
        CliCase{"Malformed", "", "add --file {dir}/bad", 1, "/bad:2: neither", ""},
        CliCase{"NoCommand", "HOME={dir}", "", 2, "say add or remove", ""},
        CliCase{"UnknownCommand", "HOME={dir}", "frob", 2, "unknown command 'frob'", ""},
        CliCase{"UnknownOption", "HOME={dir}", "add --bogus", 2, "unknown option '--bogus'", ""},
        CliCase{"TwoCommands", "HOME={dir}", "add remove", 2, "once", ""},
        CliCase{"FileWithoutPath", "HOME={dir}", "add --file", 2, "--file needs a path", ""},
        CliCase{"NoHome", "-u HOME", "add", 2, "HOME is not set", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
