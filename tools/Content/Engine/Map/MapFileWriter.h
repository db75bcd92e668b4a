// Writes map files field by field for tests: a chunk container of type 1 or 3 at one stage, with the Header,
// dependency lists, Map Parameters, Mission and Collision chunks, tagged sections in both forms, and any other
// chunk as given bytes. Later kinds add their own writers beside these.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Map/MapLocal.h"

using MapBytes = std::vector<uint8_t>;

void MapPutU8(MapBytes* out, uint8_t value);
void MapPutU16(MapBytes* out, uint16_t value);
void MapPutU32(MapBytes* out, uint32_t value);
void MapPutF32(MapBytes* out, float value);
// A tagged section: the tag, in the Raw and Bloated stages the body's length, then the body.
void MapPutSection(MapBytes* out, unsigned stage, uint8_t tag, const MapBytes& body);

struct MapFileStart {
    int32_t x, y;
    int8_t direction;
    uint32_t value;
};
struct MapFileVertex {
    int32_t x, y;
    uint8_t flags;
};

MapBytes MapHeaderBytes(uint32_t version = MAP_HEADER_VERSION);
MapBytes MapDepsBytes(const std::vector<std::u16string>& names, uint32_t signature = MAP_PATH_SIGNATURE);
// The rectangle in map units; level is the flags word's top byte.
MapBytes MapParamsBytes(float left, float top, float right, float bottom, unsigned level = 3, uint32_t otherFlags = 0,
                        uint32_t guidWord = 0x1234);
// The camera the loading screen shows the map from.
struct MapFileCamera {
    float position[3] = {1, 2, -3};
    float direction[3] = {0, 0, 1};
};
MapBytes MapMissionBytes(const std::vector<MapFileStart>& starts0, const std::vector<MapFileStart>& starts1,
                         const std::vector<std::pair<float, float>>& starts2, const MapFileCamera& camera = {});
// shapeCount and totalVertices default to what the shapes hold.
MapBytes MapCollisionBytes(const std::vector<std::vector<MapFileVertex>>& shapes, int shapeCount = -1,
                           int totalVertices = -1);

// Locations: sections of (x, y, direction code, value code) entries in the Stripped form, or of (x, y, value,
// direction) records in the Bloated form; end adds the end section.
struct MapFileLocation {
    int32_t x, y;
    uint8_t direction;
    uint16_t value;
};
MapBytes MapLocationsStripped(const std::vector<std::pair<uint8_t, std::vector<MapFileLocation>>>& sections,
                              bool end = true);
MapBytes MapLocationsBloated(const std::vector<std::pair<uint8_t, std::vector<MapLocation>>>& sections,
                             bool end = true);
// A cube map chunk; each sample's image bytes follow its header.
struct MapFileCubeSample {
    float x, y, z;
    uint32_t flags;
    MapBytes image;
};
MapBytes MapCubeMapBytes(const std::vector<MapFileCubeSample>& samples, uint32_t version = 2);

// A Stripped Props chunk: records with angle and scale codes and outline offsets; ids and (when given) texture
// names as {prop index, name index} pairs.
struct MapFileProp {
    uint16_t name;
    float x, y, z;
    uint8_t angles[3];
    uint8_t scale;
    uint8_t flags;
    std::vector<std::pair<int16_t, int16_t>> points;
};
MapBytes MapPropsStripped(const std::vector<MapFileProp>& props, const std::vector<std::pair<uint16_t, uint16_t>>& ids,
                          const std::vector<std::pair<uint16_t, uint16_t>>* textures = nullptr, uint8_t version = 17);

class MapFileWriter {
public:
    explicit MapFileWriter(unsigned stage = MAP_STAGE_BLOATED, unsigned riffType = 3)
        : m_stage(stage), m_riffType(riffType) {}

    // A client map with every chunk a load needs: Header and Map Parameters of 6144 x 6144.
    static MapFileWriter Client(unsigned stage = MAP_STAGE_BLOATED);

    MapFileWriter& Chunk(unsigned kind, const MapBytes& data, unsigned type = MAP_CHUNK_TYPE_DATA);
    MapFileWriter& Deps(unsigned kind, const std::vector<std::u16string>& names) {
        return Chunk(kind, MapDepsBytes(names), MAP_CHUNK_TYPE_DEPS);
    }
    MapFileWriter& Drop(unsigned kind, unsigned type = MAP_CHUNK_TYPE_DATA);
    MapBytes Save() const;

private:
    struct Entry {
        uint32_t id;
        MapBytes data;
    };
    unsigned m_stage;
    unsigned m_riffType;
    std::vector<Entry> m_chunks;
};
