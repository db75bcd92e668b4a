/*
 * Holds the layer's single state and steers each request to the text services framework or to the
 * input-method manager. ImeInitialize makes that choice once, and useCtf then decides the path in
 * nearly every function. The calls go in order: initialize, attach the window, enable or disable
 * as text fields gain and lose focus, shut down. On the manager's side the window is given a
 * context of this layer's own while input is enabled and none while it is disabled.
 */
#include "Base/Os/Linux/Ime/Ctf.h"
#include "Base/Os/Linux/Ime/ImeLocal.h"
#include "Base/Rtl/Log.h"

using namespace IIme;

// All zero before ImeInitialize and after ImeShutdown, so the entry points are null and calls
// through them are skipped.
static ImeState s_ime;
// Exists between ImeInitialize and ImeShutdown (s_ime.edit points at it then).
static ImeEditState s_edit;

ImeState* IIme::Get() {
    return &s_ime;
}

// The cast takes its type from the field, so the compiler cannot notice a name paired with the
// wrong field.
template <typename T> static void Take(T* proc, const char* name) {
    *proc = (T)ImmLibraryGetProc(s_ime.imm.library, name);
}

// A second call returns at once while the library is loaded. useCtf must be settled before, as it
// decides whether the toolbar is touched.
void IIme::LoadImm32() {
    Imm32& imm = s_ime.imm;
    if (imm.library) return;
    imm.library = ImmLibraryLoad("imm32.dll");
    if (!imm.library) {
        LogMsgA(LOG_TYPE_DEBUG, "Ime: no input-method manager");
        return;
    }
    Take(&imm.getContext, "ImmGetContext");
    Take(&imm.lockIMC, "ImmLockIMC");
    Take(&imm.unlockIMC, "ImmUnlockIMC");
    Take(&imm.releaseContext, "ImmReleaseContext");
    Take(&imm.associateContext, "ImmAssociateContext");
    Take(&imm.createContext, "ImmCreateContext");
    Take(&imm.destroyContext, "ImmDestroyContext");
    Take(&imm.lockIMCC, "ImmLockIMCC");
    Take(&imm.unlockIMCC, "ImmUnlockIMCC");
    Take(&imm.getIMCCSize, "ImmGetIMCCSize");
    Take(&imm.getConversionStatus, "ImmGetConversionStatus");
    Take(&imm.getOpenStatus, "ImmGetOpenStatus");
    // Every system here is of the wide-character family.
    Take(&imm.getCompositionString, "ImmGetCompositionStringW");
    Take(&imm.getCandidateList, "ImmGetCandidateListW");
    Take(&imm.getIMEFileName, "ImmGetIMEFileNameA");
    Take(&imm.getVirtualKey, "ImmGetVirtualKey");
    Take(&imm.notifyIME, "ImmNotifyIME");
    Take(&imm.disableTextFrameService, "ImmDisableTextFrameService");
    Take(&imm.restoreToolbarWnd, "CtfImmRestoreToolbarWnd");
    Take(&imm.hideToolbarWnd, "CtfImmHideToolbarWnd");
    if (s_ime.useCtf) return;

    if (imm.disableTextFrameService) imm.disableTextFrameService(0xFFFFFFFF);
    if (imm.hideToolbarWnd && imm.restoreToolbarWnd) {
        uint32_t state = imm.hideToolbarWnd();
        // Only a toolbar whose state has bit 0 set is kept hidden, with the word saved for
        // restoring it later. Otherwise the hiding is undone at once and the activation calls
        // leave the toolbar alone.
        if (state & 1) {
            s_ime.toolbarHidden = true;
            s_ime.toolbarState = state;
        } else {
            imm.restoreToolbarWnd(state);
        }
    }
}

void IIme::UnloadImm32() {
    if (!s_ime.imm.library) return;
    ImmLibraryFree(s_ime.imm.library);
    // The pointers lead into the library just freed, so they are cleared together with its handle.
    s_ime.imm = {};
}

// A non-zero context must be released by the caller, as Notify does.
static HIMC WindowContext() {
    return s_ime.imm.getContext ? s_ime.imm.getContext(s_ime.window) : 0;
}

static void Notify(uint32_t action, uint32_t index, uint32_t value) {
    if (!s_ime.imm.notifyIME) return;
    HIMC context = WindowContext();
    if (!context) return;
    s_ime.imm.notifyIME(context, action, index, value);
    if (s_ime.imm.releaseContext) s_ime.imm.releaseContext(s_ime.window, context);
}

void ImeInitialize() {
    ASSERT(!s_ime.edit);
    // The framework serves text services; a layout at or above 0x20000000 is a manager's input method.
    s_ime.useCtf = CtfInitialize() && ImmGetKeyboardLayout() < 0x20000000;
    // The manager comes first: LoadReadingFunctions asks it for the input method's file name.
    if (!s_ime.useCtf) {
        LoadImm32();
        LoadReadingFunctions(ImmGetKeyboardLayout());
    }
    s_edit.start = s_edit.end = s_edit.caret = s_edit.composing = s_edit.blockCaret = 0;
    s_edit.text.Trunc(0);
    // The lone terminator keeps the character count, Count() - 1, from wrapping on an empty text.
    s_edit.text.Add(0);
    s_edit.runs.Trunc(0);
    s_ime.edit = &s_edit;
}

