/*
 * A slot mirrors one hot key of one agent and turns clicks and drags into requests to the
 * character client. It reads the hot key's state from the client and pushes it into a skill image
 * child, keeping the last skill and copy to notice a change it missed. Refresh redraws the whole
 * slot; several narrower broadcasts go through CheckState first, so a stale slot is brought up to
 * date before the detail is applied. Placing, swapping and removing skills go to the client and
 * leave the slot's fields alone until its state is read again. Agent and mode arrive by message
 * after creation.
 */
#include "Ui/Game/Hud/GmSkSlot.h"

#include <cmath>
#include <initializer_list>

#include "Account/Cli/AccountCli.h"
#include "AgentView/AgentView.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Comm/CommCli.h"
#include "Const/ConstMission.h"
#include "Const/ConstSealedDeck.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Game/Chat/GmChat.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmSkHelpers.h"
#include "Ui/Game/Controls/GmTipSkill.h"
#include "Ui/Game/Hud/GmSkBar.h"

namespace {

// One past the last valid edge and type: they mark a slot that hasn't been told its mode yet.
constexpr unsigned NO_EDGE = SKILL_BAR_MODE_EDGES, NO_TYPE = SKILL_BAR_MODE_TYPES;
constexpr unsigned IMAGE_STYLE = 0x2080, DARKENER_STYLE = 128, DARKENER_LAYER = 2;
constexpr unsigned GAMEPAD_CLEARED = 0x30;
constexpr unsigned KEY_ACTION_USE_SKILL_1 = 164, HINT_HOT_KEY_FIRST = 6;
constexpr unsigned DROP_ACCEPT = 3;
constexpr uint32_t DARKENER_COLOR = 0xA0000000, DARKENER_MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t CURSOR_ACCEPTED = 0x1002472, CURSOR_REFUSED = 0x10023FC, CURSOR_REFUSAL_SIGN = 0x10160DB;
// Stands for an endless recharge both in the client's milliseconds and in the skill table's
// seconds, so it has to be tested before either value is converted or compared.
constexpr uint32_t RECHARGE_ENDLESS = 0x7FFFFFFF;
constexpr uint32_t SKILLFLAG_USE_LINKED = 0x400000;
constexpr SkillId SKILL_PLACED_AS_OTHER = 3068, SKILL_PLACED_INSTEAD = 411;
constexpr TextStringId TEXT_BAR_LIMIT_REMOVED = 72196;
constexpr unsigned CHAT_CHANNEL_NOTICE = 10, AGENT_INTERACT_CALLOUT = 9;

// Also called CSkillSlot.
struct SkillSlot {
    FrameId frameId;
    unsigned style;
    AgentId agentId;
    unsigned hotKey;
    // True exactly while the darkener child exists; SetDimmed changes both together.
    bool dimmed;
    // Skill and copy as last read from the client, both 0 for an empty hot key. ForSkill matches
    // broadcasts against this pair.
    SkillId skillId;
    uint32_t skillCopy;
    unsigned modeEdge, modeType;
};

// The data is passed through unchanged. Some messages carry their value in the pointer itself and
// others an address, so the caller has to use the form that belongs to the message.
void Image(const SkillSlot& slot, unsigned msgId, const void* data) {
    FrameSendMsg(FrameGetChild(slot.frameId, SKILL_SLOT_CHILD_IMAGE), msgId, (void*)data, nullptr);
}
void ImageFlag(const SkillSlot& slot, unsigned msgId, bool flag) {
    Image(slot, msgId, (const void*)(uintptr_t)flag);
}

bool GameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

// The hot key's skill as the character client has it; an id outside the skill table (the server's) shows as empty.
void ReadHotKey(AgentId agent, unsigned hotKey, SkillId* skill, uint32_t* copy) {
    *skill = 0;
    *copy = 0;
    // Without an agent the hot key reads as empty, and the client isn't asked.
    if (!agent) return;
    CharCliHotKeyGetSkill(agent, hotKey, skill, copy);
    if (*skill < SKILLS) return;
    LogMsgA(LOG_TYPE_ERROR, "Skill slot: agent %u hot key %u holds skill %u", agent, hotKey, *skill);
    *skill = 0;
    *copy = 0;
}

// The character client changes hot keys as the server says; a slot that missed a change takes the client's state.
bool TakeHotKey(SkillSlot* slot) {
    SkillId skill;
    uint32_t copy;
    ReadHotKey(slot->agentId, slot->hotKey, &skill, &copy);
    if (skill == slot->skillId && copy == slot->skillCopy) return false;
    LogMsgA(LOG_TYPE_DEBUG, "Skill slot: hot key %u of agent %u now holds skill %u copy %u", slot->hotKey,
            slot->agentId, skill, copy);
    slot->skillId = skill;
    slot->skillCopy = copy;
    return true;
}

void Refresh(SkillSlot* slot);
// Refresh leads back here through RefreshAdrenaline. The recursion ends because TakeHotKey has
// stored the client's state by then and reports no difference.
void CheckState(SkillSlot* slot) {
    if (TakeHotKey(slot)) Refresh(slot);
}

// An empty slot has no tooltip. For a hero the hint offers the opposite of the current state, so a
// change of the disabled flag has to come through here again.
void RefreshTooltip(const SkillSlot& slot) {
    if (!slot.skillId ||
        (!(slot.style & SKILL_SLOT_STYLE_ALWAYS_TOOLTIP) && PrefGetFlag(PREF_FLAG_SKILL_HOTKEY_DISABLE_TIP))) {
        FrameClearTooltip(slot.frameId);
        return;
    }
    TipSkillMsgCreate tip = {slot.skillId, 0, TipSkillMsgCreate::POWER_AGENT, slot.agentId, 0};
    if (CharCliHeroGetByAgent(slot.agentId))
        tip.tipSkillFlags = CharCliHotKeyIsDisabled(slot.agentId, slot.hotKey)
                                ? TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT
                                : TipSkillMsgCreate::FLAG_SHOW_DISABLE_AI_HINT;
    FrameSetTooltip(slot.frameId, 0, GmTipSkillProc, &tip, sizeof tip);
}

void RefreshAdrenaline(SkillSlot* slot) {
    CheckState(slot);
    if (!slot->skillId || !GameMap()) {
        Image(*slot, SKILL_IMAGE_MSG_SET_ADRENALINE, nullptr);
        return;
    }
    // A skill implies an agent, since ReadHotKey yields skill 0 for agent 0.
    ASSERT(slot->agentId);
    int current = CharCliHotKeyGetAdrenaline(slot->agentId, slot->hotKey);
    // A negative value is raised to 0 before it becomes unsigned; -1 would otherwise turn into
    // 4294967295.
    SkillImageAdrenaline adrenaline = {current > 0 ? (uint32_t)current : 0,
                                       ConstSkillGetData(slot->skillId)->adrenaline};
    Image(*slot, SKILL_IMAGE_MSG_SET_ADRENALINE, &adrenaline);
}

// Gives the remaining and the full time in seconds, the full time never below the remaining one.
// With a table recharge of 10, 2500 ms left gives {2.5, 10}, and 12500 ms left gives {12.5, 12.5}.
SkillImageTimer RechargeTimer(const SkillSlot& slot) {
    uint32_t remainingMs = CharCliHotKeyGetRechargeRemaining(slot.agentId, slot.hotKey);
    if (!remainingMs) return {0, 0};
    if (remainingMs == RECHARGE_ENDLESS) return {INFINITY, INFINITY};
    float remaining = (float)remainingMs / 1000;
    uint32_t recharge = ConstSkillGetData(slot.skillId)->recharge;
    if (recharge == RECHARGE_ENDLESS) return {remaining, remaining};
    return {remaining, std::fmax(remaining, (float)recharge)};
}

void Refresh(SkillSlot* slot) {
    // The result doesn't matter here, because everything below is sent again anyway.
    TakeHotKey(slot);
    Image(*slot, SKILL_IMAGE_MSG_SET_SKILL, (const void*)(uintptr_t)slot->skillId);
    RefreshAdrenaline(slot);
    // An empty slot sends false and a zero timer for the states below, which clears what the
    // previous skill left on the image.
    bool skill = slot->skillId != 0;
    ImageFlag(*slot, SKILL_IMAGE_MSG_SET_DISABLED, skill && CharCliHotKeyIsDisabled(slot->agentId, slot->hotKey));
    ImageFlag(*slot, SKILL_IMAGE_MSG_SET_PULSE, skill && CharCliHotKeyIsPending(slot->agentId, slot->hotKey));
    ImageFlag(*slot, SKILL_IMAGE_MSG_SET_ACTIVE, skill && CharCliHotKeyIsActive(slot->agentId, slot->hotKey));
    SkillImageTimer recharge = skill ? RechargeTimer(*slot) : SkillImageTimer{0, 0};
    Image(*slot, SKILL_IMAGE_MSG_SET_RECHARGE, &recharge);
    ImageFlag(*slot, SKILL_IMAGE_MSG_SET_UNUSABLE, !GmSkIsUsableInMission(slot->skillId));
    ImageFlag(*slot, SKILL_IMAGE_MSG_SET_READY, (slot->style & SKILL_SLOT_STYLE_ACTIVE_BAR) && skill && GameMap());
    RefreshTooltip(*slot);
}

// The label belongs to the active bar of the controlled agent. Hot key 2 sends action 164 + 2 =
// 166, and 0 means no label. A key remap sends the same action again because the key bound to it
// may have changed.
void RefreshHotkeyLabel(const SkillSlot& slot) {
    bool label = (slot.style & SKILL_SLOT_STYLE_ACTIVE_BAR) && !(slot.style & SKILL_SLOT_STYLE_NO_HOTKEY_LABEL) &&
                 slot.agentId && slot.agentId == CharCliAgentGetControlled();
    Image(slot, SKILL_IMAGE_MSG_SET_ACTION, (const void*)(uintptr_t)(label ? KEY_ACTION_USE_SKILL_1 + slot.hotKey : 0));
}

void ApplyMode(const SkillSlot& slot) {
    // Edge and type together pick the layout row, so the tooltip keeps its default placement until
    // both are known.
    if (slot.modeEdge == NO_EDGE || slot.modeType == NO_TYPE) return;
    const SkillBarLayout& layout = GmSkBarGetLayout(slot.modeType, slot.modeEdge);
    FrameSetTooltipStyle(slot.frameId, layout.tipAnchor, layout.tipAlign, layout.tipOffset);
}

// Without the deck builder style the flag counts as false, so a dim broadcast leaves such slots
// alone. The early return on an unchanged state is what lets the asserts below expect or rule out
// the darkener.
void SetDimmed(SkillSlot* slot, bool flag) {
    bool dimmed = (slot->style & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON) && flag;
    if (dimmed == slot->dimmed) return;
    slot->dimmed = dimmed;
    ImageFlag(*slot, SKILL_IMAGE_MSG_SET_DESATURATED, dimmed);
    FrameId darkener = FrameGetChild(slot->frameId, SKILL_SLOT_CHILD_DARKENER);
    if (!dimmed) {
        ASSERT(darkener);
        FrameDestroy(darkener);
        return;
    }
    ASSERT(!darkener);
    darkener = FrameCreate(slot->frameId, DARKENER_STYLE, SKILL_SLOT_CHILD_DARKENER, CtlImgProc, 0, nullptr);
    // Above the skill image, which lies on layer 0.
    FrameSetLayer(darkener, DARKENER_LAYER);
    // The darkener takes no mouse input, so the slot beneath it still gets the clicks.
    FrameSetMouseFlags(darkener, 0, ~0u);
    const FramePlacement fill = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP, 0, 0,
                                 0, 0};
    FrameSetPlacement(darkener, &fill);
    HGrMaterial material = GrMaterialCreateSolid(&DARKENER_COLOR, DARKENER_MATERIAL_FLAGS, 0);
    CtlImgSetImage(darkener, material, {1, 1}, {1, 1}, {0, 0});
    HandleClose(material);
}

