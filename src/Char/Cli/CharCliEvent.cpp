/*
 * Applies the server's events about agents to three layers: the pools that track values over time,
 * the character object where one exists, and the agent view that shows it. Value and float events
 * pass through in that order after their arguments are checked, and a bad argument is logged and
 * dropped before it changes anything. Some events only leave a value in the context for a later
 * one: emote settings wait for the emote, and an effect skill waits for the health or stat change
 * it explains. The order of arrival therefore matters. With the synth client flag set, value and
 * float events update pools and characters but skip the view.
 */
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Const/ConstStore.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Model/Model.h"
#include "Item/Cli/ItemCli.h"

namespace {

constexpr float FULL_TURN_RATE = 2.0943952f;
// Higher event types still reach the pools and the character, but not ViewEvent.
constexpr unsigned LAST_VIEW_EVENT = 66;
constexpr unsigned ITEM_KIND_BUNDLE = 6;
constexpr uint32_t EMOTE_LOOPING = 0x10;
constexpr unsigned AGENT_DEF_GADGET = 2;
// Stands for "no aura" in CostumeAura's result, so callers test against it and not against 0.
constexpr unsigned AURA_NONE = 44;
constexpr unsigned VIEW_SLOT_COSTUME_BODY = 7;
constexpr unsigned VIEW_SLOT_COSTUME_HAT = 8;
constexpr uint32_t AGENT_VOICE_FLAGS = 4;

// Indexes into the context's pendingEmote, in the order of events 23 to 27. Changing the order
// here would misfile the staged values.
enum : unsigned { EMOTE_FLAGS, EMOTE_VARIANT, EMOTE_PROFESSION_GHOST, EMOTE_SCALED, EMOTE_INDEXED };

// Storage slot to the view's (and the public) prop order.
constexpr unsigned kViewSlot[CHAR_PROPS] = {0, 1, 2, 5, 3, 6, 4, 7, 8};

// The aura of a costume item in view slot 7 (body) or 8 (hat); none when the item is no costume.
unsigned CostumeAura(unsigned viewSlot, uint32_t item) {
    // The item is validated before its data is read, since the server may name one the client does
    // not hold.
    if (!item || !ItemCliValidate(item)) return AURA_NONE;
    uint32_t key = ItemCliGetData(item)->modelFileId;
    if (viewSlot == VIEW_SLOT_COSTUME_BODY) {
        // A set of 0 means the model is no costume body.
        unsigned set = ConstCostumeFindBody(key, 0);
        return set ? ConstCostumeGetSetValue(set) : AURA_NONE;
    }
    unsigned set = ConstCostumeFindHat(key, 0);
    return set ? ConstCostumeGetHatValue(set) : AURA_NONE;
}

// Switches the old item's aura off before the new one's on. If both items share an aura, the
// reverse order would end with it switched off.
void ChangeCostume(AgentId agent, unsigned viewSlot, uint32_t old, uint32_t item) {
    unsigned aura = CostumeAura(viewSlot, old);
    if (aura != AURA_NONE) AvCharQueueEffect0(agent, aura, false);
    aura = CostumeAura(viewSlot, item);
    // The old aura has been removed by now, so changing to an item without one ends here.
    if (aura == AURA_NONE) return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ConstAuraGetData(aura)->fileId, path);
    // The model is requested before the effect that shows it is queued.
    ModelPreload(path);
    AvCharQueueEffect0(agent, aura, true);
}

bool IsBundle(uint32_t item) {
    return item && ItemCliValidate(item) && ItemCliGetData(item)->type == ITEM_KIND_BUNDLE;
}

