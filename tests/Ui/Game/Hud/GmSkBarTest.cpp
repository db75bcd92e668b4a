// The skill bar and its slots on the window bench: the grid and the docking edge, the slots' icons as the character
// client's hot keys change at the server's word, and what using, dragging and dropping skills asks of the server.
#include "Ui/Game/Hud/GmSkBar.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Hud/GmSkSlot.h"
#include "Ui/Game/Windows/WindowBench.h"

namespace gm_sk_bar_test {

using Lines = std::vector<std::string>;

TEST(GmSkBarGridTest, Grid) {
    struct Case {
        float w, h;
        bool singleRow;
        float gap;
        SkillBarGrid grid;
    };
    for (Case c : {Case{400, 50, false, 0, {8, 1, 50}}, Case{400, 0, false, 0, {8, 1, 0}},
                   // Aspect 1: errors 0.875, 0.5, 1 and 7 for 1, 2, 4 and 8 columns.
                   Case{200, 200, false, 0, {2, 4, 50}}, Case{50, 400, false, 0, {1, 8, 50}},
                   Case{406, 50, false, 6, {8, 1, 50}}, Case{50, 406, false, 6, {1, 8, 50}},
                   Case{200, 200, true, 0, {8, 1, 25}}, Case{800, 40, true, 0, {8, 1, 40}}}) {
        SkillBarGrid grid = GmSkBarComputeGrid(c.w, c.h, c.singleRow, c.gap);
        EXPECT_EQ(grid.columns, c.grid.columns) << c.w << " x " << c.h;
        EXPECT_EQ(grid.rows, c.grid.rows) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ(grid.icon, c.grid.icon) << c.w << " x " << c.h;
    }
}

// y counts from the parent's bottom; a bar exactly in the middle goes to the top or the left.
TEST(GmSkBarGridTest, DockingEdge) {
    struct Case {
        FrameMsgRect rect;
        unsigned edge;
    };
    for (Case c : {Case{{100, 10, 400, 50, 1000, 500}, SKILL_BAR_EDGE_BOTTOM},
                   Case{{100, 440, 400, 50, 1000, 500}, SKILL_BAR_EDGE_TOP},
                   Case{{100, 225, 400, 50, 1000, 500}, SKILL_BAR_EDGE_TOP},
                   Case{{10, 50, 50, 400, 1000, 500}, SKILL_BAR_EDGE_LEFT},
                   Case{{940, 50, 50, 400, 1000, 500}, SKILL_BAR_EDGE_RIGHT},
                   Case{{475, 50, 50, 400, 1000, 500}, SKILL_BAR_EDGE_LEFT}})
        EXPECT_EQ(GmSkBarGetEdge(c.rect), c.edge) << c.rect.x << ", " << c.rect.y;
}

class GmSkBarTest : public WindowBench {
protected:
    FrameId Slot(FrameId bar, unsigned hotKey) { return Child(bar, hotKey).id; }
    FrameId Image(FrameId bar, unsigned hotKey) { return Child(Slot(bar, hotKey), SKILL_SLOT_CHILD_IMAGE).id; }
    static std::string Timer(const void* data) {
        if (!data) return "null";
        const SkillImageTimer& timer = *(const SkillImageTimer*)data;
        char text[64];
        // The probe's clock runs on between the server's message and the bar's reading: whole seconds, rounded up.
        snprintf(text, sizeof text, "%.0f %.1f", std::ceil(timer.remaining), timer.total);
        return text;
    }
    static SkillDragData FromList(SkillId skill) { return {skill, PLAYER, CHAR_SKILL_HOTKEYS}; }
    // The in-game view's answer while the action-suppression modifier is held.
    static unsigned SuppressProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == UI_MSG_QUERY_SUPPRESS_ACTIONS) *(uint32_t*)result = 1;
        return FrameDefProc(hdr, data, result);
    }
};

