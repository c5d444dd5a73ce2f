// Particle drawing: every live particle of an effect becomes one turned, scaled and
// tinted sprite of the effect's picture. Particles clearly outside the screen are
// skipped before the canvas builds any geometry.
//
// A frame drawn between two ticks may place each particle part of the way to where the
// next tick will put it: position, rotation, size and pattern moved on by that fraction
// of one tick's change, the position with the velocity that tick will give it under
// gravity, worked out with the tick's own operations. At the fraction 1 that is, bit for
// bit, the state after the next tick, but for births, deaths and the phase switch, which
// only a tick makes, and for what does not pay: the radial and tangential pull's share
// of one tick's velocity (its direction costs a square root and two divisions per
// particle, more than all the rest of the step), which places a particle at most
// dt^2 x AccelScale x |pull| off (0.04 pixels for the drag of the default bursts, 0.15
// for the strongest push among them), and the colour, which changes by a few levels a
// tick, too little to be seen stepping, and would cost as much again. At 0 it is the
// state as it is. Nothing is stored: the simulation never sees the draw.
#include "base/Lanes.h"
#include "particles/ParticleCanvas.h"
#include "particles/ParticleSystem.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace pyrelume {

namespace {

// The pattern drawn: the animation position truncated toward zero. A position that is
// not a number, or lies beyond what an int holds, cannot be converted as it is; the
// canvas clamps the index to the picture's patterns anyway, so the nearest end serves.
int PatternIndex(float pattern) {
    if (!(pattern == pattern)) return 0;
    if (pattern >= 2147483648.0f) return 2147483647;
    if (pattern <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(pattern);
}

// The sprite, unless it lies clearly outside a screenWidth x screenHeight screen: the
// test uses half the unscaled pattern size (halfWidth, halfHeight).
void DrawVisible(ParticleCanvas& canvas, int screenWidth, int screenHeight, int halfWidth,
                 int halfHeight, Image* picture, float x, float y, float rotation, float size,
                 float pattern, PackedColor color, std::uint32_t effect) {
    // Written as "not >=" so that a coordinate that is not a number is skipped too.
    if (!(x + static_cast<float>(halfWidth) >= 0.0f)) return;
    if (!(y + static_cast<float>(halfHeight) >= 0.0f)) return;
    if (x - static_cast<float>(halfWidth) > static_cast<float>(screenWidth)) return;
    if (y - static_cast<float>(halfHeight) > static_cast<float>(screenHeight)) return;
    canvas.DrawImageRotated(picture, color, x, y, rotation, size, PatternIndex(pattern), effect);
}

// PackColor of four channels, at once when each rounds into 0..255 (always, for the
// clamped colours of the pool): the packed conversion rounds half to even as nearbyint
// does in the default rounding mode.
inline PackedColor PackChannels(float r, float g, float b, float a) {
#if defined(__SSE2__)
    const __m128i v = _mm_cvtps_epi32(_mm_setr_ps(r, g, b, a));
    const __m128i outside = _mm_and_si128(v, _mm_set1_epi32(~0xFF));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(outside, _mm_setzero_si128())) == 0xFFFF) {
        const __m128i words = _mm_packs_epi32(v, v);
        return static_cast<PackedColor>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    }
#endif
    return PackColor(SmoothColor(r, g, b, a));
}

// PatternIndex of four positions.
inline IntLanes PatternIndices(FloatLanes pattern) {
    const FloatLanes zero = AllLanes(0.0f);
    const FloatLanes top = AllLanes(2147483648.0f);
    const IntLanes high = pattern >= top;
    const IntLanes low = pattern <= -top;
    const IntLanes number = pattern == pattern;
    // Only positions an int holds are converted; the others take their end below.
    const FloatLanes inside = (number & ~high & ~low) ? pattern : zero;
    IntLanes index = __builtin_convertvector(inside, IntLanes);
    const IntLanes most = {2147483647, 2147483647, 2147483647, 2147483647};
    const IntLanes least = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    index = high ? most : index;
    index = low ? least : index;
    return index;
}

