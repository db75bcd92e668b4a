// Frame content: the layers of models each frame shows, rebuilt by its procs when invalid, with opacity, fades,
// the modal dim and the blinking layer of the focus frame.
#include <algorithm>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Types.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

using namespace IFrame;

namespace IFrame {

// Keeps per frame an array of layers of model handles and refills them through messages to the
// frame's procs. Invalidation merely sets bits in the frame's mask and queues it on s_dirty.
// FrameContentUpdate drains that queue through Rebuild, which frees the stale layers, names the
// open ones in s_layerInvalid and asks the procs for content; their calls to the FrameAdd
// functions end in AddModels, which insists that the layer is open. The same update then destroys
// faded-out frames, steps the blink, moves opacity fades on and brightens or darkens the modal
// dims. Procs may destroy frames during these steps, so frames are looked up again by id after a
// message.
struct ContentDim {
    float elapsed; // seconds since the modal frame was created
    HGrModel m_model;
    TLink<ContentDim> link; // while it still fades in
};

} // namespace IFrame

namespace {

constexpr unsigned ALL_LAYERS = 0xFFFFFFFF;
constexpr unsigned FIRST_CLIENT_LAYER = 4; // layers 4 to 8 are clipped to the frame's own child clip
constexpr unsigned LAST_CLIENT_LAYER = 8;
constexpr unsigned BLINK_LAYER = 7;
constexpr float BLINK_SECONDS = 0.5f;
constexpr float DIM_SECONDS = 0.25f;
constexpr float DIM_ALPHA = 0.2f;
constexpr uint32_t FRAME_MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t DIM_COLOR = 0xFF000000;
constexpr uint32_t DIM_OP = 7;
constexpr uint32_t DIM_OP_FLAGS = 0x12;
constexpr unsigned DIM_SORT_ORDER = 10;
// Element codes of the rectangle-changed hook.
enum : unsigned {
    ELEMENT_CLIENT_RESIZED = 0,
    ELEMENT_MOVED = 1,
    ELEMENT_FRAME_RESIZED = 2,
    ELEMENT_FRAME_KEPT = 3,
    ELEMENT_LAYERS = 4,
};

// What FrameDefContentProc draws an element in, by layer.
const uint32_t s_layerColor[FRAME_CONTENT_LAYERS] = {0xFF000000, 0xFF202020, 0xFF808080, 0xFFFFFFFF, 0xFF808080,
                                                     0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000000, 0x20000000};

TListDeclare<ContentPart, &ContentPart::dirtyLink> s_dirty; // in the order of their last invalidation
TListDeclare<ContentPart, &ContentPart::fadeLink> s_fades;
// Shares fadeLink with s_fades, so a frame is in one of the two at most: linking it here takes it
// out of the fades, and a new fade started on it takes it back out of here.
TListDeclare<ContentPart, &ContentPart::fadeLink> s_destroyList;
TListDeclare<ContentDim, &ContentDim::link> s_dims;
// Nonzero only while Rebuild runs. AddModels checks against it, so a model can't be put into a
// layer that was not emptied first.
unsigned s_layerInvalid; // the layers of the frame being rebuilt
// One material for every dim quad, kept while any dim record exists.
HGrMaterial s_material;
// Counts the records themselves, not the entries of s_dims, since a dim leaves that list after its
// fade-in but still needs the material.
unsigned s_dimCount;
ContentPart* s_blinkFrame;
unsigned s_blinkPhase; // 1: layer 7 shown
float s_blinkTimer;
#ifdef VANDREL_TEST_HOOKS
bool s_blinkHeldForTest;
#endif

// Works because the content part is embedded in Frame by value; a ContentPart that stood alone
// would give a wild pointer.
Frame* FrameOfContent(ContentPart* content) {
    return (Frame*)((uint8_t*)content - offsetof(Frame, content));
}

bool IsClientLayer(unsigned layer) {
    return layer >= FIRST_CLIENT_LAYER && layer <= LAST_CLIENT_LAYER;
}

// A hidden ancestor hides the frame as well, so the walk goes up to the root.
bool IsVisible(const Frame* frame) {
    for (; frame; frame = ParentOf((Frame*)frame)) {
        if (frame->state.Test(FRAME_STATE_HIDDEN_MASK)) return false;
    }
    return true;
}

// Linking a frame that is already queued moves it to the tail. The bits add up until Rebuild takes
// them, so several calls before an update cost one rebuild.
void Invalidate(Frame* frame, unsigned mask) {
    frame->content.invalid |= mask;
    s_dirty.Link(&frame->content, LIST_LINK_BEFORE, nullptr);
}

// Descendants first, depth first, then the frame.
void InvalidateTree(Frame* frame) {
    ForEachChild(frame, [](Frame* child) { InvalidateTree(child); });
    Invalidate(frame, ALL_LAYERS);
}

void SetLayerVisible(ContentPart* content, uint32_t visible) {
    // The array of layers grows just as far as the highest layer used, so a count of 7 or less
    // means that nothing was ever added to the blinking layer.
    if (content->layers.Count() <= BLINK_LAYER) return;
    TArray<HGrModel>& layer = content->layers[BLINK_LAYER];
    for (unsigned i = 0; i < layer.Count(); ++i)
        GrModelSetVisible(layer[i], visible);
}

// Each layer to its view: layers 0 to 3 and 9 to the drawing area, 4 to 8 to the child clip rectangle.
void BindLayers(Frame* frame, unsigned mask) {
    TArray<TArray<HGrModel>>& layers = frame->content.layers;
    // Two passes, one for each kind of clip, so that the transforms are set at most once per kind.
    // With models in layers 0, 2 and 5, the first pass sets them once for 0 and 2, the second once
    // for 5. A pass without models sets none.
    for (int client = 0; client < 2; ++client) {
        bool transformsSet = false;
        for (unsigned layer = 0; layer < layers.Count(); ++layer) {
            if (!(mask & 1u << layer) || IsClientLayer(layer) != (client != 0) || !layers[layer].Count()) continue;
            if (!transformsSet) FrameSetContentTransforms(frame, !client);
            transformsSet = true;
            GrModelsSetFrustum(layers[layer].Count(), layers[layer].Ptr());
        }
    }
}

// The draw commands go first: they hold cache references of these models.
void ReleaseLayers(Frame* frame, unsigned mask) {
    CacheDropCommands();
    TArray<TArray<HGrModel>>& layers = frame->content.layers;
    for (unsigned layer = layers.Count(); layer--;) {
        if (!(mask & 1u << layer)) continue;
        TArray<HGrModel>& models = layers[layer];
        for (unsigned i = models.Count(); i--;)
            CacheReleaseModel(models[i]);
        // The emptied layer keeps its place in the outer array, so the indices of the other layers
        // hold.
        models.Trunc(0);
    }
}

bool HoldsModels(const Frame* frame) {
    const TArray<TArray<HGrModel>>& layers = frame->content.layers;
    for (unsigned layer = 0; layer < layers.Count(); ++layer) {
        if (layers[layer].Count()) return true;
    }
    return false;
}

// The product runs up to and including the nearest top-level or overlay frame, whose own parents
// no longer count. A frame at 0.5 in a top-level parent at 0.8 gives 0.4, whatever lies above.
float EffectiveOpacity(Frame* frame) {
    float opacity = 1;
    for (; frame; frame = ParentOf(frame)) {
        opacity *= frame->content.opacity;
        if (frame->style & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_OVERLAY)) break;
    }
    return std::min(std::max(opacity, 0.0f), 1.0f);
}

