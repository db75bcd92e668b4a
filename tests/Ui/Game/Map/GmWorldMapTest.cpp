// The world map screen on the window probe: its camera between the whole world and one map pixel a frame pixel, the
// modes a click, a held press and a drag lead to, the tags it keeps for the maps of its world, the travel requests
// it broadcasts; the location tags' image sets and labels; the travel destination dialog's answer and texts; and the
// in-game view opening the screen from the start menu and closing it.
#include "Ui/Game/Map/GmWorldMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "GameState/GameMsgFeed.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Pref/Pref.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Map/GmMapInfo.h"
#include "Ui/Game/Map/GmMapTag.h"
#include "Ui/Game/Map/GmMapWorldArt.h"
#include "Ui/Game/Map/GmWorldMapLocal.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/WindowProbe.h"
#include "Ui/Ui.h"

namespace GmWorldMapTest {

// World 2's rectangle in the program's data: 6144 x 4608 map pixels from the origin.
constexpr GmMapArea WORLD_2 = {0, 0, 6144, 4608};

// At blend 0 the world fits the frame by its height when the frame is wider than tall, by its width otherwise;
// at blend 1 one map pixel is one frame pixel around the centre, which stays half a frame inside the world.
TEST(GmWorldMapCamera, VisibleRectangleAndClamp) {
    CWorldMapCamera camera;
    camera.world = WORLD_2;
    camera.frameW = 400, camera.frameH = 300;
    camera.blend = 0;
    GmMapArea v = camera.Visible();
    EXPECT_FLOAT_EQ(v.y1 - v.y0, 4608); // v = 4608 / 300
    EXPECT_FLOAT_EQ(v.x1 - v.x0, 400 * 4608.0f / 300);
    EXPECT_FLOAT_EQ((v.x0 + v.x1) / 2, 3072);
    camera.frameW = 300, camera.frameH = 400, camera.valid = false;
    v = camera.Visible();
    EXPECT_FLOAT_EQ(v.x1 - v.x0, 6144); // v = 6144 / 300
    EXPECT_FLOAT_EQ(v.y1 - v.y0, 400 * 6144.0f / 300);

    camera.frameW = 400, camera.frameH = 300, camera.blend = 1;
    camera.SetCenter({0, 10000}, true);
    v = camera.Visible();
    EXPECT_EQ(v.x0, 0.0f);
    EXPECT_EQ(v.y1, 4608.0f);
    EXPECT_EQ(v.x1 - v.x0, 400.0f);
    // Frame y points up: the frame's top row is the visible rectangle's top.
    GmMapPoint top = camera.FrameToMap(100, 300);
    EXPECT_EQ(top.x, 100.0f);
    EXPECT_EQ(top.y, 4308.0f);
    GmMapPoint back = camera.MapToFrame(top);
    EXPECT_EQ(back.x, 100.0f);
    EXPECT_EQ(back.y, 300.0f);
    // A frame wider than the world keeps the world's centre.
    camera.frameW = 8000;
    camera.SetCenter({100, 100}, true);
    EXPECT_EQ(camera.spring.target[0], 3072.0f);
}

// Which way the screen opens, and the transitions' curve.
TEST(GmWorldMapCamera, OpeningModeAndEase) {
    EXPECT_FALSE(GmWorldMapOpensInDetail(true, {500, 0.00005f}));
    EXPECT_FALSE(GmWorldMapOpensInDetail(true, {0, 0}));
    EXPECT_TRUE(GmWorldMapOpensInDetail(true, {500, 0.0002f}));
    EXPECT_TRUE(GmWorldMapOpensInDetail(false, {0, 0}));
    EXPECT_FLOAT_EQ(GmWorldMapEase(0.25f), 0.15625f);
    EXPECT_FLOAT_EQ(GmWorldMapEase(1), 1);
}

// The travel requests broadcast while it lives: UI_MSG_TRAVEL's four words, or the code of a guild hall request.
std::vector<uint32_t>* s_travel;
unsigned TravelListener(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameRegisterMsg(hdr->frameId, UI_MSG_TRAVEL);
        FrameRegisterMsg(hdr->frameId, UI_MSG_TRAVEL_GUILD_HALL);
    } else if (hdr->msgId == UI_MSG_TRAVEL) {
        const uint32_t* words = (const uint32_t*)data;
        s_travel->insert(s_travel->end(), words, words + 4);
    } else if (hdr->msgId == UI_MSG_TRAVEL_GUILD_HALL) {
        s_travel->push_back(UI_MSG_TRAVEL_GUILD_HALL);
    }
    return FrameDefProc(hdr, data, result);
}

class GmWorldMapTest : public WindowProbe {
protected:
    static constexpr Vec2 SIZE = {400, 300};
    static constexpr MissionId FRONTIER = 20, HELD_0 = 21, HELD_1 = 22, REPLACED = 27, PORT = 28, HALL = 3;

