// The feat board on the window probe, its pages filled from the mission client's feat entries that the game server
// sends through the real connection: the entries' ranks, icons, text styles and tooltips, and the requests of the
// shown page at once, on a page switch and every 30 seconds.
#include "Ui/Game/Feat/Feat.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/WindowProbe.h"

namespace feat_board_test {

constexpr uint32_t BOARD = 3;
constexpr TextStringId TEXT_ENTRY = 500;
constexpr unsigned MSG_FEAT = 401, MSG_FEAT_DONE = 402, MSG_FEAT_REQUEST = 141;

class FeatBoardTest : public WindowProbe {
protected:
    // An entry of the board's page: flag word, rank index, score, text, member names.
    PeerStep Feat(uint32_t page, uint32_t flags, uint32_t rank, uint32_t score, std::vector<std::u16string> names = {},
                  const char16_t* text = nullptr) {
        std::u16string coded;
        Inside([&] { coded = TextEncodeId(TEXT_ENTRY); });
        std::vector<PeerValue> values = PeerWords({BOARD, flags, page, rank, score});
        values.push_back(PeerText(text ? text : coded));
        values.push_back(PeerWord((uint32_t)names.size()));
        for (std::u16string& name : names)
            values.push_back(PeerText(std::move(name)));
        return PeerSend(MSG_FEAT, values);
    }
    static PeerStep Done(uint32_t page) { return PeerSend(MSG_FEAT_DONE, PeerWords({BOARD, page})); }