// Procs may destroy frames while they hear of the opacity: children are named by id.
void ApplyOpacity(Frame* frame, float opacity) {
    FrameId id = frame->msg.frameId;
    unsigned alpha = MathRoundUnsigned(opacity * 255);
    // The state follows the rounded alpha, not the opacity: a value small enough to round to 0
    // counts as transparent too. The last argument toggles the bit, which is right here because
    // the test has just shown that it differs.
    if ((alpha == 0) != frame->state.Test(FRAME_STATE_TRANSPARENT)) {
        StateChange(frame, 0, 0, FRAME_STATE_TRANSPARENT);
        if (!FrameIsValid(id)) return;
    }
    // Models of such a frame are not given an alpha here or in AddModels; its procs get the
    // opacity and deal with it themselves.
    if (frame->state.Test(FRAME_STATE_OPAQUE_CONTENT)) {
        SendTop(frame, FRAME_MSG_OPACITY, &opacity, nullptr);
        if (!FrameIsValid(id)) return;
    } else {
        TArray<TArray<HGrModel>>& layers = frame->content.layers;
        for (unsigned layer = 0; layer < layers.Count(); ++layer) {
            for (unsigned i = 0; i < layers[layer].Count(); ++i)
                GrModelSetAlpha(layers[layer][i], alpha);
        }
    }
    // Top-level and overlay children are left out, matching the point where EffectiveOpacity stops
    // climbing.
    TArray<FrameId> children;
    ForEachChild(frame, [&children](Frame* child) {
        if (!(child->style & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_OVERLAY))) children.Add(child->msg.frameId);
    });
    for (unsigned i = 0; i < children.Count(); ++i) {
        if (!FrameIsValid(children[i])) continue;
        Frame* child = Lookup(children[i]);
        // The opacity passed down already holds the product of the ancestors, so one
        // multiplication per level is enough and nothing climbs the tree again.
        ApplyOpacity(child, opacity * child->content.opacity);
    }
}

