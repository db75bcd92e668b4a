// The start menu in the in-game view: which items are listed, enabled and available on a map, the key actions that
// open them, the HUD icons dragged out of the list (their anchors, their stored places, their removal), and the
// button's list (where it opens, choosing by click and by press-drag-release, separators, disabled entries).
#include <string>
#include <vector>

#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ArchiveTga.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Hud/GmStartMenu.h"
#include "Ui/Game/View/GmView.h"

namespace gm_start_menu_test {

constexpr unsigned BUTTON = 121, ICONS = 126, LIST = 0;
constexpr unsigned PARTY_SEARCH = 30, QUEST = 40, OBSERVE_SELECT = 26;
constexpr unsigned ITEM_QUEST = 15, ITEM_SCORE = 16, ITEM_PARTY = 13, ITEM_PARTY_SEARCH = 14, ITEM_AGGREGATE = 0;
constexpr unsigned FIRST_SEPARATOR = (unsigned)-16;
constexpr unsigned ENTRY_LABEL = 2;
constexpr uint32_t MISSION_PARTY_SEARCH = 18; // an outpost whose mission flags have 0x80000

class GmStartMenuTest : public GmTestWorld {
protected:
    void SetMap(unsigned kind, uint32_t playerFlags = 0, uint32_t mission = 1) {
        Inside([&] {
            MissionCliContext* c = MissionCliContextGet();
            c->missionId = mission;
            c->mapKind = kind;
            c->playerFlags = playerFlags;
        });
    }
    FrameId Child(FrameId parent, unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(parent, code); });
        return child;
    }
    FrameId Dialog(unsigned dialog) {
        FrameId frame = 0;
        Inside([&] { frame = DialogGetFrame(m_view, dialog); });
        return frame;
    }
    void Key(unsigned action) {
        FrameMsgKey key = {action, 0, 0};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(m_view), FRAME_MSG_KEY_DOWN, &key, nullptr); });
    }
    void Mouse(FrameId frame, unsigned msgId, Vec2 point, unsigned flags = 0) {
        FrameMouseMsg msg = {FRAME_BUTTON_LEFT, flags, point.x, point.y, 1, msgId == FRAME_MSG_MOUSE_UP ? 0u : 1u, 0};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(frame), msgId, &msg, nullptr); });
    }
    // The middle of a child of the list, in the button's coordinates.
    Vec2 Middle(FrameId button, unsigned code) {
        Vec2 point;
        Inside([&] {
            FrameId child = FrameGetChild(FrameGetChild(button, LIST), code);
            Vec2 size;
            FrameGetRect(child, nullptr, &size, nullptr, nullptr);
            point = FrameMapPoint(child, {size.x / 2, size.y / 2}, button);
        });
        return point;
    }
    // Opens the view's list with a press that chooses on release, laid out.
    FrameId OpenList() {
        FrameId button = Child(m_view, BUTTON);
        Mouse(button, FRAME_MSG_MOUSE_DOWN, {4, 4});
        Steps(2);
        return button;
    }
    // A drag of the kind that ended with the answer, as its source hears it, at a point of the source.
    void DragEnd(FrameId source, unsigned kind, unsigned accept, Vec2 point) {
        FrameDragMsg msg = {point.x, point.y, kind, nullptr, accept, nullptr, 0, 0};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(source), FRAME_MSG_DRAG_END, &msg, nullptr); });
    }
    PrefWindow Stored(unsigned item) {
        PrefWindow window = {};
        Inside([&] { PrefGetWindow(GmStartMenuItemGetWindowPref(item), &window); });
        return window;
    }
    std::vector<float> ScreenRect(FrameId frame) {
        Vec2 position, size;
        Inside([&] {
            FrameGetRect(frame, nullptr, &size, nullptr, nullptr);
            position = FrameMapPoint(frame, {0, 0}, 0);
        });
        return {position.x, position.y, size.x, size.y};
    }
};

