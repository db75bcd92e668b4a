// What model combining shares: the combined materials (combos) of one combine, each collecting the parts of any
// input file that are drawn alike, and the texture and material-file paths they name; the vertex groups and seams
// of their geosets; and the combine itself, which composite models call.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/ModelFile.h"

constexpr unsigned MODEL_COMBO_MAX_LAYERS = 15;
constexpr unsigned MODEL_COMBO_BLIT_SLOTS = 6;

enum : uint32_t {
    MODEL_COMBO_LAYERED = 0,
    MODEL_COMBO_BINARY = 1,
};

struct ModelCombineGroup;
struct ModelCombineCopy;

// A particle cloud of an input file: its emitters in the combo's list, and its obstacles in the file's.
struct ModelComboCloud {
    const ModelGeometry* file;
    const uint8_t* record;
    uint32_t firstEmitter, emitterCount;
    uint32_t firstObstacle, obstacleCount;
};

// One combined material: its source material, and per layer (or binary texture) its path in the combine's table;
// then the geosets drawn with it and what combining makes of them.
struct ModelCombo {
    uint32_t hash; // the identity hash, first: the table's key
    THashLink<ModelCombo> link;
    uint32_t type;
    const ModelGeometry* file;
    uint32_t material; // in its file's layered or binary table
    uint32_t visibility;
    uint32_t layerCount;
    uint32_t texPathIndex[MODEL_COMBO_MAX_LAYERS];
    uint32_t pathWord[MODEL_COMBO_MAX_LAYERS];
    uint32_t mtlFileIndex; // binary: its material file among the combine's material paths
    uint32_t outputIndex;

    TArray<const ModelGeoHdr*> geosets;
    TArray<ModelComboCloud> clouds;
    TArray<const uint8_t*> emitters; // of its clouds in turn, each cloud's in their order within it
    TArray<const uint8_t*> cloths;   // expanded cloth records
    uint32_t fvf, stride;
    uint32_t vertexCount, indexCounts[3];
    TArray<ModelCombineGroup*> groups; // in order of first use
    TArray<uint8_t> vertices;          // output
    TArray<uint16_t> indices[3];       // output, per detail level
};

// Paths looked up without ASCII case, each with its index in order of arrival.
struct ModelComboPath {
    uint32_t index;
    const char16_t* path; // the second word: the table's key; the string follows the record
    THashLink<ModelComboPath> link;
};

struct ModelComboSet {
    TArray<ModelCombo*> combos; // in creation order
    THashTableDeclare<ModelCombo, &ModelCombo::link> byHash;
    THashTableDeclare<ModelComboPath, &ModelComboPath::link> texPaths;
    THashTableDeclare<ModelComboPath, &ModelComboPath::link> mtlPaths;
    TArray<ModelComboPath*> texPathList, mtlPathList;                    // by index
    int32_t blitPath[MODEL_COMBO_BLIT_SLOTS] = {-1, -1, -1, -1, -1, -1}; // until a texture of the slot names one
    bool blitUsed[MODEL_COMBO_BLIT_SLOTS] = {};
    uint32_t layeredCount = 0, layerCount = 0, binaryCount = 0, binaryTexCount = 0, constCount = 0, uvAnimCount = 0;
};

// The tables' slots.
void ModelComboSetInit(ModelComboSet* set);
void ModelComboSetFree(ModelComboSet* set);
// The combo of a part drawn with the file's material (layered first, then binary) under the visibility track (0
// none); null when the part is left out: under geometry flag 0x10 its material needs a missing blit texture, or
// (logged) the material names what the file does not hold.
ModelCombo* ModelComboLookup(ModelComboSet* set, const char16_t* fileName, const ModelGeometry* file, uint32_t material,
                             uint32_t geometryFlags, uint32_t visibility,
                             const HGrTexture blitTexs[MODEL_COMBO_BLIT_SLOTS]);
// Adds a geoset drawn with the combo; false (logged) when its vertices are not positions, a group and a normal
// without a colour, differ from the format of the combo's first geoset, or would take the combo past what 16-bit
// indices reach.
bool ModelComboAddGeoset(ModelCombo* combo, const ModelGeoHdr* geoset);
// Output material indices: layered combos in creation order, then binary ones.
void ModelComboNumber(ModelComboSet* set);
// The material and path tables of the combined geometry (its tables empty before).
void ModelComboWriteTables(const ModelComboSet* set, ModelGeometry* output);

// A vertex group of a combo: up to four skeleton transforms, sorted.
constexpr unsigned MODEL_COMBINE_MAX_TRANSFORMS = 4;
struct ModelCombineGroup {
    uint32_t flags; // 0x1 used by copied vertices, 0x2 by a cloth
    int32_t outputIndex;
    uint32_t count;
    uint32_t ids[MODEL_COMBINE_MAX_TRANSFORMS];
    TArray<ModelCombineCopy*> copies;
};
// Registers the cloths' groups, welds the seams of every combo's geosets and writes each combo's vertices
// (ordered by group, then copy) and its three index lists; transformUsed (one per skeleton transform) marks the
// transforms that vertices, cloths and clouds use.
void ModelCombineVertices(ModelComboSet* set, TArray<uint8_t>* transformUsed);
// The combined geometry's geoset headers: one per combo with vertices, its groups' transforms renumbered through
// transformRemap (the bone index of each skeleton transform; every used one is a bone). The headers and their
// data are one block, as a loaded geometry's are; the build makes the graphics geosets from them.
void ModelCombineGeosets(const ModelComboSet* set, const TArray<int32_t>& transformRemap, ModelGeometry* output);

// Where an expanded cloth record keeps its transform references: the group table (a transform count per group),
// the transform ids of the groups in turn, and the colliders (each riding on the bone of its first word).
struct ModelClothLayout {
    uint32_t groupCount, transformCount, colliderCount;
    unsigned groups, transforms, colliders; // byte offsets
    uint64_t bytes;                         // the whole record
};
ModelClothLayout ModelClothLayoutOf(const uint8_t* cloth);

// Combines the geometry files made for the skeleton into output (empty but for the caller's flags) and rewrites
// the skeleton copy (reset to its loaded skeleton) to the transforms and action points they use. results gets
// one word per file: its class flags, or 0 when the file was left out (made for another skeleton, or refused
// with a log line).
void MdlCombine(ModelGeometry* output, unsigned fileCount, ModelGeometry* const* files, ModelSkeleton* skeleton,
                const HGrTexture blitTexs[MODEL_COMBO_BLIT_SLOTS], uint32_t* results);
