// Zone definitions by id, and the model table: the files of the far clusters with their atlas sizes, and what the
// individually placed files' collision data says.
#include <bit>
#include <cmath>
#include <span>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Zones/ZonesLocal.h"
#include "Engine/Model/Model.h"

using namespace IZones;

// Stores reference-counted definitions and caches what each model's collision file says about its
// size. ZnDefCreate packs a definition with its layers, names and per-model arrays into one zeroed
// block. ZnDefRelease only lowers the count; ZnDefPurge later frees the unreferenced blocks and
// recycles their ids. Model data comes in late: ZnLayerModelInfo asks ZnGetModelInfo on first use
// and keeps the pointer in the layer, so the model table has to outlive the use of those layers.
constexpr unsigned ZONE_VIEW_CLASSES = 3;
// ZnGridInit sizes the windows from the same five distances. Change both tables together, or
// layers start to fade at a distance that no longer fits the window's radius.
constexpr int ZONE_LEVEL_DISTANCE[ZONE_LEVEL_COUNT] = {1920, 4416, 7296, 12288, 15360};
constexpr int ZONE_CLASS_MARGIN[ZONE_VIEW_CLASSES] = {500, 1000, 2000};
constexpr float ZONE_FADE_MIN = 3000;
constexpr float ZONE_FADE_MAX = 16000;
constexpr uint32_t MODEL_CLASS_SEE_THROUGH_EXEMPT = 0x40;

void ZnDefTableInit(ZoneDefTable* table) {
    table->defs.SetGrowthStep(64);
    // Slot 0 stays null, because id 0 asks ZnDefCreate to choose an id; the first one it chooses
    // is therefore 1.
    table->defs.Add(nullptr);
}

void ZnDefTableDestroy(ZoneDefTable* table) {
    ZnDefPurge(table);
    for (CZoneDef* def : std::span(table->defs.Ptr(), table->defs.Count()))
        ASSERT_TEXT(!def, "!*ptr");
    table->defs.Free();
    table->freeIds.Free();
}

// The limits double from 9.6 to 19.2, 38.4 and 76.8, and wider spacings get the last level. A
// spacing of 20 fails the first two, passes 38.4 and lands on level 2.
unsigned ZnLayerLevel(float spacing) {
    for (unsigned level = 0; level + 1 < ZONE_LEVEL_COUNT; ++level) {
        if (spacing < (float)(96 << level) * 0.1f) return level;
    }
    return ZONE_LEVEL_COUNT - 1;
}

float ZnLayerViewDistance(unsigned detailScale, unsigned level, unsigned viewClass) {
    int scale = (int)detailScale;
    int base = level == 0 && scale > 1 ? scale * 3840 : scale * ZONE_LEVEL_DISTANCE[level];
    int margin = ZONE_CLASS_MARGIN[viewClass < ZONE_VIEW_CLASSES ? viewClass : 1];
    // The margin takes off at most half the base. At scale 1, level 0 and class 2, 1920 - 2000 is
    // negative, so the result is 960; class 0 gives 1420.
    int distance = base - margin > base / 2 ? base - margin : base / 2;
    return (float)distance;
}

CZoneDef* ZnDefFind(const ZoneDefTable* table, unsigned id) {
    return id < table->defs.Count() ? table->defs[id] : nullptr;
}

// Everything of a definition in one block, pointer arrays first so that each array keeps its alignment.
static size_t DefBytes(unsigned layerCount, unsigned modelCount, size_t nameChars) {
    return sizeof(CZoneDef) + layerCount * sizeof(Layer) + modelCount * (2 * sizeof(void*) + 3 * sizeof(float)) +
           nameChars * sizeof(char16_t);
}

