// The zones object and its parts: the definition table, the model table, the zone set with its boundary trees
// and coverage codes, and what the visible grid keeps so far.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Model/Model.h"
#include "Engine/Partition/Partition.h"

constexpr uint32_t ZONE_MAGIC = 0x59220320;
constexpr uint32_t ZONE_VERSION = 10;
constexpr unsigned ZONE_MAX_VERTICES = 100;
constexpr float ZONE_COVERAGE_CELL = 192;
constexpr unsigned ZONE_INDEX_TILES = 16;
constexpr unsigned ZONE_MAX_LAYER_MODELS = 256;
constexpr unsigned ZONE_MAX_PATTERN = 4;
// Ids far above any definition count are damaged data, not a reason to grow the table to them.
constexpr uint32_t ZONE_MAX_DEF_ID = 0x10000;

enum : unsigned {
    ZONE_TAG_DEFS = 1,
    ZONE_TAG_MODELS = 2,
    ZONE_TAG_ZONES = 3,
    ZONE_TAG_COVERAGE = 4,
    ZONE_TAG_END = 255,
};
enum : unsigned {
    ZONE_CODE_OUTSIDE = 0,
    ZONE_CODE_BOUNDARY = 1,
    ZONE_CODE_INSIDE = 3,
};

namespace IZones {

// What a model file's collision data tells the ground cover; the name is the table's key (second word).
struct ModelInfo {
    float radius;
    char16_t* name;
    float height, fadeDistance;
    bool seeThroughExempt;
    THashLink<ModelInfo> link;
};

struct Layer {
    unsigned level;
    unsigned viewClass;
    float viewDistance;
    float spacing, clearance, density, scale;
    unsigned pattern;
    unsigned modelCount;
    float* thresholds;
    uint32_t* flags;
    const char16_t** names;
    ModelInfo** infos;
    float* fadeDistances;
};

// One allocation: this header, the layers, then the per-model arrays and the model names.
struct CZoneDef {
    unsigned id;
    unsigned refCount;
    unsigned layerCount;
    unsigned modelCount;
    Layer* layers;
};

// A definition's layer values as the chunk gives them.
struct LayerValues {
    uint32_t viewClass;
    float spacing, clearance, density, scale;
    uint8_t pattern;
    uint32_t modelCount;
};

struct ClusterFile {
    unsigned order;
    char16_t* name; // the table's key (second word)
    unsigned width, height;
    THashLink<ClusterFile> link;
};

struct Node {
    float ox, oy, dx, dy;
    int32_t front, back; // -1: a leaf, inside in front and outside behind
};

struct Zone {
    unsigned coverageOffset;
    int32_t cellRect[4]; // coverage cells x0, y0, x1, y1
    unsigned bspRoot;
    CZoneDef* def;
    PartitionEntry entry;
    uint8_t seed;
    float altitude;
    unsigned vertexCount;
    unsigned firstVertex;
};

// A piece of segment waiting at a node of a tree walk.
struct WorkItem {
    int32_t node;
    float ox, oy, dx, dy;
};

} // namespace IZones

struct ZoneDefTable {
    TArray<IZones::CZoneDef*> defs; // by id; slot 0 stays empty
    TArray<unsigned> freeIds;
    unsigned freedCount;
};

struct ZoneModelTable {
    THashTableDeclare<IZones::ClusterFile, &IZones::ClusterFile::link> clusterFiles;
    THashTableDeclare<IZones::ModelInfo, &IZones::ModelInfo::link> infos;
};

struct ZoneSet {
    TArray<float> vertices; // x, y pairs
    TArray<IZones::Node> nodes;
    TArray<uint8_t> coverage;
    TArray<IZones::Zone*> zones;
    CPartition index; // not created in the expansion's object
    void* terrain;
    void* environment;
    TArray<IZones::WorkItem> stack;
    TArray<unsigned> order;
};

constexpr unsigned SLOTS_PER_CHUNK = 5;

