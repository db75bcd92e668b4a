// The environment's records, tags and import context.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Terrain/Terrain.h"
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

// The vertices of the cloud disc, the sky domes and the sun: position, colour, one coordinate pair.
struct EnvVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
constexpr uint32_t ENV_VERTEX_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
// Rings of 24 vertices joined into quads of two triangles each.
constexpr unsigned EnvRingIndexCount(unsigned rings) {
    return (rings - 1) * 23 * 6;
}
void EnvRingIndices(unsigned rings, uint16_t* indices);

constexpr unsigned ENV_CLOUD_MASKS = 5;
constexpr unsigned ENV_LAYERS = 2; // records drawn at once by the cloud layer and by the sky

// Up to two cloud discs; masks are built once per bind, one per distinct cloud altitude.
struct EnvClouds {
    float rect[4]; // the map's, which the masks cover
    HGrTexture masks[ENV_CLOUD_MASKS];
    float maskKeys[ENV_CLOUD_MASKS];
    float scroll[2];
    HGrGeoset disc;
    HGrModel models[ENV_LAYERS];
    uint32_t maskStage[ENV_LAYERS];
};

// A first sky texture, loaded once, under its own copy of the name.
struct EnvSkyTexture {
    HGrTexture texture;
    char16_t* name;
    THashLink<EnvSkyTexture> link;
};

// Dome 1 holds the blended sky textures, dome 2 (shader path only) the overlay; the sun faces the light.
struct EnvSky {
    uint32_t blendWeightConstants[2];
    uint32_t scrollConstants[2];
    uint32_t overlay;
    float domeRadius;
    float m_farDist;
    uint32_t hazeConstant;
    uint32_t built;
    HGrModel domes[2];
    HGrTexture m_placeHolderTexture;
    THashTable<EnvSkyTexture> cache{(int)offsetof(EnvSkyTexture, link)};
    float scroll[2];
    HGrModel sun;
    uint32_t m_useShaders;
    // Pixel programs of dome 1 with one and two layers, then of dome 2; vertex programs of dome 1 and dome 2.
    HGrMaterialProgram pixelPrograms[4];
    HGrMaterialProgram vertexPrograms[2];
};

struct Environment {
    EnvLight light;
    EnvParams blend;
    uint32_t waterReflects;
    float detailScale;
    Vec3 windDirection;
    int32_t cloudKey, skyKey; // -2: rebuild at the next update
    TArray<EnvSelect> cloudSelect;
    TArray<EnvSelect> skySelect;
    EnvClouds clouds;
    EnvSky sky;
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

// The two heaviest entries of a selection list, highest first and renormalised when more were given; returns the
// key of the selection: the ids packed eight bits each.
int32_t EnvSelectLayers(TArray<EnvSelect>* list);
const EnvParams& EnvSelectParams(const Environment* env, int32_t id);

// terrain: null for a map without one.
void EnvCloudsBuildMasks(Environment* env, const ITerrain::Terrain* terrain);
void EnvCloudsUpdate(Environment* env, float seconds, const Vec3& wind);
void EnvCloudsGetModels(Environment* env, const Vec3& eye, TArray<HGrModel>* models);
void EnvCloudsDestroy(EnvClouds* clouds);

void EnvSkyUpdate(Environment* env, float seconds, const EnvParams& next);
void EnvSkyGetModels(Environment* env, TArray<HGrModel>* models);
void EnvSkyCacheTexture(EnvSky* sky, const char16_t* name);
// Appends the cloud and sky models, for a camera moved horizontally to the origin.
void EnvGetSkyModels(Environment* env, const Vec3& eye, TArray<HGrModel>* models);
void EnvSkyDestroy(EnvSky* sky);

Environment* EnvImportData(unsigned bytes, const void* data, const char16_t* names);
// The record's weight at a point, or false when the point lies outside its area.
bool EnvWeight(float x, float y, const EnvRecord& record, float* weight);
