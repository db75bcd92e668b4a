// The effect floater and the key tracks it plays.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Hud/GmEffectLocal.h"

namespace {

// Plays three key tracks, for opacity, offset and size, on an image model and tells the parent
// when the longest has ended. Each update advances one clock, samples the tracks at it and writes
// colour and transform into the model; a layout pass places the model again from the values last
// sampled. The model's reference is duplicated at creation and closed at destruction, so whoever
// creates a floater still has its own to release.
constexpr unsigned FLOATER_STYLE = 0x1080 | GM_EFFECT_FLOATER_STYLE_RELATIVE;
constexpr unsigned CONTENT_LAYER = 5;

constexpr GmEffectKey ARRIVAL_OPACITY[] = {{0, 0, 0.0f}, {0.2f, 3, 1.0f}};
constexpr GmEffectKey2 ARRIVAL_OFFSET[] = {{0, 0, 0.5f, 0.5f}};
// Both scale tracks must keep the same number of keys, since GmEffectCreateFloater passes the
// length of ARRIVAL_SCALE for either.
constexpr GmEffectKey ARRIVAL_SCALE_COMPACT[] = {{0, 0, 0.25f}, {0.2f, 3, 1.6f}, {0.3f, 2, 1.0f}};
constexpr GmEffectKey ARRIVAL_SCALE[] = {{0, 0, 0.25f}, {0.2f, 3, 4.0f}, {0.3f, 2, 1.0f}};

// Keys' times become times from the start; the first key holds from 0.
template <class Key, class Values> void Load(GmEffectTrack* track, const Key* keys, unsigned count, Values values) {
    ASSERT_TEXT(track && keys && count, "track && keys");
    ASSERT(count <= GmEffectTrack::KEYS);
    track->count = count;
    float time = 0;
    for (unsigned i = 0; i < count; ++i) {
        // The first key's own time is ignored, so times[0] is 0. The scale steps 0.2 and 0.3 add
        // up to the times 0, 0.2 and 0.5.
        time += i ? keys[i].time : 0;
        track->times[i] = time;
        track->interpolations[i] = i ? keys[i].interpolation : 0;
        values(keys[i], track->values[i]);
    }
}

class CGmEffectFloater : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const GmEffectFloaterParam* param = (const GmEffectFloaterParam*)*(const uintptr_t*)data;
        ASSERT_TEXT(param, "msg.createParam");
        ASSERT_TEXT(param->model, "m_image.model");
        m_model = (HGrModel)HandleDuplicate(param->model);
        m_rect = param->rect;
        m_scale = param->scale;
        GmEffectTrackLoad(&m_opacityTrack, param->opacity, param->opacityCount);
        GmEffectTrackLoad2(&m_offsetTrack, param->offset, param->offsetCount);
        GmEffectTrackLoad(&m_sizeTrack, param->size, param->sizeCount);
        // Shorter tracks hold their last value until the longest ends: the arrival lasts max(0.2,
        // 0, 0.5) = 0.5.
        m_length = std::max({m_opacityTrack.Length(), m_offsetTrack.Length(), m_sizeTrack.Length()});
        Sample();
        FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
    }

    void OnFrameDestroy() override { HandleClose(m_model); }

    void OnFrameUpdate(void* data) override {
        m_elapsed += ((const FrameMsgUpdate*)data)->smoothed;
        bool played = m_elapsed >= m_length;
        if (played) m_elapsed = m_length;
        Sample();
        if (!played) return;
        FrameUnregisterMsg(m_frameId, FRAME_MSG_UPDATE);
        // Comes last because the indicators answer it by destroying this frame. Unregistering the
        // update first makes it a one-time notification.
        FrameNotify(m_frameId, GM_EFFECT_NOTIFY_CHANGED, nullptr, nullptr);
    }

    void OnFrameBuildLayers(void*) override { FrameAddModels(m_frameId, 1, &m_model, CONTENT_LAYER); }

    void OnFrameLayout(void*) override { Place(); }

    // Hands out the raw track values; the creator's scale and the frame's size enter only in
    // Place.
    GmEffectFloaterState State() const { return {m_opacity, m_size, m_offset}; }

