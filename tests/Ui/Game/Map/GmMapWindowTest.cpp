// The map window on the window probe: points between the game and the picture, zoom by keys, wheel and the middle
// button, the centre clamped into the bounds, the pause after a drag, the mission's own picture as tiles, the
// markers' slots and pages with the command flags beside them (marker ids a hostile server sends included), and,
// through the game server's messages, markers revealed by exploring, their tooltips, an observer's click and the
// heroes' flags; the in-game view opens it from the start menu.
#include "Ui/Game/Map/GmMapWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Map/GmMapWindowLocal.h"
#include "Ui/Game/Map/GmMapWorldArt.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/WindowProbe.h"

namespace GmMapWindowTest {

TEST(GmMapWindowPoints, GameAndPicture) {
    const float mapRect[4] = {-9600, -4800, 9600, 4800};
    const GmMapRect rect = {1000, 2000, 1200, 2100};
    GmMapPoint p = GmMapViewGameToMap(rect, mapRect, 0, 0);
    EXPECT_EQ(p.x, 1100.0f);
    EXPECT_EQ(p.y, 2050.0f);
    GmMapPoint back = GmMapWindowToGamePoint(rect, mapRect, p);
    EXPECT_EQ(back.x, 0.0f);
    EXPECT_EQ(back.y, 0.0f);
    // Game y grows upward, picture y downward.
    EXPECT_EQ(GmMapViewGameToMap(rect, mapRect, 960, 960).y, 2040.0f);
    const float empty[4] = {0, 0, 0, 0};
    p = GmMapViewGameToMap(rect, empty, 500, 500);
    EXPECT_EQ(p.x, 1000.0f);
    EXPECT_EQ(p.y, 2000.0f);
}

class GmMapWindowTest : public WindowProbe {
protected:
    static constexpr Vec2 SIZE = {400, 300};
    static constexpr MissionId TOWN = 1, NO_WORLD = 6;
    GmMapWindowTest() {
        Inside([] {
            GmContextCreate();
            MissionCliContextGet()->missionId = TOWN;
            MissionCliContextGet()->mapKind = MISSION_MAP_GAME;
        });
        m_frame = Open(MapWindowProc, 0, {100, 100}, SIZE);
        Inside([&] { m_window = GmMapWindowGetForTest(m_frame); });
        m_window->viewport->bounds = {0, 0, 10000, 10000};
    }
    ~GmMapWindowTest() override {
        Inside([&] {
            FrameDestroy(m_frame);
            GmContextDestroy();
        });
    }
    float Zoom() { return m_window->viewport->GetZoom(); }
    void Key(unsigned key) {
        FrameMsgKey msg = {key, 0, 0};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(m_frame), FRAME_MSG_KEY_DOWN, &msg, nullptr); });
    }
    void SetZoom(float zoom) {
        Inside([&] { GmContextSetMapZoom(zoom); });
    }
    void Prepare(float seconds) {
        Inside([&] { IFrame::SendTop(IFrame::Lookup(m_frame), FRAME_MSG_PREPARE, &seconds, nullptr); });
    }
    void Centre(GmMapPoint point) {
        Inside([&] { m_window->viewport->SetCenter(point, true); });
    }
    GmMapPoint Target() { return {m_window->viewport->spring.target[0], m_window->viewport->spring.target[1]}; }
    void Marker(uint32_t id, float x, float y, uint32_t flags = 1) {
        Inside([&] { CharCliOnMapMarker(id, {x, y, 0, 0}, 0, flags, 0, u"Marker"); });
    }
    CMapLayer* Markers() { return m_window->layers.Top(); }

    FrameId m_frame = 0;
    CMapWindow* m_window = nullptr;
};

