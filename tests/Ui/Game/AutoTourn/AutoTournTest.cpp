// The automated tournament window on the window probe, its tournaments and parties sent by the game server through
// the real connection to the mission client: the list's order and marks, the detail's texts, the party list's pairs,
// and the window's instances, modes and polls.
#include "Ui/Game/AutoTourn/AutoTourn.h"

#include <cstdlib>
#include <ctime>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/WindowProbe.h"

namespace auto_tourn_test {

constexpr unsigned MSG_TOURNAMENT = 368, MSG_REMOVE = 369, MSG_REGISTER = 372, MSG_PARTY = 375, MSG_GROUP = 376;
constexpr unsigned MSG_REQUEST = 150;
constexpr TextStringId TEXT_NAME = 500, TEXT_FORMAT = 900;
// 23:30 UTC on 28 February 2001, in seconds since the start of 2001.
constexpr uint32_t FEB_28_2330 = 58 * 86400 + 23 * 3600 + 1800;

// What a tournament message carries, by the roles the window reads.
struct Tourn {
    uint32_t id, type = 0, start = 1000, period = 2, instances = 3, round = 1, rounds = 3;
    uint32_t format = TEXT_FORMAT, end = FEB_28_2330, extra = 0, ticketType = 1;
};
PeerStep Tournament(const Tourn& t) {
    // index, type, name, format, server now, start, end, next, kind, -, rounds, -, round, -, instances, the party
    // numbers 8 and 16, -, extra, ticket type, ticket count, -, period.
    return PeerSend(
        MSG_TOURNAMENT,
        PeerWords({t.id,    t.type, TEXT_NAME,   t.format, 0,  t.start, t.end,   3000,         0, 0, t.rounds, 0,
                   t.round, 0,      t.instances, 8,        16, 0,       t.extra, t.ticketType, 2, 0, t.period}));
}
// The player's party takes part in an instance.
PeerStep Register(uint32_t id, uint32_t instance) {
    return PeerSend(MSG_REGISTER, {PeerWord(id), PeerWord(instance), PeerWord(1), PeerText(u"me")});
}
// A party of an instance: opponent index (0xffff none), match status, in play, the first score part of set B.
struct Party {
    uint32_t opponent = 0xffff, status = 0, inPlay = 1, scoreB = 0;
};
PeerStep PartyMsg(unsigned index, const Party& p) {
    std::u16string name = u"P" + std::u16string(1, (char16_t)(u'0' + index));
    std::vector<PeerValue> values = {PeerWord(0), PeerText(name), PeerText(u"")};
    // Values 4 to 20: opponent, counters A, score A (second, first), counters B, score B (second, first), seed, in
    // play, -, status.
    for (uint32_t word :
         {p.opponent, 1u, 2u, 3u, 4u, 9u, 10u, 5u, 6u, 7u, 8u, 11u, p.scoreB, 0u, p.inPlay, 0u, p.status})
        values.push_back(PeerWord(word));
    return PeerSend(MSG_PARTY, values);
}
std::vector<PeerStep> Instance(uint32_t id, uint32_t instance, const std::vector<Party>& parties) {
    std::vector<PeerStep> steps;
    for (unsigned i = 0; i < parties.size(); ++i)
        steps.push_back(PartyMsg(i, parties[i]));
    steps.push_back(PeerSend(MSG_GROUP, PeerWords({id, instance, 1})));
    return steps;
}

// The coded texts of the entries a drop list is given.
std::vector<std::string> s_entries;
unsigned EntryRecorder(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == CTL_DROPLIST_MSG_ADD) s_entries.push_back(CodedTree(*(const CodedString* const*)data));
    return FrameDefProc(hdr, data, result);
}

class AutoTournTest : public WindowProbe {
protected:
    AutoTournTest() {
        UsePrefs();
        Inside([] { AtnContextCreate(); });
    }
    ~AutoTournTest() override {
        Inside([] { AtnContextDestroy(); });
    }

