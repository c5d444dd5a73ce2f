#include "archive/Blowfish.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace pyrelume {
namespace {

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(std::uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const std::uint8_t* data, std::size_t size) {
    std::string text;
    char pair[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", data[i]);
        text += pair;
    }
    return text;
}

struct EcbCase {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Eric Young's published Blowfish test vectors (standard key schedule).
const EcbCase ClassicVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
    // A 24-byte key: the key bytes wrap around the P-array more than once.
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
};

TEST(Blowfish, StandardScheduleMatchesTheClassicVectorsBothWays) {
    for (const EcbCase& c : ClassicVectors) {
        const std::vector<std::uint8_t> key = FromHex(c.key);
        const Blowfish cipher(key.data(), key.size(), Blowfish::Schedule::Standard);
        std::vector<std::uint8_t> block = FromHex(c.plain);
        cipher.EncryptBlock(block.data());
        EXPECT_EQ(ToHex(block.data(), 8), c.cipher) << "key " << c.key;
        cipher.DecryptBlock(block.data());
        EXPECT_EQ(ToHex(block.data(), 8), c.plain) << "key " << c.key;
    }
}

TEST(Blowfish, StandardCbcMatchesThePublishedVector) {
    const std::vector<std::uint8_t> key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
    const std::vector<std::uint8_t> iv = FromHex("FEDCBA9876543210");
    std::string text("7654321 Now is the time for \0\0\0\0", 32);
    std::vector<std::uint8_t> data(text.begin(), text.end());
    const Blowfish cipher(key.data(), key.size(), Blowfish::Schedule::Standard);
    cipher.EncryptCbc(data.data(), data.size(), iv.data());
    EXPECT_EQ(ToHex(data.data(), data.size()),
              "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
    cipher.DecryptCbc(data.data(), data.size(), iv.data());
    EXPECT_EQ(std::string(data.begin(), data.end()), text);
}

// The archive schedule XORs each P entry with W + (W & 0x00FFFFFF). For a key of whole
// 32-bit words that is the standard schedule run on the key with every word mixed that
// way, which pins the rule down without a vector of its own.
TEST(Blowfish, ArchiveScheduleIsTheStandardOneOnMixedKeyWords) {
    const std::vector<std::uint8_t> key = FromHex("0123456789ABCDEFF0E1D2C3FFFFFFFF");
    std::vector<std::uint8_t> mixed;
    for (std::size_t i = 0; i < key.size(); i += 4) {
        const std::uint32_t w = std::uint32_t(key[i]) << 24 | std::uint32_t(key[i + 1]) << 16 |
                                std::uint32_t(key[i + 2]) << 8 | key[i + 3];
        const std::uint32_t m = w + (w & 0x00FFFFFFu);
        for (int shift = 24; shift >= 0; shift -= 8)
            mixed.push_back(std::uint8_t(m >> shift));
    }
    const Blowfish archive(key.data(), key.size(), Blowfish::Schedule::Archive);
    const Blowfish standardOnMixed(mixed.data(), mixed.size(), Blowfish::Schedule::Standard);
    const Blowfish standard(key.data(), key.size(), Blowfish::Schedule::Standard);
    std::uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {1, 2, 3, 4, 5, 6, 7, 8},
                 c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    archive.EncryptBlock(a);
    standardOnMixed.EncryptBlock(b);
    standard.EncryptBlock(c);
    EXPECT_EQ(ToHex(a, 8), ToHex(b, 8));
    EXPECT_NE(ToHex(a, 8), ToHex(c, 8));
}

// Round trip through the archive schedule with a key whose length is not a multiple
// of 4 (positions wrap modulo the key length) and every payload length up to three
// blocks: whole blocks change, the tail of length % 8 bytes never does.
TEST(Blowfish, ArchiveCbcRoundTripLeavesTheTailAsItIs) {
    const std::string key = "pyrelume-key";
    const std::uint8_t iv[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    const Blowfish cipher(reinterpret_cast<const std::uint8_t*>(key.data()), key.size() - 1,
                          Blowfish::Schedule::Archive);
    for (std::size_t size = 0; size <= 24; ++size) {
        std::vector<std::uint8_t> plain(size);
        for (std::size_t i = 0; i < size; ++i)
            plain[i] = std::uint8_t(i * 37 + 11);
        std::vector<std::uint8_t> data = plain;
        cipher.EncryptCbc(data.data(), data.size(), iv);
        const std::size_t whole = size / 8 * 8;
        for (std::size_t i = whole; i < size; ++i)
            EXPECT_EQ(data[i], plain[i]) << size;
        if (whole > 0) {
            EXPECT_NE(std::vector<std::uint8_t>(data.begin(), data.begin() + 8),
                      std::vector<std::uint8_t>(plain.begin(), plain.begin() + 8));
        }
        cipher.DecryptCbc(data.data(), data.size(), iv);
        EXPECT_EQ(data, plain) << "size " << size;
    }
}

TEST(Blowfish, CbcChainsBlocksSoEqualBlocksEncryptDifferently) {
    const std::uint8_t key[] = {1, 2, 3};
    const std::uint8_t iv[8] = {};
    const Blowfish cipher(key, sizeof key, Blowfish::Schedule::Archive);
    std::vector<std::uint8_t> data(16, 0x55);
    cipher.EncryptCbc(data.data(), data.size(), iv);
    EXPECT_NE(ToHex(data.data(), 8), ToHex(data.data() + 8, 8));
}

TEST(Blowfish, WipeClearsTheKeySchedule) {
    const std::uint8_t key[] = {1, 2, 3, 4};
    Blowfish cipher(key, sizeof key, Blowfish::Schedule::Archive);
    cipher.Wipe();
    // With P and S all zero every round function is 0 and the halves only swap.
    std::uint32_t left = 0x01234567, right = 0x89ABCDEF;
    cipher.EncryptBlock(left, right);
    EXPECT_EQ(left, 0x89ABCDEFu);
    EXPECT_EQ(right, 0x01234567u);
}

} // namespace
} // namespace pyrelume
