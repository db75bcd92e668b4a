// Positions, velocities and directions of the 3-D model: x right, y up, z forward (left-handed unless the system
// was initialised right-handed). Single precision throughout, as the 3-D formulas are.
#pragma once
#include <cmath>

struct SmeVector {
    float x;
    float y;
    float z;
};

inline SmeVector operator+(SmeVector a, SmeVector b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

inline SmeVector operator-(SmeVector a, SmeVector b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline SmeVector operator*(SmeVector a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}

inline bool operator==(SmeVector a, SmeVector b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

inline float SmeVectorDot(SmeVector a, SmeVector b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline SmeVector SmeVectorCross(SmeVector a, SmeVector b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float SmeVectorLength(SmeVector a) {
    return std::sqrt(SmeVectorDot(a, a));
}

// Coordinates beyond this are out of range: the difference of two positions, squared and summed, must stay
// finite in single precision.
constexpr float SME_VECTOR_LIMIT = 1e18f;

// False for NaN, infinite or out-of-range components.
inline bool SmeVectorIsValid(SmeVector v) {
    return std::fabs(v.x) <= SME_VECTOR_LIMIT && std::fabs(v.y) <= SME_VECTOR_LIMIT &&
           std::fabs(v.z) <= SME_VECTOR_LIMIT;
}
