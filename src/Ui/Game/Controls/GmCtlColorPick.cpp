/*
 * A control that shows a grid of colour cells and lets one be picked. The picker tints one shared
 * shape into a swatch for each colour and sends its cells the art through CELL_MSG_SET_ART. A cell
 * is a button that draws its own swatch and frame and grows smoothly while highlighted. Clicks
 * come back to the picker as child notifications and go on to its owner. The shared art is loaded
 * when the picker's class starts and closed when it ends, and the cells rely on it in between.
 */
#include "Ui/Game/Controls/GmCtlColorPick.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstColor.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Math/Math.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

constexpr uint32_t TEXTURE_OP = 7, TEXTURE_OP_FLAGS = 402;
constexpr ImgDims CELL_DIMS = {32, 32};
constexpr unsigned CELL_ART = 175123;
constexpr unsigned CELL_ART_IMAGES = 4;
enum : unsigned { ART_FRAME = 0, ART_HIGHLIGHT = 2, ART_SHAPE = 3 };
constexpr uint32_t ITEM_COLOR_MIX = 0x20000000;
constexpr unsigned CELL_CLASS_FLAGS = 0xE0000;
constexpr unsigned CELL_MSG_SET_ART = FRAME_MSG_EX + 11;
constexpr float SCALE_NORMAL = 0.85f, SCALE_HIGHLIGHT = 1.0f, SMOOTHING_SECONDS = 0.075f;
// Below a tenth of a pixel on a 64-pixel cell the scale has arrived.
constexpr float SETTLED = 1.0f / 640;

HFrameImageList s_cellArt; // shared by every picker's cells

// Borrowed by the cells, which close nothing in it. swatches points at the picker's own member, so
// it holds only while that picker exists.
struct CellArt {
    HFrameImageList art;
    const HFrameImageList* swatches;
    uint32_t hideSwatch;
};

struct ColorPick : CtlInstance {
    // The index of the chosen colour, which is also its cell's child code; -1 for none.
    int m_selected = -1;
    unsigned m_colorCount = 0;
    HFrameImageList m_swatches = nullptr;
    uint32_t m_hideFirst = 0, m_plainIds = 0;
    unsigned m_rows = 1;

    void OnCreate(uintptr_t param) {
        const GmCtlColorPickCreate& create = *(const GmCtlColorPickCreate*)param;
        // The grid calculation divides by the number of rows.
        ASSERT(create.rows);
        m_colorCount = create.m_colorCount;
        m_hideFirst = create.hideFirst;
        m_plainIds = create.plainIds;
        m_rows = create.rows;
        // The swatch list has to exist before the cells, which each take an index from it, and the
        // cells before SetColors, which sends them their art.
        m_swatches = FrameImageListCreate(GR_FORMAT_DXT3, TEXTURE_OP, TEXTURE_OP_FLAGS, CELL_DIMS);
        for (unsigned i = 0; i < m_colorCount; ++i)
            FrameCreate(m_frameId, 0, i, GmCtlColorCellProc, FrameImageListAllocIndex(m_swatches), nullptr);
        SetColors(create.colors, create.initialSelection);
    }
    void OnDestroy() { HandleClose(m_swatches); }

    void Tint(uint32_t id, float tint[5]) const {
        if (m_plainIds)
            ConstColorGetGuildColorPacked(id, tint); // the palette's ids
        else
            ConstItemColorGetTint(id, ITEM_COLOR_MIX, 0, tint);
    }

