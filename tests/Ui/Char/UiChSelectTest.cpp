// Character selection over the real network client logged in to the loopback peer's realm: the cards in each sort
// order, the slot order preference, Play with and without the select transaction, the cancel of its wait dialog,
// characters that may not play, and an account without characters.
#include "Ui/Char/UiChSelect.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AgentView/AvSoundRecorder.h"
#include "Base/Services/Url.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Peer/PeerAuth.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"
#include "Pref/Pref.h"
#include "Support/TempDir.h"
#include "Ui/Char/UiChDelete.h"
#include "Ui/Char/UiChRename.h"
#include "Ui/Char/UiChSelector.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/Store/Store.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiPregame.h"
#include "Ui/UiPregameLocal.h"
#include "Ui/UiReconnect.h"

namespace ui_ch_select_test {

constexpr char16_t ACCOUNT[] = u"player@example.org";
constexpr uint32_t MAP = 8;
constexpr uint32_t PVP_FLAG = 1u << 9;
constexpr uint32_t C_SELECT = 10, C_GAME = 41, C_GAME_KEYED = 37;
constexpr uint32_t SOUND_CLICK = 175330;

// The peer's summary with the PvP bit set.
std::vector<uint8_t> Pvp() {
    std::vector<uint8_t> bytes = PeerCharacterSummary(MAP, 0, 20);
    bytes[29] |= PVP_FLAG >> 8;
    return bytes;
}

class UiChSelectTest : public UiHarness {
protected:
    void TearDown() override {
        if (m_client) Inside([] { NetGameClientLogout(); }); // the tests that follow find no account
        m_client.reset();
        ParamSetString(PARAM_PORTAL, u"");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, 0);
    }

    // The account with these characters, logged in with the first as the current one; the pregame then shows
    // selection.
    void LogIn(const std::vector<std::u16string>& characters) {
        m_realm->SetSummaries(MAP, 0, 20);
        m_realm->AddAccount(ACCOUNT, u"secret", characters);
        m_realm->SetLog([this](const std::string& line) { m_peerLog.push_back(line); });
        for (const PeerCharacter& character : m_changed)
            m_realm->SetCharacter(ACCOUNT, character);
        m_peer.SetRole(PEER_PROTOCOL_AUTH, PeerAuthRole(m_realm));
        m_peer.SetRole(PEER_PROTOCOL_GAME, PeerGameRole(m_realm));
        m_realm->SetGameServer(m_peer.Port());
        m_portal.SetHandler(PeerRealmPortal(m_realm));
        ParamSetString(PARAM_PORTAL, u"127.0.0.1");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, m_portal.Port());
        ASSERT_TRUE(Start());
        m_client = std::make_unique<CGcTestClient>(m_peer.Port(), m_context, WORKER);
        size_t before = CGcTestClient::results.size();
        Inside([&] {
            NetGameClientPortalLogin(ACCOUNT, u"secret", characters.empty() ? nullptr : characters[0].c_str());
        });
        ASSERT_TRUE(m_client->PumpUntil([&] {
            return std::any_of(CGcTestClient::results.begin() + (long)before, CGcTestClient::results.end(),
                               [](const auto& result) { return result.first == NET_EVENT_LOGIN; });
        }));
        Inside([&] {
            if (!m_slotOrder.empty()) PrefSetString(PREF_STRING_SLOT_ORDER, m_slotOrder.c_str());
            m_pregame = FrameGetChild(Find(u"Game"), 5);
            FrameSendMsg(m_pregame, PREGAME_MSG_LOGGED_IN, nullptr, nullptr);
            m_screen = FrameGetChild(m_pregame, PREGAME_CHILD_SELECT);
        });
    }

    FrameId Child(unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(m_screen, code); });
        return child;
    }
    // The pregame's slots as selection handed them over: the names, "" for an empty slot.
    std::vector<std::u16string> Slots() {
        std::vector<std::u16string> names;
        const TArray<IUiPregame::PregameCharSlot>& slots = IUiPregame::s_scene->m_charSlots;
        for (unsigned i = 0; i < slots.Count(); ++i)
            names.push_back(slots[i].name);
        return names;
    }
    unsigned Selected() {
        unsigned index = (unsigned)-1;
        Inside([&] {
            FrameSendMsg(Child(UI_CH_SELECT_CHILD_SELECTOR), UI_CH_SELECTOR_MSG_GET_SELECTED, nullptr, &index);
        });
        return index;
    }
    // A card picked in the carousel as its click or key tells it.
    void Pick(unsigned index, bool activate) {
        Inside([&] {
            FrameId carousel = FrameGetChild(Child(UI_CH_SELECT_CHILD_SELECTOR), 0);
            UiCardNotify notify = {activate, index};
            FrameNotify(carousel, UI_CARD_NOTIFY_SELECTED, &notify, nullptr);
        });
    }
    void SortBy(unsigned mode) {
        Inside([&] {
            FrameId list = FrameGetChild(Child(UI_CH_SELECT_CHILD_SORT), 0);
            FrameNotify(list, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)mode, nullptr);
        });
    }
    // The authentication server's requests of these ids, in order.
    std::vector<uint32_t> Requests(std::initializer_list<uint32_t> ids) {
        std::vector<uint32_t> out;
        for (const PeerExchange& exchange : m_realm->AuthLog())
            if (std::find(ids.begin(), ids.end(), exchange.request.id) != ids.end()) out.push_back(exchange.request.id);
        return out;
    }
    bool PumpUntilGameRequest() {
        return m_client->PumpUntil([&] { return !Requests({C_GAME, C_GAME_KEYED}).empty(); });
    }

    std::shared_ptr<CPeerRealm> m_realm = std::make_shared<CPeerRealm>();
    CPeer m_peer;
    CPeerPortal m_portal;
    std::unique_ptr<CGcTestClient> m_client;
    std::vector<PeerCharacter> m_changed; // set on the realm before the log-in
    std::u16string m_slotOrder;           // "SlotOrder" before selection opens, when not empty
    std::vector<std::string> m_peerLog;
    FrameId m_pregame = 0, m_screen = 0;
};

