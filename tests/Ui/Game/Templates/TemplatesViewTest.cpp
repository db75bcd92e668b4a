// The template windows as the running client reaches them, through the in-game view: the template keys open and close
// the load, manager and save windows; the equipment pane's storage menu and a template link in the chat log open the
// code windows, and the code window's chat link lands in the chat input.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Account/Cli/AccountCli.h"
#include "AgentView/AgentView.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/Chat/GmChatLocal.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Inventory/InvEquipment.h"
#include "Ui/Game/Templates/Templates.h"
#include "Ui/Game/View/GmView.h"

namespace templates_view_test {

constexpr uint32_t PLAYER = 1;
constexpr AgentId AGENT = 9;
constexpr uint32_t CLASS_PVP = 0x800;
constexpr uint32_t MISSION = 16;
constexpr unsigned CHAT = 13;
constexpr TextStringId TEXT_LINE = 61400; // of a string file nothing read before
constexpr unsigned TEXT_PARAM_LITERAL = 7;
constexpr int FIRST_TEMPLATE_LINK = 2; // link 1 is the speaker's name

class TemplatesViewTest : public GmTestWorld {
protected:
    TemplatesViewTest() { strings[TEXT_LINE] = u"%str1%"; }
    ~TemplatesViewTest() override {
        Inside([&] { m_kit.reset(); });
    }
    // An outpost entered with the player's PvP character, which the client controls.
    void Enter() {
        ASSERT_TRUE(EnterMap(MISSION, MISSION_MAP_OUTPOST));
        CharClassData data = {};
        data.classFlags = CLASS_PVP;
        StandControlled(&m_kit, PLAYER, AGENT, u"Walker", data);
        Steps(3);
        Inside([&] {
            ASSERT_EQ(CharCliAgentGetControlled(), AGENT);
            ASSERT_TRUE(CharCliIsPvpCharacter());
        });
    }
    FrameId Dialog(unsigned dialog) {
        FrameId frame = 0;
        Inside([&] { frame = DialogGetFrame(m_view, dialog); });
        return frame;
    }
    bool Has(FrameId frame, FrameProc proc) {
        bool has = false;
        Inside([&] { has = frame && FrameHasClass(frame, proc); });
        return has;
    }
    FrameId Child(FrameId frame, unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(frame, code); });
        return child;
    }
    std::vector<FrameId> Kids(FrameId frame) {
        std::vector<FrameId> kids;
        Inside([&] {
            for (FrameId child = FrameGetRelative(frame, FRAME_REL_CHILD_FIRST, 0); child;
                 child = FrameGetRelative(frame, FRAME_REL_CHILD_NEXT, child))
                kids.push_back(child);
        });
        return kids;
    }
    void Mouse(FrameId frame, unsigned msgId, Vec2 point) {
        FrameMouseMsg msg = {FRAME_BUTTON_LEFT, 0, point.x, point.y, 1, msgId == FRAME_MSG_MOUSE_UP ? 0u : 1u, 0};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(frame), msgId, &msg, nullptr); });
    }
    std::u16string EditText(FrameId edit) {
        char16_t text[ACCOUNT_TEMPLATE_CODE_CHARS + 8] = {};
        Inside([&] { CtlEditGetText(edit, (unsigned)std::size(text), text); });
        return text;
    }

    std::optional<AgTestKit> m_kit;
};

// Each template key opens its window in its row, made by the template windows' own proc, and closes it again.
TEST_F(TemplatesViewTest, KeysToggleTheirWindows) {
    Enter();
    const struct {
        unsigned action, dialog;
        FrameProc proc;
    } cases[] = {{209, 49, TempltLoadProc},
                 {210, 50, TempltLoadProc},
                 {211, 51, TempltManageProc},
                 {212, 52, TempltSaveProc},
                 {213, 53, TempltSaveProc}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        KeyAction(m_view, c.action, 0);
        Step();
        EXPECT_TRUE(Has(Dialog(c.dialog), c.proc));
        KeyAction(m_view, c.action, 0);
        Step();
        EXPECT_EQ(Dialog(c.dialog), 0u);
    }
}

// The equipment pane's storage menu opens the equipment code window; a template link in the chat log opens the
// skill code window with its code and name, whose chat link puts "[name;code]" into the chat input.
TEST_F(TemplatesViewTest, CodeWindowsFromTheMenuAndTheChat) {
    Enter();
    KeyAction(m_view, 139, 0);
    Steps(2);
    FrameId inventory = Dialog(DLG_INVENTORY);
    ASSERT_TRUE(inventory);
    FrameId menu = Find(u"SaveLoad");
    ASSERT_TRUE(menu);
    FrameId dropMenu = Child(menu, 0);
    Mouse(Child(dropMenu, 0), FRAME_MSG_MOUSE_DOWN, {4, 4});
    Steps(2);
    std::vector<FrameId> entries = Kids(Child(dropMenu, CTL_LIST_ENTRIES));
    ASSERT_FALSE(entries.empty());
    Mouse(entries.back(), FRAME_MSG_MOUSE_UP, {4, 4}); // Code, the last entry
    Step();
    EXPECT_TRUE(Has(Dialog(DLG_TEMPLATE_CODE_EQUIP), TempltCodeProc));
    EXPECT_EQ(Dialog(DLG_TEMPLATE_CODE_SKILL), 0u);

    AccountTemplateDataSkill skill = {};
    skill.profPrimary = 1;
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    Inside([&] { AccountCliTemplateEncodeSkill(skill, code); });
    const std::u16string line = u"Bob: <quote>see [Bar;" + std::u16string(code) + u"]";
    Inside([&] {
        const CharChatText text = {0, TextEncode(TEXT_LINE, TEXT_PARAM_LITERAL, line.c_str(), 0u), 0};
        FrameBroadcastMsg(UI_MSG_CHAT_LOG_TEXT, &text, nullptr);
    });
    Steps(3);
    FrameId chat = Child(m_view, CHAT), lines = 0;
    ASSERT_TRUE(chat);
    Inside([&] { lines = CtlViewGetContent(FrameGetChild(FrameGetChild(chat, GM_CHAT_CHILD_LOG), 0)); });
    std::vector<FrameId> shown = Kids(lines);
    ASSERT_FALSE(shown.empty());
    FrameId link = 0;
    for (FrameId piece : Kids(Child(shown.back(), 0)))
        Inside([&] {
            if (FrameGetChildCode(piece) == CTL_TEXTML_CHILD_LINK &&
                ((const CtlTextMlAnchor*)FrameGetUserData(piece))->linkId == FIRST_TEMPLATE_LINK)
                link = piece;
        });
    ASSERT_TRUE(link);
    Click(link);
    Step();
    FrameId window = Dialog(DLG_TEMPLATE_CODE_SKILL);
    ASSERT_TRUE(Has(window, TempltCodeProc));
    EXPECT_EQ(EditText(Child(window, TEMPLT_CODE_CODE)), code);
    EXPECT_EQ(EditText(Child(window, TEMPLT_CODE_NAME)), u"Bar");

    Click(Child(window, TEMPLT_CODE_LINK));
    Step();
    EXPECT_EQ(EditText(Child(chat, GM_CHAT_CHILD_MESSAGE)), u"[Bar;" + std::u16string(code) + u"]");
}

} // namespace templates_view_test
