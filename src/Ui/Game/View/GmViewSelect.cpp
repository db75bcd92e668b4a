// Pointing at the world: the view's clicks, drags and wheel, the hover under the pointer, and the selection
// requests of the HUD and other windows. A click selects an agent, acts on it (the core actions decide what acting
// means) or walks the character to the ground under it.
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/AgentText/AgentText.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/Common/GmCoreAction.h"
#include "Ui/Game/Common/GmWalk.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Items/GmItemHelpers.h"
#include "Ui/Game/Items/GmTrade.h"
#include "Ui/Game/View/GmViewLocal.h"
#include "Ui/UiInput.h"

using namespace IGmView;

namespace {

// The observer's pick mask is the player's without bit 0x2000000, so observers and players can hit
// different agents at the same point. ClickWorld and HoverCheck choose between the two in the same
// way, which keeps what the cursor shows in step with what a click selects.
constexpr uint32_t PICK_MASK = 0x60026db, PICK_MASK_OBSERVER = 0x40026db;
constexpr uint32_t PICK_GADGETS = 0x2000200, PICK_GADGETS_OBSERVER = AV_TYPE_GADGET;
constexpr uint32_t STATUS_DEAD = 0x10;
constexpr uint32_t ALLEGIANCE_NEUTRAL = 3;
constexpr uint32_t MISSION_NO_CLICK_WALK = 467;
constexpr uint32_t MISSION_TYPE_HINTED_A = 7, MISSION_TYPE_HINTED_B = 11;
constexpr uint32_t MISSION_FLAG_NO_ATTACK_HINT = 0x40000;
constexpr float ATTACK_HINT_CLICKS = 5;
constexpr unsigned CONTROL_HINT = 106;
constexpr uint32_t TEXT_ATTACK_HINT = 2243, ATTACK_HINT_MS = 15000, ATTACK_HINT_KIND = 18;
constexpr unsigned KEY_TALK = 148, KEY_SELECT_ONLY = 208, KEY_ESCAPE = 302;
constexpr uint32_t MODIFIERS_ALL = 0x7;
constexpr unsigned HOVER_EVERY = 4;
constexpr uint32_t CURSOR_NEUTRAL = 9077, CURSOR_AGENT = 9075;
constexpr unsigned CONTROL_TARGET_ICON = 80;
constexpr float ICON_OFFSET = 16, ICON_SIZE = 16;
constexpr int ICON_LAYER = 6;

// The drag kinds the world answers.
enum : unsigned {
    DRAG_COMPASS = 0,
    DRAG_GOLD = 3,
    DRAG_ITEM = 5,
    DRAG_EQUIPPED = 6,
    DRAG_SKILL = 7,
    DRAG_PARTY = 8,
    DRAG_START_MENU_ENTRY = 9,
    DRAG_START_MENU_ICON = 10,
    DRAG_TO_AGENT = 15,
};
constexpr unsigned DROP_WORLD = 5;
constexpr uint32_t DRAG_PARTY_WORLD = 8;

// The talk key (action 148) held down: a key or a double click talks to what offers nothing else.
bool TalkKeyHeld() {
    // Several physical keys can be bound to the talk action. The index is handed back in on every
    // call to carry the enumeration along, so it must start at 0, and the first bound key found
    // down ends the search.
    unsigned index = 0, osKey = 0;
    while (FrameEnumRemappedKeys(KEY_TALK, &index, &osKey))
        if (FrameIsKeyDown(osKey)) return true;
    return false;
}

// The tests run in this order on purpose: agent 0 means none, and AvValidate is not reached unless
// a map exists. Callers use this before asking the agent view for a type, a status or an
// allegiance.
bool Valid(AgentId agent) {
    return agent && MapIsCreated() && AvValidate(agent);
}

// Either source is enough: the view's own entry cinematic flag or the camera's cinematic mode.
// Clicks, the wheel, hovering and drops of gold or items are refused while this holds.
bool InCinematic() {
    return (s_view.flags & FLAG_ENTRY_CINEMATIC) || GmCamGetModeFlag(GM_CAM_MODE_CINEMATIC);
}

bool GameMapOutsideCinematic() {
    return MissionCliGetMap() == MISSION_MAP_GAME && !InCinematic();
}

// The agent under a point of the view (its device coordinates), with the world's camera on the stacks.
AgentId PickAt(FrameId view, Vec2 point, uint32_t mask) {
    if (!MapIsCreated()) return 0;
    // The push needs its pop on every path, so nothing may return between the two. The mask limits
    // which kinds of agents the pick can hit, and agent 0 means nothing was hit.
    IGmView::PushWorldCamera(view);
    const float screen[2] = {point.x, point.y};
    AgentId agent = AvPick(mask, screen);
    IGmView::PopCamera();
    return agent;
}

// The payload is two words, flags first and key second, the order in which SelectMsg reads them
// back. The key is an agent for UI_MSG_GAME_SELECT and a player number for
// UI_MSG_PARTY_MEMBER_SELECT.
void BroadcastSelect(unsigned msgId, uint32_t flags, uint32_t key) {
    const uint32_t select[2] = {flags, key};
    FrameBroadcastMsg(msgId, select, nullptr);
}

// Counts attack orders and broadcasts the hint on the fifth. From a count of 0, four calls return
// early and the fifth resets the count. The reset comes before the customize test, so a suppressed
// hint also starts a new round of five.
void AttackHint() {
    s_view.attackClicks += 1;
    if (s_view.attackClicks < ATTACK_HINT_CLICKS) return;
    s_view.attackClicks = 0;
    if (s_view.showTypes[CONTROL_HINT] & (1u << GM_SHOW_TYPE_CUSTOMIZE)) return;
    UiMsgHint hint = {};
    hint.id = UiMsgHint::HINT_ID_BIT_CLIENT;
    hint.text = TextEncodeId(TEXT_ATTACK_HINT);
    hint.durationMs = ATTACK_HINT_MS;
    hint.highlight = ATTACK_HINT_KIND;
    FrameBroadcastMsg(UI_MSG_HINT, &hint, nullptr);
}

// A selection by a click, a key or a window: the target first, then the action unless only selecting.
void Select(AgentId agent, uint32_t player, uint32_t flags) {
    // An agent that is not valid ends the request here, with neither target nor action changed. A
    // player of 0 means the caller does not know the number, and it is then looked up from the
    // agent.
    if (!Valid(agent)) return;
    GmViewSelectPartyMember(agent, player ? player : AvGetPlayerNumber(agent));
    if (flags & GM_SELECT_DUE_TO_CLICK) GmCamNoteSelect();
    if (!(flags & GM_SELECT_NO_INTERACT)) GmViewActOnAgent(agent, false, flags);
}

// The four kinds of members add up to the modulus of the party cycle. Party 0 is the one asked
// about in all these calls.
unsigned PartyCount() {
    return PartyCliGetPlayerCount(0) + PartyCliGetHeroCount(0) + PartyCliGetHenchmanCount(0) +
           PartyCliGetMinionCount(0);
}

// A member's key depends on its kind: for kind 0 it is a player number that must be turned into an
// agent, for the other kinds it is the agent itself.
AgentId MemberAgent(const PartyCliMember& member) {
    return member.kind == 0 ? CharCliPlayerGetAgent(member.key) : member.key;
}

// Selecting a member goes out as a message instead of calling Select directly, so it takes the
// same way through SelectMsg as requests from other windows. The no-interact flag makes it change
// the target without acting on it.
void BroadcastMember(const PartyCliMember& member) {
    if (member.kind == 0)
        BroadcastSelect(UI_MSG_PARTY_MEMBER_SELECT, GM_SELECT_NO_INTERACT, member.key);
    else
        BroadcastSelect(UI_MSG_GAME_SELECT, GM_SELECT_NO_INTERACT, member.key);
}

// The position of the start of a cycle in the party list: the target while the character lives, else the player's
// agent; n when it is not listed.
unsigned CycleStart(unsigned n, bool alive) {
    AgentId start = alive ? AvGetTarget() : 0;
    if (!start) start = AvGetPlayerAgent();
    // The list is searched by player number first. An agent without one, or whose number is not
    // listed, is then searched for by agent.
    const uint32_t player = start && Valid(start) ? AvGetPlayerNumber(start) : 0;
    const PartyCliMember* member = player ? PartyCliFindMemberByPlayer(0, player) : nullptr;
    if (!member && start) member = PartyCliFindMemberByAgent(0, start);
    // A position at or past n counts as not listed, so the caller gets either a usable index below
    // n or exactly n.
    return member && member->position < n ? member->position : n;
}

// Gives the answer for a drag over the world: 0 refuses, other values are the code of the accepted
// drop. A kind not handled here keeps the result that was passed in, so an answer already written
// survives.
unsigned DragQueryResult(unsigned kind, const void* value, unsigned result) {
    switch (kind) {
    case DRAG_COMPASS: return 1;
    case DRAG_GOLD: return GameMapOutsideCinematic() ? DROP_WORLD : 0;
    case DRAG_ITEM:
    case DRAG_EQUIPPED:
        // The item's own rules (not droppable, held in the hands) are the inventory's to tell.
        return GameMapOutsideCinematic() ? DROP_WORLD : 0;
    case DRAG_SKILL: return DROP_WORLD;
    case DRAG_PARTY:
        // The data may be null, which the first test guards. The third word of the data decides
        // outside an outpost, while in an outpost a party drag is accepted whatever it carries.
        return (value && ((const uint32_t*)value)[2] == DRAG_PARTY_WORLD) || MissionCliGetMap() == MISSION_MAP_OUTPOST
                   ? DROP_WORLD
                   : 0;
    case DRAG_START_MENU_ENTRY:
    case DRAG_START_MENU_ICON: return kind;
    case DRAG_TO_AGENT: {
        // Asking about this drag also changes state: the flags make the next HoverCheck pick
        // gadgets only. The answer rests on the present highlight, which that check updates, so it
        // can trail the pointer by a few frames. The next MouseMove lifts the restriction.
        s_view.flags |= FLAG_POINTER_ON_VIEW | FLAG_HOVER_GADGETS_ONLY;
        const AgentId hover = AvGetHighlight();
        return Valid(hover) && AvGetType(hover) == AV_TYPE_GADGET ? (unsigned)DRAG_TO_AGENT : 0u;
    }
    }
    return result;
}

// The last type is remembered so that the cursor art is loaded on a change of type and not on
// every check. No agent gives type 0, which clears the cursor once and then returns early until
// something is hovered again.
void HoverCursor(FrameId view, AgentId agent) {
    const uint32_t type = agent ? AvGetType(agent) : 0;
    if (type == s_view.hoverType) return;
    s_view.hoverType = type;
    if (!agent) return FrameClearCursor(view);
    const bool neutral = type == AV_TYPE_CHAR && AvGetAllegiance(agent) == ALLEGIANCE_NEUTRAL;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(neutral ? CURSOR_NEUTRAL : CURSOR_AGENT, path);
    FrameSetCursorArt(view, path, 0, 0);
}

} // namespace

