// Ground cover: grass, plants, stones and trees grown at run time from the map's zone polygons rather than stored
// prop by prop. The map owns one zones object, made from its zones chunk (or empty without one), and drives it
// every frame. Map thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"

struct CZones;

enum : unsigned { ZONE_LEVEL_COUNT = 5 };

// One solid ground-cover model of ZnGetPlacements.
struct ZonePlacement {
    const char16_t* modelName;
    float position[3];
    float forward[3];
    float up[3];
    float solidRadius;
    float scale;
};

// rect: the map rectangle {x0, y0, x1, y1}; mapFlags: the map's parameter word.
CZones* ZnCreate(const float rect[4], uint32_t mapFlags);
// From the expanded zones chunk; names: the map's referenced file names, each with its NUL, ended by an empty
// name (null when the map lists none). Null when the data cannot be read.
CZones* ZnImport(const float rect[4], uint32_t mapFlags, unsigned bytes, const void* data, const char16_t* names);
// Appends the expanded form of a downloaded (stripped) zones chunk to buffer; false when it cannot be read.
bool ZnBloat(const float rect[4], uint32_t mapFlags, unsigned bytes, const void* data, TArray<uint8_t>* buffer);
void ZnDestroy(CZones* zones);
void ZnSetTerrain(CZones* zones, void* terrain);
void ZnSetEnvironment(CZones* zones, void* environment);
void ZnEnable(CZones* zones, bool on);
void ZnUpdate(CZones* zones, const float camera[3], const float target[3]);
// pass 0: the main view, 1: the water reflection.
void ZnGetModels(CZones* zones, unsigned pass, float seconds, float windRate, unsigned frame, TArray<HGrModel>* models);
void ZnGetPlacements(CZones* zones, unsigned minLevel, bool skipEmpty, TArray<ZonePlacement>* placements);
// Taken by zones objects created afterwards; 0 counts as 1.
// Also called ZnSetDetail.
void ZnSetDetailScale(unsigned scale);
