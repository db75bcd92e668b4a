// The effect frames of the list: one per skill on the agent, holding every buff of that skill, with its time left
// and blinking; and one per buff the agent maintains on another.
#include <algorithm>
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Chat/GmChat.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmTipSkill.h"
#include "Ui/Game/Hud/GmEffectLocal.h"
#include "Ui/Game/Items/GmUpkeepInfo.h"

using namespace IGmEffect;

namespace {

// The two frame kinds number their children the opposite way round: a skill effect has its icon at
// 0 and its floater at 1, an upkeep effect the reverse. Animate and FloaterDone therefore take
// both codes, and each caller must pass its own pair.
constexpr unsigned SKILL_ICON = 0, SKILL_FLOATER = 1, UPKEEP_ICON = 1, UPKEEP_FLOATER = 0;
constexpr unsigned SKILL_ICON_STYLE = 0x1080, UPKEEP_ICON_STYLE = 0x80;
constexpr int FLOATER_LAYER = 1;
constexpr float EXPIRED_OPACITY = 0.25f;
constexpr SkillId SKILL_CALLOUT_INTERACT = 2854;
constexpr uint32_t INTERACT_EFFECT = 8;
constexpr uint32_t SELECT_FLAGS = 6, SELECT_FLAGS_DOUBLE = 7;

FrameId CreateIcon(FrameId parent, unsigned style, unsigned code, SkillId skill) {
    FrameId icon = FrameCreate(parent, style, code, GmCtlSkImageProc, 0, nullptr);
    FrameSetMouseFlags(icon, 0, ~0u);
    FramePlacement fill = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP, 0, 0, 0, 0};
    FrameSetPlacement(icon, &fill);
    FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)skill, nullptr);
    return icon;
}

// The arrival animation of an effect frame: the icon hides while a copy of it pops in.
void Animate(FrameId frame, unsigned iconCode, unsigned floaterCode) {
    // A floater that still exists means the animation is running, so a repeated activation changes
    // nothing. Without this test a second child would be created under the same code.
    if (FrameGetChild(frame, floaterCode)) return;
    FrameId icon = FrameGetChild(frame, iconCode);
    FrameShow(icon, 0);
    SkillImageIconModel image = {};
    FrameSendMsg(icon, SKILL_IMAGE_MSG_GET_ICON_MODEL, nullptr, &image);
    PlayFloater(frame, floaterCode, FLOATER_LAYER, FrameTestStyles(frame, CHILD_STYLE_COMPACT_BIT) != 0, image.model,
                {image.x0, image.y0, image.x1, image.y1});
}

// The floater has played: the icon shows again.
void FloaterDone(FrameId frame, const FrameMsgNotify& note, unsigned iconCode, unsigned floaterCode) {
    // Notifications from the icon, or with another id, must not end the animation. Showing the
    // icon undoes the hiding in Animate, and destroying the floater lets the next Animate get past
    // its first test.
    if (note.childCode != floaterCode || note.notifyId != GM_EFFECT_NOTIFY_CHANGED) return;
    FrameShow(FrameGetChild(frame, iconCode), 1);
    FrameDestroy(note.childId);
}

bool CalloutHeld() {
    return GmChatIsCalloutKeyHeld();
}

// The countdown runs on the frame's own clock: m_started is the length in seconds of the current
// run and m_elapsed the time since that run began, so the time left is m_started - m_elapsed.
// m_nextBlink is a point on the same scale as m_elapsed.
class CGmEffectSkill : public CUiCtlFrame {
public:
    struct Record {
        uint32_t buffId;
        AgentId source;
        int32_t value;
    };

    void OnFrameUpdate(void* data) override {
        m_elapsed += ((const FrameMsgUpdate*)data)->smoothed;
        FrameId icon = FrameGetChild(m_frameId, SKILL_ICON);
        // Once the run is over the icon stays faint and updates stop, but the frame remains until
        // its buffs are removed. StartTimeLeft restores the opacity and registers for updates
        // again.
        if (m_started < m_elapsed) {
            FrameSetOpacity(icon, EXPIRED_OPACITY);
            FrameUnregisterMsg(m_frameId, FRAME_MSG_UPDATE);
        } else if (m_elapsed > m_nextBlink) {
            FrameSetOpacity(icon, FrameGetOpacity(icon) <= EXPIRED_OPACITY ? 1 : EXPIRED_OPACITY);
            // The next toggle comes after an eighth of the time left, held between 0.0625 and
            // 0.333 s, so blinking quickens towards the end: with 2 s left the step is 0.25 s,
            // with 0.4 s left 0.05 is raised to 0.0625.
            m_nextBlink += std::clamp((m_started - m_nextBlink) * 0.125f, 0.0625f, 0.333f);
        }
    }

