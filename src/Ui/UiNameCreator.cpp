// The name entry and its rule lines. The checks are the game library's name rules of the creator type; the entry
// shows their verdict and answers whether the name is valid.
#include "Ui/UiNameCreator.h"

#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameMsg.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/GameLib/GmName.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

constexpr unsigned CREATOR_TYPES = 3;
constexpr unsigned RULE_CHECKS = 6;
// One past the last mode: a rule line holds it until its first mode message, and RuleText answers
// it with TEXT_NONE.
constexpr unsigned NO_MODE = NAME_MODES;
// The most characters read for a check; the buffers add one for the terminator.
constexpr unsigned READ_CHARS = 33;
constexpr uint32_t RULE_ICONS = 157942;
constexpr unsigned ICON_SATISFIED = 1, ICON_FAILED = 3;
// Holds the bits 0x1, 0x2, 0x10, 0x20 and 0x40, so creator type 2 shows checks 0, 1, 2 and 5 and
// has no lines for 3 and 4.
constexpr uint32_t KIND2_RULE_FLAGS = 0x73;
constexpr float EDIT_WIDTH = 250;
constexpr unsigned PARAM_NUMBER = 1;
constexpr unsigned MARGINS_STACK = BOTTOM | LEFT | STACK_V;

enum : TextStringId {
    TEXT_NONE = 3,
    TEXT_LABEL = 1165,
    TEXT_MODE_FIRST = 1166,
    TEXT_CHARS_LEFT = 1171,
    TEXT_NO_CHARS_LEFT = 1172,
    TEXT_TOO_LONG = 1173,
    TEXT_HINT_FIRST = 1175, // modes 1 to 4
};

// Rule flag masks and the check that shows them, in the order they are looked for.
constexpr struct { unsigned mask, check; } RULES[] = {{0x1, 0}, {0x2, 1}, {0x4, 3}, {0x8, 4}, {0x40, 5}, {0x30, 2}};

// A rule line's texts {failed, satisfied} by name mode; a check with one pair for every mode lists it once.
TextStringId RuleText(unsigned check, unsigned mode, unsigned creatorType, bool satisfied) {
    // Indexed by check less 2, then mode, then satisfied. A pair of zeros means that the mode has
    // no text for the check, which is turned into TEXT_NONE below.
    static const TextStringId MODE_TEXTS[][NAME_MODES][2] = {
        {{1193, 1194}, {1195, 1196}, {1197, 1198}, {1199, 1200}, {1201, 1202}}, // check 2
        {{18430, 18431}, {1185, 1186}, {0, 0}, {1187, 1188}, {1189, 1190}},     // check 3
    };
    unsigned pick = satisfied ? 1 : 0;
    // Must precede the table lookups, which have no row for NO_MODE.
    if (mode >= NO_MODE) return TEXT_NONE;
    switch (check) {
    case 0: return pick ? 1180 : 1179;
    case 1: return pick ? 1182 : 1181;
    case 2:
        if (mode == NAME_MODE_HANGUL && creatorType == 2) return pick ? 1204 : 1203;
        return MODE_TEXTS[0][mode][pick];
    case 3: return MODE_TEXTS[1][mode][pick] ? MODE_TEXTS[1][mode][pick] : TEXT_NONE;
    case 4: return pick ? 1192 : 1191;
    default: return pick ? 1206 : 1205;
    }
}

// For creator type 2 the rules are the same in each mode; for the others the mode decides.
unsigned RuleFlags(unsigned creatorType, unsigned mode) {
    return creatorType == 2 ? KIND2_RULE_FLAGS : GmNameRuleFlags(mode);
}

// Writes nothing for a creator type above 2, so callers set both limits beforehand.
void LengthLimits(unsigned creatorType, unsigned mode, unsigned* least, unsigned* most) {
    if (creatorType == 0) GmNameLengthLimits(mode, least, most);
    if (creatorType == 1) GmNameLengthLimitsKind1(mode, least, most);
    if (creatorType == 2) GmNameLengthLimitsKind2(mode, least, most);
}

