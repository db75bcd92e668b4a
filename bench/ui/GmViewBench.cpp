#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "AgentView/AgentView.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Bench.h"
#include "BenchGles.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/TerrainFixture.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Ui/Game/View/GmView.h"
#include "UiRoot.h"

// One frame of the in-game view on llvmpipe, headless at 1280 x 720: the view as the game screen makes it on a game
// map, with the normal HUD, over a flat map written by the map's writers; the prepare broadcast, the update and the
// frame drawn through the frame system, ended by glFinish. Beside it the limit: the map drawn alone from the same
// camera (MapRenderView), the world without the view's work. The drawn frame is written beside the binary as
// "GmViewFrame.bmp". Units: frames.
namespace {

constexpr const char* KERNEL = "gm_view_frame";
constexpr unsigned WIDTH = 1280, HEIGHT = 720;
constexpr float FRAME_SECONDS = 1 / 60.0f;
constexpr uint32_t MAP_FILE = 0x7A0001, MISSION = 1;
constexpr unsigned CONTROL_GAME_VIEW = 6;
// The map's own camera, steeply down on the middle of the 6144-unit map, which the view keeps while no agent is
// followed.
constexpr Vec3 EYE = {2000, 2600, -900}, TARGET = {2000, 2000, 0}, UP = {0, 0, -1};

struct Scene {
    HGrDevice stage = nullptr; // the binary's other benchmarks draw on it
    HGrDevice device = nullptr;
    FrameId view = 0;
};

void Fail(const char* why) {
    std::fprintf(stderr, "%s: %s\n", KERNEL, why);
    std::exit(1);
}

// The map entered as the game screen enters it: the mission's map information, the map file, the agent views, the
// map's camera.
void EnterMap() {
    MissionCliMapInfo(1, MISSION, MISSION_MAP_GAME, -1, 0, false);
    MapBytes bytes = TerrainFixture{}.MapFile();
    HFile file = FileOpenArchive(nullptr, MAP_FILE, 0, FILE_OPEN_WRITE, nullptr);
    FileWrite(file, bytes.data(), (unsigned)bytes.size());
    HandleClose(file);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(MAP_FILE, path);
    if (!MapCreate(path, nullptr, 0)) Fail("no map");
    MapSetId(MISSION);
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldDims(rect[0], rect[1], rect[2], rect[3]);
    AvInit();
    Vec3 dir;
    MapUpdate(0, EYE, TARGET, UP, &dir);
}

void ViewFrame(Scene& scene) {
    GrDeviceSetCurrent(scene.device);
    BenchGlesFrame(FRAME_SECONDS);
    GrDeviceSetCurrent(scene.stage);
}

// The map alone, from the camera the view draws with; its pixels read back when asked for.
void MapFrame(Scene& scene, std::vector<uint32_t>* pixels = nullptr) {
    GrDeviceSetCurrent(scene.device);
    Vec3 eye, target;
    MapGetView(&eye, &target);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    FrameSetProjection(scene.view, GM_VIEW_DEFAULT_FOV, GM_VIEW_FAR, GR_PERSPECTIVE_VERTICAL);
    MapRenderView(eye, target, UP, nullptr);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrDeviceFlush(nullptr);
    BenchGlesFinish();
    if (pixels) *pixels = BenchGlesPixels(scene.device, WIDTH, HEIGHT, KERNEL);
    GrDeviceEndFrame(nullptr);
    GrDeviceSetCurrent(scene.stage);
}

// The view's frame is the world the map draws alone, under the HUD's elements that draw something where their art
// is missing: every pixel apart lies inside a shown element, or what is timed is not the same world.
void CheckSameWorld(Scene& scene) {
    ViewFrame(scene);
    std::vector<uint32_t> frame = BenchGlesPixels(scene.device, WIDTH, HEIGHT, KERNEL), alone;
    MapFrame(scene, &alone);
    TArray<FrameId> children;
    FrameGetChildren(scene.view, &children);
    std::vector<std::pair<Vec2, Vec2>> hud;
    for (unsigned i = 0; i < children.Count(); ++i) {
        Vec2 position, size;
        FrameGetRect(children[i], &position, &size, nullptr, nullptr);
        if (FrameIsShown(children[i])) hud.push_back({position, size});
    }
    auto underHud = [&](float x, float y) {
        for (const auto& [position, size] : hud)
            if (x >= position.x && y >= position.y && x < position.x + size.x && y < position.y + size.y) return true;
        return false;
    };
    for (size_t i = 0; i < frame.size(); ++i)
        for (unsigned shift : {0u, 8u, 16u})
            if (std::abs((int)(frame[i] >> shift & 0xFF) - (int)(alone[i] >> shift & 0xFF)) > 2 &&
                !underHud(i % WIDTH + 0.5f, i / WIDTH + 0.5f))
                Fail("the view's frame is not the world the map draws alone");
}

// Made on first use; the view, the agent views, the map, the view's context and the device go at exit, before the
// stage.
Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        scene->stage = UiBenchGameStage(KERNEL);
        scene->device = BenchGlesDevice(WIDTH, HEIGHT, KERNEL);
        // The binary's shared root takes the window's size; the other benchmarks place their frames themselves.
        const unsigned screen[2] = {WIDTH, HEIGHT};
        FrameSetScreenSize(screen, 1);
        UiBenchGmContext();
        EnterMap();
        scene->view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, CONTROL_GAME_VIEW, GmViewProc, 0, nullptr);
        FrameLayoutPass();
        for (unsigned i = 0; i < 10; ++i) // the terrain's chunks and textures load
            ViewFrame(*scene);
        BenchGlesWriteShot(scene->device, WIDTH, HEIGHT, KERNEL, "GmViewFrame.bmp");
        CheckSameWorld(*scene);
        std::atexit([] {
            Scene* s = s_scene;
            GrDeviceSetCurrent(s->device);
            FrameDestroy(s->view);
            AvShutdown();
            MapDestroy();
            GrDeviceSetCurrent(s->stage);
            HandleClose(s->device);
            delete s;
        });
        return scene;
    }();
    return *s_scene;
}

} // namespace

BENCH_REGISTER(GmView) {
    BenchLimit(
        KERNEL, "MapRenderView", 1, "frames", [] { ViewFrame(GetScene()); }, [] { MapFrame(GetScene()); });
}
