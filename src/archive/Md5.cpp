/*
 * Computes the MD5 digest of data that may arrive in pieces of any size. Update passes full
 * 64-byte blocks to Transform, which mixes them into the four state words, and keeps the remainder
 * in buffer; length modulo 64 tells how much is waiting there. Final pads the message through
 * Update itself and so changes the state, which means Reset must come before the object is used
 * for another message. Of runs the whole sequence for a single buffer.
 */
#include "archive/Md5.h"

#include <cstring>

namespace pyrelume {

namespace {

// floor(abs(sin(i + 1)) * 2^32)
constexpr std::uint32_t K[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

constexpr int Shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                           5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                           4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                           6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must be 1 to 31, since a shift by 32 is undefined; the table's amounts run from 4 to 23.
inline std::uint32_t Rotl(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

} // namespace

Md5::Md5() {
    Reset();
}

void Md5::Reset() {
    state[0] = 0x67452301;
    state[1] = 0xEFCDAB89;
    state[2] = 0x98BADCFE;
    state[3] = 0x10325476;
    length = 0;
}

void Md5::Transform(const std::uint8_t* block) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = std::uint32_t(block[i * 4]) | std::uint32_t(block[i * 4 + 1]) << 8 |
               std::uint32_t(block[i * 4 + 2]) << 16 | std::uint32_t(block[i * 4 + 3]) << 24;
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round visits the 16 message words in its own order; here step 16 takes word 81
            // % 16 = 1 and step 17 word 6.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const std::uint32_t next = b + Rotl(a + f + K[i] + m[g], Shift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Md5::Update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t used = length % 64;
    length += size;
    if (used > 0) {
        const std::size_t take = size < 64 - used ? size : 64 - used;
        std::memcpy(buffer + used, bytes, take);
        bytes += take;
        size -= take;
        // The block is still not full, so the bytes wait in buffer for the next call.
        if (used + take < 64) return;
        Transform(buffer);
    }
    for (; size >= 64; bytes += 64, size -= 64)
        Transform(bytes);
    if (size > 0) std::memcpy(buffer, bytes, size);
}

Md5::Digest Md5::Final() {
    // Taken before padding, because the Update calls below add to length.
    const std::uint64_t bits = length * 8;
    static const std::uint8_t padding[64] = {0x80};
    const std::size_t used = length % 64;
    // Pads to 56 bytes modulo 64, leaving room for the 8-byte length that completes the last
    // block. At least one byte is always added: 55 used bytes get 1, while 56 get 64, the whole
    // padding array.
    Update(padding, used < 56 ? 56 - used : 120 - used);
    std::uint8_t tail[8];
    for (int i = 0; i < 8; ++i)
        tail[i] = std::uint8_t(bits >> (8 * i));
    Update(tail, 8);
    Digest out;
    for (int i = 0; i < 16; ++i)
        out[i] = std::uint8_t(state[i / 4] >> (8 * (i % 4)));
    return out;
}

Md5::Digest Md5::Of(const void* data, std::size_t size) {
    Md5 md5;
    md5.Update(data, size);
    return md5.Final();
}

} // namespace pyrelume
