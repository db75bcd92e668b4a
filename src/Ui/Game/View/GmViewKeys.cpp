// The in-game view's key actions: the actions it registers on its frame and what each one does, in the order the
// view hands a key around (game-master keys, the debug camera, cinematics, the start menu, the world map, walking,
// then the action table).
#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Comm/CommCli.h"
#include "Const/ConstSkill.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Party/Cli/PartyCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Agents/GmHeroCommander.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Chat/GmChat.h"
#include "Ui/Game/Common/GmWalk.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Hud/GmSkSlot.h"
#include "Ui/Game/Hud/GmStartMenu.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"
#include "Ui/Game/View/GmViewLocal.h"

using namespace IGmView;

namespace {

// Presses with Shift or Ctrl held must still arrive, since KeyDown passes the modifiers on and
// several actions use them to reverse direction or to whisper.
constexpr unsigned VIEW_KEY_FLAGS = FRAME_KEY_ANY_MODIFIERS;
constexpr unsigned MOD_WHISPER = KEY_MOD_CTRL, MOD_REVERSE = KEY_MOD_SHIFT;

// The named actions of the hero command keys.
enum : unsigned {
    // The hero commands are two separate runs, 215 to 217 and 258 to 261. Action 218 in between
    // belongs to something else, so the runs cannot be treated as one range.
    KEY_ACTION_CANCEL = 175,
    KEY_COMMAND_HENCHMEN = 214,
    KEY_COMMAND_HERO1 = 215,
    KEY_COMMAND_HERO3 = 217,
    KEY_COMMAND_PARTY_CANCEL = 219,
    KEY_COMMAND_HERO4 = 258,
    KEY_COMMAND_HERO7 = 261,
};
constexpr unsigned KEY_WORLD_MAP = 140, KEY_ESCAPE = 302;

// Both ends are included: {164, 171} stands for eight actions and {175, 175} for one. An action
// handled below is of no use unless a range here, the start menu or the walking code registers it.
struct KeyRange {
    unsigned first, last;
};
// Registered outside observer mode.
const KeyRange PLAYER_KEYS[] = {{175, 175}, {204, 205}, {129, 132}, {178, 181}, {134, 134}, {315, 316},
                                {143, 143}, {138, 139}, {194, 194}, {253, 253}, {142, 142}, {202, 203},
                                {184, 184}, {301, 301}, {164, 171}, {229, 252}, {262, 293}};
// Registered in every mode.
const KeyRange VIEW_KEYS[] = {
    {128, 128}, {302, 302}, {176, 176}, {206, 207}, {133, 133}, {317, 317}, {310, 310}, {140, 140}, {185, 186},
    {228, 228}, {194, 194}, {191, 191}, {189, 189}, {182, 182}, {309, 309}, {303, 303}, {209, 213}, {144, 144},
    {208, 208}, {218, 218}, {136, 136}, {190, 190}, {161, 161}, {137, 137}, {148, 148}, {304, 304}, {150, 157},
    {198, 201}, {147, 147}, {188, 188}, {195, 195}, {149, 149}, {227, 227}, {158, 158}, {196, 197}, {159, 160},
    {300, 300}, {305, 306}, {214, 217}, {258, 261}, {219, 219}, {220, 222}, {294, 297}, {223, 226}, {254, 257}};

// The selection masks: M on game maps and elsewhere, M2, and the nearest-agent masks of action 188.
constexpr uint32_t MASK_GAME_MAP = 8200, MASK_ELSEWHERE = 0x2000001, MASK_2 = 0x1000600;
constexpr uint32_t MASK_NEAREST_OBSERVER = 0x8000093, MASK_NEAREST_PLAYER = 0xa000093, MASK_NEAREST_ELSEWHERE = 160;
// The highlight masks.
constexpr uint32_t HIGHLIGHT_OTHERS_ELSEWHERE = 1696, HIGHLIGHT_OTHERS_OBSERVER = 134219411,
                   HIGHLIGHT_OTHERS_PLAYER = 167773843;

// These are the child codes that the HUD tables in GmViewHud.cpp give to the chat and the compass.
// A change there must be made here too, or the lookups find nothing and the keys stop working.
constexpr unsigned CONTROL_CHAT = 13, CONTROL_COMPASS = 14;
constexpr unsigned CONTROL_RETURN_CONFIRM = 97, STYLE_RETURN_CONFIRM = 0x254000;
constexpr TextStringId TEXT_RETURN = 830, TEXT_YES = 25, TEXT_NO = 26;
// Marks a commander record without a hero. HeroOfNumber turns it into 0, so its callers have one
// value to test.
constexpr uint32_t HERO_NONE = 38;
constexpr unsigned HERO_OWNERS = 7, SKILL_SLOTS = 8;

// Template windows by action 209-213: their kind and whether only PvP characters have them.
struct TemplateKey {
    unsigned kind;
    bool pvpOnly;
};
// Indexed by action - 209, so the order is fixed by the action numbers: 211 is the third entry,
// kind 4. Kinds 2 and 3 load, 4 manages, 5 and 6 save.
const TemplateKey TEMPLATE_KEYS[] = {{2, true}, {3, false}, {4, false}, {5, true}, {6, false}};
constexpr uint32_t TEMPLATE_MANAGE_TAB = 2;

bool GameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

uint32_t SelectMask() {
    return GameMap() ? MASK_GAME_MAP : MASK_ELSEWHERE;
}

// Either source is enough: the view's own flag for the entry cinematic or the camera's mode.
// KeyDown refuses most keys while this is true.
bool InCinematic() {
    return (s_view.flags & FLAG_ENTRY_CINEMATIC) || GmCamGetModeFlag(GM_CAM_MODE_CINEMATIC);
}

// The order matters: a zero agent is refused without a lookup, and AvValidate is reached only when
// there is a map.
bool Valid(AgentId agent) {
    return agent && MapIsCreated() && AvValidate(agent);
}

void SetFlag(uint32_t flag, bool on) {
    s_view.flags = on ? s_view.flags | flag : s_view.flags & ~flag;
}

// Toggles window row with its mobile menu page.
void Toggle(FrameId view, unsigned row) {
    GmViewToggleDialog(view, row, 0);
}

void SelectNearest(uint32_t mask) {
    if (MapIsCreated()) AvTargetNearest(mask);
}

// The next agent of the mask, the previous one with the reversing modifier (swap reverses that again).
void SelectStep(uint32_t mask, unsigned modifiers, bool swap) {
    // Action 149 passes swap as false and 158 as true. Plain 149 goes to the next agent and Shift
    // with it to the previous one; for 158 it is the other way round.
    if (!MapIsCreated()) return;
    if (((modifiers & MOD_REVERSE) != 0) != swap)
        AvTargetPrev(mask);
    else
        AvTargetNext(mask);
}

void BroadcastSelect(AgentId agent) {
    const uint32_t select[2] = {GM_SELECT_NO_INTERACT, agent};
    FrameBroadcastMsg(UI_MSG_GAME_SELECT, select, nullptr);
}

// Action 300: the chosen target's neighbour, else the automatic target, else the nearest.
void SelectTargetOfMask() {
    if (!MapIsCreated()) return;
    // One mask is used for all three choices, so a chosen target that it does not match is not
    // used as the starting point for stepping.
    const uint32_t mask = SelectMask();
    const AgentId manual = AvGetManualTarget(), automatic = AvGetAutoTarget();
    if (manual && AvMatchFilter(manual, mask))
        AvTargetNext(mask);
    else if (automatic && AvMatchFilter(automatic, mask))
        AvSetTarget(automatic);
    else
        AvTargetNearest(mask);
}

// Action 301: the camera keeps the chosen target, else the automatic one (which becomes the target), in view.
void KeepTargetInView() {
    if (!MapIsCreated()) return;
    AgentId target = AvGetManualTarget();
    if (!target) {
        target = AvGetAutoTarget();
        if (target) AvSetTarget(target);
    }
    // With neither a chosen nor an automatic target the id is 0, Valid fails and the camera keeps
    // what it has.
    if (Valid(target)) GmCamSetTarget(target);
}

void FirstPartyMember() {
    const PartyCliMember* member = PartyCliGetMember(0, 0);
    if (!member) return;
    // For kind 0 the member's key is a player number that has to be turned into an agent; for
    // other kinds the key is already the agent. A player without an agent gives 0, and nothing is
    // selected.
    const AgentId agent = member->kind == 0 ? CharCliPlayerGetAgent(member->key) : member->key;
    if (agent) BroadcastSelect(agent);
}

void Chat(FrameId view, unsigned action, unsigned modifiers) {
    FrameId chat = FrameGetChild(view, CONTROL_CHAT);
    if (!chat) return;
    switch (action) {
    case 136:
        // Without Ctrl the input is opened and then given the focus. With Ctrl the same key starts
        // a whisper to the target instead and does not fall back to the plain input.
        if (!(modifiers & MOD_WHISPER)) {
            FrameSendMsg(chat, GM_CHAT_MSG_OPEN_INPUT, nullptr, nullptr);
            FrameSendMsg(chat, GM_CHAT_MSG_FOCUS_INPUT, nullptr, nullptr);
            return;
        }
        if (MapIsCreated()) {
            const AgentId target = AvGetTarget();
            // Each step passes an empty result on to the next: no valid target gives player 0,
            // player 0 gives no name, and without a name no message is sent. A target that is not
            // a player therefore does nothing.
            const uint32_t player = Valid(target) ? AvGetPlayerNumber(target) : 0;
            const char16_t* name = player ? CharCliPlayerGetCharName(player) : nullptr;
            if (name && *name) FrameSendMsg(chat, GM_CHAT_MSG_WHISPER, (void*)name, nullptr);
        }
        return;
    case 161: {
        // The chat writes its answer here. Starting at 0 means that an unanswered question counts
        // as not collapsed, so the key would then collapse it.
        uint32_t collapsed = 0;
        FrameSendMsg(chat, GM_CHAT_MSG_IS_COLLAPSED, nullptr, &collapsed);
        FrameSendMsg(chat, collapsed ? GM_CHAT_MSG_EXPAND : GM_CHAT_MSG_COLLAPSE, nullptr, nullptr);
        return;
    }
    case 190:
        FrameSendMsg(chat, GM_CHAT_MSG_OPEN_INPUT, nullptr, nullptr);
        FrameSendMsg(chat, GM_CHAT_MSG_WHISPER, (void*)CtChatEditWhisperTargetGetFirst(), nullptr);
        return;
    }
}

// Bags 0-3 open in the inventory window, which opens for them.
void BagKey(FrameId view, unsigned bag) {
    // With the inventory already open the key does nothing, so it neither closes the window nor
    // opens a further bag in it.
    if (DialogGetFrame(view, DLG_INVENTORY) || CharCliIsPvpCharacter()) return;
    if (FrameId inventory = GmViewShowDialog(view, DLG_INVENTORY, true, 0))
        FrameSendMsg(inventory, INVENTORY_MSG_OPEN_BAG, (void*)(uintptr_t)bag, nullptr);
}

// Works as a toggle for one kind of template window. The state is asked for by broadcast instead
// of being kept here, so a window closed by other means is still judged correctly.
void TemplateKeyDown(unsigned action) {
    // The caller must pass 209 to 213; the subtraction has no check of its own, and another action
    // would read outside the table.
    const TemplateKey& key = TEMPLATE_KEYS[action - 209];
    if (key.pvpOnly && !CharCliIsPvpCharacter()) return;
    uint32_t shown = 0;
    FrameBroadcastMsg(UI_MSG_TEMPLATE_DIALOG_IS_SHOWN, (const void*)(uintptr_t)key.kind, &shown);
    if (shown) {
        FrameBroadcastMsg(UI_MSG_TEMPLATE_DIALOG_CLOSE, (const void*)(uintptr_t)key.kind, nullptr);
        return;
    }
    // The load and save windows work on the controlled character, which the server may not have given yet.
    const AgentId agent = CharCliAgentGetControlled();
    // Kind 4 is let through without an agent because its message carries only a tab.
    if (key.kind != 4 && !agent) return;
    if (key.kind == 4) {
        FrameBroadcastMsg(UI_MSG_TEMPLATE_MANAGE_OPEN, &TEMPLATE_MANAGE_TAB, nullptr);
    } else if (key.kind < 4) {
        // The first field tells the two load kinds apart: 1 for kind 2 and 0 for kind 3. The save
        // message below does the same with 5 and 6. Both structures are locals that live only for
        // the broadcast.
        const UiMsgTemplateLoadOpen load = {key.kind == 2 ? 1u : 0u, agent};
        FrameBroadcastMsg(UI_MSG_TEMPLATE_LOAD_OPEN, &load, nullptr);
    } else {
        const UiMsgTemplateSaveOpen save = {key.kind == 5 ? 1u : 0u, agent, nullptr};
        FrameBroadcastMsg(UI_MSG_TEMPLATE_SAVE_OPEN, &save, nullptr);
    }
}

// The hero whose commander has the number (its order among the player's heroes); 0 for none.
uint32_t HeroOfNumber(unsigned number) {
    // The position for GmHeroCommanderEnum, which has to start at 0 and is moved on by each call.
    // The number is compared with the record's state field, not with its place in the enumeration.
    unsigned index = 0;
    while (const GmContextHeroCommander* record = GmHeroCommanderEnum(&index))
        if (record->state == number) return record->heroId == HERO_NONE ? 0 : record->heroId;
    return 0;
}

// Hero 0 is answered without a lookup, so the result of HeroOfNumber or HeroOfSlot can be passed
// in unchecked.
AgentId HeroAgent(uint32_t hero) {
    const HeroData* data = hero ? CharCliHeroGetData(hero) : nullptr;
    return data ? data->agent : 0;
}

// The hero in the commander slot; 0 for an empty slot.
uint32_t HeroOfSlot(unsigned slot) {
    const GmContextHeroCommander* record = GmHeroCommanderGetBySlot(slot);
    return record ? record->heroId : 0;
}

void HeroCommander(unsigned slot) {
    if (uint32_t hero = HeroOfSlot(slot))
        FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_SWITCH, (const void*)(uintptr_t)hero, nullptr);
}

