// The template storage menu on the window probe, with the in-game view played by the test: the entries it offers
// by type and agent, the ones it disables, what choosing each broadcasts, and when an open menu is rebuilt.
#include "Ui/Game/Templates/TemplatesStorageMenu.h"

#include <optional>
#include <set>

#include "Account/Cli/AccountCli.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/WindowProbe.h"

namespace templates_storage_menu_test {

using Lines = std::vector<std::string>;
using Record = UiMsgRecorder::Record;

constexpr uint32_t AGENT = 12;

// The in-game view's side: which template windows are shown, and what a code request carried.
std::set<unsigned> s_shown;
std::string s_codeRequest;
unsigned ViewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_TEMPLATE_DIALOG_IS_SHOWN) *(uint32_t*)result = s_shown.count((unsigned)(uintptr_t)data);
    if (hdr->msgId == UI_MSG_TEMPLATE_CODE_OPEN) {
        const UiMsgTemplateCodeOpen& open = *(const UiMsgTemplateCodeOpen*)data;
        s_codeRequest = std::to_string(open.agent) + " " + std::to_string(open.type) + " code " +
                        std::to_string(open.code->Count()) + (open.name ? " named" : " unnamed");
    }
    return FrameDefProc(hdr, data, result);
}

class TemplatesStorageMenuTest : public WindowProbe {
protected:
    TemplatesStorageMenuTest() {
        s_shown.clear();
        s_codeRequest.clear();
        Inside([&] {
            FrameId view = FrameCreate(m_owner, 0, 99, ViewProc, 0, nullptr);
            FrameRegisterMsg(view, UI_MSG_TEMPLATE_DIALOG_IS_SHOWN);
            FrameRegisterMsg(view, UI_MSG_TEMPLATE_CODE_OPEN);
            m_broadcasts.emplace(
                m_owner, std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_TEMPLATE_LOAD_OPEN, 2},
                                                                              {UI_MSG_TEMPLATE_SAVE_OPEN, 4},
                                                                              {UI_MSG_TEMPLATE_MANAGE_OPEN, 1}});
        });
    }
    FrameId Menu(unsigned type, uint32_t agent) {
        FrameId menu = Open(TemplatesStorageMenuProc, 0, {100, 400}, {23, 23}, 1);
        Send(menu, TEMPLATES_STORAGE_MENU_MSG_SET_TYPE, (void*)(uintptr_t)type);
        Send(menu, TEMPLATES_STORAGE_MENU_MSG_SET_AGENT, (void*)(uintptr_t)agent);
        return menu;
    }
    FrameId DropMenu(FrameId menu) { return Child(menu, 0).id; }
    // A click on the menu's button opens or closes its list.
    void Click(FrameId menu) {
        FrameId button = Child(DropMenu(menu), 0).id;
        Press(button, {10, 10});
        Release(button, {10, 10});
    }
    // The open list's entries as "<value> <enabled> <text>", top to bottom.
    Lines Entries(FrameId menu) {
        Lines entries;
        FrameId list = Child(DropMenu(menu), CTL_LIST_ENTRIES).id;
        if (!list) return entries;
        std::vector<FrameId> items;
        Inside([&] {
            for (FrameId item = FrameGetRelative(list, FRAME_REL_CHILD_FIRST, 0); item;
                 item = FrameGetRelative(list, FRAME_REL_CHILD_NEXT, item))
                items.push_back(item);
        });
        for (FrameId item : items) {
            uintptr_t value = 0;
            bool enabled = false;
            Inside([&] {
                value = FrameGetUserData(item);
                enabled = FrameIsEnabled(item);
            });
            entries.push_back(std::to_string(value) + (enabled ? " on " : " off ") +
                              CodedText(Child(item, 1).id, CTL_TEXT_MSG_GET_CODED));
        }
        return entries;
    }
    void Choose(FrameId menu, unsigned index) {
        FrameId list = Child(DropMenu(menu), CTL_LIST_ENTRIES).id;
        FrameId item = 0;
        Inside([&] {
            item = FrameGetRelative(list, FRAME_REL_CHILD_FIRST, 0);
            for (unsigned i = 0; i < index; ++i)
                item = FrameGetRelative(list, FRAME_REL_CHILD_NEXT, item);
        });
        Press(item, {5, 5});
        Release(item, {5, 5});
    }

    std::optional<UiMsgRecorder> m_broadcasts;
};