    void OnFrameCreate(void* data) override {
        // The message data points to a word that holds the parameter's address, hence the two
        // steps.
        const SkillParam* param = (const SkillParam*)*(const uintptr_t*)data;
        ASSERT_TEXT(param, "msg.createParam");
        m_agentId = param->agentId;
        m_skillId = param->skillId;
        ASSERT(m_agentId);
        ASSERT(m_skillId);
        CreateIcon(m_frameId, SKILL_ICON_STYLE, SKILL_ICON, m_skillId);
        FrameRegisterMsg(m_frameId, UI_MSG_BUFF_ADDED);
        FrameRegisterMsg(m_frameId, UI_MSG_BUFF_EXTENDED);
        FrameRegisterMsg(m_frameId, UI_MSG_BUFF_REMOVED);
        FrameRegisterMsg(m_frameId, UI_MSG_PREF_FLAG_CHANGED);
        // UpdateLevel skips an unchanged level and m_level starts at 0, so without this call a
        // first buff of level 0 would leave the frame without a tooltip.
        SetTooltip();
    }

    void OnFrameDestroy() override { m_records.Free(); }

    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        // The search starts at the last record and takes the first source that still validates. If
        // none does, nothing is selected, but the callout below can still be sent.
        for (unsigned i = m_records.Count(); i-- > 0;) {
            if (!AvValidate(m_records[i].source)) continue;
            const uint32_t select[2] = {(mouse.flags & 1) ? SELECT_FLAGS_DOUBLE : SELECT_FLAGS, m_records[i].source};
            FrameBroadcastMsg(UI_MSG_GAME_SELECT, select, nullptr);
            break;
        }
        if (!CalloutHeld()) return;
        // This one skill is called out through an interaction with the agent that carries the
        // effect; other skills go out as a command with the agent and the skill.
        if (m_skillId == SKILL_CALLOUT_INTERACT)
            CharCliAgentInteract(INTERACT_EFFECT, m_agentId);
        else
            CharCliSendCommand34(m_agentId, m_skillId);
    }

    void OnFrameChildNotify(void* data) override {
        FloaterDone(m_frameId, *(const FrameMsgNotify*)data, SKILL_ICON, SKILL_FLOATER);
    }

    void Add(const BuffTarget& buff) {
        if (Find(buff.buffId)) return; // told twice: by the list and by the broadcast
        // Insertion keeps ascending order by value, because UpdateLevel reads the last record. A
        // new buff goes in front of those with an equal value: adding 5 to 3, 5 puts it at index
        // 1.
        unsigned at = 0;
        while (at < m_records.Count() && m_records[at].value < (int32_t)buff.value)
            ++at;
        *m_records.InsertAt(at) = {buff.buffId, buff.sourceAgent, (int32_t)buff.value};
        // A buff without a positive duration joins the records but starts no countdown. Otherwise
        // the time already spent is taken off: 10 s begun 2500 ms ago leaves 7.5 s, and a buff
        // whose time has run out starts nothing.
        if (buff.duration > 0) {
            float left = buff.duration - (float)(TimeGetMs() - buff.startTime) / 1000;
            if (left > 0) StartTimeLeft(left);
        }
        UpdateLevel();
        FrameNotify(m_frameId, GM_EFFECT_NOTIFY_CHANGED, nullptr, nullptr);
    }

    void OnUiMsg(unsigned msgId, const void* data) {
        switch (msgId) {
        case UI_MSG_BUFF_ADDED: {
            // The broadcast reaches every registered effect frame, so both the agent and the skill
            // have to match.
            const BuffMsg<BuffTarget>& msg = *(const BuffMsg<BuffTarget>*)data;
            if (msg.agentId == m_agentId && msg.entry->skill == m_skillId) Add(*msg.entry);
            break;
        }
        case UI_MSG_BUFF_EXTENDED: {
            struct Extended {
                uint32_t buffId;
                int32_t value;
                float duration;
            };
            // This payload carries no agent, so the buff id alone decides whether the message
            // concerns this frame.
            const Extended& extended = *(const Extended*)data;
            Record* record = Find(extended.buffId);
            if (!record) break;
            record->value = extended.value;
            StartTimeLeft(extended.duration);
            UpdateLevel();
            FrameNotify(m_frameId, GM_EFFECT_NOTIFY_CHANGED, nullptr, nullptr);
            break;
        }
        case UI_MSG_BUFF_REMOVED: {
            // Here the data pointer is itself the buff id and must not be dereferenced.
            uint32_t buffId = (uint32_t)(uintptr_t)data;
            Record* record = Find(buffId);
            if (!record) break;
            // The ordered delete keeps the sequence that UpdateLevel and the mouse handler rely
            // on. The frame doesn't destroy itself when the last record goes; it only notifies
            // that it is empty.
            m_records.DeleteOrdered((unsigned)(record - &m_records[0]));
            UpdateLevel();
            if (!m_records.Count()) FrameNotify(m_frameId, GM_EFFECT_NOTIFY_EMPTY, nullptr, nullptr);
            break;
        }
        case UI_MSG_PREF_FLAG_CHANGED:
            if (*(const uint32_t*)data == PREF_FLAG_SKILL_EFFECT_DISABLE_TIP) SetTooltip();
            break;
        }
    }

    SkillId m_skillId = 0;

