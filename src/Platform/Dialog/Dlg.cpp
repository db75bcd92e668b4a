/*
 * Runs a modal dialog on the calling thread: DlgRunIndirect reads the template, makes a DlgWindow
 * and loops over window messages until DlgEnd sets a flag. DialogMessage turns keys, clicks and
 * the close command into calls of the caller's procedure, while DrainPosted hands it what DlgPost
 * queued. Items, list lines and list states live in the DlgWindow and belong to the dialog's
 * thread; its postLock guards the post queue, and s_liveLock the array of running dialogs. A
 * thread that will post has to be announced with DlgHold first, since a post only queues and a
 * timer polls the queue.
 */
#include <atomic>

#include "Base/Os/OsLock.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Platform/Dialog/DlgLocal.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

using namespace IDlg;

namespace {

constexpr unsigned POLL_MS = 15; // how often a held dialog looks for posted messages
// Used when the template has no font or gives a point size of 0.
constexpr unsigned DEFAULT_POINT_SIZE = 8;
constexpr OsColor TEXT_COLOR = {0, 0, 0};
constexpr OsColor DISABLED_COLOR = {109, 109, 109};
constexpr OsColor BUTTON_COLOR = {225, 225, 225};
constexpr OsColor BORDER_COLOR = {173, 173, 173};
constexpr OsColor DEFAULT_BORDER_COLOR = {0, 120, 215};
constexpr OsColor FIELD_COLOR = {255, 255, 255};
constexpr OsColor SELECTED_COLOR = {0, 120, 215};
constexpr OsColor SELECTED_UNFOCUSED_COLOR = {204, 204, 204};
constexpr int LIST_LINE_UNITS = 10; // a list line's height in vertical dialog units
constexpr int LIST_INDENT = 14;     // 96-DPI pixels per level, and the width of a line's mark

struct Posted {
    uint32_t message;
    uintptr_t wParam;
    uintptr_t lParam;
};

// A dialog template sets its units by its font: a unit is a quarter of the average character width across
// and an eighth of the character cell down.
int FontPixels(unsigned pointSize) {
    // A point is 1/72 inch; adding 36, half the divisor, rounds to the nearest pixel: 8 points
    // give 804 / 72 = 11.
    return (int)((pointSize * 96 + 36) / 72);
}

// The lines of all lists share one array, so each carries the id of its list.
struct ListLine {
    unsigned id;
    unsigned level;
    char16_t mark;
    char16_t text[TEXT_CHARS];
};

struct ListState {
    unsigned id;
    // Index among this list's own lines, not into DlgWindow::lines; -1 when none is selected.
    int selected;
    int top; // the first line shown
};

} // namespace

struct DlgWindow : COsWindow {
    DlgWindow(const char* title, int width, int height) : COsWindow(title, width, height, true) {}

    void OnPaint(uint8_t* pixels, unsigned width, unsigned height) override;
    void PaintList(uint8_t* pixels, unsigned width, unsigned height, const Item& item);

    // 96-DPI rectangle of an item.
    OsRect Rect(const Item& item) const {
        // Both edges are scaled, not the size, so items that touch in dialog units also touch in
        // pixels. With unitX 6, x 7 and cx 51 the edges are 42 / 4 = 10 and 348 / 4 = 87.
        return {item.x * unitX / 4, item.y * unitY / 8, (item.x + item.cx) * unitX / 4, (item.y + item.cy) * unitY / 8};
    }
    // The first item with the id wins. The pointer stays good across calls of the procedure,
    // because items is filled before the first of them and does not grow later.
    Item* Find(unsigned id) {
        for (unsigned i = 0; i < items.Count(); ++i)
            if (items[i].id == id) return &items[i];
        return nullptr;
    }
    // Right and bottom edges are outside, so a point on the border between two touching items hits
    // one of them. Disabled items are passed over.
    Item* ItemAt(uint16_t classAtom, int x, int y) {
        for (unsigned i = 0; i < items.Count(); ++i) {
            OsRect rect = Rect(items[i]);
            if (items[i].classAtom == classAtom && items[i].enabled && x >= rect.left && x < rect.right &&
                y >= rect.top && y < rect.bottom)
                return &items[i];
        }
        return nullptr;
    }
    Item* ButtonAt(int x, int y) { return ItemAt(CLASS_BUTTON, x, y); }
    ListState* List(unsigned id) {
        for (unsigned i = 0; i < lists.Count(); ++i)
            if (lists[i].id == id) return &lists[i];
        return nullptr;
    }
    // Indexes into lines of the list's lines, in order.
    void ListLines(unsigned id, TArray<unsigned>* found) const {
        // Gathered afresh for each use, as DlgListSet shifts the entries of other lists when it
        // deletes lines.
        for (unsigned i = 0; i < lines.Count(); ++i)
            if (lines[i].id == id) found->Add(i);
    }
    // With unitY 13 this is 130 / 8 = 16 pixels. Even a 1-point font gives unitY 1 and a height of
    // 10 / 8 = 1, so dividing by it does not meet a zero.
    int LineHeight() const { return LIST_LINE_UNITS * unitY / 8; }
    int VisibleLines(const Item& item) const {
        OsRect rect = Rect(item);
        // The 4 leaves two pixels above and two below the lines: a list 97 pixels high shows 93 /
        // 16 = 5.
        int shown = (rect.bottom - rect.top - 4) / LineHeight();
        return shown < 1 ? 1 : shown;
    }