    GmWorldMapTest() {
        UsePrefs();
        Inside([] {
            MissionCliContextGet()->missionId = FRONTIER;
            MissionCliContextGet()->mapKind = MISSION_MAP_GAME;
            for (MissionId m : {FRONTIER, HELD_0, HELD_1, REPLACED, PORT, HALL})
                CharCliOnMissionBit(m, 1);
        });
    }
    ~GmWorldMapTest() override {
        Inside([&] {
            if (m_frame) FrameDestroy(m_frame);
        });
    }
    void OpenScreen(unsigned world) {
        m_frame = Open(WorldMapProc, world, {0, 0}, SIZE);
        Inside([&] {
            m_map = GmWorldMapGetForTest(m_frame);
            FrameSendMsg(m_frame, WORLD_MAP_MSG_INPUT, (void*)1, nullptr);
        });
    }
    void Update(float seconds) {
        Inside([&] {
            const float elapsed[2] = {seconds, seconds};
            IFrame::SendTop(IFrame::Lookup(m_frame), FRAME_MSG_UPDATE, (void*)elapsed, nullptr);
        });
    }
    void Timers(float seconds) {
        Inside([&] { FrameRunTimers(seconds); });
    }
    bool HasTag(MissionId mission) { return Child(m_frame, WORLD_MAP_TAG_CHILD_BASE + mission).id != 0; }

    FrameId m_frame = 0;
    CWorldMap* m_map = nullptr;
};

// The close button sits in the bottom right corner, the buttons' row along the bottom edge; the title is centred on
// the bottom edge beside them.
TEST_F(GmWorldMapTest, ButtonRowAlongTheBottom) {
    OpenScreen(2);
    Step();
    ChildState close = Child(m_frame, WORLD_MAP_CHILD_CLOSE);
    ASSERT_TRUE(close.id);
    EXPECT_EQ(close.position.y, 0.0f);
    EXPECT_FLOAT_EQ(close.position.x + close.size.x, SIZE.x);
    EXPECT_GE(close.size.x, 120.0f);
    ChildState title = Child(m_frame, WORLD_MAP_CHILD_TITLE);
    ASSERT_TRUE(title.id);
    EXPECT_FLOAT_EQ(title.position.x + title.size.x / 2, SIZE.x / 2);
    EXPECT_LE(title.position.x + title.size.x, close.position.x);
    EXPECT_EQ(title.position.y, 0.0f);
}

// World 2 opens in the overview with no player to follow; a click zooms in: 0.1 s later the progress is 0.25 and
// the blend 0.15625, after 0.4 s the screen shows detail. A press held 0.2 s zooms out again; one moved 4 pixels
// first drags instead, and a move of 3 pixels does not.
TEST_F(GmWorldMapTest, ZoomsAndDrags) {
    OpenScreen(2);
    ASSERT_NE(m_map, nullptr);
    EXPECT_TRUE(m_map->zoomable);
    EXPECT_EQ(m_map->mode, (unsigned)WORLD_MAP_MODE_OVERVIEW);
    EXPECT_TRUE(Child(m_frame, WORLD_MAP_CHILD_INPUT_GUIDE).id);
    MouseMsg(m_frame, FRAME_MSG_MOUSE_DOWN, {200, 150});
    EXPECT_EQ(m_map->mode, (unsigned)WORLD_MAP_MODE_ZOOM_IN);
    Update(0.1f);
    EXPECT_FLOAT_EQ(m_map->progress, 0.25f);
    EXPECT_FLOAT_EQ(m_map->camera.blend, 0.15625f);
    Update(0.3f);
    EXPECT_EQ(m_map->mode, (unsigned)WORLD_MAP_MODE_DETAIL);
    EXPECT_EQ(m_map->camera.blend, 1.0f);

    MouseMsg(m_frame, FRAME_MSG_MOUSE_DOWN, {100, 100});
    Timers(0.2f);
    EXPECT_EQ(m_map->mode, (unsigned)WORLD_MAP_MODE_ZOOM_OUT);
    Update(0.4f);
    EXPECT_EQ(m_map->mode, (unsigned)WORLD_MAP_MODE_OVERVIEW);
    EXPECT_EQ(m_map->camera.blend, 0.0f);

    MouseMsg(m_frame, FRAME_MSG_MOUSE_DOWN, {200, 150});
    Update(0.4f);
    MouseMsg(m_frame, FRAME_MSG_MOUSE_DOWN, {100, 100});
    MouseMsg(m_frame, FRAME_MSG_MOUSE_MOVE, {103, 100});
    EXPECT_EQ(m_map->mode, (unsigned)WORLD_MAP_MODE_DETAIL);
    MouseMsg(m_frame, FRAME_MSG_MOUSE_MOVE, {104, 100});
    EXPECT_EQ(m_map->mode, (unsigned)WORLD_MAP_MODE_DRAG);
    const float x = m_map->camera.spring.value[0];
    Timers(0.2f);
    EXPECT_EQ(m_map->mode, (unsigned)WORLD_MAP_MODE_DRAG) << "the hold was cancelled";
    MouseMsg(m_frame, FRAME_MSG_MOUSE_MOVE, {114, 100});
    EXPECT_EQ(m_map->camera.spring.value[0], x - 10) << "the map follows the cursor";
    MouseMsg(m_frame, FRAME_MSG_MOUSE_UP, {114, 100});
    EXPECT_EQ(m_map->mode, (unsigned)WORLD_MAP_MODE_DETAIL);
    // The right button drags at once.
    MouseMsg(m_frame, FRAME_MSG_MOUSE_DOWN, {100, 100}, FRAME_BUTTON_RIGHT);
    EXPECT_EQ(m_map->mode, (unsigned)WORLD_MAP_MODE_DRAG);
    MouseMsg(m_frame, FRAME_MSG_MOUSE_UP, {100, 100}, FRAME_BUTTON_RIGHT);
}