// Chooses what acting on the agent would mean, without doing it, so ActionIcon can ask the same
// question that GmViewActOnAgent does. The flags must not contain no-interact, and a double click
// must also carry the click flag.
unsigned GmViewDecideAction(AgentId agent, bool approach, uint32_t flags) {
    ASSERT_TEXT(!(flags & GM_SELECT_NO_INTERACT), "!(selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT)");
    ASSERT_TEXT(!((flags & GM_SELECT_DBL_CLICK) && !(flags & GM_SELECT_DUE_TO_CLICK)),
                "!( (selectFlags & UiMsgGameSelect::FLAG_DBL_CLICK) && !(selectFlags & "
                "UiMsgGameSelect::FLAG_DUE_TO_CLICK) )");
    if (!Valid(agent) || s_view.observer) return GM_ACTION_NONE;
    if (s_view.flags & FLAG_SUPPRESS_ACTIONS) return GM_ACTION_NONE;
    // True for a single click: the click flag is set and the double click flag is not. Flags of 0,
    // as a key or the action icon passes, are not a plain click and skip the restrictions below.
    const bool plainClick = (flags & (GM_SELECT_DBL_CLICK | GM_SELECT_DUE_TO_CLICK)) == GM_SELECT_DUE_TO_CLICK;
    if (plainClick && (s_view.flags & FLAG_CLICK_SELECTS_ONLY)) return GM_ACTION_NONE;
    const AgentId controlled = CharCliAgentGetControlled();
    // The controlled character must exist, be alive and be someone other than the agent, as there
    // is nobody to carry out the action otherwise.
    if (!controlled || agent == controlled || !Valid(controlled) || (AvGetCharStatus(controlled) & STATUS_DEAD))
        return GM_ACTION_NONE;
    if (plainClick && AvGetType(agent) == AV_TYPE_CHAR) {
        const uint32_t allegiance = AvGetAllegiance(agent);
        // A single click on a character of these allegiances just selects it. A double click or a
        // key gets past this test, and so does a single click on allegiance 3, the neutral one.
        if (allegiance == 1 || allegiance == 2 || allegiance == 4 || allegiance == 5) return GM_ACTION_NONE;
    }
    const unsigned kind = GmCoreActionKind(agent);
    if (!approach) return kind;
    // With approach set, kinds 0, 2, 3 and 5 become walking up to the agent, and the rest stay as
    // they are. Kind 0 therefore turns into an approach instead of being returned as it is.
    return kind == 0 || kind == 2 || kind == 3 || kind == 5 ? GM_ACTION_APPROACH : kind;
}