// Plays one emote with whatever events 23 to 27 staged for it. A looping emote uses variant and
// flags alone. Otherwise the first nonzero value decides, in the order scaled, indexed, profession
// ghost, and without any of them the plain form is used.
void PlayEmote(AgentId agent, uint32_t value, bool looping) {
    uint32_t* emote = CharCliContextGet()->pendingEmote;
    if (looping)
        AvCharQueueAction5(agent, value, emote[EMOTE_VARIANT], emote[EMOTE_FLAGS] | EMOTE_LOOPING);
    else if (emote[EMOTE_SCALED])
        AvCharQueueAction7(agent, value, emote[EMOTE_SCALED]);
    else if (emote[EMOTE_INDEXED])
        AvCharQueueAction8(agent, value, emote[EMOTE_INDEXED]);
    else if (emote[EMOTE_PROFESSION_GHOST])
        AvCharQueueAction6(agent, value, emote[EMOTE_PROFESSION_GHOST]);
    else
        AvCharQueueAction5(agent, value, emote[EMOTE_VARIANT], emote[EMOTE_FLAGS]);
    // The staged values serve one emote; left in place they would shape the next one, even another
    // agent's.
    for (unsigned i = 0; i < CHAR_PENDING_EMOTES; ++i)
        emote[i] = 0;
}

// A maximum of 0 leaves the pool alone. For a dead agent the last argument is false.
void SetMax(CharPool* pool, unsigned now, uint32_t value, bool dead) {
    if (value) CharPoolSetMax(pool, now, value, !dead);
}

// Accepts -1 to 1 with both ends included. Negative fractions are allowed, so callers cannot
// assume a share between 0 and 1.
bool ValidFraction(const char* operation, AgentId agent, float fraction) {
    if (std::isfinite(fraction) && fraction >= -1 && fraction <= 1) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: agent %u fraction %g", operation, agent, (double)fraction);
    return false;
}

// The view calls of value events; the agent has a character view.
void ViewEvent(unsigned type, AgentId agent, uint32_t source, uint32_t value) {
    CharCliContext* c = CharCliContextGet();
    switch (type) {
    case 0:
        // Stored before the refresh, so the entry already holds the new value when the look is
        // rebuilt.
        CharCliAgentEntry(agent)->modelValue = value;
        AvCharRefreshLook(agent);
        break;
    case 1: AvCharQueueAction0(agent); break;
    case 2: AvCharQueueAction1(agent); break;
    case 3: AvCharQueueAction2(agent); break;
    case 4: AvCharQueueAction3(agent, source, 0); break;
    case 6: AvCharQueueEffect0(agent, value, true); break;
    case 7: AvCharQueueEffect0(agent, value, false); break;
    case 9: AvCharQueueEffect1(agent); break;
    case 11: AvCharSetNpcMarker(agent, value); break;
    case 12: AvCharClearNpcMarker(agent); break;
    case 13: AvCharQueueAction15(agent); break;
    case 14:
    case 15: {
        // Type 14 writes the parts and type 15 the extras. The source word is the index here, not
        // an agent, and was checked against CHAR_MODEL_PARTS by the caller.
        CharAgentEntry* entry = CharCliAgentEntry(agent);
        (type == 14 ? entry->modelParts : entry->modelPartExtras)[source] = value;
        AvCharRefreshLook(agent);
        break;
    }
    case 19: AvCharFlagNextAttack(agent); break;
    case 20: AvCharQueueEffect9(agent, source, value); break;
    // Same as the case above, with the agent acting as its own source.
    case 21: AvCharQueueEffect9(agent, agent, value); break;
    case 22: PlayEmote(agent, value, false); break;
    case 23:
    case 24:
    case 25:
    case 26:
    // Subtracting 23 gives the staging index: event 25 writes index 2, the profession ghost.
    // Nothing is shown until event 22 or 28 plays the emote.
    case 27: c->pendingEmote[type - 23] = value; break;
    case 28: PlayEmote(agent, value, true); break;
    case 29: AvCharSetGlow(agent, value); break;
    case 30: AvCharSetGuild(agent, value); break;
    case 31: AvCharSetGuildNow(agent, value); break;
    case 32:
        // Mirrors on the view what the caller did to pool 2: full, with no rate. The view numbers
        // its stats differently from the pools: its stat 1 is pool 2.
        AvCharStatRate(agent, 1, 0.0f);
        AvCharSetStatFraction(agent, 1, 1.0f);
        break;
    case 35: AvCharQueueEffect19(agent, 0.4f); break;
    case 36:
        CharCliAgentEntry(agent)->level = value;
        AvCharSetLevel(agent, value);
        break;
    case 37:
        // Differs from type 36 in that the heroes are told too and the view queues the level
        // change instead of setting it directly.
        CharCliAgentEntry(agent)->level = value;
        CharCliHeroOnLevel(agent, value);
        AvCharQueueLevel(agent, value);
        break;
    case 38: AvCharQueueEffect7(agent, source, value); break;
    case 39: AvCharQueueAction13(agent, value); break;
    // View stat 0 goes with pools 0 and 1, which the caller has given the same maximum.
    case 41: AvCharStatMax(agent, 0, value); break;
    case 42: AvCharStatMax(agent, 1, value); break;
    case 45:
    case 57: AvCharFind(agent); break;
    case 46: AvCharQueueAction17(agent); break;
    case 47: AvCharQueueAction18(agent); break;
    case 49: AvCharQueueAction19(agent); break;
    case 48: {
        uint32_t msg[2] = {agent, value};
        FrameBroadcastMsg(UI_MSG_SKILL_USED, msg, nullptr);
        break;
    }
    case 50: AvCharQueueAction21(agent, source, value); break;
    case 54: AvCharQueueEffect13(agent, 0, value); break;
    case 58: AvCharQueueAction22(agent); break;
    case 59: AvCharQueueAction23(agent); break;
    case 60: AvCharQueueAction25(agent, source, value); break;
    case 65: AvCharSetTeamColor(agent, value); break;
    case 66: AvCharSetPose(agent, value); break;
    default: break;
    }
}

} // namespace

