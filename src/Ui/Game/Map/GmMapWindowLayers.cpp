// The map window's layers: the mission's own map picture, the world map, the party's command flags and the
// character's map markers, composed into shared pages of 16 images.
#include <cmath>
#include <cstring>
#include <span>

#include "AgentView/AgentView.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstColor.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Map/GmMapWindowLocal.h"

namespace {

// Must list the same parts as LayerVertex, because the vertices go to the geosets and the dynaset
// as raw memory.
constexpr uint32_t LAYER_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
constexpr unsigned MODEL_LAYER = 6;
// A page holds 4 x 4 images: 128 / 32 = 4 a side. ComposeImage and RebuildPages both write that 4
// out by hand, so the three constants and the two methods have to change together.
constexpr unsigned MARKER_PAGE_IMAGE_COUNT = 16;
constexpr unsigned MARKER_PAGE_SIDE = 128;
constexpr unsigned MARKER_IMAGE_SIDE = 32;
constexpr uint32_t MARKER_ID_LIMIT = 1u << 16;
constexpr uint32_t MARKER_FLAG_ALWAYS_VISIBLE = 0x1;
constexpr float MARKER_HALF = 16.0f;
// Hit radius in screen pixels, a little less than MARKER_HALF, so the corners of a marker's quad
// do not react to the mouse.
constexpr float MARKER_HIT = 13.0f;
constexpr unsigned TIP_ANCHOR = 10, TIP_ALIGN = 10;
constexpr Vec2 TIP_OFFSET = {32, -32};
constexpr uint32_t MARKER_TEXTURE_FLAGS = 112;
constexpr uint32_t FILE_MARKER_HIGHLIGHT = 191421;
constexpr uint32_t FILE_COMMAND_FLAGS = 256682;
constexpr unsigned COMMAND_FLAGS = 4;
// The distance is measured in game units, so the zoom has no influence on which flags count as
// near a marker.
constexpr float FLAG_NEAR_MARKER = 384.0f; // game units
constexpr unsigned TILE_SIDE = 256;
// A mission picture beyond this side is damaged content, not a map: 64 x 64 tiles.
constexpr unsigned PICTURE_SIDE_LIMIT = 16384;
constexpr unsigned DXT_BLOCK_BYTES = 8;
constexpr float FADE_THICKNESS = 32.0f;
constexpr uint32_t FILE_AGENT_DOTS = 50465, FILE_AGENT_RING = 50466;
constexpr float AGENT_DOT_HALF = 7.0f;
constexpr float AGENT_RING_SCALE = 21.0f;
constexpr uint32_t AGENT_RING_COLOR = 0xFFFFFF00;
constexpr uint32_t SELECT_DBL_CLICK = 1, SELECT_DUE_TO_CLICK = 2, SELECT_NO_INTERACT = 4;
constexpr unsigned AGENT_GROUP_DIMMED = 0x1, AGENT_GROUP_SECOND_IMAGE = 0x2;
// The agent views of each group, in drawing order.
const struct {
    uint32_t mask;
    unsigned flags;
} AGENT_GROUPS[] = {{0x00FC0008, AGENT_GROUP_DIMMED},
                    {0x00140900, AGENT_GROUP_DIMMED},
                    {0x00040001, AGENT_GROUP_DIMMED},
                    {0x0001F8D0, AGENT_GROUP_SECOND_IMAGE},
                    {0x0001F808, 0},
                    {0x0005F900, 0},
                    {0x00000801, 0}};
// Half side, in map pixels, of the square that is refreshed around the follow point when
// exploration changes.
constexpr float EXPLORED_REACH = 5000.0f / MAP_GAME_UNITS_PER_PIXEL;

struct LayerVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

// Two triangles that share the edge between corners 1 and 2, matching the corner order AddQuad
// writes.
const uint16_t QUAD_INDICES[6] = {0, 1, 2, 2, 1, 3};

// Corners (-h, h), (h, h), (-h, -h), (h, -h) around (x, y) with the texture rectangle.
void AddQuad(TArray<LayerVertex>* vertices, float x, float y, float h, uint32_t color, float u0, float v0, float u1,
             float v1) {
    // Render y grows upward while v grows downward, so the corners at y + h take v0, the top of
    // the picture.
    vertices->Add({x - h, y + h, 0, color, u0, v0});
    vertices->Add({x + h, y + h, 0, color, u1, v0});
    vertices->Add({x - h, y - h, 0, color, u0, v1});
    vertices->Add({x + h, y - h, 0, color, u1, v1});
}

// Expects whole quads and at least one of them; an empty array trips the assert. Each quad's
// indices are offset by its first vertex, so the second quad (q = 4) becomes 4, 5, 6, 6, 5, 7. The
// indices are 16 bits wide, which limits one geoset to 65536 vertices.
HGrGeoset QuadsGeoset(const TArray<LayerVertex>& vertices) {
    ASSERT_TEXT(vertices.Count() && vertices.Count() % 4 == 0, "vertexCount && !(vertexCount % 4)");
    TArray<uint16_t> indices;
    for (unsigned q = 0; q < vertices.Count(); q += 4)
        for (uint16_t i : QUAD_INDICES)
            indices.Add((uint16_t)(q + i));
    return GrGeosetCreate(vertices.Count(), LAYER_FVF, vertices.Ptr(), indices.Count(), indices.Ptr(), 0);
}

// The caller gets a handle to close. It can be null when the art does not load, hence the null
// test or HandleCloseSafe at the places that use it.
HGrTexture LoadArt(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, flags);
}

HGrMaterial OneLayerMaterial(HGrTexture texture, uint32_t op, uint32_t opFlags) {
    return GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, MAP_MATERIAL_FLAGS, 0);
}

