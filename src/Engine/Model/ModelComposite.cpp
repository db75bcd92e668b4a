// Composite models: an instance made from a skeleton alone takes the combination of a list of part files as its
// geometry; its linked children and its layered sequences carry over to the new build.
#include <limits>
#include <new>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/ModelCombineLocal.h"
#include "Engine/Model/ModelLocal.h"

using namespace IModel;

namespace {

// Rebuilds an instance in place from a list of geometry files. ModelSetGeometryIds turns file ids
// into paths for ModelSetGeometry, which works in a fixed order: drop what the old geometry built,
// save the action point ids and layers, empty the geometry, combine the parts into it, build, then
// put links and layers back. Saving has to come before the build and restoring after it, because
// both use the same arrays of the CModel.
constexpr uint32_t KEPT_STATES = 0x8FFFFFF9;
constexpr unsigned COMPOSITE_LAYER = 1;

bool HasContent(const ModelGeometry* geometry) {
    return geometry->m_geoCount || geometry->m_cloudCount || geometry->m_cloths.count || geometry->m_lightningCount ||
           geometry->m_streakSystemCount;
}

bool Valid(const ModelSkeleton* skeleton) {
    return skeleton && skeleton->m_seqCount;
}

// Everything built from the old geometry goes; the sounds it attached end (a looping one stops, a one-shot
// plays out), so a rebuild starts none twice.
void ReleaseBuild(CModel* model) {
    for (ModelMaterialSet*& set : model->m_mtls) {
        if (set) ModelMaterialSetRelease(model->m_geom, set);
        set = nullptr;
    }
    HandleCloseSafe(model->m_grModel);
    HandleCloseSafe(model->m_grModel2);
    model->m_grModel = model->m_grModel2 = nullptr;
    EffectsRelease(model);
    for (unsigned i = 0; i < model->m_lights.Count(); ++i)
        HandleClose(model->m_lights[i]);
    model->m_lights.Trunc(0);
    for (unsigned i = 0; i < model->m_attachedSounds.Count(); ++i)
        HandleCloseSafe(model->m_attachedSounds[i].sound);
    model->m_attachedSounds.Trunc(0);
    model->m_submodelMtls.Trunc(0);
}

// Combines the parts into the instance's geometry. A part without content, or a skeleton in the
// lineage without sequences, cancels the combination: the parts are still loaded and released, but
// MdlCombine is skipped and nothing is written to results here.
void Combine(CModel* model, unsigned count, const char16_t* const* names, uint32_t* results) {
    ModelSkeleton* skeleton = model->m_skel;
    TArray<ModelGeometry*> files;
    files.SetCountExact(count);
    bool run = Valid(skeleton);
    for (unsigned i = 0; i < count; ++i) {
        ModelFileLoad(names[i], &files[i], nullptr, nullptr);
        if (!files[i]) FATAL("node");
        ModelFileDataAddRef(files[i]);
        run = run && HasContent(files[i]);
    }
    for (unsigned k = 0; k < skeleton->m_lineageCount; ++k)
        run = run && Valid(skeleton->m_lineage[k]);
    if (run) MdlCombine(model->m_geom, count, files.Ptr(), skeleton, model->m_blitTexs, results);
    for (unsigned i = 0; i < count; ++i)
        ModelFileDataRelease(files[i], false);
}

// The slots of the new action points; a child stays linked where an action point of its id remains, and the
// others are released.
void CarryActionPoints(CModel* model, const TArray<uint32_t>& ids) {
    // The children arrays move as raw bytes, so old holds them while the model's array is filled
    // with fresh slots.
    TArray<ModelActionPoint> old;
    old.SetCountExact(model->m_actionPoints.Count());
    MemCopy(old.Ptr(), model->m_actionPoints.Ptr(), (size_t)old.Count() * sizeof(ModelActionPoint));
    const ModelSkeleton* skeleton = model->m_skel;
    const float far = std::numeric_limits<float>::infinity();
    model->m_actionPoints.SetCountExact(skeleton->m_actionPointCount);
    // Skeleton records take 24 bytes with the id in the first word, so record 2 has its id at byte
    // 48. A slot that no old point matches keeps the infinite position.
    for (uint32_t i = 0; i < skeleton->m_actionPointCount; ++i)
        new (&model->m_actionPoints[i])
            ModelActionPoint{{far, far, far}, {0, 1, 0}, 1, ReadLe32(skeleton->m_actionPoints + 24 * i), {}};
    for (unsigned i = 0; i < old.Count(); ++i) {
        ModelActionPoint* slot = ids[i] ? model->FindActionPoint(ids[i]) : nullptr;
        if (!slot) continue;
        // The slot's empty array is destroyed before the old bytes cover it, and the old entry
        // gets an empty one in return. Otherwise ReleaseActionPoints would release children that
        // the slot now holds.
        slot->children.~TArray();
        MemCopy((void*)slot, &old[i], sizeof(ModelActionPoint));
        slot->visible = 1;
        new (&old[i].children) TArray<CModel*>;
    }
    ReleaseActionPoints(&old);
}

} // namespace