// PackChannels of four colours given by channel, for the lanes where every channel
// rounds into 0..255 (`packable`); the others are left to PackColor. Adding and
// subtracting 1.5 x 2^23 rounds half to even, as the single path's conversion does.
inline IntLanes PackLanes(FloatLanes r, FloatLanes g, FloatLanes b, FloatLanes a,
                          IntLanes& packable) {
    const FloatLanes lowest = AllLanes(-0.5f);
    const FloatLanes beyond = AllLanes(255.5f);
    const FloatLanes shift = AllLanes(12582912.0f);
    const FloatLanes zero = AllLanes(0.0f);
    packable = IntLanes{-1, -1, -1, -1};
    IntLanes packed = {0, 0, 0, 0};
    const FloatLanes channels[4] = {r, g, b, a};
    for (int c = 0; c < 4; ++c) {
        const IntLanes inRange = (channels[c] >= lowest) & (channels[c] < beyond);
        packable &= inRange;
        const FloatLanes rounded = ((inRange ? channels[c] : zero) + shift) - shift;
        packed |= __builtin_convertvector(rounded, IntLanes) << (8 * c);
    }
    return packed;
}

#if defined(__SSE2__)
// Four sprites into out[0..3] from lanes by field, lane 0 first (lane 3 first when
// `reversed`): each SpriteInstance is x, y, angle and scale, then pattern and colour.
inline void PutFourSprites(SpriteInstance* out, FloatLanes x, FloatLanes y, FloatLanes angle,
                           FloatLanes scale, IntLanes pattern, IntLanes color, bool reversed) {
    static_assert(sizeof(SpriteInstance) == 24 && offsetof(SpriteInstance, pattern) == 16 &&
                  offsetof(SpriteInstance, color) == 20);
    __m128 r0 = reinterpret_cast<__m128>(x);
    __m128 r1 = reinterpret_cast<__m128>(y);
    __m128 r2 = reinterpret_cast<__m128>(angle);
    __m128 r3 = reinterpret_cast<__m128>(scale);
    __m128i p = reinterpret_cast<__m128i>(pattern);
    __m128i c = reinterpret_cast<__m128i>(color);
    if (reversed) {
        r0 = _mm_shuffle_ps(r0, r0, _MM_SHUFFLE(0, 1, 2, 3));
        r1 = _mm_shuffle_ps(r1, r1, _MM_SHUFFLE(0, 1, 2, 3));
        r2 = _mm_shuffle_ps(r2, r2, _MM_SHUFFLE(0, 1, 2, 3));
        r3 = _mm_shuffle_ps(r3, r3, _MM_SHUFFLE(0, 1, 2, 3));
        p = _mm_shuffle_epi32(p, _MM_SHUFFLE(0, 1, 2, 3));
        c = _mm_shuffle_epi32(c, _MM_SHUFFLE(0, 1, 2, 3));
    }
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const __m128 pc01 = _mm_castsi128_ps(_mm_unpacklo_epi32(p, c));
    const __m128 pc23 = _mm_castsi128_ps(_mm_unpackhi_epi32(p, c));
    auto* bytes = reinterpret_cast<char*>(out);
    _mm_storeu_ps(reinterpret_cast<float*>(bytes + 0), r0);
    _mm_storel_pi(reinterpret_cast<__m64*>(bytes + 16), pc01);
    _mm_storeu_ps(reinterpret_cast<float*>(bytes + 24), r1);
    _mm_storeh_pi(reinterpret_cast<__m64*>(bytes + 40), pc01);
    _mm_storeu_ps(reinterpret_cast<float*>(bytes + 48), r2);
    _mm_storel_pi(reinterpret_cast<__m64*>(bytes + 64), pc23);
    _mm_storeu_ps(reinterpret_cast<float*>(bytes + 72), r3);
    _mm_storeh_pi(reinterpret_cast<__m64*>(bytes + 88), pc23);
}
#endif

// What a draw reads of an effect.
struct PoolToDraw {
    const float* columns;
    std::size_t stride;
    int count;
    std::uint32_t effect;
    bool reverse;
};

