// The district selector: its entry words, the entries it lists for the counts, the count query on opening, the
// value it reports or travels to, and hostile counts and territories.
#include "Ui/Game/Controls/UiCtlDistrict.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/GcLocal.h"
#include "Support/LogCount.h"
#include "Ui/Game/Controls/GmCtlHost.h"

using namespace GmCtlTest;

namespace ui_ctl_district_test {

constexpr int32_t MISSION = 0;

TEST(UiCtlDistrictEntries, Words) {
    struct Case {
        UiCtlDistrictEntry entry;
        uint32_t word;
    };
    const Case cases[] = {
        {{-2, 0, UI_CTL_DISTRICT_ENTRY_INSTANCE, 5}, 0xFE003005},
        {{7, 18, UI_CTL_DISTRICT_ENTRY_CHOOSE, 0}, 0x07122000},
        {{2, 9, UI_CTL_DISTRICT_ENTRY_ANY, 0}, 0x02090000},
        {{6, 0, UI_CTL_DISTRICT_ENTRY_INSTANCE, 4095}, 0x06003FFF},
        {{6, 0, UI_CTL_DISTRICT_ENTRY_INSTANCE, 5000}, 0x06003FFF}, // clamped to the 12-bit field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(UiCtlDistrictEncodeEntry(c.entry), c.word);
        UiCtlDistrictEntry back = UiCtlDistrictDecodeEntry(c.word);
        EXPECT_EQ(back.territory, c.entry.territory);
        EXPECT_EQ(back.language, c.entry.language);
        EXPECT_EQ(back.kind, c.entry.kind);
        EXPECT_EQ(back.number, std::min(c.entry.number, UI_CTL_DISTRICT_NUMBER_MAX));
    }
}

TEST(UiCtlDistrictEntries, RegionsAndCodes) {
    // Territory, its region, and the region code of language 4.
    const int32_t cases[][3] = {{0, 0, 4}, {1, 3, 1}, {2, 4, 4},  {3, 3, 6}, {4, 3, 8},
                                {5, 2, 7}, {6, 1, 7}, {-2, 5, 4}, {9, 6, 4}, {-7, 6, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(UiCtlDistrictRegionOf(c[0]), (unsigned)c[1]);
        EXPECT_EQ(UiCtlDistrictRegionCode(c[0], 4), (unsigned)c[2]);
    }
    EXPECT_EQ(UiCtlDistrictRegionText(2), 68162u);
    EXPECT_EQ(UiCtlDistrictRegionText(5), 68164u);
}

class UiCtlDistrictTest : public GmCtlHost {
protected:
    UiCtlDistrictTest() {
        m_parent = Plain("P", Root(), {0, 0}, {900, 450});
        s_test = this;
        s_action = [](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
                const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
                if (notify.notifyId == UI_CTL_DISTRICT_NOTIFY_CHOSEN && notify.childCode == 0)
                    s_test->m_chosen.push_back(*(const UiCtlDistrictInfo*)notify.data);
            }
            if (hdr->msgId == UI_MSG_TRAVEL) s_test->m_travels.push_back(*(const UiCtlDistrictInfo*)data);
            return 0;
        };
        Inside([&] { FrameRegisterMsg(m_parent, UI_MSG_TRAVEL); });
    }
    ~UiCtlDistrictTest() override { s_test = nullptr; }

    FrameId Selector(const UiCtlDistrictInfo& current, unsigned style = 0) {
        FrameId selector = 0;
        Inside([&] {
            selector = FrameCreate(m_parent, style, 0, UiCtlDistrictProc, 0, nullptr);
            FrameSetRect(selector, {20, 300}, {300, 30});
            FrameSendMsg(selector, UI_CTL_DISTRICT_MSG_SET, (void*)&current, nullptr);
        });
        Step();
        return selector;
    }
    FrameId List(FrameId selector) {
        FrameId list = 0;
        Inside([&] { list = FrameGetChild(selector, UI_CTL_DISTRICT_CHILD_LIST); });
        return list;
    }
    std::vector<uint32_t> Entries(FrameId selector) {
        std::vector<uint32_t> words;
        Inside([&] {
            FrameId list = FrameGetChild(selector, UI_CTL_DISTRICT_CHILD_LIST);
            for (unsigned i = 0; i < CtlDropListGetCount(list); ++i)
                words.push_back(CtlDropListGetItemData(list, i));
        });
        return words;
    }
    // The user picks the entry with that word.
    void Pick(FrameId selector, uint32_t word) {
        std::vector<uint32_t> words = Entries(selector);
        auto it = std::find(words.begin(), words.end(), word);
        ASSERT_NE(it, words.end());
        FrameId list = List(selector);
        Inside([&] { FrameNotify(list, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)(it - words.begin()), nullptr); });
        Step();
    }
    static uint32_t Word(int32_t territory, int32_t language, unsigned kind, unsigned number = 0) {
        return UiCtlDistrictEncodeEntry({territory, language, kind, number});
    }
    void SetMap(int32_t mission, int32_t territory, uint32_t regionCode, int32_t district) {
        Inside([&] {
            MissionCliContext* mission_ = MissionCliContextGet();
            mission_->missionId = (uint32_t)mission;
            mission_->districtRegion = regionCode;
            mission_->district = district;
            NetGameClientSetTerritory((unsigned)territory);
        });
    }