// Builds a quad of side 1 around the origin, so the scale later passed to Place is the full side
// length in map pixels. The model is the one handle left for the caller to close.
HGrModel UnitQuad(uint32_t fileId, uint32_t op) {
    HGrTexture texture = LoadArt(fileId, 0);
    HGrMaterial material = OneLayerMaterial(texture, op, 0);
    TArray<LayerVertex> vertices;
    AddQuad(&vertices, 0, 0, 0.5f, 0xFFFFFFFF, 0, 0, 1, 1);
    HGrGeoset geoset = QuadsGeoset(vertices);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetLayer(model, MODEL_LAYER);
    HandleClose(geoset);
    HandleClose(material);
    HandleCloseSafe(texture);
    return model;
}

// Sets the model's transform through the shared world matrix, which is reset first so that nothing
// from an earlier placement leaks in. Map y grows downward and render y upward, hence the minus
// sign.
void Place(HGrModel model, GmMapPoint point, float scale) {
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {point.x, -point.y, 0});
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
    GrModelSetTransform(model, 0);
}

// Exploration matters only on the world map: a marker flagged as always visible passes at once,
// and so does every marker while the mission's own map is shown.
bool MarkerVisible(const CMapViewport& viewport, const CharMapMarkerInfo& info) {
    return (info.value2 & MARKER_FLAG_ALWAYS_VISIBLE) || GmMapIsMissionMapMode() ||
           GmMapWindowIsExplored(GmMapWindowGameToMap(viewport, info.point.x, info.point.y));
}

// Gives the cursor in map pixels, the same space GmMapWindowGameToMap returns, so the hit tests
// can compare the two directly.
GmMapPoint CursorPoint(const CMapViewport& viewport, const FrameMouseMsg& mouse) {
    float position[2];
    GmMapWindowNormalise(viewport, mouse.x, mouse.y, position);
    return GmMapWindowToMapPoint(viewport, position[0], position[1]);
}

// Drawn within the view the layer set up.
void Draw(HGrModel model) {
    // Null is a normal state here: the mission tiles stay null without a usable picture, and the
    // marker model is null until the first page exists.
    if (!model) return;
    GrModelsSetFrustum(1, &model);
    GrDeviceRenderModels(nullptr, &model, 1, 0);
}

// The mission's map picture as 256-pixel DXT1 tiles, and the frame that darkens everything outside it.
class CMapLayerMissionMap final : public CMapLayer {
public:
    explicit CMapLayerMissionMap(CMapViewport* viewport) : CMapLayer(viewport) {
        // Without mission data or a map picture the layer has no tiles and draws just the fade
        // frame, which the Update call creates before the first Render.
        const MissionClientData* data = GmMapWindowMission();
        if (data && data->mapFile) BuildTiles(data->mapFile);
        Update(0);
    }
    ~CMapLayerMissionMap() override {
        HandleCloseSafe(m_tiles);
        HandleCloseSafe(m_fade);
    }
    void Update(float) override {
        GmMapArea v = m_viewport->Visible();
        // Turns map space into render space. Negating y swaps the two edges, so y0 stays the
        // smaller one: a visible range of 100 to 300 becomes -300 to -100.
        GmMapArea render = {v.x0, -v.y1, v.x1, -v.y0};
        // The fade frame already covers everything inside m_cached, so it is reshaped only when
        // the view leaves that area. Zooming in at the same place costs nothing.
        if (m_fade && render.x0 >= m_cached.x0 && render.x1 <= m_cached.x1 && render.y0 >= m_cached.y0 &&
            render.y1 <= m_cached.y1)
            return;
        m_cached = render;
        const GmMapRect& b = m_viewport->bounds;
        GmMapArea inner = {(float)b.x0, -(float)b.y1, (float)b.x1, -(float)b.y0};
        if (m_fade)
            GmMapViewUpdateFadeFrame(m_fade, inner, FADE_THICKNESS, m_cached);
        else
            m_fade = GmMapViewCreateFadeFrame(inner, FADE_THICKNESS, m_cached);
    }
    void Render() override {
        SetRenderView();
        Draw(m_tiles);
        Draw(m_fade);
    }
#ifdef VANDREL_TEST_HOOKS
    HGrModel Tiles() const {
        return m_tiles;
    }
#endif

private:
    // Cuts the picture into tiles by copying compressed blocks, without decoding them. On a failed
    // load or a refused picture m_tiles stays null, and the loaded image is freed on every path
    // after a successful load.
    void BuildTiles(uint32_t fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, path);
        uint8_t** bits = nullptr;
        GrFormat format;
        ImgDims size;
        unsigned levels = 0;
        if (!GrImageLoadFromFile(path, &bits, nullptr, &format, &size, &levels)) return;
        // The copy below relies on the 8-byte blocks of DXT1, so other formats are turned away
        // without a log entry. The size checks come before any arithmetic with the size.
        if (format != GR_FORMAT_DXT1 || !size.x || !size.y || size.x > PICTURE_SIDE_LIMIT ||
            size.y > PICTURE_SIDE_LIMIT) {
            if (format == GR_FORMAT_DXT1)
                LogMsgA(LOG_TYPE_ERROR, "MapWindow: map picture %u x %u refused", size.x, size.y);
            GrImageFree(bits);
            return;
        }
        // All counts round up. A picture of 300 x 256 gives 2 columns, 1 row and 75 x 64 blocks,
        // with 64 blocks along a tile's side.
        const unsigned columns = (size.x + TILE_SIDE - 1) / TILE_SIDE, rows = (size.y + TILE_SIDE - 1) / TILE_SIDE;
        const unsigned tileBlocks = TILE_SIDE / 4, pictureBlocksX = (size.x + 3) / 4, pictureBlocksY = (size.y + 3) / 4;
        TArray<HGrMaterial> materials;
        uint8_t** tile = GrImageAlloc(GR_FORMAT_DXT1, {TILE_SIDE, TILE_SIDE}, 1, nullptr);
        for (unsigned r = 0; r < rows; ++r) {
            for (unsigned c = 0; c < columns; ++c) {
                // The one tile buffer serves every tile, so it is cleared first; otherwise a tile
                // at the right or bottom edge would show blocks of the tile before it. A zeroed
                // DXT1 block decodes to black.
                std::memset(tile[0], 0, (size_t)tileBlocks * tileBlocks * DXT_BLOCK_BYTES);
                for (unsigned by = 0; by < tileBlocks && r * tileBlocks + by < pictureBlocksY; ++by) {
                    // The last column copies only what the picture still has: at 75 blocks wide,
                    // column 1 starts at block 64 and copies 11. The subtraction cannot wrap,
                    // because each column starts inside the picture.
                    unsigned sx = c * tileBlocks, count = std::min(tileBlocks, pictureBlocksX - sx);
                    const uint8_t* source =
                        bits[0] + ((size_t)(r * tileBlocks + by) * pictureBlocksX + sx) * DXT_BLOCK_BYTES;
                    std::memcpy(tile[0] + (size_t)by * tileBlocks * DXT_BLOCK_BYTES, source,
                                (size_t)count * DXT_BLOCK_BYTES);
                }
                HGrTexture texture = GrTextureCreate(tile, GR_FORMAT_DXT1, {TILE_SIDE, TILE_SIDE}, 1, 32);
                materials.Add(OneLayerMaterial(texture, 7, 410));
                HandleClose(texture);
            }
        }
        GrImageFree(tile);
        GrImageFree(bits);
        // The grid spans whole tiles, padding included, so a picture of 300 x 256 occupies 512 x
        // 256. The picture's top left corner sits at the origin and its rows run down into
        // negative y.
        GmMapArea rect = {0, -(float)(rows * TILE_SIDE), (float)(columns * TILE_SIDE), 0};
        // The materials were added row by row from the top left tile, which is the order the grid
        // is given them in.
        m_tiles = GmMapViewCreateTileGrid(rect, columns, rows, TILE_SIDE, TILE_SIDE, 0, materials.Ptr());
        for (HGrMaterial material : std::span(materials.Ptr(), materials.Count()))
            HandleClose(material);
    }

    HGrModel m_tiles = nullptr, m_fade = nullptr;
    GmMapArea m_cached = {};
};

