// The template list over real template files in the test's user folder, through the account client's store: the
// entries of a folder and their order, going down and up, case twins, saves that appear without a reload, and
// templates that stop fitting the target.
#include "Ui/Game/Templates/TemplatesList.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/Templates/TemplatesWorld.h"

namespace templates_list_test {

using Lines = std::vector<std::string>;

class TemplatesListTest : public TemplatesWorld {
protected:
    TemplatesListTest() {
        NoteWords(TEMPLATES_LIST_NOTIFY_LEFT, NOTE_WORD);
        NoteWords(TEMPLATES_LIST_NOTIFY_ACTIVATED, NOTE_WORD);
        NoteWords(TEMPLATES_LIST_NOTIFY_SELECTED, 2);
    }
    FrameId List(unsigned type, AgentId target = 0, float width = 300) {
        FrameId list = Open(TemplatesListProc, 0, {100, 50}, {width, 400}, 4);
        Send(list, TEMPLATES_LIST_MSG_SET_TARGET, (void*)(uintptr_t)target);
        Send(list, TEMPLATES_LIST_MSG_SET_TYPE, (void*)(uintptr_t)type);
        Step();
        return list;
    }
    FrameId Entries(FrameId list) {
        FrameId entries = 0;
        Inside([&] { entries = CtlViewGetContent(FrameGetChild(list, 0)); });
        return entries;
    }
    // The entries top to bottom by the store's names (a folder's last part), "(grey)" after an unusable template's.
    Lines Names(FrameId list) {
        Lines names;
        Inside([&] {
            FrameId entries = CtlViewGetContent(FrameGetChild(list, 0));
            for (FrameId entry = FrameGetRelative(entries, FRAME_REL_CHILD_FIRST, 0); entry;
                 entry = FrameGetRelative(entries, FRAME_REL_CHILD_NEXT, entry)) {
                unsigned code = FrameGetChildCode(entry);
                std::u16string name = code & 1   ? AccountCliTemplateGetName(code >> 1)
                                      : code > 1 ? AccountCliTemplateDirGetName(code >> 1)
                                                 : u"..";
                name = name.substr(name.rfind(u'\\') + 1);
                names.push_back(std::string(name.begin(), name.end()) + (FrameGetUserData(entry) ? " (grey)" : ""));
            }
        });
        return names;
    }
    unsigned CodeOf(FrameId list, const std::string& name) {
        Lines names = Names(list);
        unsigned code = 0;
        Inside([&] {
            FrameId entries = CtlViewGetContent(FrameGetChild(list, 0));
            FrameId entry = FrameGetRelative(entries, FRAME_REL_CHILD_FIRST, 0);
            for (const std::string& shown : names) {
                if (shown == name) code = FrameGetChildCode(entry);
                entry = FrameGetRelative(entries, FRAME_REL_CHILD_NEXT, entry);
            }
        });
        return code;
    }
    // A double click on the entry.
    void Activate(FrameId list, const std::string& name) {
        unsigned code = CodeOf(list, name);
        FrameId entry = 0;
        Inside([&] { entry = CtlFrameListGetItemFrameId(Entries(list), code); });
        MouseMsg(entry, FRAME_MSG_MOUSE_DOWN, {30, 5});
        MouseMsg(entry, FRAME_MSG_MOUSE_UP, {30, 5});
        // A folder's entry goes with the double click.
        MouseMsg(entry, FRAME_MSG_MOUSE_DOWN, {30, 5}, FRAME_BUTTON_LEFT, 1);
        Step();
    }
    std::u16string Path(FrameId list) {
        char16_t path[MAX_PATH] = {};
        Inside([&] { FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_PATH, nullptr, path); });
        return path;
    }

    const AccountTemplateDataSkill m_skill = {1, 0, 1, {17}, {12}, {1, 0, 0, 0, 0, 0, 0, 0}};
    const AccountTemplateDataSkill m_other = {2, 0, 1, {22}, {10}, {}};
};