// Handles events that carry a whole number. Pools are updated first, then the character, then the
// view.
void CharCliOnAgentEvent(unsigned type, AgentId agent, uint32_t source, uint32_t value) {
    if (!CharCliCheckAgent("CharCliOnAgentEvent", agent)) return;
    // For these two types the source is used as an array index in ViewEvent, so it must be bounded
    // before anything else happens.
    if ((type == 14 || type == 15) && source >= CHAR_MODEL_PARTS) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnAgentEvent: event %u agent %u model part %u", type, agent, source);
        return;
    }
    // Refused as a whole, so pools, character and view all keep their old maximum.
    if ((type == 41 || type == 42) && !value) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnAgentEvent: event %u agent %u maximum 0", type, agent);
        return;
    }
    CharCliContext* c = CharCliContextGet();
    CharAgentPools* pools = CharCliAgentPools(agent);
    // One time is taken for all pool changes of the event, so they agree with each other.
    unsigned now = AgentGetSyncTime();
    bool dead = pools->statusFlags & CHAR_STATUS_DEAD;
    if (type == 32) {
        CharPoolSetFraction(&pools->pool[2], now, 1);
        CharPoolSetRate(&pools->pool[2], now, 0);
    } else if (type == 41) {
        // Pools 0 and 1 share one maximum and change together; pool 2 has its own, set by type 42.
        SetMax(&pools->pool[0], now, value, dead);
        SetMax(&pools->pool[1], now, value, dead);
    } else if (type == 42) {
        SetMax(&pools->pool[2], now, value, dead);
    }
    CCharacter* character = CharCliFindCharacter(agent);
    if (character) CharOnValueEvent(character, type, source, value);
    // These types name another agent as source. A source of 0, or an agent without a character
    // object, means there is nothing to turn.
    if ((type == 4 || type == 50 || type == 60) && source && character) CharCliTurnToward(character, source);
    // Kept until a float event of type 16, 17, 18, 55 or 56 uses it and sets it back to 0.
    if (type == 10) c->pendingEffectSkill = value;
    if (type == 64) c->ownAgent = agent;
    // Everything above applies to synth clients as well; only the display is left out.
    if ((c->clientFlags & CHAR_CLIENT_FLAG_SYNTH) || type > LAST_VIEW_EVENT) return;
    ViewEvent(type, agent, source, value);
}

