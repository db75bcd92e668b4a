/*
 * Runs the dialog that asks which hot key a newly gained skill goes on, together with the icons
 * that stand for the hot keys. A press on an icon records the choice in the dialog's Place, marks
 * the icon and previews the new skill below it; the equip button then sends the chosen hot key.
 * Cancelling goes through the frame's close query, which answers with NO_HOTKEY. The answered flag
 * in Place lets one answer through, whichever way the dialog ends. Changes to the controlled
 * character's skill bar refill the icons while the dialog is open.
 */
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlSkCard.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmTipSkill.h"
#include "Ui/Game/Skills/GmSkCapture.h"

namespace {

// Serves both as the mark of no choice yet and as the answer sent when the skill goes on no hot
// key.
constexpr uint32_t NO_HOTKEY = 0xFFFFFFFF;
constexpr unsigned TITLE_TEXT_STYLE = 8, BUTTON_STYLE = 0x40000, EQUIP_STYLE = 0x44000;
constexpr float ICON_SIZE = 40, ICON_GAP = 4, NEW_SKILL_GAP = 2;
constexpr unsigned ICON_TIP_ANCHOR = 12, ICON_TIP_ALIGN = 3;
constexpr Vec2 ICON_TIP_OFFSET = {-4, 0};
constexpr float ICON_HOVER_GROWTH = 0.1f; // of the icon's size, on every side

struct Texts {
    TextStringId learned, noRoom, equip, cancel;
};
constexpr Texts kOwned = {871, 872, 874, 875}, kNotOwned = {56176, 56177, 56175, 24};
constexpr TextStringId TEXT_TITLE = 870, TEXT_LATER = 873;

// The dialog's state, allocated in Create, kept in the frame's parameter word and freed on
// FRAME_MSG_DESTROY. hotKey is NO_HOTKEY or an index below CHAR_SKILL_HOTKEYS.
struct Place {
    FrameId frameId;
    uint32_t hotKey;
    SkillId skill;
    bool answered;
};

Place& Get(const FrameMsgHdr& hdr) {
    // Fires if a message that needs the state arrives before Create has stored it or after it was
    // freed; the word is null at both times.
    ASSERT(*hdr.param);
    return *(Place*)*hdr.param;
}

FrameId Text(FrameId frame, unsigned code, TextStringId text) {
    FrameId child = FrameCreate(frame, 0, code, CtlTextMlProc, 0, nullptr);
    CtlTextMlSetCodedText(child, TextEncodeId(text));
    return child;
}

// Reads the whole bar again and sends it to the icons, so they must have been created before the
// call.
void FillHotKeys(FrameId frame) {
    AgentId agent = CharCliAgentGetControlled();
    for (unsigned hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey) {
        // Reset for every hot key, so that without a controlled agent the icon gets skill 0, which
        // also clears its tooltip.
        SkillId skill = 0;
        uint32_t copy = 0;
        if (agent) CharCliHotKeyGetSkill(agent, hotKey, &skill, &copy);
        FrameSendMsg(FrameGetChild(frame, SKILL_PLACE_CHILD_HOTKEY_FIRST + hotKey), SKILL_IMAGE_MSG_SET_SKILL,
                     (void*)(uintptr_t)skill, nullptr);
    }
}

void Create(const FrameMsgHdr& hdr, const uint32_t* param) {
    // The word must still be free, or the earlier state would be lost.
    ASSERT(!*hdr.param);
    ASSERT_TEXT(param, "data.createParam");
    Place* place = (Place*)ALLOC(sizeof(Place));
    // An id out of range becomes 0 and is logged. The dialog still opens, because the question has
    // to be answered either way.
    SkillId skill = param[0] < SKILLS ? param[0] : 0;
    if (skill != param[0]) LogMsgA(LOG_TYPE_ERROR, "DlgSkillPlaceProc: skill %u refused", param[0]);
    *place = {hdr.frameId, NO_HOTKEY, skill, false};
    *hdr.param = place;
    FrameId frame = hdr.frameId;
    bool owned = param[2] != 0;
    // The owned flag picks the whole set of texts, and further down it also decides whether the
    // later text exists at all.
    const Texts& texts = owned ? kOwned : kNotOwned;
    FrameSetTextStyle(Text(frame, SKILL_PLACE_CHILD_TITLE, TEXT_TITLE), TITLE_TEXT_STYLE);
    Text(frame, SKILL_PLACE_CHILD_LEARNED, texts.learned);
    FrameId card = FrameCreate(frame, 0, SKILL_PLACE_CHILD_CARD, GmCtlSkCardProc, 0, nullptr);
    FrameAddClass(card, UiCtlBorderProc, 0);
    FrameSendMsg(card, SKILL_CARD_MSG_SET_AGENT, (void*)(uintptr_t)CharCliAgentGetControlled(), nullptr);
    FrameSendMsg(card, SKILL_CARD_MSG_SET_SKILL, (void*)(uintptr_t)skill, nullptr);
    Text(frame, SKILL_PLACE_CHILD_NO_ROOM, texts.noRoom);
    for (unsigned hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey)
        FrameCreate(frame, 0, SKILL_PLACE_CHILD_HOTKEY_FIRST + hotKey, GmSkPlaceIconProc, 0, nullptr);
    FillHotKeys(frame);
    FrameId fresh = FrameCreate(frame, 0, SKILL_PLACE_CHILD_NEW_SKILL, GmCtlSkImageProc, 0, nullptr);
    FrameSendMsg(fresh, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)skill, nullptr);
    // Hidden until a hot key is chosen, since Choose takes its place and size from the chosen
    // icon.
    FrameShow(fresh, false);
    if (owned) Text(frame, SKILL_PLACE_CHILD_LATER, TEXT_LATER);
    FrameId equip = FrameCreate(frame, EQUIP_STYLE, SKILL_PLACE_CHILD_EQUIP, UiCtlBtnProc,
                                (uintptr_t)TextEncodeId(texts.equip), nullptr);
    // Goes on with the first choice; until then there is no hot key to send.
    FrameEnable(equip, false);
    FrameCreate(frame, BUTTON_STYLE, SKILL_PLACE_CHILD_CANCEL, UiCtlBtnProc, (uintptr_t)TextEncodeId(texts.cancel),
                nullptr);
    FrameRegisterMsg(frame, UI_MSG_SKILLBAR_CHANGED);
}

