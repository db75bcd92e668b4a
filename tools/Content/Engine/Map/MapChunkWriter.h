// Field-by-field writers of the ground-cover, shore, occluder and map-sound chunks for tests; the bytes go into
// MapFileWriter's containers or straight to the readers.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Map/MapFileWriter.h"

struct MapZoneModel {
    float threshold;
    uint32_t flags;
};
struct MapZoneLayer {
    uint32_t viewClass;
    float spacing, clearance, density, scale;
    uint8_t pattern;
    std::vector<MapZoneModel> models;
};
// The name is written in the stripped form only.
struct MapZoneDef {
    uint32_t id;
    std::u16string name;
    std::vector<MapZoneLayer> layers;
};
// The stripped form writes quantised, the expanded form altitude, coverageOffset and cellRect.
struct MapZoneRecord {
    uint32_t defId;
    uint8_t seed;
    std::vector<std::pair<float, float>> vertices;
    uint16_t quantised = 0;
    float altitude = 0;
    uint32_t coverageOffset = 0;
    std::array<int32_t, 4> cellRect = {};
};
struct MapZonesChunk {
    std::vector<MapZoneDef> defs;
    std::vector<std::pair<uint32_t, uint8_t>> models; // name index, atlas size code
    std::vector<MapZoneRecord> zones;
    MapBytes coverage;           // expanded form
    MapBytes endBody;            // the end section's body
    uint32_t magic = 0x59220320; // both forms
    uint32_t version = 10;
};
MapBytes MapZonesStripped(const MapZonesChunk& chunk);
MapBytes MapZonesBloated(const MapZonesChunk& chunk);
// The model list section's body: count, indexes, size nibbles (low first).
MapBytes MapZoneModelList(const std::vector<std::pair<uint32_t, uint8_t>>& models);

struct MapShoreChain {
    uint32_t flags;
    float height, alpha, waveFrequency;
    std::vector<std::pair<float, float>> points;
    uint32_t texture;
};
MapBytes MapShoreBytes(const std::vector<MapShoreChain>& chains, uint32_t version = 3);

struct MapOccluderRecord {
    uint32_t id;
    std::vector<std::array<float, 3>> points;
};
MapBytes MapOccludersBytes(const std::vector<MapOccluderRecord>& occluders, uint32_t version = 1);

// A source's distances in the order the record stores them: A, C, B.
struct MapSoundSource {
    uint16_t first, second;
    float x, y;
    uint32_t a, c, b;
};
MapBytes MapSoundBytes(uint16_t globalFirst, uint16_t globalSecond, const std::vector<MapSoundSource>& sources,
                       uint32_t version = 2);