// Where the fade stands for the opacity: a fade that starts away from its source goes on from there.
void FadeSync(ContentPart* content) {
    // Solves the fade's line for time. From 0 to 1 in 2 seconds with the opacity at 0.25, the
    // elapsed time becomes 0.5 and 1.5 seconds remain. An opacity before the source gives a
    // negative time: from 0.5 to 1 in 2 seconds, starting at 0, it is -2, and the fade takes 4
    // seconds at the same speed. With no span or no duration the time is set to the end, which
    // also avoids dividing by zero.
    float span = content->fadeTarget - content->fadeSource;
    if (content->fadeDuration > 0 && span != 0)
        content->fadeElapsed = content->fadeDuration * (content->opacity - content->fadeSource) / span;
    else
        content->fadeElapsed = content->fadeDuration;
}

// Eases out: t falls from 1 to 0 over the fade-in and the alpha is 0.2 * (1 - t * t) * 255. At 0
// seconds that is 0, at 0.125 seconds t is 0.5 and the alpha 38, from 0.25 seconds on it stays at
// 51. The factor 4 is 1 / DIM_SECONDS and must change with it.
void DimSetAlpha(const ContentDim* dim) {
    float t = std::max(0.0f, 4 * (DIM_SECONDS - dim->elapsed));
    GrModelSetAlpha(dim->m_model, MathRoundUnsigned((DIM_ALPHA - DIM_ALPHA * t * t) * 255));
}

// Over the whole screen, in the root's client space.
void DimBuild(ContentDim* dim) {
    // Runs at every rebuild of layer 0, so an earlier quad is given back first. The elapsed time
    // lives in the record, and the new quad therefore takes up the fade where the old one stood.
    if (dim->m_model) CacheReleaseModel(dim->m_model);
    Frame* root = GetRoot();
    MathRect origin = PixelAlignedClient(root);
    const MathRect& screen = root->rect.frame;
    MathRect rect = {screen.x0 - origin.x0, screen.y0 - origin.y0, screen.x1 - origin.x0, screen.y1 - origin.y0};
    ASSERT(s_material);
    dim->m_model = ModelQuad(rect, {0, 0}, {1, 1}, s_material);
    ASSERT(dim->m_model);
    FrameSetContentTransforms(root, false);
    GrModelSetFrustum(dim->m_model);
    DimSetAlpha(dim);
}

void DimCreate(ContentPart* content) {
    // The first record makes the shared material, and DimDestroy closes it with the last one.
    if (!s_dimCount++) {
        ASSERT(!s_material);
        uint32_t color = DIM_COLOR;
        HGrTexture texture = GrTextureCreateSolidEx(&color, 0);
        uint32_t op = DIM_OP;
        uint32_t opFlags = DIM_OP_FLAGS;
        s_material =
            GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, FRAME_MATERIAL_FLAGS, DIM_SORT_ORDER);
        HandleClose(texture);
    }
    // The model stays null until Rebuild first handles layer 0 of the modal frame; users of the
    // record have to allow for that.
    ContentDim* dim = new (MemAlloc(sizeof(ContentDim), 0, __FILE__, __LINE__)) ContentDim{0, nullptr, {}};
    s_dims.Link(dim, LIST_LINK_BEFORE, nullptr);
    content->dim = dim;
}

