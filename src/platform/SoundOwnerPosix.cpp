// SoundOwnerPosix: an abstract Unix socket name held for as long as the process plays sound.
#include "platform/SoundOwner.h"

#include "platform/Signals.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>

namespace pyrelume::platform {

namespace {

class SocketOwner final : public SoundOwner {
public:
    explicit SocketOwner(int fd) : fd_(fd) {}
    ~SocketOwner() override { close(fd_); }

private:
    int fd_;
};

// -1 when the name is taken (or no socket can be made).
int TryBind(const std::string& name) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A leading NUL puts the name in the abstract namespace: no file anywhere.
    const int length =
        std::snprintf(address.sun_path + 1, sizeof(address.sun_path) - 1, "%s", name.c_str());
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(address.sun_path) - 1) {
        close(fd);
        return -1;
    }
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string SoundOwnerName() {
    return "pyrelume-sound-" + std::to_string(getuid());
}

std::unique_ptr<SoundOwner> AcquireSoundOwner(const std::string& name, int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const int fd = TryBind(name);
        if (fd >= 0) return std::make_unique<SocketOwner>(fd);
        if (EndRequested() || std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace pyrelume::platform
