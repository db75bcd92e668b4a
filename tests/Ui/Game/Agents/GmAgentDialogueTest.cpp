// The agent dialogue popup in its frame queue host on the window probe, stepped on the injected clock, and the
// nearby interaction list with its selector over agent views the game server made.
#include "Ui/Game/Agents/GmAgentDialogue.h"

#include <cmath>
#include <map>
#include <optional>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Engine/Frame/UiMsg.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/Common/GmCoreAction.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/WindowProbe.h"
#include "Ui/UiFrameQueue.h"
#include "Ui/UiPlacementContainer.h"

namespace gm_agent_dialogue_test {

constexpr AgentId SPEAKER = 41;

// The in-game view's primary dialogue host (child 103) queues the lines the game sends; the spoken text reads 40
// characters.
class GmAgentDialogueTest : public GmTestWorld {
protected:
    static constexpr unsigned HOST = 103;
    static constexpr TextStringId LONG_TEXT = 61234; // of a string file nothing read before
    GmAgentDialogueTest() { strings[LONG_TEXT] = std::u16string(40, u'a'); }

    // A line of the display time (0: from its text) as the game sends it; the popup's child code is the agent.
    void Say(AgentId agent, uint32_t ms) {
        Inside([&] {
            const CharAgentDialogue line = {agent, TextEncodeId(4), TextEncodeId(LONG_TEXT), ms, 1};
            FrameBroadcastMsg(UI_MSG_AGENT_DIALOGUE, &line, nullptr);
        });
    }
    FrameId Popup(AgentId agent) {
        FrameId popup = 0;
        Inside([&] {
            if (FrameId host = FrameGetChild(m_view, HOST)) popup = FrameGetChild(host, agent);
        });
        return popup;
    }
    bool Shown(AgentId agent) {
        bool shown = false;
        Inside([&] { shown = Popup(agent) && FrameIsShown(Popup(agent)); });
        return shown;
    }
    float Opacity(AgentId agent) {
        float opacity = -1;
        Inside([&] {
            if (FrameId popup = Popup(agent)) opacity = FrameGetOpacity(popup);
        });
        return opacity;
    }
    // Steps for that long.
    void Run(float seconds) { Steps((unsigned)std::lround(seconds / 0.016f)); }
};

// A line without its own time waits for its text and shows 1 + 0.075 s a character + 1 s (40 characters: 5 s),
// then fades out over a second and goes; its speech reaches the chat log as it starts.
TEST_F(GmAgentDialogueTest, TimeFromTheText) {
    MakeView();
    std::optional<UiMsgRecorder> speech;
    Inside([&] {
        speech.emplace(m_view, std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_CHAT_LOG_SPEECH, 8}});
    });
    Say(SPEAKER, 0);
    Run(4.8f);
    EXPECT_FLOAT_EQ(Opacity(SPEAKER), 1);
    Run(0.4f);
    EXPECT_LT(Opacity(SPEAKER), 1);
    EXPECT_NE(Popup(SPEAKER), 0u);
    Run(1.2f);
    EXPECT_EQ(Popup(SPEAKER), 0u);
    Inside([&] {
        ASSERT_EQ(speech->records.size(), 1u);
        const std::vector<uint32_t>& words = speech->records[0].words;
        EXPECT_EQ(words[0], 11u);
        EXPECT_EQ(words[6], SPEAKER); // after the two text pointers
        EXPECT_EQ(words[7], 1u);
        speech.reset();
    });
}

// A ten-second line gives way to a successor: one arriving after 1 s ends it 4 s after it showed, and the host then
// shows the successor; a double click puts a line away at once and the next one shows.
TEST_F(GmAgentDialogueTest, SuccessorsShortenTheLine) {
    constexpr AgentId SECOND = 42, THIRD = 43;
    MakeView();
    Say(SPEAKER, 10000);
    Run(1);
    Say(SECOND, 10000);
    EXPECT_FALSE(Shown(SECOND));
    Run(2.8f);
    EXPECT_FLOAT_EQ(Opacity(SPEAKER), 1);
    Run(0.4f);
    EXPECT_LT(Opacity(SPEAKER), 1);
    Run(1.2f);
    EXPECT_EQ(Popup(SPEAKER), 0u);
    EXPECT_TRUE(Shown(SECOND));
    Say(THIRD, 10000);
    Inside([&] {
        FrameMouseMsg click = {FRAME_BUTTON_LEFT, 1, 4, 4, 1, 1, 0};
        IFrame::SendTop(IFrame::Lookup(Popup(SECOND)), FRAME_MSG_MOUSE_DOWN, &click, nullptr);
    });
    Step();
    EXPECT_EQ(Popup(SECOND), 0u);
    EXPECT_TRUE(Shown(THIRD));
}

