// Impostor pictures: the sheets, the shared target sets and their eight targets, rendering a picture of a model
// into a target, and the housekeeping that gives the sheets to the most requested targets.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelImpostorLocal.h"
#include "Engine/Model/ModelLocal.h"
#include "ModelMaterials.h"

using namespace IModelImpostor;

// The index-zero entries of impostors and targetSetRef are placeholders made by Prime, so a target
// id of 0 means no set.
IModelImpostor::State IModelImpostor::s_imp;

namespace {

constexpr unsigned SHEET_COUNT = 14;
constexpr unsigned SHEET_SIZE = 256;
// Housekeeping runs when now exceeds lastRun by more than this, in whatever unit the caller of
// ModelImpostorFrame uses.
constexpr int64_t HOUSEKEEPING_TICKS = 50000;
constexpr float COS_15 = 0.9659258f;
// The model's middle height and the camera's height above it.
constexpr float LOOK_AT_HEIGHT = 76.0f;
// At a distance of 500 the horizontal offset is 500 * cos 15° = 483, which with this height puts
// the eye 500 units from the look-at point, 15° above it. The height is fixed, so the elevation
// differs at other distances.
constexpr float CAMERA_HEIGHT = 129.4f;
constexpr uint32_t SET_HASH_SEED = 0x325D1EAE;
constexpr uint32_t CAPS_PROGRAMMABLE = 0x8000; // the second pass that writes the picture's alpha
constexpr uint32_t RENDER_SEQUENCE = 0x8985FC36;
constexpr uint32_t TEMP_MODEL_FLAGS = 0x36; // no impostor, no sounds, high detail, shown at once
constexpr uint32_t IMPOSTOR_MTL_FLAGS = 0x40;
constexpr uint32_t DUMMY_TEXTURE_FLAGS = 0x12;
// Up is negative z, which is why heights are subtracted from z throughout.
const Vec3 WORLD_UP = {0, 0, -1};

// Unit vectors scaled by cos 15°: the camera of angle i looks along the opposite of direction i.
constexpr float ANGLE_DIRECTIONS[MODEL_IMPOSTOR_ANGLES][2] = {
    {0.892399f, -0.369644f}, {0.369644f, -0.892399f}, {-0.369644f, -0.892399f}, {-0.892399f, -0.369644f},
    {-0.892399f, 0.369644f}, {-0.369644f, 0.892399f}, {0.369644f, 0.892399f},   {0.892399f, 0.369644f},
};

// True for a sheet that belongs on the free list; both sorting passes use this one test, so they
// cannot disagree.
bool Sorted(HGrTextureSheet sheet) {
    return !GrTextureSheetIsFull(sheet);
}

// (a): sheets without free area leave the free list for the tail of the full list.
void SortFree() {
    // The index moves on only past a sheet that stays, because a removal brings the next sheet
    // into slot i.
    for (unsigned i = 0; i < s_imp.freeSheets.Count();) {
        HGrTextureSheet sheet = s_imp.freeSheets[i];
        if (!sheet) FATAL("(*curr).sheet");
        if (Sorted(sheet)) {
            ++i;
            continue;
        }
        s_imp.freeSheets.DeleteOrdered(i);
        s_imp.fullSheets.Add(sheet);
        --s_imp.freeSheetCount;
        ++s_imp.fullSheetCount;
    }
}

// (b): full sheets that got area back return to the tail of the free list.
void SortFull() {
    // Run this after freeing targets and before allocating again: ModelImpostorAllocTarget and
    // SomeSheetHasRoom look at the free list alone, so area regained on a full sheet is invisible
    // to them until the sheet moves back.
    for (unsigned i = 0; i < s_imp.fullSheets.Count();) {
        HGrTextureSheet sheet = s_imp.fullSheets[i];
        if (!Sorted(sheet)) {
            ++i;
            continue;
        }
        s_imp.fullSheets.DeleteOrdered(i);
        s_imp.freeSheets.Add(sheet);
        ++s_imp.freeSheetCount;
        --s_imp.fullSheetCount;
    }
}

bool SomeSheetHasRoom(ImgDims size) {
    for (unsigned i = 0; i < s_imp.freeSheets.Count(); ++i)
        if (GrTextureSheetHasRoom(s_imp.freeSheets[i], size)) return true;
    return false;
}

} // namespace

