// The gold edit control: platinum and gold fields with their coins and spinners, a value kept within a minimum and
// a maximum; the maximum follows the character's and the storage's gold for a deposit, a withdrawal or the carried
// gold.
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <new>
#include <utility>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Items/GmGoldLocal.h"

namespace {

// Lets the player enter an amount through a platinum and a gold field, each with a spinner, and
// holds it as one value between a minimum and a maximum. Typing and spinning pass through
// ChildNotify to Typed and Spin, requests from outside arrive in GmGoldEditProc, and both end in
// SetValue, which updates the fields and can notify. SetValue does not clamp, so its caller must
// hand it a value already checked against the limits. With a limit style NewMaximum works out the
// maximum again, at creation and, while tracking is on, at gold messages.
constexpr unsigned EDIT_STYLE = 0x800000, SPIN_STYLE = 0x8000;
constexpr unsigned ICON_MOUSE_FLAGS = 16;
constexpr unsigned GOLD_CHARS = 4, PLATINUM_CHARS = 5; // the edit box's length counts the terminator too
enum : unsigned {
    SPIN_DOWN = FRAME_NOTIFY_EX,
    SPIN_UP = FRAME_NOTIFY_EX + 1,
};
// Matches no number a field can hold, so the first WriteField does write.
constexpr unsigned NO_NUMBER = ~0u;

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
// Both groups lie in one row: 50 + 16 + 24 ends platinum at 90, gold begins at 94 after a gap of
// 4, and 94 + 44 + 16 + 24 gives the 178 of FORM_WIDTH. Widths changed here need that constant
// changed too.
constexpr FrameFormControl kForm[] = {
    {GM_GOLD_EDIT_CHILD_PLATINUM, 0, 0, 50, 24, PLACED, 0, 0},
    {GM_GOLD_EDIT_CHILD_PLATINUM_SPIN, 50, 0, 16, 24, PLACED, 0, 0},
    {GM_GOLD_EDIT_CHILD_PLATINUM_ICON, 66, 0, 24, 24, PLACED, 0, 0},
    {GM_GOLD_EDIT_CHILD_GOLD, 94, 0, 44, 24, PLACED, 0, 0},
    {GM_GOLD_EDIT_CHILD_GOLD_SPIN, 138, 0, 16, 24, PLACED, 0, 0},
    {GM_GOLD_EDIT_CHILD_GOLD_ICON, 154, 0, 24, 24, PLACED, 0, 0},
};
constexpr unsigned FORM_WIDTH = 178, FORM_HEIGHT = 24;

// The shown numbers are kept beside the value so that WriteField can leave an unchanged field's
// text alone.
struct GoldEdit {
    FrameId frameId;
    uint32_t value, maximum, minimum;
    bool tracking;
    unsigned shownPlatinum, shownGold; // the numbers the fields hold
};

GoldEdit& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(GoldEdit*)*hdr.param;
}

// The minimum is applied last and wins when the limits cross: maximum 50 and minimum 100 give 100.
uint32_t Clamp(const GoldEdit& edit, uint32_t value) {
    if (value > edit.maximum) value = edit.maximum;
    return value < edit.minimum ? edit.minimum : value;
}

// Force is for a field whose text may no longer match the remembered number, as after refused
// typing.
void WriteField(FrameId field, unsigned number, unsigned* shown, bool force) {
    if (number == *shown && !force) return;
    *shown = number;
    char text[16];
    int charsWritten = std::snprintf(text, sizeof text, "%u", number);
    if (charsWritten < 0) FATAL("charsWritten != (unsigned)-1");
    char16_t wide[16];
    for (int i = 0; i <= charsWritten; ++i)
        wide[i] = (char16_t)text[i];
    CtlEditSetText(field, wide);
}

void Render(GoldEdit* edit, bool force) {
    WriteField(FrameGetChild(edit->frameId, GM_GOLD_EDIT_CHILD_PLATINUM), edit->value / 1000, &edit->shownPlatinum,
               force);
    WriteField(FrameGetChild(edit->frameId, GM_GOLD_EDIT_CHILD_GOLD), edit->value % 1000, &edit->shownGold, force);
}

