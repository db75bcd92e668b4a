// The sight data as imported and as built: the chunk's sections, the build's models, placements and tree nodes.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Map/Sight/Sight.h"

namespace IStSight {

constexpr uint32_t ST_SIGNATURE = 0x53474854; // "THGS"
constexpr uint32_t ST_VERSION = 2;
constexpr unsigned ST_TAG_TREE = 0;
constexpr unsigned ST_TAG_PLACEMENTS = 1;
constexpr unsigned ST_TAG_MODELS = 2;
constexpr unsigned ST_TAG_END = 255;
constexpr unsigned ST_PLACEMENT_BYTES = 56;
constexpr unsigned ST_NODE_BYTES = 16; // before the placement indices
constexpr uint32_t ST_NONE = 0xFFFFFFFF;

// A 56-byte placement record: the model's offset in the model bytes, the rows taking world space into the
// model's space, and the prop's id (ST_NONE when none).
struct StPlacement {
    uint32_t model;
    float rows[3][4];
    uint32_t id;
};

struct StIdNode {
    uint32_t id; // the table's key, first
    uint32_t index;
    THashLink<StIdNode> link;
};

struct StData {
    uint32_t guid[4];
    float rect[4];
    TArray<uint8_t> tree; // node records; the root at 0
    TArray<StPlacement> placements;
    TArray<uint8_t> models; // model and solid records
    TArray<StIdNode> idNodes;
    THashTableDeclare<StIdNode, &StIdNode::link> ids;
};

} // namespace IStSight

struct StSight {
    IStSight::StData data;
    uint32_t queryCounter = 0;
    TArray<uint32_t> marks;  // per placement: the query that last clipped it
    TArray<uint32_t> states; // per placement, from StSetState
};

namespace IStSight {

struct StPlane {
    float nx, ny, nz, d; // inside where n . P + d <= 0
};
struct StSolid {
    uint32_t flags; // the low four bits of the file's
    TArray<StPlane> planes;
};
// One per model file name; the name is the node's second word for the table.
struct StModel {
    HFile file;
    const char16_t* name;
    THashLink<StModel> link;
    uint32_t byteOffset = ST_NONE;
    TArray<StSolid> solids;
    TArray<Vec3> vertices;
    bool verticesDone = false;
};
struct StBuildPlacement {
    uint32_t index = ST_NONE;
    StModel* model;
    Vec3 position, forward, up;
    float scale;
    uint32_t id;
    float rows[3][4]; // model space into world space
    float bounds[4];  // x0, y0, x1, y1
};
struct StNode {
    StNode* child[2] = {};
    float split = 0;
    float rect[4] = {};
    TArray<StBuildPlacement*> placements;
    uint32_t byteOffset = ST_NONE;
    unsigned depth = 0;
};

// The build's records; the caller fills models and placements (each placement names one of the models).
struct StBuilder {
    THashTableDeclare<StModel, &StModel::link> modelTable;
    TArray<StModel*> models;
    TArray<StBuildPlacement> placements;
    ~StBuilder();
};

StModel* StFindModel(StBuilder* builder, const char16_t* name);
// Files the placements with solids into a tree over the rectangle and writes the three section bodies.
void StBuildSections(StBuilder* builder, const float rect[4], TArray<uint8_t>* tree, TArray<uint8_t>* placements,
                     TArray<uint8_t>* models);
// The header and the three sections in the Bloated form, then the end section.
void StWriteChunk(const TArray<uint8_t>& tree, const TArray<uint8_t>& placements, const TArray<uint8_t>& models,
                  TArray<uint8_t>* buffer);

} // namespace IStSight