// Carries out the action chosen by GmViewDecideAction. The target is not set here: Select has done
// that beforehand, while the touch cluster passes the target that already stands.
void GmViewActOnAgent(AgentId agent, bool approach, uint32_t flags) {
    unsigned action = GmViewDecideAction(agent, approach, flags);
    const bool clickOnly = (flags & (GM_SELECT_DBL_CLICK | GM_SELECT_DUE_TO_CLICK)) == GM_SELECT_DUE_TO_CLICK;
    if (action == GM_ACTION_NONE) {
        // With no action to perform, a key or a double click can still interact while the talk key
        // is held. A single click ends here, otherwise every selection made with that key down
        // would start an interaction.
        if (clickOnly || !Valid(agent) || !TalkKeyHeld()) return;
        // The status is read for characters alone, since other agent types have no death to test.
        // A dead character is sent with 0 and anything else with 10.
        const bool dead = AvGetType(agent) == AV_TYPE_CHAR && (AvGetCharStatus(agent) & STATUS_DEAD);
        CharCliAgentInteract(dead ? 0 : 10, agent);
        return;
    }
    if (action == GM_ACTION_ATTACK) {
        const uint32_t type = MissionCliGetMissionType();
        // Attack orders count towards the hint in two mission types, unless the mission's flags
        // turn it off.
        if ((type == MISSION_TYPE_HINTED_A || type == MISSION_TYPE_HINTED_B) &&
            !(MissionCliGetMissionFlags() & MISSION_FLAG_NO_ATTACK_HINT))
            AttackHint();
    }
    if (flags & GM_SELECT_DUE_TO_CLICK) GmCamNoteMoveOrder();
    if (action == GM_ACTION_ATTACK) {
        // An attack goes to the automatic target the player aims at when that is another attackable agent.
        const AgentId automatic = AvGetAutoTarget();
        // If the player clicks agent A while the automatic target is a valid, attackable agent B,
        // the attack goes to B. The same test of kind keeps the order on A when B cannot be
        // attacked.
        if (automatic && automatic != agent && Valid(automatic) && GmCoreActionKind(automatic) == GM_ACTION_ATTACK)
            agent = automatic;
    }
    GmCoreActionPerformWorld(action, agent, clickOnly);
}

