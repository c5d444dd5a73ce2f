/*
 * Checks Md5 against known digests, then against itself. The RFC 1321 messages and a million-byte
 * input pin the one-shot and incremental results to published values, with Hex turning each digest
 * into comparable text. The piecewise test needs no table, since it takes the one-shot digest as
 * its reference.
 */
#include "archive/Md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace pyrelume {
namespace {

std::string Hex(const Md5::Digest& digest) {
    // The expected digests are lowercase, so the format must stay %02x; pair holds two digits and
    // the terminating null.
    std::string text;
    char pair[3];
    for (std::uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

struct Md5Case {
    const char* message;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Md5Case Rfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, MatchesTheRfc1321TestSuite) {
    for (const Md5Case& c : Rfc1321Suite) {
        const std::string message = c.message;
        EXPECT_EQ(Hex(Md5::Of(message.data(), message.size())), c.digest) << '"' << message << '"';
    }
}

// Padding has three shapes (room for the length in the last block, exactly none, a
// whole extra block); feeding in odd pieces crosses the block buffer at every offset.
TEST(Md5, PiecewiseUpdatesGiveTheOneShotDigestAtEveryLength) {
    std::string message;
    for (int i = 0; i < 200; ++i)
        message += char('a' + (i * 7) % 26);
    // Lengths up to 200 pass three 64-byte blocks, including 55 to 56, where the 0x80 byte and
    // eight-byte length stop fitting.
    for (std::size_t length = 0; length <= message.size(); ++length) {
        const Md5::Digest whole = Md5::Of(message.data(), length);
        Md5 md5;
        // Pieces run 1, 2, up to 13, then 1 again; at advances by the old piece before piece
        // changes.
        for (std::size_t at = 0, piece = 1; at < length; at += piece, piece = piece % 13 + 1)
            md5.Update(message.data() + at, std::min(piece, length - at));
        EXPECT_EQ(md5.Final(), whole) << "length " << length;
    }
}

TEST(Md5, MillionAs) {
    Md5 md5;
    // As 1000 is 15 * 64 + 40, successive updates start at different block offsets: 0, 40, 16.
    const std::string block(1000, 'a');
    for (int i = 0; i < 1000; ++i)
        md5.Update(block.data(), block.size());
    EXPECT_EQ(Hex(md5.Final()), "7707d6ae4e027c70eea2a935c2296f21");
}

} // namespace
} // namespace pyrelume