void DimDestroy(ContentDim* dim) {
    if (dim->m_model) CacheReleaseModel(dim->m_model);
    // The record may have left s_dims already when its fade-in ended, so it is unlinked through
    // its own link.
    dim->link.Unlink();
    dim->~ContentDim();
    MemFree(dim);
    ASSERT(s_dimCount);
    if (--s_dimCount) return;
    ASSERT(s_material);
    HandleClose(s_material);
    s_material = nullptr;
}

void Rebuild(Frame* frame) {
    ContentPart& content = frame->content;
    const MathRect& rect = frame->rect.client;
    ASSERT(MathRectIsValid(rect));
    float width = rect.x1 - rect.x0;
    float height = rect.y1 - rect.y0;
    MathRect origin = PixelAlignedClient(frame);
    const MathRect& r = frame->rect.frame;
    // The frame rectangle relative to the pixel-aligned client origin: x0 and y0 are negative
    // where the frame reaches out to the left of or above its client area.
    MathRect local = {r.x0 - origin.x0, r.y0 - origin.y0, r.x1 - origin.x0, r.y1 - origin.y0};
    // Such a frame keeps its invalid layers for when it shows.
    if (!IsVisible(frame) || local.x0 >= local.x1 || local.y0 >= local.y1) {
        // All layers go, even those not marked invalid. That loses nothing for a hidden frame,
        // because ContentStateChanged marks every layer of the subtree when it shows again.
        if (HoldsModels(frame)) ReleaseLayers(frame, ALL_LAYERS);
        return;
    }

    unsigned mask = content.invalid;
    ReleaseLayers(frame, mask);
    s_layerInvalid = mask;
    // Cleared before the procs run. Whatever bits are set afterwards were set by the procs
    // themselves, which is how the check at the end recognises a cycle.
    content.invalid = 0;
    FrameId id = frame->msg.frameId;
    // Layer 0 has a message of its own, for element 0 over the whole frame rectangle, sent before
    // the one for the layers in general.
    if (mask & 1) {
        if (content.dim) DimBuild(content.dim);
        FrameMsgBuildContent add = {0, 0, local, 0, nullptr};
        SendTop(frame, FRAME_MSG_BUILD_CONTENT, &add, nullptr);
    }
    if (FrameIsValid(id)) {
        // Carries the mask, so that a proc can add to just the layers being rebuilt; adding to
        // another one fails the assertion in AddModels.
        FrameMsgBuildLayers build = {mask, width, height, {0, 0, width, height}, local};
        SendTop(frame, FRAME_MSG_BUILD_LAYERS, &build, nullptr);
    }
    if (FrameIsValid(id)) {
        BindLayers(frame, s_layerInvalid);
        // The frame is queued again and rebuilt in this pass once more.
        if (content.invalid)
            LogMsgA(LOG_TYPE_PERF, "Frame: Cyclical model invalidation detected (layers:%u)", content.invalid);
    }
    s_layerInvalid = 0;
}

Frame* LookupForContent(FrameId frameId) {
    ASSERT(frameId);
    return Lookup(frameId);
}

