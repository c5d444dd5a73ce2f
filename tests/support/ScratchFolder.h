// ScratchFolder: a fresh folder under the system's temporary folder for one test,
// removed with its contents when the test is done.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace pyrelume::testing {

class ScratchFolder {
public:
    // A random name that nobody else holds: create_directory fails on an existing one,
    // so two tests never share a folder.
    explicit ScratchFolder(const std::string& prefix = "pyrelume-test") {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) return;
        std::random_device device;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::filesystem::path candidate =
                base / (prefix + "-" + std::to_string(device()) + std::to_string(device() % 1000));
            if (std::filesystem::create_directory(candidate, ec)) {
                path = candidate.string();
                return;
            }
        }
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
