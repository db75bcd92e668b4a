// Core actions: the offer of a target agent, the action a click means, and the core action control.
#include "Ui/Game/Common/GmCoreAction.h"

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Chat/GmChat.h"
#include "Ui/Game/Common/GmWalk.h"

namespace {

constexpr uint32_t CHAR_STATUS_DEAD = 0x10;
// Tested against the equipped weapon's flags in HasFlaggedItem, which decides whether
// GM_CORE_WORLD_WEAPON is offered at all.
constexpr uint32_t ITEM_FLAG_WORLD_ACTION = 1u << 25; // the equipped weapon acts on characters it is used on
constexpr unsigned INTERACT_DEAD = 0, INTERACT_LIVING = 10, INTERACT_WALKED_TO = 3;
constexpr unsigned EQUIP_SLOT_WEAPON = 0;
// This is 31, one past what GmCoreActionPerform accepts, so the entry that carries it has to be
// added as disabled.
constexpr unsigned NO_ACTION = CORE_ACTIONS; // the value of the menu's placeholder entry
constexpr TextStringId TEXT_INTERACT = 38888, TEXT_NO_ACTIONS = 38889, TEXT_APPROACH_LIVING = 38890,
                       TEXT_APPROACH_OTHER = 38891;
// Indexed by world index. The slot for GM_CORE_WORLD_APPROACH stays 0 because ActionText picks
// that text by whether the agent is living.
constexpr TextStringId kWorldTexts[WORLD_ACTIONS] = {38887, 0, 38892, 38893, 38894, 38895};
// Every world index that OfferMask can set has to appear here, or ListFor runs off the end and
// asserts.
constexpr unsigned kDisplayOrder[] = {GM_CORE_WORLD_WEAPON,   GM_CORE_WORLD_PICK_UP, GM_CORE_WORLD_USE,
                                      GM_CORE_WORLD_APPROACH, GM_CORE_WORLD_TALK,    GM_CORE_WORLD_TRADE};
constexpr unsigned NAME_CHARS = 20;
constexpr uint32_t MATERIAL_FLAGS = 0x20003E0;
// Indexed by element number less one, so elements 1 to 5 have a colour.
constexpr uint32_t kElementColors[] = {0xFF404040, 0xFF808080, 0x80FFFFFF, 0x808080FF, 0x8080FF80};
constexpr unsigned MENU_STYLE = 0x80;
// Follows directly on the four public messages of the header (FRAME_MSG_EX to FRAME_MSG_EX + 3); a
// fifth public one would collide with it.
constexpr unsigned MSG_GET_AGENT = FRAME_MSG_EX + 4;

enum : uint32_t {
    ALLEGIANCE_ALLY = 1,
    ALLEGIANCE_ENEMY = 2,
    ALLEGIANCE_HOSTILE = 3,
    ALLEGIANCE_SPIRIT = 4,
    ALLEGIANCE_MINION = 5,
    ALLEGIANCE_NPC = 6,
};

// Also false for gadgets and items, so a false result does not by itself mean a dead character.
bool IsLiving(AgentId agent) {
    return AvGetType(agent) == AV_TYPE_CHAR && !(AvGetCharStatus(agent) & CHAR_STATUS_DEAD);
}

bool IsFriendlyKind(uint32_t allegiance) {
    return allegiance == ALLEGIANCE_ALLY || allegiance == ALLEGIANCE_SPIRIT || allegiance == ALLEGIANCE_MINION;
}

// The player's weapon acts on enemies only for a controlled agent that is no player character.
bool HasFlaggedItem() {
    if (!ItemCliHasPlayerInventory()) return false;
    bool visible = false;
    ItemId weapon = ItemCliGetEquippedItem(ItemCliGetPlayerInventory(), EQUIP_SLOT_WEAPON, &visible);
    // An empty weapon slot has to leave here, before the item's data is dereferenced below.
    if (!weapon || AvIsPlayerCharacter(CharCliAgentGetControlled())) return false;
    return (ItemCliGetData(weapon)->flags & ITEM_FLAG_WORLD_ACTION) != 0;
}

// Having no controlled agent, or one without a view, counts as not dead, so ListFor goes on
// offering world actions then.
bool ControlledIsDead() {
    AgentId controlled = CharCliAgentGetControlled();
    return controlled && AvValidate(controlled) && (AvGetCharStatus(controlled) & CHAR_STATUS_DEAD);
}

// Bit n: world index n is offered.
uint32_t OfferMask(AgentId agent) {
    // Approach is offered for every type, so the mask is never empty.
    uint32_t mask = 1u << GM_CORE_WORLD_APPROACH;
    switch (AvGetType(agent)) {
    case AV_TYPE_CHAR: {
        if (!IsLiving(agent)) break;
        uint32_t allegiance = AvGetAllegiance(agent);
        // These cases mirror GmCoreActionKind. Change both together: if the kind it returns is
        // missing from this mask, ListFor silently falls back to the display order.
        if (IsFriendlyKind(allegiance) && MissionCliGetMap() == MISSION_MAP_OUTPOST && AvIsFriendlyNpcClass(agent))
            mask |= 1u << GM_CORE_WORLD_TALK;
        else if ((allegiance == ALLEGIANCE_ENEMY || allegiance == ALLEGIANCE_HOSTILE) && HasFlaggedItem())
            mask |= 1u << GM_CORE_WORLD_WEAPON;
        else if (allegiance == ALLEGIANCE_NPC)
            mask |= 1u << GM_CORE_WORLD_TALK;
        break;
    }
    case AV_TYPE_GADGET: mask |= 1u << GM_CORE_WORLD_USE; break;
    case AV_TYPE_ITEM: mask |= 1u << GM_CORE_WORLD_PICK_UP; break;
    }
    // Independent of the switch above, so a dead player character still offers trade unless its
    // allegiance is hostile.
    if (AvGetPlayerNumber(agent) && AvGetAllegiance(agent) != ALLEGIANCE_HOSTILE) mask |= 1u << GM_CORE_WORLD_TRADE;
    return mask;
}

// Builds the list as primary action first, the other offered actions in display order, and
// interact last. For a living NPC without a player number the mask is binary 110 and the primary
// is 2 (talk), so the list becomes 26, 25, 3.
void ListFor(AgentId agent, TArray<unsigned>* list) {
    ASSERT_TEXT(list, "actionsList");
    list->Trunc(0);
    if (!agent || !AvValidate(agent) || MissionCliIsObserver()) return;
    // The controlled agent itself, or any agent while the controlled one is dead, offers interact
    // alone.
    if (agent != CharCliAgentGetControlled() && !ControlledIsDead()) {
        uint32_t mask = OfferMask(agent);
        const unsigned primary = GmCoreActionKind(agent);
        while (mask) {
            unsigned action = primary;
            // The primary wins the first pass only. Its bit is cleared afterwards, so later passes
            // take the first remaining index in display order.
            if (action >= WORLD_ACTIONS || !(mask & (1u << action))) {
                unsigned index = 0;
                while (index < arrsize(kDisplayOrder) && !(mask & (1u << kDisplayOrder[index])))
                    ++index;
                ASSERT_TEXT(index != arrsize(kDisplayOrder), "displayOrderIndex != arrsize(displayOrder)");
                action = kDisplayOrder[index];
            }
            list->Add(CORE_ACTION_WORLD_FIRST + action);
            // Clearing the bit is what ends the loop and keeps an action from being listed twice.
            mask &= ~(1u << action);
        }
    }
    list->Add(CORE_ACTION_INTERACT);
}

// Only a dead character gets INTERACT_DEAD; gadgets and items go out with INTERACT_LIVING like
// living characters.
void Interact(AgentId agent) {
    bool dead = AvGetType(agent) == AV_TYPE_CHAR && (AvGetCharStatus(agent) & CHAR_STATUS_DEAD);
    CharCliAgentInteract(dead ? INTERACT_DEAD : INTERACT_LIVING, agent);
}

// Takes interact or a world action from 24 to 29. Any other value would index past kWorldTexts,
// since the unsigned subtraction wraps for values below 24.
const CodedString* ActionText(unsigned action, AgentId agent) {
    if (action == CORE_ACTION_INTERACT) return TextEncodeId(TEXT_INTERACT);
    unsigned world = action - CORE_ACTION_WORLD_FIRST;
    if (world == GM_CORE_WORLD_APPROACH)
        return TextEncodeId(IsLiving(agent) ? TEXT_APPROACH_LIVING : TEXT_APPROACH_OTHER);
    return TextEncodeId(kWorldTexts[world]);
}

// The menu's button draws its elements in solid colours.
unsigned ButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlDropMenuBtnProc; break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& content = *(const FrameMsgBuildContent*)data;
        // Elements without a colour draw nothing and do not fall through to the default procedure.
        if (content.element < 1 || content.element > arrsize(kElementColors)) return 0;
        HGrMaterial material = GrMaterialCreateSolid(&kElementColors[content.element - 1], MATERIAL_FLAGS, 0);
        FrameAddMaterial(hdr->frameId, &content.rect, material, {1, 1}, {0, 0}, content.layer, (HGrModel*)content.data);
        // The handle was created here, so it is closed here once the material has been handed to
        // the frame.
        HandleClose(material);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// Holds one target, which is an agent, a name or a word. A setter that takes a new value clears
// all of them before storing it, then refreshes an open menu. Only m_agent feeds the menu; a name
// or word target leaves the list empty.
class CCoreAction : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        const UiCtlDropMenuCreate menu = {ButtonProc, 0};
        FrameCreate(m_frameId, MENU_STYLE, GM_CORE_ACTION_CHILD_MENU, UiCtlDropMenuProc, (uintptr_t)&menu, nullptr);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != GM_CORE_ACTION_CHILD_MENU) return;
        // Filling on opening makes the offer reflect the agent's state at that moment, such as a
        // character that has died since it became the target.
        if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_OPENED) FillMenu(notify.childId);
        // The notification's data is the action number that FillMenu stored in the entry.
        if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN) Choose((unsigned)(uintptr_t)notify.data);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameSetMargins(Menu(), FILL_H | FILL_V, &rect, nullptr);
    }
    // The control has no size of its own: it reports the menu's, measured within the space it was
    // offered.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSizeWithin(Menu(), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

    // The caller passes 0 or an agent with a view. Setting the same agent again leaves an open
    // menu untouched. Clear has to come before the assignment because it zeroes m_agent.
    void SetAgent(AgentId agent) {
        if (agent == m_agent) return;
        if (agent) ASSERT_TEXT(AvValidate(agent), "AvValidate(agentId)");
        Clear();
        m_agent = agent;
        Refresh();
    }
    // A name of 19 characters fits with its terminator. A longer one is logged and leaves the
    // target cleared, because Clear has already run. Null skips the comparison, so it always
    // clears.
    void SetName(const char16_t* name) {
        if (name && !StrCmp(name, m_name)) return;
        Clear();
        // Names come from the server: one too long for a character name targets nothing.
        if (name && StrLen(name) >= NAME_CHARS)
            LogMsgA(LOG_TYPE_ERROR, "GmCoreAction: target name of %u characters", StrLen(name));
        else if (name)
            StrCopy(m_name, name, NAME_CHARS);
        Refresh();
    }
    // The index is the message's distance from GM_CORE_ACTION_MSG_SET_WORD_A, so it is 0 or 1 and
    // stays inside m_words.
    void SetWord(unsigned which, uint32_t word) {
        if (word == m_words[which]) return;
        Clear();
        m_words[which] = word;
        Refresh();
    }

    // Public because GmCoreActionProc reads it to answer MSG_GET_AGENT.
    AgentId m_agent = 0;

