/*
 * Runs the body height slider that stands beside the previewed figure on the right half of the
 * screen. Before each drawn frame it asks the pregame frame for the figure's extent and, when the
 * top has moved enough, places the slider, marker and label again. Slider notifications write the
 * height to CrContext, and appearance messages bring the stored height back to the slider. The
 * slider's skin builds the thumb model and gives its parent a second handle, through which the
 * parent sways the thumb's texture.
 */
#include <cmath>
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Char/CharData.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Ui/Game/CharCreate/CharCreate.h"
#include "Ui/Game/CharCreate/CrAppearance.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Ui.h"
#include "Ui/UiPregame.h"

namespace {

enum : unsigned {
    CHILD_LABEL = 0,
    CHILD_SLIDER = 1,
    CHILD_MARKER = 2,
};
// The slider skin hands its thumb model to the body-scale frame (data: a duplicate handle).
constexpr unsigned MSG_THUMB_MODEL = FRAME_MSG_EX + 1;

// The range of a signed four-bit number, which is what Height returns; the two must change
// together.
constexpr int SCALE_MIN = -8, SCALE_MAX = 7;
constexpr uint32_t SOUND_SCALE = 175332, LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t THUMB_ART = 164459, STRIP_ART = 164461, MARKER_ART = 164463;
constexpr uint32_t ART_MATERIAL_FLAGS = 0x20003E0;
constexpr float DEAD_BAND = 0.1f, FADED = 0.2f, FADE_SECONDS = 1;
constexpr float STRIP_WIDTH = 16, STRIP_V = 0.693359375f, THUMB_INSET = 87, THUMB_U = 0.830078125f;
constexpr float SWAY = 0.011021f, SWAY_RATE = 5.737337f;

struct CrBodyScale {
    CrContext* context;
    FrameId frameId;
    // The extent last followed, in screen coordinates from -1 to 1. Follow divides by lastTop, so
    // it starts at 1 and not at 0.
    float lastBottom = 1, lastTop = 1;
    // An owned handle, null until the slider's skin has built a thumb; it is closed when replaced
    // and on destruction.
    HGrModel thumb = nullptr;
    float clock = 0;
};

struct ArtVertex {
    float position[3];
    float uv[2];
};

// A one-layer model of an art texture over a strip of quads.
HGrModel ArtModel(uint32_t textureFile, uint32_t opFlags, unsigned vertexCount, const ArtVertex* vertices,
                  unsigned indexCount, const uint16_t* indices) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(textureFile, path);
    HGrTexture texture = GrTextureLoad(path, 0x30);
    const uint32_t op = 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, ART_MATERIAL_FLAGS, 0);
    HGrGeoset geoset =
        GrGeosetCreate(vertexCount, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, indexCount, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // The model goes on being used after these are closed, so just the local handles end here. The
    // caller owns the returned model and must close it or pass it on.
    HandleClose(geoset);
    HandleClose(material);
    HandleClose(texture);
    // The model takes its transform from the top of the world stack, so identity is pushed for it
    // and the earlier transform restored afterwards.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return model;
}

Vec2 ScreenSize() {
    Vec2 size;
    FrameGetRect(0, nullptr, &size, nullptr, nullptr); // the root
    return size;
}

int Height(const CrContext& context) {
    unsigned field = context.GetAppearanceValue(CHAR_APPEARANCE_HEIGHT);
    // Flipping the sign bit and subtracting 8 maps 0 to 7 onto themselves and 8 to 15 onto -8 to
    // -1: 15 becomes 7, then -1.
    return (int)(field ^ 8) - 8; // sign-extended from four bits
}

void ShowHeight(const CrBodyScale& d) {
    // A negative height keeps its bit pattern in the cast: -3 is sent as 0xFFFFFFFD.
    CtlSendValue85(FrameGetChild(d.frameId, CHILD_SLIDER), (unsigned)Height(*d.context));
}

// The figure's lowest and highest screen y (-1 to 1); false while it has none or it leaves the screen.
bool Extent(const CrBodyScale& d, float* bottom, float* top) {
    // Zeroed beforehand, so a query that writes nothing counts as having no figure.
    float extent[2] = {0, 0};
    FrameSendMsg(d.context->GetPregameFrame(), PREGAME_MSG_GET_CREATED_EXTENT, nullptr, extent);
    *bottom = extent[0], *top = extent[1];
    return !(extent[0] == 0 && extent[1] == 0) && extent[1] <= 1 && extent[0] >= -1;
}

