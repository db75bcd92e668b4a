/*
 * Lets the player show, hide and place the windows of the in-game view, with reset and undo. At
 * create, Build broadcasts a query for the windows, records the preference of each listed one, and
 * adds a check list to the dialog and a placement frame per window to the view itself. Check boxes
 * and buttons write straight to the preferences; UI_MSG_PREF_WINDOW_CHANGED then brings the boxes
 * and the enabled state of the buttons up to date, wherever the change came from.
 */
#include <cstring>
#include <initializer_list>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Dialog/Dlg.h"
#include "Ui/Dialog/DlgLocal.h"

namespace {

enum : unsigned {
    CHILD_RESET = 0,
    CHILD_UNDO = 1,
    CHILD_HINT_1 = 2,
    CHILD_HINT_2 = 3,
    CHILD_HEADING = 4,
    CHILD_VIEW = 5,
};
constexpr unsigned BUTTON_STYLE = 0x40100;
constexpr unsigned TEXT_STYLE = 0x100;
constexpr unsigned VIEW_STYLE = 0x20000;
constexpr unsigned CHECK_BOX_STYLE = 0x10300;
constexpr float RIGHT_COLUMN_WIDTH = 210;
constexpr float BUTTON_WIDTH = 140;

// One window that can be placed: its child code in the view, its preference id, and the preference
// as it stood when the dialog opened, which undo writes back.
struct Entry {
    uint32_t childCode;
    uint32_t pref;
    PrefWindow saved;
};
struct Customize {
    FrameId frameId;
    UiCustomizeQuery query;
    TArray<Entry> entries;
};

Customize* Get(const FrameMsgHdr& hdr) {
    return (Customize*)*hdr.param;
}

// Compares the whole record, so a change to the visible flag counts as well as a move, and undo
// covers the check boxes too.
bool SameWindow(const PrefWindow& a, const PrefWindow& b) {
    return !memcmp(&a, &b, sizeof a);
}

bool Listed(const Customize& c, unsigned pref) {
    for (unsigned i = 0; i < c.entries.Count(); ++i)
        if (c.entries[i].pref == pref) return true;
    return false;
}

// Reset is enabled while a listed window is off its default, undo while one differs from its saved
// copy. A window already moved before the dialog opened therefore enables reset but not undo.
void UpdateButtons(const Customize& c) {
    bool moved = false, changed = false;
    for (unsigned i = 0; i < c.entries.Count(); ++i) {
        const Entry& entry = c.entries[i];
        PrefWindow window;
        PrefGetWindow(entry.pref, &window);
        moved |= !PrefIsWindowDefault(entry.pref);
        changed |= !SameWindow(window, entry.saved);
    }
    FrameEnable(FrameGetChild(c.frameId, CHILD_RESET), moved);
    FrameEnable(FrameGetChild(c.frameId, CHILD_UNDO), changed);
}

// The check boxes of the windows the player may hide, each under the window's own child code.
unsigned CheckListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const UiCustomizeQuery* query = *(const UiCustomizeQuery* const*)data;
        if (!query) FATAL("data.createParam");
        for (uint32_t i = 0; i < query->count; ++i) {
            if (query->flags[i] & (UI_CUSTOMIZE_NO_CHECK_BOX | UI_CUSTOMIZE_NOT_LISTED)) continue;
            FrameId window = FrameGetChild(query->view, query->childCodes[i]);
            if (!window) continue;
            // The preference id serves as the box's child code. That lets the notification below
            // use childCode as a preference, and the change message find its box directly. Two
            // windows sharing a preference would collide, hence the fatal check.
            unsigned code = query->prefs[i];
            if (FrameGetChild(frameId, code)) FATAL("!FrameGetChild(frameId, childCode)");
            FrameId box = FrameCreate(frameId, CHECK_BOX_STYLE, code, UiCtlBtnProc, 0, nullptr);
            FrameSendMsg(box, CTL_BTN_MSG_SET_TEXT, (void*)FrameGetTitle(window), nullptr);
            CtlSendValue85(box, PrefIsWindowVisible(code));
        }
        FrameRegisterMsg(frameId, UI_MSG_PREF_WINDOW_CHANGED);
        break;
    }
    case FRAME_MSG_DESTROY: FrameUnregisterMsg(frameId, UI_MSG_PREF_WINDOW_CHANGED); break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
            PrefSetWindowVisible(notify.childCode, notify.notifyId == CTL_BTN_NOTIFY_CHECKED);
        break;
    }
    case UI_MSG_PREF_WINDOW_CHANGED: {
        const PrefWindowChangedMsg& changed = *(const PrefWindowChangedMsg*)data;
        // Preferences without a check box find no child here and are ignored.
        if (FrameId box = FrameGetChild(frameId, changed.pref))
            CtlSendValue85(box, changed.window->flags & PREF_WINDOW_FLAG_VISIBLE);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // y grows upwards, so the boxes are placed from the top down: in a height of 100, boxes of
        // 20 land at y 80, then 60.
        float y = layout.height;
        for (FrameId box = FrameGetRelative(frameId, FRAME_REL_CHILD_FIRST, 0); box;
             box = FrameGetRelative(frameId, FRAME_REL_CHILD_NEXT, box)) {
            float height = FrameGetPreferredSizeWithin(box, {layout.width, 0}).y;
            y -= height;
            FrameSetRect(box, {0, y}, {layout.width, height});
        }
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        for (FrameId box = FrameGetRelative(frameId, FRAME_REL_CHILD_FIRST, 0); box;
             box = FrameGetRelative(frameId, FRAME_REL_CHILD_NEXT, box)) {
            Vec2 size = FrameGetPreferredSizeWithin(box, {measure.width, 0});
            // The width is that of the widest box, the height the sum of them all, added to what
            // size already holds.
            if (size.x > measure.size[0]) measure.size[0] = size.x;
            measure.size[1] += size.y;
        }
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

void Build(Customize* c) {
    FrameId frameId = c->frameId;
    // Cleared first, so that if nothing answers the broadcast the count is 0 and the loops below
    // add no boxes, entries or placement frames.
    c->query = {};
    FrameBroadcastMsg(UI_MSG_CUSTOMIZE_QUERY, &c->query, nullptr);
    FrameCreate(frameId, BUTTON_STYLE, CHILD_RESET, UiCtlBtnProc, (uintptr_t)TextEncodeId(41930), nullptr);
    FrameId undo =
        FrameCreate(frameId, BUTTON_STYLE, CHILD_UNDO, UiCtlBtnProc, (uintptr_t)TextEncodeId(41982), nullptr);
    FrameEnable(undo, 0);
    FrameCreate(frameId, TEXT_STYLE, CHILD_HINT_1, CtlTextProc, (uintptr_t)TextEncodeId(758), nullptr);
    FrameCreate(frameId, TEXT_STYLE, CHILD_HINT_2, CtlTextProc, (uintptr_t)TextEncodeId(760), nullptr);
    FrameId heading =
        FrameCreate(frameId, TEXT_STYLE, CHILD_HEADING, CtlTextProc, (uintptr_t)TextEncodeId(38704), nullptr);
    FrameSetTextStyle(heading, IDlg::TEXT_STYLE_HEADER);
    // The check list is handed the address of the query inside c, which lives as long as the
    // dialog. content itself is a local and lasts only for this function.
    const CtlViewFrame content = {0, CheckListProc, (uintptr_t)&c->query};
    FrameId view = FrameCreate(frameId, VIEW_STYLE, CHILD_VIEW, UiCtlViewProc, (uintptr_t)&content, nullptr);
    FrameAddClass(view, UiCtlBorderProc, UI_CTL_BORDER_FRAME);

    const UiCustomizeQuery& q = c->query;
    for (uint32_t i = 0; i < q.count; ++i) {
        // Windows flagged UI_CUSTOMIZE_NO_CHECK_BOX still get an entry, so they can be placed,
        // reset and undone although the list does not show them.
        if (q.flags[i] & UI_CUSTOMIZE_NOT_LISTED) continue;
        Entry entry = {q.childCodes[i], q.prefs[i], {}};
        PrefGetWindow(entry.pref, &entry.saved);
        c->entries.Add(entry);
    }
    // The placement frames are children of the view, so they take codes it leaves free: from 50,
    // three entries get 50, 51 and 52.
    unsigned code = q.firstFreeCode;
    for (unsigned i = 0; i < c->entries.Count(); ++i) {
        const Entry& entry = c->entries[i];
        const UiCtlPlaceCreate create = {entry.childCode, entry.pref};
        FrameCreate(q.view, 1, code++, UiCtlPlaceProc, (uintptr_t)&create, nullptr);
    }
    UpdateButtons(*c);
    FrameRegisterMsg(frameId, UI_MSG_PREF_WINDOW_CHANGED);
}

void Layout(const Customize& c, const FrameMsgLayout& layout) {
    if (layout.width == 0 || layout.height == 0) return;
    FrameId frameId = c.frameId;
    float h = FrameGetTextHeight(frameId), half = h / 2;
    MathRect rect = {0, 0, layout.width, layout.height}; // inside the page's padding
    FrameSetMargins(FrameGetChild(frameId, CHILD_HEADING), TOP | FILL_H | STACK_V, &rect, nullptr);
    FrameMarginsInset(half, TOP, &rect);

    MathRect column = rect;
    // The right column is 210 wide but never starts left of the rectangle: a width of 600 puts its
    // edge at 390, a width of 200 at 0.
    column.x0 = column.x1 - RIGHT_COLUMN_WIDTH > rect.x0 ? column.x1 - RIGHT_COLUMN_WIDTH : rect.x0;
    FrameMarginsInset(half, LEFT, &column);
    for (unsigned text : {CHILD_HINT_1, CHILD_HINT_2}) {
        FrameSetMargins(FrameGetChild(frameId, text), TOP | LEFT | STACK_V, &column, nullptr);
        FrameMarginsInset(h, TOP, &column);
    }
    for (unsigned button : {CHILD_RESET, CHILD_UNDO}) {
        FrameMarginsParams width = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_WIDTH, 0};
        FrameSetMargins(FrameGetChild(frameId, button), TOP | CENTER | STACK_V, &column, &width);
    }
    FrameMarginsInset(h, TOP, &column);

    // The view ends half a text height short of the column's inset edge. With a text height of 16
    // the column starts at 398 and the view stops at 390.
    rect.x1 = column.x0;
    FrameMarginsInset(half, RIGHT, &rect);
    FrameSetMargins(FrameGetChild(frameId, CHILD_VIEW), FILL_H | FILL_V, &rect, nullptr);
}

} // namespace

