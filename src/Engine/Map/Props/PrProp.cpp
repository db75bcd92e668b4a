// The props object: its records, the shared per-model data, the tables behind run-time changes, and the models
// made for props when they are first drawn.
#include <bit>
#include <cmath>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Props/PrLocal.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProc.h"

// Keeps the props of one map: PrCreate sets up the tables and the partition, PrCreateProp adds a
// prop without a model, and PrCreatePropModel makes the model later and applies what was set
// meanwhile. Props of one model name share a PropModelData, whose bounds stay zero until the first
// such model exists. Colours and variants live in tables that a prop refers to by index. Run-time
// setters store their value and touch the model if there is one; PrSetTexture is the exception, as
// it stores nothing. PrDestroy takes it all down in an order that matters.
constexpr float PROP_DETAIL_DISTANCE = 21504.0f;
constexpr float PROP_MAX_DRAW_DISTANCE = 36864.0f;
constexpr float PROP_CELL_SIZE = 1536.0f;
constexpr unsigned PROP_CELL_TILES = 16;
constexpr float PROP_DEFAULT_RADIUS = 200.0f;
constexpr unsigned PROP_VIS_NORMAL = 6;

static unsigned s_detail = 1;

void PrSetDetail(unsigned detail) {
    // Zero would give a draw distance of 0. Existing props objects keep their distance, as
    // PrCreate alone reads the value.
    s_detail = detail ? detail : 1;
}

Props* PrCreate(const float rect[4]) {
    Props* props = new Props();
    // Fills index 0, so that a zeroed prop has neither colour nor variant and the searches can use
    // 0 for not found.
    props->colors.Add({});
    props->variants.Add({});
    props->propAlloc.Init();
    props->idTable.SetSlotCount(8);
    props->modelTable.SetSlotCount(64);
    // Detail 1 gives 21504 and a m_visRadius of 21504 / 1536 = 14; detail 2 gives 43008, cut to
    // 36864, and 24.
    float distance = (float)s_detail * PROP_DETAIL_DISTANCE;
    props->drawDistance = distance < PROP_MAX_DRAW_DISTANCE ? distance : PROP_MAX_DRAW_DISTANCE;
    props->partition.m_entryOffset = (uint32_t)LinkOffsetOf(&IProps::Prop::entry);
    props->partition.Create({rect[0], rect[1], rect[2], rect[3]}, PROP_CELL_TILES);
    props->partition.m_visLevel = 3;
    props->partition.m_visRadius = (uint32_t)ceilf(props->drawDistance / PROP_CELL_SIZE);
    props->frame = 1;
    props->visMode = PROP_VIS_NORMAL;
    // Our own duplicate, closed in PrDestroy; without a source texture it stays null.
    if (HGrTexture surface = PostProcGetSurface(6)) props->surface = (HGrTexture)HandleDuplicate(surface);
    return props;
}

void PrDestroy(Props* props) {
    ASSERT(props);
    // Done first, while the props with the embedded partition entries still exist.
    props->partition.Clear();
    while (PropModelData* data = props->modelTable.Head()) {
        props->modelTable.Remove(data);
        MemFree(data->fileName);
        delete data;
    }
    for (unsigned at_prop = 0; at_prop < props->propArray.Count(); ++at_prop) {
        IProps::Prop* prop = props->propArray[at_prop];
        if (prop->model) HandleClose(prop->model);
        if (prop->textureName) MemFree(prop->textureName);
        // The memory belongs to propAlloc, so the destructor is called by hand and FreeAll returns
        // the blocks.
        prop->~Prop();
    }
    props->propAlloc.FreeAll();
    // The table links records inside idRecords, so it goes before delete frees them.
    props->idTable.Destroy();
    PartitionReset(&props->partition);
    HandleCloseSafe(props->surface);
    delete props;
}

float PrGetDrawDistance(const Props* props) {
    return props->drawDistance;
}

static PropModelData* GetModelData(Props* props, const char16_t* name) {
    if (PropModelData* data = props->modelTable.FindString(name)) return data;
    // The name is copied because the import passes a pointer into the caller's name list.
    PropModelData* data = new PropModelData{0, StrDup(name), 0, 0, 0, {}};
    props->modelTable.Add(data, StrHashI(name));
    return data;
}

