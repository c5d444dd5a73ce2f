/*
 * Builds sprite corner quads and the small vector maths beside them; a rotated quad is an upright
 * rectangle scaled, turned, then moved.
 */
#include "base/Vectors.h"

#include "base/SinCos.h"

#include <cmath>

namespace pyrelume {

float Length(Point2 v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

Point2 Normalize(Point2 v) {
    const float len = Length(v);
    // Squares can underflow, so a tiny vector such as (1e-30, 0) also ends here.
    if (len == 0.0f) return {0.0f, 0.0f};
    return {v.x / len, v.y / len};
}

float Angle(Point2 a, Point2 b) {
    return std::atan2(b.y - a.y, b.x - a.x);
}

Quad QuadFromRect(float left, float top, float width, float height) {
    return {Point2(left, top), Point2(left + width, top), Point2(left + width, top + height),
            Point2(left, top + height)};
}

Quad RotatedQuad(Point2 position, Point2 size, Point2 pivot, float angle, float scale) {
    // Puts the pivot at the origin, the point the scaling and turn below leave fixed.
    Quad corners = QuadFromRect(-pivot.x, -pivot.y, size.x, size.y);
    float s;
    float c;
    SinCos(angle, s, c);
    for (Point2& p : corners) {
        const float x1 = p.x * scale;
        const float y1 = p.y * scale;
        // A quarter turn (s = 1, c = 0) takes (1, 0) to (0, 1), which is downward on screen.
        const float x2 = x1 * c - y1 * s;
        const float y2 = y1 * c + x1 * s;
        p = Point2(x2 + position.x, y2 + position.y);
    }
    return corners;
}

} // namespace pyrelume
