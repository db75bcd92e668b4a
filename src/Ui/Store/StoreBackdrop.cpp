// The store's backdrop: a clear colour gliding between the states' colours, five scene models of which one
// dominates, and a textured quad over the screen outside the start and promotion pages. UI thread only.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Sound/Snd.h"
#include "Ui/Store/StoreLocal.h"

namespace {

// Loads the scene models and keeps springs for the clear colour and each scene's weight.
// StoreBackdropChoose sets only the springs' targets, StoreBackdropUpdate moves the values towards
// them, and StoreBackdropRender draws from the values, so a choice shows gradually and only while
// updates run. StoreBackdropBuild stands apart from that path: it replaces the quad and records
// the size the draw uses for its projection.
constexpr uint32_t s_sceneFiles[STORE_SCENES] = {193159, 193156, 296983, 272066, 200569};
constexpr uint32_t SCENE_MODEL_FLAGS = 0x82;
constexpr uint32_t FILE_BACKDROP = 200556;
constexpr uint32_t BACKDROP_TEXTURE_FLAGS = 48, BACKDROP_OP = 7, BACKDROP_BLEND = 402;
constexpr uint32_t MATERIAL_FLAGS = 0x20003E0;
// FOV is 75 degrees in radians: 75 * pi / 180 = 1.3089970.
constexpr float FOV = 1.3089970f, FAR_PLANE = 1000;
constexpr uint32_t MUSIC_SLOT = 4;

// scene indexes both the models and their weights. The components of color run from 0 to 255, and
// the first ends up in bits 16 to 23 of the clear value.
struct Scene {
    unsigned scene;
    uint8_t color[3];
};
// By store state.
constexpr Scene s_stateScenes[] = {
    {0, {4, 16, 97}},  {4, {95, 66, 22}}, {0, {42, 41, 71}}, {0, {4, 16, 97}},  {0, {0, 51, 153}}, {0, {37, 75, 43}},
    {0, {0, 51, 153}}, {2, {60, 25, 39}}, {0, {77, 37, 26}}, {1, {95, 66, 22}}, {4, {37, 75, 43}},
};
struct ItemScene {
    Scene scene;
    uint32_t music;
};
constexpr ItemScene ITEM_CAMPAIGN = {{0, {4, 16, 97}}, 0xA916DEDA};
constexpr ItemScene ITEM_CHAPTER_2 = {{1, {95, 66, 22}}, 0x41BDBC26};
constexpr ItemScene ITEM_CHAPTER_3 = {{3, {113, 63, 106}}, 0x6838B489};
constexpr ItemScene ITEM_EXTRA = {{2, {60, 25, 39}}, 0xF1145736};

// The item's own scene, or null for the state's.
const ItemScene* ItemSceneOf(uint32_t item) {
    // Ids outside these ranges, such as 18 to 26, 30 or 37 to 42, fall through to null and leave
    // the choice to the state.
    if (item <= 6 || item == 27 || (item >= 31 && item <= 36) || (item >= 43 && item <= 48)) return &ITEM_CAMPAIGN;
    if ((item >= 7 && item <= 13) || item == 28) return &ITEM_CHAPTER_2;
    if (item == 14 || item == 15 || item == 29) return &ITEM_CHAPTER_3;
    if (item == 16 || item == 17) return &ITEM_EXTRA;
    return nullptr;
}

// Must match the vertex format given to GrGeosetCreate: three position floats, then two texture
// floats, without padding.
struct QuadVertex {
    float position[3];
    float uv[2];
};

} // namespace

// Overwrites the handles without closing them, so a second call needs StoreBackdropDestroy first.
void StoreBackdropCreate(StoreBackdrop* backdrop) {
    for (unsigned i = 0; i < STORE_SCENES; ++i) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(s_sceneFiles[i], path);
        backdrop->scenes[i] = ModelCreate(path, {0, 0, 0}, SCENE_MODEL_FLAGS, nullptr);
    }
}

void StoreBackdropDestroy(StoreBackdrop* backdrop) {
    HandleCloseSafe(backdrop->quad);
    backdrop->quad = nullptr;
    for (HModel& scene : backdrop->scenes) {
        HandleCloseSafe(scene);
        scene = nullptr;
    }
    backdrop->renderList.Free();
}