private:
    FrameId Menu() { return FrameGetChild(m_frameId, GM_CORE_ACTION_CHILD_MENU); }
    void Clear() {
        m_agent = 0;
        m_name[0] = 0;
        m_words[0] = m_words[1] = 0;
    }
    // An open menu is filled again for the new target, a cleared one too, so no choice offered for the earlier
    // target can reach the new one; a closed menu fills as it opens.
    void Refresh() {
        // The presence of the entries child is the test for an open menu.
        if (FrameGetChild(Menu(), CTL_LIST_ENTRIES)) FrameSendMsg(Menu(), UI_CTL_DROP_MENU_MSG_CLEAR, nullptr, nullptr);
    }

    void FillMenu(FrameId menu) {
        TArray<unsigned> actions;
        ListFor(m_agent, &actions);
        for (unsigned i = 0; i < actions.Count(); ++i) {
            const UiCtlDropMenuEntry entry = {actions[i], nullptr, 0, ActionText(actions[i], m_agent)};
            FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_ADD, (void*)&entry, nullptr);
        }
        // The list is empty for an observer, without an agent, or for an agent that has lost its
        // view. The menu then shows one disabled line.
        if (actions.Count()) return;
        const UiCtlDropMenuEntry none = {NO_ACTION, nullptr, 0, TextEncodeId(TEXT_NO_ACTIONS)};
        FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_ADD_DISABLED, (void*)&none, nullptr);
    }
    // Goes through the public function, which asks this control for its agent again and checks it
    // afresh, as the view may be gone since the menu was filled.
    void Choose(unsigned action) { GmCoreActionPerform(m_frameId, action); }

    char16_t m_name[NAME_CHARS] = {};
    uint32_t m_words[2] = {};
};

} // namespace

