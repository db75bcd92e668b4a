/*
 * Runs the window in which the player restyles the character: hair style, hair colour, face, skin
 * colour, height and gender, with a live preview. HairStyle holds the chosen values. A press on an
 * icon travels through the list and the picker up to the window, which clamps the index and sends
 * it down again to the preview and to the picker that marks it. Icons and preview are both classes
 * laid over the doll, so doll messages go straight to their frames. An appearance is one packed
 * word, and choices are written into copies of it; nothing is sent off until the confirmation box
 * is answered with yes.
 */
#include "Ui/Game/Character/GmHairStyle.h"

#include <algorithm>
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Character/GmDoll.h"
#include "Ui/Game/Items/GmItemHelpers.h"
#include "Ui/Ui.h"

namespace {

// DOLL_STYLE contains GM_DOLL_STYLE_BACKGROUND (0x1000), which the icons and the preview need
// because the doll takes a background colour only with that style.
constexpr unsigned BUTTON_STYLE = 0x40000, CHECK_STYLE = CTL_BTN_STYLE_CHECKBOX | 0x100, DOLL_STYLE = 0x1040;
constexpr unsigned CONFIRM_STYLE = 0x254000;
constexpr TextStringId TEXT_APPLY = 87740, TEXT_CANCEL = 24, TEXT_RANDOM = 34, TEXT_GENDER = 84439, TEXT_HELM = 84440,
                       TEXT_CONFIRM = 87543, TEXT_YES = 25, TEXT_NO = 26;
// A file id is packed from two 16-bit halves, the second one shifted up, so this one is
// 0x01023876. The art ids below are built the same way.
constexpr uint32_t SOUND_APPLY = 0x3876 | 0x0102u << 16;
constexpr uint32_t ART_SELECTED = 0xF08A | 0x0103u << 16, ART_UNSELECTED = 0x378B | 0x0102u << 16;
constexpr ImgDims ART_DIMS = {32, 32};
constexpr uint32_t ART_TEX_OP = 7, ART_TEX_FLAGS = 26;
constexpr uint32_t COLOR_ICON = 0xFF100060, COLOR_ICON_SELECTED = 0xFFF0D050, COLOR_PREVIEW = 0xFF808080;
constexpr float ICON_SIZE = 84, SELECTED_OUTSET = 4;
constexpr unsigned HEIGHT_HIGHEST = 15, HEIGHT_MIDDLE = 8, EQUIP_SLOTS = 9;
constexpr uint32_t DISPLAY_SLOT_7 = 0x20, DISPLAY_SLOT_8 = 0x80;
constexpr unsigned ITEM_TYPE_HELM = 45, ITEM_TYPE_HEADGEAR = 16;
// The largest unsigned value, used for "nothing chosen" and "no choices". It fails the range
// checks in GmHairStyleCompose, so an unset choice leaves the character's own value in place.
constexpr unsigned NO_INDEX = (unsigned)-1;

// The preview's messages.
enum : unsigned {
    // The preview's frame receives these and the doll's messages alike, so the ids must stay clear
    // of the doll's own, which end at 97 with 98 as the first id for classes built on it.
    PREVIEW_MSG_FACE = 99,
    PREVIEW_MSG_GENDER = 100,
    PREVIEW_MSG_HAIR_COLOR = 101,
    PREVIEW_MSG_HAIR_STYLE = 102,
    PREVIEW_MSG_HEIGHT = 103,
    PREVIEW_MSG_SKIN_COLOR = 104,
    PREVIEW_MSG_HELM = 105,
};

// Encoding all ones yields the slot's bit mask. The old bits are cleared with it before the new
// ones are merged in; without that, the old and new values would be mixed by the OR.
uint32_t SetSlot(uint32_t word, unsigned slot, uint32_t value) {
    return (word & ~CharCliAppearanceEncode(slot, ~0u)) | CharCliAppearanceEncode(slot, value);
}

// The word is read afresh on each call and not cached, so comparisons and composed words follow
// the character as it is now. The summary is zeroed first, which makes the word 0 if the call
// fills nothing in.
uint32_t CurrentAppearance() {
    CompositeSummary summary = {};
    CompositeGetSummary(nullptr, &summary);
    return summary.appearance;
}

// Profession 0 means none. Callers test this before they ask for counts by profession.
bool ValidProfession(unsigned profession) {
    return profession && profession < CHAR_PROFESSIONS;
}

void SetOpacity(FrameId doll, float opacity) {
    FrameSendMsg(doll, GM_DOLL_MSG_OPACITY, &opacity, nullptr);
}

} // namespace

// Begins again from zero even in the middle of a fade. The old timer is killed first, so several
// choices set in a row do not leave several timers advancing the same count.
void GmPortraitFade::Start(FrameId frame) {
    elapsed = 0;
    FrameKillTimer(frame, GM_PORTRAIT_FADE_TIMER);
    FrameSetTimer(frame, GM_PORTRAIT_FADE_TIMER, 1.0f / 60);
}

// Elapsed seconds double as the opacity: the fade lasts one second, and after a quarter of a
// second the result is 0.25. A late timer gives a larger step, and the minimum keeps it from
// passing 1. The timer is set again only below 1, which is what ends the fade.
float GmPortraitFade::Step(FrameId frame, float seconds) {
    elapsed = std::min(elapsed + seconds, 1.0f);
    if (elapsed < 1) FrameSetTimer(frame, GM_PORTRAIT_FADE_TIMER, 1.0f / 60);
    return elapsed;
}

namespace {

// Icon: one head portrait.

struct Icon : CtlInstance {
    bool m_selected = false;
    unsigned m_index = 0;

