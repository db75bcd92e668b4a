// The mission selection window, its mission entries and its foe option panel.
#include "Ui/Game/Mission/GmSelectMission.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Random.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/UiMissionPicture.h"

namespace {

constexpr unsigned BUTTON_STYLE = 0x40100, VIEW_STYLE = 0x20000, LIST_STYLE = 0x18000, FOE_STYLE = 0x100,
                   TEXT_VIEW_STYLE = 0x20100, NAME_STYLE = 0x80100, PICTURE_STYLE = 0x100, DROP_STYLE = 0x100;
constexpr unsigned NAME_TEXT_STYLE = 8;
constexpr TextStringId TEXT_ACCEPT = 31436, TEXT_CANCEL = 24, TEXT_RANDOM_NAME = 841, TEXT_RANDOM_DESCRIPTION = 840,
                       TEXT_FOE_RANDOM = 838, TEXT_FOE_RANDOM_DESCRIPTION = 839, TEXT_FOE_LABEL = 837;
constexpr float BUTTON_MIN_WIDTH = 100, ENTRY_HEIGHT = 100, FOE_HEIGHT = 160;
// The entry's own notification, one above the list's select id so that the two differ. The list
// passes it on to the window wrapped in CTL_FRAME_LIST_NOTIFY_ITEM.
constexpr unsigned ENTRY_NOTIFY_ACTIVATE = CTL_FRAME_LIST_ITEM_NOTIFY_SELECT + 1;
enum : unsigned {
    ENTRY_HIGHLIGHT = 0,
    ENTRY_DESCRIPTION = 1,
    ENTRY_NAME = 2,
    ENTRY_PICTURE = 3,
};
// Messages from the window to its foe panel: the first writes the chosen option's value through
// the result pointer, the second carries a mission id in the data pointer itself.
constexpr unsigned FOE_MSG_VALUE = FRAME_MSG_EX, FOE_MSG_MISSION = FRAME_MSG_EX + 1;

// The mission's name and description texts; mission 0 is the random choice.
TextStringId MissionName(uint32_t mission) {
    // The id indexes the client data, so it has to be below MISSIONS; 0 never reaches that lookup.
    ASSERT(mission < MISSIONS);
    return mission ? ConstMissionGetClientData(mission)->name : TEXT_RANDOM_NAME;
}
TextStringId MissionDescription(uint32_t mission) {
    ASSERT(mission < MISSIONS);
    return mission ? ConstMissionGetClientData(mission)->desc : TEXT_RANDOM_DESCRIPTION;
}

// Returns the outer view, not the text inside it. Whoever changes the text later has to go through
// CtlViewGetContent, as the foe panel does.
FrameId MarkupView(FrameId parent, unsigned code, TextStringId text) {
    FrameId view = FrameCreate(parent, TEXT_VIEW_STYLE, code, UiCtlViewProc, 0, nullptr);
    CtlViewSetContent(view, 0, CtlTextMlProc, 0);
    CtlTextMlSetCodedText(CtlViewGetContent(view), TextEncodeId(text));
    return view;
}

FrameId NameText(FrameId parent, unsigned code, unsigned textStyle) {
    FrameId text = FrameCreate(parent, NAME_STYLE, code, CtlTextProc, 0, nullptr);
    // Text style 0 leaves the control's default in place.
    if (textStyle) FrameSetTextStyle(text, textStyle);
    return text;
}

// One row of the mission list. It keeps no state: the mission id is used up while the children are
// made, and the selected look lives in the highlight child, which the list's select and deselect
// messages switch through Select.
class CSelectMissionEntry : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The parameter is the mission id itself, not a pointer; 0 makes the row of the random
        // choice.
        uint32_t mission = (uint32_t) * (const uintptr_t*)data;
        FrameId highlight = FrameCreate(m_frameId, 0, ENTRY_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr);
        // Layer -1 puts the highlight, which covers the whole row, behind the picture and the
        // texts.
        FrameSetLayer(highlight, -1);
        FrameSetMouseFlags(highlight, 0, ~0u);
        FrameId view = MarkupView(m_frameId, ENTRY_DESCRIPTION, MissionDescription(mission));
        FrameSetMouseFlags(view, 0, ~0u);
        // The view's content is a frame of its own, so it needs the same mouse flags as the view
        // around it; clicks are handled by the row in OnFrameMouseDown.
        FrameSetMouseFlags(CtlViewGetContent(view), 0, ~0u);
        FrameId name = NameText(m_frameId, ENTRY_NAME, NAME_TEXT_STYLE);
        CtlTextSetCodedText(name, TextEncodeId(MissionName(mission)));
        FrameSetMouseFlags(name, 0, ~0u);
        FrameId picture = FrameCreate(m_frameId, PICTURE_STYLE, ENTRY_PICTURE, UiMissionPictureProc, mission, nullptr);
        FrameSetMouseFlags(picture, 0, ~0u);
    }

    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        // The frame id is copied because a notification can lead to the window's end and with it
        // to the end of this object. After the first notify only the local is used.
        FrameId self = m_frameId;
        // Selecting comes before activating, since activation clicks Accept, which reads the
        // list's current selection.
        FrameNotify(self, CTL_FRAME_LIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
        if (FrameIsValid(self) && (mouse.flags & 1)) FrameNotify(self, ENTRY_NOTIFY_ACTIVATE, nullptr, nullptr);
    }

    void OnFrameMouseHover(void* data) override {
        FrameSendMsg(Child(ENTRY_HIGHLIGHT), GM_CTL_SELECTION_MSG_HIGHLIGHT, data, nullptr);
    }

    void Select(bool selected) {
        FrameSendMsg(Child(ENTRY_HIGHLIGHT), GM_CTL_SELECTION_MSG_SELECT, (void*)(uintptr_t)selected, nullptr);
    }

    // The picture at the left over the full height; the name at the upper left of the rest and the description
    // below it.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // Half a line is rounded up to a whole unit: a line of 15 gives 8.
        float line = FrameGetTextHeight(m_frameId), half = std::ceil(line / 2);
        MathRect rect = {0, 0, layout.width, layout.height};
        // The highlight gets its own copy of the full area, while rect shrinks step by step as the
        // other children are placed.
        MathRect all = rect;
        FrameSetMargins(Child(ENTRY_HIGHLIGHT), FILL_H | FILL_V, &all, nullptr);
        // STACK_H takes the picture's width off rect, so the insets and texts that follow apply
        // only to what is left beside it.
        FrameSetMargins(Child(ENTRY_PICTURE), LEFT | FILL_V | STACK_H, &rect, nullptr);
        FrameMarginsInset(half, LEFT | TOP, &rect);
        FrameMarginsInset(line, BOTTOM, &rect);
        // STACK_V takes the name's height off the top; one more line of space then separates it
        // from the description.
        FrameSetMargins(Child(ENTRY_NAME), LEFT | TOP | STACK_V, &rect, nullptr);
        FrameMarginsInset(line, TOP, &rect);
        FrameSetMargins(Child(ENTRY_DESCRIPTION), TOP | FILL_H | STACK_V, &rect, nullptr);
    }

    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The row takes the width it is offered and a fixed height of 100, whatever the length of
        // its description.
        measure.size[0] = measure.width;
        measure.size[1] = ENTRY_HEIGHT;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
};

