// The map's weather and lighting: a global environment and local ones that override groups of its parameters
// near them, blended around the camera every frame into the haze, screen effect, wind, light and water.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrMatrix.h"

struct Environment;
namespace ITerrain {
struct Terrain;
}

// rect: the map's {left, top, right, bottom}.
Environment* EnvCreate(const float rect[4]);
// names: the chunk's name list (strings ended by an empty one), or null. Null when the chunk cannot be read.
Environment* EnvImport(const float rect[4], unsigned bytes, const void* data, const char16_t* names,
                       const ITerrain::Terrain* terrain, void* water);
void EnvDestroy(Environment* env);
// A night with fireworks: the global record is saved and darkened until the stop. textures: the four particle
// layers' file names; sound (looping) may be null. A second start while they run is ignored.
void EnvFireworksStart(Environment* env, const char16_t* const textures[4], const char16_t* skyTexture,
                       const char16_t* sound, uint32_t palette);
void EnvFireworksStop(Environment* env);

// target: the camera's look-at point; dir: the unit vector from the eye to it.
void EnvUpdate(Environment* env, void* water, float seconds, const Vec3& target, const Vec3& dir);
void EnvFade(Environment* env, uint32_t fromTag, uint32_t toTag, float seconds);

// Process-wide; at least 0.1.
void EnvSetDetailScale(float scale);
float EnvGetPropRange(const Environment* env);
uint32_t EnvGetFogColor(const Environment* env); // 0xRRGGBB
float EnvGetWaterLevel(const Environment* env);
unsigned EnvGetWaterKind(const Environment* env);
unsigned EnvGetReflectFlags(const Environment* env);
bool EnvHasReflection(const Environment* env);
float EnvGetZoneRange(const Environment* env);
Vec3 EnvGetLightDir(const Environment* env);
// 0: the built-in light zone is the default for new lights; 1: the fill light's zone; 2: the sun copy's.
void EnvSetLightMode(Environment* env, unsigned mode);
