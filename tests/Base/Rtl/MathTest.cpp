/*
 * Checks the CRC and the math helpers against known values, limits and the C library. Several
 * helpers are approximations read from tables, so the tests work on the bit pattern of the result:
 * subtracting the exponent correction from those bits leaves the stored table entry. Wider sweeps
 * then bound the relative error, and the geometry tests use small figures whose answers can be
 * worked out by hand. Misuse is checked with death tests that match the text of the failed
 * assertion.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/RtlMath.h"

TEST(Crc, KnownValues) {
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, "abc", 3), 0x352441C2u);
    // With no bytes the starting value comes back unchanged, and a null pointer is accepted.
    EXPECT_EQ(Crc32(0x1234, nullptr, 0), 0x1234u);
}

TEST(Crc, PiecesEqualWhole) {
    uint8_t data[1000];
    for (int i = 0; i < 1000; ++i)
        data[i] = (uint8_t)(i * 37 + (i >> 3));
    unsigned whole = Crc32(0, data, sizeof data);
    // The first argument carries the CRC of the earlier piece, so a block can be summed in parts.
    // A cut of 0 gives an empty first piece, and 7, 8 and 9 leave the second piece starting at
    // different alignments.
    for (size_t cut : {0, 1, 7, 8, 9, 500, 999}) {
        EXPECT_EQ(Crc32(Crc32(0, data, cut), data + cut, sizeof data - cut), whole) << cut;
    }
}

TEST(CrcDeathTest, NullDataWithLength) {
    // The bars are escaped because a bare || in the pattern would be an empty alternative, which
    // matches any output.
    EXPECT_DEATH(Crc32(0, nullptr, 1), "data \\|\\| !bytes");
}

TEST(Math, Rounding) {
    struct Row {
        float value;
        int round, ceil, floor;
    };
    // Halves round away from zero: 2.5 gives 3, -2.5 gives -3 and -0.5 gives -1. Ceil and floor go
    // towards plus and minus infinity, so -2.5 gives -2 and -3.
    const Row rows[] = {
        {2.5f, 3, 3, 2}, {-2.5f, -3, -2, -3}, {0.49f, 0, 1, 0}, {-0.5f, -1, 0, -1}, {7.0f, 7, 7, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(MathRound(r.value), r.round);
        EXPECT_EQ(MathRoundF(r.value), (float)r.round);
        EXPECT_EQ(MathCeil(r.value), r.ceil);
        EXPECT_EQ(MathFloor(r.value), r.floor);
    }
    EXPECT_EQ(MathRoundUnsigned(2.5f), 3u);
    // The signed version gives -1 for this value; the unsigned one accepts -0.5 as its lowest
    // input and gives 0.
    EXPECT_EQ(MathRoundUnsigned(-0.5f), 0u);
    EXPECT_EQ(MathCeilUnsigned(-0.5f), 0u);
    EXPECT_EQ(MathFloorUnsigned(3.9f), 3u);
}

TEST(MathDeathTest, UnsignedRangeChecks) {
    // Each unsigned conversion has its own lower limit: floor needs 0 or more, round accepts -0.5
    // itself, and ceil accepts what lies strictly above -1.
    EXPECT_DEATH(MathFloorUnsigned(-0.1f), "val >= 0");
    EXPECT_DEATH(MathRoundUnsigned(-0.6f), "val >= -0.5f");
    EXPECT_DEATH(MathCeilUnsigned(-1.0f), "val > -1");
}

TEST(Math, BitPositions) {
    // Zero has no set bit, so its results are conventions: 0 for the high position and 31 for the
    // low one. A caller that must tell 0 from 1, or 0 from 0x80000000, has to test for zero first.
    EXPECT_EQ(MathHighBitPos(0), 0u);
    EXPECT_EQ(MathHighBitPos(1), 0u);
    EXPECT_EQ(MathHighBitPos(0x80000000u), 31u);
    EXPECT_EQ(MathHighBitPos(0x100), 8u);
    EXPECT_EQ(MathLowBitPos(0), 31u);
    EXPECT_EQ(MathLowBitPos(0x30), 4u);
}

static uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

TEST(Math, TableEntries) {
    // The lookups at the first and last bucket expose the stored entries plus the exponent correction.
    float one = 1.0f;
    MathRecip(&one);
    // The sum is 0x3F7F8041, or about 0.99805. The reciprocal of exactly 1.0 is therefore slightly
    // below 1, and callers can't count on an exact result.
    EXPECT_EQ(Bits(one), 0x007F8040u + 0x7E800001u - 0x3F800000u);
    EXPECT_NEAR(one, 0.99805f, 1e-5f);

    float four = 4.0f;
    MathSqrt(&four);
    // The entry holds the root of its bucket's upper end, here 4 * (1 + 1/128) = 4.03125, whose
    // root is about 2.0078.
    EXPECT_NEAR(four, 2.0078f, 1e-4f);

    // Entry 0 of the square-root tables is reached by 2.0 (even exponent, mantissa bucket 0).
    float two = 2.0f;
    MathSqrt(&two);
    // For 2.0 the correction is (0x40 + 63) << 23 = 0x3F800000. Adding the entry 0x0035B99D gives
    // about 1.4197, the root of 2.015625. The tolerance is one unit in the last place.
    EXPECT_NEAR((double)Bits(two) - (double)(((Bits(2.0f) >> 24) + 63) << 23), 0x0035B99D, 1);
    float twoR = 2.0f;
    MathRecipSqrt(&twoR);
    // The reciprocal root subtracts the halved exponent instead of adding it: 0x5E800000 -
    // 0x20000000 + 0x00B450FD is the float 0.70436.
    EXPECT_NEAR((double)Bits(twoR) + (double)((Bits(2.0f) >> 24) << 23) - 0x5E800000, 0x00B450FD, 1);
    // Entry 255 is reached by the largest mantissa with an odd exponent.
    float big = std::bit_cast<float>(0x3FFF0000u);
    MathSqrt(&big);
    EXPECT_NEAR((double)Bits(big) - (double)(((0x3FFF0000u >> 24) + 63) << 23), 0x00B504F3, 1);
    float bigR = std::bit_cast<float>(0x3FFF0000u);
    MathRecipSqrt(&bigR);
    EXPECT_NEAR((double)Bits(bigR) + (double)((0x3FFF0000u >> 24) << 23) - 0x5E800000, 0x003504F4, 1);
}

// Every bucket of the square-root tables holds the float of the library's root of its upper end.
TEST(Math, RootTablesMatchTheLibraryRoot) {
    for (uint32_t i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        // Exponent 0x80 (an even one) reaches entries 0-127, 0x7F entries 128-255; the mantissa picks the bucket.
        uint32_t bits = (i < 128 ? 0x40000000u : 0x3F800000u) | (i % 128) << 16;
        // Entry 0 covers 2.0 up to 2 * 129/128 = 2.015625, entry 127 ends at 4.0, and entry 255
        // ends at 2.0.
        double upper = i < 128 ? 2.0 * (1.0 + (i + 1) / 128.0) : 1.0 + (i - 128 + 1) / 128.0;
        double root = std::sqrt(upper);
        float s = std::bit_cast<float>(bits), rs = s;
        MathSqrt(&s);
        MathRecipSqrt(&rs);
        uint32_t exponent = bits >> 24;
        // For entries 128-255 the exponent part is 0x3F, so the correction is one exponent step
        // short of 1.0 and the entry has to hold twice the root. The reciprocal check below scales
        // by 4 and 2 for the same reason. Both compare bits exactly, so a changed table entry
        // shows up here.
        EXPECT_EQ(Bits(s) - ((exponent + 63) << 23), Bits((float)(i < 128 ? root : 2.0 * root)) - 0x3F800000u);
        EXPECT_EQ(Bits(rs) + (exponent << 23) - 0x5E800000u,
                  Bits((float)(i < 128 ? 4.0 / root : 2.0 / root)) - 0x3F800000u);
    }
}

TEST(Math, ApproximationsWithinHalfPercent) {
    // A factor that isn't a power of two moves both exponent and mantissa, so the sweep visits
    // many buckets. A root bucket spans at most 1/128 of its value, which puts the root off by
    // about 0.39%, inside the 0.5% allowed.
    for (float x = 0.001f; x < 1e6f; x *= 1.37f) {
        float r = x, s = x, rs = x;
        MathRecip(&r);
        MathSqrt(&s);
        MathRecipSqrt(&rs);
        EXPECT_NEAR(r * x, 1.0f, 0.005f) << x;
        EXPECT_NEAR(s / std::sqrt(x), 1.0f, 0.005f) << x;
        EXPECT_NEAR(rs * std::sqrt(x), 1.0f, 0.005f) << x;
    }
}

TEST(Math, Geometry) {
    const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    float out[3];
    const float before[3] = {-5, 3, 0}, after[3] = {15, 1, 0}, mid[3] = {4, 2, 0};
    // The projection falls before a, past b and then between them. The first two clamp to the end
    // points, and the last gives 10 * 0.4 = 4.
    MathClosestPointOnSegment3(out, before, a, b);
    EXPECT_EQ(out[0], 0);
    MathClosestPointOnSegment3(out, after, a, b);
    EXPECT_EQ(out[0], 10);
    MathClosestPointOnSegment3(out, mid, a, b);
    EXPECT_FLOAT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 0);

    const float p[2] = {5, 5}, s0[2] = {0, 0}, s1[2] = {10, 0};
    float t;
    // The nearest point is (5, 0), so the squared distance is 25 and t, the fraction along the
    // segment, is 0.5.
    EXPECT_FLOAT_EQ(MathDistSqPointSegment2T(p, s0, s1, &t), 25);
    EXPECT_FLOAT_EQ(t, 0.5f);

    // The second vector of each pair is a direction, not an end point. The lines (2s, 2s) and (2t,
    // 2 - 2t) meet at (1, 1), where both parameters are 0.5.
    const float p1[2] = {0, 0}, d1[2] = {2, 2}, p2[2] = {0, 2}, d2[2] = {2, -2};
    float s, tt;
    ASSERT_EQ(MathIntersectLines(p1, d1, p2, d2, &s, &tt), 1);
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(tt, 0.5f);
    EXPECT_EQ(MathIntersectLines(p1, d1, p2, d1, &s, &tt), 0);
    EXPECT_EQ(MathIntersectSegments2(p1, d1, p2, d2), 1);
    const float far[2] = {10, 12};
    // The endless lines do meet here, at t = 0.5, but s would be 5.5, beyond the end of the first
    // segment.
    EXPECT_EQ(MathIntersectSegments2(p1, d1, far, d2), 0);

    const float circle[3] = {0, 0, 10};
    const float inside[2] = {-1, 0}, dir[2] = {2, 0};
    float t1, t2;
    // The circle is centre x, centre y, radius. Its crossings along this segment are at t = -4.5
    // and 5.5, both outside 0 to 1, and the segment still counts as a hit.
    EXPECT_EQ(MathIntersectSegmentCircle(circle, inside, dir, &t1, &t2), 1); // wholly inside
    EXPECT_LT(t1, 0);
    EXPECT_GT(t2, 1);
    const float outside[2] = {20, 20};
    EXPECT_EQ(MathIntersectSegmentCircle(circle, outside, dir, &t1, &t2), 0);
    const float zero[2] = {0, 0};
    // A zero direction is reported as no hit.
    EXPECT_EQ(MathIntersectRayCircle(circle, inside, zero, &t1, &t2), 0);

    float plane[4];
    const float q1[3] = {0, 0, 5}, q2[3] = {1, 0, 5}, q3[3] = {0, 1, 5};
    MathPlaneFromPoints(plane, q1, q2, q3);
    // The sign of the normal depends on the order of the three points, so only its size is
    // checked. The next line fixes the convention that a point on the plane satisfies normal *
    // point + plane[3] = 0.
    EXPECT_FLOAT_EQ(std::fabs(plane[2]), 1);
    EXPECT_FLOAT_EQ(plane[2] * 5 + plane[3], 0);

    float v[3] = {0, 0, 0};
    // A zero vector has no direction; it must stay zero instead of turning into NaN.
    MathNormalize3(v);
    EXPECT_EQ(v[0], 0);
    float w[2] = {3, 4}, unit[2];
    MathNormalize2(unit, w);
    EXPECT_FLOAT_EQ(unit[0], 0.6f);
    EXPECT_FLOAT_EQ(unit[1], 0.8f);
}

TEST(Math, Vec3Helpers) {
    const float a[3] = {5, 1, -2}, b[3] = {1, 3, 2};
    float d[3];
    Vec3Sub(d, a, b);
    EXPECT_EQ(d[0], 4);
    EXPECT_EQ(d[1], -2);
    EXPECT_EQ(d[2], -4);
    float copy[3];
    Vec3Scale(d, 0.5f, copy); // in place, and copied
    EXPECT_EQ(d[0], 2);
    EXPECT_EQ(copy[2], -2);
    // The fast normalisation is the table reciprocal square root, not an exact unit vector.
    float fast[3] = {3, 0, 4};
    // 25 is the squared length of (3, 0, 4). The comparisons with recip are exact, so the
    // normalisation has to go through the same table lookup.
    float recip = 25;
    MathRecipSqrt(&recip);
    Vec3NormalizeFast(fast);
    EXPECT_EQ(fast[0], 3 * recip);
    EXPECT_EQ(fast[2], 4 * recip);
    EXPECT_NEAR(fast[2], 0.8f, 0.004f);
}