// The foe option panel. Item 0 of its drop list is the random choice and item i + 1 is
// m_foeOptions[i], so each lookup by list index subtracts one. The window asks for the value and
// reports the selected mission through the two FOE_MSG messages.
class CSelectMissionFoe : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const TArray<PartyCliFoeOption>* options = (const TArray<PartyCliFoeOption>*)*(const uintptr_t*)data;
        // At least one option is required, because Value divides by the count when it picks at
        // random.
        ASSERT_TEXT(options && options->Count(), "createParam.Count()");
        for (unsigned i = 0; i < options->Count(); ++i)
            m_foeOptions.Add((*options)[i]);
        FrameId list = FrameCreate(m_frameId, DROP_STYLE, SELECT_MISSION_FOE_LIST, UiCtlDropListProc, 0, nullptr);
        // Added first so that it gets index 0, on which OnFrameChildNotify and Value rely.
        CtlDropListAddItem(list, TextEncodeId(TEXT_FOE_RANDOM), 0);
        for (unsigned i = 0; i < m_foeOptions.Count(); ++i)
            CtlDropListAddItem(list, TextEncodeId(m_foeOptions[i].name), 0);
        FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)0, nullptr);
        // Starts with the text that belongs to item 0, the item selected just before.
        MarkupView(m_frameId, SELECT_MISSION_FOE_DESCRIPTION, TEXT_FOE_RANDOM_DESCRIPTION);
        CtlTextSetCodedText(NameText(m_frameId, SELECT_MISSION_FOE_LABEL, 0), TextEncodeId(TEXT_FOE_LABEL));
        // Left without a text here; ShowMission fills it when the window reports the selected
        // mission.
        NameText(m_frameId, SELECT_MISSION_FOE_MISSION, NAME_TEXT_STYLE);
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != SELECT_MISSION_FOE_LIST || notify.notifyId != CTL_DROPLIST_NOTIFY_SELECT) return;
        // The notification carries the list index in the pointer itself. Index 0 takes the random
        // text, index 3 the description of m_foeOptions[2].
        unsigned index = (unsigned)(uintptr_t)notify.data;
        TextStringId text = index ? Option(index - 1).description : TEXT_FOE_RANDOM_DESCRIPTION;
        CtlTextMlSetCodedText(CtlViewGetContent(Child(SELECT_MISSION_FOE_DESCRIPTION)), TextEncodeId(text));
    }

    // The random item picks one of the options.
    uint32_t Value() const {
        // Each call with the random item draws again, so the caller has to ask once and keep the
        // answer, as Accept does. With three options and a random number of 7, 7 % 3 = 1 picks the
        // second. A list without a selection counts as random too.
        unsigned index = CtlDropListGetSelection(Child(SELECT_MISSION_FOE_LIST));
        if (index == 0 || index == CTL_DROPLIST_INDEX_NULL)
            return m_foeOptions[RandUnsigned() % m_foeOptions.Count()].value;
        return Option(index - 1).value;
    }

    void ShowMission(uint32_t mission) {
        CtlTextSetCodedText(Child(SELECT_MISSION_FOE_MISSION), TextEncodeId(MissionName(mission)));
    }

    // The mission's name at the upper left, the label and the drop list in a row below it, the description under
    // them.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float line = FrameGetTextHeight(m_frameId), half = std::ceil(line / 2);
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameMarginsInset(half, LEFT | BOTTOM, &rect);
        FrameMarginsInset(line, TOP, &rect);
        FrameSetMargins(Child(SELECT_MISSION_FOE_MISSION), LEFT | TOP | STACK_V, &rect, nullptr);
        FrameId list = Child(SELECT_MISSION_FOE_LIST);
        // The row is as high as the drop list wants to be at the width still free.
        float rowHeight = FrameGetPreferredSizeWithin(list, {rect.x1 - rect.x0, 0}).y;
        // y1 is the upper edge, so the row is cut from the top: with y1 at 130 and a row height of
        // 20 it spans 110 to 130, and the inset further down takes the same 20 off rect.
        MathRect row = {rect.x0, rect.y1 - rowHeight, rect.x1, rect.y1};
        // The label is placed first and takes its width off the row; the drop list fills what
        // remains after a gap of half a line.
        FrameSetMargins(Child(SELECT_MISSION_FOE_LABEL), LEFT | CENTER | STACK_H, &row, nullptr);
        FrameMarginsInset(half, LEFT, &row);
        FrameSetMargins(list, FILL_H | FILL_V, &row, nullptr);
        FrameMarginsInset(rowHeight, TOP, &rect);
        FrameMarginsInset(half, LEFT | RIGHT | TOP | BOTTOM, &rect);
        FrameSetMargins(Child(SELECT_MISSION_FOE_DESCRIPTION), FILL_H | FILL_V, &rect, nullptr);
    }

    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The fixed height of 160 is what the window's layout reserves above its buttons.
        measure.size[0] = measure.width;
        measure.size[1] = FOE_HEIGHT;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    const PartyCliFoeOption& Option(unsigned index) const {
        // Takes an option index, not a list index. If the random item's 0 were passed on with one
        // subtracted, it would wrap to the largest unsigned value and fail here.
        ASSERT_TEXT(index < m_foeOptions.Count(), "foeOptionIndex < m_foeOptions.Count()");
        return m_foeOptions[index];
    }

    // A copy of the options from the create parameter, so that the panel doesn't depend on the
    // sender's array after creation.
    TArray<PartyCliFoeOption> m_foeOptions;
};