// The conditions of the items on outposts and game maps, for observers, with a party, a score entry, a Steam Deck;
// and the key actions that two items share open the one available.
TEST_F(GmStartMenuTest, ItemsByMapPlayerAndPlatform) {
    MakeView();
    struct Case {
        unsigned map;
        uint32_t playerFlags;
        unsigned item;
        bool shown, enabled;
    };
    const Case cases[] = {
        {MISSION_MAP_OUTPOST, 0, ITEM_PARTY_SEARCH, true, false}, // the mission has no party search
        {MISSION_MAP_OUTPOST, 0, ITEM_PARTY, false, true},
        {MISSION_MAP_GAME, 0, ITEM_PARTY, true, true},
        {MISSION_MAP_GAME, PLAYER_FLAG_OBSERVER, 10, false, true},
        {MISSION_MAP_GAME, PLAYER_FLAG_OBSERVER, 11, true, true},
        {MISSION_MAP_GAME, 0, 11, false, true},
        {MISSION_MAP_GAME, PLAYER_FLAG_OBSERVER, ITEM_QUEST, true, false},
        {MISSION_MAP_GAME, 0, ITEM_SCORE, true, false}, // no score entry yet
        {MISSION_MAP_OUTPOST, 0, 10, true, false},
    };
    for (const Case& c : cases) {
        SetMap(c.map, c.playerFlags);
        Inside([&] {
            EXPECT_EQ(GmStartMenuIsItemShown(c.item), c.shown) << c.item << " on map kind " << c.map;
            EXPECT_EQ(GmStartMenuIsItemEnabled(c.item), c.enabled) << c.item << " on map kind " << c.map;
        });
    }
    SetMap(MISSION_MAP_GAME);
    Inside([] {
        const uint32_t points[3] = {1, 2, 3};
        CharCliOnScoreData(3, points);
        CharCliOnScoreHistoryReset(1, 0x2);
        EXPECT_TRUE(GmStartMenuIsItemEnabled(ITEM_SCORE));
        GcPlatformSetSteamDeckForTest(true);
        EXPECT_FALSE(GmStartMenuIsItemShown(ITEM_AGGREGATE));
        GcPlatformSetSteamDeckForTest(false);
        EXPECT_TRUE(GmStartMenuIsItemShown(ITEM_AGGREGATE));
    });

    // Action 194: the observer's is item 11, found after item 10.
    SetMap(MISSION_MAP_GAME, PLAYER_FLAG_OBSERVER);
    Inside([] {
        unsigned n = 0;
        EXPECT_EQ(GmStartMenuFindItemByAction(194, &n), 10u);
        EXPECT_FALSE(GmStartMenuIsItemAvailable(10));
        EXPECT_EQ(GmStartMenuFindItemByAction(194, &n), 11u);
        EXPECT_TRUE(GmStartMenuIsItemAvailable(11));
        EXPECT_EQ(GmStartMenuFindItemByAction(194, &n), START_MENU_ITEMS);
        EXPECT_EQ(n, 2u);
    });
    SetMap(MISSION_MAP_OUTPOST);
    Key(194); // item 10 is disabled in outposts, item 11 hidden: nothing opens
    EXPECT_EQ(Dialog(OBSERVE_SELECT), 0u);

    // Action 191 in a party: the party window on a game map, the party search in an outpost.
    PartyCliParty party = {};
    party.partyId = 5;
    Inside([&] { PartyCliContextGet()->own = &party; });
    SetMap(MISSION_MAP_GAME, 0, MISSION_PARTY_SEARCH);
    Key(191);
    EXPECT_EQ(Dialog(PARTY_SEARCH), 0u);
    EXPECT_NE(Child(m_view, CONTROL_PARTY_MAIN), 0u);
    SetMap(MISSION_MAP_OUTPOST, 0, MISSION_PARTY_SEARCH);
    Key(191);
    EXPECT_NE(Dialog(PARTY_SEARCH), 0u);
    Inside([&] { PartyCliContextGet()->own = nullptr; });
    SetMap(MISSION_MAP_OUTPOST, 0, MISSION_PARTY_SEARCH);
    Inside([] { EXPECT_FALSE(GmStartMenuIsItemAvailable(ITEM_PARTY_SEARCH)); });
    Inside([] {
        unsigned action = 0, key = 0;
        GmStartMenuItemGetKey(ITEM_QUEST, &action, &key);
        EXPECT_EQ(action, 142u);
    });
}

