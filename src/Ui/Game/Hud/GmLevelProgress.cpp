// The level progress bar and its level-up notice.
#include "Ui/Game/Hud/GmLevelProgress.h"

#include <algorithm>

#include "AgentView/AgentView.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Chat/GmChat.h"

namespace {

constexpr unsigned NOTICE_STYLE = 0x40120, BAR_STYLE = 0x10080;
constexpr unsigned BAR_MOUSE_FLAGS = 0x11;
constexpr uintptr_t BAR_SKIN_EXPERIENCE = 4;
constexpr TextStringId TEXT_NOTICE = 822, TEXT_LEVEL = 821;
constexpr unsigned STAT_EXPERIENCE = 0, STAT_LEVEL = 9;
constexpr uint32_t INTERACT_TARGET = 2;
constexpr float THICKNESS_SHARE = 0.08f, MIN_THICKNESS = 4;

// Owns a permanent bar and a notice button that follows PREF_FLAG_LEVEL_NOTICE. A level-up or a
// click only changes the flag; the button is made or removed when UI_MSG_PREF_FLAG_CHANGED reaches
// GmLevelProgressProc.
class CGmLevelProgress : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        FrameId bar = FrameCreate(m_frameId, BAR_STYLE, GM_LEVEL_PROGRESS_CHILD_BAR, UiCtlProgressProc, 0, nullptr);
        FrameSetMouseFlags(bar, BAR_MOUSE_FLAGS, 0);
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_STAT_SKIN, (void*)BAR_SKIN_EXPERIENCE, nullptr);
        // The flag may already be set from an earlier session, in which case no change message
        // would come to show the notice.
        if (PrefGetFlag(PREF_FLAG_LEVEL_NOTICE)) ShowNotice(true);
        // Needs the bar created above, as it sends the values and the label straight to that
        // child.
        Update(true);
        for (unsigned msgId : {UI_MSG_ATTRIBUTE_POINTS, UI_MSG_CHAR_STAT_CHANGED, UI_MSG_PREF_FLAG_CHANGED})
            FrameRegisterMsg(m_frameId, msgId);
    }

    // Experience moves only the fill; a level change also rewrites the label and raises the notice
    // flag. Other stats are ignored.
    void OnStat(unsigned stat) {
        if (stat == STAT_EXPERIENCE) Update(false);
        if (stat != STAT_LEVEL) return;
        Update(true);
        PrefSetFlag(PREF_FLAG_LEVEL_NOTICE, 1);
    }

    // Checks for the child first, so repeating the current state does nothing and there is at most
    // one notice.
    void ShowNotice(bool show) {
        FrameId notice = Child(GM_LEVEL_PROGRESS_CHILD_NOTICE);
        if (show && !notice)
            FrameCreate(m_frameId, NOTICE_STYLE, GM_LEVEL_PROGRESS_CHILD_NOTICE, UiCtlTipBtnProc,
                        (uintptr_t)TextEncodeId(TEXT_NOTICE), nullptr);
        if (!show && notice) FrameDestroy(notice);
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == GM_LEVEL_PROGRESS_CHILD_NOTICE && notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            // Hands the click on to the parent with the button's own data and result before the
            // flag is cleared.
            FrameNotify(m_frameId, CTL_BTN_NOTIFY_CLICK, notify.data, notify.result);
            PrefSetFlag(PREF_FLAG_LEVEL_NOTICE, 0);
        }
        // A left press on the bar targets the player's controlled agent, and with the callout key
        // held also interacts with it. Nothing happens if that agent fails AvValidate.
        if (notify.childCode == GM_LEVEL_PROGRESS_CHILD_BAR && notify.notifyId == FRAME_NOTIFY_CHILD_MOUSE_DOWN &&
            ((const FrameMouseMsg*)notify.data)->button == FRAME_BUTTON_LEFT) {
            AgentId controlled = CharCliAgentGetControlled();
            if (!AvValidate(controlled)) return;
            AvSetTarget(controlled);
            if (GmChatIsCalloutKeyHeld()) CharCliAgentInteract(INTERACT_TARGET, controlled);
        }
    }

    void OnFrameMsg52(void* data) override {
        const FrameMsgRect& rect = *(const FrameMsgRect*)data;
        bool tall = rect.height > rect.width;
        // Y grows upward, so a small y is low on the screen: at y 20 and height 30 in a parent of
        // 600, the centre 35 is below 300. A centre exactly in the middle counts as neither lower
        // nor right.
        bool lower = rect.y + rect.height / 2 < rect.parentHeight / 2;
        bool right = rect.x + rect.width / 2 > rect.parentWidth / 2;
        // OnFrameLayout depends on these three flags, so the frame is invalidated only when one of
        // them changes.
        if (tall == m_tall && lower == m_lowerHalf && right == m_rightHalf) return;
        m_tall = tall, m_lowerHalf = lower, m_rightHalf = right;
        FrameInvalidateRect(m_frameId);
    }

    // The notice stands just outside the bar, on the side away from the screen edge.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameId notice = Child(GM_LEVEL_PROGRESS_CHILD_NOTICE);
        if (!notice) return;
        Vec2 size = FrameGetPreferredSize(notice);
        float x = 0;
        if (m_tall) {
            // Centred on the narrow bar, so x is usually negative: a bar 20 wide and a notice 120
            // wide give -50.
            x = layout.width / 2 - size.x / 2;
        } else {
            // Beside a wide bar the notice is at least as long as the bar. If longer, it keeps the
            // bar's right edge in the right half and reaches left: 340 on a bar of 300 gives x
            // -40.
            size.x = std::max(size.x, layout.width);
            x = m_rightHalf ? layout.width - size.x : 0;
        }
        // Leaves a gap of 1. For a bar 24 high the notice starts at 25 in the lower half; in the
        // upper half a notice 30 high starts at -31 and ends at -1.
        float y = m_lowerHalf ? layout.height + 1 : -1 - size.y;
        FrameSetRect(notice, {x, y}, size);
    }

    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float width = measure.width, height = measure.height;
        if (width >= height) {
            measure.size[0] = width;
            // The thickness is 8% of the length, held to the height offered: 500 by 20 gives 20,
            // 200 by 60 gives 16. The minimum is applied last, so it wins even over a smaller
            // height.
            measure.size[1] = std::max(std::min(THICKNESS_SHARE * width, height), MIN_THICKNESS);
        } else {
            measure.size[0] = std::max(std::min(THICKNESS_SHARE * height, width), MIN_THICKNESS);
            measure.size[1] = height;
        }
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    // A total outside its skill point's bounds shows a full bar.
    void Update(bool label) {
        uint32_t experience = CharCliGetStat(STAT_EXPERIENCE);
        uint32_t low = 0, high = 0;
        CharCliExperienceGetSkillProgress(experience, &low, &high);
        // Both ends count as inside. Without this test the unsigned subtractions below could wrap
        // to huge values.
        bool inside = low <= experience && experience <= high;
        FrameId bar = Child(GM_LEVEL_PROGRESS_CHILD_BAR);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, (void*)(uintptr_t)(inside ? high - low : 1), nullptr);
        // With bounds 5000 and 20000, a total of 8000 shows as 3000 of 15000.
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, (void*)(uintptr_t)(inside ? experience - low : 1), nullptr);
        if (label)
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_TEXT,
                         (void*)TextEncode(TEXT_LEVEL, 1u, CharCliGetStat(STAT_LEVEL), 0u), nullptr);
    }

    bool m_tall = false, m_lowerHalf = false, m_rightHalf = false;
};

