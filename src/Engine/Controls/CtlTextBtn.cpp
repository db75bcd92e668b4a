/*
 * Implements two frame procedures, one for a clickable text and one for a list item, each keeping
 * its state in an object hung on the frame's data pointer from create to destroy. Both hold a
 * Label, which asks for a decode, takes the answer later through TextMessage and until then has
 * nothing to show, so painting and measuring must cope with a null text. Input handlers change
 * state first and notify last, because a notification can end with the frame gone; the procedures
 * test the frame's validity before they go on. A list item asks its list for selection and changes
 * its own flag only when the list's messages arrive. The public functions wrap messages to these
 * procedures, apart from the text comparison, which works on plain strings.
 */
#include "Engine/Controls/CtlTextBtn.h"

#include <algorithm>
#include <cstdio>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Gr/GrModel.h"
#ifdef VANDREL_TEST_HOOKS
#include "Engine/Frame/FrameForTest.h"
#endif

namespace {

// The layer constants are bit numbers in the build message's invalid mask: layer 6 is tested as 1u
// << 6, that is 0x40.
constexpr unsigned LAYER_HIGHLIGHT = 0;
constexpr unsigned LAYER_TEXT = 6;
constexpr unsigned KEY_PAD_ENTER = 105;
constexpr unsigned HAND_CURSOR = 1;
constexpr uint32_t DISABLED_COLOR = 0xFF808080;

// A coded text followed by its decoded text, or a plain text.
struct Label {
    // Holds both strings back to back, each with its terminator. A coded text of 3 units fills 0
    // to 2 with its terminator at 3; a decoded "Hello" then goes to 4 to 8 with its terminator at
    // 9, and start becomes 4.
    TArray<char16_t> text;
    int start = -1; // of the decoded text; -1 while a coded text is not decoded, 0 for a plain text

