// The tabard emblem picker: every emblem a guild may wear in two rows of cells that scroll sideways; the selected
// emblem's cell is marked and scrolled to the left edge.
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Guild/Cli/GuildCli.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Vendor/VnGuildTabard.h"

namespace {

constexpr uint32_t LAYOUT_ART = 61201;
// Indices into s_layoutImageList. They have to keep to the order of the pictures in the art, which
// CellProc loads as a list of three.
constexpr unsigned LAYOUT_FRAME = 0, LAYOUT_MARK = 1, LAYOUT_BACKGROUND = 2;
constexpr float CELL_SIDE = 64;
constexpr uint32_t EMBLEM_LOAD_FLAGS = 80, MATERIAL_FLAGS = 0x20003E0, TEX_OP = 7, TEX_FLAGS = 18;
constexpr unsigned SCROLL_TIMER = 1;
constexpr float SCROLL_RETRY = 0.1f;               // seconds, until the view has a horizontal range
constexpr unsigned CELL_MSG_SELECT = FRAME_MSG_EX; // data: selected or not
constexpr unsigned CELL_NOTIFY_PRESSED = 7;

// Shared by all cells. CellProc creates it on class init and closes it on class term; the cells
// only draw from it.
HFrameImageList s_layoutImageList;
unsigned CellProc(const FrameMsgHdr* hdr, void* data, void* result);

unsigned EmblemCount() {
    return ConstGuildGetValidEmblemCount();
}

// One emblem in the strip. A press does not mark the cell by itself: it is told upwards, the
// picker decides, and the mark comes back as CELL_MSG_SELECT. The cell owns its material, which
// stays null when the emblem has no file.
class CVnGuildTabardEmblemCell : public CUiCtlFrame {
public:
    ~CVnGuildTabardEmblemCell() { HandleCloseSafe(m_material); }

    void OnFrameCreate(void* data) override {
        // The create data points to a word that holds the emblem number itself, not a pointer to a
        // record.
        m_emblem = (unsigned)*(const uintptr_t*)data;
        uint32_t file = ConstCapeGetEmblemFile(m_emblem);
        // A cell without a file keeps its place in the row: it still draws its background and
        // frame and can still be pressed and selected.
        if (!file) {
            LogMsgA(LOG_TYPE_ERROR, "VnGuildTabardEmblemCellProc: emblem %u has no file", m_emblem);
            return;
        }
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(file, path);
        HGrTexture texture = GrTextureLoad(path, EMBLEM_LOAD_FLAGS);
        GrTextureRemoveLevel(texture, true);
        float tint[5];
        // The colour pair is fixed, so the emblems are tinted alike here whatever colours the
        // guild's cape has.
        ConstColorGetGuildColor({15, 15}, tint);
        GrTextureAdjustColor(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
        m_material = GrMaterialCreate(1, &texture, &TEX_OP, &TEX_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, 0);
        // The cell keeps only the material, so its own texture handle is closed as soon as the
        // material is made.
        HandleClose(texture);
    }
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1)) return;
        const MathRect rect = {0, 0, CELL_SIDE, CELL_SIDE};
        // Background, emblem, mark and frame go in at the same layer, so only the order of these
        // calls sets them apart.
        FrameAddImage(m_frameId, &rect, s_layoutImageList, LAYOUT_BACKGROUND, 0, nullptr);
        if (m_material) FrameAddMaterial(m_frameId, &rect, m_material, {1, 1}, {0, 0}, 0, nullptr);
        if (m_selected) FrameAddImage(m_frameId, &rect, s_layoutImageList, LAYOUT_MARK, 0, nullptr);
        FrameAddImage(m_frameId, &rect, s_layoutImageList, LAYOUT_FRAME, 0, nullptr);
    }
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button == FRAME_BUTTON_LEFT && mouse.value)
            FrameNotify(m_frameId, CELL_NOTIFY_PRESSED, nullptr, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = CELL_SIDE;
    }

    void Select(bool selected) {
        // An unchanged state costs no redraw. A changed one must invalidate the frame, because the
        // mark is added only while the layers are built.
        if (selected == m_selected) return;
        m_selected = selected;
        FrameInvalidate(m_frameId);
    }

private:
    unsigned m_emblem = 0;
    HGrMaterial m_material = nullptr;
    bool m_selected = false;
};