IProps::Prop* PrCreateProp(Props* props, unsigned index, const char16_t* modelName, const PropRecord& record) {
    // Value-initialized: model, idRecord, textureName, colorIndex and variantIndex start at zero,
    // which the rest of the code reads as none.
    IProps::Prop* prop = new (props->propAlloc.Alloc(sizeof(IProps::Prop), __FILE__)) IProps::Prop();
    prop->index = index;
    prop->position = record.position;
    prop->forward = record.forward;
    prop->up = record.up;
    prop->scale = record.scale;
    prop->flags = record.flags;
    // Appended, so index must equal the current count: At finds a prop by position while
    // PrGetPropInfos reports prop->index.
    props->propArray.Add(prop);
    prop->modelData = GetModelData(props, modelName);
    prop->opacity = 1.0f;
    prop->fadeDelay = 1.5f;
    float radius = record.radius;
    // b0 is 0 until a model of this name has been made, so an unknown radius can end as 200 here;
    // PrCreatePropModel corrects the circle later.
    if (radius == 0) radius = prop->modelData->b0 * prop->scale;
    if (radius == 0) radius = PROP_DEFAULT_RADIUS;
    // These props are in the list alone, so PrCreatePropModel repeats this test before it touches
    // the partition.
    if (prop->flags & PROP_ALWAYS)
        props->always.Add(prop);
    else
        props->partition.UpdateCircle(prop, prop->position.x, prop->position.y, radius);
    return prop;
}

void PrApplyVisMode(const IProps::Prop* prop, unsigned mode, unsigned oldMode) {
    // Mode 5 is the one that changes the display mode, so leaving it must reset that; the other
    // modes are undone by the debug value set at the end.
    if (oldMode == 5) ModelSetDisplayMode(prop->model, 0);
    unsigned debug = 0;
    switch (mode) {
    case 0: debug = (prop->flags & PROP_NO_OUTLINE) ? 0 : 2; break;
    case 1: debug = (prop->flags & PROP_NO_SIGHT) ? 0 : 1; break;
    // Either flag is enough to leave the prop out of this mode.
    case 2: debug = (prop->flags & (PROP_NO_OUTLINE | PROP_NO_SIGHT)) ? 0 : 3; break;
    case 3: debug = 9; break;
    case 4: debug = 10; break;
    case 5: ModelSetDisplayMode(prop->model, 2); break;
    case 6: break;
    default: ASSERT_SWITCH(mode);
    }
    ModelSetDebugEffectModel(prop->model, debug);
}

// Slot 2's texture when the model has one there, else slot 1's; blitted so the prop owns its copy.
static HGrTexture TakeVariantTexture(HModel model, bool* slot2) {
    HGrTexture texture = nullptr;
    ModelGetTexture(model, 2, &texture, nullptr);
    *slot2 = texture != nullptr;
    if (!texture) ModelGetTexture(model, 1, &texture, nullptr);
    if (texture) ModelBlitTexture(model, *slot2 ? 2 : 1);
    return texture;
}

static void ApplyColor(Props* props, IProps::Prop* prop) {
    bool slot2;
    HGrTexture texture = TakeVariantTexture(prop->model, &slot2);
    if (!texture) return;
    const float* v = props->colors[prop->colorIndex].values;
    GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
    HandleClose(texture);
}

static void ApplyVariant(Props* props, IProps::Prop* prop) {
    bool slot2;
    HGrTexture texture = TakeVariantTexture(prop->model, &slot2);
    if (!texture) return;
    const PropVariant& variant = props->variants[prop->variantIndex];
    variant.procedure(texture, variant.parameter, slot2);
    HandleClose(texture);
}

