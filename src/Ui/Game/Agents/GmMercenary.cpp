/*
 * Runs a window that shows stored mercenaries as portraits and a dressed preview, and lets the
 * player store or remove one. Roster owns the selection and the chatter index; a pressed portrait
 * only notifies it, and its Select then drives preview, picker, info line and buttons together.
 * Storing and removing go through the CharCli calls, after which Changed reads the slot again.
 * Picker and Preview keep no copy of the hero data: they look the slot up each time they draw it
 * or fade it in. The picker needs its item count before a selection or refresh can reach a
 * portrait.
 */
#include "Ui/Game/Agents/GmMercenary.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Char/UiChDelete.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Character/GmDoll.h"
#include "Ui/Game/Character/GmHairStyle.h"
#include "Ui/Game/Items/GmItemHelpers.h"

namespace {

constexpr unsigned BUTTON_STYLE = 0x40000, DOLL_STYLE = 0x1040, SPINNER_STYLE = CTL_SCROLL_STYLE_BUTTONS_ONLY;
constexpr unsigned CONFIRM_STYLE = 0x30;
constexpr TextStringId TEXT_REMOVE = 93651, TEXT_CANCEL = 24, TEXT_STORE = 93650, TEXT_ALREADY_STORED = 93733,
                       TEXT_EMPTY = 93734, TEXT_LITERAL = 8;
constexpr unsigned PARAM_LITERAL = 7;
// The position in this array is the chatter number handed to CharCliHeroUseAppearance, so
// reordering the texts would show one set and store another.
constexpr TextStringId CHATTER_TEXTS[MERCENARY_CHATTERS] = {93735, 93751, 93767, 93783, 93799, 93815, 93831,
                                                            93847, 93863, 93879, 93927, 93943, 93895, 93911};
constexpr uint32_t COLOR_PREVIEW = 0xFF808080;
constexpr uint32_t VARIANT_DEFAULT = 43;
constexpr unsigned EQUIP_SLOTS = 9, FIRST_DRESSED_SLOT = 2;
constexpr uint32_t DISPLAY_SLOT_7 = 0x10, DISPLAY_SLOT_8 = 0x40;
constexpr unsigned NOTIFY_CONFIRMED = 7;
// The largest unsigned value fails each "slot < count" test, so Icon answers 0 for it and no
// portrait is touched.
constexpr unsigned NO_SLOT = (unsigned)-1;

// The picker's and the preview's messages.
enum : unsigned {
    // Picker and preview both use 99; that is no clash, because each message goes to one frame
    // whose own procedure reads it.
    PICKER_MSG_SELECT = 99,
    PICKER_MSG_COUNT = 100,
    PICKER_MSG_REFRESH = 101,
    PREVIEW_MSG_SLOT = 99,
};

// The mercenary of a slot; null while the slot stores none.
const HeroData* Mercenary(unsigned slot) {
    // Hero data alone is not enough: a slot counts as filled once its composite is nonzero, and
    // the rest of the code treats null as an empty slot.
    const HeroData* data = CharCliHeroGetData(ConstCharGetHeroId(slot));
    return data && data->composite ? data : nullptr;
}

void SetOpacity(FrameId doll, float opacity) {
    FrameSendMsg(doll, GM_DOLL_MSG_OPACITY, &opacity, nullptr);
}

// Picker: one portrait a slot.

struct Picker : CtlInstance {
    unsigned m_selected = NO_SLOT;
    unsigned m_count = 0;
    GmPortraitFade m_fade;

    FrameId List() const { return CtlViewGetContent(FrameGetChild(m_frameId, 0)); }
    // An out-of-range slot gives frame 0, which lets Select run before anything has been selected.
    FrameId Icon(unsigned slot) const { return slot < m_count ? CtlFrameListGetItemFrameId(List(), slot) : 0; }