// A world of at most 2048 map pixels a side opens in detail, has no input guide and never zooms out.
TEST_F(GmWorldMapTest, SmallWorldStaysInDetail) {
    OpenScreen(1);
    EXPECT_FALSE(m_map->zoomable);
    EXPECT_EQ(m_map->mode, (unsigned)WORLD_MAP_MODE_DETAIL);
    EXPECT_FALSE(Child(m_frame, WORLD_MAP_CHILD_INPUT_GUIDE).id);
    MouseMsg(m_frame, FRAME_MSG_MOUSE_DOWN, {100, 100});
    Timers(0.3f);
    FrameMsgKey key = {314, 0, 0};
    Inside([&] { IFrame::SendTop(IFrame::Lookup(m_frame), FRAME_MSG_KEY_DOWN, &key, nullptr); });
    EXPECT_EQ(m_map->mode, (unsigned)WORLD_MAP_MODE_DETAIL);
}

// In the overview every map of the world the character reached gets a tag; a map without a place on the picture,
// one never shown, a port destination while no port is open and another guild's hall get none; zoomed in, the tags
// outside the widened view go.
TEST_F(GmWorldMapTest, TagsOfTheWorld) {
    OpenScreen(2);
    for (MissionId m : {FRONTIER, HELD_0, HELD_1, REPLACED, MissionId(32)})
        EXPECT_EQ(HasTag(m), m != 32) << m; // 32 was never reached
    for (MissionId m : {MissionId(23), MissionId(24), MissionId(26), PORT, HALL})
        EXPECT_FALSE(HasTag(m)) << m;
    // Zoomed in on (1000, 1000): the tags at (2200, 2200) lie beyond the view widened by 200 x 100 pixels.
    Inside([&] {
        m_map->mode = WORLD_MAP_MODE_DETAIL;
        m_map->camera.blend = 1;
        m_map->camera.SetCenter({1000, 1000}, true);
        GmMapUpdateLocationTags(*m_map, true);
    });
    EXPECT_TRUE(HasTag(FRONTIER));
    EXPECT_TRUE(HasTag(HELD_1));
    EXPECT_FALSE(HasTag(REPLACED));
}

// A world-3 character that is not PvP-only and has no port sees only its own guild's hall.
TEST_F(GmWorldMapTest, WorldOfTheGuildHall) {
    Inside([] {
        MissionCliContextGet()->missionId = 11;
        CharCliOnMissionBit(11, 1);
    });
    OpenScreen(3);
    unsigned tags = 0;
    Inside([&] {
        TArray<FrameId> children;
        FrameGetChildren(m_frame, &children);
        for (unsigned i = 0; i < children.Count(); ++i)
            tags += FrameGetChildCode(children[i]) >= WORLD_MAP_TAG_CHILD_BASE;
    });
    EXPECT_EQ(tags, 0u) << "no hall of its own";
}

