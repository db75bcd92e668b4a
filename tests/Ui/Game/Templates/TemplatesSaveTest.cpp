// The save window on the window probe over real template files, the characters sent by the game server: names that
// select templates and folders, overwriting under the stored spelling, names too long to fit, and a hero's
// equipment that must wait for the server's equipment list.
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/UiMsg.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/Templates/Templates.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"
#include "Ui/Game/Templates/TemplatesWorld.h"

namespace templates_save_test {

using Lines = std::vector<std::string>;

class TemplatesSaveTest : public TemplatesWorld {
protected:
    FrameId Window(unsigned type, AgentId source, const void* record = nullptr) {
        const UiMsgTemplateSaveOpen open = {type, source, record};
        return Open(TempltSaveProc, (uintptr_t)&open, {100, 20}, {360, 460}, 71);
    }
    // What typing does: the text, then the notice of the change.
    void Type(FrameId window, const std::u16string& text) {
        Inside([&] {
            FrameId edit = FrameGetChild(window, TEMPLT_SAVE_NAME);
            CtlEditSetText(edit, text.c_str());
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        });
        Step();
    }
    std::string Name(FrameId window) {
        char16_t text[MAX_PATH] = {};
        Inside([&] { CtlEditGetText(FrameGetChild(window, TEMPLT_SAVE_NAME), MAX_PATH, text); });
        std::u16string wide = text;
        return std::string(wide.begin(), wide.end());
    }
    TemplatesListSelection Selection(FrameId window) {
        TemplatesListSelection selection = {};
        Inside([&] {
            FrameSendMsg(FrameGetChild(window, TEMPLT_SAVE_LIST), TEMPLATES_LIST_MSG_GET_SELECTION, nullptr,
                         &selection);
        });
        return selection;
    }
    void Click(FrameId window, unsigned code) {
        Inside([&] { CtlBtnClick(FrameGetChild(window, code)); });
        Step();
    }
    std::vector<std::string> Files(unsigned type) {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder(type)))
            if (entry.is_regular_file())
                files.push_back(std::filesystem::relative(entry.path(), Folder(type)).string());
        std::sort(files.begin(), files.end());
        return files;
    }

    const AccountTemplateDataSkill m_skill = {1, 0, 1, {17}, {12}, {1, 0, 0, 0, 0, 0, 0, 0}};
};

