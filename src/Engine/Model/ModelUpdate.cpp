/*
 * Advances models in time and gathers the graphics models to draw. ModelAdvanceTime moves the
 * shared clock, against which fades are measured; ModelUpdate then handles one model and the
 * children linked to it. It first lets an impostor stand in, then picks the level of detail, and
 * after that either lists a resting model as it is or runs InstanceUpdate, which poses the model
 * and goes on to its children, each through the same function. Without a list, InstanceUpdate
 * advances time but skips the pose and the drawing.
 */
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelLocal.h"
#include "Engine/Model/ModelMaterialLocal.h"

using namespace IModel;

namespace {

// Three sets of bits for different words: the UPDATE_ values are update flags, the CLASS_ values
// test a skeleton's m_classFlags, and FLAGS_ACTIVE tests a model's m_flags.
enum : uint32_t {
    UPDATE_IMPOSTOR_HIDES = 0x1,
    UPDATE_KEEP_DETAIL = 0x2,
    UPDATE_NO_CLOUDS = 0x4,
    UPDATE_CHILDREN_ONLY = 0x8,
    UPDATE_NO_GEOMETRY = 0x10,
    CLASS_LISTED_WITH_CLOUDS = 0xF2, // hidden with the clouds
    CLASS_WHILE_HIDDEN = 0x4,
    CLASS_POSITION_ONLY = 0x40,
    CLASS_ORIENTATION_ONLY = 0x80,
    // Bits from the change flag upwards make an instance worth a full update.
    FLAGS_ACTIVE = 0xFC000000,
};

constexpr int32_t CLEANUP_TICKS = 1000000;
constexpr int32_t FADE_IN_TICKS = 40000;

// Level 1 within v < 250000, level 2 within v < 1562500: a model of size 72 is near within 500 units.
constexpr float LOD_NEAR = 250000.0f;
constexpr float LOD_MIDDLE = 1562500.0f;

void ShowSubmodels(CModel* model, unsigned first, unsigned count, bool shown) {
    for (unsigned i = 0; i < count; ++i)
        GrModelSetSubmodelVisible(model->m_grModel, first + i, shown);
}

// Picks the level of detail from camera distance and size, then hides or shows clouds and geometry
// as the update flags ask. The state bits remember what is hidden, so showing again happens once,
// on the change back.
void Detail(CModel* model, uint32_t updateFlags) {
    if (!model->Loaded()) return;
    if (!(updateFlags & UPDATE_KEEP_DETAIL)) {
        // Without a view the distance stays 0, which selects the most detailed level.
        const float* camera = s_model.views.Count() ? s_model.views.Top().camera : nullptr;
        float d2 = 0;
        if (camera) {
            float dx = model->m_position.x - camera[0], dy = model->m_position.y - camera[1],
                  dz = model->m_position.z - camera[2];
            d2 = dx * dx + dy * dy + dz * dz;
        }
        const float* cylinder = model->m_skel->m_cylinders[0];
        // The size is the larger of the cylinder's width and its height.
        float size = 2 * cylinder[0] > cylinder[1] - cylinder[2] ? 2 * cylinder[0] : cylinder[1] - cylinder[2];
        // Larger models keep their detail further out: at distance 600 a model of size 144 gives
        // 360000 * 0.5 = 180000, still level 1, while one of size 72 gives 360000, level 2.
        float v = d2 * (72.0f / size);
        uint32_t level = v < LOD_NEAR ? MODEL_STATE_LOD_1 : v < LOD_MIDDLE ? MODEL_STATE_LOD_2 : MODEL_STATE_LOD_4;
        if (s_model.forceHighDetail || (model->m_flags & MODEL_FLAG_HIGH_DETAIL)) level = MODEL_STATE_LOD_1;
        // Geosets are switched only when the level changes. The change flag set below then brings
        // even a resting model through a full update.
        if ((model->m_state & MODEL_STATE_LODS) != level) {
            const ModelGeometry* geometry = model->m_geom;
            for (uint32_t g = 0; g < geometry->m_geoCount; ++g)
                if (geometry->m_geoHdrs[g].marked & 1)
                    GrModelSetSubmodelVisible(model->m_grModel, g, level != MODEL_STATE_LOD_4);
            if (geometry->m_geoCount) {
                // m_geosets holds three tables in a row, one for each level, with m_geoCount
                // entries each: with 5 geosets, level 2 starts at entry 5.
                unsigned table = level == MODEL_STATE_LOD_1 ? 0 : level == MODEL_STATE_LOD_2 ? 1 : 2;
                GrModelSetGeosets(model->m_grModel, geometry->m_geoCount,
                                  geometry->m_geosets + table * geometry->m_geoCount);
            }
            model->m_flags |= MODEL_FLAG_CHANGED;
            model->m_state = (model->m_state & ~MODEL_STATE_LODS) | level;
        }
    }
    // A finishing model loses its geometry, while its clouds may still be seen.
    if (model->m_flags & MODEL_FLAG_FINISHING) updateFlags |= UPDATE_NO_GEOMETRY;
    const ModelGeometry* geometry = model->m_geom;
    if (updateFlags & UPDATE_NO_CLOUDS) {
        // Cloud submodels are numbered after the geometry ones, so cloud 0 is submodel m_geoCount.
        ShowSubmodels(model, geometry->m_geoCount, model->m_clouds.Count(), false);
        model->m_state |= MODEL_STATE_CLOUDS_HIDDEN;
    } else if (model->m_state & MODEL_STATE_CLOUDS_HIDDEN) {
        ShowSubmodels(model, geometry->m_geoCount, model->m_clouds.Count(), true);
        model->m_state &= ~MODEL_STATE_CLOUDS_HIDDEN;
    }
    if (updateFlags & UPDATE_NO_GEOMETRY) {
        ShowSubmodels(model, 0, geometry->m_geoCount, false);
        model->m_state |= MODEL_STATE_GEOMETRY_HIDDEN;
    } else if (model->m_state & MODEL_STATE_GEOMETRY_HIDDEN) {
        ShowSubmodels(model, 0, geometry->m_geoCount, true);
        model->m_state &= ~MODEL_STATE_GEOMETRY_HIDDEN;
    }
}

void List(CModel* model, TArray<HGrModel>* list) {
    // A fully transparent model is left out, but its second graphics model is listed regardless.
    if (model->m_currentOpacity) list->Add(model->m_grModel);
    if (model->m_grModel2) list->Add(model->m_grModel2);
}

// Lists a resting model and, through visible action points, its children and theirs, with no
// animation or new transforms.
void QuickList(CModel* model, TArray<HGrModel>* list) {
    List(model, list);
    if (!model->Loaded() || !model->m_linkCount) return;
    for (unsigned i = 0; i < model->m_actionPoints.Count(); ++i) {
        ModelActionPoint& slot = model->m_actionPoints[i];
        if (!slot.visible) continue;
        for (unsigned c = 0; c < slot.children.Count(); ++c)
            QuickList(slot.children[c], list);
    }
}

void OrientationRows(const CModel* model, float rows[3][4]) {
    // Scale is fixed at 1 here because callers that need it apply it themselves.
    ModelMakeMatrix(model->m_position, model->m_forward, model->m_up, 1.0f, rows[0], rows[1], rows[2]);
}

// Children and InstanceUpdate call each other.
uint32_t InstanceUpdate(CModel* model, int32_t ticks, TArray<HGrModel>* list, uint32_t updateFlags);

// Non-zero when the impostor replaces the model this frame.
uint32_t ImpostorStep(CModel* model, TArray<HGrModel>* list, uint32_t updateFlags) {
    // Stands in for the camera when there is no view, so the code below needs no null checks.
    static const View NO_VIEW = {};
    const View& view = s_model.views.Count() ? s_model.views.Top() : NO_VIEW;
    const Vec3 camera = {view.camera[0], view.camera[1], view.camera[2]};
    float dx = model->m_position.x - camera.x, dy = model->m_position.y - camera.y;
    float lengthSq = dx * dx + dy * dy;
    // A camera straight above or below has no horizontal direction; k is then 0, which avoids a
    // division by zero.
    float k = lengthSq > 0 ? 1 / std::sqrt(lengthSq) : 0;
    const Vec2 direction = {dx * k, dy * k};
    bool requested = false;
    bool show = ModelImpostorUpdate(model->m_impostor, camera, model->m_impostorDistanceSq, s_model.clock, updateFlags,
                                    &requested);
    if (requested && ModelImpostorGetFade(model->m_impostor) == 0) {
        // The model is drawn itself, so any opacity left from an impostor fade is put back to the
        // target.
        if (model->m_targetOpacity != model->m_currentOpacity) SetCurrentOpacity(model, model->m_targetOpacity);
        return 0;
    }
    // The impostor may stand in only for a model that has been shown or whose materials are ready.
    if (!show || !((model->m_state & MODEL_STATE_SHOWN) || ModelMaterialsReady(model->m_geom, model->m_mtls[0])))
        return 0;
    // With nothing to draw, the impostor still counts as replacing the model, and the caller skips
    // the rest.
    if (!list) return 1;
    HGrModel quad = ModelImpostorGetModel(model->m_impostor);
    if (!quad) FATAL("impostor");
    list->Add(quad);
    ModelImpostorSetTransform(model->m_impostor, view.facing, direction, model->m_scale);
    if (updateFlags & UPDATE_IMPOSTOR_HIDES) return 1;
    uint8_t modelAlpha;
    // True means the impostor has taken over entirely. Otherwise both are drawn, the model with
    // the alpha returned here.
    if (ModelImpostorApplyFade(model->m_impostor, (float)model->m_targetOpacity, &modelAlpha)) return 1;
    SetCurrentOpacity(model, modelAlpha);
    return 0;
}

// Updates linked children and removes one-shot ones that have finished. The index moves on only
// past a child that stays, because unlinking puts the last child in the freed place.
void Children(CModel* model, TArray<HGrModel>* list, uint32_t updateFlags, int32_t ticks) {
    uint32_t merged = 0;
    for (unsigned i = 0; i < model->m_actionPoints.Count(); ++i) {
        ModelActionPoint* slot = &model->m_actionPoints[i];
        for (unsigned c = 0; c < slot->children.Count();) {
            CModel* child = slot->children[c];
            uint32_t classFlags = child->m_skel->m_classFlags;
            // A hidden action point stops its children unless the child or its class asks to run
            // while hidden.
            bool skip =
                (!slot->visible && !(child->m_flags & MODEL_FLAG_WHILE_HIDDEN) && !(classFlags & CLASS_WHILE_HIDDEN)) ||
                (child->m_flags & MODEL_FLAG_PLACED_BY_PARENT);
            if (skip) {
                ++c;
                continue;
            }
            uint32_t childFlags = updateFlags;
            // Such a child is not listed itself, but its own children are still updated.
            if ((updateFlags & UPDATE_NO_CLOUDS) && (classFlags & CLASS_LISTED_WITH_CLOUDS))
                childFlags |= UPDATE_CHILDREN_ONLY;
            GrModelLoadTransform(child->m_grModel, 0);
            if (child->m_scale != 1.0f) GrTransformScaleUniform(GR_TRANSFORM_WORLD, child->m_scale);
            // The child takes its parent's position, so Detail measures the camera distance from
            // there.
            child->m_position = model->m_position;
            // These classes discard the transform just loaded and get one built from the parent
            // instead. If both bits are set, position only wins.
            if (classFlags & (CLASS_POSITION_ONLY | CLASS_ORIENTATION_ONLY)) {
                GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
                if (classFlags & CLASS_POSITION_ONLY) {
                    GrTransformTranslate(GR_TRANSFORM_WORLD, model->m_position);
                } else {
                    float rows[3][4];
                    OrientationRows(model, rows);
                    GrTransformMultiply(GR_TRANSFORM_WORLD, rows);
                }
                GrModelSetTransform(child->m_grModel, 0);
            }
            // Remembering the length lets everything the child adds, its own children included, be
            // removed together.
            unsigned listed = list ? list->Count() : 0;
            Detail(child, childFlags);
            uint32_t result = InstanceUpdate(child, ticks, list, childFlags);
            if (!(child->m_flags & MODEL_FLAG_ONE_SHOT) || (result & MODEL_FLAG_CHANGED)) {
                merged |= result;
                ++c;
                continue;
            }
            // A finished child is not drawn: a still one that listed itself is taken off again.
            if (list) list->Trunc(listed);
            Unlink(model, slot, child); // the last child takes its place
        }
    }
    // An active child keeps its parent flagged as changed, so the next ModelUpdate does not take
    // the resting path and leave the child frozen.
    if (merged & FLAGS_ACTIVE) model->m_flags |= MODEL_FLAG_CHANGED;
}

// Updates one model and returns its flags, which Children reads to see whether a one-shot child is
// done and whether the parent must stay active.
uint32_t InstanceUpdate(CModel* model, int32_t ticks, TArray<HGrModel>* list, uint32_t updateFlags) {
    if (model->m_flags & MODEL_FLAG_SOUNDS_MOVED) SoundsRefresh(model);
    // A model not shown yet runs the first-show check whatever else holds.
    bool still = !(model->m_flags & (MODEL_FLAG_CHANGED | MODEL_FLAG_ANIMATED)) && (model->m_state & MODEL_STATE_SHOWN);
    if (!model->Loaded() || still) {
        if (still && ClockIdle(model)) PlayAdvance(model, &model->m_primary, ticks);
        if (list) {
            GrModelSetTransform(model->m_grModel, 0);
            List(model, list);
        }
        return model->m_flags;
    }
    // Cleared before the steps below, which may set it again. Without a list nothing is drawn, so
    // the change stays marked for the next update that draws.
    if (list) model->m_flags &= ~MODEL_FLAG_CHANGED;
    float w = Advance(model, ticks);
    // A one-shot model with no further change is finished once StopEmitters reports nothing left;
    // until then the change flag is set again to keep it alive.
    if ((model->m_flags & MODEL_FLAG_ONE_SHOT) && !(model->m_flags & MODEL_FLAG_CHANGED)) {
        if (StopEmitters(model, true) <= 0) return model->m_flags;
        model->m_flags |= MODEL_FLAG_CHANGED;
    }
    if (!list) return model->m_flags;
    // Materials ready at the first drawn update show the model at once. If they are not, the
    // fading mark is set, and the fade starts in the update that finds them ready.
    if (!(model->m_state & MODEL_STATE_SHOWN)) {
        if (ModelMaterialsReady(model->m_geom, model->m_mtls[0])) {
            model->m_fadeInStart = s_model.clock;
            model->m_state |= MODEL_STATE_SHOWN;
        } else {
            model->m_state |= MODEL_STATE_FADING_IN;
        }
    }
    // While an impostor fade is in progress, ImpostorStep has set the opacity, and it must not be
    // overwritten with the target.
    int32_t impostorFade = model->m_impostor ? ModelImpostorGetFade(model->m_impostor) : -1;
    if (model->m_fadeInStart && (model->m_state & MODEL_STATE_FADING_IN)) {
        float a = (float)model->m_targetOpacity / 255;
        // With target 255, after 10000 of the 40000 ticks the factor is 0.25 and the opacity
        // becomes 63, the fraction being dropped.
        if (s_model.clock < model->m_fadeInStart + FADE_IN_TICKS)
            a *= (float)(s_model.clock - model->m_fadeInStart) / FADE_IN_TICKS;
        else
            model->m_state &= ~MODEL_STATE_FADING_IN;
        SetCurrentOpacity(model, (uint32_t)(a * 255));
    } else if (model->m_targetOpacity != model->m_currentOpacity && impostorFade == -1) {
        SetCurrentOpacity(model, model->m_targetOpacity);
    }
    if (!(updateFlags & UPDATE_CHILDREN_ONLY) && (model->m_state & MODEL_STATE_SHOWN)) List(model, list);
    AttachCursors cursors = BonePass(model, w);
    const ModelGeometry* geometry = model->m_geom;
    // The effect parts build refused emitters the pass cannot meet; what is left is a skeleton whose bones carry
    // fewer action points than it lists.
    if (cursors.emitter != geometry->m_emitterCount || cursors.streak != geometry->m_streakCount)
        LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "Model: %u of %u emitters and %u of %u streak emitters placed",
                    cursors.emitter, geometry->m_emitterCount, cursors.streak, geometry->m_streakCount);
    model->m_flags |= MODEL_FLAG_POSE;
    ColorsUpdate(model);
    ValuesUpdate(model);
    VisibilityUpdate(model);
    if (CloudsUpdate(model, ticks))
        model->m_flags |= MODEL_FLAG_EMITTERS_ALIVE;
    else
        model->m_flags &= ~MODEL_FLAG_EMITTERS_ALIVE;
    ClothsUpdate(model, ticks, !(updateFlags & UPDATE_KEEP_DETAIL));
    LightningsUpdate(model, ticks);
    StreaksUpdate(model, ticks);
    LightsAnimate(model);
    if (model->m_linkCount) Children(model, list, updateFlags, ticks);
    return model->m_flags;
}

} // namespace

