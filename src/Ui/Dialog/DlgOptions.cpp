/*
 * Runs the options window, a version line and a set of pages, and supplies small helpers for
 * labels, check boxes, drop lists, display metrics and terrain quality. On creation the window
 * adds its pages from one table, picks the page to open and puts back a stored placement. A later
 * page choice is remembered for the next opening and decides whether customize mode is broadcast
 * as on or off. The end of a move or resize stores the placement in one of two records, chosen by
 * the window's pregame style.
 */
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Dialog/Dlg.h"
#include "Ui/Dialog/DlgLocal.h"

namespace {

enum : unsigned {
    CHILD_VERSION = 0,
    CHILD_PAGES = 1,
};
// These numbers identify the pages to the page control and are what s_lastPage keeps, so selection
// depends on them as well as the table.
enum : unsigned {
    PAGE_GENERAL = 0,
    PAGE_GRAPHICS = 1,
    PAGE_SOUND = 2,
    PAGE_KEYS = 3,
    PAGE_CUSTOMIZE = 4,
    PAGE_GAMEPAD = 5,
};
constexpr unsigned PREF_WINDOW_OPTIONS_GAME = 72;
constexpr unsigned PREF_WINDOW_OPTIONS_PREGAME = 73;
constexpr uint32_t PREF_WINDOW_PLACED = 12; // a placement of the player's, anchored left and bottom
constexpr unsigned PLACEMENT_ANCHORS = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP;
constexpr TextStringId TEXT_VERSION = 1346;
constexpr unsigned VERSION_FONT_FLAGS = 16;
constexpr unsigned SCROLLED_PAGE_STYLE = 0x20000;
constexpr unsigned PAGES_STYLE = 0x20000;
constexpr unsigned LAYOUT_FLAGS = TOP | LEFT | STACK_V;

struct Page {
    unsigned index;
    TextStringId title;
    FrameProc proc;
    bool scrolled;
    // Before the game such a page is still added, but without its proc.
    bool inGameOnly;
};
const Page PAGES[] = {
    {PAGE_GENERAL, 38697, IDlg::DlgOptGeneralProc, true, false},
    {PAGE_GRAPHICS, 38700, IDlg::DlgOptGraphicsProc, true, false},
    {PAGE_SOUND, 38701, IDlg::DlgOptSoundProc, true, false},
    {PAGE_KEYS, 38699, IDlg::DlgKeyProc, false, true},
    {PAGE_CUSTOMIZE, 38698, DlgCustomizeProc, false, true},
    {PAGE_GAMEPAD, 79605, IDlg::DlgOptGamepadProc, true, false},
};

// Kept for the run only.
unsigned s_lastPage;

// Pregame and in-game windows have separate records, so moving one leaves the other's placement
// alone. Restoring and storing both choose the record here and so agree.
unsigned WindowPref(FrameId frameId) {
    return FrameTestStyles(frameId, UI_OPTIONS_STYLE_PREGAME) ? PREF_WINDOW_OPTIONS_PREGAME : PREF_WINDOW_OPTIONS_GAME;
}

// The flag travels in the pointer argument itself, as 1 or 0; a receiver must not dereference it.
void BroadcastCustomizeMode(bool on) {
    FrameBroadcastMsg(UI_MSG_CUSTOMIZE_MODE, (const void*)(uintptr_t)on, nullptr);
}

void AddPage(FrameId pages, const Page& page, bool pregame) {
    FrameProc proc = pregame && page.inGameOnly ? nullptr : page.proc;
    const CodedString* title = TextEncodeId(page.title);
    if (!proc) {
        CtlPageAddPage(pages, (uintptr_t)title, 0, (int)page.index, nullptr, 0);
        CtlSendValue85(pages, page.index);
    } else if (!page.scrolled) {
        CtlPageAddPage(pages, (uintptr_t)title, 0, (int)page.index, proc, 0);
    } else {
        // The view's content is a frame list, and the page becomes its one item. pregame is handed
        // on here, while unscrolled pages are added with 0 in that place.
        const CtlViewFrame content = {0, CtlFrameListProc, 0};
        FrameId view = CtlPageAddPage(pages, (uintptr_t)title, SCROLLED_PAGE_STYLE, (int)page.index, UiCtlViewProc,
                                      (uintptr_t)&content);
        CtlFrameListAddItem(CtlViewGetContent(view), 0, 0, proc, pregame);
    }
}

void OnCreate(FrameId frameId) {
    FrameGamepadSetFlags(frameId, FRAME_GAMEPAD_OVERLAY, 0);
    bool pregame = FrameTestStyles(frameId, UI_OPTIONS_STYLE_PREGAME);
    FrameId version =
        FrameCreate(frameId, 0, CHILD_VERSION, CtlTextProc,
                    (uintptr_t)TextEncode(TEXT_VERSION, 1u, BuildGetNumber(), 7u, ProductGetAbbrev(), 0u), nullptr);
    CtlSendValue89(version, VERSION_FONT_FLAGS);
    FrameId pages = FrameCreate(frameId, PAGES_STYLE, CHILD_PAGES, UiCtlPageProc, 0, nullptr);
    for (const Page& page : PAGES) {
        // Skipping a row does not shift the other pages, because their indexes come from the table
        // and not from a running count.
        if (page.index == PAGE_GAMEPAD && !ClientFeatureIsEnabled(CLIENT_FEATURE_GAMEPAD)) continue;
        AddPage(pages, page, pregame);
    }
    // This style overrides the remembered page. UiOptionsProc leaves s_lastPage untouched under
    // it, so the next ordinary opening returns to the earlier page.
    if (FrameTestStyles(frameId, UI_OPTIONS_STYLE_CUSTOMIZE)) {
        CtlSendValue91(pages, PAGE_CUSTOMIZE);
        BroadcastCustomizeMode(true);
    } else if (CtlPageIsPageEnabled(pages, (int)s_lastPage)) {
        // s_lastPage starts at 0, the general page. It is tested first because it may hold a page
        // chosen in game that the pregame window does not offer.
        CtlSendValue91(pages, s_lastPage);
        BroadcastCustomizeMode(s_lastPage == PAGE_CUSTOMIZE);
    }
    PrefWindow window;
    PrefGetWindow(WindowPref(frameId), &window);
    // The visible bit is masked out, so a stored placement is applied whether or not the record
    // marks the window as visible.
    if ((window.flags & ~PREF_WINDOW_FLAG_VISIBLE) == PREF_WINDOW_PLACED) {
        const FramePlacement placement = {PLACEMENT_ANCHORS, window.x, window.height, window.width, window.y};
        FrameSetPlacement(frameId, &placement);
    }
}

void OnLayout(FrameId frameId, const FrameMsgLayout& layout) {
    if (layout.width == 0 || layout.height == 0) return;
    // Inside the dialog's border and title bar.
    MathRect rect = {0, 0, layout.width, layout.height};
    // Goes before the pages because rect is passed on: the version line takes its strip, and the
    // fill size below is worked out from what remains.
    FrameSetMargins(FrameGetChild(frameId, CHILD_VERSION), LAYOUT_FLAGS, &rect, nullptr);
    // The pages take the window's width as well: a scrolled page measures as wide as it is offered, and unbounded
    // that is the frame system's limit.
    FrameMarginsParams fill = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                               rect.x1 - rect.x0, rect.y1 - rect.y0};
    FrameSetMargins(FrameGetChild(frameId, CHILD_PAGES), LAYOUT_FLAGS, &rect, &fill);
}