// The world map around the mission, its explored areas, frontier and the active quest's marker.
class CMapLayerWorldMap final : public CMapLayer {
public:
    explicit CMapLayerWorldMap(CMapViewport* viewport) : CMapLayer(viewport), m_view(viewport->world, 0) {
        const GmMapRect& b = viewport->bounds;
        m_view.SetMissionRect(viewport->rect);
        // The world rectangle is passed in render space with y negated, whereas the mission
        // rectangle above goes in as the viewport holds it.
        m_view.SetWorldRect({(float)b.x0, -(float)b.y1, (float)b.x1, -(float)b.y0});
        m_view.SetShowFootprints(GmMapViewShowsFootprints(MissionCliGetMap(), GmMapWindowMission()->flags));
        m_view.SetDetail(1.0f);
        m_view.SetTransparency(1.0f);
        uint32_t quest;
        CharMapPoint marker;
        if (CharCliGetActiveQuest(&quest, &marker, nullptr)) SetQuestMarker(quest, marker);
    }
    // The rectangles and the player position are set before m_view.Update, so that the view works
    // with this frame's area and not the last one's.
    void Update(float elapsed) override {
        GmMapArea visible = m_viewport->Visible();
        m_view.SetStreamRect(visible);
        m_view.SetViewRect(visible);
        m_view.SetPlayerPosition(m_viewport->followPoint);
        m_view.Update(elapsed);
    }
    void OnUiMsg(unsigned msg, const void* payload) override {
        switch (msg) {
        case UI_MSG_EXPLORED_MAP_CHANGED: {
            // The payload is not read for a place; the change is taken to lie within
            // EXPLORED_REACH of the followed point, and only that square is refreshed.
            GmMapPoint p = m_viewport->followPoint;
            m_view.OnExploredChanged(
                {p.x - EXPLORED_REACH, p.y - EXPLORED_REACH, p.x + EXPLORED_REACH, p.y + EXPLORED_REACH});
            break;
        }
        case UI_MSG_GUILD_MAP_DATA: m_view.RebuildFrontier(); break;
        case UI_MSG_QUEST_ADDED:
        case UI_MSG_QUEST_MARKER:
        case UI_MSG_QUEST_CHANGED:
        case UI_MSG_QUEST_CHALLENGE_UPDATE: {
            uint32_t quest;
            CharMapPoint marker;
            // The payload is a quest id followed directly by its marker point. Copying the bytes
            // avoids any assumption about alignment.
            std::memcpy(&quest, payload, sizeof quest);
            std::memcpy(&marker, (const uint8_t*)payload + sizeof quest, sizeof marker);
            uint32_t active;
            // Only the active quest may move the marker: with quest 12 active, a message about
            // quest 15 is ignored. When no quest is active, the message's quest is accepted.
            if (!CharCliGetActiveQuest(&active, nullptr, nullptr) || active == quest) SetQuestMarker(quest, marker);
            break;
        }
        case UI_MSG_QUEST_REMOVED:
            // Here the payload is the quest id itself, not a pointer to it. Removing a quest other
            // than the marked one leaves the marker alone.
            if ((int)(uintptr_t)payload == m_questId) m_view.ClearMarkers();
            break;
        case UI_MSG_QUEST_ACTIVE_CLEARED: m_view.ClearMarkers(); break;
        }
    }
    void Render() override { m_view.Render(); }
    void RenderOver() override { m_view.RenderMarker(); }

private:
    // An x of positive infinity stands for a quest without a place, and nothing is set for it.
    // Otherwise the id is remembered so that UI_MSG_QUEST_REMOVED can tell whether the marker
    // belongs to the removed quest.
    void SetQuestMarker(uint32_t quest, const CharMapPoint& marker) {
        if (std::isinf(marker.x) && marker.x > 0) return;
        m_questId = (int)quest;
        m_view.SetMarkers(m_questId, {INFINITY, INFINITY}, GmMapWindowGameToMap(*m_viewport, marker.x, marker.y));
    }

