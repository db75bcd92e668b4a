/*
 * Two nested frames turn skill messages into icons. CMonitor creates a CAgentFrame at an agent's
 * first use or warm-up and hands that message over by hand; from then on the agent frame hears its
 * messages through its own registration. The agent frame shows a skill as an entry child and sets
 * a timer under the same child code, which later fades the entry out and destroys it. Target
 * changes just fade agent frames in and out, so the entries of an unselected agent keep running
 * unseen.
 */
#include "Ui/Game/Hud/GmSkMonitor.h"

#include <cmath>
#include <initializer_list>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Chat/GmChat.h"
#include "Ui/Game/Controls/GmCtlSkProgress.h"
#include "Ui/Game/Help/GmHelpGuide.h"

namespace {

// Child codes: the monitor's agent frames by agent id; an agent frame's instant and warm-up entries.
constexpr unsigned CHILD_MONITOR_FIRST = 0x1000000, CHILD_MONITOR_TERM = 0x1ffffff;
// The term codes are exclusive. This range may equal the monitor's, because the codes belong to
// children of different parents, but it must stay clear of the warm-up range, whose entries share
// this parent and its timers.
constexpr unsigned CHILD_FAST_BOOST_FIRST = 0x1000000, CHILD_FAST_BOOST_TERM = 0x1ffffff;
constexpr unsigned CHILD_WARMUP_FIRST = 0x2000000, CHILD_WARMUP_TERM = 0x2ffffff;
// Ids below this stay inside the monitor's range: 0x1ffffff - 0x1000000 is 0xffffff, so the
// highest id taken, 0xfffffe, becomes child 0x1fffffe.
constexpr AgentId AGENT_LIMIT = CHILD_MONITOR_TERM - CHILD_MONITOR_FIRST;

constexpr unsigned AGENT_FRAME_STYLE = 128, ENTRY_STYLE = 256;
constexpr float TARGET_FADE_SECONDS = 0.1f, ENTRY_FADE_IN_SECONDS = 0.1f, ENTRY_FADE_OUT_SECONDS = 1.0f;
constexpr float ENTRY_LINGER_SECONDS = 5.0f;

// The head shared by the skill messages. WarmupMsg starts with the same two words, so a warm-up
// can be read through this type until its times are needed.
struct SkillMsg {
    uint32_t agent, skill;
};
struct WarmupMsg {
    uint32_t agent, skill;
    float hitTime, duration;
};

bool InRange(unsigned code, unsigned first, unsigned term) {
    return code >= first && code < term;
}

// Steps through [first, term) and wraps: after 0x1fffffe the instant codes start again at
// 0x1000000.
unsigned NextCode(unsigned code, unsigned first, unsigned term) {
    return code == term - 1 ? first : code + 1;
}

unsigned GmSkMonitorAgentProc(const FrameMsgHdr* hdr, void* data, void* result);

class CAgentFrame : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The create data points at the word CMonitor passed to FrameCreate, which is the agent
        // id.
        m_agent = (AgentId) * (const uintptr_t*)data;
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        for (unsigned msg : {UI_MSG_SKILL_USED, UI_MSG_SKILL_WARMUP, UI_MSG_SKILL_EXECUTED, UI_MSG_SKILL_INTERRUPTED})
            FrameRegisterMsg(m_frameId, msg);
    }

    void OnUiMsg(unsigned msgId, const void* data) {
        const SkillMsg& msg = *(const SkillMsg*)data;
        if (msg.agent != m_agent) return;
        switch (msgId) {
        case UI_MSG_SKILL_USED:
            if (!msg.skill) return;
            // The code moves on after each use, so a second instant skill gets a child of its own
            // while the first still lingers.
            StartEntry(m_nextFastBoost, msg.skill, 0);
            m_nextFastBoost = NextCode(m_nextFastBoost, CHILD_FAST_BOOST_FIRST, CHILD_FAST_BOOST_TERM);
            break;
        case UI_MSG_SKILL_WARMUP: {
            // The duration goes into a timer, so NaN, infinity and negative values are refused
            // here. Zero passes, and StartEntry then shows the entry as complete at once.
            const WarmupMsg& warmup = *(const WarmupMsg*)data;
            if (!msg.skill || !std::isfinite(warmup.duration) || warmup.duration < 0) return;
            // A warm-up that never ended is left to its timer.
            if (FrameGetChild(m_frameId, m_warmup))
                m_warmup = NextCode(m_warmup, CHILD_WARMUP_FIRST, CHILD_WARMUP_TERM);
            // m_warmup stays on this code until the skill ends, which is how the executed and
            // interrupted messages find the entry.
            StartEntry(m_warmup, msg.skill, warmup.duration);
            break;
        }
        case UI_MSG_SKILL_EXECUTED:
        case UI_MSG_SKILL_INTERRUPTED: {
            if (!msg.skill) return;
            // With no warm-up under way m_warmup names a code without a child, and nothing is
            // sent.
            FrameId entry = FrameGetChild(m_frameId, m_warmup);
            if (entry) {
                FrameSendMsg(
                    entry, msgId == UI_MSG_SKILL_EXECUTED ? SKILL_PROGRESS_MSG_COMPLETE : SKILL_PROGRESS_MSG_INTERRUPT,
                    nullptr, nullptr);
                // The finished entry is left to its own timer, and the next warm-up gets a fresh
                // child.
                m_warmup = NextCode(m_warmup, CHILD_WARMUP_FIRST, CHILD_WARMUP_TERM);
            }
            break;
        }
        }
        if (MapIsCreated() && m_agent == AvGetTarget()) GmHelpGuideEntryForSkill(msg.skill);
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& note = *(const FrameMsgNotify*)data;
        if (note.notifyId != SKILL_PROGRESS_NOTIFY_MOUSE_DOWN || !IsEntry(note.childCode)) return;
        if (note.data && *(const uint32_t*)note.data != 0) return; // the left button only
        if (!GmChatIsCalloutKeyHeld()) return;
        SkillId skill = 0;
        // The frame keeps no list of skills by entry, so the clicked entry is asked for its own.
        FrameSendMsg(note.childId, SKILL_PROGRESS_MSG_GET_SKILL, nullptr, &skill);
        if (skill) CharCliSendCommand36(m_agent, skill);
    }

    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // Instant entries are shifted by half the shorter side, so they don't cover a warm-up
        // completely: in a frame of 60 x 40 they go to (20, -20), while warm-ups stay at (0, 0).
        const float side = std::fmin(layout.width, layout.height);
        TArray<FrameId> children;
        FrameGetChildren(m_frameId, &children);
        for (unsigned i = 0; i < children.Count(); ++i) {
            FrameId child = children[i];
            unsigned code = FrameGetChildCode(child);
            const bool instant = InRange(code, CHILD_FAST_BOOST_FIRST, CHILD_FAST_BOOST_TERM);
            const Vec2 at = instant ? Vec2{side / 2, -side / 2} : Vec2{0, 0};
            FrameSetRect(child, at, {layout.width, layout.height});
        }
    }

    // The timer's code is the entry's child code. Once the fade has destroyed the entry, the code
    // is free to be used again.
    void OnFrameTimer(void* data) override {
        unsigned code = ((const FrameMsgTimer*)data)->code;
        if (!IsEntry(code)) return;
        if (FrameId entry = FrameGetChild(m_frameId, code))
            FrameFadeOpacity(entry, 1, 0, ENTRY_FADE_OUT_SECONDS, FRAME_FADE_DESTROY);
    }

