// The equipment-set options: one check box per equipment set, each bound to its flag preference.
#include <iterator>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Game/Inventory/InvEquipment.h"

namespace {

// The text has child code 0 and the check boxes 1 to 4, so a box's code is its set number.
constexpr unsigned CHILD_TEXT = 0, CHECKS = 4;
constexpr TextStringId TEXT_TITLE = 1161, TEXT_EXPLAIN = 1162, TEXT_CHECK = 1163;
const char16_t* const kCheckNames[CHECKS] = {u"CheckF1", u"CheckF2", u"CheckF3", u"CheckF4"};

// The window's own layout, for content without the form "Inventory-EquipSet".
constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
// Check boxes are 24 apart; the last ends at 118 + 20 = 138, and 10 more make the form height of
// 148.
constexpr FrameFormControl kForm[] = {
    {CHILD_TEXT, 10, 10, 200, 32, PLACED, 0, 0}, {1, 10, 46, 200, 20, PLACED, 0, 0},
    {2, 10, 70, 200, 20, PLACED, 0, 0},          {3, 10, 94, 200, 20, PLACED, 0, 0},
    {4, 10, 118, 200, 20, PLACED, 0, 0},
};

void Create(FrameId window) {
    FrameAddClass(window, CtlDefDlgProc, 0);
    FrameSetTitle(window, TextEncodeId(TEXT_TITLE));
    FrameCreate(window, 0, CHILD_TEXT, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_EXPLAIN), u"Text");
    // The set number also fills the box's text; the names are indexed from 0, hence set - 1.
    for (unsigned set = 1; set <= CHECKS; ++set)
        FrameCreate(window, CTL_BTN_STYLE_CHECKBOX, set, UiCtlBtnProc, (uintptr_t)TextEncode(TEXT_CHECK, 1, set, 0),
                    kCheckNames[set - 1]);
    FrameRegisterForm(window, u"Inventory-EquipSet", 220, 148, std::size(kForm), kForm);
    // Set 3 reads PREF_FLAG_WEAPON_SET_1 + 2, so the four flags must be consecutive.
    for (unsigned set = 1; set <= CHECKS; ++set)
        CtlSendValue85(FrameGetChild(window, set), PrefGetFlag(PREF_FLAG_WEAPON_SET_1 + set - 1));
}

} // namespace

unsigned InvEquipSetProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: Create(hdr.frameId); break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The text's code 0 and codes past the last box have no flag; without this test they would
        // reach a neighbouring preference.
        if (notify.childCode < 1 || notify.childCode > CHECKS) break;
        unsigned pref = PREF_FLAG_WEAPON_SET_1 + notify.childCode - 1;
        // Written at once on each change; the window keeps no copy, so there is no later step that
        // saves.
        if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED) PrefSetFlag(pref, 1);
        if (notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED) PrefSetFlag(pref, 0);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}
