#include "ContentPictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string_view>

namespace pyrekit {

// ---------------------------------------------------------------------------------
// Index
//   Shared helpers      - pixel writes, hashing, coverage
//   Particle sheet      - 56 sprites of 32 x 32
//   Palace              - height profile, lit windows, rim light
//   Logo                - stroke glyphs rendered by distance
// ---------------------------------------------------------------------------------

namespace {

constexpr double Pi = std::numbers::pi;

// ----- Shared helpers ------------------------------------------------------------

double Clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

std::uint8_t ToByte(double v01) {
    return std::uint8_t(std::lround(Clamp01(v01) * 255.0));
}

// A small integer hash, so that window lights and stone grain vary without a random
// generator whose sequence could change under us.
std::uint32_t Hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

double Hash01(std::uint32_t a, std::uint32_t b = 0) {
    return double(Hash(a * 0x9E3779B9u ^ Hash(b + 0x632BE5ABu)) & 0xFFFFFF) / double(0xFFFFFF);
}

void PutPixel(ContentPicture& p, int x, int y, double r, double g, double b, double a) {
    std::uint8_t* px = &p.Rgba[(std::size_t(y) * std::size_t(p.Width) + std::size_t(x)) * 4];
    px[0] = ToByte(r);
    px[1] = ToByte(g);
    px[2] = ToByte(b);
    px[3] = ToByte(a);
}

ContentPicture NewPicture(int width, int height) {
    ContentPicture p;
    p.Width = width;
    p.Height = height;
    p.Rgba.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    p.Header.PixelFormat = pyrelume::ipcA8R8G8B8;
    p.Header.TextureWidth = width;
    p.Header.TextureHeight = height;
    p.Header.TextureCount = 1;
    return p;
}

// ----- Particle sheet ------------------------------------------------------------

double Gauss(double r, double sigma) {
    return std::exp(-(r * r) / (2 * sigma * sigma));
}

// Fades everything to zero at the cell's inscribed circle, so no sprite shows the
// square edge of its quad.
double Window(double r) {
    if (r >= 1) return 0;
    const double w = 1 - r * r;
    return w * w;
}

// Thin rays through the centre at the given angles; each ray thins and fades along its
// length. (dx, dy) in cell units (-1..1).
double Rays(double dx, double dy, std::initializer_list<double> angles, double width,
            double length) {
    double sum = 0;
    for (double phi : angles) {
        const double c = std::cos(phi), s = std::sin(phi);
        const double along = std::abs(c * dx + s * dy);
        const double across = std::abs(-s * dx + c * dy);
        if (along >= length) continue;
        const double fade = std::pow(1 - along / length, 2.5);
        // The brightest ray counts, not their sum: crossing rays would otherwise add up
        // to a flat square around the centre.
        sum = std::max(sum, Gauss(across, width * (0.4 + 0.6 * fade)) * fade);
    }
    return sum;
}

// ----- Small sprites -----
// Shapes of the small sprites in screen pixels as drawn at SmallSpriteSize, with the
// centre at (0, 0).
double SmallShape(int pattern, double x, double y) {
    const double q = std::sqrt(x * x + y * y);
    const auto disc = [&](double radius) { return q <= radius ? 1.0 : 0.0; };
    // Rays measured in pixels: Rays works in any unit as long as width and length agree.
    switch (pattern) {
    case ppSmallSpark:
        return std::min(1.0, disc(0.8) + 0.22 * Gauss(q, 1.4));
    case ppSmallGlow:
        return std::min(1.0, 0.9 * Gauss(q, 0.9) + 0.3 * Gauss(q, 2.2));
    case ppSmallStar:
        return std::min(1.0, disc(0.7) + 0.7 * Rays(x, y, {0, Pi / 2}, 0.35, 3.2) +
                                 0.15 * Gauss(q, 1.5));
    case ppSmallEmber:
        return 0.5 * disc(0.6) + 0.1 * Gauss(q, 1.3);
    default:
        break;
    }
    // The glitter cycle: a flash, its fading, a dark frame and a smaller flash, with the
    // rays turning from frame to frame, seven times over: enough cycles in one life that
    // stars of slightly different lives soon flash out of step.
    static constexpr std::array<double, 4> Level = {1.0, 0.4, 0.06, 0.55};
    const int k = pattern - ppGlitter0;
    const double level = Level[std::size_t(k % 4)];
    const double turn = k * Pi / 8;
    return level *
           std::min(1.0, disc(0.7) +
                             0.8 * Rays(x, y, {turn, turn + Pi / 2}, 0.35, 1.5 + 2 * level) +
                             0.15 * Gauss(q, 1.4));
}

// A small sprite, filtered the way a screen pixel would see it at SmallSpriteSize: the
// shape averaged over a one-pixel square around the point. Drawn at that size, the
// sprite's light no longer depends on where the particle sits within a pixel, which is
// what makes a shrunken sharp sprite flicker and look square.
double SmallSpriteAlpha(int pattern, double dx, double dy) {
    // Cell units (-1..1 across 32 texels) to pixels at the size the sprite is made for.
    const double pixels = ParticlePatternSize / 2.0 * SmallSpriteSize;
    const double x = dx * pixels, y = dy * pixels;
    constexpr int Steps = 4;
    double sum = 0;
    for (int j = 0; j < Steps; ++j)
        for (int i = 0; i < Steps; ++i)
            sum += SmallShape(pattern, x + (i + 0.5) / Steps - 0.5, y + (j + 0.5) / Steps - 0.5);
    return sum / (Steps * Steps) * Window(std::sqrt(dx * dx + dy * dy));
}

// The alpha of pattern `pattern` at cell point (dx, dy).
double SpriteAlpha(int pattern, double dx, double dy) {
    if (pattern >= ppSmallSpark) return SmallSpriteAlpha(pattern, dx, dy);
    const double r = std::sqrt(dx * dx + dy * dy);
    const double w = Window(r);
    switch (pattern) {
    case ppSoftGlow:
        return Gauss(r, 0.3) * w;
    case ppHotGlow:
        return std::min(1.0, Gauss(r, 0.12) + 0.55 * Gauss(r, 0.32)) * w;
    case ppSpark:
        return std::min(1.0, Gauss(r, 0.08) + 0.3 * Gauss(r, 0.24)) * w;
    case ppStar:
        return std::min(1.0, Gauss(r, 0.08) + 0.9 * Rays(dx, dy, {0, Pi / 2}, 0.03, 1.0) +
                                 0.2 * Gauss(r, 0.25)) *
               w;
    case ppFlare:
        return std::min(1.0, Gauss(r, 0.07) + 0.8 * Rays(dx, dy, {0, Pi / 2}, 0.03, 1.0) +
                                 0.45 * Rays(dx, dy, {Pi / 4, 3 * Pi / 4}, 0.025, 0.7) +
                                 0.15 * Gauss(r, 0.3)) *
               w;
    case ppEmber:
        return (0.8 * Gauss(r, 0.05) + 0.12 * Gauss(r, 0.16)) * w;
    case ppRing:
        return std::min(1.0,
                        0.9 * std::exp(-std::pow((r - 0.62) / 0.08, 2)) + 0.12 * Gauss(r, 0.3)) *
               w;
    case ppHaze:
        return 0.35 * Gauss(r, 0.4) * w;
    default:
        break;
    }
    if (pattern >= ppCrackle0) {
        // The crackle cycle: a faint ember for most of the life, then a sudden pop.
        static constexpr std::array<double, 8> Level = {0.18, 0.18, 0.2, 0.2, 0.22, 1.0, 0.55, 0.2};
        const int k = (pattern - ppCrackle0) & 7;
        if (k < 5) return Level[std::size_t(k)] * (Gauss(r, 0.06) + 0.2 * Gauss(r, 0.15)) * w;
        const double burst = std::min(1.0, Gauss(r, 0.1) + 0.6 * Gauss(r, 0.28) +
                                               0.5 * Rays(dx, dy, {0.4, 0.4 + Pi / 2}, 0.045, 0.9));
        return Level[std::size_t(k)] * burst * w;
    }
    {
        // The twinkle cycle: two flashes per cycle, the rays turning a little each frame,
        // so an effect animating through 8..15 sparkles rather than blinks.
        static constexpr std::array<double, 8> Intensity = {1.0,  0.45, 0.1,  0.0,
                                                            0.85, 0.3,  0.05, 0.0};
        const int k = (pattern - ppTwinkle0) & 7;
        const double level = Intensity[std::size_t(k)];
        if (level <= 0) return 0.0;
        const double turn = k * Pi / 16;
        const double length = 0.35 + 0.65 * level;
        return level *
               std::min(1.0, Gauss(r, 0.07) +
                                 0.9 * Rays(dx, dy, {turn, turn + Pi / 2}, 0.045, length) +
                                 0.15 * Gauss(r, 0.22)) *
               w;
    }
}

// ----- Palace --------------------------------------------------------------------

constexpr int PalaceWidth = 640;
constexpr int PalaceHeight = 768;

// Height of the silhouette above the bottom edge at column x (pixels, fractional x).
// The palace is the union of simple parts, each solid from the ground up to its top,
// so the whole silhouette is one height profile.
double PalaceProfile(double x) {
    double h = 0;
    auto rect = [&](double x0, double x1, double top) {
        if (x >= x0 && x < x1) h = std::max(h, top);
    };
    auto crenellated = [&](double x0, double x1, double top, double merlon) {
        if (x < x0 || x >= x1) return;
        const bool up = std::fmod(x - x0, 2 * merlon) < merlon;
        h = std::max(h, top + (up ? merlon : 0));
    };
    auto cone = [&](double centre, double halfWidth, double base, double height) {
        const double t = std::abs(x - centre) / halfWidth;
        if (t < 1) h = std::max(h, base + height * (1 - t));
    };
    auto dome = [&](double centre, double halfWidth, double base, double height) {
        const double t = (x - centre) / halfWidth;
        if (std::abs(t) < 1) h = std::max(h, base + height * std::sqrt(1 - t * t));
    };
    // An onion dome: a round body drawn up into a point.
    auto onion = [&](double centre, double halfWidth, double base, double height) {
        const double t = std::abs(x - centre) / halfWidth;
        if (t >= 1) return;
        const double body = std::sqrt(1 - t * t);
        const double point = std::pow(std::max(0.0, 1 - t / 0.35), 2.2);
        h = std::max(h, base + height * (0.75 * body + 0.55 * point));
    };

    // Terrace and steps.
    // Terrace and steps; on the left the palace ends in the minaret, not at the edge of
    // the picture, so it never shows a cut.
    rect(4, 640, 14);
    rect(12, 640, 26);
    rect(250, 410, 34);
    // Wings with battlements.
    crenellated(24, 150, 148, 7);
    crenellated(510, 640, 158, 7);
    // Main hall.
    crenellated(150, 510, 198, 8);
    // Side towers with pointed roofs.
    rect(135, 185, 285);
    cone(160, 31, 284, 72);
    rect(475, 525, 285);
    cone(500, 31, 284, 72);
    // Small domes over the hall.
    rect(205, 235, 214);
    onion(220, 24, 212, 44);
    rect(425, 455, 214);
    onion(440, 24, 212, 44);
    // Central drum, great onion dome and spire.
    rect(288, 372, 262);
    onion(330, 58, 258, 96);
    rect(328.5, 331.5, 392);
    dome(330, 4, 386, 4);
    // Minarets: a stepped shaft, a slim top and a needle roof.
    rect(24, 56, 236);
    rect(31, 49, 302);
    cone(40, 12, 300, 46);
    rect(584, 616, 236);
    rect(591, 609, 302);
    cone(600, 12, 300, 46);
    // Cypresses in front of the wings.
    dome(96, 11, 26, 150);
    cone(96, 6, 168, 24);
    dome(566, 12, 26, 158);
    cone(566, 6, 176, 24);
    return h;
}

struct PalaceWindow {
    double X0, X1;   // columns
    double Bottom;   // height above the ground of the sill
    double Top;      // height of the top of the arch
    double R, G, B;  // light colour, 0..1
    double Strength; // 0 for a dark window
};

// The lit windows, laid out row by row on the parts of the profile.
std::vector<PalaceWindow> PalaceWindows() {
    std::vector<PalaceWindow> windows;
    std::uint32_t serial = 0;
    auto add = [&](double x0, double width, double bottom, double height, double lit) {
        PalaceWindow w{x0, x0 + width, bottom, bottom + height, 1, 0.8, 0.45, 0};
        const double roll = Hash01(++serial, 7);
        if (roll < lit) {
            const double warmth = Hash01(serial, 11);
            w.R = 1.0;
            w.G = 0.70 + 0.18 * warmth;
            w.B = 0.32 + 0.28 * warmth;
            w.Strength = 0.65 + 0.35 * Hash01(serial, 13);
        }
        // A window belongs to a wall: one whose arch would reach above the roofline
        // (or into the sky beside a tower) is left out, lit or not, so no glow of its
        // light spills onto the stone from nowhere.
        for (double x : {w.X0, (w.X0 + w.X1) / 2, w.X1 - 0.01})
            if (PalaceProfile(x) < w.Top + 3) return;
        windows.push_back(w);
    };
    for (double x = 14; x + 10 < 146; x += 26)
        add(x, 10, 62, 34, 0.7);
    for (double x = 522; x + 10 < 636; x += 26)
        add(x, 10, 66, 36, 0.7);
    for (double x = 160; x + 12 < 505; x += 28) {
        if (x > 296 && x < 352) continue; // the gate stands there
        add(x, 12, 58, 40, 0.8);
        add(x, 12, 124, 40, 0.75);
    }
    add(312, 36, 34, 76, 1.0); // the gate
    for (double x = 296; x + 6 < 368; x += 14)
        add(x, 6, 212, 24, 0.9);
    for (double tower : {160.0, 500.0}) {
        add(tower - 4, 8, 214, 26, 0.9);
        add(tower - 4, 8, 160, 26, 0.6);
    }
    for (double minaret : {40.0, 600.0})
        add(minaret - 3, 6, 262, 18, 1.0);
    return windows;
}

// The sky part of the palace picture, straight alpha. It is drawn over the fireworks,
// so everything here stays faint: the glow at most a seventh opaque low down,
// fading out upward and toward the picture's left edge (where the picture ends on the
// screen), and stars of a pixel or two.
struct SkyLight {
    double R = 0, G = 0, B = 0, A = 0;
};

SkyLight PalaceSky(int x, int y) {
    SkyLight sky;
    // Fades in from the left edge so the picture's border never shows.
    const double fromLeft = Clamp01(x / 220.0);
    const double edge = fromLeft * fromLeft * (3 - 2 * fromLeft);
    const double above = PalaceHeight - 0.5 - y;
    // Brightest along the roofline of the wings, where it backs the palace's outline.
    const double glow = 0.14 * std::exp(-std::max(0.0, above - 120) / 120.0) * edge;
    // Where it would round to nothing, nothing: the high sky stays clear.
    const double glowAlpha = glow < 1.0 / 255 ? 0.0 : glow;
    sky.R = 0.62;
    sky.G = 0.38;
    sky.B = 0.30;
    sky.A = glowAlpha;
    // Stars: about one pixel in three thousand, high in the sky only.
    const double chance = Hash01(std::uint32_t(x) * 7919u + 17u, std::uint32_t(y) * 104729u + 3u);
    if (above > 330 && chance < 0.0003 * edge) {
        const double level = 0.35 + 0.5 * Hash01(std::uint32_t(x), std::uint32_t(y) + 99u);
        const double tint = Hash01(std::uint32_t(y), std::uint32_t(x) + 7u);
        sky.R = 0.85 + 0.15 * tint;
        sky.G = 0.88 + 0.1 * tint;
        sky.B = 1.0;
        sky.A = std::max(sky.A, level);
    }
    return sky;
}

// Coverage (0..1) of pixel (px, py) by a window with an arched top, by 4 x 4 samples.
double WindowCoverage(const PalaceWindow& w, int px, int py) {
    int inside = 0;
    const double halfWidth = (w.X1 - w.X0) / 2;
    const double centre = (w.X0 + w.X1) / 2;
    const double springLine = w.Top - halfWidth; // where the arch starts, above ground
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            const double x = px + (sx + 0.5) / 4;
            const double h = PalaceHeight - (py + (sy + 0.5) / 4);
            if (x < w.X0 || x >= w.X1 || h < w.Bottom || h > w.Top) continue;
            if (h > springLine) {
                const double dx = (x - centre) / halfWidth, dh = (h - springLine) / halfWidth;
                if (dx * dx + dh * dh > 1) continue;
            }
            ++inside;
        }
    return inside / 16.0;
}

// ----- Logo ----------------------------------------------------------------------

struct Segment {
    double X0, Y0, X1, Y1;
};

// Glyph strokes in a box whose baseline is y = 0, cap height 16, x-height 11 (y grows
// downward, so caps reach y = -16).
struct Glyph {
    double Advance;
    std::vector<Segment> Strokes;
};

void AddPolyline(std::vector<Segment>& out, std::initializer_list<std::array<double, 2>> points) {
    const std::array<double, 2>* prev = nullptr;
    for (const auto& p : points) {
        if (prev != nullptr) out.push_back({(*prev)[0], (*prev)[1], p[0], p[1]});
        prev = &p;
    }
}

// An arc as a polyline, angles in degrees, 0 to the right, 90 downward (screen).
void AddArc(std::vector<Segment>& out, double cx, double cy, double rx, double ry, double from,
            double to) {
    const int steps = 16;
    double px = cx + rx * std::cos(from * Pi / 180), py = cy + ry * std::sin(from * Pi / 180);
    for (int i = 1; i <= steps; ++i) {
        const double a = (from + (to - from) * i / steps) * Pi / 180;
        const double x = cx + rx * std::cos(a), y = cy + ry * std::sin(a);
        out.push_back({px, py, x, y});
        px = x;
        py = y;
    }
}

Glyph MakeGlyph(char c) {
    Glyph g;
    auto& s = g.Strokes;
    switch (c) {
    case 'P':
        g.Advance = 11;
        AddPolyline(s, {{0, 0}, {0, -16}, {5, -16}});
        AddArc(s, 5, -12, 4.5, 4, -90, 90);
        AddPolyline(s, {{5, -8}, {0, -8}});
        break;
    case 'y':
        g.Advance = 10;
        AddPolyline(s, {{0, -11}, {4.6, -0.5}});
        AddPolyline(s, {{9, -11}, {3.2, 4.5}, {2.2, 6}, {0.5, 6}});
        break;
    case 'r':
        g.Advance = 7.5;
        AddPolyline(s, {{0, -11}, {0, 0}});
        AddArc(s, 5.5, -5.5, 5.5, 5.5, 180, 265);
        break;
    case 'e':
        g.Advance = 10;
        AddPolyline(s, {{0.2, -5.5}, {9, -5.5}});
        AddArc(s, 4.6, -5.5, 4.6, 5.5, 0, -300);
        break;
    case 'l':
        g.Advance = 4;
        AddPolyline(s, {{1, -17}, {1, 0}});
        break;
    case 'u':
        g.Advance = 10.5;
        AddPolyline(s, {{0, -11}, {0, -4.5}});
        AddArc(s, 4.5, -4.5, 4.5, 4.5, 180, 0);
        AddPolyline(s, {{9, -4.5}, {9, -11}});
        AddPolyline(s, {{9, -11}, {9, 0}});
        break;
    case 'm':
        g.Advance = 12.5;
        AddPolyline(s, {{0, -11}, {0, 0}});
        AddArc(s, 2.75, -8, 2.75, 3, 180, 360);
        AddPolyline(s, {{5.5, -8}, {5.5, 0}});
        AddArc(s, 8.25, -8, 2.75, 3, 180, 360);
        AddPolyline(s, {{11, -8}, {11, 0}});
        break;
    default:
        g.Advance = 6;
        break;
    }
    return g;
}

double SegmentDistance(const Segment& s, double x, double y) {
    const double vx = s.X1 - s.X0, vy = s.Y1 - s.Y0;
    const double wx = x - s.X0, wy = y - s.Y0;
    const double len2 = vx * vx + vy * vy;
    const double t = len2 > 0 ? Clamp01((wx * vx + wy * vy) / len2) : 0;
    const double dx = wx - t * vx, dy = wy - t * vy;
    return std::sqrt(dx * dx + dy * dy);
}

// Separable box-blurred copy (three passes approximate a gaussian).
std::vector<double> Blur(const std::vector<double>& in, int w, int h, int radius) {
    std::vector<double> a = in, b(in.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                for (int k = -radius; k <= radius; ++k)
                    sum += a[std::size_t(y * w + std::clamp(x + k, 0, w - 1))];
                b[std::size_t(y * w + x)] = sum / (2 * radius + 1);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                for (int k = -radius; k <= radius; ++k)
                    sum += b[std::size_t(std::clamp(y + k, 0, h - 1) * w + x)];
                a[std::size_t(y * w + x)] = sum / (2 * radius + 1);
            }
    }
    return a;
}

} // namespace