    // Null means nothing to show yet and differs from an empty plain text, which gives a pointer
    // to a terminator. The pointer leads into the array, so it must not be kept across a change of
    // the text.
    const char16_t* Shown() const { return start < 0 ? nullptr : text.Ptr() + start; }
    // Writes the string at the given offset and cuts the array right behind its terminator, so
    // whatever an earlier, longer text left there is dropped. The source must be terminated even
    // when maxLength is given, because its length is measured before it is limited.
    void Store(const char16_t* string, unsigned at, unsigned maxLength = ~0u) {
        unsigned length = std::min(StrLen(string), maxLength);
        text.SetCount(at + length + 1);
        MemCopy(text.Ptr() + at, string, length * sizeof(char16_t));
        text[at + length] = 0;
    }
    // Hides the old decoded text at once, but asks for no new measuring: that follows in
    // TextMessage when the decode arrives. Start is reset before the request, so an answer
    // delivered during the call would not be overwritten.
    void SetCoded(FrameId frameId, const CodedString* coded) {
        Store(coded, 0);
        start = -1;
        FrameDecodeText(frameId, text.Ptr(), 0);
    }
    void SetPlain(const char16_t* plain, unsigned maxLength = ~0u) {
        Store(plain, 0, maxLength);
        start = 0;
    }
    // An empty array marks "no text", which makes Decoded and Language ignore the label; start
    // alone could not tell this from a coded text still waiting.
    void Clear() {
        text.Trunc(0);
        start = -1;
    }
    // The decoded text arrived: kept behind the coded one; false for a plain text.
    bool Decoded(const FrameMsgTextDecoded& decoded) {
        // A decode asked for before the label became plain or was cleared can still arrive; it
        // must not replace the newer content.
        if (start == 0 || !text.Count()) return false;
        // StrLen stops at the terminator of the coded text, so a repeated decode lands at the same
        // offset and overwrites the previous one instead of being appended to it.
        unsigned at = StrLen(text.Ptr()) + 1;
        Store(decoded.text, at);
        start = (int)at;
        return true;
    }
    void Language(FrameId frameId, const FrameMsgLanguage& language) {
        if (start == 0 || !text.Count()) return;
        // Cuts the decoded text off but keeps the coded one with its terminator, since that is the
        // source of the new request. Nothing is shown until the answer comes. A plain text has no
        // source to decode and stays as it is.
        text.Trunc(StrLen(text.Ptr()) + 1);
        start = -1;
        FrameDecodeText(frameId, text.Ptr(), language.flag);
    }
};

// For changes that can alter the size of the text. Changes of colour or selection need only
// FrameInvalidate.
void Remeasure(FrameId frameId) {
    FrameInvalidate(frameId);
    FrameUpdateRect(frameId);
}

// Text button.

struct TextBtn {
    unsigned state = 0; // bit 0 pressed
    Label label;
    uint32_t color = 0xFF64BEEB, hoverColor = 0xFF78D2FF;
    unsigned textStyle = 0x100;
    // Filled only with the tintable style. The handles belong to the button and go through
    // ReleaseModels before the array is refilled or deleted.
    TArray<HGrModel> models;
    // Kept even when there are no models yet, so that BtnBuild can give the colour to the ones it
    // creates later.
    uint32_t modelColor = 0xFFFFFFFF;
};

// Valid only between create and destroy; outside that span the data pointer is null and the
// assertion fails.
TextBtn* GetBtn(const FrameMsgHdr& hdr) {
    TextBtn* btn = (TextBtn*)*hdr.param;
    ASSERT(btn);
    return btn;
}

void ReleaseModels(TextBtn* btn) {
    for (unsigned i = 0; i < btn->models.Count(); ++i)
        HandleClose(btn->models[i]);
    // Emptied after closing so that no closed handle can be tinted or closed a second time.
    btn->models.Trunc(0);
}

bool IsPressKey(unsigned key) {
    return key == OS_KEY_ENTER || key == OS_KEY_SPACE || key == KEY_PAD_ENTER;
}

// The word goes out through the result pointer, and what the receiver leaves in it is not read.
// The receiver may destroy the frame, so callers update the button's state before this call and do
// not touch the button after it.
void Click(FrameId frameId, unsigned doubleClick) {
    unsigned answer = doubleClick;
    FrameNotify(frameId, CTL_TEXT_BTN_NOTIFY_CLICK, nullptr, &answer);
}

// Returns true when the message is consumed.
bool BtnInput(const FrameMsgHdr& hdr, TextBtn* btn, void* data) {
    FrameId frameId = hdr.frameId;
    // Decides which half of a press gives the click. The pressed bit is kept in either mode, so
    // the release branches must test this again to avoid a second click.
    bool onPress = hdr.style & CTL_TEXT_BTN_STYLE_CLICK_ON_PRESS;
    switch (hdr.msgId) {
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return false;
        btn->state |= 1;
        if (onPress) Click(frameId, mouse.flags & 1);
        return false;
    }
    // Unlike the mouse messages, handled keys are consumed: true makes CtlTextBtnProc return
    // without the default procedure.
    case FRAME_MSG_KEY_DOWN:
        if (!IsPressKey(((const FrameMsgKey*)data)->key)) return false;
        btn->state |= 1;
        if (onPress) Click(frameId, 0);
        return true;
    case FRAME_MSG_KEY_UP:
        // A release counts only when the pressed bit is set, so a key that went down while another
        // frame had the input does not click here.
        if (!IsPressKey(((const FrameMsgKey*)data)->key) || !(btn->state & 1)) return false;
        btn->state &= ~1u;
        if (!onPress) Click(frameId, 0);
        return true;
    // While the left button is held the pressed bit follows the message's value: a move with value
    // 0 clears it, so the release gives no click, and a move with a nonzero value sets it again.
    case FRAME_MSG_MOUSE_MOVE: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (!(mouse.buttonState & FRAME_MOUSE_LEFT)) return false;
        btn->state = mouse.value ? btn->state | 1 : btn->state & ~1u;
        return false;
    }
    case FRAME_MSG_MOUSE_UP: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT || !(btn->state & 1)) return false;
        // Cleared even when the release has value 0 and gives no click; otherwise the button would
        // stay pressed and ignore CtlBtnClick.
        btn->state &= ~1u;
        if (mouse.value && !onPress) Click(frameId, 0);
        return false;
    }
    }
    return false;
}

// Draws with the same layout flag and text style that the measure message uses; the two must
// change together or the text will not fit its measured size.
void BtnBuild(const FrameMsgHdr& hdr, TextBtn* btn, const FrameMsgBuildLayers& build) {
    const char16_t* shown = btn->label.Shown();
    if (!shown) return;
    bool tint = hdr.style & CTL_TEXT_BTN_STYLE_TINTABLE;
    // The models of the previous build are closed before FrameAddText receives the array, so that
    // it holds only the handles of this build.
    if (tint) ReleaseModels(btn);
    MathRect rect = {0, 0, build.width, build.height};
    // The hover state is read at build time, which is why a mouse-over message has to invalidate
    // the frame.
    uint32_t color = FrameIsMouseOver(hdr.frameId) ? btn->hoverColor : btn->color;
    FrameAddText(hdr.frameId, shown, (unsigned)-1, &rect, FRAME_TEXT_CENTER_V, btn->textStyle, 0, color, nullptr,
                 tint ? &btn->models : nullptr, LAYER_TEXT);
    // A rebuild creates new models without the tint, so it is applied again. Without the tintable
    // style the array is empty and the loop does nothing.
    for (unsigned i = 0; i < btn->models.Count(); ++i)
        GrModelSetColor(btn->models[i], &btn->modelColor);
}