// The common step of every add: the frame keeps the models (taken or duplicated) in the layer being rebuilt.
void AddModels(Frame* frame, unsigned layer, unsigned modelCount, const HGrModel* models, bool take) {
    ASSERT(modelCount);
    ASSERT(models);
    // Adding is possible only from within a rebuild, and only to a layer whose old models were
    // just released.
    ASSERT(s_layerInvalid & 1 << layer);
    ContentPart& content = frame->content;
    // Fills the gap with empty layers: a first model for layer 5 creates layers 0 to 5. Push gives
    // raw room, so each array is constructed in place.
    while (content.layers.Count() <= layer)
        new (content.layers.Push()) TArray<HGrModel>;
    TArray<HGrModel>& target = content.layers[layer];
    unsigned first = target.Count();
    // When taking, the caller's reference passes to the frame; otherwise the frame holds a
    // duplicate and the caller still has to release its own.
    for (unsigned i = 0; i < modelCount; ++i)
        target.Add(take ? models[i] : (HGrModel)HandleDuplicate(models[i]));
    if (!frame->state.Test(FRAME_STATE_OPAQUE_CONTENT)) {
        unsigned alpha = MathRoundUnsigned(EffectiveOpacity(frame) * 255);
        if (alpha != 255) {
            // Starts at the first new model, as the earlier ones got their alpha when they were
            // added or at the last change of opacity.
            for (unsigned i = first; i < target.Count(); ++i)
                GrModelSetAlpha(target[i], alpha);
        }
    }
    CacheDropCommands();
    // New models of the blinking layer start hidden unless this frame has the blink and is in its
    // shown phase. Without this, the layer would show in frames that lack the focus.
    if (layer == BLINK_LAYER && content.layers.Count() > BLINK_LAYER && !(s_blinkFrame == &content && s_blinkPhase))
        SetLayerVisible(&content, 0);
}

// Take mode without an out model; with one, the frame and the caller each hold a reference.
void AddMade(Frame* frame, unsigned layer, HGrModel model, HGrModel* outModel) {
    AddModels(frame, layer, 1, &model, !outModel);
    if (outModel) *outModel = model;
}

MathRect SnapRect(const MathRect* rect) {
    return {FrameSnapToPixel(rect->x0), FrameSnapToPixel(rect->y0), FrameSnapToPixel(rect->x1),
            FrameSnapToPixel(rect->y1)};
}

// Art must have power-of-two sides and not be taller than wide: 64 x 32 passes, 32 x 64 does not.
void CheckArt(unsigned layer, ImgDims artDims, const char16_t* artFilename) {
    ASSERT(layer < FRAME_CONTENT_LAYERS);
    ASSERT(MathIsPow2(artDims.x));
    ASSERT(MathIsPow2(artDims.y));
    ASSERT(artDims.x >= artDims.y);
    ASSERT(artFilename);
}

} // namespace

void IFrame::ContentConstruct(Frame* frame) {
    ContentPart& content = frame->content;
    content.fadeDuration = content.fadeElapsed = 0;
    content.fadeFlags = 0;
    content.fadeSource = content.fadeTarget = 0;
    content.invalid = ALL_LAYERS;
    content.dim = nullptr;
    content.layers.SetGrowthStep(16);
    content.opacity = 1;
    // Queued from the start with every layer invalid, so the next update builds the content
    // without a call to FrameInvalidate.
    s_dirty.Link(&content, LIST_LINK_BEFORE, nullptr);
}

void IFrame::ContentOnCreate(Frame* frame) {
    if (frame->style & FRAME_STYLE_MODAL) DimCreate(&frame->content);
}

void IFrame::ContentStateChanged(Frame* frame, unsigned state, unsigned changed) {
    ContentPart* content = &frame->content;
    if (changed & FRAME_STATE_FOCUS) {
        bool focus = (state & FRAME_STATE_FOCUS) != 0;
        SetLayerVisible(content, focus ? 1 : 0);
        // The blink starts over in its shown phase, so a frame that gains the focus shows layer 7
        // for a full period first.
        s_blinkPhase = 1;
        s_blinkTimer = 0;
        if (focus)
            s_blinkFrame = content;
        else if (s_blinkFrame == content)
            s_blinkFrame = nullptr;
    }
    unsigned old = state ^ changed;
    // Compares hidden or not hidden before and after, so exchanging one hidden bit for another
    // does nothing. Hiding invalidates too: the rebuild that follows is what frees the models of
    // the subtree.
    if (!(old & FRAME_STATE_HIDDEN_MASK) != !(state & FRAME_STATE_HIDDEN_MASK)) InvalidateTree(frame);
}

void IFrame::ContentDestroy(Frame* frame) {
    ContentPart& content = frame->content;
    // The handles must be released before the arrays that hold them are freed.
    ReleaseLayers(frame, ALL_LAYERS);
    for (unsigned layer = 0; layer < content.layers.Count(); ++layer)
        content.layers[layer].Free();
    content.layers.Free();
    if (content.dim) DimDestroy(content.dim);
    content.dim = nullptr;
    // Takes the frame out of the fades or the destroy list, whichever it is in; a link left behind
    // would lead the next update into freed memory.
    content.fadeLink.Unlink();
    content.dirtyLink.Unlink();
    if (s_blinkFrame == &content) s_blinkFrame = nullptr;
}

