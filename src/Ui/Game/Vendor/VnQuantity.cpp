// The quantity spinner.
#include <cstdio>
#include <iterator>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Vendor/VnItem.h"

namespace {

constexpr unsigned EDIT_STYLE = 0x800000, SPINNER_STYLE = 0x8000, LABEL_STYLE = 0x28000;
// The largest 32-bit value, 4294967295, has 10 digits; buffers add room for the terminator.
constexpr unsigned EDIT_CHARS = 10;
constexpr TextStringId TEXT_LABEL = 1044;
// The arrows' notifications and the edit box's: the text changed, the focus left, the keys that end editing.
enum : unsigned {
    SPINNER_LOWER = 7,
    SPINNER_RAISE = 8,
};

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr FrameFormControl kForm[] = {
    {VN_QUANTITY_CHILD_LABEL, 0, 2, 60, 20, PLACED, 0, 0},
    {VN_QUANTITY_CHILD_EDIT, 62, 0, 50, 24, PLACED, 0, 0},
    {VN_QUANTITY_CHILD_SPINNER, 114, 0, 16, 24, PLACED, 0, 0},
};
constexpr unsigned FORM_WIDTH = 130, FORM_HEIGHT = 24;

// State of one spinner. value is changed through Set and Choose, which pass it through
// VnQuantityClamp.
struct Quantity {
    FrameId frameId;
    uint32_t step, maximum, value;
};

Quantity& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(Quantity*)*hdr.param;
}

// The text is plain digits, so each char can be widened on its own. Both buffers hold 10 digits
// and the terminator.
void WriteEdit(const Quantity& quantity) {
    char text[EDIT_CHARS + 1];
    std::snprintf(text, sizeof text, "%u", quantity.value);
    char16_t wide[EDIT_CHARS + 1];
    unsigned i = 0;
    for (; text[i]; ++i)
        wide[i] = (char16_t)text[i];
    wide[i] = 0;
    CtlEditSetText(FrameGetChild(quantity.frameId, VN_QUANTITY_CHILD_EDIT), wide);
}

// For changes made by the owner through messages: stores and shows the value but, unlike Choose,
// sends no notification.
void Set(Quantity* quantity, uint64_t candidate) {
    uint32_t value = VnQuantityClamp(candidate, quantity->step, quantity->maximum);
    if (value == quantity->value) return;
    quantity->value = value;
    WriteEdit(*quantity);
}

// A change the player made: stored, shown and told.
void Choose(Quantity* quantity, uint64_t candidate, bool rewrite) {
    uint32_t value = VnQuantityClamp(candidate, quantity->step, quantity->maximum);
    if (value == quantity->value) return;
    // Stored before the box is rewritten: should the rewrite come back as a text change, the value
    // is already equal and the call ends above.
    quantity->value = value;
    if (rewrite) WriteEdit(*quantity);
    FrameNotify(quantity->frameId, VN_QUANTITY_NOTIFY_CHANGED, (void*)(uintptr_t)value, nullptr);
}

// The typed digits up to the first other character; none is 0.
uint64_t Typed(FrameId edit) {
    // Zeroed and one longer than the limit set on the box. Even 11 digits, 99999999999, fit easily
    // into 64 bits, and the clamp then brings them down to the maximum.
    char16_t text[EDIT_CHARS + 2] = {};
    CtlEditGetText(edit, (unsigned)std::size(text), text);
    uint64_t number = 0;
    // "12a5" reads as 12, and an empty box as 0, which the clamp raises to the step.
    for (const char16_t* c = text; *c >= u'0' && *c <= u'9'; ++c)
        number = number * 10 + (uint64_t)(*c - u'0');
    return number;
}

void Create(const FrameMsgHdr& hdr) {
    ASSERT(!*hdr.param);
    // Step, maximum and value all start at 1, so the quantity stays 1 until the owner sends other
    // limits.
    Quantity* quantity = new (ALLOC(sizeof(Quantity))) Quantity{hdr.frameId, 1, 1, 1};
    *hdr.param = quantity;
    FrameId edit = FrameCreate(hdr.frameId, EDIT_STYLE, VN_QUANTITY_CHILD_EDIT, UiCtlEditProc, 0, u"Edit");
    CtlEditSetMaxLength(edit, EDIT_CHARS + 1);
    FrameId spinner =
        FrameCreate(hdr.frameId, SPINNER_STYLE, VN_QUANTITY_CHILD_SPINNER, UiCtlScrollProc, 0, u"Spinner");
    const CtlScrollRange range = {0, 1};
    FrameSendMsg(spinner, CTL_SCROLL_MSG_SET_RANGE, (void*)&range, nullptr);
    FrameId label = FrameCreate(hdr.frameId, LABEL_STYLE, VN_QUANTITY_CHILD_LABEL, CtlTextProc, 0, u"TxtLabel");
    CtlTextSetCodedText(label, TextEncodeId(TEXT_LABEL));
    FrameRegisterForm(hdr.frameId, u"VnQuantity", FORM_WIDTH, FORM_HEIGHT, std::size(kForm), kForm);
    // Needs the edit box created above and shows the starting value in it.
    WriteEdit(*quantity);
}