// Decides by type first, then by death, then by allegiance. Types other than character, gadget and
// item yield WORLD_ACTIONS, which callers must test before using the result as an index.
unsigned GmCoreActionKind(AgentId agent) {
    ASSERT_TEXT(AvValidate(agent), "AvValidate(targetAgentId)");
    switch (AvGetType(agent)) {
    case AV_TYPE_CHAR: break;
    case AV_TYPE_GADGET: return GM_CORE_WORLD_USE;
    case AV_TYPE_ITEM: return GM_CORE_WORLD_PICK_UP;
    default: return WORLD_ACTIONS;
    }
    if (!IsLiving(agent)) return GM_CORE_WORLD_APPROACH;
    uint32_t allegiance = AvGetAllegiance(agent);
    // After this check and the two below, only ally, spirit and minion can reach the outpost test.
    if (allegiance < ALLEGIANCE_ALLY || allegiance > ALLEGIANCE_NPC) return WORLD_ACTIONS;
    if (allegiance == ALLEGIANCE_ENEMY || allegiance == ALLEGIANCE_HOSTILE)
        return HasFlaggedItem() ? GM_CORE_WORLD_WEAPON : GM_CORE_WORLD_APPROACH;
    if (allegiance == ALLEGIANCE_NPC) return GM_CORE_WORLD_TALK;
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST && AvIsFriendlyNpcClass(agent)) return GM_CORE_WORLD_TALK;
    return GM_CORE_WORLD_APPROACH;
}

