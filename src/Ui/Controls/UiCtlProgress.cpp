/*
 * Draws the skins of the progress control: stat, action, goal, flash and plain fill bars, each a
 * window procedure over CtlProgressProc. Class init loads art into s_shared, which class term
 * releases, so a bar draws only between the two. The first four keep a state struct in *hdr.param;
 * the fill bar keeps just a colour as frame user data. Setter messages change that state and
 * invalidate content layers, and a draw message then rebuilds the invalid layers. Update messages
 * run the fades, pulses and blends by recolouring models kept by handle, without a rebuild.
 */
#include "Ui/Controls/UiCtlProgress.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Math/Math.h"

namespace {

constexpr unsigned FILL_SOURCE_INDICES = 18; // 18: none
// Source 7 is drawn for the marker and is no skin of its own, which is why StatSourceOf skips over
// it.
constexpr unsigned FILL_SOURCE_INDEX_MARKER = 7;
// Sources 10 to 17 are one art in eight team tints; team colour id 3 is source 13.
constexpr unsigned FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST = 10;
constexpr unsigned FILL_SOURCE_INDEX_TEAM_HEALTH_TERM = 18;
constexpr unsigned COLOR_IDS = 8;
// Both the number of action skins with art and the value for "no skin", which draws the plain
// two-colour bar.
constexpr unsigned ACTION_SKIN_NONE = 4;
// The pulse kinds are 0 and 1, so 0 is a running pulse and tests must compare with this value.
constexpr unsigned PULSE_NONE = 2;
constexpr unsigned FILL_MODEL_LAYER = 6;
constexpr uint32_t ART_OP = 7;
constexpr uint32_t ART_FLAGS = 26;
constexpr uint32_t TEXT_COLOR = 0xFFF0F0F0;
constexpr unsigned TEXT_LAYOUT = 21;
// The fade times count down: a fade starts at its full length and is over at 0.
constexpr float STAT_FADE_SECONDS = 0.2f;
constexpr float ACTION_FADE_SECONDS = 0.3f;
// UiCtlProgressBlend has the same half second written into it; the two must change together, or a
// blend no longer starts at its first colour.
constexpr float GOAL_BLEND_SECONDS = 0.5f;
constexpr unsigned FAINT_ALPHA = 60;

// Art of the sources 0 to 9 in index order; the team sources from 10 on are made from another art
// in StatClassInit.
const uint32_t kStatArt[10] = {205426, 205427, 205428, 205429, 205430, 205431, 205432, 205433, 205434, 205436};
const uint32_t kActionArt[ACTION_SKIN_NONE] = {205419, 205420, 205421, 205422};

// Art shared by all bars of a class. A null handle means not loaded, and the loaders check for it,
// so everything released must be set back to null.
struct Shared {
    HFrameImageList statList, actionList, rateArrowImageList;
    unsigned referenceCount; // the stat and goal classes share the arrows
    UiCtlProgressFillSource stat[FILL_SOURCE_INDICES];
    UiCtlProgressFillSource action[ACTION_SKIN_NONE];
    UiCtlProgressFillSource fillBase, fillMarker;
    HGrModel whiteRectangleModel;
};
Shared s_shared;

// The bit of content layer n in the masks of invalid layers.
unsigned Layer(unsigned n) {
    return 1u << n;
}

void Path(uint32_t art, char16_t path[FILE_ID_PATH_CHARS]) {
    FileIdToPath(art, path);
}

// The cells of art files packed into one list; a tint, when given, recolours a copy of the art first.
void PackSource(HFrameImageList list, UiCtlProgressFillSource* source, uint32_t art, ImgDims cell, uint32_t leftCap,
                uint32_t rightCap, const float* tint) {
    // A source still holding a material means its class was set up twice without a release, and
    // overwriting it would leak the handle.
    if (source->material) FATAL("!ptr->material");
    char16_t path[FILE_ID_PATH_CHARS];
    Path(art, path);
    HGrTexture texture = GrTextureLoad(path, GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_BLIT_SOURCE);
    if (tint) {
        HGrTexture copy = GrTextureDuplicate(texture);
        HandleClose(texture);
        texture = copy;
        GrTextureAdjustColor(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
    }
    unsigned index = FrameImageListAllocIndex(list);
    FrameImageListSetImage(list, index, texture, {0, 0}, 0, 0);
    HandleClose(texture);
    // The image's place in the list's texture becomes the source's u and v range, so a fill
    // samples its own cell and not its neighbours.
    Vec2 size, pos;
    source->material = FrameImageListGetImage(list, index, &size, &pos);
    if (!source->material) FATAL("ptr->material");
    *source = {source->material, pos.x, pos.y, pos.x + size.x, pos.y + size.y, cell.x, cell.y, leftCap, rightCap};
}

// Fills all 18 stat sources, which share one image list: ten straight from their art, then the
// eight team tints.
void StatClassInit() {
    s_shared.statList = FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 18, {16, 16});
    for (unsigned i = 0; i < FILL_SOURCE_INDICES; ++i) {
        if (i < FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST) {
            PackSource(s_shared.statList, &s_shared.stat[i], kStatArt[i], {16, 16}, 5, 4, nullptr);
            continue;
        }
        // Team colour 0 has no tint of its own and takes 7's.
        unsigned team = i - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST;
        float tint[5];
        ConstColorGetTeamTint(team ? team : 7, tint);
        PackSource(s_shared.statList, &s_shared.stat[i], 205435, {16, 16}, 5, 4, tint);
    }
}

void ActionClassInit() {
    s_shared.actionList = FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 18, {256, 16});
    for (unsigned i = 0; i < ACTION_SKIN_NONE; ++i)
        PackSource(s_shared.actionList, &s_shared.action[i], kActionArt[i], {256, 16}, 180, 186, nullptr);
}

void GoalSource(UiCtlProgressFillSource* source, uint32_t art, const char* exists) {
    if (source->material) FATAL(exists);
    char16_t path[FILE_ID_PATH_CHARS];
    Path(art, path);
    HGrTexture texture = GrTextureLoad(path, 48);
    const uint32_t op = 7, opFlags = 410;
    const int32_t transform = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, &transform, 0x20003E0, 0);
    HandleClose(texture);
    *source = {material, 0, 0, 1, 1, 16, 16, 6, 5};
}

// Clearing each entry lets the next class init pass the check for an empty material.
void ReleaseSources(UiCtlProgressFillSource* sources, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        HandleCloseSafe(sources[i].material);
        sources[i] = {};
    }
}

void ReleaseList(HFrameImageList* list) {
    HandleCloseSafe(*list);
    *list = nullptr;
}

// The first class to come loads the arrows and later ones only count. Each class init that calls
// this needs one ArrowsRelease in its class term.
void ArrowsAcquire() {
    if (!s_shared.referenceCount) {
        if (s_shared.rateArrowImageList) FATAL("!sm_rateArrowImageList");
        char16_t path[FILE_ID_PATH_CHARS];
        Path(31522, path);
        s_shared.rateArrowImageList = FrameImageListCreateFromArt(GR_FORMAT_DXT3, 7, 18, {10, 16}, {32, 16}, path, 2);
    }
    ++s_shared.referenceCount;
}