// The window itself. The list's selection is the only record of the chosen mission: OnSelection
// derives the Accept button's state and the foe panel's mission name from it, and Accept reads it
// again when the choice goes out.
class CSelectMission : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const PartyCliMissionChoicesMsg* param = (const PartyCliMissionChoicesMsg*)*(const uintptr_t*)data;
        ASSERT_TEXT(param, "msg.createParam");
        ASSERT_TEXT(param->lists, "createParam.list");
        const PartyCliMissionChoices& lists = *param->lists;
        // Accept draws from this list by modulo for the random entry, so it must not be empty.
        ASSERT_TEXT(lists.missionIds.Count(), "m_missionList.Count()");
        for (unsigned i = 0; i < lists.missionIds.Count(); ++i)
            m_missionList.Add(lists.missionIds[i]);
        FrameId accept = FrameCreate(m_frameId, BUTTON_STYLE, SELECT_MISSION_CHILD_ACCEPT, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(accept, TextEncodeId(TEXT_ACCEPT));
        // Disabled until OnSelection finds a selected entry.
        FrameEnable(accept, 0);
        FrameId cancel = FrameCreate(m_frameId, BUTTON_STYLE, SELECT_MISSION_CHILD_CANCEL, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(cancel, TextEncodeId(TEXT_CANCEL));
        FrameId view = FrameCreate(m_frameId, VIEW_STYLE, SELECT_MISSION_CHILD_LIST, UiCtlViewProc, 0, nullptr);
        CtlViewSetContent(view, LIST_STYLE, CtlFrameListSelectProc, 0);
        FrameAddClass(view, UiCtlBorderProc, 0);
        FrameId list = CtlViewGetContent(view);
        // The random entry comes first with code 0. The others use their mission id both as item
        // code and as create parameter, so the list's selection code is directly the mission to
        // start.
        CtlFrameListAddItem(list, 0, 0, SelectMissionEntryProc, 0);
        for (unsigned i = 0; i < m_missionList.Count(); ++i)
            CtlFrameListAddItem(list, 0, m_missionList[i], SelectMissionEntryProc, m_missionList[i]);
        // The address of the sender's array is passed on; the foe panel copies it while it is
        // created.
        FrameCreate(m_frameId, FOE_STYLE, SELECT_MISSION_CHILD_FOE, SelectMissionFoeProc, (uintptr_t)&lists.foeOptions,
                    nullptr);
        // The list may have made its selection before the foe panel existed, so the state is
        // brought up to date once all children are there.
        OnSelection();
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case SELECT_MISSION_CHILD_ACCEPT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Accept();
            break;
        case SELECT_MISSION_CHILD_CANCEL:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameDestroy(m_frameId);
            break;
        case SELECT_MISSION_CHILD_LIST:
            // The entry's notification arrives inside the list's: the outer data points to the
            // inner message. Activation goes through the Accept button, so it takes the same path
            // as a click on it.
            if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM &&
                ((const FrameMsgNotify*)notify.data)->notifyId == ENTRY_NOTIFY_ACTIVATE)
                CtlBtnClick(Child(SELECT_MISSION_CHILD_ACCEPT));
            if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED ||
                notify.notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED)
                OnSelection();
            break;
        }
    }

    // The buttons right-aligned at the lower edge, the foe panel above them, the list over the rest.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        // The buttons are placed in a copy, because stacking them sideways narrows the area, while
        // the foe panel and the list need the full width.
        MathRect buttons = rect;
        float tallest = 0;
        // Cancel is placed first and takes the right corner; Accept comes to its left.
        for (unsigned code : {SELECT_MISSION_CHILD_CANCEL, SELECT_MISSION_CHILD_ACCEPT}) {
            FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_MIN_WIDTH, 0};
            FrameSetMargins(Child(code), RIGHT | BOTTOM | STACK_H, &buttons, &params);
            // placedHeight is filled in by FrameSetMargins. Buttons 24 and 28 high take 28 off the
            // lower edge.
            tallest = std::max(tallest, params.placedHeight);
        }
        FrameMarginsInset(tallest, BOTTOM, &rect); // a window smaller than its buttons keeps an empty rest
        // Has to come before the list, which fills all that the foe panel leaves.
        FrameSetMargins(Child(SELECT_MISSION_CHILD_FOE), BOTTOM | FILL_H | STACK_V, &rect, nullptr);
        FrameSetMargins(Child(SELECT_MISSION_CHILD_LIST), FILL_H | FILL_V, &rect, nullptr);
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    // Accept is there only while an entry is selected (the list selects its first entry as it fills).
    void OnSelection() {
        unsigned code = 0;
        bool selected = CtlFrameListGetSelection(CtlViewGetContent(Child(SELECT_MISSION_CHILD_LIST)), &code);
        FrameEnable(Child(SELECT_MISSION_CHILD_ACCEPT), selected);
        FrameId foe = Child(SELECT_MISSION_CHILD_FOE);
        // The foe panel is created after the list, so it can still be absent while the list fills.
        if (selected && foe) FrameSendMsg(foe, FOE_MSG_MISSION, (void*)(uintptr_t)code, nullptr);
    }

    void Accept() {
        unsigned code = 0;
        if (!CtlFrameListGetSelection(CtlViewGetContent(Child(SELECT_MISSION_CHILD_LIST)), &code)) return;
        // Code 0 is the random entry: with four missions and a random number of 10, 10 % 4 = 2
        // takes the third.
        uint32_t mission = code ? code : m_missionList[RandUnsigned() % m_missionList.Count()];
        uint32_t foe = 0;
        FrameSendMsg(Child(SELECT_MISSION_CHILD_FOE), FOE_MSG_VALUE, nullptr, &foe);
        // The pair lives on the stack, so the parent has to read it while it handles the
        // notification.
        uint32_t choice[2] = {mission, foe};
        FrameId self = m_frameId;
        FrameNotify(self, CTL_BTN_NOTIFY_CLICK, choice, nullptr);
        // The parent may already have destroyed the window in its handler; the id is checked
        // through the local copy because this object would be gone as well.
        if (FrameIsValid(self)) FrameDestroy(self);
    }

    // The offered missions without the random entry, copied for the draw in Accept.
    TArray<uint32_t> m_missionList;
};