// A tag click opens the travel dialog beside it; travelling from it broadcasts the choice in the game screen's order
// {mission, territory, language, district} and closes the screen 0.5 s later through its close button. A guild hall
// asks for the player's guild's hall by key; a port destination asks nothing.
TEST_F(GmWorldMapTest, TravelFromTheDialog) {
    OpenScreen(2);
    FrameId tag = Child(m_frame, WORLD_MAP_TAG_CHILD_BASE + FRONTIER).id;
    ASSERT_TRUE(tag);
    Inside([&] { FrameNotify(tag, MAP_TAG_NOTIFY_CLICK, nullptr, nullptr); });
    ChildState dialog = Child(m_frame, WORLD_MAP_CHILD_INFO);
    ASSERT_TRUE(dialog.id);
    uint32_t answer[4] = {};
    Inside([&] { FrameSendMsg(dialog.id, MAP_INFO_MSG_GET_DESTINATION, nullptr, answer); });
    int territory = 0;
    unsigned language = 0;
    Inside([&] { UiGetPreferredTerritoryLanguage(FRONTIER, &territory, &language); });
    EXPECT_EQ(answer[0], language);
    EXPECT_EQ(answer[1], 0u);
    EXPECT_EQ(answer[2], FRONTIER);
    EXPECT_EQ(answer[3], (uint32_t)territory);

    std::vector<uint32_t> travel;
    s_travel = &travel;
    FrameId listener = Open(TravelListener, 0, {0, 0}, {1, 1}, 77);
    Inside([&] { FrameNotify(dialog.id, MAP_INFO_NOTIFY_TRAVEL, nullptr, nullptr); });
    ASSERT_EQ(travel.size(), 4u);
    EXPECT_EQ(travel[0], FRONTIER);
    EXPECT_EQ(travel[1], (uint32_t)territory);
    EXPECT_EQ(travel[2], language);
    EXPECT_EQ(travel[3], 0u);
    EXPECT_FALSE(Child(m_frame, WORLD_MAP_CHILD_INFO).id);
    Notes();
    Timers(0.49f);
    EXPECT_TRUE(Notes().empty());
    Timers(0.02f);
    std::vector<std::string> notes = Notes();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().rfind("0 7", 0), 0u) << notes.back();

    travel.clear();
    Inside([&] {
        GmMapTravelTo(*m_map, PORT, 1, 0, 0);
        GmMapTravelTo(*m_map, HALL, 1, 0, 0);
        FrameDestroy(listener);
    });
    EXPECT_EQ(travel, std::vector<uint32_t>({UI_MSG_TRAVEL_GUILD_HALL}));
}

// Map 36 lies below world 2's picture: a real click on the local map button reaches the button, not the title on
// the same layer, opens the local map window, and a second click closes it.
TEST_F(GmWorldMapTest, LocalMapButtonTakesItsClick) {
    Inside([] {
        MissionCliContextGet()->missionId = 36;
        PrefSetFlag(PREF_FLAG_WORLD_MAP_LOCAL_MAP, 0);
    });
    OpenScreen(2);
    ChildState button = Child(m_frame, WORLD_MAP_CHILD_LOCAL_MAP_BUTTON);
    ASSERT_TRUE(button.id);
    ASSERT_FALSE(Child(m_frame, WORLD_MAP_CHILD_LOCAL_MAP).id);
    const Vec2 centre = {button.position.x + button.size.x / 2, button.position.y + button.size.y / 2};
    for (bool open : {true, false}) {
        Press(m_frame, centre);
        FrameId over = 0;
        Inside([&] { over = FrameGetMouseOver(); });
        EXPECT_EQ(over, button.id);
        Release(m_frame, centre);
        EXPECT_EQ(Child(m_frame, WORLD_MAP_CHILD_LOCAL_MAP).id != 0, open);
    }
}

// A map of no world has no world picture: no view, no tags, and it still opens and closes.
TEST_F(GmWorldMapTest, MapOfNoWorld) {
    Inside([] { MissionCliContextGet()->missionId = 6; });
    OpenScreen(MISSION_WORLD_NONE);
    EXPECT_EQ(m_map->mapView, nullptr);
    EXPECT_EQ(m_map->mode, (unsigned)WORLD_MAP_MODE_DETAIL);
    Update(0.1f);
}

// Location tags: the icon's image tokens by world, tag kind, mode, hard mode and level, and the label.
class GmMapTagTest : public WindowProbe {
protected:
    static constexpr MissionId KIND_5_WORLD_2 = 32, HALL_WORLD_0 = 33, HELD_KIND_5 = 21, SPECIAL = 17;
    static constexpr MissionId TAG_ONLY = 34, HARD_MODE_AREA = 35;

