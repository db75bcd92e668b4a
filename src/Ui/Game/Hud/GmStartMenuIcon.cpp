/*
 * Each icon is a small button that draws its picture from a shared image list, detects when it is
 * dragged, and reports to its parent rather than moving or removing itself. The free functions at
 * the end do the actual placing: they create the button and translate between points of the parent
 * and the window preference that stores the place. The picture that follows the pointer during a
 * drag is one more instance of the same class, created without a tip.
 */
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Hud/GmStartMenu.h"
#include "Ui/Game/Hud/GmStartMenuLocal.h"

using namespace IGmStartMenu;

namespace {

// Maps an item to its group of four images in the art. The largest entry, 17, gives images 68 to
// 71, the last of the 72 that are loaded. Items 13 and 14 share a group.
constexpr unsigned ICON_CELLS[START_MENU_ITEMS] = {2, 0, 3, 9, 8, 7, 17, 1, 6, 12, 14, 15, 11, 13, 13, 5, 10};
constexpr uint32_t ART_ICONS = 143781;
constexpr float ICON_SIZE = 24, ICON_GRAB = 12;
// Squared, so the test needs no root: the pointer must travel 8 units from the press before a drag
// starts.
constexpr float DRAG_DISTANCE_SQ = 64;
constexpr unsigned ICON_LAYER = 5;
constexpr uint32_t STYLE_NO_TIP = 0x1000000, STYLE_HOVER_CURSOR = 0x2000000;
constexpr uint32_t CURSOR_HOVER = 134684, CURSOR_NORMAL = 8957, CURSOR_ACCEPTED = 9075, CURSOR_REFUSED = 89820;
constexpr uint32_t PREF_VISIBLE = PREF_WINDOW_FLAG_VISIBLE, PREF_ANCHORS = 0x3C;
const PrefWindow NO_ICON = {PREF_VISIBLE | 0x2, 0, 0, 0, 0};

// Shared by all instances, the drag picture included: the first to be created loads the list and
// the last to be destroyed closes it.
HFrameImageList s_icons;
unsigned s_instanceCount;

void SetCursorArt(FrameId frame, uint32_t art, int hotX, int hotY) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    FrameSetCursorArt(frame, path, hotX, hotY);
}

struct Icon : CtlInstance {
    Vec2 m_press = {0, 0};
    bool m_dragging = false;
    bool m_highlighted = false;
    unsigned m_firstImage = 0;
    unsigned m_item = START_MENU_ITEMS;
    unsigned m_style = 0;