// Handles events that carry a float, in the same order as CharCliOnAgentEvent: pools, character,
// view. The two switches cover different types, so a type may touch the pools, the view or both.
void CharCliOnAgentFloatEvent(unsigned type, AgentId agent, uint32_t value, float x) {
    if (!CharCliCheckAgent("CharCliOnAgentFloatEvent", agent)) return;
    // Stopped before the pool arithmetic, where a NaN or infinity would stay in the pool's value.
    if (!std::isfinite(x)) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnAgentFloatEvent: event %u agent %u value %g", type, agent, (double)x);
        return;
    }
    if ((type == 33 || type == 34) && !ValidFraction("CharCliOnAgentFloatEvent", agent, x)) return;
    CharCliContext* c = CharCliContextGet();
    CharAgentPools* pools = CharCliAgentPools(agent);
    unsigned now = AgentGetSyncTime();
    CharPool* p = pools->pool;
    switch (type) {
    case 16:
    // The change comes as a fraction of the maximum: with a maximum of 400, x of -0.1 passes on a
    // change of -40. The pool is first brought up to now, so the change applies to the current
    // value and not to an old one.
    case 55: CharPoolSetSum(&p[2], now, CharPoolUpdate(&p[2], now), x * p[2].max, true); break;
    case 33: CharPoolSetFraction(&p[0], now, x); break;
    case 34: CharPoolSetFraction(&p[2], now, x); break;
    // A rate arrives as a fraction of the maximum too: 0.02 on a maximum of 50 becomes 1.
    case 43: CharPoolSetRate(&p[0], now, x * p[0].max); break;
    case 44: CharPoolSetRate(&p[2], now, x * p[2].max); break;
    case 52:
    case 62:
        // Starts from the lower of pools 0 and 1: if they stand at 30 and 25, the change is
        // applied to 25 and the result goes to pool 0.
        CharPoolSetSum(&p[0], now, std::fmin(CharPoolUpdate(&p[0], now), CharPoolUpdate(&p[1], now)), x * p[0].max,
                       true);
        break;
    default: break;
    }
    if (CCharacter* character = CharCliFindCharacter(agent)) CharOnFloatEvent(character, type, x);
    if (c->clientFlags & CHAR_CLIENT_FLAG_SYNTH) return;
    switch (type) {
    case 16:
    case 17:
    case 18:
        // The event's value is the agent that did it (the sourced form's word); the skill came before.
        AvCharHealthChange(agent, c->pendingEffectSkill, x, value, type - 16);
        // Used once. Without this, the next change that came without a skill would be shown as
        // caused by this one.
        c->pendingEffectSkill = 0;
        break;
    case 33:
    // Turns the type into a view stat: 33 gives 0 and 34 gives 1, although 34 changed pool 2
    // above.
    case 34: AvCharSetStatFraction(agent, type - 33, x); break;
    case 43:
    case 44: AvCharStatRate(agent, type - 43, x); break;
    case 52:
    // These pass 0 for the skill and leave a pending one waiting for its own event.
    case 53: AvCharStatChange(agent, value, 0, x, 0, type - 52); break;
    case 55:
    case 56:
        // Takes the pending skill just as the health changes do, so it has to clear it as well.
        AvCharStatChange(agent, value, 1, x, c->pendingEffectSkill, type - 55);
        c->pendingEffectSkill = 0;
        break;
    case 61: AvCharQueueAction24(agent, x); break;
    case 62: AvCharEnergyChange(agent, 0, x); break;
    case 63: AvCharQueueEffect19(agent, x); break;
    default: break;
    }
}

// Sets pool 1 and its rate together. On a maximum of 40, a fraction of 0.5 and a rate fraction of
// 0.05 give a value of 20 and a rate of 2. The view is given the fractions themselves.
void CharCliOnAgentPools(AgentId agent, float fraction, float rateFraction) {
    if (!CharCliCheckAgent("CharCliOnAgentPools", agent) || !ValidFraction("CharCliOnAgentPools", agent, fraction) ||
        !std::isfinite(rateFraction))
        return;
    CharPool* pool = &CharCliAgentPools(agent)->pool[1];
    unsigned now = AgentGetSyncTime();
    CharPoolSetValue(pool, now, fraction * pool->max);
    CharPoolSetRate(pool, now, rateFraction * pool->max);
    AvCharStatSet(agent, 0, fraction, rateFraction);
}

