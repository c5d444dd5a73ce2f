// DotText: the 3 x 5 font and its drawing.
#include "show/DotText.h"

#include "render/Canvas2D.h"
#include "render/Image.h"
#include "render/SpriteCanvas.h"

#include <cstring>

namespace pyrelume {

namespace {

// Turns text into dot sprites by way of a fixed table of bitmaps. The drawing and the public glyph
// query share one lookup, so they agree on letter case and on what the font lacks. Where a
// character is lacking, the query returns false while the drawing puts a question mark in its
// place.
struct Glyph {
    char c;
    std::uint8_t rows[5];
};

// Digits and capitals fill all five rows. Lower-case letters are shorter: the small
// ones fill the bottom three rows (e and s, which need a fourth, the bottom four) and
// only the tall ones (b, d, f, h, k, l, t) reach the top, so that "o" stands apart from
// "O" and "0". There is no row below the line: g, j, p, q and y sit a row higher and
// hang their tails into the bottom row. The rest of printable ASCII is there too, so
// that a quoted name or value shows as it was typed.
constexpr Glyph kGlyphs[] = {
    {' ', {0, 0, 0, 0, 0}}, {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}},
    {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}}, {'4', {5, 5, 7, 1, 1}},
    {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}},
    {'B', {6, 5, 6, 5, 6}}, {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}},
    {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}}, {'G', {3, 4, 5, 5, 3}},
    {'H', {5, 5, 7, 5, 5}}, {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}},
    {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}},
    {'N', {6, 5, 5, 5, 5}}, {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}},
    {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}},
    {'T', {7, 2, 2, 2, 2}}, {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}},
    {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}}, {'Y', {5, 5, 2, 2, 2}},
    {'Z', {7, 1, 2, 4, 7}}, {'.', {0, 0, 0, 0, 2}}, {',', {0, 0, 0, 2, 4}},
    {':', {0, 2, 0, 2, 0}}, {';', {0, 2, 0, 2, 4}}, {'\'', {2, 2, 0, 0, 0}},
    {'"', {5, 5, 0, 0, 0}}, {'-', {0, 0, 7, 0, 0}}, {'+', {0, 2, 7, 2, 0}},
    {'=', {0, 7, 0, 7, 0}}, {'/', {1, 1, 2, 4, 4}}, {'(', {1, 2, 2, 2, 1}},
    {')', {4, 2, 2, 2, 4}}, {'[', {3, 2, 2, 2, 3}}, {']', {6, 2, 2, 2, 6}},
    {'<', {1, 2, 4, 2, 1}}, {'>', {4, 2, 1, 2, 4}}, {'#', {5, 7, 5, 7, 5}},
    {'%', {5, 1, 2, 4, 5}}, {'_', {0, 0, 0, 0, 7}}, {'!', {2, 2, 2, 0, 2}},
    {'?', {6, 1, 2, 0, 2}}, {'*', {0, 5, 2, 5, 0}}, {'a', {0, 0, 3, 5, 7}},
    {'b', {4, 4, 6, 5, 6}}, {'c', {0, 0, 3, 4, 3}}, {'d', {1, 1, 3, 5, 3}},
    {'e', {0, 2, 5, 6, 3}}, {'f', {3, 2, 7, 2, 2}}, {'g', {0, 3, 5, 3, 6}},
    {'h', {4, 4, 6, 5, 5}}, {'i', {2, 0, 2, 2, 2}}, {'j', {1, 0, 1, 1, 6}},
    {'k', {4, 4, 5, 6, 5}}, {'l', {6, 2, 2, 2, 3}}, {'m', {0, 0, 7, 7, 5}},
    {'n', {0, 0, 6, 5, 5}}, {'o', {0, 0, 2, 5, 2}}, {'p', {0, 6, 5, 6, 4}},
    {'q', {0, 3, 5, 3, 1}}, {'r', {0, 0, 3, 4, 4}}, {'s', {0, 3, 4, 1, 6}},
    {'t', {2, 2, 7, 2, 1}}, {'u', {0, 0, 5, 5, 3}}, {'v', {0, 0, 5, 5, 2}},
    {'w', {0, 0, 5, 7, 7}}, {'x', {0, 0, 5, 2, 5}}, {'y', {0, 5, 5, 3, 6}},
    {'z', {0, 0, 6, 2, 3}}, {'@', {2, 5, 7, 4, 3}}, {'&', {2, 5, 2, 5, 3}},
    {'$', {3, 6, 2, 3, 6}}, {'~', {0, 3, 6, 0, 0}}, {'{', {3, 2, 6, 2, 3}},
    {'}', {6, 2, 3, 2, 6}}, {'|', {2, 2, 2, 2, 2}}, {'\\', {4, 4, 2, 1, 1}},
    {'^', {2, 5, 0, 0, 0}}, {'`', {4, 2, 0, 0, 0}},
};

const Glyph* FindGlyph(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

} // namespace

bool DotGlyph(char c, std::uint8_t (&rows)[5]) {
    const Glyph* glyph = FindGlyph(c);
    if (glyph == nullptr) return false;
    std::memcpy(rows, glyph->rows, sizeof rows);
    return true;
}

void DrawDotText(SpriteCanvas& canvas, Image* dot, std::string_view text, float left, float top,
                 float cellPx, std::uint32_t color) {
    // The width is the divisor of the scale below, so zero must not get through; a sprite 24 wide
    // with cells of 4 pixels gets 4 * 3 / 24 = 0.5.
    if (dot == nullptr || dot->VisibleWidth() <= 0) return;
    // The sprite is a soft dot with a small core: three cells wide, its core fills one.
    const double scale = (cellPx * 3.0) / dot->VisibleWidth();
    // The loop uses this pointer without a null check, so '?' must stay in the table.
    static const Glyph* const unknown = FindGlyph('?');
    float x = left;
    for (const char c : text) {
        const Glyph* glyph = FindGlyph(c);
        if (glyph == nullptr) glyph = unknown;
        // Column 0 tests bit 2, the leftmost cell. Half a cell is added because the canvas centres
        // the sprite: with x = 10 and cells of 4 pixels the columns land on 12, 16 and 20.
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if ((glyph->rows[row] >> (2 - col)) & 1)
                    canvas.DrawImageRotated(dot, color, x + col * cellPx + cellPx / 2,
                                            top + row * cellPx + cellPx / 2, 0.0, scale, 0,
                                            EffectAlphaBlend);
        x += DotTextAdvance(cellPx);
    }
}

} // namespace pyrelume