// A name typed in any case selects the template of the folder, and the save overwrites it under its own spelling;
// a folder's name and a backslash selects the folder and empties the name.
TEST_F(TemplatesSaveTest, NamesSelect) {
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Fire.txt", "old");
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Sub/Deep.txt", Code(m_skill));
    FrameId window = Window(ACCOUNT_TEMPLATE_TYPE_SKILL, 0, &m_skill);
    Type(window, u"sub\\");
    EXPECT_EQ(Name(window), "");
    EXPECT_EQ(Selection(window).isTemplate, 0u);
    EXPECT_TRUE(Child(window, TEMPLT_SAVE_OPEN).shown);
    EXPECT_FALSE(Child(window, TEMPLT_SAVE_SAVE).shown);
    Type(window, u"FIRE");
    EXPECT_EQ(Selection(window).isTemplate, 1u);
    EXPECT_NE(Selection(window).id, 0u);
    ASSERT_TRUE(Child(window, TEMPLT_SAVE_SAVE).enabled);
    Click(window, TEMPLT_SAVE_SAVE);
    EXPECT_EQ(Files(ACCOUNT_TEMPLATE_TYPE_SKILL), (Lines{"Fire.txt", "Sub/Deep.txt"}));
    std::ifstream file(Folder(ACCOUNT_TEMPLATE_TYPE_SKILL) / "Fire.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), Code(m_skill));
    EXPECT_EQ(m_chat, Lines{"50529(10:[54246],7:'Fire')"}) << "the selection puts the stored spelling into the name";
}

// A name whose file path would not fit is refused with text 54104 and writes nothing.
TEST_F(TemplatesSaveTest, NameTooLong) {
    FrameId window = Window(ACCOUNT_TEMPLATE_TYPE_SKILL, 0, &m_skill);
    std::u16string name(250, u'n');
    Type(window, name);
    Click(window, TEMPLT_SAVE_SAVE);
    EXPECT_TRUE(!std::filesystem::exists(Folder(ACCOUNT_TEMPLATE_TYPE_SKILL)) ||
                Files(ACCOUNT_TEMPLATE_TYPE_SKILL).empty());
    ASSERT_EQ(m_chat.size(), 1u);
    EXPECT_EQ(m_chat[0], "54104(10:[54246],7:'" + std::string(250, 'n') + "')");
}

// A hero's equipment keeps Save disabled until the server's equipment list arrives.
TEST_F(TemplatesSaveTest, HeroEquipmentWaits) {
    std::vector<PeerStep> equipment = {EquipList(HERO_INV, {{2, 1, 0, 0, 0, 0, 0}, {8, 1, 0, 0, 0, 0, 0}})};
    ASSERT_TRUE(m_world.Start({{Characters(), {133}}, {equipment, {}}})) << m_world.Error();
    FrameId window = Window(ACCOUNT_TEMPLATE_TYPE_EQUIP, HERO);
    Type(window, u"Tank");
    EXPECT_FALSE(Child(window, TEMPLT_SAVE_SAVE).enabled);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(Child(window, TEMPLT_SAVE_SAVE).enabled);
    Click(window, TEMPLT_SAVE_SAVE);
    EXPECT_EQ(Files(ACCOUNT_TEMPLATE_TYPE_EQUIP), Lines{"Tank.txt"});
    AccountTemplateDataEquip saved = {};
    std::ifstream file(Folder(ACCOUNT_TEMPLATE_TYPE_EQUIP) / "Tank.txt");
    std::string code(std::istreambuf_iterator<char>(file), {});
    std::u16string wide(code.begin(), code.end());
    unsigned error = 0;
    Inside([&] { EXPECT_TRUE(AccountCliTemplateDecodeEquip(wide.c_str(), &saved, &error)); });
    EXPECT_EQ(saved.itemCount, 1u) << "the costume slot left out";
    EXPECT_EQ(m_world.Finish().size(), 1u) << m_world.Error();
}

// A captured build of twelve attributes (more than a template holds) is saved with the eleven highest, without a
// fault.
TEST_F(TemplatesSaveTest, CapturedFullBuild) {
    std::vector<PeerStep> world = Characters();
    std::vector<std::pair<uint32_t, uint32_t>> ranks;
    for (uint32_t id : {17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 13u, 14u, 15u})
        ranks.push_back({id, id == 13 ? 1u : 3u});
    world.push_back(Attributes(PLAYER, ranks));
    ASSERT_TRUE(m_world.Start({{world, {}}})) << m_world.Error();
    FrameId window = Window(ACCOUNT_TEMPLATE_TYPE_SKILL, PLAYER);
    Type(window, u"Full");
    Click(window, TEMPLT_SAVE_SAVE);
    EXPECT_EQ(Files(ACCOUNT_TEMPLATE_TYPE_SKILL), Lines{"Full.txt"});
    EXPECT_EQ(m_chat, Lines{"50529(10:[54246],7:'Full')"});
    EXPECT_EQ(ErrorLines({u"TemplatesSkillsFromAgent"}),
              std::vector<std::u16string>{u"TemplatesSkillsFromAgent: agent 12 attribute 13 rank 1 left out"});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Equipment of a character whose inventory has not arrived: the save and code windows open with Save disabled, and
// the missing inventory is logged.
TEST_F(TemplatesSaveTest, EquipmentBeforeItsInventory) {
    ASSERT_TRUE(m_world.Start({{m_world.Player(PLAYER, true), {}}})) << m_world.Error();
    FrameId window = Window(ACCOUNT_TEMPLATE_TYPE_EQUIP, PLAYER);
    Type(window, u"Tank");
    EXPECT_FALSE(Child(window, TEMPLT_SAVE_SAVE).enabled);
    TArray<char16_t> text;
    text.Add(0);
    const UiMsgTemplateCodeOpen open = {PLAYER, ACCOUNT_TEMPLATE_TYPE_EQUIP, &text, nullptr};
    FrameId code = Open(TempltCodeProc, (uintptr_t)&open, {100, 20}, {420, 300}, 66);
    EXPECT_FALSE(Child(code, TEMPLT_CODE_SAVE).enabled);
    const std::u16string line = u"TemplatesRequestEquipment: agent 12 has no equipment inventory";
    EXPECT_EQ(ErrorLines({u"TemplatesRequestEquipment"}), (std::vector<std::u16string>{line, line}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace templates_save_test
