// The props' models of a frame: created on first sight, animated once per stamp, collected for drawing, and faded
// while they stand between the camera and its target.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrIntersect.h"
#include "Engine/Map/Props/PrLocal.h"
#include "Engine/Services/PostProc/PostProc.h"

// Neighbouring animated props run slightly out of step.
static const float s_speedFactors[7] = {1.0f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};

// Cheap rejections come first, then the circle against the view line in plan, and only then the
// drawn models. The prop's grIndex and grCount must already describe this frame's entries in
// grModels.
bool PrOccludes(const Props* props, const IProps::Prop* prop) {
    const PropModelData* data = prop->modelData;
    if (props->occluderFadeOff || props->fadeSkipped || (data->flags & PROP_MODEL_NEVER_FADES) || !(data->b1 > 36.0f))
        return false;
    const PropView& view = props->view;
    float unitSq = view.unit.x * view.unit.x + view.unit.y * view.unit.y + view.unit.z * view.unit.z;
    // The map keeps a direction when the eye meets its target; a view without one never fades.
    if (!(unitSq >= 0.8f && unitSq <= 1.2f)) {
        LogMsgA(LOG_TYPE_ERROR, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", (double)view.unit.x,
                (double)view.unit.y, (double)view.unit.z, (double)view.viewer.x, (double)view.viewer.y,
                (double)view.viewer.z, (double)view.distance);
        return false;
    }
    const float circle[3] = {prop->position.x, prop->position.y, data->b0};
    const float from[2] = {view.viewer.x, view.viewer.y};
    const float along[2] = {view.vector.x, view.vector.y};
    float t0, t1;
    if (!MathIntersectSegmentCircle(circle, from, along, &t0, &t1)) return false;
    for (unsigned i = prop->grIndex; i < prop->grIndex + prop->grCount; ++i) {
        // Starts afresh from the viewer-to-target distance for each model, because the call gets a
        // pointer to it and view.distance must stay as it was.
        float distance = view.distance;
        if (GrModelIntersect(props->grModels[i], view.viewer, view.unit, 0, &distance, 0)) return true;
    }
    return false;
}

// fadeDelay holds back both directions. A prop that has just returned to full opacity must occlude
// for 1.5 seconds before it fades, then drops from 1 to 0.2 in 0.4 seconds. Once clear, the delay
// first climbs back to 0.5, then opacity returns in 0.2 seconds. The clamp to exactly 0 is what
// lets the equality test start the fade. The result tells whether opacity changed, so the model is
// touched only then.
bool PrStepFade(IProps::Prop* prop, float seconds, bool occluding) {
    float opacity = prop->opacity;
    if (occluding) {
        if (prop->fadeDelay == 0) {
            prop->opacity -= 2 * seconds;
            if (prop->opacity <= 0.2f) prop->opacity = 0.2f;
        } else {
            prop->fadeDelay -= seconds;
            if (prop->fadeDelay < 0) prop->fadeDelay = 0;
        }
    } else if (prop->fadeDelay < 0.5f) {
        prop->fadeDelay += seconds;
        if (prop->fadeDelay > 0.5f) prop->fadeDelay = 0.5f;
    } else if (prop->opacity < 1.0f) {
        prop->opacity += 4 * seconds;
        if (prop->opacity >= 1.0f) {
            prop->opacity = 1.0f;
            prop->fadeDelay = 1.5f;
        }
    }
    return prop->opacity != opacity;
}

void PrUpdateOpacity(Props* props, float seconds, IProps::Prop* prop) {
    if (PrStepFade(prop, seconds, PrOccludes(props, prop)))
        ModelSetOpacity(prop->model, MathRoundUnsigned(prop->opacity * 255));
}

static void GetReflectionModels(Props* props, float seconds, uint32_t stamp, TArray<HGrModel>* models) {
    for (unsigned at_prop = 0; at_prop < props->reflection.Count(); ++at_prop) {
        IProps::Prop* prop = props->reflection[at_prop];
        if (!prop->model) PrCreatePropModel(props, prop);
        // A prop may be in both lists. Whichever pass meets it first under a stamp advances its
        // animation; the other passes 0 seconds and just collects the models.
        ModelUpdate(prop->model, prop->updateStamp == stamp ? 0 : seconds, models, 2);
        prop->updateStamp = stamp;
    }
}

static void GetMainModels(Props* props, float seconds, uint32_t stamp, TArray<HGrModel>* models,
                          TArray<HGrModel>* second) {
    // A new frame number makes older drawStamps stale, which matters because the grIndex ranges
    // they vouch for point into the array emptied here.
    ++props->frame;
    props->grModels.Trunc(0);
    // Stamp 12 starts at phase 5, so the first three props get 1.06, 1.03 and 1.0. If stamps rise
    // by one, a prop that keeps its place in the list runs through the seven factors in turn
    // instead of drifting ahead of its neighbours.
    unsigned phase = stamp % 7;
    for (unsigned at_prop = 0; at_prop < props->visible.Count(); ++at_prop) {
        IProps::Prop* prop = props->visible[at_prop];
        if (!prop->model) PrCreatePropModel(props, prop);
        prop->grIndex = props->grModels.Count();
        float elapsed = prop->updateStamp == stamp ? 0 : seconds * s_speedFactors[phase];
        ModelUpdate(prop->model, elapsed, &props->grModels, 0);
        prop->grCount = props->grModels.Count() - prop->grIndex;
        prop->updateStamp = stamp;
        prop->drawStamp = props->frame;
        // Must follow the recording of grIndex and grCount, since the occlusion test reads that
        // run.
        PrUpdateOpacity(props, seconds, prop);
        phase = phase == 6 ? 0 : phase + 1;
        for (unsigned i = prop->grIndex; i < prop->grIndex + prop->grCount; ++i) {
            models->Add(props->grModels[i]);
            if (second && (prop->flags & PROP_POST_SURFACE)) second->Add(props->grModels[i]);
        }
    }
}

void PrGetModels(Props* props, bool reflection, float seconds, uint32_t stamp, TArray<HGrModel>* models,
                 TArray<HGrModel>* second) {
    ASSERT(props);
    ASSERT(models);
    // Compared by object: the props' own handle keeps the old surface alive, so a remade one is always new.
    HGrTexture surface = PostProcGetSurface(6);
    if (HandleGetObject(surface, GR_TEXTURE_KEY) != HandleGetObject(props->surface, GR_TEXTURE_KEY)) {
        HandleCloseSafe(props->surface);
        props->surface = surface ? (HGrTexture)HandleDuplicate(surface) : nullptr;
        // Goes through the whole prop array, not just the visible list, so that a model out of
        // view does not keep the old surface.
        for (unsigned at_prop = 0; at_prop < props->propArray.Count(); ++at_prop) {
            IProps::Prop* prop = props->propArray[at_prop];
            if ((prop->flags & PROP_POST_SURFACE) && prop->model) ModelSetBlitTexture(prop->model, 5, surface);
        }
    }
    if (reflection)
        GetReflectionModels(props, seconds, stamp, models);
    else
        GetMainModels(props, seconds, stamp, models, second);
}
