// The party search lists and window on the window probe: adverts, marks and the own party sent by the game server
// through the real connection to the party client, the window's requests read back on the wire.
#include <functional>

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/NetGameClient.h"
#include "Party/Cli/PartyCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/Agents/GmPosseRoster.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/WindowProbe.h"

namespace pt_search_test {

constexpr uint32_t ME = 5, REGION = 2, DISTRICT = 3, OWN_SEARCH = 4;

struct Advert {
    uint32_t id, mode;
    uint32_t region = REGION, members = 1, additional = 0, flags = 0, sortKey = 0;
    const char16_t* text = u"";
    const char16_t* name = u"Ana Bel";
    uint32_t primary = 1, secondary = 2, level = 20;
};

class PtSearchTest : public WindowProbe {
protected:
    PtSearchTest() {
        UsePrefs();
        Inside([&] {
            m_territory = NetGameClientGetTerritory();
            MissionCliContext* c = MissionCliContextGet();
            c->missionId = 1;
            c->mapKind = MISSION_MAP_OUTPOST;
            c->playerId = ME;
            c->district = DISTRICT;
            c->districtRegion = REGION;
            GmContextCreate();
        });
    }
    ~PtSearchTest() override {
        Inside([&] {
            FrameDestroyChildren(m_owner);
            GmContextDestroy();
            NetGameClientSetTerritory(m_territory);
        });
    }
    static PeerStep Send(uint32_t id, std::initializer_list<uint32_t> words) { return PeerSend(id, PeerWords(words)); }
    // An advert as message 476 carries it: id, district, region, members, additional, mode, flags, description,
    // leader, professions, level, sort key.
    static PeerStep Ad(const Advert& a) {
        std::vector<PeerValue> values = PeerWords({a.id, DISTRICT, a.region, a.members, a.additional, a.mode, a.flags});
        values.push_back(PeerText(a.text));
        values.push_back(PeerText(a.name));
        for (uint32_t word : {a.primary, a.secondary, a.level, a.sortKey})
            values.push_back(PeerWord(word));
        return PeerSend(476, values);
    }
    FrameId Page() {
        FrameId page = Open(PtSearchPartyListProc, 0, {10, 10}, {600, 400});
        Step();
        return page;
    }
    FrameId Category(FrameId page, uint32_t mode) {
        FrameId category = 0;
        Inside([&] {
            FrameId list = CtlViewGetContent(FrameGetChild(page, PT_SEARCH_LIST_CHILD_VIEW));
            category = CtlFrameListGetItemFrameId(list, mode);
        });
        return category;
    }
    FrameId List(FrameId page, uint32_t mode) { return Child(Category(page, mode), PT_SEARCH_CATEGORY_CHILD_LIST).id; }
    // The ids a category lists in order, hidden ones in brackets.
    std::string Entries(FrameId page, uint32_t mode) {
        std::string out;
        Inside([&] {
            FrameId list = FrameGetChild(Category(page, mode), PT_SEARCH_CATEGORY_CHILD_LIST), item = 0;
            unsigned code = 0;
            for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
                 CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code)) {
                bool shown = CtlFrameListIsItemShown(list, code);
                out += (out.empty() ? "" : " ") + std::string(shown ? "" : "[") + std::to_string(code) +
                       (shown ? "" : "]");
            }
        });
        return out;
    }
    bool Shown(FrameId frame) {
        bool shown = false;
        Inside([&] { shown = FrameIsShown(frame); });
        return shown;
    }
    // The name the category's header was given last, after a re-filter that sets it again.
    std::string Header(FrameId page, uint32_t mode) {
        FrameId header = Child(Category(page, mode), PT_SEARCH_CATEGORY_CHILD_HEADER).id;
        s_header.clear();
        Inside([&] {
            FrameAddClass(header, HeaderNameProc, 0);
            FrameSendMsg(page, PT_SEARCH_LIST_MSG_FILTER, nullptr, nullptr);
        });
        return s_header;
    }
    FrameId Entry(FrameId page, uint32_t mode, uint32_t id) {
        FrameId entry = 0;
        Inside([&] { entry = CtlFrameListGetItemFrameId(List(page, mode), id); });
        return entry;
    }
    std::string EntryText(FrameId entry, unsigned code) {
        return CodedText(Child(entry, code).id, CTL_TEXT_MSG_GET_CODED);
    }
    uint32_t Colour(FrameId entry, unsigned code) {
        uint32_t color = 0;
        Inside([&] { FrameSendMsg(FrameGetChild(entry, code), CTL_TEXT_MSG_GET_COLOR, nullptr, &color); });
        return color;
    }
    std::string Text(std::function<const CodedString*()> encode) {
        std::string tree;
        Inside([&] { tree = CodedTree(encode()); });
        return tree;
    }
    uint32_t Selection(FrameId page) {
        uint32_t id = 0;
        Inside([&] { FrameSendMsg(page, PT_SEARCH_LIST_MSG_GET_SELECTION, nullptr, &id); });
        return id;
    }

    static unsigned HeaderNameProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == UI_CTL_GROUP_HEADER_MSG_SET_NAME) s_header = CodedTree((const CodedString*)data);
        return FrameDefProc(hdr, data, result);
    }
    static inline std::string s_header;

    unsigned m_territory = 0;
    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// The record's fields reach the entry's texts; the categories sort by the server's key; the own entry is grey and
