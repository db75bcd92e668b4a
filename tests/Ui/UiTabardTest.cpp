// The guild tabard view on the window probe: views share cache entries by cape and view style, ids are reused
// after the last view goes, and a view of the player's own guild follows the cape the server announces.
#include "Ui/UiTabard.h"

#include "Guild/Cli/GuildCli.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace ui_tabard_test {

constexpr uint32_t GUILD = 12;
const GuildCape kCape = {1, 2, 3, 1, 2, 3, 0};
const GuildCape kOtherCape = {4, 5, 6, 2, 7, 9, 0};

class UiTabardTest : public WindowProbe {
protected:
    ~UiTabardTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    FrameId View(unsigned style, const GuildCape* cape, Vec2 size = {64, 128}) {
        const UiTabardShow show = {0, cape};
        FrameId view = 0;
        Inside([&] {
            view = FrameCreate(m_owner, style, m_next++, UiTabardViewProc, (uintptr_t)&show, nullptr);
            FrameSetRect(view, {10, 10}, size);
        });
        Step();
        return view;
    }
    uint32_t Id(FrameId view) { return Ask<uint32_t>(view, UI_TABARD_MSG_GET_ID); }
    void Destroy(FrameId view) {
        Inside([&] { FrameDestroy(view); });
    }

    unsigned m_next = 1;
};

// One cape in the same view styles is one entry; the reduced and the overlay styles, another cape or no cape at all
// make others. The last view of an entry frees its id, which the next new tabard takes.
TEST_F(UiTabardTest, SharedEntries) {
    FrameId a = View(0, &kCape), b = View(0, &kCape);
    ASSERT_NE(Id(a), 0u);
    EXPECT_EQ(Id(a), Id(b));
    std::vector<uint32_t> ids = {Id(a)};
    for (FrameId other : {View(UI_TABARD_STYLE_REDUCED, &kCape), View(UI_TABARD_STYLE_OVERLAY, &kCape),
                          View(0, &kOtherCape), View(0, nullptr)}) {
        for (uint32_t id : ids)
            EXPECT_NE(Id(other), id);
        ids.push_back(Id(other));
    }
    uint32_t shared = Id(a);
    Destroy(a);
    FrameId c = View(UI_TABARD_STYLE_REDUCED | UI_TABARD_STYLE_OVERLAY, &kCape);
    EXPECT_NE(Id(c), shared); // b still holds it
    Destroy(b);
    FrameId d = View(UI_TABARD_STYLE_REDUCED, &kOtherCape);
    EXPECT_EQ(Id(d), shared);
    // Changing the tabard moves the view to the other entry and drops the old one.
    const UiTabardShow show = {0, &kCape};
    Send(d, UI_TABARD_MSG_SHOW, &show);
    EXPECT_EQ(Id(d), ids[1]);
    EXPECT_EQ(Id(View(0, &kOtherCape)), ids[3]);
}

// The cape is drawn in the largest centred 1:2 rectangle; measuring keeps the width within 64 and the ratio.
TEST_F(UiTabardTest, Rectangles) {
    struct Case {
        Vec2 size;
        MathRect drawn; // in the view's client area
    };
    const Case kCases[] = {
        {{100, 100}, {25, 0, 75, 100}},
        {{40, 200}, {0, 60, 40, 140}},
    };
    for (const Case& c : kCases) {
        FrameId view = View(0, &kCape, c.size);
        std::vector<UiSkinTest::Art> arts = Arts(view, 5);
        ASSERT_EQ(arts.size(), 1u);
        const MathRect& b = arts[0].bounds;
        EXPECT_FLOAT_EQ(b.x1 - b.x0, c.drawn.x1 - c.drawn.x0) << c.size.x;
        EXPECT_FLOAT_EQ(b.y1 - b.y0, c.drawn.y1 - c.drawn.y0) << c.size.x;
        EXPECT_FLOAT_EQ(b.x0, c.drawn.x0) << c.size.x;
        EXPECT_FLOAT_EQ(b.y0, c.drawn.y0) << c.size.x;
        Destroy(view);
    }
    struct Measure {
        Vec2 room, size;
    };
    const Measure kMeasures[] = {{{200, 50}, {25, 50}}, {{200, 500}, {64, 128}}, {{30, 500}, {30, 60}}};
    FrameId view = View(0, &kCape);
    for (const Measure& m : kMeasures) {
        Vec2 size;
        Inside([&] { size = FrameGetPreferredSizeWithin(view, m.room); });
        EXPECT_EQ(size.x, m.size.x) << m.room.x << " x " << m.room.y;
        EXPECT_EQ(size.y, m.size.y) << m.room.x << " x " << m.room.y;
    }
}

// A view of the player's own guild stays empty without a cape and shows the guild's cape once the server
// announces it.
TEST_F(UiTabardTest, OwnGuild) {
    GameWorld world{m_context, FrameInput::TEST_WORKER};
    std::vector<PeerStep> guild = GameWorld::Guild(GUILD, 50);
    guild.push_back(PeerSend(307));
    ASSERT_TRUE(world.Start({{{}, {}}, {guild, {}}})) << world.Error();
    FrameId own = View(UI_TABARD_STYLE_OWN_GUILD, nullptr);
    EXPECT_EQ(Id(own), 0u);
    ASSERT_TRUE(world.Next()) << world.Error();
    Step();
    EXPECT_EQ(Id(own), Id(View(0, &kCape)));
    EXPECT_TRUE(world.Finish().empty()) << world.Error();
}

} // namespace ui_tabard_test