namespace IZones {

// One grown model. Level 0 props carry the cluster file's order instead of a model.
struct Prop {
    HModel model;
    unsigned clusterFile;
    uint8_t level;
    uint8_t modelIndex;
    bool lit; // the light texture is full at the point: the model is made lit
    float position[3];
    float forward[3];
    float up[3];
    float scale;
    float fade;
    float opacity;
    const Layer* layer;
    int32_t frame;
};

struct LayerRecord {
    Zone* zone;
    unsigned layer;
    unsigned code;
};

// The square window of one level: cells [window) of the level's bounds, kept in a ring of side × side slot
// words addressed by the cells' own coordinates, so cells that stay never move.
struct LevelWindow {
    int32_t bounds[4];
    int32_t window[4];
    int32_t half;
    unsigned side;
    float cellSize;
    float radius;
    TArray<uint32_t> slots;
};

// One 4 x 4 block of level-0 cells drawn as a single model.
struct Cluster {
    float centre[2];
    float z;
    float lightOffset[2];
    HGrModel model;
    uint8_t alpha;
    uint32_t flags;
};

// What a cluster file's instances share: its geometry and its place in the atlas.
struct ClusterRecord {
    HGrGeoset geoset; // null: the file makes no instances
    float atlas[6];   // u scale, 0, u offset, 0, v scale, v offset
    uint32_t flags;
};

} // namespace IZones

enum : uint32_t {
    CLUSTER_FLAG_SECOND_PROGRAM = 0x1,
    CLUSTER_FLAG_MULTITEXTURED = 0x2,
};
// Bit 0: programmed materials are still to be tried; bit 1: they work on the device.
enum : uint32_t {
    ZONE_PROGRAMS_TRY = 0x1,
    ZONE_PROGRAMS_WORK = 0x2,
};

// The level-0 clusters: a ring of blocks addressed by the blocks' own coordinates, like the level windows.
struct ZoneClusters {
    bool prepared;
    TArray<IZones::ClusterRecord> records; // by cluster file order; 0 unused
    HGrTexture atlas;
    unsigned atlasSize[2];
    int32_t window[4]; // blocks
    unsigned side;
    TArray<IZones::Cluster> ring;
    TArray<IZones::Cluster*> lists[2];
    uint32_t programs;
    TArray<IZones::Prop*> scratch;
};

// Slot word: bits 0..23 the block index, 24..28 the slots taken, 29..31 the prop count.
struct ZoneGrid {
    uint32_t mapFlags;
    bool disabled;
    bool propsInvalid;
    float rect[4];
    float camera[3];
    float target[3];
    float view[3]; // unit vector from the camera to the target
    float viewDistance;
    int32_t cameraCell[2];
    TArray<IZones::Prop*> lists[2]; // the props to draw in the main and the reflection pass
    float windPhase;
    unsigned windConstant;
    // Collecting placements: the array, whether solid radii of 0 are left out, a bit per cell emitted.
    TArray<ZonePlacement>* placements;
    bool skipEmpty;
    TArray<uint8_t> emitted[ZONE_LEVEL_COUNT];
    IZones::LevelWindow levels[ZONE_LEVEL_COUNT];
    TArray<IZones::Prop> blocks[SLOTS_PER_CHUNK]; // blocks of count + 1 props
    TArray<unsigned> freeBlocks[SLOTS_PER_CHUNK];
    TArray<IZones::LayerRecord> layerScratch;
    CRandom random;
    ZoneClusters clusters;
};

struct CZones {
    unsigned detailScale;
    ZoneDefTable defs;
    ZoneModelTable models;
    ZoneGrid grid;
    ZoneSet set;
};

// Objects and their parts.
CZones* ZnNew(const float rect[4], uint32_t mapFlags, bool index);

// Definitions (ZnDef).
void ZnDefTableInit(ZoneDefTable* table);
void ZnDefTableDestroy(ZoneDefTable* table);
// Null when the id is taken or past ZONE_MAX_DEF_ID; names: modelCount names back to back.
IZones::CZoneDef* ZnDefCreate(CZones* zones, unsigned id, unsigned layerCount, const IZones::LayerValues* layers,
                              unsigned modelCount, const float* thresholds, const uint32_t* flags,
                              const char16_t* const* names);
IZones::CZoneDef* ZnDefFind(const ZoneDefTable* table, unsigned id);
void ZnDefAddRef(IZones::CZoneDef* def);
void ZnDefRelease(IZones::CZoneDef* def);
void ZnDefPurge(ZoneDefTable* table);
unsigned ZnLayerLevel(float spacing);
float ZnLayerViewDistance(unsigned detailScale, unsigned level, unsigned viewClass);