// A ten-second line that shows while another waits behind it shows the short 4 s, then gives way to it.
TEST_F(GmAgentDialogueTest, QueuedLineShowsTheShortTime) {
    constexpr AgentId SECOND = 42, THIRD = 43;
    MakeView();
    Say(SPEAKER, 10000);
    Say(SECOND, 10000);
    Say(THIRD, 10000);
    Run(5.4f); // the first gives way at 4 s as well, and has faded out
    EXPECT_EQ(Popup(SPEAKER), 0u);
    ASSERT_TRUE(Shown(SECOND));
    EXPECT_FALSE(Shown(THIRD));
    Run(3.4f);
    EXPECT_FLOAT_EQ(Opacity(SECOND), 1);
    Run(0.6f);
    EXPECT_LT(Opacity(SECOND), 1);
    Run(1.2f);
    EXPECT_EQ(Popup(SECOND), 0u);
    EXPECT_TRUE(Shown(THIRD));
}

// A frame queue host that keeps, in one log, the messages its popups get (84 start, 85 dismiss, 86 another waits) and
// the notifications it hears from them with its answers (11 am I active, 12 is another queued, 8 done, 3 destroying).
std::vector<std::string>* s_log = nullptr;

unsigned LoggedPopupProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = GmAgentDialogueProc; return 0;
    case UI_FRAME_QUEUE_ITEM_ACTIVATE:
    case UI_FRAME_QUEUE_ITEM_REMOVE:
    case UI_FRAME_QUEUE_ITEM_WAITING: {
        s_log->push_back(std::to_string(hdr->msgId) + " to " + std::to_string(FrameGetChildCode(hdr->frameId)));
        const size_t index = s_log->size() - 1;
        unsigned answer = FrameDefProc(hdr, data, result);
        if (result) (*s_log)[index] += " = " + std::to_string(*(uint32_t*)result);
        return answer;
    }
    }
    return FrameDefProc(hdr, data, result);
}

unsigned LoggingHostProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)data)->baseProc = UiFrameQueueProc;
        return 0;
    }
    if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY) return FrameDefProc(hdr, data, result);
    const FrameMsgNotify& note = *(const FrameMsgNotify*)data;
    if (note.notifyId != FRAME_NOTIFY_CHILD_DESTROYING && note.notifyId < FRAME_NOTIFY_EX)
        return FrameDefProc(hdr, data, result);
    // Logged before the queue acts on it, which may start the next popup.
    s_log->push_back(std::to_string(note.childCode) + " " + std::to_string(note.notifyId));
    const size_t index = s_log->size() - 1;
    unsigned answer = FrameDefProc(hdr, data, result);
    if (note.result) (*s_log)[index] += " = " + std::to_string(*(uint32_t*)note.result);
    return answer;
}

class GmAgentDialogueHostTest : public GmAgentDialogueTest {
protected:
    GmAgentDialogueHostTest() { s_log = &m_log; }
    ~GmAgentDialogueHostTest() override { s_log = nullptr; }

    void MakeHost() {
        Inside([&] {
            static const UiFrameQueueCreate create = {0, 1};
            m_host = FrameCreate(0, 0, 0x7000, LoggingHostProc, (uintptr_t)&create, nullptr);
            FrameSetRect(m_host, {100, 100}, {400, 120});
        });
    }
    // A line of the display time (0: from its 40-character text) queued in the host under the agent's code.
    void Queue(AgentId agent, uint32_t ms) {
        Inside([&] {
            const CharAgentDialogue line = {agent, TextEncodeId(4), TextEncodeId(LONG_TEXT), ms, 1};
            UiPlacementContainerItem item = {0, agent, LoggedPopupProc, (uintptr_t)&line};
            FrameSendMsg(m_host, UI_FRAME_QUEUE_MSG_ADD, &item, nullptr);
        });
    }
    void Dismiss(AgentId agent) {
        Inside([&] { FrameSendMsg(m_host, UI_FRAME_QUEUE_MSG_REMOVE, (void*)(uintptr_t)agent, nullptr); });
    }
    std::vector<std::string> Heard() {
        std::vector<std::string> heard;
        heard.swap(m_log);
        return heard;
    }

