/*
 * Turns the character's map markers into textured quads on the compass face and finds the marker
 * near a point. Refreshing a marker decides its visibility from its flags and the explored-map
 * bits, then copies its icon into an atlas cell that the marker keeps. The per-frame update
 * rebuilds the quads from the current records and stores the frame points that MarkersHit reads,
 * so a hit test answers for the last MarkersUpdate. MarkersNear works from world positions
 * instead. Atlases are added as slots run out and live until MarkersFree.
 */
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstColor.h"
#include "Const/ConstMission.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Game/Compass/CompassLocal.h"

using namespace ICompass;

namespace {

constexpr uint32_t MARKER_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0, MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t FLAG_WITHOUT_EXPLORING = 0x1, FLAG_ON_COMPASS = 0x2, MISSION_OWN_MAP = 0x40000;
// An atlas is a 4 x 4 grid of 32-texel cells. GRID_BLOCK counts map texels, so one explored bit
// covers 32 * 96 = 3072 world units a side.
constexpr unsigned ATLAS_SIDE = 128, CELL = 32, CELLS = 16, MARKER_LAYER = 9, GRID_BLOCK = 32;
// Fractions of the compass size, like FACE_RADIUS: NEAR_RADIUS is a quarter of it, 1125 world
// units. HIT_RADIUS_SQ is 3/64 squared, to compare squared distances without a root.
constexpr float NEAR_RADIUS = 0.1015625f, RIM_FADE = 0.328125f, HIT_RADIUS_SQ = 9.0f / 4096;

// True when exploration must not hide markers: for an observer, or in a mission that has the flag,
// a thumb file and a current map. The range check keeps an invalid mission id out of the table.
bool FullyRevealed() {
    if (MissionCliIsObserver()) return true;
    MissionId missionId = MissionCliGetMissionId();
    const MissionClientData* mission = missionId < MISSIONS ? ConstMissionGetClientData(missionId) : nullptr;
    return mission && (mission->flags & MISSION_OWN_MAP) && mission->thumbFile && MissionCliGetMap();
}

bool Visible(const Markers& markers, const CharMapMarkerInfo& record) {
    if (!(record.value2 & FLAG_ON_COMPASS)) return false;
    uint32_t dims[2];
    CharCliGetMapDims(dims);
    // Without an explored grid (width 0) there is nothing to test against, so the marker shows.
    if ((record.value2 & FLAG_WITHOUT_EXPLORING) || FullyRevealed() || !dims[0]) return true;
    const TexRect& origin = markers.exploreOrigin;
    float tx = (float)origin.x0, ty = (float)origin.y0;
    // An empty origin rectangle gives no place for the map in the grid, so its corner alone picks
    // the block.
    if (origin.x0 != origin.x1) {
        tx += (record.point.x - markers.mapRect[0]) / TEXEL;
        // Texel rows grow downwards while world y grows upwards, hence the distance from
        // mapRect[3].
        ty += (markers.mapRect[3] - record.point.y) / TEXEL;
    }
    float bx = std::floor(tx / GRID_BLOCK), by = std::floor(ty / GRID_BLOCK);
    // A block beyond the explored grid counts as unexplored.
    if (bx < 0 || by < 0 || bx >= (float)dims[0] || by >= (float)dims[1]) return false;
    // Bits run row by row, 32 to a word: with a grid 64 wide, block (3, 2) is bit 131, which is
    // bit 3 of word 4.
    size_t bit = (size_t)dims[0] * (size_t)by + (size_t)bx;
    const TArray<uint32_t>* bits = CharCliGetExploredMapBits();
    return bits && bit / 32 < bits->Count() && ((*bits)[(unsigned)(bit / 32)] >> (bit % 32) & 1);
}

void AddAtlas(Markers* markers) {
    Atlas atlas = {};
    atlas.texture = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {ATLAS_SIDE, ATLAS_SIDE}, 0, 0x70);
    const uint32_t op = 7, opFlags = 0x1E2;
    HGrMaterial material = GrMaterialCreate(1, &atlas.texture, &op, &opFlags, nullptr, nullptr, MATERIAL_FLAGS, 11);
    atlas.set = GrDynasetCreate(MARKER_FVF, 0);
    HGrGeoset geoset = (HGrGeoset)atlas.set;
    atlas.model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetLayer(atlas.model, 6);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(atlas.model, 0);
    HandleClose(material);
    markers->atlases.push_back(atlas);
}