// The check of the first rule whose mask meets the flags.
unsigned NextRule(unsigned flags, unsigned* mask) {
    // The table's order is the order of the lines on the screen. Callers clear the returned mask
    // and ask again: 0x73 gives check 0, then 1, then 5, and last check 2, whose mask 0x30 clears
    // two bits at once. Flags may hold only bits found in the table, or the assert below is
    // reached.
    for (const auto& rule : RULES) {
        if (flags & rule.mask) {
            *mask = rule.mask;
            return rule.check;
        }
    }
    ASSERT_TEXT(false, "rulesCheck < RULE_CHECKS");
    return RULE_CHECKS;
}

// A rule line: its icon and its text.
HFrameImageList s_ruleIcons;
enum : unsigned { RULE_CHILD_ICON = 0, RULE_CHILD_TEXT = 1 };
enum : unsigned { RULE_MSG_SET_MODE = FRAME_MSG_EX, RULE_MSG_SET_SATISFIED };
// Passed by address from a local of RefreshRules; the new line copies both values while it is
// created and keeps no pointer.
struct RuleParam {
    unsigned check, creatorType;
};

// One line of the rule list. It is told its check once, at creation, and then follows messages
// from the name entry about the mode and the verdict; each real change redraws icon and text
// through Refresh.
class UiNameRule : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The message data points to the word that holds the creation parameter, and that word is
        // itself a pointer, hence the double step.
        const RuleParam* param = *(const RuleParam* const*)data;
        ASSERT_TEXT(param, "msg.createParam");
        m_check = param->check;
        m_creatorType = param->creatorType;
        ASSERT_TEXT(m_creatorType < CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
        ASSERT_TEXT(m_check < RULE_CHECKS, "m_rulesCheck < RULE_CHECKS");
        // Failed matches the initial m_satisfied, so the line starts out consistent before any
        // verdict arrives.
        const CtlImageListImage icon = {s_ruleIcons, ICON_FAILED};
        FrameCreate(m_frameId, 0, RULE_CHILD_ICON, CtlImageListProc, (uintptr_t)&icon, nullptr);
        FrameCreate(m_frameId, 0x20300, RULE_CHILD_TEXT, CtlTextProc, 0, nullptr);
        Refresh();
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // Both children share this rectangle, the icon first, so that the text is stacked beside
        // the icon and not over it.
        MathRect margins = {layout.left, layout.bottom, layout.right, layout.top};
        for (unsigned code : {RULE_CHILD_ICON, RULE_CHILD_TEXT})
            FrameSetMargins(FrameGetChild(m_frameId, code), LEFT | CENTER | STACK_H, &margins, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float width = 0, height = 0;
        for (unsigned code : {RULE_CHILD_ICON, RULE_CHILD_TEXT}) {
            // Room and size start afresh for each child, with practically unlimited space, so each
            // reports its own size. Widths add up and the larger height wins: 20 by 20 and 180 by
            // 16 give 200 by 20.
            MathRect room = {0, 0, 1e6f, 1e6f};
            Vec2 size = {0, 0};
            FrameMarginsOccupy(FrameGetChild(m_frameId, code), LEFT | CENTER | STACK_H, &room, &size, nullptr);
            width += size.x;
            height = size.y > height ? size.y : height;
        }
        measure.size[0] = width;
        measure.size[1] = height;
    }

    // Handles the two rule messages only; whatever is not a mode is taken as the verdict, with any
    // nonzero value meaning satisfied. An unchanged value returns early, which matters because a
    // verdict is sent on every edit.
    unsigned Answer(unsigned msgId, void* data) {
        unsigned value = (unsigned)(uintptr_t)data;
        if (msgId == RULE_MSG_SET_MODE) {
            ASSERT_TEXT(value <= NAME_MODES, "nameMode <= NAME_MODES");
            if (value == m_mode) return 0;
            m_mode = value;
        } else {
            if ((value != 0) == m_satisfied) return 0;
            m_satisfied = value != 0;
        }
        Refresh();
        return 0;
    }

private:
    void Refresh() {
        CtlImageListSetImage(FrameGetChild(m_frameId, RULE_CHILD_ICON), s_ruleIcons,
                             m_satisfied ? ICON_SATISFIED : ICON_FAILED);
        TextStringId text = RuleText(m_check, m_mode, m_creatorType, m_satisfied);
        // Both limits stay 0 while there is no mode. Check 0 shows the greatest length and check 1
        // the least; the texts of the other checks take no number.
        unsigned least = 0, most = 0;
        if (m_mode < NO_MODE) LengthLimits(m_creatorType, m_mode, &least, &most);
        const CodedString* coded = m_check == 0   ? TextEncode(text, PARAM_NUMBER, most, 0u)
                                   : m_check == 1 ? TextEncode(text, PARAM_NUMBER, least, 0u)
                                                  : TextEncodeId(text);
        CtlTextSetCodedText(FrameGetChild(m_frameId, RULE_CHILD_TEXT), coded);
    }

    unsigned m_creatorType = 0;
    unsigned m_check = 0;
    bool m_satisfied = false;
    unsigned m_mode = NO_MODE;
};

