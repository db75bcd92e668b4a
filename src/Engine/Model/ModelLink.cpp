// Instances linked at each other's action points, and opacity, which children that follow it take from their
// parents.
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/ModelLocal.h"

using namespace IModel;

namespace {

// Hangs one model instance on another's action point, takes it off again, and sends opacity
// changes down the resulting tree. A link is held in three places that must agree: the slot's
// child array with its one reference, the parent's link count and the child's flags, so Link and
// Unlink change them together. The follow flags set while linking decide later whether
// ForEachFollower passes an opacity step to that child. Target opacity only records a wish and
// marks the instance changed, while current opacity also picks between the opaque and translucent
// material sets through ApplyMaterials.
constexpr unsigned CHILDREN_GROWTH = 64;
// These are play flags from ModelLocal.h: 2 is MODEL_PLAY_NO_FADE, and a one-shot child adds
// MODEL_PLAY_ONCE (2 | 4 = 6), so its sequence ends instead of looping.
constexpr uint32_t SEQUENCE_START_LINKED = 2;
constexpr uint32_t SEQUENCE_START_ONE_SHOT = 6;

// The step runs while the child arrays are being walked, so it must not link or unlink on this
// model. The opacity setters pass themselves as the step, which carries a value down the whole
// tree.
template <typename Step> void ForEachFollower(CModel* model, Step step) {
    for (unsigned i = 0; i < model->m_actionPoints.Count(); ++i) {
        const TArray<CModel*>& children = model->m_actionPoints[i].children;
        for (unsigned c = 0; c < children.Count(); ++c)
            if (children[c]->m_flags & MODEL_FLAG_FOLLOW_OPACITY) step(children[c]);
    }
}

// The child's emitters that emit from their parent's surface take the parent's model with all its geometry
// submodels; unbinding hands them none.
void BindEmitters(CModel* parent, CModel* child, bool bind) {
    const ModelGeometry* geometry = child->m_geom;
    uint32_t submodels = parent->m_geom->m_geoCount;
    // A child built as the placeholder has no clouds.
    if (!submodels || child->m_clouds.Count() != geometry->m_cloudCount) return;
    TArray<uint32_t> list;
    list.SetCountExact(submodels);
    // The list names the parent's geometry submodels by number, so three geosets give 0, 1, 2.
    for (uint32_t i = 0; i < submodels; ++i)
        list[i] = i;
    for (uint32_t e = 0; e < geometry->m_emitterCount; ++e) {
        if (ReadLe32(geometry->m_emitters + ModelFx::EMITTER_BYTES * e + ModelFx::EMITTER_SOURCE) !=
            ModelFx::EMITTER_FROM_PARENT)
            continue;
        // An emitter is addressed by its cloud and its rank within that cloud, not by its index in
        // the geometry's emitter table.
        GrCloudSetEmitterModel(child->m_clouds[geometry->m_emitterCloud[e]].cloud, geometry->m_emitterRank[e],
                               bind ? parent->m_grModel : nullptr, submodels, list.Ptr());
    }
}

} // namespace

void ModelLink(HModel parent, uint32_t actionPointId, HModel child, uint32_t linkFlags) {
    Link(Resolve(parent), actionPointId, ResolveLink(child), linkFlags);
}

void IModel::Link(CModel* parent, uint32_t actionPointId, CModel* child, uint32_t linkFlags) {
    // One flag serves for all parents, so an instance hangs at one action point at a time.
    if (child->m_flags & MODEL_FLAG_LINKED) {
        LogMsgA(LOG_TYPE_ERROR, "ModelLink(): Trying to link model that is already linked");
        return;
    }
    // Both this lookup and the one-shot check come before any change, so a refused link leaves
    // parent and child as they were.
    ModelActionPoint* slot = parent->FindActionPoint(actionPointId);
    if (!slot) return;
    uint32_t startFlags = SEQUENCE_START_LINKED;
    if (linkFlags & MODEL_LINK_ONE_SHOT) {
        // A child that cannot finish would never be unlinked.
        if (!child->Loaded()) {
            char16_t* shown = FileDisplayName(child->m_skel->m_name);
            LogMsgA(LOG_TYPE_ERROR, "Model %S: invalid model file cannot be linked", shown);
            MemFree(shown);
            return;
        }
        child->m_flags |= MODEL_FLAG_ONE_SHOT;
        startFlags = SEQUENCE_START_ONE_SHOT;
    }
    if (!slot->children.Capacity()) slot->children.SetGrowthStep(CHILDREN_GROWTH);
    slot->children.Add(child);
    child->m_flags |= MODEL_FLAG_LINKED;
    ++parent->m_linkCount;
    // The slot's own reference, given back by Unlink; the caller's handle stays separate.
    child->AddRef();
    if (linkFlags & MODEL_LINK_WHILE_HIDDEN) child->m_flags |= MODEL_FLAG_WHILE_HIDDEN;
    if (!(linkFlags & MODEL_LINK_KEEP_OPACITY)) {
        child->m_flags |= MODEL_FLAG_FOLLOW_OPACITY;
        // Only the target is copied here. With a parent target of 128, a loaded child gets 128 and
        // hands it to its own followers.
        SetTargetOpacity(child, parent->m_targetOpacity);
    }
    if (!(linkFlags & MODEL_LINK_KEEP_SEQUENCE)) {
        child->m_flags |= MODEL_FLAG_FOLLOW_SEQUENCE;
        if (parent->m_primary.sequence) SequenceStart(child, parent->m_primary.sequence->id, startFlags);
    }
    if (linkFlags & MODEL_LINK_PLACED) child->m_flags |= MODEL_FLAG_PLACED_BY_PARENT;
    BindEmitters(parent, child, true);
    parent->m_flags |= MODEL_FLAG_CHANGED;
    if (parent->m_flags & MODEL_FLAG_HIGH_DETAIL) child->m_flags |= MODEL_FLAG_HIGH_DETAIL;
}