// The last class to leave frees the list; a release without an acquire is fatal, as the count
// would wrap around.
void ArrowsRelease() {
    if (!s_shared.referenceCount) FATAL("sm_referenceCount");
    if (!--s_shared.referenceCount) ReleaseList(&s_shared.rateArrowImageList);
}

// The models one draw makes, each with a reference of ours, for the alpha and the turn that follow.
struct Models {
    TArray<HGrModel> list;
    ~Models() {
        for (unsigned i = 0; i < list.Count(); ++i)
            HandleClose(list[i]);
    }
    // Takes over the caller's reference. Null is ignored, so a drawing call that made no model
    // needs no check of its own.
    void Add(HGrModel model) {
        if (model) list.Add(model);
    }
};

// Builds one fill as a strip of up to four columns, each a bottom and a top vertex, and puts it on
// a content layer. The caller gets the model with a reference it must close, usually by handing it
// to a Models list.
HGrModel AddFill(FrameId frameId, const UiCtlProgressFillSource& source, const MathRect& rect, float fraction,
                 unsigned layer) {
    UiCtlProgressFillSpan span;
    UiCtlProgressFillLayout(source, rect.x0, rect.x1, fraction, &span);
    // Four columns of two vertices and three quads of six indices are the most
    // UiCtlProgressFillLayout can ask for.
    float vertices[8][5];
    uint16_t indices[18];
    unsigned indexCount = 0;
    for (unsigned c = 0; c < span.columns; ++c) {
        // The lower edge y0 takes v1 and the upper edge v0, since y grows upwards and v downwards.
        float bottom[5] = {span.x[c], rect.y0, 0, span.u[c], source.v1};
        float top[5] = {span.x[c], rect.y1, 0, span.u[c], source.v0};
        std::copy(bottom, bottom + 5, vertices[2 * c]);
        std::copy(top, top + 5, vertices[2 * c + 1]);
        // The first column has nothing to its left; each later one closes a quad with the column
        // before. For c = 1 the quad is 0, 1, 3 and 0, 3, 2.
        if (!c) continue;
        uint16_t a = (uint16_t)(2 * c - 2);
        const uint16_t quad[6] = {a, (uint16_t)(a + 1), (uint16_t)(a + 3), a, (uint16_t)(a + 3), (uint16_t)(a + 2)};
        std::copy(quad, quad + 6, indices + indexCount);
        indexCount += 6;
    }
    HGrGeoset geoset =
        GrGeosetCreate(2 * span.columns, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, indexCount, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &source.material, nullptr, nullptr);
    HandleClose(geoset);
    GrModelSetLayer(model, FILL_MODEL_LAYER);
    FrameAddModels(frameId, 1, &model, layer);
    return model;
}

// An empty range counts as an empty bar, which also avoids the division by zero.
float Fraction(unsigned value, unsigned max) {
    return max ? (float)value / max : 0;
}

// The bar without art: a filled and an unfilled rectangle that meet at the split. For x from 0 to
// 200 and a fraction of 0.25 they meet at 50. At 0 or 1 just one of them is made, so no rectangle
// has zero width.
void DefaultBar(FrameId frameId, const MathRect& rect, float fraction, unsigned layer, Models* models) {
    float split = rect.x0 + (rect.x1 - rect.x0) * fraction;
    HGrModel model = nullptr;
    if (split > rect.x0) {
        ICtl::AddSolid(frameId, {rect.x0, rect.y0, split, rect.y1}, 0xFFFF00FF, layer, &model);
        models->Add(model);
    }
    if (split < rect.x1) {
        ICtl::AddSolid(frameId, {split, rect.y0, rect.x1, rect.y1}, 0xFF800080, layer, &model);
        models->Add(model);
    }
}

// Adds a frame art around a bar: tiled with the given margins, or as a plain border when margins
// is null.
void Nine(FrameId frameId, const MathRect& rect, uint32_t art, ImgDims dims, const float* margins, uint32_t op,
          unsigned layer, Models* models) {
    char16_t path[FILE_ID_PATH_CHARS];
    Path(art, path);
    HGrModel model = nullptr;
    if (margins)
        FrameAddArtTiled(frameId, &rect, margins, path, dims, op, ART_FLAGS, layer, &model);
    else
        FrameAddArtBorder(frameId, &rect, path, dims, op, ART_FLAGS, layer, &model);
    models->Add(model);
}

// Moves each edge outwards by its own distance; y0 is the bottom edge, so bottom comes off y0 and
// top goes onto y1.
MathRect Grown(const MathRect& rect, float left, float bottom, float right, float top) {
    return {rect.x0 - left, rect.y0 - bottom, rect.x1 + right, rect.y1 + top};
}

// Text shows only on a lying bar at least 0.7 of the text height tall; text 20 high needs a bar 14
// high.
bool TextFits(FrameId frameId, const MathRect& rect, bool vertical) {
    return !vertical && 0.7f * FrameGetTextHeight(frameId) <= rect.y1 - rect.y0;
}

// One pixel towards smaller y.
MathRect TextRect(const MathRect& rect) {
    float p = FrameGetPixelSize();
    return {rect.x0, rect.y0 - p, rect.x1, rect.y1 - p};
}

// One text can become several models, and all of them go into the list so that the alpha and the
// turn that follow reach every one.
void AddText(FrameId frameId, const char16_t* text, const MathRect& rect, uint32_t fontFlags, unsigned layer,
             Models* models) {
    TArray<HGrModel> made;
    FrameAddText(frameId, text, (unsigned)-1, &rect, TEXT_LAYOUT, FRAME_TEXT_STYLE_DEFAULT, fontFlags, TEXT_COLOR,
                 nullptr, &made, layer);
    for (unsigned i = 0; i < made.Count(); ++i)
        models->Add(made[i]);
}

// The rectangle a bar is built in: a vertical bar lies down, and its models stand up again at the end.
MathRect DrawRect(const CtlProgressDraw& draw, bool* vertical) {
    MathRect rect = draw.frame;
    *vertical = CtlProgressRectIsVertical(rect);
    if (*vertical) CtlProgressRectRotate(&rect);
    return rect;
}

// Must come after the last model is added and be given only models of this draw: those of layers
// left alone were turned when they were built and would turn twice.
void Finish(Models* models, bool vertical) {
    if (vertical) CtlProgressModelsRotate(models->list.Count(), models->list.Ptr());
}

MathRect* Padding(void* result) {
    if (!result) FATAL("clientBorder");
    return (MathRect*)result;
}

// Takes the width offered. A negative height stands for the height of one text line plus 2.
void Measure(FrameId frameId, void* data, float height) {
    const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
    measure.size[0] = measure.width;
    measure.size[1] = height < 0 ? FrameGetTextHeight(frameId) + 2 : height;
}

float Elapsed(void* data) {
    return ((const FrameMsgUpdate*)data)->smoothed;
}

// Turns 0 to 1 into 0 to 255 with rounding, so 0.5 gives 128; values outside are clamped and
// cannot spill into other bits.
unsigned Alpha(float value) {
    return (unsigned)std::lround(std::clamp(value, 0.0f, 1.0f) * 255);
}

// Keeps a reference of its own.
void SetModel(HGrModel* slot, HGrModel model) {
    HandleCloseSafe(*slot);
    *slot = model ? (HGrModel)HandleDuplicate(model) : nullptr;
}

// Stat bars.