    // The creation parameter is the icon's index in its row, which a press later reports. The
    // input message turns interaction and the custom cursor off and names no view mode, so the
    // portrait cannot be turned like the preview.
    void OnCreate(uintptr_t param) {
        m_index = (unsigned)param;
        uint32_t input[3] = {0, 0, GM_DOLL_VIEW_NONE};
        FrameSendMsg(m_frameId, GM_DOLL_MSG_INPUT, input, nullptr);
        Background();
    }
    // Called at creation and at each change of selection, because the doll holds the colour and
    // m_selected alone changes nothing on screen. The 0 asks for a gradual change of colour, not
    // an immediate one. The invalidation is for the border, which OnBuildLayers picks by the same
    // flag.
    void Background() {
        uint32_t background[2] = {m_selected ? COLOR_ICON_SELECTED : COLOR_ICON, 0};
        FrameSendMsg(m_frameId, GM_DOLL_MSG_BACKGROUND_COLOR, background, nullptr);
        FrameInvalidate(m_frameId);
    }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        MathRect rect = build.client;
        // The selected border stands 4 units outside the client area on each side, so around an 84
        // unit icon it spans 92.
        if (m_selected) {
            rect = {rect.x0 - SELECTED_OUTSET, rect.y0 - SELECTED_OUTSET, rect.x1 + SELECTED_OUTSET,
                    rect.y1 + SELECTED_OUTSET};
        }
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(m_selected ? ART_SELECTED : ART_UNSELECTED, path);
        FrameAddArtBorder(m_frameId, &rect, path, ART_DIMS, ART_TEX_OP, ART_TEX_FLAGS, FRAME_CONTENT_LAYERS - 1,
                          nullptr);
    }
    // The index travels in the pointer-sized data argument, not as an address. Receivers must cast
    // it back and not dereference it.
    void OnMouseDown(void* data, void*) {
        if (((const FrameMouseMsg*)data)->button == FRAME_BUTTON_LEFT)
            FrameNotify(m_frameId, GM_PORTRAIT_NOTIFY_PRESS, (void*)(uintptr_t)m_index, nullptr);
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = ICON_SIZE;
        measure.size[1] = ICON_SIZE;
    }
};

} // namespace

// Puts the doll beneath this class when the class is created, which is why the doll messages sent
// to an icon's frame are understood there. The selected message carries a flag in its data
// pointer: null clears the mark and anything else sets it.
unsigned GmHairStyleIconProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = GmDollProc;
        *create.baseCreateParam = 0;
        return FrameDefProc(header, data, result);
    }
    case GM_PORTRAIT_MSG_SELECTED: {
        Icon& icon = *static_cast<Icon*>(CtlInstanceGet(*header));
        icon.m_selected = data != nullptr;
        icon.Background();
        return 0;
    }
    }
    return CtlInstanceProc<Icon>(header, data, result);
}

// Builds a scrolling view with a frame list arranged as a row inside it, and returns the list, not
// the view. The view must keep child code 0, since Picker::View looks it up by that code. The
// content record is a local passed by address, so it serves only during the creation call.
FrameId GmHairStyleCreateIconRow(FrameId picker) {
    const CtlViewFrame content = {0, CtlFrameListProc, 0};
    FrameId view = FrameCreate(picker, 0, 0, UiCtlViewProc, (uintptr_t)&content, u"Icons");
    CtlFrameListSetSpacing(CtlViewGetContent(view), CtlFrameListArrangeRow);
    CtlFrameListSetItemFilter(CtlViewGetContent(view), CtlFrameListMeasureRow);
    FrameSetForm(picker, u"GmView-StylistOptions");
    return CtlViewGetContent(view);
}

namespace {

// Picker: a row of icons, each the base word with the picker's slot set to its index.

struct Picker : CtlInstance {
    unsigned m_selected = NO_INDEX;
    // The appearance word the icons start from. It comes from the character and the gender box,
    // not from the other pickers, so choosing a hair colour does not redraw the hair style icons.
    uint32_t m_base = 0;
    unsigned m_slot = CHAR_APPEARANCE_FACE;
    // Highest valid index, not a count: 7 means eight icons. NO_INDEX means an empty row.
    unsigned m_highest = NO_INDEX;
    // One fade for the whole row, run by a timer on the picker's frame and not on the icons.
    GmPortraitFade m_fade;

    FrameId View() const { return FrameGetChild(m_frameId, 0); }
    FrameId List() const { return CtlViewGetContent(View()); }
    FrameId IconFrame(unsigned index) const { return CtlFrameListGetItemFrameId(List(), index); }

