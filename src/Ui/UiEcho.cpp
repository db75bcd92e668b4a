// Without a display nobody sees the interface: each text that comes to show on the screen goes to standard error as
// one line when it appears (a text that stays is not written again; one that leaves and comes back is).
#include <cstdio>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Event/Event.h"
#include "Ui/UiLocal.h"

namespace {

constexpr unsigned ECHO_PERIOD_MS = 250;

FrameId s_top;
unsigned s_elapsed;
// The texts shown at the last look, each ended by its terminator.
TArray<char16_t> s_shown;

bool WasShown(const TArray<char16_t>& shown, const char16_t* text) {
    for (const char16_t* at = shown.Ptr(); at < shown.Term(); at += StrLen(at) + 1)
        if (!StrCmp(at, text)) return true;
    return false;
}

// The decoded text of a text or mark-up text control; false for other frames.
bool ShownText(FrameId frame, TArray<char16_t>* text) {
    if (FrameHasClass(frame, CtlTextProc)) {
        CtlTextGetDecodedText(frame, text);
        return true;
    }
    if (FrameHasClass(frame, CtlTextMlProc)) {
        CtlTextMlGetDecodedText(frame, text);
        return true;
    }
    return false;
}

// The texts of the frames a player would see under the frame, each once.
void Collect(FrameId frameId, TArray<char16_t>* now) {
    TArray<FrameId> children;
    FrameGetChildren(frameId, &children);
    TArray<char16_t> text;
    for (unsigned i = 0; i < children.Count(); ++i) {
        const FrameId child = children[i];
        if (!FrameIsShown(child) || FrameGetOpacity(child) <= 0) continue;
        if (ShownText(child, &text) && text.Count() && text[0] && !WasShown(*now, text.Ptr())) {
            for (const char16_t* c = text.Ptr(); *c; ++c)
                now->Add(*c == '\t' || *c == '\n' || *c == '\r' ? u' ' : *c);
            now->Add(0);
        }
        Collect(child, now);
    }
}

void OnRender(const EventHdr*, const void* data) {
    s_elapsed += ReadLe32(data);
    if (s_elapsed < ECHO_PERIOD_MS || !FrameIsValid(s_top)) return;
    s_elapsed = 0;
    TArray<char16_t> now;
    Collect(s_top, &now);
    for (const char16_t* at = now.Ptr(); at < now.Term(); at += StrLen(at) + 1) {
        if (WasShown(s_shown, at)) continue;
        TArray<char> line;
        line.SetCount(StrUtf8Bytes(at));
        const unsigned bytes = StrToUtf8(line.Ptr(), line.Count(), at);
        fprintf(stderr, "%.*s\n", (int)bytes, line.Ptr());
    }
    fflush(stderr);
    s_shown.SetCount(now.Count());
    MemCopy(s_shown.Ptr(), now.Ptr(), now.Count() * sizeof(char16_t));
}

} // namespace

void IUi::EchoShownTexts(FrameId root) {
    // The root's parent holds the popups beside it.
    s_top = FrameGetParent(root) ? FrameGetParent(root) : root;
    s_elapsed = 0;
    s_shown.Free();
    EventRegister(EVENT_RENDER, OnRender, -1);
}
