// SpritePainter: particles and pictures painted on the CPU, the way the show's canvas
// blends them, into a floating-point frame.
//
// Used where a picture of the effects is wanted without a display or OpenGL: the
// content sketch and the content build's measurements of each effect. The blending is
// the canvas's for the effects the default content uses (additive, additive 2x, alpha
// blend); any other effect value is painted as additive. Channels are kept unclamped
// so a caller can see where the screen would clip; Clamped() gives what it would show.
// Relies on: ContentPictures (the sheet layout), particles/ParticleSystem.
#pragma once

#include "ContentPictures.h"

#include "particles/ParticleSystem.h"

#include <cstdint>
#include <vector>

namespace pyrekit {

struct FloatFrame {
    FloatFrame(int width, int height)
        : Width(width), Height(height), Rgb(std::size_t(width) * std::size_t(height) * 3, 0.0f) {}
    int Width;
    int Height;
    std::vector<float> Rgb; // red, green, blue per pixel, top row first; 1 is full

    float* At(int x, int y) {
        return &Rgb[(std::size_t(y) * std::size_t(Width) + std::size_t(x)) * 3];
    }
    const float* At(int x, int y) const {
        return &Rgb[(std::size_t(y) * std::size_t(Width) + std::size_t(x)) * 3];
    }
    // Opaque RGBA bytes of the frame with every channel clamped to 0..1, as shown.
    std::vector<std::uint8_t> Clamped() const;
};

// One particle as a turned, scaled, tinted sprite of the sheet, blended by `effect`.
// The additive effects add without clamping; the alpha blend clamps what it covers.
void PaintParticle(FloatFrame& frame, const ContentPicture& sheet, const pyrelume::Particle& p,
                   std::uint32_t effect);

// Every particle of an effect in the order the show draws them.
void PaintEffect(FloatFrame& frame, const ContentPicture& sheet,
                 const pyrelume::ParticleSystem& effect);

// A picture alpha-blended with its top-left corner at (left, top).
void PaintPicture(FloatFrame& frame, const ContentPicture& picture, int left, int top);

} // namespace pyrekit
