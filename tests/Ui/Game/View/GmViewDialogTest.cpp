// The in-game view's floating windows: opening, raising, rebuilding and closing by index, their skins and titles,
// the windows reopened at the view's creation, placements kept on activation, closing all, the mobile menu.
#include <algorithm>
#include <string>
#include <vector>

#include "Const/ConstMission.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ArchiveTga.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Hud/GmMobileMenu.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/View/GmView.h"

namespace gm_view_dialog_test {

constexpr unsigned FRIENDS = 13, INVENTORY = 17, INV_AGGREGATE = 19, PARTY_MINIONS = 29, QUEST = 40, VENDOR = 55;
constexpr unsigned PREF_FRIENDS = 61, PREF_INVENTORY = 65, PREF_MINIONS = 96, PREF_HAIR = 63, PREF_VENDOR = 95;
constexpr unsigned PREF_PARTY = 75;

class GmViewDialogTest : public GmTestWorld {
protected:
    FrameId Show(unsigned dialog, bool show = true, uintptr_t param = 0) {
        FrameId frame = 0;
        Inside([&] { frame = GmViewShowDialog(m_view, dialog, show, param); });
        return frame;
    }
    FrameId Open(unsigned dialog) {
        FrameId frame = 0;
        Inside([&] { frame = DialogGetFrame(m_view, dialog); });
        return frame;
    }
    // The skinned dialog's class flags on the window; -1 without the class.
    int DlgFlags(FrameId frame) {
        int flags = -1;
        Inside([&] {
            const TArray<IFrame::ClassEntry>& classes = IFrame::Lookup(frame)->msg.m_classes;
            for (unsigned i = 0; i < classes.Count(); ++i)
                if (classes[i].proc == UiCtlDlgProc) flags = (int)(classes[i].flags & 0xffff);
        });
        return flags;
    }
    bool Visible(unsigned pref) {
        bool visible = false;
        Inside([&] { visible = PrefIsWindowVisible(pref); });
        return visible;
    }
    void SetVisible(std::vector<unsigned> prefs, bool visible) {
        Inside([&] {
            for (unsigned pref : prefs)
                PrefSetWindowVisible(pref, visible);
        });
    }
    void Activated(FrameId frame) {
        Inside([&] { FrameBroadcastMsg(UI_MSG_DIALOG_ACTIVATED, (const void*)(uintptr_t)frame, nullptr); });
    }
    void Place(FrameId frame, unsigned flags, float x, float y) {
        Inside([&] {
            FramePlacement placement = {flags, x, y, 200, 150};
            FrameSetPlacement(frame, &placement);
        });
    }
};

// Shown again with param 0 the window is only raised; a nonzero param rebuilds it; a window that remembers its
// open state writes it, even when closed while not open.
TEST_F(GmViewDialogTest, ShowRaisesRebuildsAndCloses) {
    MakeView();
    FrameId first = Show(FRIENDS);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(Show(FRIENDS), first);
    Inside([&] { EXPECT_EQ(FrameGetChildCode(first), 32u); });
    EXPECT_TRUE(Visible(PREF_FRIENDS));
    FrameId rebuilt = Show(FRIENDS, true, 5);
    EXPECT_NE(rebuilt, first);
    EXPECT_EQ(Open(FRIENDS), rebuilt);
    Inside([&] { EXPECT_FALSE(FrameIsValid(first)); });

    EXPECT_EQ(Show(FRIENDS, false), 0u);
    EXPECT_EQ(Open(FRIENDS), 0u);
    EXPECT_FALSE(Visible(PREF_FRIENDS));
    SetVisible({PREF_FRIENDS}, true);
    Show(FRIENDS, false);
    EXPECT_FALSE(Visible(PREF_FRIENDS));
}

// Without a rectangle in the forms (the test forms place no window) or a stored placement, every window a player
// opens by a key, the start menu, a button of another window or a merchant opens at a readable size rather than the
// size of its frame alone, the resizable ones and those whose children the forms place alike.
TEST_F(GmViewDialogTest, WindowWithoutFormOpensReadable) {
    MakeView();
    Inside([] { MissionCliContextGet()->missionId = 1; }); // party search names the player's map
    // Attributes, skills, friends, guild, stylist, help, inventory, all bags, equipment sets, map window, mercenaries,
    // observe, minions, party search, quest log, scores and the vendor.
    const unsigned kOpened[] = {8, 10, 13, 14, 15, 16, 17, 19, 21, 23, 24, 26, 29, 30, 40, 42, VENDOR};
    for (unsigned dialog : kOpened) {
        FrameId window = Show(dialog);
        ASSERT_NE(window, 0u) << dialog;
        Steps(2);
        Inside([&] {
            Vec2 position, size;
            FrameGetRect(window, &position, &size, nullptr, nullptr);
            EXPECT_GE(size.x, 240) << dialog;
            EXPECT_GE(size.y, 200) << dialog;
        });
        Show(dialog, false);
    }
}

// The pin box only with the pinning preference and a window preference; the title from the row's text.
TEST_F(GmViewDialogTest, SkinTitleAndPinBox) {
    MakeView();
    Inside([] { PrefSetFlag(PREF_FLAG_DIALOG_PINNING, 1); });
    EXPECT_EQ(DlgFlags(Show(FRIENDS)), 0x159);
    FrameId announcement = 0;
    Inside([&] { announcement = GmViewShowDialog(m_view, 7, true, (uintptr_t)TextEncodeId(1)); });
    EXPECT_EQ(DlgFlags(announcement), 0x59); // the announcement keeps no placement
    Inside([&] { EXPECT_EQ(std::u16string(FrameGetTitle(Open(FRIENDS))), u"T1343"); });
    Inside([] { PrefSetFlag(PREF_FLAG_DIALOG_PINNING, 0); });
    EXPECT_EQ(DlgFlags(Show(QUEST)), 0x59);
}

// A window whose child the HUD hides (the entry cinematic) is made hidden.
TEST_F(GmViewDialogTest, HiddenByShowTypeWhenMade) {
    MakeView(GM_VIEW_CREATE_CINEMATIC);
    Show(FRIENDS);
    EXPECT_FALSE(Shown(32));
}

TEST_F(GmViewDialogTest, SteamDeckOpensTheAggregateFirst) {
    MakeView();
    Inside([] { GcPlatformSetSteamDeckForTest(true); });
    FrameId inventory = Show(INVENTORY);
    Inside([] { GcPlatformSetSteamDeckForTest(false); });
    ASSERT_NE(inventory, 0u);
    ASSERT_NE(Open(INV_AGGREGATE), 0u);
    std::vector<unsigned> children = Children(m_view);
    auto at = [&](unsigned code) { return std::find(children.begin(), children.end(), code) - children.begin(); };
    EXPECT_LT(at(19 + INV_AGGREGATE), at(19 + INVENTORY));
    // Both got param 1: shown again with param 0 each is only raised.
    EXPECT_EQ(Show(INVENTORY), inventory);
}

// Rows that remember their open state reopen when their preference says visible and their start menu item is
// available; the minion roster reopens without an item, a window that remembers nothing stays closed.
TEST_F(GmViewDialogTest, ReopenedAtCreation) {
    SetVisible({PREF_FRIENDS, PREF_INVENTORY, PREF_MINIONS, PREF_HAIR}, true);
    MakeView();
    EXPECT_NE(Open(FRIENDS), 0u);
    EXPECT_NE(Open(INVENTORY), 0u);
    EXPECT_NE(Open(PARTY_MINIONS), 0u);
    EXPECT_EQ(Open(15), 0u);
    Inside([&] { FrameDestroy(m_view); });

    // The inventory's item is disabled for an observer.
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER; });
    MakeView();
    EXPECT_EQ(Open(INVENTORY), 0u);
    EXPECT_NE(Open(FRIENDS), 0u);
    Inside([] { MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_OBSERVER; });
}

