// The overlay font: every printable character has a glyph of its own that fits its
// 3 x 5 cells, lower case is drawn as lower case (shorter than capitals and digits, so
// "o", "O" and "0" read apart), and what the tools' messages are made of can be drawn.
#include "show/DotText.h"

#include <gtest/gtest.h>

#include <cctype>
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

TEST(DotText, EveryPrintableCharacterIsDistinctAndFitsItsCells) {
    std::map<std::string, char> seen;
    for (char c = ' '; c <= '~'; ++c) {
        std::uint8_t rows[5] = {};
        ASSERT_TRUE(DotGlyph(c, rows)) << c;
        int lit = 0;
        for (std::uint8_t row : rows) {
            EXPECT_LE(row, 7) << c << ": wider than three cells";
            lit += row != 0;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            EXPECT_GE(lit, 3) << c << ": too few rows lit to read";
        }
        const auto [it, fresh] = seen.emplace(Key(rows), c);
        EXPECT_TRUE(fresh) << c << " looks like " << it->second;
    }
}

// Capitals and digits light their top row; the short lower-case letters leave the top
// two rows dark, and "e", "s" (which need four rows) and the tailed ones the top row, so
// a letter typed in the wrong case (an "o" for a "0") shows at a glance.
TEST(DotText, LowerCaseIsShorterThanCapitalsAndDigits) {
    const struct {
        const char* letters;
        int darkTopRows;
    } cases[] = {
        {"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0},
        {"acmnoruvwxz", 2},
        {"egpqsy", 1},
    };
    for (const auto& c : cases)
        for (const char* p = c.letters; *p != '\0'; ++p) {
            std::uint8_t rows[5] = {};
            ASSERT_TRUE(DotGlyph(*p, rows)) << *p;
            int dark = 0;
            while (dark < 5 && rows[dark] == 0)
                ++dark;
            EXPECT_EQ(dark, c.darkTopRows) << *p;
        }
}

TEST(DotText, MessagesOfTheToolsCanBeDrawn) {
    const char* const messages[] = {
        "/home/ann/fx/flare.fx:4: EmitRate: 'fast' is not a whole number 0..100000",
        "flare.fx:9: ColorStart: \"#FFE8C0\" is not #RRGGBB or #RRGGBBAA (see --help)",
        "PARTICLES 812  EFFECTS 1  FPS 60  SPEED 1/4X  PAUSED",
        "my_effect.fx: cannot open: No such file or directory; 100% <done>!?",
        "~/fx/a&b.fx:2: unknown field 'Size@Start' {did you mean SizeStart?} | \\ ^ `x` $5",
        "warning: flare.fx: the burst clips to a flat patch of 40 pixels (at most 12 read as a "
        "star's hot centre); start its stars smaller or dimmer",
    };
    for (const char* message : messages)
        for (const char* p = message; *p != '\0'; ++p) {
            std::uint8_t rows[5] = {};
            EXPECT_TRUE(DotGlyph(*p, rows)) << "'" << *p << "' in " << message;
        }
    // Bytes that are no printable ASCII are drawn as "?".
    for (const char c : {'\t', '\n', '\x7f', '\xc3'}) {
        std::uint8_t rows[5] = {};
        EXPECT_FALSE(DotGlyph(c, rows)) << int(c);
    }
}

} // namespace
} // namespace pyrelume