void GmCoreActionPerformWorld(unsigned action, AgentId agent, bool suppressModifier) {
    ASSERT(action < WORLD_ACTIONS);
    ASSERT_TEXT(AvValidate(agent), "AvValidate(targetAgentId)");
    const uint32_t modifier = !suppressModifier && GmChatIsCalloutKeyHeld() ? 1 : 0;
    switch (action) {
    case GM_CORE_WORLD_WEAPON:
        // Outside game maps the weapon action is dropped silently, before anything is sent.
        if (MissionCliGetMap() != MISSION_MAP_GAME) return;
        CharCliSendAction38(agent, modifier);
        if (agent == AvGetAutoTarget()) AvSetTarget(agent);
        break;
    case GM_CORE_WORLD_APPROACH:
        // Living characters are approached by a request that names the agent. Everything else is
        // walked to as a point, taken from its position now, so later movement is not followed.
        if (IsLiving(agent)) {
            CharCliSendAction51(agent);
        } else {
            AvPoint at;
            AvGetPosition(&at, agent);
            GmWalkToPoint({at.x, at.y, 0, 0});
        }
        // Neither way of approaching carries the modifier, so it goes out as a separate
        // interaction.
        if (modifier) CharCliAgentInteract(INTERACT_WALKED_TO, agent);
        break;
    case GM_CORE_WORLD_TALK: CharCliSendAction57(agent, modifier); break;
    case GM_CORE_WORLD_PICK_UP: CharCliSendAction63(agent, modifier); break;
    // No character request is sent here. The agent id itself travels in the pointer argument, and
    // the modifier has no effect.
    case GM_CORE_WORLD_TRADE: FrameBroadcastMsg(UI_MSG_TRADE_WITH_AGENT, (const void*)(uintptr_t)agent, nullptr); break;
    case GM_CORE_WORLD_USE: CharCliSendAction81(agent, modifier); break;
    }
}