    CMapView m_view;
    int m_questId = -1;
};

// The party-wide flag and the flags of heroes 1 to 3.
class CMapLayerCommandFlags final : public CMapLayer {
public:
    // The texture is a grid of four columns, one for each flag, and two rows, of which the second
    // is for a flag near a visible marker. Both quads of each flag are built here, so SetFlag only
    // has to swap geosets. The models must exist before the first SetFlag call, which writes to
    // them.
    explicit CMapLayerCommandFlags(CMapViewport* viewport) : CMapLayer(viewport) {
        HGrTexture texture = LoadArt(FILE_COMMAND_FLAGS, 0);
        HGrMaterial material = OneLayerMaterial(texture, 7, 0);
        HandleCloseSafe(texture);
        for (unsigned i = 0; i < COMMAND_FLAGS; ++i) {
            for (unsigned row = 0; row < 2; ++row) {
                TArray<LayerVertex> vertices;
                // Flag 2 in row 1, for example, covers u 0.5 to 0.75 and v 0.5 to 1.
                float u = (float)i * 0.25f, v = (float)row * 0.5f;
                AddQuad(&vertices, 0, 0, MARKER_HALF, 0xFFFFFFFF, u, v, u + 0.25f, v + 0.5f);
                m_geosets[i][row] = QuadsGeoset(vertices);
            }
            m_flags[i].model = GrModelCreate(1, &m_geosets[i][0], &material, nullptr, nullptr);
            GrModelSetLayer(m_flags[i].model, MODEL_LAYER);
        }
        HandleClose(material);
        CharMapPoint party = CharCliGetPartyFlag();
        SetFlag(0, party.x, party.y);
        unsigned iterator = 0;
        for (unsigned i = 1; i < COMMAND_FLAGS; ++i) {
            const HeroEntry* hero = CharCliEnumHeroes(&iterator);
            // A hero place that is not filled gets infinity, which keeps its flag from being
            // drawn.
            SetFlag(i, hero ? hero->flagPoint.x : INFINITY, hero ? hero->flagPoint.y : INFINITY);
        }
    }
    ~CMapLayerCommandFlags() override {
        for (unsigned i = 0; i < COMMAND_FLAGS; ++i) {
            HandleClose(m_flags[i].model);
            HandleClose(m_geosets[i][0]);
            HandleClose(m_geosets[i][1]);
        }
    }
    void OnUiMsg(unsigned msg, const void* payload) override {
        if (msg == UI_MSG_PARTY_FLAG_MOVED) {
            const CharMapPoint& point = *(const CharMapPoint*)payload;
            SetFlag(0, point.x, point.y);
        } else if (msg == UI_MSG_HERO_FLAG_MOVED) {
            AgentId agent;
            CharMapPoint point;
            std::memcpy(&agent, payload, sizeof agent);
            std::memcpy(&point, (const uint8_t*)payload + sizeof agent, sizeof point);
            // A hero's flag index is its place in the CharCliEnumHeroes order, counted from 1, as
            // in the constructor. The third hero gets index 3; a fourth would get 4, which fails
            // the check below and is ignored.
            unsigned index = 1, iterator = 0;
            for (const HeroEntry* hero; (hero = CharCliEnumHeroes(&iterator)) && hero->agent != agent;)
                ++index;
            if (index < COMMAND_FLAGS) SetFlag(index, point.x, point.y);
        }
    }
    // The zoom is part of each flag's transform, so every flag that is set has to be placed again
    // to keep its size on screen.
    void OnZoomChanged() override {
        for (unsigned i = 0; i < COMMAND_FLAGS; ++i)
            if (std::isfinite(m_flags[i].x)) SetFlag(i, m_flags[i].x, m_flags[i].y);
    }
    void Render() override {
        SetRenderView();
        for (const Flag& flag : m_flags)
            if (std::isfinite(flag.x)) Draw(flag.model);
    }
#ifdef VANDREL_TEST_HOOKS
    GmMapFlagForTest Get(unsigned flag) const {
        return {m_flags[flag].x, m_flags[flag].y, m_flags[flag].row};
    }
#endif

private:
    struct Flag {
        // Position in game units. Infinity in x means the flag is not set, and that is the value
        // Render and OnZoomChanged test.
        float x = INFINITY, y = INFINITY;
        HGrModel model = nullptr;
        unsigned row = 0;
    };

    // The point is stored before the check, so passing infinity hides the flag, while the early
    // return keeps an infinite position out of the transform.
    void SetFlag(unsigned i, float x, float y) {
        Flag& flag = m_flags[i];
        flag.x = x;
        flag.y = y;
        if (!std::isfinite(x)) return;
        flag.row = NearVisibleMarker(x, y) ? 1 : 0;
        GrModelSetGeoset(flag.model, 0, m_geosets[i][flag.row]);
        // The quad is built at its size for zoom 1, so the scale cancels the zoom: at zoom 2 it is
        // 0.5.
        Place(flag.model, GmMapWindowGameToMap(*m_viewport, x, y), 1 / m_viewport->GetZoom());
    }
    bool NearVisibleMarker(float x, float y) const {
        unsigned iterator = 0;
        CharMapMarkerInfo info;
        while (CharCliEnumMapMarkers(&iterator, &info)) {
            float dx = info.point.x - x, dy = info.point.y - y;
            // Squares are compared to avoid a root. A marker 300 and 200 units away gives 130000,
            // below 384 * 384 = 147456, and counts as near; 300 and 250 gives 152500 and does not.
            if (dx * dx + dy * dy < FLAG_NEAR_MARKER * FLAG_NEAR_MARKER && MarkerVisible(*m_viewport, info))
                return true;
        }
        return false;
    }

