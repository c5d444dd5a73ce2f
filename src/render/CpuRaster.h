// CpuRaster: the processor layer's rasteriser: primitive set-up, row spans and the
// pixel pipelines that fill them.
//
// A draw is turned into a DrawSetup once (the textures, stage 0, alpha test, blending
// and depth of the device states at the draw); each primitive into a Primitive (edges
// in fixed point with 8 sub-pixel bits, the bounding box, the planes of its texture
// coordinates, colour and depth); each row of a primitive into one span [x0, x1) that
// a span function fills. The span function is chosen per primitive from the draw's
// states, never per pixel: a specialised one for the sprite cases (texture times one
// flat colour, additive, alpha-over or opaque, alpha test >= ref) and a generic one
// that runs every state as a sequence of passes over a short run of pixels.
//
// Every pixel is computed from its primitive and its own coordinates alone (rows start
// from the planes, never from the row before), so any split of the rows between
// threads gives the same bits, and the specialised and generic paths agree bit for bit.
//
// Relies on: GraphicsLayer.h for the state values; nothing else.
#pragma once

#include "render/GraphicsLayer.h"

#include <cstdint>

namespace pyrelume::cpu {

// Which span functions may be used: the best the processor has (sixteen lanes where it
// has AVX-512, eight where it has AVX2, while WideLanes() says so), the eight-lane ones
// (four where the processor lacks AVX2), the four-lane ones, or the generic one for
// everything.
enum class SpanPath { Best, Avx2, Sse2, Generic };
// The lanes the sprite span functions of `path` work in: 16, 8 or 4 (0: generic).
int SpanLanes(SpanPath path);

struct TextureView {
    const std::uint32_t* texels = nullptr; // A8R8G8B8, rows packed, top row first
    int width = 0;
    int height = 0;
    // One bit per texel, set where its alpha is above 0 (MarkShownTexels), rows of
    // ShownWords(width) words; null where not known. Lets a draw leave out the parts
    // of a sprite whose texels are all clear.
    const std::uint64_t* shown = nullptr;
    // Changes whenever the texels (and so the shown bits) may have: what was found of
    // them holds while it stays the same.
    std::uint64_t stamp = 0;
};

// The words of one row of a texture's shown bits.
inline int ShownWords(int width) {
    return (width + 63) / 64;
}
// Sets the shown bits of rows [top, bottom) from the texels (width a row).
void MarkShownTexels(const std::uint32_t* texels, int width, int top, int bottom,
                     std::uint64_t* shown);

// The states of one draw, read once.
struct DrawSetup {
    TextureView texture;                  // texels null: no texture (reads as white)
    std::uint32_t addressU = AddressWrap; // TextureAddress values (4: border, black)
    std::uint32_t addressV = AddressWrap;
    bool magLinear = false;
    bool minLinear = false;

    std::uint32_t colorOp = TopModulate;
    std::uint32_t colorArg1 = TaTexture;
    std::uint32_t colorArg2 = TaCurrent;
    std::uint32_t alphaOp = TopSelectArg1;
    std::uint32_t alphaArg1 = TaTexture;
    std::uint32_t alphaArg2 = TaCurrent;
    std::uint32_t factor = 0xFFFFFFFFu; // A8R8G8B8

    bool alphaTest = false;
    std::uint32_t alphaFunc = CmpAlways;
    int alphaRef = 0;

    bool blend = false;
    std::uint32_t srcBlend = BlendOne;
    std::uint32_t destBlend = BlendZero;
    std::uint32_t blendOp = BlendOpAdd;

    bool depthTest = false; // less or equal, with writes
    SpanPath path = SpanPath::Best;