// The icon list is shared by all rule lines: it is made when the frame class starts and closed
// when it ends. Those two messages still go on to the instance code, while the rule messages are
// answered here.
unsigned UiNameRuleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT_TEXT(!s_ruleIcons, "!sm_imageList");
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(RULE_ICONS, path);
        s_ruleIcons = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 26, {32, 32}, {64, 64}, path, 4);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        ASSERT_TEXT(s_ruleIcons, "sm_imageList");
        HandleClose(s_ruleIcons);
        s_ruleIcons = nullptr;
        break;
    case RULE_MSG_SET_MODE:
    case RULE_MSG_SET_SATISFIED: return static_cast<UiNameRule*>(UiCtlInstanceGet(*hdr))->Answer(hdr->msgId, data);
    }
    return UiCtlInstanceProc<UiNameRule>(hdr, data, result);
}

// Joins the mode list, the edit box and the rule lines. A change of mode or text leads to
// Validate, which updates marks, count and lines and stores the verdict that the validity message
// returns. RefreshRules must run before Validate whenever the mode changes, since Validate expects
// a line for every rule of the mode.
class UiNameCreator : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        m_creatorType = (unsigned)*(const uintptr_t*)data;
        ASSERT_TEXT(m_creatorType < CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
        FrameId modes = FrameCreate(m_frameId, 0x300, UI_NAME_CREATOR_CHILD_MODES, UiCtlDropListProc, 0, nullptr);
        FrameCreate(m_frameId, m_creatorType == 2 ? 0x922300 : 0x92E300, UI_NAME_CREATOR_CHILD_EDIT, UiCtlEditProc, 0,
                    nullptr);
        FrameCreate(m_frameId, 0x300, UI_NAME_CREATOR_CHILD_HINT, CtlTextProc, 0, nullptr);
        FrameCreate(m_frameId, 0x300, UI_NAME_CREATOR_CHILD_LABEL, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_LABEL),
                    nullptr);
        FrameCreate(m_frameId, 0x300, UI_NAME_CREATOR_CHILD_COUNT, CtlTextMlProc, 0, nullptr);
        unsigned territory = NetGameClientGetHomeTerritory(), count = 0;
        const unsigned* list =
            m_creatorType == 2 ? GmNameModesKind2(territory, &count) : GmNameModes(territory, &count);
        ASSERT_TEXT(list, "nameModes");
        ASSERT_TEXT(count, "nameModeCount");
        for (unsigned i = 0; i < count; ++i) {
            ASSERT_TEXT(list[i] < NAME_MODES, "TEXTSTRS != nameModeTextStr");
            // The mode number travels as the item's data, because a territory's list may leave
            // modes out and the position then differs from the mode. Mode 2 is labelled with text
            // 1168.
            CtlDropListAddItem(modes, TextEncodeId(TEXT_MODE_FIRST + list[i]), list[i]);
        }
        // A selection is needed before the refreshes below, which read the mode from it.
        FrameSendMsg(modes, CTL_DROPLIST_MSG_SELECT, (void*)0, nullptr);
        // With a single mode there is nothing to choose. The hidden list still supplies the mode,
        // and Place tests only the label, so the two must be hidden together.
        if (count == 1) {
            FrameShow(modes, 0);
            FrameShow(Child(UI_NAME_CREATOR_CHILD_LABEL), 0);
        }
        RefreshRules();
        RefreshHint();
        Validate();
    }
    void OnFrameEnable(void* data) override {
        for (FrameId child = FrameGetRelative(m_frameId, FRAME_REL_CHILD_FIRST, 0); child;
             child = FrameGetRelative(m_frameId, FRAME_REL_CHILD_NEXT, child))
            FrameEnable(child, (int)(intptr_t)data);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The edit box tells of its end while the children go: nothing is left to show it.
        if (notify.notifyId != FRAME_NOTIFY_EX || FrameIsDestroying(m_frameId)) return;
        // Rule lines and hint depend on the mode alone, so typing skips them and only validates
        // again.
        if (notify.childCode == UI_NAME_CREATOR_CHILD_MODES) {
            RefreshRules();
            RefreshHint();
        } else if (notify.childCode != UI_NAME_CREATOR_CHILD_EDIT) {
            return;
        }
        Validate();
        // Sent after Validate, so a parent that asks for validity in response gets the new
        // verdict.
        FrameNotify(m_frameId, UI_NAME_CREATOR_NOTIFY_CHANGED, nullptr, nullptr);
    }
    // Every shown child from the bottom up: label and modes, the box, the count, the hint, the rule lines.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {layout.left, layout.bottom, layout.right, layout.top};
        Place(
            &margins,
            [&](FrameId child, MathRect* rect, FrameMarginsParams* params) {
                FrameSetMargins(child, MARGINS_STACK, rect, params);
            },
            [&](float distance, MathRect* rect) { FrameMarginsInset(distance, BOTTOM, rect); });
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // A width of zero or less counts as unlimited.
        MathRect margins = {0, 0, measure.width > 0 ? measure.width : 1e6f, 1e6f};
        Vec2 size = {0, 0};
        // Goes through the same sequence as the layout but adds each child and gap to size, so the
        // measured space matches what the layout uses.
        Place(
            &margins,
            [&](FrameId child, MathRect* rect, FrameMarginsParams* params) {
                FrameMarginsOccupy(child, MARGINS_STACK, rect, &size, params);
            },
            [&](float distance, MathRect* rect) { FrameMarginsInsetOccupy(distance, BOTTOM, rect, &size); });
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

    unsigned Answer(unsigned msgId, void* data, void* result) {
        switch (msgId) {
        case UI_NAME_CREATOR_MSG_GET_NAME:
            ASSERT_TEXT(result, "dest");
            // The data is the capacity of the caller's buffer in characters, terminator included.
            // The caller gets the text as typed, not the cleaned copy that Validate works with.
            CtlEditGetText(Child(UI_NAME_CREATOR_CHILD_EDIT), (unsigned)(uintptr_t)data, (char16_t*)result);
            break;
        case UI_NAME_CREATOR_MSG_GET_LENGTH:
            ASSERT_TEXT(result, "textLen");
            *(unsigned*)result = CtlEditGetTextLength(Child(UI_NAME_CREATOR_CHILD_EDIT));
            break;
        case UI_NAME_CREATOR_MSG_IS_VALID:
            ASSERT_TEXT(result, "nameIsValid");
            *(uint32_t*)result = m_valid;
            break;
        case UI_NAME_CREATOR_MSG_BLUR:
            // Focus is dropped only when the edit box has it, so a control elsewhere keeps its
            // own.
            if (FrameHasFocus(Child(UI_NAME_CREATOR_CHILD_EDIT))) FrameSetFocus(0);
            break;
        }
        return 0;
    }

    void OnFocus(bool gained) {
        if (gained) FrameSetFocus(Child(UI_NAME_CREATOR_CHILD_EDIT));
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    unsigned Mode() const {
        FrameId modes = Child(UI_NAME_CREATOR_CHILD_MODES);
        return CtlDropListGetItemData(modes, CtlDropListGetSelection(modes));
    }

    // The single description of the order and the gaps, run once with callbacks that set margins
    // and once with callbacks that add up sizes. A new child belongs here, or measuring and layout
    // will both miss it. With a text height of 16 the gaps are 4 below the mode list, 8 above the
    // count, 16 above the hint and 8 above each rule line.
    template <typename PlaceFn, typename InsetFn> void Place(MathRect* margins, PlaceFn place, InsetFn inset) {
        float line = FrameGetTextHeight(m_frameId);
        if (FrameIsShown(Child(UI_NAME_CREATOR_CHILD_LABEL))) {
            place(Child(UI_NAME_CREATOR_CHILD_LABEL), margins, nullptr);
            place(Child(UI_NAME_CREATOR_CHILD_MODES), margins, nullptr);
            inset(line / 4, margins);
        }
        FrameMarginsParams wide = {FrameMarginsParams::INPUT_WIDTH_EXACT, EDIT_WIDTH, 0};
        place(Child(UI_NAME_CREATOR_CHILD_EDIT), margins, &wide);
        inset(line / 2, margins);
        place(Child(UI_NAME_CREATOR_CHILD_COUNT), margins, nullptr);
        if (FrameIsShown(Child(UI_NAME_CREATOR_CHILD_HINT))) {
            inset(line, margins);
            place(Child(UI_NAME_CREATOR_CHILD_HINT), margins, nullptr);
        }
        for (FrameId child = FrameGetRelative(m_frameId, FRAME_REL_CHILD_FIRST, 0); child;
             child = FrameGetRelative(m_frameId, FRAME_REL_CHILD_NEXT, child)) {
            // Rule lines have the highest child codes, so this test passes over the fixed children
            // placed above.
            if (FrameGetChildCode(child) < UI_NAME_CREATOR_CHILD_RULE || !FrameIsShown(child)) continue;
            inset(line / 2, margins);
            place(child, margins, nullptr);
        }
    }

    void RefreshRules() {
        // Hides every existing line first; the loop below brings back those the mode needs. Lines
        // are made on first need and then kept, so switching modes reuses them.
        for (unsigned check = 0; check < RULE_CHECKS; ++check)
            if (FrameId line = Child(UI_NAME_CREATOR_CHILD_RULE + check)) FrameShow(line, 0);
        unsigned mode = Mode();
        for (unsigned flags = RuleFlags(m_creatorType, mode); flags;) {
            unsigned mask = 0, check = NextRule(flags, &mask);
            FrameId line = Child(UI_NAME_CREATOR_CHILD_RULE + check);
            if (line) {
                FrameShow(line, 1);
                // Place follows the sibling order, so a reused line is reordered in its turn of
                // this loop; otherwise it would keep the position from an earlier mode.
                FrameSetSiblingOrder(line, FRAME_ORDER_BEFORE, 0);
            } else {
                const RuleParam param = {check, m_creatorType};
                line = FrameCreate(m_frameId, 0, UI_NAME_CREATOR_CHILD_RULE + check, UiNameRuleProc, (uintptr_t)&param,
                                   nullptr);
            }
            FrameSendMsg(line, RULE_MSG_SET_MODE, (void*)(uintptr_t)mode, nullptr);
            flags &= ~mask;
        }
        FrameInvalidateRect(m_frameId);
    }

    void RefreshHint() {
        FrameId hint = Child(UI_NAME_CREATOR_CHILD_HINT);
        unsigned mode = Mode();
        // Mode 0 and creator type 2 have no hint. Modes 1 to 4 map to texts 1175 to 1178.
        bool shown = m_creatorType != 2 && mode >= 1 && mode < NAME_MODES;
        FrameShow(hint, shown);
        if (shown) CtlTextSetCodedText(hint, TextEncodeId(TEXT_HINT_FIRST + mode - 1));
    }

    void Validate() {
        FrameId edit = Child(UI_NAME_CREATOR_CHILD_EDIT);
        char16_t text[READ_CHARS + 1] = {}, cleaned[READ_CHARS + 1] = {};
        CtlEditGetText(edit, READ_CHARS + 1, text);
        unsigned mode = Mode(), failed = 0, left = 0;
        // Exactly one of the three validators runs. It fills the cleaned copy, the bits of the
        // failed rules and the number of characters left.
        if (m_creatorType == 0) GmNameValidate(cleaned, text, READ_CHARS + 1, mode, &failed, &left);
        if (m_creatorType == 1) GmNameValidateKind1(cleaned, text, READ_CHARS + 1, mode, &failed, &left);
        if (m_creatorType == 2) GmNameValidateKind2(cleaned, text, READ_CHARS + 1, mode, &failed, &left);
        // Refused characters, and every character past the cleaned copy, are marked.
        unsigned length = StrLen(text), kept = StrLen(cleaned);
        // One mark for each character that can be read. If five characters were typed and the
        // cleaned copy is four long with a # in third place, the third and the fifth are marked.
        uint32_t marks[READ_CHARS] = {};
        for (unsigned i = 0; i < length; ++i)
            marks[i] = i >= kept || cleaned[i] == u'#';
        CtlEditSetHighlights(edit, length, marks);
        // Too long is tested first, so it is shown whatever the number left; a plain 0 left gets
        // its own text.
        const CodedString* count = failed & NAME_RULE_FLAG_MAXIMUM_CHARS ? TextEncodeId(TEXT_TOO_LONG)
                                   : left ? TextEncode(TEXT_CHARS_LEFT, PARAM_NUMBER, left, 0u)
                                          : TextEncodeId(TEXT_NO_CHARS_LEFT);
        CtlTextMlSetCodedText(Child(UI_NAME_CREATOR_CHILD_COUNT), count);
        for (unsigned flags = RuleFlags(m_creatorType, mode); flags;) {
            unsigned mask = 0, check = NextRule(flags, &mask);
            FrameId line = Child(UI_NAME_CREATOR_CHILD_RULE + check);
            ASSERT_TEXT(line, "childFrameId");
            // A line fails if any bit of its mask failed, so either bit of 0x30 is enough for
            // check 2.
            FrameSendMsg(line, RULE_MSG_SET_SATISFIED, (void*)(uintptr_t) !(failed & mask), nullptr);
            flags &= ~mask;
        }
        // Judged from all the failed bits, so a failure without a line of its own still makes the
        // name invalid.
        m_valid = failed == 0;
    }

    unsigned m_creatorType = 0;
    uint32_t m_valid = 0;
};

} // namespace

unsigned UiNameCreatorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Relies on the four messages having consecutive numbers, from get name to blur.
    if (hdr->msgId >= UI_NAME_CREATOR_MSG_GET_NAME && hdr->msgId <= UI_NAME_CREATOR_MSG_BLUR)
        return static_cast<UiNameCreator*>(UiCtlInstanceGet(*hdr))->Answer(hdr->msgId, data, result);
    // The instance is used only when the frame's parameter word is set. The message then continues
    // to the general handler below, unlike the messages above.
    if (hdr->msgId == FRAME_MSG_FOCUS && hdr->param && *hdr->param)
        static_cast<UiNameCreator*>(UiCtlInstanceGet(*hdr))->OnFocus((uintptr_t)data != 0);
    return UiCtlInstanceProc<UiNameCreator>(hdr, data, result);
}