void SetAgent(SkillSlot* slot, AgentId agent) {
    if (agent == slot->agentId) return;
    slot->agentId = agent;
    Image(*slot, SKILL_IMAGE_MSG_SET_AGENT, (const void*)(uintptr_t)agent);
    // Stored directly, so that Refresh finds no difference and doesn't log the new agent's skill
    // as a change of the hot key.
    ReadHotKey(agent, slot->hotKey, &slot->skillId, &slot->skillCopy);
    Refresh(slot);
    RefreshHotkeyLabel(*slot);
    // The slot may have been set up after the last dim message, so it asks for the current state;
    // with no answer the value stays 0 and the slot is undimmed.
    uint32_t dimmed = 0;
    FrameBroadcastMsg(UI_MSG_SKILL_SLOTS_DIM_QUERY, nullptr, &dimmed);
    SetDimmed(slot, dimmed != 0);
}

// How many copies of the skill the agent may have on its bar; 0: none.
uint32_t AllowedCopies(const SkillSlot& slot, SkillId skill) {
    // The controlled agent is limited by the map and by its own inventory; a hero gets one copy of
    // a skill the account has unlocked.
    if (slot.agentId == CharCliAgentGetControlled()) {
        uint32_t missionId = MissionCliGetMissionId();
        if (ConstSealedDeckIsUnrestrictedMap(missionId)) return 1;
        if (ConstSealedDeckIsSealedMap(missionId)) {
            uint32_t seed = PrefGetValue(PREF_VALUE_SEALED_SEED);
            const SkillData& data = *ConstSkillGetData(skill);
            bool elite = data.flags & SKILLFLAG_ELITE;
            // The deck is asked under the skill's own profession and then under 0, and either
            // match is enough. The truth value becomes the count, 1 or 0, and a seed of 0 allows
            // nothing.
            return seed && (ConstSealedDeckContains(skill, seed, data.profession, elite) ||
                            ConstSealedDeckContains(skill, seed, 0, elite));
        }
        return CharCliSkillInventoryGetCopies(skill);
    }
    if (!CharCliHeroGetByAgent(slot.agentId)) {
        LogMsgA(LOG_TYPE_ERROR, "Skill slot: agent %u is neither the player nor a hero", slot.agentId);
        return 0;
    }
    const TBitArray* unlockedSkills = AccountCliGetSkillUnlockBits();
    ASSERT(unlockedSkills);
    if (!BitArrayTestBit(unlockedSkills, skill)) {
        LogMsgA(LOG_TYPE_ERROR, "Skill slot: skill %u is not unlocked for hero agent %u", skill, slot.agentId);
        return 0;
    }
    return 1;
}