// The first pet of the owner; 0 when it has none.
AgentId PetOf(AgentId owner) {
    if (!owner) return 0;
    unsigned iterator = 0;
    while (AgentId pet = CharCliEnumPets(&iterator)) {
        // The entry has no initial value and is read only after CharCliGetPetInfo reports success,
        // which the order of the test below guarantees.
        PetEntry entry;
        if (CharCliGetPetInfo(pet, &entry) && entry.owner == owner) return pet;
    }
    return 0;
}

// A pet commander key without a pet (the player has none, or the hero none) does nothing.
void PetCommander(AgentId owner) {
    if (AgentId pet = PetOf(owner))
        FrameBroadcastMsg(UI_MSG_PET_COMMANDER_SWITCH, (const void*)(uintptr_t)pet, nullptr);
}

// The hero skill actions: seven runs of eight slots, the first three from 229 on and the other four from 262 on.
bool HeroSkillKey(unsigned action, unsigned* owner, unsigned* slot) {
    // The second run continues the count after three owners of eight. Action 240 gives index 11,
    // owner 1 and slot 3; action 262 gives index 24, owner 3 and slot 0; action 293 gives 55, the
    // last slot of owner 6.
    unsigned index;
    if (action >= 229 && action <= 252)
        index = action - 229;
    else if (action >= 262 && action <= 293)
        index = action - 262 + 3 * SKILL_SLOTS;
    else
        return false;
    *owner = index / SKILL_SLOTS;
    *slot = index % SKILL_SLOTS;
    return true;
}

