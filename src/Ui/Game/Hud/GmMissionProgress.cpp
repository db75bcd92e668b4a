// The mission progress frame, its entries, their bars and captions.
#include "Ui/Game/Hud/GmMissionProgress.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/Controls/UiTip.h"

namespace {

constexpr unsigned ENTRY_STYLE = 0x100, BAR_STYLE = 0x300, CAPTION_STYLE = 0x80300, CONTROL_STYLE = 0x80;
// Steps in a full bar: the control takes whole numbers, so a fraction of 0.25 is sent as 512.
constexpr unsigned RANGE = 2048;
constexpr float FADE_IN_SECONDS = 0.2f, FADE_OUT_SECONDS = 0.4f;
constexpr float ROW_GAP = 3, COLUMN_GAP = 2;
constexpr float BAR_THICKNESS = 16, BAR_MIN_LENGTH = 150;
constexpr float SMOOTHING_SECONDS = 0.5f;
// The one mission whose bars glide to their values instead of filling at the server's rate.
constexpr uint32_t MISSION_SMOOTHED = 467;
constexpr uint32_t BORDER_ART = 143005;
constexpr uint32_t BORDER_TEX_OP = 7;
constexpr unsigned TIP_LEFT = 10, TIP_RIGHT = 12;

// The create parameter is the address of a message payload whose first word is the id. It is read
// during creation and only the id is kept.
uint32_t IdOf(const void* createParam) {
    return *(const uint32_t*)createParam;
}

// The record, or false when the mission client holds none for the id (the server removed it, or never added it).
bool Progress(uint32_t id, MissionCliProgress* progress) {
    // A record without a caption counts as missing. Callers then return and leave what is on
    // screen as it was.
    if (MissionCliGetProgress(id, progress) && progress->caption) return true;
    LogMsgA(LOG_TYPE_ERROR, "Mission progress: no record for progress id %u", id);
    return false;
}

bool Smoothed() {
    return MissionCliGetMissionId() == MISSION_SMOOTHED;
}

// Whether a rectangle's centre lies below and left of the screen's centre.
void Halves(Vec2 position, Vec2 size, Vec2 screen, bool* lower, bool* left) {
    *lower = position.y + size.y / 2 < screen.y / 2;
    *left = position.x + size.x / 2 < screen.x / 2;
}

// Does not look for an unchanged value; both callers do that first. The container sends the
// orientation on every layout, so without their test each layout would ask for another update.
void SetOrientation(unsigned* orientation, uintptr_t value, FrameId frameId) {
    ASSERT(value < MISSION_PROGRESS_ORIENTATIONS);
    *orientation = (unsigned)value;
    FrameUpdateRect(frameId);
}

// Wraps the progress control and feeds it from the mission client's record. Normally the control
// moves by itself at the server's rate; in the smoothed mission this class computes the shown
// value on each update.
class CMissionProgressBar : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The message data points to the create parameter, which is itself an address, hence the
        // two steps to reach the id.
        m_id = IdOf((const void*)*(const uintptr_t*)data);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        FrameId control =
            FrameCreate(m_frameId, CONTROL_STYLE, MISSION_PROGRESS_BAR_CONTROL, UiCtlProgressGoalProc, 0, nullptr);
        FrameSendMsg(control, CTL_PROGRESS_MSG_SET_MAX, (void*)(uintptr_t)RANGE, nullptr);
        // Comes after the range is set, because the values sent are counted in it. In the smoothed
        // mission this stores the target and shows 0, so the bar glides up from empty.
        Refresh();
        FrameRegisterMsg(m_frameId, UI_MSG_MISSION_PROGRESS_CHANGED);
        if (Smoothed()) FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
    }

    void OnFrameUpdate(void* data) override {
        if (!Smoothed()) return;
        // Steps toward the target stored by the last Refresh; the Refresh that follows shows the
        // result and stores the newest fraction for the next step.
        Smooth(*(const float*)data);
        Refresh();
    }

    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Orientation 0 is horizontal and 1 vertical. The thickness is fixed at 16 and the length
        // is at least 150, even if less is offered: 100 wide gives 150 by 16.
        bool vertical = m_orientation == 1;
        measure.size[0] = vertical ? BAR_THICKNESS : std::max(measure.width, BAR_MIN_LENGTH);
        measure.size[1] = vertical ? std::max(measure.height, BAR_MIN_LENGTH) : BAR_THICKNESS;
    }

    void Refresh() {
        MissionCliProgress progress;
        if (!Progress(m_id, &progress)) return;
        FrameId control = FrameGetChild(m_frameId, MISSION_PROGRESS_BAR_CONTROL);
        // Must come before the value is used: a NaN cannot be converted to a step count, and once
        // in the smoothing state it would spread to each later value.
        if (!std::isfinite(progress.fraction) || !std::isfinite(progress.rate)) {
            LogMsgA(LOG_TYPE_ERROR, "Mission progress: value of progress id %u is not a number", m_id);
            return;
        }
        if (Smoothed()) {
            m_target = progress.fraction;
            SetValue(control, m_shown);
        } else {
            SetValue(control, progress.fraction);
            // The record's rate is in fractions per second and the control wants steps, so a rate
            // of 0.1 becomes 204.8 steps per second.
            CtlProgressSetIncrementsPerSecond(control, progress.rate * RANGE);
        }
        // The cast through intptr_t keeps the sign of a negative value.
        FrameSendMsg(control, UI_CTL_PROGRESS_GOAL_MSG_ARROWS, (void*)(intptr_t)progress.value, nullptr);
        // Both colours are passed as addresses within the local record, so they are good only
        // until this method returns.
        FrameSendMsg(control, UI_CTL_PROGRESS_GOAL_MSG_FILL_COLOR, &progress.wordA, nullptr);
        FrameSendMsg(control, UI_CTL_PROGRESS_GOAL_MSG_BORDER_COLOR, &progress.wordB, nullptr);
    }

    uint32_t m_id = 0;
    unsigned m_orientation = 0;

