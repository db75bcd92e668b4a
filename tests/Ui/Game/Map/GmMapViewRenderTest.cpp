// The world map view on the window probe's recording device: world records, the pictures it queues by detail and
// their alphas, markers, detail chunks streamed from the content archive and masked by the explored cells the
// game server sends, and the fade frame; on the Direct3D 9 stand-in with a one-stage adapter; and drawn by OpenGL ES
// under Xvfb against golden pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <unistd.h>

#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Platform/Direct3D9/D3d9Test.h"
#include "Support/ContentArchive.h"
#include "Support/Xvfb.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Map/GmMapViewLocal.h"
#include "Ui/Game/Map/GmMapWorldArt.h"
#include "Ui/Game/WindowProbe.h"
#include "Ui/Game/WindowProbeX11.h"

namespace GmMapViewRenderTest {

constexpr uint32_t FILE_CHUNK_0_0 = 5000; // world 1's chunk {0, 0} in the test tables; {1, 1} is open sea

class GmMapViewRenderTest : public WindowProbe {
protected:
    // The explored grid of world 1 (64 x 128 cells, matching its satellite) with the 2 x 2 cells around each point.
    void Explore(std::vector<std::pair<uint32_t, uint32_t>> cells) {
        std::vector<PeerStep> steps = {PeerSend(138, PeerWords({64, 128, 0}))};
        for (auto [x, y] : cells)
            steps.push_back(PeerSend(139, PeerWords({x, y})));
        ASSERT_TRUE(m_world.Start({{steps, {}}})) << m_world.Error();
    }
    // One frame of the view: the models go out and are free to change again.
    static void Draw(CMapView& view, bool marker = false) {
        view.Render();
        if (marker) view.RenderMarker();
        GrDeviceEndFrame(nullptr);
    }
    static unsigned Alpha(HGrModel model) { return IGrModelResolve(model)->m_submodel[0].color >> 24; }
    static const GrGeosetData& Geometry(HGrModel model, unsigned submodel = 0) {
        return *IGrModelResolve(model)->m_submodel[submodel].geoset->m_data;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Satellite tiles of 512 texels for worlds 0, 2 and 4 and of 256 for 1, 3, 5 and 6; one tile per submodel.
TEST_F(GmMapViewRenderTest, WorldRecords) {
    const unsigned sizes[7] = {512, 256, 512, 256, 512, 256, 256};
    Inside([&] {
        for (unsigned world = 0; world < 7; ++world) {
            CMapView view(world, 0);
            EXPECT_EQ(view.Test().satelliteTileSize, sizes[world]) << world;
            const WorldData& data = *ConstWorldGetData(world);
            EXPECT_EQ(IGrModelResolve(view.Test().satellite)->m_submodel.Count(),
                      (unsigned)(data.satelliteCX * data.satelliteCY));
            EXPECT_FALSE(view.Test().driftA);
        }
    });
}

// Detail 0 shows parchment and satellite; 0.5 parchment, chunks at 0.5^(1/4) and the satellite at 0.5 with marker 1
// shown; 0.85 gives the drift layer half its alpha; every frame's models go out in batches, grain and fade last.
TEST_F(GmMapViewRenderTest, DetailPicksThePictures) {
    Inside([&] {
        CMapView view(2, MAP_VIEW_FLAG_DRIFT);
        view.SetViewRect({0, 0, 1000, 500});
        view.SetTransparency(1);
        view.SetMarkers(-1, {INFINITY, INFINITY}, {100, 100});
        CMapView::TestView t = view.Test();
        // The list is emptied after each Render: read what was queued through the models' colours.
        view.SetDetail(0);
        Draw(view);
        EXPECT_EQ(Alpha(t.satellite), 255u);
        EXPECT_EQ(Alpha(t.parchment), 255u);
        EXPECT_EQ(t.batchStarts->Count(), 1u);
        view.SetDetail(0.5f);
        Draw(view);
        EXPECT_EQ(Alpha(t.satellite), 127u);
        EXPECT_EQ(view.Test().shownMarker, 1u);
        EXPECT_EQ(view.Test().markerAlpha, 127u);
        EXPECT_EQ(Alpha(t.grain), 127u);
        EXPECT_EQ(IGrModelResolve(t.grain)->m_submodel[0].color, 0x7F7F7F7Fu);
        view.SetDetail(0.85f);
        Draw(view);
        EXPECT_EQ(Alpha(t.driftA), 127u);
        view.SetDetail(1);
        view.SetTransparency(0.5f);
        Draw(view);
        EXPECT_EQ(Alpha(t.driftA), 0u);
        EXPECT_EQ(Alpha(t.fadeFrame), 127u);
        EXPECT_EQ(IGrModelResolve(t.fadeFrame)->m_submodel[0].color, 0x7F7F7F7Fu);
    });
}

// A marker 18 map pixels from the player at detail 1 and alpha 255 draws at half; marker 0 points away from the
// mission's centre.
TEST_F(GmMapViewRenderTest, MarkersNearThePlayerFade) {
    Inside([&] {
        CMapView view(2, 0);
        view.SetViewRect({0, 0, 1000, 500});
        view.SetTransparency(1);
        view.SetDetail(1);
        view.SetPlayerPosition({100, 82});
        view.SetMarkers(-1, {INFINITY, INFINITY}, {100, 100});
        Draw(view);
        EXPECT_EQ(view.Test().markerAlpha, 255u);
        Draw(view, true);
        EXPECT_EQ(view.Test().markerAlpha, 127u);
        EXPECT_EQ(Alpha(view.Test().markers[1]), 127u);
        EXPECT_TRUE(IGrModelResolve(view.Test().markers[1])->m_submodel[0].visible);
        EXPECT_FALSE(IGrModelResolve(view.Test().markers[0])->m_submodel[0].visible);
    });
}

// 16 vertices and 48 indices over a gradient from 255 at the edge; on world 2 the view rectangle of the whole
// satellite (8192 map pixels square over a world 4608 high) carries the frame's outer edge down past it.
TEST_F(GmMapViewRenderTest, FadeFrame) {
    EXPECT_EQ(GmMapViewFadeGradient(0), 255u);
    EXPECT_EQ(GmMapViewFadeGradient(15), 132u);
    EXPECT_EQ(GmMapViewFadeGradient(30), 9u);
    EXPECT_EQ(GmMapViewFadeGradient(31), 0u);
    Inside([&] {
        CMapView view(2, 0);
        const GrGeosetData* frame = &Geometry(view.Test().fadeFrame);
        EXPECT_EQ(frame->vertexCount, 16u);
        EXPECT_EQ(frame->index.Count(), 48u);
        const float* v = (const float*)frame->vertex.Ptr();
        EXPECT_EQ(v[5 * 14 + 1], -4608.0f);  // the outer bottom-left starts at the world's bottom
        EXPECT_EQ(v[5 * 1 + 0], 12.0f + 85); // inner left edge moved in by (4 - 1) x 4, band 85 thick
        view.SetViewRect({0, 0, 8192, 8192});
        frame = &Geometry(view.Test().fadeFrame);
        v = (const float*)frame->vertex.Ptr();
        EXPECT_EQ(v[5 * 14 + 1], -8192.0f);
        EXPECT_EQ(v[5 * 15 + 0], 8192.0f);
    });
}

// One chunk is built per update; it fades in over a quarter second, is masked by the explored cells the server
// sent, and goes 10 s after it was last in the stream window; open sea has no file and no model.
TEST_F(GmMapViewRenderTest, ChunksStreamFadeAndGo) {
    WindowProbeWriteArt(FILE_CHUNK_0_0, {16, 16}, {8, 8}, {0xFFFF0000, 0xFF00FF00});
    WindowProbeWriteArt(FILE_CHUNK_0_0 + 1, {16, 16}, {8, 8}, {0xFF0000FF});
    Explore({{4, 4}});
    Inside([&] {
        CMapView view(1, 0);
        view.SetViewRect({0, 0, 1000, 500});
        view.SetTransparency(1);
        view.SetStreamRect({0, 0, 1000, 500}); // chunks 0 to 2 by 0 and 1: 6 chunks
        CMapChunkCache& chunks = *view.Test().chunks;
        EXPECT_EQ(chunks.Count(), 6u);
        view.Update(0.1f);
        CMapChunk* first = chunks.Find(0, 0);
        ASSERT_TRUE(first);
        ASSERT_TRUE(first->model) << chunks.PendingCount();
        EXPECT_FALSE(chunks.Find(1, 0)->model);
        EXPECT_FALSE(chunks.Find(1, 1)->file); // open sea
        view.Update(0.1f);
        EXPECT_TRUE(chunks.Find(1, 0)->model);
        EXPECT_EQ(view.Test().chunksEnabled, (unsigned)MAP_CHUNK_MATERIAL_WORKS);
        // The server's block of explored cells at (4, 4): the chunk's fog opens there and nowhere else.
        const float* v = (const float*)Geometry(first->model).vertex.Ptr();
        EXPECT_EQ(v[7 * 4 * (4 * 16 + 4) + 5], 1.0f);
        EXPECT_EQ(v[7 * 4 * (4 * 16 + 10) + 5], 0.0f);
        view.SetDetail(1);
        Draw(view);
        EXPECT_EQ(Alpha(first->model), (unsigned)std::floor((1 - 4 * first->fade) * 255));
        view.SetStreamRect({4000, 4000, 5000, 4500});
        view.Update(9.5f);
        EXPECT_TRUE(chunks.Find(0, 0));
        view.Update(1);
        EXPECT_FALSE(chunks.Find(0, 0));
    });
}

// Outside any map the current world is 0: a map of world 0 is marked 35 map pixels above its world-map point; maps
// of other worlds, of no world (9, which names no world record) and no map at all have no point.
TEST_F(GmMapViewRenderTest, MissionPoints) {
    Inside([&] {
        const GmMapRect rect = {0, 0, 10, 10};
        GmMapPoint point = GmMapViewGetMissionPoint(rect, 248);
        EXPECT_EQ(point.x, 700.0f);
        EXPECT_EQ(point.y, 365.0f);
        for (MissionId mission : {55u, 6u, MISSIONS})
            EXPECT_EQ(GmMapViewGetMissionPoint(rect, mission).x, INFINITY) << mission;
        EXPECT_EQ(GmMapViewGetMissionPoint({0, 0, 0, 10}, 248).x, INFINITY); // an empty rectangle
    });
}

// An explored grid that does not match the world's satellite (another world's) is logged once, never fatal.
TEST_F(GmMapViewRenderTest, ExploredGridOfAnotherWorld) {
    std::vector<PeerStep> steps = {PeerSend(138, PeerWords({32, 16, 0}))};
    ASSERT_TRUE(m_world.Start({{steps, {}}})) << m_world.Error();
    CLogCapture log;
    Inside([&] {
        CMapView view(1, 0);
        view.OnExploredChanged({0, 0, 512, 512});
    });
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:MapView: explored grid 32 x 16 does not match world 1"}));
}

// A device that cannot prepare the two-stage materials turns detail chunks off for the view and gives the frontier
// its one-layer material; a chunk picture that does not decode is dropped with a log line.
TEST_F(GmMapViewRenderTest, RefusedMaterialsAndDamagedChunks) {
    std::vector<uint8_t> garbage(64, 0xA5);
    HFile file = FileOpenArchive(nullptr, FILE_CHUNK_0_0, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, garbage.data(), (unsigned)garbage.size());
    HandleClose(file);
    WindowProbeWriteArt(FILE_CHUNK_0_0 + 1, {16, 16}, {8, 8}, {0xFF0000FF});
    CLogCapture log;
    Inside([&] {
        CMapView view(1, 0);
        view.SetStreamRect({0, 0, 1000, 500});
        CMapChunkCache& chunks = *view.Test().chunks;
        view.Update(0.1f);
        EXPECT_FALSE(chunks.Find(0, 0)->model);
        EXPECT_FALSE(chunks.Find(0, 0)->file);
        view.Update(0.1f);
        EXPECT_TRUE(chunks.Find(1, 0)->model);
    });
    // The character has no explored grid yet: the satellite is fogged with one line.
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:MapView: explored grid 0 x 0 does not match world 1",
                                                        u"2:MapView: chunk 0, 0 of world 1 does not decode"}));

