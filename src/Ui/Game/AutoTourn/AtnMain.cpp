// The automated tournament window: it swaps the tournament list and the view of one tournament's instance, and
// while the view shows asks the server for the shown instance 5 seconds after the last activity.
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/AutoTourn/AtnLocal.h"
#include "Ui/Game/AutoTourn/AutoTourn.h"

namespace {

// Shows either the tournament list or one tournament's view, both created up front as children and
// switched by visibility. Show is the single path between them: it settles the mode, tournament
// and instance, updates the children and, in view mode, requests the group from the server.
// Updates come back as UI messages through AutoTournProc and refresh the child that is showing.
// Show, RefreshView and the timer handler each restart the poll timer, which repeats the request
// in view mode.
constexpr unsigned TIMER_POLL = 0;
constexpr float POLL_SECONDS = 5;
constexpr TextStringId TEXT_LITERAL = 8, TEXT_NO_AGENT = 63120;
enum : unsigned {
    MODE_VIEW = 0,
    MODE_LIST = 1,
    MODE_NONE = 2,
};

// Receivers get the address of this parameter, so the word has to be read before the function
// returns.
void BroadcastShown(uint32_t shown) {
    FrameBroadcastMsg(UI_MSG_AUTO_TOURN_SHOWN, &shown, nullptr);
}

class CAutoTourn : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        FrameCreate(m_frameId, 0, AUTO_TOURN_CHILD_LIST, AtnTournamentListPaneProc, 0, nullptr);
        FrameCreate(m_frameId, 0, AUTO_TOURN_CHILD_VIEW, AtnViewPartiesProc, 0, nullptr);
        // The creation data holds an address as a number. It may be null or lead to a zero or
        // invalid agent, and the title then falls back to TEXT_NO_AGENT.
        const AgentId* agent = (const AgentId*)*(const uintptr_t*)data;
        // The title takes the agent's name as a text parameter: a name with control characters has none.
        const char16_t* name = agent && *agent && AgentIsValid(*agent) ? CharCliAgentGetName(*agent) : nullptr;
        if (name && TextIsLiteral(name))
            FrameSetTitle(m_frameId, TextEncode(TEXT_LITERAL, 7u, name, 0u));
        else
            FrameSetTitle(m_frameId, TextEncodeId(TEXT_NO_AGENT));
        for (unsigned msg : {UI_MSG_TOURNAMENT_LIST_UPDATE, UI_MSG_TOURNAMENT_LIST_COMPLETE, UI_MSG_TOURNAMENT_DETAILS,
                             UI_MSG_AUTO_TOURN_IS_SHOWN})
            FrameRegisterMsg(m_frameId, msg);
        BroadcastShown(1);
        Show(0, 0);
    }
    void OnFrameDestroy() override { BroadcastShown(0); }

    // Opens a tournament (0: the list) on an instance (0: the one to start with).
    void Show(uint32_t tournamentId, uint32_t instance) {
        if (tournamentId && !MissionCliGetTournament(tournamentId)) {
            LogMsgA(LOG_TYPE_ERROR, "AutoTournProc: tournament %u is unknown", tournamentId);
            // Falling back to the list keeps SelectInstance from asserting on an id without a
            // record.
            tournamentId = 0;
        }
        if (tournamentId) {
            // Stored before SelectInstance, which reads it to find the record and then sets
            // m_instance. Request further down asserts that both are nonzero.
            m_tournamentId = tournamentId;
            FrameSendMsg(View(), ATN_VIEW_MSG_TOURNAMENT, (void*)(uintptr_t)tournamentId, nullptr);
            SelectInstance(instance);
            m_mode = MODE_VIEW;
        } else {
            m_mode = MODE_LIST;
        }
        FrameShow(View(), m_mode == MODE_VIEW);
        FrameShow(Child(AUTO_TOURN_CHILD_LIST), m_mode == MODE_LIST);
        if (m_mode == MODE_VIEW) Request();
        Restart();
        Refresh();
        if (m_mode == MODE_VIEW) FrameSendMsg(View(), ATN_VIEW_MSG_REFRESH, nullptr, nullptr);
        Restart();
    }
    void Open(const uint32_t* tournamentId) {
        if (!tournamentId) return;
        Show(*tournamentId, 0);
        // Sent only on this route; tournaments opened from the list go straight to Show.
        FrameSendMsg(View(), ATN_VIEW_MSG_SHOW_BACK, nullptr, nullptr);
    }

    void OnFrameTimer(void* data) override {
        if (((const FrameMsgTimer*)data)->code != TIMER_POLL) return;
        // The timer keeps running in list mode too, where it only starts itself again.
        if (m_mode == MODE_VIEW) Request();
        Restart();
    }
    void OnListUpdate() {
        // Skipped in view mode, since Show rebuilds the list and its marks on the way back.
        if (m_mode == MODE_LIST) FrameSendMsg(Child(AUTO_TOURN_CHILD_LIST), ATN_LIST_MSG_MARKS, nullptr, nullptr);
    }
    void OnListComplete() {
        Refresh();
        RefreshView();
    }
    void OnDetails(const uint32_t* ids) {
        // The two words are the tournament and the instance. After a switch from instance 2 to 3,
        // a late answer for 2 is ignored.
        if (ids[0] == m_tournamentId && ids[1] == m_instance) RefreshView();
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The pointer's value is the number itself: an instance, a mode or a tournament id,
        // depending on the notification.
        uint32_t word = (uint32_t)(uintptr_t)notify.data;
        if (notify.childCode == AUTO_TOURN_CHILD_VIEW) {
            switch (notify.notifyId) {
            case ATN_VIEW_NOTIFY_BACK: Show(0, 0); break;
            case ATN_VIEW_NOTIFY_CLOSE: FrameClose(m_frameId); break;
            case ATN_VIEW_NOTIFY_INSTANCE: Show(m_tournamentId, word); break;
            case ATN_VIEW_NOTIFY_MODE:
                FrameSendMsg(View(), ATN_VIEW_MSG_MODE, (void*)(uintptr_t)word, nullptr);
                RefreshView();
                break;
            }
        } else if (notify.childCode == AUTO_TOURN_CHILD_LIST) {
            if (notify.notifyId == ATN_NOTIFY_BACK) FrameClose(m_frameId);
            if (notify.notifyId == ATN_NOTIFY_OPEN) Show(word, 0);
        }
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // Both children fill the window, the hidden one included, so Show can swap them without a
        // new layout.
        for (unsigned code : {AUTO_TOURN_CHILD_VIEW, AUTO_TOURN_CHILD_LIST}) {
            MathRect rect = {0, 0, layout.width, layout.height};
            FrameSetMargins(Child(code), FILL_H | FILL_V, &rect, nullptr);
        }
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    FrameId View() const { return Child(AUTO_TOURN_CHILD_VIEW); }
    void Restart() { FrameSetTimer(m_frameId, TIMER_POLL, POLL_SECONDS); }
    void Request() {
        ASSERT_TEXT(m_tournamentId, "m_tournId");
        ASSERT_TEXT(m_instance, "m_instanceId");
        MissionCliRequestTournamentGroup(m_tournamentId, m_instance);
    }
    void Refresh() {
        if (m_mode == MODE_VIEW) {
            FrameSendMsg(View(), ATN_VIEW_MSG_CHANGED, nullptr, nullptr);
        } else if (m_mode == MODE_LIST) {
            FrameId list = Child(AUTO_TOURN_CHILD_LIST);
            // The rebuild goes first, so that the marks are applied to the new entries.
            FrameSendMsg(list, ATN_LIST_MSG_REBUILD, nullptr, nullptr);
            FrameSendMsg(list, ATN_LIST_MSG_MARKS, nullptr, nullptr);
        }
    }
    void RefreshView() {
        if (m_mode == MODE_VIEW) FrameSendMsg(View(), ATN_VIEW_MSG_REFRESH, nullptr, nullptr);
        Restart();
    }
    // A tournament shown before opens on the instance shown last, the last one included; else on the player's
    // own instance, else on the first.
    void SelectInstance(uint32_t instance) {
        const MissionCliTournament* t = MissionCliGetTournament(m_tournamentId);
        ASSERT_TEXT(t, "tourn");
        if (!instance) {
            instance = IAtn::ContextGetInstance(m_tournamentId);
            // A remembered number can exceed the present count: with 4 instances, 5 is dropped and
            // 4 is kept. After a drop, a registration in instance 2 opens 2, and no registration
            // opens 1, so the result is never zero.
            if (!instance || instance > IAtn::InstanceCount(*t)) {
                instance = MissionCliGetTournamentRegistration(m_tournamentId);
                if (!instance) instance = 1;
            }
        }
        // Also remembers a default chosen above, so the next opening without an instance starts
        // from it.
        IAtn::ContextSetInstance(m_tournamentId, instance);
        m_instance = instance;
        FrameSendMsg(View(), ATN_VIEW_MSG_INSTANCE, (void*)(uintptr_t)instance, nullptr);
        FrameSendMsg(View(), ATN_VIEW_MSG_MODE, (void*)(uintptr_t)PrefGetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT),
                     nullptr);
    }

    // The ids keep their last values while the list shows, so code has to test m_mode, not the
    // ids, to know whether the view is up. MODE_NONE lasts only until the first Show.
    uint32_t m_instance = 0, m_tournamentId = 0, m_mode = MODE_NONE;
};

CAutoTourn* Window(const FrameMsgHdr* hdr) {
    return static_cast<CAutoTourn*>(UiCtlInstanceGet(*hdr));
}

} // namespace

unsigned AutoTournProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case AUTO_TOURN_MSG_OPEN: Window(hdr)->Open((const uint32_t*)data); return 0;
    case UI_MSG_TOURNAMENT_LIST_UPDATE: Window(hdr)->OnListUpdate(); return 0;
    case UI_MSG_TOURNAMENT_LIST_COMPLETE: Window(hdr)->OnListComplete(); return 0;
    case UI_MSG_TOURNAMENT_DETAILS: Window(hdr)->OnDetails((const uint32_t*)data); return 0;
    case UI_MSG_AUTO_TOURN_IS_SHOWN:
        // The message reaches an existing window, so the answer is a constant; the caller has to
        // supply the word it is written to.
        ASSERT_TEXT(result, "isShown");
        *(uint32_t*)result = 1;
        return 0;
    }
    // The remaining messages, such as creation, timer, layout and child notifications, go through
    // the shared handler to the OnFrame overrides.
    return UiCtlInstanceProc<CAutoTourn>(hdr, data, result);
}