// Dropped on the HUD an icon anchors to the nearer edge of each axis, or to none near the middle; its place is
// stored, comes back with a new view, and goes when the icon is dragged onto the button or dragging is switched off.
TEST_F(GmStartMenuTest, IconsArePlacedStoredAndRemoved) {
    MakeView();
    Inside([] { PrefSetFlag(PREF_FLAG_START_MENU_DRAGGING, 1); }); // off on a fresh profile
    for (unsigned item = 0; item < START_MENU_ITEMS; ++item) {
        EXPECT_EQ(Stored(item).flags & 0x2, 0x2u) << item;
        EXPECT_EQ(Child(m_view, ICONS + item), 0u) << item;
    }
    Vec2 screen;
    Inside([&] { FrameGetRect(m_view, nullptr, nullptr, &screen, nullptr); });
    struct Case {
        Vec2 point;
        unsigned anchors;
    };
    const Case cases[] = {
        {{screen.x - 30, 10}, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM},
        {{10, screen.y - 40}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP},
        {{screen.x / 2 - 12, screen.y / 2}, 0},
        // Equally far from both edges: the low edges.
        {{(screen.x - 24) / 2 - screen.x / 4, (screen.y - 24) / 2 - screen.y / 4 + 0.5f},
         FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM},
    };
    for (const Case& c : cases) {
        Inside([&] { GmStartMenuPlaceIcon(ITEM_QUEST, m_view, ICONS + ITEM_QUEST, c.point); });
        FrameId icon = Child(m_view, ICONS + ITEM_QUEST);
        ASSERT_TRUE(icon);
        FramePlacement placement;
        Inside([&] { FrameGetPlacement(icon, &placement); });
        EXPECT_EQ(placement.flags & 0x1E, c.anchors) << c.point.x << ", " << c.point.y;
        EXPECT_EQ(Stored(ITEM_QUEST).flags & 0x3, 0x1u);
    }
    Steps(2);
    std::vector<float> before = ScreenRect(Child(m_view, ICONS + ITEM_QUEST));

    // A restart: the new view makes the icon at its stored place.
    Inside([&] { FrameDestroy(m_view); });
    MakeView();
    Steps(2);
    FrameId icon = Child(m_view, ICONS + ITEM_QUEST);
    ASSERT_TRUE(icon);
    EXPECT_EQ(ScreenRect(icon), before);

    // Clicked, it opens its window; dropped on the HUD it moves; dropped on the button it goes.
    Inside([&] { FrameNotify(icon, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr); });
    EXPECT_NE(Dialog(QUEST), 0u);
    DragEnd(icon, 10, 10, {12, 12});
    icon = Child(m_view, ICONS + ITEM_QUEST);
    ASSERT_TRUE(icon);
    Steps(2);
    EXPECT_EQ(ScreenRect(icon), before);
    unsigned answer = 0;
    FrameDragMsg query = {1, 1, 10, nullptr, 0, &answer, 0, 0};
    Inside([&] { IFrame::SendTop(IFrame::Lookup(Child(m_view, BUTTON)), FRAME_MSG_DRAG_QUERY, &query, nullptr); });
    EXPECT_EQ(answer, 9u);
    DragEnd(icon, 10, answer, {12, 12});
    EXPECT_EQ(Child(m_view, ICONS + ITEM_QUEST), 0u);
    EXPECT_EQ(Stored(ITEM_QUEST).flags, 0x3u);

    Inside([&] {
        GmStartMenuPlaceIcon(ITEM_QUEST, m_view, ICONS + ITEM_QUEST, {40, 40});
        GmStartMenuPlaceIcon(ITEM_SCORE, m_view, ICONS + ITEM_SCORE, {80, 40});
        PrefSetFlag(PREF_FLAG_START_MENU_DRAGGING, 0);
    });
    for (unsigned item : {ITEM_QUEST, ITEM_SCORE}) {
        EXPECT_EQ(Child(m_view, ICONS + item), 0u) << item;
        EXPECT_EQ(Stored(item).flags, 0x3u) << item;
    }
}