// Actions 224 to 226 are hero slots 0 to 2, and 254 to 257 are slots 3 to 6. Action 223 is left
// out because Action uses it for the pet of the controlled character.
bool PetKey(unsigned action, unsigned* heroSlot) {
    if (action >= 224 && action <= 226)
        *heroSlot = action - 224;
    else if (action >= 254 && action <= 257)
        *heroSlot = action - 254 + 3;
    else
        return false;
    return true;
}

// The same split as for the pets: 220 to 222 are slots 0 to 2, and 294 to 297 are slots 3 to 6. On
// false the output is left unset, so it may be read only after true.
bool HeroCommanderKey(unsigned action, unsigned* slot) {
    if (action >= 220 && action <= 222)
        *slot = action - 220;
    else if (action >= 294 && action <= 297)
        *slot = action - 294 + 3;
    else
        return false;
    return true;
}

// The release of a held highlight key: its flag back to the preference.
void RestoreHighlight(uint32_t flag, unsigned pref) {
    // The press set the flag to the opposite of the preference. Reading the preference again,
    // instead of flipping the flag back, gives the right state even if the preference changed
    // while the key was held.
    SetFlag(flag, PrefGetFlag(pref));
    GmViewApplyHighlight();
}

void FlipHighlights() {
    // The override bit is turned over first and its new value decides. Now clear, both highlight
    // flags are switched on; now set, each flag goes back to its preference.
    s_view.flags ^= FLAG_HIGHLIGHT_OVERRIDE;
    if (!(s_view.flags & FLAG_HIGHLIGHT_OVERRIDE)) {
        s_view.flags |= FLAG_HIGHLIGHT_OTHERS | FLAG_HIGHLIGHT_TARGETS;
    } else {
        SetFlag(FLAG_HIGHLIGHT_OTHERS, PrefGetFlag(PREF_FLAG_NAMEPLATES_SHOW_OTHER));
        SetFlag(FLAG_HIGHLIGHT_TARGETS, PrefGetFlag(PREF_FLAG_NAMEPLATES_SHOW_TARGETS));
    }
    GmViewApplyHighlight();
}