    m_recorder.Answer(DDI_CMD_VALIDATE_SHADER, DDI_RESULT_UPDATE_FAILED);
    Inside([&] {
        CMapView view(1, 0);
        view.SetStreamRect({0, 0, 1000, 500});
        CMapChunkCache& chunks = *view.Test().chunks;
        view.Update(0.1f);
        view.Update(0.1f);
        EXPECT_EQ(view.Test().chunksEnabled, (unsigned)MAP_CHUNK_MATERIAL_DISABLED);
        EXPECT_FALSE(chunks.Find(1, 0)->model);
        view.SetStreamRect({1024, 1024, 1500, 1500});
        EXPECT_FALSE(chunks.Find(2, 2));
        CMapView frontier(2, 0);
        EXPECT_EQ(frontier.Test().frontierModels->Count(), 2u);
    });
}

// A chunk picture that decodes but whose sides are no powers of two of at least 4 is no texture: dropped with a line
// naming its size, as one that does not decode.
TEST_F(GmMapViewRenderTest, ChunksOfOtherSizesAreDropped) {
    const struct {
        ImgDims size;
        const char16_t* line;
    } cases[] = {
        {{12, 12}, u"2:MapView: chunk 0, 0 of world 1 is 12 x 12, no texture"},
        {{2, 2}, u"2:MapView: chunk 0, 0 of world 1 is 2 x 2, no texture"},
        {{16, 1}, u"2:MapView: chunk 0, 0 of world 1 is 16 x 1, no texture"},
    };
    Explore({});
    for (const auto& c : cases) {
        WindowProbeWriteArt(FILE_CHUNK_0_0, c.size, c.size, {0xFFFF0000});
        CLogCapture log;
        Inside([&] {
            CMapView view(1, 0);
            view.SetStreamRect({0, 0, 1000, 500});
            view.Update(0.1f);
            CMapChunk* chunk = view.Test().chunks->Find(0, 0);
            ASSERT_TRUE(chunk);
            EXPECT_FALSE(chunk->model);
            EXPECT_FALSE(chunk->file);
        });
        EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{c.line}));
    }
}