// The cards follow the name order with the empty slots last (the empty "SlotOrder" gives the custom order the same
// and is written anew); the current character is selected. Picking another and Play runs the select transaction,
// and the play request takes the client on to the game request.
TEST_F(UiChSelectTest, CardsInNameOrderAndPlayTheSecond) {
    LogIn({u"Hero", u"Ayla", u"Cato"});
    AvSoundRecorder sounds;
    ASSERT_TRUE(m_screen);
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Ayla", u"Cato", u"Hero", u""}));
    EXPECT_EQ(Selected(), 2u);
    Inside([&] {
        EXPECT_EQ(UiGetState(), (unsigned)UI_STATE_PREGAME_CHAR_SELECT);
        EXPECT_TRUE(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_INFO));
        EXPECT_TRUE(FrameIsShown(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_PLAY)));
        EXPECT_FALSE(FrameIsShown(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_PLAY_NO_CHAR)));
        EXPECT_TRUE(IFrame::Lookup(m_screen)->gamepad.registered);
        EXPECT_TRUE(IFrame::Lookup(m_screen)->gamepad.flags & FRAME_GAMEPAD_OVERLAY);
        const char16_t* order = PrefGetString(PREF_STRING_SLOT_ORDER);
        EXPECT_EQ(std::u16string(order), (std::u16string{0x0201, 0x0003})); // the characters' slots 1 to 3 as bytes
    });

    Pick(0, false);
    EXPECT_EQ(IUiPregame::s_scene->highlight, 0u);
    sounds.played.clear();
    Click(Child(UI_CH_SELECT_CHILD_PLAY));
    EXPECT_EQ(sounds.Files(), std::vector<uint32_t>{SOUND_CLICK});
    Inside([&] {
        EXPECT_TRUE(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_SELECT_WAIT));
        EXPECT_FALSE(FrameIsEnabled(m_screen));
    });
    ASSERT_TRUE(PumpUntilGameRequest());
    EXPECT_EQ(m_peerLog, std::vector<std::string>{"select Ayla"});
    EXPECT_EQ(Requests({C_SELECT}).size(), 1u);
    Inside([&] {
        NetCharacter current;
        NetGameClientGetCharacter(nullptr, &current);
        EXPECT_EQ(std::u16string(current.name), u"Ayla");
        EXPECT_FALSE(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_SELECT_WAIT));
    });
}