namespace {

// Common body of the two status events, which differ only in the view function they pass. The
// given status replaces the old flags as a whole, so a missing bit is a cleared bit.
void SetStatus(const char* operation, AgentId agent, uint32_t status, void (*view)(AgentId, uint32_t)) {
    if (!CharCliCheckAgent(operation, agent)) return;
    // A character whose removal is not yet delivered has left the world: nothing can stop it there.
    if (CharCliFindCharacter(agent) && !AgentIsValid(agent)) {
        LogMsgA(LOG_TYPE_ERROR, "%s: agent %u has left the world", operation, agent);
        return;
    }
    CharAgentPools* pools = CharCliAgentPools(agent);
    pools->statusFlags = status;
    // Death empties all pools and stops their rates; with a rate left running, the value would
    // climb again from 0.
    if (status & CHAR_STATUS_DEAD) {
        unsigned now = AgentGetSyncTime();
        for (CharPool& pool : pools->pool) {
            CharPoolSetFraction(&pool, now, 0);
            CharPoolSetRate(&pool, now, 0);
        }
    }
    view(agent, status);
    // Looked up afresh after the view call instead of being kept across it.
    if (CCharacter* character = CharCliFindCharacter(agent)) CharSetStatus(character, status);
}

} // namespace

void CharCliOnAgentStatus(AgentId agent, uint32_t status) {
    SetStatus("CharCliOnAgentStatus", agent, status, AvCharSetStatus);
}

void CharCliOnAgentStatusAlt(AgentId agent, uint32_t status) {
    SetStatus("CharCliOnAgentStatusAlt", agent, status, AvCharChangeStatus);
}

void CharCliOnAgentViewProfessions(AgentId agent, uint32_t primary, uint32_t secondary) {
    if (CharCliCheckAgent("CharCliOnAgentViewProfessions", agent) &&
        CharCliCheckProfessions("CharCliOnAgentViewProfessions", primary, secondary))
        AvCharSetProfessions(agent, primary, secondary);
}

// Changes one prop in the character, announces bundles, and passes the change to the view when
// there is one. The slot is in storage order; the view uses another.
void CharCliOnAgentProp(AgentId agent, unsigned slot, uint32_t item) {
    if (!CharCliCheckAgent("CharCliOnAgentProp", agent)) return;
    // Must come first, as the slot indexes both the character's props and kViewSlot.
    if (slot >= CHAR_PROPS) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnAgentProp: agent %u prop %u", agent, slot);
        return;
    }
    CCharacter* character = CharCliFindCharacter(agent);
    if (!character) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnAgentProp: agent %u is no character", agent);
        return;
    }
    // Read before CharSetProp overwrites it; the bundle messages and the costume auras below need
    // both the old and the new item.
    uint32_t old = character->props[slot];
    CharSetProp(character, slot, item);
    // Only slot 0 is watched for bundles, and setting the same item again announces nothing. Going
    // from one bundle straight to another sends the equipped message alone; going from a bundle to
    // another item or to none sends the dropped one.
    if (slot == 0 && item != old) {
        if (IsBundle(item)) {
            uint32_t msg[2] = {agent, item};
            FrameBroadcastMsg(UI_MSG_BUNDLE_EQUIPPED, msg, nullptr);
        } else if (IsBundle(old)) {
            uint32_t msg[1] = {agent};
            FrameBroadcastMsg(UI_MSG_BUNDLE_DROPPED, msg, nullptr);
        }
    }
    // The view's equipment calls insist on a character view; an agent shown without one keeps its props here.
    if (!AvCharFind(agent)) return;
    // Storage slots 3, 4 and 5 become view slots 5, 3 and 6; the other slots that move or stay are
    // in the table. The costume tests below need the view's number.
    unsigned viewSlot = kViewSlot[slot];
    if (viewSlot == VIEW_SLOT_COSTUME_BODY || viewSlot == VIEW_SLOT_COSTUME_HAT)
        ChangeCostume(agent, viewSlot, old, item);
    // Item 0 means the slot is now empty.
    if (item)
        AvCharQueueEquip(agent, kViewSlot[slot], item);
    else
        AvCharQueueUnequip(agent, kViewSlot[slot]);
}

// Each prop is checked and applied by itself, so a failure in one does not hold back the other.
void CharCliOnAgentProps2(AgentId agent, uint32_t item0, uint32_t item1) {
    CharCliOnAgentProp(agent, 0, item0);
    CharCliOnAgentProp(agent, 1, item1);
}