private:
    static void SetValue(FrameId control, float value) {
        // Negative fractions become 0, as the count is unsigned. There is no upper limit here: 1.5
        // is sent as 3072.
        unsigned current = MathRoundUnsigned(std::max(0.0f, value) * RANGE);
        FrameSendMsg(control, CTL_PROGRESS_MSG_SET_CURRENT, (void*)(uintptr_t)current, nullptr);
    }

    // A critically damped spring toward the target: it settles without passing it.
    void Smooth(float dt) {
        // With a smoothing time of 0.5 seconds this is 4 per second; a smaller time would make the
        // bar follow faster.
        float omega = 2 / SMOOTHING_SECONDS;
        float x = omega * dt;
        // Approximates exp(-x) by one over the first terms of the series for exp(x). It stays
        // between 0 and 1 however long the frame took, so a long frame cannot make the bar swing
        // out.
        float e = 1 / (1 + x + 0.5f * x * x + 0.16666667f * x * x * x);
        float change = m_shown - m_target;
        // Uses the old velocity, so it has to be computed before the next line replaces it.
        float temp = (m_velocity + omega * change) * dt;
        m_velocity = (m_velocity - omega * temp) * e;
        // From 0 toward 1 at rest with a step of 0.1 seconds: x is 0.4, e about 0.671, temp -0.4,
        // and the new value is 1 - 1.4 * 0.671, about 0.06. The gathered velocity makes the next
        // steps larger.
        m_shown = m_target + (change + temp) * e;
    }

    float m_shown = 0, m_target = 0, m_velocity = 0;
};

