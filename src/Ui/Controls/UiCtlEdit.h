// The game's edit boxes and the small controls around them: the skin class every game edit box carries
// (UiCtlEditBoxProc, pushed by UiCtlEditProc and UiCtlEditAutoCompleteProc), the auto-complete list's border, the
// skinned input-method candidate and reading windows with their page buttons, the small push button, the
// expand/collapse button of group headers, and the hide-interface check box, which hides the whole interface
// after ten seconds without input and brings it back on any input. UI thread only.
#pragma once
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlIme.h"

extern const CtlEditAutoCompleteParams g_uiCtlAutoCompleteParams;
extern const CtlImeCandSkin g_uiCtlImeCandSkin;

unsigned UiCtlEditProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlEditAutoCompleteProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlEditBoxProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlAutoCompleteListProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlImeCandProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlImeCandPageNextProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlImeCandPagePrevProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlImeCandItemProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlImeCandTextProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlImeReadingProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlSmallBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlBtnExpandProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlHideUiProc(const FrameMsgHdr* hdr, void* data, void* result);

// The input-method languages the status marker knows.
enum : unsigned {
    UI_IME_LANG_CHT = 2,
    UI_IME_LANG_CHS = 3,
    UI_IME_LANG_NO_MARKER = 5,
};
// The status marker's image for a language and mode word (the conversion mode in the low half, a Chinese
// sub-mode in the high half).
unsigned UiCtlEditImeMarker(unsigned language, unsigned mode);