// Two rows: the first half of the cells along the top, the rest below them.
void ArrangeRows(const TArray<FrameId>& items, const void*) {
    // The fraction is dropped, so an odd cell goes to the lower row: with 5 cells half is 2, cells
    // 0 and 1 lie at y 0 and cells 2 to 4 at y 64. With a single cell half is 0 and rowHeight is
    // still 0, so it stays at the top.
    unsigned half = (unsigned)(items.Count() * 0.5f);
    float x = 0, y = 0, rowHeight = 0;
    for (unsigned i = 0; i < items.Count(); ++i) {
        if (i == half) {
            x = 0;
            y += rowHeight;
        }
        Vec2 size = FrameGetPreferredSize(items[i]);
        // The first cell's height places the whole lower row. That holds because every cell
        // measures CELL_SIDE; cells of mixed height would need the tallest one, as MeasureRows
        // takes it.
        if (i == 0) rowHeight = size.y;
        FrameSetRect(items[i], {x, y}, size);
        x += size.x;
    }
}
// Has to split the cells exactly as ArrangeRows does, or the list's size would not fit its rows.
// For 5 cells of 64 the rows are 128 and 192 wide, which gives 192 by 128.
void MeasureRows(const TArray<FrameId>& items, const FrameMsgMeasure& measure) {
    unsigned half = (unsigned)(items.Count() * 0.5f);
    Vec2 rows[2] = {};
    for (unsigned i = 0; i < items.Count(); ++i) {
        Vec2 size = FrameGetPreferredSize(items[i]);
        Vec2& row = rows[i < half ? 0 : 1];
        row.x += size.x;
        if (size.y > row.y) row.y = size.y;
    }
    measure.size[0] = rows[0].x > rows[1].x ? rows[0].x : rows[1].x;
    measure.size[1] = rows[0].y + rows[1].y;
}

// Holds the chosen emblem in m_selected; the flags in the cells only mirror it and change through
// Select. The frames nest as picker, view, list and cells, and a cell's code in the list is its
// emblem number, so codes and emblems convert without a table.
class CVnGuildTabardEmblem : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The create data points to a pointer to the cape, and that pointer may be null; emblem 0
        // is then selected.
        const GuildCape* cape = *(const GuildCape* const*)data;
        const CtlViewFrame content = {0, CtlFrameListProc, 0};
        FrameId view =
            FrameCreate(m_frameId, 0xA000, VN_TABARD_EMBLEM_CHILD_VIEW, UiCtlViewProc, (uintptr_t)&content, u"Emblems");
        FrameId list = CtlViewGetContent(view);
        CtlFrameListSetSpacing(list, ArrangeRows);
        CtlFrameListSetItemFilter(list, MeasureRows);
        for (unsigned emblem = 0; emblem < EmblemCount(); ++emblem)
            CtlFrameListAddItem(list, 0, emblem, CellProc, emblem);
        // The selection is marked from the start, emblem 0 too.
        Select(cape ? Clamp(cape->emblem) : 0);
        // Select above only marks the cell. Bringing it to the left edge is left to the timer.
        FrameSetTimer(m_frameId, SCROLL_TIMER, SCROLL_RETRY);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(View(), {0, 0}, {layout.width, layout.height});
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSizeWithin(View(), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }
    // The view learns its range only from a layout: until then there is nothing to scroll.
    void OnFrameTimer(void* data) override {
        if (((const FrameMsgTimer*)data)->code != SCROLL_TIMER) return;
        CtlViewScrollData horz = {};
        FrameSendMsg(View(), CTL_VIEW_MSG_GET_HORZ, nullptr, &horz);
        // Each tick either arms the next one or does the scroll, so the polling lasts as long as
        // the range is 0 and is not armed again after the scroll.
        if (!horz.max)
            FrameSetTimer(m_frameId, SCROLL_TIMER, SCROLL_RETRY);
        else
            ScrollToSelection();
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != VN_TABARD_EMBLEM_CHILD_VIEW || notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) return;
        // The list wraps the cell's notification in its own: the outer childCode names the view,
        // and the inner one names the cell and so the emblem.
        const FrameMsgNotify& cell = *(const FrameMsgNotify*)notify.data;
        if (cell.notifyId != CELL_NOTIFY_PRESSED) return;
        // No scroll here, unlike Randomize and Take: the pressed cell is already in sight and
        // stays under the mouse.
        Select(cell.childCode);
        FrameNotify(m_frameId, VN_TABARD_PICKER_NOTIFY_CHANGED, nullptr, nullptr);
    }

    void Randomize() {
        // Drawing the current emblem moves on to the next, so the choice changes whenever there
        // are two or more: with 10 emblems and 9 selected, a draw of 9 gives (9 + 1) % 10 = 0.
        // With one emblem the step leads back to it and only the scroll is done. The count must
        // not be 0, as it is the divisor.
        unsigned count = EmblemCount(), emblem = RandUnsigned() % count;
        if (emblem == m_selected) emblem = (emblem + 1) % count;
        if (emblem != m_selected) Select(emblem);
        ScrollToSelection();
    }
    // Sets the emblem alone and leaves the cape's other fields as they are, so several pickers can
    // fill one cape in turn.
    void Write(GuildCape* cape) const { cape->emblem = m_selected; }
    void Take(const GuildCape& cape) {
        Select(Clamp(cape.emblem));
        ScrollToSelection();
    }

