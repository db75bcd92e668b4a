// GmTestWorld: the in-game view as the game screen makes it, for the tests of the view and of everything that lives
// in it. It builds on the UI harness (tests/Ui/Harness): the interface started on the headless window, the injected
// clock, texts reading "T<n>", content written into the scratch archive. On top it writes the view's forms (every
// named HUD element at a rectangle of its own, tests/Ui/Game/GmTestForms.h), seeds the random context, and enters a
// map the way the server's messages drive the game screen: the mission client's map information, the load progress
// with a map file written by the map's writers (a flat terrain of 6144 x 6144 units), the map's camera, and the agents'
// start, after which the game screen makes the view as its child 6.
//
// The frame system draws on the recording back end (DdiRecorder), or with GmTestWorld::GLES on the OpenGL ES device
// on Mesa's llvmpipe; Picture then reads a settled frame back, and ExpectPicture compares it, at a quarter of its size
// (each pixel the mean of a 4 x 4 block), with a golden image (tests/Ui/Game/Golden; the read-back is kept as
// <name>.bmp in the build folder).
//
//     class HudTest : public GmTestWorld {};
//     TEST_F(HudTest, ChatShows) {
//         EnterMap();
//         EXPECT_TRUE(Shown(13));
//     }
//
// Game state comes from the game-state modules' own handlers: a test feeds them through the loopback peer with
// CGameMsgFeed (tests/GameState/GameMsgFeed.h) on this context, or sets a module's record inside the context. UI
// broadcasts are recorded with UiMsgRecorder (tests/Support) under the root, made inside the context.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Char/Cli/CharCliLocal.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Gr/GrMatrix.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Game/GmTestForms.h"
#include "Ui/Harness/UiHarness.h"

class GmTestWorld : public UiHarness {
public:
    enum Device : bool { RECORDER = false, GLES = true };
    static constexpr uint32_t MAP_FILE = 0x7A0001;
    static constexpr uint32_t RANDOM_SEED[2] = {7, 9};
    static constexpr float MAP_SIZE = 6144;
    // The map's own camera, which the view keeps while no agent is followed: steeply down on the middle, so the
    // map's visibility range leaves nothing of the ground out.
    static constexpr Vec3 CAMERA_EYE = {2000, 2600, -900};
    static constexpr Vec3 CAMERA_TARGET = {2000, 2000, 0};

protected:
    // Starts the interface with the forms given, in a window of the size given; the texts given replace those of
    // their ids from the start, read before the test's body runs.
    explicit GmTestWorld(Device device = RECORDER, const char* forms = GM_TEST_FORMS,
                         std::map<TextStringId, std::u16string> texts = {}, int width = WINDOW_WIDTH,
                         int height = WINDOW_HEIGHT);
    ~GmTestWorld() override;

    // The player enters a map of the mission and kind (MISSION_MAP_); the view the game screen made, 0 when none.
    // connectFlags bit 0 enters in the map's entry cinematic.
    FrameId EnterMap(uint32_t missionId = 1, unsigned mapKind = MISSION_MAP_GAME, uint32_t connectFlags = 0);
    // The same after the map's information, which a test's server sent: the load, the map's camera, the agents' start.
    FrameId LoadMap(uint32_t missionId, unsigned mapKind, uint32_t connectFlags = 0);
    // A view made alone under the root (the game screen's part left out), without a map.
    FrameId MakeView(uintptr_t param = 0);
    // The player's character standing in the map's middle, which the client controls once the agent engine's events
    // are delivered; *kit keeps it.
    void StandControlled(std::optional<AgTestKit>* kit, uint32_t player, AgentId agent,
                         const char16_t* name = u"Walker", const CharClassData& data = {});

    // The twelve windows a player opens with their keys: attributes, deck, friends, guild, guide, inventory, aggregate
    // inventory, map, observing (which asks the server for its games, message 143), party search, quests, score chart.
    void OpenPlayerWindows();

    // The view's child of the code: whether it shows, and its rectangle {x, y, width, height} from the top left.
    bool Shown(unsigned code);
    std::vector<float> Rect(unsigned code);

    // The client feature MobileHUD switched on (else as the mission's settings say) until the world ends.
    void UseMobileHud();
    // Each HUD element of the view gets a child that fills it in a solid colour of its own, so a picture shows where
    // the elements lie while their modules are plain frames.
    void MarkHud();
    // With GLES: the window's pixels (ARGB, top row first) once two frames ten apart agree; empty when they never do.
    std::vector<uint32_t> Picture();
    void ExpectPicture(const char* name);
    // The mouse as the user moves it: an OS message (WM_MOUSEMOVE, WM_LBUTTONDOWN ...) at a point of the frame in
    // its own units, at the nearest pixel of the window, then a frame, so the frame system hears it.
    void MouseAt(FrameId frame, uint32_t message, Vec2 point);

    FrameId m_game = 0; // the game screen
    FrameId m_view = 0; // the alone view is destroyed with the world; the game screen's with the interface
    Device m_device;

private:
    bool m_alone = false;
};