    DlgProc proc = nullptr;
    TArray<Item> items;
    TArray<ListLine> lines;
    TArray<ListState> lists;
    unsigned font = 0;
    int unitX = 6; // 96-DPI pixels of four horizontal and eight vertical dialog units
    int unitY = 13;
    // An item's id, not its index; while no item has this id, nothing is focused and Tab starts
    // from an end.
    unsigned focus = 0;
    // Id of the button the mouse went down on, kept until the mouse comes up.
    unsigned pressed = 0;
    uintptr_t userData = 0;
    bool ended = false;
    // Stays 0 when the message loop stops without a DlgEnd.
    intptr_t result = 0;

    // Shared with other threads.
    CCritSect postLock;
    // Oldest first; touched only under postLock.
    TArray<Posted> posted;
    std::atomic<unsigned> holds{0};
};

namespace {

CCritSect s_liveLock;
TArray<DlgWindow*> s_live; // running dialogs, the latest last

// The caller holds s_liveLock. Only the pointer is compared, not followed, so it may belong to a
// dialog that is already gone.
bool IsLive(DlgWindow* dialog) {
    for (unsigned i = 0; i < s_live.Count(); ++i)
        if (s_live[i] == dialog) return true;
    return false;
}

void FillRect(uint8_t* pixels, unsigned width, unsigned height, OsRect rect, OsColor color) {
    unsigned dpi = WndGetDpi();
    // Takes 96-DPI edges and converts them to window pixels: at 144 DPI an edge at 11 lands on 11
    // * 144 / 96 = 16.
    int left = rect.left * (int)dpi / 96, right = rect.right * (int)dpi / 96;
    int top = rect.top * (int)dpi / 96, bottom = rect.bottom * (int)dpi / 96;
    for (int y = top < 0 ? 0 : top; y < bottom && y < (int)height; ++y) {
        for (int x = left < 0 ? 0 : left; x < right && x < (int)width; ++x) {
            // Three bytes a pixel, blue first, with no padding between rows.
            uint8_t* pixel = pixels + ((size_t)y * width + (size_t)x) * 3;
            pixel[0] = color.blue;
            pixel[1] = color.green;
            pixel[2] = color.red;
        }
    }
}

// UTF-8 of the text without its mnemonic marks ("&&" shows one '&').
void Caption(const char16_t* text, char* utf8, unsigned bytes) {
    char16_t shown[TEXT_CHARS];
    unsigned length = 0;
    for (const char16_t* ch = text; *ch && length + 1 < TEXT_CHARS; ++ch) {
        // Skips the mark and copies what follows it: "S&ave" becomes "Save" and "A && B" becomes
        // "A & B". A lone '&' at the end must leave the loop here, or the loop's own step would
        // pass the terminator.
        if (*ch == u'&' && *++ch == 0) break;
        shown[length++] = *ch;
    }
    shown[length] = 0;
    StrToUtf8(utf8, bytes, shown);
}

void Command(DlgWindow* dialog, unsigned id) {
    dialog->proc(dialog, WM_COMMAND, id, 0);
}

void DrainPosted(DlgWindow* dialog) {
    for (;;) {
        Posted message;
        {
            CCritSectScope lock(dialog->postLock);
            if (!dialog->posted.Count()) return;
            // The message is copied and removed under the lock, but the procedure runs after the
            // lock is let go, so other threads can post meanwhile. What they add is taken in this
            // same pass.
            message = dialog->posted[0];
            dialog->posted.DeleteOrdered(0);
        }
        dialog->proc(dialog, message.message, message.wParam, message.lParam);
        // Messages still queued when the procedure ends the dialog are not delivered.
        if (dialog->ended) return;
    }
}

// Whether another thread may still post, or has posted what the dialog has not taken yet.
bool Pending(DlgWindow* dialog) {
    // Under the lock, the hold count and the queue are seen as they stood at one moment.
    CCritSectScope lock(dialog->postLock);
    return dialog->holds.load() || dialog->posted.Count();
}

// The poll timer runs while messages may come from other threads.
void UpdateTimer(DlgWindow* dialog, bool* timerOn) {
    bool want = Pending(dialog);
    // The timer is touched only on a change, not on every pass of the message loop.
    if (want == *timerOn) return;
    *timerOn = want;
    if (want)
        dialog->SetTimer(POLL_MS);
    else
        dialog->KillTimer();
}

bool Focusable(const Item& item) {
    return item.enabled &&
           (item.classAtom == CLASS_BUTTON || item.classAtom == CLASS_EDIT || item.classAtom == CLASS_LIST);
}

void FocusNext(DlgWindow* dialog, bool back) {
    unsigned count = dialog->items.Count();
    // count stands for "no item has the focus".
    unsigned at = count;
    for (unsigned i = 0; i < count; ++i)
        if (dialog->items[i].id == dialog->focus) at = i;
    for (unsigned step = 1; step <= count; ++step) {
        // Walks the ring from the neighbour of the focused item and comes to that item itself
        // last. With five items and the focus at 1, going back tries (1 + 4) % 5 = 0, then (1 + 3)
        // % 5 = 4. Without a focus it starts at the first item, or at the last when going back.
        unsigned i = at == count ? (back ? count - step : step - 1) : (at + (back ? count - step : step)) % count;
        if (Focusable(dialog->items[i])) {
            dialog->focus = dialog->items[i].id;
            break;
        }
    }
    WndInvalidate(dialog->GetWindow());
}

// Moves the selection of a list and keeps it in view; the procedure hears of a change.
void ListSelect(DlgWindow* dialog, const Item& item, int line) {
    ListState* list = dialog->List(item.id);
    TArray<unsigned> lines;
    dialog->ListLines(item.id, &lines);
    if (!list || !lines.Count()) return;
    // Callers pass lines out of range and rely on this clamp: Up with nothing selected asks for -2
    // and gets the first line.
    if (line < 0) line = 0;
    if (line >= (int)lines.Count()) line = (int)lines.Count() - 1;
    int shown = dialog->VisibleLines(item);
    if (line < list->top) list->top = line;
    if (line >= list->top + shown) list->top = line - shown + 1;
    // Comes before the test for an unchanged selection, since the scroll position may have moved
    // anyway.
    WndInvalidate(dialog->GetWindow());
    if (line == list->selected) return;
    list->selected = line;
    // Called last, when the new selection is already stored, so the procedure can read it with
    // DlgListGetSelected or replace the lines. The shift binds before the OR: id 5 gives 0x10005,
    // so a list's id has to fit in 16 bits.
    dialog->proc(dialog, WM_COMMAND, item.id | DLG_LIST_SELECT << 16, 0);
}

void ListKey(DlgWindow* dialog, const Item& item, uint32_t key) {
    ListState* list = dialog->List(item.id);
    if (!list) return;
    int shown = dialog->VisibleLines(item);
    switch (key) {
    case VK_UP: ListSelect(dialog, item, list->selected - 1); break;
    case VK_DOWN: ListSelect(dialog, item, list->selected + 1); break;
    case VK_PRIOR: ListSelect(dialog, item, list->selected - shown); break;
    case VK_NEXT: ListSelect(dialog, item, list->selected + shown); break;
    case VK_RIGHT:
    case VK_LEFT:
        // The line's mark is not looked at here; the procedure decides whether there is anything
        // to open or close.
        if (list->selected >= 0)
            dialog->proc(dialog, WM_COMMAND, item.id | (key == VK_RIGHT ? DLG_LIST_OPEN : DLG_LIST_CLOSE) << 16, 0);
        break;
    default: break;
    }
}

void ListClick(DlgWindow* dialog, const Item& item, int y) {
    ListState* list = dialog->List(item.id);
    TArray<unsigned> lines;
    dialog->ListLines(item.id, &lines);
    int line = list ? list->top + (y - dialog->Rect(item).top - 2) / dialog->LineHeight() : -1;
    if (line < 0 || line >= (int)lines.Count()) return;
    // A first click selects; only a click on the line already selected opens or closes it.
    if (line != list->selected) {
        ListSelect(dialog, item, line);
        return;
    }
    char16_t mark = dialog->lines[lines[(unsigned)line]].mark;
    if (mark) dialog->proc(dialog, WM_COMMAND, item.id | (mark == u'+' ? DLG_LIST_OPEN : DLG_LIST_CLOSE) << 16, 0);
}

void EditChar(DlgWindow* dialog, Item* item, uint32_t ch) {
    unsigned length = StrLen(item->text);
    if (ch == VK_BACK) {
        if (length) item->text[length - 1] = 0;
    } else if (ch >= 0x20 && ch < 0xFFFF && length + 1 < TEXT_CHARS) {
        // Text grows at its end only; there is no caret. The bound above leaves room for the
        // terminator, so at most TEXT_CHARS - 1 units are held.
        item->text[length] = (char16_t)ch;
        item->text[length + 1] = 0;
    }
    WndInvalidate(dialog->GetWindow());
}

// Keys and clicks of the dialog's own window; true when the message was the dialog's to handle.
bool DialogMessage(DlgWindow* dialog, const OsInputMsg& msg) {
    unsigned dpi = WndGetDpi();
    // Mouse positions come in window pixels and are brought to the 96-DPI units of Rect: 150 at
    // 144 DPI is 100.
    int x = WinLowSigned(msg.lParam) * 96 / (int)dpi;
    int y = WinHighSigned(msg.lParam) * 96 / (int)dpi;
    switch (msg.message) {
    case WM_CLOSE:
        // The procedure decides: unless it calls DlgEnd, the dialog normally stays open.
        Command(dialog, DLG_ID_CANCEL);
        // Without a display a dialog that stays after the close command would be closed again at once.
        if (!dialog->ended && WndIsHeadless() && !Pending(dialog) && !WndPeekMessage()) {
            LogMsgA(LOG_TYPE_DEBUG, "Dlg: no display and no input: the dialog ends");
            DlgEnd(dialog, -1);
        }
        return true;
    case WM_TIMER: DrainPosted(dialog); return true;
    case WM_CHAR:
        // Control characters are left out here; Backspace is handled at its key-down, so it does
        // not count twice.
        if (Item* edit = dialog->Find(dialog->focus); edit && edit->classAtom == CLASS_EDIT && msg.wParam >= 0x20)
            EditChar(dialog, edit, msg.wParam);
        return false;
    case WM_KEYDOWN:
        if (Item* focused = dialog->Find(dialog->focus)) {
            // The focused control sees the key first; the keys common to the whole dialog are
            // looked at afterwards.
            if (focused->classAtom == CLASS_LIST) ListKey(dialog, *focused, msg.wParam);
            if (focused->classAtom == CLASS_EDIT && msg.wParam == VK_BACK) EditChar(dialog, focused, VK_BACK);
        }
        if (msg.wParam == VK_TAB) {
            FocusNext(dialog, WndGetKeyState(VK_SHIFT));
        } else if (msg.wParam == VK_ESCAPE) {
            Command(dialog, DLG_ID_CANCEL);
        } else if (msg.wParam == VK_RETURN || msg.wParam == VK_SPACE) {
            for (unsigned i = 0; i < dialog->items.Count(); ++i) {
                const Item& item = dialog->items[i];
                // Enter picks the first enabled default button wherever the focus is. Space picks
                // the focused item, and the class test below keeps a space typed into an edit box
                // from being a command.
                bool chosen =
                    msg.wParam == VK_RETURN ? (item.style & 0xF) == BUTTON_STYLE_DEFAULT : item.id == dialog->focus;
                if (item.classAtom == CLASS_BUTTON && item.enabled && chosen) {
                    Command(dialog, item.id);
                    break;
                }
            }
        }
        return false;
    case WM_LBUTTONDOWN:
        // Going down on a button is only remembered; the command waits for the mouse to come up.
        if (Item* button = dialog->ButtonAt(x, y)) dialog->pressed = button->id;
        if (Item* edit = dialog->ItemAt(CLASS_EDIT, x, y)) DlgSetFocus(dialog, edit->id);
        if (Item* list = dialog->ItemAt(CLASS_LIST, x, y)) {
            DlgSetFocus(dialog, list->id);
            ListClick(dialog, *list, y);
        }
        return false;
    case WM_LBUTTONUP: {
        Item* button = dialog->ButtonAt(x, y);
        unsigned pressed = dialog->pressed;
        // Cleared before the procedure runs, so one press gives at most one command. Letting go
        // elsewhere, or over a button disabled meanwhile, gives none.
        dialog->pressed = 0;
        if (button && button->id == pressed) Command(dialog, pressed);
        return false;
    }
    default: return false;
    }
}

} // namespace