// The frontier of world 2 over the test maps: a location the frontier decides changes sides when the server commits
// a frontier position at its index, and the ribbons are rebuilt.
TEST_F(GmMapViewRenderTest, FrontierFollowsTheCommittedPosition) {
    ASSERT_TRUE(m_world.Start({{{}, {}}, {{PeerSend(282, PeerWords({0, 5}))}, {}}})) << m_world.Error();
    std::unique_ptr<CMapView> view;
    std::vector<uint8_t> before;
    Inside([&] {
        view = std::make_unique<CMapView>(2, 0);
        const TArray<HGrModel>& models = *view->Test().frontierModels;
        ASSERT_EQ(models.Count(), 2u);
        const TArray<uint8_t>& vertices = Geometry(models[0]).vertex;
        before.assign(vertices.Ptr(), vertices.Term());
        GrModel* first = IGrModelResolve(models[0]);
        view->RebuildFrontier();
        ASSERT_EQ(models.Count(), 2u);
        EXPECT_EQ(IGrModelResolve(models[0]), first); // nothing changed: the same model
    });
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Inside([&] {
        view->RebuildFrontier();
        const TArray<HGrModel>& models = *view->Test().frontierModels;
        ASSERT_EQ(models.Count(), 2u);
        const TArray<uint8_t>& vertices = Geometry(models[0]).vertex;
        EXPECT_NE(std::vector<uint8_t>(vertices.Ptr(), vertices.Term()), before);
        view.reset();
    });
}

} // namespace GmMapViewRenderTest

