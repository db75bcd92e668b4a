// The observer game browser on the window probe: observable games sent by the game server through the real
// connection to the mission client, the browser's requests read back on the wire.
#include <set>

#include "Base/Rtl/Random.h"
#include "Const/Const.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Observe/Observe.h"
#include "Ui/Game/WindowProbe.h"

namespace observe_test {

TEST(ObGameCategory, TypesEventsAndPreferences) {
    struct Case {
        uint32_t type, event;
        unsigned category, pref;
    };
    const Case cases[] = {
        {0, 3, 0, 27}, {0, 0, 10, PREF_FLAGS}, {0, 30, 12, PREF_FLAGS}, {9, 0, 1, 28},
        {5, 0, 8, 35}, {6, 0, 9, PREF_FLAGS},  {12, 0, 13, PREF_FLAGS}, // 9 has no flag and 13 no name of its own
    };
    for (const Case& c : cases) {
        unsigned category = ObGameCategoryOf(c.type, c.event);
        EXPECT_EQ(category, c.category) << c.type << " " << c.event;
        EXPECT_EQ(ObGameCategoryPref(category), c.pref) << c.type;
    }
}

class ObserveTest : public WindowProbe {
protected:
    ObserveTest() {
        UsePrefs();
        Inside([] {
            MissionCliContext* c = MissionCliContextGet();
            c->missionId = 1;
            c->mapKind = MISSION_MAP_OUTPOST;
            GmContextCreate();
            RandSeed(7, 11);
        });
    }
    ~ObserveTest() override {
        Inside([&] {
            FrameDestroyChildren(m_owner);
            GmContextDestroy();
        });
    }
    // A game as message 412 carries it: key, map, minutes, game type, event kind, a byte, one team.
    static PeerStep Game(uint32_t key, uint32_t type, uint32_t event, uint32_t minutes) {
        std::vector<PeerValue> values = PeerWords({key, 1, minutes, type, event, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0});
        values.push_back(PeerText(u"Red"));
        return PeerSend(412, values);
    }
    static PeerStep Commit() { return PeerSend(413); }
    FrameId List(FrameId browser) {
        FrameId categories = 0;
        Inside([&] { categories = CtlViewGetContent(FrameGetChild(FrameGetChild(browser, OB_SELECT_CHILD_LIST), 0)); });
        return categories;
    }
    // "category:key key ..." for every category in order.
    std::string Listed(FrameId browser) {
        std::string out;
        FrameId list = List(browser);
        Inside([&] {
            FrameId item = 0, entry = 0;
            unsigned code = 0, key = 0;
            for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
                 CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code)) {
                out += (out.empty() ? "" : " | ") + std::to_string(code >> 8) + ":";
                FrameId entries = FrameGetChild(item, OB_CATEGORY_CHILD_LIST);
                for (CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_FIRST, 0, &entry, &key); entry;
                     CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_NEXT, key, &entry, &key))
                    out += " " + std::to_string(key);
            }
        });
        return out;
    }
    FrameId Category(FrameId browser, unsigned category, uint32_t event = 0) {
        FrameId item = 0;
        FrameId list = List(browser);
        Inside([&] { item = CtlFrameListGetItemFrameId(list, ObGameCategoryCode(category, event)); });
        return item;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// The list arrives after the browser asks for it: games sit in their categories, the lowest category first and
// each by playing time; the first game is selected and observed on the button; a game that leaves the list takes
// the selection with it, and the next refresh selects the first game again.
TEST_F(ObserveTest, BrowserListsSelectsAndObserves) {
    ASSERT_TRUE(m_world.Start(
        {{{}, {143}},
         {{Game(9, 0, 3, 5), Game(11, 9, 0, 30), Game(13, 9, 0, 10), Game(12, 12, 0, 1), Commit()}, {142}},
         {{Game(11, 9, 0, 30), Game(13, 9, 0, 10), Commit()}, {}}}))
        << m_world.Error();
    FrameId browser = Open(ObserveSelectProc, 0, {10, 10}, {600, 400});
    EXPECT_FALSE(Child(browser, OB_SELECT_CHILD_LIST).shown);
    EXPECT_TRUE(Child(browser, OB_SELECT_CHILD_EMPTY).shown);
    EXPECT_FALSE(Child(browser, OB_SELECT_CHILD_OBSERVE).enabled);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Listed(browser), "0: 9 | 1: 13 11 | 13: 12");
    EXPECT_TRUE(Child(browser, OB_SELECT_CHILD_LIST).shown);
    EXPECT_FALSE(Child(browser, OB_SELECT_CHILD_EMPTY).shown);
    EXPECT_TRUE(Child(browser, OB_SELECT_CHILD_OBSERVE).enabled);
    // The unknown game type's category is named by the numbered text; an event by its schedule or number.
    Inside([] {
        EXPECT_EQ(CodedTree(ObGameCategoryName(OB_CATEGORY_OTHER, 12, 0)), CodedTree(TextEncode(2670, 1u, 12u, 0u)));
        EXPECT_EQ(CodedTree(ObGameCategoryName(OB_CATEGORY_EVENT, 0, 3)), CodedTree(TextEncodeId(2663)));
    });
    Click(browser, OB_SELECT_CHILD_OBSERVE);
    EXPECT_FALSE(Child(browser, OB_SELECT_CHILD_OBSERVE).enabled); // pending until the reply
    Inside([] { FrameBroadcastMsg(UI_MSG_OBSERVE_REPLY, nullptr, nullptr); });
    EXPECT_TRUE(Child(browser, OB_SELECT_CHILD_OBSERVE).enabled);

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Listed(browser), "1: 13 11");
    FrameId card = 0;
    Inside([&] { card = FrameGetChild(FrameGetChild(browser, OB_SELECT_CHILD_LIST), OB_LIST_CHILD_CARD); });
    EXPECT_TRUE(Child(card, 0).shown); // the card shows the newly selected game's first team
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 143u);
    EXPECT_EQ(sent[1].id, 142u);
    EXPECT_EQ(sent[1].fields, PeerWords({9}));
}