    Flag m_flags[COMMAND_FLAGS];
    // Indexed by flag, then by row. The layer keeps its own handles because a model refers to just
    // one of its two geosets at a time.
    HGrGeoset m_geosets[COMMAND_FLAGS][2] = {};
};

// The character's map markers: each id gets a slot once, a slot is an image on a page of 16, and a page draws as
// one submodel.
class CMapLayerMarkers final : public CMapLayer {
public:
    // AddAll only assigns slots and composes images; the quads and the model follow in the first
    // Update.
    CMapLayerMarkers(CMapViewport* viewport, FrameId frameId) : CMapLayer(viewport), m_frameId(frameId) {
        m_highlight = UnitQuad(FILE_MARKER_HIGHLIGHT, 4);
        GmMapWindowRegisterMsg(frameId, UI_MSG_MAP_MARKER_CHANGED);
        AddAll();
    }
    ~CMapLayerMarkers() override {
        HandleCloseSafe(m_model);
        HandleClose(m_highlight);
        for (Page& page : std::span(m_pages.Ptr(), m_pages.Count())) {
            HandleCloseSafe(page.geoset);
            HandleClose(page.material);
            HandleClose(page.texture);
        }
    }
    // Pages without a geoset are rebuilt first, because a new model needs a geoset from every
    // page. The model itself is replaced only when a page was added, since that changes its number
    // of submodels; for other changes RebuildPages swaps the geoset in place.
    void Update(float) override {
        bool rebuild = false;
        for (const Page& page : std::span(m_pages.Ptr(), m_pages.Count()))
            rebuild |= !page.geoset;
        if (rebuild) RebuildPages();
        if (m_modelDirty) {
            HandleCloseSafe(m_model);
            TArray<HGrGeoset> geosets;
            TArray<HGrMaterial> materials;
            for (const Page& page : std::span(m_pages.Ptr(), m_pages.Count())) {
                ASSERT(page.geoset && page.material);
                geosets.Add(page.geoset);
                materials.Add(page.material);
            }
            m_model = GrModelCreate(geosets.Count(), geosets.Ptr(), materials.Ptr(), nullptr, nullptr);
            GrModelSetLayer(m_model, MODEL_LAYER);
            m_modelDirty = false;
        }
        CharMapMarkerInfo info;
        // The highlight is placed on every update, so it follows a change of the observed marker
        // as well as a change of zoom. Its quad has side 1, so the scale is the marker's full
        // side, 32 screen pixels.
        if (uint32_t target = AvGetObservedMarker(); target && CharCliGetMapMarker(target, &info))
            Place(m_highlight, GmMapWindowGameToMap(*m_viewport, info.point.x, info.point.y),
                  2 * MARKER_HALF / m_viewport->GetZoom());
    }
    // A click on a marker is taken whether or not it has an effect; the command is sent in
    // observer mode alone.
    bool OnMouseDown(const FrameMouseMsg& mouse) override {
        uint32_t hit = HitTest(mouse);
        if (!hit) return false;
        if (MissionCliIsObserver()) CharCliSendCommand67(hit);
        return true;
    }
    // The hovered marker's text as the tooltip; a server's text that is not a valid coded text shows none.
    void OnMouseMove(const FrameMouseMsg& mouse) override {
        uint32_t hit = HitTest(mouse);
        // The tooltip is touched only when the hovered marker changes. The new id is stored even
        // if its text is missing or invalid, so the same marker is not checked again on each mouse
        // move.
        if (hit == m_tipMarker) return;
        m_tipMarker = hit;
        CharMapMarkerInfo info;
        if (!hit || !CharCliGetMapMarker(hit, &info) || !info.text || !TextValidateCoded(info.text)) {
            FrameClearTooltip(m_frameId);
            return;
        }
        UiTipSetText(m_frameId, 0, info.text);
        FrameSetTooltipStyle(m_frameId, TIP_ANCHOR, TIP_ALIGN, TIP_OFFSET);
    }
    void OnUiMsg(unsigned msg, const void* payload) override {
        // New exploration can reveal any marker, so all of them are evaluated again; known markers
        // keep their slots.
        if (msg == UI_MSG_EXPLORED_MAP_CHANGED)
            AddAll();
        else if (msg == UI_MSG_MAP_MARKER_CHANGED)
            AddOrUpdate((uint32_t)(uintptr_t)payload);
    }
    // The quad size is baked into the vertices as MARKER_HALF divided by the zoom, so all geosets
    // are dropped for the next Update. The page textures do not depend on the zoom and stay.
    void OnZoomChanged() override { DropAll(); }
    void Render() override {
        SetRenderView();
        CharMapMarkerInfo info;
        // Drawn before the markers, so the highlight lies beneath the marker's image.
        if (uint32_t target = AvGetObservedMarker(); target && CharCliGetMapMarker(target, &info)) Draw(m_highlight);
        Draw(m_model);
    }
#ifdef VANDREL_TEST_HOOKS
    void Get(TArray<GmMapMarkerSlotForTest>* slots, unsigned* pages) const {
        slots->Trunc(0);
        for (const Slot& slot : std::span(m_slots.Ptr(), m_slots.Count()))
            slots->Add({slot.markerId, slot.slot, slot.visible});
        *pages = m_pages.Count();
    }
    HGrTexture PageTexture(unsigned page) const {
        return page < m_pages.Count() ? m_pages[page].texture : nullptr;
    }
#endif

private:
    struct Slot {
        uint32_t markerId; // the sort key
        // Given out in order of arrival and fixed from then on, unlike the position in the sorted
        // array. Slot 18 is image 2 on page 1.
        uint32_t slot;
        bool visible;
    };
    struct Page {
        // Null means the page's quads are out of date; the next Update builds them again.
        HGrGeoset geoset;
        HGrMaterial material;
        HGrTexture texture;
    };

