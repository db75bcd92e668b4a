// The game's window skins: the dialog window (frame art, title, close and help buttons, resize corners, Escape),
// the text box and the tip window. They keep no instance; the class parameter word holds the background colour.
// UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// Class flags of UiCtlDlgProc.
enum : unsigned {
    UI_CTL_DLG_CLOSE = 0x1,
    UI_CTL_DLG_NO_CLOSE_KEYS = 0x2,
    UI_CTL_DLG_NO_MOVE_BROADCAST = 0x4,
    UI_CTL_DLG_RESIZE_A = 0x8, // either resize corner brings the title bar
    UI_CTL_DLG_RESIZE_B = 0x10,
    UI_CTL_DLG_NO_PADDING = 0x20,
    UI_CTL_DLG_TITLE = 0x40,
    UI_CTL_DLG_TINT = 0x80,
    UI_CTL_DLG_HELP = 0x100,
};
// Class flag of UiCtlTipProc.
constexpr unsigned UI_CTL_TIP_CLOSE = 0x1;
// The background colour (the data word, ARGB; alpha 0 draws none) of the dialog and the tip.
constexpr unsigned UI_CTL_MSG_SET_BACKGROUND = 0x7FFFFFFF;

unsigned UiCtlDlgProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlTextBoxProc(const FrameMsgHdr* hdr, void* data, void* result);
// The closable tip window's class.
unsigned UiCtlTipProc(const FrameMsgHdr* hdr, void* data, void* result);

// The title the dialog draws: the frame's title, with a hot-key hint (null or empty: none) as "%s  [%s]", cut to
// the buffer.
void UiCtlDlgFormatTitle(const char16_t* text, const char16_t* hint, char16_t (&title)[64]);
// Also called UiCtlIsPinned.
bool UiCtlDlgIsPlacementFlag20(FrameId frameId);
// Registers the keys that close a window of the frame's own (the close key, and Escape unless the preference turns
// it off) when it has a close control and takes close keys; unregisters them otherwise. Again on each change of
// that preference.
void UiCtlUpdateCloseKeys(FrameId frameId, bool closeControl, bool closeKeys);