    FrameId m_parent = 0;
    std::vector<UiCtlDistrictInfo> m_chosen, m_travels;
    static inline UiCtlDistrictTest* s_test;
};

// District 9 while the counts know 4: numbers 1 to 4 and 9, then the international district and the choose
// entry (the home territory 0 shares its group with it).
TEST_F(UiCtlDistrictTest, ListsCountedNumbersAndTheCurrent) {
    m_shell.status[{MISSION, 2}] = DISTRICT_COUNTS_FRESH;
    m_shell.counts[{MISSION, 2, 0}] = 4;
    FrameId selector = Selector({MISSION, 2, 0, 9});
    const unsigned I = UI_CTL_DISTRICT_ENTRY_INSTANCE;
    EXPECT_EQ(Entries(selector),
              (std::vector<uint32_t>{Word(2, 0, 0), Word(2, 0, I, 1), Word(2, 0, I, 2), Word(2, 0, I, 3),
                                     Word(2, 0, I, 4), Word(2, 0, I, 9), Word(-2, 0, 0), 0x07122000}));
    // The current district is the one selected.
    FrameId list = List(selector);
    Inside([&] { EXPECT_EQ(CtlDropListGetSelection(list), 5u); });
}

// A language without districts travels and reports with number 0.
TEST_F(UiCtlDistrictTest, NoDistrictsReportsAnyNumber) {
    m_shell.status[{MISSION, 2}] = DISTRICT_COUNTS_FRESH;
    m_shell.counts[{MISSION, 2, 0}] = 3;
    FrameId selector = Selector({MISSION, 2, 0, 1});
    Pick(selector, Word(2, 0, UI_CTL_DISTRICT_ENTRY_INSTANCE, 2));
    ASSERT_EQ(m_chosen.size(), 1u);
    EXPECT_EQ(m_chosen[0], (UiCtlDistrictInfo{MISSION, 2, 0, 2}));
    m_shell.counts[{MISSION, 2, 0}] = 0;
    Pick(selector, Word(2, 0, UI_CTL_DISTRICT_ENTRY_INSTANCE, 1));
    ASSERT_EQ(m_chosen.size(), 2u);
    EXPECT_EQ(m_chosen[1], (UiCtlDistrictInfo{MISSION, 2, 0, 0}));
}

// Stale counts ask again and keep the list shut and disabled until the counts of this map arrive.
TEST_F(UiCtlDistrictTest, StaleCountsQueryBeforeOpening) {
    m_shell.status[{MISSION, 2}] = DISTRICT_COUNTS_STALE;
    m_shell.counts[{MISSION, 2, 0}] = 2;
    FrameId selector = Selector({MISSION, 2, 0, 1});
    FrameId list = List(selector);
    Click(list);
    EXPECT_EQ(m_shell.queries, (std::vector<std::pair<unsigned, int>>{{MISSION, 2}}));
    Inside([&] {
        EXPECT_FALSE(CtlDropListIsOpen(list));
        EXPECT_FALSE(FrameIsEnabled(list));
    });

    m_shell.status[{MISSION, 2}] = DISTRICT_COUNTS_FRESH;
    m_shell.counts[{MISSION, 2, 0}] = 6;
    const int32_t other[2] = {MISSION + 1, 2};
    Inside([&] { FrameBroadcastMsg(UI_MSG_DISTRICT_COUNTS, other, nullptr); });
    Step();
    Inside([&] { EXPECT_FALSE(CtlDropListIsOpen(list)); });
    const int32_t counts[2] = {MISSION, 2};
    Inside([&] { FrameBroadcastMsg(UI_MSG_DISTRICT_COUNTS, counts, nullptr); });
    Step();
    Inside([&] {
        EXPECT_TRUE(CtlDropListIsOpen(list));
        EXPECT_TRUE(FrameIsEnabled(list));
    });
    EXPECT_EQ(Entries(selector).size(), 1u + 6u + 2u);
    WriteShot("UiCtlDistrictOpen");
}

