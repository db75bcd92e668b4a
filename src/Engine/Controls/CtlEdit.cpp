#include "Engine/Controls/CtlEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Os/OsClipboard.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/CharClass.h"
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Gr/GrTexture.h"

namespace {

constexpr unsigned LAYER_CARET = 7;
constexpr unsigned LAYER_SELECTION = 8;
constexpr unsigned DEFAULT_MAX = 65535;
constexpr float SCROLL_STEP = 80;
constexpr float PADDING = 4;
constexpr unsigned TEXT_LAYOUT = FRAME_TEXT_CENTER_V | FRAME_TEXT_SINGLE_LINE;
constexpr unsigned NO_HINT = 0xFFFFFFFF;

// Key codes the input layer names only here.
enum : unsigned {
    KEY_ESCAPE = 9,
    KEY_DELETE = 19,
    KEY_A = 65,
    KEY_C = 67,
    KEY_V = 86,
    KEY_X = 88,
    KEY_PAD_ENTER = 105,
};
enum : unsigned {
    MOD_ALT = 1,
    MOD_CTRL = 2,
    MOD_SHIFT = 4,
};

struct Edit {
    FrameId frameId = 0;
    unsigned cursor = 0, selEnd = 0;
    unsigned maxCount = DEFAULT_MAX; // the terminator included
    bool readOnly = false;
    TArray<char16_t> text; // always terminated; the count includes the terminator
    TArray<char16_t> hint; // the coded hint and its terminator, then the decoded one
    unsigned hintStart = NO_HINT;
    float scroll = 0;       // where the text starts
    TArray<char16_t> shown; // the password mask
};

Edit* Get(const FrameMsgHdr& hdr) {
    Edit* e = (Edit*)*hdr.param;
    ASSERT(e);
    return e;
}

bool IsWhite(char16_t c) {
    return (c >= 9 && c <= 13) || c == 32;
}
bool IsHigh(char16_t c) {
    return c >= 0xD800 && c < 0xDC00;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c < 0xE000;
}
unsigned Length(const Edit& e) {
    return e.text.Count() - 1;
}
unsigned SelLow(const Edit& e) {
    return std::min(e.cursor, e.selEnd);
}
unsigned SelHigh(const Edit& e) {
    return std::max(e.cursor, e.selEnd);
}

// The character to insert, or 0 to refuse it.
char16_t Filter(unsigned style, char16_t c, char16_t p, char16_t n) {
    if (c < 32 || c == 127) {
        if (!(c == 10 && (style & CTL_EDIT_STYLE_MULTILINE))) c = ' ';
    }
    bool lower = style & CTL_EDIT_STYLE_LOWERCASE, upper = style & CTL_EDIT_STYLE_UPPERCASE;
    if (lower && upper) {
        if (!p || IsWhite(p)) {
            if (c >= 'a' && c <= 'z') c -= 32;
        } else if (c >= 'A' && c <= 'Z') {
            c += 32;
        }
    } else if (lower && c >= 'A' && c <= 'Z') {
        c += 32;
    } else if (upper && c >= 'a' && c <= 'z') {
        c -= 32;
    }
    constexpr unsigned kRules = CTL_EDIT_STYLE_NO_NEWLINE | CTL_EDIT_STYLE_NO_WHITESPACE | CTL_EDIT_STYLE_MULTIWORD |
                                CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC;
    if (!(style & kRules)) return c;
    if ((style & CTL_EDIT_STYLE_NO_NEWLINE) && c == 10) return 0;
    if ((style & CTL_EDIT_STYLE_NO_WHITESPACE) && IsWhite(c)) return 0;
    if ((style & CTL_EDIT_STYLE_MULTIWORD) && IsWhite(c)) {
        if (!p || IsWhite(p) || IsWhite(n)) return 0;
        return ' ';
    }
    if (!(style & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC))) return c;
    if ((style & CTL_EDIT_STYLE_ALPHA) && CharIsNameLetter(c)) return c;
    if ((style & CTL_EDIT_STYLE_NUMERIC) && c >= '0' && c <= '9') return c;
    return 0;
}