    FrameId m_host = 0;
    std::vector<std::string> m_log;
};

// A line timed by its text reads it as it is made and asks whether it is active (11: not yet); the host starts it
// (84) and it asks whether another waits (12). Each successor queued (86) makes it ask 11 again and end 4 s after it
// showed (8); once it is gone (3) the host starts the next, which hears that another waits (12 = 1), and a dismissal
// (85) is answered 0: the line fades out itself while the host starts the last.
TEST_F(GmAgentDialogueHostTest, PopupAndHostTalkInOrder) {
    using L = std::vector<std::string>;
    MakeView();
    MakeHost();
    Queue(1, 0);
    EXPECT_EQ(Heard(), (L{"1 11 = 0", "84 to 1", "1 12 = 0"}));
    Run(1);
    EXPECT_TRUE(Heard().empty());
    Queue(2, 10000);
    Queue(3, 10000);
    EXPECT_EQ(Heard(), (L{"86 to 1", "1 11 = 1", "86 to 1", "1 11 = 1"}));
    Run(2.8f);
    EXPECT_TRUE(Heard().empty());
    Run(0.4f);
    EXPECT_EQ(Heard(), (L{"1 8"}));
    Run(1.2f);
    EXPECT_EQ(Heard(), (L{"1 3", "84 to 2", "2 12 = 1"}));
    Run(1);
    Dismiss(2);
    EXPECT_EQ(Heard(), (L{"85 to 2 = 0", "84 to 3", "3 12 = 0"}));
    Inside([&] { EXPECT_TRUE(FrameIsShown(FrameGetChild(m_host, 2))); }); // it fades out itself
    Run(1.2f);
    EXPECT_EQ(Heard(), (L{"2 3"}));
    Inside([&] { FrameDestroy(m_host); });
}

// Every agent is an NPC to talk to.
struct Npcs : CAvServicesDouble {
    uint32_t GetRelation(AgentId) override { return 6; }
};

class GmNearbyTest : public WindowProbe {
protected:
    static constexpr AgentId PLAYER_AGENT = 12, WALKER = 41, BEYOND = 42, OTHER = 43;
    GmNearbyTest() {
        IAgentView::AvSetServicesForTest(&m_npcs);
        Inside([] {
            AvInit();
            GmProximityInteractionInit();
        });
    }
    ~GmNearbyTest() override {
        Inside([&] {
            FrameDestroyChildren(m_owner);
            GmAgentDialogueNearbyClear(false);
            GmProximityInteractionDestroy();
            AvShutdown();
        });
        IAgentView::AvSetServicesForTest(nullptr);
    }
    static PeerStep Npc(AgentId agent, float x) {
        IAgent::CreateFields fields = AgTestKit::Standing(agent, CHAR_AGENT_DEF, x, 100);
        fields.defData = 0x20000000; // monster class 0
        return AgPeerCreate(fields);
    }
    static PeerStep MonsterClass() {
        std::vector<PeerValue> fields = PeerWords({0, 0, 0, 0, 0, 0, 0, 0});
        fields.push_back(PeerText(u"Npc"));
        return PeerSend(85, fields);
    }
    // The NPC is moved to x.
    static std::vector<PeerStep> Walk(AgentId agent, float x) {
        return {AgPeerSend({IAgent::AGENT_SMSG_TELEPORT, agent, AgWord(x), AgWord(100), 0})};
    }
    // The views show what the server sent, then the list is kept for that long.
    void Update(float seconds) {
        Inside([&] {
            AvSetPlayerAgent(PLAYER_AGENT);
            AvUpdate(0.016f);
            GmAgentDialogueNearbyUpdate(seconds);
        });
        Step();
    }
    std::vector<UiMsgRecorder::Record> Take() {
        std::vector<UiMsgRecorder::Record> records;
        Inside([&] { records.swap(m_heard->records); });
        return records;
    }
    void Listen() {
        Inside([&] {
            m_heard.emplace(m_owner,
                            std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_NEARBY_AGENT_ADDED, 2},
                                                                                 {UI_MSG_NEARBY_AGENT_REMOVED, 2},
                                                                                 {UI_MSG_INTERACT_SELECTION, 2}});
        });
    }
    void Unlisten() {
        Inside([&] { m_heard.reset(); });
    }

    Npcs m_npcs;
    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    std::optional<UiMsgRecorder> m_heard;
};

