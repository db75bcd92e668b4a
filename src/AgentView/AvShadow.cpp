/*
 * Lays a shadow overlay on the map for a model: a shared round blob, or a silhouette rendered into
 * a texture of its own. The mode decides how many textures exist; a shadow holds one by index, and
 * free indices wait in a list per group. AvShadowUpdate fades, moves and redraws one shadow.
 * AvShadowProximityUpdate ranks shadows by distance and queues those that must gain or lose a
 * texture, and AvShadowTransitionUpdate swaps them after their fade. The shared state is
 * s_av->shadows, which AvShadowInit sets up.
 */
#include <algorithm>
#include <cmath>

#include "AgentView/AgentViewLocal.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

namespace IAgentView {

constexpr uint32_t HSHADOW_KEY = HandleKey("shdw");
constexpr unsigned BLOB_SIZE = 64;
constexpr uint32_t OVERLAY_LAYER_FLAGS = MAP_OVERLAY_LAYER_ALT_OP | MAP_OVERLAY_LAYER_OP8;
// The lower limit keeps the sine well above zero for cotE and bounds a shadow's length: at 40
// degrees cotE is about 1.19, so a height of 200 stretches it by about 238.
constexpr float SUN_MIN = 0.69813174f; // 40 degrees
constexpr float SUN_MAX = 1.4835298f;  // 85 degrees
constexpr float LARGE_RADIUS = 150;
constexpr float LARGE_HEIGHT = 200;
constexpr float EXTENT_STEP = 10;
constexpr uint32_t SAMPLES_TO_SHRINK = 500;
constexpr float TRANSITION_RATE = 4; // out or in over a quarter of a second
constexpr float FULL_ALPHA_DISTANCE = 1000;
constexpr unsigned SCRATCH_SIZE = 256;
constexpr float EYE_DISTANCE = 12500;
constexpr float VIEWPORT_MARGIN = 0.01015625f; // 2.6 texels of the scratch target

// Count, width and height by mode. Modes 0 and 1 have no textures, so their shadows are blobs;
// mode 3 has silhouettes for the first nine in SortAround's order.
static const ShadowGroup kModeGroups[SHADOW_MODES] = {
    {0, 0, 0}, {0, 0, 0}, {1, 128, 128}, {9, 128, 128}, {32, 256, 256},
};

// The preference outlives the views: it is recorded before AvInit and kept across sessions.
static uint32_t s_mode = 0;

static Shadows& S() {
    return s_av->shadows;
}

static AvShadow* Resolve(HShadow shadow) {
    AvShadow* s = static_cast<AvShadow*>(HandleGetObject(shadow, HSHADOW_KEY));
    ASSERT(s);
    return s;
}

static bool HasRenderTargets() {
    return GrDeviceExists() && (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & DDI_CAPS_RENDER_TARGETS);
}

static void RemoveFrom(TArray<AvShadow*>* list, AvShadow* s) {
    for (unsigned i = 0; i < list->Count(); ++i) {
        if ((*list)[i] == s) {
            list->DeleteUnordered(i);
            return;
        }
    }
}

// Gives the index back to the list of s->group, so it must run before the group changes. The group
// itself is left for the caller to set. A blob holds no index and is passed over.
static void ReleaseTexture(AvShadow* s) {
    if (s->texture < 0) return;
    Shadows& sh = S();
    ASSERT_TEXT((unsigned)s->group < sh.groupCount, "group < m_freeIndices.Count()");
    ASSERT_TEXT((unsigned)s->texture < sh.m_texture.Count(), "index < m_texture.Count()");
    sh.m_freeIndices[s->group].Add((uint32_t)s->texture);
    s->texture = -1;
}

// Release first: an index still held would be overwritten and lost to the free list. Group -1
// means the blob and leaves texture at its released value, -1.
static void TakeTexture(AvShadow* s, int32_t group) {
    s->group = group;
    if (group < 0) return;
    TArray<uint32_t>& free = S().m_freeIndices[group];
    ASSERT_TEXT(free.Count(), "m_freeIndices[group].Count()");
    s->texture = (int32_t)free[free.Count() - 1];
    free.Trunc(free.Count() - 1);
}

static HGrTexture TextureOf(const AvShadow* s) {
    return s->texture < 0 ? S().blob : S().m_texture[s->texture];
}

// Takes the shadow out of both lists so that no later pass meets a dead pointer. Once s_av is
// gone, the overlay is all that is left to close.
AvShadow::~AvShadow() {
    HandleCloseSafe(overlay);
    if (!s_av) return;
    ReleaseTexture(this);
    RemoveFrom(&S().grouped, this);
    RemoveFrom(&S().s_transitionArray, this);
}

static void CreateRenderResources() {
    Shadows& sh = S();
    if (sh.scratch) return;
    sh.scratch = GrTextureCreateRenderTarget({SCRATCH_SIZE, SCRATCH_SIZE}, true);
    GrDevicePreloadTextures(nullptr, 1, &sh.scratch);
    const uint32_t texOp = GR_TEXOP_LOAD;
    HGrMaterial material = GrMaterialCreate(1, &sh.scratch, &texOp, nullptr, nullptr, nullptr, 0x100, 0);
    // The identity projection divides by depth: at depth 1/1024 (the near plane) this rectangle covers the target.
    constexpr float edge = 1.0f / 1024;
    sh.quad = GrModelCreateQuad(-edge, -edge, edge, edge, edge, 1, material);
    HandleClose(material);
    for (unsigned transform : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION}) {
        GrTransformPush(transform);
        GrTransformLoadIdentity(transform);
    }
    GrModelSetTransform(sh.quad, 0);
    GrModelSetFrustum(sh.quad);
    for (unsigned transform : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
        GrTransformPop(transform, 1);
}

static void FreeRenderResources() {
    Shadows& sh = S();
    HandleCloseSafe(sh.quad);
    HandleCloseSafe(sh.scratch);
    sh.quad = nullptr;
    sh.scratch = nullptr;
}

static void FreeGroups() {
    Shadows& sh = S();
    for (unsigned i = 0; i < sh.m_texture.Count(); ++i)
        HandleCloseSafe(sh.m_texture[i]);
    sh.m_texture.Free();
    for (unsigned g = 0; g < SHADOW_GROUPS_MAX; ++g)
        sh.m_freeIndices[g].Free();
}

static void BuildGroups() {
    Shadows& sh = S();
    unsigned total = 0;
    for (unsigned g = 0; g < sh.groupCount; ++g)
        total += sh.groups[g].count;
    sh.m_texture.SetCount(total);
    unsigned index = 0;
    for (unsigned g = 0; g < sh.groupCount; ++g) {
        const ShadowGroup& group = sh.groups[g];
        // New shadows get blobs until the next proximity pass hands the textures out.
        sh.taken[g] = group.count;
        for (unsigned i = 0; i < group.count; ++i, ++index) {
            sh.m_freeIndices[g].Add(index);
            sh.m_texture[index] = GrTextureCreateRenderTarget({group.width, group.height}, true);
        }
    }
    if (total) GrDevicePreloadTextures(nullptr, total, sh.m_texture.Ptr());
}

static void SetGroupTable(uint32_t mode) {
    Shadows& sh = S();
    const ShadowGroup& table = kModeGroups[mode];
    sh.groupCount = table.count && HasRenderTargets() ? 1 : 0;
    sh.groups[0] = table;
}

// Drops the queued swaps before their textures have moved: the shadows keep the group and texture
// they have.
static void CancelTransitions() {
    TArray<AvShadow*>& transition = S().s_transitionArray;
    for (unsigned i = 0; i < transition.Count(); ++i) {
        AvShadow* s = transition[i];
        s->targetGroup = -1;
        s->m_inProximityTransition = false;
        s->fade = 1;
        s->fadeRate = 0;
    }
    transition.Trunc(0);
}

// The blob: white as the silhouettes are, opaque in its middle and fading to nothing at its rim.
static HGrTexture CreateBlob() {
    uint8_t** bits = GrImageAlloc(GR_FORMAT_ARGB8888, {BLOB_SIZE, BLOB_SIZE}, 1, nullptr);
    for (unsigned y = 0; y < BLOB_SIZE; ++y) {
        for (unsigned x = 0; x < BLOB_SIZE; ++x) {
            const float dx = ((float)x + 0.5f) / BLOB_SIZE * 2 - 1, dy = ((float)y + 0.5f) / BLOB_SIZE * 2 - 1;
            // Opaque while the squared distance from the centre is up to 0.5, about 0.71 of the
            // radius, then falling to 0 at the rim: at 0.75 it is (1 - 0.75) * 2 = 0.5, stored as
            // 127.
            const float alpha = std::fmin(std::fmax((1 - (dx * dx + dy * dy)) * 2, 0.0f), 1.0f);
            WriteLe32(bits[0] + (y * BLOB_SIZE + x) * 4, (uint32_t)(alpha * 255) << 24 | 0xFFFFFF);
        }
    }
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, {BLOB_SIZE, BLOB_SIZE}, 1, 0);
    GrImageFree(bits);
    return texture;
}

