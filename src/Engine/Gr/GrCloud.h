// Particle clouds: short-lived particles (smoke, sparks, dust) that emitters release along the path of a moving
// transform. They fly with drag, meet obstacle planes, and are drawn as camera-facing triangles or quads with
// colour and size ramps over their age and an optional flipbook. A cloud is a dynaset: the back end draws it
// through the dynaset interface. Random numbers come from the calling thread's RandLcg15. Interactive thread only.
//
// Content reaches these calls from model files: what would break a cloud (ranges, shapes, cells, obstacle types)
// is refused with one log line and changes nothing, so a damaged file never ends the program.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gr.h"

DECLARE_HANDLE(HGrCloud);

enum : uint32_t {
    GR_CLOUD_QUAD_GEOMETRY = 0x1, // four vertices and six indices per particle, else one triangle
    GR_CLOUD_ROTATED = 0x2,       // flat quads turned by one of 16 angles; implies quads
};

enum : uint32_t {
    CLOUD_SHAPE_RING = 0,
    CLOUD_SHAPE_LINE = 1,
    CLOUD_SHAPE_SURFACE = 2, // from the vertices of a submodel of the emitter's model
    CLOUD_SHAPE_RECTANGLE = 3,
    CLOUD_SHAPE_BALL = 4,
    CLOUD_SHAPES = 5,
};

enum : uint32_t {
    CLOUD_OBSTACLE_BOUNCE = 0,
    CLOUD_OBSTACLE_SLIDE = 1,
    CLOUD_OBSTACLE_STOP = 2,
    CLOUD_OBSTACLE_KILL = 3,
    CLOUD_OBSTACLES = 4,
};

constexpr unsigned GR_CLOUD_NO_EMITTER = 0xFFFFFFFF;

// Ranges are {min, max}. The cloud uses world transform group. A non-zero rebirth probability needs a rebirth
// cloud, which the cloud holds until it is destroyed. Null, logged, for a negative scale, a lifetime range that is
// reversed or not above 0, or a probability without a cloud.
HGrCloud GrCloudCreate(unsigned group, float scale, const float force[3], const float acceleration[3], float drag,
                       const float particleLifetime[2], float rebirthProbability, HGrCloud rebirthCloud,
                       uint32_t flags);
// The new emitter's index, or GR_CLOUD_NO_EMITTER, logged, for an unknown shape, a period not above 0, a mass range
// not above 0 or a reversed range.
unsigned GrCloudAddEmitter(HGrCloud cloud, unsigned shape, float period, const float placement[2],
                           const float velocity[3], const float inherit[2], const float spread[2],
                           const float randomSpeed[2], const float particleMass[2]);
// The model (or null) whose listed submodels a surface emitter births from; the cloud holds it. Emitters beyond
// the cloud's are ignored; submodels beyond the model's are refused, logged.
void GrCloudSetEmitterModel(HGrCloud cloud, unsigned emitter, HGrModel model, unsigned submodelCount,
                            const uint32_t* submodels);
// The current matrix of the world stack becomes the emitter's transform. Emitters beyond the cloud's are ignored.
void GrCloudSetEmitterTransform(HGrCloud cloud, unsigned emitter);
// Keys of times in seconds of age; refused, logged, without keys or with a time that is negative or not finite (a
// scale ramp also for a negative or non-finite scale).
void GrCloudSetColorRamp(HGrCloud cloud, unsigned keyCount, const float* times, const uint32_t* colors);
void GrCloudSetScaleRamp(HGrCloud cloud, unsigned keyCount, const float* times, const float* scales);
// Cells numbered row by row from the top left; the animation shows cells start to start + count - 1 at fps.
// Refused, logged, without cells.
void GrCloudSetFlipbook(HGrCloud cloud, unsigned across, unsigned down, unsigned start, unsigned count, float fps);
// Planes of (normal, d): points with normal·p + d > 0 are in front. Refused, logged, for an unknown type.
void GrCloudSetObstacles(HGrCloud cloud, unsigned count, const float* planes, const uint32_t* types,
                         const float* frictions);
// Moves the particles and lets enabled[i] != 0 emitters give birth. The wind is accepted and not used. True while
// the cloud has particles.
bool GrCloudUpdate(HGrCloud cloud, float elapsed, const float wind[3], unsigned emitterCount, const uint32_t* enabled);
// Removes every emitter for good; the largest remaining life of the particles, at least 0.
float GrCloudStopEmitters(HGrCloud cloud);