// Handles a left click from the mouse and a tap from the touch swipe zone alike. The tries run in
// order: the camera shortcut, an agent under the point, then a walk to the ground.
void GmViewClickWorld(FrameId view, const FrameMouseMsg& mouse) {
    // Not-a-number and infinite coordinates are dropped before they can reach the pick or the
    // walk.
    if (!std::isfinite(mouse.x) || !std::isfinite(mouse.y)) return;
    GmViewCloseInteractionWindows(view);
    FrameSetFocus(0);
    const Vec2 point = {mouse.x, mouse.y};
    // With all three modifier bits held and the mission's flag set, the click gives the camera a
    // character to follow. It ends here even if nobody was hit, so a miss does not walk.
    if ((mouse.modifiers & MODIFIERS_ALL) == MODIFIERS_ALL && MissionCliGetPlayerFlag2()) {
        if (AgentId agent = PickAt(view, point, AV_TYPE_CHAR)) GmCamSetAgent(agent);
        return;
    }
    const AgentId agent = PickAt(view, point, s_view.observer ? PICK_MASK_OBSERVER : PICK_MASK);
    if (Valid(agent)) {
        // Bit 0 of the mouse flags marks a double click. The click flag is put in with it every
        // time, which the assertion in GmViewDecideAction relies on.
        const uint32_t flags = GM_SELECT_DUE_TO_CLICK | ((mouse.flags & 1) ? (uint32_t)GM_SELECT_DBL_CLICK : 0u);
        BroadcastSelect(UI_MSG_GAME_SELECT, flags, agent);
        return;
    }
    // From here on the click hit no agent and would be a walk order. Observers, the held
    // select-only key and the no-walk flag stop it, and without a map there is no ground to hit.
    if (s_view.observer || (s_view.flags & (FLAG_SUPPRESS_ACTIONS | FLAG_NO_CLICK_WALK)) || !MapIsCreated()) return;
    if (MissionCliGetMissionId() == MISSION_NO_CLICK_WALK) return;
    GmCamNoteMoveOrder();
    // The walk turns a point of the view into a place on the ground, so it needs the world's
    // camera in force just as PickAt does.
    IGmView::PushWorldCamera(view);
    GmWalkClickGround(point);
    IGmView::PopCamera();
}

// Another player's character can be traded with: the agent needs a player number that is not the
// player's own, and an allegiance that is not neutral.
bool GmViewIsTradeable(AgentId agent) {
    if (!Valid(agent)) return false;
    const uint32_t player = AvGetPlayerNumber(agent);
    return player && player != MissionCliGetPlayerId() && AvGetAllegiance(agent) != ALLEGIANCE_NEUTRAL;
}

// The member becomes the target, and the camera may watch it: the player first, else the agent.
void GmViewSelectPartyMember(AgentId agent, uint32_t player) {
    // The target changes before the suppress test, so holding the select-only key still selects
    // and merely holds back the watch commands below.
    if (Valid(agent)) AvSetTarget(agent);
    if (s_view.flags & FLAG_SUPPRESS_ACTIONS) return;
    if (GmViewCanWatchPlayer(player))
        CharCliSendCommand68(player);
    else if (GmViewCanWatchAgent(agent))
        CharCliSendCommand66(agent);
}