// The notice pair (made by others): a count above 0 fades the indicator in; its click swaps it for the panel; each
// read notice counts down, and the indicator comes back while any is left.
TEST_F(UiChSelectTest, NoticeIndicatorAndPanel) {
    LogIn({u"Ayla"});
    FrameId notice = 0, panel = 0;
    Inside([&] {
        notice = FrameCreate(m_screen, 0, UI_CH_SELECT_CHILD_NOTICE, FrameDefProc, 0, nullptr);
        panel = FrameCreate(m_screen, 0, UI_CH_SELECT_CHILD_NOTICE_PANEL, FrameDefProc, 0, nullptr);
        FrameSetOpacity(notice, 0);
        FrameSetOpacity(panel, 0);
    });
    auto note = [&](FrameId child, unsigned notifyId, uintptr_t data) {
        Inside([&] { FrameNotify(child, notifyId, (void*)data, nullptr); });
        Elapse(600);
        std::pair<float, float> opacity;
        Inside([&] { opacity = {FrameGetOpacity(notice), FrameGetOpacity(panel)}; });
        return opacity;
    };
    using Shown = std::pair<float, float>;
    EXPECT_EQ(note(notice, UI_CH_SELECT_NOTICE_NOTIFY_COUNT, 2), Shown(1, 0));
    EXPECT_EQ(note(notice, UI_CH_SELECT_NOTICE_NOTIFY_OPEN, 0), Shown(0, 1));
    EXPECT_EQ(note(panel, UI_CH_SELECT_NOTICE_NOTIFY_CLOSED, 1), Shown(1, 0));
    EXPECT_EQ(note(notice, UI_CH_SELECT_NOTICE_NOTIFY_OPEN, 0), Shown(0, 1));
    EXPECT_EQ(note(panel, UI_CH_SELECT_NOTICE_NOTIFY_CLOSED, 0), Shown(1, 0)); // not read: one left
    EXPECT_EQ(note(panel, UI_CH_SELECT_NOTICE_NOTIFY_CLOSED, 1), Shown(0, 0));
    EXPECT_EQ(note(panel, UI_CH_SELECT_NOTICE_NOTIFY_CLOSED, 1), Shown(0, 0)); // never below none
    // The panel is others' to keep: without it the indicator still fades.
    Inside([&] {
        FrameDestroy(panel);
        FrameNotify(notice, UI_CH_SELECT_NOTICE_NOTIFY_COUNT, (void*)1, nullptr);
        FrameNotify(notice, UI_CH_SELECT_NOTICE_NOTIFY_OPEN, nullptr, nullptr);
    });
    Elapse(600);
    Inside([&] { EXPECT_EQ(FrameGetOpacity(notice), 0.0f); });
}

// The server's current character plays at once, without a select; activating an empty card starts creation.
TEST_F(UiChSelectTest, CurrentCharacterPlaysWithoutASelect) {
    LogIn({u"Hero", u"Ayla"});
    Pick(2, true);
    Inside([&] { EXPECT_EQ(UiGetState(), (unsigned)UI_STATE_PREGAME_CHAR_CREATE_PREPARE); });
    Inside([&] { FrameNotify(FrameGetChild(m_pregame, PREGAME_CHILD_CHOICE), UI_PVP_CHOICE_BACK, nullptr, nullptr); });
    Pick(1, true); // Hero
    ASSERT_TRUE(PumpUntilGameRequest());
    EXPECT_TRUE(Requests({C_SELECT}).empty());
    EXPECT_TRUE(m_peerLog.empty());
}