    void OnCreate(uintptr_t) { GmHairStyleCreateIconRow(m_frameId); }
    // Makes icons 0 to highest. An unchanged highest keeps the existing icons, and a new base word
    // then reaches them through Refresh.
    void Rebuild(unsigned highest) {
        if (highest == m_highest) return;
        m_highest = highest;
        FrameId list = List();
        CtlBtnClick(list);
        // This return must come before the loop: with NO_INDEX, the largest unsigned value, the
        // condition i <= highest would hold for every i and the loop would not end.
        if (highest == NO_INDEX) return;
        for (unsigned i = 0; i <= highest; ++i)
            CtlFrameListAddItem(list, DOLL_STYLE, i, GmHairStyleIconProc, i);
        // New icons start unmarked, so the mark is put back if the selected index still exists in
        // the new row.
        if (m_selected <= highest) FrameSendMsg(IconFrame(m_selected), GM_PORTRAIT_MSG_SELECTED, (void*)1, nullptr);
    }
    // The word for one icon: the base with this picker's slot set to the index. An index too large
    // for the slot (64 and up for hair styles, 32 and up for the others) leaves the base value.
    // The hair colour row may also swap the hair style, but only in the icon's picture; the index
    // reported on a press is not touched.
    uint32_t Word(unsigned index) const {
        uint32_t word = m_base;
        unsigned limit = m_slot == CHAR_APPEARANCE_HAIRSTYLE ? 64 : 32;
        bool ranged = m_slot == CHAR_APPEARANCE_FACE || m_slot == CHAR_APPEARANCE_HAIR_COLOR ||
                      m_slot == CHAR_APPEARANCE_SKIN_COLOR || m_slot == CHAR_APPEARANCE_HAIRSTYLE;
        if (ranged && index < limit) word = SetSlot(word, m_slot, index);
        if (m_slot == CHAR_APPEARANCE_HAIR_COLOR) word = GmHairStyleFixColorIcon(word);
        return word;
    }
    // Dresses the icons again from the current base and fades them in together. The view mode is
    // set with the immediate flag, so the camera is already at the close-up and does not glide
    // there during the fade.
    void Refresh() {
        if (m_highest == NO_INDEX) return;
        for (unsigned i = 0; i <= m_highest; ++i) {
            FrameId icon = IconFrame(i);
            // An index can lack a frame, so each lookup is tested before a message is sent.
            if (!icon) continue;
            FrameSendMsg(icon, GM_DOLL_MSG_SET_APPEARANCE, (void*)(uintptr_t)Word(i), nullptr);
            uint32_t mode[2] = {3, 1};
            FrameSendMsg(icon, GM_DOLL_MSG_VIEW_MODE, mode, nullptr);
            SetOpacity(icon, 0);
        }
        m_fade.Start(m_frameId);
    }
    // Moves the mark from the old icon to the new one. The old index may lie beyond a row that has
    // just been shortened, for example 12 when the highest is now 10, and then there is no icon to
    // clear. The index is stored even when no icon matches, so a later Rebuild can mark it.
    void Select(unsigned index) {
        if (FrameId old = m_selected <= m_highest ? IconFrame(m_selected) : 0)
            FrameSendMsg(old, GM_PORTRAIT_MSG_SELECTED, nullptr, nullptr);
        m_selected = index;
        if (FrameId icon = index <= m_highest ? IconFrame(index) : 0)
            FrameSendMsg(icon, GM_PORTRAIT_MSG_SELECTED, (void*)1, nullptr);
    }
    void ScrollToSelection() {
        FrameId icon = m_selected <= m_highest ? IconFrame(m_selected) : 0;
        if (!icon) return;
        Vec2 position, size;
        FrameGetRect(icon, &position, &size, nullptr, nullptr);
        // A negative position is replaced by 0 before the cast, because converting a negative
        // float to unsigned is undefined.
        CtlViewSetHorzScrollPos(View(), position.x > 0 ? (unsigned)position.x : 0);
    }
    void OnTimer(void* data, void*) {
        const FrameMsgTimer& timer = *(const FrameMsgTimer*)data;
        if (timer.code != GM_PORTRAIT_FADE_TIMER) return;
        float opacity = m_fade.Step(m_frameId, timer.elapsed);
        for (unsigned i = 0; m_highest != NO_INDEX && i <= m_highest; ++i)
            if (FrameId icon = IconFrame(i)) SetOpacity(icon, opacity);
    }
    // A press does not mark the icon here. The picker only reports the index, and the mark moves
    // when the window answers with the select message, so the window's clamped value and the
    // marked icon stay the same.
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The icons' notifications come through the view as the list's item notifications.
        const FrameMsgNotify& item =
            notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM ? *(const FrameMsgNotify*)notify.data : notify;
        if (item.notifyId != GM_PORTRAIT_NOTIFY_PRESS) return;
        unsigned index = (unsigned)(uintptr_t)item.data;
        ASSERT_TEXT(index <= m_highest, "index <= m_iconCount");
        FrameNotify(m_frameId, HAIR_STYLE_PICKER_NOTIFY_CHOSEN, (void*)(uintptr_t)index, nullptr);
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameSetMargins(View(), FILL_H | FILL_V, &margins, nullptr);
    }
    // Takes the width it is offered and the height of one icon; a longer row is reached by
    // scrolling the view.
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = ICON_SIZE;
    }
};

// Preview: the character with the window's choices, dressed as the player is.

struct Preview : CtlInstance {
    // Left at NO_INDEX, a value means "as the character has it", since GmHairStyleCompose ignores
    // numbers out of range. The preview is therefore correct before the window has sent all its
    // choices.
    unsigned m_hairStyle = NO_INDEX, m_hairColor = NO_INDEX, m_height = NO_INDEX, m_skinColor = NO_INDEX,
             m_face = NO_INDEX;
    bool m_helm = false, m_gender = false;
    GmPortraitFade m_fade;