// An NPC enters at 137 units, stays when it walks to 150 and leaves beyond 156; one at 150 never enters. Scans come
// every 0.2 s.
TEST_F(GmNearbyTest, EnterAndLeaveRanges) {
    using R = UiMsgRecorder::Record;
    std::vector<PeerStep> start = m_world.Player(PLAYER_AGENT);
    start.push_back(MonsterClass());
    start.push_back(Npc(WALKER, 237));
    start.push_back(Npc(BEYOND, 100 - 150));
    ASSERT_TRUE(m_world.Start({{start, {}}, {Walk(WALKER, 250), {}}, {Walk(WALKER, 260), {}}})) << m_world.Error();
    Listen();
    Update(0.1f);
    EXPECT_TRUE(Take().empty());
    Update(0.1f);
    EXPECT_EQ(Take(), (std::vector<R>{{UI_MSG_NEARBY_AGENT_ADDED, {WALKER, GM_CORE_WORLD_TALK}}}));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Update(0.2f);
    Update(0.2f);
    EXPECT_TRUE(Take().empty());
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Update(0.05f);
    EXPECT_EQ(Take(), (std::vector<R>{{UI_MSG_NEARBY_AGENT_REMOVED, {WALKER, GM_CORE_WORLD_TALK}}}));
    Unlisten();
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// The selector follows the list: the first entry is selected, key 312 steps on and wraps, key 311 hands the
// selection to the parent; removing the selected last entry selects the new last, removing the only entry selects
// nothing. Its next-entry glyph waits for two entries and the gamepad.
TEST_F(GmNearbyTest, SelectorFollowsTheList) {
    using R = UiMsgRecorder::Record;
    std::vector<PeerStep> start = m_world.Player(PLAYER_AGENT);
    start.push_back(MonsterClass());
    start.push_back(Npc(WALKER, 200));
    start.push_back(Npc(OTHER, 150));
    ASSERT_TRUE(m_world.Start({{start, {}}})) << m_world.Error();
    FrameId selector = Open(GmProximityInteractionProc, 0, {10, 10}, {300, 120});
    NoteWords(GM_PROXIMITY_NOTIFY_USE, 2);
    Listen();
    Update(0.2f);
    std::vector<R> added = m_heard->Of(UI_MSG_NEARBY_AGENT_ADDED), selected = m_heard->Of(UI_MSG_INTERACT_SELECTION);
    Take();
    ASSERT_EQ(added.size(), 2u);
    const AgentId first = added[0].words[0], second = added[1].words[0];
    EXPECT_EQ(selected, (std::vector<R>{{UI_MSG_INTERACT_SELECTION, {first, GM_CORE_WORLD_TALK}}}));
    EXPECT_FALSE(Child(selector, GM_PROXIMITY_CHILD_GLYPH).shown); // no gamepad here
    Inside([&] {
        for (unsigned action :
             {GM_PROXIMITY_KEY_NEXT, GM_PROXIMITY_KEY_NEXT, GM_PROXIMITY_KEY_NEXT, GM_PROXIMITY_KEY_USE}) {
            FrameMsgKey key = {action, 0, 0};
            IFrame::SendTop(IFrame::Lookup(selector), FRAME_MSG_KEY_DOWN, &key, nullptr);
        }
    });
    EXPECT_EQ(Take(), (std::vector<R>{{UI_MSG_INTERACT_SELECTION, {second, GM_CORE_WORLD_TALK}},
                                      {UI_MSG_INTERACT_SELECTION, {first, GM_CORE_WORLD_TALK}},
                                      {UI_MSG_INTERACT_SELECTION, {second, GM_CORE_WORLD_TALK}}}));
    EXPECT_EQ(Notes(), (std::vector<std::string>{"0 7 " + std::to_string(second) + " 2"}));
    Broadcast(UI_MSG_NEARBY_AGENT_REMOVED, {second, GM_CORE_WORLD_TALK});
    EXPECT_EQ(m_heard->Of(UI_MSG_INTERACT_SELECTION),
              (std::vector<R>{{UI_MSG_INTERACT_SELECTION, {first, GM_CORE_WORLD_TALK}}}));
    Take();
    Broadcast(UI_MSG_NEARBY_AGENT_REMOVED, {first, GM_CORE_WORLD_TALK});
    EXPECT_EQ(m_heard->Of(UI_MSG_INTERACT_SELECTION), (std::vector<R>{{UI_MSG_INTERACT_SELECTION, {0, 0}}}));
    Take();
    Unlisten();
    Inside([] { GmAgentDialogueNearbyClear(true); });
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

} // namespace gm_agent_dialogue_test
