// Streaks: fading ribbons left behind moving edges, such as the trail of a swung weapon. Each emitter of a streak
// system is fed the positions and velocities of its edge's two ends every update, drops a pair of points at a
// fixed period (or per distance travelled), lets the drops drift and fade over their life, and draws the ribbon
// through them. A streak system is a dynaset. Interactive thread only.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gr.h"

DECLARE_HANDLE(HGrStreak);

enum : uint32_t {
    GR_STREAK_FULL_ALPHA = 0x1,    // drops keep alpha 255 instead of fading
    GR_STREAK_TEXTURE_DROPS = 0x2, // the texture runs with the drops instead of with the head
    GR_STREAK_BY_DISTANCE = 0x4,   // the period is a distance travelled by end A, not a time
};

constexpr unsigned GR_STREAK_NO_EMITTER = 0xFFFFFFFF;

HGrStreak GrStreakCreate(unsigned group);
// The new emitter's index, or GR_STREAK_NO_EMITTER, logged, for a life or period not above 0 or not finite, or
// more drops alive at once than a ribbon can draw.
unsigned GrStreakAddEmitter(HGrStreak streak, float lifeTime, float period, float textureScale, uint32_t flags);
// Fatal for an emitter beyond the list.
void GrStreakUpdateEmitter(HGrStreak streak, unsigned emitter, float elapsed, const float a[3],
                           const float velocityA[3], const float b[3], const float velocityB[3]);
// Bytes from low to high: three colour channels and alpha.
void GrStreakSetEmitterColor(HGrStreak streak, unsigned emitter, uint32_t color);
// The union of the emitters' drops; without any drop the bound is cleared.
void GrStreakUpdateBounds(HGrStreak streak);
