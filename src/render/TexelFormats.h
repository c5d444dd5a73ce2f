// TexelFormats: the texture formats of the graphics layer in the terms of picture
// records (archive/ImageRecord.h).
//
// Ten device colour formats have the layout of a stored picture pixel code, texel for
// texel, so a picture's rows can be copied into a locked texture of that format, and
// a layer that converts texels on the CPU (GlGraphics) widens them with the very code
// that widens pictures: one implementation of the eleven pixel layouts.
#pragma once

#include "render/GraphicsLayer.h"

#include <cstdint>

namespace pyrelume {

// Picture pixel code of a device format (11 when the format has none) and back
// (Format::Unknown for codes without a device format, 9 and 11 and above).
int FormatCodeOf(Format format);
Format FormatOfCode(int code);

// count texels of `format` (little-endian, packed) -> A8R8G8B8 words; a channel the
// format lacks reads as 255 (an alpha-only texture is white with its alpha). A format
// without a picture code gives 0 words.
void TexelsToArgb(Format format, const std::uint8_t* texels, std::uint32_t* argb, int count);

} // namespace pyrelume