    // The list's rows in their order, by child code.
    std::vector<unsigned> Rows(FrameId list) {
        std::vector<unsigned> codes;
        Inside([&] {
            FrameId item = 0;
            unsigned code = 0;
            CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
            while (item) {
                codes.push_back(code);
                CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code);
            }
        });
        return codes;
    }
    FrameId Content(FrameId view) {
        FrameId content = 0;
        Inside([&] { content = CtlViewGetContent(view); });
        return content;
    }
    void Send(FrameId frame, unsigned msgId, uintptr_t word = 0) {
        Inside([&] { FrameSendMsg(frame, msgId, (void*)word, nullptr); });
        Step();
    }
    void NotifyFrom(FrameId child, unsigned notifyId, uintptr_t word) {
        Inside([&] { FrameNotify(child, notifyId, (void*)word, nullptr); });
        Step();
    }
    static std::vector<PeerMsg> Requests(const std::vector<PeerMsg>& sent) {
        std::vector<PeerMsg> requests;
        for (const PeerMsg& msg : sent)
            if (msg.id == MSG_REQUEST) requests.push_back(msg);
        return requests;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Rows follow the start time, equal starts the smaller id first; the first row is selected as the list fills and
// enables the view button; the player's tournament is marked; a tournament the server removes loses its row at the
// next rebuild while the selection stays. A tournament index of 65,536 or more is refused with a log line. The mouse
// may pass over the rows.
TEST_F(AutoTournTest, ListOrderMarksAndRebuild) {
    ASSERT_TRUE(m_world.Start({{{Tournament({5, 0, 1000}), Tournament({3, 0, 1000}), Tournament({4, 0, 500}),
                                 Tournament({6, 0, 2000}), Tournament({65536, 0, 100}), Register(3, 1)},
                                {}},
                               {{PeerSend(MSG_REMOVE, PeerWords({6}))}, {}}}))
        << m_world.Error();
    NoteWords(ATN_NOTIFY_OPEN, NOTE_WORD);
    FrameId pane = Open(AtnTournamentListPaneProc, 0, {100, 20}, {500, 460});
    EXPECT_FALSE(Child(pane, ATN_PANE_CHILD_VIEW).enabled);
    Send(pane, ATN_LIST_MSG_REBUILD);
    Send(pane, ATN_LIST_MSG_MARKS);
    FrameId control = Child(pane, ATN_PANE_CHILD_LIST).id;
    FrameId list = Content(Child(control, ATN_LIST_CHILD_VIEW).id);
    EXPECT_EQ(Rows(list), (std::vector<unsigned>{4, 3, 5, 6}));
    EXPECT_EQ(ErrorLines({u"Mission:"}),
              (std::vector<std::u16string>{u"Mission: message 368: tournament 65536 refused"}));
    EXPECT_TRUE(Child(pane, ATN_PANE_CHILD_VIEW).enabled);
    for (unsigned id : {4u, 3u, 5u, 6u}) {
        FrameId row = 0;
        Inside([&] { row = CtlFrameListGetItemFrameId(list, id); });
        EXPECT_EQ(Child(row, ATN_ENTRY_CHILD_MARK).id != 0, id == 3) << id;
        // The mouse passes over the row and off it.
        MoveTo(row, {10, 5});
        MoveTo(m_owner, {2, 2});
    }
    FrameId title = Child(Child(control, ATN_LIST_CHILD_DETAIL).id, ATN_DETAIL_CHILD_TITLE).id;
    EXPECT_EQ(CodedText(title, CTL_TEXT_MSG_GET_CODED).rfind("61756(10:[500],11:[", 0), 0u);

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Send(pane, ATN_LIST_MSG_REBUILD);
    EXPECT_EQ(Rows(list), (std::vector<unsigned>{4, 3, 5}));
    unsigned selected = 0;
    Inside([&] { CtlFrameListGetSelection(list, &selected); });
    EXPECT_EQ(selected, 4u);
    Notes();
    Click(pane, ATN_PANE_CHILD_VIEW);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"0 8 4"}));
    EXPECT_TRUE(Requests(m_world.Finish()).empty()) << m_world.Error();
}

