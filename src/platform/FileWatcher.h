// FileWatcher: tells when a file has been saved, without polling its contents.
//
// Editors save in two ways: writing the file in place, or writing a new file beside it
// and renaming it over the old one (the old file, and any watch on it, is gone then).
// So the watch is on the file's folder, for the file's name: a write that closes the
// file or a rename onto the name counts as a save. A write still in progress does not
// (the content would be half there). Uses Linux inotify.
#pragma once

#include <string>

namespace pyrelume::platform {

class FileWatcher {
public:
    FileWatcher() = default;
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Starts watching path (its folder must exist; the file itself need not). False
    // with a reason naming the folder.
    bool Watch(const std::string& path, std::string& error);
    // True when the file was saved since the last call; reads every waiting event and
    // never blocks.
    bool Saved();

private:
    int fd_ = -1;
    std::string name_;
};

} // namespace pyrelume::platform
