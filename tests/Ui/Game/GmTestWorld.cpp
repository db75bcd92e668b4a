/*
 * Stands up the in-game view for a test, brings a map and a controlled character into it, and
 * turns the drawn window into pixels that can be compared. The constructor writes the content
 * first and only then starts the interface; EnterMap, LoadMap or MakeView must follow before the
 * helpers that work on m_view. The helpers make their engine calls within Inside and run Step or
 * Steps between those blocks, so the frame system can act on what was changed. Pixels travel from
 * a temporary listener frame to Picture through the file-wide s_shot, which holds one request at a
 * time.
 */
#include "Ui/Game/GmTestWorld.h"

#include <cmath>
#include <cstring>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Char/Cli/CharCliLocal.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/TerrainFixture.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"
#include "Pref/Pref.h"
#include "Ui/Game/View/GmView.h"

namespace {

constexpr unsigned CONTROL_GAME_VIEW = 6;
constexpr unsigned SETTLE_FRAMES = 10, SETTLE_TRIES = 30;
constexpr unsigned PICTURE_SCALE = 4;

// Reads the back buffer once a frame is drawn, when armed.
struct Shot {
    bool armed = false, taken = false;
    unsigned size[2] = {};
    std::vector<uint32_t> pixels;
} s_shot;

// Serves one request per arming. It disarms even when the read fails, which leaves taken false and
// makes Picture try again. The buffer gets its full size first because the device writes straight
// into it.
unsigned ShotProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_RENDER_DONE && s_shot.armed) {
        s_shot.pixels.assign((size_t)s_shot.size[0] * s_shot.size[1], 0);
        s_shot.taken = GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB8888, s_shot.size, s_shot.pixels.data());
        s_shot.armed = false;
    }
    return FrameDefProc(hdr, data, result);
}

// The creation parameter is the mark's colour. It is kept in the frame's own parameter slot, so
// one procedure serves marks of different colours without shared state.
unsigned MarkProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: *hdr->param = (void*)*(const uintptr_t*)data; return 0;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& add = *(const FrameMsgBuildContent*)data;
        ICtl::AddSolid(hdr->frameId, add.rect, (uint32_t)(uintptr_t)*hdr->param, add.layer, (HGrModel*)add.data);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

} // namespace

GmTestWorld::GmTestWorld(Device device, const char* forms, std::map<TextStringId, std::u16string> texts, int width,
                         int height)
    : UiHarness(width, height), m_device(device) {
    strings = std::move(texts);
    if (device == GLES) {
        // Mesa's device in place of the recorder, in a window of the headless window's size.
        IGr::g_ddiEntries[GR_INTERFACE_GLES3] = GlDdi;
        IGr::g_selectedInterface = 0;
        // The window mode and size are set before Start below, so the start already finds them.
        Inside([&] {
            PrefSetFlag(PREF_FLAG_WINDOWED, 1);
            PrefSetFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 0);
            PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, 0);
            PrefSetValue(PREF_VALUE_WINDOW_SIZE_X, (unsigned)width);
            PrefSetValue(PREF_VALUE_WINDOW_SIZE_Y, (unsigned)height);
        });
    }
    IFrame::FormsFree(); // forms outlive a start-up, and a loaded name is kept
    WriteProfile(UI_FORMS_FILE, forms);
    WriteFile(MAP_FILE, TerrainFixture{}.MapFile());
    EXPECT_TRUE(Start());
    m_game = Find(u"Game");
    EXPECT_TRUE(m_game);
    // Seeded after the start, so random numbers drawn while starting do not shift the sequence a
    // test sees.
    Inside([] { RandSeed(RANDOM_SEED[0], RANDOM_SEED[1]); });
}

GmTestWorld::~GmTestWorld() {
    Inside([&] {
        // Only a view from MakeView is destroyed here, and a test may already have destroyed it,
        // hence the validity check.
        if (m_alone && FrameIsValid(m_view)) FrameDestroy(m_view);
        // Undoes UseMobileHud; without it the replaced switches would outlive this world. It does
        // no harm when they were never replaced.
        ClientFeatureSetSwitches(MissionCliGetFeatureValue);
    });
}