// A stored place no screen holds is forgotten with one log line; a Steam Deck shows no icon of item 0.
TEST_F(GmStartMenuTest, BadStoredPlacesAndTheSteamDeck) {
    Inside([] {
        PrefInitialize();
        const PrefWindow far = {0x1 | 0x4, 1e30f, 5, 24, 24};
        PrefSetWindow(GmStartMenuItemGetWindowPref(ITEM_QUEST), &far);
        const PrefWindow placed = {0x1 | 0x4, 10, 10, 24, 24};
        PrefSetWindow(GmStartMenuItemGetWindowPref(ITEM_AGGREGATE), &placed);
        GcPlatformSetSteamDeckForTest(true);
    });
    MakeView();
    Inside([] { GcPlatformSetSteamDeckForTest(false); });
    EXPECT_EQ(Child(m_view, ICONS + ITEM_QUEST), 0u);
    EXPECT_EQ(Child(m_view, ICONS + ITEM_AGGREGATE), 0u);
    EXPECT_EQ(Stored(ITEM_QUEST).flags, 0x3u);
    unsigned dropped = 0;
    for (const std::string& line : LogLines())
        dropped += line.find("icon place") != std::string::npos;
    EXPECT_EQ(dropped, 1u);
    Inside([] { FrameBroadcastMsg(UI_MSG_MAP_ENTERED, nullptr, nullptr); }); // the icons made again
    EXPECT_NE(Child(m_view, ICONS + ITEM_AGGREGATE), 0u);
}

// A button in the lower-right quarter opens its list above it, right edges aligned, with its margins mirrored.
TEST_F(GmStartMenuTest, ListOpensAwayFromTheNearerEdges) {
    MakeView();
    Vec2 screen;
    Inside([&] { FrameGetRect(0, nullptr, nullptr, &screen, nullptr); });
    FrameId button = 0;
    Inside([&] {
        button = FrameCreate(0, 0, 0, GmStartMenuProc, 0, nullptr);
        FrameSetRect(button, {screen.x - 100, 20}, {84, 21});
    });
    Steps(2);
    Inside([&] { GmStartMenuToggle(button); });
    Steps(2);
    FrameId list = Child(button, LIST);
    ASSERT_TRUE(list);
    Inside([&] {
        Vec2 position, size;
        FrameGetRect(list, &position, &size, nullptr, nullptr);
        EXPECT_FLOAT_EQ(position.y, 21 - 15);
        EXPECT_FLOAT_EQ(position.x + size.x, 84);
        EXPECT_GE(size.x, 180);
        MathRect padding = FrameGetPadding(list);
        EXPECT_FLOAT_EQ(padding.x0, 10);
        EXPECT_FLOAT_EQ(padding.y0, 24);
        EXPECT_FLOAT_EQ(padding.x1, 4);
        EXPECT_FLOAT_EQ(padding.y1, 10);
    });
    Inside([&] { GmStartMenuToggle(button); });
    EXPECT_EQ(Child(button, LIST), 0u);
    Inside([&] { FrameDestroy(button); });
}

// Press, drag onto an entry and release: chosen. A release over a separator chooses nothing and keeps the list; a
// press from the gamepad pointer needs a second release.
TEST_F(GmStartMenuTest, PressDragAndReleaseChooses) {
    MakeView();
    SetMap(MISSION_MAP_GAME);
    FrameId button = OpenList();
    ASSERT_TRUE(Child(button, LIST));
    Vec2 separator = Middle(button, FIRST_SEPARATOR);
    Mouse(button, FRAME_MSG_MOUSE_MOVE, separator);
    Mouse(button, FRAME_MSG_MOUSE_UP, separator);
    EXPECT_TRUE(Child(button, LIST));
    Vec2 quest = Middle(button, ITEM_QUEST);
    Mouse(button, FRAME_MSG_MOUSE_MOVE, quest);
    Mouse(button, FRAME_MSG_MOUSE_UP, quest);
    EXPECT_EQ(Child(button, LIST), 0u);
    EXPECT_NE(Dialog(QUEST), 0u);

    Mouse(button, FRAME_MSG_MOUSE_DOWN, {4, 4}, 0x2);
    Steps(2);
    quest = Middle(button, ITEM_QUEST);
    Mouse(button, FRAME_MSG_MOUSE_MOVE, quest);
    Mouse(button, FRAME_MSG_MOUSE_UP, quest);
    EXPECT_TRUE(Child(button, LIST));
    Mouse(button, FRAME_MSG_MOUSE_MOVE, quest);
    Mouse(button, FRAME_MSG_MOUSE_UP, quest);
    EXPECT_EQ(Child(button, LIST), 0u);
    EXPECT_EQ(Dialog(QUEST), 0u); // toggled closed
}