// Creation left from its first choice brings back the character chosen before it: his card, his Play and the
// pregame's figure; one left from an empty card brings back none.
TEST_F(UiChSelectTest, CreationLeftWithoutACharacterKeepsTheChoice) {
    LogIn({u"Hero", u"Ayla"});
    Pick(0, false); // Ayla
    auto back = [&] {
        Inside([&] {
            EXPECT_EQ(UiGetState(), (unsigned)UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
            FrameNotify(FrameGetChild(m_pregame, PREGAME_CHILD_CHOICE), UI_PVP_CHOICE_BACK, nullptr, nullptr);
        });
    };
    Click(Child(UI_CH_SELECT_CHILD_CREATE));
    back();
    EXPECT_EQ(Selected(), 0u);
    EXPECT_EQ(IUiPregame::s_scene->highlight, 0u);
    Inside([&] {
        EXPECT_TRUE(FrameIsShown(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_PLAY)));
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_PLAY)));
        EXPECT_FALSE(FrameIsShown(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_PLAY_NO_CHAR)));
    });

    Pick(2, true); // the empty slot
    back();
    Inside([&] {
        EXPECT_FALSE(FrameIsShown(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_PLAY)));
        EXPECT_TRUE(FrameIsShown(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_PLAY_NO_CHAR)));
    });
}

// Sort mode 2: PvP characters first, then the others, a summary that does not decode after them, empty slots last.
// Changing the sort keeps the selection and is stored.
TEST_F(UiChSelectTest, PvpOrderAndTheSelectionStays) {
    m_changed = {{u"Bren", {}, 0, Pvp()}, {u"Cato", {}, 0, {7, 0, 1}}};
    LogIn({u"Ayla", u"Bren", u"Cato"});
    Pick(0, false); // Ayla
    SortBy(UI_CH_SORT_PVP);
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Bren", u"Ayla", u"Cato", u""}));
    EXPECT_EQ(Selected(), 1u);
    Inside([] { EXPECT_EQ(PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER), (int)UI_CH_SORT_PVP); });
    SortBy(UI_CH_SORT_NAME);
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Ayla", u"Bren", u"Cato", u""}));
    EXPECT_EQ(Selected(), 0u);
}

// A preference that gives Bren Ayla's slot: Bren takes the lowest slot that the preference left free, and the
// repaired order is written anew.
TEST_F(UiChSelectTest, SlotOrderNamingASlotTwiceIsRepaired) {
    m_slotOrder = {0x0202, 0x0001}; // Ayla slot 1, Bren slot 1, Cato slot 0
    LogIn({u"Ayla", u"Bren", u"Cato"});
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Cato", u"Ayla", u"Bren", u""}));
    Inside([] { EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), (std::u16string{0x0302, 0x0001})); });
}

// A character that must be renamed, or has any other status, sends nothing and shows an error box; cancelling the
// select's wait dialog cancels the transaction and gives the screen back without a box.
TEST_F(UiChSelectTest, StatusesAndCancelSendNothing) {
    m_changed = {{u"Ayla", {}, 5, PeerCharacterSummary(MAP, 0, 20)}};
    LogIn({u"Hero", u"Ayla", u"Cato"});
    Pick(0, false);
    Click(Child(UI_CH_SELECT_CHILD_PLAY));
    Inside([&] {
        EXPECT_TRUE(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_ERROR));
        EXPECT_FALSE(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_SELECT_WAIT));
        FrameDestroy(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_ERROR));
    });

    Pick(1, false); // Cato
    Click(Child(UI_CH_SELECT_CHILD_PLAY));
    Inside([&] { FrameNotify(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_SELECT_WAIT), 8, nullptr, nullptr); });
    ASSERT_TRUE(m_client->PumpUntil([&] { return !Child(UI_CH_SELECT_CHILD_SELECT_WAIT); }));
    Inside([&] {
        EXPECT_TRUE(FrameIsEnabled(m_screen));
        EXPECT_FALSE(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_ERROR));
    });
    EXPECT_TRUE(m_peerLog.empty());
}

// The server's refusal of a choice that names its server shows the code's text with that server's address; the
// character's name in the result is no address.
TEST_F(UiChSelectTest, RefusedChoiceNamesTheServer) {
    LogIn({u"Hero", u"Bob"});
    m_realm->SetRefusals({}, {5, true, 0, 6112, {}});
    Pick(0, false); // Bob
    Click(Child(UI_CH_SELECT_CHILD_PLAY));
    ASSERT_TRUE(m_client->PumpUntil([&] { return Child(UI_CH_SELECT_CHILD_ERROR) != 0; }));
    Inside([&] {
        TArray<char16_t> text;
        FrameId box = FrameGetChild(m_screen, UI_CH_SELECT_CHILD_ERROR);
        CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(box, 0), DLG_MSG_CHILD_TEXT), &text);
        const CodedString* address = TextEncode(8, 7, u"127.0.0.1:6112", 0);
        const CodedString* shown = TextEncode(1241, 10, TextEncodeId(1258), 11, address, 0);
        EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(TextEncode(1240, 10, shown, 8, u"005", 0)));
    });
}