// ---------------------------------------------------------------------------------
// Particle sheet
// ---------------------------------------------------------------------------------
ContentPicture MakeParticleSheet() {
    constexpr int Size = ParticlePatternSize;
    constexpr int PerRow = 8;
    ContentPicture p = NewPicture(Size * PerRow, Size * (ParticlePatternCount / PerRow));
    p.Header.PatternWidth = Size;
    p.Header.PatternHeight = Size;
    p.Header.VisibleWidth = Size;
    p.Header.VisibleHeight = Size;
    p.Header.PatternCount = ParticlePatternCount;
    for (int pattern = 0; pattern < ParticlePatternCount; ++pattern) {
        const int left = (pattern % PerRow) * Size, top = (pattern / PerRow) * Size;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x) {
                // 4 x 4 samples per texel keep the thin rays smooth at any angle.
                double a = 0;
                for (int s = 0; s < 16; ++s) {
                    const double dx = (x + 0.125 + 0.25 * (s & 3) - Size / 2.0) / (Size / 2.0);
                    const double dy = (y + 0.125 + 0.25 * (s >> 2) - Size / 2.0) / (Size / 2.0);
                    a += SpriteAlpha(pattern, dx, dy) / 16;
                }
                // White: every effect tints the sprite with its own colour.
                PutPixel(p, left + x, top + y, 1, 1, 1, a);
            }
    }
    return p;
}