// Steps through the party list from the present target and selects the next usable member. Nothing
// happens for an empty party or without a map.
void GmViewCyclePartyMember(bool backwards) {
    const unsigned n = PartyCount();
    if (!n || !MapIsCreated()) return;
    const AgentId controlled = CharCliAgentGetControlled();
    const bool alive = controlled && Valid(controlled) && !(AvGetCharStatus(controlled) & STATUS_DEAD);
    const unsigned start = CycleStart(n, alive);
    unsigned index = start;
    for (unsigned tried = 0; tried < n; ++tried) {
        // The step wraps at both ends and also copes with a start of n, which means not listed.
        // With n = 4, forwards goes from 3 or 4 to 0, and backwards goes from 0 or 4 to 3.
        index = backwards ? (index == 0 || index > n - 1 ? n - 1 : index - 1) : (index + 1 >= n ? 0 : index + 1);
        // Back at the start there is no other member to choose. A start of n is never met again,
        // and then the bound on the tries ends the loop.
        if (index == start) return;
        // A list shorter than its counts (a hero whose owner left) is the server's mismatch: that entry is skipped.
        const PartyCliMember* member = PartyCliGetMember(0, index);
        if (!member) continue;
        // While the character lives, members without a valid agent on this map are passed over,
        // since Select would ignore them. When it is dead the test is skipped.
        if (alive && !Valid(MemberAgent(*member))) continue;
        BroadcastMember(*member);
        return;
    }
}

void GmViewSelectPartySlot(unsigned slot) {
    const PartyCliMember* member = PartyCliGetMember(0, slot);
    // An empty slot gives null. Kinds above 1 are left out here, although the cycle can reach
    // them.
    if (member && member->kind <= 1) BroadcastMember(*member);
}

// Answers whether the world would take the drag, through the caller's accept pointer. A null
// pointer means nobody wants the answer, and then no state is touched either.
void GmViewDragQuery(FrameDragMsg* drag) {
    if (!drag->acceptPtr) return;
    if (drag->dragWord == DRAG_TO_AGENT) {
        const Vec2 point = {drag->x, drag->y};
        // This drag has to keep the pointer position current itself, because HoverCheck picks at
        // s_view.mouse to find the gadget under the dragged thing.
        if (point.x != s_view.mouse.x || point.y != s_view.mouse.y) {
            s_view.mouse = point;
            s_view.flags |= FLAG_MOUSE_MOVED;
        }
    }
    *drag->acceptPtr = DragQueryResult(drag->dragWord, drag->data, *drag->acceptPtr);
}

// One press undoes one thing, in this order: the world map, a manual target, open windows, and at
// last the character's action. The key counts as handled in every case.
bool GmViewEscape(FrameId view) {
    // A map already on its way out does not use up the press, so a quick second press reaches the
    // next step.
    if (FrameGetChild(view, CONTROL_WORLD_MAP) && s_view.worldMapState != WORLD_MAP_CLOSING) {
        GmViewShowWorldMap(view, false);
        return true;
    }
    if (MapIsCreated() && AvGetManualTarget()) {
        AvClearTargets();
        return true;
    }
    if (!GmViewCloseAllWindows(view, true)) GmViewCancelAction(view);
    return true;
}

bool IGmView::SelectKey(FrameId view, unsigned msgId, unsigned action) {
    // The select-only key is a state and not an event: key down sets the suppress flag, and any
    // other message for the key clears it again.
    if (action == KEY_SELECT_ONLY) {
        if (msgId == FRAME_MSG_KEY_DOWN)
            s_view.flags |= FLAG_SUPPRESS_ACTIONS;
        else
            s_view.flags &= ~FLAG_SUPPRESS_ACTIONS;
        return true;
    }
    if (action == KEY_ESCAPE) return msgId == FRAME_MSG_KEY_DOWN && GmViewEscape(view);
    return false;
}

void IGmView::MouseDown(FrameId view, const FrameMouseMsg& mouse) {
    // The buttons are noted before the early return, since HoverCheck reads them and would
    // otherwise work with a stale state after a cinematic.
    s_view.buttons = mouse.buttonState;
    if (s_view.flags & (FLAG_ENTRY_CINEMATIC | FLAG_WORLD_MAP_OPEN) || InCinematic()) return;
    if (mouse.button == 0) {
        // The left button alone clicks on the world. Pressed while another button is held, it goes
        // to the walk code instead, and no agent is picked.
        if (mouse.buttonState == GM_WALK_BUTTON_LEFT) {
            GmViewClickWorld(view, mouse);
        } else if (!s_view.observer) {
            GmViewCloseInteractionWindows(view);
            GmWalkLeftButtonDown();
        }
    }
    // The drag mode is not set again when the other button's bit is already in the state, so the
    // first of the pair starts it.
    if ((mouse.button == 1 && !(mouse.buttonState & GM_WALK_BUTTON_RIGHT)) ||
        (mouse.button == 2 && !(mouse.buttonState & GM_WALK_BUTTON_MIDDLE)))
        GmCamSetModeFlag(GM_CAM_MODE_MOUSE_DRAG, 1);
    if (!s_view.observer && mouse.button != 0) GmWalkMouseButtons(mouse.buttonState, true);
}

