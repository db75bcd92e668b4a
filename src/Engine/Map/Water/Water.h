// The water surface: one flat disc per map at the water level, rising and falling with three slow waves, drawn
// with the best of five techniques the device and the environment's parameters allow, from a scrolling pattern to
// a programmed reflection with a fresnel term and a sun highlight. The environment drives it every frame; the map
// reads its height, draws it in the sky pass and renders the reflection into its target. Map thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMatrix.h"

struct MapWater;

enum : unsigned {
    MAP_WATER_TECH_PATTERN = 0,
    MAP_WATER_TECH_NOISE = 1,
    MAP_WATER_TECH_PERTURB = 2,
    MAP_WATER_TECH_FRESNEL = 3,
    MAP_WATER_TECH_SPECULAR = 4,
    MAP_WATER_TECH_NONE = 5,
};

// What the environment hands the water each frame. Colours are 0xAARRGGBB (bytes blue, green, red, alpha).
struct EnvWaterParams {
    float level; // altitude: the surface z is -level plus the waves
    float radius;
    float waveAmplitude;
    float perturbScale, perturbStrength, perturbSpeed;
    float patternScale, patternSpeed;
    float fresnel, specular, specularSize;
    float windX, windY; // unit horizontal direction
    uint32_t colour, patternColour;
};

MapWater* MapWaterCreate();
// From the Water chunk; names: the chunk's file names, each with its NUL, ended by an empty name (null for none).
// Fewer than 32 names leave the noise frames solid.
MapWater* MapWaterImport(unsigned bytes, const void* data, const char16_t* names);
void MapWaterDestroy(MapWater* water);
float MapWaterGetHeight(const MapWater* water);
void MapWaterGetModels(const MapWater* water, TArray<HGrModel>* models);
void MapWaterRenderReflection(MapWater* water, unsigned count, const HGrModel* models);
// Empty or null names for none; both rebuild the water at the next update.
void MapWaterSetPatternTexture(MapWater* water, const char16_t* name);
void MapWaterSetPerturbationTexture(MapWater* water, const char16_t* name);
// sunColour: blue, green, red.
void MapWaterUpdate(MapWater* water, float seconds, const Vec3& camera, const Vec3& sunDir, const uint8_t sunColour[3],
                    const EnvWaterParams& params, bool* needsReflection);
