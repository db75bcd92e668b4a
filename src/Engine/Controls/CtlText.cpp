/*
 * A text label that shows either plain text or a coded string, which it hands to the frame system
 * to decode. Plain text is drawn at once; coded text shows nothing new until
 * FRAME_MSG_TEXT_DECODED brings the result, and it is kept so that a language change can decode it
 * again. One buffer and a start index hold both forms, and drawing, measuring and the getters read
 * through them. The functions at the end wrap the messages for callers.
 */
#include "Engine/Controls/CtlText.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrModel.h"
#ifdef VANDREL_TEST_HOOKS
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Frame/FrameForTest.h"
#endif

namespace {

constexpr unsigned LAYER_TEXT = 6;
constexpr unsigned GAMEPAD_FLAGS = 48;

// The buffer holds plain text from index 0, or the coded text, its terminator and then the decoded
// text. A coded text of 3 units fills 0 to 3, so its decoded text starts at 4 and textStart is 4.
struct Text {
    TArray<char16_t> text;
    int textStart = -1; // -1: a coded text not decoded yet
    uint32_t color = 0; // 0: the style's own
    uint32_t fontFlags = 0;
    TArray<HGrModel> models; // the model variant's
    uint32_t tint = 0xFFFFFFFF;
};

Text* Get(const FrameMsgHdr& hdr) {
    Text* text = (Text*)*hdr.param;
    ASSERT(text);
    return text;
}

unsigned LayoutFlags(unsigned style) {
    static const unsigned kPairs[][2] = {
        {CTLTEXT_STYLE_CENTER_H, FRAME_TEXT_CENTER_H},
        {CTLTEXT_STYLE_RIGHT, FRAME_TEXT_RIGHT},
        {CTLTEXT_STYLE_LAST_LINE_AT_Y0, FRAME_TEXT_LAST_LINE_AT_Y0},
        {CTLTEXT_STYLE_CENTER_V, FRAME_TEXT_CENTER_V},
        {CTLTEXT_STYLE_SINGLE_LINE, FRAME_TEXT_SINGLE_LINE},
    };
    unsigned flags = 0;
    for (const auto& pair : kPairs) {
        if (style & pair[0]) flags |= pair[1];
    }
    return flags;
}

// Null until there is something to show: before any text is set and while a decode is pending.
const char16_t* Shown(const Text& text) {
    return text.textStart < 0 ? nullptr : text.text.Ptr() + text.textStart;
}

// Copies the string with its terminator to index at, keeps what lies before and drops what lay
// beyond. The string must not point into the same array, since SetCount may move its storage.
void Store(TArray<char16_t>* array, const char16_t* string, unsigned at) {
    unsigned length = StrLen(string) + 1;
    array->SetCount(at + length);
    MemCopy(array->Ptr() + at, string, length * sizeof(char16_t));
}

// The list is emptied after closing, so that a later call does not close the same handles twice.
void ReleaseModels(Text* text) {
    for (unsigned i = 0; i < text->models.Count(); ++i)
        HandleClose(text->models[i]);
    text->models.Trunc(0);
}

void BuildLayers(const FrameMsgHdr& hdr, Text* text, const FrameMsgBuildLayers& build) {
    const char16_t* shown = Shown(*text);
    // While a decode is pending this returns early and leaves the models of the earlier text
    // alone.
    if (!(build.invalid & 1u << LAYER_TEXT) || !shown) return;
    MathRect rect = {0, 0, build.width, build.height};
    bool model = hdr.style & CTLTEXT_STYLE_MODEL;
    if (model) ReleaseModels(text);
    FrameAddText(hdr.frameId, shown, (unsigned)-1, &rect, LayoutFlags(hdr.style), FRAME_TEXT_STYLE_DEFAULT,
                 text->fontFlags, text->color, nullptr, model ? &text->models : nullptr, LAYER_TEXT);
    // New models need the stored tint, which may have been set before they existed. Without the
    // model style FrameAddText gets no list to fill.
    for (unsigned i = 0; i < text->models.Count(); ++i)
        GrModelSetColor(text->models[i], &text->tint);
}

void Measure(const FrameMsgHdr& hdr, const Text& text, const FrameMsgMeasure& measure) {
    Vec2 size = {0, 0};
    if (const char16_t* shown = Shown(text)) {
        MathRect rect = {0, 0, measure.width, measure.height};
        size = FrameMeasureText(hdr.frameId, shown, (unsigned)-1, &rect, LayoutFlags(hdr.style),
                                FRAME_TEXT_STYLE_DEFAULT, text.fontFlags, nullptr);
    } else if (hdr.style & CTLTEXT_STYLE_SINGLE_LINE) {
        size.y = FrameGetTextHeight(hdr.frameId);
    }
    measure.size[0] = size.x;
    measure.size[1] = size.y;
}

void Redraw(FrameId frameId) {
    FrameInvalidateLayers(frameId, 1u << LAYER_TEXT);
}

} // namespace

