// Tests that read the interface as a player does: with VANDREL_TEST_LABELS naming a file, the client writes there
// every frame shown on the screen with its place and every label's text, a few times a second when they changed, so
// that a test of the whole client finds the labels that show nothing or the wrong text, and the frames that overlap
// or stick out of their windows.
#include "Ui/UiLabelsForTest.h"

#ifdef VANDREL_TEST_HOOKS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlForTest.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameForTest.h"

namespace {

constexpr unsigned PERIOD_MS = 250;

const char* s_path;
FrameId s_top;
unsigned s_elapsed;
std::string s_written;

// The id of the text a coded text begins with (digits of base 0x7F00 as words from 0x100, bit 15 on every digit but
// the last), 0 for none.
unsigned LeadingId(const char16_t* coded) {
    unsigned id = 0;
    for (; coded && (*coded & 0x7FFF) >= 0x100; ++coded) {
        id = id * 0x7F00 + ((*coded & 0x7FFF) - 0x100);
        if (!(*coded & 0x8000)) return id;
    }
    return 0;
}

// A rectangle in whole pixels from the window's top left, as a test's picture counts them.
std::string Pixels(const MathRect& r) {
    const Vec2 screen = FrameGetScreenSize();
    const float pixel = FrameGetPixelSize();
    char text[64];
    snprintf(text, sizeof text, "%d %d %d %d", MathRound(r.x0 / pixel), MathRound((screen.y - r.y1) / pixel),
             MathRound(r.x1 / pixel), MathRound((screen.y - r.y0) / pixel));
    return text;
}

// One line a frame: the path from the top, each frame as "/<child code>:<name hash>:<form hash>" in hex (0: none),
// a tab, a label's text with its tabs and line breaks as spaces, a tab, the id of its coded text (0: none), a tab,
// "L" for a label or "F" for any other frame, a tab, its rectangle, a tab and the part of it its clip area shows.
void Walk(FrameId frameId, const std::string& path, std::string* out) {
    TArray<FrameId> children;
    FrameGetChildren(frameId, &children);
    for (unsigned i = 0; i < children.Count(); ++i) {
        const FrameId child = children[i];
        // What a player cannot see: hidden, or faded out entirely.
        if (!FrameIsShown(child) || FrameGetOpacity(child) <= 0) continue;
        char element[40];
        snprintf(element, sizeof element, "/%x:%x:%x", FrameGetChildCode(child), FrameNameHashForTest(child),
                 FrameFormHashForTest(child));
        const std::string at = path + element;
        MathRect rect, seen;
        FrameScreenRectsForTest(child, &rect, &seen);
        const char16_t *shown = nullptr, *coded = nullptr;
        std::string text;
        const bool label = CtlLabelForTest(child, &shown, &coded);
        if (label) {
            text.resize(StrUtf8Bytes(shown));
            text.resize(StrToUtf8(text.data(), (unsigned)text.size(), shown));
            for (char& c : text)
                if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        }
        *out += at + "\t" + text + "\t" + std::to_string(label ? LeadingId(coded) : 0) + (label ? "\tL\t" : "\tF\t") +
                Pixels(rect) + "\t" + Pixels(seen) + "\n";
        Walk(child, at, out);
    }
}

void OnRender(const EventHdr*, const void* data) {
    s_elapsed += ReadLe32(data);
    if (s_elapsed < PERIOD_MS || !FrameIsValid(s_top)) return;
    s_elapsed = 0;
    std::string labels;
    Walk(s_top, "", &labels);
    if (labels == s_written) return;
    // Written whole under another name first, so that a reader never meets half a list.
    const std::string part = std::string(s_path) + ".part";
    FILE* file = fopen(part.c_str(), "wb");
    if (!file) return;
    const bool written = fwrite(labels.data(), 1, labels.size(), file) == labels.size();
    if (fclose(file) || !written || rename(part.c_str(), s_path)) return;
    s_written = std::move(labels);
}

} // namespace

void UiLabelsStartForTest(FrameId root) {
    if (!(s_path = getenv("VANDREL_TEST_LABELS"))) return;
    // The root's parent holds the popups beside it.
    s_top = FrameGetParent(root) ? FrameGetParent(root) : root;
    s_elapsed = 0;
    s_written.clear();
    EventRegister(EVENT_RENDER, OnRender, -1);
}

void UiLabelsStopForTest() {
    if (!s_path) return;
    EventUnregister(EVENT_RENDER, OnRender);
    s_path = nullptr;
}
#endif