// The detail's texts by type and period; the map rotation follows the month of the end in UTC, also where the
// local time is already March. A type or period the client does not know shows no type text and no schedule, and
// a ticket past the table no ticket, logged once.
TEST_F(AutoTournTest, DetailTexts) {
    const char* zone = std::getenv("TZ");
    std::string saved = zone ? zone : "";
    setenv("TZ", "JST-9", 1);
    tzset();
    ASSERT_TRUE(m_world.Start({{{Tournament({1, 1, 1000, 5}), Tournament({2, 0, 1000, 3, 3, 1, 3, 100298, 0, 7}),
                                 Tournament({3, 2, 1000, 6, 3, 1, 3, TEXT_FORMAT, 0, 0, 40})},
                                {}}}))
        << m_world.Error();
    FrameId detail = Open(AtnTournamentDetailProc, 0, {100, 20}, {500, 400});
    struct Case {
        uint32_t id;
        const char* description; // nullptr: hidden
        const char* type;
        const char* schedule;
        const char* extra;
    };
    const Case cases[] = {
        {1, "900(10:[39738],11:[88057(10:[22084],11:[22072],12:[22078])],12:[10696])", "61748(1:8,2:16)",
         "62465(10:[59879])", nullptr},
        {2, nullptr, "59856(1:8,2:16)", "62465(10:[73510(10:[73504(1:3,2:1)])])", "63452(1:7)"},
        {3, nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Send(detail, ATN_DETAIL_MSG_SET, c.id);
        Send(detail, ATN_DETAIL_MSG_REFRESH);
        auto text = [&](unsigned code, const char* expected) {
            ChildState child = Child(detail, code);
            EXPECT_EQ(child.shown, expected != nullptr) << code;
            if (expected) {
                EXPECT_EQ(CodedText(child.id, CTL_TEXTML_MSG_GET_CODED), expected) << code;
            }
        };
        if (c.id != 3) text(ATN_DETAIL_CHILD_DESCRIPTION, c.description);
        text(ATN_DETAIL_CHILD_TYPE, c.type);
        text(ATN_DETAIL_CHILD_SCHEDULE, c.schedule);
        text(ATN_DETAIL_CHILD_EXTRA, c.extra);
    }
    EXPECT_FALSE(Child(detail, ATN_DETAIL_CHILD_TICKET).shown);
    Send(detail, ATN_DETAIL_MSG_REFRESH);
    EXPECT_EQ(
        ErrorLines({u"AtnTournamentDetailProc"}),
        (std::vector<std::u16string>{u"AtnTournamentDetailProc: tournament 3: type 2, period 6, ticket 40 not shown"}));
    if (zone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_TRUE(Requests(m_world.Finish()).empty()) << m_world.Error();
}

class PartyListTest : public AutoTournTest {
protected:
    // The rows of a category: the party name's digit and the padding that marks the slot (left, bottom, top).
    struct Row {
        char party;
        float left, bottom, top;
        bool operator==(const Row& other) const {
            return party == other.party && left == other.left && bottom == other.bottom && top == other.top;
        }
    };
    std::vector<Row> CategoryRows(FrameId parties, unsigned category) {
        FrameId list = Content(Child(parties, ATN_PARTIES_CHILD_VIEW).id);
        FrameId item = 0;
        Inside([&] { item = CtlFrameListGetItemFrameId(list, category); });
        std::vector<Row> rows;
        if (!item) return rows;
        FrameId rowList = Child(item, ATN_CATEGORY_CHILD_ROWS).id;
        for (unsigned code : Rows(rowList)) {
            FrameId row = 0;
            MathRect padding = {};
            Inside([&] {
                row = CtlFrameListGetItemFrameId(rowList, code);
                padding = FrameGetPadding(row);
            });
            std::string name = CodedText(Child(row, ATN_ROW_CHILD_NAME).id, CTL_TEXT_MSG_GET_CODED);
            size_t at = name.find("'P");
            rows.push_back({at == std::string::npos ? '?' : name[at + 2], padding.x0, padding.y0, padding.y1});
        }
        return rows;
    }
    static constexpr Row Pair0(char p) { return {p, 11, 0, 4}; }
    static constexpr Row Pair1(char p) { return {p, 11, 4, 0}; }
    static constexpr Row Alone(char p) { return {p, 0, 0, 0}; }
};

// Pairs of parties naming each other come first, shaded in turn (slots 0 and 1, 2 and 3, then 0 and 1 again); a
// party whose opponent names another, a pair both at status 5 and an opponent index past the parties follow all
// pairs; a party out of play is left out of category 1. Flat mode lists every party in order. The first score part
// shows as the server's number at any size. A category the player closed stays closed. The column titles' tips stand
// above them from their left edges.
TEST_F(PartyListTest, GroupedAndFlat) {
    std::vector<Party> parties = {{1, 0, 1, 1234}, {0, 0, 1, 7}, {3},  {2},           {5}, {4}, {0},
                                  {8, 5},          {7, 5},       {50}, {0xffff, 0, 0}};
    std::vector<PeerStep> server = {Tournament({7, 0, 1000, 2, 3, 0, 3}), Tournament({8, 0, 1000, 1})};
    for (const PeerStep& step : Instance(7, 1, parties))
        server.push_back(step);
    ASSERT_TRUE(m_world.Start({{server, {}}})) << m_world.Error();
    FrameId list = Open(AtnPartyListProc, 0, {100, 20}, {600, 460});
    const uint32_t ids[2] = {7, 1};
    Send(list, ATN_PARTIES_MSG_SET, (uintptr_t)ids);
    Send(list, ATN_PARTIES_MSG_MODE, ATN_MODE_GROUPED);
    Send(list, ATN_PARTIES_MSG_REBUILD);
    EXPECT_EQ(CategoryRows(list, 1), (std::vector<Row>{Pair0('0'), Pair1('1'), Pair0('2'), Pair1('3'), Pair0('4'),
                                                       Pair1('5'), Alone('6'), Alone('7'), Alone('8'), Alone('9')}));
    FrameId view = Child(list, ATN_PARTIES_CHILD_VIEW).id;
    FrameId firstRow = 0;
    Inside([&] {
        FrameId category = CtlFrameListGetItemFrameId(CtlViewGetContent(view), 1);
        firstRow = CtlFrameListGetItemFrameId(FrameGetChild(category, ATN_CATEGORY_CHILD_ROWS), 0);
    });
    EXPECT_EQ(CodedText(Child(firstRow, ATN_ROW_CHILD_SCORE).id, CTL_TEXT_MSG_GET_CODED), "59855(1:11,7:'1234')");
    EXPECT_TRUE(Child(view, CTL_VIEW_CHILD_HEADER).shown);
    // A column title's tip stands above it from its left edge (its lower-left corner on the title's upper-left).
    for (unsigned code : {1u, (unsigned)ATN_HEADER_CHILD_NAME, 5u}) {
        ChildState title = Child(Child(view, CTL_VIEW_CHILD_HEADER).id, code);
        EXPECT_EQ(Tip(title.id), TextOf(code == 1 ? 61752 : code == 5 ? 61755 : 61750));
        Vec2 tipAt = Child(0, FRAME_TIP_CHILD_CODE).position, titleAt = {};
        Inside([&] { titleAt = FrameMapPoint(title.id, {0, title.size.y}, 0); });
        EXPECT_EQ(tipAt.x, titleAt.x) << code;
        EXPECT_EQ(tipAt.y, titleAt.y) << code;
    }

    Send(list, ATN_PARTIES_MSG_MODE, ATN_MODE_FLAT);
    Send(list, ATN_PARTIES_MSG_REBUILD);
    std::vector<Row> flat;
    for (char p = '0'; p <= '9'; ++p)
        flat.push_back(Alone(p));
    EXPECT_EQ(CategoryRows(list, 1), flat);
    Inside([&] {
        FrameId category = CtlFrameListGetItemFrameId(CtlViewGetContent(view), 1);
        firstRow = CtlFrameListGetItemFrameId(FrameGetChild(category, ATN_CATEGORY_CHILD_ROWS), 1);
    });
    EXPECT_EQ(CodedText(Child(firstRow, ATN_ROW_CHILD_SCORE).id, CTL_TEXT_MSG_GET_CODED), "59855(1:11,7:'007')");

    // Closing category 1 stores its collapse flag, and a later list keeps it closed.
    auto category1 = [&] {
        FrameId category = 0;
        Inside([&] { category = CtlFrameListGetItemFrameId(CtlViewGetContent(view), 1); });
        return category;
    };
    NotifyFrom(Child(category1(), ATN_CATEGORY_CHILD_HEADER).id, UI_CTL_GROUP_HEADER_NOTIFY_OPEN, 0);
    uint32_t collapsed = 0;
    Inside([&] { collapsed = PrefGetFlag(PREF_FLAG_AUTO_TOURN_COLLAPSE_1); });
    EXPECT_EQ(collapsed, 1u);
    Send(list, ATN_PARTIES_MSG_REBUILD);
    EXPECT_FALSE(Child(category1(), ATN_CATEGORY_CHILD_ROWS).shown);

    // No parties: 61759 once the tournament started, 61758 before.
    for (uint32_t id : {7u, 8u}) {
        const uint32_t empty[2] = {id, 2};
        Send(list, ATN_PARTIES_MSG_SET, (uintptr_t)empty);
        Send(list, ATN_PARTIES_MSG_REBUILD);
        EXPECT_FALSE(Child(list, ATN_PARTIES_CHILD_VIEW).shown);
        ChildState text = Child(list, ATN_PARTIES_CHILD_EMPTY);
        EXPECT_TRUE(text.shown);
        EXPECT_EQ(CodedText(Content(text.id), CTL_TEXT_MSG_GET_CODED), id == 7 ? "61759" : "61758");
    }
    EXPECT_TRUE(Requests(m_world.Finish()).empty()) << m_world.Error();
}

// The window starts on the list, titled 63120 without an agent. A tournament never shown opens on the player's own
// instance; one shown before on the instance shown last, the last one included, until the context is reset; the
// shown instance is asked for at once and every 5 s, never while the list shows. Choosing the flat mode stores
// AutoTournPartySort = 1 and drops the pairs at once. Before the start the instances read 63454 and the mode menu
// hides.
TEST_F(AutoTournTest, WindowInstancesModesAndPolls) {
    std::vector<PeerStep> server = {Tournament({7, 0, 1000, 2, 4, 1, 3}), Tournament({8, 0, 2000, 1, 2}),
                                    Register(7, 2)};
    for (const PeerStep& step : Instance(7, 2, {{1}, {0}}))
        server.push_back(step);
    ASSERT_TRUE(
        m_world.Start({{server, {MSG_REQUEST, MSG_REQUEST, MSG_REQUEST, MSG_REQUEST, MSG_REQUEST, MSG_REQUEST}}}))
        << m_world.Error();
    FrameId window = Open(AutoTournProc, 0, {100, 20}, {700, 480});
    std::u16string title, expected;
    uint32_t shown = 0;
    Inside([&] {
        title = FrameGetTitle(window);
        FrameId other = FrameCreate(m_owner, 0, 9, FrameDefProc, 0, nullptr);
        FrameSetTitle(other, TextEncodeId(63120));
        expected = FrameGetTitle(other);
        FrameDestroy(other);
        FrameBroadcastMsg(UI_MSG_AUTO_TOURN_IS_SHOWN, nullptr, &shown);
    });
    EXPECT_EQ(shown, 1u);
    EXPECT_EQ(title, expected);
    EXPECT_TRUE(Child(window, AUTO_TOURN_CHILD_LIST).shown);
    EXPECT_FALSE(Child(window, AUTO_TOURN_CHILD_VIEW).shown);
    FakeClock::Advance(6000);
    Step(); // the list polls nothing

    uint32_t id = 7;
    Send(window, AUTO_TOURN_MSG_OPEN, (uintptr_t)&id); // own instance 2: request 1
    FrameId view = Child(window, AUTO_TOURN_CHILD_VIEW).id;
    EXPECT_TRUE(Child(window, AUTO_TOURN_CHILD_VIEW).shown);
    EXPECT_FALSE(Child(view, ATN_VIEW_CHILD_BACK).shown);
    FrameId instances = Child(view, ATN_VIEW_CHILD_INSTANCES).id;
    unsigned selection = 0, count = 0;
    Inside([&] {
        selection = CtlDropListGetSelection(instances);
        count = CtlDropListGetCount(instances);
    });
    EXPECT_EQ(selection, 1u);
    EXPECT_EQ(count, 4u);
    EXPECT_TRUE(Child(view, ATN_VIEW_CHILD_MODE).shown);
    FakeClock::Advance(5000);
    Step(); // request 2

    // The flat list is the stored default; the chosen mode is stored, the list follows it at once and the menu's
    // button tells the mode.
    FrameId parties = Child(view, ATN_VIEW_CHILD_PARTIES).id;
    auto pairedRows = [&] {
        unsigned paired = 0;
        Inside([&] {
            FrameId category = CtlFrameListGetItemFrameId(CtlViewGetContent(FrameGetChild(parties, 0)), 1);
            FrameId rows = category ? FrameGetChild(category, ATN_CATEGORY_CHILD_ROWS) : 0;
            for (unsigned code = 0; rows && code < 2; ++code)
                paired += FrameGetPadding(CtlFrameListGetItemFrameId(rows, code)).x0 != 0;
        });
        return paired;
    };
    FrameId menu = Child(view, ATN_VIEW_CHILD_MODE).id;
    uint32_t sort = 9;
    for (uint32_t mode : {ATN_MODE_GROUPED, ATN_MODE_FLAT}) {
        NotifyFrom(menu, UI_CTL_DROP_MENU_NOTIFY_CHOSEN, mode);
        Inside([&] { sort = PrefGetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT); });
        EXPECT_EQ(sort, mode);
        EXPECT_EQ(pairedRows(), mode == ATN_MODE_GROUPED ? 2u : 0u);
        uint32_t button = 0;
        Inside([&] { FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_GET_BUTTON, &button, nullptr); });
        EXPECT_EQ(Tip(button), TextOf(mode == ATN_MODE_FLAT ? 64054 : 64052));
    }

    NotifyFrom(instances, CTL_DROPLIST_NOTIFY_SELECT, 3); // the last instance: request 3
    Inside([&] { FrameDestroy(window); });

    // A new window remembers instance 4 and opens from its list (request 4).
    window = Open(AutoTournProc, 0, {100, 20}, {700, 480});
    FrameId pane = Child(window, AUTO_TOURN_CHILD_LIST).id;
    Click(pane, ATN_PANE_CHILD_VIEW);
    view = Child(window, AUTO_TOURN_CHILD_VIEW).id;
    Inside([&] { selection = CtlDropListGetSelection(Child(view, ATN_VIEW_CHILD_INSTANCES).id); });
    EXPECT_EQ(selection, 3u);
    Click(Child(window, AUTO_TOURN_CHILD_VIEW).id, ATN_VIEW_CHILD_BACK);
    EXPECT_TRUE(Child(window, AUTO_TOURN_CHILD_LIST).shown);

    // Reset: the own instance again (request 5, more than 2 s after the last of that instance).
    FakeClock::Advance(3000);
    Step();
    Inside([] { AtnContextReset(); });
    Send(window, AUTO_TOURN_MSG_OPEN, (uintptr_t)&id);
    Inside([&] { selection = CtlDropListGetSelection(Child(view, ATN_VIEW_CHILD_INSTANCES).id); });
    EXPECT_EQ(selection, 1u);

    // Tournament 8 has not started: instance 1 (request 6), its entries read 63454 and the mode menu hides.
    s_entries.clear();
    Inside([&] { FrameAddClass(Child(view, ATN_VIEW_CHILD_INSTANCES).id, EntryRecorder, 0); });
    id = 8;
    Send(window, AUTO_TOURN_MSG_OPEN, (uintptr_t)&id);
    EXPECT_FALSE(Child(view, ATN_VIEW_CHILD_MODE).shown);
    EXPECT_EQ(s_entries, (std::vector<std::string>{"63454(1:1)", "63454(1:2)"}));

    std::vector<PeerMsg> requests = Requests(m_world.Finish());
    ASSERT_EQ(requests.size(), 6u) << m_world.Error();
    const std::vector<uint32_t> asked[6] = {{7, 2, 1}, {7, 2, 1}, {7, 4, 0}, {7, 4, 0}, {7, 2, 1}, {8, 1, 0}};
    for (unsigned i = 0; i < 6; ++i) {
        std::vector<PeerValue> fields;
        for (uint32_t word : asked[i])
            fields.push_back(PeerWord(word));
        EXPECT_EQ(requests[i].fields, fields) << i;
    }
}

} // namespace auto_tourn_test