struct Stat {
    FrameId frameId;
    // Seconds left of the change of art. While it is above 0, layer 5 shows the previous source
    // fading out over the new one.
    float fadeTime = 0;
    unsigned previousSource = FILL_SOURCE_INDICES;
    // The model fading out on layer 5, with a reference of our own so that StatUpdate can set its
    // alpha between draws.
    HGrModel fadeModel = nullptr;
    unsigned currentSource = FILL_SOURCE_INDICES;
    // Value at which the marker is drawn. Anything not below the maximum hides it, and -1 as
    // unsigned is never below.
    unsigned marker = (unsigned)-1;
    // The count is the size of the number and the direction its sign; 0 draws none.
    int arrows = 0;
    unsigned skin = UI_CTL_PROGRESS_STAT_SKINS;
    unsigned m_teamColorId = UI_CTL_PROGRESS_COLOR_NONE;
    // Widest text drawn so far. It only grows, so the arrows beside the text do not shift back and
    // forth as the digits change.
    float widestText = 0;
    // Bits 1 and 2 are the two highlights, drawn on layer 9.
    unsigned flags = 0;
};

Stat* StatGet(const FrameMsgHdr& hdr) {
    Stat* s = (Stat*)*hdr.param;
    ASSERT(s);
    return s;
}

// Maps skin and team colour to a source. Without a team colour, skins 0 to 6 are their own source
// while 7 and 8 move up to 8 and 9, past the marker's. With a team colour only skin 5 has art, so
// id 2 gives source 12; other skins fall back to the plain bar.
unsigned StatSourceOf(const Stat& s) {
    if (s.m_teamColorId == UI_CTL_PROGRESS_COLOR_NONE) {
        if (s.skin <= 6) return s.skin;
        if (s.skin == 7) return 8;
        if (s.skin == 8) return 9;
        return FILL_SOURCE_INDICES;
    }
    if (s.skin != 5) return FILL_SOURCE_INDICES;
    if (!(s.m_teamColorId < FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST))
        FATAL("m_teamColorId < (FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST)");
    return FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST + s.m_teamColorId;
}

// The old bar goes from opaque to clear as fadeTime runs from 0.2 down to 0.
unsigned StatFadeAlpha(const Stat& s) {
    return Alpha(1 - UiCtlProgressSmoothstep(s.fadeTime, STAT_FADE_SECONDS));
}

// Called after a change of skin or team colour. Does nothing if the source stays the same, so
// repeated messages do not restart a fade.
void StatChooseSource(Stat* s, unsigned style) {
    unsigned source = StatSourceOf(*s);
    if (source == s->currentSource) return;
    s->previousSource = s->currentSource;
    s->currentSource = source;
    // A fade needs art at both ends. Faint bars change at once, since StatUpdate would replace
    // their fixed alpha with that of the fade.
    if (s->previousSource != FILL_SOURCE_INDICES && source != FILL_SOURCE_INDICES &&
        !(style & UI_CTL_PROGRESS_STYLE_FAINT)) {
        s->fadeTime = STAT_FADE_SECONDS;
        FrameRegisterMsg(s->frameId, FRAME_MSG_UPDATE);
    }
    FrameInvalidateLayers(s->frameId, Layer(4) | Layer(5));
}

void StatUpdate(Stat* s, float elapsed) {
    if (s->fadeTime <= 0) return;
    s->fadeTime = std::max(s->fadeTime - elapsed, 0.0f);
    if (s->fadeTime > 0) {
        if (s->fadeModel) GrModelSetAlpha(s->fadeModel, StatFadeAlpha(*s));
        return;
    }
    // At the end the old model is let go and layer 5 is drawn again, which removes the old bar and
    // lets the marker return.
    SetModel(&s->fadeModel, nullptr);
    FrameUnregisterMsg(s->frameId, FRAME_MSG_UPDATE);
    FrameInvalidateLayers(s->frameId, Layer(4) | Layer(5));
}

// Rebuilds the invalid layers: 4 the fill, 5 the fading old fill or the marker, 6 the border, 8
// text and arrows, 9 the highlight. The faint alpha and the turn of a vertical bar are applied to
// the new models at the end.
void StatDraw(Stat* s, unsigned style, const CtlProgressDraw& draw) {
    FrameId frameId = s->frameId;
    bool vertical;
    MathRect rect = DrawRect(draw, &vertical);
    float fraction = Fraction(draw.current, draw.max);
    Models models;
    if (draw.invalid & Layer(4)) {
        if (s->currentSource == FILL_SOURCE_INDICES)
            DefaultBar(frameId, rect, fraction, 4, &models);
        else
            models.Add(AddFill(frameId, s_shared.stat[s->currentSource], rect, fraction, 4));
    }
    if (draw.invalid & Layer(5)) {
        // The fade has layer 5 to itself; the marker is left out until it is over.
        if (s->fadeTime > 0 && s->previousSource != FILL_SOURCE_INDICES) {
            HGrModel model = AddFill(frameId, s_shared.stat[s->previousSource], rect, fraction, 5);
            GrModelSetAlpha(model, StatFadeAlpha(*s));
            // SetModel keeps a second reference, because the one in the Models list is closed when
            // this draw returns.
            SetModel(&s->fadeModel, model);
            models.Add(model);
        } else if (s->marker < draw.max) { // unsigned: -1 is no marker
            models.Add(
                AddFill(frameId, s_shared.stat[FILL_SOURCE_INDEX_MARKER], rect, Fraction(s->marker, draw.max), 5));
        }
    }
    if (draw.invalid & Layer(6)) {
        if (style & UI_CTL_PROGRESS_STYLE_LARGE_BORDER) {
            uint32_t art = style & UI_CTL_PROGRESS_STYLE_OPEN_RIGHT  ? 382133
                           : style & UI_CTL_PROGRESS_STYLE_OPEN_LEFT ? 382134
                                                                     : 205437;
            // An open side is not grown, so the border ends flush with the bar there.
            float left = style & UI_CTL_PROGRESS_STYLE_OPEN_LEFT ? 0 : 7;
            float right = style & UI_CTL_PROGRESS_STYLE_OPEN_RIGHT ? 0 : 7;
            Nine(frameId, Grown(rect, left, 2, right, 2), art, {32, 32}, nullptr, ART_OP, 6, &models);
        } else {
            Nine(frameId, Grown(rect, 2, 2, 2, 2), 205438, {16, 16}, nullptr, ART_OP, 6, &models);
        }
    }
    if (draw.invalid & Layer(8)) {
        bool always = style & UI_CTL_PROGRESS_STYLE_TEXT_ALWAYS;
        bool shown = draw.text && (always || TextFits(frameId, rect, vertical));
        if (shown) {
            MathRect textRect = TextRect(rect);
            if (always) textRect = Grown(textRect, 5000, 0, 5000, 0); // never wraps
            AddText(frameId, draw.text, textRect, 16, 8, &models);
            // Measured with the same rectangle and flags as it was drawn, so the gap for the
            // arrows fits the text on screen.
            Vec2 size = FrameMeasureText(frameId, draw.text, (unsigned)-1, &textRect, TEXT_LAYOUT,
                                         FRAME_TEXT_STYLE_DEFAULT, 16, nullptr);
            s->widestText = std::max(s->widestText, size.x);
        }
        // With the text hidden a width of 0 is passed, and the arrows close up to the middle.
        if (s->arrows)
            UiCtlProgressAddRateArrows(frameId, rect, 8, s->arrows, FrameGetTextHeight(frameId),
                                       shown ? s->widestText : 0, &models.list);
    }
    if (draw.invalid & Layer(9) && s->flags & 3) {
        // Both highlights together have an art of their own instead of two borders on top of each
        // other.
        uint32_t art = (s->flags & 3) == 3 ? 205441 : s->flags & 2 ? 205440 : 205439;
        Nine(frameId, Grown(rect, 2, 2, 2, 2), art, {16, 16}, nullptr, ART_OP, 9, &models);
    }
    // Has to follow all the layers above, as it replaces any alpha set there.
    if (style & UI_CTL_PROGRESS_STYLE_FAINT) {
        for (unsigned i = 0; i < models.list.Count(); ++i)
            GrModelSetAlpha(models.list[i], FAINT_ALPHA);
    }
    Finish(&models, vertical);
}