    void OnCreate(uintptr_t) { GmHairStyleCreateIconRow(m_frameId); }
    void Rebuild(unsigned count) {
        // An unchanged count keeps the existing items, along with their portraits and selection.
        if (count == m_count) return;
        m_count = count;
        FrameId list = List();
        CtlBtnClick(list);
        for (unsigned slot = 0; slot < count; ++slot) {
            // The slot serves as the item's code, by which Icon finds it again, and also as the
            // portrait's creation parameter.
            FrameId icon = CtlFrameListAddItem(list, DOLL_STYLE, slot, GmHairStyleIconProc, slot);
            uint32_t input[3] = {0, 0, 0};
            FrameSendMsg(icon, GM_DOLL_MSG_INPUT, input, nullptr);
        }
    }
    // Sets each portrait up from the hero data, hides it and starts one fade for the row. Slots
    // past the stored count or past MERCENARY_SLOTS are left out, so the hero id lookup stays in
    // range.
    void Refresh() {
        for (unsigned slot = 0; slot < m_count && slot < MERCENARY_SLOTS; ++slot) {
            FrameId icon = Icon(slot);
            const HeroData* mercenary = Mercenary(slot);
            FrameSendMsg(icon, GM_DOLL_MSG_SET_APPEARANCE, (void*)(uintptr_t)(mercenary ? mercenary->composite : 0),
                         nullptr);
            if (mercenary) {
                for (unsigned part = 0; part < CHAR_MODEL_PARTS; ++part) {
                    uint32_t word = mercenary->appearance[part];
                    // The low 16 bits name the item and the high 16 its variant: 0x00050123 is
                    // item 0x123 with variant 5. A zero low half means the part has no item.
                    if (!(word & 0xFFFF)) continue;
                    // The variant goes through unchanged here, while the preview replaces a zero
                    // one by VARIANT_DEFAULT.
                    uint32_t item[3] = {word & 0xFFFF, word >> 16, mercenary->appearanceExtra[part]};
                    FrameSendMsg(icon, GM_DOLL_MSG_COMPOSITE_ITEM, item, nullptr);
                }
                uint32_t mode[2] = {0, 1};
                FrameSendMsg(icon, GM_DOLL_MSG_VIEW_MODE, mode, nullptr);
            }
            // Empty slots are hidden too, and as OnTimer raises only the filled ones, they stay
            // hidden.
            SetOpacity(icon, 0);
        }
        m_fade.Start(m_frameId);
    }
    // The old portrait is unmarked before the new one is marked; in the other order, choosing the
    // same slot again would end up unmarked. On the first call there is no old one.
    void Select(unsigned slot) {
        if (FrameId old = Icon(m_selected)) FrameSendMsg(old, GM_PORTRAIT_MSG_SELECTED, nullptr, nullptr);
        m_selected = slot;
        if (FrameId icon = Icon(slot)) FrameSendMsg(icon, GM_PORTRAIT_MSG_SELECTED, (void*)1, nullptr);
    }
    void OnTimer(void* data, void*) {
        const FrameMsgTimer& timer = *(const FrameMsgTimer*)data;
        if (timer.code != GM_PORTRAIT_FADE_TIMER) return;
        // Stepped once a tick, outside the loop, so the portraits share one opacity and fade in
        // step.
        float opacity = m_fade.Step(m_frameId, timer.elapsed);
        // Empty slots show no portrait.
        for (unsigned slot = 0; slot < m_count && slot < MERCENARY_SLOTS; ++slot)
            if (Mercenary(slot)) SetOpacity(Icon(slot), opacity);
    }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // A press can arrive wrapped in the list's own item notification, whose data is the
        // portrait's notification; otherwise the notification is taken as it is.
        const FrameMsgNotify& item =
            notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM ? *(const FrameMsgNotify*)notify.data : notify;
        if (item.notifyId != GM_PORTRAIT_NOTIFY_PRESS) return;
        unsigned slot = (unsigned)(uintptr_t)item.data;
        ASSERT_TEXT(slot < m_count, "index <= m_iconCount");
        // The picker does not mark the portrait itself. Roster answers with PICKER_MSG_SELECT, so
        // mark and preview change together.
        FrameNotify(m_frameId, MERCENARY_PICKER_NOTIFY_CHOSEN, (void*)(uintptr_t)slot, nullptr);
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameSetMargins(FrameGetChild(m_frameId, 0), FILL_H | FILL_V, &margins, nullptr);
    }
};

