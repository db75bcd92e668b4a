/*
 * Runs a bar of skill slots whose grid follows the frame's shape. Creation makes the slots and
 * gives them a first mode; later rectangle messages choose the edge from the bar's position, and
 * SetMode passes changes on to the slots. Measuring and layout share GmSkBarComputeGrid, so they
 * agree on columns and icon size. While a gamepad is active, two glyph children lie over the first
 * slot of each half, and their own procedure draws a plate and the bound button's image.
 */
#include "Ui/Game/Hud/GmSkBar.h"

#include <algorithm>
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Const/ConstSkill.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Game/Hud/GmSkSlot.h"
#include "Ui/UiInput.h"

namespace {

// One past the valid values: a new bar matches no real mode, so its first SetMode always reaches
// the slots.
constexpr unsigned NO_EDGE = SKILL_BAR_MODE_EDGES, NO_TYPE = SKILL_BAR_MODE_TYPES;
constexpr float GAMEPAD_GAP = 6;
constexpr unsigned GLYPH_CHILDREN = 2, GLYPH_LAYER = 1;
constexpr ImgDims ART_DIMS = {64, 64};
constexpr uint32_t ART_TEX_OP = 7, ART_TEX_FLAGS = 26;
constexpr uint32_t GLYPH_PLATE_ART = 0x105DAC3;
constexpr float GLYPH_PLATE_MAX = 64, GLYPH_INSET = 2, GLYPH_SIZE = 28;
constexpr unsigned GLYPH_CONTENT_LAYER = 2;

constexpr uint32_t ART_LOCKED_HORZ = 0x10231AC, ART_LOCKED_VERT = 0x10231AD;
constexpr uint32_t ART_UNLOCKED_HORZ = 0x10231AE, ART_UNLOCKED_VERT = 0x10231AF;
// Indexed by type, then edge; the two types differ in their art alone. The last field mirrors the
// art, bit 1 in x and bit 2 in y, which lets one texture serve two opposite edges.
constexpr SkillBarLayout LAYOUT[SKILL_BAR_MODE_TYPES][SKILL_BAR_MODE_EDGES] = {
    {{ART_LOCKED_HORZ, {16, 11, 16, 7}, 10, 3, {0, 18}, 0},
     {ART_LOCKED_VERT, {11, 16, 7, 16}, 12, 10, {18, 0}, 0},
     {ART_LOCKED_VERT, {7, 16, 11, 16}, 10, 12, {-18, 0}, 1},
     {ART_LOCKED_HORZ, {16, 7, 16, 11}, 3, 10, {0, -18}, 2}},
    {{ART_UNLOCKED_HORZ, {16, 11, 16, 7}, 10, 3, {0, 18}, 0},
     {ART_UNLOCKED_VERT, {11, 16, 7, 16}, 12, 10, {18, 0}, 0},
     {ART_UNLOCKED_VERT, {7, 16, 11, 16}, 10, 12, {-18, 0}, 1},
     {ART_UNLOCKED_HORZ, {16, 7, 16, 11}, 3, 10, {0, -18}, 2}},
};

// Also called CSkillBar.
struct SkillBar {
    FrameId frameId;
    unsigned style;
    AgentId agentId;
    unsigned modeEdge, modeType;
};

void SetMode(SkillBar* bar, unsigned edge, unsigned type) {
    // Rectangle messages may repeat the same edge; without this test each would message the slots
    // and redraw the bar.
    if (edge == bar->modeEdge && type == bar->modeType) return;
    bar->modeEdge = edge;
    bar->modeType = type;
    SkillSlotMode mode = {edge, type};
    for (unsigned i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        FrameSendMsg(FrameGetChild(bar->frameId, i), SKILL_SLOT_MSG_SET_MODE, &mode, nullptr);
    FrameInvalidate(bar->frameId);
}

// The glyph children live while the gamepad is the input device.
void UpdateGlyphs(const SkillBar& bar, bool active) {
    // A new glyph has no rectangle yet, so the bar is laid out again, once, if at least one was
    // created. Existing glyphs are kept, which makes repeated calls harmless.
    bool created = false;
    for (unsigned i = 0; i < GLYPH_CHILDREN; ++i) {
        unsigned code = SKILL_BAR_CHILD_GLYPH_FIRST + i;
        FrameId glyph = FrameGetChild(bar.frameId, code);
        if (!active) {
            if (glyph) FrameDestroy(glyph);
            continue;
        }
        if (glyph) continue;
        // The create parameter is the modifier number, 1 for the first half and 2 for the second.
        glyph = FrameCreate(bar.frameId, 0, code, GmSkBarGlyphProc, i + 1, nullptr);
        FrameSetLayer(glyph, GLYPH_LAYER);
        FrameSetMouseFlags(glyph, 0, ~0u);
        created = true;
    }
    if (created) FrameInvalidateRect(bar.frameId);
}

float Gap() {
    return FrameGamepadIsActive() ? GAMEPAD_GAP : 0;
}

void Layout(const SkillBar& bar, float width, float height) {
    SkillBarGrid grid = GmSkBarComputeGrid(width, height, bar.style & SKILL_BAR_STYLE_SINGLE_ROW, Gap());
    bool gamepad = FrameGamepadIsActive();
    Vec2 cursor = {0, 0}; // the first row is the bottom row
    for (unsigned i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        FrameSetRect(FrameGetChild(bar.frameId, i), cursor, {grid.icon, grid.icon});
        // With a gamepad the bar splits after the fourth slot, but only in a single row or column.
        // In one row of 40-unit icons the fifth slot starts at 4 * 40 + 6 = 166 instead of 160.
        if (i == 3 && gamepad) {
            if (grid.columns == 1) cursor.y += GAMEPAD_GAP;
            if (grid.rows == 1) cursor.x += GAMEPAD_GAP;
        }
        cursor.x += grid.icon;
        if ((i + 1) % grid.columns == 0) {
            cursor.x = 0;
            cursor.y += grid.icon;
        }
    }
    // Must follow the slot loop, as the glyphs copy the rectangles just given to slots 0 and 4.
    for (unsigned i = 0; i < GLYPH_CHILDREN; ++i) {
        FrameId glyph = FrameGetChild(bar.frameId, SKILL_BAR_CHILD_GLYPH_FIRST + i);
        if (!glyph) continue;
        Vec2 position, size;
        FrameGetRect(FrameGetChild(bar.frameId, i * 4), &position, &size, nullptr, nullptr);
        FrameSetRect(glyph, position, size);
    }
}

void AddBorder(const SkillBar& bar, const FrameMsgBuildLayers& build) {
    ASSERT_TEXT(bar.modeEdge < SKILL_BAR_MODE_EDGES, "m_modeEdge < SKILL_BAR_MODE_EDGES");
    ASSERT_TEXT(bar.modeType < SKILL_BAR_MODE_TYPES, "m_modeType < SKILL_BAR_MODE_TYPES");
    // The insets run left, top, right, bottom and push the border outwards. Insets of 16, 11, 16,
    // 7 around a client area of 320 by 40 give x from -16 to 336 and y from -7 to 51.
    const SkillBarLayout& layout = GmSkBarGetLayout(bar.modeType, bar.modeEdge);
    // y grows upwards here: the top inset raises y1, the bottom one lowers y0.
    MathRect rect = {build.client.x0 - layout.insets[0], build.client.y0 - layout.insets[3],
                     build.client.x1 + layout.insets[2], build.client.y1 + layout.insets[1]};
    // Swapping two opposite coordinates flips the art without moving the border.
    if (layout.mirror & 1) std::swap(rect.x0, rect.x1);
    if (layout.mirror & 2) std::swap(rect.y0, rect.y1);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(layout.artFileId, path);
    FrameAddArtBorder(bar.frameId, &rect, path, ART_DIMS, ART_TEX_OP, ART_TEX_FLAGS, 0, nullptr);
}

void Create(const FrameMsgHdr& hdr) {
    ASSERT(!*hdr.param);
    SkillBar* bar = (SkillBar*)ALLOCZERO(sizeof(SkillBar));
    *hdr.param = bar;
    *bar = {hdr.frameId, hdr.style, 0, NO_EDGE, NO_TYPE};
    // The slots have to exist before SetMode below, which sends them the mode.
    for (unsigned i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        FrameCreate(hdr.frameId, hdr.style & SKILL_BAR_SLOT_STYLES, i, GmSkSlotProc, i, nullptr);
    bool outpost = MissionCliGetMap() == MISSION_MAP_OUTPOST;
    // The type is settled here: later calls change the edge and pass the stored type back. The top
    // edge holds until the first rectangle message.
    SetMode(bar, SKILL_BAR_EDGE_TOP, outpost ? SKILL_BAR_TYPE_UNLOCKED : SKILL_BAR_TYPE_LOCKED);
    FrameRegisterMsg(hdr.frameId, FRAME_MSG_GAMEPAD_ACTIVE);
    UpdateGlyphs(*bar, FrameGamepadIsActive());
}

} // namespace

const SkillBarLayout& GmSkBarGetLayout(unsigned modeType, unsigned modeEdge) {
    ASSERT_TEXT(modeType < SKILL_BAR_MODE_TYPES, "(unsigned)modeType < SKILL_BAR_MODE_TYPES");
    ASSERT_TEXT(modeEdge < SKILL_BAR_MODE_EDGES, "(unsigned)modeEdge < SKILL_BAR_MODE_EDGES");
    return LAYOUT[modeType][modeEdge];
}

// Finds the column count whose grid best matches the frame's shape, then the largest square icon
// that fits. A height of 0 gives an icon size of 0 and avoids the division below.
SkillBarGrid GmSkBarComputeGrid(float w, float h, bool singleRow, float gap) {
    if (h == 0) return {CHAR_SKILL_HOTKEYS, 1, 0};
    if (singleRow) return {CHAR_SKILL_HOTKEYS, 1, std::min(h, (w - gap) * 0.125f)};
    unsigned columns = 1;
    float best = INFINITY;
    for (unsigned n : {1u, 2u, 4u, 8u}) {
        // With n columns and 8 / n rows the grid's width to height ratio is n * n / 8. For 300 by
        // 150 the ratio is 2, which four columns match exactly, giving two rows and an icon of 75.
        // On a tie the smaller column count stays.
        float error = std::fabs(w / h - (float)(n * n) * 0.125f);
        if (error < best) {
            best = error;
            columns = n;
        }
    }
    unsigned rows = CHAR_SKILL_HOTKEYS / columns;
    // Space for the gap is reserved in just the cases where Layout inserts it: a single row or a
    // single column.
    float gapX = rows == 1 ? gap : 0, gapY = columns == 1 ? gap : 0;
    return {columns, rows, std::min((w - gapX) / (float)columns, (h - gapY) / (float)rows)};
}

unsigned GmSkBarGetEdge(const FrameMsgRect& rect) {
    // An upright bar belongs to the left or right edge by its centre: 40 wide at x 900 in a parent
    // of 1024 has its centre at 920, beyond 512, so right. A square bar is treated as a horizontal
    // one.
    if (rect.width < rect.height)
        return rect.x + rect.width * 0.5f > rect.parentWidth * 0.5f ? SKILL_BAR_EDGE_RIGHT : SKILL_BAR_EDGE_LEFT;
    // y counts from the parent's bottom: the upper half is the top edge, and a bar exactly in the middle too.
    return rect.y + rect.height * 0.5f < rect.parentHeight * 0.5f ? SKILL_BAR_EDGE_BOTTOM : SKILL_BAR_EDGE_TOP;
}

unsigned GmSkBarProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // These class messages are answered before the bar pointer is fetched, since the assertion
    // below needs a bar that FRAME_MSG_CREATE has made.
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr); return FrameDefProc(header, data, result);
    }
    SkillBar* bar = (SkillBar*)*hdr.param;
    ASSERT_TEXT(bar, "ptr");
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        MemFree(bar);
        *hdr.param = nullptr;
        return 0;
    case FRAME_MSG_BUILD_LAYERS:
        if (bar->style & SKILL_BAR_STYLE_BORDER) AddBorder(*bar, *(const FrameMsgBuildLayers*)data);
        break;
    case FRAME_MSG_RECT: SetMode(bar, GmSkBarGetEdge(*(const FrameMsgRect*)data), bar->modeType); break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Layout(*bar, layout.width, layout.height);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        SkillBarGrid grid =
            GmSkBarComputeGrid(measure.width, measure.height, bar->style & SKILL_BAR_STYLE_SINGLE_ROW, Gap());
        measure.size[0] = (float)grid.columns * grid.icon;
        measure.size[1] = (float)grid.rows * grid.icon;
        return 1;
    }
    case FRAME_MSG_GAMEPAD_ACTIVE:
        // The second word of the data tells whether the gamepad is now active.
        UpdateGlyphs(*bar, ((const int32_t*)data)[1] != 0);
        // Needed even if no glyph was created: when the gamepad goes inactive the gap closes and
        // the slots move.
        FrameInvalidateRect(hdr.frameId);
        break;
    case SKILL_BAR_MSG_GET_ICON_SIZE:
        ASSERT_TEXT(result, "iconDims");
        // The slots share one size, so the first stands for the rest.
        FrameGetRect(FrameGetChild(hdr.frameId, 0), nullptr, (Vec2*)result, nullptr, nullptr);
        return 1;
    case SKILL_BAR_MSG_SET_AGENT: {
        // The agent id travels in the pointer value itself and is forwarded to the slots
        // unchanged.
        AgentId agent = (AgentId)(uintptr_t)data;
        if (agent == bar->agentId) break;
        bar->agentId = agent;
        for (unsigned i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
            FrameSendMsg(FrameGetChild(hdr.frameId, i), SKILL_SLOT_MSG_SET_AGENT, data, nullptr);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}

namespace {
struct SkillBarGlyph {
    FrameId frameId;
    unsigned modifier;
};
} // namespace

unsigned GmSkBarGlyphProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param);
        SkillBarGlyph* glyph = (SkillBarGlyph*)ALLOC(sizeof(SkillBarGlyph));
        *glyph = {hdr.frameId, (unsigned)*(const uintptr_t*)data};
        *hdr.param = glyph;
        return FrameDefProc(header, data, result);
    }
    }
    SkillBarGlyph* glyph = (SkillBarGlyph*)*hdr.param;
    ASSERT_TEXT(glyph, "ptr");
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        MemFree(glyph);
        *hdr.param = nullptr;
        return 0;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Rebuilds just the invalid layers, where bit n belongs to layer n: 0x1 is the plate, 0x4
        // the image on GLYPH_CONTENT_LAYER.
        if (build.invalid & 0x1) {
            // The plate is a square in the upper left corner, at most 64 wide; in a frame of 80 by
            // 80 it covers x 0 to 64 and y 16 to 80.
            float side = std::min(build.width, GLYPH_PLATE_MAX);
            MathRect plate = {0, build.height - side, side, build.height};
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(GLYPH_PLATE_ART, path);
            FrameAddArt(hdr.frameId, &plate, path, ART_DIMS, {0, 0}, ART_DIMS, ART_TEX_OP, 0, 0, nullptr);
        }
        unsigned key = FrameGamepadGetModifierKey(glyph->modifier);
        HFrameImageList list = nullptr;
        unsigned index = 0, boundKey = 0;
        FrameGamepadBindingDesc binding = {};
        // Without a modifier key or a glyph for it, the plate stays without an image.
        if ((build.invalid & 0x4) && key && UiInputGetActionGlyph(key, &list, &index, &boundKey, &binding)) {
            // A square of 28 that sticks out 2 units beyond the upper left corner: at a height of
            // 40 it covers x -2 to 26 and y 14 to 42.
            MathRect rect = {-GLYPH_INSET, build.height + GLYPH_INSET - GLYPH_SIZE, GLYPH_SIZE - GLYPH_INSET,
                             build.height + GLYPH_INSET};
            FrameAddImage(hdr.frameId, &rect, list, index, GLYPH_CONTENT_LAYER, nullptr);
        }
        break;
    }
    }
    return FrameDefProc(header, data, result);
}
