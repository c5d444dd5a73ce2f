// Helpers shared by the launcher's tests: a scratch folder, a stand-in show program that
// writes down how it was started, and running a program with its output collected.
//
// Every test process that starts programs makes itself a child subreaper, so that a show
// left behind by a launcher that already ended comes back to the test to be reaped:
// ReapAllChildren then waits for it, and no zombie outlives a test.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace launcher_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "pyrelaunch-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

inline void BecomeSubreaper() {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
}

// Waits for every child (and, as subreaper, every orphaned grandchild) to end.
inline void ReapAllChildren() {
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

// True when the process has no child at all, running or ended-but-unreaped.
inline bool HasNoChildren() {
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Writes an executable shell script at `program` that records, into `record`, its working
// folder, its arguments, where its standard streams point and its blocked and ignored
// signal masks. The record is written under a temporary name and then renamed, so a
// record that exists is complete.
inline void WriteRecorder(const fs::path& program, const fs::path& record) {
    fs::create_directories(program.parent_path());
    std::ofstream script(program);
    script << "#!/bin/sh\n"
           << "in=$(readlink /proc/$$/fd/0)\n"
           << "out=$(readlink /proc/$$/fd/1)\n"
           << "err=$(readlink /proc/$$/fd/2)\n"
           << "blocked=$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status)\n"
           << "ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
           << "{\n"
           << "  echo \"cwd=$(pwd -P)\"\n"
           << "  echo \"argc=$#\"\n"
           << "  for a in \"$@\"; do echo \"arg=$a\"; done\n"
           << "  echo \"stdin=$in\"\n"
           << "  echo \"stdout=$out\"\n"
           << "  echo \"stderr=$err\"\n"
           << "  echo \"blocked=$blocked\"\n"
           << "  echo \"ignored=$ignored\"\n"
           << "} > '" << record.string() << ".tmp'\n"
           << "mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
    script.close();
    fs::permissions(program, fs::perms::owner_all, fs::perm_options::replace);
}

// The record as key -> values (arg may repeat); empty when there is none.
inline std::multimap<std::string, std::string> ReadRecord(const fs::path& record) {
    std::multimap<std::string, std::string> entries;
    std::ifstream in(record);
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            entries.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return entries;
}

inline std::string Only(const std::multimap<std::string, std::string>& record,
                        const std::string& key) {
    if (record.count(key) != 1) return "<" + std::to_string(record.count(key)) + " entries>";
    return record.find(key)->second;
}

struct RunResult {
    bool exited = false; // ended by exit (not by a signal)
    int exitCode = -1;
    std::string output; // standard output and error together
};

// Starts `program` with `arguments` and extra environment entries ("NAME=value"), its
// standard output and error collected through a pipe. Returns the child's id, or -1.
inline pid_t StartCollected(const std::string& program, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& extraEnvironment, int& outputFd) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);

    std::vector<std::string> argumentTexts{program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> environmentTexts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool overridden = false;
        for (const auto& extra : extraEnvironment)
            overridden |= text.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
        if (!overridden) environmentTexts.push_back(text);
    }
    environmentTexts.insert(environmentTexts.end(), extraEnvironment.begin(),
                            extraEnvironment.end());
    std::vector<char*> envp;
    for (auto& text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    pid_t child = -1;
    const int status =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (status != 0) {
        close(pipeFds[0]);
        return -1;
    }
    outputFd = pipeFds[0];
    return child;
}

// Reads the output to its end, then waits for the child.
inline RunResult FinishCollected(pid_t child, int outputFd) {
    RunResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(outputFd, buffer, sizeof buffer);
        if (got > 0) {
            result.output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(outputFd);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

inline RunResult RunCollected(const std::string& program, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& extraEnvironment) {
    int outputFd = -1;
    const pid_t child = StartCollected(program, arguments, extraEnvironment, outputFd);
    if (child < 0) return {};
    return FinishCollected(child, outputFd);
}

} // namespace launcher_test
