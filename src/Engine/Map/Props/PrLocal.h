// The props object, its records and the steps of the chunk's expansion that the files share.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Partition/Partition.h"

constexpr uint32_t PROP_SIGNATURE = 0x39583392;
constexpr unsigned PROP_HEADER_BYTES = 5;
constexpr unsigned PROP_RECORD_BYTES = 48;
constexpr unsigned PROP_STRIPPED_BYTES = 20;
constexpr unsigned PROP_TAG_END = 255;

enum : uint8_t {
    PROP_NO_OUTLINE = 0x01,
    PROP_ALWAYS = 0x02,
    PROP_ID_KEEPS_IMPOSTOR = 0x04,
    PROP_IMPOSTOR_SOURCE = 0x08,
    PROP_NO_IMPOSTOR = 0x10,
    PROP_CUBE_MAP = 0x20,
    PROP_POST_SURFACE = 0x40,
    PROP_NO_SIGHT = 0x80,
};
enum : uint32_t {
    PROP_MODEL_BOUNDS = 0x1,
    PROP_MODEL_NEVER_FADES = 0x2,
};

// One per model file; the name is the table's key (second word).
struct PropModelData {
    uint32_t flags; // PROP_MODEL_
    char16_t* fileName;
    float b0, b1, b2; // radius, the fade's height test, lower bound
    THashLink<PropModelData> link;
};

struct PropIdRecord {
    uint32_t id;
    uint32_t propIndex;
    THashLink<PropIdRecord> link;
};

struct PropColor {
    uint32_t check;
    float values[5];
};

struct PropVariant {
    uint32_t parameter;
    PropVariantProc procedure;
};

// The Bloated prop record as read from the chunk.
struct PropRecord {
    uint16_t nameIndex;
    Vec3 position, up, forward;
    float scale;
    float radius;
    uint8_t flags;
    uint8_t pointCount;
};

namespace IProps {
struct Prop {
    uint16_t colorIndex;
    uint16_t variantIndex;
    PartitionEntry entry;
    uint32_t index;
    Vec3 position, forward, up;
    float scale;
    PropModelData* modelData;
    HModel model;
    uint32_t updateStamp;
    uint32_t drawStamp;
    uint32_t grIndex, grCount;
    uint32_t sequenceId, sequenceFlags;
    uint8_t flags;
    float opacity;
    float fadeDelay;
    uint32_t outlineCount, outlineFirst;
    PropIdRecord* idRecord;
    char16_t* textureName;
};
} // namespace IProps

// 2-D points with a list of free runs; a new run takes the first free run long enough, else the end.
struct PropPointRun {
    uint32_t first, count;
};
struct PropPointStore {
    TArray<Vec2> points;
    TArray<PropPointRun> freeRuns;
};
unsigned PropPointStoreAdd(PropPointStore* store, unsigned count, const Vec2* points);

struct PropView {
    float distance;
    Vec3 viewer;
    Vec3 vector; // viewer to target
    Vec3 unit;
};

struct Props {
    TArray<PropIdRecord> idRecords; // sized once by the import: the table links into it
    THashTableDeclare<PropIdRecord, &PropIdRecord::link> idTable;
    THashTableDeclare<PropModelData, &PropModelData::link> modelTable;
    TArray<PropColor> colors;     // entry 0: none
    TArray<PropVariant> variants; // entry 0: none
    PropPointStore points;
    PropView view;
    float drawDistance;
    bool occluderFadeOff;
    bool fadeSkipped; // this frame's view has no direction
    unsigned visMode;
    TArray<IProps::Prop*> always;
    CPartition partition;
    TArray<IProps::Prop*> propArray;
    CBlockAlloc propAlloc;
    TArray<HGrModel> grModels;
    TArray<IProps::Prop*> reflection;
    TArray<IProps::Prop*> visible;
    uint32_t frame;
    TArray<PropLinePoint> linePoints;
    TArray<uint16_t> planeOwners;
    TArray<Vec2> portalPoints;
    HGrTexture surface; // our own handle
};

// The offset of every name of the list, in order.
void PrIndexNames(const MapNameList* names, TArray<unsigned>* offsets);
bool PrReadRecord(const uint8_t* at, PropRecord* record);

IProps::Prop* PrCreateProp(Props* props, unsigned index, const char16_t* modelName, const PropRecord& record);
void PrCreatePropModel(Props* props, IProps::Prop* prop);
void PrApplyVisMode(const IProps::Prop* prop, unsigned mode, unsigned oldMode);
// The fade: whether the prop hides the view's target this frame, and one step of its opacity and delay (true
// when the opacity changed).
bool PrOccludes(const Props* props, const IProps::Prop* prop);
bool PrStepFade(IProps::Prop* prop, float seconds, bool occluding);
void PrUpdateOpacity(Props* props, float seconds, IProps::Prop* prop);

// The outline pass over Bloated records: fills their radius and the three outline arrays; false on a record that
// does not fit or names no listed model, or a listed model the archive lacks.
bool PrBuildOutlines(unsigned count, unsigned bytes, uint8_t* records, const MapNameList* names, MsProgress* progress,
                     TArray<PropLinePoint>* linePoints, TArray<uint16_t>* planeOwners, TArray<Vec3>* portalPairs);

// A model's outline vertex from its collision data.
struct PropOutlineVertex {
    uint8_t plane, flags, key, pairMap;
    Vec3 point;
};
struct PropOutlineState {
    uint32_t planeBase;
    uint16_t keyBase;
    TArray<uint16_t>* planeOwners;
    TArray<PropLinePoint> planePoints;
    TArray<PropLinePoint> groundPoints;
    TArray<PropOutlineVertex> tmpPointArray;
};
void PrAddModelOutline(PropOutlineState* state, unsigned propIndex, unsigned count, const PropOutlineVertex* vertices,
                       const Vec3& position, float fx, float fy, float scale);