    FrameId Tag(MissionId mission, unsigned code = 0) {
        return Open(GmMapLocationTagProc, mission, {100, 100}, {100, 100}, code ? code : 100 + mission);
    }
    std::vector<GmMapImageToken> Tokens(FrameId tag, unsigned* applied = nullptr) {
        std::vector<GmMapImageToken> tokens;
        Inside([&] {
            TArray<GmMapImageToken> list;
            unsigned count = 0;
            GmMapIconGetForTest(FrameGetChild(tag, MAP_TAG_CHILD_ICON), &list, &count);
            tokens.assign(list.Ptr(), list.Ptr() + list.Count());
            if (applied) *applied = count;
        });
        return tokens;
    }
    void HardMode(bool on) {
        Inside([&] {
            PartyCliContext* c = PartyCliContextGet();
            c->flags = on ? c->flags | PARTY_FLAG_HARD_MODE : c->flags & ~PARTY_FLAG_HARD_MODE;
            FrameBroadcastMsg(UI_MSG_PARTY_HARD_MODE, nullptr, nullptr);
        });
    }
    // The mission's level: bits 1 and 0 from the first pair of bit arrays, or the second pair for hard mode.
    void Level(MissionId mission, unsigned level, bool hard) {
        // Level bit 1 lives in the pair's first array (also the reached maps), bit 0 in its second.
        const unsigned flags = (level >> 1 & 1) | (level & 1) << 1;
        Inside([&] {
            if (hard) CharCliOnMissionBit(mission, 1); // reached
            CharCliOnMissionBit(mission, flags | (hard ? 4u : 0u));
        });
    }
    static GmMapImageToken List(uint32_t list, uint32_t index, uint32_t overlay = 0) {
        return {MAP_IMAGE_LIST, list, index, overlay};
    }
};

// Compact mode picks images of list 1 by kind (kind 5: mission mod 5; kind 4: 15); a world-2
// location of kind 5 no faction holds shows the hard-mode badges 52, 53, 54 and the medal 55 at level 3 and no
// overlay, in normal mode its base 16 and the badges 18, 19 and 20; one level less removes only the last badge.
TEST_F(GmMapTagTest, ImageTokens) {
    Level(KIND_5_WORLD_2, 2, false); // reached
    Level(HALL_WORLD_0, 2, false);
    FrameId faction = Tag(KIND_5_WORLD_2), hall = Tag(HALL_WORLD_0);
    Send(faction, MAP_TAG_MSG_SET_MODE, (void*)1);
    Send(hall, MAP_TAG_MSG_SET_MODE, (void*)1);
    EXPECT_EQ(Tokens(faction), std::vector<GmMapImageToken>({List(1, 2)}));
    EXPECT_EQ(Tokens(hall), std::vector<GmMapImageToken>({List(1, 15)}));
    Send(faction, MAP_TAG_MSG_SET_MODE, (void*)0);

    Level(KIND_5_WORLD_2, 3, true);
    HardMode(true);
    EXPECT_EQ(Tokens(faction), std::vector<GmMapImageToken>({List(52, 0), List(53, 0), List(54, 0), List(55, 0)}));
    Level(KIND_5_WORLD_2, 3, false);
    HardMode(false);
    EXPECT_EQ(Tokens(faction), std::vector<GmMapImageToken>({List(16, 0), List(18, 0), List(19, 0), List(20, 0)}));
    Level(KIND_5_WORLD_2, 2, false);
    unsigned applied = 0;
    HardMode(false);
    EXPECT_EQ(Tokens(faction, &applied), std::vector<GmMapImageToken>({List(16, 0), List(18, 0), List(19, 0)}));
    EXPECT_EQ(applied, 0u) << "unchanged tokens are left alone";
    Level(KIND_5_WORLD_2, 3, false);
    HardMode(false);
    Tokens(faction, &applied);
    EXPECT_EQ(applied, 1u);
}

// In hard mode a reached world-2 location of kind 5 without a hard-mode level pulses its overlay under the medal
// 50; a location a faction holds adds the tinted fill and the holder's emblem, the fill made once for its colour
// however many tags draw it.
TEST_F(GmMapTagTest, OverlayAndFactionFill) {
    Level(KIND_5_WORLD_2, 2, false);
    HardMode(true);
    FrameId tag = Tag(KIND_5_WORLD_2);
    EXPECT_EQ(Tokens(tag), std::vector<GmMapImageToken>({List(51, 0, 1), List(50, 0)}));
    HardMode(false);

    Level(HELD_KIND_5, 2, false);
    unsigned before = 0, after = 0;
    Inside([&] { before = GmMapTagFillCountForTest(); });
    FrameId a = Tag(HELD_KIND_5), b = Tag(HELD_KIND_5, 300);
    Inside([&] { after = GmMapTagFillCountForTest(); });
    const GmMapImageToken fill = {MAP_IMAGE_FILL_BACKGROUND, 58, 0, 0}, emblem = {MAP_IMAGE_FILL_EMBLEM, 58, 0, 0};
    EXPECT_EQ(Tokens(a), std::vector<GmMapImageToken>({List(16, 0), fill, emblem, List(18, 0), List(19, 0)}));
    EXPECT_EQ(Tokens(b), Tokens(a));
    EXPECT_EQ(after - before, 1u);
}