// Delete waits for the character's name typed as names are written; the deletion leaves an empty card, and deleting
// the last character goes on to creation for slot 0.
TEST_F(UiChSelectTest, DeleteAfterTheTypedNameAndTheLastStartsCreation) {
    LogIn({u"Hero", u"Ayla"});
    auto remove = [&](unsigned index, const char16_t* typed) {
        Pick(index, false);
        Click(Child(UI_CH_SELECT_CHILD_DELETE));
        Inside([&] {
            FrameId dialog = FrameGetChild(m_screen, UI_CH_SELECT_CHILD_DELETE_DIALOG);
            ASSERT_TRUE(dialog);
            EXPECT_FALSE(FrameIsEnabled(m_screen));
            FrameId edit = FrameGetChild(dialog, UI_CH_DELETE_CHILD_NAME), button = FrameGetChild(dialog, 2);
            CtlEditSetText(edit, u"someone else");
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
            EXPECT_FALSE(FrameIsEnabled(button));
            CtlEditSetText(edit, typed);
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
            EXPECT_TRUE(FrameIsEnabled(button));
            CtlBtnClick(button);
            EXPECT_FALSE(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_DELETE_DIALOG));
            EXPECT_TRUE(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_DELETE_WAIT));
        });
        ASSERT_TRUE(m_client->PumpUntil([&] { return !Child(UI_CH_SELECT_CHILD_DELETE_WAIT); }));
    };
    remove(0, u"  ayla "); // normalised: "Ayla"
    EXPECT_EQ(m_peerLog, std::vector<std::string>{"delete Ayla"});
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Hero", u"", u"", u""}));
    Inside([&] { EXPECT_TRUE(FrameIsEnabled(m_screen)); });
    remove(0, u"Hero");
    Inside([&] {
        EXPECT_EQ(UiGetState(), (unsigned)UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
        EXPECT_EQ(IUiPregame::s_scene->m_createSlot, 0u);
    });
}

// A character whose name must change opens the rename dialog and sends nothing. Rename waits for a valid name other
// than the old one; cancelling its wait leaves the dialog open and enabled; a result for other names is logged and
// ignored. Once renamed, the card, the selection and the pregame take the new name, and Play selects it.
TEST_F(UiChSelectTest, RenameBeforePlay) {
    m_changed = {{u"Ayla", {}, 107, PeerCharacterSummary(MAP, 0, 20)}};
    LogIn({u"Hero", u"Ayla"});
    Pick(0, false);
    Click(Child(UI_CH_SELECT_CHILD_PLAY));
    FrameId dialog = Child(UI_CH_SELECT_CHILD_RENAME_DIALOG);
    ASSERT_TRUE(dialog);
    FrameId rename = 0;
    auto type = [&](const char16_t* text) {
        Inside([&] {
            FrameId edit = FrameGetChild(FrameGetChild(dialog, UI_CH_RENAME_CHILD_NAME), UI_NAME_CREATOR_CHILD_EDIT);
            CtlEditSetText(edit, text);
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
            rename = FrameGetChild(dialog, UI_CH_RENAME_CHILD_RENAME);
        });
    };
    Inside([&] { EXPECT_FALSE(FrameIsEnabled(m_screen)); });
    type(u"Ayla Vale");
    Inside([&] { EXPECT_TRUE(FrameIsEnabled(rename)); });
    type(u"Ayla"); // the old name, and one word
    Inside([&] { EXPECT_FALSE(FrameIsEnabled(rename)); });
    type(u"Ayla Vale");
    Inside([&] {
        CtlBtnClick(rename);
        EXPECT_FALSE(FrameIsEnabled(dialog));
        FrameNotify(FrameGetChild(dialog, UI_CH_RENAME_CHILD_WAIT), 8, nullptr, nullptr);
    });
    ASSERT_TRUE(m_client->PumpUntil([&] {
        bool waiting = true;
        Inside([&] { waiting = FrameGetChild(dialog, UI_CH_RENAME_CHILD_WAIT) != 0; });
        return !waiting;
    }));
    Inside([&] {
        ASSERT_TRUE(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_RENAME_DIALOG));
        EXPECT_TRUE(FrameIsEnabled(dialog));
    });
    EXPECT_TRUE(m_peerLog.empty());

    NetRenameResult stray = {0, u"Cato", u"Someone Else"};
    Post(NET_EVENT_CHARACTER_RENAME, &stray, sizeof stray);
    Inside([&] { EXPECT_TRUE(FrameGetChild(m_screen, UI_CH_SELECT_CHILD_RENAME_DIALOG)); });
    std::vector<std::string> lines = LogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Character rename: a result for 'Cato' to 'Someone Else' ignored") != line.npos;
    }));
    Click(rename);
    ASSERT_TRUE(m_client->PumpUntil([&] { return !Child(UI_CH_SELECT_CHILD_RENAME_DIALOG); }));
    EXPECT_EQ(m_peerLog, std::vector<std::string>{"rename Ayla Ayla Vale"});
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Ayla Vale", u"Hero", u"", u""}));
    Inside([&] { EXPECT_TRUE(FrameIsEnabled(m_screen)); });
    Click(Child(UI_CH_SELECT_CHILD_PLAY));
    ASSERT_TRUE(PumpUntilGameRequest());
    EXPECT_EQ(m_peerLog.back(), "select Ayla Vale");
}