// Puts a skill dragged in from outside the bar on this slot's hot key. It picks the lowest copy
// number not yet on the bar, or moves copy 0 when the allowed copies are used up.
void PlaceSkill(const SkillSlot& slot, SkillId sourceSkillId) {
    ASSERT(sourceSkillId);
    // OnDragQuery refuses a skill the slot already holds.
    ASSERT(sourceSkillId != slot.skillId);
    const SkillData& source = *ConstSkillGetData(sourceSkillId);
    // A counterpart equal to SKILLS means there is none. The substitutions come before the
    // counting, so copies and conflicts are worked out for the skill that is really placed.
    SkillId skill =
        source.counterpart != SKILLS && (source.flags & SKILLFLAG_USE_LINKED) ? source.counterpart : sourceSkillId;
    if (skill == SKILL_PLACED_AS_OTHER) skill = SKILL_PLACED_INSTEAD;
    uint32_t copies = AllowedCopies(slot, skill);
    if (!copies) return;

    SkillId skills[CHAR_SKILL_HOTKEYS];
    uint32_t used = 0;
    unsigned hotKeyOfCopyZero = CHAR_SKILL_HOTKEYS;
    // Going downwards leaves the lowest hot key that holds copy 0. Copies of 32 and above are
    // skipped because they don't fit the bit mask.
    for (unsigned i = CHAR_SKILL_HOTKEYS; i-- > 0;) {
        uint32_t copy;
        ReadHotKey(slot.agentId, i, &skills[i], &copy);
        if (skills[i] != skill || copy >= 32) continue;
        used |= 1u << copy;
        if (copy == 0) hotKeyOfCopyZero = i;
    }
    uint32_t freeCopy = 0;
    // Finds the lowest unused copy. With copies 0 and 2 on the bar, used is binary 101 and
    // freeCopy becomes 1: with 2 copies allowed copy 1 is placed, with 1 allowed copy 0 moves. A
    // hot key sets at most one bit, so the loop ends.
    while (used & (1u << freeCopy))
        ++freeCopy;
    // At least one copy is allowed here, so reaching the limit means that bit 0 was set and
    // hotKeyOfCopyZero is valid.
    if (freeCopy >= copies) {
        // Every copy is on the bar already: copy 0 moves here.
        ASSERT(CHAR_SKILL_HOTKEYS != hotKeyOfCopyZero);
        CharCliHotKeySetSkill(slot.agentId, hotKeyOfCopyZero, 0, 0);
        freeCopy = 0;
    } else {
        // Bit i of the result stands for hot key i. The skills are the ones read before anything
        // was removed, so the loop can still name a skill after clearing its hot key.
        uint32_t conflicts = ConstSkillGetBarConflicts(skill, slot.hotKey, skills);
        for (unsigned i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
            if (!(conflicts & (1u << i))) continue;
            SkillId removedSkill = skills[i];
            CharCliHotKeySetSkill(slot.agentId, i, 0, 0);
            // The hot key is cleared in either case; the chat notice is kept for skills with the
            // bar limit flag.
            if (!removedSkill || !(ConstSkillGetData(removedSkill)->flags & SKILLFLAG_BAR_LIMIT)) continue;
            const CodedString* name = TextEncodeId(ConstSkillGetData(removedSkill)->name);
            CommCliShowCodedText(CHAT_CHANNEL_NOTICE, TextEncode(TEXT_BAR_LIMIT_REMOVED, 1, 3u, 10, name, 0));
        }
    }
    CharCliHotKeySetSkill(slot.agentId, slot.hotKey, skill, freeCopy);
}

