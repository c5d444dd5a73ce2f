// DotText: a line of text drawn with a dot sprite, for overlays of a show that has no
// font.
//
// Every character is a 3 x 5 dot matrix; a lit cell is one dot, drawn with the given
// sprite scaled so that its core fills a cell and neighbouring dots join into strokes.
// Every printable ASCII character has a glyph of its own, lower case too, so text shows
// in the case it was written; other bytes are drawn as "?". A character takes four
// cells across (one of space).
//
// Relies on the sprite canvas.
#pragma once

#include <cstdint>
#include <string_view>

namespace pyrelume {

class Image;
class SpriteCanvas;

// The five rows of a character, top first, one value of 3 bits each (leftmost cell in
// the highest bit); false for a character the font lacks.
bool DotGlyph(char c, std::uint8_t (&rows)[5]);

// How far one character moves the pen, for cells of cellPx pixels.
constexpr float DotTextAdvance(float cellPx) {
    return 4.0f * cellPx;
}

// Draws text with its top-left corner at (left, top), in the packed colour.
void DrawDotText(SpriteCanvas& canvas, Image* dot, std::string_view text, float left, float top,
                 float cellPx, std::uint32_t color);

} // namespace pyrelume
