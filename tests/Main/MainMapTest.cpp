// The client's modules as the program starts them, nothing of the tests between them: a map with an environment,
// props, a path and a shore, written into the content archive with the models and textures it names, entered
// through the loopback peer playing the game server, an item dropped on it, and frames drawn by the OpenGL ES back
// end on Mesa and compared with its golden image: the sky, the red prop and the green item on the unlit ground.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "AgentView/AgentView.h"
#include "Base/Os/Linux/Install/InTestTexts.h"
#include "Base/Os/OsApp.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/TestKit/AgTestPeer.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Env/EnvSkyChunk.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/Path/PathFixtures.h"
#include "Engine/Map/Terrain/TerrainFixture.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFixtureWriter.h"
#include "Engine/Model/ModelMaterial.h"
#include "Engine/Sound/Snd.h"
#include "GameState/GameMsgFeed.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Main/MainLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Support/FrameRoot.h"
#include "Support/TempDir.h"

namespace MainMapTest {

constexpr uint32_t kMapFile = 0x2B000, kPropFile = 0x2B001, kItemFile = 0x2B002;
constexpr uint32_t kPropTexture = 0x2B003, kItemTexture = 0x2B004, kShoreTexture = 0x2B005, kSkyFirst = 0x2B010;
constexpr AgentId kItemAgent = 40;
constexpr ItemId kItem = 7;
constexpr unsigned kSize = 96;

std::u16string Name(uint32_t fileId) {
    return ModelFixtureWriter::Name(fileId);
}

// A square of 100 lying on the ground, in one colour: its packed form, which the map's expansion asks for, and the
// expanded one the views load.
void WriteSquare(ModelFixtureWriter& content, uint32_t fileId, uint32_t texture, uint32_t color) {
    content.WriteTexture(texture, color);
    FixtureModel model;
    model.texPaths = {Name(texture)};
    model.geometry.layered = {FixtureLayeredMtl{}};
    model.geometry.geosets = {FixtureFlatSquare()};
    content.WritePacked(fileId, model);
    content.WriteExpanded(fileId, model);
}

// The map as a download brings it (its Stripped form, which the load expands): flat ground walled in round the
// start, a red prop 5 above it (clear of its depth), the two skies of the sky fixture, a shore and the path to be
// built.
void WriteContent(ModelFixtureWriter& content) {
    WriteSquare(content, kPropFile, kPropTexture, 0xFFC02020);
    WriteSquare(content, kItemFile, kItemTexture, 0xFF20C020);
    const uint32_t sky[6] = {0xFF204080, 0x00000000, 0xFF804020, 0x00000000, 0xFFFFFFFF, 0x80FFFFFF};
    std::vector<std::u16string> skyNames;
    for (unsigned i = 0; i < 6; ++i) {
        content.WriteTexture(kSkyFirst + i, sky[i]);
        skyNames.push_back(Name(kSkyFirst + i));
    }
    content.WriteTexture(kShoreTexture, 0xFFFFFFFF);
    TerrainFixture terrain;
    float rect[4];
    terrain.Rect(rect);
    const std::vector<MapFileVertex> wall = {
        {-1000, -1000, 0}, {1000, -1000, 0}, {1000, 1000, 0}, {-1000, 1000, 0}, {-1000, -1000, 0}};
    MapFileWriter writer(MAP_STAGE_STRIP);
    writer.Chunk(MAP_CHUNK_HEADER, MapHeaderBytes())
        .Chunk(MAP_CHUNK_PARAMS, MapParamsBytes(rect[0], rect[1], rect[2], rect[3]))
        .Chunk(MAP_CHUNK_TERRAIN, terrain.Stripped())
        .Chunk(MAP_CHUNK_COLLISION, MapCollisionBytes({wall}))
        .Deps(MAP_CHUNK_PROPS, {Name(kPropFile)})
        .Chunk(MAP_CHUNK_PROPS, MapPropsStripped({{0, -100, 200, -5, {0, 0, 0}, 127, 0, {}}}, {}))
        .Deps(MAP_CHUNK_ENVIRONMENT, skyNames)
        .Chunk(MAP_CHUNK_ENVIRONMENT, EnvSkyChunk())
        .Deps(MAP_CHUNK_SHORE, {Name(kShoreTexture)})
        .Chunk(MAP_CHUNK_SHORE, MapShoreBytes({{0, 1, 0.5f, 1, {{-900, 900}, {900, 900}}, 0}}))
        .Chunk(MAP_CHUNK_PATH, PathStrippedChunk({{0, 0}}, 0));
    const MapBytes file = writer.Save();
    content.WriteStream(kMapFile, 0, FixtureBytes(file.begin(), file.end()));
}

// The user folder of the network client: its "hosts" file names the authentication server.
void UseHome(const CTempDir& home) {
    OsSetUserFolder(home.PathW());
    setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
    SetInstallTexts();
    std::ofstream(home.File("hosts")) << "127.0.0.1 auth1.vandrel.example\n";
}

// What the game screen does once the game server has taken the client: the map loads and the views start on it.
unsigned GameScreenProc(const FrameMsgHdr* hdr, void* data, void*) {
    if (hdr->msgId != UI_MSG_MAP_LOAD_END || *(const uint32_t*)data) return 0;
    MapCreate(Name(kMapFile).c_str(), nullptr, 0);
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldDims(rect[0], rect[1], rect[2], rect[3]);
    AvInit();
    return 0;
}

// One frame of the world view from the camera, read back; the agent views' models counted.
std::vector<uint32_t> Draw(HGrDevice device, const Vec3& eye, const Vec3& target, unsigned* viewModels) {
    const Vec3 up = {0, 0, -1};
    Vec3 dir;
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    MapUpdate(0.016f, eye, target, up, &dir);
    ModelViewSet(eye, dir);
    AvSetCamera(eye, target);
    AvUpdate(0.016f);
    TArray<HGrModel> models;
    bool clear = false;
    uint32_t color = 0;
    MapGetModels(0.016f, &models, nullptr, &clear, &color);
    unsigned first = 0;
    AvGetModels(0.016f, &models, &first, viewModels);
    if (*viewModels) GrModelsSetFrustum(*viewModels, models.Ptr() + first);
    const uint32_t black = 0xFF000000;
    GrDeviceClear(device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, clear ? &color : &black);
    GrDeviceRenderModels(device, models.Ptr(), models.Count(), 0);
    GrDeviceFlush(device);
    // The map lends its models; the agent views' are new references.
    for (unsigned i = first; i < first + *viewModels; ++i)
        HandleClose(models[i]);
    std::vector<uint32_t> pixels(kSize * kSize);
    const unsigned size[2] = {kSize, kSize};
    EXPECT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB8888, size, pixels.data()));
    return pixels;
}