    void OnCreate(uintptr_t) {
        FrameSetMouseFlags(m_frameId, 9, 0);
        // With these two messages registered, a change of equipment while the window is open
        // dresses the preview again.
        FrameRegisterMsg(m_frameId, UI_MSG_ITEM_EQUIPPED);
        FrameRegisterMsg(m_frameId, UI_MSG_ITEM_UNEQUIPPED);
        FrameSendMsg(m_frameId, GM_DOLL_MSG_SET_APPEARANCE, (void*)(uintptr_t)CurrentAppearance(), nullptr);
        Dress(true);
        uint32_t background[2] = {COLOR_PREVIEW, 0};
        FrameSendMsg(m_frameId, GM_DOLL_MSG_BACKGROUND_COLOR, background, nullptr);
        // Unlike the icons, the preview can be turned with the mouse: interaction and the custom
        // cursor are on, and its close-up is view mode 3.
        uint32_t input[3] = {1, 1, 3};
        FrameSendMsg(m_frameId, GM_DOLL_MSG_INPUT, input, nullptr);
        uint32_t mode[2] = {3, 1};
        FrameSendMsg(m_frameId, GM_DOLL_MSG_VIEW_MODE, mode, nullptr);
    }
    // Sends the equipment first, then the appearance word composed from the live appearance and
    // the stored choices. With fade set, the figure is made invisible and faded in, which hides
    // the change; without it, a fade already running carries on.
    void Dress(bool fade) {
        uint32_t display = CharCliGetEquipDisplayFlags();
        AgentId agent = CharCliAgentGetControlled();
        uint32_t inventory = agent ? GmItemGetAgentEquipment(agent) : 0;
        for (unsigned slot = 0; slot < EQUIP_SLOTS; ++slot) {
            // Slots 7 and 8 are sent only while the player's display flags show them; otherwise
            // the doll gets no message for them here.
            if ((slot == 7 && !(display & DISPLAY_SLOT_7)) || (slot == 8 && !(display & DISPLAY_SLOT_8))) continue;
            bool visible = false;
            uint32_t item = inventory ? ItemCliGetEquippedItem(inventory, slot, &visible) : 0;
            // An item that is equipped but not visible is sent as 0, and so is every slot sent
            // when there is no controlled agent or no inventory.
            uint32_t dress[3] = {visible ? item : 0, slot, 0};
            FrameSendMsg(m_frameId, GM_DOLL_MSG_SET_ITEM, dress, nullptr);
        }
        // With the helm box unchecked, the slots of both head item types are emptied. This must
        // follow the loop above, which has just filled them, because the later message decides
        // what the doll wears.
        if (!m_helm) {
            for (unsigned type : {ITEM_TYPE_HELM, ITEM_TYPE_HEADGEAR}) {
                unsigned slot = ItemCliTypeGetEquipSlot(type);
                if (slot >= EQUIP_SLOTS) continue;
                uint32_t dress[3] = {0, slot, 0};
                FrameSendMsg(m_frameId, GM_DOLL_MSG_SET_ITEM, dress, nullptr);
            }
        }
        uint32_t word =
            GmHairStyleCompose(CurrentAppearance(), m_hairStyle, m_hairColor, m_skinColor, m_face, m_height, m_gender);
        FrameSendMsg(m_frameId, GM_DOLL_MSG_SET_APPEARANCE, (void*)(uintptr_t)word, nullptr);
        if (!fade) return;
        SetOpacity(m_frameId, 0);
        m_fade.Start(m_frameId);
    }
    void OnTimer(void* data, void*) {
        const FrameMsgTimer& timer = *(const FrameMsgTimer*)data;
        if (timer.code != GM_PORTRAIT_FADE_TIMER) return;
        SetOpacity(m_frameId, m_fade.Step(m_frameId, timer.elapsed));
    }
};

// Lays the preview over the doll, as the icon does. The seven choice messages each store one value
// carried in the data pointer and then dress the figure again; the two equipment messages store
// nothing and only dress it.
unsigned GmHairStylePreviewProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = GmDollProc;
        *create.baseCreateParam = 0;
        return FrameDefProc(header, data, result);
    }
    case PREVIEW_MSG_FACE:
    case PREVIEW_MSG_GENDER:
    case PREVIEW_MSG_HAIR_COLOR:
    case PREVIEW_MSG_HAIR_STYLE:
    case PREVIEW_MSG_HEIGHT:
    case PREVIEW_MSG_SKIN_COLOR:
    case PREVIEW_MSG_HELM: {
        Preview& preview = *static_cast<Preview*>(CtlInstanceGet(*header));
        unsigned value = (unsigned)(uintptr_t)data;
        switch (header->msgId) {
        case PREVIEW_MSG_FACE: preview.m_face = value; break;
        case PREVIEW_MSG_GENDER: preview.m_gender = value != 0; break;
        case PREVIEW_MSG_HAIR_COLOR: preview.m_hairColor = value; break;
        case PREVIEW_MSG_HAIR_STYLE: preview.m_hairStyle = value; break;
        case PREVIEW_MSG_HEIGHT: preview.m_height = value; break;
        case PREVIEW_MSG_SKIN_COLOR: preview.m_skinColor = value; break;
        case PREVIEW_MSG_HELM: preview.m_helm = value != 0; break;
        }
        // Height is the one choice applied without a fade. It follows the slider, and restarting
        // from zero opacity at each step would keep the figure nearly invisible while the slider
        // is dragged.
        preview.Dress(header->msgId != PREVIEW_MSG_HEIGHT);
        return 0;
    }
    case UI_MSG_ITEM_EQUIPPED:
    case UI_MSG_ITEM_UNEQUIPPED: static_cast<Preview*>(CtlInstanceGet(*header))->Dress(true); return 0;
    }
    return CtlInstanceProc<Preview>(header, data, result);
}

// Window.

struct Choice {
    unsigned child;   // its picker, or the slider
    unsigned preview; // the preview's message
    unsigned slot;    // appearance slot
};
// Value and Highest pick their field by the slot and treat skin colour as the remaining case, so a
// fifth choice needs a branch of its own in both.
constexpr Choice STYLE = {HAIR_STYLE_CHILD_STYLE_PICKER, PREVIEW_MSG_HAIR_STYLE, CHAR_APPEARANCE_HAIRSTYLE},
                 COLOR = {HAIR_STYLE_CHILD_COLOR_PICKER, PREVIEW_MSG_HAIR_COLOR, CHAR_APPEARANCE_HAIR_COLOR},
                 FACE = {HAIR_STYLE_CHILD_FACE_PICKER, PREVIEW_MSG_FACE, CHAR_APPEARANCE_FACE},
                 SKIN = {HAIR_STYLE_CHILD_SKIN_PICKER, PREVIEW_MSG_SKIN_COLOR, CHAR_APPEARANCE_SKIN_COLOR};