private:
    static bool IsEntry(unsigned code) {
        return InRange(code, CHILD_FAST_BOOST_FIRST, CHILD_FAST_BOOST_TERM) ||
               InRange(code, CHILD_WARMUP_FIRST, CHILD_WARMUP_TERM);
    }

    // The linger time counts from the end of the planned duration: a warm-up of 2 seconds starts
    // to fade at 7 seconds and is gone at 8.
    void StartEntry(unsigned code, SkillId skill, float duration) {
        FrameId entry = FrameCreate(m_frameId, ENTRY_STYLE, code, GmCtlSkProgressProc, 0, nullptr);
        FrameSendMsg(entry, SKILL_PROGRESS_MSG_SET_SKILL, (void*)(uintptr_t)skill, nullptr);
        if (duration == 0)
            FrameSendMsg(entry, SKILL_PROGRESS_MSG_COMPLETE, nullptr, nullptr);
        else
            FrameSendMsg(entry, SKILL_PROGRESS_MSG_START, &duration, nullptr);
        FrameFadeOpacity(entry, 0, 1, ENTRY_FADE_IN_SECONDS, FRAME_FADE_FROM_SOURCE);
        FrameSetTimer(m_frameId, code, duration + ENTRY_LINGER_SECONDS);
        // The rising layer puts a new entry above the older ones it overlaps.
        FrameSetLayer(entry, ++m_layer);
    }

    AgentId m_agent = 0;
    // The code of the running warm-up or, with none running, of the next one.
    unsigned m_warmup = CHILD_WARMUP_FIRST;
    unsigned m_nextFastBoost = CHILD_FAST_BOOST_FIRST;
    int m_layer = 0;
};