namespace auto_tourn_view_test {

constexpr unsigned AUTO_TOURN = 9;

class AutoTournViewTest : public GmTestWorld {};

// The server's offer of the tournaments opens the view's window 9 on the list; a tournament notice's button opens
// it on that tournament; a notice naming a tournament the client does not know leaves the list, logged.
TEST_F(AutoTournViewTest, OpensInTheView) {
    MakeView();
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    std::vector<PeerStep> steps = {
        PeerSend(368, PeerWords({4, 0, 500, 900, 0, 1000, 2000, 3000, 0, 0, 3, 0, 1, 0, 2, 8, 16, 0, 0, 1, 2, 0, 2}))};
    ASSERT_TRUE(feed.Start(steps));
    ASSERT_TRUE(feed.WaitSteps(steps.size() + 2)) << feed.Error();
    FrameId window = 0;
    Inside([&] {
        const uint32_t agent = 0;
        FrameBroadcastMsg(UI_MSG_OPEN_AUTO_TOURN, &agent, nullptr);
        window = DialogGetFrame(m_view, AUTO_TOURN);
    });
    ASSERT_NE(window, 0u);
    Step();
    bool list = false, view = false;
    Inside([&] {
        list = FrameIsShown(FrameGetChild(window, AUTO_TOURN_CHILD_LIST));
        view = FrameIsShown(FrameGetChild(window, AUTO_TOURN_CHILD_VIEW));
    });
    EXPECT_TRUE(list);
    EXPECT_FALSE(view);
    for (uint32_t id : {77u, 4u}) {
        Inside([&] { FrameBroadcastMsg(UI_MSG_OPEN_TOURNAMENT, &id, nullptr); });
        Step();
        Inside([&] { view = FrameIsShown(FrameGetChild(window, AUTO_TOURN_CHILD_VIEW)); });
        EXPECT_EQ(view, id == 4) << id;
    }
    unsigned logged = 0;
    for (const std::string& line : LogLines())
        logged += line.find("AutoTournProc: tournament 77 is unknown") != std::string::npos;
    EXPECT_EQ(logged, 1u);
    EXPECT_TRUE(feed.Finish()) << feed.Error();
}

} // namespace auto_tourn_view_test