// Bit 1 alone redraws layer 4, bit 2 layers 4 and 5, and bit 4 adds the text on layer 8. Parts 6
// therefore gives layers 4, 5 and 8.
void StatInvalidate(FrameId frameId, unsigned parts) {
    unsigned layers = parts & 2 ? Layer(4) | Layer(5) : parts & 1 ? Layer(4) : 0;
    if (parts & 4) layers |= Layer(8);
    FrameInvalidateLayers(frameId, layers);
}

void StatFlag(Stat* s, unsigned bit, bool on) {
    s->flags = on ? s->flags | bit : s->flags & ~bit;
    FrameInvalidateLayers(s->frameId, Layer(9));
}

// Action bars.

struct Action {
    FrameId frameId;
    // Owns one reference to each model. TArray does not close handles, so a layer must be emptied
    // through ActionClearLayer.
    TArray<HGrModel> layers[FRAME_CONTENT_LAYERS]; // what each content layer shows, for the alphas
    // The frame's opacity, multiplied into the alpha of every model by ActionApplyAlphas.
    float opacity = 1;
    float fadeTime = 0;
    unsigned previousSkin = ACTION_SKIN_NONE;
    // Borrowed from the layer's list without a reference, and so reset whenever that layer is
    // cleared.
    HGrModel fadeOutModel = nullptr; // of layer 5's
    unsigned currentSkin = ACTION_SKIN_NONE;
    float pulseTime = 0;
    HGrModel pulseModel = nullptr; // of layer 9's
    // Brightness of the pulse from 0 to 1, worked out in ActionUpdate from pulseTime.
    float pulseFactor = 0;
    unsigned pulseKind = PULSE_NONE;
    unsigned skin = ACTION_SKIN_NONE;
};

Action* ActionGet(const FrameMsgHdr& hdr) {
    Action* a = (Action*)*hdr.param;
    ASSERT(a);
    return a;
}

// Closes the models of one layer and forgets the borrowed pointers into it, which would otherwise
// dangle.
void ActionClearLayer(Action* a, unsigned layer) {
    TArray<HGrModel>& models = a->layers[layer];
    for (unsigned i = 0; i < models.Count(); ++i)
        HandleClose(models[i]);
    models.Trunc(0);
    if (layer == 5) a->fadeOutModel = nullptr;
    if (layer == 9) a->pulseModel = nullptr;
}

// Sets every model's alpha from scratch: the opacity, times the rest of the fade for the old fill
// or the pulse factor for the pulse. At an opacity of 0.5 and a pulse factor of 0.5 the pulse gets
// 0.25, an alpha of 64.
void ActionApplyAlphas(Action* a) {
    for (unsigned layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
        for (unsigned i = 0; i < a->layers[layer].Count(); ++i) {
            HGrModel model = a->layers[layer][i];
            float alpha = a->opacity;
            if (model == a->fadeOutModel)
                alpha *= 1 - UiCtlProgressSmoothstep(a->fadeTime, ACTION_FADE_SECONDS);
            else if (model == a->pulseModel)
                alpha *= a->pulseFactor;
            GrModelSetAlpha(model, Alpha(alpha));
        }
    }
}

void ActionSetSkin(Action* a, unsigned skin) {
    if (skin > UI_CTL_PROGRESS_ACTION_SKINS) FATAL("skin <= UI_CTL_PROGRESS_ACTION_SKINS");
    a->skin = skin;
    if (skin == a->currentSkin) return;
    a->previousSkin = a->currentSkin;
    a->currentSkin = skin;
    // Only a change between two skins with art fades; to or from the plain bar it switches at
    // once.
    if (a->previousSkin != ACTION_SKIN_NONE && skin != ACTION_SKIN_NONE) {
        a->fadeTime = ACTION_FADE_SECONDS;
        FrameRegisterMsg(a->frameId, FRAME_MSG_UPDATE);
    }
    FrameInvalidateLayers(a->frameId, Layer(4) | Layer(5));
}

// A new pulse replaces a running one and starts dark again. Layer 9 is rebuilt because the two
// kinds use different art.
void ActionStartPulse(Action* a, unsigned kind) {
    a->pulseKind = kind;
    a->pulseTime = 0;
    a->pulseFactor = 0;
    FrameRegisterMsg(a->frameId, FRAME_MSG_UPDATE);
    FrameInvalidateLayers(a->frameId, Layer(9));
}

void ActionUpdate(Action* a, float elapsed) {
    if (a->fadeTime > 0) {
        a->fadeTime = std::max(a->fadeTime - elapsed, 0.0f);
        // The redraw finds fadeTime at 0 and builds no old fill, which takes the invisible model
        // off layer 5.
        if (a->fadeTime == 0) FrameInvalidateLayers(a->frameId, Layer(4) | Layer(5));
    }
    if (a->pulseKind != PULSE_NONE) {
        a->pulseTime += elapsed;
        // The pulse brightens over 0.2 seconds and dims over the next full second: the factor is
        // about 0.5 at 0.1 seconds, 1 at 0.2 and 0.5 again at 0.7.
        if (a->pulseTime < 0.2f) {
            a->pulseFactor = UiCtlProgressSmoothstep(0.2f - a->pulseTime, 0.2f);
        } else if (a->pulseTime < 1.2f) {
            a->pulseFactor = UiCtlProgressSmoothstep(a->pulseTime - 0.2f, 1);
        } else {
            a->pulseKind = PULSE_NONE;
            FrameInvalidateLayers(a->frameId, Layer(9));
        }
    }
    // The registration stays: it is the frame's, and the base's timed run (a cast filling) needs it too.
    ActionApplyAlphas(a);
}