void AvShadowInit() {
    Shadows& sh = S();
    MapLight sun = {};
    if (MapIsCreated()) MapGetLight(MAP_LIGHT_GLOBAL, &sun);
    // A missing map or a non-finite angle counts as 0 and ends at the 40 degree limit. The angle
    // is read here alone, so a later change of the sun does not turn the shadows.
    const float e = std::fmin(std::fmax(std::isfinite(sun.angle) ? sun.angle : 0, SUN_MIN), SUN_MAX);
    sh.cosE = std::cos(e);
    sh.sinE = std::sin(e);
    sh.cotE = sh.cosE / sh.sinE;
    // Views run without graphics in the agent engine's own tests.
    if (GrDeviceExists()) sh.blob = CreateBlob();
    SetGroupTable(s_mode);
    if (s_mode >= 2 && GrDeviceExists()) CreateRenderResources();
    BuildGroups();
    sh.initialised = true;
}

void AvShadowShutdown() {
    Shadows& sh = S();
    CancelTransitions();
    FreeRenderResources();
    FreeGroups();
    HandleCloseSafe(sh.blob);
    sh.blob = nullptr;
    sh.grouped.Free();
    sh.s_transitionArray.Free();
    sh.models.Free();
    sh.initialised = false;
}

uint32_t AvShadowGetMode() {
    return s_mode;
}