// ---------------------------------------------------------------------------------
// Palace
// ---------------------------------------------------------------------------------
ContentPicture MakePalace() {
    ContentPicture p = NewPicture(PalaceWidth, PalaceHeight);
    constexpr int Samples = 4;

    // Top of the silhouette (as a row, fractional) at each sub-column.
    std::vector<double> top(std::size_t(PalaceWidth * Samples));
    for (std::size_t i = 0; i < top.size(); ++i)
        top[i] = PalaceHeight - PalaceProfile((double(i) + 0.5) / Samples);

    // Light of the windows, per pixel, and a soft spill of it onto the stone around.
    const std::vector<PalaceWindow> windows = PalaceWindows();
    std::vector<double> lightR(std::size_t(PalaceWidth * PalaceHeight), 0.0);
    std::vector<double> lightG(lightR.size(), 0.0), lightB(lightR.size(), 0.0);
    std::vector<double> glass(lightR.size(), 0.0);
    for (const PalaceWindow& w : windows) {
        const int x0 = std::max(0, int(w.X0) - 1), x1 = std::min(PalaceWidth, int(w.X1) + 2);
        const int y0 = std::max(0, int(PalaceHeight - w.Top) - 1);
        const int y1 = std::min(PalaceHeight, int(PalaceHeight - w.Bottom) + 2);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const double c = WindowCoverage(w, x, y);
                if (c <= 0) continue;
                const std::size_t i = std::size_t(y * PalaceWidth + x);
                glass[i] = std::max(glass[i], c);
                // A lit pane is brightest at its sill, like a lamp low in the room.
                const double depth = Clamp01((PalaceHeight - y - w.Bottom) / (w.Top - w.Bottom));
                const double k = c * w.Strength * (1.0 - 0.35 * depth);
                lightR[i] = std::max(lightR[i], k * w.R);
                lightG[i] = std::max(lightG[i], k * w.G);
                lightB[i] = std::max(lightB[i], k * w.B);
            }
    }
    const std::vector<double> spillR = Blur(lightR, PalaceWidth, PalaceHeight, 4);
    const std::vector<double> spillG = Blur(lightG, PalaceWidth, PalaceHeight, 4);

    for (int y = 0; y < PalaceHeight; ++y)
        for (int x = 0; x < PalaceWidth; ++x) {
            double coverage = 0, depthBelowTop = 1e9;
            for (int s = 0; s < Samples; ++s) {
                const double t = top[std::size_t(x * Samples + s)];
                coverage += Clamp01(y + 1 - t) / Samples;
                depthBelowTop = std::min(depthBelowTop, y + 0.5 - t);
            }
            if (coverage <= 0) {
                // Sky: the glow of the town beyond the palace low down, and a few stars.
                const SkyLight sky = PalaceSky(x, y);
                if (sky.A > 0) PutPixel(p, x, y, sky.R, sky.G, sky.B, sky.A);
                continue;
            }
            const std::size_t i = std::size_t(y * PalaceWidth + x);
            // Night stone: slate blue, a little lighter high up where the sky still
            // reaches it, laid in courses, with a faint grain. Light enough to read
            // against the black sky on a real monitor, dark enough to stay a night.
            const double height01 = Clamp01((PalaceHeight - y) / 400.0);
            const double grain = (Hash01(std::uint32_t(x), std::uint32_t(y)) - 0.5) * 0.02;
            const double course = (PalaceHeight - y) % 12 == 0 ? -0.018 : 0.0;
            double r = 0.085 + 0.035 * height01 + grain + course;
            double g = 0.092 + 0.038 * height01 + grain + course;
            double b = 0.155 + 0.06 * height01 + grain + course;
            // Moonlight from the upper left: a wall that stands higher than the palace a
            // few pixels to its left faces the moon and catches a cool light.
            const double standsOut = (PalaceHeight - y) - PalaceProfile(x - 7.0);
            if (standsOut > 0) {
                const double face = Clamp01(standsOut / 10.0);
                r += 0.045 * face;
                g += 0.055 * face;
                b += 0.085 * face;
            }
            // Moonlit rim along the skyline, where fireworks light the edges.
            const double rim = std::exp(-std::max(0.0, depthBelowTop) / 1.6);
            r += 0.16 * rim;
            g += 0.17 * rim;
            b += 0.26 * rim;
            // Window light spilling onto the stone.
            r += 0.55 * spillR[i];
            g += 0.45 * spillG[i];
            b += 0.12 * spillG[i];
            // Glass: the light itself.
            const double gl = glass[i];
            r = r * (1 - gl) + (0.06 + lightR[i]) * gl;
            g = g * (1 - gl) + (0.05 + lightG[i]) * gl;
            b = b * (1 - gl) + (0.07 + lightB[i]) * gl;
            PutPixel(p, x, y, r, g, b, coverage);
        }
    return p;
}

