#include "Base/Os/Linux/Ime/CtfLocal.h"
#include "Base/Rtl/Log.h"

using namespace ICtf;

static CtfState s_ctf;

CtfState* ICtf::Get() {
    return &s_ctf;
}

// No thread manager exists on this system: the input-method layer runs on the input-method manager.
int CtfInitialize() {
    s_ctf.shuttingDown = false;
    LogMsgA(LOG_TYPE_DEBUG, "Ctf: no text services framework");
    return 0;
}

// The store for the window; the framework's context that would hold it exists only with a thread manager.
// The mode bias defaults to the atom of the null category, which is 0 without a category manager.
void CtfAttachWindow(uint32_t window) {
    ASSERT(!s_ctf.store);
    s_ctf.window = window;
    s_ctf.store = CtfTextStore::Create(window, 0);
}

void CtfShutdown() {
    s_ctf.shuttingDown = true;
    if (s_ctf.store) s_ctf.store->Release();
    if (s_ctf.uiSink) s_ctf.uiSink->Release();
    s_ctf.store = nullptr;
    s_ctf.uiSink = nullptr;
    s_ctf.focused = false;
}

void CtfFocusText() {
    s_ctf.focused = true;
}

void CtfFocusEmpty() {
    s_ctf.focused = false;
}

void CtfSetText(const char16_t* text, unsigned chars) {
    if (s_ctf.store) s_ctf.store->SetGameText(text, chars);
}

void CtfSetSelection(int caret, int from, int to) {
    if (s_ctf.store) s_ctf.store->SetGameSelection(caret, from, to);
}

void CtfSetTextRect(int left, int top, int right, int bottom) {
    if (s_ctf.store) s_ctf.store->SetTextRect(left, top, right, bottom);
}

// A change of who draws the input method's windows ends a running composition.
void CtfSetUiLess(bool on) {
    if (s_ctf.uiLess != on && s_ctf.store && s_ctf.store->IsComposing()) s_ctf.store->EndComposition();
    s_ctf.uiLess = on;
}

void CtfSelectCandidate(uint32_t index) {
    ITfCandidateListUIElementBehavior* list = s_ctf.uiSink ? s_ctf.uiSink->CurrentCandidates() : nullptr;
    if (!list) return;
    list->SetSelection(index);
    list->Release();
}

void CtfCloseCandidates() {
    ITfCandidateListUIElementBehavior* list = s_ctf.uiSink ? s_ctf.uiSink->CurrentCandidates() : nullptr;
    if (!list) return;
    list->Abort();
    list->Release();
}

void CtfEndComposition() {
    if (s_ctf.store) s_ctf.store->EndComposition();
}
