// CpuRaster: primitive set-up, row spans and the generic pixel pipeline.
//
// Sections:
//   [Set-up]   fixed-point edges with the fill rule, bounding box, attribute planes
//   [Rows]     the span of each row, the rows of one band
//   [Generic]  fetch -> stage 0 -> alpha test -> depth -> blend -> store, in passes
//              over runs of up to kRun pixels, each pass chosen by a switch per run
#include "render/CpuRaster.h"

#include "render/CpuPixels.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cmath>
#include <cstring>

namespace pyrelume::cpu {

namespace {

// ---------------------------------------------------------------------------
// [Set-up]
// ---------------------------------------------------------------------------

// Beyond this many pixels from the origin a primitive is not drawn: it keeps every
// edge product inside 64 bits (and no real sprite comes near).
constexpr double kMaxCoordinate = 1 << 20;

constexpr std::int64_t kSubPixels = 256;

// Rounded to nearest, halves away from 0 (as llround, without the library call): v x 256
// has at most 24 significant bits and lies below 2^28, so adding a half is exact.
std::int64_t ToFixed(float v) {
    const double x = static_cast<double>(v) * kSubPixels;
    return x >= 0.0 ? static_cast<std::int64_t>(x + 0.5) : -static_cast<std::int64_t>(0.5 - x);
}

// Which pixels exactly on an edge belong to the primitive. The back buffer is a GL
// framebuffer object, whose first row Mesa's rasteriser takes as its top one although
// it is the bottom row of the screen: its top-left rule keeps, as seen on the screen,
// the pixels on left edges and on bottom edges. As a sample moved by a hair to the
// right and a smaller hair up: inside where that point is inside, so two primitives
// that share an edge never both own a pixel on it.
bool OwnsTies(std::int64_t a, std::int64_t b) {
    return a > 0 || (a == 0 && b < 0);
}

// The planes of attributes over the triangle i0-i1-i2, its geometry worked out once for
// all of them.
struct PlaneSolver {
    double x0, y0, x1, y1, x2, y2, det;
    PlaneSolver(const Vertex* v, int i0, int i1, int i2)
        : x0(v[i0].x), y0(v[i0].y), x1(v[i1].x - x0), y1(v[i1].y - y0), x2(v[i2].x - x0),
          y2(v[i2].y - y0), det(x1 * y2 - x2 * y1) {}
    // The plane through values a0, a1, a2 at the three vertices.
    Plane operator()(double a0, double a1, double a2) const {
        Plane p;
        if (det != 0.0) {
            p.dx = ((a1 - a0) * y2 - (a2 - a0) * y1) / det;
            p.dy = ((a2 - a0) * x1 - (a1 - a0) * x2) / det;
        }
        p.c = a0 - p.dx * x0 - p.dy * y0;
        return p;
    }
};

double ChannelOf(std::uint32_t color, int c) {
    return static_cast<double>((color >> (8 * c)) & 0xFFu);
}

// Inside the coordinate range, so finite (NaN and infinities fail the comparisons too).
bool Drawable(const Vertex& v) {
    return std::fabs(v.x) < kMaxCoordinate && std::fabs(v.y) < kMaxCoordinate;
}

// Twice the signed area in fixed point of the polygon X, Y: positive when it turns
// clockwise on the screen (y down).
std::int64_t Area2(const std::int64_t* x, const std::int64_t* y, int n) {
    std::int64_t area = 0;
    for (int i = 1; i + 1 < n; ++i)
        area += (x[i] - x[0]) * (y[i + 1] - y[0]) - (y[i] - y[0]) * (x[i + 1] - x[0]);
    return area;
}

// The first and last set bit of `row` in columns [c0, c1] (inside the row); false when
// there is none.
bool ShownBetween(const std::uint64_t* row, int c0, int c1, int& first, int& last) {
    if (c1 - c0 < 64) { // the common case: one window of 64 columns at c0
        const int w = c0 >> 6, shift = c0 & 63;
        std::uint64_t bits = row[w] >> shift;
        if (shift != 0 && (c1 >> 6) != w) bits |= row[w + 1] << (64 - shift);
        if (c1 - c0 < 63) bits &= (std::uint64_t{1} << (c1 - c0 + 1)) - 1;
        if (bits == 0) return false;
        first = c0 + std::countr_zero(bits);
        last = c0 + 63 - std::countl_zero(bits);
        return true;
    }
    first = -1;
    for (int w = c0 >> 6; w <= c1 >> 6 && first < 0; ++w) {
        std::uint64_t bits = row[w];
        if (w == c0 >> 6) bits &= ~std::uint64_t{0} << (c0 & 63);
        if (w == c1 >> 6) bits &= ~std::uint64_t{0} >> (63 - (c1 & 63));
        if (bits != 0) first = w * 64 + std::countr_zero(bits);
    }
    if (first < 0) return false;
    for (int w = c1 >> 6;; --w) {
        std::uint64_t bits = row[w];
        if (w == c0 >> 6) bits &= ~std::uint64_t{0} << (c0 & 63);
        if (w == c1 >> 6) bits &= ~std::uint64_t{0} >> (63 - (c1 & 63));
        if (bits != 0) {
            last = w * 64 + 63 - std::countl_zero(bits);
            return true;
        }
    }
}

// Past the texture's edges by more than this many texels (a picture tiled across a
// quad, say): the whole primitive is drawn.
constexpr int kBeyond = 4;

// The shown texels among columns [c0, c1] and rows [r0, r1] (past the texture's edges,
// the ones their address mode reads): the bounds of their columns, rows, sums and
// differences of column and row; rowLo > rowHi where there is none.
ShownBounds ScanShown(const DrawSetup& draw, int c0, int c1, int r0, int r1) {
    const TextureView& tex = draw.texture;
    // The columns past the edges, addressed once (-1: the border, never shown).
    const int in0 = std::max(c0, 0), in1 = std::min(c1, tex.width - 1);
    std::int32_t left[kBeyond], right[kBeyond];
    const int leftCount = in0 - c0, rightCount = c1 - in1;
    for (int k = 0; k < leftCount; ++k)
        left[k] = Address(c0 + k, tex.width, draw.addressU);
    for (int k = 0; k < rightCount; ++k)
        right[k] = Address(in1 + 1 + k, tex.width, draw.addressU);
    const int words = ShownWords(tex.width);
    int colLo = c1, colHi = c0, rowLo = r1 + 1, rowHi = r0 - 1;
    int sumLo = 0, sumHi = 0, diffLo = 0, diffHi = 0;
    for (int j = r0; j <= r1; ++j) {
        const std::int32_t at =
            j >= 0 && j < tex.height ? j : Address(j, tex.height, draw.addressV);
        if (at < 0) continue;
        const std::uint64_t* row = tex.shown + static_cast<std::size_t>(at) * words;
        const auto shownAt = [&](std::int32_t c) {
            return c >= 0 && ((row[c >> 6] >> (c & 63)) & 1u) != 0;
        };
        // Columns found are in the rectangle, so above kNone.
        constexpr int kNone = -(1 << 30);
        int first = kNone, last = kNone, innerFirst = 0, innerLast = 0;
        const bool inner = in0 <= in1 && ShownBetween(row, in0, in1, innerFirst, innerLast);
        for (int k = 0; k < leftCount && first == kNone; ++k)
            if (shownAt(left[k])) first = c0 + k;
        if (first == kNone && inner) first = innerFirst;
        for (int k = 0; k < rightCount && first == kNone; ++k)
            if (shownAt(right[k])) first = in1 + 1 + k;
        if (first == kNone) continue;
        for (int k = rightCount - 1; k >= 0 && last == kNone; --k)
            if (shownAt(right[k])) last = in1 + 1 + k;
        if (last == kNone && inner) last = innerLast;
        for (int k = leftCount - 1; k >= 0 && last == kNone; --k)
            if (shownAt(left[k])) last = c0 + k;
        if (rowLo > rowHi) {
            rowLo = j;
            sumLo = first + j;
            sumHi = last + j;
            diffLo = first - j;
            diffHi = last - j;
        }
        rowHi = j;
        colLo = std::min(colLo, first);
        colHi = std::max(colHi, last);
        sumLo = std::min(sumLo, first + j);
        sumHi = std::max(sumHi, last + j);
        diffLo = std::min(diffLo, first - j);
        diffHi = std::max(diffHi, last - j);
    }
    return {colLo, colHi, rowLo, rowHi, sumLo, sumHi, diffLo, diffHi};
}

// Where the primitive's samples can read a texel of alpha above 0, as bands of the
// texture on the screen: the columns, the rows and both diagonals of the shown texels
// among those its samples reach, widened by what one sample reads (one texel, or two
// by two for bilinear) and by a slack far above the float rounding of a sample's
// coordinates. Texels past the texture's edges are the ones their address mode reads.
// False when no sample reads a shown texel.
bool ClipToShownTexels(const DrawSetup& draw, const Vertex* v, int count, Primitive& p,
                       ShownCache* cache) {
    p.clipCount = 0;
    const auto sAt = [&](const Vertex& u) { return p.s.dx * u.x + p.s.dy * u.y + p.s.c; };
    const auto tAt = [&](const Vertex& u) { return p.t.dx * u.x + p.t.dy * u.y + p.t.c; };
    double s0 = sAt(v[0]), s1 = s0, t0 = tAt(v[0]), t1 = t0;
    for (int i = 1; i < count; ++i) {
        const double s = sAt(v[i]), t = tAt(v[i]);
        s0 = std::min(s0, s);
        s1 = std::max(s1, s);
        t0 = std::min(t0, t);
        t1 = std::max(t1, t);
    }
    constexpr double kSlack = 1.0 / 64;
    const TextureView& tex = draw.texture;
    const int foot = p.linear ? 1 : 0; // texels read right of and below the sample's own
    if (!(s0 > -kBeyond + 1 && t0 > -kBeyond + 1 && s1 < tex.width + kBeyond - 2 &&
          t1 < tex.height + kBeyond - 2) ||
        tex.width < kBeyond || tex.height < kBeyond)
        return true;
    const auto floorInt = [](double x) {
        const int i = static_cast<int>(x);
        return i - (i > x ? 1 : 0);
    };
    const int c0 = floorInt(s0 - kSlack), c1 = floorInt(s1 + kSlack) + foot;
    const int r0 = floorInt(t0 - kSlack), r1 = floorInt(t1 + kSlack) + foot;
    ShownBounds found;
    if (cache != nullptr && draw.texture.stamp != 0) {
        // The texture's stamp and address modes are part of the key: entries of several
        // textures (the sparks, the palace, the logo) stay side by side from frame to
        // frame.
        const std::uint64_t stamp = draw.texture.stamp;
        const std::uint32_t modes = draw.addressU | draw.addressV << 16;
        // Rectangles of one pattern grid differ by multiples of its cell size: every
        // part of the key is spread over all the bits before the slot is taken.
        std::uint32_t hash = static_cast<std::uint32_t>(c0) * 0x9E3779B1u ^
                             static_cast<std::uint32_t>(c1) * 0x85EBCA77u ^
                             static_cast<std::uint32_t>(r0) * 0xC2B2AE3Du ^
                             static_cast<std::uint32_t>(r1) * 0x27D4EB2Fu ^
                             static_cast<std::uint32_t>(stamp) * 0x165667B1u ^ modes;
        hash ^= hash >> 15;
        hash *= 0x2C1B3C6Du;
        hash ^= hash >> 12;
        ShownCache::Entry& e = cache->entries[hash % ShownCache::kEntries];
        const int key[4] = {c0, c1, r0, r1};
        if (!e.valid || !std::equal(key, key + 4, e.key) || e.stamp != stamp || e.modes != modes) {
            e.bounds = ScanShown(draw, c0, c1, r0, r1);
            std::copy(key, key + 4, e.key);
            e.stamp = stamp;
            e.modes = modes;
            e.valid = true;
        }
        found = e.bounds;
    } else {
        found = ScanShown(draw, c0, c1, r0, r1);
    }
    const auto [colLo, colHi, rowLo, rowHi, sumLo, sumHi, diffLo, diffHi] = found;
    if (rowLo > rowHi) return false;
    // A sample at (s, t) reads columns floor(s) .. floor(s) + foot, rows likewise.
    const auto add = [&](double a, double b, double lo, double hi) {
        ClipLine& l = p.clips[p.clipCount++];
        const double dx = a * p.s.dx + b * p.t.dx;
        l.dy = a * p.s.dy + b * p.t.dy;
        l.c = a * p.s.c + b * p.t.c;
        l.lo = lo - kSlack;
        l.hi = hi + kSlack;
        l.across = dx == 0.0;
        if (!l.across) {
            // lo <= dx x + dy y + c <= hi for x between these, at row y.
            const double inv = 1.0 / dx;
            l.slope = -l.dy * inv;
            l.fromC = ((dx > 0.0 ? l.lo : l.hi) - l.c) * inv;
            l.toC = ((dx > 0.0 ? l.hi : l.lo) - l.c) * inv;
        }
    };
    // Bands the ones before already imply are left out.
    if (colLo > c0 || colHi < c1) add(1, 0, colLo - foot, colHi + 1);
    if (rowLo > r0 || rowHi < r1) add(0, 1, rowLo - foot, rowHi + 1);
    if (sumLo > colLo + rowLo || sumHi < colHi + rowHi) add(1, 1, sumLo - 2 * foot, sumHi + 2);
    if (diffLo > colLo - rowHi || diffHi < colHi - rowLo)
        add(1, -1, diffLo - 1 - foot, diffHi + 1 + foot);
    return true;
}

// floor(n / d) and ceil(n / d) for d > 0.
std::int64_t FloorDiv(std::int64_t n, std::int64_t d) {
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}
std::int64_t CeilDiv(std::int64_t n, std::int64_t d) {
    return -FloorDiv(-n, d);
}

// An edge along a row (a = 0) keeps the same rows of every column, and one along a
// column (b = 0) the same columns of every row: each is turned into the rows or columns
// it keeps, exactly the pixels the row walk would keep, and left out of the walk (most
// sprites are unturned: they keep no edge to walk). False when no pixel is left.
bool FoldStraightEdges(Primitive& p) {
    p.rowMinX = p.minX;
    p.rowMaxX = p.maxX;
    int kept = 0;
    for (int k = 0; k < p.edgeCount; ++k) {
        const Edge e = p.edges[k];
        if (e.a == 0) { // inside where b 256 y + c >= 0
            const std::int64_t d = std::abs(e.b) * kSubPixels;
            if (e.b > 0)
                p.minY = static_cast<int>(std::max<std::int64_t>(p.minY, CeilDiv(-e.c, d)));
            else
                p.maxY = static_cast<int>(std::min<std::int64_t>(p.maxY, FloorDiv(e.c, d)));
        } else if (e.b == 0) { // inside where a 256 x + c >= 0
            const std::int64_t d = std::abs(e.a) * kSubPixels;
            if (e.a > 0)
                p.rowMinX = static_cast<int>(std::max<std::int64_t>(p.rowMinX, CeilDiv(-e.c, d)));
            else
                p.rowMaxX = static_cast<int>(std::min<std::int64_t>(p.rowMaxX, FloorDiv(e.c, d)));
        } else {
            p.edges[kept++] = e;
        }
    }
    p.edgeCount = kept;
    return p.minY <= p.maxY && p.rowMinX <= p.rowMaxX;
}

// The rows [minY, maxY] of a band along the rows (across) that the row's clip keeps:
// lo <= dy y + c <= hi as it works the sum out. The sum rounds monotonically in y, so
// each bound holds from some row on or up to some row; that row is found from the
// bound's quotient and made exact against the sum itself. False when no row is kept.
bool FoldAcross(const ClipLine& l, int& minY, int& maxY) {
    const auto at = [&](int y) { return l.dy * y + l.c; };
    const auto reachesLo = [&](int y) { return !(at(y) < l.lo); };
    const auto withinHi = [&](int y) { return !(at(y) > l.hi); };
    if (l.dy == 0.0 || !std::isfinite(l.dy) || !std::isfinite(l.c)) {
        for (; minY <= maxY && !(reachesLo(minY) && withinHi(minY)); ++minY) {
        }
        for (; maxY >= minY && !(reachesLo(maxY) && withinHi(maxY)); --maxY) {
        }
        return minY <= maxY;
    }
    const auto guess = [&](double bound, int lo, int hi) {
        const double q = (bound - l.c) / l.dy;
        return static_cast<int>(std::floor(std::clamp(q, double(lo), double(hi))));
    };
    // The first row of [minY, maxY + 1] from which `holds` is true on.
    const auto firstFrom = [&](auto holds, double bound) {
        int y = guess(bound, minY, maxY + 1);
        while (y > minY && holds(y - 1))
            --y;
        while (y <= maxY && !holds(y))
            ++y;
        return y;
    };
    // The last row of [minY - 1, maxY] up to which `holds` is true.
    const auto lastUpTo = [&](auto holds, double bound) {
        int y = guess(bound, minY - 1, maxY);
        while (y < maxY && holds(y + 1))
            ++y;
        while (y >= minY && !holds(y))
            --y;
        return y;
    };
    const int first = l.dy > 0.0 ? firstFrom(reachesLo, l.lo) : firstFrom(withinHi, l.hi);
    const int last = l.dy > 0.0 ? lastUpTo(withinHi, l.hi) : lastUpTo(reachesLo, l.lo);
    minY = std::max(minY, first);
    maxY = std::min(maxY, last);
    return minY <= maxY;
}

// A band that runs straight down the columns (its bounds the same on every row) narrows
// the columns of every row, and one along the rows the rows, as the row's clip would;
// either is then left out of the clip. False when no pixel is left.
bool FoldStraightClips(Primitive& p) {
    int kept = 0;
    double from = p.rowMinX, to = p.rowMaxX;
    for (int k = 0; k < p.clipCount; ++k) {
        const ClipLine& l = p.clips[k];
        if (!l.across && l.slope == 0.0) {
            from = std::max(from, l.fromC);
            to = std::min(to, l.toC);
        } else if (l.across) {
            if (!FoldAcross(l, p.minY, p.maxY)) return false;
        } else {
            p.clips[kept++] = l;
        }
    }
    p.clipCount = kept;
    if (!(from <= to)) return false;
    const int first = static_cast<int>(from); // from >= rowMinX >= 0
    p.rowMinX = first + (first < from ? 1 : 0);
    p.rowMaxX = static_cast<int>(to);
    return p.rowMinX <= p.rowMaxX;
}

} // namespace

void MarkShownTexels(const std::uint32_t* texels, int width, int top, int bottom,
                     std::uint64_t* shown) {
    const int words = ShownWords(width);
    for (int y = top; y < bottom; ++y) {
        const std::uint32_t* row = texels + static_cast<std::size_t>(y) * width;
        std::uint64_t* bits = shown + static_cast<std::size_t>(y) * words;
        std::fill(bits, bits + words, 0u);
        for (int x = 0; x < width; ++x)
            if ((row[x] >> 24) != 0) bits[x >> 6] |= std::uint64_t{1} << (x & 63);
    }
}

namespace {

// Convex in fixed point, one way round: then the edges of the quad cover exactly the
// pixels its two triangles cover together, each once.
bool Convex(const std::int64_t* x, const std::int64_t* y) {
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4, k = (i + 2) % 4;
        const std::int64_t turn = (x[j] - x[i]) * (y[k] - y[j]) - (y[j] - y[i]) * (x[k] - x[j]);
        const int s = turn > 0 ? 1 : (turn < 0 ? -1 : 0);
        if (s == 0 || (sign != 0 && s != sign)) return false;
        sign = s;
    }
    return true;
}

// Whether value `a` of the vertex at (x, y) lies on the plane, to a small part of a
// texel (a step of `scale` counts as one).
bool OnPlane(const Plane& p, const Vertex& v, double a, double scale) {
    return std::fabs(p.dx * v.x + p.dy * v.y + p.c - a) * scale <= 1.0 / 512;
}

// The pixel rows or columns whose centres lie at or after (CeilPixel), at or before
// (FloorPixel) a fixed-point coordinate.
std::int64_t CeilPixel(std::int64_t n) {
    return n >= 0 ? (n + kSubPixels - 1) / kSubPixels : -((-n) / kSubPixels);
}
std::int64_t FloorPixel(std::int64_t n) {
    return n >= 0 ? n / kSubPixels : -((-n + kSubPixels - 1) / kSubPixels);
}

// The bounding box of the pixel centres in [minXf, maxXf] x [minYf, maxYf] (fixed
// point), clipped to the target; false when none is left.
inline bool ClipBox(const Target& target, std::int64_t minXf, std::int64_t maxXf,
                    std::int64_t minYf, std::int64_t maxYf, Primitive& out) {
    out.minX = static_cast<int>(std::max<std::int64_t>(CeilPixel(minXf), 0));
    out.maxX = static_cast<int>(std::min<std::int64_t>(FloorPixel(maxXf), target.width - 1));
    out.minY = static_cast<int>(std::max<std::int64_t>(CeilPixel(minYf), 0));
    out.maxY = static_cast<int>(std::min<std::int64_t>(FloorPixel(maxYf), target.height - 1));
    return out.minX <= out.maxX && out.minY <= out.maxY;
}

// The planes, filter, colour, clip and span of a primitive whose rows are set up; with
// `quad`, NotOneQuad where the fourth vertex is off the first triangle's planes.
QuadSetUp SetUpAttributes(const DrawSetup& draw, const Vertex* v, int count, Primitive& out,
                          ShownCache* cache, bool quad) {
    // Planes from the first triangle (for a quad: its first, a-b-d).
    const int i1 = 1, i2 = count == 4 ? 3 : 2;
    const bool textured = draw.texture.texels != nullptr;
    const double w = textured ? draw.texture.width : 1;
    const double h = textured ? draw.texture.height : 1;
    const PlaneSolver solve(v, 0, i1, i2);
    out.s = solve(v[0].u * w, v[i1].u * w, v[i2].u * w);
    out.t = solve(v[0].v * h, v[i1].v * h, v[i2].v * h);
    // Depth is read only by the depth test: without it the plane is left at 0, and it
    // cannot tell a quad from its two triangles.
    out.z = draw.depthTest ? solve(v[0].z, v[i1].z, v[i2].z) : Plane{};
    // The second triangle has the first one's planes where its own vertex lies on them.
    if (quad && !(OnPlane(out.s, v[2], v[2].u * w, 1.0) && OnPlane(out.t, v[2], v[2].v * h, 1.0) &&
                  (!draw.depthTest || OnPlane(out.z, v[2], v[2].z, 65536.0))))
        return QuadSetUp::NotOneQuad;
    // Minified where a pixel step covers more than one texel (GL's level of detail
    // above 0): the minifying filter, else the magnifying one.
    const double rho2 = std::max(out.s.dx * out.s.dx + out.t.dx * out.t.dx,
                                 out.s.dy * out.s.dy + out.t.dy * out.t.dy);
    out.linear = rho2 > 1.0 ? draw.minLinear : draw.magLinear;
    if (out.linear) {
        out.s.c -= 0.5;
        out.t.c -= 0.5;
    }
    out.flat = true;
    for (int i = 1; i < count; ++i)
        if (v[i].color != v[0].color) out.flat = false;
    out.color = v[0].color;
    if (!out.flat) {
        for (int c = 0; c < 4; ++c)
            out.colorPlanes[c] = solve(ChannelOf(v[0].color, c), ChannelOf(v[i1].color, c),
                                       ChannelOf(v[i2].color, c));
    }
    out.clipCount = 0;
    if (draw.clearLeavesTarget && draw.texture.shown != nullptr &&
        (!ClipToShownTexels(draw, v, count, out, cache) || !FoldStraightClips(out)))
        return QuadSetUp::Empty;
    out.span = ChooseSpan(draw, out);
    out.rows = ChooseRows(draw, out);
    return QuadSetUp::Drawn;
}

// Whether the quad a-b-c-d is an unturned rectangle in the vertices' own coordinates
// (so in fixed point too): a-b and c-d along the rows and b-c and d-a down the columns,
// or the other way round. Then b and d take their coordinates from a and c.
bool Unturned(const Vertex* v) {
    return (v[0].y == v[1].y && v[2].y == v[3].y && v[0].x == v[3].x && v[1].x == v[2].x) ||
           (v[0].x == v[1].x && v[2].x == v[3].x && v[0].y == v[3].y && v[1].y == v[2].y);
}

// The set-up of an unturned quad (most of a frame's sprites): what the general one
// below works out, from the two opposite corners a and c. Where it has an area it is
// convex, and its four edges run along the rows and columns: each keeps the pixels on
// one side of its corners' row or column, found here without building the edge.
QuadSetUp SetUpUnturned(const DrawSetup& draw, const Target& target, const Vertex* v,
                        std::uint32_t cull, Primitive& out, ShownCache* cache) {
    if (!Drawable(v[0]) || !Drawable(v[2])) return QuadSetUp::NotOneQuad;
    const std::int64_t xa = ToFixed(v[0].x), ya = ToFixed(v[0].y);
    const std::int64_t xc = ToFixed(v[2].x), yc = ToFixed(v[2].y);
    // No width or no height: not convex (its turns are 0), so not one quad.
    if (xa == xc || ya == yc) return QuadSetUp::NotOneQuad;
    if (v[1].color != v[0].color || v[2].color != v[0].color || v[3].color != v[0].color)
        return QuadSetUp::NotOneQuad;
    // a-b along the rows: clockwise on the screen (y down) where c is right of and below
    // a, or left of and above it; a-b down the columns: the other way round.
    const bool rowsFirst = v[0].y == v[1].y;
    const bool clockwise = ((xc > xa) == (yc > ya)) == rowsFirst;
    if ((cull == CullCcw && !clockwise) || (cull == CullCw && clockwise)) return QuadSetUp::Empty;
    const std::int64_t left = std::min(xa, xc), right = std::max(xa, xc);
    const std::int64_t top = std::min(ya, yc), bottom = std::max(ya, yc);
    if (!ClipBox(target, left, right, top, bottom, out)) return QuadSetUp::Empty;
    // Walked clockwise, the left and bottom edges own the pixel centres on them, the top
    // and right ones do not.
    out.edgeCount = 0;
    out.rowMinX = out.minX;
    out.rowMaxX = static_cast<int>(std::min<std::int64_t>(out.maxX, FloorPixel(right - 1)));
    out.minY = static_cast<int>(std::max<std::int64_t>(out.minY, FloorPixel(top) + 1));
    if (out.minY > out.maxY || out.rowMinX > out.rowMaxX) return QuadSetUp::Empty;
    return SetUpAttributes(draw, v, 4, out, cache, true);
}

// The set-up of SetUpPrimitive; with `quad`, of the canvas's quad a-b-c-d (triangles
// a-b-d and b-c-d), which is one primitive only where it is convex, of one colour and
// its fourth vertex where the first triangle's planes put it: else NotOneQuad, and
// nothing is set up.
QuadSetUp SetUp(const DrawSetup& draw, const Target& target, const Vertex* v, int count,
                std::uint32_t cull, Primitive& out, ShownCache* cache, bool quad) {
    if (quad && Unturned(v)) return SetUpUnturned(draw, target, v, cull, out, cache);
    // A quad with a vertex that cannot be drawn may still have a triangle that can.
    const QuadSetUp empty = quad ? QuadSetUp::NotOneQuad : QuadSetUp::Empty;
    for (int i = 0; i < count; ++i)
        if (!Drawable(v[i])) return empty;
    std::int64_t x[4], y[4];
    for (int i = 0; i < count; ++i) {
        x[i] = ToFixed(v[i].x);
        y[i] = ToFixed(v[i].y);
    }
    if (quad) {
        if (!Convex(x, y)) return QuadSetUp::NotOneQuad;
        for (int i = 1; i < 4; ++i)
            if (v[i].color != v[0].color) return QuadSetUp::NotOneQuad;
    }
    // From here a convex quad that is empty, culled or off the target has triangles that
    // are too (they turn the quad's way, inside its box).
    const std::int64_t area = Area2(x, y, count);
    if (area == 0) return QuadSetUp::Empty;
    if ((cull == CullCcw && area < 0) || (cull == CullCw && area > 0)) return QuadSetUp::Empty;

    // Bounding box of the pixel centres that can be inside, clipped to the target.
    if (!ClipBox(target, *std::min_element(x, x + count), *std::max_element(x, x + count),
                 *std::min_element(y, y + count), *std::max_element(y, y + count), out))
        return QuadSetUp::Empty;

    // Edges, walked clockwise on the screen: inside is where every edge is positive.
    out.edgeCount = count;
    for (int k = 0; k < count; ++k) {
        int i = k, j = (k + 1) % count;
        if (area < 0) {
            i = count - 1 - k;
            j = (i + count - 1) % count;
        }
        Edge& e = out.edges[k];
        e.a = y[i] - y[j];
        e.b = x[j] - x[i];
        e.c = (y[j] - y[i]) * x[i] - (x[j] - x[i]) * y[i];
        if (!OwnsTies(e.a, e.b)) e.c -= 1;
        e.invA = e.a != 0 ? 1.0 / (static_cast<double>(e.a) * kSubPixels) : 0.0;
    }
    if (!FoldStraightEdges(out)) return QuadSetUp::Empty;
    return SetUpAttributes(draw, v, count, out, cache, quad);
}

} // namespace