    // Replaces the swatches and the selection; colors must hold m_colorCount entries. The old cell
    // is unchecked first, while m_selected still names it. A selection of -1 checks no cell.
    void SetColors(const uint32_t* colors, int selection) {
        Vec2 size, position;
        HGrTexture shape = FrameImageListNewImage(s_cellArt, ART_SHAPE, &size, &position);
        if (m_selected >= 0) CtlSendValue85(FrameGetChild(m_frameId, (unsigned)m_selected), 0);
        for (unsigned i = 0; i < m_colorCount; ++i) {
            HGrTexture swatch = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, CELL_DIMS, 0, 0);
            // The tint changes a texture in place, so each colour works on a fresh copy and the
            // shape stays plain for the next one.
            GrTextureBlt(swatch, {0, 0}, shape, {0, 0, CELL_DIMS.x, CELL_DIMS.y}, 0, 0);
            float tint[5];
            Tint(colors[i], tint);
            GrTextureAdjustColor(swatch, tint[0], tint[1], tint[2], tint[3], tint[4]);
            FrameImageListSetImage(m_swatches, i, swatch, {0, 0}, 0, 0);
            HandleClose(swatch);
            FrameId cell = FrameGetChild(m_frameId, i);
            // The hide flag reaches the first cell only; the others always show their swatch.
            CellArt art = {s_cellArt, &m_swatches, i == 0 ? m_hideFirst : 0};
            FrameSendMsg(cell, CELL_MSG_SET_ART, &art, nullptr);
            if ((int)i == selection) CtlSendValue85(cell, 1);
        }
        HandleClose(shape);
        m_selected = selection;
    }

    void Select(unsigned index) {
        ASSERT_TEXT(index < m_colorCount, "colorIndex < m_colorCount");
        // Goes through the button's click instead of just setting its check mark.
        CtlBtnClick(FrameGetChild(m_frameId, index));
        m_selected = (int)index;
    }

    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The child code is the colour's index and is passed on as the notification's data.
        // m_selected is not changed here; Select and SetColors write it.
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK)
            FrameNotify(m_frameId, GM_CTL_COLOR_PICK_NOTIFY_SELECT, (void*)(uintptr_t)notify.childCode, nullptr);
    }

    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        GmCtlColorPickGrid grid = GmCtlColorPickGetGrid(m_colorCount, m_rows, layout.width, layout.height);
        for (unsigned i = 0; i < m_colorCount; ++i) {
            float x = grid.side * (float)(i % grid.columns);
            // y grows upwards, so the first row is placed at the top. With 10 colours in 2 rows on
            // 160 by 64 there are 5 columns of side 32, and cell 7 lands at (64, 0).
            float y = layout.height - grid.side * (float)(i / grid.columns + 1);
            FrameSetRect(FrameGetChild(m_frameId, i), {x, y}, {grid.side, grid.side});
        }
    }
};

struct ColorCell : CtlInstance {
    unsigned m_imageIndex = 0;
    CellArt m_art = {};
    // Starts with value and target equal, so a new cell needs no updates.
    SmoothDampState m_scale = {SMOOTHING_SECONDS, SCALE_NORMAL, SCALE_NORMAL, 0};

    FrameId Ring() const { return FrameGetChild(m_frameId, 0); }

    void OnCreate(uintptr_t param) {
        m_imageIndex = (unsigned)param;
        FrameId ring = FrameCreate(m_frameId, 0, 0, UiCtlAnimSelectionProc, 0, nullptr);
        FrameShow(ring, 0);
        FrameSetLayer(ring, 2);
        FrameSetMouseFlags(ring, 0, 0xFFFFFFFF);
    }
    // The cell listens for updates only while its scale moves.
    void OnUpdate(void* data, void*) {
        MathSmoothDamp(&m_scale, ((const FrameMsgUpdate*)data)->smoothed);
        // Both tests are needed: a value that merely crosses its target at speed has not arrived.
        // It then snaps to the exact target and the updates stop, and the redraw below still shows
        // that last step.
        if (std::fabs(m_scale.value - m_scale.target) < SETTLED && std::fabs(m_scale.velocity) < SETTLED) {
            m_scale.value = m_scale.target;
            m_scale.velocity = 0;
            FrameUnregisterMsg(m_frameId, FRAME_MSG_UPDATE);
        }
        FrameInvalidate(m_frameId);
    }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // m_art is empty until the picker sends CELL_MSG_SET_ART, which invalidates the cell so
        // that it is built again.
        if (!(build.invalid & 1) || !m_art.art) return;
        bool chosen = CtlBtnGetChecked(m_frameId) > 0 || CtlBtnGetPushed(m_frameId);
        bool highlighted = chosen || FrameIsMouseOver(m_frameId) || FrameHasFocus(m_frameId);
        FrameShow(Ring(), chosen);
        float target = highlighted ? SCALE_HIGHLIGHT : SCALE_NORMAL;
        // Both values come from the same two constants, so comparing them exactly is sound, and
        // updates are requested only when the target changes.
        if (target != m_scale.target) {
            m_scale.target = target;
            FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
        }
        FrameSetLayer(m_frameId, highlighted ? 1 : 0);
        // The image shrinks about the cell's centre: a 64-pixel cell at 0.85 draws a square of
        // 54.4 with a margin of 4.8.
        float side = std::min(build.width, build.height) * m_scale.value;
        float x = (build.width - side) / 2, y = (build.height - side) / 2;
        MathRect rect = {x, y, x + side, y + side};
        FrameAddImage(m_frameId, &rect, m_art.art, highlighted ? ART_HIGHLIGHT : ART_FRAME, 1, nullptr);
        if (!m_art.hideSwatch) FrameAddImage(m_frameId, &rect, *m_art.swatches, m_imageIndex, 0, nullptr);
    }
};

} // namespace

