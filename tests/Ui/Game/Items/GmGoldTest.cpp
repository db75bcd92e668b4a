// The gold display, the gold edit control and the gold split dialog on the window probe, with the character's and
// the storage's gold sent by the game server.
#include "Ui/Game/Items/GmGold.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Game/Character/GmAgentDoll.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_gold_test {

using Lines = std::vector<std::string>;

constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t INV = 1;

class GmGoldTest : public WindowProbe {
protected:
    ~GmGoldTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    // The world with the gold carried and stored.
    bool Start(uint32_t carried, uint32_t stored, std::vector<PeerStep> later = {}) {
        std::vector<PeerStep> world = m_world.Player(PLAYER_AGENT);
        world.push_back(GameWorld::Inventory(INV));
        if (carried) world.push_back(GameWorld::Gold(INV, carried));
        if (stored) world.push_back(PeerSend(320, PeerWords({INV, stored})));
        std::vector<GamePhase> phases = {{world, {}}};
        if (!later.empty()) phases.push_back({later, {}});
        return m_world.Start(phases);
    }
    FrameId Create(FrameProc proc, unsigned style, Vec2 size = {200, 24}) {
        FrameId frame = 0;
        Inside([&] {
            GmGoldSplitCreate split = {TextEncodeId(100), TextEncodeId(101)};
            uintptr_t param = proc == GmGoldSplitProc ? (uintptr_t)&split : 0;
            frame = FrameCreate(m_owner, style, m_next++, proc, param, nullptr);
            FrameSetRect(frame, {20, 20}, size);
        });
        Step();
        return frame;
    }
    // The digits shown, platinum first; "-" for hidden platinum.
    std::string Digits(FrameId gold) {
        ChildState platinum = Child(gold, GM_GOLD_CHILD_PLATINUM);
        std::string shown = platinum.shown ? CodedText(platinum.id, CTL_TEXT_MSG_GET_CODED) : "-";
        return shown + " " + CodedText(Child(gold, GM_GOLD_CHILD_GOLD).id, CTL_TEXT_MSG_GET_CODED);
    }
    uint32_t Color(FrameId gold) {
        uint32_t color = 0;
        Inside([&] { FrameSendMsg(FrameGetChild(gold, GM_GOLD_CHILD_GOLD), CTL_TEXT_MSG_GET_COLOR, nullptr, &color); });
        return color;
    }
    std::u16string Field(FrameId edit, unsigned code) {
        char16_t text[16] = {};
        Inside([&] { CtlEditGetText(FrameGetChild(edit, code), 16, text); });
        return text;
    }
    void Type(FrameId edit, unsigned code, const char16_t* text) {
        Inside([&] {
            FrameId field = FrameGetChild(edit, code);
            CtlEditSetText(field, text);
            FrameNotify(field, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        });
    }
    void Spin(FrameId edit, unsigned code, unsigned notifyId) {
        Inside([&] { FrameNotify(FrameGetChild(edit, code), notifyId, nullptr, nullptr); });
    }
    uint32_t Query(FrameId frame, unsigned msgId) {
        uint32_t value = 0;
        Inside([&] { FrameSendMsg(frame, msgId, nullptr, &value); });
        return value;
    }
    void Set(FrameId frame, unsigned msgId, uint32_t word) { Send(frame, msgId, (void*)(uintptr_t)word); }
    void Click(FrameId parent, unsigned code) {
        Inside([&] { FrameNotify(FrameGetChild(parent, code), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr); });
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    unsigned m_next = 1;
};

// Platinum shows only from 1000 on unless asked for; the whole style puts all in the gold digits; a tracked display
// follows its gold, and the affordability styles colour the digits against what is carried (and stored).
TEST_F(GmGoldTest, Display) {
    ASSERT_TRUE(Start(2000, 500, {GameWorld::Gold(INV, 1000)})) << m_world.Error();
    struct Case {
        unsigned style;
        uint32_t amount;
        const char* digits;
    };
    for (const Case& c : {Case{0, 123456, "4(1:123) 4(1:456)"}, Case{0, 999, "- 4(1:999)"},
                          Case{GM_GOLD_STYLE_ALWAYS_PLATINUM, 999, "4(1:0) 4(1:999)"},
                          Case{GM_GOLD_STYLE_WHOLE, 123456, "- 4(1:123456)"}}) {
        FrameId gold = Create(GmGoldProc, c.style);
        Set(gold, GM_GOLD_MSG_SET_AMOUNT, c.amount);
        EXPECT_EQ(Digits(gold), c.digits) << c.style << " " << c.amount;
    }
    FrameId carried = Create(GmGoldProc, GM_GOLD_STYLE_CARRIED);
    FrameId stored = Create(GmGoldProc, GM_GOLD_STYLE_STORED);
    EXPECT_EQ(Digits(carried), "4(1:2) 4(1:0)");
    EXPECT_EQ(Digits(stored), "- 4(1:500)");
    FrameId afford = Create(GmGoldProc, GM_GOLD_STYLE_AFFORD);
    FrameId account = Create(GmGoldProc, GM_GOLD_STYLE_AFFORD_ACCOUNT);
    Set(afford, GM_GOLD_MSG_SET_AMOUNT, 2400);
    Set(account, GM_GOLD_MSG_SET_AMOUNT, 2400);
    EXPECT_EQ(Color(afford), GM_GOLD_COLOR_UNAFFORDABLE);
    EXPECT_EQ(Color(account), GM_GOLD_COLOR_DIGITS);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Digits(carried), "4(1:3) 4(1:0)");
    EXPECT_EQ(Color(afford), GM_GOLD_COLOR_DIGITS);
    // Laid out to the right edge, the platinum coin before the gold one; coins as high as the frame, up to 32.
    ChildState platinum = Child(carried, GM_GOLD_CHILD_PLATINUM_COIN), coin = Child(carried, GM_GOLD_CHILD_GOLD_COIN);
    EXPECT_LT(platinum.position.x, coin.position.x);
    EXPECT_FLOAT_EQ(coin.position.x + coin.size.x, 200);
    EXPECT_FLOAT_EQ(coin.size.y, 24);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A drop target that takes any drag, answering its drag kind plus 10.
unsigned TargetProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) FrameSetMouseFlags(hdr->frameId, FRAME_MOUSE_DROP, 0);
    if (hdr->msgId == FRAME_MSG_DRAG_QUERY) {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        if (drag.acceptPtr) *drag.acceptPtr = drag.dragWord + 10;
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// The coins of a display that follows gold drag it while there is any: the character's as drag kind 3, the
// storage's as 4; the display tells its parent the drop's answer. Coins of other displays, or with no gold behind
// them, start nothing.
TEST_F(GmGoldTest, CoinsDragTheirGold) {
    ASSERT_TRUE(Start(2000, 0, {PeerSend(320, PeerWords({INV, 700}))})) << m_world.Error();
    FrameId target = Open(TargetProc, 0, {300, 200}, {100, 100}, 99);
    NoteWords(GM_GOLD_NOTIFY_DRAGGED, NOTE_WORD);
    auto dragging = [&] {
        bool now = false;
        Inside([&] { now = FrameIsDragging(); });
        return now;
    };
    auto drag = [&](FrameId gold, unsigned coin) {
        Press(Child(gold, coin).id, {4, 4});
        bool started = dragging();
        MoveTo(target, {50, 50});
        Release(target, {50, 50});
        return started;
    };
    FrameId carried = Create(GmGoldProc, GM_GOLD_STYLE_CARRIED);
    FrameId stored = Create(GmGoldProc, GM_GOLD_STYLE_STORED);
    FrameId fixed = Create(GmGoldProc, GM_GOLD_STYLE_CARRIED | GM_GOLD_STYLE_NO_DRAG);
    Inside([&] {
        FrameSetRect(stored, {20, 60}, {200, 24});
        FrameSetRect(fixed, {20, 100}, {200, 24});
    });
    Step();
    EXPECT_FALSE(Child(fixed, GM_GOLD_CHILD_GOLD_COIN).enabled);
    EXPECT_TRUE(Child(stored, GM_GOLD_CHILD_GOLD_COIN).enabled);
    EXPECT_TRUE(drag(carried, GM_GOLD_CHILD_PLATINUM_COIN));
    EXPECT_FALSE(dragging());
    EXPECT_EQ(Notes(), Lines{"1 7 13"});
    EXPECT_FALSE(drag(stored, GM_GOLD_CHILD_GOLD_COIN)); // nothing stored yet
    EXPECT_FALSE(drag(fixed, GM_GOLD_CHILD_GOLD_COIN));
    EXPECT_TRUE(Notes().empty());
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_TRUE(drag(stored, GM_GOLD_CHILD_GOLD_COIN));
    EXPECT_EQ(Notes(), Lines{"2 7 14"});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Coins dragged by the mouse onto a portrait: the player's portrait takes the storage's gold while some can be
// withdrawn, and the display hears the answer; carried gold, or another agent's portrait, takes nothing.
TEST_F(GmGoldTest, StoredCoinsDropOnThePlayersPortrait) {
    constexpr AgentId OTHER_AGENT = 13;
    constexpr unsigned DROP_WITHDRAW = 5;
    ASSERT_TRUE(Start(2000, 700)) << m_world.Error();
    auto portrait = [&](AgentId agent, Vec2 position, unsigned code) {
        FrameId frame = Open(GmAgentDollProc, 0, position, {60, 80}, code);
        Send(frame, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)agent);
        Step();
        return frame;
    };
    FrameId player = portrait(PLAYER_AGENT, {300, 200}, 98), other = portrait(OTHER_AGENT, {400, 200}, 99);
    NoteWords(GM_GOLD_NOTIFY_DRAGGED, NOTE_WORD);
    FrameId carried = Create(GmGoldProc, GM_GOLD_STYLE_CARRIED);
    FrameId stored = Create(GmGoldProc, GM_GOLD_STYLE_STORED);
    Inside([&] { FrameSetRect(stored, {20, 60}, {200, 24}); });
    Step();
    auto drop = [&](FrameId gold, FrameId onto) {
        Press(Child(gold, GM_GOLD_CHILD_GOLD_COIN).id, {4, 4});
        MoveTo(onto, {30, 40});
        MoveTo(onto, {30, 41});
        Release(onto, {30, 41});
        Lines notes; // the portraits' hover notes aside
        for (const std::string& note : Notes())
            if (note.rfind(" 7 ") != std::string::npos) notes.push_back(note);
        return notes;
    };
    EXPECT_EQ(drop(stored, player), Lines{"2 7 " + std::to_string(DROP_WITHDRAW)});
    EXPECT_EQ(drop(stored, other), Lines{"2 7 0"});
    EXPECT_EQ(drop(carried, player), Lines{"1 7 0"});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The limits of deposit and withdrawal, typing into either field and spinning either one.
TEST_F(GmGoldTest, Edit) {
    ASSERT_TRUE(Start(100000, 999500)) << m_world.Error();
    uint32_t deposit = 0, withdraw = 1;
    Inside([&] {
        deposit = GmGoldEditGetDepositMax();
        withdraw = GmGoldEditGetWithdrawMax();
    });
    EXPECT_EQ(deposit, 500u);
    EXPECT_EQ(withdraw, 0u);
    NoteWords(GM_GOLD_EDIT_NOTIFY_VALUE, NOTE_WORD);
    FrameId edit = Create(GmGoldEditProc, 0);
    Set(edit, GM_GOLD_EDIT_MSG_SET_MAX, 5000);
    Set(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 2000);
    EXPECT_EQ(Field(edit, GM_GOLD_EDIT_CHILD_PLATINUM), u"2");
    EXPECT_EQ(Field(edit, GM_GOLD_EDIT_CHILD_GOLD), u"0");
    Type(edit, GM_GOLD_EDIT_CHILD_GOLD, u"1234");
    EXPECT_EQ(Query(edit, GM_GOLD_EDIT_MSG_GET_VALUE), 3234u);
    Set(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 2000);
    Set(edit, GM_GOLD_EDIT_MSG_SET_MAX, 3000);
    Type(edit, GM_GOLD_EDIT_CHILD_GOLD, u"1234");
    EXPECT_EQ(Query(edit, GM_GOLD_EDIT_MSG_GET_VALUE), 2000u);
    EXPECT_EQ(Field(edit, GM_GOLD_EDIT_CHILD_GOLD), u"0"); // the typed text is replaced
    Type(edit, GM_GOLD_EDIT_CHILD_PLATINUM, u"1");
    EXPECT_EQ(Query(edit, GM_GOLD_EDIT_MSG_GET_VALUE), 1000u);

    Set(edit, GM_GOLD_EDIT_MSG_SET_MAX, 100000);
    Set(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 500);
    Spin(edit, GM_GOLD_EDIT_CHILD_PLATINUM_SPIN, 7);
    EXPECT_EQ(Query(edit, GM_GOLD_EDIT_MSG_GET_VALUE), 500u); // below 0 changes nothing
    Spin(edit, GM_GOLD_EDIT_CHILD_GOLD_SPIN, 7);
    EXPECT_EQ(Query(edit, GM_GOLD_EDIT_MSG_GET_VALUE), 499u);
    Set(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 99500);
    Spin(edit, GM_GOLD_EDIT_CHILD_PLATINUM_SPIN, 8);
    EXPECT_EQ(Query(edit, GM_GOLD_EDIT_MSG_GET_VALUE), 100000u);
    Set(edit, GM_GOLD_EDIT_MSG_SET_MIN, 200);
    Set(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 5);
    EXPECT_EQ(Query(edit, GM_GOLD_EDIT_MSG_GET_VALUE), 200u);
    EXPECT_EQ(Notes(), (Lines{"1 8", "1 7 3234", "1 7 1000", "1 7 499", "1 7 100000"}));

    FrameId deposits = Create(GmGoldEditProc, GM_GOLD_EDIT_STYLE_DEPOSIT);
    Send(deposits, GM_GOLD_EDIT_MSG_SET_VALUE_MAX, nullptr);
    EXPECT_EQ(Query(deposits, GM_GOLD_EDIT_MSG_GET_VALUE), 500u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The split dialog: the most, OK with the amount, and a tracked maximum that follows the gold; one whose maximum
// lies below its minimum closes.
TEST_F(GmGoldTest, SplitDialog) {
    ASSERT_TRUE(Start(3000, 0, {PeerSend(320, PeerWords({INV, 998000}))})) << m_world.Error();
    NoteWords(GM_GOLD_SPLIT_NOTIFY_AMOUNT, NOTE_WORD);
    FrameId dialog = Create(GmGoldSplitProc, GM_GOLD_EDIT_STYLE_DEPOSIT, {280, 128});
    FrameId edit = Child(dialog, GM_GOLD_SPLIT_CHILD_EDIT).id;
    EXPECT_FALSE(Child(dialog, GM_GOLD_SPLIT_CHILD_OK).enabled);
    EXPECT_EQ(Query(edit, GM_GOLD_EDIT_MSG_GET_MAX), 3000u);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Query(edit, GM_GOLD_EDIT_MSG_GET_MAX), 2000u);
    Click(dialog, GM_GOLD_SPLIT_CHILD_MAX);
    EXPECT_TRUE(Child(dialog, GM_GOLD_SPLIT_CHILD_OK).enabled);
    Click(dialog, GM_GOLD_SPLIT_CHILD_OK);
    EXPECT_EQ(Notes(), Lines{"1 7 2000"});
    EXPECT_FALSE(Child(m_owner, 1).id);

    FrameId withdraw = Create(GmGoldSplitProc, GM_GOLD_EDIT_STYLE_WITHDRAW, {280, 128});
    EXPECT_EQ(Query(Child(withdraw, GM_GOLD_SPLIT_CHILD_EDIT).id, GM_GOLD_EDIT_MSG_GET_MAX), 97000u);
    FrameId carried = Create(GmGoldSplitProc, 0, {280, 128});
    Set(Child(carried, GM_GOLD_SPLIT_CHILD_EDIT).id, GM_GOLD_EDIT_MSG_SET_MIN, 5000);
    EXPECT_FALSE(Child(m_owner, 3).id);
    EXPECT_TRUE(Child(m_owner, 2).id);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace gm_gold_test
