// The overlay font: every letter and digit has a glyph of its own that fits its 3 x 5
// cells, lower case reads as upper case, and what the tools' messages are made of can
// be drawn.
#include "show/DotText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace pyrelume {
namespace {

// The length is passed explicitly because an unlit row is a zero byte, which would otherwise end
// the string early.
std::string Key(const std::uint8_t (&rows)[5]) {
    return std::string(reinterpret_cast<const char*>(rows), 5);
}

TEST(DotText, LettersAndDigitsAreDistinctAndFitTheirCells) {
    // Maps each glyph to the first character drawn with it, so a clash can name both.
    std::map<std::string, char> seen;
    for (const char c : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
        std::uint8_t rows[5] = {};
        ASSERT_TRUE(DotGlyph(c, rows)) << c;
        int lit = 0;
        for (std::uint8_t row : rows) {
            // Each cell of a row is one bit, so three cells reach at most binary 111, which is 7.
            EXPECT_LE(row, 7) << c << ": wider than three cells";
            // Counts rows with something lit, not single cells.
            lit += row != 0;
        }
        EXPECT_GE(lit, 3) << c << ": too few rows lit to read";
        // On a duplicate, emplace keeps the earlier entry and returns it, which gives the message
        // its other character.
        const auto [it, fresh] = seen.emplace(Key(rows), c);
        EXPECT_TRUE(fresh) << c << " looks like " << it->second;
    }
}

TEST(DotText, LowerCaseReadsAsUpperCase) {
    for (char c = 'a'; c <= 'z'; ++c) {
        std::uint8_t lower[5] = {};
        std::uint8_t upper[5] = {};
        ASSERT_TRUE(DotGlyph(c, lower));
        ASSERT_TRUE(DotGlyph(static_cast<char>(c - 'a' + 'A'), upper));
        EXPECT_EQ(Key(lower), Key(upper)) << c;
    }
}

TEST(DotText, MessagesOfTheToolsCanBeDrawn) {
    const char* const messages[] = {
        "/home/ann/fx/flare.fx:4: EmitRate: 'fast' is not a whole number 0..100000",
        "flare.fx:9: ColorStart: \"#FFE8C0\" is not #RRGGBB or #RRGGBBAA (see --help)",
        "PARTICLES 812  EFFECTS 1  FPS 60  SPEED 1/4X  PAUSED",
        "my_effect.fx: cannot open: No such file or directory; 100% <done>!?",
    };
    for (const char* message : messages)
        for (const char* p = message; *p != '\0'; ++p) {
            std::uint8_t rows[5] = {};
            // Does not stop at the first failure, so one run names every character that lacks a
            // glyph.
            EXPECT_TRUE(DotGlyph(*p, rows)) << "'" << *p << "' in " << message;
        }
    std::uint8_t rows[5] = {};
    // The result is false for a character without a glyph of its own, which lets a caller tell it
    // from a real question mark.
    EXPECT_FALSE(DotGlyph('@', rows)) << "drawn as ? instead";
    EXPECT_FALSE(DotGlyph('\t', rows));
}

} // namespace
} // namespace pyrelume