// The items must be in storage order. Empty slots come as 0 and are applied too, which clears what
// was worn there.
void CharCliOnAgentProps9(AgentId agent, const uint32_t items[CHAR_PROPS]) {
    for (unsigned slot = 0; slot < CHAR_PROPS; ++slot)
        CharCliOnAgentProp(agent, slot, items[slot]);
}

void CharCliOnAgentClass(AgentId agent, uint32_t classIndex) {
    CCharacter* character = CharCliFindCharacter(agent);
    // A class the server never described has nothing to show, as at the agent's creation.
    if (!character || classIndex >= CHAR_MONSTER_CLASS_LIMIT ||
        (classIndex && classIndex >= CharCliContextGet()->monsterClassArray.Count())) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnAgentClass: agent %u class %u", agent, classIndex);
        return;
    }
    // Class 0 takes the override away and is accepted even when no classes are known. With 5
    // classes in the array, 1 to 4 pass and 5 is refused. The stored number is offset by a base,
    // so 0 remains free to mean "no override".
    character->classOverride = classIndex ? CHAR_CLASS_MONSTER_BASE + classIndex : 0;
    if (!AvCharFind(agent)) return;
    if (classIndex)
        AvCharSetClassOverride(agent, character->classOverride);
    else
        AvCharClearClassOverride(agent);
}

void CharCliOnAgentViewReady(AgentId agent) {
    if (!agent) return;
    // The appearance is refreshed before the message, so its receivers find the view up to date.
    AvCharRefreshAppearance(agent);
    const CCharacter* controlled = CharCliContextGet()->playerControlledChar;
    // Sent for the controlled character alone. The agent id travels in the pointer value and must
    // not be dereferenced.
    if (controlled && controlled->m_agent == agent)
        FrameBroadcastMsg(UI_MSG_AGENT_VIEW_CREATED, (const void*)(uintptr_t)agent, nullptr);
}

// Turns the character to face the target, if the target is still valid and the character is
// allowed to turn.
void CharCliTurnToward(CCharacter* character, AgentId target) {
    if (!AgentIsValid(target) || (character->m_flags & FLAG_NO_TURNING)) return;
    AgentVec2 from, to;
    AgentGetPoint(&from, character->m_agent);
    AgentGetPoint(&to, target);
    // Two agents on the same spot give no direction; atan2 of two zeros would turn the character
    // to angle 0.
    if (from == to) return;
    // The angle is measured from the positive x axis: a target straight along positive y gives
    // about 1.57 radians.
    AgentRotateTo(character->m_agent, std::atan2(to.y - from.y, to.x - from.x), FULL_TURN_RATE, 0);
}

AgentId CharCliGetOwnAgent() {
    // Set by event 64 and 0 after a reset.
    return CharCliContextGet()->ownAgent;
}

void CharCliOnAgentAttackTiming(AgentId agent, float interval, float modifier) {
    if (!CharCliCheckAgent("CharCliOnAgentAttackTiming", agent)) return;
    // The view insists on a character view, and the server may name an agent that has none.
    if (!std::isfinite(interval) || !std::isfinite(modifier) || !interval || !modifier || !AvCharFind(agent)) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnAgentAttackTiming: agent %u", agent);
        return;
    }
    AvCharSetAttackTiming(agent, interval, modifier);
}

void CharCliOnAgentTeamColorShown(AgentId agent, bool shown) {
    if (CharCliCheckAgent("CharCliOnAgentTeamColorShown", agent)) AvCharShowTeamColor(agent, shown);
}

void CharCliOnControlledCondition(AgentId agent, AgentId viewAgent, uint32_t condition) {
    const CCharacter* controlled = CharCliContextGet()->playerControlledChar;
    // The event counts only while its agent is still the controlled one. A late event for an
    // earlier character is dropped without a log entry, as that is no error.
    if (!controlled || controlled->m_agent != agent) return;
    // The condition goes to viewAgent, which may be a different agent from the controlled one, so
    // it gets a check of its own.
    if (CharCliCheckAgent("CharCliOnControlledCondition", viewAgent)) AvCharSetCondition(viewAgent, condition);
}