void PrCreatePropModel(Props* props, IProps::Prop* prop) {
    ASSERT(prop->modelData);
    ASSERT_TEXT(!prop->model, "prop->model");
    HGrTexture textures[6] = {};
    if (prop->textureName) textures[3] = GrTextureLoad(prop->textureName, 0);
    if ((prop->flags & PROP_CUBE_MAP) && MapGet()) {
        textures[4] = MapGetCubeMap(prop->position);
        // Duplicated so that the closing loop below can treat the six slots alike, whether a
        // texture was loaded here or borrowed.
        if (textures[4]) textures[4] = (HGrTexture)HandleDuplicate(textures[4]);
    }
    if ((prop->flags & PROP_POST_SURFACE) && props->surface) textures[5] = (HGrTexture)HandleDuplicate(props->surface);
    uint32_t flags = (prop->flags & PROP_IMPOSTOR_SOURCE) ? (uint32_t)MODEL_FLAG_IMPOSTOR_SOURCE : 0u;
    prop->model = ModelCreate(prop->modelData->fileName, prop->position, flags, textures);
    ModelSetSequence(prop->model, prop->sequenceId, prop->sequenceFlags);
    // A variant wins over a colour: both would change the texture that TakeVariantTexture picks.
    if (prop->variantIndex)
        ApplyVariant(props, prop);
    else if (prop->colorIndex)
        ApplyColor(props, prop);
    if (prop->flags & (PROP_ALWAYS | PROP_NO_IMPOSTOR)) ModelSetImpostorDistance(prop->model, INFINITY);
    // A new model has no display mode to reset, so the old mode passed is the normal one.
    PrApplyVisMode(prop, props->visMode, PROP_VIS_NORMAL);
    for (HGrTexture texture : textures)
        if (texture) HandleClose(texture);
    PropModelData* data = prop->modelData;
    // Done once per model name. The bounds are taken before ModelSetScale, since b0 is multiplied
    // by a prop's own scale where a radius is needed.
    if (!(data->flags & PROP_MODEL_BOUNDS)) {
        ModelGetBounds(prop->model, 0, &data->b0, &data->b1, &data->b2);
        data->flags |= PROP_MODEL_BOUNDS;
        if (ModelGetGeometryFlags(prop->model) & 0x40) data->flags |= PROP_MODEL_NEVER_FADES;
    }
    ModelSetPosition(prop->model, prop->position, prop->forward, prop->up);
    if (prop->scale != 1.0f) ModelSetScale(prop->model, prop->scale);
    // Replaces the circle set at creation: b0 50 at scale 2 gives 100 where the default was 200.
    if (!(prop->flags & PROP_ALWAYS))
        props->partition.UpdateCircle(prop, prop->position.x, prop->position.y, data->b0 * prop->scale);
    ModelSetLayer(prop->model, 3);
}

static IProps::Prop* At(const Props* props, unsigned index) {
    ASSERT(props);
    ASSERT_TEXT(index < props->propArray.Count(), "propIndex < props->propArray.Count()");
    return props->propArray[index];
}

unsigned PrGetCount(const Props* props) {
    ASSERT(props);
    return props->propArray.Count();
}

int PrFindById(const Props* props, uint32_t id) {
    ASSERT(props);
    const PropIdRecord* record = props->idTable.Find(id);
    return record ? (int)record->propIndex : -1;
}

const char16_t* PrGetModelName(const Props* props, unsigned index) {
    const IProps::Prop* prop = At(props, index);
    // The name is known earlier, but callers get null until the model exists.
    return prop->model ? prop->modelData->fileName : nullptr;
}

HModel PrGetModel(const Props* props, unsigned index) {
    const IProps::Prop* prop = At(props, index);
    // The caller owns the duplicate and must close it.
    return prop->model ? (HModel)HandleDuplicate(prop->model) : nullptr;
}

void PrSetTexture(Props* props, unsigned index, unsigned slot) {
    IProps::Prop* prop = At(props, index);
    if (prop->model) ModelBlitTexture(prop->model, slot);
}

void PrSetSequence(Props* props, unsigned index, uint32_t sequence, uint32_t flags) {
    IProps::Prop* prop = At(props, index);
    prop->sequenceId = sequence;
    prop->sequenceFlags = flags;
    if (prop->model) ModelSetSequence(prop->model, sequence, flags);
}