// Slot 0 lies at the bottom left; a single column fills from the bottom up. The glyph children live only while
// the gamepad is active, and the same agent twice reaches the slots once.
TEST_F(GmSkBarTest, LayoutGlyphsAndAgent) {
    ASSERT_TRUE(m_world.Start({{Characters(), {}}})) << m_world.Error();
    FrameId row = OpenBar(SKILL_SLOT_STYLE_ACTIVE_BAR, 0);
    for (unsigned hotKey : {0u, 7u}) {
        ChildState slot = Child(row, hotKey);
        EXPECT_EQ(slot.position.x, 50.0f * hotKey);
        EXPECT_EQ(slot.position.y, 0);
        EXPECT_EQ(slot.size.x, 50);
    }
    FrameId column = OpenBar(SKILL_SLOT_STYLE_ACTIVE_BAR, 0, {10, 20}, {50, 400});
    EXPECT_EQ(Child(column, 0).position.y, 0);
    EXPECT_EQ(Child(column, 7).position.y, 350);

    Inside([] { FrameGamepadEnable(); });
    for (int active : {1, 0}) {
        Inside([&] { FrameGamepadSetActive(active, 0); });
        Step();
        EXPECT_EQ(Child(row, SKILL_BAR_CHILD_GLYPH_FIRST).id != 0, active == 1);
        EXPECT_EQ(Child(row, SKILL_BAR_CHILD_GLYPH_FIRST + 1).id != 0, active == 1);
    }
    if (HasFailure()) return;
    EXPECT_EQ(Child(row, SKILL_BAR_CHILD_GLYPH_FIRST).id, 0u);

    Hear(Slot(row, 0), {{SKILL_SLOT_MSG_SET_AGENT, Word}});
    for (unsigned i = 0; i < 2; ++i)
        Send(row, SKILL_BAR_MSG_SET_AGENT, (const void*)(uintptr_t)PLAYER);
    EXPECT_EQ(Heard(), Lines{"84 12"});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The icons follow the hot keys: a recharge shows its time left of the skill's own (2.5 of 20 s; 30 s left is
// more than the skill's 20; the probe's clock runs on meanwhile, so whole seconds are compared); the key label is the
// controlled character's only; a skill id outside the table from the server leaves the slot empty with one log line.
TEST_F(GmSkBarTest, SlotsFollowTheHotKeys) {
    constexpr SkillId SPELL = 1, TARGETED = 5; // 5 recharges in 20 s
    std::vector<PeerStep> world = Characters();
    world.push_back(Bar(PLAYER, {TARGETED, SPELL}));
    world.push_back(Recharge(PLAYER, TARGETED, 0, 20, 2.5f));
    world.push_back(Bar(HERO, {SPELL}));
    std::vector<PeerStep> later = {Recharge(PLAYER, TARGETED, 0, 20, 30), HotKey(PLAYER, 2, SKILLS),
                                   HotKey(PLAYER, 3, SPELL, 1)};
    ASSERT_TRUE(m_world.Start({{world, {}}, {later, {}}})) << m_world.Error();
    FrameId bar = OpenBar(SKILL_SLOT_STYLE_ACTIVE_BAR, 0);
    FrameId hero = OpenBar(SKILL_SLOT_STYLE_ACTIVE_BAR, 0, {100, 200});
    Hear(Image(bar, 0), {{SKILL_IMAGE_MSG_SET_RECHARGE, Timer}});
    Hear(Image(bar, 3), {{SKILL_IMAGE_MSG_SET_ACTION, Word}});
    Hear(Image(hero, 3), {{SKILL_IMAGE_MSG_SET_ACTION, Word}});
    Send(bar, SKILL_BAR_MSG_SET_AGENT, (const void*)(uintptr_t)PLAYER);
    Send(hero, SKILL_BAR_MSG_SET_AGENT, (const void*)(uintptr_t)HERO);
    EXPECT_EQ(Heard(), (Lines{"98 3 20.0", "94 167", "94 0"}));

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    // The recharge's own broadcast, then the refresh of each hot key change that reaches the client.
    Lines heard = Heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "98 30 30.0");
    EXPECT_EQ(ErrorLines({u"CharCliOnHotKeySlot"}).size(), 1u);
    SkillId shown = 99, third = 0;
    Inside([&] {
        uint32_t copy;
        CharCliHotKeyGetSkill(PLAYER, 2, &shown, &copy);
        CharCliHotKeyGetSkill(PLAYER, 3, &third, &copy);
    });
    EXPECT_EQ(shown, 0u);
    EXPECT_EQ(third, SPELL);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// In an outpost: a skill dragged off the bar onto nothing leaves its hot key; with both allowed copies on hot keys
// 1 and 5 a skill from a list moves copy 0 to the hot key it is dropped on; 3068 is placed as 411; a drop on the
// slot that holds the skill is refused; a fourth bar-limited skill clears the third with a notice in the chat.
TEST_F(GmSkBarTest, PlacingSkills) {
    constexpr SkillId MULTI = 10, OTHER = 411, ODD = 3068, SPELL = 1;
    constexpr SkillId LIMITED_A = 3, LIMITED_B = 4, LIMITED_C = 6, LIMITED_ELITE = 7;
    std::vector<PeerStep> world = Characters();
    world.push_back(Owned({SPELL, LIMITED_A, LIMITED_B, LIMITED_C, LIMITED_ELITE, MULTI, OTHER}));
    world.push_back(Copies(MULTI, 2));
    world.push_back(Bar(PLAYER, {0, MULTI, 0, 0, 0, MULTI, 0, SPELL}, {0, 0, 0, 0, 0, 1, 0, 0}));
    std::vector<PeerStep> limited = {Bar(PLAYER, {0, 0, LIMITED_A, LIMITED_B, LIMITED_C, 0, 0, 0})};
    ASSERT_TRUE(m_world.Start({{world, {92, 92, 92, 92}}, {limited, {92, 92}}})) << m_world.Error();
    FrameId bar = OpenBar(SKILL_SLOT_STYLE_ACTIVE_BAR);

    // Hot key 7 dragged out of the bar and let go over nothing.
    Press(Slot(bar, 7), {25, 25});
    MoveTo(m_owner, {300, 300});
    Release(m_owner, {300, 300});
    SkillDragData multi = FromList(MULTI);
    EXPECT_EQ(DragQuery(Slot(bar, 1), MOUSE_OP_DRAG_SKILL, &multi), 0u);
    EXPECT_EQ(DragQuery(Slot(bar, 3), MOUSE_OP_DRAG_SKILL, &multi), 3u);
    Drop(Slot(bar, 3), MOUSE_OP_DRAG_SKILL, &multi, 3);
    SkillDragData odd = FromList(ODD);
    Drop(Slot(bar, 0), MOUSE_OP_DRAG_SKILL, &odd, 3);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();

    SkillDragData elite = FromList(LIMITED_ELITE);
    Drop(Slot(bar, 0), MOUSE_OP_DRAG_SKILL, &elite, 3);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 6u) << m_world.Error();
    std::vector<std::vector<uint32_t>> expected = {{PLAYER, 7, 0, 0},     {PLAYER, 1, 0, 0},
                                                   {PLAYER, 3, MULTI, 0}, {PLAYER, 0, OTHER, 0},
                                                   {PLAYER, 2, 0, 0},     {PLAYER, 0, LIMITED_ELITE, 0}};
    for (size_t i = 0; i < sent.size(); ++i) {
        std::vector<PeerValue> fields;
        for (uint32_t word : expected[i])
            fields.push_back(PeerWord(word));
        EXPECT_EQ(sent[i].fields, fields) << i;
    }
    EXPECT_EQ(m_chat, Lines{"72196(1:3,10:[30009])"});
}