// The order is also the order of the rows in OnLayout, from the top down.
constexpr unsigned PICKERS[] = {HAIR_STYLE_CHILD_STYLE_PICKER, HAIR_STYLE_CHILD_COLOR_PICKER,
                                HAIR_STYLE_CHILD_FACE_PICKER, HAIR_STYLE_CHILD_SKIN_PICKER};

struct HairStyle : CtlInstance {
    // Here m_height is the slider position from 0 to 15, not the stored value; position 8
    // corresponds to a stored 0.
    unsigned m_hairColor = 0, m_hairStyle = 0, m_skinColor = 0, m_face = 0, m_height = HEIGHT_MIDDLE;
    bool m_changeGender = false;
    // The highest index of each choice for the current profession and sex, filled by Ranges. Set
    // clamps against them, so Ranges has to run first.
    unsigned m_maxHairColor = NO_INDEX, m_maxHairStyle = NO_INDEX, m_maxSkinColor = NO_INDEX, m_maxFace = NO_INDEX;

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    unsigned& Value(const Choice& c) {
        return c.slot == CHAR_APPEARANCE_HAIRSTYLE    ? m_hairStyle
               : c.slot == CHAR_APPEARANCE_HAIR_COLOR ? m_hairColor
               : c.slot == CHAR_APPEARANCE_FACE       ? m_face
                                                      : m_skinColor;
    }
    unsigned Highest(const Choice& c) const {
        return c.slot == CHAR_APPEARANCE_HAIRSTYLE    ? m_maxHairStyle
               : c.slot == CHAR_APPEARANCE_HAIR_COLOR ? m_maxHairColor
               : c.slot == CHAR_APPEARANCE_FACE       ? m_maxFace
                                                      : m_maxSkinColor;
    }