    void AddAll() {
        unsigned iterator = 0;
        CharMapMarkerInfo info;
        while (CharCliEnumMapMarkers(&iterator, &info))
            AddOrUpdate(info.markerId);
    }
    static void Drop(Page& page) {
        HandleCloseSafe(page.geoset);
        page.geoset = nullptr;
    }
    void DropPage(uint32_t slot) {
        Drop(m_pages[slot / MARKER_PAGE_IMAGE_COUNT]);
    }
    void DropAll() {
        for (Page& page : std::span(m_pages.Ptr(), m_pages.Count()))
            Drop(page);
    }

    // Brings one marker's slot, visibility and image up to date. Nothing is drawn from here: a
    // change in the quads just drops the page's geoset, so several changes before the next Update
    // cost one rebuild for each page.
    void AddOrUpdate(uint32_t id) {
        if (!id || id >= MARKER_ID_LIMIT) {
            LogMsgA(LOG_TYPE_ERROR, "MapWindow: marker %u refused", id);
            return;
        }
        unsigned index;
        // When the id is unknown, index is where it belongs in the sorted array, and the insertion
        // below uses it. Nothing in between may change m_slots.
        Slot* slot = m_slots.FindSorted(id, &index);
        CharMapMarkerInfo info;
        if (!CharCliGetMapMarker(id, &info)) {
            // A marker that is gone keeps its slot and is only hidden, so the slot numbers of the
            // others do not move and the marker gets the same place if it returns.
            if (slot) {
                slot->visible = false;
                DropPage(slot->slot);
            }
            return;
        }
        bool visible = MarkerVisible(*m_viewport, info);
        if (slot) {
            if (slot->visible != visible) {
                slot->visible = visible;
                DropPage(slot->slot);
            }
        } else {
            // Slots 0, 16, 32 and so on begin a new page. The page has to exist before DropPage
            // and ComposeImage index it.
            if (m_nextSlot % MARKER_PAGE_IMAGE_COUNT == 0) AddPage();
            slot = m_slots.InsertAt(index);
            *slot = {id, m_nextSlot++, visible};
            // An existing page may already have a geoset, which lacks the new slot's quad.
            DropPage(slot->slot);
        }
        ComposeImage(slot->slot, info);
    }
    // The page begins without a geoset and marks the model for replacement. The texture handle is
    // kept beside the material because ComposeImage goes on writing into it.
    void AddPage() {
        HGrTexture texture =
            GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {MARKER_PAGE_SIDE, MARKER_PAGE_SIDE}, 0, MARKER_TEXTURE_FLAGS);
        m_pages.Add({nullptr, OneLayerMaterial(texture, 7, 66), texture});
        m_modelDirty = true;
    }
    // Copies the marker's picture into its cell of the page. The file id is value3; a zero id or a
    // picture that does not load leaves the cell as it is. A nonzero value1 selects a team tint,
    // applied before the copy.
    void ComposeImage(uint32_t slot, const CharMapMarkerInfo& info) {
        if (!info.value3) return;
        HGrTexture image = LoadArt(info.value3, MARKER_TEXTURE_FLAGS | GR_TEXTURE_BLIT_SOURCE);
        if (!image) return;
        if (info.value1) {
            float tint[5];
            ConstColorGetTeamTint(info.value1, tint);
            GrTextureAdjustColor(image, tint[0], tint[1], tint[2], tint[3], tint[4]);
        }
        // Slot 22 is image 6 of page 1: column 2, row 1, so the target pixel is (64, 32).
        unsigned image16 = slot % MARKER_PAGE_IMAGE_COUNT;
        GrTextureBlt(m_pages[slot / MARKER_PAGE_IMAGE_COUNT].texture,
                     {(image16 % 4) * MARKER_IMAGE_SIDE, (image16 / 4 % 4) * MARKER_IMAGE_SIDE}, image,
                     {0, 0, MARKER_IMAGE_SIDE, MARKER_IMAGE_SIDE}, 0, 0);
        HandleClose(image);
    }
    // Pages without a geoset get their quads again, last page first.
    void RebuildPages() {
        // Half a marker's side in map pixels, and one image's share of the texture, 32 / 128 =
        // 0.25.
        const float half = MARKER_HALF / m_viewport->GetZoom(), cell = (float)MARKER_IMAGE_SIDE / MARKER_PAGE_SIDE;
        TArray<LayerVertex> vertices;
        for (unsigned i = m_pages.Count(); i-- > 0;) {
            Page& page = m_pages[i];
            if (page.geoset) continue;
            vertices.Trunc(0);
            for (const Slot& slot : std::span(m_slots.Ptr(), m_slots.Count())) {
                if (slot.slot / MARKER_PAGE_IMAGE_COUNT != i) continue;
                // Checked before four more vertices are added, so a page ends with at most 64, the
                // corners of its 16 images.
                ASSERT_TEXT(vertices.Count() <= 60, "vertexCount <= 60");
                CharMapMarkerInfo info;
                GmMapPoint p = {0, 0};
                if (CharCliGetMapMarker(slot.markerId, &info))
                    p = GmMapWindowGameToMap(*m_viewport, info.point.x, info.point.y);
                unsigned image = slot.slot % MARKER_PAGE_IMAGE_COUNT;
                float u = (float)(image % 4) * cell, v = (float)(image / 4 % 4) * cell;
                // A hidden slot still gets its quad, with alpha 0, so a page's geoset is never
                // empty, which QuadsGeoset requires. If the marker no longer exists, the quad sits
                // at the origin.
                AddQuad(&vertices, p.x, -p.y, half, slot.visible ? 0xFFFFFFFF : 0x00FFFFFF, u, v, u + cell, v + cell);
            }
            page.geoset = QuadsGeoset(vertices);
            // Submodel i belongs to page i, as Update adds them in page order. A model marked
            // dirty is skipped: it may have no submodel for a new page, and Update replaces it
            // right after.
            if (m_model && !m_modelDirty) GrModelSetGeoset(m_model, i, page.geoset);
        }
    }
    // Returns the closest visible marker within reach, or 0. Distances are in map pixels, so the
    // reach shrinks with the zoom: at zoom 2 it is 6.5 and best starts at 42.25.
    uint32_t HitTest(const FrameMouseMsg& mouse) const {
        const CMapViewport& viewport = *m_viewport;
        GmMapPoint cursor = CursorPoint(viewport, mouse);
        float reach = MARKER_HIT / viewport.GetZoom(), best = reach * reach;
        uint32_t hit = 0;
        for (const Slot& slot : std::span(m_slots.Ptr(), m_slots.Count())) {
            CharMapMarkerInfo info;
            if (!slot.visible || !CharCliGetMapMarker(slot.markerId, &info)) continue;
            GmMapPoint p = GmMapWindowGameToMap(viewport, info.point.x, info.point.y);
            float dx = p.x - cursor.x, dy = p.y - cursor.y, d = dx * dx + dy * dy;
            // With equal distances the later slot wins, which is the higher marker id.
            if (d <= best) {
                best = d;
                hit = slot.markerId;
            }
        }
        return hit;
    }

    TArray<Slot> m_slots; // sorted by marker id
    TArray<Page> m_pages;
    FrameId m_frameId;
    uint32_t m_tipMarker = 0;
    // Counts up and never back, so a slot number is not handed out twice.
    uint32_t m_nextSlot = 0;
    bool m_modelDirty = false;
    HGrModel m_model = nullptr, m_highlight = nullptr;
};