// The root has no ".." entry; a folder has it first, then its folders, then its templates by name, digit runs by
// value; case twins list once under the first spelling in byte order, with a log line naming the other; a folder
// too deep for its templates' paths is not entered.
TEST_F(TemplatesListTest, FoldersAndOrder) {
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Fire.txt", Code(m_skill));
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "fire.txt", Code(m_skill));
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Sub/9/a.txt", Code(m_skill));
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Sub/10/b.txt", Code(m_skill));
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Sub/Build 10.txt", Code(m_skill));
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Sub/Build 9.txt", Code(m_skill));
    FrameId list = List(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_EQ(Names(list), (Lines{"Sub", "Fire"}));
    EXPECT_EQ(ErrorLines({u"AccountCliTemplateLoad"}),
              std::vector<std::u16string>{u"AccountCliTemplateLoad: \"fire\" is listed once as \"Fire\""});
    Activate(list, "Sub");
    EXPECT_EQ(Path(list), u"Sub\\");
    EXPECT_EQ(Names(list), (Lines{"..", "9", "10", "Build 9", "Build 10"}));
    Lines notes = Notes();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), "4 7 0") << "a folder opened";
    Activate(list, "..");
    EXPECT_EQ(Path(list), u"");
    EXPECT_EQ(Names(list), (Lines{"Sub", "Fire"}));
    // Nothing selected answers {0, 1}.
    TemplatesListSelection selection = {7, 7};
    Inside([&] { FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_SELECTION, nullptr, &selection); });
    EXPECT_EQ(selection.id, 0u);
    EXPECT_EQ(selection.isTemplate, 1u);
    // A folder whose templates' paths could not fit is not entered.
    std::string deep(200, 'D');
    std::filesystem::create_directories(Folder(ACCOUNT_TEMPLATE_TYPE_SKILL) / deep);
    Send(list, TEMPLATES_LIST_MSG_RELOAD, nullptr);
    Step();
    Activate(list, deep);
    EXPECT_EQ(Path(list), u"");
}

// A save of the list's type appears at once, in whatever folder it lies; saving "FIRE" keeps "Fire.txt" and its id;
// a deleted template goes.
TEST_F(TemplatesListTest, SavesAndDeletes) {
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Fire.txt", Code(m_other));
    FrameId list = List(ACCOUNT_TEMPLATE_TYPE_SKILL);
    std::optional<UiMsgRecorder> changes;
    Inside([&] {
        changes.emplace(m_owner, std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_TEMPLATE_CHANGED, 1},
                                                                                      {UI_MSG_TEMPLATE_ADDED, 1}});
    });
    unsigned fire = CodeOf(list, "Fire") >> 1;
    Inside([&] {
        unsigned error;
        EXPECT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Air", m_skill, &error));
        EXPECT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Sub\\Deep", m_skill, &error));
        EXPECT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"FIRE", m_skill, &error));
    });
    Step();
    EXPECT_EQ(Names(list), (Lines{"Air", "Deep", "Fire"}));
    ASSERT_EQ(changes->records.size(), 3u);
    EXPECT_EQ(changes->records[2], (UiMsgRecorder::Record{UI_MSG_TEMPLATE_CHANGED, {fire}}));
    EXPECT_TRUE(std::filesystem::exists(Folder(ACCOUNT_TEMPLATE_TYPE_SKILL) / "Fire.txt"));
    EXPECT_FALSE(std::filesystem::exists(Folder(ACCOUNT_TEMPLATE_TYPE_SKILL) / "FIRE.txt"));
    Inside([&] {
        unsigned error;
        EXPECT_TRUE(AccountCliTemplateDelete(fire, &error));
    });
    Step();
    EXPECT_EQ(Names(list), (Lines{"Air", "Deep"}));
}