// The first matching case wins: a hero skill while actions are suppressed, a callout in an
// outpost, the deck builder, use of the skill, and last the start of a drag.
void OnMouseDown(const SkillSlot& slot, const FrameMouseMsg& mouse) {
    if (mouse.button != FRAME_BUTTON_LEFT) return;
    bool hero = CharCliHeroGetByAgent(slot.agentId) != nullptr;
    if (hero && slot.skillId) {
        // The broadcast lets a listener set this word; nonzero sends the hero's skill through
        // CharCliUseSkill and ends the click.
        uint32_t suppress = 0;
        FrameBroadcastMsg(UI_MSG_QUERY_SUPPRESS_ACTIONS, nullptr, &suppress);
        if (suppress) {
            CharCliUseSkill(slot.agentId, slot.hotKey);
            return;
        }
    }
    bool outpost = MissionCliGetMap() == MISSION_MAP_OUTPOST;
    if (GmChatIsCalloutKeyHeld() && outpost) {
        CharCliAgentInteract(AGENT_INTERACT_CALLOUT, slot.agentId);
        return;
    }
    if (slot.style & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON) {
        uint32_t agent = slot.agentId;
        FrameBroadcastMsg(UI_MSG_OPEN_DECK_BUILDER, &agent, nullptr);
        return;
    }
    // On an active bar outside an outpost a click never starts a drag, not even when the slot is
    // empty or the map is not the game map.
    if ((slot.style & SKILL_SLOT_STYLE_ACTIVE_BAR) && !outpost) {
        if (!slot.skillId || !GameMap()) return;
        // GmSkUseHotKey asserts that the agent is the controlled one, so heroes take the calls
        // below.
        if (!hero)
            GmSkUseHotKey(slot.agentId, slot.hotKey);
        else if (CharCliHotKeyIsActive(slot.agentId, slot.hotKey))
            CharCliHotKeyUseNoTarget(slot.agentId, slot.hotKey);
        else
            CharCliHotKeyUseOnTarget(slot.agentId, slot.hotKey, AvGetTarget());
        return;
    }
    if (!slot.skillId) return;
    // The dragged picture has the size of the slot's image and is held at its centre: an image of
    // 64 x 64 is held at (32, 32).
    Vec2 size;
    FrameGetRect(FrameGetChild(slot.frameId, SKILL_SLOT_CHILD_IMAGE), nullptr, &size, nullptr, nullptr);
    FrameId drag = FrameDragBegin(0, GmCtlSkImageProc, 0, size, {size.x / 2, size.y / 2});
    FrameSendMsg(drag, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)slot.skillId, nullptr);
    // The hot key index tells the receiving slot that the skill comes from a bar, so that it swaps
    // instead of placing.
    const SkillDragData data = {slot.skillId, slot.agentId, slot.hotKey};
    FrameDragSourceBegin(slot.frameId, mouse.button, 0, MOUSE_OP_DRAG_SKILL, &data, sizeof data);
}