    void OnCreate(uintptr_t param) {
        ASSERT_TEXT(param < START_MENU_ITEMS, "item < START_MENU_ITEMS");
        m_item = (unsigned)param;
        FrameSetMouseFlags(m_frameId, FRAME_MOUSE_DROP, 0);
        if (!s_instanceCount++) {
            ASSERT(!s_icons);
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(ART_ICONS, path);
            s_icons = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {24, 24}, {256, 256}, path, 4 * 18);
        }
        // Item 3 uses group 9, so its four state images start at 36.
        m_firstImage = 4 * ICON_CELLS[m_item];
        FrameInvalidate(m_frameId);
        FrameRegisterMsg(m_frameId, UI_MSG_PREF_FLAG_CHANGED);
    }
    // Runs after OnCreate because the tip needs m_item. The drag picture carries STYLE_NO_TIP and
    // gets no tip text.
    void SetStyle(unsigned style) {
        m_style = style;
        if (style & STYLE_NO_TIP) return;
        const CodedString* name = GmStartMenuItemGetName(m_item);
        UiTipSetText(m_frameId, 0, name);
    }
    void OnDestroy() {
        ASSERT(s_icons);
        if (--s_instanceCount) return;
        HandleClose(s_icons);
        // Cleared so that the next first icon passes the assert in OnCreate and loads the list
        // again.
        s_icons = nullptr;
    }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1u << ICON_LAYER)) return;
        bool lit = FrameIsMouseOver(m_frameId) || FrameHasFocus(m_frameId) || m_highlighted;
        // Offset within the group: 1 for lit, 2 for pushed, 3 for both. Item 0 starts at image 8,
        // so it shows 11 when hovered and pushed.
        unsigned state = (lit ? 1 : 0) + (CtlBtnGetPushed(m_frameId) ? 2 : 0);
        // The image is drawn larger than the frame: a width of 21 is stretched to 24, and it
        // begins 3 units below the frame's origin.
        const MathRect rect = {0, -3, build.width * 24 / 21, build.height};
        FrameAddImage(m_frameId, &rect, s_icons, m_firstImage + state, ICON_LAYER, nullptr);
    }
    void OnMouseDown(void* data, void*) {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        m_press = {mouse.x, mouse.y};
        m_dragging = false;
    }
    void OnMouseOver(void* data, void*) {
        bool over = data != nullptr;
        if (m_style & STYLE_HOVER_CURSOR) {
            if (over)
                SetCursorArt(m_frameId, CURSOR_HOVER, 7, 14);
            else
                SetCursorArt(m_frameId, CURSOR_NORMAL, 0, 0);
        }
        FrameInvalidate(m_frameId);
        FrameNotify(m_frameId, GM_START_MENU_ICON_NOTIFY_OVER, (void*)(uintptr_t)over, nullptr);
    }
    void OnMouseMove(void* data, void*) {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        // m_dragging lets one press begin only one drag. A move of (5, 6) gives 61 and is still a
        // click; (6, 6) gives 72 and starts it.
        if (!(mouse.buttonState & 1) || m_dragging) return;
        float dx = mouse.x - m_press.x, dy = mouse.y - m_press.y;
        if (dx * dx + dy * dy < DRAG_DISTANCE_SQ) return;
        m_dragging = true;
        GmStartMenuDragBegin(m_frameId, m_item, GM_START_MENU_DRAG_ICON);
    }
    void OnDragMove(void* data, void*) { GmStartMenuDragFeedback(m_frameId, ((const FrameDragMsg*)data)->accept); }
    void OnDragEnd(void* data, void*) {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        FrameDragEnd();
        FrameClearCursor(m_frameId);
        // State is reset before the notifications below, because the parent may answer by
        // destroying this icon; nothing may touch the instance after them.
        m_dragging = false;
        if (drag.accept == GM_START_MENU_DRAG_ICON) {
            FrameId parent = FrameGetParent(m_frameId);
            // The icon is held at its middle, so half its size is taken off to get its corner: a
            // drop at (100, 50) becomes (88, 38), then is mapped to the parent. The point is a
            // local, valid only during the notification.
            Vec2 point = FrameMapPoint(m_frameId, {drag.x - ICON_GRAB, drag.y - ICON_GRAB}, parent);
            FrameNotify(m_frameId, GM_START_MENU_ICON_NOTIFY_PLACE, &point, nullptr);
        } else if (drag.accept == GM_START_MENU_DRAG_ENTRY) {
            FrameNotify(m_frameId, GM_START_MENU_ICON_NOTIFY_REMOVE, nullptr, nullptr);
        }
    }
    void OnDragQuery(void* data, void*) {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        // An icon lying under the pointer accepts dragged icons, so dropping one on top of another
        // still counts as a placement. Entries dragged from the list are not accepted here.
        if (drag.dragWord == GM_START_MENU_DRAG_ICON && drag.acceptPtr) *drag.acceptPtr = GM_START_MENU_DRAG_ICON;
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = ICON_SIZE;
    }
    void OnUiMsg(unsigned msgId, const void* data) {
        const PrefChangedMsg& changed = *(const PrefChangedMsg*)data;
        // Switching the dragging preference off makes every icon ask for its own removal. The
        // message id is tested first, since data has this layout only for that message.
        if (msgId == UI_MSG_PREF_FLAG_CHANGED && changed.pref == PREF_FLAG_START_MENU_DRAGGING && !changed.value)
            FrameNotify(m_frameId, GM_START_MENU_ICON_NOTIFY_REMOVE, nullptr, nullptr);
    }
};

void ApplyPlacement(FrameId icon, unsigned item) {
    PrefWindow window;
    PrefGetWindow(GmStartMenuItemGetWindowPref(item), &window);
    PrefFramePlacement stored;
    PrefWindowToFrame(&window, &stored);
    const FramePlacement placement = {stored.flags, stored.numbers[0], stored.numbers[1], stored.numbers[2],
                                      stored.numbers[3]};
    FrameSetPlacement(icon, &placement);
}

