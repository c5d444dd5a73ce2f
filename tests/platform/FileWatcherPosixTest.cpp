// The save watch: every way an editor saves counts once, other files in the folder and
// reading the file do not, and a rename over the file keeps the watch alive.
#include "platform/FileWatcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pyrelume::platform {
namespace {

namespace fs = std::filesystem;

// A table of file operations runs in order against one watcher on a temporary folder, and after
// each one Saved() is asked twice: once for whether the act counted, once to see that asking
// cleared it. The cases build on each other, each starting from the file the one before left
// behind. The folder has a unique name and goes with its contents when its owner leaves scope.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "pyrelume-watch-XXXXXX").string();
        // mkdtemp writes the unique name over the X's in place, so the pattern must be a writable
        // string.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~Folder() {
        // With an error code passed in, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string P(const std::string& name) const { return (fs::path(path_) / name).string(); }

private:
    std::string path_;
};

void Write(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the save is complete when
    // Write returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(FileWatcher, CountsEverySaveOfTheFileAndNothingElse) {
    Folder dir;
    Write(dir.P("flare.fx"), "a");
    FileWatcher watcher;
    std::string error;
    ASSERT_TRUE(watcher.Watch(dir.P("flare.fx"), error)) << error;
    EXPECT_FALSE(watcher.Saved()) << "nothing happened yet";

    struct Case {
        const char* what;
        void (*act)(const Folder&);
        bool saved;
    };
    const Case cases[] = {
        {"written in place", [](const Folder& d) { Write(d.P("flare.fx"), "b"); }, true},
        {"read",
         [](const Folder& d) {
             std::ifstream in(d.P("flare.fx"));
             std::string s;
             in >> s;
         },
         false},
        {"another file written", [](const Folder& d) { Write(d.P("other.fx"), "c"); }, false},
        {"a file with the name as prefix", [](const Folder& d) { Write(d.P("flare.fx~"), "c"); },
         false},
        {"renamed over it",
         [](const Folder& d) {
             // The text goes to another name first, so only the rename touches the watched one.
             Write(d.P(".flare.fx.tmp"), "d");
             fs::rename(d.P(".flare.fx.tmp"), d.P("flare.fx"));
         },
         true},
        // The watch is on the folder: the file replaced by a rename is still watched.
        {"written after the rename", [](const Folder& d) { Write(d.P("flare.fx"), "e"); }, true},
        {"removed", [](const Folder& d) { fs::remove(d.P("flare.fx")); }, false},
        {"made again", [](const Folder& d) { Write(d.P("flare.fx"), "f"); }, true},
    };
    for (const Case& c : cases) {
        c.act(dir);
        EXPECT_EQ(watcher.Saved(), c.saved) << c.what;
        EXPECT_FALSE(watcher.Saved()) << c.what << ": a save counts once";
    }
}

TEST(FileWatcher, AMissingFolderIsNamed) {
    FileWatcher watcher;
    std::string error;
    EXPECT_FALSE(watcher.Watch("/nonexistent-pyrelume/flare.fx", error));
    EXPECT_NE(error.find("/nonexistent-pyrelume"), std::string::npos) << error;
    // A watcher whose Watch failed can still be asked, and answers no.
    EXPECT_FALSE(watcher.Saved());
}

} // namespace
} // namespace pyrelume::platform