    // Creates the children, then fills them from the character. The children come first because
    // the later steps send messages to them; the ranges come before the values that are clamped by
    // them; and the refresh comes last, so that the pickers scroll to a selection that is already
    // set.
    void OnCreate(uintptr_t) {
        FrameCreate(m_frameId, BUTTON_STYLE, HAIR_STYLE_CHILD_APPLY, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_APPLY),
                    u"Apply");
        FrameCreate(m_frameId, BUTTON_STYLE, HAIR_STYLE_CHILD_CANCEL, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_CANCEL), u"Cancel");
        FrameCreate(m_frameId, BUTTON_STYLE, HAIR_STYLE_CHILD_RANDOM, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_RANDOM), u"Random");
        FrameId preview =
            FrameCreate(m_frameId, DOLL_STYLE, HAIR_STYLE_CHILD_PREVIEW, GmHairStylePreviewProc, 0, u"Preview");
        FrameAddClass(preview, UiCtlBorderProc, 0);
        FrameCreate(m_frameId, CHECK_STYLE, HAIR_STYLE_CHILD_GENDER, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_GENDER),
                    u"CheckboxGender");
        FrameCreate(m_frameId, CHECK_STYLE, HAIR_STYLE_CHILD_HELM, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_HELM),
                    u"CheckboxHelm");
        static const char16_t* const pickerNames[] = {u"HairStylePicker", u"HairColorPicker", u"FacePicker",
                                                      u"SkinColorPicker"};
        // The same order as pickerNames, since one index serves both arrays. The slot is sent
        // right after creation because a picker needs it to build its icons' words.
        const Choice choices[] = {STYLE, COLOR, FACE, SKIN};
        for (unsigned i = 0; i < 4; ++i) {
            FrameId picker = FrameCreate(m_frameId, 0, choices[i].child, GmHairStylePickerProc, 0, pickerNames[i]);
            FrameSendMsg(picker, HAIR_STYLE_PICKER_MSG_SLOT, (void*)(uintptr_t)choices[i].slot, nullptr);
        }
        CtlSliderRange range = {0, (int32_t)HEIGHT_HIGHEST};
        FrameCreate(m_frameId, 0, HAIR_STYLE_CHILD_SIZE, UiCtlSliderProc, (uintptr_t)&range, u"SizeSlider");
        static const struct {
            const char16_t* name;
            TextStringId text;
        } labels[] = {{u"FaceLabel", 84436},
                      {u"StyleLabel", 84434},
                      {u"ColorLabel", 84435},
                      {u"ScaleLabel", 84438},
                      {u"SkinColorLabel", 84437}};
        // Labels take consecutive child codes from here on, so reordering the table gives the
        // texts to other codes.
        unsigned code = HAIR_STYLE_CHILD_LABEL_FIRST;
        for (const auto& label : labels) {
            FrameId text = FrameCreate(m_frameId, 0, code++, CtlTextProc, 0, label.name);
            CtlTextSetCodedText(text, TextEncodeId(label.text));
        }
        FrameSetForm(m_frameId, u"GmView-Hair");

        uint32_t current = CurrentAppearance();
        unsigned face = CharCliAppearanceDecode(CHAR_APPEARANCE_FACE, current);
        unsigned hairColor = CharCliAppearanceDecode(CHAR_APPEARANCE_HAIR_COLOR, current);
        unsigned hairStyle = CharCliAppearanceDecode(CHAR_APPEARANCE_HAIRSTYLE, current);
        unsigned skinColor = CharCliAppearanceDecode(CHAR_APPEARANCE_SKIN_COLOR, current);
        // Height is kept in four bits as a signed number. Subtracting 8 and masking turns it into
        // a slider position: a stored 0 becomes 8, 7 becomes 15, 8 (that is, -8) becomes 0, and 15
        // (that is, -1) becomes 7.
        unsigned height = (CharCliAppearanceDecode(CHAR_APPEARANCE_HEIGHT, current) - HEIGHT_MIDDLE) & 15;
        m_changeGender = false;
        FrameSendMsg(Child(HAIR_STYLE_CHILD_PREVIEW), PREVIEW_MSG_GENDER, nullptr, nullptr);
        Ranges(current);
        Set(STYLE, hairStyle);
        Set(COLOR, hairColor);
        Set(FACE, face);
        Set(SKIN, skinColor);
        // Forced, because m_height starts at 8: for a character of middle height SetHeight would
        // otherwise return early, and neither the slider nor the preview would be told.
        SetHeight(height, true);
        UpdateApply();
        for (unsigned picker : PICKERS)
            FrameSendMsg(Child(picker), HAIR_STYLE_PICKER_MSG_REFRESH, nullptr, nullptr);
    }
    // The sex the window shows: the character's own, or the other one while the gender box is
    // checked.
    unsigned Sex(uint32_t current) const {
        unsigned sex = CharCliAppearanceDecode(CHAR_APPEARANCE_GENDER, current);
        return m_changeGender ? !sex : sex;
    }
    // Works out how many choices the profession and shown sex allow and passes the limits and a
    // new base word to the pickers. Faces are counted over all chapters because one index runs
    // through them together. A count of 0 minus 1 wraps to NO_INDEX, which also gives an empty
    // row.
    void Ranges(uint32_t current) {
        unsigned sex = Sex(current), profession = CharCliAppearanceDecode(CHAR_APPEARANCE_PROFESSION, current);
        if (ValidProfession(profession)) {
            unsigned faces = 0;
            for (unsigned chapter = 0; chapter < CHAR_APPEARANCE_SETS; ++chapter)
                faces += ConstCharGetAppearanceRange(CHAR_APPEARANCE_FACE, chapter, profession, sex);
            m_maxFace = faces - 1;
            m_maxHairStyle = ConstCharGetHairstyleCount(profession, sex) - 1;
            m_maxHairColor = ConstCharGetHairColorCount(profession) - 1;
            m_maxSkinColor = ConstCharGetSkinColorCount(profession) - 1;
        } else {
            // A character of no profession has no choices; the pickers stay empty.
            LogMsgA(LOG_TYPE_ERROR, "HairStyle: no choices for profession %u", profession);
            m_maxFace = m_maxHairStyle = m_maxHairColor = m_maxSkinColor = NO_INDEX;
        }
        uint32_t base = SetSlot(current, CHAR_APPEARANCE_GENDER, sex);
        for (const Choice& c : {STYLE, COLOR, FACE, SKIN}) {
            // The highest index goes first so that the icons exist when the base word arrives and
            // dresses them.
            FrameSendMsg(Child(c.child), HAIR_STYLE_PICKER_MSG_HIGHEST, (void*)(uintptr_t)Highest(c), nullptr);
            FrameSendMsg(Child(c.child), HAIR_STYLE_PICKER_MSG_BASE, (void*)(uintptr_t)base, nullptr);
        }
    }
    // One step past the end wraps to the first choice, and anything further falls back to the
    // last: with a highest of 10, 11 gives 0 and 12 gives 10. With NO_INDEX as the highest, the
    // value comes back unchanged, so a character without choices keeps its own values.
    static unsigned Clamp(unsigned value, unsigned highest) {
        if (value == highest + 1) return 0;
        return value > highest ? highest : value;
    }
    // The single route by which a new index enters the window, whether from the character, a
    // press, the random button or a gender change. It keeps the stored value, the preview and the
    // marked icon in step. Callers update the apply button themselves, once all their changes are
    // made.
    void Set(const Choice& c, unsigned value) {
        value = Clamp(value, Highest(c));
        Value(c) = value;
        FrameSendMsg(Child(HAIR_STYLE_CHILD_PREVIEW), c.preview, (void*)(uintptr_t)value, nullptr);
        FrameSendMsg(Child(c.child), HAIR_STYLE_PICKER_MSG_SELECT, (void*)(uintptr_t)value, nullptr);
    }
    void SetHeight(unsigned value, bool force = false) {
        value = Clamp(value, HEIGHT_HIGHEST);
        // The new value is stored before the slider is told, so if the slider reports the same
        // value back, this test ends the exchange.
        if (value == m_height && !force) return;
        m_height = value;
        FrameSendMsg(Child(HAIR_STYLE_CHILD_PREVIEW), PREVIEW_MSG_HEIGHT, (void*)(uintptr_t)value, nullptr);
        CtlSendValue85(Child(HAIR_STYLE_CHILD_SIZE), value);
    }
    // Compares with the live appearance and not with values remembered from opening, so going back
    // to the original choices disables the apply button again. A checked gender box counts as a
    // change by itself.
    bool Pending() const {
        uint32_t current = CurrentAppearance();
        return m_changeGender || m_face != CharCliAppearanceDecode(CHAR_APPEARANCE_FACE, current) ||
               m_hairColor != CharCliAppearanceDecode(CHAR_APPEARANCE_HAIR_COLOR, current) ||
               m_hairStyle != CharCliAppearanceDecode(CHAR_APPEARANCE_HAIRSTYLE, current) ||
               m_skinColor != CharCliAppearanceDecode(CHAR_APPEARANCE_SKIN_COLOR, current) ||
               m_height != ((CharCliAppearanceDecode(CHAR_APPEARANCE_HEIGHT, current) - HEIGHT_MIDDLE) & 15);
    }
    void UpdateApply() { FrameEnable(Child(HAIR_STYLE_CHILD_APPLY), Pending()); }
    // The other sex can have fewer faces and hair styles, so the ranges are renewed first and the
    // choices are then set again to be clamped to them.
    void GenderToggled(bool checked) {
        m_changeGender = checked;
        FrameSendMsg(Child(HAIR_STYLE_CHILD_PREVIEW), PREVIEW_MSG_GENDER, (void*)(uintptr_t)checked, nullptr);
        uint32_t current = CurrentAppearance();
        Ranges(current);
        Set(STYLE, m_hairStyle);
        Set(COLOR, m_hairColor);
        Set(FACE, m_face);
        Set(SKIN, m_skinColor);
        SetHeight(m_height);
        UpdateApply();
        // The character's own values are written back unchanged here; what differs is the gender
        // and the height, which is set to the middle for the icons. This replaces the base word
        // that Ranges has just sent.
        uint32_t base =
            GmHairStyleCompose(current, CharCliAppearanceDecode(CHAR_APPEARANCE_HAIRSTYLE, current),
                               CharCliAppearanceDecode(CHAR_APPEARANCE_HAIR_COLOR, current),
                               CharCliAppearanceDecode(CHAR_APPEARANCE_SKIN_COLOR, current),
                               CharCliAppearanceDecode(CHAR_APPEARANCE_FACE, current), HEIGHT_MIDDLE, m_changeGender);
        for (unsigned picker : PICKERS)
            FrameSendMsg(Child(picker), HAIR_STYLE_PICKER_MSG_BASE, (void*)(uintptr_t)base, nullptr);
    }
    // Draws the four icon choices and leaves height and gender alone. The totals are taken for the
    // shown sex, so a checked gender box is respected. With a total of 23, a draw of 100 gives
    // index 8; a total of 0 gives index 0 and avoids dividing by zero.
    void Random() {
        uint32_t current = CurrentAppearance();
        unsigned sex = Sex(current), profession = CharCliAppearanceDecode(CHAR_APPEARANCE_PROFESSION, current);
        if (!ValidProfession(profession)) return;
        for (const Choice& c : {FACE, COLOR, STYLE, SKIN}) {
            unsigned total = 0;
            for (unsigned chapter = 0; chapter < CHAR_APPEARANCE_SETS; ++chapter)
                total += ConstCharGetAppearanceRange(c.slot, chapter, profession, sex);
            unsigned draw = RandUnsigned();
            Set(c, total ? draw % total : 0);
        }
        UpdateApply();
    }
    // The question has a second text, under the next id, for when the gender changes too. The
    // dialog receives the address of the local pointer, so it serves only during creation. Button
    // 6 is yes, and OnChildNotify applies the choices on that button alone.
    void Confirm() {
        const CodedString* text = TextEncodeId(TEXT_CONFIRM + (m_changeGender ? 1 : 0));
        FrameId box =
            FrameCreate(m_frameId, CONFIRM_STYLE, HAIR_STYLE_CHILD_CONFIRM, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, TextEncodeId(TEXT_YES));
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_4, TextEncodeId(TEXT_NO));
    }
    // Composes from the appearance at this moment, so whatever the window does not offer keeps its
    // latest value. The window is destroyed last, since nothing may use its members afterwards.
    void Apply() {
        CharCliSendCommand85(GmHairStyleCompose(CurrentAppearance(), m_hairStyle, m_hairColor, m_skinColor, m_face,
                                                m_height, m_changeGender));
        UiPlaySoundFile(SOUND_APPLY);
        FrameDestroy(m_frameId);
    }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        unsigned code = notify.childCode, value = (unsigned)(uintptr_t)notify.data;
        switch (code) {
        case HAIR_STYLE_CHILD_GENDER:
            if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                GenderToggled(notify.notifyId == CTL_BTN_NOTIFY_CHECKED);
            return;
        case HAIR_STYLE_CHILD_HELM:
            if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                FrameSendMsg(Child(HAIR_STYLE_CHILD_PREVIEW), PREVIEW_MSG_HELM,
                             (void*)(uintptr_t)(notify.notifyId == CTL_BTN_NOTIFY_CHECKED), nullptr);
            return;
        case HAIR_STYLE_CHILD_STYLE_PICKER:
        case HAIR_STYLE_CHILD_COLOR_PICKER:
        case HAIR_STYLE_CHILD_FACE_PICKER:
        case HAIR_STYLE_CHILD_SKIN_PICKER:
            if (notify.notifyId != HAIR_STYLE_PICKER_NOTIFY_CHOSEN) return;
            Set(code == STYLE.child ? STYLE : code == COLOR.child ? COLOR : code == FACE.child ? FACE : SKIN, value);
            UpdateApply();
            return;
        case HAIR_STYLE_CHILD_SIZE:
            if (notify.notifyId != CTL_SLIDER_NOTIFY_CHANGED && notify.notifyId != CTL_SLIDER_NOTIFY_RELEASED) return;
            SetHeight(value);
            UpdateApply();
            return;
        case HAIR_STYLE_CHILD_CONFIRM:
            if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6) Apply();
            return;
        }
        // Only codes not handled above get here, so apply, cancel and random act on clicks and
        // other notifications are dropped.
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        if (code == HAIR_STYLE_CHILD_APPLY && FrameIsEnabled(notify.childId))
            Confirm();
        else if (code == HAIR_STYLE_CHILD_CANCEL)
            FrameDestroy(m_frameId);
        else if (code == HAIR_STYLE_CHILD_RANDOM)
            Random();
    }
    // Without a form: rows of buttons, check boxes and the slider at the bottom; above them the preview at the left
    // and the four pickers in rows at the right.
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // The y axis points up. For a window of 316 by 500, w is 300: the three buttons start at
        // 8, 108 and 208 and are 96 wide. Three rows of 28 bring y to 92, the space up to 492 is
        // split into picker rows of 100, and the first picker sits at y 392.
        const float pad = 8, row = 24, w = layout.width - 2 * pad;
        float y = pad;
        auto cells = [&](std::initializer_list<unsigned> codes) {
            float cell = w / codes.size(), x = pad;
            for (unsigned code : codes) {
                FrameSetRect(Child(code), {x, y}, {cell - 4, row});
                x += cell;
            }
            y += row + 4;
        };
        cells({HAIR_STYLE_CHILD_APPLY, HAIR_STYLE_CHILD_RANDOM, HAIR_STYLE_CHILD_CANCEL});
        cells({HAIR_STYLE_CHILD_GENDER, HAIR_STYLE_CHILD_HELM});
        cells({HAIR_STYLE_CHILD_SIZE});
        float top = layout.height - pad, previewWidth = w / 3, rowHeight = (top - y) / 4;
        FrameSetRect(Child(HAIR_STYLE_CHILD_PREVIEW), {pad, y}, {previewWidth - 4, top - y});
        for (unsigned i = 0; i < 4; ++i)
            FrameSetRect(Child(PICKERS[i]), {pad + previewWidth, top - (i + 1) * rowHeight},
                         {w - previewWidth, rowHeight - 4});
    }
    void OnMeasure(void*, void*) {}
};

} // namespace