// The entries by type and agent; the load window cannot open on an explorable map, and a shown window's entry is off.
TEST_F(TemplatesStorageMenuTest, Entries) {
    struct Case {
        const char* what;
        unsigned type;
        uint32_t agent;
        Lines entries;
    };
    const Case cases[] = {
        {"equipment, with an agent",
         ACCOUNT_TEMPLATE_TYPE_EQUIP,
         AGENT,
         {"1 on 54455", "3 on 54457", "2 on 54456", "0 on 59953"}},
        {"equipment, no agent", ACCOUNT_TEMPLATE_TYPE_EQUIP, 0, {"2 on 54456", "0 on 59953"}},
        {"skills, no agent", ACCOUNT_TEMPLATE_TYPE_SKILL, 0, {"2 on 54456", "0 on 59953"}},
        {"no type", ACCOUNT_TEMPLATE_TYPES, AGENT, {"2 on 54456"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameId menu = Menu(c.type, c.agent);
        Click(menu);
        EXPECT_EQ(Entries(menu), c.entries);
        Inside([&] { FrameDestroy(menu); });
    }
    // A shown manager and an explorable map.
    s_shown = {GM_INT_TEMPLATES_DIALOG_MANAGE};
    Inside([] { MissionCliContextGet()->mapKind = MISSION_MAP_GAME; });
    FrameId menu = Menu(ACCOUNT_TEMPLATE_TYPE_SKILL, AGENT);
    Click(menu);
    EXPECT_EQ(Entries(menu), (Lines{"1 off 54455", "3 on 54457", "2 off 54456", "0 on 59953"}));
    // A click on the button closes the list.
    Click(menu);
    EXPECT_EQ(Entries(menu), Lines{});
}

// Each entry broadcasts its open message for the menu's type and agent; without an agent the code window is asked
// for with nothing in it.
TEST_F(TemplatesStorageMenuTest, Choosing) {
    FrameId menu = Menu(ACCOUNT_TEMPLATE_TYPE_EQUIP, AGENT);
    for (unsigned index = 0; index < 3; ++index) {
        Click(menu);
        Choose(menu, index);
    }
    EXPECT_EQ(m_broadcasts->records, (std::vector<Record>{{UI_MSG_TEMPLATE_LOAD_OPEN, {1, AGENT}},
                                                          {UI_MSG_TEMPLATE_SAVE_OPEN, {1, AGENT, 0, 0}},
                                                          {UI_MSG_TEMPLATE_MANAGE_OPEN, {1}}}));
    Click(menu);
    Choose(menu, 3);
    EXPECT_EQ(s_codeRequest, "12 1 code 0 unnamed");
    Send(menu, TEMPLATES_STORAGE_MENU_MSG_SET_AGENT, (void*)0);
    Click(menu);
    Choose(menu, 1);
    EXPECT_EQ(s_codeRequest, "0 1 code 0 unnamed");
    EXPECT_EQ(Entries(menu), Lines{});
}

// An open menu is rebuilt at once when a template window of its type opens or closes, and when the manager does; a
// skill menu does not hear the equipment windows.
TEST_F(TemplatesStorageMenuTest, RebuiltWhileOpen) {
    FrameId equipment = Menu(ACCOUNT_TEMPLATE_TYPE_EQUIP, AGENT);
    Click(equipment);
    s_shown = {GM_INT_TEMPLATES_DIALOG_SAVE_EQUIP};
    const UiMsgTemplateSaveOpen save = {ACCOUNT_TEMPLATE_TYPE_EQUIP, AGENT, nullptr};
    Inside([&] { FrameBroadcastMsg(UI_MSG_TEMPLATE_SAVE_OPEN, &save, nullptr); });
    EXPECT_EQ(Entries(equipment), (Lines{"1 on 54455", "3 off 54457", "2 on 54456", "0 on 59953"}));
    Inside([&] { FrameDestroy(equipment); });

    FrameId skills = Menu(ACCOUNT_TEMPLATE_TYPE_SKILL, AGENT);
    Watch(DropMenu(skills), {UI_CTL_DROP_MENU_MSG_CLEAR});
    // Closed, the menu has nothing to rebuild.
    Inside([] {
        FrameBroadcastMsg(UI_MSG_TEMPLATE_DIALOG_CLOSE, (const void*)(uintptr_t)GM_INT_TEMPLATES_DIALOG_MANAGE,
                          nullptr);
    });
    Click(skills);
    Inside([] {
        FrameBroadcastMsg(UI_MSG_TEMPLATE_DIALOG_CLOSE, (const void*)(uintptr_t)GM_INT_TEMPLATES_DIALOG_SAVE_EQUIP,
                          nullptr);
        FrameBroadcastMsg(UI_MSG_TEMPLATE_DIALOG_CLOSE, (const void*)(uintptr_t)GM_INT_TEMPLATES_DIALOG_SAVE_SKILL,
                          nullptr);
        FrameBroadcastMsg(UI_MSG_TEMPLATE_DIALOG_CLOSE, (const void*)(uintptr_t)GM_INT_TEMPLATES_DIALOG_MANAGE,
                          nullptr);
    });
    EXPECT_EQ(Watched(), (Lines{"0 88 0", "0 88 0"}));
}

} // namespace templates_storage_menu_test