// Every live particle of the pool as a sprite, in draw order. With kAhead each is moved
// on by `fraction` of the change the next tick of `tick` seconds would make (gravity's
// share of its velocity worked out with the tick's own operations in the tick's own
// order), and the four lanes and the single path below agree to the bit.
template <bool kAhead>
void DrawPool(ParticleCanvas& canvas, Image* image, const PoolToDraw& pool, int offsetX,
              int offsetY, float tick, float fraction) {
    // The screen and the picture cannot change during a draw: read their sizes once, not
    // per particle.
    const auto width = static_cast<float>(canvas.ScreenWidth());
    const auto height = static_cast<float>(canvas.ScreenHeight());
    const auto hw = static_cast<float>(canvas.PatternWidth(*image) / 2);
    const auto hh = static_cast<float>(canvas.PatternHeight(*image) / 2);
    const float dx = static_cast<float>(offsetX);
    const float dy = static_cast<float>(offsetY);
    const std::uint32_t effect = pool.effect;
    const std::size_t stride = pool.stride;
    const int count = pool.count;
    const auto column = [&](int c) { return pool.columns + c * stride; };
    const float* const x = column(pcX);
    const float* const y = column(pcY);
    const float* const rotation = column(pcRotation);
    const float* const size = column(pcSize);
    const float* const pattern = column(pcPattern);
    const float* const color = column(pcRed);
    const float accel = ParticleSystem::AccelScale;

    // The visible sprites go to the canvas in runs from a buffer on the stack, so the
    // canvas places many quads per call and nothing is allocated.
    constexpr int kRun = 256;
    SpriteInstance run[kRun];
    int queued = 0;
    // Hands the run to the canvas once it is full.
    const auto enqueued = [&](int added) {
        queued += added;
        if (queued == kRun) {
            canvas.DrawSprites(image, run, effect);
            queued = 0;
        }
    };
    const auto queue = [&](float px, float py, float angle, float scale, int patternIndex,
                           PackedColor packed) {
        run[queued] = SpriteInstance{px, py, angle, scale, patternIndex, packed};
        enqueued(1);
    };
    // Oldest first puts the newest on top; ReverseDrawOrder puts the oldest on top.
    const bool reverse = pool.reverse;

    // Four particles at a time: the screen test, the pattern index and the colour are
    // worked out for all four at once, with the rounding of the single path below.
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        // In reverse order the four are read from the end and visited last lane first.
        const std::size_t base = static_cast<std::size_t>(reverse ? count - 4 - k : k);
        const auto in = [&](int c) { return LoadLanes(column(c) + base); };
        const FloatLanes tickLanes = AllLanes(tick);
        const FloatLanes fractionLanes = AllLanes(fraction);
        FloatLanes xs = LoadLanes(x + base);
        FloatLanes ys = LoadLanes(y + base);
        if constexpr (kAhead) {
            const FloatLanes velX = in(pcVelocityX);
            const FloatLanes velY = in(pcVelocityY) + in(pcWeight)*AllLanes(accel) * tickLanes;
            xs = xs + (velX * tickLanes) * fractionLanes;
            ys = ys + (velY * tickLanes) * fractionLanes;
        }
        const FloatLanes px = AllLanes(dx) + xs;
        const FloatLanes py = AllLanes(dy) + ys;
        const IntLanes visible =
            (px + AllLanes(hw) >= AllLanes(0.0f)) & (py + AllLanes(hh) >= AllLanes(0.0f)) &
            ~(px - AllLanes(hw) > AllLanes(width)) & ~(py - AllLanes(hh) > AllLanes(height));
        if ((visible[0] | visible[1] | visible[2] | visible[3]) == 0) continue;
        FloatLanes frame = LoadLanes(pattern + base);
        FloatLanes angle = LoadLanes(rotation + base);
        FloatLanes scale = LoadLanes(size + base);
        if constexpr (kAhead) {
            frame = frame + (in(pcPatternRate)*tickLanes) * fractionLanes;
            angle = angle + (in(pcRotationRate)*tickLanes) * fractionLanes;
            scale = scale + (in(pcSizeRate)*tickLanes) * fractionLanes;
        }
        const IntLanes patterns = PatternIndices(frame);
        const FloatLanes r = LoadLanes(color + base);
        const FloatLanes g = LoadLanes(color + stride + base);
        const FloatLanes b = LoadLanes(color + 2 * stride + base);
        const FloatLanes a = LoadLanes(color + 3 * stride + base);
        IntLanes packable;
        const IntLanes packed = PackLanes(r, g, b, a, packable);
#if defined(__SSE2__)
        // The common case, four shown and packed with room for them in the run: the four
        // sprites are written by transposing the lanes, not lane by lane.
        const IntLanes shownAndPacked = visible & packable;
        if ((shownAndPacked[0] & shownAndPacked[1] & shownAndPacked[2] & shownAndPacked[3]) != 0 &&
            queued + 4 <= kRun) {
            PutFourSprites(run + queued, px, py, angle, scale, patterns, packed, reverse);
            enqueued(4);
            continue;
        }
#endif
        for (int step = 0; step < 4; ++step) {
            const int j = reverse ? 3 - step : step;
            if (visible[j] == 0) continue;
            const PackedColor c = packable[j] != 0 ? static_cast<PackedColor>(packed[j])
                                                   : PackColor(SmoothColor(r[j], g[j], b[j], a[j]));
            queue(px[j], py[j], angle[j], scale[j], patterns[j], c);
        }
    }
    for (; k < count; ++k) {
        const auto i = static_cast<std::size_t>(reverse ? count - 1 - k : k);
        const auto in = [&](int c) { return column(c)[i]; };
        float px = x[i];
        float py = y[i];
        if constexpr (kAhead) {
            const float velX = in(pcVelocityX);
            const float velY = in(pcVelocityY) + in(pcWeight)*accel * tick;
            px = px + (velX * tick) * fraction;
            py = py + (velY * tick) * fraction;
        }
        px = dx + px;
        py = dy + py;
        // Written as "not >=" so that a coordinate that is not a number is skipped too.
        if (!(px + hw >= 0.0f) || !(py + hh >= 0.0f) || px - hw > width || py - hh > height)
            continue;
        float frame = pattern[i];
        float angle = rotation[i];
        float scale = size[i];
        if constexpr (kAhead) {
            frame = frame + (in(pcPatternRate)*tick) * fraction;
            angle = angle + (in(pcRotationRate)*tick) * fraction;
            scale = scale + (in(pcSizeRate)*tick) * fraction;
        }
        queue(px, py, angle, scale, PatternIndex(frame),
              PackChannels(color[i], color[i + stride], color[i + 2 * stride],
                           color[i + 3 * stride]));
    }
    if (queued > 0)
        canvas.DrawSprites(image, std::span(run, static_cast<std::size_t>(queued)), effect);
}

} // namespace