// Before the views exist the mode is just recorded for AvShadowInit. Later, a change rebuilds the
// textures: shadows go back to blobs and wait for the next proximity pass.
void AvShadowSetMode(uint32_t mode) {
    if (mode >= SHADOW_MODES) ASSERT_SWITCH(mode);
    if (mode == s_mode) return;
    s_mode = mode;
    if (!s_av || !S().initialised) return;
    Shadows& sh = S();
    if (mode < 2 || !GrDeviceExists())
        FreeRenderResources();
    else
        CreateRenderResources();
    if (HasRenderTargets()) {
        // Indices must go back while the old groups and their lists still exist; FreeGroups below
        // empties them.
        for (unsigned i = 0; i < sh.grouped.Count(); ++i) {
            AvShadow* s = sh.grouped[i];
            ReleaseTexture(s);
            s->group = -1;
            s->refresh = true;
            if (s->overlay) MapOverlaySetLayerTexture(s->overlay, 0, sh.blob);
        }
        CancelTransitions();
        FreeGroups();
    }
    SetGroupTable(mode);
    BuildGroups();
}

// The radius is three quarters of the scaled bounds, at most 150: bounds of 80 at scale 1 give 60.
// Without a map no overlay is made, and AvShadowUpdate tries again on later calls.
static void BuildBlob(AvShadow* s, HModel model) {
    float r, upper, lower;
    ModelGetBounds(model, 1, &r, &upper, &lower);
    const float radius = std::fmin(0.75f * ModelGetScale(model) * r, LARGE_RADIUS);
    s->refresh = false;
    if (s->overlay) {
        MapOverlaySetRadius(s->overlay, radius);
    } else if (MapIsCreated()) {
        s->overlay = MapOverlayCreateCircle(radius, 1, &S().blob, &OVERLAY_LAYER_FLAGS);
    }
}