// A map shown by its tag alone names itself in the icon's tooltip, one with a name under its icon does not; leaving
// hard mode removes the icon of an area tagged for hard mode alone, and entering it again brings the icon back.
TEST_F(GmMapTagTest, TooltipAndHardModeIcon) {
    Level(TAG_ONLY, 2, false);
    Level(HELD_KIND_5, 2, false);
    FrameId tagOnly = Tag(TAG_ONLY), named = Tag(HELD_KIND_5);
    auto tip = [&](FrameId tag) {
        bool has = false;
        Inside([&] { has = FrameHasTip(FrameGetChild(tag, MAP_TAG_CHILD_ICON)); });
        return has;
    };
    EXPECT_TRUE(tip(tagOnly));
    EXPECT_FALSE(Child(tagOnly, MAP_TAG_CHILD_LABEL).id);
    EXPECT_FALSE(tip(named));
    EXPECT_TRUE(Child(named, MAP_TAG_CHILD_LABEL).id);

    HardMode(true);
    FrameId area = Tag(HARD_MODE_AREA);
    EXPECT_TRUE(Child(area, MAP_TAG_CHILD_ICON).id);
    HardMode(false);
    EXPECT_FALSE(Child(area, MAP_TAG_CHILD_ICON).id);
    HardMode(true);
    EXPECT_TRUE(Child(area, MAP_TAG_CHILD_ICON).id);
    HardMode(false);
}

// Mission 17's label turns green while the active quest belongs to mission 837; any other quest leaves it white.
TEST_F(GmMapTagTest, QuestLabel) {
    Level(SPECIAL, 2, false);
    FrameId tag = Tag(SPECIAL);
    FrameId label = Child(tag, MAP_TAG_CHILD_LABEL).id;
    ASSERT_TRUE(label);
    auto color = [&] {
        uint32_t c = 1;
        Inside([&] { FrameSendMsg(label, CTL_TEXT_MSG_GET_COLOR, nullptr, &c); });
        return c;
    };
    EXPECT_EQ(color(), 0u);
    Inside([] {
        CharCliOnQuestAdd(5, 0, u"Quest", TextEncodeId(500), u"", 0); // described, as the quest log shows it
        CharCliOnQuestActivate(5, {1, 1, 0, 0}, 837);
    });
    EXPECT_EQ(color(), 0xFF00FF00u);
}

// The travel destination dialog.
class GmMapInfoTest : public WindowProbe {
protected:
    GmMapInfoTest() { UsePrefs(); }
    FrameId Dialog(MissionId mission) {
        const GmMapInfoCreate create = {mission, 10, 10};
        return Open(GmMapInfoProc, (uintptr_t)&create, {100, 100}, {300, 200});
    }
    std::string Description(FrameId dialog) {
        FrameId content = 0;
        Inside([&] { content = CtlViewGetContent(FrameGetChild(dialog, MAP_INFO_CHILD_DESC)); });
        return CodedText(content, CTL_TEXTML_MSG_GET_CODED);
    }
};

// A frontier location no guild holds shows text 693, then text 7 and its description; a location without a
// frontier index only its description; a guild hall has no district picker.
TEST_F(GmMapInfoTest, DescriptionsAndPicker) {
    FrameId frontier = Dialog(20);
    EXPECT_EQ(Description(frontier), TextOf(693) + "+" + TextOf(7) + "+" + TextOf(100298));
    EXPECT_TRUE(Child(frontier, MAP_INFO_CHILD_DISTRICT).id);
    EXPECT_FALSE(Child(frontier, MAP_INFO_CHILD_TABARD).shown);
    FrameId plain = Dialog(21);
    EXPECT_EQ(Description(plain), TextOf(100298));
    FrameId hall = Dialog(3);
    EXPECT_FALSE(Child(hall, MAP_INFO_CHILD_DISTRICT).id);
}

// A frontier location a guild holds names the guild and its tag, then its faction with the entry's number: a holder
// of faction 2, which has no faction name, shows text 3 as the faction.
TEST_F(GmMapInfoTest, HolderOfAnotherFaction) {
    Inside([] {
        GuildCliMapEntry* entry = GuildCliContextGet()->mapData.entries.Push();
        *entry = {};
        entry->kind = 2;
        entry->value2 = 40;
        StrCopy(entry->name, u"Keepers", 32);
        StrCopy(entry->tag, u"KP", 6);
        entry->sortKey = 20;
    });
    EXPECT_EQ(Description(Dialog(20)), "692(10:[510(7:'Keepers',8:'KP')])+2+694(10:[3],1:40)+7+100298");
    Inside([] { GuildCliContextGet()->mapData.entries.Trunc(0); });
}

// A port destination whose world holds every open port lists none: Travel is disabled and the text stays alone.
TEST_F(GmMapInfoTest, PortDestinationWithoutPorts) {
    FrameId dialog = Dialog(28);
    EXPECT_FALSE(Child(dialog, MAP_INFO_CHILD_TRAVEL).enabled);
    EXPECT_TRUE(Child(dialog, MAP_INFO_CHILD_PORTS_TEXT).id);
    EXPECT_FALSE(Child(dialog, MAP_INFO_CHILD_PORTS).shown);
}

} // namespace GmWorldMapTest

