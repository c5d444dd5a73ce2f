// Vectors, colours and the float generator.
#include "base/Colors.h"
#include "base/SinCos.h"
#include "particles/Random.h"
#include "base/Vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace pyrelume {
namespace {

// Checks the small numeric helpers against values worked out by hand, and the sine and cosine
// against the standard library's. The float generator keeps its seed outside the tests, so
// RandomFloatTest starts each test from seed 0 and puts the old seed back; the RandomInt tests
// seed their own generator first. ExpectQuad compares corners in order, so a quad with the right
// corners in another order fails, and its size check comes first to keep the index within 0 to 3.
void ExpectQuad(const Quad& q, std::initializer_list<Point2> expected) {
    ASSERT_EQ(expected.size(), 4u);
    int i = 0;
    for (const Point2& e : expected) {
        EXPECT_NEAR(q[i].x, e.x, 1e-4) << "corner " << i;
        EXPECT_NEAR(q[i].y, e.y, 1e-4) << "corner " << i;
        ++i;
    }
}

class RandomFloatTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = RandomFloatSeed();
        SetRandomFloatSeed(0);
    }
    void TearDown() override { SetRandomFloatSeed(saved_); }
    std::uint32_t saved_ = 0;
};

TEST_F(RandomFloatTest, FirstValuesFromAFreshStart) {
    // Each step computes seed * 214013 + 2531011 and uses the upper 16 bits. From seed 0 that
    // gives 2531011, and 2531011 / 65536 rounds down to 38.
    const int numerators[] = {38, 7719, 54006, 2437, 41623};
    for (int n : numerators) {
        EXPECT_FLOAT_EQ(RandomFloat(0.0f, 1.0f), static_cast<float>(n) / 65535.0f) << n;
    }
}

TEST_F(RandomFloatTest, BoundsInEitherOrderAreBothReachable) {
    for (int i = 0; i < 2000; ++i) {
        const float a = RandomFloat(5.0f, 1.0f);
        const float b = RandomFloat(1.0f, 5.0f);
        EXPECT_GE(a, 1.0f);
        EXPECT_LE(a, 5.0f);
        EXPECT_GE(b, 1.0f);
        EXPECT_LE(b, 5.0f);
    }
    // A seed whose next value has all upper 16 bits set yields the larger bound:
    // find s with s * 214013 + 2531011 = 0xFFFF0000 (mod 2^32) by search over the
    // inverse multiplier.
    const std::uint32_t inverse = [] {
        // Starting at 1 is right in the lowest two bits, because 214013 leaves 1 when divided by
        // 4. Each round doubles the number of right bits (4, 8, 16, 32), so five rounds are enough
        // for 32 bits.
        std::uint32_t x = 1; // Newton iteration for the inverse of an odd number mod 2^32
        for (int i = 0; i < 5; ++i)
            x *= 2u - 214013u * x;
        return x;
    }();
    // Undoes one generator step: subtract the increment, then multiply by the inverse. Both rely
    // on unsigned wraparound. The next draw is then 65535 / 65535 = 1, exactly the upper bound.
    SetRandomFloatSeed((0xFFFF0000u - 2531011u) * inverse);
    EXPECT_EQ(RandomFloat(2.0f, 7.0f), 7.0f);
}

// A shortcut that returned early for equal bounds would leave the seed alone and change every
// later draw in the sequence.
TEST_F(RandomFloatTest, EqualBoundsStillAdvanceTheSeed) {
    const std::uint32_t before = RandomFloatSeed();
    EXPECT_EQ(RandomFloat(3.5f, 3.5f), 3.5f);
    EXPECT_NE(RandomFloatSeed(), before);
}

TEST(RandomIntTest, StaysInRangeAndIsZeroForOne) {
    SeedRandomInt(1234);
    for (int i = 0; i < 1000; ++i) {
        const int v = RandomInt(7);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 7);
        EXPECT_EQ(RandomInt(1), 0);
    }
}