// On sealed-deck maps only the deck of the remembered seed goes on the bar, owned or not, and no seed is no deck:
// skill 2 is a common skill every deck holds, the owned skill 3 is in no deck of its profession. Unrestricted maps
// take any skill, owned or not; elsewhere an unowned skill is refused. Each case drops on a hot key of its own.
TEST_F(GmSkBarTest, SealedDeckPlacement) {
    constexpr SkillId COMMON = 2, OUTSIDE = 3, UNOWNED = 10;
    struct Case {
        uint32_t mission, seed;
        SkillId skill;
    };
    const Case cases[] = {{796, 0, COMMON}, {796, 7, COMMON}, {830, 7, OUTSIDE}, {721, 0, UNOWNED}, {1, 0, UNOWNED}};
    std::vector<PeerStep> world = Characters();
    world.push_back(Owned({OUTSIDE}));
    world.push_back(Bar(PLAYER, {0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(m_world.Start({{world, {92, 92}}})) << m_world.Error();
    FrameId bar = OpenBar(SKILL_SLOT_STYLE_ACTIVE_BAR);
    for (unsigned hotKey = 0; hotKey < std::size(cases); ++hotKey) {
        const Case& c = cases[hotKey];
        Inside([&] {
            MissionCliContextGet()->missionId = c.mission;
            PrefSetValue(PREF_VALUE_SEALED_SEED, c.seed);
        });
        SkillDragData drag = FromList(c.skill);
        Drop(Slot(bar, hotKey), MOUSE_OP_DRAG_SKILL, &drag, 3);
    }
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({PLAYER, 1, COMMON, 0}));
    EXPECT_EQ(sent[1].fields, PeerWords({PLAYER, 3, UNOWNED, 0}));
}

// A deck-builder button opens the deck builder for its agent and starts no drag; on a game map the active bar's
// click uses the skill on its hot key, with no target for a skill that takes none.
TEST_F(GmSkBarTest, Clicks) {
    std::vector<PeerStep> world = Characters();
    world.push_back(Bar(PLAYER, {1}));
    ASSERT_TRUE(m_world.Start({{world, {}}, {{}, {70}}})) << m_world.Error();
    std::optional<UiMsgRecorder> broadcasts;
    Inside([&] {
        broadcasts.emplace(m_owner,
                           std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_OPEN_DECK_BUILDER, 1}});
    });
    FrameId button = OpenBar(SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON | SKILL_SLOT_STYLE_ACTIVE_BAR);
    Press(Slot(button, 0), {25, 25});
    Release(Slot(button, 0), {25, 25});
    EXPECT_EQ(broadcasts->records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_OPEN_DECK_BUILDER, {PLAYER}}}));
    int dragging = 1;
    Inside([&] { dragging = FrameIsDragging(); });
    EXPECT_EQ(dragging, 0);
    Inside([&] { broadcasts.reset(); });
    ASSERT_TRUE(m_world.Next()) << m_world.Error();

    MapKind(MISSION_MAP_GAME);
    FrameId bar = OpenBar(SKILL_SLOT_STYLE_ACTIVE_BAR, PLAYER, {100, 200});
    Press(Slot(bar, 0), {25, 25});
    Release(Slot(bar, 0), {25, 25});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({1, 0, 0, 0}));
}

