// The skill list of the store's skill packs, inside the details panel as the store opens it, over the test skills
// 3400-3414 (chapter 0: professions 1 and 2, two of profession 2's left out by their flags; chapter 1: five skills
// of profession 1 and one of profession 3; chapter 4: professions 9 and 10).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Const/Const.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Text/Text.h"
#include "GameState/CodedTree.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/Store/StoreLocal.h"

namespace {

enum : unsigned {
    DETAILS_IMAGE = 1,
    DETAILS_TEXT = 6,
    DETAILS_TOGGLE = 7,
    DETAILS_SKILLS = 8,
};
constexpr uint32_t GOLD = 0xFFE6B932, PLAIN = 0xFFF0F0F0;

class StoreSkillListTest : public UiHarness {
protected:
    void SetUp() override {
        const std::pair<uint32_t, const char16_t*> names[] = {
            {3400, u"Zeal"}, {3401, u"Aegis"}, {3404, u"Mend"}, {3405, u"Echo"},  {3406, u"Delta"}, {3407, u"Charge"},
            {3408, u"Bolt"}, {3409, u"Arrow"}, {3410, u"Gust"}, {3412, u"Storm"}, {3413, u"Rain"},  {3414, u"Hail"}};
        for (auto [skill, name] : names)
            strings[45000 + skill] = name;
        ASSERT_TRUE(Start());
        Inside([&] { m_panel = FrameCreate(0, 0x300, 90, StoreDetailsProc, 0, nullptr); });
    }
    void TearDown() override {
        Inside([&] {
            FrameDestroy(m_panel);
            StoreFileReleaseAll();
        });
    }
    // Shows the item in the panel and lets the names arrive.
    void Show(uint32_t item) {
        Inside([&] { FrameSendMsg(m_panel, STORE_DETAILS_MSG_SHOW, (void*)(uintptr_t)item, nullptr); });
        Steps(3);
    }
    FrameId Skills() {
        FrameId skills = 0;
        Inside([&] { skills = FrameGetChild(m_panel, DETAILS_SKILLS); });
        return skills;
    }
    FrameId List() {
        FrameId list = 0;
        Inside([&] { list = CtlViewGetContent(FrameGetChild(Skills(), 0)); });
        return list;
    }
    // Each item of the list in order: "H<profession>" for a shown header, "h" for a hidden one, else the row's
    // names ("-" for an empty second slot), elite names marked "*".
    std::vector<std::string> Items() {
        std::vector<std::string> found;
        Inside([&] {
            FrameId list = List();
            for (unsigned code = 0;; ++code) {
                FrameId item = CtlFrameListGetItemFrameId(list, code);
                if (!item) break;
                if (FrameHasClass(FrameGetChild(item, 1), CtlImgProc)) {
                    found.push_back(CtlFrameListIsItemShown(list, code) ? "H" : "h");
                    continue;
                }
                std::string row;
                for (unsigned slot = 0; slot < 2; ++slot) {
                    FrameId name = FrameGetChild(item, slot);
                    TArray<char16_t> text;
                    FrameSendMsg(name, CTL_TEXT_MSG_GET_CODED, nullptr, &text);
                    std::string plain;
                    for (unsigned i = 0; i < text.Count() && text[i]; ++i)
                        plain += (char)text[i];
                    uint32_t color = 0;
                    FrameSendMsg(name, CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
                    // A row whose names have not all arrived has no text and no colour of its own yet.
                    EXPECT_TRUE(color == GOLD || color == PLAIN || !FrameIsShown(name) || plain.empty());
                    if (!FrameIsShown(name)) plain = "-";
                    if (color == GOLD) plain += "*";
                    row += (slot ? "," : "") + plain;
                }
                found.push_back(row);
            }
        });
        return found;
    }
    std::string Description() {
        std::string tree;
        Inside([&] {
            TArray<char16_t> coded;
            FrameSendMsg(FrameGetChild(m_panel, DETAILS_TEXT), CTL_TEXTML_MSG_GET_CODED, nullptr, &coded);
            tree = CodedTree(coded.Ptr());
        });
        return tree;
    }
    FrameId m_panel = 0;
};

// The core pack of chapter 1 lists seven professions, each header shown; profession 1's chapter-0 skills and its
// five chapter skills sort together by name, two a row, the elite ones in gold; the description counts them.
TEST_F(StoreSkillListTest, CorePackGroupsAndSortsByProfession) {
    Show(27);
    EXPECT_EQ(Description(), "62027(1:0,2:0,3:9,4:3,5:6,6:0,10:[100298])");
    EXPECT_EQ(Items(), (std::vector<std::string>{"H", "H", "Aegis,Arrow", "Bolt,Charge*", "Delta,Echo", "Zeal*,-", "H",
                                                 "Mend,-", "H", "Gust,-", "H", "H", "H"}));
    Inside([&] {
        EXPECT_TRUE(FrameIsShown(FrameGetChild(m_panel, DETAILS_TOGGLE)));
        EXPECT_FALSE(FrameIsShown(Skills()));
        // The toggle opens the list; its close request only hides it and unchecks the toggle.
        FrameNotify(FrameGetChild(m_panel, DETAILS_TOGGLE), 7, nullptr, nullptr);
        EXPECT_TRUE(FrameIsShown(Skills()));
        FrameId skills = Skills();
        FrameClose(skills);
        EXPECT_EQ(Skills(), skills);
        EXPECT_FALSE(FrameIsShown(skills));
    });
}

// Plain packs hide the headers of professions without skills; a group of five skills takes three rows, the last
// with one skill; an item that is no pack empties the list.
TEST_F(StoreSkillListTest, PlainPacksHideEmptyProfessions) {
    struct Case {
        uint32_t item;
        std::string description;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {49,
         "62049(1:0,2:0,3:3,4:0,5:3,6:0,10:[100298])",
         {"h", "H", "Aegis,Zeal*", "H", "Mend,-", "h", "h", "h", "h"}},
        {50,
         "62050(1:0,2:0,3:6,4:0,5:6,6:0,10:[100298])",
         {"h", "H", "Arrow,Bolt", "Charge*,Delta", "Echo,-", "h", "H", "Gust,-", "h", "h", "h"}},
        {53,
         "62053(1:0,2:0,3:3,4:0,5:3,6:0,10:[100298])",
         {"h", "h", "h", "h", "h", "h", "h", "h", "h", "H", "Rain,-", "H", "Hail,Storm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Show(c.item);
        EXPECT_EQ(Description(), c.description);
        EXPECT_EQ(Items(), c.items);
    }
    Inside([&] {
        StoreSkillCounts counts = {7, 7};
        FrameSendMsg(Skills(), STORE_SKILLS_MSG_SHOW, (void*)60, &counts);
        EXPECT_EQ(counts.core + counts.chapter, 0u);
        EXPECT_TRUE(CtlFrameListIsEmpty(List()));
    });
}

// A name decoded for a group the list no longer holds (or for a code out of range) is dropped; item 50 has no
// picture file: the panel logs it and goes on without the picture.
TEST_F(StoreSkillListTest, StaleNamesAndAMissingPictureAreDropped) {
    LogLines();
    Show(50);
    std::vector<std::string> before = Items();
    Inside([&] {
        for (uint32_t code : {0u << 24 | 1u << 16 | 3400u, 9u << 24 | 1u << 16 | 3405u, 1u << 24 | 1u << 16 | 3401u}) {
            FrameMsgTextDecoded decoded = {code, u"Stale"};
            IFrame::SendTop(IFrame::Lookup(Skills()), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
        }
        EXPECT_FALSE(FrameIsShown(FrameGetChild(m_panel, DETAILS_IMAGE)));
    });
    EXPECT_EQ(Items(), before);
    bool logged = false;
    for (const std::string& line : LogLines())
        logged |= line.find("item 50 has no picture file") != std::string::npos;
    EXPECT_TRUE(logged);
    Show(51);
    Inside([&] { EXPECT_TRUE(FrameIsShown(FrameGetChild(m_panel, DETAILS_IMAGE))); });
}

// Names that arrive one at a time leave their group's rows as they were until the group's last name is in; then the
// group shows sorted by name. The string files are never fetched here, so only these names arrive.
TEST_F(StoreSkillListTest, AGroupSortsOnceItsLastNameArrives) {
    StoreSkillCounts counts = {};
    Inside([&] {
        TextSetDownloadFunc([](uint32_t) {}, CONST_TEXT_STRINGS_PER_FILE);
        FrameSendMsg(m_panel, STORE_DETAILS_MSG_SHOW, (void*)50, &counts);
    });
    Steps(3);
    const std::vector<std::string> before = Items();
    // Chapter 1's skills 3405-3409 of profession 1, named against their id order.
    auto arrive = [&](uint32_t skill, const char16_t* name) {
        Inside([&] {
            FrameMsgTextDecoded decoded = {1u << 24 | 1u << 16 | skill, name};
            IFrame::SendTop(IFrame::Lookup(Skills()), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
        });
    };
    arrive(3409, u"Ash");
    arrive(3407, u"Cove");
    arrive(3406, u"Dune");
    arrive(3405, u"Elm");
    EXPECT_EQ(Items(), before);
    arrive(3408, u"Birch");
    const std::vector<std::string> sorted = {"Ash,Birch", "Cove*,Dune", "Elm,-"};
    std::vector<std::string> after = Items();
    ASSERT_GE(after.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(after.begin() + 2, after.begin() + 5), sorted);
}

} // namespace