// Choosing a hot key marks its icon and shows the new skill under it; the same icon again changes nothing.
void Choose(Place& place, unsigned hotKey) {
    if (hotKey == place.hotKey) return;
    FrameId frame = place.frameId;
    FrameId icon = FrameGetChild(frame, SKILL_PLACE_CHILD_HOTKEY_FIRST + hotKey);
    FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_MARK, (void*)1, nullptr);
    FrameId fresh = FrameGetChild(frame, SKILL_PLACE_CHILD_NEW_SKILL);
    // The preview is created together with the dialog and just hidden, so it must be found here.
    ASSERT_TEXT(fresh, "unequipId");
    Vec2 position, size;
    FrameGetRect(icon, &position, &size, nullptr, nullptr);
    // y grows upwards, so under the icon means a smaller y. An icon at y 260 and 40 high puts the
    // preview at 260 - 2 - 40 = 218, the strip that Layout keeps free.
    FrameSetRect(fresh, {position.x, position.y - NEW_SKILL_GAP - size.y}, size);
    FrameShow(fresh, true);
    // Clears the mark of the previous choice, so that one icon is marked at a time. On the first
    // choice there is none to clear.
    if (place.hotKey != NO_HOTKEY)
        FrameSendMsg(FrameGetChild(frame, SKILL_PLACE_CHILD_HOTKEY_FIRST + place.hotKey), SKILL_IMAGE_MSG_SET_MARK,
                     nullptr, nullptr);
    FrameEnable(FrameGetChild(frame, SKILL_PLACE_CHILD_EQUIP), true);
    // Stored last, because the lines above still need the previous hot key.
    place.hotKey = hotKey;
}

// Sends the answer at most once. Both the equip button and the close query come through here, so a
// close query after equipping sends nothing more.
void Answer(Place& place, uint32_t hotKey) {
    if (place.answered) return;
    place.answered = true;
    CharCliSendSkillPlaceAnswer(hotKey);
}

void OnNotify(Place& place, const FrameMsgNotify& notify) {
    unsigned code = notify.childCode;
    // The icons' codes are consecutive, so the hot key is the distance from the first: code 12 is
    // hot key 3. They react to the press of the mouse, the buttons to a click.
    if (code >= SKILL_PLACE_CHILD_HOTKEY_FIRST && code < SKILL_PLACE_CHILD_HOTKEY_FIRST + CHAR_SKILL_HOTKEYS &&
        notify.notifyId == FRAME_NOTIFY_CHILD_MOUSE_DOWN)
        return Choose(place, code - SKILL_PLACE_CHILD_HOTKEY_FIRST);
    if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
    if (code == SKILL_PLACE_CHILD_EQUIP && place.hotKey != NO_HOTKEY) {
        // The answer goes out before the frame is destroyed, because FRAME_MSG_DESTROY frees
        // place; nothing may use it after that.
        Answer(place, place.hotKey);
        FrameDestroy(place.frameId);
    } else if (code == SKILL_PLACE_CHILD_CANCEL) {
        // Closes instead of destroying, so that FRAME_MSG_QUERY_CLOSE sends the answer without a
        // hot key.
        FrameClose(place.frameId);
    }
}

