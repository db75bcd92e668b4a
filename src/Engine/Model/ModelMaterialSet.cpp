// Material sets: one graphics material per model material, shared by the instances of a geometry that ask for
// equal ones, kept idle for a while after their last holder let go.
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Model/ModelLocal.h"
#include "Engine/Model/ModelMaterialLocal.h"

using namespace IModelMaterial;

// Finds or builds the set of graphics materials for an instance of a geometry and tracks how long
// unused sets stay alive. An acquire turns the instance flags into creation flags, walks the
// geometry's list for an equal set and builds a new one only when none matches. A release that
// drops the last reference puts the set on the shared idle list, from which a later acquire can
// revive it or the advancing clock destroys it. The state below holds that list, the clock and the
// synchronous-loading count. A set with no references is on the idle list, and one with references
// is not.
IModelMaterial::State IModelMaterial::s_mtl;

namespace {

// A set idle this long is destroyed by the clock: ten seconds.
constexpr int32_t IDLE_TICKS = 1000000;
constexpr unsigned ANIM_CONSTS_GROWTH = 64;

// Creation flags: material flags every material of the set gets.
constexpr uint32_t CREATE_WAIT_TEXTURES = GR_MATERIAL_WAIT_TEXTURES;
constexpr uint32_t CREATE_IMPOSTOR_SOURCE = 0x1000;
constexpr uint32_t CREATE_CUBE_SOURCE = 0x100;
// Named after the instance flag's bit, not its own value: instance bit 0x100 becomes creation bit
// 0x800, while creation bit 0x100 belongs to the cube source.
constexpr uint32_t CREATE_0X100 = 0x800;
constexpr uint32_t FLAG_0X100 = 0x100; // the instance flag behind CREATE_0X100

// The result is part of a set's identity, so two instances that differ only in one of these flags
// get separate sets. An instance acquiring again after it was shown no longer asks for the wait
// flag and so does not match the set built with it.
uint32_t CreationFlags(uint32_t flags) {
    uint32_t creation = 0;
    // Before the first show a material may wait for its textures; while loading is synchronous it need not.
    if (!(flags & MODEL_FLAG_SHOWN) && !s_mtl.forceSync) creation |= CREATE_WAIT_TEXTURES;
    if (flags & MODEL_FLAG_IMPOSTOR_SOURCE) creation |= CREATE_IMPOSTOR_SOURCE;
    if (flags & MODEL_FLAG_CUBE_SOURCE) creation |= CREATE_CUBE_SOURCE;
    if (flags & FLAG_0X100) creation |= CREATE_0X100;
    return creation;
}

// Textures are compared by handle value and slot by slot, so the same textures in other slots do
// not match.
bool Matches(const ModelMaterialSet* set, uint32_t effectKey, const HGrTexture* blitTexs, uint32_t creation) {
    if (set->effectKey != effectKey || set->creationFlags != creation) return false;
    for (unsigned slot = 0; slot < MODEL_NUM_TEX_BLITIDS; ++slot)
        if (set->blitTexs[slot] != blitTexs[slot]) return false;
    return true;
}

// The holder's slot takes the set; the set held before goes, with the set flags it brought.
void Replace(ModelGeometry* geometry, ModelMaterialSet** slot, uint32_t* flags, ModelMaterialSet* set) {
    // The new set already carries its reference here. When it is the set already held, the count
    // goes 1, 2, 1 and never reaches 0, so the set does not pass through the idle list. Old flags
    // are cleared before the new ones are set, so a flag both sets bring survives.
    if (ModelMaterialSet* held = *slot) {
        *flags &= ~held->setFlags;
        ModelMaterialSetRelease(geometry, held);
    }
    *slot = set;
    *flags |= set->setFlags;
}

// Runs at most once per geometry: the array stays on the geometry and serves later mip-colour sets
// too. It is indexed like the texture paths.
void LoadMipColourTextures(ModelGeometry* geometry) {
    if (geometry->m_mipTexs || !geometry->m_texPaths.count) return;
    geometry->m_mipTexs =
        (HGrTexture*)MemAlloc(geometry->m_texPaths.count * (unsigned)sizeof(HGrTexture), MEM_ZERO, __FILE__, __LINE__);
    for (uint32_t i = 0; i < geometry->m_texPaths.count; ++i)
        geometry->m_mipTexs[i] = ModelLoadMipColourTexture(geometry->m_name, geometry->m_texPaths.strings[i]);
}

// The materials of a new set. Binary materials keep their own textures under key 0; other effect keys take their
// entries in the effects file. Keys 1 and 2 animate no constant.
void BuildMaterials(ModelGeometry* geometry, ModelMaterialSet* set, unsigned texAnimCount) {
    const uint32_t layered = geometry->m_layeredMtlCount, key = set->effectKey;
    if (key == MODEL_EFFECT_KEY_MIP_COLOURS) LoadMipColourTextures(geometry);
    for (uint32_t i = 0; i < layered; ++i) {
        const ModelLayeredMtl& mtl = geometry->m_layeredMtls[i];
        HGrMaterial& out = set->mtls[i];
        switch (key) {
        case MODEL_EFFECT_KEY_MIP_COLOURS: out = ModelBuildMipColourMaterial(geometry, mtl); break;
        case MODEL_EFFECT_KEY_FLAT: out = Builtin(MTL_FLAT); break;
        case MODEL_EFFECT_KEY_TRANSLUCENT:
            out = ModelBuildTranslucentMaterial(geometry, mtl, set->blitTexs, set->creationFlags);
            break;
        case MODEL_EFFECT_KEY_IMPOSTOR:
            out = ModelBuildImpostorPassMaterial(geometry, mtl, set->blitTexs, set->creationFlags);
            break;
        default:
            out = ModelBuildLayeredMaterial(geometry, mtl, key, set->blitTexs, texAnimCount, set->creationFlags,
                                            &set->setFlags);
            break;
        }
        // Layered materials get an empty range, which still has to be written because the
        // constants are looked up by the common material index.
        set->animFirst[i] = set->animEnd[i] = set->animConsts.Count();
        if (!out) FATAL("newMtls->mtls[i]");
    }
    for (uint32_t i = 0; i < geometry->m_binaryMtlCount; ++i) {
        const ModelBinaryMtl& mtl = geometry->m_binaryMtls[i];
        HGrMaterial& out = set->mtls[layered + i];
        bool animated = true;
        switch (key) {
        case MODEL_EFFECT_KEY_MIP_COLOURS: out = ModelBuildMipColourBinaryMaterial(geometry, mtl); break;
        case MODEL_EFFECT_KEY_FLAT: out = Builtin(MTL_FLAT); break;
        case MODEL_EFFECT_KEY_TRANSLUCENT:
        case MODEL_EFFECT_KEY_IMPOSTOR:
            out = ModelBuildBinaryMaterial(geometry, mtl, set->blitTexs, set->creationFlags);
            animated = false;
            break;
        default:
            if (!key) {
                out = ModelBuildBinaryMaterial(geometry, mtl, set->blitTexs, set->creationFlags);
                break;
            }
            out = ModelBuildBinaryEffectMaterial(geometry, mtl, set->blitTexs, set->creationFlags, key,
                                                 &set->entries[layered + i]);
            break;
        }
        // First and end form a half-open range into the shared constant array. If the first binary
        // material appends 3 constants, its range is 0 to 3 and the next one starts at 3. The
        // entry is null unless the effect-key case above filled it.
        set->animFirst[layered + i] = set->animConsts.Count();
        if (animated) ModelEffectAnimatedConstants(set->entries[layered + i], mtl, &set->animConsts);
        set->animEnd[layered + i] = set->animConsts.Count();
        if (!out) FATAL("newMtls->mtls[m_layeredMtls.mtlCount + i]");
    }
    if (key == MODEL_EFFECT_KEY_TRANSLUCENT) set->setFlags |= MODEL_SET_FLAG_TRANSLUCENT;
}

ModelMaterialSet* NewSet(ModelGeometry* geometry, uint32_t effectKey, const HGrTexture* blitTexs, uint32_t creation,
                         unsigned texAnimCount) {
    // Zeroed memory leaves the entries null and the arrays null when the geometry has no
    // materials. The caller receives the set with one reference, not yet linked to the geometry.
    auto* set = new (MemAlloc(sizeof(ModelMaterialSet), MEM_ZERO, __FILE__, __LINE__)) ModelMaterialSet();
    set->effectKey = effectKey;
    MemCopy(set->blitTexs, blitTexs, sizeof set->blitTexs);
    set->creationFlags = creation;
    set->mtlCount = geometry->m_layeredMtlCount + geometry->m_binaryMtlCount;
    if (set->mtlCount) {
        // The per-material arrays are one block.
        unsigned bytes = set->mtlCount * (unsigned)(sizeof(HGrMaterial) + sizeof(uint8_t*) + 2 * sizeof(uint32_t));
        auto* block = (uint8_t*)MemAlloc(bytes, MEM_ZERO, __FILE__, __LINE__);
        // The arrays lie in order of falling alignment, handles and pointers before the 32-bit
        // indices. With 8-byte handles and pointers and 3 materials, they start at bytes 0, 24, 48
        // and 60 of 72. The handle array is the start of the block, so freeing it frees all four.
        set->mtls = (HGrMaterial*)block;
        set->entries = (const uint8_t**)(block + set->mtlCount * sizeof(HGrMaterial));
        set->animFirst = (uint32_t*)(block + set->mtlCount * (sizeof(HGrMaterial) + sizeof(uint8_t*)));
        set->animEnd = set->animFirst + set->mtlCount;
    }
    set->animConsts.SetGrowthStep(ANIM_CONSTS_GROWTH);
    set->refCount = 1;
    BuildMaterials(geometry, set, texAnimCount);
    return set;
}

} // namespace