// Works like StatDraw, but the new models stay in a->layers so that the opacity, the fade and the
// pulse can change their alphas without a redraw.
void ActionDraw(Action* a, const CtlProgressDraw& draw) {
    FrameId frameId = a->frameId;
    bool vertical;
    MathRect rect = DrawRect(draw, &vertical);
    float fraction = Fraction(draw.current, draw.max);
    TArray<HGrModel> made; // the layers keep the references
    // Replaces one layer if it is invalid. The old models are closed before build runs, because
    // clearing also resets the borrowed pointers that build sets.
    auto layer = [&](unsigned n, auto build) {
        if (!(draw.invalid & Layer(n))) return;
        ActionClearLayer(a, n);
        Models models;
        build(&models);
        for (unsigned i = 0; i < models.list.Count(); ++i) {
            a->layers[n].Add(models.list[i]);
            made.Add(models.list[i]);
        }
        // The references now belong to a->layers; emptying the list keeps the destructor of Models
        // from closing them.
        models.list.Trunc(0);
    };
    layer(4, [&](Models* made) {
        if (a->currentSkin == ACTION_SKIN_NONE)
            DefaultBar(frameId, rect, fraction, 4, made);
        else
            made->Add(AddFill(frameId, s_shared.action[a->currentSkin], rect, fraction, 4));
    });
    layer(5, [&](Models* made) {
        // Without a running fade the layer stays empty, and the clearing has already removed the
        // old fill.
        if (!(a->fadeTime > 0 && a->previousSkin != ACTION_SKIN_NONE)) return;
        a->fadeOutModel = AddFill(frameId, s_shared.action[a->previousSkin], rect, fraction, 5);
        made->Add(a->fadeOutModel);
    });
    layer(6, [&](Models* made) {
        if (draw.text && TextFits(frameId, rect, vertical)) AddText(frameId, draw.text, TextRect(rect), 64, 6, made);
    });
    static const float kFrameEdges[4] = {16, 16, 16, 16};
    layer(8, [&](Models* made) {
        Nine(frameId, Grown(rect, 3, 3, 4, 2), 205424, {32, 32}, kFrameEdges, ART_OP, 8, made);
    });
    layer(9, [&](Models* made) {
        if (a->pulseKind == PULSE_NONE) return;
        Nine(frameId, Grown(rect, 3, 3, 4, 2), a->pulseKind ? 205425 : 205423, {32, 32}, kFrameEdges, 4, 9, made);
        if (made->list.Count()) a->pulseModel = made->list.Top();
    });
    // New models know nothing yet of the opacity, fade or pulse, and an idle bar gets no update
    // that would set them.
    ActionApplyAlphas(a);
    if (vertical) CtlProgressModelsRotate(made.Count(), made.Ptr());
}

// Goal bars.

struct Goal {
    FrameId frameId;
    int arrows = 0;
    // This and fillModel hold references of their own, so that GoalUpdate can recolour them
    // between draws; both are closed on destroy.
    HGrModel borderModel = nullptr;
    // Seconds left of the blend from borderFrom to borderTo; at 0 the border shows borderTo. The
    // fill has the same three fields.
    float borderTime = 0;
    uint32_t borderFrom = 0xFFFFFFFF, borderTo = 0xFFFFFFFF;
    HGrModel fillModel = nullptr;
    float fillTime = 0;
    uint32_t fillFrom = 0xFFFFFFFF, fillTo = 0xFFFFFFFF;
};

Goal* GoalGet(const FrameMsgHdr& hdr) {
    Goal* g = (Goal*)*hdr.param;
    ASSERT(g);
    return g;
}

void GoalColor(HGrModel model, float time, uint32_t from, uint32_t to) {
    if (!model) return;
    uint32_t color = UiCtlProgressBlend(time, from, to);
    GrModelSetColor(model, &color);
}

// The blend starts at the colour showing right now, so a change in mid-blend does not jump. The
// order matters: from is worked out of the old to and the old time before these are replaced.
// Halfway from 0x00 to 0xFF, a channel starts again at 0x7F.
void GoalSetColor(float* time, uint32_t* from, uint32_t* to, uint32_t color) {
    *from = UiCtlProgressBlend(*time, *from, *to);
    *to = color;
    *time = GOAL_BLEND_SECONDS;
}

// Both blends share one update registration, which is dropped only when both have run out.
void GoalUpdate(Goal* g, float elapsed) {
    g->borderTime = std::max(g->borderTime - elapsed, 0.0f);
    g->fillTime = std::max(g->fillTime - elapsed, 0.0f);
    GoalColor(g->borderModel, g->borderTime, g->borderFrom, g->borderTo);
    GoalColor(g->fillModel, g->fillTime, g->fillFrom, g->fillTo);
    // Idle bars listen again when a colour changes.
    if (g->borderTime == 0 && g->fillTime == 0) FrameUnregisterMsg(g->frameId, FRAME_MSG_UPDATE);
}

// Layer 4 is the fill in the blended colour and layer 5 a second fill that keeps the colours of
// its art. The arrows are on layer 6 and the border on layer 8.
void GoalDraw(Goal* g, const CtlProgressDraw& draw) {
    FrameId frameId = g->frameId;
    bool vertical;
    MathRect rect = DrawRect(draw, &vertical);
    float fraction = Fraction(draw.current, draw.max);
    Models models;
    if (draw.invalid & Layer(4)) {
        HGrModel model = AddFill(frameId, s_shared.fillBase, rect, fraction, 4);
        SetModel(&g->fillModel, model);
        // A new model needs its colour at once, since an idle bar gets no update to bring it.
        GoalColor(model, g->fillTime, g->fillFrom, g->fillTo);
        models.Add(model);
    }
    if (draw.invalid & Layer(5)) models.Add(AddFill(frameId, s_shared.fillMarker, rect, fraction, 5));
    if (draw.invalid & Layer(6) && g->arrows)
        UiCtlProgressAddRateArrows(frameId, rect, 6, g->arrows, FrameGetTextHeight(frameId), 0, &models.list);
    if (draw.invalid & Layer(8)) {
        Nine(frameId, Grown(rect, 3, 3, 3, 3), 198583, {16, 16}, nullptr, ART_OP, 8, &models);
        HGrModel model = models.list.Count() ? models.list.Top() : nullptr;
        SetModel(&g->borderModel, model);
        GoalColor(model, g->borderTime, g->borderFrom, g->borderTo);
    }
    Finish(&models, vertical);
}

// Flash bars.

struct Flash {
    FrameId frameId;
    SmoothDampState flash = {0.5f, 0, 0, 0};
    // Applied by FlashColors, which squares it for the alpha.
    float opacity = 1;
    HGrModel m_backgroundModel = nullptr;
    HGrModel m_foregroundModel = nullptr;
    uint32_t color = 0xFFFFFFFF;
};

Flash* FlashGet(const FrameMsgHdr& hdr) {
    Flash* f = (Flash*)*hdr.param;
    ASSERT(f);
    return f;
}

// Makes the one white square that every flash bar clones. The handles to the parts are closed
// here; only the model is kept, until class term.
void FlashClassInit() {
    if (s_shared.whiteRectangleModel) FATAL("!sm_whiteRectangleModel");
    const uint32_t white = 0xFFFFFFFF;
    HGrTexture texture = GrTextureCreateSolid(&white);
    const uint32_t op = ART_OP, opFlags = 0;
    const int32_t transform = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, &transform, ART_FLAGS, 0);
    HandleClose(texture);
    // The unit square; each bar scales its clones.
    const float vertices[4][5] = {{0, 0, 0, 0, 1}, {0, 1, 0, 0, 0}, {1, 0, 0, 1, 1}, {1, 1, 0, 1, 0}};
    const uint16_t indices[6] = {0, 1, 3, 0, 3, 2};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    s_shared.whiteRectangleModel = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    HandleClose(material);
}