void Erase(Edit* e, unsigned from, unsigned to) {
    memmove(e->text.Ptr() + from, e->text.Ptr() + to, (e->text.Count() - to) * sizeof(char16_t));
    e->text.Trunc(e->text.Count() - (to - from));
}
void Insert(Edit* e, unsigned at, const char16_t* chars, unsigned count) {
    unsigned old = e->text.Count();
    e->text.SetCount(old + count);
    memmove(e->text.Ptr() + at + count, e->text.Ptr() + at, (old - at) * sizeof(char16_t));
    MemCopy(e->text.Ptr() + at, chars, count * sizeof(char16_t));
}
void DeleteSelection(Edit* e) {
    unsigned low = SelLow(*e), high = SelHigh(*e);
    if (low != high) Erase(e, low, high);
    e->cursor = e->selEnd = low;
}

// Filters the text (all of it, or only under styles that depend on neighbours) and applies the length limit.
void Apply(Edit* e, unsigned style, bool full) {
    if (full || (style & (CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE))) {
        char16_t* t = e->text.Ptr();
        unsigned length = Length(*e), out = 0, cursor = e->cursor, selEnd = e->selEnd;
        for (unsigned i = 0; i < length; ++i) {
            char16_t c = Filter(style, t[i], out ? t[out - 1] : 0, t[i + 1]);
            // Pasted or set text never keeps half a surrogate pair; typed pairs arrive one unit at a time.
            if (full && IsHigh(c) && !IsLow(t[i + 1])) c = 0;
            if (full && IsLow(c) && !(out && IsHigh(t[out - 1]))) c = 0;
            if (!c) {
                if (i < e->cursor) --cursor;
                if (i < e->selEnd) --selEnd;
                continue;
            }
            t[out++] = c;
        }
        t[out] = 0;
        e->text.Trunc(out + 1);
        e->cursor = cursor;
        e->selEnd = selEnd;
    }
    if (e->text.Count() > e->maxCount) {
        e->text.Trunc(e->maxCount);
        e->text[e->maxCount - 1] = 0;
        e->cursor = std::min(e->cursor, Length(*e));
        e->selEnd = std::min(e->selEnd, Length(*e));
    }
}

unsigned Room(const Edit& e) {
    unsigned selected = SelHigh(e) - SelLow(e);
    if (e.text.Count() > e.maxCount) FATAL("m_text.Count() <= m_maxCharCount");
    return selected + e.maxCount - e.text.Count();
}

bool HintShown(const Edit& e) {
    return Length(e) == 0 && e.hintStart != NO_HINT;
}
const char16_t* Hint(const Edit& e) {
    return e.hint.Ptr() + e.hintStart;
}
const char16_t* Display(Edit* e, unsigned style) {
    if (HintShown(*e)) return Hint(*e);
    if (!(style & CTL_EDIT_STYLE_PASSWORD)) return e->text.Ptr();
    e->shown.SetCount(e->text.Count());
    for (unsigned i = 0; i < Length(*e); ++i)
        e->shown[i] = '*';
    e->shown[Length(*e)] = 0;
    return e->shown.Ptr();
}

