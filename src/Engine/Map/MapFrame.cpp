// The map's frame: the per-frame update of every module in a fixed order, the collection of render models with
// the sky pass and the occluders, the water reflection, a whole view through post-processing, and the path
// overlay.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelMaterial.h"
#include "Engine/Services/PostProc/PostProc.h"

// The greatest distance from the target at which the sound listener is placed, unless the map
// keeps the listener at the eye.
constexpr float MAP_LISTENER_RANGE = 360;
// Below this length ViewDirection gives no direction, which also keeps it from dividing by zero.
constexpr float MAP_MIN_VIEW_LENGTH = 0.001f;
constexpr unsigned MAP_SKY_LIGHT_MODE = 2;
// At this reflection preference the environment's flags no longer limit what is mirrored.
constexpr unsigned MAP_REFLECT_ALL = 3;
// Red 15 of 31 in RGB565 (15 << 11), the same value the averaging branch of ScaleGrid gives a
// fully walkable pixel.
constexpr uint16_t MAP_OVERLAY_RED = 0x7800;
static const Vec3 s_reflectUp = {0, 0, -1};

static Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The comparison is exact, with no tolerance: the smallest change of one coordinate counts as a
// camera move.
static bool Same(const Vec3& a, const Vec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

static float Length(const Vec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The unit direction from eye to target. A camera on its target keeps the last one and answers false: the props
// cannot tell what lies between the two.
static bool ViewDirection(const Vec3& eye, const Vec3& target, Vec3* dir) {
    Vec3 d = Sub(target, eye);
    float length = Length(d);
    // Returning before the write is what keeps the last direction. MapUpdate relies on it by
    // passing the map's own viewDir; a caller with an uninitialised vector must test the result.
    if (length < MAP_MIN_VIEW_LENGTH) return false;
    *dir = {d.x / length, d.y / length, d.z / length};
    return true;
}

// The modules' part of one update at a camera; the map's own camera is recorded by MapUpdate alone.
static void UpdateModules(CMap* map, const MapModules& modules, float seconds, const Vec3& eye, const Vec3& target,
                          const Vec3& dir, bool fade) {
    // The environment goes first because its water level, light and prop range are read further
    // down for the other modules.
    modules.env->EnvUpdate(seconds, target, dir);
    float waterHeight = modules.water->WaterGetHeight();
    modules.shore->ShrUpdate(seconds, waterHeight, eye);
    bool visChanged, waterVisible;
    // The visibility gets the water's height relative to the environment's level: height 12 with
    // level 10 passes 2. Its water answer sets the flag that the reflection, the shore and the sky
    // pass test later in the frame.
    MapVisUpdate(eye.x, eye.y, eye.z, waterHeight - modules.env->EnvGetWaterLevel(), &visChanged, &waterVisible);
    if (waterVisible)
        map->renderFlags |= MAP_RENDER_WATER;
    else
        map->renderFlags &= ~MAP_RENDER_WATER;
    // Without an earlier update at this camera, everything is made visible. It comes after
    // MapVisUpdate so that it has the last word.
    if (!(map->stateFlags & MAP_STATE_UPDATED)) MapVisSetAllVisible();
    // The device is reset once and then not again while the flag stays set.
    if (!(map->stateFlags & MAP_STATE_DEVICE_RESET)) {
        GrDeviceReset(nullptr);
        map->stateFlags |= MAP_STATE_DEVICE_RESET;
    }
    MapLight light;
    Vec3 lightDir;
    modules.env->EnvGetLight(&light, &lightDir);
    // Terrain and shore receive the same light in different argument orders: the terrain takes the
    // main colour first and the direction last, the shore takes the direction first and the dual
    // colour before the main one.
    modules.terrain->TrnSetLight(light.color, light.intensity, light.dualColor, light.dualIntensity, lightDir);
    modules.shore->ShrSetLight(lightDir, light.dualColor, light.dualIntensity, light.color, light.intensity);
    bool settled = (map->stateFlags & MAP_STATE_UPDATED) && visChanged;
    modules.terrain->TrnUpdate(eye, target, !settled);
    modules.props->PrUpdate(eye, target, modules.env->EnvGetPropRange(), fade);
    modules.zones->ZnUpdate(eye, target);
}

void MapUpdate(float seconds, const Vec3& eye, const Vec3& target, const Vec3& up, Vec3* dir) {
    CMap* map = MapGetCurrent();
    const MapModules& modules = MapModulesGet();
    // The count is passed to the props and zones when models are gathered.
    ++map->frame;
    if (map->sound) MapSoundUpdate(map->sound, target);
    bool apart = ViewDirection(eye, target, &map->viewDir);
    *dir = map->viewDir;
    // Runs before MAP_STATE_UPDATED is set below, so that the first update can still tell that
    // none came before it.
    UpdateModules(map, modules, seconds, eye, target, *dir, apart);
    Vec3 d = Sub(target, eye);
    float length = Length(d);
    Vec3 listener = eye;
    // A distant camera's listener is moved along the view line to 360 from the target. With the
    // eye at x = 0 and the target at x = 1000, the scale is 0.36 and the listener stands at x =
    // 640.
    if (!map->listenerAtEye && length > MAP_LISTENER_RANGE) {
        float scale = MAP_LISTENER_RANGE / length;
        listener = {target.x - d.x * scale, target.y - d.y * scale, target.z - d.z * scale};
    }
    SndSetListener(&listener.x, &dir->x);
    SndUpdate();
    // Compared before the stored camera is overwritten. The flag is only raised here, not lowered
    // when the camera rests.
    if (!Same(eye, map->eye) || !Same(target, map->target) || !Same(up, map->up)) {
        map->overlays.cameraMoved = 1;
        map->eye = eye;
        map->target = target;
        map->up = up;
    }
    map->stateFlags |= MAP_STATE_UPDATED;
    if (MapGetPref(MAP_PREF_DEBUG_VIS) == 1) MapVisDebugUpdate(map);
}

// Replaces the current view transform, so each caller pushes it first and pops it afterwards.
static void LoadView(const Vec3& eye, const Vec3& target, const Vec3& up) {
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
}

// The camera is a parameter because the reflection tests from the mirrored eye. Callers run this
// before assigning frustums to their world models.
static void TestOccluders(CMap* map, const Vec3& camera) {
    if (!map->occluders) return;
    TArray<Vec3> points;
    points.SetGrowthStep(21);
    unsigned count = OccGetTestPoints(map->occluders, camera, &points);
    GrFrustumSetOccluders(count, points.Ptr());
}

// The sky (and the water in sight) drawn from a camera moved horizontally to the origin, so the sky never comes
// nearer. The water's reflection leaves the water out.
static void SkyPass(CMap* map, const MapModules& modules, const Vec3& eye, const Vec3& target, bool water,
                    TArray<HGrModel>* models) {
    GrTransformPush(GR_TRANSFORM_VIEW);
    // Only x and y are shifted, by the same amount for both points, so the view direction and the
    // height stay. Eye (300, 400, -50) and target (310, 400, -40) become (0, 0, -50) and (10, 0,
    // -40).
    Vec3 skyEye = {0, 0, eye.z};
    Vec3 skyTarget = {target.x - eye.x, target.y - eye.y, target.z};
    LoadView(skyEye, skyTarget, map->up);
    // Marks where this pass begins in the shared list. Models before it already have the world
    // camera's frustum and must not be given the sky's.
    unsigned first = models->Count();
    modules.env->EnvGetSkyModels(eye, target, map->up, models);
    if (water && (map->renderFlags & MAP_RENDER_WATER)) modules.water->WaterGetModels(models);
    unsigned added = models->Count() - first;
    if (added) GrModelsSetFrustum(added, models->Ptr() + first);
    // The mode applies just while the new models get their default light zone, and returns to 0
    // before anything else is lit.
    modules.env->EnvSetLightMode(MAP_SKY_LIGHT_MODE);
    if (added) GrModelsSetDefaultLightZone(added, models->Ptr() + first);
    modules.env->EnvSetLightMode(0);
    // GatherModels depends on the world view being back here, since it assigns the debug lines'
    // frustum afterwards.
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

static void GatherModels(float seconds, bool overlays, TArray<HGrModel>* models, TArray<HGrModel>* extra, bool* clear,
                         uint32_t* clearColor) {
    ASSERT(models);
    // A null clear means the caller wants no clear settings; a caller that passes it must pass the
    // colour too.
    ASSERT_TEXT((!clear || clearColor), "!clear || clearColor");
    CMap* map = MapGetCurrent();
    const MapModules& modules = MapModulesGet();
    bool debug = MapGetPref(MAP_PREF_DEBUG_VIS) == 1;
    modules.props->PrGetModels(false, seconds, map->frame, models, extra);
    modules.zones->ZnGetModels(false, seconds, modules.env->EnvGetZoneRange(), map->frame, models);
    if (overlays && (map->renderFlags & MAP_RENDER_OVERLAYS)) MapOverlayGetModels(&map->overlays, seconds, models);
    modules.terrain->TrnGetModels(false, models);
    if (map->renderFlags & MAP_RENDER_WATER) modules.shore->ShrGetModels(models);
    if (debug) MapVisDebugGetImageModel(models);
    modules.path->PathAddDebugModel(models);
    TestOccluders(map, map->eye);
    // Covers the whole list, including models the caller had put there beforehand. It must come
    // before SkyPass, whose models need a frustum from another camera.
    if (models->Count()) GrModelsSetFrustum(models->Count(), models->Ptr());
    if (extra && extra->Count()) GrModelsSetFrustum(extra->Count(), extra->Ptr());
    SkyPass(map, modules, map->eye, map->target, true, models);
    if (debug) {
        // The grid's lines are drawn from the world's camera, as the models before the sky.
        const unsigned first = models->Count();
        MapVisDebugGetLineModel(models);
        if (models->Count() > first) GrModelsSetFrustum(models->Count() - first, models->Ptr() + first);
    }
    if (!clear) return;
    // Every frame is cleared with the fog colour: a map without a sky dome (the empty default map) would otherwise
    // show what the last frame left.
    *clear = true;
    *clearColor = 0xFF000000 | (modules.env->EnvGetFogColor() & 0xFFFFFF);
}

void MapGetModels(float seconds, TArray<HGrModel>* models, TArray<HGrModel>* extra, bool* clear, uint32_t* clearColor) {
    GatherModels(seconds, true, models, extra, clear, clearColor);
}

// Reflects a point in the horizontal plane at the given height: with height 10, z = 4 becomes 16.
static Vec3 Mirror(const Vec3& point, float height) {
    return {point.x, point.y, 2 * height - point.z};
}

void MapRenderReflection(float seconds, unsigned count, const HGrModel* models) {
    CMap* map = MapGetCurrent();
    const MapModules& modules = MapModulesGet();
    // Leaves before the push, so the view stack stays balanced when there is nothing to reflect.
    if (!(map->renderFlags & MAP_RENDER_WATER) || !modules.env->EnvHasReflection()) return;
    unsigned flags = modules.env->EnvGetReflectFlags();
    GrTransformPush(GR_TRANSFORM_VIEW);
    float height = modules.water->WaterGetHeight();
    Vec3 eye = Mirror(map->eye, height), target = Mirror(map->target, height);
    LoadView(eye, target, s_reflectUp);
    Vec3 dir;
    // The model code now holds the mirrored camera; MapRenderWorld sets it back to the real one
    // right after this function.
    if (ViewDirection(eye, target, &dir)) ModelViewSet(eye, dir);
    // The map's list is borrowed as scratch space, so it must be empty on entry and is emptied at
    // the end. MapRenderView then passes the same list as its scene.
    TArray<HGrModel>& list = map->renderModels;
    ASSERT_TEXT(!list.Count(), "!map->renderModels.Count()");
    unsigned level = MapGetPref(MAP_PREF_REFLECTIONS);
    bool all = level == MAP_REFLECT_ALL;
    // Level 1 allows only terrain, level 2 also the caller's models, props and zones, each if its
    // flag is set, and level 3 takes them all whatever the flags. At level 0 the sky alone
    // remains.
    if (level >= 2) {
        if (count && ((flags & ENV_REFLECT_CALLER) || all)) {
            for (unsigned i = 0; i < count; ++i)
                list.Add(models[i]);
        }
        if ((flags & ENV_REFLECT_PROPS) || all) {
            modules.props->PrGetModels(true, seconds, map->frame, &list, nullptr);
            modules.zones->ZnGetModels(true, seconds, modules.env->EnvGetZoneRange(), map->frame, &list);
        }
    }
    if ((level >= 1 && (flags & ENV_REFLECT_TERRAIN)) || all) modules.terrain->TrnGetModels(true, &list);
    TestOccluders(map, eye);
    if (list.Count()) GrModelsSetFrustum(list.Count(), list.Ptr());
    // Leaves the water out, or the surface would be drawn into its own reflection.
    SkyPass(map, modules, eye, target, false, &list);
    modules.water->WaterRenderReflection(&list);
    list.Trunc(0);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

void MapRenderWorld(float seconds, const HGrModel* reflected, unsigned count, TArray<HGrModel>* scene, bool* clear,
                    uint32_t* clearColor) {
    CMap* map = MapGetCurrent();
    // The reflection goes first: it needs the map's model list empty, and scene may be that very
    // list. Overlays are not gathered here; MapRenderOverlays adds them.
    MapRenderReflection(seconds, count, reflected);
    ModelViewSet(map->eye, map->viewDir);
    GatherModels(seconds, false, scene, nullptr, clear, clearColor);
}

void MapRenderView(const Vec3& eye, const Vec3& target, const Vec3& up, HGrTexture renderTarget) {
    CMap* map = MapGetCurrent();
    ASSERT(!map->renderModels.Count());
    // Taken before MapUpdate records the temporary camera, so that the last call can restore the
    // old one.
    Vec3 savedEye = map->eye, savedTarget = map->target, savedUp = map->up;
    // The camera jumps, so the next update is treated as a first one and makes everything visible.
    // The flag is cleared again before the jump back.
    map->stateFlags &= ~MAP_STATE_UPDATED;
    Vec3 dir;
    MapUpdate(0, eye, target, up, &dir);
    GrTransformPush(GR_TRANSFORM_VIEW);
    LoadView(eye, target, up);
    // Both model settings hold only while the world is gathered and are switched off again before
    // post-processing.
    ModelSuppressImpostors(true);
    ModelForceSyncTextures(true);
    bool clear = false;
    uint32_t color = 0;
    MapRenderWorld(0, nullptr, 0, &map->renderModels, &clear, &color);
    ModelSuppressImpostors(false);
    ModelForceSyncTextures(false);
    if (renderTarget) GrDeviceSetRenderTarget(nullptr, renderTarget, true, nullptr);
    PostProcRender(&map->renderModels, nullptr, clear, &color);
    if (renderTarget) GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    // Must be empty again, because this function and MapRenderReflection both assert it on entry.
    map->renderModels.Trunc(0);
    map->stateFlags &= ~MAP_STATE_UPDATED;
    // Zero seconds pass in either update, but the frame count still rises by two and the sound
    // listener moves there and back.
    MapUpdate(0, savedEye, savedTarget, savedUp, &dir);
}

bool MapRenderOverlays(float seconds, TArray<HGrModel>* scene) {
    CMap* map = MapGetCurrent();
    if (!(map->renderFlags & MAP_RENDER_OVERLAYS)) return false;
    unsigned first = scene->Count();
    MapOverlayGetModels(&map->overlays, seconds, scene);
    unsigned added = scene->Count() - first;
    if (added) GrModelsSetFrustum(added, scene->Ptr() + first);
    // True only if models were really added, not merely because overlays are enabled.
    return added != 0;
}

void MapGetView(Vec3* eye, Vec3* target) {
    CMap* map = MapGetCurrent();
    *eye = map->eye;
    *target = map->target;
}

void MapUpdateView(const Vec3& eye, const Vec3& target, TArray<HGrModel>* gather) {
    CMap* map = MapGetCurrent();
    const MapModules& modules = MapModulesGet();
    if (!gather) {
        // A copy of the map's direction serves as the fallback when eye and target coincide, so
        // the map's own viewDir is not changed. The recorded camera stays too, though the water
        // flag follows this view.
        Vec3 dir = map->viewDir;
        bool apart = ViewDirection(eye, target, &dir);
        UpdateModules(map, modules, 0, eye, target, dir, apart);
        return;
    }
    // The ground cover's lists follow the view point; they must be fresh for the gathering.
    modules.zones->ZnUpdate(eye, target);
    // Occluders and sky still use the camera recorded by MapUpdate, not the eye and target given
    // here.
    MapGetModels(0, gather, nullptr, nullptr, nullptr);
}

void MapSetModelCollect(bool on) {
    MapGetCurrent()->modelCollect = on;
}

bool MapGetModelCollect() {
    // Asks for the map with a null check, so the answer is simply false when there is none.
    CMap* map = MapGet();
    return map && map->modelCollect;
}

// Each destination pixel takes the area-weighted average of the tiles it covers, walkable tiles counting 255.
static void ScaleGrid(const uint8_t* grid, ImgDims source, uint16_t* pixels, ImgDims dest) {
    ASSERT_TEXT(dest.x >= source.x && dest.y >= source.y, "dstDims.x >= srcDims.x && dstDims.y >= srcDims.y");
    ASSERT_TEXT(MathIsPow2(dest.x) && MathIsPow2(dest.y), "MathIsPow2(dstDims.x) && MathIsPow2(dstDims.y)");
    bool same = dest.x == source.x && dest.y == source.y;
    float sx = (float)source.x / (float)dest.x, sy = (float)source.y / (float)dest.y;
    for (unsigned y = 0; y < dest.y; ++y) {
        for (unsigned x = 0; x < dest.x; ++x) {
            uint16_t* pixel = pixels + (size_t)y * dest.x + x;
            // At equal sizes each pixel is exactly one tile, so no averaging is needed.
            if (same) {
                *pixel = grid[(size_t)y * source.x + x] ? MAP_OVERLAY_RED : 0;
                continue;
            }
            // The pixel's rectangle in tile units. With 3 tiles across 4 pixels, sx is 0.75 and
            // pixel 1 spans 0.75 to 1.5: a quarter of tile 0 and half of tile 1.
            float x0 = (float)x * sx, x1 = x0 + sx, y0 = (float)y * sy, y1 = y0 + sy;
            float sum = 0;
            // The bound on source.y keeps rounding in y1 from reading past the last row; the
            // column loop does the same with source.x.
            for (unsigned gy = (unsigned)y0; gy < source.y && (float)gy < y1; ++gy) {
                float h = std::fmin(y1, (float)gy + 1) - std::fmax(y0, (float)gy);
                for (unsigned gx = (unsigned)x0; gx < source.x && (float)gx < x1; ++gx) {
                    float w = std::fmin(x1, (float)gx + 1) - std::fmax(x0, (float)gx);
                    if (grid[(size_t)gy * source.x + gx]) sum += w * h * 255;
                }
            }
            // Dividing by the pixel's area gives 0 to 255, which is then scaled to a red of 0 to
            // 15. If a third of the pixel is walkable, the average is 85 and the red is (85 * 15 +
            // 128) >> 8 = 5.
            unsigned average = (unsigned)(sum / (sx * sy) + 0.5f);
            *pixel = (uint16_t)(((average * 15 + 128) >> 8) << 11);
        }
    }
}

// Rounds up and keeps exact powers: 3 gives 4, 4 gives 4, and 5 gives 8.
static unsigned Pow2Above(unsigned value) {
    unsigned result = 4; // the smallest texture side
    while (result < value)
        result *= 2;
    return result;
}

void MapTogglePathOverlay() {
    CMap* map = MapGetCurrent();
    const MapModules& modules = MapModulesGet();
    // Switching off changes only the display mode; the grid is read and the texture built anew at
    // each switching on.
    if (map->pathOverlay) {
        map->pathOverlay = 0;
    } else {
        unsigned dims[2];
        const uint8_t* grid = modules.path->PathGetTileMap(dims);
        if (grid && dims[0] && dims[1]) {
            ImgDims source = {dims[0], dims[1]};
            unsigned height = Pow2Above(source.y);
            // The width is never less than the height: 20 by 100 tiles give 128 by 128, and 300 by
            // 100 give 512 by 128. Both sides are powers of two no smaller than the grid, as
            // ScaleGrid asserts.
            ImgDims size = {std::max(Pow2Above(source.x), height), height};
            uint8_t** bits = GrImageAlloc(GR_FORMAT_RGB565, size, 1, nullptr);
            ScaleGrid(grid, source, (uint16_t*)bits[0], size);
            // The texture takes over the pixel memory, so it is not freed here. The handle is
            // closed once the terrain has been given the texture.
            HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_RGB565, size, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
            modules.terrain->TrnSetOverlayTexture(texture);
            HandleClose(texture);
        }
        // Set even when no grid was available, so the next call switches off again.
        map->pathOverlay = 1;
    }
    modules.terrain->TrnSetDisplayMode(map->pathOverlay);
}