namespace GmMapViewDirect3D9Test {

// A hardware adapter with one texture stage, which the device probe takes before OpenGL ES: Direct3D reads its
// adapters when it is loaded, so it is unloaded around the test.
struct OneStageAdapter {
    OneStageAdapter() {
        D3d9AdapterProfile profile = D3d9HardwareProfile();
        profile.caps.MaxTextureBlendStages = profile.caps.MaxSimultaneousTextures = 1;
        D3d9SetAdaptersForTest(&profile, 1);
        Unload();
    }
    ~OneStageAdapter() {
        D3d9ResetForTest();
        Unload();
    }
    static void Unload() {
        Dx9BindAcquire();
        Dx9BindRelease();
    }
};

class GmMapViewDirect3D9Test : private OneStageAdapter, public GmTestWorld {};

// The interface on the Direct3D 9 stand-in, whose adapter blends one texture stage: the view's first chunk cannot
// prepare its two-stage material, so chunks are off for the view and none is built; the frontier takes its one-layer
// material.
TEST_F(GmMapViewDirect3D9Test, OneStageDeviceTurnsChunksOffAndFlattensTheFrontier) {
    Inside([] {
        ASSERT_EQ(GrDeviceGetInterface(nullptr), (unsigned)GR_INTERFACE_D3D9);
        GmMapWorldArt::Write();
    });
    CMapView* view = nullptr;
    Inside([&] {
        view = new CMapView(2, 0);
        view->SetStreamRect({1024, 1024, 1536, 1536});
    });
    // The chunk's file arrives in the background; the first build attempt decides.
    Step();
    for (unsigned i = 0; i < 100 && view->Test().chunksEnabled == MAP_CHUNK_MATERIAL_UNTRIED; ++i) {
        Inside([&] { view->Update(0.02f); });
        Step();
    }
    Inside([&] {
        CMapView::TestView t = view->Test();
        EXPECT_EQ(t.chunksEnabled, (unsigned)MAP_CHUNK_MATERIAL_DISABLED);
        const CMapChunk* chunk = t.chunks->Find(2, 2);
        EXPECT_TRUE(chunk && !chunk->model);
        ASSERT_EQ(t.frontierModels->Count(), 2u);
        for (unsigned side = 0; side < 2; ++side)
            EXPECT_EQ(IGrModelResolve((*t.frontierModels)[side])->m_submodel[0].materialFlags, 0x20003E0u) << side;
        delete view;
    });
}

} // namespace GmMapViewDirect3D9Test