// Choosing the district already current does nothing on any territory, the region code standing for the
// language; another number asks for a confirmation, then travels.
TEST_F(UiCtlDistrictTest, TravelSkipsTheCurrentDistrict) {
    const unsigned I = UI_CTL_DISTRICT_ENTRY_INSTANCE;
    for (int32_t territory = 0; territory < 7; ++territory) {
        SCOPED_TRACE(territory);
        m_shell.status[{MISSION, territory}] = DISTRICT_COUNTS_FRESH;
        m_shell.counts[{MISSION, territory, 0}] = 3;
        SetMap(MISSION, territory, UiCtlDistrictRegionCode(territory, 0), 2);
        FrameId selector = Selector({MISSION, territory, 0, 2}, UI_CTL_DISTRICT_STYLE_TRAVEL);
        Pick(selector, Word(territory, 0, I, 2));
        Inside([&] { EXPECT_FALSE(FrameGetChild(selector, UI_CTL_DISTRICT_CHILD_CONFIRM)); });
        EXPECT_TRUE(m_travels.empty());
        EXPECT_TRUE(m_chosen.empty());
        Inside([&] { FrameDestroy(selector); });
    }

    SetMap(MISSION, 1, 1, 2);
    FrameId selector = Selector({MISSION, 1, 0, 2}, UI_CTL_DISTRICT_STYLE_TRAVEL);
    Pick(selector, Word(1, 0, I, 3));
    FrameId box = 0;
    Inside([&] { box = FrameGetChild(selector, UI_CTL_DISTRICT_CHILD_CONFIRM); });
    ASSERT_TRUE(box);
    FrameId list = List(selector);
    Inside([&] { EXPECT_FALSE(FrameIsEnabled(list)); });
    Inside([&] { DlgMsgNotify(box, DLG_MSG_NOTIFY_BTN_6, nullptr); });
    Step();
    ASSERT_EQ(m_travels.size(), 1u);
    EXPECT_EQ(m_travels[0], (UiCtlDistrictInfo{MISSION, 1, 0, 3}));
    // The travel keeps the list disabled until the party's answer.
    Inside([&] { EXPECT_FALSE(FrameIsEnabled(list)); });
    const uint32_t transferring = 0;
    Inside([&] { FrameBroadcastMsg(UI_MSG_PARTY_DISTRICT_CHANGE, &transferring, nullptr); });
    Step();
    Inside([&] { EXPECT_TRUE(FrameIsEnabled(list)); });
}

// Counts past the entry's field are clamped, and a territory outside the tables loses its entry with a log line.
TEST_F(UiCtlDistrictTest, HostileCountsAndTerritories) {
    m_shell.status[{MISSION, 0}] = DISTRICT_COUNTS_FRESH;
    m_shell.counts[{MISSION, 0, 0}] = 70000;
    FrameId selector = Selector({MISSION, 0, 0, 1});
    std::vector<uint32_t> words = Entries(selector);
    ASSERT_GT(words.size(), UI_CTL_DISTRICT_NUMBER_MAX);
    EXPECT_EQ(words[UI_CTL_DISTRICT_NUMBER_MAX], Word(0, 0, UI_CTL_DISTRICT_ENTRY_INSTANCE, 4095));
    EXPECT_EQ(words[UI_CTL_DISTRICT_NUMBER_MAX + 1], Word(-2, 0, 0));

    CLogCount log(LOG_TYPE_ERROR, u"District: territory 9 has no region");
    const UiCtlDistrictInfo outside = {MISSION, 9, 0, 1};
    Send(selector, UI_CTL_DISTRICT_MSG_SET, &outside);
    Step();
    EXPECT_GE(log.Count(), 1u);
    words = Entries(selector);
    EXPECT_TRUE(std::find(words.begin(), words.end(), Word(9, 0, 0)) == words.end());
}