// In a process of its own (the program's start is process-wide, and a GL device made after another one in the
// process draws nothing): 0, or the line of the step that failed.
int EnterAndDraw() {
    CTempDir home;
    UseHome(home);
    ModelFixtureWriter content; // the default archive
    WriteContent(content);
    IMain::MainStartModules();
    PrefInitialize();

    CGameMsgFeed feed{[] {}, CharMsgRegister};
    HGrDevice device = GrTestCreateGlDevice(kSize, kSize);
    if (!device) return __LINE__;
    GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.4f, 40000, 1, GR_PERSPECTIVE_HORIZONTAL);
    CFrameRoot screen;
    feed.Run([&] {
        MissionCliSetLanguage(3); // as the interface chooses them
        MissionCliSetAudioLanguage(5);
        SndSetDevice(SND_DEVICE_MUTE);
        SndInit(0);
        ModelForceSyncTextures(true);
        FrameRegisterMsg(FrameCreate(screen.Id(), 0, 0, GameScreenProc, 0, nullptr), UI_MSG_MAP_LOAD_END);
        MissionCliStart();
    });
    // 408: player, mission, map kind, district, district region, observing.
    std::vector<PeerStep> steps = {PeerSend(408, PeerWords({3, 5, MISSION_MAP_OUTPOST, 2, 1, 0})), PeerExpect(145),
                                   PeerSend(349, PeerWords({kItem, kItemFile, 1, 0, 0, 0, 0, 0x2000, 1}))};
    IAgent::CreateFields item = AgTestKit::Standing(kItemAgent, ITEM_AGENTDEF, 100, 200);
    item.defData = kItem;
    steps.push_back(AgPeerCreate(item));
    if (!feed.Feed(steps)) return __LINE__;
    std::vector<PeerMsg> entries;
    for (const PeerMsg& msg : feed.Received())
        if (msg.id == 145) entries.push_back(msg);
    if (entries.size() != 1 || entries[0].fields != PeerWords({3, 5})) return __LINE__;

    std::vector<uint32_t> pixels;
    int failed = feed.Run([&] {
        // Low over the ground, the squares below the middle and the sky above the horizon.
        unsigned viewModels = 0;
        for (unsigned frame = 0; frame < 3; ++frame) {
            AgentAdvanceTime(16);
            pixels = Draw(device, {0, -150, -200}, {0, 400, 0}, &viewModels);
        }
        if (AvGetType(kItemAgent) != AV_TYPE_ITEM || viewModels != 1) return __LINE__;
        AvShutdown();
        MapDestroy();
        return 0;
    });
    if (failed) return failed;
    GrTestExpectGolden(MAIN_GOLDEN_DIR, "MainMapEntered", pixels, kSize, kSize);
    HandleClose(device);
    return testing::Test::HasFailure() ? __LINE__ : 0;
}

TEST(MainMapDeathTest, AMapEnteredThroughThePeerIsDrawn) {
    EXPECT_EXIT(exit(EnterAndDraw()), testing::ExitedWithCode(0), "");
}

} // namespace MainMapTest
