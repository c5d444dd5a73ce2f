// Md5: the MD5 message digest (RFC 1321), which guards every archive record.
//
// Incremental: Update any number of times, then Final once. Relies on nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pyrelume {

class Md5 {
public:
    using Digest = std::array<std::uint8_t, 16>;

    Md5();
    void Update(const void* data, std::size_t size);
    // The digest in the standard byte order; the object must be Reset before reuse.
    Digest Final();
    void Reset();

    // One-shot digest of a block.
    static Digest Of(const void* data, std::size_t size);

private:
    void Transform(const std::uint8_t* block);

    std::uint32_t state[4];
    std::uint64_t length = 0; // bytes fed so far
    std::uint8_t buffer[64];
};

} // namespace pyrelume