void SetCursorArt(FrameId frameId, uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    FrameSetCursorArt(frameId, path, 0, 0);
}

// A drag that nothing took and that ended outside the bar takes the skill off its hot key.
void OnDragEnd(const SkillSlot& slot, const FrameDragMsg& drag) {
    ASSERT(MOUSE_OP_DRAG_SKILL == drag.dragWord);
    if (!drag.accept) {
        FrameId bar = FrameGetParent(slot.frameId);
        // The point comes in the slot's coordinates, so it is mapped to the bar before the
        // comparison. The far edges count as outside: on a bar 400 wide, x = 399 keeps the skill
        // and x = 400 removes it.
        Vec2 point = FrameMapPoint(slot.frameId, {drag.x, drag.y}, bar), size;
        FrameGetRect(bar, nullptr, &size, nullptr, nullptr);
        bool inside = point.x >= 0 && point.y >= 0 && point.x < size.x && point.y < size.y;
        if (!inside) CharCliHotKeySetSkill(slot.agentId, slot.hotKey, 0, 0);
    }
    // Done for a taken drag too, to undo the cursor set by OnDragMove and the drag begun in
    // OnMouseDown.
    FrameClearCursor(slot.frameId);
    FrameDragEnd();
}

void OnDragMove(const SkillSlot& slot, const FrameDragMsg& drag) {
    ASSERT(MOUSE_OP_DRAG_SKILL == drag.dragWord);
    SetCursorArt(slot.frameId, drag.accept ? CURSOR_ACCEPTED : CURSOR_REFUSED);
    // A refused drag gets the refusal sign on top of its cursor art.
    if (drag.accept) return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(CURSOR_REFUSAL_SIGN, path);
    FrameSetCursorFile(slot.frameId, path);
}