// The paid rename sends nothing before the current name is retyped, the new one is valid and other, and the player
// confirmed.
TEST_F(UiChSelectTest, PaidRenameWantsTheRetypedNameAndAConfirmation) {
    LogIn({u"Hero", u"Ayla"});
    Pick(0, false);
    Click(Child(UI_CH_SELECT_CHILD_RENAME));
    FrameId dialog = Child(UI_CH_SELECT_CHILD_PAID_RENAME_DIALOG);
    ASSERT_TRUE(dialog);
    auto type = [&](FrameId edit, const char16_t* text) {
        CtlEditSetText(edit, text);
        FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    };
    Inside([&] {
        FrameId rename = FrameGetChild(dialog, UI_CH_RENAME_CHILD_RENAME);
        FrameId retyped = FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_RETYPED);
        type(FrameGetChild(FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_NAME), UI_NAME_CREATOR_CHILD_EDIT),
             u"Ayla Vale");
        EXPECT_FALSE(FrameIsEnabled(rename));
        type(retyped, u"ayla ");
        EXPECT_TRUE(FrameIsEnabled(rename));
        CtlBtnClick(rename);
        FrameId confirm = FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_CONFIRM);
        ASSERT_TRUE(confirm);
        EXPECT_FALSE(FrameGetChild(dialog, UI_CH_RENAME_CHILD_WAIT));
        FrameNotify(confirm, DLG_MSG_NOTIFY_BTN_6, nullptr, nullptr);
        EXPECT_TRUE(FrameGetChild(dialog, UI_CH_RENAME_CHILD_WAIT));
    });
    ASSERT_TRUE(m_client->PumpUntil([&] { return !Child(UI_CH_SELECT_CHILD_PAID_RENAME_DIALOG); }));
    EXPECT_EQ(m_peerLog, std::vector<std::string>{"rename Ayla Ayla Vale"});
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Ayla Vale", u"Hero", u"", u""}));
}

// A parent that destroys the screen when it hears of a deletion: the screen stops there.
unsigned DestroyOnRemovalProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId == PREGAME_SELECT_NOTIFY_REMOVE) FrameDestroy(FrameGetChild(hdr->frameId, 1));
    }
    return FrameDefProc(hdr, data, result);
}

TEST_F(UiChSelectTest, AScreenItsParentDestroysOnTheDeletionStops) {
    LogIn({u"Hero", u"Ayla"});
    FrameId screen = 0;
    Inside([&] {
        FrameId host = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0x7000, DestroyOnRemovalProc, 0, nullptr);
        screen = FrameCreate(host, FRAME_STYLE_FILL_PARENT, 1, UiChSelectProc, 0, nullptr);
    });
    NetCharacterDeleteResult deleted = {0, u"Ayla"};
    Post(NET_EVENT_CHARACTER_DELETE, &deleted, sizeof deleted);
    Inside([&] {
        EXPECT_FALSE(FrameIsValid(screen));
        EXPECT_TRUE(FrameIsValid(m_screen));
    });
}