// One progress id on screen: a bordered frame with a bar, a caption shown only in the horizontal
// orientation, and a tooltip. The bar listens for changes on its own, so this class refreshes only
// the texts.
class CMissionProgressEntry : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        uintptr_t param = *(const uintptr_t*)data;
        m_id = IdOf((const void*)param);
        // The create parameter is passed on unchanged, so the bar reads the same id from it.
        FrameCreate(m_frameId, BAR_STYLE, MISSION_PROGRESS_ENTRY_BAR, MissionProgressBarProc, param, nullptr);
        FrameCreate(m_frameId, CAPTION_STYLE, MISSION_PROGRESS_ENTRY_CAPTION, MissionProgressTextProc, 0, nullptr);
        FrameSetTooltipStyle(m_frameId, TIP_LEFT, TIP_RIGHT, {0, 0});
        // Needs the caption child made above, whose text it sets.
        Refresh();
        FrameRegisterMsg(m_frameId, UI_MSG_MISSION_PROGRESS_CHANGED);
    }

    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // The border is added again only when bit 0 says its layer has to be rebuilt.
        if (!(build.invalid & 1)) return;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(BORDER_ART, path);
        FrameAddArtBorder(m_frameId, &build.frame, path, {32, 32}, BORDER_TEX_OP, 0, 0, nullptr);
    }

    void OnFrameMsg52(void* data) override {
        const FrameMsgRect& rect = *(const FrameMsgRect*)data;
        bool lower = false, left = false;
        // The entry's position is mapped from its own origin, as its rectangle is relative to the
        // container while the tooltip depends on the place on the whole screen.
        Halves(FrameMapPoint(m_frameId, {0, 0}, 0), {rect.width, rect.height}, FrameGetScreenSize(), &lower, &left);
        if (lower == m_lowerHalf && left == m_leftHalf) return;
        m_lowerHalf = lower;
        m_leftHalf = left;
        // Swaps the two tooltip sides when the entry changes screen half. OnFrameCreate sets the
        // order for the right half, matching m_leftHalf being false at the start.
        FrameSetTooltipStyle(m_frameId, left ? TIP_RIGHT : TIP_LEFT, left ? TIP_LEFT : TIP_RIGHT, {0, 0});
        FrameInvalidateRect(m_frameId);
    }

    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        if (m_orientation == 0)
            FrameSetMargins(Child(MISSION_PROGRESS_ENTRY_CAPTION), LEFT | TOP | STACK_V, &rect, nullptr);
        // Both calls share the rectangle, so the order matters: the caption takes its strip from
        // the top first and the bar fills what remains. In the vertical orientation the caption is
        // hidden and the bar gets everything.
        FrameSetMargins(Child(MISSION_PROGRESS_ENTRY_BAR), FILL_H | FILL_V, &rect, nullptr);
    }

    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        FrameId bar = Child(MISSION_PROGRESS_ENTRY_BAR);
        if (m_orientation == 0) {
            Vec2 within = {measure.width, 0};
            measure.size[0] = measure.width;
            // The heights add up because the caption is stacked on the bar: 16 for the bar and 20
            // for the caption give a row of 36.
            measure.size[1] = FrameGetPreferredSizeWithin(bar, within).y +
                              FrameGetPreferredSizeWithin(Child(MISSION_PROGRESS_ENTRY_CAPTION), within).y;
        } else {
            measure.size[0] = FrameGetPreferredSizeWithin(bar, {0, measure.height}).x;
            measure.size[1] = measure.height;
        }
    }

    void SetOrientationOf(uintptr_t value) {
        ASSERT(value < MISSION_PROGRESS_ORIENTATIONS);
        // The container repeats the orientation on every layout; returning here keeps that from
        // causing more updates.
        if (value == m_orientation) return;
        // The bar turns before the entry asks for its own update, since OnFrameMeasure takes the
        // entry's size from the bar's.
        FrameSendMsg(Child(MISSION_PROGRESS_ENTRY_BAR), FRAME_MSG_EX, (void*)value, nullptr);
        FrameShow(Child(MISSION_PROGRESS_ENTRY_CAPTION), value == 0);
        FrameInvalidateRect(m_frameId);
        SetOrientation(&m_orientation, value, m_frameId);
    }

    void Refresh() {
        MissionCliProgress progress;
        if (!Progress(m_id, &progress)) return;
        CtlTextSetCodedText(Child(MISSION_PROGRESS_ENTRY_CAPTION), progress.caption);
        // A record without a second text leaves the earlier tooltip in place.
        if (progress.caption2) UiTipSetText(m_frameId, 0, progress.caption2);
    }

    uint32_t m_id = 0;

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    unsigned m_orientation = 0;
    bool m_lowerHalf = false, m_leftHalf = false;
};