// The world map view drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe), embedded in test frames as the map
// windows embed it, against golden pictures: world 2's satellite over its parchment, fogged where the character has
// not explored, with the fade frame over the world's edges and the satellite's overhang; a detail chunk masked by the
// explored cells; the frontier between the two sides' locations (pictures of tests/Ui/Game/Map/GmMapWorldArt.h). On
// this device both two-stage materials are prepared, and the read-back shows the chunk where the character explored
// and the parchment where it did not.
namespace GmMapViewX11Test {

constexpr unsigned WIDTH = 792, HEIGHT = 536;
constexpr unsigned EXPLORED_CELLS = 256;
constexpr int EXPLORED_X = 33, EXPLORED_Y = 33, EXPLORED_RADIUS = 14; // cells of 32 map pixels

// A frame of the window showing one view: where it lies in pixels, what part of the map it shows and at what detail.
struct Scene {
    const char* golden;
    unsigned x, size;
    GmMapArea map;
    float detail;
    CMapView* view;
};
Scene s_scenes[] = {
    {"GmMapViewSatellite", 0, 256, {-512, -512, 7680, 7680}, 0, nullptr},
    {"GmMapViewChunk", 264, 256, {896, 896, 1664, 1664}, 1, nullptr},
    {"GmMapViewFrontier", 528, 256, {850, 850, 1250, 1250}, 0, nullptr},
};

unsigned SceneProc(const FrameMsgHdr* hdr, void* data, void* result) {
    Scene& scene = s_scenes[hdr->param ? (uintptr_t)*hdr->param : 0];
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        *hdr->param = (void*)*(const uintptr_t*)data;
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_UPDATE);
        break;
    case FRAME_MSG_UPDATE: {
        // Scenes are placed in the window's pixels; the screen's size in units is known once the frames run.
        const float units = FrameGetScreenSize().x / WIDTH;
        FrameSetRect(hdr->frameId, {units * (float)scene.x, 0}, {units * (float)scene.size, units * (float)scene.size});
        scene.view->Update(*(const float*)data);
        break;
    }
    case FRAME_MSG_RENDER_3D:
        scene.view->Render();
        scene.view->RenderMarker();
        break;
    }
    return FrameDefProc(hdr, data, result);
}