// An unchecked cast: T has to be the class that the calling proc passes to UiCtlInstanceProc.
template <class T> T* Instance(const FrameMsgHdr* hdr) {
    return static_cast<T*>(UiCtlInstanceGet(*hdr));
}

} // namespace

unsigned SelectMissionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CSelectMission>(hdr, data, result);
}

unsigned SelectMissionEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The list's select and deselect messages are answered here and go no further; the rest goes
    // to the instance's handlers.
    switch (hdr->msgId) {
    case CTL_FRAME_LIST_ITEM_MSG_DESELECT: Instance<CSelectMissionEntry>(hdr)->Select(false); return 0;
    case CTL_FRAME_LIST_ITEM_MSG_SELECT: Instance<CSelectMissionEntry>(hdr)->Select(true); return 0;
    }
    return UiCtlInstanceProc<CSelectMissionEntry>(hdr, data, result);
}

unsigned SelectMissionFoeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // The answer is written through result, so the sender has to provide a uint32_t there.
    case FOE_MSG_VALUE:
        ASSERT_TEXT(result, "selectedOptionValue");
        *(uint32_t*)result = Instance<CSelectMissionFoe>(hdr)->Value();
        return 0;
    case FOE_MSG_MISSION: Instance<CSelectMissionFoe>(hdr)->ShowMission((uint32_t)(uintptr_t)data); return 0;
    }
    return UiCtlInstanceProc<CSelectMissionFoe>(hdr, data, result);
}
