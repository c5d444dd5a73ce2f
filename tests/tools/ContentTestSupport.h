// Helpers for the content tests: a scratch folder and a runner for the built pyrekit
// (from $PYREKIT when set, else the build folder), without a shell.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace content_test {

namespace fs = std::filesystem;

inline std::string Pyrekit() {
    if (const char* path = std::getenv("PYREKIT")) return path;
    return std::string(PYRELUME_BUILD_DIR) + "/pyrekit";
}

inline std::string ContentSourceDir() {
    return std::string(PYRELUME_SOURCE_DIR) + "/content";
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    const std::string text = ReadText(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct RunResult {
    int status = -1; // exit status; -1 when the program did not run or was killed
    std::string out;
    std::string err;
};

// A fresh folder under the temporary directory, removed again by its destructor.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "pyrekit-content-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool Ok() const { return !path.empty(); }
    std::string P(const std::string& name) const { return (fs::path(path) / name).string(); }

    // Runs pyrekit with args; stdout and stderr are collected through files here.
    RunResult Run(const std::vector<std::string>& args) const {
        RunResult result;
        const std::string outPath = P(".stdout"), errPath = P(".stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> all = {Pyrekit()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return result;
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            result.status = WEXITSTATUS(status);
        result.out = ReadText(outPath);
        result.err = ReadText(errPath);
        std::error_code ignored;
        fs::remove(outPath, ignored);
        fs::remove(errPath, ignored);
        return result;
    }

private:
    std::string path;
};

} // namespace content_test