// Edges in the stored record count from the parent's client top.
void StorePlacement(FrameId frameId) {
    unsigned pref = WindowPref(frameId);
    Vec2 position, size, parent;
    FrameGetRect(frameId, &position, &size, &parent, nullptr);
    // All four numbers are edges, not sizes, despite the field names width and height. Vertical
    // positions are flipped to count from the top: with a parent 768 high, a position of 100 and a
    // height of 500, the edges are 668 and 168.
    PrefWindow window = {PREF_WINDOW_PLACED, position.x, parent.y - position.y, position.x + size.x,
                         parent.y - (position.y + size.y)};
    // The record is built afresh and replaces the stored one, so these two flags are carried over
    // from it or they would be lost.
    if (PrefIsWindowVisible(pref)) window.flags |= PREF_WINDOW_FLAG_VISIBLE;
    if (PrefIsWindowFlag6(pref)) window.flags |= PREF_WINDOW_FLAG_6;
    PrefSetWindow(pref, &window);
}

} // namespace

FrameId IDlg::DlgLabel(FrameId parent, unsigned style, unsigned code, const char16_t* name, const CodedString* text) {
    // The message takes the color by address; being static, it stays valid after this function
    // returns.
    static const uint32_t color = COLOR_LABEL;
    FrameId label = FrameCreate(parent, style, code, CtlTextProc, (uintptr_t)text, name);
    FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, (void*)&color, nullptr);
    return label;
}

