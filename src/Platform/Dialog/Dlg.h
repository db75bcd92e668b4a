// Modal dialogs from in-memory extended dialog templates: static texts and push buttons on one of the
// program's native windows (X11 when a display is present, else the headless window object). The dialog runs
// on the calling thread and its procedure gets WM_INITDIALOG (last parameter: the caller's), WM_COMMAND (first
// parameter: the control id) for a button, Enter (the default button), Escape and the close command (both
// DLG_ID_CANCEL), the messages posted to it, and WM_DESTROY once it has ended.
//
// Without a display nobody presses a button: once nothing is queued, no other thread holds the dialog and no
// input is scripted, the dialog gets the close command, as a person would give it.
#pragma once
#include <cstdint>

typedef struct DlgWindow* HDlg;
using DlgProc = void (*)(HDlg dialog, uint32_t message, uintptr_t wParam, uintptr_t lParam);

constexpr unsigned DLG_ID_CANCEL = 2;

// The template's header and items, read field by field; classes "Button" (0x80), "Edit" (0x81), "Static"
// (0x82) and "ListBox" (0x83, also "SysTreeView32"), others are kept and drawn as nothing. Tab walks the focus
// over the enabled buttons, edit boxes and lists; the focused edit box takes typed characters and Backspace. Returns
// the value given to DlgEnd, or -1 (logged) when the template is refused or no window can be made.
intptr_t DlgRunIndirect(const void* dlgTemplate, unsigned bytes, DlgProc proc, uintptr_t initParam);
// Ends the dialog once its procedure returns.
void DlgEnd(HDlg dialog, intptr_t result);

// Controls by id; false for an id the dialog does not have. The dialog's thread only.
bool DlgSetItemText(HDlg dialog, unsigned id, const char16_t* text);
bool DlgGetItemText(HDlg dialog, unsigned id, char16_t* text, unsigned chars);
bool DlgEnableItem(HDlg dialog, unsigned id, bool enable);
bool DlgIsItemEnabled(HDlg dialog, unsigned id);
bool DlgSetFocus(HDlg dialog, unsigned id);
void DlgSetUserData(HDlg dialog, uintptr_t data);
uintptr_t DlgGetUserData(HDlg dialog);
uint32_t DlgGetWindow(HDlg dialog);

// A list's lines, each indented by its level and marked '+' (can open), '-' (open) or 0. The focused list
// moves its selection with Up and Down; its procedure gets WM_COMMAND with the list's id in the low word and
// a DLG_LIST_ code in the high word: SELECT for a new selection (arrows or a click), OPEN for Right or a click
// on the selected line marked '+', CLOSE for Left or a click on the selected line marked '-'.
struct DlgListLine {
    const char16_t* text;
    unsigned level;
    char16_t mark;
};
enum : unsigned { DLG_LIST_SELECT = 1, DLG_LIST_OPEN = 2, DLG_LIST_CLOSE = 3 };
bool DlgListSet(HDlg dialog, unsigned id, const DlgListLine* lines, unsigned count, unsigned selected);
// The selected line, -1 for none or an id that is not a list.
int DlgListGetSelected(HDlg dialog, unsigned id);

// Any thread: queues a message for the dialog's procedure. False when the dialog has ended. A thread other
// than the dialog's holds the dialog while it will still post (DlgHold on the dialog's thread before it
// starts), and releases it after its last post.
bool DlgPost(HDlg dialog, uint32_t message, uintptr_t wParam, uintptr_t lParam);
void DlgHold(HDlg dialog);
void DlgRelease(HDlg dialog);
// Any thread: the dialog that started last and still runs, null when none does.
HDlg DlgGetActive();
