/*
 * Shows one progress frame per long warm-up of the controlled character. A warm-up message creates
 * a child frame under a new code and starts it. The executed or interrupted message finds that
 * child through m_code, sends it the outcome and fades it out until it is destroyed. The code then
 * moves on, so an entry still fading can overlap the next one.
 */
#include "Ui/Game/Hud/GmSkWarmup.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "Char/Cli/CharCli.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlSkProgress.h"

namespace {

// Child codes run from CHILD_FIRST up to but not including CHILD_TERM, then wrap around to
// CHILD_FIRST.
constexpr unsigned CHILD_FIRST = 0x1000000, CHILD_TERM = 0x1ffffff;
constexpr unsigned ENTRY_STYLE = 0x1080;
constexpr float MIN_WARMUP_SECONDS = 1.5f;
constexpr float FADE_IN_SECONDS = 1.0f, EXECUTED_FADE_SECONDS = 1.0f, INTERRUPTED_FADE_SECONDS = 2.0f;
constexpr float MIN_HEIGHT = 20, HEIGHT_SHARE = 0.08f;

// The common head of the three messages, so OnUiMsg can check the agent before it knows which one
// it has.
struct SkillMsg {
    uint32_t agent, skill;
};
struct WarmupMsg {
    uint32_t agent, skill;
    float hitTime, duration;
};

class CWarmup : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        for (unsigned msg : {UI_MSG_SKILL_EXECUTED, UI_MSG_SKILL_INTERRUPTED, UI_MSG_SKILL_WARMUP})
            FrameRegisterMsg(m_frameId, msg);
    }

    void OnUiMsg(unsigned msgId, const void* data) {
        const SkillMsg& msg = *(const SkillMsg*)data;
        if (!msg.agent || msg.agent != CharCliAgentGetControlled()) return;
        if (msgId == UI_MSG_SKILL_WARMUP) {
            float duration = ((const WarmupMsg*)data)->duration;
            // A skipped warm-up leaves m_code alone.
            if (!std::isfinite(duration) || duration < MIN_WARMUP_SECONDS) return;
            m_code = m_code == CHILD_TERM - 1 ? CHILD_FIRST : m_code + 1;
            FrameId entry = FrameCreate(m_frameId, ENTRY_STYLE, m_code, GmCtlSkProgressProc, 0, nullptr);
            FrameSendMsg(entry, SKILL_PROGRESS_MSG_SET_SKILL, (void*)(uintptr_t)msg.skill, nullptr);
            FrameSendMsg(entry, SKILL_PROGRESS_MSG_START, &duration, nullptr);
            // The rising layer sets a new entry apart from older ones still fading.
            FrameSetLayer(entry, ++m_layer);
            FrameFadeOpacity(entry, 0, 1, FADE_IN_SECONDS, FRAME_FADE_FROM_SOURCE);
            return;
        }
        // Finds nothing once an end message has moved m_code on, so a repeated end is ignored.
        FrameId entry = FrameGetChild(m_frameId, m_code);
        if (!entry) return;
        const bool executed = msgId == UI_MSG_SKILL_EXECUTED;
        FrameSendMsg(entry, executed ? SKILL_PROGRESS_MSG_COMPLETE : SKILL_PROGRESS_MSG_INTERRUPT, nullptr, nullptr);
        FrameFadeOpacity(entry, 1, 0, executed ? EXECUTED_FADE_SECONDS : INTERRUPTED_FADE_SECONDS,
                         FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
        m_code = m_code == CHILD_TERM - 1 ? CHILD_FIRST : m_code + 1;
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& note = *(const FrameMsgNotify*)data;
        // An entry that fills up fades without waiting for the executed message.
        if (note.notifyId == SKILL_PROGRESS_NOTIFY_FULL && note.childCode >= CHILD_FIRST && note.childCode < CHILD_TERM)
            FrameFadeOpacity(note.childId, 1, 0, EXECUTED_FADE_SECONDS, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
    }

    void OnFrameMeasure(void* data) override {
        FrameMsgMeasure& measure = *(FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        // 400 wide gives 32 high; 200 gives 16, raised to 20, even where less height is on offer.
        measure.size[1] = std::max(MIN_HEIGHT, std::min(measure.width * HEIGHT_SHARE, measure.height));
    }

private:
    unsigned m_code = CHILD_FIRST;
    int m_layer = 0;
};

} // namespace

unsigned GmSkWarmupProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case UI_MSG_SKILL_EXECUTED:
    case UI_MSG_SKILL_INTERRUPTED:
    case UI_MSG_SKILL_WARMUP:
        static_cast<CWarmup*>(UiCtlInstanceGet(*hdr))->OnUiMsg(hdr->msgId, data);
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CWarmup>(hdr, data, result);
}