// There is no cinematic test as in MouseDown: a button that was pressed before a cinematic must
// still be let go, or the drag mode and the walk would go on.
void IGmView::MouseUp(const FrameMouseMsg& mouse) {
    s_view.buttons = mouse.buttonState;
    if (mouse.button == 1 || mouse.button == 2) GmCamSetModeFlag(GM_CAM_MODE_MOUSE_DRAG, 0);
    if (s_view.observer) return;
    if (mouse.button == 0) GmWalkLeftButtonUp();
    GmWalkMouseButtons(mouse.buttonState, false);
}

void IGmView::MouseMove(const FrameMouseMsg& mouse) {
    const Vec2 point = {mouse.x, mouse.y};
    // A message that repeats the same position does not count as a move, so HoverCheck leaves the
    // highlight alone until the pointer really goes somewhere.
    if (point.x != s_view.mouse.x || point.y != s_view.mouse.y) {
        s_view.mouse = point;
        s_view.flags |= FLAG_MOUSE_MOVED;
    }
    s_view.flags = mouse.value ? s_view.flags | FLAG_POINTER_ON_VIEW : s_view.flags & ~FLAG_POINTER_ON_VIEW;
    s_view.flags &= ~FLAG_HOVER_GADGETS_ONLY;
    if (!s_view.observer) GmWalkMouseMove(point);
}

void IGmView::MouseWheel(float delta) {
    if ((s_view.flags & FLAG_WORLD_MAP_OPEN) || InCinematic()) return;
    // One zoom step is 120 units and the sign gives the direction: 240 zooms by 2 and -120 by -1.
    // Smaller turns are dropped and not added up, so two of 60 do nothing.
    if (std::fabs(delta) >= 120) GmCamZoom(delta / 120);
}

void IGmView::HoverCheck(FrameId view) {
    if (InCinematic()) {
        FrameClearCursor(view);
        // Forgetting the type goes together with clearing the cursor. Without it, HoverCursor
        // would see an unchanged type after the cinematic and not set the art again.
        s_view.hoverType = 0;
        return;
    }
    // The pick runs on one in four prepare counts (0, 4, 8 and so on) to limit its cost.
    if (s_view.prepareCount % HOVER_EVERY || !MapIsCreated()) return;
    AgentId agent = 0;
    if ((s_view.flags & FLAG_POINTER_ON_VIEW) && FrameIsCursorShown()) {
        uint32_t mask = s_view.observer ? PICK_MASK_OBSERVER : PICK_MASK;
        if (s_view.flags & FLAG_HOVER_GADGETS_ONLY) mask = s_view.observer ? PICK_GADGETS_OBSERVER : PICK_GADGETS;
        agent = PickAt(view, s_view.mouse, mask);
    } else if (!FrameIsCursorShown()) {
        AvClearHover();
    }
    constexpr uint32_t BUTTONS = GM_WALK_BUTTON_LEFT | GM_WALK_BUTTON_MIDDLE | GM_WALK_BUTTON_RIGHT;
    // The highlight follows the pointer after it has moved, while no button is held and no
    // highlight is forced. The cursor below has no such conditions.
    if ((s_view.flags & (FLAG_MOUSE_MOVED | FLAG_HOVER_FORCED)) == FLAG_MOUSE_MOVED && !(s_view.buttons & BUTTONS))
        AvSetHighlight(agent);
    HoverCursor(view, agent);
}

// Rebuilds the gamepad glyph on an agent. The old icon goes first, so each early return below
// leaves the agent without one.
void IGmView::ActionIcon(FrameId view, AgentId agent, unsigned child, unsigned iconAction) {
    if (FrameId old = FrameGetChild(view, child)) FrameDestroy(old);
    if (!FrameGamepadIsActive()) return;
    const unsigned action = GmViewDecideAction(agent, false, 0);
    if (action == GM_ACTION_NONE) return;
    // The target's icon is left out for talking, picking up and using; icons under other child
    // codes still show for these actions.
    if (child == CONTROL_TARGET_ICON &&
        (action == GM_CORE_WORLD_TALK || action == GM_CORE_WORLD_PICK_UP || action == GM_CORE_WORLD_USE))
        return;
    HFrameImageList list = nullptr;
    unsigned index = 0, key = 0;
    FrameGamepadBindingDesc binding = {};
    if (!UiInputGetActionGlyph(iconAction, &list, &index, &key, &binding)) return;
    const AtImageCreate create = {agent, list, index, ICON_OFFSET, ICON_OFFSET, ICON_SIZE, ICON_SIZE};
    FrameSetLayer(FrameCreate(view, 0, child, AtImageProc, (uintptr_t)&create, nullptr), ICON_LAYER);
}