// Extents grow at once and shrink only after many samples, so the overlay is not reshaped every frame.
static void Size(AvShadow* s) {
    TArray<HGrModel>& models = S().models;
    float reach, heights[2];
    GrModelsGetReach(models.Count(), models.Ptr(), s->position.x, s->position.y, &reach, heights);
    const float r = std::fmin(reach, LARGE_RADIUS);
    // Up is towards smaller z, so the height is the shadow's own z less that of the model's top.
    const float h = std::fmin(s->position.z - heights[0], LARGE_HEIGHT);
    if (s->refresh) {
        s->radius = s->height = 0;
        s->refresh = false;
    }
    bool changed = false;
    // The extra 10 spares a reshape for each small move: a reach of 42 against a radius of 40 sets
    // 52, and the radius grows again once the reach passes 52.
    if (r > s->radius) s->radius = r + EXTENT_STEP, changed = true;
    if (h > s->height) s->height = h + EXTENT_STEP, changed = true;
    if (!changed) {
        s->maxRadius = std::fmax(s->maxRadius, r);
        s->maxHeight = std::fmax(s->maxHeight, h);
        // The 500th sample without growth falls through and takes the largest extents seen since
        // the last change, without the extra step.
        if (++s->samples < SAMPLES_TO_SHRINK) return;
        s->radius = s->maxRadius;
        s->height = s->maxHeight;
    }
    s->maxRadius = s->maxHeight = 0;
    s->samples = 0;
    // The shadow falls towards +x, longer by height * cotE: radius 40, height 100 and a 45 degree
    // sun give x from -40 to 140 and y from -40 to 40.
    const float x0 = -s->radius, y0 = -s->radius, x1 = s->radius + s->height * S().cotE, y1 = s->radius;
    if (s->overlay) {
        MapOverlaySetUvRect(s->overlay, x0, y0, x1, y1);
    } else if (x1 > x0 && y1 > y0 && MapIsCreated()) {
        HGrTexture texture = TextureOf(s);
        s->overlay = MapOverlayCreateRect(x0, y0, x1, y1, 1, &texture, &OVERLAY_LAYER_FLAGS);
    }
}

// Fills the one shared list that Size and Render read, so it must run for the same model just
// before them.
static void CollectModels(HModel model, float elapsed) {
    TArray<HGrModel>& models = S().models;
    models.Trunc(0);
    ModelUpdate(model, elapsed, &models, 6);
}

// Nearest first; the player's shadow, keyed 0, before every other.
static void SortAround(const Vec3& viewer) {
    TArray<AvShadow*>& grouped = S().grouped;
    ASSERT_TEXT(grouped.Count() != 0, "count != 0");
    ASSERT(S().s_transitionArray.Count() == 0);
    for (unsigned i = 0; i < grouped.Count(); ++i) {
        AvShadow* s = grouped[i];
        const float dx = s->position.x - viewer.x, dy = s->position.y - viewer.y, dz = s->position.z - viewer.z;
        // The small addition keeps a shadow standing exactly on the viewer behind the player's key
        // of 0.
        s->sortKey = s->player ? 0 : dx * dx + dy * dy + dz * dz + 0.0001f;
    }
    std::sort(grouped.Ptr(), grouped.Term(),
              [](const AvShadow* a, const AvShadow* b) { return a->sortKey < b->sortKey; });
}