// The local texture handle is closed once the material is built. The material handle passes to the
// caller; ModelImpostorInit keeps it in dummyMtl and ModelImpostorShutdown closes it.
HGrMaterial ModelImpostorWhiteMaterial() {
    HGrTexture white = ModelCreateWhiteTexture(0);
    const uint32_t op = GR_TEXOP_LOAD, flags = DUMMY_TEXTURE_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &white, &op, &flags, nullptr, nullptr, 0, GR_SORT_DEFAULT);
    HandleClose(white);
    return material;
}

namespace {

// A live target is counted three times: by size, by kind and in the total. A 64x32 target counts
// as other size. The size and binaryOnly must stay unchanged between the +1 at allocation and the
// -1 at freeing, or the counters drift.
void CountTarget(const ModelImpostorTargetSet* set, const ModelImpostorTarget& target, int32_t step) {
    unsigned size = target.width == 32 && target.height == 32   ? IMP_COUNTER_32
                    : target.width == 64 && target.height == 64 ? IMP_COUNTER_64
                                                                : IMP_COUNTER_OTHER_SIZE;
    s_imp.perfCounts[size] += step;
    s_imp.perfCounts[set->binaryOnly ? IMP_COUNTER_BINARY : IMP_COUNTER_LAYERED] += step;
    s_imp.perfCounts[IMP_COUNTER_TARGETS] += step;
}

// The temporary model's graphics models, drawn into the target's rectangle of its sheet.
void RenderModel(HModel model, const ModelImpostorTargetSet* set, uint32_t angle) {
    const ModelImpostorTarget& target = set->targets[angle];
    // The array is shared scratch storage, emptied before and after use so that no graphics model
    // of an earlier picture is drawn again or left behind.
    s_imp.modelArray.Trunc(0);
    ModelUpdate(model, 0, &s_imp.modelArray, 0);
    if (!s_imp.modelArray.Count()) FATAL("s_modelArray.Count() > 0");
    GrModelsSetFrustum(s_imp.modelArray.Count(), s_imp.modelArray.Ptr());
    if (!target.renderTarget) FATAL("tex");
    GrDeviceSetRenderTarget(nullptr, target.renderTarget, true, nullptr);
    const uint32_t none = 0;
    GrDevicePushHaze(nullptr);
    GrDeviceSetHaze(nullptr, &none, 0, 0);
    GrDeviceSetHazeFade(nullptr, 0, 0);
    // The debug mode is remembered here and put back at the end; mode 1 stays in force while the
    // picture is drawn.
    unsigned debugMode = GrDeviceGetDebugMode(nullptr);
    if (debugMode != 1) GrDeviceSetDebugMode(nullptr, 0);
    // The rectangle is in fractions of the sheet, and other pictures share that sheet, so the
    // viewport has to be in place before the clear and the drawing.
    GrDeviceSetViewport(nullptr, {target.rect[0], target.rect[1], target.rect[2], target.rect[3]});
    GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &none);
    // Flushing inside the pass finishes it before ModelAddEffect changes the same model for the
    // next one.
    auto draw = [] {
        GrDeviceRenderModels(nullptr, s_imp.modelArray.Ptr(), s_imp.modelArray.Count(), 0);
        GrDeviceFlush(nullptr);
    };
    // With this capability a layered set is drawn twice, first plain and then with the impostor
    // effect, while a binary-only set gets just the effect pass. Without it there is one plain
    // pass.
    if (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & CAPS_PROGRAMMABLE) {
        // The impostor pass writes the alpha the picture is blended by.
        if (!set->binaryOnly) draw();
        ModelAddEffect(model, MODEL_EFFECT_KEY_IMPOSTOR);
        draw();
    } else {
        draw();
    }
    // Device state is shared with the rest of the drawing, so the default target, full viewport,
    // haze and debug mode are restored before returning.
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    GrDeviceSetViewport(nullptr, {0, 0, 1, 1});
    GrDevicePopHaze(nullptr);
    GrDeviceSetDebugMode(nullptr, debugMode);
    s_imp.modelArray.Trunc(0);
    ++s_imp.perfCounts[IMP_COUNTER_RENDERED];
}

