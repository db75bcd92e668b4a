// Map overlays: their records and handles, their ground geometry (refreshed when moved, changed or when the camera
// moved the terrain's triangulation) and their layer animation.
#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapOverlay.h"

namespace {

// Keeps overlays in a list on the current map's manager and turns each visible one into a graphics
// model that lies on the ground or on a prop. Setters store values and mostly just raise
// OVERLAY_DIRTY. MapOverlayGetModels, meant to run once per time step, rebuilds geometry where
// needed, sets the texture transforms and colour for the current time, and lists the models. A new
// overlay is not dirty, so it yields no model until a setter marks it or the camera moves.
constexpr uint32_t OVERLAY_KEY = HandleKey("ovrl");
constexpr float TWO_PI = 6.2831855f;
// By index: 0 to 2 are the depth, time offset and rate of the alpha pulse, 3 to 5 the same for the
// scale pulse, and 6 is the rotation speed in radians per time unit. The defaults pass
// ValidateParams.
constexpr float DEFAULT_PARAMS[MAP_OVERLAY_PARAMS] = {0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f};
// A scale pulse of full depth would grow without bound at its trough.
constexpr float MAX_SCALE_DEPTH = 0.99f;

enum : uint32_t {
    OVERLAY_CIRCLE = 0x1,
    OVERLAY_DIRTY = 0x2,
    OVERLAY_HIDDEN = 0x4,
};

// The texture handle is the layer's own duplicate. The struct has no destructor, so ~MapOverlay
// and MapOverlaySetLayerTexture have to release it.
struct MapOverlayLayer {
    HGrTexture texture;
    uint32_t flags;
    float params[MAP_OVERLAY_PARAMS];
};

template <typename H> void Release(H* handle) {
    if (*handle) HandleClose(*handle);
    *handle = nullptr;
}

} // namespace

struct MapOverlay final : HandleObject {
    ~MapOverlay() override;

    uint32_t checksum = 0;
    uint32_t colour = 0xffffffff;
    float direction[2] = {};
    uint32_t flags = 0;
    HGrGeoset geoset = nullptr;
    TArray<MapOverlayLayer> m_layerArray;
    HGrMaterial material = nullptr;
    HGrModel model = nullptr;
    MapPosition position = {};
    float radius = 0;
    float rect[4] = {};
    float uScale = 0, vScale = 0;
    float textureScale = 1;
    MapOverlayManager* manager = nullptr;
    MapOverlay* prev = nullptr;
    MapOverlay* next = nullptr;
};