// The zoom keys stop at the limits; a wheel notch of 120 is half a step; a middle-button drag over the whole
// height zooms by 0.5, upward in and downward out.
TEST_F(GmMapWindowTest, Zoom) {
    SetZoom(3.5f);
    Key(313);
    EXPECT_EQ(Zoom(), 3.5f);
    Key(314);
    EXPECT_EQ(Zoom(), 3.0f);
    SetZoom(1.0f);
    Key(314);
    EXPECT_EQ(Zoom(), 1.0f);
    FrameMouseMsg wheel = {0, 0, 10, 10, 1, 0, 0};
    const float notch = 120;
    std::memcpy(&wheel.button, &notch, sizeof notch);
    Inside([&] { IFrame::SendTop(IFrame::Lookup(m_frame), FRAME_MSG_MOUSE_WHEEL, &wheel, nullptr); });
    EXPECT_EQ(Zoom(), 1.5f);
    MouseMsg(m_frame, FRAME_MSG_MOUSE_DOWN, {200, 0}, FRAME_BUTTON_MIDDLE);
    EXPECT_TRUE(m_window->dragging);
    MouseMsg(m_frame, FRAME_MSG_MOUSE_MOVE, {200, SIZE.y}, FRAME_BUTTON_MIDDLE);
    EXPECT_FLOAT_EQ(Zoom(), 2.0f);
    MouseMsg(m_frame, FRAME_MSG_MOUSE_MOVE, {200, 0}, FRAME_BUTTON_MIDDLE);
    EXPECT_FLOAT_EQ(Zoom(), 1.5f);
    MouseMsg(m_frame, FRAME_MSG_MOUSE_UP, {200, 0}, FRAME_BUTTON_MIDDLE);
    EXPECT_FALSE(m_window->dragging);
}

// A visible width at least the bounds' centres on their middle whatever was asked; otherwise the centre keeps half
// the visible size inside; a left drag pans so that the point under the cursor stays under it.
TEST_F(GmMapWindowTest, CentreIsClampedAndPanned) {
    SetZoom(1.0f);
    m_window->viewport->bounds = {0, 0, 100, 1000};
    Centre({900, 0});
    EXPECT_EQ(Target().x, 50.0f);
    EXPECT_EQ(Target().y, 150.0f);
    m_window->viewport->bounds = {0, 0, 10000, 10000};
    Centre({1000, 1000});
    MouseMsg(m_frame, FRAME_MSG_MOUSE_DOWN, {100, 100});
    MouseMsg(m_frame, FRAME_MSG_MOUSE_MOVE, {140, 70});
    EXPECT_EQ(Target().x, 960.0f);
    EXPECT_EQ(Target().y, 970.0f); // frame y up, picture y down
    MouseMsg(m_frame, FRAME_MSG_MOUSE_UP, {140, 70});
}

// After a drag the view holds one second from the last dragged frame in which the player moved, then follows the
// player's next movement; standing still never re-centres.
TEST_F(GmMapWindowTest, FollowPausesAfterDrag) {
    SetZoom(1.0f);
    Centre({1000, 1000});
    m_window->viewport->followPoint = {1000, 1000};
    Prepare(0.1f);
    MouseMsg(m_frame, FRAME_MSG_MOUSE_DOWN, {100, 100});
    m_window->viewport->followPoint = {1010, 1000};
    Prepare(0.1f);
    EXPECT_EQ(m_window->followPause, 1.0f);
    MouseMsg(m_frame, FRAME_MSG_MOUSE_UP, {100, 100});
    m_window->viewport->followPoint = {1020, 1000};
    Prepare(0.5f);
    EXPECT_EQ(Target().x, 1000.0f);
    Prepare(0.6f);
    EXPECT_EQ(Target().x, 1000.0f) << "the player stood still";
    m_window->viewport->followPoint = {1030, 1000};
    Prepare(0.1f);
    EXPECT_EQ(Target().x, 1030.0f);
}

// An observer's view holds 6 s after a drag, moving or not, and then re-centres only when the followed point leaves
// the inner three quarters of the view.
TEST_F(GmMapWindowTest, ObserverFollowPause) {
    SetZoom(1.0f);
    Centre({1000, 1000});
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER; });
    m_window->viewport->followPoint = {1150, 1000}; // inside the inner box: no re-centring
    Prepare(0.1f);
    EXPECT_EQ(Target().x, 1000.0f);
    m_window->viewport->followPoint = {1000, 1000};
    MouseMsg(m_frame, FRAME_MSG_MOUSE_DOWN, {100, 100});
    Prepare(0.1f);
    EXPECT_EQ(m_window->followPause, 6.0f);
    MouseMsg(m_frame, FRAME_MSG_MOUSE_UP, {100, 100});
    m_window->viewport->followPoint = {1190, 1000}; // beyond 1000 + 200 - 300 / 8
    Prepare(5.9f);
    EXPECT_EQ(Target().x, 1000.0f);
    Prepare(0.2f);
    EXPECT_EQ(Target().x, 1190.0f);
    Inside([] { MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_OBSERVER; });
}

