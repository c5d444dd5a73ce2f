// ContentPictures: the procedural pictures of the default archive.
//
// Three pictures, each drawn from code with nothing but arithmetic (no fonts, no files):
//   - the particle sheet: 56 patterns of 32 x 32, white with soft alpha, for the
//     sprites that every effect tints (glows, sparks, stars, and a twinkle cycle and a
//     crackle cycle for effects that animate from FirstPattern to LastPattern), and
//     small sprites drawn already filtered for a small size, so tiny sparks stay round
//     instead of turning into the blocky texels of a shrunken large sprite;
//   - the palace: a night silhouette with lit windows, transparent sky, standing on the
//     bottom edge of a picture as tall as the screen so that, drawn at the top right,
//     it stands at the bottom right of the show;
//   - the logo: a small firework mark and the word "Pyrelume", 32 pixels high.
// Every picture is deterministic: the same build gives the same bytes.
//
// Relies on: archive/ImageRecord (the header that goes with each picture).
#pragma once

#include "archive/ImageRecord.h"

#include <cstdint>
#include <vector>

namespace pyrekit {

// Straight (not premultiplied) RGBA, 8 bits a channel, top row first, plus the
// geometry its picture record gets.
struct ContentPicture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgba;
    pyrelume::ImageRecordHeader Header;
};

// Pattern indices of the particle sheet, for effect authors.
enum ParticlePattern : int {
    ppSoftGlow = 0,  // wide gaussian glow
    ppHotGlow = 1,   // bright core with a halo
    ppSpark = 2,     // small sharp point with a faint halo
    ppStar = 3,      // four-ray star
    ppFlare = 4,     // eight-ray flare
    ppEmber = 5,     // tiny dim dot
    ppRing = 6,      // thin glowing ring
    ppHaze = 7,      // very faint wide haze
    ppTwinkle0 = 8,  // 8..15: one twinkle cycle (bright, fading, dark, flaring up again)
    ppCrackle0 = 16, // 16..23: a dim ember that pops into a flash and fades
    // Small sprites, meant to be drawn at about SmallSpriteSize (12 pixels across):
    ppSmallSpark = 24, // a round point of light with a thin halo
    ppSmallGlow = 25,  // a softer, wider point
    ppSmallStar = 26,  // a point with four short rays
    ppSmallEmber = 27, // a dim point
    ppGlitter0 = 28,   // 28..55: seven small flash cycles of four frames each
    ParticlePatternCount = 56,
};

inline constexpr int ParticlePatternSize = 32;
// The size (the effect's Size value) the small sprites are filtered for: at it, one
// screen pixel covers 1 / SmallSpriteSize texels. Drawn at up to about twice this, a
// small sprite still looks right; drawn much larger it looks soft.
inline constexpr double SmallSpriteSize = 0.375;

ContentPicture MakeParticleSheet();
ContentPicture MakePalace();
ContentPicture MakeLogo();

} // namespace pyrekit