// Valid only for a frame whose instance UiCtlInstanceProc made as a CGmLevelProgress. The messages
// that use it are registered in OnFrameCreate, when the instance exists.
CGmLevelProgress* Bar(const FrameMsgHdr* hdr) {
    return static_cast<CGmLevelProgress*>(UiCtlInstanceGet(*hdr));
}

} // namespace

unsigned GmLevelProgressProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case UI_MSG_CHAR_STAT_CHANGED: Bar(hdr)->OnStat((unsigned)(uintptr_t)data); break;
    case UI_MSG_ATTRIBUTE_POINTS:
        // The second word of the payload is the one tested; at zero the notice has no more purpose
        // and its flag is cleared.
        if (((const uint32_t*)data)[1] == 0) PrefSetFlag(PREF_FLAG_LEVEL_NOTICE, 0);
        break;
    case UI_MSG_PREF_FLAG_CHANGED: {
        const PrefChangedMsg& changed = *(const PrefChangedMsg*)data;
        if (changed.pref == PREF_FLAG_LEVEL_NOTICE) Bar(hdr)->ShowNotice(changed.value != 0);
        break;
    }
    default: return UiCtlInstanceProc<CGmLevelProgress>(hdr, data, result);
    }
    return FrameDefProc(hdr, data, result);
}
