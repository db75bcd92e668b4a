// The hero unlock page on the window probe: the character's reward points and the server's hero list through the
// real connection, the requests read back from the wire. Heroes 1 and 2 of the fixture cost 3000 and 7777 points.
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/WindowProbe.h"

namespace vn_unlock_hero_test {

constexpr unsigned WINDOW = 74;
constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t OFFERED = 1, OWNED = 2;
constexpr uint32_t SHORT = 0xFFFC423B, TEXT = 0xFFF0F0F0, UNLOCKED = 0xFFA0A0A0;

class VnUnlockHeroTest : public WindowProbe {
protected:
    std::vector<PeerStep> World(uint32_t points) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerValue> stats(15, PeerWord(0));
        stats[VN_STAT_REWARD_POINTS] = PeerWord(points);
        steps.push_back(PeerSend(232, stats));
        return steps;
    }
    // Hero 1 on offer, hero 2 owned.
    static PeerStep Heroes() {
        return PeerSend(119,
                        PeerWords({CHAR_TRANSACTION_UNLOCK_HERO, 2, OFFERED, 1, 100, 200, 0, OWNED, 2, 101, 201, 1}));
    }
    // A list as the character client hands it on, of one unlocked hero of the model file.
    void Offer(uint32_t hero, uint32_t model = 100) {
        uint32_t record[CHAR_HERO_UNLOCK_WORDS] = {hero, 0, 20, 1, 0, model, 200, 0, 2};
        const CharHeroUnlockList list = {CHAR_TRANSACTION_UNLOCK_HERO, 1, record};
        Inside([&] { FrameBroadcastMsg(UI_MSG_HERO_UNLOCK_LIST, &list, nullptr); });
        Step();
    }
    FrameId Page(Vec2 size) {
        FrameId window = 0;
        Inside([&] {
            window = FrameCreate(m_owner, 0, WINDOW, VendorProc, 0, nullptr);
            FrameSetRect(window, {20, 10}, size);
        });
        CharTransactionOpen open = {};
        open.service = CHAR_TRANSACTION_UNLOCK_HERO;
        Send(window, VENDOR_MSG_ADD_PAGE, &open);
        Step();
        return Child(Child(window, VENDOR_CHILD_PAGES).id, 0).id;
    }
    FrameId Entries(FrameId page) {
        FrameId entries = 0;
        Inside([&] {
            FrameId list = FrameGetChild(page, VN_UNLOCK_HERO_CHILD_LIST);
            entries = CtlViewGetContent(FrameGetChild(list, VN_UNLOCK_HERO_LIST_CHILD_VIEW));
        });
        return entries;
    }
    void Select(FrameId page, uint32_t hero) {
        FrameId entries = Entries(page);
        Inside([&] { CtlFrameListSelectItem(entries, hero); });
        Step();
    }
    std::string Text(FrameId frame) { return CodedText(frame, CTL_TEXT_MSG_GET_CODED); }
    uint32_t Color(FrameId frame) { return Ask<uint32_t>(frame, CTL_TEXT_MSG_GET_COLOR); }
    FrameId EntryPrice(FrameId page, uint32_t hero) {
        return Child(Child(Entries(page), hero).id, VN_UNLOCK_HERO_ENTRY_CHILD_PRICE).id;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// 2999 points for a price of 3000: the price in red and Unlock disabled until one more point; an owned hero reads
// text 1076 in its entry and 54559 in the price line, Unlock disabled. The unlock is a dialog answer naming the hero;
// its done message marks the entry unlocked.
TEST_F(VnUnlockHeroTest, UnlockForPoints) {
    ASSERT_TRUE(m_world.Start({{World(2999), {}},
                               {{Heroes()}, {}},
                               {{PeerSend(237, PeerWords({VN_STAT_REWARD_POINTS, 1}))}, {59}},
                               {{PeerSend(203, PeerWords({CHAR_TRANSACTION_UNLOCK_HERO}))}, {}}}))
        << m_world.Error();
    FrameId page = Page({700, 480});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Text(EntryPrice(page, OWNED)), "1076");
    EXPECT_EQ(Color(EntryPrice(page, OWNED)), UNLOCKED);

    Select(page, OWNED);
    FrameId price = Child(page, VN_UNLOCK_HERO_CHILD_PRICE).id;
    EXPECT_EQ(Text(price), "54559(10:[46819])");
    EXPECT_EQ(Color(price), UNLOCKED);
    EXPECT_FALSE(Child(page, VN_UNLOCK_HERO_CHILD_UNLOCK).enabled);

    Select(page, OFFERED);
    EXPECT_EQ(Text(price), "54516(1:3000)");
    EXPECT_EQ(Color(price), SHORT);
    EXPECT_EQ(Color(EntryPrice(page, OFFERED)), SHORT);
    EXPECT_FALSE(Child(page, VN_UNLOCK_HERO_CHILD_UNLOCK).enabled);
    EXPECT_TRUE(Child(Child(page, VN_UNLOCK_HERO_CHILD_LIST).id, VN_UNLOCK_HERO_LIST_CHILD_PREVIEW).shown);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Color(price), TEXT);
    EXPECT_EQ(Color(EntryPrice(page, OFFERED)), TEXT);
    ASSERT_TRUE(Child(page, VN_UNLOCK_HERO_CHILD_UNLOCK).enabled);
    Click(page, VN_UNLOCK_HERO_CHILD_UNLOCK);
    EXPECT_FALSE(Child(page, VN_UNLOCK_HERO_CHILD_UNLOCK).enabled);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Text(EntryPrice(page, OFFERED)), "1076");
    EXPECT_EQ(Text(price), "54559(10:[46817])");
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, std::vector<PeerValue>{PeerWord(0x0E000000 | OFFERED)});
}

// The preview goes when the list is less than twice as high as the preview wants to be. A hero beyond the hero
// table is refused with a log line: it is not listed; one without a model file can still be chosen.
TEST_F(VnUnlockHeroTest, PreviewNeedsRoomAndHeroesAreChecked) {
    ASSERT_TRUE(m_world.Start({{World(0), {}}})) << m_world.Error();
    FrameId page = Page({700, 300});
    EXPECT_FALSE(Child(Child(page, VN_UNLOCK_HERO_CHILD_LIST).id, VN_UNLOCK_HERO_LIST_CHILD_PREVIEW).shown);
    Offer(CHAR_HEROES);
    Offer(0x7FFFFFFF);
    EXPECT_FALSE(Child(Entries(page), CHAR_HEROES).id);
    EXPECT_EQ(ErrorLines({u"VnUnlockHero"}).size(), 2u);
    // A hero without a model file has no figure.
    Offer(OWNED, 0);
    EXPECT_TRUE(Child(Entries(page), OWNED).id);
    Select(page, OWNED);
    EXPECT_EQ(Text(Child(page, VN_UNLOCK_HERO_CHILD_PRICE).id), "54559(10:[46819])");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace vn_unlock_hero_test