// A table window saves to its preference, the vendor to 95 and the party window to 75; with the mobile HUD nothing.
TEST_F(GmViewDialogTest, ActivationSavesPlacement) {
    MakeView();
    struct Case {
        FrameId frame;
        unsigned pref;
    };
    FrameId party = 0;
    Inside([&] { party = FrameCreate(m_view, 0, CONTROL_PARTY_MAIN, FrameDefProc, 0, nullptr); });
    const Case cases[] = {{Show(FRIENDS), PREF_FRIENDS}, {Show(VENDOR), PREF_VENDOR}, {party, PREF_PARTY}};
    float x = 10;
    for (const Case& c : cases) {
        Place(c.frame, 0x2 | 0x4, x, 20);
        Activated(c.frame);
        Inside([&] {
            PrefWindow window;
            PrefGetWindow(c.pref, &window);
            EXPECT_EQ(window.x, x) << c.pref;
            EXPECT_EQ(window.width, 200) << c.pref;
        });
        x += 10;
    }
}

TEST_F(GmViewDialogTest, MobileHudKeepsPlacementsAndOpensMenuPages) {
    UseMobileHud();
    MakeView();
    FrameId friends = Show(FRIENDS);
    Place(friends, 0x2 | 0x4, 77, 20);
    Activated(friends);
    Inside([&] {
        PrefWindow window;
        PrefGetWindow(PREF_FRIENDS, &window);
        EXPECT_NE(window.x, 77);
        GmViewToggleDialog(m_view, INVENTORY, 0);
        EXPECT_EQ(DialogGetFrame(m_view, INVENTORY), 0u);
        FrameId menu = FrameGetChild(m_view, 92);
        ASSERT_NE(menu, 0u);
        EXPECT_EQ(GmMobileMenuGetPage(menu), 5u);
        EXPECT_NE(FrameGetChild(menu, 5), 0u);
        GmViewToggleDialog(m_view, INVENTORY, 0);
        EXPECT_EQ(FrameGetChild(m_view, 92), 0u);
        // The aggregate inventory's item shows the same page; page 0 hosts nothing.
        GmViewOpenStartMenuItem(m_view, 0);
        EXPECT_EQ(GmMobileMenuGetPage(FrameGetChild(m_view, 92)), 5u);
        GmViewShowMobileMenu(m_view, false, 0);
        GmViewShowMobileMenu(m_view, true, 0);
        EXPECT_EQ(GmMobileMenuGetPage(FrameGetChild(m_view, 92)), 17u);
    });
}