bool SetUpPrimitive(const DrawSetup& draw, const Target& target, const Vertex* v, int count,
                    std::uint32_t cull, Primitive& out, ShownCache* cache) {
    return SetUp(draw, target, v, count, cull, out, cache, false) == QuadSetUp::Drawn;
}

QuadSetUp SetUpQuad(const DrawSetup& draw, const Target& target, const Vertex* v,
                    std::uint32_t cull, Primitive& out, ShownCache* cache) {
    return SetUp(draw, target, v, 4, cull, out, cache, true);
}

// ---------------------------------------------------------------------------
// [Rows]
// ---------------------------------------------------------------------------

// The pixels of [x0, x1) of row y whose centres the primitive covers, as [x0, x1).
bool RowSpan(const Primitive& p, int y, int& x0, int& x1) {
    int lo = x0;
    int hi = x1;
    for (int k = 0; k < p.edgeCount && lo < hi; ++k) {
        const Edge& e = p.edges[k];
        const std::int64_t r = e.b * kSubPixels * y + e.c;
        const auto inside = [&](std::int64_t px) { return e.a * kSubPixels * px + r >= 0; };
        if (e.a == 0) {
            if (r < 0) return false;
            continue;
        }
        // The crossing from the floating-point quotient, clamped to the box and made
        // exact against the integer edge.
        const double at = -static_cast<double>(r) * e.invA;
        const double clamped =
            std::clamp(at, static_cast<double>(lo - 1), static_cast<double>(hi + 1));
        // clamped >= lo - 1 >= -1: truncation and one step make floor and ceil.
        const auto truncated = static_cast<std::int64_t>(clamped);
        if (e.a > 0) {
            auto xs = truncated + (static_cast<double>(truncated) < clamped ? 1 : 0);
            while (xs < hi && !inside(xs))
                ++xs;
            while (xs > lo && inside(xs - 1))
                --xs;
            lo = static_cast<int>(std::max<std::int64_t>(lo, xs));
        } else {
            auto xe = truncated - (static_cast<double>(truncated) > clamped ? 1 : 0);
            while (xe >= lo && !inside(xe))
                --xe;
            while (xe + 1 < hi && inside(xe + 1))
                ++xe;
            hi = static_cast<int>(std::min<std::int64_t>(hi, xe + 1));
        }
    }
    x0 = lo;
    x1 = hi;
    return lo < hi;
}