    FrameId OpenBoard(uint32_t agent = 0) {
        FrameId board = Open(FeatBoardProc, 0, {100, 20}, {600, 460});
        Broadcast(UI_MSG_OPEN_FEAT_BOARD, {agent, BOARD});
        Step();
        return board;
    }
    FrameId Pages(FrameId board) { return Child(board, FEAT_BOARD_CHILD_PAGES).id; }
    FrameId List(FrameId board, unsigned page) {
        FrameId list = 0;
        Inside([&] {
            FrameId content = CtlViewGetContent(CtlPageGetPageFrame(Pages(board), (int)page));
            list = FrameGetChild(content, FEAT_PAGE_CHILD_LIST);
        });
        return list;
    }
    std::vector<PeerMsg> Requests(const std::vector<PeerMsg>& sent) {
        std::vector<PeerMsg> requests;
        for (const PeerMsg& msg : sent)
            if (msg.id == MSG_FEAT_REQUEST) requests.push_back(msg);
        return requests;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Ranks 0 to 2 show icons 0 to 2 in text styles 8, 7, 7; rank 3 shows 27505 with the number 4 and no icon, in style
// 0; a flag word of 0 gives no tooltip; the score shows through text 4; a damaged coded text shows nothing.
TEST_F(FeatBoardTest, Entries) {
    ASSERT_TRUE(m_world.Start({{{Feat(0, 1, 0, 1234, {u"Ann", u"Bo"}), Feat(0, 1, 1, 900), Feat(0, 1, 2, 800),
                                 Feat(0, 0, 3, 700, {}, u"damaged"), Done(0)},
                                {}}}))
        << m_world.Error();
    FrameId board = OpenBoard();
    FrameId list = List(board, 0);
    struct Case {
        unsigned rank;
        int icon; // -1: none
        unsigned textStyle;
        bool tip;
    };
    const Case cases[] = {{0, 0, 8, true}, {1, 1, 7, true}, {2, 2, 7, true}, {3, -1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rank);
        ChildState entry = Child(list, c.rank);
        ASSERT_TRUE(entry.id);
        ChildState icon = Child(entry.id, FEAT_ENTRY_CHILD_ICON);
        EXPECT_EQ(icon.id != 0, c.icon >= 0);
        unsigned index = 99, style = 99;
        bool tip = false;
        Inside([&] {
            if (icon.id) index = CtlImageListGetIndex(icon.id);
            style = IFrame::Lookup(Child(entry.id, FEAT_ENTRY_CHILD_SCORE).id)->text.style;
            tip = FrameHasTip(entry.id);
        });
        if (c.icon >= 0) {
            EXPECT_EQ(index, (unsigned)c.icon);
        }
        EXPECT_EQ(style, c.textStyle);
        EXPECT_EQ(tip, c.tip);
    }
    EXPECT_EQ(CodedText(Child(Child(list, 3).id, FEAT_ENTRY_CHILD_RANK).id, CTL_TEXT_MSG_GET_CODED), "27505(1:4)");
    EXPECT_FALSE(Child(Child(list, 0).id, FEAT_ENTRY_CHILD_RANK).id);
    EXPECT_EQ(CodedText(Child(Child(list, 0).id, FEAT_ENTRY_CHILD_SCORE).id, CTL_TEXT_MSG_GET_CODED), "4(1:1234)");
    EXPECT_EQ(CodedText(Child(Child(list, 0).id, FEAT_ENTRY_CHILD_TEXT).id, CTL_TEXT_MSG_GET_CODED), "500");
    EXPECT_EQ(ErrorLines({u"FeatEntryProc"}), (std::vector<std::u16string>{u"FeatEntryProc: damaged text of rank 3"}));
    EXPECT_TRUE(Requests(m_world.Finish()).empty()) << m_world.Error();
}

// A fresh page is answered from the mission client's cache; the timer asks again every 30 s, and once the page is
// 60 s old the server is asked (game message 141); a page switch asks for the new page at once. A board of 13 or
// more is ignored; agent 0 leaves the title as it was.
TEST_F(FeatBoardTest, Requests) {
    ASSERT_TRUE(m_world.Start({{{Feat(0, 1, 0, 10), Done(0)}, {MSG_FEAT_REQUEST, MSG_FEAT_REQUEST}}}))
        << m_world.Error();
    FrameId board = Open(FeatBoardProc, 0, {100, 20}, {600, 460});
    std::u16string title;
    Inside([&] {
        FrameSetTitle(board, TextEncodeId(TEXT_ENTRY));
        title = FrameGetTitle(board);
    });
    Broadcast(UI_MSG_OPEN_FEAT_BOARD, {0, BOARD});
    Step();
    Inside([&] { EXPECT_EQ(std::u16string(FrameGetTitle(board)), title); }); // agent 0 keeps the title
    Watch(List(board, 0), {FRAME_MSG_EX});
    FakeClock::Advance(30000);
    Step();
    EXPECT_EQ(Watched().size(), 1u); // refilled from the cache, nothing sent
    FakeClock::Advance(30000);
    Step();
    FrameId pages = Pages(board);
    Inside([&] {
        FrameSendMsg(pages, CTL_PAGE_MSG_SELECT, (void*)(uintptr_t)1, nullptr);
        FrameNotify(pages, CTL_PAGE_NOTIFY_SELECTED, nullptr, nullptr);
    });
    Broadcast(UI_MSG_OPEN_FEAT_BOARD, {0, FEAT_BOARDS});
    std::vector<PeerMsg> requests = Requests(m_world.Finish());
    ASSERT_EQ(requests.size(), 2u) << m_world.Error();
    EXPECT_EQ(requests[0].fields, PeerWords({BOARD, 0}));
    EXPECT_EQ(requests[1].fields, PeerWords({BOARD, 1}));
}

// The detail of an entry: the medal of its place, the names with bullets between them; a name that does not fit
// the width starts a new line and the bullet before it hides; one name has no bullet.
TEST_F(FeatBoardTest, Detail) {
    ASSERT_TRUE(
        m_world.Start({{{Feat(0, 1, 0, 10, {u"Alpha", u"Beta", u"Gamma"}), Feat(0, 1, 5, 9, {u"Solo"}), Done(0)}, {}}}))
        << m_world.Error();
    OpenBoard();
    const FeatDetailParam three = {BOARD, 0, 0}, one = {BOARD, 0, 5};
    FrameId detail = Open(FeatDetailProc, (uintptr_t)&three, {100, 100}, {60, 200});
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_TRUE(Child(detail, FEAT_DETAIL_CHILD_NAME + i).id) << i;
    EXPECT_FALSE(Child(detail, FEAT_DETAIL_CHILD_NAME + 3).id);
    // Too narrow for two names in a line: each name starts at the left, below the one before, its bullet hidden.
    ChildState first = Child(detail, FEAT_DETAIL_CHILD_NAME), second = Child(detail, FEAT_DETAIL_CHILD_NAME + 1);
    EXPECT_EQ(second.position.x, first.position.x);
    EXPECT_LT(second.position.y, first.position.y);
    EXPECT_FALSE(Child(detail, FEAT_DETAIL_CHILD_BULLET).shown);
    unsigned medal = 99;
    Inside([&] { medal = CtlImageListGetIndex(Child(detail, FEAT_DETAIL_CHILD_MEDAL).id); });
    EXPECT_EQ(medal, 0u);

    FrameId wide = Open(FeatDetailProc, (uintptr_t)&three, {100, 100}, {800, 200});
    EXPECT_TRUE(Child(wide, FEAT_DETAIL_CHILD_BULLET).shown);
    EXPECT_GT(Child(wide, FEAT_DETAIL_CHILD_NAME + 1).position.x, Child(wide, FEAT_DETAIL_CHILD_NAME).position.x);

    FrameId solo = Open(FeatDetailProc, (uintptr_t)&one, {100, 100}, {300, 200});
    EXPECT_TRUE(Child(solo, FEAT_DETAIL_CHILD_NAME).id);
    EXPECT_FALSE(Child(solo, FEAT_DETAIL_CHILD_BULLET).id);
    Inside([&] { medal = CtlImageListGetIndex(Child(solo, FEAT_DETAIL_CHILD_MEDAL).id); });
    EXPECT_EQ(medal, 3u);
    EXPECT_TRUE(Requests(m_world.Finish()).empty()) << m_world.Error();
}

} // namespace feat_board_test

namespace feat_board_view_test {

constexpr unsigned FEAT_BOARD = 12;

class FeatBoardViewTest : public GmTestWorld {};

// The server's opening of a board reaches the in-game view, which opens its window 12, the feat board, on it.
TEST_F(FeatBoardViewTest, OpensInTheView) {
    MakeView();
    Inside([&] {
        const uint32_t open[2] = {0, 3};
        FrameBroadcastMsg(UI_MSG_OPEN_FEAT_BOARD, open, nullptr);
    });
    Step();
    FrameId board = 0;
    Inside([&] { board = DialogGetFrame(m_view, FEAT_BOARD); });
    ASSERT_NE(board, 0u);
    Inside([&] { EXPECT_NE(FrameGetChild(board, FEAT_BOARD_CHILD_PAGES), 0u); });
}

} // namespace feat_board_view_test
