// FileWatcher: inotify on the file's folder, filtered by the file's name.
#include "platform/FileWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace pyrelume::platform {

// Watch opens a non-blocking inotify descriptor on the folder and keeps the bare file name; Saved
// then drains the queued events and compares names. The descriptor, -1 when there is none, is
// closed here.
FileWatcher::~FileWatcher() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileWatcher::Watch(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path file(path);
    // A bare name such as "a.txt" has no parent path, so the current folder is watched.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // Watching again drops the earlier watch together with its unread events.
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        error = std::string("cannot watch files: ") + std::strerror(errno);
        return false;
    }
    if (::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        error = folder.string() + ": cannot watch: " + std::strerror(errno);
        ::close(fd_);
        // Keeps Saved and the destructor off the closed descriptor.
        fd_ = -1;
        return false;
    }
    name_ = file.filename().string();
    return true;
}

bool FileWatcher::Saved() {
    if (fd_ < 0) return false;
    bool saved = false;
    // Aligned as the kernel writes whole inotify_event records into it.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break; // EAGAIN: nothing more waiting
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && name_ == event->name) saved = true;
            // Records vary in size: len counts the name's bytes with padding, so the next starts
            // at header plus len.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return saved;
}

} // namespace pyrelume::platform