// Ranks the targets of all sets by demand, frees unrequested ones from the bottom, then moves
// sheet area from low-ranked to high-ranked targets. It runs when no free sheet can take even a
// 32x32 picture.
void Evict(int64_t now) {
    struct Entry {
        uint32_t score, set, angle;
    };
    TArray<Entry> entries;
    for (unsigned s = 0; s < s_imp.targetSetRef.Count(); ++s) {
        const ModelImpostorTargetSet* set = s_imp.targetSetRef[s];
        if (set->numAngles != MODEL_IMPOSTOR_ANGLES) FATAL("(*imp)->numAngles == MODEL_IMPOSTOR_ANGLES");
        for (uint32_t a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
            const ModelImpostorTarget& target = set->targets[a];
            // Only requests stamped with exactly this now count, so they must be recorded with the
            // same time value before housekeeping runs. A released set scores 0 whatever its
            // targets still hold.
            uint32_t score = target.requestTime == now && set->count ? target.requestCount : 0;
            entries.Add({score, s, a});
        }
    }
    // A stable sort leaves equal scores in set and angle order, so ties fall the same way on each
    // run.
    std::stable_sort(entries.Ptr(), entries.Term(), [](const Entry& a, const Entry& b) { return a.score > b.score; });
    auto targetOf = [](const Entry& e) -> ModelImpostorTarget& { return s_imp.targetSetRef[e.set]->targets[e.angle]; };
    int last = (int)entries.Count() - 1;
    // The limit is taken before anything is freed. With 6 live targets keep is 5; if 10 entries
    // have a score, the loop below stops at last = 9, and entries 9 down to 6 may then give up
    // their area to entries 0 to 4.
    int keep = s_imp.perfCounts[IMP_COUNTER_TARGETS] - 1;
    for (; last > keep && !entries[last].score; --last)
        if (targetOf(entries[last]).renderTarget) ModelImpostorFreeTarget(entries[last].set, entries[last].angle);
    SortFull();
    if (last == keep || keep < 1) return;
    for (int i = 0; i < keep; ++i) {
        const Entry& wanted = entries[i];
        // Set 0 is the placeholder and has no model to render; entries that already own a target
        // need nothing.
        if (!wanted.set || targetOf(wanted).renderTarget) continue;
        bool given = false;
        // One victim may not be enough, since a 64x64 picture may not fit where a 32x32 one was.
        // Victims are therefore freed from the tail until the allocation succeeds or last reaches
        // keep.
        while (!given) {
            if (last == keep) return;
            const Entry& victim = entries[last--];
            if (!targetOf(victim).renderTarget) continue;
            ModelImpostorFreeTarget(victim.set, victim.angle);
            // The victim's sheet may sit on the full list, where the allocation below would not
            // find it.
            SortFull();
            if (ModelImpostorAllocTarget(wanted.set, wanted.angle)) {
                ModelImpostorRenderTarget(wanted.set, wanted.angle, s_imp.targetSetRef[wanted.set]->flags);
                SortFree();
                given = true;
            }
        }
    }
}

