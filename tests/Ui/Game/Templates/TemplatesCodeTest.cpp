// The template code window on the window probe, the characters sent by the game server: codes that decode and codes
// that do not, the chat link, a capture of a full build, and a hero's equipment waiting for the server's
// equipment list.
#include "Account/Cli/AccountCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/Templates/Templates.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"
#include "Ui/Game/Templates/TemplatesSummary.h"
#include "Ui/Game/Templates/TemplatesWorld.h"

namespace templates_code_test {

std::vector<std::u16string>* s_links;
std::vector<uint32_t>* s_saves;
unsigned ListenerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_CHAT_INSERT_TEXT && s_links) s_links->push_back((const char16_t*)data);
    if (hdr->msgId == UI_MSG_TEMPLATE_SAVE_OPEN && s_saves) {
        const UiMsgTemplateSaveOpen& open = *(const UiMsgTemplateSaveOpen*)data;
        s_saves->push_back(open.type);
        s_saves->push_back(((const AccountTemplateDataEquip*)open.record)->itemCount);
    }
    return FrameDefProc(hdr, data, result);
}

class TemplatesCodeTest : public TemplatesWorld {
protected:
    TemplatesCodeTest() {
        s_links = &m_links;
        s_saves = &m_saves;
        Inside([&] {
            FrameId listener = FrameCreate(m_owner, 0, 97, ListenerProc, 0, nullptr);
            FrameRegisterMsg(listener, UI_MSG_CHAT_INSERT_TEXT);
            FrameRegisterMsg(listener, UI_MSG_TEMPLATE_SAVE_OPEN);
        });
    }
    ~TemplatesCodeTest() override {
        s_links = nullptr;
        s_saves = nullptr;
    }
    FrameId Window(AgentId source, unsigned type, const std::string& code = "", const char16_t* name = nullptr) {
        TArray<char16_t> text;
        for (char c : code)
            text.Add((char16_t)c);
        text.Add(0);
        const UiMsgTemplateCodeOpen open = {source, type, &text, name};
        return Open(TempltCodeProc, (uintptr_t)&open, {100, 20}, {420, 300}, 66);
    }
    // What typing does: the text, then the notice of the change.
    void SetText(FrameId window, unsigned code, const char16_t* text) {
        Inside([&] {
            FrameId edit = FrameGetChild(window, code);
            CtlEditSetText(edit, text);
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        });
        Step();
    }
    std::string Text(FrameId window, unsigned code) {
        char16_t text[MAX_PATH] = {};
        Inside([&] { CtlEditGetText(FrameGetChild(window, code), MAX_PATH, text); });
        std::u16string wide = text;
        return std::string(wide.begin(), wide.end());
    }
    // Apply, Save and Chat link, "1" for enabled.
    std::string Buttons(FrameId window) {
        std::string buttons;
        for (unsigned code : {TEMPLT_CODE_APPLY, TEMPLT_CODE_SAVE, TEMPLT_CODE_LINK})
            buttons += Child(window, code).enabled ? "1" : "0";
        return buttons;
    }
    void Click(FrameId window, unsigned code) {
        Inside([&] { CtlBtnClick(FrameGetChild(window, code)); });
        Step();
    }

    std::vector<std::u16string> m_links;
    std::vector<uint32_t> m_saves;
    const AccountTemplateDataSkill m_skill = {1, 0, 1, {17}, {12}, {1, 0, 0, 0, 0, 0, 0, 0}};
};

// A code that decodes fits the player's character; one that does not disables Apply, Save and Chat link and shows
// an empty template; an empty name disables only Chat link; the link drops ']' and ';' from the name.
TEST_F(TemplatesCodeTest, CodesAndLinks) {
    ASSERT_TRUE(m_world.Start({{Characters(), {}}})) << m_world.Error();
    std::string code = Code(m_skill);
    FrameId window = Window(0, ACCOUNT_TEMPLATE_TYPE_SKILL, code, u"A]B;C");
    EXPECT_EQ(Buttons(window), "111");
    Click(window, TEMPLT_CODE_LINK);
    EXPECT_EQ(m_links, std::vector<std::u16string>{u"[ABC;" + std::u16string(code.begin(), code.end()) + u"]"});

    SetText(window, TEMPLT_CODE_NAME, u"");
    EXPECT_EQ(Buttons(window), "110");
    SetText(window, TEMPLT_CODE_NAME, u"Mine");
    SetText(window, TEMPLT_CODE_CODE, u"!nonsense");
    EXPECT_EQ(Buttons(window), "000");
    FrameId part = Child(Child(window, TEMPLT_CODE_SUMMARY).id, TEMPLATES_SUMMARY_CHILD_SKILL).id;
    ASSERT_TRUE(part) << "the empty template";
    EXPECT_EQ(CodedText(Child(part, TEMPLATES_SUMMARY_SKILL_PROFESSIONS).id, CTL_TEXTML_MSG_GET_CODED), "3");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Twelve attributes bought on the player's character, more than a template holds and some of no profession of its
// own: the window shows the code of the eleven highest, which does not decode, without a fault.
TEST_F(TemplatesCodeTest, CapturesTooManyAttributes) {
    std::vector<PeerStep> world = Characters();
    std::vector<std::pair<uint32_t, uint32_t>> ranks;
    for (uint32_t id : {17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 13u, 14u, 15u})
        ranks.push_back({id, 3});
    world.push_back(Attributes(PLAYER, ranks));
    world.push_back(SkillBar(PLAYER, {1, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(m_world.Start({{world, {}}})) << m_world.Error();
    FrameId window = Window(PLAYER, ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_FALSE(Text(window, TEMPLT_CODE_CODE).empty());
    EXPECT_EQ(Buttons(window).substr(1, 1), "1") << "the captured build can be saved";
    EXPECT_EQ(ErrorLines({u"TemplatesSkillsFromAgent"}).size(), 1u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A hero's equipment waits for the server's equipment list with everything disabled; the list's costume
// slots and items out of the tables are left out and the count follows.
TEST_F(TemplatesCodeTest, HeroEquipment) {
    std::vector<PeerStep> equipment = {
        EquipList(HERO_INV, {{7, 1, 0, 0, 0, 0, 0}, {2, 1, 0, 0, 0, 0, 0}, {3, 400, 0, 0, 0, 0, 0}})};
    ASSERT_TRUE(m_world.Start({{Characters(), {133}}, {equipment, {}}})) << m_world.Error();
    FrameId window = Window(HERO, ACCOUNT_TEMPLATE_TYPE_EQUIP);
    EXPECT_EQ(Buttons(window), "000");
    EXPECT_EQ(Text(window, TEMPLT_CODE_CODE), "");
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Buttons(window).substr(1, 1), "1") << "Save";
    Click(window, TEMPLT_CODE_SAVE);
    EXPECT_EQ(m_saves, (std::vector<uint32_t>{ACCOUNT_TEMPLATE_TYPE_EQUIP, 1}));
    EXPECT_EQ(m_world.Finish().size(), 1u) << m_world.Error();
}

} // namespace templates_code_test