// Gives the caller's result word as something to assign to; a missing result is a fatal error that
// names the argument.
uint32_t& Out32(void* result, const char* what) {
    if (!result) FATAL(what);
    return *(uint32_t*)result;
}

// Selectable text.

struct Selectable {
    FrameId frameId = 0;
    // Selected changes only through the list's select and deselect messages, so that item and list
    // agree; input merely sends a request. Selectable is a separate flag from the frame's enabled
    // state.
    bool selected = false, selectable = true;
    Label label;
    CtlTextSelectablePrefix prefix = {-1, 0};
};

Selectable* GetSel(const FrameMsgHdr& hdr) {
    Selectable* sel = (Selectable*)*hdr.param;
    ASSERT(sel);
    return sel;
}

// Shared by drawing and measuring, so that both break lines in the same way.
unsigned TextFlags(unsigned style) {
    return style & CTL_TEXT_SELECTABLE_STYLE_KEEP_LINE ? (unsigned)FRAME_TEXT_SINGLE_LINE : 0u;
}

void SelInput(const FrameMsgHdr& hdr, Selectable* sel, void* data) {
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_MOUSE_DOWN:
        if (((const FrameMouseMsg*)data)->button != FRAME_BUTTON_LEFT || !sel->selectable) return;
        // The selection request goes out before the activation, so the list can have selected the
        // item by the time the activation is handled.
        if (!sel->selected) FrameNotify(frameId, CTL_FRAME_LIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
        // The list's reaction to the request may have destroyed this frame.
        if (FrameIsValid(frameId) && !(hdr.style & CTL_TEXT_SELECTABLE_STYLE_CLICK_ACTIVATE))
            FrameNotify(frameId, CTL_TEXT_SELECTABLE_NOTIFY_ACTIVATE, data, nullptr);
        return;
    case FRAME_MSG_MOUSE_UP: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        // The release needs a nonzero value, and the press is not remembered, so no earlier press
        // is required for the activation.
        if (mouse.button == FRAME_BUTTON_LEFT && sel->selectable &&
            (hdr.style & CTL_TEXT_SELECTABLE_STYLE_CLICK_ACTIVATE) && mouse.value)
            FrameNotify(frameId, CTL_TEXT_SELECTABLE_NOTIFY_ACTIVATE, data, nullptr);
        return;
    }
    case FRAME_MSG_MOUSE_MOVE:
        if (sel->selectable && !sel->selected && (hdr.style & CTL_TEXT_SELECTABLE_STYLE_HOVER_SELECT))
            FrameNotify(frameId, CTL_FRAME_LIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
        return;
    case FRAME_MSG_MOUSE_OVER:
        // Only a selectable item has a highlight that depends on hovering, so others need no
        // redraw.
        if (sel->selectable) FrameInvalidate(frameId);
        return;
    }
}

// Does not draw by itself: the prefix, the text and the highlight go out as messages to the same
// frame, so a procedure placed before CtlTextSelectableProc can replace one of them and leave the
// others alone.
void SelBuild(const FrameMsgHdr& hdr, Selectable* sel, const FrameMsgBuildLayers& build) {
    FrameId frameId = hdr.frameId;
    if (build.invalid & 1u << LAYER_TEXT) {
        float left = 0;
        if (sel->prefix.number != -1) {
            // The longest int, -2147483648, takes 11 characters and a terminator, so both buffers
            // have room to spare.
            char number[21];
            snprintf(number, sizeof number, "%i", sel->prefix.number);
            char16_t wide[21];
            unsigned i = 0;
            // Widening one character at a time is enough because the output is only digits and
            // perhaps a minus sign.
            for (; number[i]; ++i)
                wide[i] = (char16_t)number[i];
            wide[i] = 0;
            // The column takes its set width but not more than the frame has. With width 30 in a
            // frame of 200 the number gets 0 to 30 and the text 30 to 200.
            left = std::min(sel->prefix.width, build.width);
            MathRect column = {0, 0, left, build.height};
            FrameSendTextMsg(frameId, CTL_TEXT_SELECTABLE_MSG_PREFIX, wide, (unsigned)-1, &column, TextFlags(hdr.style),
                             0, 0, nullptr, nullptr);
        }
        if (const char16_t* shown = sel->label.Shown()) {
            MathRect rect = {left, 0, build.width, build.height};
            FrameSendTextMsg(frameId, CTL_TEXT_SELECTABLE_MSG_TEXT, shown, (unsigned)-1, &rect, TextFlags(hdr.style), 0,
                             0, nullptr, nullptr);
        }
    }
    // Sent even when the text layer was not due, since SelHighlight tests its own layer bit. The
    // check is needed because handlers of the two messages above may have destroyed the frame.
    if (FrameIsValid(frameId)) FrameSendMsg(frameId, CTL_TEXT_SELECTABLE_MSG_HIGHLIGHT, (void*)&build, nullptr);
}