void DeviceReset() {
    // Losing alpha render targets turns the whole system off; otherwise the targets keep their
    // rectangles and their pictures are drawn again.
    if (!(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & DDI_CAPS_RENDER_TARGETS_ALPHA)) {
        ModelImpostorShutdown();
        return;
    }
    if (!s_imp.freeSheets.Count() && !s_imp.fullSheets.Count() && s_imp.enabled) ModelImpostorInit();
    for (unsigned s = 1; s < s_imp.targetSetRef.Count(); ++s) {
        ModelImpostorTargetSet* set = s_imp.targetSetRef[s];
        for (uint32_t a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
            ModelImpostorTarget& target = set->targets[a];
            if (!target.renderTarget) continue;
            if (!target.mtl) FATAL("m_targetSetRef[id]->targets[angle].mtl");
            // ModelImpostorRenderTarget insists on a null material, so the old one is closed and
            // cleared first.
            HandleClose(target.mtl);
            target.mtl = nullptr;
            ModelImpostorRenderTarget(s, a, set->flags);
        }
    }
}

ModelImpostorTargetSet* NewSet(uint32_t id) {
    auto* set = new ModelImpostorTargetSet{};
    // The id must equal the set's index in targetSetRef, because lookups, releases and reuse go by
    // that number.
    set->id = id;
    set->numAngles = MODEL_IMPOSTOR_ANGLES;
    return set;
}

} // namespace

IModelImpostor::State::State() : sheetSize(SHEET_SIZE), lastRun(0) {
    impostors.SetGrowthStep(64);
    targetSetRef.SetGrowthStep(64);
}

void IModelImpostor::Prime() {
    // A second call does nothing, as the placeholder makes the array non-empty.
    if (s_imp.impostors.Count()) return;
    s_imp.impostors.Add(new ModelImpostor{});
    s_imp.targetSetRef.Add(NewSet(0));
    s_imp.sets.SetSlotCount(8);
}

IModelImpostor::State::~State() {
    for (unsigned i = 0; i < impostors.Count(); ++i)
        delete impostors[i];
    for (unsigned i = 0; i < targetSetRef.Count(); ++i) {
        // A set with users is still linked in the hash table and must be unlinked before it is
        // deleted. Sets with a zero count were unlinked on release or, like set 0, never added.
        if (targetSetRef[i]->count) sets.Remove(targetSetRef[i]);
        delete targetSetRef[i];
    }
}

ModelImpostorTargetSet* ModelImpostorSet(uint32_t targetId) {
    // Id 0 and ids past the end are fatal. The id of a released set still passes, and yields the
    // old object until the id is reused.
    if (!targetId) FATAL("targetId");
    if (targetId >= s_imp.targetSetRef.Count()) FATAL("targetId < m_targetSetRef.Count()");
    return s_imp.targetSetRef[targetId];
}

void ModelImpostorInit() {
    // Calling this again without a shutdown in between would add a second batch of sheets, hence
    // the check. Without alpha render targets it returns and the system stays disabled.
    if (s_imp.freeSheetCount) FATAL("!m_freeSheetCount");
    if (!(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & DDI_CAPS_RENDER_TARGETS_ALPHA)) return;
    s_imp.enabled = true;
    s_imp.freeSheetCount = SHEET_COUNT;
    s_imp.fullSheetCount = 0;
    s_imp.sheetSize = SHEET_SIZE;
    s_imp.dirty = true;
    HGrTexture textures[SHEET_COUNT];
    for (unsigned i = 0; i < SHEET_COUNT; ++i) {
        // At most 14 * 64 = 896 pictures of 32x32 fit in these sheets, or 14 * 16 = 224 of 64x64.
        s_imp.freeSheets.Add(GrTextureSheetCreate({SHEET_SIZE, SHEET_SIZE}));
        textures[i] = GrTextureSheetGetTexture(s_imp.freeSheets[i]);
    }
    GrDevicePreloadTextures(nullptr, SHEET_COUNT, textures);
    // The texture handles were needed just for the preload; the sheets stay owned by the free
    // list.
    for (HGrTexture texture : textures)
        HandleClose(texture);
    s_imp.dummyMtl = ModelImpostorWhiteMaterial();
}