// Escape spares the trade window and pinned windows, and with keep-minions the minion roster.
TEST_F(GmViewDialogTest, CloseAllSparesTradePinnedAndMinions) {
    MakeView();
    const uint32_t request[2] = {1, 3}; // the partner's invitation
    for (unsigned dialog : {DLG_FRIENDS, DLG_TRADE, DLG_PARTY_MINIONS, DLG_QUEST})
        Show(dialog, true, dialog == DLG_TRADE ? (uintptr_t)request : 0);
    Place(Open(QUEST), 0x20, 0, 0);
    bool closed = false;
    Inside([&] { closed = GmViewCloseAllWindows(m_view, true); });
    EXPECT_TRUE(closed);
    EXPECT_EQ(Open(FRIENDS), 0u);
    EXPECT_NE(Open(DLG_TRADE), 0u);
    EXPECT_NE(Open(PARTY_MINIONS), 0u);
    EXPECT_NE(Open(QUEST), 0u);
    Inside([&] { closed = GmViewCloseAllWindows(m_view, false); });
    EXPECT_TRUE(closed);
    EXPECT_EQ(Open(PARTY_MINIONS), 0u);
    Inside([&] { closed = GmViewCloseAllWindows(m_view, false); });
    EXPECT_FALSE(closed);
}

// A start menu item toggles its window; one not available now does nothing.
TEST_F(GmViewDialogTest, StartMenuItems) {
    constexpr unsigned ATTRIBUTES = 8;
    MakeView();
    unsigned opened = 0;
    constexpr unsigned OBSERVER_BROWSER = 26;
    for (std::pair<unsigned, unsigned> c :
         {std::pair{15u, QUEST}, std::pair{1u, ATTRIBUTES}, std::pair{10u, OBSERVER_BROWSER}}) {
        const unsigned item = c.first, dialog = c.second;
        Inside([&] { opened = GmViewOpenStartMenuItem(m_view, item); });
        EXPECT_EQ(opened, 1u) << item;
        EXPECT_NE(Open(dialog), 0u) << item;
        Inside([&] { GmViewOpenStartMenuItem(m_view, item); });
        EXPECT_EQ(Open(dialog), 0u) << item;
    }
    Inside([&] { opened = GmViewOpenStartMenuItem(m_view, 14); }); // the party search: outposts only
    EXPECT_EQ(opened, 0u);
    EXPECT_EQ(Open(30), 0u);
    // An observer's leave item asks first (the return confirmation, child 97); a player has none.
    constexpr unsigned LEAVE = 11, RETURN_CONFIRM = 97;
    Inside([&] { opened = GmViewOpenStartMenuItem(m_view, LEAVE); });
    EXPECT_EQ(opened, 0u);
    Inside([&] {
        MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER;
        opened = GmViewOpenStartMenuItem(m_view, LEAVE);
        MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_OBSERVER;
    });
    EXPECT_EQ(opened, 1u);
    EXPECT_TRUE(Shown(RETURN_CONFIRM));
}