private:
    // The server's emblem is kept to those a guild may wear.
    static unsigned Clamp(uint32_t emblem) { return emblem < EmblemCount() ? emblem : EmblemCount() - 1; }
    FrameId View() const { return FrameGetChild(m_frameId, VN_TABARD_EMBLEM_CHILD_VIEW); }
    FrameId List() const { return CtlViewGetContent(View()); }
    // The old cell is cleared before the new one is marked. Selecting the same emblem again
    // therefore leaves it marked; the other way round it would lose its mark. The cells must
    // already be in the list.
    void Select(unsigned emblem) {
        FrameSendMsg(CtlFrameListGetItemFrameId(List(), m_selected), CELL_MSG_SELECT, nullptr, nullptr);
        m_selected = emblem;
        FrameSendMsg(CtlFrameListGetItemFrameId(List(), m_selected), CELL_MSG_SELECT, (void*)1, nullptr);
    }
    void ScrollToSelection() {
        MathRect rect = {};
        CtlFrameListGetItemRect(List(), m_selected, &rect);
        Vec2 corner = FrameMapPoint(0, {rect.x0, rect.y0}, View());
        CtlViewScrollData horz = {};
        FrameSendMsg(View(), CTL_VIEW_MSG_GET_HORZ, nullptr, &horz);
        // The corner is measured in the view as it is scrolled now, so the current position is
        // added to get the distance from the start of the strip. Scrolled by 128, a cell seen at
        // 64 gives 192, and one at -128 gives 0. A negative sum becomes 0 before the cast to
        // unsigned.
        int position = (int)corner.x + horz.position;
        CtlViewSetHorzScrollPos(View(), position > 0 ? (unsigned)position : 0);
    }

    unsigned m_selected = 0;
};

CVnGuildTabardEmblem* Picker(const FrameMsgHdr& hdr) {
    return static_cast<CVnGuildTabardEmblem*>(UiCtlInstanceGet(hdr));
}

// Class init and term go on to the instance proc after the shared art is loaded or closed.
// CELL_MSG_SELECT is answered here, and any non-null data means selected.
unsigned CellProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT: {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(LAYOUT_ART, path);
        s_layoutImageList =
            FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, TEX_OP, TEX_FLAGS, {64, 64}, {256, 64}, path, 3);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_layoutImageList);
        s_layoutImageList = nullptr;
        break;
    case CELL_MSG_SELECT:
        static_cast<CVnGuildTabardEmblemCell*>(UiCtlInstanceGet(hdr))->Select(data != nullptr);
        return 0;
    }
    return UiCtlInstanceProc<CVnGuildTabardEmblemCell>(header, data, result);
}

} // namespace

// Answers the same three messages as the pattern picker, so the owner can drive both alike. The
// cape to fill comes in through result and the cape to read through data; neither may be null.
unsigned VnGuildTabardEmblemProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case VN_TABARD_PICKER_MSG_RANDOMIZE: Picker(hdr)->Randomize(); return 0;
    case VN_TABARD_PICKER_MSG_WRITE:
        ASSERT_TEXT(result, "cape");
        Picker(hdr)->Write((GuildCape*)result);
        return 0;
    case VN_TABARD_PICKER_MSG_TAKE:
        ASSERT_TEXT(data, "cape");
        Picker(hdr)->Take(*(const GuildCape*)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnGuildTabardEmblem>(header, data, result);
}