void OnDragQuery(const SkillSlot& slot, const FrameDragMsg& drag) {
    if (drag.dragWord != MOUSE_OP_DRAG_SKILL) return;
    const SkillDragData& data = *(const SkillDragData*)drag.data;
    // Skills move within one agent's bar and never onto themselves. Outside an outpost an index of
    // CHAR_SKILL_HOTKEYS, a skill from outside the bar, is refused, while rearranging the bar
    // stays possible.
    bool accept = slot.agentId && data.agentId == slot.agentId && data.skillId != slot.skillId &&
                  (MissionCliGetMap() == MISSION_MAP_OUTPOST || data.hotKeyIndex != CHAR_SKILL_HOTKEYS);
    // Sent on refusal as well, so an earlier highlight goes out when the answer changes.
    ImageFlag(slot, SKILL_IMAGE_MSG_SET_DROP_TARGET, accept);
    // The drag's own source is asked too, with nowhere to answer.
    if (drag.acceptPtr) *drag.acceptPtr = accept ? DROP_ACCEPT : 0;
}

void OnDrop(const SkillSlot& slot, const FrameDragMsg& drag) {
    if (drag.dragWord == MOUSE_OP_DRAG_SKILL) {
        const SkillDragData& data = *(const SkillDragData*)drag.data;
        ASSERT(slot.agentId);
        ASSERT(data.skillId);
        ASSERT(data.agentId);
        ASSERT(data.hotKeyIndex <= CHAR_SKILL_HOTKEYS);
        if (data.hotKeyIndex == CHAR_SKILL_HOTKEYS) {
            PlaceSkill(slot, data.skillId);
        } else {
            SkillId skill;
            uint32_t copy;
            // The hot key may have changed during the drag, so it is read again and swapped only
            // if it still holds the dragged skill.
            ReadHotKey(slot.agentId, data.hotKeyIndex, &skill, &copy);
            if (skill == data.skillId) CharCliHotKeySwap(slot.agentId, data.hotKeyIndex, slot.hotKey);
        }
    }
    // The highlight goes out whatever was dropped and whether or not it led to a change.
    ImageFlag(slot, SKILL_IMAGE_MSG_SET_DROP_TARGET, false);
}

// The image child has to exist before Refresh, which sends its results there.
void Create(const FrameMsgHdr& hdr, uintptr_t hotKey) {
    ASSERT(!*hdr.param);
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
    SkillSlot* slot = (SkillSlot*)ALLOCZERO(sizeof(SkillSlot));
    *hdr.param = slot;
    *slot = {hdr.frameId, hdr.style, 0, (unsigned)hotKey, false, 0, 0, NO_EDGE, NO_TYPE};
    FrameId image = FrameCreate(hdr.frameId, IMAGE_STYLE, SKILL_SLOT_CHILD_IMAGE, GmCtlSkImageProc, 0, nullptr);
    FrameSetLayer(image, 0);
    // The image ignores the mouse, so that clicks and hovering go to the slot itself.
    FrameSetMouseFlags(image, 0, ~0u);
    const FramePlacement fill = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP, 0, 0,
                                 0, 0};
    FrameSetPlacement(image, &fill);
    // The agent is still 0, so this draws an empty slot until SKILL_SLOT_MSG_SET_AGENT arrives.
    Refresh(slot);
    ApplyMode(*slot);
    RefreshHotkeyLabel(*slot);
    FrameSetMouseFlags(hdr.frameId, FRAME_MOUSE_DROP, 0);
    FrameGamepadSetFlags(hdr.frameId, 0, GAMEPAD_CLEARED);
    FrameRegisterMsg(hdr.frameId, FRAME_MSG_KEY_REMAP);
    // The handler asserts the deck builder style, so slots without it must not register for this
    // message.
    if (slot->style & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON) FrameRegisterMsg(hdr.frameId, FRAME_MSG_MOUSE_OVER_CHANGED);
    // These are the broadcasts OnUiMsg handles; a new case there has to be registered here too.
    for (unsigned code :
         {UI_MSG_SKILLBAR_UPDATE, UI_MSG_SKILLBAR_ADRENALINE, UI_MSG_SKILLBAR_SLOT_DISABLED, UI_MSG_SKILLBAR_SLOT_SKILL,
          UI_MSG_SKILLBAR_ACTIVE_SLOT, UI_MSG_SKILLBAR_RECHARGE, UI_MSG_SKILLBAR_CHANGED, UI_MSG_PREF_FLAG_CHANGED,
          UI_MSG_SKILL_SLOTS_DIM, UI_MSG_HINT_SKILL_HIGHLIGHT})
        FrameRegisterMsg(hdr.frameId, code);
}

// The character client's broadcasts about one (skill, copy) of an agent's bar.
bool ForSkill(const SkillSlot& slot, const uint32_t* words) {
    // The copy tells equal skills apart: with skill 50 on two hot keys as copies 0 and 1, a
    // message for copy 1 reaches just the second slot. Agent 0 never matches.
    return words[0] == slot.agentId && slot.agentId && words[1] == slot.skillId && words[2] == slot.skillCopy;
}