private:
    Record* Find(uint32_t buffId) {
        for (unsigned i = m_records.Count(); i-- > 0;)
            if (m_records[i].buffId == buffId) return &m_records[i];
        return nullptr;
    }

    // Called again whenever the level or the preference changes, since the tip's parameters hold
    // the level as it was when the tooltip was set.
    void SetTooltip() {
        if (PrefGetFlag(PREF_FLAG_SKILL_EFFECT_DISABLE_TIP)) {
            FrameClearTooltip(m_frameId);
            return;
        }
        TipSkillMsgCreate tip = {m_skillId, 0, TipSkillMsgCreate::POWER_LEVEL, 0, (uint32_t)m_level};
        FrameSetTooltip(m_frameId, 0, GmTipSkillProc, &tip, sizeof tip);
    }

    void UpdateLevel() {
        int32_t level = 0;
        if (m_records.Count()) {
            level = m_records[m_records.Count() - 1].value;
            // Values from 100 upwards are shown less 100, so 112 gives level 12; an empty list
            // gives 0.
            if (level >= 100) level -= 100;
        }
        if (level == m_level) return;
        m_level = level;
        SetTooltip();
    }

    void StartTimeLeft(float seconds) {
        // Only a time longer than what is left restarts the run. With 4 s of 10 elapsed, 6 are
        // left: 5 s is ignored, 8 s starts afresh. This way the countdown follows the
        // longest-lasting buff.
        if (seconds <= m_started - m_elapsed) return;
        m_longest = std::max(m_longest, seconds);
        m_elapsed = 0;
        m_started = seconds;
        FrameId icon = FrameGetChild(m_frameId, SKILL_ICON);
        FrameSetOpacity(icon, 1);
        // Blinking begins a fifth of the run before its end, but at least 2 s and at most 4 s: a
        // 15 s run blinks from 12 s on. A 1 s run would give -1, which becomes 0, so it blinks
        // from the start.
        float lead = std::clamp(0.2f * seconds, 2.0f, 4.0f);
        m_nextBlink = std::max(seconds - lead, 0.0f);
        // The bar gets the new time together with the longest time this frame has seen, so after a
        // 30 s run a 10 s one is passed as 10 out of 30.
        SkillImageTimer timer = {seconds, m_longest};
        FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_RECHARGE_BAR, &timer, nullptr);
        FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
    }

    TArray<Record> m_records;
    AgentId m_agentId = 0;
    int32_t m_level = 0;
    float m_longest = 0, m_elapsed = 0, m_started = 0, m_nextBlink = 0;
};