void ModelImpostorShutdown() {
    // Pictures and quads go before the sheets they draw from. The sets, their ids and their user
    // counts survive, so targets can be allocated for them again after a later ModelImpostorInit.
    for (unsigned s = 0; s < s_imp.targetSetRef.Count(); ++s) {
        for (ModelImpostorTarget& target : s_imp.targetSetRef[s]->targets) {
            HandleCloseSafe(target.mtl);
            HandleCloseSafe(target.renderTarget);
            target.mtl = nullptr;
            target.renderTarget = nullptr;
            target.status = IMP_STATUS_NOT_AVAILABLE;
        }
    }
    for (unsigned i = 0; i < s_imp.impostors.Count(); ++i) {
        ModelImpostor* impostor = s_imp.impostors[i];
        HandleCloseSafe(impostor->quad);
        impostor->quad = nullptr;
        // shownMtl is a borrowed pointer used for comparison, so it is cleared without being
        // closed.
        impostor->shownMtl = nullptr;
    }
    for (TArray<HGrTextureSheet>* list : {&s_imp.freeSheets, &s_imp.fullSheets}) {
        for (unsigned i = 0; i < list->Count(); ++i)
            HandleClose((*list)[i]);
        list->Free();
    }
    s_imp.freeSheetCount = s_imp.fullSheetCount = 0;
    for (unsigned c : {0u, 1u, 3u, 4u, 5u, 6u})
        s_imp.perfCounts[c] = 0;
    s_imp.enabled = false;
    HandleCloseSafe(s_imp.dummyMtl);
    s_imp.dummyMtl = nullptr;
}

bool ModelImpostorsEnabled() {
    return s_imp.enabled;
}

uint32_t ModelImpostorAngle(float x, float y) {
    // Picks one of eight 45° sectors by signs and the larger component, so the input need not be
    // unit length. The result is the angle whose camera looks along (x, y): (0.9, 0.4) gives 3,
    // whose direction is (-0.892, -0.370). Equal magnitudes take the second branch, and (0, 0)
    // gives 5.
    if (std::fabs(x) > std::fabs(y)) {
        if (y > 0) return x >= 0 ? 3 : 0;
        return x >= 0 ? 4 : 7;
    }
    if (y > 0) return x >= 0 ? 2 : 1;
    return x >= 0 ? 5 : 6;
}

float ModelImpostorBounds(const float bounds[3], float distance, float rect[4]) {
    // The box spans plus and minus the radius bounds[0] in x and y, and the heights bounds[1] and
    // bounds[2], negated because up is negative z. A single view from the x axis supplies the
    // frame for all eight angles.
    Vec3 corners[8];
    for (unsigned i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? bounds[0] : -bounds[0], (i & 2) ? bounds[0] : -bounds[0],
                      (i & 4) ? -bounds[1] : -bounds[2]};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformLookAt(GR_TRANSFORM_WORLD, {distance * COS_15, 0, -(LOOK_AT_HEIGHT + CAMERA_HEIGHT)},
                      {0, 0, -LOOK_AT_HEIGHT}, WORLD_UP);
    GrTransformPoints(GR_TRANSFORM_WORLD, false, 8, corners);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // The farthest corner sets the plane on which the picture's rectangle is measured, and this
    // depth is returned with it for the perspective.
    float depth = corners[0].z;
    for (const Vec3& c : corners)
        depth = std::max(depth, c.z);
    rect[0] = rect[1] = INFINITY;
    rect[2] = rect[3] = -INFINITY;
    for (const Vec3& c : corners) {
        // Carries the corner along its sight line to that plane: x = 10 at depth 200 becomes 20
        // when the plane is at 400. Corners must lie in front of the camera, since their depth is
        // the divisor.
        float x = c.x * depth / c.z, y = c.y * depth / c.z;
        rect[0] = std::min(rect[0], x);
        rect[1] = std::min(rect[1], y);
        rect[2] = std::max(rect[2], x);
        rect[3] = std::max(rect[3], y);
    }
    return depth;
}