void GmTestWorld::StandControlled(std::optional<AgTestKit>* kit, uint32_t player, AgentId agent, const char16_t* name,
                                  const CharClassData& data) {
    // The order matters: the kit must exist before it can create the agent, and the character
    // factory and the player's record are in place before Create asks for an agent of that kind. A
    // failed Create leaves only this lambda, so Deliver is skipped while the caller carries on.
    Inside([&] {
        kit->emplace(PropContextGet());
        AgentDefSetFactory(CHAR_AGENT_DEF, CharCliCreateCharacter);
        CharCliSetLocalPlayerId(player);
        CharCliPlayerSet(player, agent, data, name);
        IAgent::CreateFields fields = AgTestKit::Standing(agent, CHAR_AGENT_DEF, MAP_SIZE / 2, MAP_SIZE / 2);
        // The player id sits in the low bits: player 5 gives 0x30000005.
        fields.defData = 0x30000000 | player;
        ASSERT_TRUE((*kit)->Create(fields));
        (*kit)->Deliver();
    });
}

void GmTestWorld::UseMobileHud() {
    Inside([] {
        ClientFeatureSetSwitches([](const char16_t* name, bool defaultValue) {
            return std::u16string(name) == u"MobileHUD" || MissionCliGetFeatureValue(name, defaultValue);
        });
    });
}

FrameId GmTestWorld::EnterMap(uint32_t missionId, unsigned mapKind, uint32_t connectFlags) {
    Inside([&] { MissionCliMapInfo(1, missionId, mapKind, -1, 0, false); });
    return LoadMap(missionId, mapKind, connectFlags);
}

FrameId GmTestWorld::LoadMap(uint32_t missionId, unsigned mapKind, uint32_t connectFlags) {
    Inside([&] {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(MAP_FILE, path);
        float middle = MAP_SIZE / 2;
        uint32_t x, y, started = 0;
        // The load message carries the start position as the bit patterns of floats in integer
        // fields, so the bytes are copied, not converted: 3072 travels as 0x45400000, not as 3072.
        memcpy(&x, &middle, 4);
        memcpy(&y, &middle, 4);
        MissionCliMapLoad load = {path, missionId, mapKind, x, y, 0, connectFlags, &started};
        FrameBroadcastMsg(UI_MSG_MAP_LOAD_PROGRESS, &load, nullptr);
        EXPECT_TRUE(started);
        Vec3 dir;
        MapUpdate(0, CAMERA_EYE, CAMERA_TARGET, {0, 0, -1}, &dir);
        const uint32_t marker[5] = {};
        FrameBroadcastMsg(UI_MSG_AGENT_INIT_REPORTING, marker, nullptr);
        // Looked up only after the agents' start has been broadcast, since the game screen makes
        // the view in answer to it.
        m_view = FrameGetChild(m_game, CONTROL_GAME_VIEW);
    });
    Step();
    return m_view;
}

void GmTestWorld::OpenPlayerWindows() {
    static constexpr unsigned DIALOGS[] = {8, 10, 13, 14, 16, 17, 19, 23, 26, 30, 40, 42};
    Inside([&] {
        for (unsigned dialog : DIALOGS)
            GmViewShowDialog(m_view, dialog, true, 0);
    });
}

FrameId GmTestWorld::MakeView(uintptr_t param) {
    Inside([&] { m_view = FrameCreate(0, 0x80, CONTROL_GAME_VIEW, GmViewProc, param, nullptr); });
    // Tells the destructor that this world must destroy the view itself.
    m_alone = true;
    return m_view;
}

bool GmTestWorld::Shown(unsigned code) {
    bool shown = false;
    Inside([&] { shown = FrameIsShown(FrameGetChild(m_view, code)); });
    return shown;
}

std::vector<float> GmTestWorld::Rect(unsigned code) {
    Vec2 position = {}, size = {};
    Inside([&] { FrameGetRect(FrameGetChild(m_view, code), &position, &size, nullptr, nullptr); });
    return {position.x, position.y, size.x, size.y};
}

