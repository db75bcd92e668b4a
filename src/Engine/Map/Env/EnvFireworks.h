// Fireworks in a map's night sky: rockets and flashes launched at random times, their particles drawn as
// camera-facing sprites in four layers, one light following the brightest explosion, and a looping sound.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Sound/Snd.h"

constexpr unsigned ENV_FIREWORKS_LAYERS = 4;
constexpr unsigned ENV_FIREWORKS_KINDS = 3;
constexpr unsigned ENV_FIREWORKS_MAX_BURSTS = 19;

struct EnvParticle {
    Vec3 position, velocity, acceleration;
    float age, lifetime;
    float startSize, endSize;
    uint32_t colour; // 0xAARRGGBB
    uint32_t carriesLight;
    float fadeIn, hold;
};

class EnvBurst;
struct EnvFireworks {
    HGrDynaset layers[ENV_FIREWORKS_LAYERS];
    TArray<EnvBurst*> bursts;
    HGrLight light;
    uint32_t lightOwned;
    HGrModel model;
    float timers[ENV_FIREWORKS_KINDS];
    TArray<EnvParticle> particles[ENV_FIREWORKS_LAYERS];
    HSound sound;
    uint32_t palette;
};

// textures: the four layers' file names; sound may be null.
EnvFireworks* EnvFireworksCreate(const char16_t* const textures[ENV_FIREWORKS_LAYERS], const char16_t* sound,
                                 uint32_t palette);
void EnvFireworksDelete(EnvFireworks* fireworks);
// dir: the unit camera direction.
void EnvFireworksUpdate(EnvFireworks* fireworks, float seconds, const Vec3& target, const Vec3& dir);
// The opacity of a particle at a fraction of its life, 0 to 1.
float EnvParticleFade(const EnvParticle& particle, float fraction);
// A direction from three 15-bit draws, not normalised; (0, 0, -1) when nearly zero.
Vec3 EnvFireworksRandomDirection();
unsigned EnvFireworksLiveBursts();