void PrSetColor(Props* props, unsigned index, const float values[5]) {
    IProps::Prop* prop = At(props, index);
    // A cheap filter: XOR ignores order, so {1, 2, 0, 0, 0} and {2, 1, 0, 0, 0} share a check and
    // the full compare still decides.
    uint32_t check = 0;
    for (unsigned i = 0; i < 5; ++i)
        check ^= std::bit_cast<uint32_t>(values[i]);
    unsigned found = 0;
    for (unsigned i = 1; i < props->colors.Count() && !found; ++i) {
        const PropColor& color = props->colors[i];
        if (color.check == check && !MemCmp(color.values, values, sizeof color.values)) found = i;
    }
    if (!found) {
        PropColor color{check, {}};
        MemCopy(color.values, values, sizeof color.values);
        found = props->colors.Add(color);
    }
    // Compared before the index is overwritten; setting the same colour again leaves the model
    // alone.
    bool changed = prop->colorIndex != found;
    prop->colorIndex = (uint16_t)found;
    if (changed && prop->model) ApplyColor(props, prop);
}

void PrSetVariant(Props* props, unsigned index, uint32_t parameter, PropVariantProc procedure) {
    IProps::Prop* prop = At(props, index);
    unsigned found = 0;
    if (parameter) {
        ASSERT(procedure);
        // Matched by parameter alone, so a known parameter keeps the procedure it was first stored
        // with.
        for (unsigned i = 1; i < props->variants.Count() && !found; ++i)
            if (props->variants[i].parameter == parameter) found = i;
        if (!found) found = props->variants.Add({parameter, procedure});
    }
    prop->variantIndex = (uint16_t)found;
    if (found && prop->model) ApplyVariant(props, prop);
}

void PrSetOccluderFade(Props* props, bool enable) {
    ASSERT(props);
    // Kept inverted, so a zeroed Props starts with the fade on.
    props->occluderFadeOff = !enable;
}

void PrCycleVisMode(Props* props) {
    ASSERT(props);
    unsigned old = props->visMode;
    if (old > 6) FATAL("No valid case for switch variable 'props->visMode'");
    // From the normal mode 6 the first call goes to 0, then up by one to 6 again. Props without a
    // model get the mode when theirs is made.
    props->visMode = old == 6 ? 0 : old + 1;
    for (unsigned at_prop = 0; at_prop < props->propArray.Count(); ++at_prop) {
        IProps::Prop* prop = props->propArray[at_prop];
        if (prop->model) PrApplyVisMode(prop, props->visMode, old);
    }
}

// Appends to both arrays without clearing them. There is nothing to add unless the import ran with
// keepOutlines.
void PrGetOutlinePoints(const Props* props, TArray<PropLinePoint>* collisionPoints, TArray<Vec2>* portalPoints) {
    ASSERT(collisionPoints);
    ASSERT(portalPoints);
    for (unsigned at_point = 0; at_point < props->linePoints.Count(); ++at_point) {
        const PropLinePoint& point = props->linePoints[at_point];
        collisionPoints->Add(point);
    }
    for (unsigned at_point = 0; at_point < props->portalPoints.Count(); ++at_point) {
        const Vec2& point = props->portalPoints[at_point];
        portalPoints->Add(point);
    }
}

const uint16_t* PrGetLoopOwners(const Props* props, unsigned* count) {
    ASSERT(count);
    *count = props->planeOwners.Count();
    // Points into the props object, so it must not be used after PrDestroy.
    return props->planeOwners.Ptr();
}

void PrGetPropInfos(const Props* props, TArray<PropInfo>* infos) {
    ASSERT(props);
    for (unsigned at_prop = 0; at_prop < props->propArray.Count(); ++at_prop) {
        const IProps::Prop* prop = props->propArray[at_prop];
        // Imported ids are 16-bit, so 0xFFFFFFFF cannot be a real one.
        uint32_t id = prop->idRecord ? prop->idRecord->id : 0xFFFFFFFFu;
        infos->Add({prop->modelData->fileName, prop->position, prop->forward, prop->up, prop->scale, id, prop->flags,
                    prop->index});
    }
}