static void JoinTransition(AvShadow* s, int32_t target) {
    ASSERT_TEXT(s->m_inProximityTransition == false, "m_inProximityTransition == false");
    s->m_inProximityTransition = true;
    s->targetGroup = target;
    // A shadow faded out by its owner stays out.
    if (!s->hidden) s->fade = 1;
    s->fadeRate = TRANSITION_RATE;
    S().s_transitionArray.Add(s);
}

// Hands each group its share of the sorted shadows; at once, or through a transition.
static void Assign(bool immediate) {
    Shadows& sh = S();
    TArray<AvShadow*>& grouped = sh.grouped;
    unsigned next = 0;
    for (unsigned g = 0; g < sh.groupCount && next < grouped.Count(); ++g) {
        sh.taken[g] = 0;
        // The sorted list is dealt out from the front: with 12 shadows in mode 3 the first nine
        // belong in group 0 and the other three go to the loop below.
        for (unsigned n = 0; n < sh.groups[g].count && next < grouped.Count(); ++n, ++next) {
            AvShadow* s = grouped[next];
            ++sh.taken[g];
            if (s->group == (int32_t)g) continue;
            if (!immediate) {
                JoinTransition(s, (int32_t)g);
                continue;
            }
            ReleaseTexture(s);
            if (s->group < 0) s->refresh = true;
            TakeTexture(s, (int32_t)g);
            if (s->overlay) MapOverlaySetLayerTexture(s->overlay, 0, TextureOf(s));
        }
    }
    for (; next < grouped.Count(); ++next) {
        AvShadow* s = grouped[next];
        if (s->group < 0) continue;
        if (!immediate) {
            JoinTransition(s, -1);
            continue;
        }
        ReleaseTexture(s);
        s->group = -1;
        s->refresh = true;
        if (s->overlay) MapOverlaySetLayerTexture(s->overlay, 0, sh.blob);
    }
}

static void RegroupAround(const Vec3& viewer) {
    if (!S().grouped.Count()) return;
    CancelTransitions();
    SortAround(viewer);
    Assign(true);
}

HShadow AvShadowCreate(HModel model, const Vec3& position, bool player) {
    AvShadow* s = new (__FILE__, __LINE__) AvShadow;
    s->position = position;
    s->player = player;
    float r, upper, lower;
    ModelGetBounds(model, 0, &r, &upper, &lower);
    const float scale = ModelGetScale(model);
    // Large shadows stay out of grouped and so keep their blob for good.
    const bool large = scale * r >= LARGE_RADIUS || scale * (upper - lower) >= LARGE_HEIGHT;
    Shadows& sh = S();
    if (!large) {
        for (unsigned g = 0; g < sh.groupCount; ++g) {
            // Free must exceed taken, which holds back textures promised to queued shadows: with
            // nine free and four promised, five newcomers get one and those after them get blobs.
            if (sh.m_freeIndices[g].Count() > sh.taken[g]) {
                TakeTexture(s, (int32_t)g);
                break;
            }
        }
    }
    if (s->group < 0) {
        BuildBlob(s, model);
    } else {
        CollectModels(model, 0);
        Size(s);
    }
    if (!large) sh.grouped.Add(s);
    HShadow handle = (HShadow)HandleCreate(s, "HShadow", HSHADOW_KEY, nullptr, nullptr);
    // The player's shadow takes the best texture at once, without a transition.
    if (player) RegroupAround(position);
    return handle;
}

// Half a second gives a rate of 2 per second. Zero or less cancels a fade-out instead: the shadow
// is back at full fade at once.
void AvShadowFadeOut(HShadow shadow, float seconds) {
    AvShadow* s = Resolve(shadow);
    s->fade = 1;
    // Fading in again is the only way back from a fade-out.
    s->hidden = seconds > 0;
    s->fadeRate = seconds > 0 ? 1 / seconds : 0;
}