bool IGmView::SelectMsg(unsigned msgId, const uint32_t* words) {
    switch (msgId) {
    case UI_MSG_GAME_SELECT: Select(words[1], 0, words[0]); return true;
    case UI_MSG_PARTY_MEMBER_SELECT: {
        // Without a map the agent becomes 0, which Select turns away. The message still counts as
        // handled.
        const AgentId agent = MapIsCreated() ? CharCliPlayerGetAgent(words[1]) : 0;
        Select(agent, words[1], words[0]);
        return true;
    }
    }
    return false;
}

namespace {

// Dropping on the world: flags for the compass, gold and items to the ground, an item onto the agent under the
// pointer.
constexpr unsigned CONTROL_COMPASS = 14, CONTROL_DROP_CONFIRM = 101, CONTROL_GOLD_SPLIT = 116, CONTROL_ITEM_SPLIT = 117;
constexpr unsigned CONTROL_BAG_SPLIT = 118;
constexpr TextStringId TEXT_BAG_SPLIT_OK = 32942, TEXT_BAG_SPLIT_PROMPT = 32945;
constexpr unsigned DROP_CONFIRM_STYLE = 0x94000, DROP_NAME_FLAGS = 1;
constexpr unsigned TRADE_QUIET_MS = 60000;
constexpr TextStringId TEXT_GOLD_SPLIT_PROMPT = 809, TEXT_GOLD_SPLIT_OK = 808, TEXT_ITEM_SPLIT_OK = 806,
                       TEXT_ITEM_SPLIT_PROMPT = 807, TEXT_DROP_IN_TRADE = 1111, TEXT_DROP_AFTER_TRADE = 1112,
                       TEXT_DROP_YES = 25, TEXT_DROP_NO = 26;

// Frees the child code before a new dialog takes it, so a second drop replaces the open question
// instead of adding another under the same code.
void Replace(FrameId view, unsigned code) {
    if (FrameId open = FrameGetChild(view, code)) FrameDestroy(open);
}

void DropGold(FrameId view) {
    if (!ItemCliHasPlayerInventory()) return;
    // With no more than one piece there is no amount to choose, so the command goes out without a
    // dialog. Otherwise the amount comes back later through DropNotify.
    if (ItemCliGetGold() <= 1) {
        CharCliSendCommand47(1);
        return;
    }
    Replace(view, CONTROL_GOLD_SPLIT);
    const GmGoldSplitCreate create = {TextEncodeId(TEXT_GOLD_SPLIT_PROMPT), TextEncodeId(TEXT_GOLD_SPLIT_OK)};
    FrameAddClass(FrameCreate(view, 0, CONTROL_GOLD_SPLIT, GmGoldSplitProc, (uintptr_t)&create, nullptr), UiCtlDlgProc,
                  0);
}

// A stack asks how many; a single item goes at once, unless a trade is open or was busy within the minute.
void DropItem(FrameId view, uint32_t item) {
    if (!ItemCliValidate(item)) return;
    if (ItemCliGetQuantity(item) > 1) {
        Replace(view, CONTROL_ITEM_SPLIT);
        const GmItemSplitCreate create = {item, TextEncodeId(TEXT_ITEM_SPLIT_OK), TextEncodeId(TEXT_ITEM_SPLIT_PROMPT)};
        FrameAddClass(FrameCreate(view, 0, CONTROL_ITEM_SPLIT, GmItemSplitProc, (uintptr_t)&create, nullptr),
                      UiCtlDlgProc, 0);
        return;
    }
    // Stays 0 when no trade window is open; an open one fills it in through the message.
    uint32_t offering = 0;
    if (FrameId trade = DialogGetFrame(view, DLG_TRADE))
        FrameSendMsg(trade, GM_TRADE_MSG_IS_OFFER_SHOWN, nullptr, &offering);
    TextStringId ask = TEXT_DROP_IN_TRADE;
    if (!offering) {
        // A trade last noted at 100000 ms makes a drop at 130000 ask first, as 30000 is under the
        // limit, while one at 160000 goes at once.
        if (TimeGetMs() - s_view.lastTradeMs >= TRADE_QUIET_MS) {
            CharCliSendGameMapRequestFlag(item, 1);
            return;
        }
        ask = TEXT_DROP_AFTER_TRADE;
    }
    Replace(view, CONTROL_DROP_CONFIRM);
    const CodedString* text = TextEncode(ask, 10, ItemCliGetName({item, DROP_NAME_FLAGS, 0}), 0u);
    FrameId box =
        FrameCreate(view, DROP_CONFIRM_STYLE, CONTROL_DROP_CONFIRM, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, TextEncodeId(TEXT_DROP_YES));
    DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_4, TextEncodeId(TEXT_DROP_NO));
    // The dialog carries the item with it, because the drop is sent from DropNotify once the
    // confirming button is pressed.
    FrameSetUserData(box, item);
}

