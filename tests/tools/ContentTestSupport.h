// Helpers for the content tests: a scratch folder and a runner for the built pyrekit
// (from $PYREKIT when set, else the build folder), without a shell.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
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

    // Runs pyrekit with args; stdout and stderr are collected through files here. With
    // asOrdinaryUser, a root test runs the tool as the user nobody (65534), for whom
    // permissions hold; another user runs it as themselves.
    RunResult Run(const std::vector<std::string>& args, bool asOrdinaryUser = false) const {
        RunResult result;
        const std::string outPath = P(".stdout"), errPath = P(".stderr");
        std::vector<std::string> all = {Pyrekit()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
                ::dup2(err, 2) < 0)
                ::_exit(126);
            if (asOrdinaryUser && ::geteuid() == 0 &&
                (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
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
