// Texts laid out in frames come from servers too: whatever the characters, rectangle, flags and continuation, the
// layout reads only inside the text and reports lines that lie in it, one after the other.
// Input: width and height bytes (4 units each), layout flags, a byte whose bit 0 asks for a continuation at that
// many units, then the text, little-endian words.
#include <cstdlib>

#include "Engine/Frame/FrameLocal.h"
#include "Support/FrameRoot.h"

namespace {

unsigned Proc(const FrameMsgHdr*, void*, void*) {
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CFrameRoot root;
    static FrameId frame = FrameCreate(root.Id(), 0, 0, Proc, 0, nullptr);
    if (size < 4 || size > (1u << 14)) return 0;
    // The text's own copy, so that a read past it is caught.
    unsigned length = (unsigned)(size - 4) / 2;
    char16_t* text = (char16_t*)malloc((length + 1) * sizeof(char16_t));
    for (unsigned i = 0; i < length; ++i)
        text[i] = (char16_t)(data[4 + 2 * i] | data[5 + 2 * i] << 8);
    text[length] = 0;
    unsigned textLength = 0;
    while (textLength < length && text[textLength])
        ++textLength;

    const MathRect rect = {0, 0, 4.0f * data[0], 4.0f * data[1]};
    float continuation[2] = {(float)(data[3] >> 1), 0};
    unsigned chars = 0;
    TArray<FrameTextLine> lines;
    FrameTextParams params = {FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_LINE_DATA, nullptr, &chars, &lines,
                              continuation};
    if (data[3] & 1) params.flags |= FRAME_TEXT_PARAM_CONTINUATION;
    Vec2 measured = FrameMeasureText(frame, text, data[2] & 1 ? (unsigned)-1 : length, &rect, data[2] & 0x1F,
                                     FRAME_TEXT_STYLE_DEFAULT, data[2] >> 5, &params);
    if (measured.x < 0 || measured.y < 0 || chars > textLength) abort();
    const char16_t* next = text;
    for (unsigned i = 0; i < lines.Count(); ++i) {
        const FrameTextLine& line = lines[i];
        if (line.start != next || line.drawn > line.consumed) abort();
        next += line.consumed;
    }
    if (next != text + chars) abort();
    free(text);
    return 0;
}
