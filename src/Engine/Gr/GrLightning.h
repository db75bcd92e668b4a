// Lightning: short-lived jagged bolts fired from sources toward targets of a model, reshaped at a restrike rate
// and drawn as camera-facing ribbons with a scrolling texture and a colour ramp over their age. A lightning
// system is a dynaset. Random numbers come from the calling thread's RandLcg15. Interactive thread only.
//
// Content reaches these calls from model files: shapes, ranges and segment counts that would break a system are
// refused or mended with one log line, so a damaged file never ends the program.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gr.h"

DECLARE_HANDLE(HGrLightning);

enum : uint32_t {
    LIGHTNING_EP_RING = 0,
    LIGHTNING_EP_HEMISPHERE = 1,
    LIGHTNING_EP_BALL = 2,
    LIGHTNING_EP_SHAPES = 3,
};

enum : uint32_t {
    GR_LIGHTNING_RANDOM_OFFSET = 0x1, // each bolt's own random number joins its texture offset
};

constexpr unsigned GR_LIGHTNING_MAX_TARGETS = 32;
constexpr unsigned GR_LIGHTNING_NONE = 0xFFFFFFFF;

// lifetime is {min, max} in seconds; a restrike rate of 0 never reshapes the bolts; numSegments interior points
// per bolt (0 becomes 1, logged). Null, logged, for a reversed or negative lifetime.
HGrLightning GrLightningCreate(unsigned group, const float lifetime[2], float restrikeRate, unsigned numSegments,
                               float scrollRate, float textureLength, float halfWidth, float jaggedness,
                               uint32_t flags);
// Ranges are {min, max}. Bit t of the target mask lets the source fire at target t. The new index, or
// GR_LIGHTNING_NONE, logged, for an unknown shape, a reversed range or a 33rd target.
unsigned GrLightningAddSource(HGrLightning lightning, unsigned shape, float period, const float range[2],
                              const float position[3], uint32_t targetMask);
unsigned GrLightningAddTarget(HGrLightning lightning, unsigned shape, const float range[2], const float position[3]);
// Also moves the live bolts' starts (ends) by the displacement. Fatal for an index beyond the list; an unknown
// shape or reversed range is refused, logged.
void GrLightningSetSource(HGrLightning lightning, unsigned index, unsigned shape, float period, const float range[2],
                          const float position[3], uint32_t targetMask);
void GrLightningSetTarget(HGrLightning lightning, unsigned index, unsigned shape, const float range[2],
                          const float position[3]);
// Bit i of a mask enables source or target i for this update; elapsed counts at most 1 s. True while bolts exist.
bool GrLightningUpdate(HGrLightning lightning, float elapsed, uint32_t sourceMask, uint32_t targetMask);
// Keys of times in seconds of bolt age; refused, logged, without keys or with a time that is negative or not
// finite.
void GrLightningSetColorRamp(HGrLightning lightning, unsigned keyCount, const float* times, const uint32_t* colors);
