/*
 * Builds the gamepad options page and keeps its controls, the stored preferences and the running
 * gamepad settings in step. OnCreate makes the children and loads them from the preferences; after
 * that OnChildNotify handles what the player does. Cursor speed has two controls, a preset list
 * and a slider, and a change in one is shown in the other. The preference holds the speed as a
 * slider position, which is turned into a fraction for the readout, for the comparison with the
 * presets and for the frame system.
 */
#include <initializer_list>

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Dialog/DlgLocal.h"
#include "Ui/Ui.h"

using namespace IDlg;

namespace {

// BuildLayout relies on these numbers: the enable list and the preset list come directly after
// their labels, so label code + 1 finds the control.
enum : unsigned {
    CHILD_HEADER = 0,
    CHILD_ENABLE_LABEL = 1,
    CHILD_ENABLE = 2,
    CHILD_SPEED_LABEL = 3,
    CHILD_PRESET = 4,
    CHILD_SPEED = 5,
    CHILD_SPEED_TEXT = 6,
    CHILD_DYNAMIC_MODE = 7,
};
// One past the index of the last real speed, so it serves both as the number of speeds and as the
// list index of the custom item. PRESET_TEXTS needs PRESET_CUSTOM + 1 entries, because DropList
// reads that many.
constexpr unsigned PRESET_CUSTOM = UI_GAMEPAD_CURSOR_SPEEDS;
constexpr TextStringId PRESET_TEXTS[] = {79615, 79613, 79614, 79554};
constexpr TextStringId ENABLE_TEXTS[] = {79555, 79556};
constexpr float LABEL_WIDTH = 180;
constexpr float SPEED_TEXT_WIDTH = 60;
constexpr float GAP = 6;

FrameId ColoredText(FrameId parent, unsigned code, const char16_t* name, TextStringId text) {
    static const uint32_t color = COLOR_LABEL;
    FrameId frameId = FrameCreate(parent, 0, code, CtlTextProc, (uintptr_t)TextEncodeId(text), name);
    FrameSendMsg(frameId, CTL_TEXT_MSG_SET_COLOR, (void*)&color, nullptr);
    return frameId;
}

FrameId DropList(FrameId parent, unsigned code, const TextStringId* items, unsigned count) {
    FrameId list = FrameCreate(parent, 0, code, UiCtlDropListProc, 0, nullptr);
    for (unsigned i = 0; i < count; ++i)
        CtlDropListAddItem(list, TextEncodeId(items[i]), i);
    return list;
}

// The index itself travels in the pointer argument; it is not an address to read from.
void Select(FrameId list, unsigned index) {
    FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)index, nullptr);
}

unsigned PresetPosition(unsigned preset) {
    return UiFractionToSlider(UiGetGamepadSettings()->cursorSpeeds[preset]);
}