// Nearer the low edge anchors low, nearer the high edge high, nearer the centre line not at all.
unsigned AxisAnchor(float position, float size, float parent, unsigned low, unsigned high) {
    // With size 24 in a parent of 800, position 10 lies 10 from the low edge and 378 from the
    // centre, so it anchors low; 700 lies 76 from the high edge and anchors high; 388 is exactly
    // centred and gets no anchor. A tie between edge and centre goes to the edge.
    float toLow = std::fabs(position), toHigh = std::fabs(position + size - parent);
    float toCentre = std::fabs(position + size / 2 - parent / 2);
    if (std::fmin(toLow, toHigh) > toCentre) return 0;
    return toLow <= toHigh ? low : high;
}

} // namespace

void IGmStartMenu::GmStartMenuDragBegin(FrameId source, unsigned item, unsigned kind) {
    FrameDragBegin(STYLE_NO_TIP, GmStartMenuIconProc, item, {ICON_SIZE, ICON_SIZE}, {ICON_GRAB, ICON_GRAB});
    FrameDragSourceBegin(source, 0, 0, kind, &item, sizeof item);
}

void IGmStartMenu::GmStartMenuDragFeedback(FrameId source, unsigned accept) {
    if (accept) return SetCursorArt(source, CURSOR_ACCEPTED, 0, 0);
    SetCursorArt(source, CURSOR_NORMAL, 0, 0);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(CURSOR_REFUSED, path);
    FrameSetCursorFile(source, path);
}

// A code holds at most one icon, so an existing child is destroyed before the new one is made.
FrameId GmStartMenuCreateIcon(unsigned item, FrameId parent, unsigned code) {
    if (FrameId old = FrameGetChild(parent, code)) FrameDestroy(old);
    FrameId icon = FrameCreate(parent, 0, code, GmStartMenuIconProc, item, nullptr);
    ApplyPlacement(icon, item);
    return icon;
}

void GmStartMenuPlaceIcon(unsigned item, FrameId parent, unsigned code, Vec2 point) {
    FrameId icon = GmStartMenuCreateIcon(item, parent, code);
    Vec2 screen;
    FrameGetRect(parent, nullptr, nullptr, &screen, nullptr);
    // In a parent of 800 by 600, the point (700, 20) anchors right and bottom.
    unsigned anchors = AxisAnchor(point.x, ICON_SIZE, screen.x, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT) |
                       AxisAnchor(point.y, ICON_SIZE, screen.y, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP);
    FrameSetRectAnchored(icon, point, {ICON_SIZE, ICON_SIZE}, anchors);
    FramePlacement placement;
    // The placement is read back after anchoring, so the stored numbers are those relative to the
    // chosen anchors rather than the raw point.
    FrameGetPlacement(icon, &placement);
    const PrefFramePlacement stored = {placement.flags, {placement.x1, placement.y1, placement.x2, placement.y2}};
    const unsigned pref = GmStartMenuItemGetWindowPref(item);
    PrefWindow window;
    PrefWindowFromFrame(pref, &stored, &window);
    // Only the anchor bits survive from the conversion; the visible bit is what marks the icon as
    // present.
    window.flags = PREF_VISIBLE | (window.flags & PREF_ANCHORS);
    PrefSetWindow(pref, &window);
}

void GmStartMenuRemoveIcon(unsigned item, FrameId parent, unsigned code) {
    if (FrameId icon = FrameGetChild(parent, code)) FrameDestroy(icon);
    // Written even when no icon exists, so the stored place is forgotten in either case.
    PrefSetWindow(GmStartMenuItemGetWindowPref(item), &NO_ICON);
}

unsigned GmStartMenuIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlBtnProc;
        *create.baseCreateParam = 0; // no label
        return FrameDefProc(hdr, data, result);
    }
    case GM_START_MENU_ICON_MSG_HIGHLIGHT: {
        Icon& icon = *static_cast<Icon*>(CtlInstanceGet(*hdr));
        icon.m_highlighted = data != nullptr;
        FrameInvalidate(icon.m_frameId);
        return 0;
    }
    case FRAME_MSG_CREATE: {
        unsigned answer = CtlInstanceProc<Icon>(hdr, data, result);
        // OnCreate receives only the item, so the style is handed over once the instance exists.
        static_cast<Icon*>(CtlInstanceGet(*hdr))->SetStyle(hdr->style);
        return answer;
    }
    }
    if (hdr->msgId >= 0x10000000) {
        static_cast<Icon*>(CtlInstanceGet(*hdr))->OnUiMsg(hdr->msgId, data);
        return 0;
    }
    return CtlInstanceProc<Icon>(hdr, data, result);
}