// Every agent as a dot in observer mode, coloured as its name, with a ring on the player's own.
class CMapLayerAgents final : public CMapLayer {
public:
    CMapLayerAgents(CMapViewport* viewport, FrameId frameId) : CMapLayer(viewport) {
        m_set = GrDynasetCreate(LAYER_FVF, 0);
        HGrTexture texture = LoadArt(FILE_AGENT_DOTS, 0);
        HGrMaterial material = OneLayerMaterial(texture, 7, 482);
        HandleCloseSafe(texture);
        // The dynaset takes the place of a geoset in the model, so the model is built once and
        // Update only refills the vertices and indices.
        HGrGeoset geometry = (HGrGeoset)m_set;
        m_dots = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        GrModelSetLayer(m_dots, MODEL_LAYER);
        HandleClose(material);
        m_ring = UnitQuad(FILE_AGENT_RING, 4);
        GmMapWindowRegisterMsg(frameId, UI_MSG_CAMERA_AGENT_SET);
    }
    ~CMapLayerAgents() override {
        HandleClose(m_ring);
        HandleClose(m_dots);
        HandleClose(m_set);
    }
    // Rebuilds all dots from the current agent positions. It also records agents and points side
    // by side, index for index, for HitTest to use between updates.
    void Update(float) override {
        const float half = AGENT_DOT_HALF / m_viewport->GetZoom();
        AgentId player = AvGetPlayerAgent();
        // Fully transparent unless the player's agent turns up in a group below. Render draws the
        // ring in any case, so this colour is what hides it.
        uint32_t ringColor = 0;
        m_agents.Trunc(0);
        m_points.Trunc(0);
        TArray<LayerVertex> vertices;
        TArray<AgentId> group;
        for (const auto& g : AGENT_GROUPS) {
            group.Trunc(0); // the enumeration appends
            AvEnumViews(g.mask, &group);
            const float u0 = (g.flags & AGENT_GROUP_SECOND_IMAGE) ? 0.5f : 0;
            for (unsigned i = 0; i < group.Count(); ++i) {
                AgentId agent = group[i];
                AgentVec2 at;
                AgentGetPoint(&at, agent);
                GmMapPoint p = GmMapWindowGameToMap(*m_viewport, at.x, at.y);
                uint32_t color = 0;
                AvGetNameColor(&color, agent, 0);
                // Halves red, green and blue and keeps alpha. The mask removes the bit each byte
                // receives from its neighbour: 0xFF80C040 becomes 0xFF406020.
                if (g.flags & AGENT_GROUP_DIMMED) color = (color & 0xFF000000) | ((color >> 1) & 0x7F7F7F);
                AddQuad(&vertices, p.x, -p.y, half, color, u0, 0, u0 + 0.5f, 0.484375f);
                m_agents.Add(agent);
                m_points.Add(p);
                if (agent == player) {
                    ringColor = AGENT_RING_COLOR;
                    Place(m_ring, p, AGENT_RING_SCALE / m_viewport->GetZoom());
                }
            }
        }
        GrModelSetColor(m_ring, &ringColor);
        m_vertexCount = vertices.Count();
        // With no agents there is nothing to lock or measure. The dynaset keeps its old content,
        // so Render tests m_vertexCount before drawing the dots.
        if (!m_vertexCount) return;
        // The bounding box starts at the first vertex, not at zero, so that it does not stretch to
        // the origin. It is handed over when the vertices are unlocked.
        Vec3 lo = {vertices[0].x, vertices[0].y, 0}, hi = lo;
        for (unsigned i = 1; i < vertices.Count(); ++i) {
            lo = {std::fmin(lo.x, vertices[i].x), std::fmin(lo.y, vertices[i].y), 0};
            hi = {std::fmax(hi.x, vertices[i].x), std::fmax(hi.y, vertices[i].y), 0};
        }
        void* locked = GrDynasetLockVertices(m_set, vertices.Count());
        std::memcpy(locked, vertices.Ptr(), vertices.Count() * sizeof(LayerVertex));
        GrDynasetUnlockVertices(m_set, lo, hi);
        // Six indices for every four vertices: two dots have 8 vertices and 12 indices.
        uint16_t* indices = GrDynasetLockIndices(m_set, vertices.Count() / 4 * 6);
        for (unsigned q = 0; q < vertices.Count(); q += 4)
            for (unsigned k = 0; k < 6; ++k)
                indices[q / 4 * 6 + k] = (uint16_t)(q + QUAD_INDICES[k]);
        GrDynasetUnlockIndices(m_set);
    }
    bool OnMouseDown(const FrameMouseMsg& mouse) override {
        AgentId hit = HitTest(mouse);
        if (!hit) return false;
        // Selecting an agent can be answered by UI_MSG_CAMERA_AGENT_SET, which would recentre the
        // map under the user's cursor. The flag is set before the broadcast so that an answer
        // arriving during it is already covered.
        m_swallowCameraAgent = true;
        // The message carries the flags and then the agent. A double click sends 1 | 2 = 3, a
        // single click 2 | 4 = 6, which selects without interacting.
        const uint32_t select[2] = {
            (mouse.flags & 1) ? SELECT_DBL_CLICK | SELECT_DUE_TO_CLICK : SELECT_DUE_TO_CLICK | SELECT_NO_INTERACT, hit};
        FrameBroadcastMsg(UI_MSG_GAME_SELECT, select, nullptr);
        return true;
    }
    // Skips one camera change after a click on a dot; any other centres the map on the followed
    // point.
    void OnUiMsg(unsigned msg, const void*) override {
        if (msg != UI_MSG_CAMERA_AGENT_SET) return;
        if (m_swallowCameraAgent)
            m_swallowCameraAgent = false;
        else
            m_viewport->SetCenter(m_viewport->followPoint, false);
    }
    void Render() override {
        SetRenderView();
        if (m_vertexCount) Draw(m_dots);
        Draw(m_ring);
    }
#ifdef VANDREL_TEST_HOOKS
    unsigned VertexCount() const {
        return m_vertexCount;
    }
#endif

private:
    AgentId HitTest(const FrameMouseMsg& mouse) const {
        const CMapViewport& viewport = *m_viewport;
        GmMapPoint cursor = CursorPoint(viewport, mouse);
        float reach = AGENT_DOT_HALF / viewport.GetZoom(), best = reach * reach;
        AgentId hit = 0;
        for (unsigned i = 0; i < m_agents.Count(); ++i) {
            float dx = m_points[i].x - cursor.x, dy = m_points[i].y - cursor.y, d = dx * dx + dy * dy;
            // The list dates from the last Update, so an agent may have disappeared since and is
            // validated before it can be hit. On equal distances the later dot wins, the one drawn
            // on top.
            if (d <= best && AvValidate(m_agents[i])) {
                best = d;
                hit = m_agents[i];
            }
        }
        return hit;
    }