TEST(RandomIntTest, SameSeedSameSequence) {
    SeedRandomInt(99);
    int first[20];
    for (int& v : first)
        v = RandomInt(1000);
    SeedRandomInt(99);
    for (int v : first)
        EXPECT_EQ(RandomInt(1000), v);
}

TEST(VectorsTest, NormalizeAndLength) {
    // A zero vector has no direction; it must come back as zero, not as the NaN that dividing by
    // its length would give.
    EXPECT_EQ(Normalize(Point2(0, 0)), Point2(0, 0));
    const Point2 n = Normalize(Point2(3, 4));
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.8f);
    EXPECT_FLOAT_EQ(Length(Point2(3, 4)), 5.0f);
}

TEST(VectorsTest, AngleCases) {
    struct Case {
        Point2 a, b;
        float expected;
    };
    // The angle is that of b - a, with equal points defined as 0. Straight left must give plus pi,
    // not minus pi, and the last case shows that only the difference counts.
    const Case cases[] = {
        {{0, 0}, {0, 0}, 0.0f},
        {{0, 0}, {0, 1}, std::numbers::pi_v<float> / 2},
        {{0, 0}, {-1, 0}, std::numbers::pi_v<float>},
        {{1, 1}, {2, 1}, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Angle(c.a, c.b), c.expected);
}

TEST(VectorsTest, ArithmeticIsComponentWise) {
    EXPECT_EQ(Add(Point2(1, 2), Point2(3, 5)), Point2(4, 7));
    EXPECT_EQ(Sub(Point2(1, 2), Point2(3, 5)), Point2(-2, -3));
    EXPECT_EQ(Mul(Point2(1, 2), Point2(3, 5)), Point2(3, 10));
    EXPECT_EQ(Mul(Point2(1, 2), Point2(2)), Point2(2, 4));
}

TEST(VectorsTest, QuadBuilders) {
    // The last two arguments are width and height, not a far corner: 10 + 30 = 40 and 20 + 40 =
    // 60. Corners run top left, top right, bottom right, bottom left.
    ExpectQuad(QuadFromRect(10, 20, 30, 40), {{10, 20}, {40, 20}, {40, 60}, {10, 60}});
    ExpectQuad(RotatedQuad({100, 100}, {20, 10}, {10, 5}, 0, 1),
               {{90, 95}, {110, 95}, {110, 105}, {90, 105}});
    // Scale applies to the pivot as well as the size, so the pivot stays at (100, 100): the left
    // edge is 100 - 10 * 2 = 80 and the right edge 80 + 20 * 2 = 120.
    ExpectQuad(RotatedQuad({100, 100}, {20, 10}, {10, 5}, 0, 2),
               {{80, 90}, {120, 90}, {120, 110}, {80, 110}});
    // A quarter turn is clockwise on a y-down screen: top-left goes to the top right.
    ExpectQuad(RotatedQuad({0, 0}, {20, 10}, {10, 5}, std::numbers::pi_v<float> / 2, 1),
               {{5, -10}, {5, 10}, {-5, 10}, {-5, -10}});
}

// SinCos stands in for the library's sine and cosine when sprites are turned: close to
// the true values everywhere, NaN where they are NaN, and the four-lane form on the
// same bits as the single one, lanes beyond the reduction's reach included.
TEST(SinCosTest, CloseToTheTrueValuesAndTheSameFourAtATime) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float pi = std::numbers::pi_v<float>;
    // Floats just above 8192 are 1/1024 apart, so 8192.001f is the very next float after 8192. The
    // group loop below relies on this list holding 24 entries.
    std::vector<float> angles = {0.0f,     -0.0f,   1e-30f,     -1e-7f,    pi / 4,  pi / 2,
                                 pi,       -pi / 2, 3 * pi / 2, 2 * pi,    100.0f,  -355.0f,
                                 8191.99f, 8192.0f, -8192.0f,   8192.001f, 8193.0f, -1e6f,
                                 3e9f,     1e30f,   -1e38f,     inf,       -inf,    nan};
    // And a sweep over every quadrant of the reduced range, odd step so no two repeat.
    for (float a = -8200.0f; a < 8200.0f; a += 0.7331f)
        angles.push_back(a);
    for (const float a : angles) {
        float s;
        float c;
        SinCos(a, s, c);
        if (!std::isfinite(a)) {
            EXPECT_TRUE(std::isnan(s) && std::isnan(c)) << a;
            continue;
        }
        // The reference is computed in double so that its own rounding takes almost nothing from
        // the tolerance of 2^-22, about 2.4e-7.
        EXPECT_NEAR(s, std::sin(static_cast<double>(a)), 0x1p-22) << a;
        EXPECT_NEAR(c, std::cos(static_cast<double>(a)), 0x1p-22) << a;
    }
    // Groups that mix lanes inside and beyond the reduction, in every position.
    for (std::size_t i = 0; i + 4 <= angles.size(); ++i) {
        // The offsets 7 and 13 wrap around the whole list, while the fourth lane cycles through
        // the 24 hand-picked angles, so huge and non-finite values keep meeting ordinary ones.
        const FloatLanes group = {angles[i], angles[(i + 7) % angles.size()],
                                  angles[(i + 13) % angles.size()], angles[(i + 21) % 24]};
        FloatLanes s;
        FloatLanes c;
        SinCos4(group, s, c);
        for (int lane = 0; lane < 4; ++lane) {
            float s1;
            float c1;
            SinCos(group[lane], s1, c1);
            // Comparing bits lets a NaN match an identical NaN, which == never does, and tells -0
            // from 0.
            EXPECT_EQ(std::memcmp(&s1, &s[lane], sizeof s1), 0) << group[lane];
            EXPECT_EQ(std::memcmp(&c1, &c[lane], sizeof c1), 0) << group[lane];
        }
    }
}