void FlashColors(Flash* f) {
    unsigned alpha = Alpha(f->opacity * f->opacity);
    uint32_t back = alpha << 24;
    uint32_t fore = alpha << 24;
    for (unsigned shift = 0; shift < 24; shift += 8) {
        float c = (float)(f->color >> shift & 0xFF);
        fore |= (uint32_t)std::lround(c + f->flash.value * (255 - c)) << shift;
    }
    GrModelSetColor(f->m_backgroundModel, &back);
    GrModelSetColor(f->m_foregroundModel, &fore);
}

// Stretches the unit square to the given place and size. The push and pop around it leave the
// world transform as it was for other drawing.
void Place(HGrModel model, float x, float y, float width, float height) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, {width, height, 1}, {x, y, 0});
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Fits both rectangles to whole pixels, the front one pixel inside the back. Asks the control for
// its current value and maximum, so it can only run once the base is created.
void FlashGeometry(Flash* f) {
    float p = FrameGetPixelSize();
    Vec2 size;
    FrameGetRect(f->frameId, nullptr, &size, nullptr, nullptr);
    float w = std::round(size.x / p) * p, h = std::round(size.y / p) * p;
    // Without an area there is nothing to place, and the models keep their last transform until a
    // layout gives the frame a size.
    if (w == 0 || h == 0) return;
    unsigned current = 0;
    FrameSendMsg(f->frameId, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &current);
    float fraction = Fraction(current, CtlProgressGetMax(f->frameId));
    // The fill is rounded to whole pixels: 102 pixels wide at 25% gives 25 of the inner 100. The
    // floor of 0.001 pixel keeps the scale of an empty bar from being zero.
    float fill = p * std::max(std::round((w - 2 * p) * fraction / p), 0.001f);
    Place(f->m_backgroundModel, 0, 0, w, h);
    Place(f->m_foregroundModel, p, p, fill, h - 2 * p);
}

// Runs the flash down to 0. The colours are set after the cut-off, so the last update shows the
// bar's exact colour.
void FlashUpdate(Flash* f, float dt) {
    MathSmoothDamp(&f->flash, dt);
    // Below half a colour step the flash is over.
    if (std::fabs(f->flash.value) < 1.0f / 512 && std::fabs(f->flash.velocity) < 1.0f / 512) {
        f->flash.value = f->flash.velocity = 0;
        FrameUnregisterMsg(f->frameId, FRAME_MSG_UPDATE);
    }
    FlashColors(f);
}

// Class creation, padding and measure of every skin.
unsigned Common(const FrameMsgHdr& hdr, void* data, void* result, const MathRect& padding, float height) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)data)->baseProc = CtlProgressProc;
        return FrameDefProc(&hdr, data, result);
    case FRAME_MSG_GET_PADDING: *Padding(result) = padding; return 0;
    case FRAME_MSG_MEASURE: Measure(hdr.frameId, data, height); return 0;
    }
    return FrameDefProc(&hdr, data, result);
}

// The messages a procedure can hand straight to Common when its padding does not depend on the
// style.
bool Handles(unsigned msgId) {
    return msgId == FRAME_MSG_GET_PADDING || msgId == FRAME_MSG_MEASURE;
}

unsigned Word(void* data) {
    return (unsigned)(uintptr_t)data;
}

} // namespace

// Eased progress of a countdown: a is the time left of b. It gives 0 at the start, where a equals
// b, 0.5 halfway and 1 when a is 0. A length of zero or less counts as finished.
float UiCtlProgressSmoothstep(float a, float b) {
    if (b <= 0) return 1;
    float c = 1 - a / b;
    return std::clamp(3 * c * c - 2 * c * c * c, 0.0f, 1.0f);
}

// Mixes two colours channel by channel, alpha included; x is the time left of half a second, so
// 0.5 gives from and 0 gives to. With 0.25 left, a channel going from 0 to 255 is at 127. The two
// early returns give the end colours exactly.
uint32_t UiCtlProgressBlend(float x, uint32_t from, uint32_t to) {
    if (x == 0) return to;
    if (x == 0.5f) return from;
    float s = UiCtlProgressSmoothstep(x, 0.5f);
    uint32_t color = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) {
        float a = (float)(from >> shift & 0xFF), b = (float)(to >> shift & 0xFF);
        color |= (uint32_t)std::floor(a + s * (b - a)) << shift;
    }
    return color;
}

// Places the art cell so that its caps sit at the fill's edge, and stretches its outer columns
// over the rest of the bar. With caps 180 and 186, a cell 256 wide and a bar from 0 to 200 at 0.5,
// the edge is 97, so the cell runs from -83 to 173 and is cut at 0.
void UiCtlProgressFillLayout(const UiCtlProgressFillSource& source, float x0, float x1, float fraction,
                             UiCtlProgressFillSpan* span) {
    float d = (float)source.rightCap - (float)source.leftCap;
    float e = std::round(x0 + (x1 - x0 - d) * fraction);
    float a = std::min(e, e + d), b = std::max(e, e + d);
    float cellWidth = (float)source.cellWidth;
    float cellLeft = a - (float)source.leftCap;
    float cellRight = b + cellWidth - (float)source.rightCap;
    float l = std::max(x0, cellLeft), r = std::min(x1, cellRight);
    float du = source.u1 - source.u0;
    // Where the bar cuts the cell, u moves in by the same share, so the art is clipped and not
    // squeezed; 83 of 256 cut off starts at 83/256 of the range.
    float uL = source.u0 + du * (l - cellLeft) / cellWidth;
    float uR = source.u1 - du * (cellRight - r) / cellWidth;
    span->columns = 0;
    auto column = [&](float x, float u) {
        span->x[span->columns] = x;
        span->u[span->columns++] = u;
    };
    // The extra column repeats the u of the cell's edge, which fills the stretch up to the bar's
    // end with that one column of art. In the example above only the right one is needed, from 173
    // to 200.
    if (cellLeft > x0) column(x0, source.u0);
    column(l, uL);
    column(r, uR);
    if (cellRight < x1) column(x1, source.u1);
}

// Puts a row of arrows beside the middle, to the right for a positive and to the left for a
// negative count. The caller must leave out a count of 0, and the stat or goal class must be set
// up, as the arrow images come from there.
void UiCtlProgressAddRateArrows(FrameId frameId, const MathRect& rect, unsigned layer, int arrows, float arrowHeight,
                                float textWidth, TArray<HGrModel>* models) {
    if (arrows == 0) FATAL("0 != arrows");
    if (!(arrowHeight > 0.0f)) FATAL("arrowHeight > 0.0f");
    if (!(textWidth >= 0.0f)) FATAL("textWidth >= 0.0f");
    ASSERT(layer < FRAME_CONTENT_LAYERS);
    ASSERT(MathRectIsValid(rect));
    // Keeps the 10 to 16 shape of the arrow cells.
    float w = arrowHeight * 10 / 16;
    unsigned count = (unsigned)std::abs(arrows);
    // Room for the arrows and one more width, which stays free between the last arrow and the
    // bar's end.
    float run = w * count + w;
    // The space kept clear in the middle: the text with one arrow width on each side, or three
    // widths without text.
    float gap = textWidth > 0 ? textWidth + 2 * w : 3 * w;
    float cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
    float y0 = cy - arrowHeight / 2, y1 = cy + arrowHeight / 2;
    for (unsigned i = 0; i < count; ++i) {
        MathRect arrow;
        if (arrows < 0) {
            // Starts at the gap but slides back towards the middle if the row would run out of the
            // bar. With a bar from 0 to 200, arrows 10 wide and no text, two arrows on the left
            // end at 85 and 75; on the right they begin at 115 and 125.
            float end = std::max(rect.x0 + run, cx - gap / 2) - w * i;
            arrow = {end - w, y0, end, y1};
        } else {
            float begin = std::min(rect.x1 - run, cx + gap / 2) + w * i;
            arrow = {begin, y0, begin + w, y1};
        }
        // A bar too short for the whole row shows just the arrows that fit.
        if (arrow.x0 < rect.x0 || arrow.x1 > rect.x1) break;
        HGrModel model = nullptr;
        FrameAddImage(frameId, &arrow, s_shared.rateArrowImageList, arrows < 0 ? 0 : 1, layer, &model);
        if (model) models->Add(model);
    }
}