// Models are built relative to the client origin, so a move needs just new transforms and
// clipping, while a new size needs new models.
void IFrame::ContentRectChanged(Frame* frame, unsigned element) {
    switch (element) {
    case ELEMENT_CLIENT_RESIZED:
    case ELEMENT_FRAME_RESIZED: Invalidate(frame, ALL_LAYERS); break;
    case ELEMENT_MOVED:
    case ELEMENT_FRAME_KEPT: BindLayers(frame, ALL_LAYERS); break;
    default: ASSERT_SWITCH(element);
    }
}

// Null for a frame without a dim and for one whose dim is not built yet. The handle is lent
// without a reference and is replaced at the next rebuild of layer 0.
HGrModel IFrame::ContentDimModel(const Frame* frame) {
    return frame->content.dim ? frame->content.dim->m_model : nullptr;
}

void FrameInvalidate(FrameId frameId) {
    ASSERT(frameId);
    Invalidate(Lookup(frameId), ALL_LAYERS);
}

// Bit n stands for layer n: 0x81 marks layers 0 and 7. The old models stay in place until the next
// FrameContentUpdate.
void FrameInvalidateLayers(FrameId frameId, unsigned flags) {
    ASSERT(frameId);
    ASSERT(flags);
    Invalidate(Lookup(frameId), flags);
}

// Sends the message at once instead of queueing a rebuild, so it belongs inside a build message: a
// proc that answers by adding models needs the layer to be open.
void FrameBuildContent(FrameId frameId, unsigned element, unsigned param, const MathRect* rect, unsigned layer,
                       void* data) {
    ASSERT(frameId);
    ASSERT(rect);
    FrameMsgBuildContent add = {element, param, *rect, layer, data};
    SendTop(Lookup(frameId), FRAME_MSG_BUILD_CONTENT, &add, nullptr);
}

void FrameAddMaterial(FrameId frameId, const MathRect* rect, HGrMaterial material, Vec2 texSize, Vec2 texPos,
                      unsigned layer, HGrModel* outModel) {
    Frame* frame = LookupForContent(frameId);
    ASSERT(layer < FRAME_CONTENT_LAYERS);
    ASSERT(material);
    // The texture area is given as size and position and turned into two corners: position (0.5,
    // 0) with size (0.5, 1) becomes (0.5, 0) to (1, 1).
    HGrModel model = ModelQuad(SnapRect(rect), texPos, {texPos.x + texSize.x, texPos.y + texSize.y}, material);
    ASSERT(model);
    AddMade(frame, layer, model, outModel);
}

void FrameAddArt(FrameId frameId, const MathRect* rect, const char16_t* artFilename, ImgDims artDims, ImgPos srcPos,
                 ImgDims srcSize, uint32_t texOp, uint32_t texOpFlags, unsigned layer, HGrModel* outModel) {
    Frame* frame = LookupForContent(frameId);
    CheckArt(layer, artDims, artFilename);
    // An empty or inverted rectangle adds nothing, so a caller that asks for the model must expect
    // null. The test is made on the rectangle as given, before snapping.
    if (rect->x0 >= rect->x1 || rect->y0 >= rect->y1) {
        if (outModel) *outModel = nullptr;
        return;
    }
    HGrModel grModel = ModelArtQuad(SnapRect(rect), artFilename, artDims, srcPos, srcSize, texOp, texOpFlags);
    ASSERT(grModel);
    AddMade(frame, layer, grModel, outModel);
}

void FrameAddArtTiled(FrameId frameId, const MathRect* rect, const float margins[4], const char16_t* artFilename,
                      ImgDims artDims, uint32_t texOp, uint32_t texOpFlags, unsigned layer, HGrModel* outModel) {
    Frame* frame = LookupForContent(frameId);
    CheckArt(layer, artDims, artFilename);
    HGrModel grModel = ModelNinePart(SnapRect(rect), margins, artFilename, artDims, texOp, texOpFlags);
    ASSERT(grModel);
    AddMade(frame, layer, grModel, outModel);
}

