// The account name page's parts on the window probe: the confirmation dialog and the name entries' order; and the
// page over the character client fed by the loopback peer, setting the account's name end to end.
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/WindowProbe.h"

namespace vn_acct_name_test {

class VnAcctNameTest : public WindowProbe {
protected:
    ~VnAcctNameTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
};

// The confirmation is given only for the name as written: a prefix or another name keeps it disabled. The name
// edit writes what is typed in a name's own letter case, so "ANNA" and "anna" read "Anna" and confirm it.
TEST_F(VnAcctNameTest, ConfirmNeedsTheExactName) {
    FrameId dialog = Open(VnAcctNameConfirmProc, (uintptr_t)u"Anna", {10, 10}, {300, 140});
    FrameId edit = Child(dialog, VN_ACCT_NAME_CONFIRM_CHILD_EDIT).id;
    struct Case {
        const char16_t* typed;
        const char16_t* shown;
        bool enabled;
    };
    const Case cases[] = {{u"Ann", u"Ann", false},     {u"Anna", u"Anna", true}, {u"Annb", u"Annb", false},
                          {u"Ann a", u"Ann A", false}, {u"ANNA", u"Anna", true}, {u"anna", u"Anna", true},
                          {u"annA", u"Anna", true}};
    for (size_t index = 0; index < std::size(cases); ++index) {
        std::u16string shown;
        // As the player types, key by key into an emptied edit.
        Inside([&] {
            CtlEditSetText(edit, u"");
            for (const char16_t* c = cases[index].typed; *c; ++c) {
                FrameMsgKey key = {*c, 0, 0};
                IFrame::SendTop(IFrame::Lookup(edit), FRAME_MSG_CHAR, &key, nullptr);
            }
            char16_t text[32] = {};
            CtlEditGetText(edit, std::size(text), text);
            shown = text;
        });
        Step();
        EXPECT_EQ(shown, cases[index].shown) << index;
        EXPECT_EQ(Child(dialog, VN_ACCT_NAME_CONFIRM_CHILD_OK).enabled, cases[index].enabled) << index;
    }
    Click(dialog, VN_ACCT_NAME_CONFIRM_CHILD_OK);
    Click(dialog, VN_ACCT_NAME_CONFIRM_CHILD_CANCEL);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"0 7", "0 8"}));
}

// Names sort over the shorter length, so "Ann" and "Anna" are equal and keep the order they came in; the account's
// name now carries its mark.
TEST_F(VnAcctNameTest, EntriesSortAndMark) {
    FrameId list = Open(CtlFrameListSelectProc, 0, {10, 10}, {320, 200});
    const VnAcctNameEntry entries[] = {{0, u"Anna"}, {1, u"Bob"}, {0, u"Ann"}, {0, u"Al"}};
    std::vector<unsigned> order;
    Inside([&] {
        for (unsigned code = 0; code < std::size(entries); ++code)
            CtlFrameListAddItem(list, 0, code, VnAcctNameEntryProc, (uintptr_t)&entries[code]);
        CtlFrameListSetSortHandler(list, VnAcctNameSortEntries);
        CtlFrameListSort(list);
        FrameId item = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
             CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code))
            order.push_back(code);
    });
    EXPECT_EQ(order, (std::vector<unsigned>{3, 0, 2, 1}));
    FrameId bob = 0, anna = 0;
    Inside([&] {
        bob = CtlFrameListGetItemFrameId(list, 1);
        anna = CtlFrameListGetItemFrameId(list, 0);
    });
    EXPECT_TRUE(Child(bob, VN_ACCT_NAME_ENTRY_CHILD_CURRENT).id);
    EXPECT_FALSE(Child(anna, VN_ACCT_NAME_ENTRY_CHILD_CURRENT).id);
}

class VnAcctNameSetTest : public WindowProbe {
protected:
    static constexpr unsigned WINDOW = 74;
    VnAcctNameSetTest() {
        UsePrefs();
        s_test = this;
        Inside([&] { FrameRegisterMsg(FrameCreate(m_owner, 0, 1, ChatProc, 0, nullptr), UI_MSG_CHAT_LOG_TEXT); });
    }
    ~VnAcctNameSetTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
        s_test = nullptr;
    }
    static unsigned ChatProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == UI_MSG_CHAT_LOG_TEXT && s_test) {
            const CharChatText& chat = *(const CharChatText*)data;
            s_test->m_chat.push_back(std::to_string(chat.channel) + " " + CodedTree(chat.text));
        }
        return FrameDefProc(hdr, data, result);
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    std::vector<std::string> m_chat;
    static inline VnAcctNameSetTest* s_test = nullptr;
};

// The character played now is offered; the player confirms its name by typing it, the request goes out as message
// 78 with the name, and the server's done writes the line naming it to the system channel and closes the window.
TEST_F(VnAcctNameSetTest, SetsTheAccountName) {
    constexpr AgentId PLAYER_AGENT = 12;
    ASSERT_TRUE(m_world.Start(
        {{m_world.Player(PLAYER_AGENT), {78}}, {{PeerSend(203, PeerWords({CHAR_TRANSACTION_ACCT_NAME_SET}))}, {}}}))
        << m_world.Error();
    Inside([] { MissionCliContextGet()->playerId = 5; }); // the game world's player: the one the map names
    FrameId window = 0;
    Inside([&] {
        window = FrameCreate(m_owner, 0, WINDOW, VendorProc, 0, nullptr);
        FrameSetRect(window, {20, 10}, {380, 528});
    });
    CharTransactionOpen open = {};
    open.service = CHAR_TRANSACTION_ACCT_NAME_SET;
    Send(window, VENDOR_MSG_ADD_PAGE, &open);
    Step();
    FrameId page = Child(Child(window, VENDOR_CHILD_PAGES).id, 0).id;
    ASSERT_TRUE(Child(page, VN_ACCT_NAME_CHILD_SET).enabled);
    Click(page, VN_ACCT_NAME_CHILD_SET);
    FrameId dialog = Child(page, VN_ACCT_NAME_CHILD_CONFIRM).id;
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(Child(page, VN_ACCT_NAME_CHILD_SET).enabled);
    FrameId edit = Child(dialog, VN_ACCT_NAME_CONFIRM_CHILD_EDIT).id;
    Inside([&] {
        CtlEditSetText(edit, u"Hero");
        FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    });
    Step();
    Click(dialog, VN_ACCT_NAME_CONFIRM_CHILD_OK);
    EXPECT_FALSE(Child(page, VN_ACCT_NAME_CHILD_CONFIRM).id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(m_chat, std::vector<std::string>{"10 58769(7:'Hero')"});
    EXPECT_FALSE(Child(m_owner, WINDOW).id);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 78u);
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(CHAR_TRANSACTION_ACCT_NAME_SET), PeerText(u"Hero")}));
}

} // namespace vn_acct_name_test
