// What the model floaters share: the floater splines, the digit materials and skill icons of the numbers, the start
// (scale for font, preference and distance, then the spreading) and the animation along the spline.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Pref/Pref.h"
#include "Ui/Game/AgentText/AtLocal.h"
#include "Ui/UiIcon.h"

namespace {

// Animates floating models along fixed curves of scale, opacity and rise, and holds the digit
// materials and icon list that the numbers use. A derived class fills in model, size, agent and
// spline and then calls Start, which fixes the base scale, finds a free place and sets the floater
// going. From then on each tick evaluates the three curves at the elapsed time, moves and rescales
// the model, and destroys the frame at the end.
struct Key {
    float time, value;
};
struct Curve {
    const Key* keys;
    unsigned count;
    bool smooth;
};
template <unsigned N> constexpr Curve Keys(const Key (&keys)[N], bool smooth) {
    return {keys, N, smooth};
}

constexpr Key SCALE_GROW[] = {{0, 0.757401f}};
// The first value is just above 0: OnTick destroys a floater whose opacity is 0, so a first key of
// 0 could end it at time 0.
constexpr Key OPACITY_IN[] = {{0, 0.001f},    {0.200865f, 0.37137f}, {0.424039f, 1},
                              {0.837391f, 1}, {1.080876f, 0.37137f}, {1.25f, 0}};
constexpr Key RISE[] = {{0, 42.102146f}, {1.25f, 150}};
constexpr Key SCALE_HIT[] = {{0, 0.757401f}, {0.07879f, 1.230104f}, {0.248886f, 0.88414f}};
constexpr Key OPACITY_OUT[] = {{0, 1}, {1.12f, 1}, {1.25f, 0}};
constexpr Key SCALE_TEXT[] = {{0, 0.432134f}, {0.218691f, 0.757401f}};
constexpr Key RISE_TEXT[] = {{0, 22.102146f}};

// Numbers above 0, numbers 0 and below, model texts: scale, opacity, rise.
constexpr Curve SPLINES[FLOATER_SPLINES][3] = {
    {Keys(SCALE_GROW, true), Keys(OPACITY_IN, true), Keys(RISE, false)},
    {Keys(SCALE_HIT, true), Keys(OPACITY_OUT, true), Keys(RISE, true)},
    {Keys(SCALE_TEXT, false), Keys(OPACITY_OUT, false), Keys(RISE_TEXT, false)},
};

float Duration(unsigned spline) {
    float duration = 0;
    // The longest curve decides, which gives 1.25 s for each of the three splines; a curve that
    // ends earlier holds its last value till then.
    for (const Curve& curve : SPLINES[spline])
        duration = std::max(duration, curve.keys[curve.count - 1].time);
    return duration;
}

float Evaluate(const Curve& curve, float t) {
    if (!curve.count) return 0;
    const Key* end = curve.keys + curve.count;
    // Finds the first key at or after t; the segment starts one key before it. For SCALE_HIT at
    // 0.1 that is key 2, so i is 1 and the segment runs from 1.230104 to 0.88414.
    const Key* found = std::lower_bound(curve.keys, end, t, [](const Key& key, float time) { return key.time < time; });
    // Past the last key the curve stays at its last value, and a single key is a constant; both
    // cases would otherwise read a key beyond the array.
    if (found == end || curve.count == 1) return end[-1].value;
    const unsigned i = found == curve.keys ? 0 : (unsigned)(found - curve.keys) - 1;
    const Key& a = curve.keys[i];
    if (t < a.time) return a.value;
    const Key& b = curve.keys[i + 1];
    const float u = b.time != a.time ? (t - a.time) / (b.time - a.time) : 0;
    if (!curve.smooth) return a.value + u * (b.value - a.value);
    // Smooth curves are Catmull-Rom splines: the outer neighbours p0 and p3 only bend the segment,
    // and at either end of the curve the end key stands in for the missing neighbour.
    const float p0 = curve.keys[i ? i - 1 : 0].value, p1 = a.value, p2 = b.value;
    const float p3 = curve.keys[i + 2 < curve.count ? i + 2 : i + 1].value;
    return p1 +
           u * (u * (u * (p3 + 3 * p1 - p0 - 3 * p2) * 0.5f + (p0 + 2 * p2 - (p3 + 5 * p1) * 0.5f)) + (p2 - p0) * 0.5f);
}

constexpr uint32_t DIGIT_ART[] = {265565, 265566, 265569, 265567, 265568};
constexpr uint32_t DIGIT_TEXTURE_FLAGS = 0x20, TEX_OP = 7, TEX_OP_FLAGS = 0x12, MATERIAL_FLAGS = 0x20003e0;
constexpr unsigned DIGIT_SORT_ORDER = 11;
HGrMaterial s_digits[std::size(DIGIT_ART)];
HFrameImageList s_skillIcons;

constexpr float HIDDEN_SCALE = 0.0025f, MIN_SCALE = 0.5f, SPREAD_GAP = 10;
constexpr float NEAR_FACTOR = 1.1f, DISTANCE_SQ = 3000000, DISTANCE_FACTOR = 0.3f;
constexpr unsigned LAYER_MODEL = 8;

bool AllZero(const MathRect& box) {
    return box.x0 == 0 && box.y0 == 0 && box.x1 == 0 && box.y1 == 0;
}

} // namespace

float AtFloaterCurve(unsigned spline, unsigned curve, float t) {
    return Evaluate(SPLINES[spline][curve], t);
}