// The model table (ZnDef).
void ZnModelTableInit(ZoneModelTable* table);
void ZnModelTableDestroy(ZoneModelTable* table);
// codes: one atlas size code (0 to 15) per name.
void ZnRegisterClusterFiles(ZoneModelTable* table, unsigned count, const char16_t* const* names, const uint8_t* codes);
const IZones::ClusterFile* ZnFindClusterFile(const ZoneModelTable* table, const char16_t* name);
void ZnAtlasSize(unsigned code, unsigned* width, unsigned* height);
const IZones::ModelInfo* ZnGetModelInfo(ZoneModelTable* table, const char16_t* name);
// The model information of a layer's model entry, read once; it gives the entry its fade distance.
const IZones::ModelInfo* ZnLayerModelInfo(CZones* zones, const IZones::Layer* layer, unsigned model);
// From a collision shape's larger extent: at least 3000, at most 16000.
float ZnModelFadeDistance(float height, float radius);

// The zone set (ZnZone).
void ZnSetInit(ZoneSet* set, const float rect[4], bool index);
void ZnSetDestroy(ZoneSet* set, ZoneDefTable* defs);
// coverageOffset -1: the coverage and the cell rectangle are computed; def: null for the expansion.
IZones::Zone* ZnZoneCreate(ZoneSet* set, IZones::CZoneDef* def, unsigned vertexCount, const float* vertices,
                           uint8_t seed, float altitude, int64_t coverageOffset, const int32_t cellRect[4]);
void ZnZoneIndex(ZoneSet* set, IZones::Zone* zone);
void ZnSetFinish(ZoneSet* set);
bool ZnZonePointInside(const ZoneSet* set, const IZones::Zone* zone, float x, float y);
bool ZnZoneDiscInside(ZoneSet* set, const IZones::Zone* zone, float x, float y, float radius);
// flags: bit 0 the segment touches the inside, bit 1 it lies entirely inside.
unsigned ZnZoneClassifySegment(ZoneSet* set, const IZones::Zone* zone, const float from[2], const float to[2]);
unsigned ZnZoneCoverage(const ZoneSet* set, const IZones::Zone* zone, unsigned level, int32_t cx, int32_t cy);

// Population (ZnPop).
float ZnNoise(int32_t px, int32_t py, float scale);
// The scale of a prop from the layer's spread; draw: the random draw, unused when spread is 0.
float ZnPropScale(float spread, uint32_t flags, float draw);
// Grows the props of one cell (at most SLOTS_PER_CHUNK); slots: the candidate slots taken. The count.
unsigned ZnPopulateCell(CZones* zones, unsigned level, int32_t cx, int32_t cy, IZones::Prop* props, unsigned* slots);

// The visible grid (ZnGrid).
void ZnGridInit(CZones* zones, const float rect[4]);
void ZnGridDestroy(CZones* zones);
// Null when the cell lies outside the level's window or holds no props.
const IZones::Prop* ZnGridCellProps(const CZones* zones, unsigned level, int32_t cx, int32_t cy, unsigned* count,
                                    unsigned* slots);
void ZnGridRecentre(CZones* zones, unsigned level, int32_t px, int32_t py);
// While placements are collected: true the first time a cell is asked for.
bool ZnGridTakeCell(CZones* zones, unsigned level, int32_t cx, int32_t cy);
// A new prop's opacity from its distance to the camera: 0 beyond the level's radius, 1 within its fade start.
float ZnDistanceOpacity(const CZones* zones, const IZones::Prop* prop, float distance);

// Clusters (ZnCluster). Made only while a device exists: they are drawing resources.
void ZnClusterInit(CZones* zones);
void ZnClusterReleaseAll(CZones* zones);
// The level-0 window moved from the cells old to now: blocks that leave are released, those that enter built.
void ZnClusterMove(CZones* zones, const int32_t old[4], const int32_t now[4]);
IZones::Cluster* ZnClusterAt(CZones* zones, int32_t bx, int32_t by);
// Alpha from the horizontal distance d to the camera.
unsigned ZnClusterAlpha(unsigned detailScale, float distance);
// The cluster's fade and, for multitextured ones, the light texture's transform; true when it is drawn.
bool ZnClusterFrame(CZones* zones, IZones::Cluster* cluster);

// The cluster atlas (ZnAtlas): its size and each texture's place for textures of the given sizes.
void ZnAtlasPack(unsigned count, const unsigned (*sizes)[2], unsigned atlas[2], unsigned (*places)[2]);
// The size a texture takes in the atlas: its own, or 8 × 8 for one the atlas refuses.
void ZnAtlasNormalizeSize(unsigned size[2]);
// Copies each texture into its place, at most its area's size.
void ZnAtlasFill(HGrTexture atlas, unsigned count, const HGrTexture* textures, const unsigned (*sizes)[2],
                 const unsigned (*places)[2]);