// The action table.
void Action(FrameId view, unsigned action, unsigned modifiers) {
    // May be 0, so each use below goes through Valid or a helper that copes with 0.
    const AgentId controlled = CharCliAgentGetControlled();
    unsigned owner, slot;
    // The numbered runs are handled before the switch, which then needs cases only for single
    // actions. The three helpers cover separate ranges, so their order does not matter, and slot
    // can be reused.
    if (HeroSkillKey(action, &owner, &slot)) return GmViewHeroUseSkill(owner, slot);
    if (HeroCommanderKey(action, &slot)) return HeroCommander(slot);
    if (PetKey(action, &slot)) return PetCommander(HeroAgent(HeroOfSlot(slot)));
    if (action >= 150 && action <= 157) return GmViewSelectPartySlot(action - 150);
    // Continues the party slots after the first eight: 150 to 157 are slots 0 to 7, and 198 to 201
    // are slots 8 to 11.
    if (action >= 198 && action <= 201) return GmViewSelectPartySlot(action - 198 + 8);
    if (action >= 164 && action <= 171) {
        // Actions 164 to 171 become skill slots 0 to 7. They are still claimed when there is no
        // valid controlled agent, so they cannot reach the switch.
        if (Valid(controlled)) GmSkUseHotKey(controlled, action - 164);
        return;
    }
    if (action >= 178 && action <= 181) return BagKey(view, action - 178);
    if (action >= 209 && action <= 213) return TemplateKeyDown(action);
    switch (action) {
    case 128:
        if (MapIsCreated()) GmViewActOnAgent(AvGetTarget(), false, 0);
        break;
    case 133: GmViewCloseAllWindows(view, false); break;
    case 136:
    case 161:
    case 190: Chat(view, action, modifiers); break;
    case 137:
        // Lasts only while the key is held: the flag is set to the opposite of the preference
        // here, and KeyUp restores it. The preference itself is not written. Action 148 works the
        // same way for targets.
        SetFlag(FLAG_HIGHLIGHT_OTHERS, !PrefGetFlag(PREF_FLAG_NAMEPLATES_SHOW_OTHER));
        GmViewApplyHighlight();
        break;
    case 138: Toggle(view, 8); break;
    case 139:
    case 310: Toggle(view, DLG_INVENTORY); break;
    case 142: Toggle(view, 40); break;
    case 143: Toggle(view, 10); break;
    // Another held action, as is 176 below; both need their case in KeyUp to end.
    case 144: GmCamSetLookBehind(true); break;
    case 147: SelectNearest(SelectMask()); break;
    case 148:
        SetFlag(FLAG_HIGHLIGHT_TARGETS, !PrefGetFlag(PREF_FLAG_NAMEPLATES_SHOW_TARGETS));
        GmViewApplyHighlight();
        break;
    case 149: SelectStep(SelectMask(), modifiers, false); break;
    case 158: SelectStep(SelectMask(), modifiers, true); break;
    case 159: FirstPartyMember(); break;
    case 160:
        if (Valid(controlled)) AvSetTarget(controlled);
        break;
    case KEY_ACTION_CANCEL: GmViewCancelAction(view); break;
    case 176: GmCamSetFreeLook(true); break;
    case 182: Toggle(view, 23); break;
    case 184: Toggle(view, GcPlatformIsSteamDeck() ? DLG_INVENTORY : DLG_INV_AGGREGATE); break;
    case 185: Toggle(view, 13); break;
    case 186: Toggle(view, 14); break;
    case 188:
        SelectNearest(GameMap() ? (s_view.observer ? MASK_NEAREST_OBSERVER : MASK_NEAREST_PLAYER)
                                : MASK_NEAREST_ELSEWHERE);
        break;
    case 189: Toggle(view, 42); break;
    case 191:
        // The same key means party search in an outpost and the party window on other maps.
        if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
            Toggle(view, DLG_PARTY_SEARCH);
        else
            GmViewTogglePartyWindow(view);
        break;
    case 194:
        if (s_view.observer)
            GmViewReturnConfirm(view);
        else
            Toggle(view, 26);
        break;
    case 195: SelectNearest(MASK_2); break;
    case 196: SelectStep(MASK_2, modifiers, false); break;
    case 197: SelectStep(MASK_2, modifiers, true); break;
    // Actions 202 and 203 cycle in opposite directions, and Shift exchanges them.
    case 202: GmViewCyclePartyMember(modifiers & MOD_REVERSE); break;
    case 203: GmViewCyclePartyMember(!(modifiers & MOD_REVERSE)); break;
    case 204:
        if (MapIsCreated()) GmViewActOnAgent(AvGetTarget(), true, 0);
        break;
    case 206: GmCamZoom(1.0f); break;
    case 207: GmCamZoom(-1.0f); break;
    case KEY_COMMAND_HENCHMEN:
    case KEY_COMMAND_HERO1:
    case KEY_COMMAND_HERO1 + 1:
    case KEY_COMMAND_HERO3:
    case KEY_COMMAND_PARTY_CANCEL:
    case KEY_COMMAND_HERO4:
    case KEY_COMMAND_HERO4 + 1:
    case KEY_COMMAND_HERO4 + 2:
    case KEY_COMMAND_HERO7: GmViewHeroCommandKey(view, action); break;
    case 218:
        if (CharCliIsPvpCharacter() && MissionCliGetMap() == MISSION_MAP_OUTPOST) Toggle(view, DLG_PVP_ITEM_CREATE);
        break;
    case 223: PetCommander(controlled); break;
    case 227:
        if (MapIsCreated()) AvClearTargets();
        break;
    case 228: Toggle(view, 16); break;
    case 253: Toggle(view, 29); break;
    case 300: SelectTargetOfMask(); break;
    case 301: KeepTargetInView(); break;
    case 304: FlipHighlights(); break;
    case 317: FrameGamepadToggleDebug(); break;
    case 305:
        if (MapIsCreated()) AvTargetRight(SelectMask());
        break;
    case 306:
        if (MapIsCreated()) AvTargetLeft(SelectMask());
        break;
    case 309:
        // The party window gets the message only if it exists and bit 0 of its hide reasons is
        // clear, meaning that show type 0 is not hiding it. Other reasons are not looked at.
        if (FrameId party = FrameGetChild(view, CONTROL_PARTY_MAIN))
            if (!(s_view.showTypes[CONTROL_PARTY_MAIN] & 1)) FrameSendMsg(party, FRAME_MSG_EX, nullptr, nullptr);
        break;
    // Whatever has no case is offered to the start menu, including its own key 303. The result is
    // ignored because nothing comes after it.
    default: StartMenuKey(view, action); break;
    }
}

} // namespace