// Marks the children the view has at the time of the call; later ones stay unmarked. Each colour
// channel is the child's code, hashed and masked to seven bits, with 0x40 set, so it lies between
// 0x40 and 0x7F: code 2 hashes to 0x3C6EF362 and gives 0xFF7C6E73.
void GmTestWorld::MarkHud() {
    constexpr unsigned CINEMATIC_CODE = 1;
    Inside([&] {
        TArray<FrameId> children;
        FrameGetChildren(m_view, &children);
        for (unsigned i = 0; i < children.Count(); ++i) {
            unsigned code = FrameGetChildCode(children[i]);
            // The cinematic effects fill the view and draw nothing outside a cinematic.
            if (code == CINEMATIC_CODE) continue;
            // Mid-bright colours apart from one another and from the ground.
            uint32_t color = 0xFF404040 | (code * 0x9E3779B1u >> 8 & 0x7F7F7F);
            // Overlays of layers in creation order: overlapping elements draw in that order, whatever the
            // materials' sort keys.
            FrameId mark =
                FrameCreate(children[i], FRAME_STYLE_FILL_PARENT | FRAME_STYLE_OVERLAY, 0, MarkProc, color, nullptr);
            FrameSetLayer(mark, (int)i);
            FrameSetMouseFlags(mark, 0, 0xFFFFFFFF);
        }
    });
}

void GmTestWorld::MouseAt(FrameId frame, uint32_t message, Vec2 point) {
    Vec2 screen = {}, size = {};
    Inside([&] {
        screen = FrameMapPoint(frame, point, 0);
        size = FrameGetScreenSize();
    });
    const int x = (int)std::lround(screen.x / size.x * (float)m_width);
    // Frame coordinates grow upwards from the bottom and window pixels downwards from the top, so
    // y is flipped: in a window 768 high, a point scaled to 100 lands on row 667, and 0 on the
    // last row, 767.
    const int y = m_height - 1 - (int)std::lround(screen.y / size.y * (float)m_height);
    WndHeadlessPost(m_window, message, 0, WinMakeLong(x, y));
    Step();
}

std::vector<uint32_t> GmTestWorld::Picture() {
    EXPECT_EQ(m_device, GLES) << "the recorder draws no picture";
    FrameId reader = 0;
    Inside([&] {
        reader = FrameCreate(0, 0, 0, ShotProc, 0, nullptr);
        FrameSetMouseFlags(reader, 0, 0xFFFFFFFF);
        FrameRegisterMsg(reader, FRAME_MSG_RENDER_DONE);
    });
    std::vector<uint32_t> last;
    bool settled = false;
    // Each try runs ten frames and then one armed frame, so at most 330 frames pass. The first
    // picture is compared with an empty one and cannot settle; a failed read keeps the previous
    // picture for the next comparison.
    for (unsigned i = 0; i < SETTLE_TRIES && !settled; ++i) {
        Steps(SETTLE_FRAMES);
        s_shot = {true, false, {(unsigned)m_width, (unsigned)m_height}, {}};
        Step();
        if (!s_shot.taken) continue;
        settled = s_shot.pixels == last;
        last = std::move(s_shot.pixels);
    }
    Inside([&] { FrameDestroy(reader); });
    // An empty result is the sign of failure that ExpectPicture checks.
    if (!settled) last.clear();
    return last;
}

void GmTestWorld::ExpectPicture(const char* name) {
    std::vector<uint32_t> pixels = Picture();
    ASSERT_FALSE(pixels.empty()) << name << ": the picture never settled";
    // Whole blocks only: up to three pixels at the right and bottom edges are left out when the
    // size is no multiple of 4.
    const unsigned width = m_width / PICTURE_SCALE, height = m_height / PICTURE_SCALE;
    std::vector<uint32_t> small(width * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            unsigned sum[3] = {};
            for (unsigned dy = 0; dy < PICTURE_SCALE; ++dy)
                for (unsigned dx = 0; dx < PICTURE_SCALE; ++dx) {
                    uint32_t pixel = pixels[(y * PICTURE_SCALE + dy) * m_width + x * PICTURE_SCALE + dx];
                    for (unsigned c = 0; c < 3; ++c)
                        sum[c] += pixel >> (8 * c) & 0xFF;
                }
            // The mean is opaque whatever alpha was read back, and it rounds down: eight pixels of
            // 255 and eight of 0 sum to 2040, which gives 127.
            uint32_t mean = 0xFF000000;
            for (unsigned c = 0; c < 3; ++c)
                mean |= sum[c] / (PICTURE_SCALE * PICTURE_SCALE) << (8 * c);
            small[y * width + x] = mean;
        }
    GrTestExpectGolden(UI_GOLDEN_DIR, name, small, width, height);
}
