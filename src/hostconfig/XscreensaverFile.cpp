/*
 * Applies an add or remove edit to a preferences file on disk and reports the result as an exit
 * status and one message. EditPreferencesFile reads the whole file into memory, has the text
 * editing functions work out the new text, and writes only when their outcome is a real change.
 * Writing goes through ReplaceFile, which fills a temporary file and renames it into place. The
 * backup has to be written before the target, because the target's rename discards the old
 * contents.
 */
#include "hostconfig/XscreensaverFile.h"

#include "hostconfig/XscreensaverConfig.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pyrelume::hostconfig {
namespace {

// Call this before anything else can overwrite errno: callers build their message with it first
// and only then close or unlink.
std::string Errno() {
    return std::strerror(errno);
}

// Missing is kept apart from Failed because an absent file is no error: adding creates it and
// removing has nothing to do.
enum class ReadStatus { Ok, Missing, Failed };

ReadStatus ReadWhole(const std::string& path, std::string& text, struct stat& info,
                     std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ReadStatus::Missing;
        error = "cannot read it: " + Errno();
        return ReadStatus::Failed;
    }
    // The check goes through the open descriptor, so mode and owner belong to the very file being
    // read even if the path is replaced meanwhile. It is needed because opening a folder read-only
    // succeeds.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "cannot read it: it is a folder"
                                      : "cannot read it: not a regular file";
        ::close(fd);
        return ReadStatus::Failed;
    }
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal arrived before any byte was read, so trying again loses nothing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read it: " + Errno();
            ::close(fd);
            return ReadStatus::Failed;
        }
        if (n == 0) break;
        text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return ReadStatus::Ok;
}

// Writes `text` to a temporary file beside `target` and renames it over `target`. `like`
// gives the mode and owner to keep (null: a new file, mode 0644 as xscreensaver's own).
bool ReplaceFile(const std::string& target, std::string_view text, const struct stat* like,
                 std::string& error) {
    std::filesystem::path folder = std::filesystem::path(target).parent_path();
    // A bare name such as "prefs" has an empty parent path; with "." the temporary name becomes
    // "./.prefs.XXXXXX".
    if (folder.empty()) folder = ".";
    std::string temp =
        (folder / ("." + std::filesystem::path(target).filename().string() + ".XXXXXX")).string();
    // mkstemp overwrites the six X characters in temp itself, so temp then holds the real name
    // that unlink and rename need. The file lies in the target's folder because rename cannot
    // cross file systems.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create a temporary file in " + folder.string() + ": " + Errno();
        return false;
    }
    // For failures while fd is still open. Once close has been called, the later steps clean up on
    // their own so that the descriptor is not closed twice.
    auto fail = [&](const std::string& why) {
        error = why;
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    std::size_t done = 0;
    // write may accept fewer bytes than offered: if 60 of 100 are taken, done is 60 and the next
    // call offers the last 40.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write " + temp + ": " + Errno());
        done += std::size_t(n);
    }
    // mkstemp creates the file readable and writable by its owner alone, so the mode must be set
    // explicitly. The mask drops the file type bits of st_mode, and fchmod does not apply the
    // umask.
    if (::fchmod(fd, like ? (like->st_mode & 07777) : 0644) != 0)
        return fail("cannot set the permissions of " + temp + ": " + Errno());
    // Another user's file edited by root stays theirs; an ordinary user cannot give a file
    // away, and does not need to.
    if (like && (like->st_uid != ::geteuid() || like->st_gid != ::getegid()) &&
        ::fchown(fd, like->st_uid, like->st_gid) != 0 && ::geteuid() == 0)
        return fail("cannot keep the owner of the file: " + Errno());
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(fd) != 0) return fail("cannot write " + temp + ": " + Errno());
    if (::close(fd) != 0) {
        error = "cannot write " + temp + ": " + Errno();
        ::unlink(temp.c_str());
        return false;
    }
    // rename swaps the name in one step: whoever opens target gets either the whole old file or
    // the whole new one.
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        error = "cannot replace it: " + Errno();
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

FileEditReport Failure(const std::string& path, const std::string& what) {
    return {1, path + ": " + what};
}

} // namespace

std::string DefaultPreferencesPath() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return "";
    return (std::filesystem::path(home) / ".xscreensaver").string();
}

FileEditReport EditPreferencesFile(const std::string& path, FileCommand command) {
    // Edit the file a symbolic link points to; the link itself stays.
    std::string target = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
        if (ec) return Failure(path, "cannot follow the symbolic link: " + ec.message());
        target = resolved.string();
    }

    std::string text;
    struct stat info {};
    std::string error;
    switch (ReadWhole(target, text, info, error)) {
    case ReadStatus::Failed:
        return Failure(path, error);
    case ReadStatus::Missing:
        if (command == FileCommand::Remove)
            return {0, path + ": no such file, so no Pyrelume entry to remove; nothing changed"};
        if (!ReplaceFile(target, MinimalPreferencesFile(), nullptr, error))
            return Failure(path, error);
        return {0, path + ": created, with Pyrelume in the programs list"};
    case ReadStatus::Ok:
        break;
    }

    const EditResult edit =
        command == FileCommand::Add ? AddPyrelumeEntry(text) : RemovePyrelumeEntries(text);
    if (!edit.ok) {
        std::string where = path;
        // A line number is shown only when the edit gives one, as in "prefs:12: ...".
        if (edit.errorLine > 0) where += ":" + std::to_string(edit.errorLine);
        return {1, where + ": " + edit.error + "; the file was not changed"};
    }
    // Outcomes without a change return here, before any write, so a repeated run does not replace
    // the backup with text that was already edited.
    switch (edit.outcome) {
    case EditOutcome::AlreadyPresent:
        return {0, path + ": Pyrelume is already in the programs list; nothing changed"};
    case EditOutcome::AlreadyDisabled:
        return {0, path + ": Pyrelume is already in the programs list, left out of random "
                          "mode by its leading '-' as you chose; nothing changed"};
    case EditOutcome::NotPresent:
        return {0, path + ": Pyrelume is not in the programs list; nothing changed"};
    case EditOutcome::Added:
    case EditOutcome::Removed:
        break;
    }

    // Named after the resolved target, so for a symbolic link the backup lies beside the real
    // file. An earlier backup of that name is replaced.
    const std::string backup = target + ".bak";
    if (!ReplaceFile(backup, text, &info, error))
        return Failure(path, "cannot keep a backup (" + error + "); the file was not changed");
    if (!ReplaceFile(target, edit.text, &info, error)) return Failure(path, error);
    return {0,
            path +
                (edit.outcome == EditOutcome::Added ? ": Pyrelume added to the programs list"
                                                    : ": Pyrelume removed from the programs list") +
                " (the old file is " + backup + ")"};
}

} // namespace pyrelume::hostconfig