// Stores the window that later context lookups use. On the manager's side its original context is
// taken off and saved for ImeShutdown, and the new one is not attached until ImeEnable, so input
// methods start out disabled.
void ImeAttachWindow(uint32_t window) {
    s_ime.window = window;
    if (s_ime.useCtf) {
        CtfAttachWindow(window);
        return;
    }
    if (s_ime.imm.associateContext) s_ime.savedContext = s_ime.imm.associateContext(window, 0);
    if (s_ime.imm.createContext) s_ime.ownContext = s_ime.imm.createContext();
}

// The order matters: the window gets its original context back before ours is destroyed, the
// toolbar is restored while its entry point is still loaded, and the state is cleared last.
void ImeShutdown(uint32_t window) {
    Imm32& imm = s_ime.imm;
    if (imm.associateContext && window) imm.associateContext(window, s_ime.savedContext);
    if (s_ime.useCtf) CtfShutdown();
    if (s_ime.ownContext && imm.destroyContext) imm.destroyContext(s_ime.ownContext);
    s_edit.text.Free();
    s_edit.runs.Free();
    // Records still waiting are heap blocks that no consumer will take any more.
    FreeQueuedRecords();
    if (s_ime.toolbarHidden && imm.restoreToolbarWnd) imm.restoreToolbarWnd(s_ime.toolbarState);
    if (s_ime.readingLibrary) ImmLibraryFree(s_ime.readingLibrary);
    UnloadImm32();
    s_ime = {};
}

void ImeEnable(uint32_t window) {
    // Remembered for ImeActivateApp, which returns the framework's focus to the text only if input
    // was enabled.
    s_ime.enabled = true;
    if (s_ime.useCtf) {
        CtfFocusText();
        return;
    }
    if (s_ime.imm.associateContext) s_ime.imm.associateContext(window, s_ime.ownContext);
}

void ImeDisable(uint32_t window) {
    s_ime.enabled = false;
    if (s_ime.useCtf) {
        CtfFocusEmpty();
        return;
    }
    // Only the association goes; our context survives for the next ImeEnable.
    if (s_ime.imm.associateContext) s_ime.imm.associateContext(window, 0);
}

// The window argument is ignored here and in the calls below; notifications go to the attached
// window.
void ImeCloseCandidates(uint32_t, uint32_t index) {
    if (s_ime.useCtf)
        CtfCloseCandidates();
    else
        Notify(NI_CLOSECANDIDATE, index, 0);
}

void ImeSelectCandidate(uint32_t, uint32_t index, uint32_t candidate) {
    if (s_ime.useCtf)
        CtfSelectCandidate(candidate);
    else
        Notify(NI_SELECTCANDIDATESTR, index, candidate);
}

void ImeSetCandidatePage(uint32_t, uint32_t index, uint32_t firstCandidate) {
    if (s_ime.useCtf) return;
    // Selects as well as pages: 18 makes candidate 18 both the selection and the first of the
    // page.
    Notify(NI_SELECTCANDIDATESTR, index, firstCandidate);
    Notify(NI_SETCANDIDATE_PAGESTART, index, firstCandidate);
}

// The framework path ends the composition the same way for cancel and complete; the manager
// distinguishes the two.
void ImeCancelComposition(uint32_t) {
    if (s_ime.useCtf)
        CtfEndComposition();
    else
        Notify(NI_COMPOSITIONSTR, CPS_CANCEL, 0);
}

void ImeCompleteComposition(uint32_t) {
    if (s_ime.useCtf)
        CtfEndComposition();
    else
        Notify(NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
}

// Paging goes through a page key press on both paths, not through a notification.
void ImeCandidatePageDown() {
    OsInputPressPageDown();
}

void ImeCandidatePageUp() {
    OsInputPressPageUp();
}

void ImeSetUiLess(bool on) {
    if (s_ime.useCtf) CtfSetUiLess(on);
}

void ImeActivateApp() {
    if (s_ime.useCtf) {
        if (s_ime.enabled) CtfFocusText();
        return;
    }
    // The state saved at load time is kept; the result of hiding again is not stored.
    if (s_ime.toolbarHidden && s_ime.imm.hideToolbarWnd) s_ime.imm.hideToolbarWnd();
}

void ImeDeactivateApp() {
    if (s_ime.useCtf) return;
    if (s_ime.toolbarHidden && s_ime.imm.restoreToolbarWnd) s_ime.imm.restoreToolbarWnd(s_ime.toolbarState);
}

// The edit control's text and selection; a stale selection is cut to the text.
void ImeSetText(const char16_t* text, unsigned chars) {
    if (s_ime.useCtf) CtfSetText(text, chars);
    ImeEditState* edit = s_ime.edit;
    // There is no edit state outside ImeInitialize and ImeShutdown.
    if (!edit) return;
    // Selection and runs are not adjusted to the new text; Replace cuts the range before using it.
    edit->text.SetCount(chars + 1);
    if (chars) MemCopy(edit->text.Ptr(), text, chars * sizeof(char16_t));
    edit->text[chars] = 0;
}

void ImeSetTextRect(int left, int top, int right, int bottom) {
    if (s_ime.useCtf) CtfSetTextRect(left, top, right, bottom);
}

void ImeSetSelection(int caret, int from, int to) {
    if (s_ime.useCtf) CtfSetSelection(caret, from, to);
    ImeEditState* edit = s_ime.edit;
    if (!edit) return;
    // A negative position becomes a huge unsigned one: -1 turns into 0xFFFFFFFF, which ClampRange
    // later cuts to the text length. The caret gets no such cut.
    edit->start = (uint32_t)from;
    edit->end = (uint32_t)to;
    edit->caret = (uint32_t)caret;
}