void DlgWindow::OnPaint(uint8_t* pixels, unsigned width, unsigned height) {
    // A UTF-16 unit needs at most three bytes of UTF-8; a surrogate pair needs four for its two
    // units.
    char utf8[TEXT_CHARS * 3];
    for (unsigned i = 0; i < items.Count(); ++i) {
        const Item& item = items[i];
        OsRect rect = Rect(item);
        const char* next;
        if (item.classAtom == CLASS_STATIC) {
            Caption(item.text, utf8, sizeof utf8);
            OsWindowDrawText(this, font, item.enabled ? TEXT_COLOR : DISABLED_COLOR, rect, 0, utf8, &next);
        } else if (item.classAtom == CLASS_BUTTON) {
            bool isDefault = (item.style & 0xF) == BUTTON_STYLE_DEFAULT;
            int border = isDefault ? 2 : 1;
            FillRect(pixels, width, height, rect, isDefault && item.enabled ? DEFAULT_BORDER_COLOR : BORDER_COLOR);
            // The border is what remains of the full rectangle once the smaller face is filled
            // over it.
            OsRect face = {rect.left + border, rect.top + border, rect.right - border, rect.bottom - border};
            FillRect(pixels, width, height, face, BUTTON_COLOR);
            Caption(item.text, utf8, sizeof utf8);
            OsWindowDrawText(this, font, item.enabled ? TEXT_COLOR : DISABLED_COLOR, rect,
                             OS_TEXT_CENTER | OS_TEXT_VCENTER, utf8, &next);
        } else if (item.classAtom == CLASS_EDIT) {
            FillRect(pixels, width, height, rect, item.id == focus ? DEFAULT_BORDER_COLOR : BORDER_COLOR);
            OsRect field = {rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
            FillRect(pixels, width, height, field, FIELD_COLOR);
            // The end of a long text stays in view.
            const char16_t* shown = item.text;
            OsRect textRect = {field.left + 2, field.top, field.right - 2, field.bottom};
            for (;;) {
                StrToUtf8(utf8, sizeof utf8, shown);
                // Drops one unit at a time from the front until the rest fits. The test for an
                // empty text ends the loop even when the field is too narrow for anything.
                if (!*shown || (int)OsWindowMeasureText(this, font, utf8) <= textRect.right - textRect.left) break;
                ++shown;
            }
            OsWindowDrawText(this, font, TEXT_COLOR, textRect, OS_TEXT_VCENTER, utf8, &next);
        } else if (item.classAtom == CLASS_LIST) {
            PaintList(pixels, width, height, item);
        }
    }
}

void DlgWindow::PaintList(uint8_t* pixels, unsigned width, unsigned height, const Item& item) {
    OsRect rect = Rect(item);
    FillRect(pixels, width, height, rect, item.id == focus ? DEFAULT_BORDER_COLOR : BORDER_COLOR);
    OsRect field = {rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    FillRect(pixels, width, height, field, FIELD_COLOR);
    const ListState* list = List(item.id);
    TArray<unsigned> found;
    ListLines(item.id, &found);
    if (!list) return;
    int shown = VisibleLines(item);
    char utf8[TEXT_CHARS * 3];
    const char* next;
    for (int line = list->top; line < (int)found.Count() && line < list->top + shown; ++line) {
        const ListLine& entry = lines[found[(unsigned)line]];
        // ListClick computes a line from a position with the same margin and line height; change
        // both together.
        int top = rect.top + 2 + (line - list->top) * LineHeight();
        OsRect row = {field.left + 1, top, field.right - 1, top + LineHeight()};
        bool selected = line == list->selected;
        if (selected)
            FillRect(pixels, width, height, row, item.id == focus ? SELECTED_COLOR : SELECTED_UNFOCUSED_COLOR);
        OsColor color = selected && item.id == focus ? FIELD_COLOR : TEXT_COLOR;
        // A level 2 line starts 2 + 28 pixels into the row.
        int left = row.left + 2 + (int)entry.level * LIST_INDENT;
        if (entry.mark) {
            char mark[2] = {(char)entry.mark, 0};
            OsWindowDrawText(this, font, color, {left, row.top, left + LIST_INDENT, row.bottom},
                             OS_TEXT_CENTER | OS_TEXT_VCENTER, mark, &next);
        }
        StrToUtf8(utf8, sizeof utf8, entry.text);
        // The mark's column is left free on lines without a mark too, so texts of one level line
        // up.
        OsWindowDrawText(this, font, color, {left + LIST_INDENT, row.top, row.right, row.bottom}, OS_TEXT_VCENTER, utf8,
                         &next);
    }
}

intptr_t DlgRunIndirect(const void* dlgTemplate, unsigned bytes, DlgProc proc, uintptr_t initParam) {
    ASSERT(dlgTemplate);
    ASSERT(proc);
    Template read;
    if (!TemplateRead((const uint8_t*)dlgTemplate, bytes, &read)) return -1;
    int pixels = FontPixels(read.pointSize ? read.pointSize : DEFAULT_POINT_SIZE);
    // Average width and cell height are estimated from the font's pixel size, with rounding: 11
    // pixels give 107 / 16 = 6 and 445 / 32 = 13, the defaults of DlgWindow.
    int unitX = (pixels * 9 + 8) / 16;
    int unitY = (pixels * 39 + 16) / 32;
    char title[TEXT_CHARS * 3];
    StrToUtf8(title, sizeof title, read.title);

    DlgWindow window(title, read.cx * unitX / 4, read.cy * unitY / 8);
    if (!window.GetWindow()) {
        LogMsgA(LOG_TYPE_ERROR, "Dlg: no window for \"%s\"", title);
        return -1;
    }
    DlgWindow* dialog = &window;
    dialog->proc = proc;
    dialog->unitX = unitX;
    dialog->unitY = unitY;
    dialog->font = dialog->AddFont(-pixels, false, false);
    for (unsigned i = 0; i < read.items.Count(); ++i) {
        dialog->items.Add(read.items[i]);
        // Each list starts empty, with nothing selected; DlgListSet looks for this entry and
        // refuses ids without one.
        if (read.items[i].classAtom == CLASS_LIST) dialog->lists.Add({read.items[i].id, -1, 0});
    }
    {
        CCritSectScope lock(s_liveLock);
        // Must come before WM_INITDIALOG: the procedure may start threads there, and DlgPost
        // refuses a dialog that is not in this array.
        s_live.Add(dialog);
    }

    // If the procedure calls DlgEnd here, the loop is skipped and WM_DESTROY follows at once.
    proc(dialog, WM_INITDIALOG, 0, initParam);
    bool timerOn = false;
    while (!dialog->ended) {
        // Before each wait, since the procedure may have called DlgHold or DlgPost in the pass
        // before.
        UpdateTimer(dialog, &timerOn);
        OsInputMsg msg;
        if (!WndGetMessage(&msg, true)) break;
        // Messages of other windows, and those DialogMessage answers with false even after acting
        // on them, go on to the general dispatch.
        if (msg.window == window.GetWindow() && DialogMessage(dialog, msg)) continue;
        WndDispatchMessage(msg);
    }
    // The window and its items still exist, so the procedure can read the controls a last time.
    proc(dialog, WM_DESTROY, 0, 0);
    // Waits for a DlgPost under way to finish. Declared after the window, the lock is let go
    // before the window is destroyed, and by then no new post finds the dialog.
    CCritSectScope lock(s_liveLock);
    for (unsigned i = 0; i < s_live.Count(); ++i)
        if (s_live[i] == dialog) s_live.DeleteOrdered(i);
    if (!s_live.Count()) s_live.Free();
    return dialog->result;
}

void DlgEnd(HDlg dialog, intptr_t result) {
    // Only marks the end: the window stays until the procedure returns to the loop. A later call
    // replaces the result.
    dialog->ended = true;
    dialog->result = result;
}

bool DlgSetItemText(HDlg dialog, unsigned id, const char16_t* text) {
    Item* item = dialog->Find(id);
    if (!item) return false;
    StrCopy(item->text, text, TEXT_CHARS);
    WndInvalidate(dialog->GetWindow());
    return true;
}

bool DlgGetItemText(HDlg dialog, unsigned id, char16_t* text, unsigned chars) {
    Item* item = dialog->Find(id);
    if (!item) return false;
    StrCopy(text, item->text, chars);
    return true;
}

bool DlgEnableItem(HDlg dialog, unsigned id, bool enable) {
    Item* item = dialog->Find(id);
    if (!item) return false;
    item->enabled = enable;
    WndInvalidate(dialog->GetWindow());
    return true;
}

bool DlgIsItemEnabled(HDlg dialog, unsigned id) {
    Item* item = dialog->Find(id);
    return item && item->enabled;
}

bool DlgSetFocus(HDlg dialog, unsigned id) {
    if (!dialog->Find(id)) return false;
    dialog->focus = id;
    return true;
}

bool DlgListSet(HDlg dialog, unsigned id, const DlgListLine* lines, unsigned count, unsigned selected) {
    ListState* list = dialog->List(id);
    if (!list) return false;
    // From the back, so that a deletion does not shift entries still to be looked at.
    for (unsigned i = dialog->lines.Count(); i-- > 0;)
        if (dialog->lines[i].id == id) dialog->lines.DeleteOrdered(i);
    for (unsigned i = 0; i < count; ++i) {
        ListLine* line = dialog->lines.Push();
        line->id = id;
        line->level = lines[i].level;
        line->mark = lines[i].mark;
        StrCopy(line->text, lines[i].text, TEXT_CHARS);
    }
    // A selected value of count or more, such as -1 cast to unsigned, means no selection. The
    // procedure is not told of the change, so it can call this while handling DLG_LIST_OPEN.
    list->selected = selected < count ? (int)selected : -1;
    int shown = dialog->VisibleLines(*dialog->Find(id));
    // Keeps the old scroll position where it can; without a selection the list goes back to its
    // start.
    if (list->top > list->selected) list->top = list->selected < 0 ? 0 : list->selected;
    if (list->selected >= list->top + shown) list->top = list->selected - shown + 1;
    // Leaves no blank rows below the last line when there are enough lines: top 6 with 5 shown of
    // 8 lines becomes 3. The selection stays in view, being below count.
    if (list->top + shown > (int)count) list->top = (int)count > shown ? (int)count - shown : 0;
    WndInvalidate(dialog->GetWindow());
    return true;
}

int DlgListGetSelected(HDlg dialog, unsigned id) {
    ListState* list = dialog->List(id);
    return list ? list->selected : -1;
}

void DlgSetUserData(HDlg dialog, uintptr_t data) {
    dialog->userData = data;
}

uintptr_t DlgGetUserData(HDlg dialog) {
    return dialog->userData;
}

uint32_t DlgGetWindow(HDlg dialog) {
    return dialog->GetWindow();
}

bool DlgPost(HDlg dialog, uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    // Held until the message is queued, so the dialog cannot leave s_live and be destroyed in
    // between. This is the one place that takes both locks; other code must keep the order
    // s_liveLock, then postLock.
    CCritSectScope live(s_liveLock);
    if (!IsLive(dialog)) return false;
    CCritSectScope lock(dialog->postLock);
    dialog->posted.Add({message, wParam, lParam});
    return true;
}

// Keeps the poll timer running and, without a display, keeps the close command from ending the
// dialog while a thread still works.
void DlgHold(HDlg dialog) {
    ++dialog->holds;
}

void DlgRelease(HDlg dialog) {
    // The same lock as Pending takes, so the count does not change between its two tests.
    CCritSectScope lock(dialog->postLock);
    ASSERT(dialog->holds.load());
    --dialog->holds;
}

HDlg DlgGetActive() {
    CCritSectScope lock(s_liveLock);
    // The lock ends with the call, so the dialog may end before the caller uses the pointer;
    // DlgPost checks it again.
    return s_live.Count() ? s_live.Top() : nullptr;
}