void ChildNotify(Quantity* quantity, const FrameMsgNotify& notify) {
    if (notify.childCode == VN_QUANTITY_CHILD_SPINNER) {
        // Below one step the subtraction would wrap, so the step itself is taken. With step 10, 20
        // goes to 10, and 10 gives 0, which the clamp raises back to 10.
        if (notify.notifyId == SPINNER_LOWER)
            Choose(quantity, quantity->value < quantity->step ? quantity->step : quantity->value - quantity->step,
                   true);
        if (notify.notifyId == SPINNER_RAISE) {
            // Added in 64 bits, so a value near the 32-bit limit cannot wrap round to a small one.
            uint64_t sum = (uint64_t)quantity->value + quantity->step;
            Choose(quantity, sum > UINT32_MAX ? quantity->maximum : sum, true);
        }
        return;
    }
    if (notify.childCode != VN_QUANTITY_CHILD_EDIT) return;
    switch (notify.notifyId) {
    // The text is not rewritten while the player types, or it would change under the cursor. With
    // step 5 and a maximum of 50, a typed 7 is stored as 5 while the box still shows 7.
    case CTL_EDIT_NOTIFY_CHANGED: Choose(quantity, Typed(notify.childId), false); break;
    // Now the box is brought back to the stored value, so the 7 becomes 5.
    case CTL_EDIT_NOTIFY_BLUR: WriteEdit(*quantity); break;
    case CTL_EDIT_NOTIFY_ENTER:
    case CTL_EDIT_NOTIFY_ESCAPE:
    // These keys end editing by giving up the focus; none of them restores an earlier value.
    case CTL_EDIT_NOTIFY_TAB: FrameSetFocus(0); break;
    }
}

} // namespace

// Rounds down to a multiple of the step, with the step as the least. With step 10 and maximum 45,
// 27 gives 20, 3 gives 10 and 99 gives 45: the maximum is returned as it is, even when it is no
// multiple. A step of 0 would divide by zero.
uint32_t VnQuantityClamp(uint64_t candidate, uint32_t step, uint32_t maximum) {
    ASSERT(step >= 1);
    if (candidate > maximum) return maximum;
    if (candidate < step) return step;
    return (uint32_t)(candidate - candidate % step);
}

unsigned VnQuantityProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr); return FrameDefProc(header, data, result);
    }
    Quantity& quantity = Get(hdr);
    // For the SET messages data is the number itself.
    uint32_t word = (uint32_t)(uintptr_t)data;
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        MemFree(&quantity);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: ChildNotify(&quantity, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = FORM_WIDTH;
        measure.size[1] = FORM_HEIGHT;
        return 0;
    }
    case VN_QUANTITY_MSG_GET_VALUE:
        ASSERT(result);
        *(uint32_t*)result = quantity.value;
        return 0;
    case VN_QUANTITY_MSG_SET_STEP:
        ASSERT(word >= 1);
        // The value is not clamped again here; that happens with the next maximum, value or player
        // change. An owner changing both limits should therefore send the step first.
        quantity.step = word;
        return 0;
    case VN_QUANTITY_MSG_SET_MAX:
        quantity.maximum = word;
        // Clamps the current value to the new maximum. The owner is not notified and has to ask
        // for the value if it matters.
        Set(&quantity, quantity.value);
        return 0;
    case VN_QUANTITY_MSG_SET_VALUE: Set(&quantity, word); return 0;
    }
    return FrameDefProc(header, data, result);
}

uint32_t VnQuantityGetValue(FrameId frameId) {
    // Stays 0 if the frame does not answer.
    uint32_t value = 0;
    FrameSendMsg(frameId, VN_QUANTITY_MSG_GET_VALUE, nullptr, &value);
    return value;
}