// Reads the observer, game master and debug camera states as they are at the time of the call. A
// state that changes afterwards does not alter what this call has registered.
void IGmView::RegisterKeys(FrameId view) {
    if (!s_view.observer) {
        for (const KeyRange& range : PLAYER_KEYS)
            for (unsigned key = range.first; key <= range.last; ++key)
                FrameRegisterKey(view, key, VIEW_KEY_FLAGS);
        GmWalkRegisterKeys(view);
    }
    for (const KeyRange& range : VIEW_KEYS)
        for (unsigned key = range.first; key <= range.last; ++key)
            FrameRegisterKey(view, key, VIEW_KEY_FLAGS);
    RegisterStartMenuKeys(view);
    if (MissionCliIsGameMaster()) RegisterGmKeys(view);
    if (GmCamGetModeFlag(GM_CAM_MODE_DEBUG)) GmCamDebugRegisterKeys(view);
}

// Offers the key to one handler after another, and the first that takes it ends the search. The
// result is 1 only when walking took the key and 0 in every other case, including keys that did
// nothing.
unsigned IGmView::KeyDown(FrameId view, const FrameMsgKey& key) {
    if (MissionCliIsGameMaster() && GmKey(view, key)) return 0;
    if (GmCamGetModeFlag(GM_CAM_MODE_DEBUG)) {
        bool handled = false;
        GmCamDebugKeyDown(key.key, &handled);
        if (handled) return 0;
    }
    // Placed after the game master and debug camera keys, so those still work during a cinematic
    // while everything below is blocked.
    if (InCinematic()) return 0;
    // Start menu items bound to the action that are none of them available here leave it undone.
    unsigned n = 0;
    // The first search only finds out whether any start menu item has this action; if none has,
    // the availability test must not block the key. The loop then resets n to 0 to visit all of
    // them, and one available item is enough to go on.
    if (GmStartMenuFindItemByAction(key.key, &n) < START_MENU_ITEMS) {
        bool available = false;
        for (unsigned item = GmStartMenuFindItemByAction(key.key, &(n = 0)); item < START_MENU_ITEMS;
             item = GmStartMenuFindItemByAction(key.key, &n))
            available |= GmStartMenuIsItemAvailable(item);
        if (!available) return 0;
    }
    // Tested before the open map blocks other keys, because the same key must be able to close the
    // map.
    if (key.key == KEY_WORLD_MAP) {
        GmViewToggleWorldMap(view);
        return 0;
    }
    // While the flag is set only Escape has an effect, so keys cannot walk or act behind the map.
    // GmViewShowWorldMap clears the flag as soon as the closing begins.
    if (s_view.flags & FLAG_WORLD_MAP_OPEN) {
        if (key.key == KEY_ESCAPE) GmViewShowWorldMap(view, false);
        return 0;
    }
    // Walking is left out for observers, who have not registered its keys, and while the debug
    // camera is on.
    if (!s_view.observer && !GmCamGetModeFlag(GM_CAM_MODE_DEBUG)) {
        bool handled = false;
        GmWalkKeyDown(key.key, &handled);
        if (handled) {
            // Moving the character closes the windows of an interaction, which is why walking has
            // to be recognised before the other actions.
            GmViewCloseInteractionWindows(view);
            return 1;
        }
    }
    // Both come before the action table, so a key that one of them claims never reaches Action.
    if (WeaponKey(view, key) || SelectKey(view, FRAME_MSG_KEY_DOWN, key.key)) return 0;
    Action(view, key.key, key.modifiers);
    return 0;
}

