/*
 * Runs a button from frame messages, with its state in a Btn held in the frame's parameter slot.
 * Mouse, key and click messages all end in DoClick, which changes the check state and notifies the
 * parent. State changes only invalidate; later build messages draw, and BuildLayers sends metrics
 * and label messages back to the frame so that a skin can answer them. A coded label is stored
 * first, and is shown and gives its hot key only once the decoded text arrives. A notification may
 * destroy the button, so the Btn must not be used after one without checking the frame.
 */
#include "Engine/Controls/CtlBtn.h"

#include <algorithm>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/CharClass.h"
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Gr/GrTexture.h"
#ifdef VANDREL_TEST_HOOKS
#include "Engine/Frame/FrameForTest.h"
#endif

namespace {

// STATE_PUSHED lasts while the button is held down by the mouse. STATE_FLASH marks the hidden
// phase of a flashing label, not that flashing is on.
enum : unsigned {
    STATE_CHECKED = 0x1,
    STATE_FLASH = 0x2,
    STATE_PUSHED = 0x4,
};

// Layer numbers double as bit positions in the invalid mask: 16 for the image and 64 for the
// label.
constexpr unsigned LAYER_IMAGE = 4;
constexpr unsigned LAYER_LABEL = 6;
constexpr unsigned KEY_ESCAPE = 9;
constexpr unsigned KEY_PAD_ENTER = 105;
constexpr unsigned GAMEPAD_FLAGS = 57;

struct Btn {
    unsigned state = 0;
    // Holds plain text alone, or the coded text, its terminator and then the decoded text. With 5
    // coded units the decoded text starts at 6; plain text starts at 0.
    TArray<char16_t> label;
    int labelStart = -1; // -1: a coded label not decoded yet
    HFrameImageList imageList = nullptr;
    unsigned imageIndex = 0;
    float flashInterval = 0;
    // Stays negative until a check box or radio area is built, which tells the gamepad landing
    // that there is no area to aim at.
    Vec2 halfExtents = {-1, -1}; // of the check-box area at the last build
};

// Valid only between the create and destroy messages, while the slot holds the button.
Btn* Get(const FrameMsgHdr& hdr) {
    Btn* btn = (Btn*)*hdr.param;
    ASSERT(btn);
    return btn;
}

bool HasCheckArea(unsigned style) {
    return (style & (CTL_BTN_STYLE_CHECKBOX | CTL_BTN_STYLE_RADIO)) && !(style & CTL_BTN_STYLE_PUSHLIKE);
}

const char16_t* ShownText(const Btn& btn) {
    return btn.labelStart < 0 ? nullptr : btn.label.Ptr() + btn.labelStart;
}

// The character after the first underscore, in upper case: "Save _as" gives A. Only that
// underscore counts; if a terminator or an unsuitable character follows it, the result is 0 and
// later ones are not tried. A label still being decoded has no hot key.
unsigned HotKey(const Btn& btn) {
    const char16_t* text = ShownText(btn);
    if (!text) return 0;
    for (; *text; ++text) {
        if (*text != u'_') continue;
        char16_t ch = CharToUpperAscii(text[1]);
        bool digit = ch >= u'0' && ch <= u'9';
        return digit || (ch && CharIsNameLetter(ch)) ? ch : 0;
    }
    return 0;
}

// The key is registered under two flag values, 0 and 3, and UnregisterHotKey must remove the same
// pair.
void RegisterHotKey(FrameId frameId, const Btn& btn) {
    if (unsigned key = HotKey(btn)) {
        FrameRegisterKey(frameId, key, 0);
        FrameRegisterKey(frameId, key, 3);
    }
}

// The key is not stored but worked out again from the label, so this must run before the label or
// labelStart changes. Afterwards the old key could no longer be found and would stay registered.
void UnregisterHotKey(FrameId frameId, const Btn& btn) {
    if (unsigned key = HotKey(btn)) {
        FrameUnregisterKey(frameId, key, 0);
        FrameUnregisterKey(frameId, key, 3);
    }
}

// The keys of the button's styles, with their key flags.
struct StyleKey {
    unsigned style, key, flags;
};
// One table serves both registration in Create and recognition in IsButtonKey, so a key added here
// works in both.
constexpr StyleKey STYLE_KEYS[] = {
    {CTL_BTN_STYLE_ENTER_KEY, OS_KEY_ENTER, 0},    {CTL_BTN_STYLE_ENTER_KEY, KEY_PAD_ENTER, 0},
    {CTL_BTN_STYLE_ENTER_KEY, OS_KEY_SPACE, 0},    {CTL_BTN_STYLE_ENTER_KEY_1, OS_KEY_ENTER, 1},
    {CTL_BTN_STYLE_ENTER_KEY_1, KEY_PAD_ENTER, 1}, {CTL_BTN_STYLE_ENTER_KEY_1, OS_KEY_SPACE, 0},
    {CTL_BTN_STYLE_ESCAPE_KEY, KEY_ESCAPE, 1},
};

bool IsButtonKey(unsigned style, const Btn& btn, unsigned key) {
    // HotKey returns 0 for a label without one, so key 0 must be ruled out before comparing.
    if (key && key == HotKey(btn)) return true;
    for (const StyleKey& styleKey : STYLE_KEYS) {
        if ((style & styleKey.style) && key == styleKey.key) return true;
    }
    return false;
}

// The count includes the terminator, so "OK" takes 3 units. Callers set labelStart themselves,
// since the same copy serves plain and coded text.
void StoreLabel(Btn* btn, const char16_t* text) {
    btn->label.Trunc(0);
    btn->label.SetGrowthStep(128);
    unsigned length = StrLen(text) + 1;
    btn->label.SetCount(length);
    MemCopy(btn->label.Ptr(), text, length * sizeof(char16_t));
}

void Redraw(FrameId frameId) {
    FrameInvalidate(frameId);
}

// Sends no notification; DoClick does that. The early return also makes the toggle below correct,
// since the bit is then known to differ.
void SetChecked(FrameId frameId, Btn* btn, bool checked) {
    if (checked == (bool)(btn->state & STATE_CHECKED)) return;
    btn->state ^= STATE_CHECKED;
    Redraw(frameId);
    FrameInvalidateRect(frameId);
}

// The other radio buttons of the group: back to the sibling that starts it, on to the next that starts another.
void UncheckGroup(FrameId frameId) {
    // With siblings A (group), B, C and D (group), a click on C unchecks B and A going back and
    // stops at D going on. A sibling that is not a button also ends the walk, while a button
    // without the radio style is passed over.
    FrameId parent = FrameGetParent(frameId);
    auto uncheck = [](FrameId sibling) {
        if (FrameTestStyles(sibling, CTL_BTN_STYLE_RADIO)) CtlSendValue85(sibling, 0);
    };
    // A button that starts a group has no members before it, so only the forward walk is needed.
    if (!FrameTestStyles(frameId, CTL_BTN_STYLE_GROUP)) {
        for (FrameId sibling = FrameGetRelative(parent, FRAME_REL_CHILD_PREV, frameId);
             sibling && FrameHasClass(sibling, CtlBtnProc);
             sibling = FrameGetRelative(parent, FRAME_REL_CHILD_PREV, sibling)) {
            uncheck(sibling);
            // Tested after unchecking, because the button that starts the group belongs to it.
            if (FrameTestStyles(sibling, CTL_BTN_STYLE_GROUP)) break;
        }
    }
    for (FrameId sibling = FrameGetRelative(parent, FRAME_REL_CHILD_NEXT, frameId);
         sibling && FrameHasClass(sibling, CtlBtnProc) && !FrameTestStyles(sibling, CTL_BTN_STYLE_GROUP);
         sibling = FrameGetRelative(parent, FRAME_REL_CHILD_NEXT, sibling))
        uncheck(sibling);
}

// A disabled button ignores clicks from every source. A check box toggles; a radio button can only
// become checked, and clicking it again sends just the click notification. The other radio buttons
// are unchecked after CTL_BTN_NOTIFY_CHECKED, so during that notification the previous choice can
// still read as checked.
void DoClick(FrameId frameId, unsigned style, Btn* btn) {
    if (!FrameIsEnabled(frameId)) return;
    if (style & CTL_BTN_STYLE_CHECKBOX) {
        SetChecked(frameId, btn, !(btn->state & STATE_CHECKED));
        FrameNotify(frameId, btn->state & STATE_CHECKED ? CTL_BTN_NOTIFY_CHECKED : CTL_BTN_NOTIFY_UNCHECKED, nullptr,
                    nullptr);
    } else if (style & CTL_BTN_STYLE_RADIO) {
        if (!(btn->state & STATE_CHECKED)) {
            SetChecked(frameId, btn, true);
            FrameNotify(frameId, CTL_BTN_NOTIFY_CHECKED, nullptr, nullptr);
        }
        UncheckGroup(frameId);
    }
    // A notification may have destroyed the button.
    if (FrameIsValid(frameId)) FrameNotify(frameId, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
}

// The record is zeroed first because CtlBtnProc itself leaves it alone. Without a skin, the fit
// mode is therefore 0 and the check area has no size.
CtlBtnMetrics Metrics(FrameId frameId) {
    CtlBtnMetrics metrics = {};
    FrameSendMsg(frameId, CTL_BTN_MSG_METRICS, nullptr, &metrics);
    return metrics;
}

// The rectangle is left, bottom, right, top, with y growing upward. Without an image it is the
// check box, centred vertically at the left edge, or empty, in which case the label starts at x 0.
MathRect ImageRect(const Btn& btn, unsigned style, Vec2 size, const CtlBtnMetrics& metrics) {
    if (!btn.imageList) {
        if (!HasCheckArea(style)) return {0, 0, 0, 0};
        float bottom = (size.y - metrics.checkHeight) / 2;
        return {0, bottom, metrics.checkWidth, bottom + metrics.checkHeight};
    }
    Vec2 image = FrameImageListGetImageDims(btn.imageList);
    const float* insets = metrics.insets;
    switch ((unsigned)metrics.fitMode) {
    // An image 20 high in a button 30 high spans y 5 to 25.
    case 0: return {0, (size.y - image.y) / 2, image.x, (size.y + image.y) / 2};
    case 1: return {insets[0], insets[1], size.x - insets[2], size.y - insets[3]};
    // Mode 2 only enlarges and the others only shrink. A 100 by 50 image in a 200 by 60 button has
    // factors 2 and 1.2: mode 2 takes 2 and runs from y -20 to 80, past both edges, while mode 3
    // takes 1.2, which is not below 1, and keeps the natural size.
    default: {
        float scale = 1;
        // An image with no width or height keeps scale 1, which avoids dividing by zero.
        if (image.x > 0 && image.y > 0) {
            float wide = size.x / image.x, high = size.y / image.y;
            float factor = metrics.fitMode == 2 ? std::max(wide, high) : std::min(wide, high);
            if (metrics.fitMode == 2 ? factor > 1 : factor < 1) scale = factor;
        }
        Vec2 scaled = {image.x * scale, image.y * scale};
        float left = (size.x - scaled.x) / 2, bottom = (size.y - scaled.y) / 2;
        return {left + insets[0], bottom + insets[1], left + scaled.x - insets[2], bottom + scaled.y - insets[3]};
    }
    }
}

void BuildLayers(FrameId frameId, Btn* btn, unsigned style, const FrameMsgBuildLayers& build) {
    CtlBtnMetrics metrics = Metrics(frameId);
    Vec2 size = {build.width, build.height};
    // Worked out even when only the label is invalid, because the label starts at the right edge
    // of this rectangle.
    MathRect image = ImageRect(*btn, style, size, metrics);
    bool checkArea = HasCheckArea(style);
    if (build.invalid & 1u << LAYER_IMAGE) {
        if (btn->imageList)
            FrameAddImage(frameId, &image, btn->imageList, btn->imageIndex, LAYER_IMAGE, nullptr);
        else if (checkArea)
            FrameBuildContent(frameId, CTL_BTN_ELEMENT_CHECK, 0, &image, LAYER_IMAGE, nullptr);
    }
    if ((build.invalid & 1u << LAYER_LABEL) && ShownText(*btn)) {
        MathRect label = {image.x1 + (checkArea ? metrics.checkGap : 0), 0, size.x, size.y};
        // The label is sent as a message rather than drawn here, so that a skin can draw it. The
        // flash phase goes along, and the handler draws nothing while it is set.
        FrameSendTextMsg(frameId, CTL_BTN_MSG_DRAW_LABEL, ShownText(*btn), (unsigned)-1, &label, checkArea ? 4u : 5u, 2,
                         (btn->state & STATE_FLASH) != 0, nullptr, nullptr);
    }
    if (checkArea) {
        if (!MathRectIsValid(image)) FATAL("MathRectIsValid(rect)");
        btn->halfExtents = {(image.x1 - image.x0) / 2, (image.y1 - image.y0) / 2};
    }
}

// Text decides the size when there is any, then the image, then a square one text line high. A
// label therefore hides the image's size from the measurement.
void Measure(FrameId frameId, const Btn& btn, unsigned style, const FrameMsgMeasure& measure) {
    CtlBtnMetrics metrics = Metrics(frameId);
    bool checkArea = HasCheckArea(style);
    float checkRoom = checkArea ? metrics.checkWidth + metrics.checkGap : 0;
    Vec2 size;
    if (const char16_t* text = ShownText(btn)) {
        MathRect rect = {checkRoom, 0, measure.width, measure.height};
        size = FrameMeasureText(frameId, text, (unsigned)-1, &rect, checkArea ? 0u : (unsigned)FRAME_TEXT_SINGLE_LINE,
                                FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    } else if (btn.imageList) {
        size = FrameImageListGetImageDims(btn.imageList);
    } else {
        float line = FrameGetTextHeight(frameId);
        size = {line, line};
    }
    static const float kMinWidth[4] = {1, 3, 4.5f, 6};
    // The two style bits divide down to an index from 0 to 3. Style 0x400000 gives index 2, so a
    // label 20 wide and 10 high becomes 45 wide; index 0 makes the button at least as wide as it
    // is high.
    size.x = std::max(size.x, size.y * kMinWidth[(style & CTL_BTN_STYLE_MIN_WIDTH) / 0x200000]);
    // Added after the minimum width, so the minimum applies to the label alone: a box 12 wide with
    // a gap of 4 turns 45 into 61.
    if (checkArea) {
        size.x += checkRoom;
        size.y = std::max(size.y, metrics.checkHeight);
    }
    // The record is const, but size points to storage outside it, which is how the answer gets
    // back.
    measure.size[0] = size.x;
    measure.size[1] = size.y;
}

// The button holds its own duplicate, so the caller keeps ownership of its list; null removes the
// image. The frame's rectangle is updated too, because Measure may depend on the image size.
void SetImageList(FrameId frameId, Btn* btn, HFrameImageList list) {
    if (btn->imageList) HandleClose(btn->imageList);
    btn->imageList = list ? (HFrameImageList)HandleDuplicate(list) : nullptr;
    FrameInvalidateLayers(frameId, 1u << LAYER_IMAGE);
    FrameUpdateRect(frameId);
}

// Null turns flashing off. Turning it on hides the label at once and starts the timer. A new
// interval during flashing is only stored, and applies when the running timer next fires and is
// set again.
void SetFlash(FrameId frameId, Btn* btn, const float* interval) {
    bool wasOn = btn->flashInterval != 0;
    btn->flashInterval = interval ? *interval : 0;
    if (!wasOn && interval) {
        btn->state |= STATE_FLASH;
        FrameSetTimer(frameId, 0, btn->flashInterval);
    } else if (wasOn && !interval) {
        // Off always shows the label, whichever phase the flash was in.
        btn->state &= ~STATE_FLASH;
        FrameKillTimer(frameId, 0);
    }
    FrameInvalidateLayers(frameId, 1u << LAYER_LABEL);
}

void Create(const FrameMsgHdr& hdr, uintptr_t createParam) {
    FrameId frameId = hdr.frameId;
    // The button goes into the slot before any frame call below, since the message handlers reach
    // it through that slot.
    Btn* btn = new Btn;
    *hdr.param = btn;
    btn->label.SetGrowthStep(128);
    // The parameter is coded text, copied before decoding starts. Without it the button has no
    // label until a text message arrives.
    if (createParam) {
        StoreLabel(btn, (const char16_t*)createParam);
        FrameDecodeText(frameId, btn->label.Ptr(), 0);
    }
    FrameGamepadSetFlags(frameId, GAMEPAD_FLAGS, 0);
    FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
    for (const StyleKey& styleKey : STYLE_KEYS) {
        if (hdr.style & styleKey.style) FrameRegisterKey(frameId, styleKey.key, styleKey.flags);
    }
}

void Destroy(const FrameMsgHdr& hdr) {
    Btn* btn = (Btn*)*hdr.param;
    // Accepts an empty slot, so a destroy message without a button does nothing. Deleting the
    // button frees the label, but the image list handle has to be closed by hand.
    if (!btn) return;
    if (btn->imageList) HandleClose(btn->imageList);
    delete btn;
    *hdr.param = nullptr;
}

} // namespace

// Cases that break go on to FrameDefProc, and cases that return 0 end the message here. Changing
// one to the other changes what the procs below the button get to see.
unsigned CtlBtnProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        // Element 0 is the background. Other elements, such as CTL_BTN_ELEMENT_CHECK, get no
        // drawing of the button's own and are left for a skin.
        if (build.element != 0) break;
        const Btn& btn = *Get(hdr);
        // Checked or pushed wins over mouse-over, so a checked button does not change colour under
        // the pointer.
        uint32_t color = btn.state & (STATE_CHECKED | STATE_PUSHED) ? 0xFF8080FF
                         : FrameIsMouseOver(frameId)                ? 0xFF808080
                                                                    : 0xFF404040;
        HGrMaterial material = GrMaterialCreateSolid(&color, CTL_SOLID_MATERIAL_FLAGS, 0);
        MathRect rect = {build.rect.x0 + 1, build.rect.y0 + 1, build.rect.x1 - 1, build.rect.y1 - 1};
        FrameAddMaterial(frameId, &rect, material, {1, 1}, {0, 0}, build.layer, nullptr);
        HandleClose(material);
        break;
    }
    case FRAME_MSG_BUILD_LAYERS: BuildLayers(frameId, Get(hdr), hdr.style, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_CREATE: Create(hdr, *(const uintptr_t*)data); break;
    case FRAME_MSG_DESTROY: Destroy(hdr); break;
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_FOCUS:
    case FRAME_MSG_MOUSE_OVER:
    case FRAME_MSG_SHOW: Redraw(frameId); break;
    case FRAME_MSG_GAMEPAD_LANDING: {
        const Btn& btn = *Get(hdr);
        // A push button never sets the extents, so its result is left untouched.
        if (result && btn.halfExtents.x >= 0) {
            ((FrameGamepadLanding*)result)->x = btn.halfExtents.x;
            ((FrameGamepadLanding*)result)->y = btn.halfExtents.y;
        }
        break;
    }
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {4, 4, 4, 4}; return 0;
    case FRAME_MSG_KEY_DOWN: {
        Btn* btn = Get(hdr);
        // A focused button hears every key; only its own click it.
        if (IsButtonKey(hdr.style, *btn, ((const FrameMsgKey*)data)->key)) {
            DoClick(frameId, hdr.style, btn);
            return 0;
        }
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        Btn* btn = Get(hdr);
        if (((const FrameMouseMsg*)data)->button != FRAME_BUTTON_LEFT) break;
        // A press is ignored while the button is already pushed, so it cannot click twice with
        // CTL_BTN_STYLE_CLICK_ON_DOWN.
        if (!FrameIsEnabled(frameId) || (btn->state & STATE_PUSHED)) break;
        btn->state |= STATE_PUSHED;
        Redraw(frameId);
        FrameInvalidateRect(frameId);
        if (hdr.style & CTL_BTN_STYLE_CLICK_ON_DOWN) DoClick(frameId, hdr.style, btn);
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (!(mouse.buttonState & 1)) break;
        Btn* btn = Get(hdr);
        // While held, the button follows mouse.value: zero lifts it and nonzero pushes it again,
        // so a press can be abandoned and resumed.
        bool pushed = mouse.value && FrameIsEnabled(frameId);
        if (pushed == (bool)(btn->state & STATE_PUSHED)) break;
        btn->state ^= STATE_PUSHED;
        Redraw(frameId);
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        Btn* btn = Get(hdr);
        if (mouse.button != FRAME_BUTTON_LEFT || !(btn->state & STATE_PUSHED)) break;
        // Cleared before the click, so that a listener reads the button as released and a
        // CtlBtnClick it sends is not refused.
        btn->state &= ~STATE_PUSHED;
        Redraw(frameId);
        if (mouse.value && !(hdr.style & CTL_BTN_STYLE_CLICK_ON_DOWN)) DoClick(frameId, hdr.style, btn);
        // The click may have destroyed the frame, and then the message must not go on to
        // FrameDefProc.
        if (!FrameIsValid(frameId)) return 0;
        break;
    }
    case FRAME_MSG_MEASURE: Measure(frameId, *Get(hdr), hdr.style, *(const FrameMsgMeasure*)data); break;
    case FRAME_MSG_TEXT_STYLE:
        FrameInvalidateLayers(frameId, 1u << LAYER_IMAGE | 1u << LAYER_LABEL);
        FrameUpdateRect(frameId);
        break;
    case FRAME_MSG_TEXT_DECODED: {
        Btn* btn = Get(hdr);
        const char16_t* text = ((const FrameMsgTextDecoded*)data)->text;
        // The coded label and its terminator stay in front.
        unsigned start = StrLen(btn->label.Ptr()) + 1;
        // StrLen stops at the first terminator, so decoding again overwrites the old decoded text
        // rather than adding to it. With 5 coded units and the result "Go", start is 6, length 3
        // and the count 9.
        unsigned length = StrLen(text) + 1;
        btn->label.SetCount(start + length);
        MemCopy(btn->label.Ptr() + start, text, length * sizeof(char16_t));
        btn->labelStart = (int)start;
        FrameInvalidateLayers(frameId, 1u << LAYER_LABEL);
        FrameUpdateRect(frameId);
        // Only now is there text to read the key from, so this must follow the change of
        // labelStart.
        RegisterHotKey(frameId, *btn);
        break;
    }
    case FRAME_MSG_TIMER: {
        if (((const FrameMsgTimer*)data)->code != 0) break;
        Btn* btn = Get(hdr);
        btn->state ^= STATE_FLASH;
        // The timer is set again after each phase, with whatever interval is stored by then.
        FrameSetTimer(frameId, 0, btn->flashInterval);
        FrameInvalidateLayers(frameId, 1u << LAYER_LABEL);
        break;
    }
    case FRAME_MSG_LANGUAGE: {
        Btn* btn = Get(hdr);
        // Plain text has no coded form to decode again, and an empty label has nothing to decode.
        if (btn->labelStart == 0 || !btn->label.Count() || !btn->label[0]) break;
        // The old key goes first, while the decoded text is still there. The label is then cut
        // back to the coded text, so nothing is shown until the new decoding arrives.
        UnregisterHotKey(frameId, *btn);
        btn->label.Trunc(StrLen(btn->label.Ptr()) + 1);
        btn->labelStart = -1;
        FrameDecodeText(frameId, btn->label.Ptr(), 0);
        break;
    }
    case FRAME_MSG_EX: {
        Btn* btn = Get(hdr);
        // A click message is ignored while the mouse holds the button down.
        if (!(btn->state & STATE_PUSHED)) DoClick(frameId, hdr.style, btn);
        return 0;
    }
    case FRAME_MSG_EX + 1: SetChecked(frameId, Get(hdr), data != nullptr); return 0;
    case FRAME_MSG_EX + 2:
        if (!result) FATAL("checked");
        *(int*)result = (Get(hdr)->state & STATE_CHECKED) != 0;
        return 0;
    case FRAME_MSG_EX + 3:
        if (!result) FATAL("pushed");
        *(unsigned*)result = (Get(hdr)->state & STATE_PUSHED) != 0;
        return 0;
    case CTL_BTN_MSG_SET_IMAGE_INDEX:
        Get(hdr)->imageIndex = (unsigned)(uintptr_t)data;
        // The size depends on the list and not on the index, so only the image layer needs
        // rebuilding.
        FrameInvalidateLayers(frameId, 1u << LAYER_IMAGE);
        return 0;
    case CTL_BTN_MSG_SET_IMAGE_LIST: SetImageList(frameId, Get(hdr), (HFrameImageList)data); return 0;
    case CTL_BTN_MSG_SET_CODED_TEXT: {
        Btn* btn = Get(hdr);
        if (!data) FATAL("codedText");
        // The hot key goes before the text it came from is overwritten. Nothing is invalidated
        // here, because the label layer is rebuilt when the decoded text arrives.
        UnregisterHotKey(frameId, *btn);
        StoreLabel(btn, (const char16_t*)data);
        btn->labelStart = -1;
        FrameDecodeText(frameId, btn->label.Ptr(), 0);
        return 0;
    }
    case CTL_BTN_MSG_SET_FLASH: SetFlash(frameId, Get(hdr), (const float*)data); return 0;
    case CTL_BTN_MSG_SET_TEXT: {
        Btn* btn = Get(hdr);
        if (!data) FATAL("text");
        UnregisterHotKey(frameId, *btn);
        StoreLabel(btn, (const char16_t*)data);
        // Start 0 marks the text as ready to show, so the redraw and the new hot key follow at
        // once instead of waiting for decoding.
        btn->labelStart = 0;
        FrameInvalidateLayers(frameId, 1u << LAYER_LABEL);
        FrameUpdateRect(frameId);
        RegisterHotKey(frameId, *btn);
        return 0;
    }
    case CTL_BTN_MSG_DRAW_LABEL: {
        const FrameTextMsg& text = *(const FrameTextMsg*)data;
        // The label blinks.
        if (text.word) return 0;
        uint32_t color = !FrameIsEnabled(frameId) ? 0xFF808080 : FrameIsMouseOver(frameId) ? 0xFFFFFFFF : 0xFFDCDCDC;
        FrameAddText(frameId, text.text, text.length, &text.rect, text.layoutFlags, FRAME_TEXT_STYLE_DEFAULT,
                     text.fontFlags, color, text.params, text.models, LAYER_LABEL);
        return 0;
    }
    // Leaves the zeros that Metrics put in the record.
    case CTL_BTN_MSG_METRICS: return 0;
    }
    return FrameDefProc(header, data, result);
}