// On entry the slot may hold a set or null; a held set is released once its successor is in hand.
// The texture array must have an element for every blit slot. The flags are read for the creation
// flags before the set's own flags are exchanged in them.
void ModelMaterialSetAcquire(ModelGeometry* geometry, uint32_t effectKey, const HGrTexture* blitTexs,
                             unsigned texAnimCount, ModelMaterialSet** set, uint32_t* flags) {
    ASSERT(blitTexs);
    if (!s_mtl.initialized) ModelTexInitialize();
    uint32_t creation = CreationFlags(*flags);
    for (ModelMaterialSet* found = geometry->m_lMtls.Head(); found; found = geometry->m_lMtls.Next(found)) {
        if (!Matches(found, effectKey, blitTexs, creation)) continue;
        // A count of 0 means the set is waiting on the idle list; it must leave it before it is
        // used again, or the clock would destroy it under its new holder.
        if (!found->refCount) s_mtl.idle.Unlink(found);
        ++found->refCount;
        Replace(geometry, set, flags, found);
        return;
    }
    ModelMaterialSet* built = NewSet(geometry, effectKey, blitTexs, creation, texAnimCount);
    geometry->m_lMtls.Link(built, LIST_LINK_BEFORE, nullptr);
    Replace(geometry, set, flags, built);
}

