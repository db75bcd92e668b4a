#include "Engine/Controls/CtlTextMl.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr unsigned LAYER_TEXT = 6;
constexpr unsigned GAMEPAD_FLAGS = 48;

struct TextMl {
    TArray<char16_t> text; // the coded text, then the decoded one
    int textStart = -1;    // -1: not decoded yet
    FrameId frameId = 0;
    CtlTextMlState base = CtlTextMlBaseState();
};

TextMl* Get(const FrameMsgHdr& hdr) {
    TextMl* text = (TextMl*)*hdr.param;
    ASSERT(text);
    return text;
}

const char16_t* Decoded(const TextMl& text) {
    return text.textStart < 0 ? nullptr : text.text.Ptr() + text.textStart;
}

void Store(TArray<char16_t>* array, const char16_t* string, unsigned at) {
    unsigned length = StrLen(string) + 1;
    array->SetCount(at + length);
    MemCopy(array->Ptr() + at, string, length * sizeof(char16_t));
}

struct Pass {
    FrameId frameId;
    unsigned style;
    bool draw;
};

uint32_t ColorOf(const CtlTextMlState& state) {
    return state.inLink ? state.linkColor : state.textColor;
}

unsigned LayoutSnippet(void* context, const CtlTextMlSnippet& snippet) {
    const Pass& pass = *(const Pass*)context;
    unsigned chars = 0;
    FrameTextParams params = {FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_CONTINUATION,
                              snippet.bounds, &chars, nullptr, snippet.pen};
    unsigned layoutFlags = pass.style & CTLTEXTML_STYLE_SINGLE_LINE ? (unsigned)FRAME_TEXT_SINGLE_LINE : 0u;
    unsigned style = snippet.state->textStyle < 0 ? FRAME_TEXT_STYLE_DEFAULT : (unsigned)snippet.state->textStyle;
    // Link buttons draw link text; with links collected the parent does.
    if (pass.draw && !snippet.state->inLink)
        FrameAddText(pass.frameId, snippet.text, snippet.count, &snippet.area, layoutFlags, style,
                     snippet.state->fontFlags, ColorOf(*snippet.state), &params, nullptr, LAYER_TEXT);
    else
        FrameMeasureText(pass.frameId, snippet.text, snippet.count, &snippet.area, layoutFlags, style,
                         snippet.state->fontFlags, &params);
    return chars;
}

MathRect Lay(FrameId frameId, unsigned style, const TextMl& text, MathRect area, bool draw) {
    MathRect bounds = {0, 0, 0, 0};
    Pass pass = {frameId, style, draw};
    CtlTextMlLayout layout = {
        &text.base, FrameGetTextHeight(frameId), area, &bounds, Decoded(text), 0, nullptr, LayoutSnippet, &pass};
    CtlTextMlMarkup(layout);
    return bounds;
}

void Changed(FrameId frameId) {
    FrameInvalidate(frameId);
    FrameUpdateRect(frameId);
}

void SetCoded(FrameId frameId, TextMl* text, const CodedString* coded) {
    Store(&text->text, coded, 0);
    text->textStart = -1;
    FrameDecodeText(frameId, text->text.Ptr(), 0);
}

void SetWord(FrameId frameId, uint32_t* field, uint32_t value) {
    if (*field == value) return;
    *field = value;
    Changed(frameId);
}

} // namespace

unsigned CtlTextMlProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        const TextMl& text = *Get(hdr);
        if ((build.invalid & 1u << LAYER_TEXT) && Decoded(text))
            Lay(frameId, hdr.style, text, {0, 0, build.width, build.height}, true);
        break;
    }
    case FRAME_MSG_CREATE: {
        TextMl* text = new TextMl;
        *hdr.param = text;
        text->frameId = frameId;
        text->text.SetGrowthStep(128);
        if (const CodedString* coded = *(const CodedString* const*)data) SetCoded(frameId, text, coded);
        FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
        FrameGamepadSetFlags(frameId, 0, GAMEPAD_FLAGS);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete (TextMl*)*hdr.param;
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        const TextMl& text = *Get(hdr);
        measure.size[0] = measure.size[1] = 0;
        if (!Decoded(text)) break;
        MathRect bounds = Lay(frameId, hdr.style, text, {0, 0, measure.width, measure.height}, false);
        measure.size[0] = bounds.x1 > bounds.x0 ? bounds.x1 - bounds.x0 : 0;
        measure.size[1] = bounds.y1 > bounds.y0 ? bounds.y1 - bounds.y0 : 0;
        break;
    }
    case FRAME_MSG_TEXT_STYLE: Changed(frameId); break;
    case FRAME_MSG_TEXT_DECODED: {
        TextMl* text = Get(hdr);
        const FrameMsgTextDecoded& decoded = *(const FrameMsgTextDecoded*)data;
        if (!text->text.Count()) Store(&text->text, u"", 0); // no coded text in front
        unsigned start = StrLen(text->text.Ptr()) + 1;
        Store(&text->text, decoded.text, start);
        text->textStart = (int)start;
        Changed(frameId);
        FrameNotify(frameId, CTL_TEXTML_NOTIFY_DECODED, (void*)(uintptr_t)decoded.code, nullptr);
        break;
    }
    case FRAME_MSG_LANGUAGE: {
        TextMl* text = Get(hdr);
        if (text->textStart < 0 || !text->text[0]) break;
        text->text.Trunc(StrLen(text->text.Ptr()) + 1);
        text->textStart = -1;
        FrameDecodeText(frameId, text->text.Ptr(), ((const FrameMsgLanguage*)data)->flag);
        break;
    }
    case FRAME_MSG_EX + 3: // the decoded text
        if (!result) FATAL("decodedText");
        Store((TArray<char16_t>*)result, Decoded(*Get(hdr)) ? Decoded(*Get(hdr)) : u"", 0);
        break;
    case FRAME_MSG_EX + 5: SetWord(frameId, &Get(hdr)->base.linkColor, *(const uint32_t*)data); break;
    case FRAME_MSG_EX + 6: Get(hdr)->base.linkValue = (uint32_t)(uintptr_t)data; break;
    case FRAME_MSG_EX + 7: SetWord(frameId, &Get(hdr)->base.linkHoverColor, *(const uint32_t*)data); break;
    case FRAME_MSG_EX + 8: SetWord(frameId, &Get(hdr)->base.textColor, *(const uint32_t*)data); break;
    case FRAME_MSG_EX + 10: SetWord(frameId, &Get(hdr)->base.fontFlags, (uint32_t)(uintptr_t)data); break;
    case FRAME_MSG_EX + 12:
        if (!data) FATAL("codedText");
        SetCoded(frameId, Get(hdr), (const CodedString*)data);
        break;
    }
    return FrameDefProc(header, data, result);
}

void CtlTextMlSetCodedText(FrameId frameId, const CodedString* codedText) {
    if (!codedText) FATAL("codedText");
    FrameSendMsg(frameId, FRAME_MSG_EX + 12, (void*)codedText, nullptr);
}

void CtlTextMlGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText) {
    if (!decodedText) FATAL("decodedText");
    FrameSendMsg(frameId, FRAME_MSG_EX + 3, nullptr, decodedText);
}