void ModelImpostorFindTargetSet(uint32_t impostorId, ModelGeometry* geometry, ModelSkeleton* skeleton,
                                const Vec3& position, float facingX, float facingY, uint32_t flags) {
    // Joins the impostor to a set with the same geometry, skeleton, flags and octant, or makes
    // one. The old targetId is overwritten without being released, so the caller must release it
    // first. A new set has no sheet area yet: ModelImpostorAllocTarget and then
    // ModelImpostorRenderTarget must follow for each wanted angle.
    ModelImpostor* impostor = ModelImpostorRecord(impostorId);
    float length = std::sqrt(facingX * facingX + facingY * facingY);
    if (length > 0) {
        facingX /= length;
        facingY /= length;
    } else {
        // A zero facing cannot be normalised, so it becomes (0, 1), which falls in octant 2.
        facingX = 0;
        facingY = 1;
    }
    uint32_t octant = ModelImpostorAngle(facingX, facingY);
    const void* records[2] = {geometry, skeleton};
    unsigned hash = SET_HASH_SEED;
    // The hash covers the two record pointers alone; flags and octant are told apart by the
    // comparison in the lookup. Sets of one model in different octants therefore share a hash.
    HashBytes(&hash, records, sizeof records);
    ModelImpostorTargetSet* existing = s_imp.sets.FindIf(hash, [&](const ModelImpostorTargetSet* set) {
        return set->geom == geometry && set->skel == skeleton && set->flags == flags && set->octant == octant;
    });
    if (existing) {
        // Releasing the last user removes a set from the table, so one found there must have a
        // user.
        if (!existing->count) FATAL("existing->count");
        if (existing->skel != skeleton) FATAL("existing->skel == skel");
        ++existing->count;
        // A joining impostor leaves the set's position and facing as its first user gave them.
        impostor->targetId = existing->id;
        return;
    }
    uint32_t id;
    if (s_imp.freeSets.Count()) {
        id = s_imp.freeSets.Top();
        s_imp.freeSets.Trunc(s_imp.freeSets.Count() - 1);
        // The released object was kept in its slot until now. Replacing it clears the earlier
        // state, and pointers still held to the old set become invalid here.
        delete s_imp.targetSetRef[id];
        s_imp.targetSetRef[id] = NewSet(id);
    } else {
        id = s_imp.targetSetRef.Count();
        s_imp.targetSetRef.Add(NewSet(id));
    }
    ModelImpostorTargetSet* set = s_imp.targetSetRef[id];
    if (!impostor->numAngles) FATAL("numAngles");
    set->geom = geometry;
    set->skel = skeleton;
    set->octant = octant;
    set->count = 1;
    set->flags = flags;
    set->position = position;
    set->numAngles = impostor->numAngles;
    // Without layered materials the plain pass is skipped when the effect pass is available.
    set->binaryOnly = geometry->m_layeredMtlCount == 0;
    set->facing = {facingX, facingY, 0};
    float distance = skeleton->m_impostorDistance;
    const float* bounds = skeleton->m_cylinders[0];
    set->projDepth = ModelImpostorBounds(bounds, distance, set->projRect);
    // The size follows the first cylinder's radius and height. Radius 10 and height 80 give 32x32;
    // 50 and 80 give 64x64; 50 and 20 give 64x32, as 50 > 40; 20 and 100 give 32x64, as 80 < 100.
    float r = bounds[0], h = std::fabs(bounds[1] - bounds[2]);
    uint32_t width = 32, height = 32;
    if (r > 45 || h > 90) {
        width = height = 64;
        if (r > 2 * h)
            height = 32;
        else if (4 * r < h)
            width = 32;
    }
    for (uint32_t a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
        ModelImpostorTarget& target = set->targets[a];
        target.width = width;
        target.height = height;
        // The direction vectors already have length cos 15°, so this is the same offset that
        // ModelImpostorBounds used and projRect fits the view. With position.z at 0 the camera's z
        // is -205.4.
        target.camera = {position.x + ANGLE_DIRECTIONS[a][0] * distance, position.y + ANGLE_DIRECTIONS[a][1] * distance,
                         position.z - LOOK_AT_HEIGHT - CAMERA_HEIGHT};
    }
    set->hash = hash;
    s_imp.sets.Add(set, hash);
    impostor->targetId = id;
}