void SelHighlight(FrameId frameId, const Selectable& sel, const FrameMsgBuildLayers& build) {
    if (!(build.invalid & 1u << LAYER_HIGHLIGHT) || !sel.selectable) return;
    bool hover = FrameIsMouseOver(frameId);
    // Selection and hovering combine to four cases; 0 stands for neither, and then no rectangle is
    // added.
    uint32_t color = sel.selected ? (hover ? 0xFF969696 : 0xFF808080) : hover ? 0xFF404040 : 0;
    if (color) ICtl::AddSolid(frameId, {0, 0, build.width, build.height}, color, LAYER_HIGHLIGHT);
}

void SelMeasure(const FrameMsgHdr& hdr, const Selectable& sel, const FrameMsgMeasure& measure) {
    FrameId frameId = hdr.frameId;
    Vec2 size = {0, 0};
    // An offered height of 0 or less means no limit, so a huge number takes its place in the
    // minimum.
    float lineHeight = std::min(FrameGetTextHeight(frameId), measure.height > 0 ? measure.height : 1e30f);
    if (const char16_t* shown = sel.label.Shown()) {
        MathRect rect = {0, 0, measure.width, measure.height};
        size = FrameMeasureText(frameId, shown, (unsigned)-1, &rect, TextFlags(hdr.style), FRAME_TEXT_STYLE_DEFAULT, 0,
                                nullptr);
    } else if (hdr.style & CTL_TEXT_SELECTABLE_STYLE_KEEP_LINE) {
        // Reached while the text is undecoded or cleared: the row keeps its height instead of
        // collapsing until a text arrives.
        size.y = lineHeight;
    }
    // The column widens the item, up to the offered width if there is one: a text of 80 with a
    // column of 30 gives 110, or 100 when 100 is offered. The number also needs a full line of
    // height, even with no text beside it.
    if (sel.prefix.number != -1) {
        size.x += sel.prefix.width;
        if (measure.width > 0) size.x = std::min(size.x, measure.width);
        size.y = std::max(size.y, lineHeight);
    }
    measure.size[0] = size.x;
    measure.size[1] = size.y;
}

// Both controls: the text arrived, or the language changed.
bool TextMessage(const FrameMsgHdr& hdr, Label* label, void* data, unsigned notifyId) {
    // True means the message was a text message, not that it is consumed: both procedures still
    // pass it to the default procedure.
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_TEXT_DECODED: {
        const FrameMsgTextDecoded& decoded = *(const FrameMsgTextDecoded*)data;
        // A decode the label refused changes nothing on screen, so it causes neither a redraw nor
        // a notification.
        if (!label->Decoded(decoded)) return true;
        Remeasure(frameId);
        FrameNotify(frameId, notifyId, (void*)(uintptr_t)decoded.code, nullptr);
        return true;
    }
    // No measuring here, as the new text is not known yet; it follows with the decoded message.
    case FRAME_MSG_LANGUAGE: label->Language(frameId, *(const FrameMsgLanguage*)data); return true;
    case FRAME_MSG_TEXT_STYLE: Remeasure(frameId); return true;
    }
    return false;
}