// The list goes first, so the index then applies to the new list. A null list removes the image.
void CtlBtnSetImage(FrameId frameId, HFrameImageList imageList, unsigned imageIndex) {
    if (!frameId) FATAL("frameId");
    FrameSendMsg(frameId, CTL_BTN_MSG_SET_IMAGE_LIST, imageList, nullptr);
    FrameSendMsg(frameId, CTL_BTN_MSG_SET_IMAGE_INDEX, (void*)(uintptr_t)imageIndex, nullptr);
}

// The coded text is read as a zero-terminated string of char16_t and copied by the handler.
void CtlBtnSetCodedText(FrameId frameId, const CodedString* codedText) {
    if (!frameId) FATAL("frameId");
    if (!codedText) FATAL("codedText");
    FrameSendMsg(frameId, CTL_BTN_MSG_SET_CODED_TEXT, (void*)codedText, nullptr);
}

void CtlBtnSetText(FrameId frameId, const char16_t* text) {
    if (!frameId) FATAL("frameId");
    if (!text) FATAL("text");
    FrameSendMsg(frameId, CTL_BTN_MSG_SET_TEXT, (void*)text, nullptr);
}

#ifdef VANDREL_TEST_HOOKS
// Returns false, with both outputs untouched, when the frame has no button data or no label was
// ever stored. A label still being decoded gives an empty shown text together with its coded text;
// plain text gives a null coded pointer.
bool ICtl::BtnLabelForTest(FrameId frameId, const char16_t** shown, const char16_t** coded) {
    const Btn* btn = (const Btn*)FrameClassDataForTest(frameId, CtlBtnProc);
    if (!btn || !btn->label.Count()) return false;
    *shown = ShownText(*btn) ? ShownText(*btn) : u"";
    *coded = btn->labelStart ? btn->label.Ptr() : nullptr;
    return true;
}
#endif
