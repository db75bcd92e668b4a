// The environment's records, tags and import context.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Partition/Partition.h"

enum : uint32_t {
    ENV_OVERRIDE_CLOUDS = 0x1,
    ENV_OVERRIDE_SCREEN = 0x2,
    ENV_OVERRIDE_HAZE = 0x4,
    ENV_OVERRIDE_LIGHT = 0x8,
    ENV_OVERRIDE_AUX = 0x20,
    ENV_OVERRIDE_SKY = 0x40,
    ENV_OVERRIDE_WATER = 0x80,
    ENV_OVERRIDE_WIND = 0x100,
};

constexpr unsigned ENV_GROUPS = 8;
constexpr uint32_t ENV_TAG_INACTIVE = 0x1;
constexpr uint32_t ENV_SIGNATURE = 0x92991030;

// Colours are {blue, green, red, pad or alpha}. File names point into the name pool; equal names are equal
// pointers.
struct EnvParams {
    float x, y;
    float innerRadiusSq;
    float outerRadiusSq;
    uint32_t overrides;
    float cloudOpacity, cloudFadeBand, cloudAltitude, cloudTiling, cloudSpeed;
    const char16_t* cloudTexture;
    float screenFadeTarget, screenTintLevel, screenTintAmount;
    uint8_t screenColor[4];
    uint8_t hazeColor[4];
    float hazeNear, hazeFar, hazeFadeStart, hazeFadeEnd;
    uint8_t lightDualColor[4];
    float lightDualIntensity;
    uint8_t lightColor[4];
    float lightIntensity;
    float lightAngle;
    const char16_t* auxFile;
    float skyLayerScale, skyHazeBase, skyHazeHeight;
    const char16_t* skyTexture[3];
    float skyScrollX, skyScrollY, sunSize;
    const char16_t* sunTexture;
    uint32_t waterKind, waterFlags;
    float waterValue;
    float waterParams[9];
    uint8_t waterColor0[4], waterColor1[4];
    const char16_t* waterTexture0;
    const char16_t* waterTexture1;
    float windAzimuth, windElevation, windGust, windSpeed;
};

struct EnvTag;

struct EnvRecord {
    EnvParams p;
    int32_t index = -1;
    PartitionEntry entry;
    EnvTag* tag = nullptr;
    TArray<Vec2> polygon;
};

struct EnvTag {
    uint32_t tag;
    int32_t index; // in envArray; -1 for the global record
    uint32_t flags;
    THashLink<EnvTag> link;
};

// One {id, weight} of a selection list: id a record's index, -1 for the global record.
struct EnvSelect {
    int32_t id;
    float weight;
};

// The sun in the built-in light zone, its copy in zone B (the sky's) and the fill light of zone A.
struct EnvLight {
    HGrLight fill;
    HGrLightZone zoneA;
    HGrLight sun;
    Vec3 direction;
    HGrLight sunCopy;
    HGrLightZone zoneB;
};

struct EnvFireworks;
struct Environment {
    EnvLight light;
    EnvParams blend;
    uint32_t waterReflects;
    float detailScale;
    Vec3 windDirection;
    int32_t cloudKey, skyKey; // -2: rebuild at the next update
    TArray<EnvSelect> cloudSelect;
    TArray<EnvSelect> skySelect;
    EnvRecord envGlobal;
    TArray<EnvRecord*> envArray;
    CPartition partition;
    THashTable<EnvTag> tags{(int)offsetof(EnvTag, link)};
    EnvFireworks* fireworks = nullptr;
    EnvParams saved; // the global record's parameters while fireworks run
};

void EnvParamsDefault(EnvParams* params);
Environment* EnvNew();
// Frees the object and everything it holds, without the device calls of EnvDestroy.
void EnvFree(Environment* env);
// Replaces each name by its pooled copy and counts it.
void EnvAcquireNames(EnvParams* params);
void EnvReleaseNames(const EnvParams& params);
EnvRecord* EnvTagRecord(Environment* env, const EnvTag* tag);

Vec3 EnvSunDirection(float angle);
void EnvLightCreate(EnvLight* light, const float rect[4], const EnvParams& group);
// camera: the unit vector from the eye to the target.
void EnvLightUpdate(EnvLight* light, const Vec3& camera, const EnvParams& last, const EnvParams& next);
void EnvLightSelectZone(EnvLight* light, unsigned mode);
void EnvLightDestroy(EnvLight* light);

Environment* EnvImportData(unsigned bytes, const void* data, const char16_t* names);
// The record's weight at a point, or false when the point lies outside its area.
bool EnvWeight(float x, float y, const EnvRecord& record, float* weight);