void ModelMaterialSetRelease(ModelGeometry* geometry, ModelMaterialSet* set) {
    ASSERT(set->refCount);
    ASSERT(geometry->m_lMtls.IsLinked(set));
    --set->refCount;
    // Linking again moves the set to the end of the geometry's list, held or not.
    geometry->m_lMtls.Link(set, LIST_LINK_BEFORE, nullptr);
    if (set->refCount) return;
    // Stamped on release and appended at the end, so the idle list stays sorted by release time,
    // which the clock relies on.
    set->releaseTime = s_mtl.texClock;
    s_mtl.idle.Link(set, LIST_LINK_BEFORE, nullptr);
}

// Only for a set without holders. It leaves both the geometry's list and the idle list before its
// memory goes; the loops that destroy the head of the idle list end because of that.
void ModelMaterialSetDestroy(ModelMaterialSet* set) {
    ASSERT(!set->refCount);
    for (uint32_t i = 0; i < set->mtlCount; ++i)
        HandleCloseSafe(set->mtls[i]);
    MemFree(set->mtls);
    set->geometryLink.Unlink();
    set->idleLink.Unlink();
    set->~ModelMaterialSet();
    MemFree(set);
}

void ModelMaterialSetPurgeIdle() {
    while (ModelMaterialSet* set = s_mtl.idle.Head())
        ModelMaterialSetDestroy(set);
}