// Each case ends in a break, so FrameDefProc sees every message after the label has handled it.
unsigned CtlTextProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; break;
    case FRAME_MSG_BUILD_LAYERS: BuildLayers(hdr, Get(hdr), *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_CREATE: {
        Text* text = new Text;
        *hdr.param = text;
        text->text.SetGrowthStep(128);
        text->models.SetGrowthStep(64);
        // The state is already in *hdr.param here, as the handler for the decoded text needs it. A
        // null parameter leaves the label without text.
        if (const CodedString* coded = *(const CodedString* const*)data) {
            Store(&text->text, coded, 0);
            FrameDecodeText(frameId, text->text.Ptr(), 0);
        }
        FrameSetMouseFlags(frameId, 0, ~0u);
        FrameGamepadSetFlags(frameId, 0, GAMEPAD_FLAGS);
        // Without this the label would not be told to decode its text again.
        FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (Text* text = (Text*)*hdr.param) {
            ReleaseModels(text);
            delete text;
            *hdr.param = nullptr;
        }
        break;
    case FRAME_MSG_MEASURE: Measure(hdr, *Get(hdr), *(const FrameMsgMeasure*)data); break;
    case FRAME_MSG_TEXT_STYLE:
        FrameInvalidate(frameId);
        FrameUpdateRect(frameId);
        break;
    case FRAME_MSG_TEXT_DECODED: {
        Text* text = Get(hdr);
        const FrameMsgTextDecoded& decoded = *(const FrameMsgTextDecoded*)data;
        // The coded text and its terminator stay in front.
        unsigned start = StrLen(text->text.Ptr()) + 1;
        Store(&text->text, decoded.text, start);
        text->textStart = (int)start;
        Redraw(frameId);
        FrameUpdateRect(frameId);
        // Sent once the buffer and textStart are up to date, so the parent can read the new text
        // while handling it.
        FrameNotify(frameId, CTL_TEXT_NOTIFY_DECODED, (void*)(uintptr_t)decoded.code, nullptr);
        break;
    }
    case FRAME_MSG_LANGUAGE: {
        Text* text = Get(hdr);
        // Plain text does not depend on the language, and an empty coded text has nothing to
        // decode.
        if (text->textStart == 0 || !text->text.Count() || !text->text[0]) break;
        // Cuts off the old decoded text but keeps the coded one with its terminator. Nothing is
        // redrawn until the new result arrives.
        text->text.Trunc(StrLen(text->text.Ptr()) + 1);
        text->textStart = -1;
        FrameDecodeText(frameId, text->text.Ptr(), ((const FrameMsgLanguage*)data)->flag);
        break;
    }
    case CTL_TEXT_MSG_GET_CODED: {
        if (!result) FATAL("codedText");
        const Text& text = *Get(hdr);
        // Copies up to the first terminator, so decoded text behind it is left out. For a plain
        // label this gives the plain text.
        Store((TArray<char16_t>*)result, text.text.Count() ? text.text.Ptr() : u"", 0);
        break;
    }
    case CTL_TEXT_MSG_GET_COLOR:
        if (!result) FATAL("color");
        *(uint32_t*)result = Get(hdr)->color;
        break;
    case CTL_TEXT_MSG_GET_DECODED:
        // With nothing to show the result is left untouched; CtlTextGetDecodedText empties it
        // beforehand for that reason.
        if (const char16_t* shown = Shown(*Get(hdr))) Store((TArray<char16_t>*)result, shown, 0);
        break;
    case CTL_TEXT_MSG_SET_TINT: {
        if (!FrameTestStyles(frameId, CTLTEXT_STYLE_MODEL)) FATAL("FrameTestStyles(hdr.frameId, CTLTEXT_STYLE_MODEL)");
        Text* text = Get(hdr);
        uint32_t tint = *(const uint32_t*)data;
        if (tint == text->tint) break;
        text->tint = tint;
        // Existing models are recoloured in place, with no rebuild of the layer.
        for (unsigned i = 0; i < text->models.Count(); ++i)
            GrModelSetColor(text->models[i], &text->tint);
        break;
    }
    case CTL_TEXT_MSG_SET_COLOR: {
        Text* text = Get(hdr);
        uint32_t color = *(const uint32_t*)data;
        if (color == text->color) break;
        text->color = color;
        // The colour goes into FrameAddText, so the layer must be rebuilt. The size stays the
        // same, unlike with the font flags below, which also enter the measuring.
        Redraw(frameId);
        break;
    }
    case CTL_TEXT_MSG_SET_FONT_FLAGS: {
        Text* text = Get(hdr);
        uint32_t flags = (uint32_t)(uintptr_t)data;
        if (flags == text->fontFlags) break;
        text->fontFlags = flags;
        Redraw(frameId);
        FrameUpdateRect(frameId);
        break;
    }
    case CTL_TEXT_MSG_SET_CODED: {
        Text* text = Get(hdr);
        Store(&text->text, (const char16_t*)data, 0);
        // Marks the decode as pending before asking for it, so that the coded characters are never
        // shown as text.
        text->textStart = -1;
        FrameDecodeText(frameId, text->text.Ptr(), 0);
        break;
    }
    case CTL_TEXT_MSG_SET_TEXT: {
        Text* text = Get(hdr);
        Store(&text->text, (const char16_t*)data, 0);
        // Zero marks the text as plain: it is shown as it is and language changes pass it by.
        text->textStart = 0;
        Redraw(frameId);
        FrameUpdateRect(frameId);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}

void CtlTextGetCodedText(FrameId frameId, TArray<char16_t>* codedText) {
    FrameSendMsg(frameId, CTL_TEXT_MSG_GET_CODED, nullptr, codedText);
}

void CtlTextGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText) {
    // Checked here because Store writes to the array before the message is sent.
    if (!decodedText) FATAL("decodedText");
    Store(decodedText, u"", 0);
    FrameSendMsg(frameId, CTL_TEXT_MSG_GET_DECODED, nullptr, decodedText);
}

void CtlTextSetCodedText(FrameId frameId, const CodedString* codedText) {
    if (!codedText) FATAL("codedText");
    FrameSendMsg(frameId, CTL_TEXT_MSG_SET_CODED, (void*)codedText, nullptr);
}

void CtlTextSetText(FrameId frameId, const char16_t* text) {
    if (!text) FATAL("text");
    FrameSendMsg(frameId, CTL_TEXT_MSG_SET_TEXT, (void*)text, nullptr);
}

#ifdef VANDREL_TEST_HOOKS
// For a label whose decode is pending, shown is an empty string and coded is still given, as -1
// counts as true. Coded is null for plain text and for a label without text. The pointers reach
// into the label's own buffer, so a later change of text can invalidate them.
bool ICtl::TextLabelForTest(FrameId frameId, const char16_t** shown, const char16_t** coded) {
    const Text* text = (const Text*)FrameClassDataForTest(frameId, CtlTextProc);
    if (!text) return false;
    *shown = Shown(*text) ? Shown(*text) : u"";
    *coded = text->textStart && text->text.Count() ? text->text.Ptr() : nullptr;
    return true;
}
#endif