unsigned DlgCustomizeProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        Customize* c = new Customize{};
        c->frameId = hdr.frameId;
        *hdr.param = c;
        // The state is stored in param before Build runs, because messages raised while the
        // children are made may reach handlers that fetch it with Get.
        Build(c);
        break;
    }
    case FRAME_MSG_DESTROY:
        // Unregistering and the closing broadcast come before the delete, since the change handler
        // below reads the state without a null check.
        FrameUnregisterMsg(hdr.frameId, UI_MSG_PREF_WINDOW_CHANGED);
        FrameBroadcastMsg(UI_MSG_CUSTOMIZE_END, nullptr, nullptr);
        delete Get(hdr);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        Customize& c = *Get(hdr);
        if (notify.childCode == CHILD_RESET) {
            // Counts down from the last entry to 0 and does nothing for an empty list.
            for (unsigned i = c.entries.Count(); i--;)
                PrefResetWindow(c.entries[i].pref);
            FrameEnable(notify.childId, 0);
        } else if (notify.childCode == CHILD_UNDO) {
            for (unsigned i = 0; i < c.entries.Count(); ++i)
                PrefSetWindow(c.entries[i].pref, &c.entries[i].saved);
            FrameEnable(notify.childId, 0);
        }
        break;
    }
    case UI_MSG_PREF_WINDOW_CHANGED: {
        const Customize& c = *Get(hdr);
        // Changes to windows outside the entries cannot alter either button, so they skip the
        // scan.
        if (Listed(c, ((const PrefWindowChangedMsg*)data)->pref)) UpdateButtons(c);
        return 0;
    }
    case FRAME_MSG_LAYOUT: Layout(*Get(hdr), *(const FrameMsgLayout*)data); break;
    }
    return FrameDefProc(header, data, result);
}
