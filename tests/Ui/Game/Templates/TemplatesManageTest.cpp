// The template manager on the window probe over real template files: the tab it opens on, closing from a tab,
// deleting and renaming templates.
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/Templates/Templates.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "Ui/Game/Templates/TemplatesWorld.h"

namespace templates_manage_test {

using Lines = std::vector<std::string>;

// Each helper makes its frame calls within Inside, and those that select, click or type end with
// Step, so a test can check the outcome as soon as the helper returns.
class TemplatesManageTest : public TemplatesWorld {
protected:
    FrameId Window(unsigned type) {
        // The window is handed the address of the type, so the value sits in a member that
        // outlives this call. A later Window call overwrites it.
        m_type = type;
        return Open(TempltManageProc, (uintptr_t)&m_type, {100, 20}, {370, 300}, 70);
    }
    FrameId Page(FrameId window, int page) {
        FrameId frame = 0;
        // Child 0 of the window holds the pages: page 0 for skills, page 1 for equipment.
        Inside([&] { frame = CtlPageGetPageFrame(FrameGetChild(window, 0), page); });
        return frame;
    }
    int Current(FrameId window) {
        int page = -1;
        Inside([&] { page = CtlPageGetCurrent(FrameGetChild(window, 0)); });
        return page;
    }
    void SelectTemplate(FrameId page, const char16_t* name) {
        Inside([&] {
            // The id is both the enumeration's cursor and the result: it starts at 0, and the
            // break leaves it on the matching template. Only the top folder is searched, so a name
            // inside a subfolder is not found.
            unsigned id = 0;
            while (AccountCliTemplateEnumInFolder(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", &id))
                if (std::u16string(AccountCliTemplateGetName(id)) == name) break;
            // The 1 marks the id as a template's; a folder's selection carries 0.
            const TemplatesListSelection selection = {id, 1};
            FrameSendMsg(FrameGetChild(page, TEMPLT_MANAGE_LIST), TEMPLATES_LIST_MSG_SELECT, (void*)&selection,
                         nullptr);
        });
        Step();
    }
    void Click(FrameId parent, unsigned code) {
        Inside([&] { CtlBtnClick(FrameGetChild(parent, code)); });
        Step();
    }
    void Type(FrameId edit, const char16_t* text) {
        Inside([&] {
            CtlEditSetText(edit, text);
            // The notice is sent by hand so that the dialog reacts to the new text as it would to
            // typing.
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        });
        Step();
    }
    bool Alive(FrameId frame) {
        bool alive = false;
        Inside([&] { alive = FrameIsValid(frame); });
        return alive;
    }
    // The listing does not descend, so a subfolder appears under its own name and its files do
    // not. Directory order is unspecified, hence the sort.
    Lines Files() {
        Lines files;
        for (const auto& entry : std::filesystem::directory_iterator(Folder(ACCOUNT_TEMPLATE_TYPE_SKILL)))
            files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    unsigned m_type = 0;
    // Primary profession 1 with no secondary, one attribute (17) at rank 12, and skill 1 in the
    // first of eight slots.
    const AccountTemplateDataSkill m_skill = {1, 0, 1, {17}, {12}, {1, 0, 0, 0, 0, 0, 0, 0}};
};

// Type 2 opens the skill tab, 1 the equipment tab; Close on a tab closes the window.
TEST_F(TemplatesManageTest, TabsAndClose) {
    FrameId window = Window(ACCOUNT_TEMPLATE_TYPES);
    EXPECT_EQ(Current(window), 0);
    Inside([&] { FrameDestroy(window); });
    window = Window(ACCOUNT_TEMPLATE_TYPE_EQUIP);
    EXPECT_EQ(Current(window), 1);
    // The button belongs to the page, yet the whole window must go.
    Click(Page(window, 1), TEMPLT_MANAGE_CLOSE);
    EXPECT_FALSE(Alive(window));
}

// Delete removes the file and the entry at once; a folder hides Delete.
TEST_F(TemplatesManageTest, Delete) {
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Old.txt", Code(m_skill));
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Sub/Keep.txt", Code(m_skill));
    FrameId page = Page(Window(ACCOUNT_TEMPLATE_TYPE_SKILL), 0);
    // Nothing is selected yet.
    EXPECT_FALSE(Child(page, TEMPLT_MANAGE_DELETE).enabled);
    SelectTemplate(page, u"Old");
    ASSERT_TRUE(Child(page, TEMPLT_MANAGE_DELETE).enabled);
    Click(page, TEMPLT_MANAGE_DELETE);
    // The folder remains as the only top-level entry once Old.txt is gone.
    EXPECT_EQ(Files(), Lines{"Sub"});
    EXPECT_EQ(m_chat, Lines{"54102(10:[54246],7:'Old')"});
    TemplatesListSelection selection = {};
    Inside([&] {
        FrameSendMsg(FrameGetChild(page, TEMPLT_MANAGE_LIST), TEMPLATES_LIST_MSG_GET_SELECTION, nullptr, &selection);
    });
    EXPECT_EQ(selection.id, 0u) << "the entry went";
}

// Renaming: an empty name keeps OK disabled; characters the store strips leave the cleaned name.
TEST_F(TemplatesManageTest, Rename) {
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Old.txt", Code(m_skill));
    FrameId page = Page(Window(ACCOUNT_TEMPLATE_TYPE_SKILL), 0);
    SelectTemplate(page, u"Old");
    Click(page, TEMPLT_MANAGE_RENAME);
    FrameId dialog = Child(page, TEMPLT_MANAGE_RENAME_DLG).id;
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(Child(dialog, TEMPLT_RENAME_OK).enabled);
    FrameId edit = Child(dialog, TEMPLT_RENAME_NAME).id;
    Type(edit, u"Wa?ter");
    EXPECT_TRUE(Child(dialog, TEMPLT_RENAME_OK).enabled);
    Type(edit, u"");
    EXPECT_FALSE(Child(dialog, TEMPLT_RENAME_OK).enabled);
    // The name is typed again because the empty text has just disabled OK.
    Type(edit, u"Wa?ter");
    Click(dialog, TEMPLT_RENAME_OK);
    EXPECT_FALSE(Alive(dialog));
    // The question mark is dropped from the file name, so "Wa?ter" gives Water.txt.
    EXPECT_EQ(Files(), Lines{"Water.txt"});
    // The chat line carries the name as typed, not the cleaned one.
    EXPECT_EQ(m_chat, Lines{"63269(10:[54246],7:'Old',8:'Wa?ter')"});
}

} // namespace templates_manage_test