TEST(ColorsTest, ClampPackUnpackTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN must become 0; 300 and 256 are cut to 255. The next check shows that clamping keeps
    // fractions.
    EXPECT_EQ(ClampColor(SmoothColor(300, -5, nan, 256)), SmoothColor(255, 0, 0, 255));
    EXPECT_EQ(ClampColor(SmoothColor(255, 0, 0.5f, 254.9f)), SmoothColor(255, 0, 0.5f, 254.9f));

    struct PackCase {
        SmoothColor c;
        PackedColor expected;
    };
    // Red goes in the lowest byte and alpha in the highest. Halves round to the even neighbour:
    // 127.5 and 128.5 both give 128, 2.5 gives 2 and 3.5 gives 4.
    const PackCase packs[] = {
        {{255, 0, 0, 255}, 0xFF0000FFu},
        {{127.5f, 128.5f, 0, 0}, 0x00008080u},
        {{0, 0, 255, 128}, 0x80FF0000u},
        {{1.49f, 2.5f, 3.5f, 254.6f}, 0xFF040201u},
    };
    for (const PackCase& p : packs)
        EXPECT_EQ(PackColor(p.c), p.expected);

    EXPECT_EQ(UnpackColor(0x80FF0000u), SmoothColor(0, 0, 255, 128));
    EXPECT_EQ(MakeColor(300, 1, 2, 3, true), SmoothColor(255, 1, 2, 3));
    EXPECT_EQ(MakeColor(300, 1, 2, 3, false), SmoothColor(300, 1, 2, 3));
}

TEST(ColorsTest, StepCarriesTheColourToItsTarget) {
    const SmoothColor from(10, 20, 30, 40);
    // The step is (target - from) / 2 per channel: the target unpacks to (20, 50, 100, 255), so
    // red is (20 - 10) / 2 = 5 and alpha (255 - 40) / 2 = 107.5, left unrounded.
    const SmoothColor step = ColorStep(from, 0xFF000000u | (100u << 16) | (50u << 8) | 20u, 2.0f);
    EXPECT_EQ(step, SmoothColor(5, 15, 35, 107.5f));
}

} // namespace
} // namespace pyrelume