void ModelTexClockAdvance(int32_t ticks) {
    // The clock wraps as a 32-bit count does; a wrapped clock starts again at 0 and forgets every idle set.
    s_mtl.texClock = (int32_t)((uint32_t)s_mtl.texClock + (uint32_t)ticks);
    bool overflow = s_mtl.texClock < 0;
    if (overflow) s_mtl.texClock = 0;
    // The head is the oldest, so the first set that is still young enough ends the walk. A set
    // released at 500000 goes once the clock reaches 1500000. After a wrap the stored times lie
    // far ahead of the clock and the difference would be negative, hence the unconditional
    // destruction.
    while (ModelMaterialSet* set = s_mtl.idle.Head()) {
        if (!overflow && s_mtl.texClock - set->releaseTime < IDLE_TICKS) return;
        ModelMaterialSetDestroy(set);
    }
}

// Asks only about materials that some geoset uses, so an unused one does not hold the model back.
// A geometry without geosets is ready at once.
bool ModelMaterialsReady(const ModelGeometry* geometry, const ModelMaterialSet* opaque) {
    if (s_mtl.forceSync) return true;
    for (uint32_t g = 0; g < geometry->m_geoCount; ++g) {
        uint32_t mtlIndex = geometry->m_geoHdrs[g].materialIndex;
        ASSERT(mtlIndex < opaque->mtlCount);
        if (!GrMaterialIsReady(opaque->mtls[mtlIndex])) return false;
    }
    return true;
}

#ifdef VANDREL_TEST_HOOKS
namespace {
ModelSyncTexturesObserverForTest s_syncObserverForTest;
}

void ModelSetSyncTexturesObserverForTest(ModelSyncTexturesObserverForTest observer) {
    s_syncObserverForTest = observer;
}
#endif

void ModelForceSyncTextures(bool on) {
#ifdef VANDREL_TEST_HOOKS
    if (s_syncObserverForTest) s_syncObserverForTest(on);
#endif
    // A count rather than a switch: after two calls with true and one with false, loading is still
    // synchronous. Calls must be paired.
    s_mtl.forceSync += on ? 1 : -1;
}

unsigned ModelGetMaterialMode() {
    return s_mtl.materialMode;
}

void ModelSetMaterialMode(unsigned mode) {
    ASSERT(mode <= 1);
    // The mode is not among the things a set is matched by, so idle sets from the old mode would
    // be handed out again. Sets with holders are left alone.
    if (mode != s_mtl.materialMode) ModelMaterialSetPurgeIdle();
    s_mtl.materialMode = mode;
}

void ModelSetBlitTexture(HModel handle, unsigned slot, HGrTexture texture) {
    CModel* model = IModel::Resolve(handle);
    if (slot >= MODEL_NUM_TEX_BLITIDS) FATAL("blitTexId<MODEL_NUM_TEX_BLITIDS");
    ModelGeometry* geometry = model->m_geom;
    // Only the opaque set's flags reached the instance flags.
    if (model->m_mtls[0]) model->m_flags &= ~model->m_mtls[0]->setFlags;
    for (ModelMaterialSet*& set : model->m_mtls) {
        if (set) ModelMaterialSetRelease(geometry, set);
        // Nulled so that the acquire does not release the same reference a second time.
        set = nullptr;
    }
    HandleCloseSafe(model->m_blitTexs[slot]);
    // The instance keeps its own handle, so the caller's stays the caller's to close. A null
    // texture empties the slot.
    model->m_blitTexs[slot] = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
    ModelAcquireMaterials(model);
    IModel::ApplyMaterials(model);
}

void ModelAcquireMaterials(CModel* model) {
    ModelResolveTextures(model->m_geom, (model->m_flags & MODEL_FLAG_CUBE_SOURCE) != 0, model->m_blitTexs,
                         model->m_flags);
    unsigned texAnimCount = model->m_skel->m_texAnimCount;
    ModelMaterialSetAcquire(model->m_geom, model->EffectKey(), model->m_blitTexs, texAnimCount, &model->m_mtls[0],
                            &model->m_flags);
    // The translucent set needs the instance flags to derive its creation flags, but its own set
    // flags must not reach the instance, so they land in this copy.
    uint32_t scratch = model->m_flags;
    ModelMaterialSetAcquire(model->m_geom, MODEL_EFFECT_KEY_TRANSLUCENT, model->m_blitTexs, texAnimCount,
                            &model->m_mtls[1], &scratch);
}