// A disabled entry is grey and cannot be chosen, yet dragged out it becomes an icon; with dragging off nothing drags.
TEST_F(GmStartMenuTest, DisabledEntriesAndDraggingOut) {
    MakeView();
    SetMap(MISSION_MAP_GAME, PLAYER_FLAG_OBSERVER); // the quest log is disabled for observers
    Inside([] { PrefSetFlag(PREF_FLAG_START_MENU_DRAGGING, 1); });
    FrameId button = OpenList();
    FrameId entry = Child(Child(button, LIST), ITEM_QUEST);
    ASSERT_TRUE(entry);
    Inside([&] {
        uint32_t color = 0;
        FrameSendMsg(FrameGetChild(entry, ENTRY_LABEL), FRAME_MSG_EX + 1, nullptr, &color);
        EXPECT_EQ(color, 0xFFA0A0A0u);
    });
    Mouse(entry, FRAME_MSG_MOUSE_DOWN, {4, 4});
    Mouse(entry, FRAME_MSG_MOUSE_UP, {4, 4});
    EXPECT_TRUE(Child(button, LIST));
    EXPECT_EQ(Dialog(QUEST), 0u);

    // Dragging out: the HUD answers 9, the icon lands where the pointer left it, less the grab.
    Mouse(entry, FRAME_MSG_MOUSE_DOWN, {4, 4});
    Mouse(entry, FRAME_MSG_MOUSE_MOVE, {30, 4});
    Inside([] { EXPECT_TRUE(FrameIsDragging()); });
    Vec2 drop;
    Inside([&] { drop = FrameMapPoint(entry, {30, 4}, m_view); });
    DragEnd(entry, 9, 9, {30, 4});
    EXPECT_EQ(Child(button, LIST), 0u);
    FrameId icon = Child(m_view, ICONS + ITEM_QUEST);
    ASSERT_TRUE(icon);
    Steps(2);
    std::vector<float> rect = ScreenRect(icon);
    Vec2 expected;
    Inside([&] { expected = FrameMapPoint(m_view, {drop.x - 12, drop.y - 12}, 0); });
    EXPECT_NEAR(rect[0], expected.x, 0.01f);
    EXPECT_NEAR(rect[1], expected.y, 0.01f);

    Inside([] { PrefSetFlag(PREF_FLAG_START_MENU_DRAGGING, 0); });
    button = OpenList();
    entry = Child(Child(button, LIST), ITEM_QUEST);
    Mouse(entry, FRAME_MSG_MOUSE_DOWN, {4, 4});
    Mouse(entry, FRAME_MSG_MOUSE_MOVE, {30, 4});
    Inside([] { EXPECT_FALSE(FrameIsDragging()); });
}

} // namespace gm_start_menu_test

namespace gm_start_menu_test {

class GmStartMenuPictureTest : public GmTestWorld {
protected:
    GmStartMenuPictureTest() : GmTestWorld(GLES) {}
};

// The list open above the HUD's button, over the world, with the button, border and icon art in flat colours.
TEST_F(GmStartMenuPictureTest, ListOpenAboveTheButton) {
    Inside([] {
        // The button's four states as bands, the list's border, and the icons' cells.
        ArchiveWriteTga(143780, {128, 128}, [](unsigned, unsigned y) { return y < 27 ? 0xFF806040u : 0xFFA08060u; });
        ArchiveWriteTga(143778, {128, 128}, [](unsigned, unsigned) { return 0xFF304060u; });
        ArchiveWriteTga(143781, {256, 256},
                        [](unsigned x, unsigned) { return x % 24 < 12 ? 0xFFC0A020u : 0xFF20A0C0u; });
    });
    ASSERT_TRUE(EnterMap());
    Inside([&] { GmStartMenuToggle(FrameGetChild(m_view, BUTTON)); });
    Steps(4);
    ExpectPicture("GmStartMenuList");
}

} // namespace gm_start_menu_test