void ParticleCanvas::DrawSprites(Image* image, std::span<const SpriteInstance> sprites,
                                 std::uint32_t effect) {
    for (const SpriteInstance& s : sprites)
        DrawImageRotated(image, s.color, s.x, s.y, s.angle, s.scale, s.pattern, effect);
}

void ParticleSystem::DrawParticle(ParticleCanvas& canvas, Image* picture, float x, float y,
                                  float rotation, float size, float pattern, PackedColor color,
                                  std::uint32_t effect) {
    if (picture == nullptr) return;
    DrawVisible(canvas, canvas.ScreenWidth(), canvas.ScreenHeight(),
                canvas.PatternWidth(*picture) / 2, canvas.PatternHeight(*picture) / 2, picture, x,
                y, rotation, size, pattern, color, effect);
}

void ParticleSystem::Draw(ParticleCanvas* canvas, int offsetX, int offsetY, float tickSeconds,
                          float fraction) const {
    if (canvas == nullptr) return;
    Draw(*canvas, offsetX, offsetY, tickSeconds, fraction);
}

void ParticleSystem::Draw(ParticleCanvas& canvas, int offsetX, int offsetY, float tickSeconds,
                          float fraction) const {
    if (count_ <= 0 || image_ == nullptr) return;
    const PoolToDraw pool{columns_, stride_, count_, settings_.Effect,
                          settings_.ReverseDrawOrderOn()};
    // Ahead by nothing is the state as it is: the plain pass, without the work of the
    // step.
    if (fraction != 0.0f && tickSeconds != 0.0f) {
        DrawPool<true>(canvas, image_, pool, offsetX, offsetY, tickSeconds, fraction);
    } else {
        DrawPool<false>(canvas, image_, pool, offsetX, offsetY, 0.0f, 0.0f);
    }
}

} // namespace pyrelume