// Holds one entry per progress id, using the id as the child code, and handles only adding,
// removing and placing. Value changes go straight to the entries and bars, which register for
// them.
class CMissionProgress : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        FrameRegisterMsg(m_frameId, UI_MSG_MISSION_PROGRESS_ADD);
        FrameRegisterMsg(m_frameId, UI_MSG_MISSION_PROGRESS_REMOVE);
    }

    // An entry still fading out is the same frame: it fades back in from where it is.
    void Add(const uint32_t* payload) {
        FrameId entry = FrameGetChild(m_frameId, payload[0]);
        if (!entry) {
            MissionCliProgress progress;
            // Checked before the frame is made, so an id without a record gets no empty entry.
            if (!Progress(payload[0], &progress)) return;
            entry =
                FrameCreate(m_frameId, ENTRY_STYLE, payload[0], MissionProgressEntryProc, (uintptr_t)payload, nullptr);
            // Starts hidden so that the new entry does not flash before its fade-in.
            FrameSetOpacity(entry, 0);
        }
        FrameFadeOpacity(entry, 0, 1, FADE_IN_SECONDS, 0);
    }

    void Remove(uint32_t id) {
        // An id without an entry is ignored. The entry stays a child until its fade ends, so it
        // keeps its place in the layout and Add can still find it.
        if (FrameId entry = FrameGetChild(m_frameId, id))
            FrameFadeOpacity(entry, 1, 0, FADE_OUT_SECONDS, FRAME_FADE_DESTROY);
    }

    void OnFrameMsg52(void* data) override {
        const FrameMsgRect& rect = *(const FrameMsgRect*)data;
        bool lower = false, left = false;
        // Unlike an entry, the container is judged by its place within its parent.
        Halves({rect.x, rect.y}, {rect.width, rect.height}, {rect.parentWidth, rect.parentHeight}, &lower, &left);
        if (lower == m_lowerHalf && left == m_leftHalf) return;
        m_lowerHalf = lower;
        m_leftHalf = left;
        FrameInvalidateRect(m_frameId);
    }

    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = measure.height;
    }

    // Rows of horizontal bars in a wide frame, vertical bars side by side in a tall one, growing away from the
    // screen edge the frame is nearest to.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float width = layout.width, height = layout.height;
        // A square frame counts as tall and gets vertical bars.
        bool rows = height < width;
        TArray<FrameId> entries;
        FrameGetChildren(m_frameId, &entries);
        float along = 0;
        for (unsigned i = 0; i < entries.Count(); ++i) {
            FrameId entry = entries[i];
            // Has to precede the measuring below, because an entry's preferred size depends on its
            // orientation.
            FrameSendMsg(entry, FRAME_MSG_EX, (void*)(uintptr_t)(rows ? 0 : 1), nullptr);
            Vec2 size = FrameGetPreferredSizeWithin(entry, rows ? Vec2{width, 0} : Vec2{0, height});
            Vec2 place;
            if (rows) {
                place.x = m_leftHalf ? 0 : width - size.x;
                // Y grows upward, so the lower half stacks from 0 up and the upper half from the
                // top down. In a height of 200, rows of 36 start at 0 and 39 in the lower half, at
                // 164 and 125 in the upper.
                place.y = m_lowerHalf ? along : height - along - size.y;
                along += size.y + ROW_GAP;
            } else {
                // Columns start at the nearer side edge: in a width of 300, columns of 16 in the
                // right half stand at 284 and 266.
                place.x = m_leftHalf ? along : width - along - size.x;
                place.y = m_lowerHalf ? 0 : height - size.y;
                along += size.x + COLUMN_GAP;
            }
            FrameSetRect(entry, place, size);
        }
    }

private:
    bool m_lowerHalf = false, m_leftHalf = false;
};

// The cast is unchecked, so T must be the class that the calling procedure gives to
// UiCtlInstanceProc.
template <class T> T* Instance(const FrameMsgHdr* hdr) {
    return static_cast<T*>(UiCtlInstanceGet(*hdr));
}

} // namespace

unsigned MissionProgressProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case UI_MSG_MISSION_PROGRESS_ADD: Instance<CMissionProgress>(hdr)->Add((const uint32_t*)data); break;
    case UI_MSG_MISSION_PROGRESS_REMOVE: Instance<CMissionProgress>(hdr)->Remove(*(const uint32_t*)data); break;
    default: return UiCtlInstanceProc<CMissionProgress>(hdr, data, result);
    }
    return FrameDefProc(hdr, data, result);
}

unsigned MissionProgressEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // The data of this message is the orientation itself, not a pointer to it.
    case FRAME_MSG_EX: Instance<CMissionProgressEntry>(hdr)->SetOrientationOf((uintptr_t)data); return 0;
    case UI_MSG_MISSION_PROGRESS_CHANGED:
        // The change message reaches every registered entry, so each compares the id in the
        // payload with its own.
        if (*(const uint32_t*)data == Instance<CMissionProgressEntry>(hdr)->m_id)
            Instance<CMissionProgressEntry>(hdr)->Refresh();
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CMissionProgressEntry>(hdr, data, result);
}

unsigned MissionProgressBarProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_EX: {
        CMissionProgressBar* bar = Instance<CMissionProgressBar>(hdr);
        // The entry sends this from SetOrientationOf; the comparison is made here because
        // SetOrientation updates the frame even for an unchanged value.
        if ((uintptr_t)data != bar->m_orientation) SetOrientation(&bar->m_orientation, (uintptr_t)data, hdr->frameId);
        return 0;
    }
    case UI_MSG_MISSION_PROGRESS_CHANGED:
        if (*(const uint32_t*)data == Instance<CMissionProgressBar>(hdr)->m_id)
            Instance<CMissionProgressBar>(hdr)->Refresh();
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CMissionProgressBar>(hdr, data, result);
}

unsigned MissionProgressTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // Makes the caption a text control: messages not handled here go through FrameDefProc to the
    // base procedure.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlTextProc; break;
    case FRAME_MSG_GET_PADDING: {
        float* padding = (float*)result;
        padding[0] = 5, padding[1] = 2, padding[2] = 5, padding[3] = 5;
        // Returns without calling the base procedure, which could otherwise replace the padding
        // just written.
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
