#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"

namespace {

// Makes a fresh context current for one test, so the default context's sequence is left alone.
struct ScopedContext {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    ScopedContext() { PropContextSet(context); }
    ~ScopedContext() {
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
};

std::vector<unsigned> Draw(unsigned count) {
    std::vector<unsigned> values;
    for (unsigned i = 0; i < count; ++i)
        values.push_back(RandUnsigned());
    return values;
}

} // namespace

TEST(Random, NewContextStartsFromTheDefaultSeeds) {
    ScopedContext scoped;
    // z = 0x159A55E5 and w = 0x1F123BB5 stepped by their multiply-with-carry generators.
    EXPECT_EQ(Draw(3), (std::vector<unsigned>{0x30ED45A2, 0x8AF31F06, 0xF0696900}));
    RandSeed(0, 0);
    EXPECT_EQ(RandUnsigned(), 0x30ED45A2u);
}

TEST(Random, EachContextHasItsOwnSequence) {
    PropContext* a = PropContextCreate(0);
    PropContext* b = PropContextCreate(0);
    PropContextSet(a);
    RandSeed(1234, 5678);
    std::vector<unsigned> first = Draw(2);
    PropContextSet(b);
    RandSeed(1234, 5678);
    RandUnsigned();
    PropContextSet(a);
    std::vector<unsigned> more = Draw(3); // a's sequence went on untouched by b's draw
    PropContextSet(b);
    std::vector<unsigned> fromB = Draw(4);
    PropContextSet(nullptr);
    PropContextDestroy(a);
    PropContextDestroy(b);

    first.insert(first.end(), more.begin(), more.end());
    fromB.insert(fromB.begin(), first[0]);
    EXPECT_EQ(first, fromB);
}

TEST(Random, Ranges) {
    ScopedContext scoped;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(RandRange(7, 8), 7u);
        unsigned value = RandRange(10, 20);
        EXPECT_GE(value, 10u);
        EXPECT_LT(value, 20u);
        float f = RandFloat();
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
        float g = RandFloatRange(-2.0f, 3.0f);
        EXPECT_GE(g, -2.0f);
        EXPECT_LE(g, 3.0f);
    }
}

TEST(Random, CRandomSequence) {
    CRandom random;
    random.Seed(1);
    // The fifth value is one above the textbook minimal standard's 2078669041: the step adds 0x80000000.
    const unsigned expected[] = {48271, 182605794, 1291394886, 1914720637, 2078669042, 407403954};
    for (unsigned value : expected)
        EXPECT_EQ(random.GetUnsigned(), value);

    CRandom zero;
    CRandom explicitSeed;
    zero.Seed(0);
    explicitSeed.Seed(123459876);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(zero.GetUnsigned(), explicitSeed.GetUnsigned());

    random.Seed(99);
    for (int i = 0; i < 1000; ++i) {
        unsigned value = random.GetRange(5, 9);
        EXPECT_GE(value, 5u);
        EXPECT_LE(value, 9u);
        float f = random.GetFloat();
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
    }
    random.GetRange(0, 0xFFFFFFFF); // the whole range: no division by zero
}

TEST(Random, Lcg15IsPerThreadFromOne) {
    std::vector<unsigned> values[2];
    for (std::vector<unsigned>& list : values) {
        std::thread([&list] {
            for (int i = 0; i < 3; ++i)
                list.push_back(RandLcg15());
        }).join();
    }
    EXPECT_EQ(values[0], (std::vector<unsigned>{41, 18467, 6334}));
    EXPECT_EQ(values[1], values[0]);
}

TEST(RandomDeathTest, ContextWithoutRandomState) {
    PropContext* empty = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
    PropContextSet(empty);
    EXPECT_DEATH(RandUnsigned(), "Assertion: context\n");
    PropContextSet(PROP_CONTEXT_NONE);
    EXPECT_DEATH(RandSeed(1, 2), "Assertion: context\n");
    PropContextSet(nullptr);
    PropContextDestroy(empty);
}

// Bounds of every draw, and a zero range that draws nothing: the next value is the one a fresh thread's first.
TEST(Random, VectorInRange) {
    struct Case {
        float min, delta, low, high; // bounds of the length
    };
    const Case kCases[] = {
        {0, 2, 0, 2},         // inside the ball
        {3, 0, 2.97f, 3.03f}, // on the sphere, as exact as the table square root
        {1, 4, 0.99f, 5.05f},
    };
    std::thread([&kCases] {
        float out[3] = {7, 7, 7};
        RandVectorInRange(out, 0, 0);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[2], 0);
        EXPECT_EQ(RandLcg15(), 41u);
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.min + c.delta);
            float longest = 0;
            for (int i = 0; i < 2000; ++i) {
                RandVectorInRange(out, c.min, c.delta);
                float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
                ASSERT_GE(length, c.low);
                ASSERT_LE(length, c.high);
                longest = std::max(longest, length);
            }
            EXPECT_GT(longest, c.high * 0.9f); // the draws reach the far end
        }
    }).join();
}