// While the action-suppression modifier is held (the view answers the query), a click on a hero's slot toggles the
// hero's use of the skill instead of using it. (The probe has no agent view, so the use on a target is not run.)
TEST_F(GmSkBarTest, HeroSlotToggles) {
    std::vector<PeerStep> world = Characters();
    world.push_back(Bar(HERO, {1}));
    ASSERT_TRUE(m_world.Start({{world, {25}}})) << m_world.Error();
    MapKind(MISSION_MAP_GAME);
    FrameId bar = OpenBar(SKILL_SLOT_STYLE_ACTIVE_BAR, HERO);
    Inside([&] {
        FrameId view = FrameCreate(m_owner, 0, 77, SuppressProc, 0, nullptr);
        FrameRegisterMsg(view, UI_MSG_QUERY_SUPPRESS_ACTIONS);
    });
    Press(Slot(bar, 0), {25, 25});
    Release(Slot(bar, 0), {25, 25});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({HERO, 0}));
}

// A slot that missed a hot key change (here: it stopped hearing of them) takes the client's state at the next
// broadcast for its agent, with a debug line, rather than insisting on what it showed.
TEST_F(GmSkBarTest, MissedChangeIsTakenOver) {
    std::vector<PeerStep> world = Characters();
    world.push_back(Bar(PLAYER, {1}));
    ASSERT_TRUE(m_world.Start({{world, {}}, {{HotKey(PLAYER, 0, 2)}, {}}})) << m_world.Error();
    FrameId bar = OpenBar(SKILL_SLOT_STYLE_ACTIVE_BAR);
    Inside([&] { FrameUnregisterMsg(Slot(bar, 0), UI_MSG_SKILLBAR_CHANGED); });
    Hear(Image(bar, 0), {{SKILL_IMAGE_MSG_SET_SKILL, Word}});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Heard(), Lines{});
    Broadcast(UI_MSG_SKILLBAR_ADRENALINE, {PLAYER});
    Lines heard = Heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], "101 2");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Skill-bar broadcasts the slots cannot match: for agents no bar shows, before any bar, with hot keys and skills
// out of range. The slots ignore them.
TEST_F(GmSkBarTest, HostileBroadcasts) {
    ASSERT_TRUE(m_world.Start({{Characters(), {}}})) << m_world.Error();
    FrameId bar = OpenBar(SKILL_SLOT_STYLE_ACTIVE_BAR);
    for (uint32_t agent : {PLAYER, 999u}) {
        Broadcast(UI_MSG_SKILLBAR_SLOT_DISABLED, {agent, 0xFFFFFFFF, 1});
        Broadcast(UI_MSG_SKILLBAR_SLOT_SKILL, {agent, 0xFFFFFFFF, 7, 1});
        Broadcast(UI_MSG_SKILLBAR_ACTIVE_SLOT, {agent, SKILLS, 0, 1});
        Broadcast(UI_MSG_SKILLBAR_RECHARGE, {agent, 0x7FFFFFFF, 0, 0x7F800000, 0x7FC00000});
        Broadcast(UI_MSG_SKILLBAR_UPDATE, {agent, 0x41C80000});
        Broadcast(UI_MSG_SKILLBAR_ADRENALINE, {agent});
        Broadcast(UI_MSG_SKILLBAR_CHANGED, {agent});
    }
    Step();
    EXPECT_EQ(Child(Image(bar, 0), SKILL_IMAGE_CHILD_DISABLED).id, 0u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace gm_sk_bar_test