// Narrows [lo, hi) of row y to the pixels inside every band of the clip; false when none
// is left.
bool ClipRow(const Primitive& p, int y, int& lo, int& hi) {
    double from = lo, to = hi - 1;
    const double row = y;
    for (int k = 0; k < p.clipCount; ++k) {
        const ClipLine& l = p.clips[k]; // slanted: set-up folds the others into the box
        from = std::max(from, l.fromC + l.slope * row);
        to = std::min(to, l.toC + l.slope * row);
    }
    if (!(from <= to)) return false;
    // from and to are inside [lo, hi - 1] here, so at or above 0.
    const int first = static_cast<int>(from);
    lo = first + (first < from ? 1 : 0);
    hi = static_cast<int>(to) + 1;
    return lo < hi;
}

void DrawPrimitiveRows(const DrawSetup& draw, const Primitive& p, const Target& target, int band,
                       int bandCount) {
    if (p.rows != nullptr) {
        p.rows(draw, p, target, band, bandCount);
        return;
    }
    ForEachRow(p, band, bandCount,
               [&](int y, int x0, int x1) { p.span(draw, p, target, y, x0, x1); });
}

// ---------------------------------------------------------------------------
// [Generic]
// ---------------------------------------------------------------------------

namespace {

constexpr int kRun = 64;

// Texel indices of a run along one axis, addressed; -1 where a border is read.
void AddressRun(std::int32_t* index, int n, std::int32_t size, std::uint32_t mode) {
    switch (mode) {
    case AddressClamp:
        for (int i = 0; i < n; ++i)
            index[i] = std::clamp(index[i], 0, size - 1);
        break;
    default:
        for (int i = 0; i < n; ++i)
            index[i] = Address(index[i], size, mode);
        break;
    }
}

void FetchTexels(const DrawSetup& draw, const Primitive& p, int y, int x0, int n,
                 std::uint32_t* out) {
    const TextureView& tex = draw.texture;
    if (tex.texels == nullptr) {
        std::fill(out, out + n, 0xFFFFFFFFu);
        return;
    }
    const RowCoords rc = RowStart(p, y);
    std::int32_t sx[kRun], sy[kRun];
    for (int i = 0; i < n; ++i) {
        sx[i] = Fixed8(CoordAt(rc.s, rc.ds, x0 + i - p.minX));
        sy[i] = Fixed8(CoordAt(rc.t, rc.dt, x0 + i - p.minX));
    }
    if (!p.linear) {
        std::int32_t ix[kRun], iy[kRun];
        for (int i = 0; i < n; ++i) {
            ix[i] = sx[i] >> 8;
            iy[i] = sy[i] >> 8;
        }
        AddressRun(ix, n, tex.width, draw.addressU);
        AddressRun(iy, n, tex.height, draw.addressV);
        for (int i = 0; i < n; ++i)
            out[i] = TexelAt(tex, ix[i], iy[i]);
        return;
    }
    std::int32_t ix0[kRun], ix1[kRun], iy0[kRun], iy1[kRun];
    for (int i = 0; i < n; ++i) {
        ix0[i] = sx[i] >> 8;
        ix1[i] = ix0[i] + 1;
        iy0[i] = sy[i] >> 8;
        iy1[i] = iy0[i] + 1;
    }
    AddressRun(ix0, n, tex.width, draw.addressU);
    AddressRun(ix1, n, tex.width, draw.addressU);
    AddressRun(iy0, n, tex.height, draw.addressV);
    AddressRun(iy1, n, tex.height, draw.addressV);
    for (int i = 0; i < n; ++i)
        out[i] = Bilinear(TexelAt(tex, ix0[i], iy0[i]), TexelAt(tex, ix1[i], iy0[i]),
                          TexelAt(tex, ix0[i], iy1[i]), TexelAt(tex, ix1[i], iy1[i]),
                          static_cast<std::uint32_t>(sx[i] & 255),
                          static_cast<std::uint32_t>(sy[i] & 255));
}

void FetchDiffuse(const Primitive& p, int y, int x0, int n, std::uint32_t* out) {
    if (p.flat) {
        std::fill(out, out + n, p.color);
        return;
    }
    for (int i = 0; i < n; ++i) {
        std::uint32_t word = 0;
        for (int c = 0; c < 4; ++c) {
            const Plane& pl = p.colorPlanes[c];
            const double v = pl.dx * (x0 + i) + pl.dy * y + pl.c;
            const auto q = static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
            word |= q << (8 * c);
        }
        out[i] = word;
    }
}

// One argument of stage 0 for a run: its source, then the complement and alpha
// replicate modifiers.
void Argument(std::uint32_t code, const std::uint32_t* diffuse, const std::uint32_t* texel,
              std::uint32_t factor, int n, std::uint32_t* out) {
    switch (code & 15u) {
    case TaDiffuse:
    case TaCurrent:
        std::copy(diffuse, diffuse + n, out);
        break;
    case TaTexture:
        std::copy(texel, texel + n, out);
        break;
    case TaTFactor:
        std::fill(out, out + n, factor);
        break;
    default: // specular and temporary registers: nothing here
        std::fill(out, out + n, 0u);
        break;
    }
    if ((code & 0x10u) != 0)
        for (int i = 0; i < n; ++i)
            out[i] = ~out[i];
    if ((code & 0x20u) != 0)
        for (int i = 0; i < n; ++i)
            out[i] = (out[i] >> 24) * 0x01010101u;
}

template <class F> std::uint32_t PerChannel(std::uint32_t a, std::uint32_t b, F f) {
    std::uint32_t r = 0;
    for (int c = 0; c < 32; c += 8)
        r |= f((a >> c) & 255u, (b >> c) & 255u) << c;
    return r;
}

// A stage operation over a run (the switch per run, the loop inside).
void Operation(std::uint32_t op, const std::uint32_t* a1, const std::uint32_t* a2,
               const std::uint32_t* diffuse, int n, std::uint32_t* out) {
    switch (op) {
    case TopDisable:
        std::copy(diffuse, diffuse + n, out);
        break;
    case TopSelectArg1:
        std::copy(a1, a1 + n, out);
        break;
    case TopSelectArg2:
        std::copy(a2, a2 + n, out);
        break;
    case TopModulate2x:
        for (int i = 0; i < n; ++i)
            out[i] = PerChannel(a1[i], a2[i], [](std::uint32_t a, std::uint32_t b) {
                return std::min(255u, Div255(2 * a * b));
            });
        break;
    case TopModulate4x:
        for (int i = 0; i < n; ++i)
            out[i] = PerChannel(a1[i], a2[i], [](std::uint32_t a, std::uint32_t b) {
                return std::min(255u, Div255(4 * a * b));
            });
        break;
    case TopAdd:
        for (int i = 0; i < n; ++i)
            out[i] = PerChannel(a1[i], a2[i], [](std::uint32_t a, std::uint32_t b) {
                return std::min(255u, a + b);
            });
        break;
    case TopDotProduct3:
        for (int i = 0; i < n; ++i) {
            // 4 x dot(a1 - 0.5, a2 - 0.5) on 0..1 is the sum of (2a - 255)(2b - 255) / 255
            // on 0..255.
            std::int32_t sum = 0;
            for (int c = 0; c < 24; c += 8) {
                const auto a = static_cast<std::int32_t>((a1[i] >> c) & 255u);
                const auto b = static_cast<std::int32_t>((a2[i] >> c) & 255u);
                sum += (2 * a - 255) * (2 * b - 255);
            }
            const std::uint32_t v =
                sum <= 0 ? 0u : std::min(255u, Div255(static_cast<std::uint32_t>(sum)));
            out[i] = v * 0x01010101u;
        }
        break;
    case TopMultiplyAdd:
        for (int i = 0; i < n; ++i) {
            const std::uint32_t product = PerChannel(a1[i], a2[i], Mul255);
            out[i] = PerChannel(diffuse[i], product, [](std::uint32_t a, std::uint32_t b) {
                return std::min(255u, a + b);
            });
        }
        break;
    default: // modulate, and any operation not known
        for (int i = 0; i < n; ++i)
            out[i] = PerChannel(a1[i], a2[i], Mul255);
        break;
    }
}

bool Compare(std::uint32_t func, std::uint32_t a, std::uint32_t ref) {
    switch (func) {
    case CmpNever:
        return false;
    case CmpLess:
        return a < ref;
    case CmpEqual:
        return a == ref;
    case CmpLessEqual:
        return a <= ref;
    case CmpGreater:
        return a > ref;
    case CmpNotEqual:
        return a != ref;
    case CmpGreaterEqual:
        return a >= ref;
    default:
        return true;
    }
}

// The blend factor of every channel, as a word of four 0..255 factors.
void Factors(std::uint32_t blend, const std::uint32_t* s, const std::uint32_t* d, int n,
             std::uint32_t* out) {
    const auto alphaOf = [](std::uint32_t w) { return (w >> 24) * 0x01010101u; };
    switch (blend) {
    case BlendZero:
        std::fill(out, out + n, 0u);
        break;
    case BlendOne:
        std::fill(out, out + n, 0xFFFFFFFFu);
        break;
    case BlendSrcColor:
        std::copy(s, s + n, out);
        break;
    case BlendInvSrcColor:
        for (int i = 0; i < n; ++i)
            out[i] = ~s[i];
        break;
    case BlendSrcAlpha:
        for (int i = 0; i < n; ++i)
            out[i] = alphaOf(s[i]);
        break;
    case BlendInvSrcAlpha:
        for (int i = 0; i < n; ++i)
            out[i] = ~alphaOf(s[i]);
        break;
    case BlendDestAlpha:
        for (int i = 0; i < n; ++i)
            out[i] = alphaOf(d[i]);
        break;
    case BlendInvDestAlpha:
        for (int i = 0; i < n; ++i)
            out[i] = ~alphaOf(d[i]);
        break;
    case BlendDestColor:
        std::copy(d, d + n, out);
        break;
    case BlendInvDestColor:
        for (int i = 0; i < n; ++i)
            out[i] = ~d[i];
        break;
    default: // saturated source alpha: min(source alpha, 1 - destination alpha), 1 for alpha
        for (int i = 0; i < n; ++i) {
            const std::uint32_t f = std::min(s[i] >> 24, 255u - (d[i] >> 24));
            out[i] = 0xFF000000u | (f * 0x010101u);
        }
        break;
    }
}

void Blend(const DrawSetup& draw, const std::uint32_t* s, const std::uint32_t* d, int n,
           std::uint32_t* out) {
    if (draw.blendOp == BlendOpMin || draw.blendOp == BlendOpMax) {
        const bool min = draw.blendOp == BlendOpMin;
        for (int i = 0; i < n; ++i)
            out[i] =
                min ? PerChannel(s[i], d[i],
                                 [](std::uint32_t a, std::uint32_t b) { return std::min(a, b); })
                    : PerChannel(s[i], d[i],
                                 [](std::uint32_t a, std::uint32_t b) { return std::max(a, b); });
        return;
    }
    std::uint32_t fs[kRun], fd[kRun];
    Factors(draw.srcBlend, s, d, n, fs);
    Factors(draw.destBlend, s, d, n, fd);
    for (int i = 0; i < n; ++i) {
        std::uint32_t r = 0;
        for (int c = 0; c < 32; c += 8) {
            const auto st = static_cast<std::int32_t>(((s[i] >> c) & 255u) * ((fs[i] >> c) & 255u));
            const auto dt = static_cast<std::int32_t>(((d[i] >> c) & 255u) * ((fd[i] >> c) & 255u));
            std::int32_t x = st + dt;
            if (draw.blendOp == BlendOpSubtract) x = st - dt;
            if (draw.blendOp == BlendOpRevSubtract) x = dt - st;
            const std::uint32_t v =
                x <= 0 ? 0u : std::min(255u, Div255(static_cast<std::uint32_t>(x)));
            r |= v << c;
        }
        out[i] = r;
    }
}

void GenericRun(const DrawSetup& draw, const Primitive& p, const Target& target, int y, int x0,
                int n) {
    std::uint32_t texel[kRun], diffuse[kRun], arg1[kRun], arg2[kRun], color[kRun], alpha[kRun];
    FetchTexels(draw, p, y, x0, n, texel);
    FetchDiffuse(p, y, x0, n, diffuse);
    Argument(draw.colorArg1, diffuse, texel, draw.factor, n, arg1);
    Argument(draw.colorArg2, diffuse, texel, draw.factor, n, arg2);
    Operation(draw.colorOp, arg1, arg2, diffuse, n, color);
    if (draw.colorOp == TopDotProduct3) {
        std::copy(color, color + n, alpha); // the dot product goes to alpha too
    } else {
        Argument(draw.alphaArg1, diffuse, texel, draw.factor, n, arg1);
        Argument(draw.alphaArg2, diffuse, texel, draw.factor, n, arg2);
        Operation(draw.alphaOp, arg1, arg2, diffuse, n, alpha);
    }
    std::uint32_t source[kRun];
    bool keep[kRun];
    for (int i = 0; i < n; ++i) {
        source[i] = (alpha[i] & 0xFF000000u) | (color[i] & 0x00FFFFFFu);
        keep[i] = true;
    }
    if (draw.alphaTest) {
        const auto ref = static_cast<std::uint32_t>(draw.alphaRef);
        for (int i = 0; i < n; ++i)
            keep[i] = Compare(draw.alphaFunc, source[i] >> 24, ref);
    }
    const std::size_t row = static_cast<std::size_t>(y) * target.width;
    if (draw.depthTest && target.depth != nullptr) {
        float* depth = target.depth + row + x0;
        const RowCoords rc = RowStart(p, y);
        for (int i = 0; i < n; ++i) {
            const float z = CoordAt(rc.z, rc.dz, x0 + i - p.minX);
            if (keep[i] && z <= depth[i])
                depth[i] = z;
            else
                keep[i] = false;
        }
    }
    std::uint32_t* dest = target.pixels + row + x0;
    if (!draw.blend) {
        for (int i = 0; i < n; ++i)
            if (keep[i]) dest[i] = source[i];
        return;
    }
    std::uint32_t blended[kRun];
    Blend(draw, source, dest, n, blended);
    for (int i = 0; i < n; ++i)
        if (keep[i]) dest[i] = blended[i];
}

} // namespace

void GenericSpan(const DrawSetup& draw, const Primitive& p, const Target& target, int y, int x0,
                 int x1) {
    for (int x = x0; x < x1; x += kRun)
        GenericRun(draw, p, target, y, x, std::min(kRun, x1 - x));
}

} // namespace pyrelume::cpu