float AvShadowDistanceMax() {
    return AvShadowGetMode() == 4 ? 2500.0f : 1500.0f;
}

static void Shade(AvShadow* s, float alpha) {
    if (!s->overlay) return;
    MapLight light = {};
    if (MapIsCreated()) MapGetLight(MAP_LIGHT_CURRENT, &light);
    // Colours are blue, green, red bytes.
    const uint8_t* c = light.dualColor;
    const uint8_t* c2 = light.color;
    const float lum = (0.71516f * c2[1] + 0.212671f * c2[2] + 0.072169f * c2[0]) * light.intensity;
    // Full light of 255 with a dualIntensity of 0.25 gives 1 - 1 + 0.25 = 0.25; a black light with
    // none gives 1, cut to 0.75.
    const float darkness = std::fmin(1 - lum / 255 + light.dualIntensity, 0.75f);
    auto channel = [&](uint8_t v) {
        const float f = std::round(alpha * (255 - darkness * v));
        return (uint32_t)std::fmin(std::fmax(f, 0.0f), 255.0f);
    };
    MapOverlaySetColor(s->overlay, 0xFF000000u | channel(c[2]) << 16 | channel(c[1]) << 8 | channel(c[0]));
}

static bool Fade(AvShadow* s, float elapsed, float distance) {
    const float max = AvShadowDistanceMax();
    // Beyond 1000 the shadow thins out in a straight line to nothing at the limit: 1250 of 1500
    // gives 250 / 500 = 0.5.
    float alpha = distance <= FULL_ALPHA_DISTANCE ? 1 : (max - distance) / (max - FULL_ALPHA_DISTANCE);
    alpha = std::fmin(std::fmax(alpha, 0.0f), 1.0f);
    if (s->fadeRate != 0) {
        // A positive rate fades out, a negative one in. At either end the rate drops to 0, so the
        // next update takes the other branch.
        s->fade = std::fmin(std::fmax(s->fade - s->fadeRate * elapsed, 0.0f), 1.0f);
        alpha = std::fmin(s->fade, alpha);
        if (s->fade == 0 || s->fade == 1) s->fadeRate = 0;
    } else {
        if (s->hidden) alpha = std::fmin(s->fade, alpha);
        // Clearing the flag on the update after the fade ended tells AvShadowTransitionUpdate that
        // the swap may go ahead.
        if (s->m_inProximityTransition) s->m_inProximityTransition = false;
    }
    Shade(s, alpha);
    return alpha != 0;
}

static void Render(AvShadow* s, HModel model, float elapsed) {
    Shadows& sh = S();
    const Vec3& p = s->position;
    GrDevicePushHaze(nullptr);
    const uint32_t white = 0xFFFFFFFF;
    // The white haze is complete at a depth of about 1, and the eye stands 12500 away, so the
    // models come out as flat white shapes.
    GrDeviceSetHaze(nullptr, &white, 0.0009765625f, 1.0009765625f);
    CollectModels(model, elapsed);
    Size(s);
    if (s->overlay && sh.scratch && s->texture >= 0) {
        // Half the ground rectangle's width as the sun sees it, that is, its width times sinE:
        // radius 40 and height 100 at 45 degrees give 28.3 + 35.4 = 63.6, half of 180 * 0.707.
        const float m = s->radius * sh.sinE + s->height / 2 * sh.cosE;
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, {-m, -s->radius, m, s->radius}, 25000);
        // A sun ray through mid-height meets the ground height / 2 * cotE further along x, the
        // middle of the rectangle from Size, so picture and overlay line up.
        const Vec3 target = {p.x, p.y, p.z - s->height / 2};
        const Vec3 eye = {target.x - EYE_DISTANCE * sh.cosE, target.y, target.z - EYE_DISTANCE * sh.sinE};
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 1, 0});
        GrModelsSetFrustum(sh.models.Count(), sh.models.Ptr());
        GrDeviceSetRenderTarget(nullptr, sh.scratch, true, nullptr);
        const uint32_t clear = 0;
        GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &clear);
        GrDeviceSetViewport(nullptr, {VIEWPORT_MARGIN, VIEWPORT_MARGIN, 1 - VIEWPORT_MARGIN, 1 - VIEWPORT_MARGIN});
        GrDeviceRenderModels(nullptr, sh.models.Ptr(), sh.models.Count(), 0);
        GrDeviceFlush(nullptr);
        HGrTexture layer = MapOverlayGetLayer(s->overlay, 0);
        GrDeviceSetRenderTarget(nullptr, layer, false, nullptr);
        // Back to the full viewport, so the quad covers the margin too.
        GrDeviceSetViewport(nullptr, {0, 0, 1, 1});
        GrDeviceRenderModels(nullptr, &sh.quad, 1, 0);
        GrDeviceFlush(nullptr);
        HandleClose(layer);
    }
    GrDevicePopHaze(nullptr);
}