// Writes the choices into a copy of the current word. A value outside its slot's range is skipped
// and not cut down, which is how NO_INDEX keeps the character's own value. Profession and any
// other bits pass through untouched.
uint32_t GmHairStyleCompose(uint32_t current, unsigned hairStyle, unsigned hairColor, unsigned skinColor, unsigned face,
                            unsigned heightPosition, bool changeGender) {
    uint32_t word = current;
    if (hairStyle < 64) word = SetSlot(word, CHAR_APPEARANCE_HAIRSTYLE, hairStyle);
    if (hairColor < 32) word = SetSlot(word, CHAR_APPEARANCE_HAIR_COLOR, hairColor);
    if (skinColor < 32) word = SetSlot(word, CHAR_APPEARANCE_SKIN_COLOR, skinColor);
    if (face < 32) word = SetSlot(word, CHAR_APPEARANCE_FACE, face);
    // The reverse of the window's decoding: position 15 is stored as 7, and position 3 as -5,
    // whose low four bits are 11; decoding gives (11 - 8) & 15 = 3 again.
    if (heightPosition <= HEIGHT_HIGHEST) word = SetSlot(word, CHAR_APPEARANCE_HEIGHT, (heightPosition & 15) - 8);
    if (changeGender)
        word = SetSlot(word, CHAR_APPEARANCE_GENDER, !CharCliAppearanceDecode(CHAR_APPEARANCE_GENDER, current));
    return word;
}