void GmCoreActionGetList(FrameId control, TArray<unsigned>* actionsList) {
    AgentId agent = 0;
    // The agent starts as 0, so a control that does not answer gives an empty list.
    FrameSendMsg(control, MSG_GET_AGENT, nullptr, &agent);
    ListFor(agent, actionsList);
}

void GmCoreActionPerform(FrameId control, unsigned action) {
    ASSERT(action < CORE_ACTIONS);
    AgentId agent = 0;
    FrameSendMsg(control, MSG_GET_AGENT, nullptr, &agent);
    // 30 passes the range assertion above but names no action. The next check also rejects the
    // gaps, 0 to 2 and 4 to 23, before the agent is looked at.
    if (action == CORE_ACTION_WORLD_TERM) ASSERT_SWITCH("");
    if (action != CORE_ACTION_INTERACT && (action < CORE_ACTION_WORLD_FIRST || action >= CORE_ACTION_WORLD_TERM))
        FATAL("action");
    // The agent may have left the world while the menu was open: the choice then asks nothing.
    if (!agent || !AvValidate(agent)) {
        LogMsgA(LOG_TYPE_ERROR, "GmCoreAction: action %u on agent %u, which has no view", action, agent);
        return;
    }
    if (action == CORE_ACTION_INTERACT) return Interact(agent);
    // A choice of 26 becomes world index 2, talk. The modifier is not suppressed, so the callout
    // key counts for menu choices.
    GmCoreActionPerformWorld(action - CORE_ACTION_WORLD_FIRST, agent, false);
}

// Setter values travel in the data pointer itself, except the name, which is a real pointer. For
// MSG_GET_AGENT the result must point to an AgentId.
unsigned GmCoreActionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case GM_CORE_ACTION_MSG_SET_AGENT:
        static_cast<CCoreAction*>(UiCtlInstanceGet(*hdr))->SetAgent((AgentId)(uintptr_t)data);
        return 0;
    case GM_CORE_ACTION_MSG_SET_NAME:
        static_cast<CCoreAction*>(UiCtlInstanceGet(*hdr))->SetName((const char16_t*)data);
        return 0;
    case GM_CORE_ACTION_MSG_SET_WORD_A:
    case GM_CORE_ACTION_MSG_SET_WORD_B:
        static_cast<CCoreAction*>(UiCtlInstanceGet(*hdr))
            ->SetWord(hdr->msgId - GM_CORE_ACTION_MSG_SET_WORD_A, (uint32_t)(uintptr_t)data);
        return 0;
    case MSG_GET_AGENT: *(AgentId*)result = static_cast<CCoreAction*>(UiCtlInstanceGet(*hdr))->m_agent; return 0;
    }
    return UiCtlInstanceProc<CCoreAction>(hdr, data, result);
}