void CharCliOnAgentPointAction(AgentId agent, const AgentPoint& point, float value, uint32_t a, uint32_t b) {
    unsigned def;
    void* object;
    // AgentGetDef comes last and fills def, which then picks the view. An agent that is neither
    // character nor gadget passes the checks but shows nothing.
    if (!CharCliCheckAgent("CharCliOnAgentPointAction", agent) || !std::isfinite(point.position.x) ||
        !std::isfinite(point.position.y) || !std::isfinite(value) || !AgentGetDef(agent, &def, &object)) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnAgentPointAction: agent %u", agent);
        return;
    }
    if (def == CHAR_AGENT_DEF)
        AvCharQueueAction11(agent, point, value, a, b);
    else if (def == AGENT_DEF_GADGET)
        AvGadgetQueueProjectileView(agent, point, value, a, b);
}

void CharCliOnAgentSound(AgentId agent, uint32_t soundFile) {
    // File 0 and ids above FILE_ID_MAX are refused before the view tries to play them.
    if (!soundFile || soundFile > FILE_ID_MAX) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnAgentSound: agent %u file %u", agent, soundFile);
        return;
    }
    if (CharCliCheckAgent("CharCliOnAgentSound", agent)) AvCharPlayVoice(agent, soundFile, AGENT_VOICE_FLAGS);
}

void CharCliOnEffectAt(const AgentPoint& point, uint32_t a, uint32_t b, uint32_t kind, uint8_t value) {
    // No agent is involved, so the coordinates are all there is to check before the effect is
    // queued.
    if (!std::isfinite(point.position.x) || !std::isfinite(point.position.y)) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnEffectAt: point not finite");
        return;
    }
    AvCharQueueEffectAt(point, a, b, kind, value);
}

// The value is the key of the projectile whose arrival releases the impact.
void CharCliOnAgentCallback(AgentId agent, uint32_t callback, uint32_t value) {
    unsigned def;
    void* object;
    // Fails quietly for an agent without a definition, while CharCliOnAgentPointAction logs that
    // case.
    if (!CharCliCheckAgent("CharCliOnAgentCallback", agent) || !AgentGetDef(agent, &def, &object)) return;
    if (def == CHAR_AGENT_DEF)
        AvCharQueueAction12(agent, callback, value);
    else if (def == AGENT_DEF_GADGET)
        AvGadgetQueueCallbackView(agent, nullptr, value);
}

// The agent views keep 64 mannequins.
static bool MannequinValid(const char* operation, uint32_t mannequin) {
    // Numbers run from 0 to CHAR_MANNEQUINS - 1. The caller passes its name so that the log tells
    // which request was wrong.
    if (mannequin < CHAR_MANNEQUINS) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: mannequin %u", operation, mannequin);
    return false;
}

void CharCliMannequinDress(uint32_t mannequin, const CharMannequinDress& dress) {
    if (!MannequinValid("CharCliMannequinDress", mannequin)) return;
    // Bounds the loop below as well as the view call, which both read the dress arrays up to this
    // count.
    if (dress.count > CHAR_MANNEQUIN_ITEMS) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliMannequinDress (mannequin %u): %u items", mannequin, dress.count);
        return;
    }
    // One item with composite 0 rejects the whole dress, so the mannequin keeps its earlier look
    // and is not left half dressed.
    for (unsigned i = 0; i < dress.count; ++i) {
        if (dress.composites[i]) continue;
        LogMsgA(LOG_TYPE_ERROR, "CharCliMannequinDress (mannequin %u): item %u has composite 0", mannequin, i);
        return;
    }
    AvMannequinDress(mannequin, dress.modelData, dress.count, dress.composites, dress.values, dress.bytes);
}

void CharCliMannequinClear(uint32_t mannequin) {
    if (MannequinValid("CharCliMannequinClear", mannequin)) AvMannequinClear(mannequin);
}

void CharCliMannequinSetPosition(uint32_t mannequin, const float position[3], const float facing[2]) {
    if (!MannequinValid("CharCliMannequinSetPosition", mannequin)) return;
    // The five values are accepted or refused together, so the position does not change without
    // the facing.
    for (float value : {position[0], position[1], position[2], facing[0], facing[1]}) {
        if (!std::isfinite(value)) {
            LogMsgA(LOG_TYPE_ERROR, "CharCliMannequinSetPosition (mannequin %u): a value is not finite", mannequin);
            return;
        }
    }
    AvMannequinSetPosition(mannequin, position, facing);
}