void ModelUnlink(HModel parentHandle, uint32_t actionPointId, HModel childHandle) {
    CModel* parent = Resolve(parentHandle);
    CModel* child = ResolveLink(childHandle);
    if (!(child->m_flags & MODEL_FLAG_LINKED)) return;
    ModelActionPoint* slot = parent->FindActionPoint(actionPointId);
    if (slot) Unlink(parent, slot, child);
}

void IModel::Unlink(CModel* parent, ModelActionPoint* slot, CModel* child) {
    unsigned at = 0;
    while (at < slot->children.Count() && slot->children[at] != child)
        ++at;
    if (at == slot->children.Count()) return;
    // Must come before the release, which may destroy the child and its clouds, and it stops the
    // emitters from using the parent's graphics model after the link ends.
    BindEmitters(parent, child, false);
    slot->children.DeleteUnordered(at);
    child->m_flags = (child->m_flags & ~(MODEL_FLAG_LINKED | MODEL_FLAG_ONE_SHOT | MODEL_FLAG_PLACED_BY_PARENT |
                                         MODEL_FLAG_FOLLOW_SEQUENCE | MODEL_FLAG_FOLLOW_OPACITY)) |
                     MODEL_FLAG_CHANGED;
    ASSERT(child->GetRefCount() >= 1);
    child->Release();
    --parent->m_linkCount;
}

void ModelSetOpacity(HModel model, unsigned opacity) {
    // Only the low byte counts: 255 is opaque, and 256 wraps to 0.
    SetTargetOpacity(Resolve(model), opacity & 0xFF);
}

void IModel::SetTargetOpacity(CModel* model, uint32_t opacity) {
    // An equal value ends the walk here, so followers below are not visited again.
    if (!model->Loaded() || opacity == model->m_targetOpacity) return;
    model->m_targetOpacity = opacity;
    model->m_flags |= MODEL_FLAG_CHANGED | MODEL_FLAG_COLOURS_DIRTY;
    ForEachFollower(model, [opacity](CModel* child) { SetTargetOpacity(child, opacity); });
}

void IModel::SetCurrentOpacity(CModel* model, uint32_t opacity) {
    if (!model->Loaded()) return;
    // The material set changes only when 255 is entered or left: 255 to 254 swaps it, 200 to 100
    // does not. The new value is stored first because ApplyMaterials reads it.
    if (opacity != model->m_currentOpacity && (opacity == 255 || model->m_currentOpacity == 255)) {
        model->m_currentOpacity = opacity;
        ApplyMaterials(model);
    } else {
        model->m_currentOpacity = opacity;
    }
    model->m_flags |= MODEL_FLAG_CHANGED | MODEL_FLAG_COLOURS_DIRTY;
    ForEachFollower(model, [opacity](CModel* child) { SetCurrentOpacity(child, opacity); });
}

void IModel::ApplyMaterials(CModel* model) {
    if (!model->Loaded()) return;
    bool opaque = (model->m_flags & MODEL_FLAG_OPAQUE_ONLY) || model->m_currentOpacity >= 255;
    const ModelMaterialSet* set = model->m_mtls[opaque ? 0 : 1];
    const ModelGeometry* geometry = model->m_geom;
    auto apply = [model, set](unsigned submodel, uint32_t mtlIndex) {
        if (mtlIndex >= set->mtlCount || !set->mtls[mtlIndex]) FATAL("mtls[mtlIndex]");
        GrModelSetSubmodelMaterial(model->m_grModel, submodel, set->mtls[mtlIndex]);
    };
    for (uint32_t g = 0; g < geometry->m_geoCount; ++g)
        apply(g, geometry->m_geoHdrs[g].materialIndex);
    // Submodels are numbered geosets first, then clouds, then cloths. With 3 geosets and 2 clouds,
    // the first cloth is submodel 5.
    for (uint32_t c = 0; c < model->m_iCloths.Count(); ++c)
        apply(geometry->m_geoCount + geometry->m_cloudCount + c,
              ReadLe32(geometry->m_cloths.records[c] + ModelFx::CLOTH_MATERIAL));
}