// The guild window opens from its key and from its start menu item as the view's child 33, a GuildProc window,
// and closes again the same way.
TEST_F(GmViewDialogTest, GuildWindowFromKeyAndStartMenu) {
    constexpr unsigned GUILD = 14, GUILD_CHILD = 33, GUILD_KEY = 186, GUILD_ITEM = 5;
    MakeView();
    auto guild = [&] {
        bool proc = false;
        Inside([&] {
            FrameId child = FrameGetChild(m_view, GUILD_CHILD);
            if (!child || child != DialogGetFrame(m_view, GUILD)) return;
            const TArray<IFrame::ClassEntry>& classes = IFrame::Lookup(child)->msg.m_classes;
            for (unsigned i = 0; i < classes.Count(); ++i)
                proc |= classes[i].proc == GuildProc;
        });
        return proc;
    };
    for (bool key : {true, false}) {
        SCOPED_TRACE(key ? "key" : "start menu");
        auto open = [&] {
            if (key)
                KeyAction(m_view, GUILD_KEY, 0);
            else
                Inside([&] { GmViewOpenStartMenuItem(m_view, GUILD_ITEM); });
        };
        open();
        EXPECT_TRUE(guild());
        open();
        Step();
        EXPECT_EQ(Open(GUILD), 0u);
    }
}

// In a guild hall the guild window's travel button takes the party out: its broadcast reaches the game screen,
// which asks the game server for the way back (178) through the real connection.
TEST_F(GmViewDialogTest, GuildTravelButtonLeavesTheHall) {
    constexpr unsigned GUILD_KEY = 186, GUILD_CHILD = 33, HALL_TYPE = 4;
    uint32_t hall = MISSIONS;
    for (uint32_t id = 0; id < MISSIONS && hall == MISSIONS; ++id) {
        const MissionClientData* data = ConstMissionGetClientData(id);
        if (data && data->world > 1 && data->type == HALL_TYPE) hall = id;
    }
    ASSERT_LT(hall, MISSIONS);
    // The map, which the client answers with its entry (145), then the player's guild.
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    std::vector<PeerStep> steps = {GameWorld::MapInfo(MISSION_MAP_OUTPOST, hall), PeerExpect(145)};
    for (const PeerStep& step : GameWorld::Guild(12, 50))
        steps.push_back(step);
    for (PeerStep step : {GameWorld::GuildRank(3), GameWorld::GuildLoaded(), PeerExpect(178)})
        steps.push_back(step);
    ASSERT_TRUE(feed.Start(steps));
    ASSERT_TRUE(feed.WaitSteps(2)) << feed.Error();
    ASSERT_TRUE(LoadMap(hall, MISSION_MAP_OUTPOST));
    KeyAction(m_view, GUILD_KEY, 0);
    // The window fills once the guild's messages have reached the interface.
    FrameId travel = 0;
    for (unsigned i = 0; i < 1000 && !travel; ++i) {
        Step();
        Inside([&] {
            FrameId content = FrameGetChild(FrameGetChild(m_view, GUILD_CHILD), GUILD_CHILD_CONTENT);
            if (content && FrameHasClass(content, GuildNavProc))
                travel = FrameGetChild(content, GUILD_NAV_CHILD_TRAVEL);
        });
    }
    ASSERT_NE(travel, 0u);
    Inside([&] {
        ASSERT_TRUE(FrameIsShown(travel));
        CtlBtnClick(travel);
    });
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    for (const PeerMsg& msg : feed.Received())
        if (msg.id == 178) {
            EXPECT_EQ(msg.fields, PeerWords({1}));
        }
}