void Changed(Edit* e) {
    FrameInvalidate(e->frameId);
    FrameUpdateRect(e->frameId);
    FrameNotify(e->frameId, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
}

void Type(Edit* e, unsigned style, char16_t c) {
    if (e->readOnly || !Room(*e)) return;
    char16_t p = e->cursor ? e->text[e->cursor - 1] : 0;
    if (!(c = Filter(style, c, p, e->text[e->cursor]))) return;
    DeleteSelection(e);
    Insert(e, e->cursor, &c, 1);
    e->cursor = e->selEnd = e->cursor + 1;
    Apply(e, style, false);
    Changed(e);
}

void Copy(Edit* e, unsigned style) {
    if (style & CTL_EDIT_STYLE_PASSWORD) return;
    if (HintShown(*e)) {
        OsClipboardSetText(Hint(*e));
        return;
    }
    unsigned low = SelLow(*e), high = SelHigh(*e);
    TArray<char16_t> copy;
    copy.SetCount(high - low + 1);
    MemCopy(copy.Ptr(), e->text.Ptr() + low, (high - low) * sizeof(char16_t));
    copy[high - low] = 0;
    OsClipboardSetText(copy.Ptr());
}

bool Paste(Edit* e, unsigned style) {
    unsigned room = Room(*e);
    if (e->readOnly || (style & CTL_EDIT_STYLE_NO_PASTE) || !room) return false;
    TArray<char16_t> clip;
    const char16_t* text = OsClipboardGetText(room + 1, &clip);
    unsigned count = StrLen(text);
    DeleteSelection(e);
    Insert(e, e->cursor, text, count);
    e->cursor = e->selEnd = e->cursor + count;
    Apply(e, style, true);
    return true;
}

unsigned WordStart(const Edit& e, unsigned i) {
    if (i == 0) return 0;
    while (i > 0 && IsWhite(e.text[i - 1]))
        --i;
    while (i > 0 && !IsWhite(e.text[i - 1]))
        --i;
    return i;
}
unsigned WordEnd(const Edit& e, unsigned i) {
    unsigned length = Length(e);
    while (i < length && !IsWhite(e.text[i]))
        ++i;
    while (i < length && IsWhite(e.text[i]))
        ++i;
    return i;
}

// Returns false when the key is not the box's.
bool Key(Edit* e, unsigned style, const FrameMsgKey& key) {
    FrameId frameId = e->frameId;
    unsigned mods = key.modifiers;
    if (mods & MOD_ALT) return false;
    bool shift = mods & MOD_SHIFT, ctrl = mods & MOD_CTRL;
    auto notify = [frameId](unsigned id) { FrameNotify(frameId, id, nullptr, nullptr); };
    auto moved = [e, shift] {
        if (!shift) e->selEnd = e->cursor;
        FrameInvalidate(e->frameId);
    };
    switch (key.key) {
    case KEY_ESCAPE: notify(CTL_EDIT_NOTIFY_ESCAPE); return true;
    case OS_KEY_BACKSPACE:
    case KEY_DELETE:
        if (e->readOnly) return true;
        if (e->cursor != e->selEnd) {
            DeleteSelection(e);
        } else if (key.key == OS_KEY_BACKSPACE && e->cursor > 0) {
            Erase(e, e->cursor - 1, e->cursor);
            e->cursor = e->selEnd = e->cursor - 1;
        } else if (key.key == KEY_DELETE && e->cursor < Length(*e)) {
            Erase(e, e->cursor, e->cursor + 1);
        }
        Apply(e, style, false);
        Changed(e);
        return true;
    case OS_KEY_ENTER:
    case KEY_PAD_ENTER: notify(CTL_EDIT_NOTIFY_ENTER); return true;
    case OS_KEY_TAB: notify(CTL_EDIT_NOTIFY_TAB); return true;
    case OS_KEY_END:
    case OS_KEY_HOME:
        e->cursor = key.key == OS_KEY_END ? Length(*e) : 0;
        moved();
        return true;
    case OS_KEY_LEFT:
        if (ctrl)
            e->cursor = WordStart(*e, e->cursor ? e->cursor - 1 : 0);
        else if (e->cursor == e->selEnd || shift)
            e->cursor = e->cursor ? e->cursor - 1 : 0;
        else
            e->cursor = SelLow(*e);
        moved();
        return true;
    case OS_KEY_RIGHT:
        if (ctrl)
            e->cursor = WordEnd(*e, std::min(e->cursor + 1, Length(*e)));
        else if (e->cursor == e->selEnd || shift)
            e->cursor = std::min(e->cursor + 1, Length(*e));
        else
            e->cursor = SelHigh(*e);
        moved();
        return true;
    }
    if (!ctrl) return false;
    switch (key.key) {
    case KEY_A:
        e->cursor = Length(*e);
        e->selEnd = 0;
        FrameInvalidate(frameId);
        return true;
    case KEY_C: Copy(e, style); return true;
    case KEY_V:
        if (Paste(e, style)) Changed(e);
        return true;
    case KEY_X:
        if (e->readOnly || (style & CTL_EDIT_STYLE_PASSWORD)) return true;
        if (HintShown(*e)) {
            Copy(e, style);
            notify(CTL_EDIT_NOTIFY_CHANGED);
        } else if (e->cursor != e->selEnd) {
            Copy(e, style);
            DeleteSelection(e);
            Apply(e, style, false);
            Changed(e);
        }
        return true;
    }
    return false;
}

float Width(FrameId frameId, const char16_t* text, unsigned count) {
    if (!count) return 0;
    MathRect wide = {0, 0, 1e6f, 1e6f};
    return FrameMeasureText(frameId, text, count, &wide, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr)
        .x;
}

// Keeps the cursor in view, in whole steps, and never leaves room right of the text's end.
void Scroll(Edit* e, const char16_t* display, float width) {
    unsigned length = StrLen(display);
    float textWidth = Width(e->frameId, display, length);
    if (textWidth < width) {
        e->scroll = 0;
        return;
    }
    float x = e->scroll + Width(e->frameId, display, std::min(e->cursor, length));
    if (x > width)
        e->scroll -= std::ceil((x - width) / SCROLL_STEP) * SCROLL_STEP;
    else if (x < 0)
        e->scroll += std::ceil(-x / SCROLL_STEP) * SCROLL_STEP;
    e->scroll = std::min(std::max(e->scroll, width - textWidth), 0.0f);
}

void BuildLayers(Edit* e, unsigned style, const FrameMsgBuildLayers& build) {
    FrameId frameId = e->frameId;
    const char16_t* display = Display(e, style);
    Scroll(e, display, build.width);
    MathRect rect = {e->scroll, 0, build.width, build.height};
    FrameSendTextMsg(frameId, CTL_EDIT_MSG_TEXT, display, (unsigned)-1, &rect, TEXT_LAYOUT, 0, 0, nullptr, nullptr);
    bool hint = HintShown(*e);
    unsigned length = StrLen(display);
    unsigned low = hint ? 0 : SelLow(*e), high = hint ? length : SelHigh(*e);
    unsigned cursor = hint ? length : e->cursor;
    if (low != high && FrameHasFocus(frameId)) {
        float x0 = std::clamp(e->scroll + Width(frameId, display, low), 0.0f, build.width);
        float x1 = std::clamp(e->scroll + Width(frameId, display, high), 0.0f, build.width);
        MathRect selection = {x0, 0, x1, build.height};
        FrameBuildContent(frameId, CTL_EDIT_SELECTION, 0, &selection, LAYER_SELECTION, nullptr);
    }
    if (!e->readOnly && low == high) {
        float pixel = FrameGetPixelSize();
        float x = e->scroll + Width(frameId, display, cursor);
        x = std::clamp(x, build.frame.x0 + pixel, build.frame.x1 - pixel);
        MathRect caret = {x - pixel, 0, x + pixel, build.height};
        FrameBuildContent(frameId, CTL_EDIT_CARET, 0, &caret, LAYER_CARET, nullptr);
    }
}

void DefaultContent(FrameId frameId, const Edit& e, const FrameMsgBuildContent& build) {
    uint32_t color = 0;
    MathRect rect = build.rect;
    switch (build.element) {
    case CTL_EDIT_BACKGROUND:
        color = FrameHasFocus(frameId) && !e.readOnly ? 0xFF555555 : 0xFF464646;
        rect = {rect.x0 + 1, rect.y0 + 1, rect.x1 - 1, rect.y1 - 1};
        break;
    case CTL_EDIT_CARET: color = 0xFFF0F0F0; break;
    case CTL_EDIT_SELECTION: color = 0x60A096DC; break;
    }
    if (!color) return;
    HGrMaterial material = GrMaterialCreateSolid(&color, CTL_SOLID_MATERIAL_FLAGS, 0);
    FrameAddMaterial(frameId, &rect, material, {1, 1}, {0, 0}, build.layer, (HGrModel*)build.data);
    HandleClose(material);
}

void Focus(Edit* e, unsigned style, bool gained) {
    if (!(style & CTL_EDIT_STYLE_KEEP_SELECTION)) {
        if (!gained)
            e->selEnd = e->cursor;
        else if (!e->readOnly) {
            e->cursor = Length(*e);
            e->selEnd = 0;
        }
    }
    FrameInvalidate(e->frameId);
    FrameNotify(e->frameId, gained ? CTL_EDIT_NOTIFY_FOCUS : CTL_EDIT_NOTIFY_BLUR, nullptr, nullptr);
}

void SetHint(Edit* e, const CodedString* coded) {
    e->hint.Free();
    e->hintStart = NO_HINT;
    if (!coded || !*coded) return;
    unsigned length = StrLen(coded) + 1;
    e->hint.SetCount(length);
    MemCopy(e->hint.Ptr(), coded, length * sizeof(char16_t));
    FrameRegisterMsg(e->frameId, FRAME_MSG_LANGUAGE);
    FrameDecodeText(e->frameId, e->hint.Ptr(), 0);
}

void HintDecoded(Edit* e, const FrameMsgTextDecoded& decoded) {
    if (decoded.code != 0 || !e->hint.Count()) return;
    unsigned start = StrLen(e->hint.Ptr()) + 1;
    unsigned length = StrLen(decoded.text) + 1;
    e->hint.SetCount(start + length);
    MemCopy(e->hint.Ptr() + start, decoded.text, length * sizeof(char16_t));
    e->hintStart = start;
    if (!Length(*e)) FrameInvalidate(e->frameId);
}

} // namespace