void AtModelInitialize() {
    if (s_digits[0]) return;
    for (unsigned i = 0; i < std::size(DIGIT_ART); ++i) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(DIGIT_ART[i], path);
        HGrTexture texture = GrTextureLoad(path, DIGIT_TEXTURE_FLAGS);
        s_digits[i] =
            GrMaterialCreate(1, &texture, &TEX_OP, &TEX_OP_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, DIGIT_SORT_ORDER);
        HandleClose(texture);
    }
    s_skillIcons = UiIconCreateImageList(true);
}

void AtModelShutdown() {
    for (HGrMaterial& material : s_digits) {
        HandleCloseSafe(material);
        material = nullptr;
    }
    HandleCloseSafe(s_skillIcons);
    s_skillIcons = nullptr;
}

HGrMaterial AtModelDigitMaterial(unsigned index) {
    return s_digits[index];
}

HFrameImageList AtModelSkillIcons() {
    return s_skillIcons;
}

CAtModelFloat::~CAtModelFloat() {
    HandleCloseSafe(m_model);
}

bool CAtModelFloat::Update() {
    if (!Project()) return false;
    m_size = {m_width * m_baseScale, m_height * m_baseScale};
    Place(m_size);
    return true;
}

void CAtModelFloat::OnMeasure(const FrameMsgMeasure& measure) {
    measure.size[0] = m_width * m_baseScale;
    measure.size[1] = m_height * m_baseScale;
}

// The model's row, scaled about its centre, moves to the middle of the frame.
static void SetModelScale(HGrModel model, float scale, float frameWidth, float centerX) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    // The translation puts centerX at the frame's middle whatever the scale: a text 100 wide in a
    // frame of 100 has centerX 50, so at scale 0.8 it moves by 10 and fills 10 to 90.
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, {scale, scale, scale}, {frameWidth / 2 - centerX * scale, 0, 0});
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void CAtModelFloat::Start() {
    // Shrinks the model almost to nothing until the first tick sets a real scale, so it is not
    // seen at full size before its animation.
    if (m_model) SetModelScale(m_model, HIDDEN_SCALE, 0, m_centerX);
    float scale = std::min(1 / FrameGetFontScale(), 1.0f);
    // A preference of 0 gives 0.7, 50 gives 1.1 and 100 gives 1.5. The distance factor then falls
    // from 1.1 at the camera to 1.0 at 1000 units and 0.8 where the squared distance is 3000000.
    scale *= PrefGetValue(PREF_VALUE_FLOATER_SCALE) / 100.0f * 0.8f + 0.7f;
    if (AvValidate(m_agent)) scale *= NEAR_FACTOR - AtCameraDistanceSq(m_agent) / DISTANCE_SQ * DISTANCE_FACTOR;
    m_baseScale = std::max(scale, MIN_SCALE);
    m_flags |= AT_FLAG_ANCHOR_BODY;
    Update();
    ApplyPosition();
    // This floater is not in the list yet, since StartFloating comes last, so count and head are
    // those of the others.
    const unsigned shown = AtFloatCount();
    if (shown == 1 && AllZero(AtFloatHead()->m_box)) {
        // The other was never laid out: this one goes beside it.
        const float d = m_width * m_baseScale + SPREAD_GAP;
        m_offset.x += d;
        m_box.x0 += d;
        m_box.x1 += d;
    } else if (shown) {
        Spread(SPREAD_GAP);
    }
    // OnTick adds the rise to this offset, so it is taken after the spreading.
    m_baseOffset = m_offset;
    StartFloating();
}

void CAtModelFloat::OnTick(float elapsed) {
    if (!m_model) return;
    ASSERT(m_spline < FLOATER_SPLINES);
    m_elapsed += elapsed;
    if (m_elapsed > Duration(m_spline)) {
        FrameDestroy(m_frame);
        return;
    }
    m_scale = std::max(AtFloaterCurve(m_spline, AT_CURVE_SCALE, m_elapsed) * m_baseScale, 0.0f);
    // The smooth curves overshoot: between its two keys of 1, OPACITY_IN reaches about 1.08, which
    // the clamp brings back into range.
    m_opacity = std::clamp(AtFloaterCurve(m_spline, AT_CURVE_OPACITY, m_elapsed), 0.0f, 1.0f);
    // Computed anew from the base offset at every tick and not added up, so the rise does not
    // depend on the tick rate.
    m_offset.y = m_baseOffset.y + AtFloaterCurve(m_spline, AT_CURVE_RISE, m_elapsed) * m_baseScale;
    if (!m_opacity || !m_scale) {
        FrameDestroy(m_frame);
        return;
    }
    FrameSetOpacity(m_frame, m_opacity);
    SetModelScale(m_model, m_scale, m_width * m_baseScale, m_centerX);
    Update();
    ApplyPosition();
}

unsigned AtModelFloatProc(const FrameMsgHdr* hdr, void* data, void* result) {
    CAtModelFloat* floater = AtGet<CAtModelFloat>(hdr);
    if (!floater) return AtFloatProc(hdr, data, result);
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_LAYERS:
        if (floater->m_model && (((const FrameMsgBuildLayers*)data)->invalid & (1u << LAYER_MODEL)))
            FrameAddModels(hdr->frameId, 1, &floater->m_model, LAYER_MODEL);
        return 0;
    case FRAME_MSG_MEASURE: floater->OnMeasure(*(const FrameMsgMeasure*)data); return 1;
    case FRAME_MSG_TICK: floater->OnTick(((const FrameMsgTick*)data)->smoothed); return 0;
    }
    return AtFloatProc(hdr, data, result);
}