namespace GmWorldMapViewTest {

constexpr unsigned WORLD_MAP_CHILD = 145;

class GmWorldMapViewTest : public GmTestWorld {
protected:
    FrameId Screen() {
        FrameId screen = 0;
        Inside([&] { screen = FrameGetChild(m_view, WORLD_MAP_CHILD); });
        return screen;
    }
};

// Key action 140 opens the world map screen of the player's world over the view; once faded in the screen's close
// button closes it, and it is gone after its fade. Start menu item 8 opens it too.
TEST_F(GmWorldMapViewTest, KeyAndStartMenuOpenTheScreen) {
    ASSERT_TRUE(EnterMap(20));
    KeyAction(m_view, 140, 0);
    FrameId screen = Screen();
    ASSERT_TRUE(screen);
    Inside([&] {
        CWorldMap* map = GmWorldMapGetForTest(screen);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->world, 2u);
        EXPECT_TRUE(FrameIsShown(screen));
    });
    Elapse(400);
    Inside([&] { EXPECT_TRUE(GmViewIsWorldMapOpen(m_view)); });
    Click(FrameGetChild(screen, WORLD_MAP_CHILD_CLOSE));
    Inside([&] { EXPECT_FALSE(GmViewIsWorldMapOpen(m_view)); });
    Steps(25); // the 0.3 s fade in 16-ms frames
    EXPECT_FALSE(Screen());
    Inside([&] { EXPECT_EQ(GmViewOpenStartMenuItem(m_view, 8), 1u); });
    EXPECT_TRUE(Screen());
}

// A map chosen on the screen with a double click on its tag reaches the game server as the party's travel request
// {mission, territory, district, language, 1}, through the game screen and the real network client.
TEST_F(GmWorldMapViewTest, TravelReachesTheServer) {
    constexpr MissionId HELD = 21;
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    ASSERT_TRUE(feed.Start({PeerExpect(177)}));
    ASSERT_TRUE(EnterMap(20));
    int territory = 0;
    unsigned language = 0;
    Inside([&] {
        MissionCliContextGet()->playerFlags |= PLAYER_FLAG_CONNECTED;
        CharCliOnMissionBit(HELD, 1);
        UiGetPreferredTerritoryLanguage(HELD, &territory, &language);
    });
    KeyAction(m_view, 140, 0);
    FrameId screen = Screen();
    ASSERT_TRUE(screen);
    Elapse(400);
    Inside([&] {
        FrameId tag = FrameGetChild(screen, WORLD_MAP_TAG_CHILD_BASE + HELD);
        ASSERT_TRUE(tag);
        FrameNotify(tag, MAP_TAG_NOTIFY_DOUBLE_CLICK, nullptr, nullptr);
    });
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    std::vector<PeerMsg> sent = feed.Received();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].id, 177u);
    EXPECT_EQ(sent[0].fields, PeerWords({HELD, (uint32_t)territory, 0, language, 1}));
}

} // namespace GmWorldMapViewTest