void ModelSetGeometry(HModel handle, unsigned geomCount, const char16_t* const* geomFileNames, uint32_t* results) {
    if (!geomCount) FATAL("geomCount");
    if (!geomFileNames) FATAL("geomFileNames");
    CModel* model = Resolve(handle);
    ModelSkeleton* skeleton = model->m_skel;
    if (!(skeleton->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) && Valid(skeleton))
        FATAL("(m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) || !m_skel->IsValid()");
    TArray<uint32_t> scratch;
    // MdlCombine gets a result array of one word per part even when the caller wants none.
    if (!results) {
        scratch.SetCountExact(geomCount);
        results = scratch.Ptr();
    }
    // Comes first because releasing a material set needs the geometry it belongs to, and m_geom
    // may be replaced below.
    ReleaseBuild(model);

    TArray<uint32_t> ids;
    ids.SetCountExact(model->m_actionPoints.Count());
    for (unsigned i = 0; i < ids.Count(); ++i)
        ids[i] = model->m_actionPoints[i].id;
    TArray<ModelLayer> layers;
    layers.SetCountExact(model->m_layers.Count());
    MemCopy(layers.Ptr(), model->m_layers.Ptr(), (size_t)layers.Count() * sizeof(ModelLayer));
    model->m_layers.Trunc(0);

    // Done before Combine, whose checks of the sequence count and the lineage must see the reset
    // skeleton.
    if (skeleton->m_parent) ModelSkeletonResetToParent(skeleton);
    // A shared record is never combined into: the instance takes a private one.
    if (*model->m_geom->m_name) {
        ModelFileDataRelease(model->m_geom, false);
        model->m_geom = ModelGeometryCreate(u"");
        ModelFileDataAddRef(model->m_geom);
    }
    ModelGeometryFreeData(model->m_geom);

    if (model->m_state & MODEL_STATE_FADING_IN) model->m_flags &= ~MODEL_FLAG_SHOWN;
    // The mask clears bits 1, 2 and 28 to 30 of the state and keeps the others.
    model->m_state = (model->m_state & KEPT_STATES) | MODEL_STATE_LOD_1;
    if (model->m_flags & MODEL_FLAG_NO_SLOT_TEXTURES) model->m_geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_COMPOSITED;

    Combine(model, geomCount, geomFileNames, results);
    Build(model);
    GrModelSetLayer(model->m_grModel, COMPOSITE_LAYER);
    if (model->m_grModel2) GrModelSetLayer(model->m_grModel2, COMPOSITE_LAYER);

    CarryActionPoints(model, ids);
    // The saved layers are played anew from their sequence, weight and flags; their other fields
    // are not passed on.
    for (unsigned i = 0; i < layers.Count(); ++i)
        LayerPlay(model, layers[i].play.sequence, layers[i].weight, layers[i].play.flags);

    model->m_visibility = 0xFFFFFFFF;
    model->m_flags |= MODEL_FLAG_CHANGED;
    if (model->m_currentOpacity != 255) model->m_flags |= MODEL_FLAG_COLOURS_DIRTY;
}

void ModelSetGeometryIds(HModel model, unsigned count, const uint32_t* fileIds, uint32_t* results) {
    TArray<char16_t> names;
    // One block holds the paths, sized once so that the pointers in list stay valid: path 2 starts
    // at 2 * FILE_ID_PATH_CHARS. A count of 0 ends in the fatal check of ModelSetGeometry.
    names.SetCountExact(count * FILE_ID_PATH_CHARS);
    TArray<const char16_t*> list;
    list.SetCountExact(count);
    for (unsigned i = 0; i < count; ++i) {
        FileIdToPath(fileIds[i], &names[i * FILE_ID_PATH_CHARS]);
        list[i] = &names[i * FILE_ID_PATH_CHARS];
    }
    ModelSetGeometry(model, count, list.Ptr(), results);
}