// Texel corner of a slot's cell, filled row by row: slot 6 has index 5 and lies at (32, 32); slot
// 17 is cell 0 of the second atlas.
ImgPos Cell(unsigned slot) {
    unsigned index = (slot - 1) % CELLS;
    return {index % 4 * CELL, index / 4 * CELL};
}

void DrawIcon(Markers* markers, unsigned slot, const CharMapMarkerInfo& record) {
    while (markers->atlases.size() < (slot - 1) / CELLS + 1)
        AddAtlas(markers);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(record.value3, path);
    HGrTexture icon = GrTextureLoad(path, 0x70);
    // A nonzero value1 selects a team tint, applied before the copy so that the atlas holds the
    // tinted icon.
    if (record.value1) {
        float tint[5];
        ConstColorGetTeamTint(record.value1, tint);
        GrTextureAdjustColor(icon, tint[0], tint[1], tint[2], tint[3], tint[4]);
    }
    GrTextureCopy(markers->atlases[(slot - 1) / CELLS].texture, Cell(slot), icon, 0);
    HandleClose(icon);
}

void Refresh(Markers* markers, const CharMapMarkerInfo& record) {
    MarkerEntry& entry = markers->entries[record.markerId];
    // Id 0 marks an entry the map has just created. Its point starts at infinity, so no hit test
    // can match it before an update places it.
    if (!entry.id) entry = {record.markerId, false, 0, {__builtin_huge_valf(), __builtin_huge_valf()}};
    entry.visible = Visible(*markers, record);
    if (!(record.value2 & FLAG_ON_COMPASS)) return;
    // The slot is given and drawn even while the marker is unexplored, so MarkersRefreshAll can
    // show it later by changing visibility alone. A later refresh redraws the same cell.
    if (!entry.slot) entry.slot = markers->nextSlot++;
    DrawIcon(markers, entry.slot, record);
}

} // namespace

Markers* ICompass::MarkersCreate(const MathRect& rect) {
    Markers* markers = new Markers;
    markers->rect = rect;
    if (MapIsCreated()) MapGetRect(markers->mapRect);
    MissionId missionId = MissionCliGetMissionId();
    const MissionClientData* mission = missionId < MISSIONS ? ConstMissionGetClientData(missionId) : nullptr;
    if (FullyRevealed()) {
        markers->exploreOrigin = {0, 0, (int)((markers->mapRect[2] - markers->mapRect[0]) / TEXEL),
                                  (int)((markers->mapRect[3] - markers->mapRect[1]) / TEXEL)};
    } else if (mission) {
        const int32_t* r = MissionCliGetMap() ? mission->rect2 : mission->rect1;
        markers->exploreOrigin = {r[0], r[1], r[2], r[3]};
    }
    unsigned iterator = 0;
    CharMapMarkerInfo record;
    while (CharCliEnumMapMarkers(&iterator, &record))
        Refresh(markers, record);
    return markers;
}

void ICompass::MarkersRefreshAll(Markers* markers) {
    for (auto& [id, entry] : markers->entries) {
        CharMapMarkerInfo record;
        if (CharCliGetMapMarker(id, &record)) entry.visible = Visible(*markers, record);
    }
}

void ICompass::MarkersRefresh(Markers* markers, uint32_t id) {
    CharMapMarkerInfo record;
    if (CharCliGetMapMarker(id, &record)) Refresh(markers, record);
}