// An account without characters goes on to creation at once, for slot 0.
TEST_F(UiChSelectTest, EmptyAccountStartsCreation) {
    LogIn({});
    Inside([&] {
        EXPECT_EQ(UiGetState(), (unsigned)UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
        EXPECT_EQ(IUiPregame::s_scene->m_createSlot, 0u);
    });
    EXPECT_EQ(Slots(), (std::vector<std::u16string>(4)));
}

// The store promotion's result (vdpeer's bits 5) brings the offer panel, whose click opens the store's site. A store
// the player accepted in the game is taken once selection is back and opens over the pregame with those bits.
TEST_F(UiChSelectTest, OfferOpensTheStoreSiteAndAnAcceptedStoreOpensTheStore) {
    CTempDir dir;
    std::ofstream(dir.File("Sites.ini")) << "store=https://store.example.org\n";
    ASSERT_TRUE(UrlLoadSites(dir.FileW("Sites.ini").c_str()));
    LogIn({u"Hero"});
    ASSERT_TRUE(m_client->PumpUntil([&] { return Child(UI_CH_SELECT_CHILD_PURCHASE) != 0; }));
    StoreCreateParam request = {};
    Inside([&] { FrameBroadcastMsg(UI_MSG_STORE_OFFER_QUERY, nullptr, &request); });
    EXPECT_EQ(request.promotionBits, 5u);
    EXPECT_EQ(request.startWord | request.showPromotion, 0u);
    Inside([&] {
        PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 0);
        FrameNotify(FrameGetChild(Child(UI_CH_SELECT_CHILD_PURCHASE), 0), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    });
    std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "0:Url: no display to open https://store.example.org/"), 1);
    EXPECT_TRUE(Child(UI_CH_SELECT_CHILD_PURCHASE));

    // The game's store request, then selection anew as the return from the game makes it.
    const uint32_t accepted = 1;
    Inside([&] {
        FrameBroadcastMsg(UI_MSG_OPEN_STORE, &accepted, nullptr);
        FrameSendMsg(m_pregame, PREGAME_MSG_LOGGED_IN, nullptr, nullptr);
    });
    ASSERT_TRUE(m_client->PumpUntil([&] {
        unsigned state = 0;
        Inside([&] { state = UiGetState(); });
        return state == UI_STATE_STORE;
    }));
    Inside([&] {
        uint32_t pending = 1;
        FrameBroadcastMsg(UI_MSG_STORE_REQUEST_QUERY, nullptr, &pending);
        EXPECT_EQ(pending, 0u);
    });
    std::ofstream(dir.File("Sites.ini")) << "store=\n"; // the sites of the tests that follow
    UrlLoadSites(dir.FileW("Sites.ini").c_str());
}

// The picture behind a portrait is the art of the region of the character's map (map 8 lies in region 9); a map
// past the table, a region past the pictures and a summary that does not decode take entry 7.
TEST(UiChSelector, PictureByTheRegionOfTheMap) {
    constexpr uint32_t FIRST = 1200070;
    const struct {
        uint32_t map;
        bool decodes;
        uint32_t picture;
    } cases[] = {{MAP, true, FIRST + 9},
                 {0, true, FIRST},
                 {MISSIONS, true, FIRST + 7},
                 {30, true, FIRST + 7},
                 {MAP, false, FIRST + 7}};
    for (const auto& c : cases) {
        NetCharacter character = {};
        std::vector<uint8_t> summary = c.decodes ? PeerCharacterSummary(c.map, 0, 20) : std::vector<uint8_t>{7, 0, 1};
        character.summaryBytes = (uint32_t)summary.size();
        std::copy(summary.begin(), summary.end(), character.summary);
        EXPECT_EQ(UiChSelectorPicture(character), c.picture) << c.map << (c.decodes ? "" : " undecodable");
    }
}

} // namespace ui_ch_select_test