unsigned UiCtlProgressProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: return Common(hdr, data, result, {}, 0);
    case FRAME_MSG_CLASS_INIT:
        StatClassInit();
        ArrowsAcquire();
        return 0;
    case FRAME_MSG_CLASS_TERM:
        ReleaseSources(s_shared.stat, FILL_SOURCE_INDICES);
        ReleaseList(&s_shared.statList);
        ArrowsRelease();
        return 0;
    case FRAME_MSG_CREATE: {
        if (*hdr.param) FATAL("!*hdr.param");
        Stat* s = new Stat;
        // The state must be in place before the message goes on to the base, so that any message
        // sent back during creation finds it.
        s->frameId = frameId;
        *hdr.param = s;
        break;
    }
    case FRAME_MSG_DESTROY: {
        Stat* s = StatGet(hdr);
        HandleCloseSafe(s->fadeModel);
        delete s;
        *hdr.param = nullptr;
        break;
    }
    case FRAME_MSG_GET_PADDING:
        if (hdr.style & UI_CTL_PROGRESS_STYLE_LARGE_BORDER) {
            // Called just to check the result pointer; the large border leaves the padding to the
            // base.
            Padding(result);
            break;
        }
        return Common(hdr, data, result, {2, 2, 2, 2}, 0);
    case FRAME_MSG_MEASURE: return Common(hdr, data, result, {}, -1);
    case FRAME_MSG_UPDATE: StatUpdate(StatGet(hdr), Elapsed(data)); break;
    case CTL_PROGRESS_MSG_DRAW: StatDraw(StatGet(hdr), hdr.style, *(const CtlProgressDraw*)data); return 0;
    case CTL_PROGRESS_MSG_INVALIDATE: StatInvalidate(frameId, Word(data)); return 0;
    case UI_CTL_PROGRESS_MSG_HIGHLIGHT: StatFlag(StatGet(hdr), 1, Word(data)); return 0;
    case UI_CTL_PROGRESS_MSG_MARKER:
        // Not checked against the maximum, since StatDraw hides a marker that lies outside.
        StatGet(hdr)->marker = Word(data);
        FrameInvalidateLayers(frameId, Layer(5));
        return 0;
    case UI_CTL_PROGRESS_MSG_ARROWS:
        StatGet(hdr)->arrows = (int)Word(data);
        FrameInvalidateLayers(frameId, Layer(8));
        return 0;
    case UI_CTL_PROGRESS_MSG_HIGHLIGHT_2: StatFlag(StatGet(hdr), 2, Word(data)); return 0;
    case UI_CTL_PROGRESS_MSG_STAT_SKIN: {
        if (Word(data) > UI_CTL_PROGRESS_STAT_SKINS) FATAL("skin <= UI_CTL_PROGRESS_STAT_SKINS");
        Stat* s = StatGet(hdr);
        s->skin = Word(data);
        StatChooseSource(s, hdr.style);
        return 0;
    }
    case UI_CTL_PROGRESS_MSG_COLOR_ID: {
        if (Word(data) > COLOR_IDS) FATAL("colorId <= COLOR_IDS");
        Stat* s = StatGet(hdr);
        s->m_teamColorId = Word(data);
        StatChooseSource(s, hdr.style);
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlProgressActionProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    // These messages need no state and are answered before any use of *hdr.param.
    if (Handles(hdr.msgId) || hdr.msgId == FRAME_MSG_CLASS_CREATE) return Common(hdr, data, result, {4, 2, 4, 2}, -1);
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT: ActionClassInit(); return 0;
    case FRAME_MSG_CLASS_TERM:
        ReleaseSources(s_shared.action, ACTION_SKIN_NONE);
        ReleaseList(&s_shared.actionList);
        return 0;
    case FRAME_MSG_CREATE: {
        if (*hdr.param) FATAL("!*hdr.param");
        Action* a = new Action;
        a->frameId = frameId;
        *hdr.param = a;
        FrameSetOpaqueContent(frameId, 1);
        break;
    }
    case FRAME_MSG_DESTROY: {
        Action* a = ActionGet(hdr);
        // Deleting the struct would free the lists but not the models in them.
        for (unsigned layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
            ActionClearLayer(a, layer);
        delete a;
        *hdr.param = nullptr;
        break;
    }
    case FRAME_MSG_OPACITY: {
        Action* a = ActionGet(hdr);
        a->opacity = *(const float*)data;
        ActionApplyAlphas(a);
        break;
    }
    case FRAME_MSG_UPDATE: ActionUpdate(ActionGet(hdr), Elapsed(data)); break;
    case CTL_PROGRESS_MSG_DRAW: ActionDraw(ActionGet(hdr), *(const CtlProgressDraw*)data); return 0;
    case CTL_PROGRESS_MSG_INVALIDATE: {
        unsigned parts = Word(data);
        // Bits 1 and 2 redraw both fills, because the one fading out must keep the same length as
        // the new one; bit 4 is the text, which action bars have on layer 6.
        FrameInvalidateLayers(frameId, (parts & 3 ? Layer(4) | Layer(5) : 0) | (parts & 4 ? Layer(6) : 0));
        return 0;
    }
    case UI_CTL_PROGRESS_ACTION_MSG_PULSE_0: ActionStartPulse(ActionGet(hdr), 0); return 0;
    case UI_CTL_PROGRESS_ACTION_MSG_PULSE_1: ActionStartPulse(ActionGet(hdr), 1); return 0;
    case UI_CTL_PROGRESS_ACTION_MSG_SKIN: ActionSetSkin(ActionGet(hdr), Word(data)); return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlProgressGoalProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    if (Handles(hdr.msgId) || hdr.msgId == FRAME_MSG_CLASS_CREATE) return Common(hdr, data, result, {2, 2, 2, 2}, -1);
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT:
        GoalSource(&s_shared.fillBase, 198581, "!sm_fillBaseFillSource.material");
        GoalSource(&s_shared.fillMarker, 198582, "!sm_fillMarkerFillSource.material");
        ArrowsAcquire();
        return 0;
    case FRAME_MSG_CLASS_TERM:
        ReleaseSources(&s_shared.fillBase, 1);
        ReleaseSources(&s_shared.fillMarker, 1);
        ArrowsRelease();
        return 0;
    case FRAME_MSG_CREATE: {
        if (*hdr.param) FATAL("!*hdr.param");
        Goal* g = new Goal;
        g->frameId = frameId;
        *hdr.param = g;
        // The first update finds both blends at 0 and takes the registration away again.
        FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
        break;
    }
    case FRAME_MSG_DESTROY: {
        Goal* g = GoalGet(hdr);
        HandleCloseSafe(g->borderModel);
        HandleCloseSafe(g->fillModel);
        delete g;
        *hdr.param = nullptr;
        break;
    }
    case FRAME_MSG_UPDATE: GoalUpdate(GoalGet(hdr), Elapsed(data)); break;
    case CTL_PROGRESS_MSG_DRAW: GoalDraw(GoalGet(hdr), *(const CtlProgressDraw*)data); return 0;
    case CTL_PROGRESS_MSG_INVALIDATE:
        if (Word(data) & 3) FrameInvalidateLayers(frameId, Layer(4) | Layer(5));
        return 0;
    case UI_CTL_PROGRESS_GOAL_MSG_BORDER_COLOR: {
        if (!data) FATAL("borderColor");
        Goal* g = GoalGet(hdr);
        GoalSetColor(&g->borderTime, &g->borderFrom, &g->borderTo, *(const uint32_t*)data);
        // GoalUpdate unregisters idle bars, so each new colour has to register again or the blend
        // would stand still.
        FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
        return 0;
    }
    case UI_CTL_PROGRESS_GOAL_MSG_FILL_COLOR: {
        if (!data) FATAL("fillColor");
        Goal* g = GoalGet(hdr);
        GoalSetColor(&g->fillTime, &g->fillFrom, &g->fillTo, *(const uint32_t*)data);
        FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
        return 0;
    }
    case UI_CTL_PROGRESS_GOAL_MSG_ARROWS:
        GoalGet(hdr)->arrows = (int)Word(data);
        FrameInvalidateLayers(frameId, Layer(6));
        return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlProgressFlashProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    if (Handles(hdr.msgId) || hdr.msgId == FRAME_MSG_CLASS_CREATE)
        return Common(hdr, data, result, {0, 0, 0, 0}, 3 * FrameGetPixelSize());
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT: FlashClassInit(); return 0;
    case FRAME_MSG_CLASS_TERM:
        if (!s_shared.whiteRectangleModel) FATAL("sm_whiteRectangleModel");
        HandleClose(s_shared.whiteRectangleModel);
        s_shared.whiteRectangleModel = nullptr;
        return 0;
    case FRAME_MSG_CREATE: {
        if (*hdr.param) FATAL("!*hdr.param");
        Flash* f = new Flash;
        f->frameId = frameId;
        // Each bar has its own two clones, since transform and colour are set per model.
        f->m_backgroundModel = GrModelClone(s_shared.whiteRectangleModel);
        f->m_foregroundModel = GrModelClone(s_shared.whiteRectangleModel);
        *hdr.param = f;
        FrameSetOpaqueContent(frameId, 1);
        // The base has to be created first: FlashGeometry asks it for the current value and
        // maximum.
        unsigned answer = FrameDefProc(header, data, result);
        FlashGeometry(f);
        FlashColors(f);
        return answer;
    }
    case FRAME_MSG_DESTROY: {
        Flash* f = FlashGet(hdr);
        HandleClose(f->m_backgroundModel);
        HandleClose(f->m_foregroundModel);
        delete f;
        *hdr.param = nullptr;
        break;
    }
    case FRAME_MSG_LAYOUT: FlashGeometry(FlashGet(hdr)); break;
    case FRAME_MSG_OPACITY: {
        Flash* f = FlashGet(hdr);
        f->opacity = *(const float*)data;
        FlashColors(f);
        break;
    }
    case FRAME_MSG_UPDATE: FlashUpdate(FlashGet(hdr), Elapsed(data)); break;
    case CTL_PROGRESS_MSG_DRAW: {
        Flash* f = FlashGet(hdr);
        unsigned invalid = ((const CtlProgressDraw*)data)->invalid;
        // The models live as long as the bar, so a draw adds the same two again instead of
        // building new ones.
        if (invalid & Layer(0)) FrameAddModels(frameId, 1, &f->m_backgroundModel, 0);
        if (invalid & Layer(1)) FrameAddModels(frameId, 1, &f->m_foregroundModel, 1);
        return 0;
    }
    case CTL_PROGRESS_MSG_INVALIDATE:
        // A new value only moves the existing models, so no layer is invalidated.
        if (Word(data) & 3) FlashGeometry(FlashGet(hdr));
        return 0;
    case UI_CTL_PROGRESS_FLASH_MSG_FLASH: {
        Flash* f = FlashGet(hdr);
        // Goes to white at once; the update then lets it die away. A second flash during the first
        // starts at white again.
        f->flash.value = 1;
        FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
        FlashColors(f);
        return 0;
    }
    case UI_CTL_PROGRESS_FLASH_MSG_COLOR: {
        Flash* f = FlashGet(hdr);
        f->color = Word(data);
        FlashColors(f);
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

// The entry belongs to the stat class: its material is valid between that class's init and term,
// and the caller must not close it.
const UiCtlProgressFillSource& UiCtlProgressGetStatFillSource(unsigned index) {
    if (!(index < FILL_SOURCE_INDICES)) FATAL("fillSourceIndex < FILL_SOURCE_INDICES");
    return s_shared.stat[index];
}

unsigned UiCtlProgressFillProc(const FrameMsgHdr* header, void* data, void* result) {
    // Shared by all fill bars, which tint their models instead of the material.
    static HGrMaterial s_white;
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    if (Handles(hdr.msgId) || hdr.msgId == FRAME_MSG_CLASS_CREATE)
        return Common(hdr, data, result, {0, 0, 0, 0}, 3 * FrameGetPixelSize());
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT: {
        const uint32_t white = 0xFFFFFFFF;
        s_white = GrMaterialCreateSolid(&white, 0x20003E0, 0);
        return 0;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleClose(s_white);
        s_white = nullptr;
        return 0;
    case UI_CTL_PROGRESS_FILL_MSG_JUMP_FULL:
        // Sent as an ordinary change of the value, so the base handles it like any other.
        FrameSendMsg(frameId, CTL_PROGRESS_MSG_SET_CURRENT, (void*)(uintptr_t)CtlProgressGetMax(frameId), nullptr);
        return 0;
    case UI_CTL_PROGRESS_FILL_MSG_COLOR:
        // The colour is the only state this skin has, so there is nothing to allocate on create or
        // free on destroy.
        FrameSetUserData(frameId, (uintptr_t)data);
        FrameInvalidate(frameId);
        return 0;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        // Only the fill element is drawn here; the other elements go to the base.
        if (build.element != CTL_PROGRESS_FILL) break;
        HGrModel model = nullptr;
        FrameAddMaterial(frameId, &build.rect, s_white, {1, 1}, {0, 0}, build.layer, &model);
        if (!model) return 0;
        const uint32_t color = (uint32_t)FrameGetUserData(frameId);
        GrModelSetColor(model, &color);
        // Whoever asks for the model through build.data takes over the reference; otherwise it is
        // closed here.
        if (build.data)
            *(HGrModel*)build.data = model;
        else
            HandleClose(model);
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