// The explored cells: a disc around the locations of the frontier, 448 map pixels across its radius.
bool Explored(int x, int y) {
    return (x - EXPLORED_X) * (x - EXPLORED_X) + (y - EXPLORED_Y) * (y - EXPLORED_Y) <=
           EXPLORED_RADIUS * EXPLORED_RADIUS;
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    CharCliOnExploredMapStart(EXPLORED_CELLS, EXPLORED_CELLS, 0);
    for (int y = 0; y < (int)EXPLORED_CELLS; ++y)
        for (int x = 0; x < (int)EXPLORED_CELLS; ++x)
            if (Explored(x, y)) CharCliOnExploredCell((uint32_t)x, (uint32_t)y);
    for (unsigned i = 0; i < std::size(s_scenes); ++i) {
        Scene& scene = s_scenes[i];
        scene.view = new CMapView(2, 0);
        scene.view->SetTransparency(1);
        scene.view->SetDetail(scene.detail);
        scene.view->SetViewRect(scene.map);
        scene.view->SetStreamRect(scene.map);
        FrameCreate(0, FRAME_STYLE_CLIP_CHILDREN, 0x300 + i, SceneProc, i, nullptr);
    }
}

// The pixel of the window at a map point of a scene.
uint32_t PixelAt(const WindowProbeX11::Picture& picture, const Scene& scene, float mapX, float mapY) {
    const float scale = (float)scene.size / (scene.map.x1 - scene.map.x0);
    const unsigned x = scene.x + (unsigned)((mapX - scene.map.x0) * scale);
    const unsigned fromTop = (unsigned)((mapY - scene.map.y0) * scale);
    return picture.Crop(x, scene.size - 1 - fromTop, 1, 1)[0];
}

void Run(const std::string& display) {
    alarm(300); // three views on llvmpipe draw slowly on a busy machine
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    GmMapWorldArt::Write();
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 3);

    const CMapView::TestView chunk = s_scenes[1].view->Test();
    EXPECT_EQ(chunk.chunksEnabled, (unsigned)MAP_CHUNK_MATERIAL_WORKS);
    ASSERT_TRUE(chunk.chunks->Find(2, 2) && chunk.chunks->Find(2, 2)->model);
    ASSERT_EQ(chunk.frontierModels->Count(), 2u);
    for (unsigned side = 0; side < 2; ++side)
        EXPECT_EQ(IGrModelResolve((*chunk.frontierModels)[side])->m_submodel[0].materialFlags, 0x30003E0u) << side;
    // Inside the explored disc the chunk shows (its square at map (1300, 1200) is red 192, green 80, blue 32, a little
    // darkened by the grain); outside it, at map (1500, 1500), the parchment (blue 96 or 112).
    const uint32_t explored = PixelAt(picture, s_scenes[1], 1300, 1200);
    EXPECT_NEAR((int)(explored >> 16 & 0xFF), 180, 16) << std::hex << explored;
    EXPECT_NEAR((int)(explored >> 8 & 0xFF), 75, 10) << std::hex << explored;
    EXPECT_LT((int)(explored & 0xFF), 40) << std::hex << explored;
    const uint32_t fogged = PixelAt(picture, s_scenes[1], 1500, 1500);
    EXPECT_GT((int)(fogged & 0xFF), 80) << std::hex << fogged;

    std::vector<WindowProbeX11::Shot> shots;
    for (const Scene& scene : s_scenes)
        shots.push_back({scene.golden, scene.x, 0, scene.size, scene.size});
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, shots);
}

} // namespace GmMapViewX11Test

TEST(GmMapViewX11, SatelliteChunkAndFrontierUnderXvfb) {
    XvfbRunChild("VANDREL_MAP_VIEW_XVFB", GmMapViewX11Test::Run);
}