// The card counts the playing time on from the list's minutes: 10 when shown, 11 once 61 s passed and its 30 s
// timer fired; a tick within the minute leaves the text. The list is asked for again every 15 s.
TEST_F(ObserveTest, CardCountsThePlayingTime) {
    ASSERT_TRUE(m_world.Start({{{}, {143}}, {{Game(9, 0, 3, 10), Commit()}, {143, 143}}})) << m_world.Error();
    FrameId browser = Open(ObserveSelectProc, 0, {10, 10}, {600, 400});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    FrameId card = 0;
    Inside([&] { card = FrameGetChild(FrameGetChild(browser, OB_SELECT_CHILD_LIST), OB_LIST_CHILD_CARD); });
    FrameId time = Named(card, u"TxtTime").id;
    ASSERT_TRUE(time);
    auto minutes = [&](unsigned count) {
        std::string tree;
        Inside([&] { tree = CodedTree(TextEncode(829, 10u, ConstTimeGetElapsedTextOf(count * 60), 0u)); });
        return tree;
    };
    EXPECT_EQ(CodedText(time, CTL_TEXT_MSG_GET_CODED), minutes(10));
    auto later = [&](unsigned ms) {
        FakeClock::Advance(ms);
        Step();
        Inside([] { FrameRunTimers(30); });
    };
    later(30000);
    EXPECT_EQ(CodedText(time, CTL_TEXT_MSG_GET_CODED), minutes(10));
    later(31000);
    EXPECT_EQ(CodedText(time, CTL_TEXT_MSG_GET_CODED), minutes(11));
    // The browser's own refresh asked for the list again each time 15 s had passed.
    EXPECT_EQ(m_world.Finish().size(), 3u) << m_world.Error();
}

// A collapsed category is written to its preference; category 9 has none and collapses for the session only.
TEST_F(ObserveTest, CollapseWritesThePreference) {
    ASSERT_TRUE(m_world.Start({{{}, {143}}, {{Game(9, 0, 3, 5), Game(14, 6, 0, 2), Commit()}, {}}})) << m_world.Error();
    FrameId browser = Open(ObserveSelectProc, 0, {10, 10}, {600, 400});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    for (unsigned category : {0u, 9u}) {
        FrameId header = Child(Category(browser, category), OB_CATEGORY_CHILD_HEADER).id;
        Inside([&] { FrameNotify(header, UI_CTL_GROUP_HEADER_NOTIFY_OPEN, nullptr, nullptr); });
        Step();
        EXPECT_FALSE(Child(Category(browser, category), OB_CATEGORY_CHILD_LIST).shown) << category;
    }
    Inside([] { EXPECT_EQ(PrefGetFlag(PREF_FLAG_OBSERVE_CATEGORY_0), 1u); });
    EXPECT_EQ(m_world.Finish().size(), 1u) << m_world.Error();
}

// The camera box follows the camera and its preference and tells the game server; the interface box writes its
// preference.
TEST_F(ObserveTest, OptionsCameraAndInterface) {
    ASSERT_TRUE(m_world.Start({{{}, {32}}})) << m_world.Error();
    FrameId options = Open(ObOptionsProc, 0, {10, 10}, {130, 80});
    FrameId camera = Child(options, OB_OPTIONS_CHILD_CAMERA).id, hider = Child(options, OB_OPTIONS_CHILD_HIDE_UI).id;
    Inside([&] {
        EXPECT_EQ(CtlBtnGetChecked(camera), 0);
        CtlBtnClick(camera);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_OBSERVE_CAMERA), 1u);
        EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_DIRECTOR), 1u);
        FrameNotify(hider, CTL_BTN_NOTIFY_CHECKED, nullptr, nullptr);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_OBSERVE_HIDE_UI), 1u);
        GmCamReset();
    });
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({1}));
}

// No game comes twice before every allowed one came once; the games of collapsed categories never come, and
// come again once expanded.
TEST_F(ObserveTest, RandomPickWithoutRepeats) {
    Inside([] {
        const uint32_t keys[] = {1, 2, 3, 4, 5};
        ObRandomPickerUpdate(keys, 5, 0);
        std::set<uint32_t> picked;
        for (int i = 0; i < 5; ++i)
            picked.insert(ObRandomPickerPick());
        EXPECT_EQ(picked, (std::set<uint32_t>{1, 2, 3, 4, 5}));
        uint32_t last = 0;
        for (int i = 0; i < 8; ++i) {
            uint32_t key = ObRandomPickerPick();
            EXPECT_NE(key, 0u);
            EXPECT_NE(key, last);
            last = key;
        }

        const uint32_t collapsed[] = {2, 3, 1, 4, 5}; // 2 and 3 collapsed, sorted first
        ObRandomPickerUpdate(collapsed, 5, 2);
        for (int i = 0; i < 10; ++i) {
            uint32_t key = ObRandomPickerPick();
            EXPECT_TRUE(key != 2 && key != 3) << key;
        }
        ObRandomPickerSetExcluded(nullptr, 0);
        std::set<uint32_t> again;
        for (int i = 0; i < 20; ++i)
            again.insert(ObRandomPickerPick());
        EXPECT_TRUE(again.count(2) && again.count(3));

        const uint32_t one[] = {7};
        ObRandomPickerUpdate(one, 1, 1);
        EXPECT_EQ(ObRandomPickerPick(), 0u); // nothing allowed: no pick
    });
}

} // namespace observe_test