// From the international territory the other regions' entry is the last district visited outside it, or the
// home territory in the text language when the stored one is not allowed.
TEST_F(UiCtlDistrictTest, InternationalOffersTheLastVisited) {
    Inside([] { IGc::account.homeTerritory = 2; });
    m_shell.prefs[6] = 2;
    m_shell.prefs[5] = 3;
    FrameId selector = Selector({MISSION, -2, 0, 1});
    std::vector<uint32_t> words = Entries(selector);
    EXPECT_EQ(words[words.size() - 2], Word(2, 3, 0));
    EXPECT_EQ(words.back(), 0x07122000u);
    Inside([&] { FrameDestroy(selector); });
    m_shell.prefs[5] = 1; // not a language of territory 2
    selector = Selector({MISSION, -2, 0, 1});
    words = Entries(selector);
    EXPECT_EQ(words[words.size() - 2], Word(2, 0, 0));
    Inside([] { IGc::account.homeTerritory = 0; });
}

// The choose entry opens the selection dialog on the current district; a language picked in it shows in the
// compact list, and OK reports the dialog's district.
TEST_F(UiCtlDistrictTest, SelectionDialogChoosesALanguage) {
    m_shell.status[{MISSION, 2}] = DISTRICT_COUNTS_FRESH;
    m_shell.counts[{MISSION, 2, 0}] = 3;
    FrameId selector = Selector({MISSION, 2, 0, 1});
    Pick(selector, 0x07122000);
    FrameId dialog = 0, regions = 0, languages = 0, numbers = 0, ok = 0;
    Inside([&] {
        dialog = FrameGetChild(selector, UI_CTL_DISTRICT_CHILD_DIALOG);
        ASSERT_TRUE(dialog);
        regions = FrameGetChild(dialog, UI_CTL_DISTRICT_DIALOG_CHILD_REGIONS);
        languages = FrameGetChild(dialog, UI_CTL_DISTRICT_DIALOG_CHILD_LANGUAGES);
        numbers = FrameGetChild(dialog, UI_CTL_DISTRICT_DIALOG_CHILD_NUMBERS);
        ok = FrameGetChild(dialog, UI_CTL_DISTRICT_DIALOG_CHILD_OK);
    });
    ASSERT_TRUE(dialog);
    FrameId list = List(selector);
    auto words = [&](FrameId list) {
        std::vector<uint32_t> data;
        Inside([&] {
            for (unsigned i = 0; i < CtlDropListGetCount(list); ++i)
                data.push_back(CtlDropListGetItemData(list, i));
        });
        return data;
    };
    auto selected = [&](FrameId list) {
        uint32_t data = 0xFFFFFFFF;
        Inside([&] { data = CtlDropListGetItemData(list, CtlDropListGetSelection(list)); });
        return data;
    };
    // The home territory 0 reaches regions 0, 3 and 4 and the international one; territory 2 speaks seven
    // languages; districts 1 to 3 after "any".
    EXPECT_EQ(words(regions), (std::vector<uint32_t>{0, 4, 3, 5}));
    EXPECT_EQ(selected(regions), 4u);
    EXPECT_EQ(words(languages), (std::vector<uint32_t>{0, 2, 3, 4, 5, 9, 10}));
    EXPECT_EQ(words(numbers), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(selected(numbers), 0u);
    Inside([&] { EXPECT_FALSE(FrameIsEnabled(list)); });

    // As the list does when the user picks language 3.
    Inside([&] {
        FrameSendMsg(languages, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)2, nullptr);
        FrameNotify(languages, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)2, nullptr);
    });
    Step();
    EXPECT_EQ(words(numbers), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(selected(list), Word(2, 3, UI_CTL_DISTRICT_ENTRY_ANY));
    WriteShot("UiCtlDistrictDialog");

    Inside([&] { CtlBtnClick(ok); });
    Step();
    Inside([&] {
        EXPECT_FALSE(FrameIsValid(dialog));
        EXPECT_TRUE(FrameIsEnabled(list));
    });
    ASSERT_EQ(m_chosen.size(), 1u);
    EXPECT_EQ(m_chosen[0], (UiCtlDistrictInfo{MISSION, 2, 3, 0}));
}

} // namespace ui_ctl_district_test