    HGrDynaset m_set;
    HGrModel m_dots, m_ring;
    TArray<AgentId> m_agents;
    TArray<GmMapPoint> m_points;
    unsigned m_vertexCount = 0;
    bool m_swallowCameraAgent = false;
};

} // namespace

// The layer classes are private to the unnamed namespace, so callers get a new object through the
// base class and own it. The virtual destructor lets them delete it through that pointer.
CMapLayer* GmMapLayerMissionMapCreate(CMapViewport* viewport) {
    return new CMapLayerMissionMap(viewport);
}

CMapLayer* GmMapLayerWorldMapCreate(CMapViewport* viewport) {
    return new CMapLayerWorldMap(viewport);
}

CMapLayer* GmMapLayerCommandFlagsCreate(CMapViewport* viewport) {
    return new CMapLayerCommandFlags(viewport);
}

CMapLayer* GmMapLayerMarkersCreate(CMapViewport* viewport, FrameId frameId) {
    return new CMapLayerMarkers(viewport, frameId);
}

CMapLayer* GmMapLayerAgentsCreate(CMapViewport* viewport, FrameId frameId) {
    return new CMapLayerAgents(viewport, frameId);
}

#ifdef VANDREL_TEST_HOOKS
// The cast in these test accessors is unchecked: the layer must come from the matching create
// function above.
HGrModel GmMapLayerMissionMapTilesForTest(CMapLayer* layer) {
    return static_cast<CMapLayerMissionMap*>(layer)->Tiles();
}

unsigned GmMapLayerAgentsVertexCountForTest(CMapLayer* layer) {
    return static_cast<CMapLayerAgents*>(layer)->VertexCount();
}

void GmMapLayerMarkersGetForTest(CMapLayer* layer, TArray<GmMapMarkerSlotForTest>* slots, unsigned* pages) {
    static_cast<CMapLayerMarkers*>(layer)->Get(slots, pages);
}

HGrTexture GmMapLayerMarkersPageForTest(CMapLayer* layer, unsigned page) {
    return static_cast<CMapLayerMarkers*>(layer)->PageTexture(page);
}

GmMapFlagForTest GmMapLayerCommandFlagForTest(CMapLayer* layer, unsigned flag) {
    return static_cast<CMapLayerCommandFlags*>(layer)->Get(flag);
}
#endif