unsigned CtlEditProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_BUILD_CONTENT: DefaultContent(frameId, *Get(hdr), *(const FrameMsgBuildContent*)data); return 0;
    case FRAME_MSG_CHAR: Type(Get(hdr), hdr.style, (char16_t)((const FrameMsgKey*)data)->key); break;
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        unsigned style = *create.style;
        if ((style & CTL_EDIT_STYLE_ENABLE_IME) && (style & CTL_EDIT_STYLE_PASSWORD))
            FATAL("!( (*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & CTL_EDIT_STYLE_PASSWORD) )");
        if ((style & CTL_EDIT_STYLE_MULTIWORD) && !(style & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
            FATAL("!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && !(*msg.styles & (CTL_EDIT_STYLE_ALPHA | "
                  "CTL_EDIT_STYLE_NUMERIC)) )");
        if ((style & CTL_EDIT_STYLE_MULTIWORD) && (style & CTL_EDIT_STYLE_NO_WHITESPACE))
            FATAL("!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & CTL_EDIT_STYLE_NO_WHITESPACE) )");
        *create.style |= CTL_STYLE_FOCUSABLE;
        *create.baseProc = CtlDefProc;
        break;
    }
    case FRAME_MSG_BUILD_LAYERS: BuildLayers(Get(hdr), hdr.style, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_CREATE: {
        Edit* e = new Edit;
        e->frameId = frameId;
        e->text.Add(0);
        *hdr.param = e;
        break;
    }
    case FRAME_MSG_DESTROY:
        delete (Edit*)*hdr.param;
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_FOCUS: Focus(Get(hdr), hdr.style, data != nullptr); break;
    case FRAME_MSG_GET_PADDING: {
        if (!result) FATAL("param");
        float* padding = (float*)result;
        for (unsigned i = 0; i < 4; ++i)
            padding[i] = PADDING;
        break;
    }
    case FRAME_MSG_KEY_DOWN:
        if (Key(Get(hdr), hdr.style, *(const FrameMsgKey*)data)) return 0;
        break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        const char16_t* display = Display(Get(hdr), hdr.style);
        float height = FrameGetTextHeight(frameId);
        if (!*display) {
            measure.size[0] = measure.size[1] = height;
            break;
        }
        MathRect rect = {0, 0, measure.width, measure.height};
        Vec2 size =
            FrameMeasureText(frameId, display, (unsigned)-1, &rect, TEXT_LAYOUT, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        break;
    }
    case FRAME_MSG_TEXT_STYLE:
        FrameInvalidate(frameId);
        FrameUpdateRect(frameId);
        break;
    case FRAME_MSG_TEXT_DECODED: HintDecoded(Get(hdr), *(const FrameMsgTextDecoded*)data); break;
    case FRAME_MSG_LANGUAGE: {
        Edit* e = Get(hdr);
        if (!e->hint.Count()) break;
        e->hint.Trunc(StrLen(e->hint.Ptr()) + 1);
        e->hintStart = NO_HINT;
        FrameDecodeText(frameId, e->hint.Ptr(), 0);
        break;
    }
    case CTL_EDIT_MSG_IS_READ_ONLY: *(unsigned*)result = Get(hdr)->readOnly; break;
    case CTL_EDIT_MSG_GET_TEXT: {
        if (!result) FATAL("text");
        Edit* e = Get(hdr);
        unsigned chars = (unsigned)(uintptr_t)data;
        char16_t* buffer = (char16_t*)result;
        StrCopy(buffer, e->text.Ptr(), chars);
        unsigned length = StrLen(buffer);
        if ((hdr.style & CTL_EDIT_STYLE_MULTIWORD) && length && IsWhite(buffer[length - 1])) buffer[length - 1] = 0;
        break;
    }
    case CTL_EDIT_MSG_GET_LENGTH: {
        Edit* e = Get(hdr);
        unsigned length = Length(*e);
        if ((hdr.style & CTL_EDIT_STYLE_MULTIWORD) && length && IsWhite(e->text[length - 1])) --length;
        *(unsigned*)result = length;
        break;
    }
    case CTL_EDIT_MSG_SET_MAX_LENGTH: {
        unsigned count = (unsigned)(uintptr_t)data;
        if (count < 1) FATAL("charCount >= 1");
        Edit* e = Get(hdr);
        e->maxCount = count;
        Apply(e, hdr.style, false);
        FrameInvalidate(frameId);
        break;
    }
    case CTL_EDIT_MSG_SET_READ_ONLY:
        Get(hdr)->readOnly = data != nullptr;
        FrameInvalidate(frameId);
        break;
    case CTL_EDIT_MSG_SET_HINT: SetHint(Get(hdr), (const CodedString*)data); break;
    case CTL_EDIT_MSG_SET_SELECTION: {
        Edit* e = Get(hdr);
        const CtlEditSelection& selection = *(const CtlEditSelection*)data;
        if (selection.cursorIndex >= e->text.Count()) FATAL("selection.cursorIndex < m_text.Count()");
        if (selection.selectionTermIndex >= e->text.Count()) FATAL("selection.selectionTermIndex < m_text.Count()");
        e->cursor = selection.cursorIndex;
        e->selEnd = selection.selectionTermIndex;
        FrameInvalidate(frameId);
        break;
    }
    case CTL_EDIT_MSG_SET_TEXT: {
        const char16_t* text = (const char16_t*)data;
        if (!text) FATAL("text");
        Edit* e = Get(hdr);
        unsigned count = StrLen(text) + 1;
        e->text.SetCount(count);
        MemCopy(e->text.Ptr(), text, count * sizeof(char16_t));
        e->cursor = e->selEnd = count - 1;
        Apply(e, hdr.style, true);
        FrameInvalidate(frameId);
        FrameUpdateRect(frameId);
        break;
    }
    case CTL_EDIT_MSG_TEXT: FrameAddTextEx(frameId, (const FrameTextMsg*)data); return 0;
    }
    return FrameDefProc(header, data, result);
}