void FrameAddArtBorder(FrameId frameId, const MathRect* rect, const char16_t* artFilename, ImgDims artDims,
                       uint32_t texOp, uint32_t texOpFlags, unsigned layer, HGrModel* outModel) {
    // The border is a third of the art on every side: 64 x 32 art gives margins of about 21.3
    // across and 10.7 down.
    float third[2] = {(float)artDims.x / 3, (float)artDims.y / 3};
    const float margins[4] = {third[0], third[1], third[0], third[1]};
    FrameAddArtTiled(frameId, rect, margins, artFilename, artDims, texOp, texOpFlags, layer, outModel);
}

void FrameAddSnappedModel(const FrameSnappedModel* add) {
    ASSERT(add->frame);
    Frame* frame = Lookup(add->frame);
    ASSERT(add->layer < FRAME_CONTENT_LAYERS);
    HGrModel model = ModelOutline(SnapRect(add->rect), add->color, add->pattern);
    ASSERT(model);
    AddMade(frame, add->layer, model, add->model);
}

void FrameAddModels(FrameId frameId, unsigned modelCount, const HGrModel* models, unsigned layer) {
    Frame* frame = LookupForContent(frameId);
    ASSERT(!modelCount || models);
    ASSERT(layer < FRAME_CONTENT_LAYERS);
    // The frame duplicates the handles and the caller keeps its own. A count of zero is allowed,
    // with a null array as well.
    if (modelCount) AddModels(frame, layer, modelCount, models, false);
}

void FrameSetOpacity(FrameId frameId, float opacity) {
    Frame* frame = LookupForContent(frameId);
    ASSERT(opacity >= 0);
    ASSERT(opacity <= 1);
    ContentPart& content = frame->content;
    if (opacity == content.opacity) return;
    content.opacity = opacity;
    // A running fade is not stopped; its clock is set to match the new opacity and it goes on from
    // there.
    if (s_fades.IsLinked(&content)) FadeSync(&content);
    ApplyOpacity(frame, EffectiveOpacity(frame));
}

float FrameGetOpacity(FrameId frameId) {
    return LookupForContent(frameId)->content.opacity;
}

void FrameFadeOpacity(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds, unsigned flags) {
    Frame* frame = LookupForContent(frameId);
    ASSERT(sourceOpacity >= 0);
    ASSERT(sourceOpacity <= 1);
    ASSERT(targetOpacity >= 0);
    ASSERT(targetOpacity <= 1);
    ASSERT(seconds >= 0);
    ContentPart& content = frame->content;
    // Without this flag the fade starts from the current opacity, and FadeSync sets the clock to
    // fit. Nothing is applied to the models until the next update.
    if (flags & FRAME_FADE_FROM_SOURCE) content.opacity = sourceOpacity;
    content.fadeDuration = seconds;
    content.fadeFlags = flags;
    content.fadeSource = sourceOpacity;
    content.fadeTarget = targetOpacity;
    FadeSync(&content);
    s_fades.Link(&content, LIST_LINK_BEFORE, nullptr);
}

void FrameSetOpaqueContent(FrameId frameId, int opaque) {
    Frame* frame = LookupForContent(frameId);
    if (opaque)
        StateChange(frame, FRAME_STATE_OPAQUE_CONTENT, 0, 0);
    else
        StateChange(frame, 0, FRAME_STATE_OPAQUE_CONTENT, 0);
}

void FrameSetProjection(FrameId frameId, float fov, float zFar, unsigned perspectiveType) {
    Frame* frame = LookupForContent(frameId);
    ASSERT(fov > 0.0f);
    ASSERT(zFar > 0.0f);
    FrameSetPerspectiveTransform(frame, fov, zFar, perspectiveType);
}