// Stands for a single maintained buff, so it needs no record list: it reports itself empty as soon
// as that buff is removed.
class CGmEffectUpkeep : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const UpkeepParam* param = (const UpkeepParam*)*(const uintptr_t*)data;
        ASSERT_TEXT(param, "msg.createParam");
        m_sourceAgentId = param->sourceAgentId;
        // The entry is copied because later clicks and removal messages still need it, while the
        // parameter only points to it.
        m_buff = *param->buff;
        ASSERT(m_sourceAgentId);
        ASSERT_TEXT(m_buff.buffId, "m_sourceBuff.buffId");
        FrameId icon = CreateIcon(m_frameId, UPKEEP_ICON_STYLE, UPKEEP_ICON, m_buff.skill);
        FrameSetLayer(icon, 0);
        FrameRegisterMsg(m_frameId, UI_MSG_BUFF_SOURCE_REMOVED);
        const GmUpkeepInfoParam tip = {m_buff.buffId, m_buff.skill, m_buff.target};
        FrameSetTooltip(m_frameId, 0, GmUpkeepInfoProc, &tip, sizeof tip);
    }

    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        // This branch needs only the buff id, so it comes before the target test and works even
        // when the target no longer validates.
        if (mouse.flags & 1) {
            CharCliSendAction41(m_buff.buffId);
            return;
        }
        if (!m_buff.target || !AvValidate(m_buff.target)) return;
        AvSetTarget(m_buff.target);
        if (CalloutHeld()) CharCliSendCommand33(m_sourceAgentId, m_buff.buffId);
    }

    void OnFrameChildNotify(void* data) override {
        FloaterDone(m_frameId, *(const FrameMsgNotify*)data, UPKEEP_ICON, UPKEEP_FLOATER);
    }

    void OnRemoved(const uint32_t* words) {
        // The second word is the buff id, which alone is compared.
        if (words[1] == m_buff.buffId) FrameNotify(m_frameId, GM_EFFECT_NOTIFY_EMPTY, nullptr, nullptr);
    }

private:
    AgentId m_sourceAgentId = 0;
    BuffSource m_buff = {};
};

} // namespace

unsigned GmEffectSkillProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case GM_EFFECT_CHILD_MSG_ACTIVATE: Animate(hdr->frameId, SKILL_ICON, SKILL_FLOATER); return 0;
    case GM_EFFECT_CHILD_MSG_PLACEMENT: GmEffectTooltipPlacement(hdr->frameId, (unsigned)(uintptr_t)data); return 0;
    case GM_EFFECT_CHILD_MSG_ADD: {
        CGmEffectSkill* effect = static_cast<CGmEffectSkill*>(UiCtlInstanceGet(*hdr));
        const BuffTarget& buff = *(const BuffTarget*)data;
        // The sender must pick the frame by skill; Add itself doesn't check it.
        ASSERT_TEXT(buff.skill == effect->m_skillId, "targetBuff.skill == m_skillId");
        effect->Add(buff);
        return 0;
    }
    // These arrive because OnFrameCreate registered for them. The instance handles them first,
    // then the default procedure gets them too.
    case UI_MSG_BUFF_ADDED:
    case UI_MSG_BUFF_EXTENDED:
    case UI_MSG_BUFF_REMOVED:
    case UI_MSG_PREF_FLAG_CHANGED:
        static_cast<CGmEffectSkill*>(UiCtlInstanceGet(*hdr))->OnUiMsg(hdr->msgId, data);
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CGmEffectSkill>(hdr, data, result);
}

unsigned GmEffectUpkeepProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case GM_EFFECT_CHILD_MSG_ACTIVATE: Animate(hdr->frameId, UPKEEP_ICON, UPKEEP_FLOATER); return 0;
    case GM_EFFECT_CHILD_MSG_PLACEMENT: GmEffectTooltipPlacement(hdr->frameId, (unsigned)(uintptr_t)data); return 0;
    case UI_MSG_BUFF_SOURCE_REMOVED:
        static_cast<CGmEffectUpkeep*>(UiCtlInstanceGet(*hdr))->OnRemoved((const uint32_t*)data);
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CGmEffectUpkeep>(hdr, data, result);
}