// Unlike KeyDown, this does not stop for a cinematic or the open world map. A key held when one of
// them begins must still end its effect on release, or the camera would stay turned and the
// highlight inverted.
unsigned IGmView::KeyUp(FrameId view, const FrameMsgKey& key) {
    if (MissionCliIsGameMaster() && GmKeyUp(view, key)) return 0;
    switch (key.key) {
    case 137: RestoreHighlight(FLAG_HIGHLIGHT_OTHERS, PREF_FLAG_NAMEPLATES_SHOW_OTHER); break;
    case 144: GmCamSetLookBehind(false); break;
    case 148: RestoreHighlight(FLAG_HIGHLIGHT_TARGETS, PREF_FLAG_NAMEPLATES_SHOW_TARGETS); break;
    case 176: GmCamSetFreeLook(false); break;
    default: SelectKey(view, FRAME_MSG_KEY_UP, key.key); break;
    }
    bool handled = false;
    // Called without testing the debug mode, so a key pressed before the mode ended is still
    // released.
    GmCamDebugKeyUp(key.key, &handled);
    if (!s_view.observer) {
        GmWalkKeyUp(key.key, &handled);
        if (handled) return 1;
    }
    return 0;
}

void GmViewApplyHighlight() {
    // Without a map the flags keep their values but no filter is set, so this has to be called
    // again once there is a map.
    if (!MapIsCreated()) return;
    const bool gameMap = GameMap();
    // Built from nothing on each call, so clearing a flag also removes its bits, and with both
    // flags clear the filter is 0. Outside game maps both flags together give 0x2000001 | 1696 =
    // 0x20006a1.
    uint32_t mask = 0;
    if (s_view.flags & FLAG_HIGHLIGHT_TARGETS) mask |= gameMap ? MASK_GAME_MAP : MASK_ELSEWHERE;
    if (s_view.flags & FLAG_HIGHLIGHT_OTHERS)
        mask |= !gameMap ? HIGHLIGHT_OTHERS_ELSEWHERE
                         : (s_view.observer ? HIGHLIGHT_OTHERS_OBSERVER : HIGHLIGHT_OTHERS_PLAYER);
    AvSetMarkerFilterA(mask);
}