unsigned FrameDefContentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId != FRAME_MSG_BUILD_CONTENT) return FrameDefProc(hdr, data, result);
    const FrameMsgBuildContent& add = *(const FrameMsgBuildContent*)data;
    ASSERT(add.layer < arrsize(s_layerColor));
    // The colour depends on the layer alone. The message's data pointer serves as the place for
    // the new model; where it is null, as in the message Rebuild sends for layer 0, the frame
    // keeps the sole reference.
    HGrMaterial material = GrMaterialCreateSolid(&s_layerColor[add.layer], FRAME_MATERIAL_FLAGS, 0);
    FrameAddMaterial(hdr->frameId, &add.rect, material, {1, 1}, {0, 0}, add.layer, (HGrModel*)add.data);
    HandleClose(material);
    return 0;
}

void FrameContentUpdate(float elapsed) {
    // Frames queued meanwhile are rebuilt in this pass too.
    while (ContentPart* head = s_dirty.Head()) {
        // Unlinked before the rebuild, so that an invalidation made by its procs can queue the
        // frame again.
        s_dirty.Unlink(head);
        Rebuild(FrameOfContent(head));
    }

    // Runs before the fades, so a frame whose fade ends in this update is destroyed in the next
    // one.
    while (ContentPart* head = s_destroyList.Head()) {
        s_destroyList.Unlink(head);
        FrameDestroyRecord(FrameOfContent(head));
    }

    s_blinkTimer += elapsed;
#ifdef VANDREL_TEST_HOOKS
    if (s_blinkHeldForTest) s_blinkTimer = 0;
#endif
    // The timer restarts at 0 and drops the excess, so a long update flips the phase once: 1.7
    // seconds count as one flip, not three.
    if (s_blinkTimer > BLINK_SECONDS) {
        if (s_blinkFrame) SetLayerVisible(s_blinkFrame, s_blinkPhase ? 0 : 1);
        s_blinkTimer = 0;
        s_blinkPhase ^= 1;
    }

    // By id: procs hearing of the opacity may destroy any frame.
    TArray<FrameId> fading;
    for (ContentPart* content = s_fades.Head(); content; content = s_fades.Next(content))
        fading.Add(FrameOfContent(content)->msg.frameId);
    for (unsigned i = 0; i < fading.Count(); ++i) {
        if (!FrameIsValid(fading[i])) continue;
        Frame* frame = Lookup(fading[i]);
        ContentPart& content = frame->content;
        if (!s_fades.IsLinked(&content)) continue;
        content.fadeElapsed += elapsed;
        if (content.fadeDuration > 0) {
            // Capped at the end alone, since a negative time is a valid start. From 0.2 to 0.8 in
            // 2 seconds, at 0.5 seconds the part is 0.25 and the opacity 0.35.
            float part = std::min(content.fadeElapsed / content.fadeDuration, 1.0f);
            content.opacity = content.fadeSource + (content.fadeTarget - content.fadeSource) * part;
        } else {
            content.opacity = content.fadeTarget;
        }
        ApplyOpacity(frame, EffectiveOpacity(frame));
        // The id is tested first because the content is gone with the frame. The times are read
        // again after the message, so a fade that a proc has just restarted is not taken as
        // finished.
        if (!FrameIsValid(fading[i]) || content.fadeElapsed < content.fadeDuration) continue;
        if (content.fadeFlags & FRAME_FADE_FOCUS) {
            FrameSetFocus(fading[i]);
            if (!FrameIsValid(fading[i])) continue;
        }
        // Linking moves the frame over from s_fades through the shared link. It is not destroyed
        // on the spot but left to the next update.
        if (content.fadeFlags & FRAME_FADE_DESTROY)
            s_destroyList.Link(&content, LIST_LINK_BEFORE, nullptr);
        else
            s_fades.Unlink(&content);
    }

    for (ContentDim* dim = s_dims.Head(); dim;) {
        // Taken before the unlinking below, which would cut the way to the rest of the list.
        ContentDim* next = s_dims.Next(dim);
        dim->elapsed += elapsed;
        if (dim->m_model) DimSetAlpha(dim);
        // The elapsed time then stays past the end, so a quad built later gets the full dim at
        // once.
        if (dim->elapsed >= DIM_SECONDS) s_dims.Unlink(dim);
        dim = next;
    }
}

#ifdef VANDREL_TEST_HOOKS
// While held, each update sets the timer back to 0, so the phase stays as it is unless the focus
// changes.
void IFrame::HoldBlinkForTest(bool hold) {
    s_blinkHeldForTest = hold;
}
#endif