void SetValue(GoldEdit* edit, uint32_t value, bool notify) {
    // Compared before the store, so setting the same value again sends no notification.
    bool changed = value != edit->value;
    edit->value = value;
    Render(edit, false);
    if (changed && notify)
        FrameNotify(edit->frameId, GM_GOLD_EDIT_NOTIFY_VALUE, (void*)(uintptr_t)edit->value, nullptr);
}

// Without a limit style the stored maximum comes back, so NewMaximum leaves the limit as it was
// set.
uint32_t StyleMaximum(const GoldEdit& edit, unsigned style) {
    if (style & GM_GOLD_EDIT_STYLE_DEPOSIT) return GmGoldEditGetDepositMax();
    if (style & GM_GOLD_EDIT_STYLE_WITHDRAW) return GmGoldEditGetWithdrawMax();
    if (style & GM_GOLD_EDIT_STYLE_CARRIED) return ItemCliHasPlayerInventory() ? ItemCliGetGold() : 0;
    return edit.maximum;
}

// The maximum is announced even if unchanged. If it drops from 1000 to 500 with a value of 800,
// the value becomes 500 and its notification goes out before the maximum's; with a minimum of 600
// the value becomes 600 and the below-minimum notification follows.
void NewMaximum(GoldEdit* edit, unsigned style) {
    uint32_t maximum = StyleMaximum(*edit, style);
    if (maximum != edit->maximum) {
        edit->maximum = maximum;
        SetValue(edit, Clamp(*edit, edit->value), true);
    }
    FrameNotify(edit->frameId, GM_GOLD_EDIT_NOTIFY_MAX, (void*)(uintptr_t)edit->maximum, nullptr);
    if (edit->maximum < edit->minimum) FrameNotify(edit->frameId, GM_GOLD_EDIT_NOTIFY_BELOW_MIN, nullptr, nullptr);
}

// Replaces one field's share of the value and keeps the other's. With a value of 2300, typing 5 as
// platinum gives 5300; typing 1500 as gold gives 3500, the surplus carrying into platinum.
void Typed(GoldEdit* edit, FrameId field, bool platinum) {
    char16_t text[PLATINUM_CHARS + 2] = {};
    CtlEditGetText(field, (unsigned)std::size(text), text);
    uint64_t n = StrToUnsigned(text, nullptr, 10);
    uint64_t candidate = platinum ? n * 1000 + edit->value % 1000 : n + (uint64_t)(edit->value / 1000) * 1000;
    // An amount outside the limits is refused, not clamped. The Render must be forced, because the
    // remembered numbers still equal the value and an ordinary one would write nothing.
    if (candidate < edit->minimum || candidate > edit->maximum) return Render(edit, true);
    SetValue(edit, (uint32_t)candidate, true);
}

// A step below zero is ignored: at 500 a platinum step down leaves 500. Upward steps stop at the
// maximum: 99500 plus 1000 under a maximum of 100000 gives 100000.
void Spin(GoldEdit* edit, int64_t step) {
    int64_t next = (int64_t)edit->value + step;
    if (next < 0) return;
    uint32_t value = next > UINT32_MAX ? edit->maximum : (uint32_t)next;
    SetValue(edit, Clamp(*edit, value), true);
}

