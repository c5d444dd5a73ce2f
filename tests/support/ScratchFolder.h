// ScratchFolder: a fresh folder under the system's temporary folder for one test,
// removed with its contents when the test is done.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace pyrelume::testing {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "pyrelume-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string operator/(const std::string& name) const {
        return (std::filesystem::path(path) / name).string();
    }
    const std::string& Path() const { return path; }

private:
    std::string path;
};

} // namespace pyrelume::testing
