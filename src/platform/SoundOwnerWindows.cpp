// SoundOwnerWindows: a named mutex of the session held for as long as the process plays
// sound.
#include "platform/SoundOwner.h"

#include "platform/Signals.h"
#include "platform/WideText.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace pyrelume::platform {

namespace {

class MutexOwner final : public SoundOwner {
public:
    explicit MutexOwner(HANDLE mutex) : mutex_(mutex) {}
    ~MutexOwner() override { CloseHandle(mutex_); }

private:
    HANDLE mutex_;
};

// Null when another process holds the name (or no mutex can be made). The name exists
// for as long as one handle to it is open, so holding a handle is owning it.
HANDLE TryCreate(const std::string& name) {
    const std::wstring wide = WideFromUtf8("Local\\" + name);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
    if (mutex == nullptr) return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return nullptr;
    }
    return mutex;
}

} // namespace

std::string SoundOwnerName() {
    // Local\ names are per session already: the user's shows share it.
    return "pyrelume-sound";
}

std::unique_ptr<SoundOwner> AcquireSoundOwner(const std::string& name, int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (HANDLE mutex = TryCreate(name)) return std::make_unique<MutexOwner>(mutex);
        if (EndRequested() || std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace pyrelume::platform