class CMonitor : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        // The HUD can come before the map, and the agent views with it.
        m_selected = MapIsCreated() ? AvGetManualTarget() : 0;
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        for (unsigned msg : {UI_MSG_AGENT_VIEW_REMOVED, UI_MSG_TARGET_CHANGED, UI_MSG_SKILL_USED, UI_MSG_SKILL_WARMUP})
            FrameRegisterMsg(m_frameId, msg);
    }

    void OnUiMsg(unsigned msgId, void* data) {
        switch (msgId) {
        case UI_MSG_SKILL_USED:
        case UI_MSG_SKILL_WARMUP: {
            AgentId agent = ((const SkillMsg*)data)->agent;
            // Agent 0 or an id past the limit would give a child code outside the agents' range.
            if (!agent || agent >= AGENT_LIMIT) return Dropped(msgId, agent);
            if (FrameGetChild(m_frameId, CHILD_MONITOR_FIRST + agent)) return; // it hears the message itself
            FrameId frame = FrameCreate(m_frameId, AGENT_FRAME_STYLE, CHILD_MONITOR_FIRST + agent, GmSkMonitorAgentProc,
                                        agent, nullptr);
            FrameSendMsg(frame, msgId, data, nullptr);
            // A frame created for the current target is visible at once; another one starts
            // transparent and waits for a target change to fade it in.
            if (agent == m_selected)
                FrameSetLayer(frame, ++m_layer);
            else
                FrameSetOpacity(frame, 0);
            break;
        }
        case UI_MSG_AGENT_VIEW_REMOVED: {
            // The message carries the agent id in the pointer itself, not behind it.
            AgentId agent = (AgentId)(uintptr_t)data;
            if (agent && agent < AGENT_LIMIT)
                if (FrameId frame = FrameGetChild(m_frameId, CHILD_MONITOR_FIRST + agent)) FrameDestroy(frame);
            break;
        }
        case UI_MSG_TARGET_CHANGED: {
            // A target of 0 passes the limit check and just fades the old frame out.
            AgentId target = ((const AvTargetChangedMsg*)data)->manual;
            if (target >= AGENT_LIMIT) return Dropped(msgId, target);
            if (FrameId old = AgentFrame(m_selected)) FrameFadeOpacity(old, 1, 0, TARGET_FADE_SECONDS, 0);
            if (FrameId now = AgentFrame(target)) {
                FrameFadeOpacity(now, 0, 1, TARGET_FADE_SECONDS, 0);
                FrameSetLayer(now, ++m_layer);
            }
            // Stored even if the target has no frame yet, so that a frame created for it later
            // starts visible.
            m_selected = target;
            break;
        }
        }
    }

private:
    static void Dropped(unsigned msgId, AgentId agent) {
        LogMsgA(LOG_TYPE_ERROR, "GmSkMonitor: UI message 0x%x with agent %u dropped", msgId, agent);
    }
    FrameId AgentFrame(AgentId agent) const {
        return agent ? FrameGetChild(m_frameId, CHILD_MONITOR_FIRST + agent) : 0;
    }

    AgentId m_selected = 0;
    int m_layer = 0;
};

// A message added to the registration in OnFrameCreate needs a case here as well to reach OnUiMsg.
unsigned GmSkMonitorAgentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case UI_MSG_SKILL_USED:
    case UI_MSG_SKILL_WARMUP:
    case UI_MSG_SKILL_EXECUTED:
    case UI_MSG_SKILL_INTERRUPTED:
        static_cast<CAgentFrame*>(UiCtlInstanceGet(*hdr))->OnUiMsg(hdr->msgId, data);
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CAgentFrame>(hdr, data, result);
}

} // namespace

unsigned GmSkMonitorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case UI_MSG_AGENT_VIEW_REMOVED:
    case UI_MSG_TARGET_CHANGED:
    case UI_MSG_SKILL_USED:
    case UI_MSG_SKILL_WARMUP:
        static_cast<CMonitor*>(UiCtlInstanceGet(*hdr))->OnUiMsg(hdr->msgId, data);
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CMonitor>(hdr, data, result);
}