struct GamepadPage : CtlInstance {
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(uintptr_t) {
        FrameId header = ColoredText(m_frameId, CHILD_HEADER, u"TxtHeader", 79606);
        FrameSetTextStyle(header, TEXT_STYLE_HEADER);
        ColoredText(m_frameId, CHILD_ENABLE_LABEL, nullptr, 79571);
        FrameId enable = DropList(m_frameId, CHILD_ENABLE, ENABLE_TEXTS, 2);
        Select(enable, PrefGetFlag(PREF_FLAG_ENABLE_GAMEPAD) ? 1 : 0);
        ColoredText(m_frameId, CHILD_SPEED_LABEL, nullptr, 79616);
        DropList(m_frameId, CHILD_PRESET, PRESET_TEXTS, PRESET_CUSTOM + 1);
        // The slider runs from the position of the first preset to that of the last, so
        // cursorSpeeds has to begin with the slowest speed and end with the fastest.
        const CtlSliderRange range = {(int32_t)PresetPosition(0), (int32_t)PresetPosition(PRESET_CUSTOM - 1)};
        FrameId slider = FrameCreate(m_frameId, 0, CHILD_SPEED, UiCtlSliderProc, (uintptr_t)&range, nullptr);
        FrameCreate(m_frameId, 0, CHILD_SPEED_TEXT, CtlTextProc, 0, nullptr);
        FrameId dynamic = FrameCreate(m_frameId, CTL_BTN_STYLE_CHECKBOX, CHILD_DYNAMIC_MODE, UiCtlBtnProc,
                                      (uintptr_t)TextEncodeId(79612), nullptr);

        unsigned position = PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED);
        // A stored position beyond the slider's end is cut to it. The default chosen below does
        // not pass through this cut.
        if (position > (unsigned)range.max) position = (unsigned)range.max;
        // Zero counts as nothing stored: the default speed becomes a position and is saved, so the
        // next opening of the page finds it.
        if (position == 0) {
            position = UiFractionToSlider(UiGetDefaultCursorSpeed());
            PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, position);
        }
        CtlSendValue85(slider, position);
        SelectPreset(position);
        ShowSpeed(position);
        CtlSendValue85(dynamic, PrefGetFlag(PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE) != 0);
    }

    // The first preset of exactly that speed, else the custom item.
    void SelectPreset(unsigned position) {
        // Zero asks for the slider's own value. OnCreate sends the position to the slider before
        // it calls this method, so there is a value to read.
        if (position == 0) position = (unsigned)CtlBtnGetChecked(Child(CHILD_SPEED));
        float speed = UiSliderToFraction(position);
        unsigned preset = 0;
        // The bound is tested before the table is read. With no equal speed the loop stops at
        // PRESET_CUSTOM, which is the custom item's index.
        while (preset < PRESET_CUSTOM && UiGetGamepadSettings()->cursorSpeeds[preset] != speed)
            ++preset;
        Select(Child(CHILD_PRESET), preset);
    }
    void ShowSpeed(unsigned position) {
        char16_t text[16];
        // Two decimals are shown, so a fraction of 0.5 reads 0.50.
        StrPrintf(text, 16, u"%2.2f", (double)UiSliderToFraction(position));
        CtlTextSetText(Child(CHILD_SPEED_TEXT), text);
    }
    // The preference receives the position, the frame system the fraction made from it.
    void StoreAndApply(unsigned position) {
        PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, position);
        ShowSpeed(position);
        FrameGamepadSetCursorSpeed(UiSliderToFraction(position), 0);
    }

    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        unsigned value = (unsigned)(uintptr_t)notify.data;
        switch (notify.childCode) {
        case CHILD_ENABLE:
            if (notify.notifyId != CTL_DROPLIST_NOTIFY_SELECT) break;
            FrameGamepadSetEnabled(value == 1);
            PrefSetFlag(PREF_FLAG_ENABLE_GAMEPAD, value == 1);
            break;
        case CHILD_PRESET:
            // The custom item has no speed of its own, so choosing it changes nothing. The test
            // also keeps value inside cursorSpeeds, which PresetPosition indexes unchecked.
            if (notify.notifyId != CTL_DROPLIST_NOTIFY_SELECT || value >= PRESET_CUSTOM) break;
            CtlSendValue85(Child(CHILD_SPEED), PresetPosition(value));
            StoreAndApply(PresetPosition(value));
            break;
        case CHILD_SPEED:
            // While the thumb moves, just the list and the number follow; storing and applying
            // wait for the release.
            if (notify.notifyId == CTL_SLIDER_NOTIFY_CHANGED) {
                SelectPreset(value);
                ShowSpeed(value);
            } else if (notify.notifyId == CTL_SLIDER_NOTIFY_RELEASED) {
                SelectPreset(value);
                StoreAndApply(value);
            }
            break;
        case CHILD_DYNAMIC_MODE:
            if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                PrefSetFlag(PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE,
                            notify.notifyId == CTL_BTN_NOTIFY_CHECKED);
            break;
        }
    }

    void BuildLayout(Ui::CLayout& layout) {
        using L = Ui::CLayout;
        layout.BeginColumn(L::PLACE_FILL, L::PLACE_NEAR, 1);
        layout.AddFrame(CHILD_HEADER, L::PLACE_NEAR, L::PLACE_NEAR, 1);
        layout.AddSpace(GAP, L::PLACE_NEAR, L::PLACE_NEAR);
        // Row code 1 pairs with control 2, and row code 3 with control 4.
        for (unsigned row : {CHILD_ENABLE_LABEL, CHILD_SPEED_LABEL}) {
            layout.BeginRow(L::PLACE_FILL, L::PLACE_NEAR, 1);
            layout.AddFrame(row, L::PLACE_NEAR, L::PLACE_CENTER, 1)->SetDims({LABEL_WIDTH, 0}, L::DIMS_FIXED);
            layout.AddFrame(row + 1, L::PLACE_FILL, L::PLACE_CENTER, 1);
            layout.EndGroup();
            layout.AddSpace(GAP, L::PLACE_NEAR, L::PLACE_NEAR);
        }
        layout.BeginRow(L::PLACE_FILL, L::PLACE_NEAR, 1);
        // This indent equals the label width above, so the number starts where the lists start.
        layout.AddSpace(LABEL_WIDTH, L::PLACE_NEAR, L::PLACE_NEAR);
        layout.AddFrame(CHILD_SPEED_TEXT, L::PLACE_NEAR, L::PLACE_CENTER, 1)
            ->SetDims({SPEED_TEXT_WIDTH, 0}, L::DIMS_FIXED);
        layout.AddFrame(CHILD_SPEED, L::PLACE_FILL, L::PLACE_CENTER, 1);
        layout.EndGroup();
        layout.AddSpace(GAP, L::PLACE_NEAR, L::PLACE_NEAR);
        layout.AddFrame(CHILD_DYNAMIC_MODE, L::PLACE_NEAR, L::PLACE_NEAR, 1);
        layout.EndGroup();
    }
};

} // namespace

unsigned IDlg::DlgOptGamepadProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return CtlInstanceProc<GamepadPage>(hdr, data, result);
}