namespace GmWorldMapPictureTest {

constexpr unsigned WORLD_MAP_CHILD = 145;

// The view's forms and the travel dialog's.
const std::string FORMS = std::string(GM_TEST_FORMS) + UI_FORM_MAP_INFO;

class GmWorldMapPictureTest : public GmTestWorld {
protected:
    GmWorldMapPictureTest() : GmTestWorld(GLES, FORMS.c_str()) {}
    // The tags' image lists, the position arrow, the push buttons and the cursor art in cells of colours of their
    // own.
    void WriteArt() {
        Inside([] {
            auto grid = [](uint32_t file, ImgDims dims, ImgDims cell, std::initializer_list<uint32_t> colors) {
                WindowProbeWriteArt(file, dims, cell, colors);
            };
            grid(79517, {128, 128}, {32, 32}, {0xFFC04040, 0xFF40C040, 0xFF4040C0, 0xFFC0C040}); // compact
            grid(79518, {128, 128}, {32, 32}, {0x80FFFFFF});                                     // overlays
            grid(175139, {256, 128}, {128, 128}, {0xFF806020, 0xFFA08040});                      // base
            grid(175157, {256, 128}, {128, 128}, {0xFF208060, 0xFF40A080});                      // faction base
            grid(175153, {128, 64}, {64, 64}, {0xFFFFFFFF});                                     // faction fill
            grid(175161, {128, 128}, {128, 128}, {0xFFE0E000});                                  // badges
            grid(175163, {128, 128}, {128, 128}, {0xFFE08000});
            grid(23867, {64, 64}, {64, 64}, {0xFFFF2020}); // position
            // Push buttons up, down and disabled, so that the screen's button row shows.
            grid(134705, {32, 32}, {32, 32}, {0xFF3060C0});
            grid(134704, {32, 32}, {32, 32}, {0xFF2040A0});
            grid(134703, {32, 32}, {32, 32}, {0xFF505050});
            // World 2's pictures, under drifting layers that leave them as they are.
            GmMapWorldArt::Write();
            for (uint32_t drift : {78880u, 78881u})
                grid(drift, {32, 32}, {32, 32}, {0x00000000});
            grid(72304, {32, 32}, {32, 32}, {0xFF000000});
        });
    }
    FrameId Screen() {
        FrameId screen = 0;
        Inside([&] { screen = FrameGetChild(m_view, WORLD_MAP_CHILD); });
        return screen;
    }
    // The screen held still at its current blend: it hears no more updates.
    void Hold(FrameId screen) {
        Inside([&] { FrameUnregisterMsg(screen, FRAME_MSG_UPDATE); });
    }
};

// The screen over world 2 in the overview with its compact tags (no player stands on the map), the travel dialog of
// a tag, the screen held halfway through zooming in beside that tag, and the detail it ends in with the full tags.
// World 2's pictures of tests/Ui/Game/Map/GmMapWorldArt.h lie under the tags.
TEST_F(GmWorldMapPictureTest, OverviewDialogTransitionAndDetail) {
    WriteArt();
    ASSERT_TRUE(EnterMap(20));
    Inside([] {
        for (MissionId m : {20u, 21u, 22u, 27u})
            CharCliOnMissionBit(m, 1);
    });
    KeyAction(m_view, 140, 0);
    FrameId screen = Screen();
    ASSERT_TRUE(screen);
    Steps(25);
    CWorldMap* map = nullptr;
    Inside([&] { map = GmWorldMapGetForTest(screen); });
    ASSERT_EQ(map->mode, (unsigned)WORLD_MAP_MODE_OVERVIEW);
    ExpectPicture("WorldMapOverview");

    Inside([&] {
        FrameId tag = FrameGetChild(screen, WORLD_MAP_TAG_CHILD_BASE + 21);
        ASSERT_TRUE(tag);
        FrameNotify(tag, MAP_TAG_NOTIFY_CLICK, nullptr, nullptr);
    });
    Steps(5);
    ExpectPicture("WorldMapTravelDialog");
    Inside([&] { FrameDestroy(FrameGetChild(screen, WORLD_MAP_CHILD_INFO)); });

    // A click on the map beside tag 21 zooms in on it.
    Inside([&] {
        GmMapPoint at = map->camera.MapToFrame({1050, 1150});
        FrameMouseMsg click = {FRAME_BUTTON_LEFT, 0, at.x, at.y, 1, 1, 0};
        IFrame::SendTop(IFrame::Lookup(screen), FRAME_MSG_MOUSE_DOWN, &click, nullptr);
    });
    ASSERT_EQ(map->mode, (unsigned)WORLD_MAP_MODE_ZOOM_IN);
    Inside([&] {
        const float half[2] = {0.2f, 0.2f};
        IFrame::SendTop(IFrame::Lookup(screen), FRAME_MSG_UPDATE, (void*)half, nullptr);
    });
    Hold(screen);
    ExpectPicture("WorldMapTransition");
    Inside([&] {
        FrameRegisterMsg(screen, FRAME_MSG_UPDATE);
        const float rest[2] = {0.3f, 0.3f};
        IFrame::SendTop(IFrame::Lookup(screen), FRAME_MSG_UPDATE, (void*)rest, nullptr);
    });
    ASSERT_EQ(map->mode, (unsigned)WORLD_MAP_MODE_DETAIL);
    Steps(15);
    ExpectPicture("WorldMapDetail");
}

// Map 36 lies below world 2's picture: the screen opens in detail there with its local map button and, as the local
// map window was open last time, that window beside the map's point, over the world's pictures.
TEST_F(GmWorldMapPictureTest, LocalMapWindow) {
    WriteArt();
    ASSERT_TRUE(EnterMap(36));
    Inside([] { PrefSetFlag(PREF_FLAG_WORLD_MAP_LOCAL_MAP, 1); });
    KeyAction(m_view, 140, 0);
    FrameId screen = Screen();
    ASSERT_TRUE(screen);
    Steps(30);
    Inside([&] { EXPECT_TRUE(FrameGetChild(screen, WORLD_MAP_CHILD_LOCAL_MAP_BUTTON)); });
    Inside([&] {
        EXPECT_TRUE(FrameGetChild(screen, WORLD_MAP_CHILD_LOCAL_MAP));
        EXPECT_FALSE(FrameIsShown(FrameGetChild(screen, WORLD_MAP_CHILD_POSITION)));
    });
    ExpectPicture("WorldMapLocalMap");
}

} // namespace GmWorldMapPictureTest