void Create(const FrameMsgHdr& hdr) {
    ASSERT(!*hdr.param);
    GoldEdit* edit = new (ALLOC(sizeof(GoldEdit))) GoldEdit{hdr.frameId, 0, 0, 0, false, NO_NUMBER, NO_NUMBER};
    *hdr.param = edit;
    FrameId gold = FrameCreate(hdr.frameId, EDIT_STYLE, GM_GOLD_EDIT_CHILD_GOLD, UiCtlEditProc, 0, u"EditGold");
    CtlEditSetMaxLength(gold, GOLD_CHARS + 1);
    FrameId platinum = FrameCreate(hdr.frameId, EDIT_STYLE, GM_GOLD_EDIT_CHILD_PLATINUM, UiCtlEditProc, 0, u"EditPlat");
    CtlEditSetMaxLength(platinum, PLATINUM_CHARS + 1);
    // Relies on FRAME_MSG_CLASS_INIT having loaded the shared pictures before a control is
    // created.
    const CtlImageListImage goldImage = {GmGoldCoins(), GM_GOLD_IMAGE_GOLD};
    const CtlImageListImage platinumImage = {GmGoldCoins(), GM_GOLD_IMAGE_PLATINUM};
    FrameId goldIcon =
        FrameCreate(hdr.frameId, 0, GM_GOLD_EDIT_CHILD_GOLD_ICON, CtlImageListProc, (uintptr_t)&goldImage, u"IconGold");
    FrameId platinumIcon = FrameCreate(hdr.frameId, 0, GM_GOLD_EDIT_CHILD_PLATINUM_ICON, CtlImageListProc,
                                       (uintptr_t)&platinumImage, u"IconPlat");
    FrameSetMouseFlags(goldIcon, ICON_MOUSE_FLAGS, 0);
    FrameSetMouseFlags(platinumIcon, ICON_MOUSE_FLAGS, 0);
    const CtlScrollRange range = {0, 1};
    for (auto [code, name] : {std::pair{GM_GOLD_EDIT_CHILD_GOLD_SPIN, u"SpinGold"},
                              std::pair{GM_GOLD_EDIT_CHILD_PLATINUM_SPIN, u"SpinPlat"}}) {
        FrameId spin = FrameCreate(hdr.frameId, SPIN_STYLE, code, UiCtlScrollProc, 0, name);
        FrameSendMsg(spin, CTL_SCROLL_MSG_SET_RANGE, (void*)&range, nullptr);
    }
    FrameRegisterForm(hdr.frameId, u"GmGoldEdit", FORM_WIDTH, FORM_HEIGHT, std::size(kForm), kForm);
    // Needed because NewMaximum writes the fields only when the maximum differs from the initial
    // zero.
    Render(edit, true);
    NewMaximum(edit, hdr.style);
}

void ChildNotify(GoldEdit* edit, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case GM_GOLD_EDIT_CHILD_GOLD:
    case GM_GOLD_EDIT_CHILD_PLATINUM:
        // Each change is applied at once, so Enter and Escape only drop the focus; Escape restores
        // nothing.
        if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED)
            Typed(edit, notify.childId, notify.childCode == GM_GOLD_EDIT_CHILD_PLATINUM);
        else if (notify.notifyId == CTL_EDIT_NOTIFY_ENTER || notify.notifyId == CTL_EDIT_NOTIFY_ESCAPE)
            FrameSetFocus(0);
        break;
    case GM_GOLD_EDIT_CHILD_GOLD_SPIN:
    case GM_GOLD_EDIT_CHILD_PLATINUM_SPIN: {
        int64_t step = notify.childCode == GM_GOLD_EDIT_CHILD_GOLD_SPIN ? 1 : 1000;
        if (notify.notifyId == SPIN_DOWN) Spin(edit, -step);
        if (notify.notifyId == SPIN_UP) Spin(edit, step);
        break;
    }
    }
}

bool HasFieldFocus(FrameId frameId) {
    FrameId focus = FrameGetFocus();
    return focus && (focus == FrameGetChild(frameId, GM_GOLD_EDIT_CHILD_GOLD) ||
                     focus == FrameGetChild(frameId, GM_GOLD_EDIT_CHILD_PLATINUM));
}

// The early return keeps registering and unregistering paired. Deposit and withdrawal limits
// depend on both golds, the carried limit on the character's alone. Turning tracking on does not
// recompute the maximum; the next gold message does.
void Track(GoldEdit* edit, unsigned style, bool on) {
    if (on == edit->tracking) return;
    edit->tracking = on;
    void (*registration)(FrameId, unsigned) = on ? FrameRegisterMsg : FrameUnregisterMsg;
    if (style & (GM_GOLD_EDIT_STYLE_DEPOSIT | GM_GOLD_EDIT_STYLE_WITHDRAW | GM_GOLD_EDIT_STYLE_CARRIED))
        registration(edit->frameId, UI_MSG_GOLD_CHANGED);
    if (style & (GM_GOLD_EDIT_STYLE_DEPOSIT | GM_GOLD_EDIT_STYLE_WITHDRAW))
        registration(edit->frameId, UI_MSG_STORAGE_GOLD_CHANGED);
}

} // namespace