// The texts and the card stacked from the top, the eight hot keys in a row with room for the new skill under them,
// the buttons at the bottom right.
void Layout(FrameId frame, const FrameMsgLayout& layout) {
    MathRect margins = {0, 0, layout.width, layout.height};
    FrameMarginsParams params = {};
    for (unsigned code :
         {SKILL_PLACE_CHILD_TITLE, SKILL_PLACE_CHILD_LEARNED, SKILL_PLACE_CHILD_CARD, SKILL_PLACE_CHILD_NO_ROOM})
        FrameSetMargins(FrameGetChild(frame, code), STACK_V | FILL_H | TOP, &margins, &params);
    // margins.y1 is now the lower edge of the stacked children, and y is the bottom of the icon
    // row. With y1 at 300 the icons span 260 to 300, and hot key 3 starts at x = 3 * 44 = 132.
    float y = margins.y1 - ICON_SIZE;
    for (unsigned hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey)
        FrameSetRect(FrameGetChild(frame, SKILL_PLACE_CHILD_HOTKEY_FIRST + hotKey),
                     {hotKey * (ICON_SIZE + ICON_GAP), y}, {ICON_SIZE, ICON_SIZE});
    // Takes off the row, the gap and the height of one more icon, so that the text below does not
    // run into the preview. From y = 260 the next child starts at 218.
    margins.y1 = y - NEW_SKILL_GAP - ICON_SIZE;
    // This child exists just for an owned skill; otherwise its place stays empty.
    if (FrameId later = FrameGetChild(frame, SKILL_PLACE_CHILD_LATER))
        FrameSetMargins(later, STACK_V | FILL_H | TOP, &margins, &params);
    Vec2 cancel = FrameGetPreferredSizeWithin(FrameGetChild(frame, SKILL_PLACE_CHILD_CANCEL), {0, 0});
    Vec2 equip = FrameGetPreferredSizeWithin(FrameGetChild(frame, SKILL_PLACE_CHILD_EQUIP), {0, 0});
    FrameSetRect(FrameGetChild(frame, SKILL_PLACE_CHILD_CANCEL), {layout.width - cancel.x, 0}, cancel);
    // Placed leftwards from the cancel button, each button keeping its own preferred width: in a
    // layout 400 wide with 80 for cancel and 100 for equip, equip starts at 400 - 80 - 4 - 100 =
    // 216.
    FrameSetRect(FrameGetChild(frame, SKILL_PLACE_CHILD_EQUIP), {layout.width - cancel.x - ICON_GAP - equip.x, 0},
                 equip);
}

} // namespace

unsigned DlgSkillPlaceProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: Create(hdr, (const uint32_t*)*(const uintptr_t*)data); break;
    case FRAME_MSG_DESTROY:
        // Place is plain data without a destructor, so freeing the block is enough. The word is
        // cleared so that a later Get asserts instead of reading freed memory.
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    // Closed by its frame or its cancel button: the skill goes on no hot key.
    case FRAME_MSG_QUERY_CLOSE: Answer(Get(hdr), NO_HOTKEY); break;
    case FRAME_MSG_CHILD_NOTIFY: OnNotify(Get(hdr), *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: Layout(hdr.frameId, *(const FrameMsgLayout*)data); return 0;
    case UI_MSG_SKILLBAR_CHANGED:
        // The first word is the agent whose bar changed; the bars of other agents do not concern
        // these icons.
        if (*(const uint32_t*)data == CharCliAgentGetControlled()) FillHotKeys(hdr.frameId);
        break;
    }
    return FrameDefProc(header, data, result);
}

// A hot key's icon: its skill's tooltip, and under the mouse it is drawn a tenth larger on every side, over its
// neighbours.
unsigned GmSkPlaceIconProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // Builds on the skill image control. Messages that leave the switch by break go on to
    // FrameDefProc, so the image still gets the skill set below.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = GmCtlSkImageProc; break;
    case FRAME_MSG_CREATE: FrameSetTooltipStyle(hdr.frameId, ICON_TIP_ANCHOR, ICON_TIP_ALIGN, ICON_TIP_OFFSET); break;
    case SKILL_IMAGE_MSG_SET_SKILL: {
        const SkillId skill = (SkillId)(uintptr_t)data;
        if (!skill) {
            // An empty hot key must not keep the tooltip of the skill that was there before.
            FrameClearTooltip(hdr.frameId);
            break;
        }
        const TipSkillMsgCreate tip = {skill, 0, TipSkillMsgCreate::POWER_AGENT, CharCliAgentGetControlled(), 0};
        FrameSetTooltip(hdr.frameId, 0, GmTipSkillProc, &tip, sizeof tip);
        break;
    }
    case FRAME_MSG_MOUSE_OVER:
        // data is nonzero while the mouse is over the icon. The higher layer lets the grown icon
        // cover its neighbours, and the redraw picks up the padding that has changed with it.
        FrameSetLayer(hdr.frameId, data ? 1 : 0);
        FrameInvalidateRect(hdr.frameId);
        break;
    case FRAME_MSG_GET_PADDING: {
        if (!FrameIsMouseOver(hdr.frameId)) break;
        Vec2 size;
        FrameGetRect(hdr.frameId, nullptr, &size, nullptr, nullptr);
        // Negative padding lets the image reach beyond its frame: a 40 by 40 icon gets -4 on every
        // side and is drawn 48 by 48, while its rectangle and the row stay as they are.
        const float x = -ICON_HOVER_GROWTH * size.x, y = -ICON_HOVER_GROWTH * size.y;
        *(MathRect*)result = {x, y, x, y};
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