// Meant to run once for each step of time, whatever the number of models, since it moves the clock
// they share. Fractions of a tick are lost in the conversion.
void ModelAdvanceTime(float seconds) {
    ModelImpostorFrame(s_model.clock);
    int32_t ticks = (int32_t)(seconds * MODEL_TICKS_PER_SECOND);
    s_model.clock += ticks;
    PreloadReleasePass();
    s_model.cleanup += ticks;
    if (s_model.cleanup >= CLEANUP_TICKS) {
        // Starts from zero again, dropping any excess: 990000 plus 20000 triggers the purge, and
        // the extra 10000 is not carried over.
        s_model.cleanup = 0;
        ModelPurgeUnusedFiles();
    }
    ModelTexClockAdvance(ticks);
}

// Returns the model's flags, or a non-zero value from ImpostorStep when the impostor replaced the
// model; in that case its animation does not advance.
uint32_t ModelUpdate(HModel handle, float seconds, TArray<HGrModel>* list, uint32_t updateFlags) {
    CModel* model = Resolve(handle);
    int32_t ticks = (int32_t)(seconds * MODEL_TICKS_PER_SECOND);
    if ((model->m_flags & MODEL_FLAG_IMPOSTOR) && ModelImpostorsEnabled()) {
        if (!s_model.suppressImpostors) {
            if (uint32_t result = ImpostorStep(model, list, updateFlags)) return result;
        } else if (model->m_targetOpacity != model->m_currentOpacity) {
            // With impostors suppressed, the model must not keep an opacity lowered by an earlier
            // impostor fade.
            SetCurrentOpacity(model, model->m_targetOpacity);
        }
    }
    Detail(model, updateFlags);
    // Nothing is active and the model has been shown, so last time's pose still holds. Detail runs
    // before this test because a new level sets the change flag.
    if (!(model->m_flags & FLAGS_ACTIVE) && model->m_state & MODEL_STATE_SHOWN) {
        // A resting pose keeps its sequence's clock running.
        if (ClockIdle(model)) PlayAdvance(model, &model->m_primary, ticks);
        if (list) QuickList(model, list);
        return model->m_flags;
    }
    if (list) {
        // The world transform is built once and then given to both graphics models.
        WorldTransform(model);
        GrModelSetTransform(model->m_grModel, 0);
        if (model->m_grModel2) GrModelSetTransform(model->m_grModel2, 0);
    }
    return InstanceUpdate(model, ticks, list, updateFlags);
}

// Leaves the model's placement in the world transform: orientation and position, or position
// alone, with scale applied last.
void IModel::WorldTransform(const CModel* model) {
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    if (model->m_flags & MODEL_FLAG_ORIENTED) {
        float rows[3][4];
        OrientationRows(model, rows);
        GrTransformMultiply(GR_TRANSFORM_WORLD, rows);
    } else {
        GrTransformTranslate(GR_TRANSFORM_WORLD, model->m_position);
    }
    if (model->m_scale != 1.0f) GrTransformScaleUniform(GR_TRANSFORM_WORLD, model->m_scale);
}