// The smaller of what is carried and the room left in the storage: 950000 stored and 80000 carried
// allow 50000. The test for a full storage comes before the subtraction, which could otherwise
// wrap.
uint32_t GmGoldEditGetDepositMax() {
    if (!ItemCliHasPlayerInventory()) return 0;
    uint32_t stored = ItemCliGetStorageGold(), carried = ItemCliGetGold();
    if (stored >= GM_GOLD_STORED_MAX) return 0;
    return carried < GM_GOLD_STORED_MAX - stored ? carried : GM_GOLD_STORED_MAX - stored;
}

// The same rule against the carried limit: 95000 carried and 20000 stored allow 5000.
uint32_t GmGoldEditGetWithdrawMax() {
    if (!ItemCliHasPlayerInventory()) return 0;
    uint32_t stored = ItemCliGetStorageGold(), carried = ItemCliGetGold();
    if (carried >= GM_GOLD_CARRIED_MAX) return 0;
    return stored < GM_GOLD_CARRIED_MAX - carried ? stored : GM_GOLD_CARRIED_MAX - carried;
}

unsigned GmGoldEditProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; return 0;
    case FRAME_MSG_CLASS_INIT: GmGoldCoinsAddRef(); return FrameDefProc(header, data, result);
    case FRAME_MSG_CLASS_TERM: GmGoldCoinsRelease(); return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr); return FrameDefProc(header, data, result);
    }
    GoldEdit& edit = Get(hdr);
    const uint32_t word = (uint32_t)(uintptr_t)data;
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        MemFree(&edit);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: ChildNotify(&edit, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_ENABLE:
        // A disabled control must not keep the keyboard focus in one of its fields; focus
        // elsewhere is left alone.
        if (!word && HasFieldFocus(hdr.frameId)) FrameSetFocus(0);
        break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = FORM_WIDTH;
        measure.size[1] = FORM_HEIGHT;
        return 0;
    }
    case UI_MSG_GOLD_CHANGED:
    case UI_MSG_STORAGE_GOLD_CHANGED: NewMaximum(&edit, hdr.style); break;
    case GM_GOLD_EDIT_MSG_TRACK: Track(&edit, hdr.style, word != 0); return 0;
    case GM_GOLD_EDIT_MSG_GET_VALUE:
    case GM_GOLD_EDIT_MSG_GET_MAX:
        ASSERT(result);
        *(uint32_t*)result = hdr.msgId == GM_GOLD_EDIT_MSG_GET_VALUE ? edit.value : edit.maximum;
        return 0;
    // Changes made through the set messages send no value notification, unlike typing, spinning
    // and a new tracked maximum.
    case GM_GOLD_EDIT_MSG_SET_VALUE: SetValue(&edit, Clamp(edit, word), false); return 0;
    case GM_GOLD_EDIT_MSG_SET_VALUE_MAX:
        SetValue(&edit, edit.maximum < edit.minimum ? edit.minimum : edit.maximum, false);
        return 0;
    case GM_GOLD_EDIT_MSG_SET_MAX:
        // With a limit style this lasts only until the next tracked gold message, when NewMaximum
        // replaces it.
        edit.maximum = word;
        SetValue(&edit, Clamp(edit, edit.value), false);
        return 0;
    case GM_GOLD_EDIT_MSG_SET_MIN:
        edit.minimum = word;
        SetValue(&edit, Clamp(edit, edit.value), false);
        if (edit.maximum < edit.minimum) FrameNotify(hdr.frameId, GM_GOLD_EDIT_NOTIFY_BELOW_MIN, nullptr, nullptr);
        return 0;
    }
    return FrameDefProc(header, data, result);
}