// Each marker id takes the next slot once: the 17th opens a second page; a removed marker keeps its slot,
// transparent; sparse ids take no room; ids of 65,536 and above are refused.
TEST_F(GmMapWindowTest, MarkerSlotsAndPages) {
    for (uint32_t id = 1; id <= 17; ++id)
        Marker(id, 100.0f * id, 0);
    Marker(60000, 0, 0);
    Inside([&] {
        FrameBroadcastMsg(UI_MSG_MAP_MARKER_CHANGED, (const void*)(uintptr_t)70000, nullptr);
        CharCliOnMapMarkerRemove(3);
    });
    Prepare(0.1f);
    TArray<GmMapMarkerSlotForTest> slots;
    unsigned pages = 0;
    GmMapLayerMarkersGetForTest(Markers(), &slots, &pages);
    ASSERT_EQ(slots.Count(), 18u);
    EXPECT_EQ(pages, 2u);
    EXPECT_EQ(slots[16].markerId, 17u);
    EXPECT_EQ(slots[16].slot, 16u);
    EXPECT_EQ(slots[17].markerId, 60000u);
    EXPECT_EQ(slots[17].slot, 17u);
    EXPECT_EQ(slots[2].markerId, 3u);
    EXPECT_FALSE(slots[2].visible);
    EXPECT_TRUE(slots[3].visible);
}

// A marker's image goes into its slot's cell of its page: slot 21 is page 1, image 5, the cell at (32, 32). (The
// texels are read before a frame hands them to the back end.)
TEST_F(GmMapWindowTest, MarkerImageCell) {
    constexpr uint32_t ART = 0x7A0103;
    Inside([] { WindowProbeWriteArt(ART, {32, 32}, {32, 32}, {0x80FF0000}); });
    std::vector<uint8_t> alphas[3];
    Inside([&] {
        for (uint32_t id = 1; id <= 22; ++id)
            CharCliOnMapMarker(id, {0, 0, 0, 0}, 0, 1, id == 22 ? ART : 0, u"Marker");
        for (unsigned page = 0; page < 3; ++page) {
            HGrTexture texture = GmMapLayerMarkersPageForTest(Markers(), page);
            if (!texture) continue;
            auto* data = static_cast<CIGrTexture2dData*>(IGrTextureResolve(texture)->m_data);
            data->Update();
            const uint8_t* bits = nullptr;
            GrFormat format;
            ImgDims size;
            data->GetLevel(0, &bits, &format, &size);
            if (format == GR_FORMATS) continue; // nothing drawn into it yet
            ASSERT_EQ(format, GR_FORMAT_ARGB8888);
            for (unsigned i = 0; i < size.x * size.y; ++i)
                alphas[page].push_back(bits[4 * i + 3]);
        }
    });
    EXPECT_EQ(std::count(alphas[0].begin(), alphas[0].end(), 0), (long)alphas[0].size());
    EXPECT_FALSE(GmMapLayerMarkersPageForTest(Markers(), 2));
    ASSERT_EQ(alphas[1].size(), 128u * 128u);
    for (unsigned y = 0; y < 128; ++y)
        for (unsigned x = 0; x < 128; ++x) {
            const bool cell = x >= 32 && x < 64 && y >= 32 && y < 64;
            ASSERT_EQ(alphas[1][y * 128 + x], cell ? 0x80 : 0) << x << ", " << y;
        }
}

// A command flag takes the second image row within 384 game units of a visible marker, strictly.
TEST_F(GmMapWindowTest, CommandFlagRowNearMarkers) {
    Marker(5, 1000, 1000);
    Marker(6, 5000, 5000, 0); // not explored: does not count
    CMapLayer* flags = nullptr;
    Inside([&] { flags = GmMapLayerCommandFlagsCreate(m_window->viewport); });
    const struct {
        float x, y;
        unsigned row;
    } cases[] = {{1383, 1000, 1}, {1384, 1000, 0}, {1000, 616.5f, 1}, {5000, 5000, 0}};
    for (const auto& c : cases) {
        CharMapPoint point = {c.x, c.y, 0, 0};
        Inside([&] { flags->OnUiMsg(UI_MSG_PARTY_FLAG_MOVED, &point); });
        EXPECT_EQ(GmMapLayerCommandFlagForTest(flags, 0).row, c.row) << c.x << ", " << c.y;
    }
    Inside([&] { delete flags; });
}