void ModelImpostorReleaseTargetSet(uint32_t targetId) {
    ModelImpostorTargetSet* set = ModelImpostorSet(targetId);
    ASSERT(set->count);
    // Other impostors still use the set. When the last one leaves, its targets are freed while the
    // set is still valid, then it leaves the table and its id becomes reusable, so the caller must
    // not go on using targetId.
    if (--set->count) return;
    for (uint32_t a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a)
        if (set->targets[a].renderTarget) ModelImpostorFreeTarget(targetId, a);
    SortFull();
    s_imp.sets.Remove(set);
    s_imp.freeSets.Add(targetId);
}

bool ModelImpostorTargetStatus(uint32_t impostorId, uint32_t angle, uint32_t* status) {
    // The status comes back through the pointer, while the return value says whether a free sheet
    // could take a picture of this size. The impostor must already have a set, as id 0 is fatal.
    const ModelImpostorTarget& target = ModelImpostorSet(ModelImpostorRecord(impostorId)->targetId)->targets[angle];
    *status = target.status;
    return SomeSheetHasRoom({target.width, target.height});
}

bool ModelImpostorAllocTarget(uint32_t targetId, uint32_t angle) {
    ModelImpostorTargetSet* set = ModelImpostorSet(targetId);
    ModelImpostorTarget& target = set->targets[angle];
    if (target.status != IMP_STATUS_NOT_AVAILABLE)
        FATAL("m_targetSetRef[id]->targets[angle].status == IMP_STATUS_NOT_AVAILABLE");
    // Takes the first free sheet that accepts the size. If none does, the target is left unchanged
    // and false is returned.
    for (unsigned i = 0; i < s_imp.freeSheets.Count(); ++i) {
        ImgRect rect;
        HGrTexture texture = GrTextureSheetAllocRect(s_imp.freeSheets[i], {target.width, target.height}, &rect);
        if (!texture) continue;
        const float scale = 1.0f / SHEET_SIZE;
        // Pixels become fractions of the sheet, as the viewport expects: pixel 64 becomes 0.25.
        target.rect[0] = (float)rect.x0 * scale;
        target.rect[1] = (float)rect.y0 * scale;
        target.rect[2] = (float)rect.x1 * scale;
        target.rect[3] = (float)rect.y1 * scale;
        if (target.renderTarget) FATAL("!impostor->renderTarget");
        // The target owns this handle until ModelImpostorFreeTarget or ModelImpostorShutdown
        // closes it. The rectangle holds no picture until ModelImpostorRenderTarget runs.
        target.renderTarget = texture;
        target.status = IMP_STATUS_AVAILABLE;
        CountTarget(set, target, 1);
        // This allocation may have filled the sheet, which stays on the free list until a sorting
        // pass; the flag makes the next housekeeping do that.
        s_imp.dirty = true;
        return true;
    }
    return false;
}