// state indexes the table unchecked and must be 0 to 10. State 7, for example, gives scene 2 and
// colour 60, 25, 39 unless the shown item has its own scene.
void StoreBackdropChoose(StoreBackdrop* backdrop, uint32_t state, uint32_t shownItem) {
    const Scene* scene = &s_stateScenes[state];
    if (const ItemScene* item = shownItem < CONST_STORE_ITEMS ? ItemSceneOf(shownItem) : nullptr) {
        // Music changes only for an item with its own scene; otherwise the slot keeps what it had.
        SndSetMusicState(MUSIC_SLOT, item->music);
        scene = &item->scene;
    }
    for (unsigned k = 0; k < 3; ++k)
        backdrop->color.target[k] = scene->color[k];
    // Exactly one weight aims at 1, so the old scene fades out while the new one fades in.
    for (unsigned i = 0; i < STORE_SCENES; ++i)
        backdrop->weights[i].target = i == scene->scene ? 1.0f : 0.0f;
}

void StoreBackdropUpdate(StoreBackdrop* backdrop, float elapsed) {
    MathSmoothDamp3d(&backdrop->color, elapsed);
    for (SmoothDampState& weight : backdrop->weights)
        MathSmoothDamp(&weight, elapsed);
}

void StoreBackdropBuild(StoreBackdrop* backdrop, bool none, float width, float height, float band) {
    // The old quad goes first, so a call with none set or an empty size leaves no quad to draw.
    HandleCloseSafe(backdrop->quad);
    backdrop->quad = nullptr;
    // This also keeps the division by height below from dividing by zero.
    if (none || width <= 0 || height <= 0) return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FILE_BACKDROP, path);
    HGrTexture texture = GrTextureLoad(path, BACKDROP_TEXTURE_FLAGS);
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &BACKDROP_OP, &BACKDROP_BLEND, nullptr, nullptr, MATERIAL_FLAGS, 0);
    HandleCloseSafe(texture);
    // Centred on the origin, as the orthographic projection of the draw maps it.
    float x = width / 2, y = height / 2, v0 = 1 - band / height;
    // The edge at +y takes v0 and the edge at -y takes 1. With height 800 and band 600, v0 is
    // 0.25, so the lower three quarters of the texture fill the quad.
    const QuadVertex vertices[4] = {
        {{-x, y, 0.5f}, {0, v0}}, {{x, y, 0.5f}, {1, v0}}, {{-x, -y, 0.5f}, {0, 1}}, {{x, -y, 0.5f}, {1, 1}}};
    // Two triangles sharing the edge 1-2, both wound the same way.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    backdrop->quad = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    backdrop->quadSize[0] = width;
    backdrop->quadSize[1] = height;
    HandleClose(geoset);
    HandleCloseSafe(material);
}

// Even the dominant scene stays translucent over the clear colour: weight 1 gives 102 of 255,
// weight 0.5 gives 51.
unsigned StoreSceneOpacity(float weight) {
    return (unsigned)(weight * 0.4f * 255);
}

void StoreBackdropRender(StoreBackdrop* backdrop, FrameId frame, const FrameMsgRender3d& render) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetProjection(frame, FOV, FAR_PLANE, GR_PERSPECTIVE_DIAGONAL);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {-60, 0, 0}, {0, 0, 0}, {0, 0, -1});
    uint32_t clear = 0xFF000000;
    for (unsigned k = 0; k < 3; ++k) {
        float c = backdrop->color.value[k];
        // Clamping comes before the shift because a component outside 0 to 255 would spill into
        // its neighbours. Colour 4, 16, 97 packs to 0xFF041061.
        clear |= (uint32_t)(c < 0 ? 0 : c > 255 ? 255 : (int)c) << (16 - 8 * k);
    }
    GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &clear);
    backdrop->renderList.Trunc(0);
    for (unsigned i = 0; i < STORE_SCENES; ++i) {
        if (!backdrop->scenes[i]) continue;
        ModelSetOpacity(backdrop->scenes[i], StoreSceneOpacity(backdrop->weights[i].value));
        ModelUpdate(backdrop->scenes[i], render.elapsed, &backdrop->renderList, 0);
    }
    if (backdrop->renderList.Count()) {
        GrModelsSetFrustum(backdrop->renderList.Count(), backdrop->renderList.Ptr());
        GrDeviceRenderModels(nullptr, backdrop->renderList.Ptr(), backdrop->renderList.Count(), 0);
    }
    if (backdrop->quad) {
        float x = backdrop->quadSize[0] / 2, y = backdrop->quadSize[1] / 2;
        // The quad replaces the scene camera with a projection of its own size: 1280 by 720 maps
        // -640..640 and -360..360, exactly the extent of its vertices.
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, {-x, -y, x, y}, 1);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrModelsSetFrustum(1, &backdrop->quad);
        GrDeviceRenderModels(nullptr, &backdrop->quad, 1, 0);
    }
    // Undoes the two pushes in reverse order, so the caller gets its matrices back.
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}