bool CtlEditIsReadOnly(FrameId frameId) {
    unsigned readOnly = 0;
    FrameSendMsg(frameId, CTL_EDIT_MSG_IS_READ_ONLY, nullptr, &readOnly);
    return readOnly;
}

unsigned CtlEditGetText(FrameId frameId, unsigned bufferChars, char16_t* buffer) {
    return FrameSendMsg(frameId, CTL_EDIT_MSG_GET_TEXT, (void*)(uintptr_t)bufferChars, buffer);
}

unsigned CtlEditGetTextLength(FrameId frameId) {
    unsigned length = 0;
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_LENGTH, nullptr, &length);
    return length;
}

void CtlEditSetMaxLength(FrameId frameId, unsigned count) {
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_MAX_LENGTH, (void*)(uintptr_t)count, nullptr);
}

void CtlEditSetSelection(FrameId frameId, unsigned cursor, unsigned selectionEnd) {
    CtlEditSelection selection = {cursor, selectionEnd};
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_SELECTION, &selection, nullptr);
}

void CtlEditSetText(FrameId frameId, const char16_t* text) {
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_TEXT, (void*)text, nullptr);
}

void CtlWheelAccumInit(CtlWheelAccum* accum, float step, bool resetOnReverse) {
    *accum = {0, std::fabs(step), resetOnReverse ? 1u : 0u};
}

float CtlWheelAccumAdd(CtlWheelAccum* accum, float amount) {
    if ((accum->flags & 1) && accum->amount * amount < 0) accum->amount = 0;
    accum->amount += amount;
    if (std::fabs(accum->amount) < accum->step) return 0;
    float steps = std::trunc(accum->amount / accum->step) * accum->step;
    accum->amount -= steps;
    return steps;
}