void ModelImpostorRenderTarget(uint32_t targetId, uint32_t angle, uint32_t flags) {
    if (!targetId) FATAL("targetId != 0");
    ModelImpostorTargetSet* set = ModelImpostorSet(targetId);
    ModelImpostorTarget& target = set->targets[angle];
    if (target.status == IMP_STATUS_NOT_AVAILABLE)
        FATAL("m_targetSetRef[targetId]->targets[angle].status != IMP_STATUS_NOT_AVAILABLE");
    uint32_t modelFlags = TEMP_MODEL_FLAGS | (flags ? (uint32_t)MODEL_FLAG_IMPOSTOR_SOURCE : 0u);
    // A temporary model built from the set's records stands in for the impostors, so the picture
    // does not depend on a particular one still existing. It is closed as soon as it has been
    // drawn.
    HModel model = IModel::CreateFromRecords(set->skel, set->geom, modelFlags, set->position);
    ModelSetPosition(model, set->position, set->facing, WORLD_UP);
    ModelSetSequence(model, RENDER_SEQUENCE, MODEL_PLAY_NO_FADE);
    // Both stacks are pushed here and popped after RenderModel, so the caller's transforms come
    // back unchanged.
    for (unsigned stack : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW}) {
        GrTransformPush(stack);
        GrTransformLoadIdentity(stack);
    }
    const float* r = set->projRect;
    // The rectangle is valid only at the depth it was measured at, so the two must be passed
    // together.
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, {r[0], r[1], r[2], r[3]}, set->projDepth);
    const Vec3& p = set->position;
    GrTransformLookAt(GR_TRANSFORM_VIEW, target.camera, {p.x, p.y, p.z - LOOK_AT_HEIGHT}, WORLD_UP);
    RenderModel(model, set, angle);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    HandleClose(model);
    if (target.mtl) FATAL("!m_targetSetRef[targetId]->targets[angle].mtl");
    const int32_t transform = 0;
    // The material samples the target's own texture and is made after drawing. It has to be closed
    // and cleared before this target is rendered again.
    target.mtl = GrMaterialCreateFromData(sizeof AMAT_MODEL_IMPOSTOR, AMAT_MODEL_IMPOSTOR, 1, &target.renderTarget, 1,
                                          &transform, IMPOSTOR_MTL_FLAGS);
}

void ModelImpostorFreeTarget(uint32_t targetId, uint32_t angle) {
    ModelImpostorTargetSet* set = ModelImpostorSet(targetId);
    ModelImpostorTarget& target = set->targets[angle];
    if (!target.renderTarget) FATAL("m_targetSetRef[targetId]->targets[angle].renderTarget");
    if (s_imp.perfCounts[IMP_COUNTER_TARGETS] <= 0) FATAL("s_perfCounts[IMP_COUNTER_TARGETS]");
    if (!s_imp.dummyMtl) FATAL("s_dummyMtl");
    // Quads of this set are switched to the white material before the picture's handles are
    // closed, whichever angle they show, so that none keeps displaying an area about to be reused.
    // Callers run SortFull afterwards to make the area available.
    for (unsigned i = 1; i < s_imp.impostors.Count(); ++i) {
        ModelImpostor* impostor = s_imp.impostors[i];
        if (impostor->targetId != targetId || !impostor->quad || impostor->shownMtl == s_imp.dummyMtl) continue;
        GrModelSetMaterial(impostor->quad, s_imp.dummyMtl);
        impostor->shownMtl = s_imp.dummyMtl;
    }
    HandleCloseSafe(target.mtl);
    HandleClose(target.renderTarget);
    target.mtl = nullptr;
    target.renderTarget = nullptr;
    target.status = IMP_STATUS_NOT_AVAILABLE;
    target.requestCount = 0;
    // The step down uses the width and height, which freeing leaves in place.
    CountTarget(set, target, -1);
}

void ModelImpostorFrame(int64_t now) {
    // Device resets are checked on every call, ahead of the time limit, so lost pictures are
    // redrawn without waiting for housekeeping.
    unsigned resets = GrDeviceGetResetCount(nullptr);
    if (resets != s_imp.resetCount) {
        s_imp.resetCount = resets;
        DeviceReset();
    }
    // The comparison is strict: with lastRun at 0, the first pass needs a now of at least 50001.
    if (now <= s_imp.lastRun + HOUSEKEEPING_TICKS) return;
    s_imp.lastRun = now;
    s_imp.perfCounts[IMP_COUNTER_RENDERED] = 0;
    if (s_imp.dirty) {
        SortFree();
        SortFull();
        // 32x32 is the smallest target size, so failing this test means no picture of any size can
        // be placed.
        if (!SomeSheetHasRoom({32, 32})) Evict(now);
    }
    // Cleared last because allocations inside Evict set it again, and Evict has already sorted the
    // sheets after those.
    s_imp.dirty = false;
}
