#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Bench.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstMission.h"
#include "Engine/Frame/FrameLocal.h"
#include "Ui/Game/Map/GmWorldMapLocal.h"
#include "UiRoot.h"

// world_map/tags: the world map screen's tag pass with culling over world 2's 877 maps (the binary's synthetic map
// table, bench/ui/peers.cmake), every map reached, zoomed in on the world's middle, in its steady state (the tags in
// view made, the others gone); beside it the limit, a plain loop testing the same map points against the same
// culling rectangle. Units: maps.
namespace {

constexpr unsigned WORLD = 2;
constexpr unsigned SCREEN_CODE = 1004; // beside the other benchmarks' frames under the root
// The pass widens the visible rectangle by this many frame pixels on each side.
constexpr float CULL_MARGIN_X = 200, CULL_MARGIN_Y = 100;

CWorldMap* s_made = nullptr;

// The map screen's own procedure, noting the map its screen makes.
unsigned NotingProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const unsigned handled = WorldMapProc(hdr, data, result);
    if (hdr->msgId == FRAME_MSG_CREATE) s_made = (CWorldMap*)*hdr->param;
    return handled;
}

struct Scene {
    Scene() {
        UiBenchGameStage("world_map/tags");
        missions = ConstMissionGetWorldMissions(WORLD, &count);
        for (unsigned i = 0; i < count; ++i)
            CharCliOnMissionBit(missions[i], 1); // reached
        screen = FrameCreate(0, 0, SCREEN_CODE, NotingProc, WORLD, nullptr);
        FrameSetRect(screen, {0, 0}, {1024, 768});
        FrameLayoutPass();
        map = s_made;
        map->mode = WORLD_MAP_MODE_DETAIL;
        map->camera.blend = 1;
        map->camera.valid = false;
        map->camera.SetCenter({3000, 2300}, true);
        GmMapUpdateLocationTags(*map, true);
    }
    unsigned Tags() const {
        unsigned tags = 0;
        for (unsigned i = 0; i < count; ++i)
            tags += FrameGetChild(screen, WORLD_MAP_TAG_CHILD_BASE + missions[i]) != 0;
        return tags;
    }
    unsigned Inside() const {
        const CWorldMapCamera& camera = map->camera;
        GmMapArea area = camera.Visible();
        const float sx = (area.x1 - area.x0) / camera.frameW, sy = (area.y1 - area.y0) / camera.frameH;
        area = {area.x0 - CULL_MARGIN_X * sx, area.y0 - CULL_MARGIN_Y * sy, area.x1 + CULL_MARGIN_X * sx,
                area.y1 + CULL_MARGIN_Y * sy};
        unsigned inside = 0;
        for (unsigned i = 0; i < count; ++i) {
            const MissionClientData& data = *ConstMissionGetClientData(missions[i]);
            const float x = (float)data.mapX, y = (float)data.mapY;
            inside += x >= area.x0 && x <= area.x1 && y >= area.y0 && y <= area.y1;
        }
        return inside;
    }

    const MissionId* missions = nullptr;
    unsigned count = 0;
    FrameId screen = 0;
    CWorldMap* map = nullptr;
};

Scene& GetScene() {
    return UiBenchScene<Scene, &Scene::screen>();
}

} // namespace

BENCH_REGISTER(WorldMap) {
    BenchLimit(
        "world_map/tags", "a loop over the points against the culling rectangle",
        [] { return (int64_t)GetScene().count; }, "maps",
        [] {
            Scene& scene = GetScene();
            // Both sides keep the same maps, some but not all of the world's.
            static bool checked = (scene.Tags() == scene.Inside() && scene.Tags() > 0 && scene.Tags() < scene.count) ||
                                  (std::abort(), false);
            (void)checked;
            GmMapUpdateLocationTags(*scene.map, true);
        },
        [] { benchmark::DoNotOptimize(GetScene().Inside()); });
}