// Returns false when distance or a fade leaves nothing to see. rendered reports that ModelUpdate
// ran on the model here, with elapsed * rate.
bool AvShadowUpdate(HShadow shadow, HModel model, const Vec3& position, unsigned plane, float elapsed, float rate,
                    float distance, bool* rendered) {
    AvShadow* s = Resolve(shadow);
    *rendered = false;
    s->position = position;
    if (!Fade(s, elapsed, distance)) return false;
    const float offset[2] = {0, 1};
    if (s->group < 0) {
        if (s->refresh || !s->overlay) BuildBlob(s, model);
        if (s->overlay) MapOverlaySetRect(s->overlay, {position.x, position.y, plane, 0}, offset);
        return true;
    }
    if (s->overlay) MapOverlaySetRect(s->overlay, {position.x, position.y, plane, 0}, offset);
    Render(s, model, elapsed * rate);
    *rendered = true;
    return true;
}

// Does nothing while a transition is open, as SortAround would assert. An unknown viewer counts as
// standing at the origin. Textures stay put until AvShadowTransitionUpdate.
void AvShadowProximityUpdate(AgentId viewer) {
    Shadows& sh = S();
    if (sh.s_transitionArray.Count() || !sh.grouped.Count()) return;
    const CAgentView* view = ManagerFindAgent(viewer);
    SortAround(view ? view->m_position : Vec3{0, 0, 0});
    Assign(false);
}

void AvShadowTransitionUpdate() {
    Shadows& sh = S();
    TArray<AvShadow*>& transition = sh.s_transitionArray;
    // The first entry speaks for the list, since its entries joined in one pass with the same
    // rate.
    if (!transition.Count() || transition[0]->m_inProximityTransition) return;
    // Everything is released before anything is taken, so a texture given up by a far shadow can
    // go to a near one in the same swap.
    for (unsigned i = 0; i < transition.Count(); ++i) {
        AvShadow* s = transition[i];
        ReleaseTexture(s);
        s->refresh = true;
    }
    for (unsigned i = 0; i < transition.Count(); ++i) {
        AvShadow* s = transition[i];
        TakeTexture(s, s->targetGroup);
        s->fade = 0;
        // From 0, the negative rate brings the shadow back in a quarter of a second; one faded out
        // by its owner stays at 0.
        s->fadeRate = s->hidden ? 0 : -TRANSITION_RATE;
        s->m_inProximityTransition = false;
        if (s->overlay) MapOverlaySetLayerTexture(s->overlay, 0, TextureOf(s));
    }
    transition.Trunc(0);
}

#ifdef VANDREL_TEST_HOOKS
AvShadow* AvShadowResolveForTest(HShadow shadow) {
    return Resolve(shadow);
}
#endif

} // namespace IAgentView