// ---------------------------------------------------------------------------------
// Logo
// ---------------------------------------------------------------------------------
ContentPicture MakeLogo() {
    // The picture is drawn at the screen's left edge with its bottom on the screen's
    // bottom edge, so the margin is part of it: transparent room on the left and below.
    constexpr int Height = 32;
    constexpr double MarginLeft = 14;
    constexpr double Scale = 1.0;
    constexpr double Baseline = 21;
    constexpr double TextLeft = MarginLeft + 26;
    constexpr double HalfStroke = 1.15;

    // Lay out the word and collect its strokes in picture coordinates.
    std::vector<Segment> strokes;
    double pen = TextLeft;
    for (char c : std::string_view("Pyrelume")) {
        const Glyph g = MakeGlyph(c);
        for (const Segment& s : g.Strokes)
            strokes.push_back({pen + s.X0 * Scale, Baseline + s.Y0 * Scale, pen + s.X1 * Scale,
                               Baseline + s.Y1 * Scale});
        pen += (g.Advance + 3) * Scale;
    }
    const int width = (int(std::ceil(pen)) + 3 + 3) / 4 * 4;
    ContentPicture p = NewPicture(width, Height);

    // The mark: a small burst of tapering rays around a bright heart.
    constexpr double MarkX = MarginLeft + 11, MarkY = 14;
    auto markAlpha = [&](double x, double y) {
        const double dx = x - MarkX, dy = y - MarkY;
        const double r = std::sqrt(dx * dx + dy * dy);
        double a = Gauss(r, 1.8);
        for (int k = 0; k < 12; ++k) {
            const double phi = k * Pi / 6 + 0.13;
            const double length = (k % 2 == 0) ? 10.5 : 7.5;
            const double along = std::cos(phi) * dx + std::sin(phi) * dy;
            const double across = std::abs(-std::sin(phi) * dx + std::cos(phi) * dy);
            if (along < 2.5 || along > length) continue;
            const double taper = 1 - (along - 2.5) / (length - 2.5);
            a = std::max(a, Clamp01(0.5 + 0.9 * taper - across) * (0.35 + 0.65 * taper));
            // A star at the tip of each long ray.
            if (k % 2 == 0) {
                const double tx = MarkX + std::cos(phi) * (length + 0.5);
                const double ty = MarkY + std::sin(phi) * (length + 0.5);
                a = std::max(a, Gauss(std::hypot(x - tx, y - ty), 0.8));
            }
        }
        return Clamp01(a);
    };

    std::vector<double> ink(std::size_t(width * Height), 0.0), mark(ink.size(), 0.0);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < width; ++x) {
            double d = 1e9;
            for (const Segment& s : strokes)
                d = std::min(d, SegmentDistance(s, x + 0.5, y + 0.5));
            ink[std::size_t(y * width + x)] = Clamp01(HalfStroke + 0.5 - d);
            double m = 0;
            for (int s = 0; s < 4; ++s)
                m += markAlpha(x + 0.25 + 0.5 * (s & 1), y + 0.25 + 0.5 * (s >> 1)) / 4;
            mark[std::size_t(y * width + x)] = m;
        }
    std::vector<double> shine(ink.size());
    for (std::size_t i = 0; i < ink.size(); ++i)
        shine[i] = std::max(ink[i], mark[i]);
    const std::vector<double> glow = Blur(shine, width, Height, 2);

    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y * width + x);
            // Warm white letters, a golden mark, an ember-coloured glow behind both.
            const double glowA = Clamp01(glow[i] * 1.1) * 0.55;
            double r = 1.0, g = 0.55, b = 0.2, a = glowA;
            auto over = [&](double cr, double cg, double cb, double ca) {
                const double outA = ca + a * (1 - ca);
                if (outA <= 0) return;
                r = (cr * ca + r * a * (1 - ca)) / outA;
                g = (cg * ca + g * a * (1 - ca)) / outA;
                b = (cb * ca + b * a * (1 - ca)) / outA;
                a = outA;
            };
            over(1.0, 0.82, 0.42, mark[i]);
            over(1.0, 0.95, 0.86, ink[i]);
            PutPixel(p, x, y, r, g, b, a);
        }
    return p;
}

} // namespace pyrekit