// A mission with its own map picture shows it zoomed to 2.5 as 256-pixel tiles of DXT1 blocks: 300 x 200 pixels are
// 2 x 1 tiles; a picture in another format shows nothing; an enormous one (a hostile file) is refused with a log.
TEST_F(GmMapWindowTest, MissionMapPicture) {
    constexpr MissionId OWN_MAP = 4;
    constexpr uint32_t PICTURE = 85004;
    auto tiles = [&](GrFormat format, ImgDims dims = {300, 200}) {
        Inside([&] {
            const unsigned blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16;
            std::vector<uint8_t> blocks((size_t)(dims.x / 4) * (dims.y / 4) * blockBytes, 0x5A);
            const uint8_t* level = blocks.data();
            ImgFileBytes bytes;
            ASSERT_TRUE(ImgDdsWrite(&level, nullptr, format, dims, 1, &bytes));
            HFile file = FileOpenArchive(nullptr, PICTURE, 0, FILE_OPEN_WRITE, nullptr);
            ASSERT_TRUE(file);
            FileWrite(file, bytes.Ptr(), bytes.Count());
            HandleClose(file);
            MissionCliContextGet()->missionId = OWN_MAP;
        });
        FrameId frame = Open(MapWindowProc, 0, {0, 0}, SIZE);
        unsigned count = 0;
        float zoom = 0;
        Inside([&] {
            CMapWindow* window = GmMapWindowGetForTest(frame);
            HGrModel model = GmMapLayerMissionMapTilesForTest(window->layers[0]);
            count = model ? IGrModelResolve(model)->m_submodel.Count() : 0;
            zoom = window->viewport->GetZoom();
            FrameDestroy(frame);
        });
        EXPECT_EQ(zoom, 2.5f);
        return count;
    };
    EXPECT_EQ(tiles(GR_FORMAT_DXT1), 2u);
    EXPECT_EQ(tiles(GR_FORMAT_DXT3), 0u);
    CLogCapture log;
    EXPECT_EQ(tiles(GR_FORMAT_DXT1, {16388, 4}), 0u);
    EXPECT_EQ(tiles(GR_FORMAT_DXT1, {4, 16388}), 0u);
    std::vector<std::u16string> lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::u16string& line) {
                                return line.find(u"16388") != std::u16string::npos &&
                                       line.find(u"refused") != std::u16string::npos;
                            }),
              2);
}

// A mission in no world has no world map: the window opens with its markers alone and touches no world record.
TEST_F(GmMapWindowTest, MissionInNoWorld) {
    EXPECT_EQ(m_window->layers.Count(), 2u); // the world map and the markers
    Inside([] { MissionCliContextGet()->missionId = NO_WORLD; });
    FrameId other = Open(MapWindowProc, 0, {0, 0}, SIZE);
    Inside([&] {
        EXPECT_EQ(GmMapWindowGetForTest(other)->layers.Count(), 1u);
        FrameDestroy(other);
    });
}

class GmMapWindowPeerTest : public GmMapWindowTest {
protected:
    // A marker named by text 500.
    PeerStep ServerMarker(uint32_t id, float x, float y, uint32_t flags) {
        std::u16string name;
        Inside([&] { name = TextEncodeId(500); });
        return PeerSend(140, {PeerWord(id), PeerWord(std::bit_cast<uint32_t>(x)), PeerWord(std::bit_cast<uint32_t>(y)),
                              PeerWord(0), PeerWord(0), PeerWord(flags), PeerWord(0), PeerText(name)});
    }
    bool Visible(uint32_t id) {
        TArray<GmMapMarkerSlotForTest> slots;
        unsigned pages = 0;
        GmMapLayerMarkersGetForTest(Markers(), &slots, &pages);
        for (unsigned i = 0; i < slots.Count(); ++i)
            if (slots[i].markerId == id) return slots[i].visible;
        ADD_FAILURE() << "no slot for marker " << id;
        return false;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// A marker the server adds in an unexplored cell is there but transparent until the cells around it are explored;
// hovering shows its text; a click on it only keeps the map from dragging, and an observer's click reaches the server
// as message 67.
TEST_F(GmMapWindowPeerTest, ServerMarkersAndObserverClick) {
    // Without the 3D map every point lies at the town's corner (850, 3950): explored cell (26, 123).
    ASSERT_TRUE(m_world.Start({{{PeerSend(138, PeerWords({64, 128, 0})), ServerMarker(7, 100, 100, 0)}, {}},
                               {{PeerSend(139, PeerWords({26, 123}))}, {67}}}))
        << m_world.Error();
    EXPECT_FALSE(Visible(7));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_TRUE(Visible(7));
    SetZoom(1.0f);
    Centre({850, 3950});
    bool tip = false, tipAway = true;
    MouseMsg(m_frame, FRAME_MSG_MOUSE_MOVE, {SIZE.x / 2 + 5, SIZE.y / 2});
    Inside([&] { tip = FrameHasTip(m_frame); });
    MouseMsg(m_frame, FRAME_MSG_MOUSE_MOVE, {SIZE.x / 2 + 20, SIZE.y / 2});
    Inside([&] { tipAway = FrameHasTip(m_frame); });
    EXPECT_TRUE(tip);
    EXPECT_FALSE(tipAway);
    MouseMsg(m_frame, FRAME_MSG_MOUSE_DOWN, {SIZE.x / 2, SIZE.y / 2});
    EXPECT_FALSE(m_window->dragging);
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER; });
    MouseMsg(m_frame, FRAME_MSG_MOUSE_DOWN, {SIZE.x / 2 + 10, SIZE.y / 2});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 67u);
    EXPECT_EQ(sent[0].fields.back().word, 7u);
}