GmCtlColorPickGrid GmCtlColorPickGetGrid(unsigned colorCount, unsigned rows, float width, float height) {
    // Rounds up, so 10 colours in 3 rows need 4 columns. The minimum of one avoids a division by
    // zero when there are no colours; rows must not be zero.
    unsigned columns = std::max(1u, (colorCount + rows - 1) / rows);
    return {columns, std::min(width / (float)columns, height / (float)rows)};
}

// The class messages break out of the switch and still reach CtlInstanceProc, while the picker's
// own messages are answered here and go no further.
unsigned GmCtlColorPickProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT: {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(CELL_ART, path);
        s_cellArt = FrameImageListCreateFromArt(GR_FORMAT_DXT3, TEXTURE_OP, TEXTURE_OP_FLAGS, CELL_DIMS, {128, 32},
                                                path, CELL_ART_IMAGES);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_cellArt);
        s_cellArt = nullptr;
        break;
    case GM_CTL_COLOR_PICK_MSG_GET_SELECTION:
        *(int*)result = static_cast<ColorPick*>(CtlInstanceGet(hdr))->m_selected;
        return 0;
    case GM_CTL_COLOR_PICK_MSG_SELECT:
        static_cast<ColorPick*>(CtlInstanceGet(hdr))->Select((unsigned)(uintptr_t)data);
        return 0;
    case GM_CTL_COLOR_PICK_MSG_SET_COLORS: {
        const GmCtlColorPickColors& colors = *(const GmCtlColorPickColors*)data;
        static_cast<ColorPick*>(CtlInstanceGet(hdr))->SetColors(colors.colors, colors.selection);
        return 0;
    }
    }
    return CtlInstanceProc<ColorPick>(header, data, result);
}

unsigned GmCtlColorCellProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        // The create parameter is the swatch's index, not the button's label.
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = GmCtlColorCellBaseProc;
        *create.baseCreateParam = 0;
        break;
    }
    case CELL_MSG_SET_ART:
        // Copied by value, because the sender's struct is a local of SetColors.
        static_cast<ColorCell*>(CtlInstanceGet(hdr))->m_art = *(const CellArt*)data;
        FrameInvalidate(hdr.frameId);
        return 0;
    }
    return CtlInstanceProc<ColorCell>(header, data, result);
}

unsigned GmCtlColorCellBaseProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = CtlBtnProc;
        *create.baseFlags |= CELL_CLASS_FLAGS;
        break;
    }
    // The button draws nothing of its own and has no padding.
    case FRAME_MSG_BUILD_CONTENT:
    // Answered here so that neither message reaches CtlBtnProc; the cell's images come from
    // OnBuildLayers.
    case FRAME_MSG_GET_PADDING: return 0;
    }
    return FrameDefProc(hdr, data, result);
}