// Returns null when the id is too large or in use. The new definition has no references yet, so a
// ZnDefPurge before the first ZnDefAddRef frees it again.
CZoneDef* ZnDefCreate(CZones* zones, unsigned id, unsigned layerCount, const LayerValues* layers, unsigned modelCount,
                      const float* thresholds, const uint32_t* flags, const char16_t* const* names) {
    ZoneDefTable* table = &zones->defs;
    if (!id) {
        id = table->freeIds.Count() ? table->freeIds.Top() : table->defs.Count();
        if (table->freeIds.Count()) table->freeIds.Trunc(table->freeIds.Count() - 1);
    }
    if (id >= ZONE_MAX_DEF_ID || ZnDefFind(table, id)) return nullptr;
    if (!modelCount) LogMsgA(LOG_TYPE_PERF, "Zones: Zone id #%d has zero models", (int)id);
    size_t nameChars = 0;
    for (unsigned i = 0; i < modelCount; ++i)
        nameChars += StrLen(names[i]) + 1;
    // The zeroing is relied on: refCount starts at 0, and null infos tell ZnLayerModelInfo that a
    // model has not been looked up.
    uint8_t* block = (uint8_t*)ALLOCZERO((unsigned)DefBytes(layerCount, modelCount, nameChars));
    CZoneDef* def = (CZoneDef*)block;
    block += sizeof(CZoneDef);
    def->id = id;
    def->layerCount = layerCount;
    def->modelCount = modelCount;
    def->layers = (Layer*)block;
    block += layerCount * sizeof(Layer);
    // From here the cursor must pass the same arrays and sizes that DefBytes adds up, or the names
    // run past the block.
    auto* modelNames = (const char16_t**)block;
    block += modelCount * sizeof(void*);
    auto* infos = (ModelInfo**)block;
    block += modelCount * sizeof(void*);
    auto* modelThresholds = (float*)block;
    block += modelCount * sizeof(float);
    auto* modelFlags = (uint32_t*)block;
    block += modelCount * sizeof(uint32_t);
    auto* fades = (float*)block;
    block += modelCount * sizeof(float);
    auto* chars = (char16_t*)block;
    for (unsigned i = 0; i < modelCount; ++i) {
        unsigned length = StrLen(names[i]) + 1;
        MemCopy(chars, names[i], length * sizeof(char16_t));
        modelNames[i] = chars;
        chars += length;
    }
    if (modelCount) {
        MemCopy(modelThresholds, thresholds, modelCount * sizeof(float));
        MemCopy(modelFlags, flags, modelCount * sizeof(uint32_t));
    }
    // Layers own no arrays, only slices of the shared ones. With 2 and 3 models, the first layer
    // gets entries 0 to 1 and the second 2 to 4.
    unsigned first = 0;
    for (unsigned i = 0; i < layerCount; ++i) {
        const LayerValues& values = layers[i];
        Layer& layer = def->layers[i];
        layer.level = ZnLayerLevel(values.spacing);
        layer.viewClass = values.viewClass;
        layer.viewDistance = ZnLayerViewDistance(zones->detailScale, layer.level, values.viewClass);
        layer.spacing = values.spacing;
        layer.clearance = values.clearance;
        layer.density = values.density;
        layer.scale = values.scale;
        layer.pattern = values.pattern;
        layer.modelCount = values.modelCount;
        layer.thresholds = modelThresholds + first;
        layer.flags = modelFlags + first;
        layer.names = modelNames + first;
        layer.infos = infos + first;
        layer.fadeDistances = fades + first;
        first += values.modelCount;
    }
    ASSERT(first == modelCount);
    while (id >= table->defs.Count())
        table->defs.Add(nullptr);
    table->defs[id] = def;
    return def;
}

void ZnDefAddRef(CZoneDef* def) {
    ++def->refCount;
}

void ZnDefRelease(CZoneDef* def) {
    ASSERT(def->refCount);
    --def->refCount;
}

// Freeing the one block takes layers and names with it. Props point at layers, so whoever places
// them must hold a reference for as long as they exist.
void ZnDefPurge(ZoneDefTable* table) {
    ASSERT_TEXT(table->defs.Count(), "m_defArray.Count()");
    for (unsigned id = 1; id < table->defs.Count(); ++id) {
        CZoneDef* def = table->defs[id];
        if (!def || def->refCount) continue;
        FREE(def);
        table->defs[id] = nullptr;
        table->freeIds.Add(id);
        ++table->freedCount;
    }
}

void ZnModelTableInit(ZoneModelTable* table) {
    table->clusterFiles.SetSlotCount(64);
    table->infos.SetSlotCount(64);
}

template <typename T> static void FreeNamed(THashTable<T>& hash) {
    while (T* node = hash.Head()) {
        hash.Remove(node);
        MemFree(node->name);
        delete node;
    }
}