void OnUiMsg(SkillSlot* slot, unsigned code, const void* data) {
    const uint32_t* words = (const uint32_t*)data;
    switch (code) {
    case UI_MSG_SKILLBAR_UPDATE:
        if (words[0] != slot->agentId || !slot->agentId) break;
        CheckState(slot);
        // The timer data follows the agent id directly in the message.
        Image(*slot, SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER, &words[1]);
        break;
    case UI_MSG_SKILLBAR_ADRENALINE:
        if (words[0] == slot->agentId && slot->agentId) RefreshAdrenaline(slot);
        break;
    case UI_MSG_SKILLBAR_SLOT_DISABLED:
        // This message names the hot key instead of skill and copy, so it needs no ForSkill check.
        if (words[0] != slot->agentId || !slot->agentId || words[1] != slot->hotKey) break;
        ImageFlag(*slot, SKILL_IMAGE_MSG_SET_DISABLED, words[2] != 0);
        RefreshTooltip(*slot);
        break;
    case UI_MSG_SKILLBAR_SLOT_SKILL:
    case UI_MSG_SKILLBAR_ACTIVE_SLOT:
    case UI_MSG_SKILLBAR_RECHARGE:
        if (words[0] != slot->agentId || !slot->agentId) break;
        // This must come before ForSkill: a slot that missed a change would compare the message
        // with its old skill and drop it.
        CheckState(slot);
        if (!ForSkill(*slot, words)) break;
        // For a recharge the fourth word begins the timer data; for the other two messages it is a
        // flag.
        if (code == UI_MSG_SKILLBAR_RECHARGE)
            Image(*slot, SKILL_IMAGE_MSG_SET_RECHARGE, &words[3]);
        else
            ImageFlag(*slot,
                      code == UI_MSG_SKILLBAR_SLOT_SKILL ? SKILL_IMAGE_MSG_SET_PULSE : SKILL_IMAGE_MSG_SET_ACTIVE,
                      words[3] != 0);
        break;
    case UI_MSG_SKILLBAR_CHANGED: {
        if (words[0] != slot->agentId || !slot->agentId) break;
        SkillId skill;
        uint32_t copy;
        // Read here instead of through TakeHotKey, because the burst depends on comparing the new
        // skill with the old one. Emptying the hot key or changing just the copy plays no burst.
        ReadHotKey(slot->agentId, slot->hotKey, &skill, &copy);
        if (skill && skill != slot->skillId && GameMap()) Image(*slot, SKILL_IMAGE_MSG_PLAY_BURST, nullptr);
        slot->skillId = skill;
        slot->skillCopy = copy;
        Refresh(slot);
        break;
    }
    case UI_MSG_PREF_FLAG_CHANGED:
        if (words[0] == PREF_FLAG_SKILL_HOTKEY_DISABLE_TIP) RefreshTooltip(*slot);
        break;
    // The flag is the pointer value itself; nothing is read through it.
    case UI_MSG_SKILL_SLOTS_DIM: SetDimmed(slot, data != nullptr); break;
    case UI_MSG_HINT_SKILL_HIGHLIGHT:
        // Hint numbers for hot keys start at 6, so hot key 0 answers to 6 and hot key 7 to 13.
        if ((uintptr_t)data == slot->hotKey + HINT_HOT_KEY_FIRST && slot->agentId &&
            slot->agentId == CharCliAgentGetControlled())
            Image(*slot, SKILL_IMAGE_MSG_PLAY_BURST, nullptr);
        break;
    }
}

} // namespace

