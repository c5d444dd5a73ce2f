// ProcessPosix: posix_spawn of a program file, and the program's own path from /proc.
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace pyrelume::platform {

char PathSeparator() {
    return '/';
}

const char* ExecutableSuffix() {
    return "";
}

std::string OwnExecutablePath() {
    // readlink neither terminates nor says whether it truncated: grow until it fits.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        if (buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// Owns the spawn attributes and file actions so that every exit path releases them.
class SpawnSetup {
public:
    SpawnSetup() {
        actionsReady_ = posix_spawn_file_actions_init(&actions_) == 0;
        attributesReady_ = posix_spawnattr_init(&attributes_) == 0;
    }
    ~SpawnSetup() {
        if (actionsReady_) posix_spawn_file_actions_destroy(&actions_);
        if (attributesReady_) posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool Prepare(const std::string& workingFolder) {
        if (!actionsReady_ || !attributesReady_) return false;
        // The child must not inherit our terminal or pipes: a detached program that
        // writes to a pipe nobody reads would block, and one that keeps a caller's pipe
        // open makes the caller wait for it.
        if (posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) !=
                0 ||
            posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) !=
                0 ||
            posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0) !=
                0 ||
            posix_spawn_file_actions_addchdir_np(&actions_, workingFolder.c_str()) != 0)
            return false;
        // Whatever signals our own starter blocked or ignored are not the new program's
        // business: it starts with an empty mask and default dispositions.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        return posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
               posix_spawnattr_setflags(&attributes_,
                                        POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool actionsReady_ = false;
    bool attributesReady_ = false;
};

} // namespace

int StartProcess(const std::string& programPath, const std::string& workingFolder) {
    if (programPath.empty() || workingFolder.empty()) return -1;
    SpawnSetup setup;
    if (!setup.Prepare(workingFolder)) return -1;
    std::string argument0 = programPath;
    char* arguments[] = {argument0.data(), nullptr};
    pid_t child = -1;
    // posix_spawn, not posix_spawnp: the path is used as given, never searched for, and
    // no shell ever reads it. glibc reports a failed chdir or exec here and reaps that
    // child itself.
    if (posix_spawn(&child, programPath.c_str(), setup.Actions(), setup.Attributes(), arguments,
                    environ) != 0)
        return -1;
    return static_cast<int>(child);
}

double ProcessCpuSeconds() {
    rusage usage = {};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace pyrelume::platform
