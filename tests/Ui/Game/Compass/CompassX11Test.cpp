// The compass drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: the ground's fill
// under a half-transparent face, a marker and the party's flag, both reported before the compass's first layout, and
// a party member's stroke. No player stands on the empty map, so the face stays on the world's origin. A stroke fades
// as it ages, so the picture would never hold still: the context runs on a clock the test steps, and the compass
// stops stepping once the stroke has played out, at a known age.
#include <gtest/gtest.h>
#include <unistd.h>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Map/Map.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/WindowProbeX11.h"

namespace compass_x11_test {

// At the least layout size a unit is a pixel; the compass takes the window's bottom left.
constexpr unsigned WIDTH = 792, HEIGHT = 536, SIDE = 320, TALL = 352;
constexpr uint32_t ART_FILL = 9153, ART_FLAGS = 256682, ART_MARKER = 0x7A0101, ART_STROKE = 50465;
constexpr uint32_t MARKER_ON_COMPASS = 0x3; // shown on the compass, explored or not

const WindowProbeX11::Shot kShots[] = {{"CompassGroundMarkerStrokeFlag", 0, 0, SIDE, TALL}};
constexpr unsigned STEP_MS = 16, HOLD_MS = 640; // the stroke's 16 knots play out over 400 ms

FrameId s_compass;
unsigned s_strokeSent; // the context's tick when the stroke arrived, 0 before
bool s_held;
unsigned s_updates;

// Sends the stroke once the compass has laid out its canvas, and holds the compass still once the stroke played out.
unsigned StrokeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMsg(hdr->frameId, FRAME_MSG_UPDATE);
    // The canvas comes with the compass's first content pass, which follows the first update.
    if (hdr->msgId == FRAME_MSG_UPDATE && !s_strokeSent && ++s_updates == 3) {
        int32_t knots[32]; // texels: an arc through the face's lower left
        for (int i = 0; i < 16; ++i) {
            knots[2 * i] = -30 + 4 * i;
            knots[2 * i + 1] = -25 + (i - 8) * (i - 8) / 3;
        }
        CharCliOnCompassStroke(2, 3, 16, knots);
        s_strokeSent = TimeGetMs();
    } else if (hdr->msgId == FRAME_MSG_UPDATE && s_strokeSent && TimeGetMs() - s_strokeSent >= HOLD_MS) {
        FrameUnregisterMsg(s_compass, FRAME_MSG_PREPARE); // where the compass steps its canvas
        FrameUnregisterMsg(hdr->frameId, FRAME_MSG_UPDATE);
        s_held = true;
    }
    return FrameDefProc(hdr, data, result);
}

// The agent views see no map.
struct NoMap : CAvServicesDouble {
} s_noMap;

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    PrefInitialize();
    IAgentView::AvSetServicesForTest(&s_noMap);
    AvInit();
    MissionCliContextGet()->mapKind = MISSION_MAP_GAME;
    MapCreate(u"(null)", nullptr, 0); // an empty map: the ground is the fill
    s_compass = FrameCreate(0, 0, 0x200, CompassProc, 0, nullptr);
    FrameSetRect(s_compass, {0, 0}, {SIDE, TALL});
    FrameCreate(0, 0, 0x201, StrokeProc, 0, nullptr);
    CharCliOnMapMarker(1, {2000, -500, 0, 0}, 0, MARKER_ON_COMPASS, ART_MARKER, u"Marker");
    CharCliOnPartyFlag({-1500, 1500, 0, 0});
}

void WriteContent() {
    // The fill in two greens, so its texture's placement shows.
    ArchiveWriteTga(ART_FILL, {64, 64},
                    [](unsigned x, unsigned y) { return (x / 16 + y / 16) % 2 ? 0xFF305020 : 0xFF406830; });
    // Eight flag icons: the party's first, in yellow.
    WindowProbeWriteArt(
        ART_FLAGS, {128, 64}, {32, 32},
        {0xFFFFE000, 0xFF2080FF, 0xFFFF4040, 0xFF40FF40, 0xFFFFFFFF, 0xFF808080, 0xFF804000, 0xFF004080});
    // The face's three layers in half-transparent white, through which the ground shows.
    for (uint32_t face : {143015u, 143016u, 143017u})
        WindowProbeWriteArt(face, {64, 64}, {64, 64}, {0x80FFFFFF});
    WindowProbeWriteArt(ART_MARKER, {32, 32}, {32, 32}, {0xFFE040E0});
    // The stroke's ribbon, added over the face: orange.
    WindowProbeWriteArt(ART_STROKE, {32, 32}, {32, 32}, {0xFFC06000});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    // The test's clock until the compass holds still; the real one after, for the art's reads.
    unsigned now = TimeGetMsReal();
    if (!WaitUntil([&] {
            now += STEP_MS;
            EventScheduler(now, FrameInput::TEST_WORKER);
            return s_held;
        }))
        _exit(4);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 10);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kShots);
}

} // namespace compass_x11_test

TEST(CompassX11, GroundMarkerAndFlagUnderXvfb) {
    XvfbRunChild("VANDREL_COMPASS_XVFB", compass_x11_test::Run);
}