private:
    void Sample() {
        m_opacity = GmEffectTrackValue(m_opacityTrack, m_elapsed);
        m_offset = {GmEffectTrackValue(m_offsetTrack, m_elapsed, 0), GmEffectTrackValue(m_offsetTrack, m_elapsed, 1)};
        m_size = GmEffectTrackValue(m_sizeTrack, m_elapsed);
        Place();
    }

    void Place() {
        ASSERT_TEXT(MathRectIsValid(m_rect), "MathRectIsValid(rect)");
        Vec2 unit = {1, 1};
        if (FrameTestStyles(m_frameId, GM_EFFECT_FLOATER_STYLE_RELATIVE))
            FrameGetRect(m_frameId, nullptr, &unit, nullptr, nullptr);
        // Opacity becomes the alpha byte over white: 0.5 * 255 = 127.5 rounds to 128, giving
        // 0x80FFFFFF. The clamp keeps values outside 0 to 1 from spilling out of the byte.
        uint32_t color = (uint32_t)std::lround(std::clamp(m_opacity, 0.0f, 1.0f) * 255) << 24 | 0xFFFFFF;
        GrModelSetColor(m_model, &color);
        Vec2 size = {m_size * m_scale.x * unit.x, m_size * m_scale.y * unit.y};
        if (!(size.x > 0 && size.y > 0)) return; // not laid out yet: nothing to place
        // The last call acts on the model first: the rect's centre moves to the origin, is scaled
        // there and then goes to the offset, so growth spreads evenly round that point. A 0 to 1
        // rect in a 50 by 50 frame at size 1.6 and offset 0.5 is 80 wide about (25, 25).
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {m_offset.x * unit.x, m_offset.y * unit.y, 0});
        GrTransformScale(GR_TRANSFORM_WORLD, {size.x / (m_rect.x1 - m_rect.x0), size.y / (m_rect.y1 - m_rect.y0), 1});
        GrTransformTranslate(GR_TRANSFORM_WORLD, {-(m_rect.x0 + m_rect.x1) / 2, -(m_rect.y0 + m_rect.y1) / 2, 0});
        GrModelSetTransform(m_model, 0);
    }

    HGrModel m_model = nullptr;
    MathRect m_rect = {};
    Vec2 m_scale = {1, 1};
    GmEffectTrack m_opacityTrack = {}, m_offsetTrack = {}, m_sizeTrack = {};
    float m_elapsed = 0, m_length = 0;
    float m_opacity = 0, m_size = 0;
    Vec2 m_offset = {};
};

} // namespace

void GmEffectTrackLoad(GmEffectTrack* track, const GmEffectKey* keys, unsigned count) {
    Load(track, keys, count, [](const GmEffectKey& key, float* values) { values[0] = values[1] = key.value; });
}

void GmEffectTrackLoad2(GmEffectTrack* track, const GmEffectKey2* keys, unsigned count) {
    Load(track, keys, count, [](const GmEffectKey2& key, float* values) {
        values[0] = key.x;
        values[1] = key.y;
    });
}

float GmEffectTrackValue(const GmEffectTrack& track, float time, unsigned component) {
    // Finds the first key later than the time. Of keys with equal times the last one wins, and the
    // divisor below stays above 0.
    unsigned next = 0;
    while (next < track.count && !(track.times[next] > time))
        ++next;
    if (next == track.count) return track.values[track.count - 1][component];
    if (!next) return track.values[0][component]; // before the first key: its value holds
    float start = track.times[next - 1];
    float f = (time - start) / (track.times[next] - start);
    float p = track.values[next - 1][component], q = track.values[next][component];
    // The later key's mode shapes the stretch leading to it. In the compact scale track, ease-out
    // at 0.1 gives 0.25 + 1.35 * 0.794 = 1.32, and ease-in at 0.35 gives 1.6 - 0.6 * 0.125 =
    // 1.525.
    switch (track.interpolations[next]) {
    case 1: return p + (q - p) * f;
    case 2: return p + (q - p) * f * f * f;
    case 3: return p + (q - p) * std::cbrt(f);
    default: return p;
    }
}

unsigned GmEffectFloaterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == GM_EFFECT_FLOATER_MSG_GET_STATE) {
        ASSERT(result);
        *(GmEffectFloaterState*)result = static_cast<CGmEffectFloater*>(UiCtlInstanceGet(*hdr))->State();
        return 0;
    }
    return UiCtlInstanceProc<CGmEffectFloater>(hdr, data, result);
}

FrameId GmEffectCreateFloater(FrameId parentId, unsigned childCode, bool compact, HGrModel model,
                              const MathRect& rect) {
    // Can live on the stack because OnFrameCreate copies the keys and duplicates the model, so
    // nothing points here afterwards.
    GmEffectFloaterParam param = {model,
                                  rect,
                                  {1, 1},
                                  ARRIVAL_OPACITY,
                                  (unsigned)std::size(ARRIVAL_OPACITY),
                                  ARRIVAL_OFFSET,
                                  (unsigned)std::size(ARRIVAL_OFFSET),
                                  compact ? ARRIVAL_SCALE_COMPACT : ARRIVAL_SCALE,
                                  (unsigned)std::size(ARRIVAL_SCALE)};
    FrameId floater = FrameCreate(parentId, FLOATER_STYLE, childCode, GmEffectFloaterProc, (uintptr_t)&param, nullptr);
    FrameSetMouseFlags(floater, 0, ~0u);
    const FramePlacement fill = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP, 0, 0,
                                 0, 0};
    FrameSetPlacement(floater, &fill);
    return floater;
}

// Takes over the caller's model reference: the floater has its own by the time this one is closed,
// and the caller must not close it again.
void IGmEffect::PlayFloater(FrameId parentId, unsigned childCode, int layer, bool compact, HGrModel model,
                            const MathRect& rect) {
    FrameId floater = GmEffectCreateFloater(parentId, childCode, compact, model, rect);
    FrameSetLayer(floater, layer);
    HandleClose(model);
}