// The slider spans the figure from foot to head, the marker beside it, the label under it.
void Place(const CrBodyScale& d) {
    FrameId slider = FrameGetChild(d.frameId, CHILD_SLIDER);
    if (!slider) return;
    float b, t;
    if (!Extent(d, &b, &t)) {
        FrameFadeOpacity(slider, 1, 0, FADE_SECONDS, 0);
        return;
    }
    if (FrameGetOpacity(slider) < 1) FrameFadeOpacity(slider, 0, 1, FADE_SECONDS, 0);
    FrameId parent = FrameGetParent(d.frameId);
    // This frame's lower edge lies at 0 in its parent, so a y worked out for the parent holds for
    // the children here too.
    float yb = FrameNormalizedToLocal(parent, {0, b}).y, yt = FrameNormalizedToLocal(parent, {0, t}).y;
    float f = ScreenSize().x / 2;
    // With the foot at 100 and the head at 500 the slider runs from 52 to 484, and the marker from
    // 68 to 468, which is 16 short of it at either end.
    FrameSetRect(slider, {0, yb - 48}, {f, yt - yb + 32});
    FrameSetRect(FrameGetChild(d.frameId, CHILD_MARKER), {f - 32, yb - 32}, {32, yt - yb});
    FrameSetPosition(FrameGetChild(d.frameId, CHILD_LABEL), {f - 144, yb + 82});
}

// The slider follows the figure's top, ignoring changes within a tenth of its height.
void Follow(CrBodyScale& d) {
    float b, t;
    if (!Extent(d, &b, &t)) {
        ShowHeight(d);
        Place(d);
        return;
    }
    // Relative to the top last followed, not to the figure's height. After 0.5, a top of 0.52 is a
    // change of 0.04 and is ignored, while 0.56 gives 0.12 and is followed.
    float change = (t - d.lastTop) / d.lastTop;
    // A slider that is nearly invisible is placed even if the figure has not moved; otherwise it
    // would not come back when the figure returns unchanged.
    if (change > DEAD_BAND || change < -DEAD_BAND || FrameGetOpacity(FrameGetChild(d.frameId, CHILD_SLIDER)) < FADED) {
        d.lastBottom = b, d.lastTop = t;
        ShowHeight(d);
        Place(d);
    }
}

void Animate(CrBodyScale& d, float elapsed) {
    // The clock runs on without a thumb, so a rebuilt thumb picks up the sway in phase.
    d.clock += elapsed;
    if (!d.thumb) return;
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    // Shifts the texture sideways by at most 0.011 of its width, back and forth in about 1.1
    // seconds.
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {SWAY * std::sin(SWAY_RATE * d.clock), 0, 0});
    GrModelSetLocalTransform(d.thumb, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// A strip along the frame's right edge over the whole screen height.
void Content(const CrBodyScale& d, const FrameMsgBuildLayers& build) {
    if (!(build.invalid & 1)) return;
    float w = build.width, h = ScreenSize().y;
    // The frame's own width gives the right edge, but the height is the screen's. The texture is
    // used from its v of 0 at the top down to STRIP_V at the bottom.
    const ArtVertex vertices[4] = {{{w - STRIP_WIDTH, h, 0}, {0, 0}},
                                   {{w - STRIP_WIDTH, 0, 0}, {0, STRIP_V}},
                                   {{w, h, 0}, {1, 0}},
                                   {{w, 0, 0}, {1, STRIP_V}}};
    const uint16_t indices[6] = {0, 2, 3, 0, 3, 1};
    HGrModel model = ArtModel(STRIP_ART, 0, 4, vertices, 6, indices);
    FrameAddModels(d.frameId, 1, &model, 0);
    HandleClose(model);
}

void Create(const FrameMsgHdr* hdr, CrContext* context) {
    ASSERT_TEXT(context, "msg.createParam");
    CrBodyScale* d = new (ALLOC(sizeof(CrBodyScale))) CrBodyScale{context, hdr->frameId};
    *hdr->param = d;
    // The state is already in hdr->param, so messages sent while the children are created can
    // reach it.
    FrameId label = FrameCreate(d->frameId, 0x24000, CHILD_LABEL, CtlTextProc, (uintptr_t)TextEncodeId(418), u"Label");
    FrameSetTextStyle(label, 8);
    FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, (void*)&LABEL_COLOR, nullptr);
    CtlSendValue89(label, 16);
    // The label and the marker below lie within the slider's area, so both give up their mouse
    // flags and leave the mouse to it.
    FrameSetMouseFlags(label, 0, 0xFFFFFFFF);
    const CtlSliderRange range = {SCALE_MIN, SCALE_MAX};
    FrameCreate(d->frameId, 0, CHILD_SLIDER, CrBodyScaleSliderProc, (uintptr_t)&range, u"ScaleSlider");
    FrameId marker = FrameCreate(d->frameId, 0, CHILD_MARKER, CrBodyScaleMarkerProc, 0, u"SliderMarker");
    FrameSetMouseFlags(marker, 0, 0xFFFFFFFF);
    ShowHeight(*d);
    FrameSetForm(d->frameId, u"CharCreate-AppearanceBodyScale");
    for (unsigned msgId : {(unsigned)FRAME_MSG_PREPARE, (unsigned)CR_MSG_APPEARANCE_CHANGED,
                           (unsigned)CR_MSG_SEX_CHANGED, (unsigned)CR_MSG_PROFESSION_CHANGED})
        FrameRegisterMsg(d->frameId, msgId);
}

} // namespace