// The heroes' flags follow the hero table: the server moving the second hero's flag moves flag 2; a fourth hero has
// no flag and its moves are ignored.
TEST_F(GmMapWindowPeerTest, HeroFlags) {
    std::vector<PeerStep> heroes;
    for (unsigned hero = 1; hero <= 4; ++hero)
        for (const PeerStep& step : GameWorld::Hero(hero, 20 + hero, 30 + hero))
            heroes.push_back(step);
    auto move = [](AgentId agent, float x) {
        return PeerSend(101, {PeerWord(agent), PeerWord(std::bit_cast<uint32_t>(x)),
                              PeerWord(std::bit_cast<uint32_t>(x)), PeerWord(0)});
    };
    ASSERT_TRUE(m_world.Start({{heroes, {}}, {{move(22, 500), move(24, 900)}, {}}})) << m_world.Error();
    FrameId frame = Open(MapWindowProc, 0, {0, 0}, SIZE);
    CMapLayer* flags = nullptr;
    Inside([&] { flags = GmMapWindowGetForTest(frame)->layers[1]; });
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Inside([&] {
        EXPECT_EQ(GmMapLayerCommandFlagForTest(flags, 2).x, 500.0f);
        for (unsigned flag : {1u, 3u})
            EXPECT_NE(GmMapLayerCommandFlagForTest(flags, flag).x, 900.0f) << flag;
        FrameDestroy(frame);
    });
}

// Agent views over the server's characters: the controlled one, another player's and a monster.
class GmMapWindowAgentsTest : public GmMapWindowPeerTest {
protected:
    // The agent views' map and clients as the defaults answer them: no map is loaded here.
    struct Services : CAvServicesDouble {};

    GmMapWindowAgentsTest() {
        IAgentView::AvSetServicesForTest(&m_services);
        Inside([] { AvInit(); });
    }
    ~GmMapWindowAgentsTest() override {
        Inside([] { AvShutdown(); });
        IAgentView::AvSetServicesForTest(nullptr);
    }
    static PeerStep Character(AgentId agent, uint32_t player, float x) {
        IAgent::CreateFields fields = AgTestKit::Standing(agent, CHAR_AGENT_DEF, x, 100);
        fields.defData = player ? 0x30000000 | player : 0x20000000; // monster class 0
        return AgPeerCreate(fields);
    }

    Services m_services;
};