FrameId IDlg::DlgCheckBox(FrameId parent, unsigned code, const char16_t* name, TextStringId text) {
    return FrameCreate(parent, CTL_BTN_STYLE_CHECKBOX, code, UiCtlBtnProc, (uintptr_t)TextEncodeId(text), name);
}

FrameId IDlg::DlgDropList(FrameId parent, unsigned code, const char16_t* name) {
    return FrameCreate(parent, 0, code, UiCtlDropListProc, 0, name);
}

void IDlg::DlgDropListSelect(FrameId list, unsigned index) {
    FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)index, nullptr);
}

// Returns the selected item's data, not its index, or CTL_DROPLIST_INDEX_NULL when nothing is
// selected. Callers need to test for that value before using the result.
unsigned IDlg::DlgDropListSelectedData(FrameId list) {
    unsigned index = CtlDropListGetSelection(list);
    return index == CTL_DROPLIST_INDEX_NULL ? index : CtlDropListGetItemData(list, index);
}

// Writes the metric for both modes, so windowed and fullscreen hold the same value.
void IDlg::DlgSetMetricBoth(unsigned metric, uint32_t value) {
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, metric, value);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, metric, value);
}

// The map keeps 0 to 4; the lists and the quality slider know 1 to 3. The stored value stays as it is, and is
// logged once however often the pages read it.
unsigned IDlg::DlgTerrainQuality() {
    static unsigned s_logged = ~0u;
    unsigned quality = MapGetPref(MAP_PREF_TEX_QUALITY);
    // 0 is shown as 1 and 4 as 3; 1 to 3 pass unchanged.
    unsigned shown = std::clamp(quality, 1u, 3u);
    if (shown != quality && quality != s_logged)
        LogMsgA(LOG_TYPE_ERROR, "DlgOptions: terrain quality %u shown as %u", quality, shown);
    // An in-range value clears the memory, so 4, 4, 2, 4 logs twice: at the first 4 and again
    // after the 2.
    s_logged = shown != quality ? quality : ~0u;
    return shown;
}

unsigned UiOptionsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: OnCreate(frameId); break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Other children and other page events go straight to the default handling.
        if (notify.childCode != CHILD_PAGES || notify.notifyId != CTL_PAGE_NOTIFY_SELECTED) break;
        FrameId pages = FrameGetChild(frameId, CHILD_PAGES);
        if (!FrameTestStyles(frameId, UI_OPTIONS_STYLE_CUSTOMIZE)) s_lastPage = (unsigned)CtlPageGetCurrent(pages);
        // Sent for every page selected, so leaving the customize page turns the mode off again.
        BroadcastCustomizeMode((uintptr_t)notify.data == PAGE_CUSTOMIZE);
        break;
    }
    case FRAME_MSG_LAYOUT: OnLayout(frameId, *(const FrameMsgLayout*)data); break;
    // Stored once at the end of a drag, not at each step of it.
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_SIZE_END: StorePlacement(frameId); break;
    }
    // The cases above break instead of returning, so the default handling still runs after them.
    return FrameDefProc(hdr, data, result);
}