void ZnModelTableDestroy(ZoneModelTable* table) {
    FreeNamed(table->clusterFiles);
    FreeNamed(table->infos);
}

// Odd codes double the width first: 0 gives 8 x 8, 1 gives 16 x 8, 2 gives 16 x 16 and 15 gives
// 2048 x 1024.
void ZnAtlasSize(unsigned code, unsigned* width, unsigned* height) {
    ASSERT(code < 16);
    *width = 8u << ((code + 1) / 2);
    *height = 8u << (code / 2);
}

void ZnRegisterClusterFiles(ZoneModelTable* table, unsigned count, const char16_t* const* names, const uint8_t* codes) {
    // Replaces the previous set, so ClusterFile pointers found earlier dangle from here on.
    FreeNamed(table->clusterFiles);
    unsigned order = 0;
    for (unsigned i = 0; i < count; ++i) {
        // The first entry of a repeated name wins, and order counts distinct names from 1.
        if (table->clusterFiles.FindString(names[i])) continue;
        ClusterFile* file = new ClusterFile{++order, StrDup(names[i]), 0, 0, {}};
        ZnAtlasSize(codes[i], &file->width, &file->height);
        table->clusterFiles.Add(file, StrHashI(names[i]));
    }
}

const ClusterFile* ZnFindClusterFile(const ZoneModelTable* table, const char16_t* name) {
    return table->clusterFiles.FindString(name);
}

float ZnModelFadeDistance(float height, float radius) {
    float extent = height > 2 * radius ? height : 2 * radius;
    // The factor is about 6.79: height 1000 with radius 200 gives about 6788, while extents below
    // about 442 or above about 2357 meet the limits.
    float fade = extent * 5.2083335f / 0.767327f;
    if (fade < ZONE_FADE_MIN) fade = ZONE_FADE_MIN;
    return fade >= ZONE_FADE_MAX ? ZONE_FADE_MAX : fade;
}

// Bounding cylinder records: {kind, radius, height, reserved}.
static void ReadShapes(ModelInfo* info, HFile file) {
    TArray<ModelFileRecord> shapes;
    uint32_t classFlags = 0;
    ModelFileReadCollisionInfo(file, nullptr, &classFlags, nullptr, &shapes);
    info->seeThroughExempt = (classFlags & MODEL_CLASS_SEE_THROUGH_EXEMPT) != 0;
    for (const ModelFileRecord& shape : std::span(shapes.Ptr(), shapes.Count())) {
        float radius = std::bit_cast<float>(shape.words[1]);
        float height = std::bit_cast<float>(shape.words[2]);
        // Damaged values keep the defaults rather than reach the fading.
        if (!std::isfinite(radius) || !std::isfinite(height)) continue;
        // Kind 1 sets radius and height outright. Kind 0 fills the height only while it is 0, but
        // it alone sets the fade distance.
        if (shape.words[0] == 1) {
            info->radius = radius;
            info->height = height;
        } else if (shape.words[0] == 0) {
            if (info->height == 0) info->height = height;
            info->fadeDistance = ZnModelFadeDistance(height, radius);
        }
    }
}

const ModelInfo* ZnGetModelInfo(ZoneModelTable* table, const char16_t* name) {
    if (const ModelInfo* info = table->infos.FindString(name)) return info;
    // The entry is stored before the file is tried, so a model without one keeps height 0 and the
    // minimum fade and is not opened again on later calls.
    ModelInfo* info = new ModelInfo{0, StrDup(name), 0, ZONE_FADE_MIN, false, {}};
    table->infos.Add(info, StrHashI(name));
    if (HFile file = ModelFileOpenCollision(name, nullptr)) {
        ReadShapes(info, file);
        HandleClose(file);
    }
    return info;
}

const ModelInfo* ZnLayerModelInfo(CZones* zones, const Layer* layer, unsigned model) {
    if (!layer->infos[model]) {
        layer->infos[model] = (ModelInfo*)ZnGetModelInfo(&zones->models, layer->names[model]);
        // FadeStart reads the layer's copy, which is 0 until this has run.
        layer->fadeDistances[model] = layer->infos[model]->fadeDistance;
    }
    return layer->infos[model];
}