// The battle guide opens on the party client's request in a battle outpost, only for a formed party, and closes
// when the formed party's state changes.
TEST_F(GmViewDialogTest, PartyBattleOpensForAFormedParty) {
    EnterMap(16, MISSION_MAP_OUTPOST);
    const uint32_t open = 1;
    Inside([&] { FrameBroadcastMsg(UI_MSG_SHOW_PARTY_BATTLE, &open, nullptr); });
    EXPECT_EQ(Open(27), 0u);
    Inside([&] {
        PartyCliContextGet()->flags |= PARTY_FLAG_FORMED;
        FrameBroadcastMsg(UI_MSG_SHOW_PARTY_BATTLE, &open, nullptr);
    });
    FrameId guide = Open(27);
    ASSERT_NE(guide, 0u);
    Inside([&] {
        EXPECT_TRUE(FrameHasClass(guide, PartyBattleProc));
        const uint32_t state = 0;
        FrameBroadcastMsg(UI_MSG_PARTY_STATE, &state, nullptr);
    });
    EXPECT_EQ(Open(27), 0u);
}

// A window closing itself is closed by the view (its open state forgotten); the inventory asks whether the aggregate
// inventory is open and closes it.
TEST_F(GmViewDialogTest, WindowNotifications) {
    MakeView();
    FrameId friends = Show(FRIENDS);
    Inside([&] { FrameClose(friends); });
    EXPECT_EQ(Open(FRIENDS), 0u);
    EXPECT_FALSE(Visible(PREF_FRIENDS));

    FrameId inventory = Show(INVENTORY);
    Show(INV_AGGREGATE);
    Inside([&] {
        uint32_t open = 0;
        FrameNotify(inventory, FRAME_NOTIFY_EX + 2, nullptr, &open);
        EXPECT_EQ(open, 1u);
        FrameNotify(inventory, FRAME_NOTIFY_EX + 1, nullptr, nullptr);
    });
    EXPECT_EQ(Open(INV_AGGREGATE), 0u);
    EXPECT_FALSE(Visible(67));
}

TEST(GmViewDialogDeathTest, OutOfTable) {
    EXPECT_EQ(GmViewTemplateToDialog(4), 51u);
    EXPECT_DEATH(GmViewTemplateToDialog(7), "templatesDialog < arrsize\\(templateToDialogMap\\)");
    EXPECT_DEATH(GmViewShowDialog(0, GM_VIEW_DIALOGS, true, 0), "dialog < arrsize\\(s_floatingDialogs\\)");
}

} // namespace gm_view_dialog_test

namespace gm_view_dialog_picture_test {

class GmViewDialogPictureTest : public GmTestWorld {
protected:
    GmViewDialogPictureTest() : GmTestWorld(GLES) {}
};

// Two windows at the placements their preferences keep, pin boxes beside their close boxes, and the announcement,
// which keeps no placement, without one; each with its skin and title.
TEST_F(GmViewDialogPictureTest, WindowsAtRestoredPlacements) {
    Inside([] {
        auto solid = [](uint32_t file, ImgDims dims, uint32_t argb) {
            ArchiveWriteTga(file, dims, [&](unsigned, unsigned) { return argb; });
        };
        solid(134710, {128, 128}, 0xFF806040); // the frame
        solid(134731, {128, 32}, 0xFF4060A0);  // the title bar
        solid(134711, {128, 128}, 0xFF202830); // the body of a window sized both ways
        // The buttons, 16 units each: close (three states), then the pin box (four).
        ArchiveWriteTga(134733, {128, 16}, [](unsigned x, unsigned) { return x < 48 ? 0xFFE04040u : 0xFF40E040u; });
    });
    ASSERT_TRUE(EnterMap());
    Inside([&] {
        PrefSetFlag(PREF_FLAG_DIALOG_PINNING, 1);
        // Visible, anchored left and bottom: {left, top, right, bottom} from the bottom left.
        const PrefWindow friends = {0x1 | 0x4 | 0x20, 40, 700, 340, 420};
        const PrefWindow quest = {0x1 | 0x4 | 0x20, 600, 600, 980, 260};
        PrefSetWindow(61, &friends);
        PrefSetWindow(82, &quest);
        GmViewShowDialog(m_view, 13, true, 0);
        GmViewShowDialog(m_view, 40, true, 0);
        FrameSetRect(GmViewShowDialog(m_view, 7, true, (uintptr_t)TextEncodeId(1)), {80, 80}, {320, 200});
    });
    ExpectPicture("GmViewDialogs");
}

} // namespace gm_view_dialog_picture_test