// The three own messages are taken here and the rest goes to CtlInstanceProc, which works with the
// Picker instance.
unsigned GmMercenaryRosterPickerProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case PICKER_MSG_SELECT: static_cast<Picker*>(CtlInstanceGet(*header))->Select((unsigned)(uintptr_t)data); return 0;
    case PICKER_MSG_COUNT: static_cast<Picker*>(CtlInstanceGet(*header))->Rebuild((unsigned)(uintptr_t)data); return 0;
    case PICKER_MSG_REFRESH: static_cast<Picker*>(CtlInstanceGet(*header))->Refresh(); return 0;
    }
    return CtlInstanceProc<Picker>(header, data, result);
}

// Preview: the selected mercenary, or the current character for an empty slot.

struct Preview : CtlInstance {
    // Creation already dresses the preview, so slot 0 is shown until PREVIEW_MSG_SLOT names
    // another.
    unsigned m_slot = 0;
    GmPortraitFade m_fade;

    void OnCreate(uintptr_t) {
        FrameSetMouseFlags(m_frameId, 9, 0);
        // The preview can show the current character's gear, so it is dressed again whenever an
        // item is put on or taken off.
        FrameRegisterMsg(m_frameId, UI_MSG_ITEM_EQUIPPED);
        FrameRegisterMsg(m_frameId, UI_MSG_ITEM_UNEQUIPPED);
        Dress();
        uint32_t background[2] = {COLOR_PREVIEW, 0};
        FrameSendMsg(m_frameId, GM_DOLL_MSG_BACKGROUND_COLOR, background, nullptr);
        uint32_t input[3] = {1, 1, 6};
        FrameSendMsg(m_frameId, GM_DOLL_MSG_INPUT, input, nullptr);
        uint32_t mode[2] = {6, 1};
        FrameSendMsg(m_frameId, GM_DOLL_MSG_VIEW_MODE, mode, nullptr);
    }
    // Dresses the doll in one of two ways. A mercenary comes from its stored composite and part
    // words; an empty slot shows the current character with the items it wears. Either way the
    // doll starts again from opacity 0 and fades in.
    void Dress() {
        if (const HeroData* mercenary = Mercenary(m_slot)) {
            FrameSendMsg(m_frameId, GM_DOLL_MSG_SET_COMPOSITE, nullptr, nullptr);
            FrameSendMsg(m_frameId, GM_DOLL_MSG_SET_APPEARANCE, (void*)(uintptr_t)mercenary->composite, nullptr);
            // Takes off all nine equipment slots, because the doll may still wear the current
            // character's items from an earlier empty slot.
            for (unsigned slot = 0; slot < EQUIP_SLOTS; ++slot) {
                uint32_t dress[3] = {0, slot, 0};
                FrameSendMsg(m_frameId, GM_DOLL_MSG_SET_ITEM, dress, nullptr);
            }
            for (unsigned part = 0; part < CHAR_MODEL_PARTS; ++part) {
                uint32_t word = mercenary->appearance[part];
                if (!(word & 0xFFFF)) continue;
                // A stored word without a variant would pass 0, so GmMercenaryPreviewVariant fills
                // in the default.
                uint32_t item[3] = {word & 0xFFFF, GmMercenaryPreviewVariant(word), mercenary->appearanceExtra[part]};
                FrameSendMsg(m_frameId, GM_DOLL_MSG_COMPOSITE_ITEM, item, nullptr);
            }
        } else {
            CompositeSummary summary = {};
            CompositeGetSummary(nullptr, &summary);
            FrameSendMsg(m_frameId, GM_DOLL_MSG_SET_APPEARANCE, (void*)(uintptr_t)summary.appearance, nullptr);
            uint32_t display = CharCliGetEquipDisplayFlags();
            AgentId agent = CharCliAgentGetControlled();
            // Without a controlled agent the inventory is 0, and the slots sent below then go out
            // with item 0.
            uint32_t inventory = agent ? GmItemGetAgentEquipment(agent) : 0;
            for (unsigned slot = FIRST_DRESSED_SLOT; slot < EQUIP_SLOTS; ++slot) {
                // Slots 7 and 8 each depend on a display bit of their own: with flags 0x10 slot 7
                // is sent and slot 8 passed over.
                if ((slot == 7 && !(display & DISPLAY_SLOT_7)) || (slot == 8 && !(display & DISPLAY_SLOT_8))) continue;
                bool visible = false;
                uint32_t equipped = inventory ? ItemCliGetEquippedItem(inventory, slot, &visible) : 0;
                // An item that is worn but not reported visible is sent as 0, the same as an empty
                // slot.
                uint32_t dress[3] = {visible ? equipped : 0, slot, 0};
                FrameSendMsg(m_frameId, GM_DOLL_MSG_SET_ITEM, dress, nullptr);
            }
        }
        SetOpacity(m_frameId, 0);
        m_fade.Start(m_frameId);
    }
    void OnTimer(void* data, void*) {
        const FrameMsgTimer& timer = *(const FrameMsgTimer*)data;
        if (timer.code == GM_PORTRAIT_FADE_TIMER) SetOpacity(m_frameId, m_fade.Step(m_frameId, timer.elapsed));
    }
};

unsigned GmMercenaryRosterPreviewProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        // Naming GmDollProc as the base makes this frame a doll, which is why Dress can send the
        // doll messages to its own frame.
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = GmDollProc;
        *create.baseCreateParam = 0;
        return FrameDefProc(header, data, result);
    }
    case PREVIEW_MSG_SLOT: {
        Preview& preview = *static_cast<Preview*>(CtlInstanceGet(*header));
        unsigned slot = (unsigned)(uintptr_t)data;
        // The preview has no state for "nothing selected"; NO_SLOT would stop here.
        ASSERT_TEXT(slot < MERCENARY_SLOTS, "slot < 8");
        preview.m_slot = slot;
        preview.Dress();
        return 0;
    }
    case UI_MSG_ITEM_EQUIPPED:
    case UI_MSG_ITEM_UNEQUIPPED: static_cast<Preview*>(CtlInstanceGet(*header))->Dress(); return 0;
    }
    return CtlInstanceProc<Preview>(header, data, result);
}

// Window.

struct Roster : CtlInstance {
    // Select sets this during creation, so the later handlers find a real slot in it.
    unsigned m_selected = NO_SLOT;
    unsigned m_chatter = 0;

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    // The children come first because the calls at the end address them by code. The count message
    // then builds the portraits, so that Select has one to mark, and the refresh fills and fades
    // them in.
    void OnCreate(uintptr_t) {
        FrameCreate(m_frameId, BUTTON_STYLE, MERCENARY_CHILD_REMOVE, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_REMOVE),
                    u"Apply");
        FrameCreate(m_frameId, BUTTON_STYLE, MERCENARY_CHILD_CANCEL, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_CANCEL),
                    u"Cancel");
        FrameCreate(m_frameId, BUTTON_STYLE, MERCENARY_CHILD_STORE, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_STORE),
                    u"Random");
        FrameId preview =
            FrameCreate(m_frameId, DOLL_STYLE, MERCENARY_CHILD_PREVIEW, GmMercenaryRosterPreviewProc, 0, u"Preview");
        FrameAddClass(preview, UiCtlBorderProc, 0);
        FrameId spinner = FrameCreate(m_frameId, SPINNER_STYLE, MERCENARY_CHILD_CHATTER_SPINNER, UiCtlScrollProc, 0,
                                      u"SpinnerChatter");
        // The range does not limit the chatter choice. Only the spinner's step notifications are
        // used, and m_chatter keeps the position.
        CtlScrollRange range = {0, 10};
        FrameSendMsg(spinner, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
        FrameCreate(m_frameId, 0, MERCENARY_CHILD_CHATTER_TEXT, CtlTextMlProc, 0, u"CostText");
        FrameCreate(m_frameId, 0, MERCENARY_CHILD_INFO, CtlTextMlProc, 0, u"InfoText");
        FrameCreate(m_frameId, 0, MERCENARY_CHILD_PICKER, GmMercenaryRosterPickerProc, 0, u"RosterPicker");
        FrameSetForm(m_frameId, u"GmView-MercenaryRoster");
        FrameSendMsg(Child(MERCENARY_CHILD_PICKER), PICKER_MSG_COUNT, (void*)(uintptr_t)MERCENARY_SLOTS, nullptr);
        Select(0);
        ShowChatter();
        FrameSendMsg(Child(MERCENARY_CHILD_PICKER), PICKER_MSG_REFRESH, nullptr, nullptr);
    }
    void ShowChatter() {
        CtlTextMlSetCodedText(Child(MERCENARY_CHILD_CHATTER_TEXT), TextEncodeId(CHATTER_TEXTS[m_chatter]));
    }
    // Whether a stored mercenary copies the current character.
    static bool CurrentStored() {
        const char16_t* current = CharCliPlayerGetCharName(MissionCliGetPlayerId());
        // The match is by name. When the current character has no name the loop does not run, and
        // the answer is false.
        for (unsigned slot = 0; slot < MERCENARY_SLOTS && current; ++slot)
            if (const HeroData* mercenary = Mercenary(slot); mercenary && !StrCmp(mercenary->name, current))
                return true;
        return false;
    }
    // Brings the whole window in line with the slot, in one of three states. A filled slot shows
    // the name and enables removal. An empty one offers the chatter and storing, unless the
    // current character is already stored in some slot; then both are off and the text says so.
    void Select(unsigned slot) {
        m_selected = slot;
        FrameSendMsg(Child(MERCENARY_CHILD_PREVIEW), PREVIEW_MSG_SLOT, (void*)(uintptr_t)slot, nullptr);
        FrameSendMsg(Child(MERCENARY_CHILD_PICKER), PICKER_MSG_SELECT, (void*)(uintptr_t)slot, nullptr);
        const HeroData* mercenary = Mercenary(slot);
        bool storable = !mercenary && !CurrentStored();
        FrameId info = Child(MERCENARY_CHILD_INFO);
        if (mercenary)
            CtlTextMlSetCodedText(info, TextEncode(TEXT_LITERAL, PARAM_LITERAL, mercenary->name, 0u));
        else
            CtlTextMlSetCodedText(info, TextEncodeId(storable ? TEXT_EMPTY : TEXT_ALREADY_STORED));
        FrameShow(Child(MERCENARY_CHILD_CHATTER_SPINNER), storable);
        FrameShow(Child(MERCENARY_CHILD_CHATTER_TEXT), storable);
        FrameEnable(Child(MERCENARY_CHILD_STORE), storable);
        FrameEnable(Child(MERCENARY_CHILD_REMOVE), mercenary != nullptr);
    }
    // The selection stays but what the slot holds may have changed, so Select runs again for texts
    // and buttons before the portraits are reloaded.
    void Changed() {
        Select(m_selected);
        FrameSendMsg(Child(MERCENARY_CHILD_PICKER), PICKER_MSG_REFRESH, nullptr, nullptr);
    }
    void StepChatter(int step) {
        // Adding the count first keeps a step of -1 from going below zero: 0 gives (0 + 14 - 1) %
        // 14 = 13, and 13 with +1 gives 28 % 14 = 0.
        m_chatter = (m_chatter + MERCENARY_CHATTERS + step) % MERCENARY_CHATTERS;
        ShowChatter();
    }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case MERCENARY_CHILD_PICKER:
            if (notify.notifyId == MERCENARY_PICKER_NOTIFY_CHOSEN) Select((unsigned)(uintptr_t)notify.data);
            return;
        case MERCENARY_CHILD_CHATTER_SPINNER:
            // A step back raises the index and a step forward lowers it, wrapping at both ends.
            if (notify.notifyId == CTL_SCROLL_NOTIFY_STEP_BACK) StepChatter(1);
            if (notify.notifyId == CTL_SCROLL_NOTIFY_STEP_FORWARD) StepChatter(-1);
            return;
        case MERCENARY_CHILD_CONFIRM:
            // The box's other notifications end here too, and so does a confirmation while the
            // selected slot stores nothing.
            if (notify.notifyId != NOTIFY_CONFIRMED || !Mercenary(m_selected)) return;
            CharCliHeroResetAppearance(ConstCharGetHeroId(m_selected));
            Changed();
            return;
        }
        // From here on only clicks count. A disabled button is ignored, so the conditions Select
        // applied to storing and removing also hold for the actions below.
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK || !FrameIsEnabled(notify.childId)) return;
        switch (notify.childCode) {
        case MERCENARY_CHILD_STORE:
            CharCliHeroUseAppearance(ConstCharGetHeroId(m_selected), m_chatter);
            Changed();
            return;
        case MERCENARY_CHILD_REMOVE:
            // A click removes nothing yet: it opens the box for the mercenary's name, and the
            // confirmed notification above does the removal.
            if (const HeroData* mercenary = Mercenary(m_selected)) {
                const char16_t* name = mercenary->name;
                FrameCreate(m_frameId, CONFIRM_STYLE, MERCENARY_CHILD_CONFIRM, GmNameConfirmProc, (uintptr_t)name,
                            nullptr);
            }
            return;
        case MERCENARY_CHILD_CANCEL: FrameDestroy(m_frameId); return;
        }
    }
    // Without a form: the buttons at the bottom, the chatter and info lines above, the portraits at the top and the
    // preview between.
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // Heights count from the bottom up. With a width of 316, w is 300 and a cell 100, so the
        // buttons start at 8, 108 and 208 and are 96 wide.
        const float pad = 8, row = 24, w = layout.width - 2 * pad, cell = w / 3;
        for (unsigned i = 0; i < 3; ++i) {
            static const unsigned buttons[] = {MERCENARY_CHILD_STORE, MERCENARY_CHILD_REMOVE, MERCENARY_CHILD_CANCEL};
            FrameSetRect(Child(buttons[i]), {pad + i * cell, pad}, {cell - 4, row});
        }
        float y = pad + row + 4;
        FrameSetRect(Child(MERCENARY_CHILD_CHATTER_SPINNER), {pad, y}, {row, row});
        FrameSetRect(Child(MERCENARY_CHILD_CHATTER_TEXT), {pad + row + 4, y}, {w - row - 4, row});
        y += row + 4;
        FrameSetRect(Child(MERCENARY_CHILD_INFO), {pad, y}, {w, row});
        y += row + 4;
        // The preview takes what is left. At a height of 400 the picker covers 304 to 392, y has
        // reached 92, and the preview gets 392 - 88 - 4 - 92 = 208.
        float top = layout.height - pad, icons = 88;
        FrameSetRect(Child(MERCENARY_CHILD_PICKER), {pad, top - icons}, {w, icons});
        FrameSetRect(Child(MERCENARY_CHILD_PREVIEW), {pad, y}, {w, top - icons - 4 - y});
        // The box exists only while a removal waits for its name; it is centred at its preferred
        // size.
        if (FrameId box = Child(MERCENARY_CHILD_CONFIRM)) {
            Vec2 size = FrameGetPreferredSize(box);
            FrameSetRect(box, {(layout.width - size.x) / 2, (layout.height - size.y) / 2}, size);
        }
    }
    // Writes no size: the window does not derive one from its children.
    void OnMeasure(void*, void*) {}
};

} // namespace

uint32_t GmMercenaryPreviewVariant(uint32_t itemWord) {
    // Word 0x00050123 gives 5, and 0x00000123, with no high half, gives 43.
    return itemWord >> 16 ? itemWord >> 16 : VARIANT_DEFAULT;
}

unsigned MercenaryRosterProc(const FrameMsgHdr* header, void* data, void* result) {
    return CtlInstanceProc<Roster>(header, data, result);
}