unsigned GmSkSlotProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // These messages are passed on before the slot pointer is looked at, since they would fail the
    // assert below without a slot. Creation is handled here for the same reason.
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr, *(const uintptr_t*)data); return FrameDefProc(header, data, result);
    }
    SkillSlot* slot = (SkillSlot*)*hdr.param;
    ASSERT_TEXT(slot, "ptr");
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // The slot was allocated in Create and belongs to the frame, so it is freed with it.
        MemFree(slot);
        *hdr.param = nullptr;
        return 0;
    case FRAME_MSG_MOUSE_DOWN: OnMouseDown(*slot, *(const FrameMouseMsg*)data); break;
    case FRAME_MSG_MOUSE_OVER:
        // A deck builder button lights up with its whole bar, driven by
        // FRAME_MSG_MOUSE_OVER_CHANGED, so hovering over the single slot is ignored.
        if (slot->style & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON) break;
        ImageFlag(*slot, SKILL_IMAGE_MSG_SET_HIGHLIGHT, data && slot->skillId);
        break;
    case FRAME_MSG_DRAG_END: OnDragEnd(*slot, *(const FrameDragMsg*)data); return 0;
    case FRAME_MSG_DRAG_MOVE: OnDragMove(*slot, *(const FrameDragMsg*)data); break;
    case FRAME_MSG_DROP: OnDrop(*slot, *(const FrameDragMsg*)data); return 0;
    case FRAME_MSG_DRAG_OVER:
        // Null data means the drag is no longer over the slot.
        if (!data) ImageFlag(*slot, SKILL_IMAGE_MSG_SET_DROP_TARGET, false);
        break;
    case FRAME_MSG_DRAG_QUERY: OnDragQuery(*slot, *(const FrameDragMsg*)data); break;
    case FRAME_MSG_KEY_REMAP: RefreshHotkeyLabel(*slot); break;
    case FRAME_MSG_MOUSE_OVER_CHANGED: {
        ASSERT(slot->style & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON);
        FrameId over = ((const FrameMsgMouseOverChanged*)data)->current;
        FrameId bar = FrameGetParent(slot->frameId);
        // The mouse may be over the bar or over a frame inside it, so the slots of one bar light
        // up together.
        ImageFlag(*slot, SKILL_IMAGE_MSG_SET_HIGHLIGHT, over && (over == bar || FrameContains(bar, over)));
        break;
    }
    case SKILL_SLOT_MSG_SET_AGENT: SetAgent(slot, (AgentId)(uintptr_t)data); break;
    case SKILL_SLOT_MSG_SET_MODE: {
        const SkillSlotMode& mode = *(const SkillSlotMode*)data;
        ASSERT_TEXT(mode.modeEdge < SKILL_BAR_MODE_EDGES, "msg.modeEdge < SKILL_BAR_MODE_EDGES");
        ASSERT_TEXT(mode.modeType < SKILL_BAR_MODE_TYPES, "msg.modeType < SKILL_BAR_MODE_TYPES");
        // An unchanged mode needs no new tooltip placement.
        if (mode.modeEdge == slot->modeEdge && mode.modeType == slot->modeType) break;
        slot->modeEdge = mode.modeEdge;
        slot->modeType = mode.modeType;
        ApplyMode(*slot);
        break;
    }
    default: OnUiMsg(slot, hdr.msgId, data); break;
    }
    return FrameDefProc(header, data, result);
}

// Uses a hot key of the controlled agent and chooses the target. The order is the preferred
// target, the agent itself, then the automatic target, and the first that suits the skill is
// taken.
void GmSkUseHotKey(AgentId agentId, unsigned hotkeyIndex) {
    ASSERT(agentId);
    ASSERT(hotkeyIndex < CHAR_SKILL_HOTKEYS);
    ASSERT(CharCliAgentGetControlled() == agentId);
    SkillId skillId = 0;
    uint32_t copy = 0;
    CharCliHotKeyGetSkill(agentId, hotkeyIndex, &skillId, &copy);
    // The client is asked directly here, without ReadHotKey's check, so ids outside the skill
    // table are turned away before the table is read.
    if (!skillId || skillId >= SKILLS) return;
    uint32_t callout = GmChatIsCalloutKeyHeld();
    unsigned kind = ConstSkillGetData(skillId)->targetKind;
    // Kind 0 needs no target, so 0 is sent and the current targets aren't looked at.
    if (!kind) {
        CharCliSkillUse(agentId, hotkeyIndex, 0, callout);
        return;
    }
    AgentId manual = AvGetManualTarget(), automatic = AvGetAutoTarget();
    // A target that no longer validates counts as none, which keeps it out of the checks below.
    if (manual && !AvValidate(manual)) manual = 0;
    if (automatic && !AvValidate(automatic)) automatic = 0;
    // A locked automatic target goes before the manual one; an unlocked one is left as the last
    // resort.
    AgentId candidate = automatic && AvIsAutoTargetLocked() ? automatic : manual;
    // If nothing suits the skill, the manual target is sent as it is, possibly 0. With manual
    // target 12 unsuitable and agent 5 suitable for its own skill, 5 is sent and the selection
    // stays on 12.
    AgentId target = manual;
    if (candidate && CharCliSkillCheckTarget(kind, candidate)) {
        target = candidate;
    } else if (CharCliSkillCheckTarget(kind, agentId)) {
        target = agentId;
    } else if (automatic && CharCliSkillCheckTarget(kind, automatic)) {
        target = automatic;
        // This is the one case that also changes the player's target, to the one the skill is used
        // on.
        AvSetTarget(automatic);
    }
    CharCliSkillUse(agentId, hotkeyIndex, target, callout);
}
