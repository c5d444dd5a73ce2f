// Vectors: the 2-D float vector of screen space (particles, canvas) and the quad builders.
//
// Point2 is in screen pixels, x to the right and y downward. Every result is stored
// as a 32-bit float; nothing here allocates or fails. The sprite canvas places its
// quads with QuadFromRect and RotatedQuad.
#pragma once

#include <array>
#include <cstdint>

namespace pyrelume {

struct Point2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Point2() = default;
    constexpr Point2(float px, float py) : x(px), y(py) {}
    constexpr explicit Point2(float v) : x(v), y(v) {}

    friend constexpr bool operator==(const Point2&, const Point2&) = default;
};

// Corners in the order top-left, top-right, bottom-right, bottom-left.
using Quad = std::array<Point2, 4>;

constexpr Point2 Add(Point2 a, Point2 b) {
    return {a.x + b.x, a.y + b.y};
}
constexpr Point2 Sub(Point2 a, Point2 b) {
    return {a.x - b.x, a.y - b.y};
}
// Component-wise; scale a vector by s with Mul(v, Point2(s)).
constexpr Point2 Mul(Point2 a, Point2 b) {
    return {a.x * b.x, a.y * b.y};
}

float Length(Point2 v);
// The unit vector of v; (0, 0) for a vector of length 0.
Point2 Normalize(Point2 v);
// Direction from a to b in radians (-pi..pi); 0 when a == b.
float Angle(Point2 a, Point2 b);

// One sprite of a run handed to a canvas in one call: a pattern centred on (x, y),
// turned by angle radians (clockwise on screen), scaled by scale and tinted with a
// packed colour (red in bits 0-7).
struct SpriteInstance {
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f;
    float scale = 1.0f;
    int pattern = 0;
    std::uint32_t color = 0;
};

Quad QuadFromRect(float left, float top, float width, float height);
// A size.x by size.y rectangle turned by angle (clockwise on screen for a positive
// angle) and scaled about pivot, placed so that pivot lies on position. The sine and
// cosine are SinCos's, which the canvas's run path shares.
Quad RotatedQuad(Point2 position, Point2 size, Point2 pivot, float angle, float scale);

} // namespace pyrelume