// The compass's flag drag places the armed flag on the ground under the point, picked through the world's camera.
void DropFlag(FrameId view, const FrameDragMsg& drop) {
    FrameId compass = FrameGetChild(view, CONTROL_COMPASS);
    if (!compass || !MapIsCreated()) return;
    // The message takes a pointer that can be written through, so the compass gets a copy and the
    // caller's drag stays unchanged.
    FrameDragMsg place = drop;
    uint32_t armed = 0;
    IGmView::PushWorldCamera(view);
    FrameSendMsg(compass, COMPASS_MSG_PLACE_FLAG_SCREEN, &place, &armed);
    IGmView::PopCamera();
}

} // namespace

void IGmView::Drop(FrameId view, const FrameDragMsg& drag) {
    switch (drag.dragWord) {
    case DRAG_COMPASS: DropFlag(view, drag); break;
    case DRAG_GOLD: DropGold(view); break;
    case DRAG_ITEM:
    // The data pointer is the item number itself and must not be dereferenced.
    case DRAG_EQUIPPED: DropItem(view, (uint32_t)(uintptr_t)drag.data); break;
    case DRAG_TO_AGENT: {
        const AgentId hover = AvGetHighlight();
        if (Valid(hover)) CharCliSendAction82(hover, (uint32_t)(uintptr_t)drag.data);
        break;
    }
    }
}

// {item, bag slot, position (255: the first free), split}: a split asks how many of the stack go there first.
void IGmView::BagSlotCommand(FrameId view, const uint32_t* command) {
    const uint32_t item = command[0];
    if (!ItemCliValidate(item)) return;
    const unsigned quantity = ItemCliGetQuantity(item);
    // Without the split flag, or with a single item that cannot be divided, the whole quantity
    // moves at once. A count of 1 with the flag set therefore opens no dialog.
    if (!command[3] || quantity < 2) return GmItemMove(item, quantity, command[1], command[2]);
    Replace(view, CONTROL_BAG_SPLIT);
    const GmItemSplitCreate create = {item, TextEncodeId(TEXT_BAG_SPLIT_OK), TextEncodeId(TEXT_BAG_SPLIT_PROMPT)};
    FrameId split = FrameCreate(view, 0, CONTROL_BAG_SPLIT, GmItemSplitProc, (uintptr_t)&create, nullptr);
    FrameAddClass(split, UiCtlDlgProc, 0);
    const GmItemSplitTarget target = {command[1], command[2]};
    // The destination is stored in the dialog, since the command's words are not at hand when the
    // player confirms. DropNotify asks for it again before moving.
    FrameSendMsg(split, GM_ITEM_SPLIT_MSG_SET_TARGET, (void*)&target, nullptr);
}

// Finishes what the drop dialogs began. A notification from one of these four children counts as
// handled even when it is not the confirming one; other children return false for the next
// handler.
bool IGmView::DropNotify(const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case CONTROL_DROP_CONFIRM:
        if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6) {
            const uint32_t item = (uint32_t)FrameGetUserData(notify.childId);
            // The item can be gone by the time the player answers, so it is validated again before
            // the request is sent.
            if (ItemCliValidate(item)) CharCliSendGameMapRequestFlag(item, 1);
        }
        return true;
    case CONTROL_GOLD_SPLIT:
        if (notify.notifyId == GM_GOLD_SPLIT_NOTIFY_AMOUNT) {
            ASSERT_TEXT(notify.data, "param.notifyData");
            // The amount is the pointer value itself, unlike the split notifications below, where
            // the data points to a structure.
            CharCliSendCommand47((uint32_t)(uintptr_t)notify.data);
        }
        return true;
    case CONTROL_BAG_SPLIT:
        if (notify.notifyId == GM_ITEM_SPLIT_NOTIFY_OK) {
            const GmItemSplitNotify& split = *(const GmItemSplitNotify*)notify.data;
            ASSERT_TEXT(split.itemId, "notify.itemId");
            GmItemSplitTarget target;
            FrameSendMsg(notify.childId, GM_ITEM_SPLIT_MSG_GET_TARGET, nullptr, &target);
            GmItemMove(split.itemId, split.count, target.bag, target.slot);
        }
        return true;
    case CONTROL_ITEM_SPLIT:
        if (notify.notifyId == GM_ITEM_SPLIT_NOTIFY_OK) {
            const GmItemSplitNotify& split = *(const GmItemSplitNotify*)notify.data;
            ASSERT_TEXT(split.itemId, "notify.itemId");
            if (ItemCliValidate(split.itemId)) CharCliSendGameMapRequestFlag(split.itemId, split.count);
        }
        return true;
    }
    return false;
}