void GmViewHeroCommandKey(FrameId view, unsigned key) {
    FrameId compass = FrameGetChild(view, CONTROL_COMPASS);
    if (key == KEY_COMMAND_PARTY_CANCEL) {
        if (compass) FrameSendMsg(compass, COMPASS_MSG_CLEAR_FLAGS, nullptr, nullptr);
        return;
    }
    // The flag number is 0 for the henchmen and 1 to 7 for the heroes: key 216 gives 2 and key 259
    // gives 5. The cancel key gives AI_COMMAND_FLAGS. Any other key is fatal, even when there is
    // no compass to send to.
    unsigned flag;
    if (key == KEY_COMMAND_HENCHMEN)
        flag = 0;
    else if (key >= KEY_COMMAND_HERO1 && key <= KEY_COMMAND_HERO3)
        flag = key - KEY_COMMAND_HERO1 + 1;
    else if (key >= KEY_COMMAND_HERO4 && key <= KEY_COMMAND_HERO7)
        flag = key - KEY_COMMAND_HERO4 + 4;
    else if (key == KEY_ACTION_CANCEL)
        flag = AI_COMMAND_FLAGS;
    else
        FATAL("key == CONST_KEY_COMMAND_HENCHMEN || key == CONST_KEY_COMMAND_HERO1 || key == "
              "CONST_KEY_COMMAND_HERO2 || key == CONST_KEY_COMMAND_HERO3 || key == CONST_KEY_COMMAND_HERO4 || "
              "key == CONST_KEY_COMMAND_HERO5 || key == CONST_KEY_COMMAND_HERO6 || key == "
              "CONST_KEY_COMMAND_HERO7 || key == CONST_KEY_ACTION_CANCEL || key == "
              "CONST_KEY_COMMAND_PARTY_CANCEL");
    // Passes the address of the flag, not the number itself, so the compass has to read it during
    // the call.
    if (compass) FrameSendMsg(compass, COMPASS_MSG_SELECT_FLAG, &flag, nullptr);
}