unsigned CrBodyScaleSliderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = CtlSliderProc;
        *create.style |= CTL_SLIDER_STYLE_VERT;
        return 0;
    }
    case CTL_SLIDER_MSG_METRICS: *(CtlSliderMetrics*)result = {16, 32, ScreenSize().x / 2}; return 0;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        if (build.element == CTL_SLIDER_TRACK) return 0; // no bar
        if (build.element != CTL_SLIDER_THUMB) break;
        const MathRect& r = build.rect;
        // Half a unit of the thumb's width, which keeps the outer u just inside the texture: 0.5 /
        // 640 is about 0.0008 for a width of 640.
        float w = r.x1 - r.x0, e = 0.5f / w;
        // Two quads share the middle pair of vertices. In a thumb from 0 to 640 the first
        // stretches u up to 0.83 over 553 units, and the last 87 keep a fixed size for the rest,
        // whatever the screen width.
        const ArtVertex vertices[6] = {{{r.x0, r.y0, 0}, {e, 0.015625f}},
                                       {{r.x0, r.y1, 0}, {e, 0.984375f}},
                                       {{w - THUMB_INSET, r.y0, 0}, {THUMB_U, 0.015625f}},
                                       {{w - THUMB_INSET, r.y1, 0}, {THUMB_U, 0.984375f}},
                                       {{r.x1, r.y0, 0}, {1 - e, 0.015625f}},
                                       {{r.x1, r.y1, 0}, {1 - e, 0.984375f}}};
        const uint16_t indices[12] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3};
        HGrModel model = ArtModel(THUMB_ART, 2048, 6, vertices, 12, indices);
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrModelSetLocalTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        FrameAddModels(hdr->frameId, 1, &model, build.layer);
        // The parent gets a handle of its own and closes it itself, so it can go on animating the
        // model whatever happens to the one here.
        FrameSendMsg(FrameGetParent(hdr->frameId), MSG_THUMB_MODEL, HandleDuplicate(model), nullptr);
        // The original handle goes to the requester if it gave a place for it, and otherwise must
        // be closed here or it would leak.
        if (build.data)
            *(HGrModel*)build.data = model;
        else
            HandleClose(model);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

unsigned CrBodyScaleMarkerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const float padding[4] = {1, 3, 1, 3};
    return CrBorderSkin(hdr, data, result, padding, MARKER_ART, 32, 1);
}

unsigned CrBodyScaleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: Create(hdr, *(CrContext* const*)data); return FrameDefProc(hdr, data, result);
    case FRAME_MSG_DESTROY: {
        CrBodyScale* d = (CrBodyScale*)*hdr->param;
        HandleCloseSafe(d->thumb);
        MemFree(d);
        *hdr->param = nullptr;
        return FrameDefProc(hdr, data, result);
    }
    }
    if (!hdr->param || !*hdr->param) return FrameDefProc(hdr, data, result);
    CrBodyScale& d = *(CrBodyScale*)*hdr->param;
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_LAYERS: Content(d, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != CHILD_SLIDER ||
            (notify.notifyId != CTL_SLIDER_NOTIFY_CHANGED && notify.notifyId != CTL_SLIDER_NOTIFY_RELEASED))
            break;
        // The slider reports a signed value from -8 to 7, and the height is passed on in that
        // form, not as the four-bit field.
        d.context->SetAppearanceChoice(CHAR_APPEARANCE_HEIGHT, (int)(intptr_t)notify.data);
        UiPlaySoundFile(SOUND_SCALE);
        break;
    }
    case FRAME_MSG_SHOW: FrameFadeOpacity(d.frameId, 0, 1, FADE_SECONDS, FRAME_FADE_FROM_SOURCE); break;
    case FRAME_MSG_LAYOUT: {
        // Forgets the followed extent, so after a change of layout a figure whose top is below 0.9
        // counts as moved and is placed again.
        d.lastBottom = d.lastTop = 1;
        Vec2 screen = ScreenSize();
        FrameSetRect(d.frameId, {screen.x / 2, 0}, {screen.x / 2, screen.y});
        break;
    }
    case FRAME_MSG_PREPARE:
        Follow(d);
        Animate(d, *(const float*)data);
        break;
    case MSG_THUMB_MODEL:
        // The message hands over ownership, so the handle held until now is closed before the new
        // one takes its place.
        HandleCloseSafe(d.thumb);
        d.thumb = (HGrModel)data;
        return 0;
    // Covers heights changed by something other than the slider, so it does not go on showing an
    // old value.
    case CR_MSG_APPEARANCE_CHANGED:
    case CR_MSG_SEX_CHANGED:
    case CR_MSG_PROFESSION_CHANGED: ShowHeight(d); return 0;
    }
    return FrameDefProc(hdr, data, result);
}