// An observer's map window draws each agent of each of its seven groups as one quad: four vertices each, the
// groups' lists apart.
TEST_F(GmMapWindowAgentsTest, ObserverDotsAreFourVerticesAnAgent) {
    constexpr uint32_t GROUP_MASKS[] = {0x00FC0008, 0x00140900, 0x00040001, 0x0001F8D0,
                                        0x0001F808, 0x0005F900, 0x00000801};
    std::vector<PeerStep> steps = m_world.Player(12);
    std::vector<PeerValue> other = PeerWords({6, 40, 0, 0, 0, 0});
    other.push_back(PeerText(u"Other"));
    std::vector<PeerValue> monsters = PeerWords({0, 0, 0, 0, 0, 0, 0, 0});
    monsters.push_back(PeerText(u"Npc"));
    for (const PeerStep& step :
         {PeerSend(88, other), Character(40, 6, 300), PeerSend(85, monsters), Character(41, 0, 340)})
        steps.push_back(step);
    ASSERT_TRUE(m_world.Start({{steps, {}}})) << m_world.Error();
    Inside([] {
        AvUpdate(0.016f);
        MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER;
    });
    FrameId frame = Open(MapWindowProc, 0, {0, 0}, SIZE);
    Inside([&] {
        unsigned collected = 0;
        std::vector<AgentId> seen;
        for (uint32_t mask : GROUP_MASKS) {
            TArray<AgentId> group;
            AvEnumViews(mask, &group);
            collected += group.Count();
            seen.insert(seen.end(), group.Ptr(), group.Term());
        }
        for (AgentId agent : {12u, 40u, 41u})
            EXPECT_NE(std::find(seen.begin(), seen.end(), agent), seen.end()) << agent;
        CMapWindow* window = GmMapWindowGetForTest(frame);
        float seconds = 0.1f;
        IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_PREPARE, &seconds, nullptr);
        EXPECT_EQ(GmMapLayerAgentsVertexCountForTest(window->layers.Top()), 4 * collected);
        FrameDestroy(frame);
        MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_OBSERVER;
    });
    m_world.Finish();
}

} // namespace GmMapWindowTest

namespace GmMapWindowViewTest {

constexpr unsigned MAP_WINDOW_ROW = 23; // the view's floating window row

class GmMapWindowViewTest : public GmTestWorld {};

// The start menu's map item opens the in-game view's map window, a map window of its own; the item closes it again.
TEST_F(GmMapWindowViewTest, StartMenuOpensTheMapWindow) {
    MakeView();
    FrameId window = 0;
    Inside([&] {
        MissionCliContextGet()->missionId = 1; // a town
        EXPECT_EQ(GmViewOpenStartMenuItem(m_view, 9), 1u);
        window = DialogGetFrame(m_view, MAP_WINDOW_ROW);
        ASSERT_NE(window, 0u);
        CMapWindow* map = GmMapWindowGetForTest(window);
        ASSERT_NE(map, nullptr);
        EXPECT_TRUE(map->viewport->IsFree());
        GmViewOpenStartMenuItem(m_view, 9);
        EXPECT_EQ(DialogGetFrame(m_view, MAP_WINDOW_ROW), 0u);
    });
}

} // namespace GmMapWindowViewTest

namespace GmMapWindowPictureTest {

constexpr uint32_t ART_ARROW = 23867, ART_MARKERS[2] = {0x7A0101, 0x7A0102};
constexpr uint32_t MARKER_ALWAYS_VISIBLE = 0x1;

// The view's forms with the floating windows' rectangles.
const std::string FORMS = std::string(GM_TEST_FORMS) + UI_FORM_WINDOWS;

class GmMapWindowPictureTest : public GmTestWorld {
protected:
    GmMapWindowPictureTest() : GmTestWorld(GLES, FORMS.c_str()) {}
};

// Key action 182 opens the view's map window over world 2 around map 21's location: the world's pictures with the
// frontier, the character's explored cells, two markers and the player's arrow.
TEST_F(GmMapWindowPictureTest, WorldMapWithMarkers) {
    Inside([] {
        GmMapWorldArt::Write();
        WindowProbeWriteArt(ART_ARROW, {64, 64}, {64, 64}, {0xFFFF2020});
        WindowProbeWriteArt(ART_MARKERS[0], {32, 32}, {32, 32}, {0xFFE040E0});
        WindowProbeWriteArt(ART_MARKERS[1], {32, 32}, {32, 32}, {0xFF40E0E0});
    });
    ASSERT_TRUE(EnterMap(21));
    Inside([] {
        CharCliOnExploredMapStart(256, 256, 0);
        for (uint32_t y = 26; y < 40; ++y)
            for (uint32_t x = 26; x < 40; ++x)
                CharCliOnExploredCell(x, y);
        CharCliOnMapMarker(1, {-1500, 1500, 0, 0}, 0, MARKER_ALWAYS_VISIBLE, ART_MARKERS[0], u"");
        CharCliOnMapMarker(2, {2000, -1000, 0, 0}, 0, MARKER_ALWAYS_VISIBLE, ART_MARKERS[1], u"");
    });
    KeyAction(m_view, 182, 0);
    Steps(30);
    ExpectPicture("GmMapWindowMarkers");
}

} // namespace GmMapWindowPictureTest