void GmViewCancelAction(FrameId view) {
    CharCliSendAction40();
    GmWalkStop();
    GmWalkYield();
    // The same value that GmViewHeroCommandKey sends for the cancel key, so both ways of
    // cancelling reach the compass alike.
    unsigned flag = AI_COMMAND_FLAGS;
    if (FrameId compass = FrameGetChild(view, CONTROL_COMPASS))
        FrameSendMsg(compass, COMPASS_MSG_SELECT_FLAG, &flag, nullptr);
}

// The owner is the commander number from 0 to 6, not a hero id, and is turned into an agent in two
// steps. A number without a hero, a hero without an agent or an empty skill slot ends the call
// quietly.
void GmViewHeroUseSkill(unsigned owner, unsigned slot) {
    ASSERT(owner < HERO_OWNERS && slot < SKILL_SLOTS);
    const AgentId agent = HeroAgent(HeroOfNumber(owner));
    if (!agent) return;
    SkillId skill = 0;
    uint32_t copy = 0;
    CharCliHotKeyGetSkill(agent, slot, &skill, &copy);
    if (!skill) return;
    // Comes before the map test, so with this flag the skill is passed on directly on any map and
    // without a target.
    if (s_view.flags & FLAG_SUPPRESS_ACTIONS) return CharCliUseSkill(agent, slot);
    if (!GameMap()) return;
    // The id is compared with the table size before the lookup. An id outside the table is treated
    // as needing a target, as is any skill whose targetKind is not 0.
    if (skill < SKILLS && !ConstSkillGetData(skill)->targetKind)
        CharCliHotKeyUseNoTarget(agent, slot);
    else
        CharCliHotKeyUseOnTarget(agent, slot, AvGetTarget());
}

void GmViewReturnConfirm(FrameId view) {
    // A box left from an earlier press is removed first, so there is at most one child with this
    // code.
    GmViewDestroyChild(view, CONTROL_RETURN_CONFIRM);
    const CodedString* text = TextEncodeId(TEXT_RETURN);
    // The creation parameter is the address of the text pointer, not the text itself, so text must
    // stay alive until FrameCreate returns.
    FrameId box =
        FrameCreate(view, STYLE_RETURN_CONFIRM, CONTROL_RETURN_CONFIRM, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    // Button 6 is the confirming one, and ReturnConfirmNotify depends on that. Exchanging the two
    // labels here would make "no" travel.
    DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, TextEncodeId(TEXT_YES));
    DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_4, TextEncodeId(TEXT_NO));
}

// Claims every notification from the box but acts only on button 6; button 4 and the rest are
// taken without effect.
bool IGmView::ReturnConfirmNotify(const FrameMsgNotify& notify) {
    if (notify.childCode != CONTROL_RETURN_CONFIRM) return false;
    if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6) FrameBroadcastMsg(UI_MSG_TRAVEL_CURRENT_MAP, nullptr, nullptr);
    return true;
}

void GmViewExamine(AgentId target) {
    // The command is sent only for a game master and a nonzero agent; otherwise the call does
    // nothing.
    if (!MissionCliIsGameMaster() || !target) return;
    // Large enough for the longest case: 10 characters of command and space, up to 10 digits for a
    // 32-bit number and the terminator make 21.
    char16_t command[32];
    StrPrintf(command, arrsize(command), u"/.examine %u", target);
    CommCliSendCommand(command, 0);
}