void ICompass::MarkersUpdate(Markers* markers, Vec2 centre, Vec2 dir) {
    const MathRect& rect = markers->rect;
    ASSERT(MathRectIsValid(rect));
    float size = std::min(rect.x1 - rect.x0, rect.y1 - rect.y0), half = size / 16;
    for (Atlas& atlas : markers->atlases)
        atlas.vertices.clear();
    for (auto& [id, entry] : markers->entries) {
        CharMapMarkerInfo record;
        if (!entry.visible || !entry.slot || !CharCliGetMapMarker(id, &record)) continue;
        float a = (record.point.x - centre.x) * SCALE, b = (record.point.y - centre.y) * SCALE;
        // Opacity by distance from the centre: it rises from 0 to 158 within NEAR_RADIUS, holds,
        // climbs from RIM_FADE to 191 at the rim and stays there beyond it. Halfway to NEAR_RADIUS
        // gives 79.
        float r = std::sqrt(a * a + b * b), alpha = 158;
        if (r > FACE_RADIUS)
            alpha = 191.25f;
        else if (r > RIM_FADE)
            alpha = (r - RIM_FADE) / (FACE_RADIUS - RIM_FADE) * 33.15f + 158.1f;
        else if (r < NEAR_RADIUS)
            alpha = 158.1f * r / NEAR_RADIUS;
        uint32_t color = id == markers->hover ? 0xFFFFFFFF : (uint32_t)std::floor(alpha) << 24 | 0xFFFFFF;
        Vec2 p = WorldToCompass(rect, centre, dir, {record.point.x, record.point.y}, FACE_RADIUS);
        entry.point = {p.x, p.y + rect.y0};
        ImgPos cell = Cell(entry.slot);
        float s0 = (float)cell.x / ATLAS_SIDE, t0 = (float)cell.y / ATLAS_SIDE;
        float s1 = (float)(cell.x + CELL) / ATLAS_SIDE, t1 = (float)(cell.y + CELL) / ATLAS_SIDE;
        float x = entry.point.x, y = entry.point.y;
        std::vector<MarkerVertex>& v = markers->atlases[(entry.slot - 1) / CELLS].vertices;
        // Corner order is upper left, upper right, lower left, lower right; t0 goes with the
        // larger y because frame y points up.
        v.push_back({x - half, y + half, 0, color, s0, t0});
        v.push_back({x + half, y + half, 0, color, s1, t0});
        v.push_back({x - half, y - half, 0, color, s0, t1});
        v.push_back({x + half, y - half, 0, color, s1, t1});
    }
    for (Atlas& atlas : markers->atlases) {
        unsigned count = (unsigned)atlas.vertices.size();
        MarkerVertex* vertex = (MarkerVertex*)GrDynasetLockVertices(atlas.set, count);
        std::copy(atlas.vertices.begin(), atlas.vertices.end(), vertex);
        GrDynasetUnlockVertices(atlas.set, {0, 0, 0}, {256, 256, 256});
        uint16_t* index = GrDynasetLockIndices(atlas.set, count / 4 * 6);
        // Two triangles a quad, 0-1-2 and 2-1-3, sharing an edge. A full atlas has 64 vertices and
        // 96 indices, well inside 16 bits.
        for (uint16_t k = 0; k < count; k += 4) {
            const uint16_t quad[6] = {
                k, (uint16_t)(k + 1), (uint16_t)(k + 2), (uint16_t)(k + 2), (uint16_t)(k + 1), (uint16_t)(k + 3)};
            index = std::copy(quad, quad + 6, index);
        }
        GrDynasetUnlockIndices(atlas.set);
    }
}

uint32_t ICompass::MarkersHit(const Markers& markers, Vec2 point, Vec2* at) {
    float height = markers.rect.y1 - markers.rect.y0, best = HIT_RADIUS_SQ;
    uint32_t hit = 0;
    for (const auto& [id, entry] : markers.entries) {
        CharMapMarkerInfo record;
        if (!entry.visible || !entry.slot || !CharCliGetMapMarker(id, &record)) continue;
        // Dividing by the squared height makes the reach scale with the face: at a height of 256
        // it is 12. The comparison is strict, so on a tie the lower id wins, and `at` stays
        // untouched without a hit.
        float dx = entry.point.x - point.x, dy = entry.point.y - point.y, d = (dx * dx + dy * dy) / (height * height);
        if (d < best) {
            best = d;
            hit = id;
            if (at) *at = entry.point;
        }
    }
    return hit;
}

uint32_t ICompass::MarkersNear(const Markers& markers, Vec2 world) {
    float best = HIT_RADIUS_SQ;
    uint32_t near = 0;
    for (const auto& [id, entry] : markers.entries) {
        CharMapMarkerInfo record;
        if (!entry.visible || !entry.slot || !CharCliGetMapMarker(id, &record)) continue;
        // Uses the true world distance, so a marker drawn on the rim matches only near its real
        // position; the reach is about 519 world units. On a tie the higher id wins.
        float a = (record.point.x - world.x) * SCALE, b = (record.point.y - world.y) * SCALE, d = a * a + b * b;
        if (d <= best) {
            best = d;
            near = id;
        }
    }
    return near;
}

void ICompass::MarkersContent(const Markers& markers, FrameId frameId) {
    for (const Atlas& atlas : markers.atlases)
        FrameAddModels(frameId, 1, &atlas.model, MARKER_LAYER);
}

void ICompass::MarkersFree(Markers* markers) {
    for (Atlas& atlas : markers->atlases) {
        HandleClose(atlas.model);
        HandleClose(atlas.set);
        HandleClose(atlas.texture);
    }
    delete markers;
}
