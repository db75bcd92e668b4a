// The load window on the window probe over real template files, the characters sent by the game server: loading
// applies the template and reports in the chat log, a vanished file is reported, the party lock holds skill
// templates back, and the target hero leaving disables Load.
#include <optional>

#include "Account/Cli/AccountCliLocal.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/Templates/Templates.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"
#include "Ui/Game/Templates/TemplatesWorld.h"

namespace templates_load_test {

using Lines = std::vector<std::string>;

class TemplatesLoadTest : public TemplatesWorld {
protected:
    FrameId Window(unsigned type, AgentId target) {
        const UiMsgTemplateLoadOpen open = {type, target};
        return Open(TempltLoadProc, (uintptr_t)&open, {100, 20}, {360, 460}, 69);
    }
    // Selects the template of the name in the window's list.
    uint32_t Select(FrameId window, const char16_t* name) {
        uint32_t id = 0;
        Inside([&] {
            for (unsigned next = 0; AccountCliTemplateEnumInFolder(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", &next);)
                if (std::u16string(AccountCliTemplateGetName(next)) == name) id = next;
            const TemplatesListSelection selection = {id, 1};
            FrameSendMsg(FrameGetChild(window, TEMPLT_LOAD_LIST), TEMPLATES_LIST_MSG_SELECT, (void*)&selection,
                         nullptr);
        });
        Step();
        return id;
    }
    void Click(FrameId window, unsigned code) {
        Inside([&] { CtlBtnClick(FrameGetChild(window, code)); });
        Step();
    }
    bool Alive(FrameId window) {
        bool alive = false;
        Inside([&] { alive = FrameIsValid(window); });
        return alive;
    }
    std::string HeroName() {
        std::string name;
        Inside([&] { name = CodedTree(CharCliAgentGetName(HERO)); });
        return name;
    }

    const AccountTemplateDataSkill m_heroSkills = {2, 0, 1, {22}, {10}, {}};
    const AccountTemplateDataSkill m_playerSkills = {1, 0, 1, {17}, {12}, {1, 0, 0, 0, 0, 0, 0, 0}};
};

// A double click on a template that fits loads it onto the hero, reports it and closes the window.
TEST_F(TemplatesLoadTest, Loads) {
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Healer.txt", Code(m_heroSkills));
    std::vector<PeerStep> world = Characters();
    world.push_back(SkillBar(HERO, {}));
    ASSERT_TRUE(m_world.Start({{world, {16, 93}}})) << m_world.Error();
    FrameId window = Window(ACCOUNT_TEMPLATE_TYPE_SKILL, HERO);
    Select(window, u"Healer");
    EXPECT_TRUE(Child(window, TEMPLT_LOAD_LOAD).enabled);
    EXPECT_FALSE(Child(window, TEMPLT_LOAD_OPEN).shown);
    Inside([&] {
        FrameNotify(FrameGetChild(window, TEMPLT_LOAD_LIST), TEMPLATES_LIST_NOTIFY_ACTIVATED, nullptr, nullptr);
    });
    Step();
    EXPECT_FALSE(Alive(window));
    EXPECT_EQ(m_chat, Lines{"50524(10:[" + HeroName() + "],11:[54246],7:'Healer')"});
    EXPECT_EQ(m_world.Finish().size(), 2u) << m_world.Error();
}

// A template whose file went before the store read it: text 54097 names target, type and file, and the window
// closes.
TEST_F(TemplatesLoadTest, VanishedFile) {
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Gone.txt", Code(m_heroSkills));
    ASSERT_TRUE(m_world.Start({{Characters(), {}}})) << m_world.Error();
    FrameId window = Window(ACCOUNT_TEMPLATE_TYPE_SKILL, HERO);
    uint32_t id = Select(window, u"Gone");
    ASSERT_TRUE(Child(window, TEMPLT_LOAD_LOAD).enabled);
    std::filesystem::remove(Folder(ACCOUNT_TEMPLATE_TYPE_SKILL) / "Gone.txt");
    // The store forgets what it read, as one that reads again would.
    Inside([&] {
        AcctCliTemplate& store = AccountCliContextGet()->templates;
        MemZero(&store.m_templateIdManager.Get(id)->cache, sizeof(AccountTemplateRecord::cache));
    });
    Click(window, TEMPLT_LOAD_LOAD);
    EXPECT_FALSE(Alive(window));
    EXPECT_EQ(m_chat, Lines{"54097(10:[" + HeroName() + "],11:[54246],7:'Gone')"});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A skill template that fits waits while the party's membership is locked.
TEST_F(TemplatesLoadTest, PartyLock) {
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Mine.txt", Code(m_playerSkills));
    std::vector<PeerStep> world = Characters();
    world.push_back(PeerSend(440));
    ASSERT_TRUE(m_world.Start({{world, {}}, {{PeerSend(441)}, {}}})) << m_world.Error();
    FrameId window = Window(ACCOUNT_TEMPLATE_TYPE_SKILL, PLAYER);
    Select(window, u"Mine");
    EXPECT_FALSE(Child(window, TEMPLT_LOAD_LOAD).enabled);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(Child(window, TEMPLT_LOAD_LOAD).enabled);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The target hero leaving shows notice 54099 with its name and disables Load; a folder shows Open instead of Load.
TEST_F(TemplatesLoadTest, HeroLeaves) {
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Healer.txt", Code(m_heroSkills));
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Sub/Other.txt", Code(m_heroSkills));
    ASSERT_TRUE(m_world.Start({{Characters(), {}}, {{PeerSend(116, PeerWords({HERO}))}, {}}})) << m_world.Error();
    FrameId window = Window(ACCOUNT_TEMPLATE_TYPE_SKILL, HERO);
    std::string name = HeroName();
    Select(window, u"Healer");
    EXPECT_TRUE(Child(window, TEMPLT_LOAD_LOAD).enabled);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_FALSE(Child(window, TEMPLT_LOAD_LOAD).enabled);
    EXPECT_EQ(CodedText(Child(window, TEMPLT_LOAD_NOTICE).id, CTL_TEXT_MSG_GET_CODED), "54099(10:[" + name + "])");
    uint32_t folder = 0;
    Inside([&] { AccountCliTemplateDirEnum(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", &folder); });
    Inside([&] {
        const TemplatesListSelection selection = {folder, 0};
        FrameSendMsg(FrameGetChild(window, TEMPLT_LOAD_LIST), TEMPLATES_LIST_MSG_SELECT, (void*)&selection, nullptr);
    });
    Step();
    EXPECT_FALSE(Child(window, TEMPLT_LOAD_LOAD).shown);
    EXPECT_TRUE(Child(window, TEMPLT_LOAD_OPEN).shown);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace templates_load_test