// For certain hair styles, the hair colour icons show another style in its place. A row holds
// profession, sex, style and replacement: profession 4, sex 0, style 19 is shown with style 15. At
// most one row is applied, so a replacement is not looked up again, and a word without a match is
// returned as it came.
uint32_t GmHairStyleFixColorIcon(uint32_t word) {
    static const uint8_t fixes[][4] = {
        {4, 0, 19, 15}, {3, 0, 0, 3},  {3, 0, 4, 3},   {3, 0, 5, 3},  {3, 0, 6, 3},  {3, 0, 7, 3},
        {3, 0, 8, 3},   {3, 0, 17, 3}, {3, 0, 18, 3},  {3, 0, 19, 3}, {3, 1, 4, 3},  {1, 0, 0, 3},
        {1, 0, 1, 3},   {1, 0, 21, 3}, {1, 1, 20, 10}, {2, 0, 17, 4}, {2, 0, 20, 4}, {2, 1, 22, 2},
        {10, 0, 1, 0},  {10, 1, 6, 3}, {8, 0, 2, 3},   {9, 0, 3, 2},
    };
    unsigned profession = CharCliAppearanceDecode(CHAR_APPEARANCE_PROFESSION, word),
             sex = CharCliAppearanceDecode(CHAR_APPEARANCE_GENDER, word),
             style = CharCliAppearanceDecode(CHAR_APPEARANCE_HAIRSTYLE, word);
    for (const uint8_t* fix : fixes) {
        if (fix[0] == profession && fix[1] == sex && fix[2] == style)
            return SetSlot(word, CHAR_APPEARANCE_HAIRSTYLE, fix[3]);
    }
    return word;
}

// The messages carry their value in the data pointer itself. A new base word redraws the icons but
// leaves the scroll position alone, so a gender change does not move the row; only the refresh
// message scrolls to the selection. Setting the slot redraws nothing, so it has to come before the
// base word.
unsigned GmHairStylePickerProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case HAIR_STYLE_PICKER_MSG_BASE:
    case HAIR_STYLE_PICKER_MSG_SELECT:
    case HAIR_STYLE_PICKER_MSG_HIGHEST:
    case HAIR_STYLE_PICKER_MSG_SLOT:
    case HAIR_STYLE_PICKER_MSG_REFRESH: {
        Picker& picker = *static_cast<Picker*>(CtlInstanceGet(*header));
        unsigned value = (unsigned)(uintptr_t)data;
        switch (header->msgId) {
        case HAIR_STYLE_PICKER_MSG_BASE:
            picker.m_base = value;
            picker.Refresh();
            break;
        case HAIR_STYLE_PICKER_MSG_SELECT: picker.Select(value); break;
        case HAIR_STYLE_PICKER_MSG_HIGHEST: picker.Rebuild(value); break;
        case HAIR_STYLE_PICKER_MSG_SLOT: picker.m_slot = value; break;
        case HAIR_STYLE_PICKER_MSG_REFRESH:
            picker.Refresh();
            picker.ScrollToSelection();
            break;
        }
        return 0;
    }
    }
    return CtlInstanceProc<Picker>(header, data, result);
}

// The window needs no messages of its own, unlike the icon, preview and picker: its children
// report to it through OnChildNotify.
unsigned HairStyleProc(const FrameMsgHdr* header, void* data, void* result) {
    return CtlInstanceProc<HairStyle>(header, data, result);
}