// While the store loads the list's type a wait frame lies over the list; the type's arrival fades it out over a
// quarter second and fills the list.
TEST_F(TemplatesListTest, WaitFrameFadesWhenTheTypeArrives) {
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "Fire.txt", Code(m_other));
    FrameId list = List(ACCOUNT_TEMPLATE_TYPE_SKILL);
    Inside([&] {
        const TemplatesWaitCreate wait = {ACCOUNT_TEMPLATE_TYPE_SKILL, TEMPLATES_WAIT_LOADING};
        FrameCreate(list, 0x80, TEMPLATES_LIST_CHILD_WAIT, TemplatesWaitProc, (uintptr_t)&wait, nullptr);
        const uint32_t other = ACCOUNT_TEMPLATE_TYPE_EQUIP;
        FrameBroadcastMsg(UI_MSG_TEMPLATES_LOADED, &other, nullptr);
    });
    for (int step = 0; step < 20; ++step)
        Step();
    EXPECT_TRUE(Child(list, TEMPLATES_LIST_CHILD_WAIT).id); // another type's arrival
    Inside([&] {
        const uint32_t type = ACCOUNT_TEMPLATE_TYPE_SKILL;
        FrameBroadcastMsg(UI_MSG_TEMPLATES_LOADED, &type, nullptr);
    });
    for (int step = 0; step < 20 && Child(list, TEMPLATES_LIST_CHILD_WAIT).id; ++step)
        Step();
    EXPECT_FALSE(Child(list, TEMPLATES_LIST_CHILD_WAIT).id);
    EXPECT_EQ(Names(list), (Lines{"Fire"}));
}

// Templates that do not fit the target are grey and sort below the others; a change of target or of a template's
// content re-sorts them.
TEST_F(TemplatesListTest, UnusableBelow) {
    ASSERT_TRUE(m_world.Start({{Characters(), {}}})) << m_world.Error();
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "A.txt", Code(m_other));
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "B.txt", Code(m_skill));
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "C.txt", "not a code");
    FrameId list = List(ACCOUNT_TEMPLATE_TYPE_SKILL, PLAYER);
    EXPECT_EQ(Names(list), (Lines{"B", "A (grey)", "C (grey)"}));
    Send(list, TEMPLATES_LIST_MSG_SET_TARGET, (void*)(uintptr_t)HERO);
    EXPECT_EQ(Names(list), (Lines{"A", "B (grey)", "C (grey)"}));
    Inside([&] {
        unsigned error;
        EXPECT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"A", m_skill, &error));
    });
    EXPECT_EQ(Names(list), (Lines{"A (grey)", "B (grey)", "C (grey)"}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A template's summary shows 250 units into a wide entry, and beside a narrow one, below its bottom edge.
TEST_F(TemplatesListTest, TipPlacement) {
    Write(ACCOUNT_TEMPLATE_TYPE_SKILL, "A.txt", Code(m_skill));
    for (float width : {400.0f, 200.0f}) {
        SCOPED_TRACE(width);
        FrameId list = List(ACCOUNT_TEMPLATE_TYPE_SKILL, 0, width);
        unsigned code = CodeOf(list, "A");
        FrameId entries = Entries(list), entry = 0;
        Inside([&] { entry = CtlFrameListGetItemFrameId(entries, code); });
        ASSERT_TRUE(entry);
        MoveTo(entry, {5, 5});
        FrameId tip = Child(0, FRAME_TIP_CHILD_CODE).id;
        ASSERT_TRUE(tip);
        Vec2 corner, size, place, tipSize;
        Inside([&] {
            corner = FrameMapPoint(entry, {0, 0}, 0);
            FrameGetRect(entry, nullptr, &size, nullptr, nullptr);
            FrameGetRect(tip, &place, &tipSize, nullptr, nullptr);
        });
        EXPECT_NEAR(place.x - corner.x, size.x >= 250 ? 250 : size.x, 1.5f) << size.x;
        EXPECT_NEAR(place.y + tipSize.y, corner.y, 1.5f);
        Inside([&] { FrameDestroy(list); });
        MoveTo(m_owner, {1, 1});
    }
}

} // namespace templates_list_test