// Reads one number and moves the pointer behind it. "0x1F" gives 31 and "017" gives 15; "09" gives
// 0 and stops at the 9, which is no octal digit. Called on a digit it advances by at least one
// character, which keeps the loop in CtlTextSelectableCompare moving.
unsigned ReadNumber(const char16_t** text) {
    const char16_t* p = *text;
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    uint64_t value = 0;
    for (;; ++p) {
        unsigned digit = *p >= '0' && *p <= '9'   ? *p - '0'
                         : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                         : *p >= 'A' && *p <= 'F' ? *p - 'A' + 10
                                                  : 99;
        if (digit >= base) break;
        // Capping at 2^32 after each digit keeps the next multiplication within 64 bits however
        // long the number is, and still shows that it did not fit in 32. Such numbers all come out
        // as 0xFFFFFFFF and so count as equal.
        value = std::min<uint64_t>(value * base + digit, 0x100000000ull);
    }
    *text = p;
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned)value;
}

// Compares instead of subtracting, since an unsigned difference would wrap when the first number
// is the smaller one.
int Order(unsigned a, unsigned b) {
    return a == b ? 0 : a > b ? 1 : -1;
}

} // namespace

// Messages that leave the switch by break also reach the default procedure; only a consumed key or
// a frame destroyed by a handler returns early.
unsigned CtlTextBtnProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; break;
    case FRAME_MSG_CREATE: {
        // The object is attached to the frame before the decode is requested, so the decoded
        // message finds it whenever it comes.
        TextBtn* btn = new TextBtn;
        *hdr.param = btn;
        if (const CodedString* coded = *(const CodedString* const*)data) btn->label.SetCoded(frameId, coded);
        // Without this registration the label would not be told to decode again in a new language.
        FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
        FrameSetCursor(frameId, HAND_CURSOR);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (TextBtn* btn = (TextBtn*)*hdr.param) {
            // The handles must be closed while the array that lists them still exists.
            ReleaseModels(btn);
            delete btn;
            *hdr.param = nullptr;
        }
        break;
    case FRAME_MSG_BUILD_LAYERS: BtnBuild(hdr, GetBtn(hdr), *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        TextBtn* btn = GetBtn(hdr);
        // An undecoded text measures zero; the real size comes with the remeasure when it arrives.
        Vec2 size = {0, 0};
        if (const char16_t* shown = btn->label.Shown()) {
            MathRect rect = {0, 0, measure.width, measure.height};
            size =
                FrameMeasureText(frameId, shown, (unsigned)-1, &rect, FRAME_TEXT_CENTER_V, btn->textStyle, 0, nullptr);
        }
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        break;
    }
    case FRAME_MSG_MOUSE_OVER:
        FrameInvalidate(frameId);
        FrameNotify(frameId, CTL_TEXT_BTN_NOTIFY_HOVER, data, nullptr);
        break;
    case FRAME_MSG_FOCUS: FrameInvalidate(frameId); break;
    case FRAME_MSG_EX: // CtlBtnClick
        // Dropped while a press is under way, so that the press alone decides about its click.
        if (!(GetBtn(hdr)->state & 1)) Click(frameId, 0);
        break;
    case CTL_TEXT_BTN_MSG_GET_COLOR: Out32(result, "color") = GetBtn(hdr)->color; break;
    case CTL_TEXT_BTN_MSG_GET_HOVER_COLOR: Out32(result, "color") = GetBtn(hdr)->hoverColor; break;
    case CTL_TEXT_BTN_MSG_GET_TEXT: {
        const CtlTextBtnBuffer& out = *(const CtlTextBtnBuffer*)data;
        const char16_t* shown = GetBtn(hdr)->label.Shown();
        // With capacity 0 there is no room even for a terminator, so the buffer stays untouched.
        if (out.capacity) StrCopy(out.buffer, shown ? shown : u"", out.capacity);
        break;
    }
    case CTL_TEXT_BTN_MSG_GET_LENGTH: {
        const char16_t* shown = GetBtn(hdr)->label.Shown();
        Out32(result, "length") = shown ? StrLen(shown) : 0;
        break;
    }
    case CTL_TEXT_BTN_MSG_SET_COLOR:
    case CTL_TEXT_BTN_MSG_SET_HOVER_COLOR: {
        TextBtn* btn = GetBtn(hdr);
        (hdr.msgId == CTL_TEXT_BTN_MSG_SET_COLOR ? btn->color : btn->hoverColor) = *(const uint32_t*)data;
        FrameInvalidate(frameId);
        break;
    }
    case CTL_TEXT_BTN_MSG_SET_TEXT_STYLE:
        GetBtn(hdr)->textStyle = *(const unsigned*)data;
        Remeasure(frameId);
        break;
    case CTL_TEXT_BTN_MSG_SET_MODEL_COLOR: {
        TextBtn* btn = GetBtn(hdr);
        btn->modelColor = *(const uint32_t*)data;
        // Tints the existing models in place, so no rebuild is requested.
        for (unsigned i = 0; i < btn->models.Count(); ++i)
            GrModelSetColor(btn->models[i], &btn->modelColor);
        break;
    }
    // The remeasure is left to the arrival of the decoded text, whereas a plain text can be
    // measured at once.
    case CTL_TEXT_BTN_MSG_SET_CODED: GetBtn(hdr)->label.SetCoded(frameId, (const CodedString*)data); break;
    case CTL_TEXT_BTN_MSG_SET_TEXT: {
        const CtlTextBtnPlain& plain = *(const CtlTextBtnPlain*)data;
        GetBtn(hdr)->label.SetPlain(plain.text, plain.maxLength);
        Remeasure(frameId);
        break;
    }
    default:
        if (!hdr.param || !*hdr.param) break; // before creation, or the once-per-proc messages
        // Must stay behind the null test, because the label lies inside the button object.
        if (TextMessage(hdr, &GetBtn(hdr)->label, data, CTL_TEXT_BTN_NOTIFY_TEXT)) break;
        if (BtnInput(hdr, GetBtn(hdr), data)) return 0;
        // A click handler may have destroyed the frame, and then the default procedure must not
        // run for it.
        if (!FrameIsValid(frameId)) return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned CtlTextBtnGetText(FrameId frameId, char16_t* buffer, unsigned capacity) {
    if (!buffer) FATAL("text");
    CtlTextBtnBuffer out = {buffer, capacity};
    FrameSendMsg(frameId, CTL_TEXT_BTN_MSG_GET_TEXT, &out, nullptr);
    // With capacity 0 nothing was written, so the buffer must not be searched for a terminator.
    return capacity ? StrLen(buffer) : 0;
}

void CtlTextBtnSetTextStyle(FrameId frameId, unsigned style) {
    FrameSendMsg(frameId, CTL_TEXT_BTN_MSG_SET_TEXT_STYLE, &style, nullptr);
}

void CtlTextBtnSetCodedText(FrameId frameId, const CodedString* codedText) {
    if (!codedText) FATAL("codedText");
    FrameSendMsg(frameId, CTL_TEXT_BTN_MSG_SET_CODED, (void*)codedText, nullptr);
}

// The limit does not count the terminator: "Hello" with 3 is stored as "Hel" plus its terminator,
// and ~0u takes the whole text.
void CtlTextBtnSetText(FrameId frameId, const char16_t* text, unsigned maxLength) {
    if (!text) FATAL("text");
    CtlTextBtnPlain plain = {text, maxLength};
    FrameSendMsg(frameId, CTL_TEXT_BTN_MSG_SET_TEXT, &plain, nullptr);
}

unsigned CtlTextSelectableProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; break;
    case FRAME_MSG_CREATE: {
        Selectable* sel = new Selectable;
        sel->frameId = frameId;
        *hdr.param = sel;
        // One more level of indirection than the button's parameter: data points to the parameter,
        // which itself points to the coded text pointer. Either of the inner two may be null, and
        // the item then starts without a text.
        const CodedString* const* coded = *(const CodedString* const* const*)data;
        if (coded && *coded) sel->label.SetCoded(frameId, *coded);
        FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete (Selectable*)*hdr.param;
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_BUILD_LAYERS: SelBuild(hdr, GetSel(hdr), *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_MEASURE: SelMeasure(hdr, *GetSel(hdr), *(const FrameMsgMeasure*)data); break;
    case FRAME_MSG_GET_PADDING:
        if (!result) FATAL("param");
        *(MathRect*)result = {1, 2, 1, 0}; // left, bottom, right, top
        break;
    case FRAME_MSG_ENABLE:
        // Only disabling is reported. The selectable flag stays as it was, so enabling the frame
        // again has nothing to restore.
        if (!data) FrameNotify(frameId, CTL_FRAME_LIST_ITEM_NOTIFY_UNSELECTABLE, nullptr, nullptr);
        break;
    case CTL_FRAME_LIST_ITEM_MSG_DESELECT: {
        Selectable* sel = GetSel(hdr);
        // The list must keep strict pairs: deselecting an unselected item, or selecting one that
        // is already selected or not selectable, is a fatal error.
        if (!sel->selected) FATAL("m_selected");
        sel->selected = false;
        FrameInvalidate(frameId);
        break;
    }
    case CTL_FRAME_LIST_ITEM_MSG_SELECT: {
        Selectable* sel = GetSel(hdr);
        if (sel->selected) FATAL("!m_selected");
        if (!sel->selectable) FATAL("m_selectable");
        sel->selected = true;
        FrameInvalidate(frameId);
        break;
    }
    case CTL_TEXT_SELECTABLE_MSG_GET_PREFIX:
        if (!result) FATAL("param");
        *(CtlTextSelectablePrefix*)result = GetSel(hdr)->prefix;
        break;
    case CTL_TEXT_SELECTABLE_MSG_IS_SELECTABLE: Out32(result, "param") = GetSel(hdr)->selectable; break;
    case CTL_TEXT_SELECTABLE_MSG_IS_SELECTED: Out32(result, "param") = GetSel(hdr)->selected; break;
    case CTL_TEXT_SELECTABLE_MSG_GET_TEXT: {
        if (!result) FATAL("unencodedText");
        const char16_t* shown = GetSel(hdr)->label.Shown();
        TArray<char16_t>& text = *(TArray<char16_t>*)result;
        unsigned length = shown ? StrLen(shown) : 0;
        // Room for the terminator is made even without a text, so the caller can read the array as
        // a string in either case.
        text.SetCount(length + 1);
        if (length) MemCopy(text.Ptr(), shown, length * sizeof(char16_t));
        text[length] = 0;
        break;
    }
    case CTL_TEXT_SELECTABLE_MSG_SET_PREFIX: {
        Selectable* sel = GetSel(hdr);
        const CtlTextSelectablePrefix& prefix = *(const CtlTextSelectablePrefix*)data;
        // An unchanged prefix ends here and costs neither a redraw nor a new layout.
        if (prefix.number == sel->prefix.number && prefix.width == sel->prefix.width) break;
        sel->prefix = prefix;
        // The highlight covers the whole frame whatever the column width is, so only the text
        // layer is invalidated.
        FrameInvalidateLayers(frameId, 1u << LAYER_TEXT);
        FrameUpdateRect(frameId);
        break;
    }
    case CTL_TEXT_SELECTABLE_MSG_SET_SELECTABLE: {
        Selectable* sel = GetSel(hdr);
        bool selectable = data != nullptr;
        if (selectable == sel->selectable) break;
        sel->selectable = selectable;
        FrameInvalidate(frameId);
        // The item does not clear its own selected flag; it tells the list, and the flag falls
        // when the list sends the deselect message.
        if (!selectable && sel->selected)
            FrameNotify(frameId, CTL_FRAME_LIST_ITEM_NOTIFY_UNSELECTABLE, nullptr, nullptr);
        break;
    }
    case CTL_TEXT_SELECTABLE_MSG_SET_CODED:
    case CTL_TEXT_SELECTABLE_MSG_SET_TEXT: {
        Label& label = GetSel(hdr)->label;
        const char16_t* text = (const char16_t*)data;
        bool coded = hdr.msgId == CTL_TEXT_SELECTABLE_MSG_SET_CODED;
        if (!text) {
            label.Clear();
        } else {
            // The same string counts as unchanged only if its kind matches too, since a coded and
            // a plain text could have equal characters. The comparison stops at the first
            // terminator and so sees just the coded part. Setting the same coded text again thus
            // keeps its decoded text.
            bool same = label.text.Count() && (label.start == 0) != coded && !StrCmp(label.text.Ptr(), text);
            if (same) break;
            if (coded) {
                label.SetCoded(frameId, text);
                // Skips the remeasure below, which would find no text yet.
                break;
            }
            label.SetPlain(text);
        }
        Remeasure(frameId);
        break;
    }
    case CTL_TEXT_SELECTABLE_MSG_TEXT:
    case CTL_TEXT_SELECTABLE_MSG_PREFIX: {
        FrameTextMsg msg = *(const FrameTextMsg*)data;
        // Only a disabled item forces a colour of its own; an enabled one passes 0.
        uint32_t color = FrameIsEnabled(frameId) ? 0 : DISABLED_COLOR;
        FrameAddText(frameId, msg.text, msg.length, &msg.rect, msg.layoutFlags, FRAME_TEXT_STYLE_DEFAULT, msg.fontFlags,
                     color, msg.params, msg.models, LAYER_TEXT);
        // The drawing messages and the highlight end here and are not passed to the default
        // procedure.
        return 0;
    }
    case CTL_TEXT_SELECTABLE_MSG_HIGHLIGHT:
        SelHighlight(frameId, *GetSel(hdr), *(const FrameMsgBuildLayers*)data);
        return 0;
    default:
        if (!hdr.param || !*hdr.param) break;
        if (TextMessage(hdr, &GetSel(hdr)->label, data, CTL_TEXT_SELECTABLE_NOTIFY_TEXT)) break;
        SelInput(hdr, GetSel(hdr), data);
        // The select and activate notifications can lead to the destruction of this frame.
        if (!FrameIsValid(frameId)) return 0;
    }
    return FrameDefProc(header, data, result);
}

bool CtlTextSelectableIsSelectable(FrameId frameId) {
    // Starts at 0, so the answer is false if no procedure fills in the result.
    unsigned selectable = 0;
    FrameSendMsg(frameId, CTL_TEXT_SELECTABLE_MSG_IS_SELECTABLE, nullptr, &selectable);
    return selectable;
}

bool CtlTextSelectableIsSelected(FrameId frameId) {
    unsigned selected = 0;
    FrameSendMsg(frameId, CTL_TEXT_SELECTABLE_MSG_IS_SELECTED, nullptr, &selected);
    return selected;
}

void CtlTextSelectableGetText(FrameId frameId, TArray<char16_t>* text) {
    if (!text) FATAL("unencodedText");
    FrameSendMsg(frameId, CTL_TEXT_SELECTABLE_MSG_GET_TEXT, nullptr, text);
}

void CtlTextSelectableSetPrefix(FrameId frameId, int number, float width) {
    CtlTextSelectablePrefix prefix = {number, width};
    FrameSendMsg(frameId, CTL_TEXT_SELECTABLE_MSG_SET_PREFIX, &prefix, nullptr);
}

// Walks both texts in step. For "item9" and "item10" the letters match, 9 and 10 are read, both
// texts end, and the numbers give -1. "a9b" sorts after "a10a", because b against a decides before
// 9 against 10 is looked at.
int CtlTextSelectableCompare(const char16_t* first, const char16_t* second) {
    if (!first) FATAL("str1");
    if (!second) FATAL("str2");
    unsigned a = 0, b = 0; // the last numbers read
    for (;;) {
        char16_t c = *first, d = *second;
        if (c >= '0' && c <= '9' && d >= '0' && d <= '9') {
            // A difference between the previous pair of numbers must be settled before the next
            // pair replaces it: "1.2" comes before "2.1" because 1 against 2 decides here. At the
            // first pair both are 0 and nothing is decided.
            if (int order = Order(a, b)) return order;
            a = ReadNumber(&first);
            b = ReadNumber(&second);
            c = *first;
            d = *second;
        }
        // After a pair of numbers these are the characters behind them; a text that ends here has
        // 0 and so sorts before a longer one.
        if (c != d) return c > d ? 1 : -1;
        if (!c) return Order(a, b);
        ++first;
        ++second;
    }
}

int CtlTextSelectableSortHandler(FrameId first, FrameId second) {
    TArray<char16_t> a, b;
    CtlTextSelectableGetText(first, &a);
    CtlTextSelectableGetText(second, &b);
    // Equal texts give 0, so neither of them is asked to move behind the other.
    return CtlTextSelectableCompare(a.Ptr(), b.Ptr()) > 0;
}

#ifdef VANDREL_TEST_HOOKS
// Returns false and leaves both outputs alone when the frame has no such button. The coded output
// is null for a plain or missing text. The pointers lead into the label and hold only until its
// text changes.
bool ICtl::TextBtnLabelForTest(FrameId frameId, const char16_t** shown, const char16_t** coded) {
    const TextBtn* btn = (const TextBtn*)FrameClassDataForTest(frameId, CtlTextBtnProc);
    if (!btn) return false;
    *shown = btn->label.Shown() ? btn->label.Shown() : u"";
    *coded = btn->label.start && btn->label.text.Count() ? btn->label.text.Ptr() : nullptr;
    return true;
}

// The same view for a list item, with the same rules for its outputs.
bool ICtl::TextSelectableLabelForTest(FrameId frameId, const char16_t** shown, const char16_t** coded) {
    const Selectable* sel = (const Selectable*)FrameClassDataForTest(frameId, CtlTextSelectableProc);
    if (!sel) return false;
    *shown = sel->label.Shown() ? sel->label.Shown() : u"";
    *coded = sel->label.start && sel->label.text.Count() ? sel->label.text.Ptr() : nullptr;
    return true;
}
#endif