namespace {

// The static_cast rests on OVERLAY_KEY, the same key that Create registers the object under.
MapOverlay* Resolve(HMapOverlay handle) {
    auto* overlay = static_cast<MapOverlay*>(HandleGetObject(handle, OVERLAY_KEY));
    ASSERT(overlay);
    return overlay;
}

// A size that is not a number, or below 1 (empty and reversed rectangles too), is 1.
float AtLeastOne(float size) {
    return size >= 1 ? size : 1;
}

float Finite(float value) {
    return std::isfinite(value) ? value : 0;
}

// Corners that are not finite become 0 first, then the far corner is moved so that each side is at
// least 1: x0 = 10 with x1 = 5 gives x1 = 11. For the rectangle 0, 0, 3, 4 the radius is 2.5,
// uScale 1/3 and vScale -1/4; the minus sign flips the texture vertically.
void SetRectShape(MapOverlay* o, float x0, float y0, float x1, float y1) {
    x0 = Finite(x0), y0 = Finite(y0), x1 = Finite(x1), y1 = Finite(y1);
    x1 = x0 + AtLeastOne(x1 - x0);
    y1 = y0 + AtLeastOne(y1 - y0);
    o->rect[0] = x0, o->rect[1] = y0, o->rect[2] = x1, o->rect[3] = y1;
    float w = x1 - x0, h = y1 - y0;
    o->radius = 0.5f * std::sqrt(w * w + h * h);
    o->uScale = 1 / w;
    o->vScale = -1 / h;
}

// The square around the circle serves as its rectangle, so the texture spans the diameter: 0.5 / r
// is 1 / (2r). Unlike for a rectangle, v is not flipped.
void SetCircleShape(MapOverlay* o, float radius) {
    float r = AtLeastOne(radius);
    o->rect[0] = o->rect[1] = -r;
    o->rect[2] = o->rect[3] = r;
    o->radius = r;
    o->uScale = o->vScale = 0.5f / r;
}

void BuildMaterial(MapOverlay* o) {
    unsigned count = o->m_layerArray.Count();
    TArray<HGrTexture> textures;
    TArray<uint32_t> ops, opFlags;
    TArray<int32_t> arrays, transforms;
    for (unsigned i = 0; i < count; ++i) {
        const MapOverlayLayer& layer = o->m_layerArray[i];
        textures.Add(layer.texture);
        ops.Add(layer.flags & MAP_OVERLAY_LAYER_OP8 ? 15 : 7);
        opFlags.Add(layer.flags & MAP_OVERLAY_LAYER_ALT_OP ? 0x99a : 0x980);
        arrays.Add(-1);
        // Layer i uses texture transform i, the index under which AnimateLayers sets its matrix.
        transforms.Add((int32_t)i);
    }
    o->material =
        GrMaterialCreate(count, textures.Ptr(), ops.Ptr(), opFlags.Ptr(), arrays.Ptr(), transforms.Ptr(), 64, 4);
    textures.Free(), ops.Free(), opFlags.Free(), arrays.Free(), transforms.Free();
}

void SetLayers(MapOverlay* o, unsigned count, const HGrTexture* textures, const uint32_t* flags) {
    for (unsigned i = 0; i < count; ++i) {
        MapOverlayLayer layer;
        // Duplicating leaves the caller's handle with the caller. Null flags mean 0 for each
        // layer, so nothing animates.
        layer.texture = (HGrTexture)HandleDuplicate(textures[i]);
        layer.flags = flags ? flags[i] : 0;
        for (unsigned p = 0; p < MAP_OVERLAY_PARAMS; ++p)
            layer.params[p] = DEFAULT_PARAMS[p];
        o->m_layerArray.Add(layer);
    }
    BuildMaterial(o);
}

// The comparisons are written so that a depth or rate that is not a number fails. Layers that
// pulse have to agree on depth, offset and rate, because the pulse acts on the colour of the whole
// model and not on one layer.
bool ValidateParams(const MapOverlay* o) {
    const float* pulse = nullptr;
    for (unsigned i = 0; i < o->m_layerArray.Count(); ++i) {
        const MapOverlayLayer& layer = o->m_layerArray[i];
        const float* p = layer.params;
        if (layer.flags & MAP_OVERLAY_LAYER_PULSE) {
            if (!(p[0] > 0 && p[0] <= 1 && p[2] >= 0)) return false;
            if (pulse && (pulse[0] != p[0] || pulse[1] != p[1] || pulse[2] != p[2])) return false;
            pulse = p;
        }
        if (layer.flags & MAP_OVERLAY_LAYER_SCALE && !(p[3] > 0 && p[3] <= 1 && p[5] >= 0)) return false;
    }
    return true;
}

HMapOverlay Create(MapOverlay* o, unsigned layerCount, const HGrTexture* textures, const uint32_t* layerFlags) {
    SetLayers(o, layerCount, textures, layerFlags);
    MapOverlayManager* manager = &MapGetCurrent()->overlays;
    o->manager = manager;
    // Appends at the tail; with an empty list the head is set instead of a next pointer. The
    // stored manager is what the destructor needs to unlink the overlay.
    o->prev = manager->tail;
    (manager->tail ? manager->tail->next : manager->head) = o;
    manager->tail = o;
    return (HMapOverlay)HandleCreate(o, "HMapOverlay", OVERLAY_KEY, nullptr, nullptr);
}

// Without a model nothing is lost, since BuildGeometry passes the stored colour to the next one it
// creates.
void SetModelColour(MapOverlay* o, uint32_t colour) {
    if (o->model) GrModelSetSubmodelColor(o->model, 0, &colour);
}

// The query for the surface updates the geoset and checksum and reports whether anything changed;
// if not, the present model stays in use. A change that leaves no geoset drops the model, and
// MapOverlayGetModels then skips the overlay.
void BuildGeometry(MapOverlay* o) {
    const MapModules& modules = MapModulesGet();
    unsigned changed = 0;
    float x = o->position.x, y = o->position.y;
    // Any plane but 0 belongs to a prop, whose collision geometry is queried by position and
    // radius alone. A rectangle's corners and direction are not used there.
    if (o->position.plane != 0) {
        unsigned prop, layer;
        HModel model =
            modules.path->PathGetProp(o->position.plane, &prop, &layer) ? modules.props->PrGetModel(prop) : nullptr;
        if (!model) return;
        float altitude = 0;
        MapQueryAltitude(o->position, o->radius, &altitude, nullptr);
        bool modelChanged = false;
        ModelGetCollisionGeoset(model, {x, y, altitude}, layer + 1, o->radius, &o->geoset, &o->checksum, &modelChanged);
        changed = modelChanged;
        // The model handle is needed for the query only and is closed here, on the one path where
        // it is not null.
        HandleClose(model);
    } else if (o->flags & OVERLAY_CIRCLE) {
        modules.terrain->TrnQueryGeoCircle(x, y, o->radius, &o->geoset, &o->checksum, &changed);
    } else {
        // The corners are offsets from the position, not world coordinates. Direction (0, 1)
        // leaves the rectangle unturned, and the length of the direction scales it.
        float dx = o->direction[0], dy = o->direction[1];
        const float local[4][2] = {
            {o->rect[0], o->rect[1]}, {o->rect[0], o->rect[3]}, {o->rect[2], o->rect[3]}, {o->rect[2], o->rect[1]}};
        float corners[4][2];
        for (unsigned i = 0; i < 4; ++i) {
            float u = local[i][0], v = local[i][1];
            corners[i][0] = x + u * dy - v * dx;
            corners[i][1] = y + u * dx + v * dy;
        }
        modules.terrain->TrnQueryGeoQuad(corners, &o->geoset, &o->checksum, &changed);
    }
    if (!changed) return;
    Release(&o->model);
    if (!o->geoset) return;
    o->model = GrModelCreate(1, &o->geoset, &o->material, nullptr, &o->colour);
    // Half a unit up, against z fighting with the ground.
    GrTransformPush(GR_TRANSFORM_WORLD);
    // The push before this line and the pop below keep the caller's world transform; identity
    // makes the small lift the only offset the model gets.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, -0.5f});
    GrModelSetTransform(o->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void AnimateLayers(MapOverlay* o, float t) {
    for (unsigned i = 0; i < o->m_layerArray.Count(); ++i) {
        const MapOverlayLayer& layer = o->m_layerArray[i];
        const float* p = layer.params;
        if (layer.flags & MAP_OVERLAY_LAYER_PULSE) {
            // The depth swings between 0 and p[0]. With the defaults and alpha 255, time 0 gives
            // depth 0.5 and alpha 127.5, rounded to 128, and time 1 gives depth 0 and alpha 255.
            // The result goes to the model while o->colour keeps the base value, so the pulses do
            // not add up.
            float depth = (std::cos(TWO_PI * p[2] * (t + p[1])) + 1) * p[0] * 0.5f;
            float alpha = std::round((float)(o->colour >> 24) * (1 - depth));
            SetModelColour(o, (o->colour & 0xffffff) | (uint32_t)alpha << 24);
        }
        float e = o->direction[0], f = o->direction[1];
        // Rotation replaces the overlay's direction for this layer instead of adding to it. The
        // default speed, a quarter of pi, makes a full turn in 8 time units.
        if (layer.flags & MAP_OVERLAY_LAYER_ROTATE) e = std::cos(t * p[6]), f = std::sin(t * p[6]);
        float sx = o->textureScale * o->uScale, sy = o->textureScale * o->vScale;
        if (layer.flags & MAP_OVERLAY_LAYER_SCALE) {
            float depth = p[3] < MAX_SCALE_DEPTH ? p[3] : MAX_SCALE_DEPTH;
            // The factor runs from 1 to 1 / (1 - depth): about 1.11 for the default depth 0.1, and
            // 100 at the cap of 0.99. It multiplies the texture coordinates, so a larger factor
            // shows a smaller picture.
            float pulse = 2 / (2 - (std::cos(TWO_PI * p[5] * (p[4] + t)) + 1) * depth);
            sx *= pulse, sy *= pulse;
        }
        float mx = o->position.x + (o->rect[0] + o->rect[2]) / 2, my = o->position.y + (o->rect[1] + o->rect[3]) / 2;
        // uv = S R (p - m) + (0.5, 0.5): the footprint's centre at the texture's.
        const float rows[3][4] = {{sx * f, -sx * e, 0, 0.5f - sx * (f * mx - e * my)},
                                  {sy * e, sy * f, 0, 0.5f - sy * (e * mx + f * my)},
                                  {0, 0, 1, 0}};
        GrMatrix matrix;
        GrMatrixSetRows(&matrix, rows);
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformLoadMatrix(GR_TRANSFORM_TEXTURE, matrix);
        GrModelSetLocalTransform(o->model, i);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
}

} // namespace

// Unlinks through the neighbours, or through the manager's head and tail at the ends of the list,
// so the manager has to outlive its overlays. The layer textures are released one by one before
// the array is freed.
MapOverlay::~MapOverlay() {
    ::Release(&model);
    ::Release(&geoset);
    ::Release(&material);
    for (unsigned i = 0; i < m_layerArray.Count(); ++i)
        ::Release(&m_layerArray[i].texture);
    m_layerArray.Free();
    (prev ? prev->next : manager->head) = next;
    (next ? next->prev : manager->tail) = prev;
}

HMapOverlay MapOverlayCreateRect(float x0, float y0, float x1, float y1, unsigned layerCount,
                                 const HGrTexture* textures, const uint32_t* layerFlags) {
    auto* o = new (__FILE__, __LINE__) MapOverlay;
    SetRectShape(o, x0, y0, x1, y1);
    return Create(o, layerCount, textures, layerFlags);
}

HMapOverlay MapOverlayCreateCircle(float radius, unsigned layerCount, const HGrTexture* textures,
                                   const uint32_t* layerFlags) {
    auto* o = new (__FILE__, __LINE__) MapOverlay;
    SetCircleShape(o, radius);
    o->flags = OVERLAY_CIRCLE;
    return Create(o, layerCount, textures, layerFlags);
}

// The caller gets a duplicate and has to close it.
HGrTexture MapOverlayGetLayer(HMapOverlay handle, unsigned index) {
    MapOverlay* o = Resolve(handle);
    ASSERT_TEXT(index < o->m_layerArray.Count(), "index < m_count");
    return (HGrTexture)HandleDuplicate(o->m_layerArray[index].texture);
}

void MapOverlayHide(HMapOverlay handle) {
    Resolve(handle)->flags |= OVERLAY_HIDDEN;
}

void MapOverlayShow(HMapOverlay handle) {
    Resolve(handle)->flags &= ~OVERLAY_HIDDEN;
}

void MapOverlaySetColor(HMapOverlay handle, uint32_t colour) {
    MapOverlay* o = Resolve(handle);
    if (o->colour == colour) return;
    o->colour = colour;
    SetModelColour(o, colour);
}

// Only the low 8 bits count, so 256 acts as 0. Alpha 0 makes MapOverlayGetModels skip the overlay
// altogether.
void MapOverlaySetAlpha(HMapOverlay handle, unsigned alpha) {
    MapOverlay* o = Resolve(handle);
    MapOverlaySetColor(handle, (o->colour & 0xffffff) | (alpha & 0xff) << 24);
}

void MapOverlaySetParams(HMapOverlay handle, unsigned count, const MapOverlayParam* params) {
    MapOverlay* o = Resolve(handle);
    for (const MapOverlayParam* ptr = params; ptr < params + count; ++ptr) {
        ASSERT_TEXT(ptr->layerIndex < o->m_layerArray.Count(), "ptr->layerIndex < m_layerArray.Count()");
        ASSERT(ptr->param < MAP_OVERLAY_PARAMS);
        o->m_layerArray[ptr->layerIndex].params[ptr->param] = ptr->value;
    }
    // The check runs once after all values are stored, so their order within a call does not
    // matter. Layers that share a pulse have to be changed in the same call, or they would
    // disagree here.
    ASSERT_TEXT(ValidateParams(o), "validated");
}

void MapOverlaySetRect(HMapOverlay handle, const MapPosition& position, const float direction[2]) {
    MapOverlay* o = Resolve(handle);
    // An unchanged placement returns early, so a caller may repeat it each frame without causing a
    // new geometry query.
    if (position.x == o->position.x && position.y == o->position.y && position.plane == o->position.plane &&
        direction[0] == o->direction[0] && direction[1] == o->direction[1])
        return;
    o->position = position;
    o->direction[0] = direction[0], o->direction[1] = direction[1];
    o->flags |= OVERLAY_DIRTY;
}

void MapOverlaySetScale(HMapOverlay handle, float scale) {
    MapOverlay* o = Resolve(handle);
    ASSERT(scale <= 1.0f);
    // Stored as the inverse because it multiplies texture coordinates: scale 0.5 stores 2, which
    // draws the picture at half size. The footprint stays as it is.
    o->textureScale = 1 / scale;
    o->flags |= OVERLAY_DIRTY;
}

// Replaces the footprint itself, not just the texture mapping, and turns a circle into a
// rectangle.
void MapOverlaySetUvRect(HMapOverlay handle, float x0, float y0, float x1, float y1) {
    MapOverlay* o = Resolve(handle);
    SetRectShape(o, x0, y0, x1, y1);
    o->flags = (o->flags & ~OVERLAY_CIRCLE) | OVERLAY_DIRTY;
}

void MapOverlaySetRadius(HMapOverlay handle, float radius) {
    MapOverlay* o = Resolve(handle);
    SetCircleShape(o, radius);
    o->flags |= OVERLAY_CIRCLE | OVERLAY_DIRTY;
}

void MapOverlaySetLayerTexture(HMapOverlay handle, unsigned index, HGrTexture texture) {
    MapOverlay* o = Resolve(handle);
    ASSERT_TEXT(index < o->m_layerArray.Count(), "layerIndex < m_layerArray.Count()");
    Release(&o->m_layerArray[index].texture);
    // The material was built from the old texture, so it is made anew. A live model takes the new
    // material directly and keeps its geometry.
    Release(&o->material);
    o->m_layerArray[index].texture = (HGrTexture)HandleDuplicate(texture);
    BuildMaterial(o);
    if (o->model) GrModelSetMaterial(o->model, o->material);
    o->flags |= OVERLAY_DIRTY;
}

void MapOverlayManagerFree(MapOverlayManager* manager) {
    // Overlays point back to their manager and unlink through it when destroyed, so all of them
    // have to be gone first.
    ASSERT_TEXT(!manager->head, "!m_list.Head()");
}

void MapOverlayGetModels(MapOverlayManager* manager, float seconds, TArray<HGrModel>* models) {
    // Time restarts at 0 while the list is empty, so the first overlay after a gap begins its
    // animation near phase 0.
    manager->time = manager->head ? manager->time + seconds : 0;
    for (MapOverlay* o = manager->head; o; o = o->next) {
        // The test uses the base alpha, not the pulsed one. A skipped overlay keeps its dirty
        // flag, so a change made while it is hidden is built once it shows again.
        if ((o->flags & OVERLAY_HIDDEN) || !(o->colour >> 24)) continue;
        if ((o->flags & OVERLAY_DIRTY) || manager->cameraMoved) {
            o->flags &= ~OVERLAY_DIRTY;
            BuildGeometry(o);
        }
        if (!o->model) continue;
        AnimateLayers(o, (float)manager->time);
        // The list receives the overlay's own handle, not a duplicate; a later rebuild or the
        // destructor closes it.
        models->Add(o->model);
    }
    manager->cameraMoved = 0;
}

#ifdef VANDREL_TEST_HOOKS
void MapOverlayGetShapeForTest(HMapOverlay handle, float* radius, MapPosition* position, uint32_t* colour) {
    const MapOverlay* o = Resolve(handle);
    *radius = o->radius;
    *position = o->position;
    *colour = o->colour;
}

void MapOverlayGetRectForTest(HMapOverlay handle, float rect[4]) {
    const MapOverlay* o = Resolve(handle);
    for (unsigned i = 0; i < 4; ++i)
        rect[i] = o->rect[i];
}

bool MapOverlayGetLayerForTest(HMapOverlay handle, unsigned index, uint32_t* flags, float params[MAP_OVERLAY_PARAMS]) {
    const MapOverlay* o = Resolve(handle);
    // An index past the end returns false and leaves the outputs untouched, where
    // MapOverlayGetLayer would assert.
    if (index >= o->m_layerArray.Count()) return false;
    *flags = o->m_layerArray[index].flags;
    for (unsigned i = 0; i < MAP_OVERLAY_PARAMS; ++i)
        params[i] = o->m_layerArray[index].params[i];
    return true;
}
#endif