    // Derived by Prepare(): whether the sprite span functions can draw this state, and
    // whether a pixel whose texels all have alpha 0 keeps the colour it has (its source
    // alpha is 0, and the alpha test refuses it or the blend adds nothing of it).
    int fastKind = -1;
    bool clearLeavesTarget = false;
    void Prepare();
};

// The render target: the back buffer and, when there is one, the depth buffer.
struct Target {
    std::uint32_t* pixels = nullptr;
    float* depth = nullptr;
    int width = 0;
    int height = 0;
};

// One edge: inside where A * X + B * Y + C >= 0, X and Y in 1/256 pixel, the tie-break
// folded into C.
struct Edge {
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::int64_t c = 0;
    double invA = 0.0; // 1 / (256 a), 0 for a horizontal edge
};

// value(x, y) = dx * x + dy * y + c, x and y in pixels (pixel centres on integers).
struct Plane {
    double dx = 0.0;
    double dy = 0.0;
    double c = 0.0;
};

// A band of the texture, mapped onto the screen: where lo <= dx * x + dy * y + c <= hi
// (x and y in pixels). Unless it runs along the rows (across: dx is 0), that is where
// fromC + slope * y <= x <= toC + slope * y.
struct ClipLine {
    double dy = 0.0, c = 0.0, lo = 0.0, hi = 0.0;
    bool across = false;
    double slope = 0.0, fromC = 0.0, toC = 0.0;
};

struct Primitive;
using SpanFunction = void (*)(const DrawSetup&, const Primitive&, const Target&, int y, int x0,
                              int x1);
// Draws every row of a primitive in band `band` of `bandCount` at once, where that
// saves work a span function would repeat row after row.
using RowsFunction = void (*)(const DrawSetup&, const Primitive&, const Target&, int band,
                              int bandCount);

struct Primitive {
    // The edges each row is walked against: the slanted ones. An edge along a row or a
    // column cuts every row alike, so set-up folds it into the rows and columns below.
    int edgeCount = 0;
    Edge edges[4];
    int minX = 0, maxX = -1, minY = 0, maxY = -1; // inclusive, inside the target
    // The columns every row is limited to (inclusive): the box, narrowed by the edges
    // and bands that run down the columns. minX stays the texture coordinates' origin.
    int rowMinX = 0, rowMaxX = -1;
    bool linear = false; // bilinear (else nearest) for this primitive
    Plane s, t;          // texel coordinates (bilinear: minus 0.5)
    bool flat = true;    // one colour: `color`
    std::uint32_t color = 0xFFFFFFFFu;
    Plane colorPlanes[4]; // blue, green, red, alpha in 0..255 when not flat
    Plane z;
    SpanFunction span = nullptr;
    RowsFunction rows = nullptr; // null: the rows are drawn span by span
    // Where the texels read can have alpha above 0 (when the draw's clearLeavesTarget):
    // the pixels outside any of these bands are left out of each row. Only slanted
    // bands are kept here: set-up folds those along the rows or down the columns into
    // the rows and columns above.
    int clipCount = 0;
    ClipLine clips[4];
};

struct Vertex {
    float x, y, z, u, v;
    std::uint32_t color;
};

// Bounds of shown texels: columns, rows, column + row, column - row (rowLo > rowHi:
// none).
struct ShownBounds {
    int colLo, colHi, rowLo, rowHi, sumLo, sumHi, diffLo, diffHi;
};

// What set-up found of the shown texels of rectangles of textures, kept by whoever sets
// up primitives (one for each thread, from draw to draw): a frame's sprites mostly
// share a few patterns, whose rectangles are the same whatever their turn and size.
struct ShownCache {
    struct Entry {
        int key[4] = {0, 0, 0, 0}; // columns and rows of the rectangle
        std::uint64_t stamp = 0;   // of the texture's texels
        std::uint32_t modes = 0;   // the address modes, U in the low half
        ShownBounds bounds{};
        bool valid = false;
    };
    static constexpr int kEntries = 64;
    Entry entries[kEntries];
};

// Sets up a triangle (three vertices) or a convex quad (four, in order around it);
// false when nothing of it can be drawn (no area, culled, off the target, coordinates
// out of range, nothing but clear texels where they change nothing). cull: the Cull
// value; cache: null, or one kept from primitive to primitive and draw to draw. Every
// part of `out` that the rows read is written, so one Primitive serves primitive after
// primitive.
bool SetUpPrimitive(const DrawSetup& draw, const Target& target, const Vertex* v, int count,
                    std::uint32_t cull, Primitive& out, ShownCache* cache = nullptr);

// Sets up four vertices a, b, c, d (two triangles a-b-d and b-c-d) as one convex quad
// where that draws what the two triangles draw: convex, one way round, of one colour,
// and the fourth vertex's attributes on the first triangle's planes. NotOneQuad (nothing
// set up): the caller draws the two triangles instead.
enum class QuadSetUp { Drawn, Empty, NotOneQuad };
QuadSetUp SetUpQuad(const DrawSetup& draw, const Target& target, const Vertex* v,
                    std::uint32_t cull, Primitive& out, ShownCache* cache = nullptr);

// Fills the rows of `p` that lie in band `band` of `bandCount` (RowInBand).
void DrawPrimitiveRows(const DrawSetup& draw, const Primitive& p, const Target& target, int band,
                       int bandCount);

// Rows are handed to threads in bands of this many: a thread sets up every primitive
// that reaches one of its bands, so bands about twice a sprite's height keep most
// sprites to one thread (16 rows set up four in five of the show's sprites twice).
inline constexpr int kBandRows = 32;

inline bool RowInBand(int y, int band, int bandCount) {
    return (y / kBandRows) % bandCount == band;
}

// The pixels [x0, x1) of row y the primitive covers, narrowed from the row's columns by
// the slanted edges (RowSpan) and by the clear-texel bands (ClipRow); false when none.
bool RowSpan(const Primitive& p, int y, int& x0, int& x1);
bool ClipRow(const Primitive& p, int y, int& lo, int& hi);

// Calls row(y, x0, x1) for every row y of `p` in band `band` of `bandCount` that has
// pixels [x0, x1) to draw, top to bottom.
template <class Row>
inline void ForEachRow(const Primitive& p, int band, int bandCount, Row&& row) {
    int y = p.minY;
    // The rows run band by band: one division where a band starts, none per row.
    int bandEnd = y - 1;
    while (y <= p.maxY) {
        if (y > bandEnd) {
            const int start = y / kBandRows * kBandRows;
            if (!RowInBand(y, band, bandCount)) {
                y = start + kBandRows;
                continue;
            }
            bandEnd = start + kBandRows - 1;
        }
        int x0 = p.rowMinX, x1 = p.rowMaxX + 1;
        if ((p.clipCount == 0 || ClipRow(p, y, x0, x1)) &&
            (p.edgeCount == 0 || RowSpan(p, y, x0, x1)))
            row(y, x0, x1);
        ++y;
    }
}

// The generic span function and the ones for the sprite cases (CpuSpans.cpp); the rows
// function for the primitive, or null.
void GenericSpan(const DrawSetup& draw, const Primitive& p, const Target& target, int y, int x0,
                 int x1);
SpanFunction ChooseSpan(const DrawSetup& draw, const Primitive& p);
RowsFunction ChooseRows(const DrawSetup& draw, const Primitive& p);

// The back buffer's bilinear scaling into a window's image, in the lanes of `path`
// (CpuSpanKernels.h: ScaleAcross, ScaleDown).
struct ScaleFunctions {
    void (*across)(const std::uint32_t* row, const std::int32_t* x0, const std::int32_t* x1,
                   const std::uint32_t* w, int count, std::uint32_t* out);
    void (*down)(const std::uint32_t* top, const std::uint32_t* bottom, std::uint16_t w, int n,
                 std::uint32_t* out);
};
ScaleFunctions ChooseScale(SpanPath path);

// --- Pixel arithmetic shared by every path ------------------------------------

// a x b / 255 rounded to nearest, for a x b <= 65025.
inline std::uint32_t Mul255(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t x = a * b + 128u;
    return (x + (x >> 8)) >> 8;
}
// x / 255 rounded to nearest, any x >= 0.
inline std::uint32_t Div255(std::uint32_t x) {
    return (2u * x + 255u) / 510u;
}

} // namespace pyrelume::cpu
