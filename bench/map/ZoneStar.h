// A star-shaped (concave) ground-cover zone for the map benchmarks.
#pragma once

#include <cmath>
#include <random>
#include <utility>
#include <vector>

// 100 points around a centre, listed clockwise, at seeded radii of 300 to 900.
inline std::vector<std::pair<float, float>> BenchZoneStar(std::mt19937& random, float cx, float cy) {
    std::uniform_real_distribution<float> radius(300, 900);
    std::vector<std::pair<float, float>> v;
    for (unsigned i = 0; i < 100; ++i) {
        float angle = -6.2831853f * (float)i / 100;
        float r = radius(random);
        v.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle)});
    }
    return v;
}