// the selection starts on the first shown entry in mode order.
TEST_F(PtSearchTest, EntriesAndCategories) {
    Advert own = {OWN_SEARCH, 0};
    own.name = u"Me Myself";
    Advert late = {6, 0, REGION, 3, 0, 0, 9, u"late", u"Cid Dee", 4, 5, 18};
    Advert early = {7, 0, REGION, 2, 1, 1, 2, u"early"};
    Advert other = {8, 2};
    ASSERT_TRUE(m_world.Start({{{Send(477, {OWN_SEARCH}), Ad(own), Ad(late), Ad(early), Ad(other)}, {}}}))
        << m_world.Error();
    FrameId page = Page();
    EXPECT_EQ(Entries(page, 0), "4 7 6");
    EXPECT_EQ(Entries(page, 2), "8");
    for (uint32_t mode : {1u, 3u, 4u})
        EXPECT_FALSE(Shown(Category(page, mode))) << mode;
    EXPECT_EQ(Selection(page), OWN_SEARCH);

    FrameId entry = Entry(page, 0, 6);
    EXPECT_EQ(EntryText(entry, PT_SEARCH_ENTRY_CHILD_NAME),
              Text([] { return TextEncode(1222, 10u, GmProfessionPairText(4, 5, 18), 8u, u"Cid Dee", 0u); }));
    EXPECT_EQ(EntryText(entry, PT_SEARCH_ENTRY_CHILD_DESCRIPTION),
              Text([] { return TextEncode(8, 10u, TextEncode(57736, 7u, u"late", 0u), 0u); }));
    EXPECT_EQ(Colour(entry, PT_SEARCH_ENTRY_CHILD_NAME), 0xFFF0F0F0u);
    EXPECT_EQ(Colour(Entry(page, 0, OWN_SEARCH), PT_SEARCH_ENTRY_CHILD_NAME), 0xFFB4B4B4u);
    FrameId list = List(page, 0);
    Inside([&] { CtlFrameListClearSelection(list); });
    EXPECT_EQ(Colour(Entry(page, 0, OWN_SEARCH), PT_SEARCH_ENTRY_CHILD_NAME), 0xFFA0A0A0u);
    EXPECT_EQ(Selection(page), 0u);
    // The mode flag shows the description even when empty; additional members pick the list form's size text.
    EXPECT_EQ(EntryText(Entry(page, 0, 7), PT_SEARCH_ENTRY_CHILD_SIZE),
              Text([] { return TextEncode(57788, 1u, 2u, 2u, 8u, 3u, 1u, 0u); }));
    EXPECT_EQ(Header(page, 0), Text([] { return TextEncode(57884, 10u, TextEncodeId(57782), 2u, 3u, 0u); }));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Each entry installs its tooltip, the same class in its tooltip form: the tooltip's size, location and description
// texts, and the mark text by the requests' direction, hidden while there is none.
TEST_F(PtSearchTest, EntryTooltip) {
    Advert six = {6, 0, REGION, 2, 1, 0, 1, u"come"};
    ASSERT_TRUE(
        m_world.Start({{{Send(477, {OWN_SEARCH}), Ad({OWN_SEARCH, 0}), Ad(six), Ad({7, 0})}, {}},
                       {{Send(474, {OWN_SEARCH, 6}), Send(474, {6, OWN_SEARCH}), Send(474, {7, OWN_SEARCH})}, {}}}))
        << m_world.Error();
    FrameId page = Page();
    auto tip = [&](uint32_t id) {
        MoveTo(page, {1, 1});
        FrameId entry = Entry(page, 0, id);
        ChildState state = Child(Child(Category(page, 0), PT_SEARCH_CATEGORY_CHILD_LIST).id, id);
        MoveTo(entry, {state.size.x / 2, state.size.y / 2});
        return Child(0, FRAME_TIP_CHILD_CODE).id;
    };
    FrameId shown = tip(6);
    ASSERT_TRUE(shown);
    EXPECT_EQ(EntryText(shown, PT_SEARCH_ENTRY_CHILD_SIZE),
              Text([] { return TextEncode(57778, 10u, TextEncode(57787, 1u, 2u, 2u, 8u, 3u, 1u, 0u), 0u); }));
    EXPECT_EQ(EntryText(shown, PT_SEARCH_ENTRY_CHILD_LOCATION), Text([] {
                  const CodedString* near =
                      TextEncode(52270, 10u, TextEncodeId(MissionCliGetRegionName(REGION)), 2u, DISTRICT, 0u);
                  return TextEncode(57776, 10u, near, 0u);
              }));
    EXPECT_EQ(EntryText(shown, PT_SEARCH_ENTRY_CHILD_DESCRIPTION),
              Text([] { return TextEncode(8, 10u, TextEncode(57775, 7u, u"come", 0u), 0u); }));
    EXPECT_FALSE(Child(shown, PT_SEARCH_ENTRY_CHILD_MARK).shown);

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    struct Case {
        uint32_t id;
        TextStringId mark;
    };
    for (Case c : {Case{6, 57772}, Case{7, 57770}}) {
        shown = tip(c.id);
        EXPECT_TRUE(Child(shown, PT_SEARCH_ENTRY_CHILD_MARK).shown) << c.id;
        EXPECT_EQ(EntryText(shown, PT_SEARCH_ENTRY_CHILD_MARK),
                  Text([&] { return TextEncode(c.mark, 8u, u"Ana Bel", 0u); }))
            << c.id;
    }
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A header's collapse is stored in the mode's preference; an entry whose mode changes moves, and the category it
// left hides with its last entry.
TEST_F(PtSearchTest, CollapseAndModeChange) {
    ASSERT_TRUE(m_world.Start({{{Send(477, {OWN_SEARCH}), Ad({OWN_SEARCH, 4}), Ad({6, 0}), Ad({7, 3})}, {}},
                               {{Send(480, {OWN_SEARCH, 1, 0})}, {}}}))
        << m_world.Error();
    FrameId page = Page();
    struct Case {
        uint32_t mode;
        unsigned pref;
    };
    for (Case c : {Case{4, 38}, Case{0, 39}, Case{3, 42}}) {
        FrameId header = Child(Category(page, c.mode), PT_SEARCH_CATEGORY_CHILD_HEADER).id;
        Inside([&] { FrameNotify(header, UI_CTL_GROUP_HEADER_NOTIFY_OPEN, nullptr, nullptr); });
        Step();
        Inside([&] { EXPECT_EQ(PrefGetFlag(c.pref), 1u) << c.mode; });
        EXPECT_FALSE(Child(Category(page, c.mode), PT_SEARCH_CATEGORY_CHILD_LIST).shown) << c.mode;
    }
    // A page opened afterwards starts collapsed.
    FrameId again = Page();
    EXPECT_FALSE(Child(Category(again, 0), PT_SEARCH_CATEGORY_CHILD_LIST).shown);

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Entries(page, 1), "4");
    EXPECT_EQ(Entries(page, 4), "");
    EXPECT_FALSE(Shown(Category(page, 4)));
    EXPECT_TRUE(Shown(Category(page, 1)));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// In the language territory other regions' entries are hidden until a request links them with the own party or the
// player asks for all regions; the header then counts shown of held.
TEST_F(PtSearchTest, RegionFilter) {
    Inside([] { NetGameClientSetTerritory(2); });
    std::vector<PeerStep> ads = {Send(477, {OWN_SEARCH}), Ad({OWN_SEARCH, 1})};
    for (uint32_t id = 6; id <= 10; ++id) {
        Advert ad = {id, 0, id < 8 ? REGION : REGION + 1};
        ad.sortKey = id;
        ads.push_back(Ad(ad));
    }
    ASSERT_TRUE(m_world.Start({{ads, {}}, {{Send(474, {OWN_SEARCH, 8})}, {}}})) << m_world.Error();
    FrameId page = Page();
    EXPECT_EQ(Entries(page, 0), "6 7 [8] [9] [10]");
    EXPECT_EQ(Header(page, 0), Text([] { return TextEncode(57885, 10u, TextEncodeId(57782), 2u, 2u, 3u, 5u, 0u); }));
    // The own party's request to 8 sorts it first and shows it.
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Entries(page, 0), "8 6 7 [9] [10]");
    Inside([&] {
        PrefSetFlag(PREF_FLAG_PARTY_SEARCH_ALL_REGIONS, 1);
        FrameSendMsg(page, PT_SEARCH_LIST_MSG_FILTER, nullptr, nullptr);
    });
    EXPECT_EQ(Entries(page, 0), "8 6 7 9 10");
    EXPECT_EQ(Header(page, 0), Text([] { return TextEncode(57884, 10u, TextEncodeId(57782), 2u, 5u, 0u); }));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A mode the window does not know is logged and left out, on the first fill and as it arrives.
TEST_F(PtSearchTest, UnknownModeSkipped) {
    ASSERT_TRUE(m_world.Start({{{Ad({6, 5})}, {}}, {{Ad({7, 9}), Send(480, {6, 7, 0})}, {}}})) << m_world.Error();
    FrameId page = Page();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    for (uint32_t mode = 0; mode < PT_SEARCH_MODES; ++mode)
        EXPECT_EQ(Entries(page, mode), "") << mode;
    EXPECT_EQ(ErrorLines({u"Party: message"}).size(), 3u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

class PtSearchWindowTest : public PtSearchTest {
protected:
    // The own party formed with five players, advertised, with a request sent to 7.
    static std::vector<PeerStep> FormedAndAdvertised(std::vector<PeerStep> more) {
        std::vector<PeerStep> steps = {Send(465, {9})};
        for (uint32_t player : {ME, 11u, 12u, 13u, 14u})
            steps.push_back(Send(458, {9, player, 1}));
        for (PeerStep step : {Send(466, {9}), Send(433, {9, 1}), Send(477, {OWN_SEARCH})})
            steps.push_back(step);
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    }
    FrameId Window() {
        FrameId window = Open(PartySearchProc, 0, {10, 10}, {640, 480});
        Step();
        return window;
    }
    void Select(FrameId window, uint32_t mode, uint32_t id) {
        FrameId page = 0;
        Inside(
            [&] { page = CtlPageGetPageFrame(FrameGetChild(window, PT_SEARCH_CHILD_PAGES), PT_SEARCH_LIST_PARTIES); });
        FrameId list = List(page, mode);
        Inside([&] { CtlFrameListSelectItem(list, id); });
        Step();
    }
    // Buttons 0 to 9 as "code" when shown, "code-" when shown but disabled.
    std::string Buttons(FrameId window) {
        std::string out;
        for (unsigned code = 0; code <= 9; ++code) {
            ChildState button = Child(window, code);
            if (code == 4 || !button.shown) continue;
            out += (out.empty() ? "" : " ") + std::to_string(code) + (button.enabled ? "" : "-");
        }
        return out;
    }
};

// A request sent only shows its cancel; a party that would overflow the maximum cannot be joined; the own entry
// offers the whisper only, disabled while formed. Enter in the description advertises it (170) and joining an
// entry that fits asks it (172).
TEST_F(PtSearchWindowTest, ButtonsFollowTheSelection) {
    Advert big = {6, 0};
    big.members = 4;
    Advert requested = {7, 0};
    Advert open = {8, 2};
    std::vector<PeerStep> steps =
        FormedAndAdvertised({Ad({OWN_SEARCH, 1}), Ad(big), Ad(requested), Ad(open), Send(474, {OWN_SEARCH, 7})});
    ASSERT_TRUE(m_world.Start({{steps, {170, 172}}})) << m_world.Error();
    // A stored page past the last is taken as the henchmen page; without henchmen the parties page opens.
    Inside([] { GmContextGet()->partySearchTab = 7; });
    FrameId window = Window();
    Inside([&] {
        EXPECT_EQ(CtlPageGetCurrent(FrameGetChild(window, PT_SEARCH_CHILD_PAGES)), (int)PT_SEARCH_LIST_PARTIES);
        EXPECT_EQ(GmContextGet()->partySearchTab, PT_SEARCH_LIST_PARTIES);
    });
    EXPECT_EQ(Buttons(window), "7 8 9");
    Select(window, 0, 6);
    EXPECT_EQ(Buttons(window), "5- 8 9");
    Select(window, 1, OWN_SEARCH);
    EXPECT_EQ(Buttons(window), "8-");
    EXPECT_TRUE(Child(window, PT_SEARCH_CHILD_ADVERTISE).shown);

    FrameId description = Child(window, PT_SEARCH_CHILD_DESCRIPTION).id;
    Inside([&] {
        CtlEditSetText(FrameGetChild(description, PT_SEARCH_DESCRIPTION_CHILD_EDIT), u"hello");
        FrameNotify(description, PT_SEARCH_DESCRIPTION_NOTIFY_ENTER, nullptr, nullptr);
    });
    Step();
    Select(window, 2, 8);
    EXPECT_EQ(Buttons(window), "5 8 9");
    Click(window, 5);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(1), PeerText(u"hello"), PeerWord(0)}));
    EXPECT_EQ(sent[1].fields, PeerWords({8}));
}

// Before the own party is formed its entry offers the whisper, enabled, the title names the advert, and the
// advertising row stays hidden.
TEST_F(PtSearchWindowTest, OwnEntryBeforeForming) {
    Advert own = {OWN_SEARCH, 1, REGION, 1, 0, 0, 0, u"hello", u"Ana"};
    ASSERT_TRUE(m_world.Start({{{Send(477, {OWN_SEARCH}), Ad(own)}, {}}})) << m_world.Error();
    FrameId window = Window();
    EXPECT_EQ(Buttons(window), "8");
    EXPECT_FALSE(Child(window, PT_SEARCH_CHILD_ADVERTISE).shown);
    EXPECT_FALSE(Child(window, PT_SEARCH_CHILD_DESCRIPTION).shown);
    EXPECT_EQ(CodedText(Child(window, PT_SEARCH_CHILD_TITLE).id, CTL_TEXT_MSG_GET_CODED),
              Text([] { return TextEncode(57317, 7u, u"Ana", 8u, u"hello", 0u); }));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The heroes page lists the pool by primary profession, marks the heroes in the party, and offers dismissing a hero
// in the party (31) and adding one that is not (30).
TEST_F(PtSearchWindowTest, HeroesPage) {
    auto pool = [](uint32_t hero, uint32_t primary) {
        return PeerSend(114, PeerWords({hero, 20, primary, 1, 0, 0, 0, 0}));
    };
    std::vector<PeerStep> steps =
        FormedAndAdvertised({pool(3, 2), pool(5, 1), PeerSend(113, PeerWords({3, 50, 0, 0}))});
    ASSERT_TRUE(m_world.Start({{steps, {31, 30}}})) << m_world.Error();
    Inside([] { GmContextGet()->partySearchTab = PT_SEARCH_LIST_HEROES; });
    FrameId window = Window();
    FrameId list = 0;
    Inside([&] {
        FrameId page = CtlPageGetPageFrame(FrameGetChild(window, PT_SEARCH_CHILD_PAGES), PT_SEARCH_LIST_HEROES);
        list = CtlViewGetContent(FrameGetChild(page, 0));
    });
    std::vector<unsigned> codes;
    Inside([&] {
        FrameId item = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
             CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code))
            codes.push_back(code);
    });
    EXPECT_EQ(codes, (std::vector<unsigned>{5, 3}));
    FrameId inParty = 0, outside = 0;
    Inside([&] {
        inParty = CtlFrameListGetItemFrameId(list, 3);
        outside = CtlFrameListGetItemFrameId(list, 5);
    });
    EXPECT_TRUE(Child(inParty, PT_SEARCH_ROW_CHILD_IN_PARTY).shown);
    EXPECT_FALSE(Child(outside, PT_SEARCH_ROW_CHILD_IN_PARTY).shown);
    EXPECT_EQ(Colour(inParty, PT_SEARCH_ROW_CHILD_NAME), 0xFFA0A0A0u);

    Inside([&] { CtlFrameListSelectItem(list, 3); });
    Step();
    EXPECT_EQ(Buttons(window), "1- 6");
    Click(window, 6);
    Inside([&] { CtlFrameListSelectItem(list, 5); });
    Step();
    EXPECT_EQ(Buttons(window), "1 6-");
    Click(window, 1);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({3}));
    EXPECT_EQ(sent[1].fields, PeerWords({5}));
}

} // namespace pt_search_test
