/*
 * Carries changes to characters from the server and the interface to their views, and answers
 * questions about them. A call finds the view by agent id; without one it does nothing, asserts,
 * or, for values such as stats, level and professions, uses the display data kept for the agent.
 * Changes go straight to the view or are queued on it as an action or effect, which is a numeric
 * code with 32-bit words. Floats travel in those words as their bit patterns, so the order and
 * type of the words must match what handles the code. Several calls check server numbers first,
 * and log and drop bad ones.
 */
#include <algorithm>
#include <bit>
#include <cmath>

#include "AgentView/AvChar.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstStore.h"

using namespace IAgentView;

// The action of the code with its words on the agent's character view, when it has one.
static ActionChar* QueueOn(AgentId agent, uint32_t code, std::initializer_list<uint32_t> words = {}) {
    CCharView* view = CharViewFind(agent);
    // Null tells the caller that nothing was queued.
    if (!view) return nullptr;
    ActionChar* action = view->QueueAction(code);
    // Only the words given are written; the remaining params stay as QueueAction left them. The
    // list must fit in params, and the longest one passed in is the six words of action 11.
    std::copy(words.begin(), words.end(), action->params);
    return action;
}

// Seconds from the server: a value that is not a number is logged and dropped.
static bool CheckSeconds(const char* operation, AgentId agent, float value) {
    // Infinities are refused as well as NaN. The check also serves health and stat amounts, which
    // are not seconds.
    if (std::isfinite(value)) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: agent %u value %g", operation, agent, (double)value);
    return false;
}

// An effect id from the server indexes the constant table.
static bool CheckEffect(const char* operation, AgentId agent, uint32_t effect) {
    // Valid ids run from 0 to CONST_EFFECTS - 1. The id is unsigned, so one comparison covers both
    // ends.
    if (effect < CONST_EFFECTS) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: agent %u effect %u", operation, agent, effect);
    return false;
}

// For calls that use the view without a null test. The agent must have a character view by then.
static CCharView* CheckedView(AgentId agent) {
    CCharView* view = CharViewFind(agent);
    ASSERT(view);
    return view;
}

// A view answers with what it shows; an agent without one with its display data.
static void GetStat(AgentId agent, unsigned stat, AvStatInfo* info) {
    const CCharView* view = CharViewFind(agent);
    // A view may exist before its character data does, and until then the display data answers.
    if (!view || !view->m_charData) {
        CharDataGetStat(agent, stat, info);
        return;
    }
    const CharStat& entry = view->m_dataVisible.stats[stat];
    const bool dead = view->m_charFlags & CHAR_VIEW_DEAD;
    // The bar shows the lower of the two fractions, while fractionA alone is reported as the cap.
    // With fractionA 0.8 and fractionB 0.5 the bar is 0.5 and the cap 0.8; if fractionB rises to
    // 0.9, the bar stops at 0.8. The bar is clamped to the range 0 to 1, the cap only from below.
    const float shown = std::fmin(entry.fractionA, entry.fractionB);
    // A dead character's bars are empty with no cap left to mark.
    *info = {dead ? 0 : std::fmin(std::fmax(shown, 0.0f), 1.0f), entry.maximum, dead ? 0 : entry.rateB,
             dead ? 1 : std::fmax(entry.fractionA, 0.0f), view->m_dataVisible.status};
}

void AvGetEnergy(AgentId agent, AvStatInfo* info) {
    GetStat(agent, AV_CHAR_STAT_ENERGY, info);
}

void AvGetHealth(AgentId agent, AvStatInfo* info) {
    GetStat(agent, AV_CHAR_STAT_HEALTH, info);
}

void AvGetProfessions(AgentId agent, uint32_t* primary, uint32_t* secondary) {
    // Both professions come from the same source, so a pair never mixes the view's data with the
    // display data.
    if (const CCharView* view = CharViewFind(agent); view && view->m_charData) {
        *primary = view->GetProfession(0);
        *secondary = view->GetProfession(1);
        return;
    }
    *primary = CharDataGetProfession(agent, 0);
    *secondary = CharDataGetProfession(agent, 1);
}

// Also true for an agent without a view, as long as its display data gives a level other than
// AV_LEVEL_NONE.
bool AvIsCharacter(AgentId agent) {
    return ManagerFindChar(agent) || AvGetLevel(agent) != AV_LEVEL_NONE;
}

CAgentView* AvCharFind(AgentId agent) {
    return ManagerFindChar(agent);
}

// Does nothing before AvInit or while the map kind is 0. The context is tested first because the
// loop reads the manager's list through it.
void AvCharUpdatePartyFlags() {
    if (!s_av || !AvMapGetKind()) return;
    for (CAgentView* view = s_av->manager.charViews.Head(); view; view = s_av->manager.charViews.Next(view)) {
        // The list holds plain CAgentView pointers, so the id is looked up again to get the
        // CCharView.
        if (CCharView* character = CharViewFind(view->m_agent)) character->UpdatePartyFlag();
    }
}

void AvCharDataReset(AgentId agent) {
    CharDataReset(agent);
}

// Shows an effect at a point that belongs to no agent, so the record goes on the shared global
// view. For the same reason a refused effect id is logged with agent 0.
void AvCharQueueEffectAt(const AgentPoint& point, uint32_t word, uint32_t effect, uint32_t seconds, uint8_t color) {
    if (!s_av || !CheckEffect("AvCharQueueEffectAt", 0, effect)) return;
    CCharView* global = s_av->chars->global;
    // One word holds the plane in bits 0 to 15, the seconds in bits 16 to 23 and the color in bits
    // 24 to 31. Seconds are capped at 255 so that they cannot spill into the color. Plane 2, 300
    // seconds and color 5 give 0x05FF0002.
    const uint32_t packed = (point.plane & 0xFFFF) | (seconds < 255 ? seconds : 255) << 16 | (uint32_t)color << 24;
    EffectChar* record = global->QueueEffect(10, {word, effect, std::bit_cast<uint32_t>(point.position.x),
                                                  std::bit_cast<uint32_t>(point.position.y), packed});
    // Waits only for an action marked for it; otherwise it shows now.
    if (!record->action) global->ApplyEffect(record);
}

// Without a context there is no queue to wait in, so the callback runs before this function
// returns. Callers must be ready for either timing.
void AvQueueCallback(AvCallbackProc callback) {
    if (s_av)
        CharViewQueueCallback(callback);
    else
        callback();
}

// Both handles are cleared first, so an agent without a view leaves the caller with nulls and not
// with old values.
void AvCreateCharModelCopy(AgentId agent, HModel* model, HComposite* composite) {
    *model = nullptr;
    *composite = nullptr;
    if (CCharView* view = CharViewFind(agent)) view->CreateModelCopy(model, composite);
}

void AvCharShowTeamColor(AgentId agent, bool shown) {
    if (CCharView* view = CharViewFind(agent)) view->SetTeamColorShown(shown);
}

// Returns what the view's PlayNamedSequence gives, or 0 if the agent has no character view.
uint32_t AvCharPlayNamedSequence(AgentId agent, uint32_t sequence, uint32_t loop, uint32_t variant) {
    CCharView* view = CharViewFind(agent);
    return view ? (uint32_t)view->PlayNamedSequence(sequence, loop != 0, variant) : 0;
}

void AvCharEndNamedSequence(AgentId agent) {
    if (CCharView* view = CharViewFind(agent)) view->EndNamedSequence();
}

// The result says whether the agent has a character view, not whether the sequence played. The two
// layer calls below answer in the same way.
uint32_t AvCharPlayLayerSequence(AgentId agent, uint32_t sequence, bool once) {
    CCharView* view = CharViewFind(agent);
    if (view) view->PlayLayerSequence(sequence, once);
    return view != nullptr;
}

uint32_t AvCharStopLayerSequence(AgentId agent, uint32_t sequence) {
    CCharView* view = CharViewFind(agent);
    if (view) view->StopLayerSequence(sequence);
    return view != nullptr;
}

uint32_t AvCharSetLayerSequencePosition(AgentId agent, uint32_t sequence, float position) {
    CCharView* view = CharViewFind(agent);
    if (view) view->SetLayerSequencePosition(sequence, position);
    return view != nullptr;
}

uint32_t AvGetCondition(AgentId agent) {
    return CheckedView(agent)->m_condition;
}

void AvGetNameColor(uint32_t* color, AgentId agent, uint32_t mode) {
    *color = CheckedView(agent)->GetNameColor(mode != 0);
}

// The view's visible level wins over the display data, but only once the view has its character
// data. AvGetCharStatus chooses in the same way.
uint32_t AvGetLevel(AgentId agent) {
    const CCharView* view = CharViewFind(agent);
    return view && view->m_charData ? view->m_dataVisible.level : CharDataGetLevel(agent);
}

uint32_t AvGetPlayerNumber(AgentId agent) {
    const CCharView* view = CharViewFind(agent);
    return view ? view->m_playerId : 0;
}

uint32_t AvGetAllegiance(AgentId agent) {
    const CCharView* view = CharViewFind(agent);
    return view ? (uint32_t)view->m_allegiance : (uint32_t)AV_ALLEGIANCE_NONE;
}

uint32_t AvGetCharStatus(AgentId agent) {
    const CCharView* view = CharViewFind(agent);
    return view && view->m_charData ? view->m_dataVisible.status : CharDataGetStatus(agent);
}

// The agent needs a view that already has its character data; unlike the level and status queries,
// this one does not turn to the display data.
uint32_t AvGetTeamColor(AgentId agent) {
    return CheckedView(agent)->m_charData->teamColor;
}

uint32_t AvHasNpcMarker(AgentId agent) {
    const CCharView* view = CharViewFind(agent);
    return view && (view->m_charFlags & CHAR_VIEW_NPC_BANG) ? 1 : 0;
}

uint32_t AvIsFriendlyNpcClass(AgentId agent) {
    const CCharView* view = CharViewFind(agent);
    return view && (view->ClassInfo().classFlags & 0x10) ? 1 : 0;
}

// Henchmen are the friendly NPC classes.
bool AvIsHenchman(AgentId agent) {
    return AvIsFriendlyNpcClass(agent) != 0;
}

bool AvIsPlayerCharacter(AgentId agent) {
    const CCharView* view = CharViewFind(agent);
    return view && view->IsPlayer();
}

void AvCharStartLipSync(AgentId agent, HSound sound) {
    if (CCharView* view = CharViewFind(agent)) view->StartLipSync(sound);
}

void AvCharStopLipSync(AgentId agent) {
    if (CCharView* view = CharViewFind(agent)) view->StopLipSync();
}

void AvCharRefreshLook(AgentId agent) {
    if (CCharView* view = CharViewFind(agent)) view->RebuildComposite();
}

void AvCharRefreshAppearance(AgentId agent) {
    if (CCharView* view = CharViewFind(agent)) view->RebuildComposite();
}

// In this family the number in the function's name is the action code that is queued. An agent
// without a character view is skipped.
void AvCharQueueAction0(AgentId agent) {
    QueueOn(agent, 0);
}

void AvCharQueueAction1(AgentId agent) {
    QueueOn(agent, 1);
}

void AvCharQueueAction2(AgentId agent) {
    QueueOn(agent, 2);
}

// The result is null even when an attack was queued, so it tells the caller nothing. QueueAttack
// builds the action here instead of QueueOn.
ActionChar* AvCharQueueAction3(AgentId agent, AgentId target, uint32_t secondKind) {
    if (CCharView* view = CharViewFind(agent)) view->QueueAttack(target, secondKind != 0);
    return nullptr;
}

// The flag is a single one in the shared character state, not one per view. The agent only decides
// whether it is set: without a character view it stays as it was.
void AvCharFlagNextAttack(AgentId agent) {
    if (CharViewFind(agent)) s_av->chars->alternateNext = true;
}

EffectChar* AvCharQueueEffect0(AgentId agent, uint32_t value, bool flag) {
    CCharView* view = CharViewFind(agent);
    if (!view) return nullptr;
    // The second word repeats the value if flag is set and is 0 otherwise: value 7 gives {7, 7}
    // with the flag and {7, 0} without it.
    view->QueueEffect(0, {value, flag ? value : 0}); // the aura is its own key; none takes it off
    return nullptr;
}

EffectChar* AvCharQueueEffect1(AgentId agent) {
    if (CCharView* view = CharViewFind(agent)) view->QueueEffect(1, {});
    return nullptr;
}

// Returns 0 whether or not the agent has a view, as does AvCharClearNpcMarker.
uint32_t AvCharSetNpcMarker(AgentId agent, uint32_t kind) {
    if (CCharView* view = CharViewFind(agent)) view->SetNpcBang(kind);
    return 0;
}

uint32_t AvCharClearNpcMarker(AgentId agent) {
    if (CCharView* view = CharViewFind(agent)) view->ClearNpcBang();
    return 0;
}

void AvCharSetCondition(AgentId agent, uint32_t condition) {
    if (CCharView* view = CharViewFind(agent)) view->SetCondition(condition);
}

// With a view the change is queued there. Without one it goes to the display data, and source and
// skill are dropped because that call takes neither. The view's call wants source, amount, skill,
// flags, which is not the order of the parameters here.
void AvCharHealthChange(AgentId agent, uint32_t skill, float amount, AgentId source, uint32_t flags) {
    ASSERT(agent);
    if (!CheckSeconds("AvCharHealthChange", agent, amount)) return;
    if (CCharView* view = CharViewFind(agent))
        view->QueueHealthChange(source, amount, skill, flags);
    else
        CharDataHealthChange(agent, amount, flags);
}

EffectChar* AvCharQueueEffect9(AgentId agent, AgentId target, uint32_t effect) {
    // Checked before the lookup, so a bad id is logged even if the agent has no view.
    if (!CheckEffect("AvCharQueueEffect9", agent, effect)) return nullptr;
    if (CCharView* view = CharViewFind(agent)) view->QueueEffect(9, {target, effect});
    return nullptr;
}

ActionChar* AvCharQueueAction5(AgentId agent, uint32_t a, uint32_t b, uint32_t c) {
    // The second and third arguments change places: a call with 1, 2, 3 stores 1, 3, 2. Whoever
    // reads params has to follow the stored order.
    QueueOn(agent, 5, {a, c, b});
    return nullptr;
}

void AvCharQueueAction6(AgentId agent, uint32_t event, uint32_t value) {
    QueueOn(agent, 6, {event, value});
}

void AvCharQueueAction7(AgentId agent, uint32_t event, uint32_t value) {
    QueueOn(agent, 7, {event, value});
}

void AvCharQueueAction8(AgentId agent, uint32_t event, uint32_t value) {
    QueueOn(agent, 8, {event, value});
}

// Equipping and unequipping share action 9 with the words slot and item. The agent must have a
// character view.
void AvCharQueueEquip(AgentId agent, unsigned slot, uint32_t item) {
    ASSERT(agent);
    ASSERT(ManagerFindChar(agent));
    QueueOn(agent, 9, {slot, item});
}

void AvCharQueueUnequip(AgentId agent, unsigned slot) {
    CAgentView* agentPtr = ManagerFindChar(agent);
    ASSERT(agentPtr);
    // Item 0 in action 9 stands for an empty slot.
    QueueOn(agent, 9, {slot, 0});
}

// Hands 0 and 1 double as the equip slots of action 9. Hiding queues action 27 for both; showing
// queues an equip for what the agent holds now, so the weapons need not be remembered between the
// two calls.
void AvCharShowWeapons(AgentId agent, bool hide) {
    if (!CharViewFind(agent)) return;
    for (unsigned hand = 0; hand < 2; ++hand) {
        if (hide)
            QueueOn(agent, 27, {hand});
        else if (uint32_t item = CharAgentEquippedItem(agent, hand))
            QueueOn(agent, 9, {hand, item});
    }
}

void AvCharQueueEffect4(AgentId agent, uint32_t value) {
    if (CCharView* view = CharViewFind(agent)) view->QueueEffect(4, {value});
}

void AvCharQueueEffect5(AgentId agent, uint32_t kind, uint32_t value) {
    if (CCharView* view = CharViewFind(agent)) view->QueueEffect(5, {kind, value});
}

// Returns 1 if there was a view to take the glow and 0 if not.
uint32_t AvCharSetGlow(AgentId agent, unsigned glow) {
    CCharView* view = CharViewFind(agent);
    if (view) view->SetGlow(glow);
    return view != nullptr;
}

void AvCharSetGuild(AgentId agent, uint32_t guild) {
    if (CCharView* view = CharViewFind(agent))
        view->SetGuild(guild, false);
    else
        CharDataSetGuild(agent, guild);
}

// Passes true to SetGuild where AvCharSetGuild passes false. It also has no fallback: for an agent
// without a view the guild is not stored.
void AvCharSetGuildNow(AgentId agent, uint32_t guild) {
    if (CCharView* view = CharViewFind(agent)) view->SetGuild(guild, true);
}

// The level waits in the view's queue, whereas AvCharSetLevel hands it to SetLevel directly.
// Without a view there is no queue, and both functions do the same thing to the display data.
void AvCharQueueLevel(AgentId agent, uint32_t level) {
    if (CCharView* view = CharViewFind(agent))
        view->QueueLevel(level);
    else
        CharDataSetLevel(agent, level);
}

void AvCharSetLevel(AgentId agent, uint32_t level) {
    if (CCharView* view = CharViewFind(agent))
        view->SetLevel(level);
    else
        CharDataSetLevel(agent, level);
}

EffectChar* AvCharQueueEffect7(AgentId agent, AgentId attacker, uint32_t result) {
    if (CCharView* view = CharViewFind(agent)) view->QueueEffect(7, {attacker, result});
    return nullptr;
}

void AvCharQueueAction11(AgentId agent, const AgentPoint& point, float seconds, uint32_t effect, uint32_t key) {
    if (!CheckSeconds("AvCharQueueAction11", agent, seconds) || !CheckEffect("AvCharQueueAction11", agent, effect))
        return;
    // The words are stored as key, seconds, effect, x, y, plane, which is not the order of the
    // parameters. The floats keep their exact bits, so 1.5 seconds is stored as 0x3FC00000, and a
    // reader must cast back instead of converting the integer.
    QueueOn(agent, 11,
            {key, std::bit_cast<uint32_t>(seconds), effect, std::bit_cast<uint32_t>(point.position.x),
             std::bit_cast<uint32_t>(point.position.y), point.plane});
}

void AvCharQueueAction12(AgentId agent, uint32_t value, uint32_t key) {
    // The key goes first, as in action 11, so both actions carry it in params[0].
    QueueOn(agent, 12, {key, value});
}

// Unlike action 5, this one hands the queued action back to the caller, or null if the agent has
// no character view.
ActionChar* AvCharQueueAction13(AgentId agent, uint32_t word) {
    return QueueOn(agent, 13, {word});
}

// The pair is set on the view or in the display data, never in both. AvGetProfessions reads from
// the view once its character data exists.
void AvCharSetProfessions(AgentId agent, uint32_t primary, uint32_t secondary) {
    ASSERT(agent);
    if (CCharView* view = CharViewFind(agent))
        view->SetProfessions(primary, secondary);
    else
        CharDataSetProfessions(agent, primary, secondary);
}

ActionChar* AvCharQueueAction15(AgentId agent) {
    return QueueOn(agent, 15);
}

void AvCharQueueEffect8(AgentId agent, uint32_t relation) {
    if (CCharView* view = CharViewFind(agent)) view->QueueEffect(8, {relation});
}

ActionChar* AvCharQueueAction17(AgentId agent) {
    return QueueOn(agent, 17);
}

ActionChar* AvCharQueueAction18(AgentId agent) {
    return QueueOn(agent, 18);
}

ActionChar* AvCharQueueAction19(AgentId agent) {
    return QueueOn(agent, 19);
}

ActionChar* AvCharQueueAction21(AgentId agent, AgentId target, uint32_t skill) {
    // Action 25 goes through the same QueueSkillUse with the same arguments, so only the code
    // tells the two uses apart.
    if (CCharView* view = CharViewFind(agent)) view->QueueSkillUse(21, target, skill);
    return nullptr;
}

// Works like AvCharHealthChange but for a chosen stat. QueueStatChange takes value after amount,
// although it comes before stat here. Without a view, source and value are dropped.
void AvCharStatChange(AgentId agent, uint32_t value, unsigned stat, float amount, AgentId source, uint32_t flags) {
    ASSERT(agent);
    if (!CheckSeconds("AvCharStatChange", agent, amount)) return;
    if (CCharView* view = CharViewFind(agent))
        view->QueueStatChange(source, stat, amount, value, flags);
    else
        CharDataStatChange(agent, stat, amount, flags);
}

ActionChar* AvCharQueueAction22(AgentId agent) {
    return QueueOn(agent, 22);
}

ActionChar* AvCharQueueAction23(AgentId agent) {
    return QueueOn(agent, 23);
}

void AvCharQueueAction24(AgentId agent, float seconds) {
    // The value is checked before its bits are stored, because afterwards it is only an integer
    // word and NaN would no longer stand out.
    if (CheckSeconds("AvCharQueueAction24", agent, seconds)) QueueOn(agent, 24, {std::bit_cast<uint32_t>(seconds)});
}

ActionChar* AvCharQueueAction25(AgentId agent, AgentId target, uint32_t skill) {
    if (CCharView* view = CharViewFind(agent)) view->QueueSkillUse(25, target, skill);
    return nullptr;
}

// Fraction and rate travel together in one call, so the view queues them as a pair; AvCharStatRate
// changes the rate alone.
void AvCharStatSet(AgentId agent, unsigned stat, float fraction, float rate) {
    ASSERT(agent);
    if (CCharView* view = CharViewFind(agent))
        view->QueueStatSet(stat, fraction, rate);
    else
        CharDataStatSet(agent, stat, fraction, rate);
}

// Returns the queued effect itself, or null without a view, whereas effects 0, 1, 7 and 9 return
// null in either case.
EffectChar* AvCharQueueEffect13(AgentId agent, uint32_t word, uint32_t value) {
    CCharView* view = CharViewFind(agent);
    return view ? view->QueueEffect(13, {word, value}) : nullptr;
}

void AvCharSetStatFraction(AgentId agent, unsigned stat, float fraction) {
    ASSERT(agent);
    if (CCharView* view = CharViewFind(agent))
        view->SetStatFraction(stat, fraction);
    else
        CharDataSetStatFraction(agent, stat, fraction);
}

// A view queues the new maximum, while the display data takes it directly.
void AvCharStatMax(AgentId agent, unsigned stat, uint32_t maximum) {
    ASSERT(agent);
    if (CCharView* view = CharViewFind(agent))
        view->QueueStatMax(stat, maximum);
    else
        CharDataSetStatMax(agent, stat, maximum);
}

void AvCharStatRate(AgentId agent, unsigned stat, float rate) {
    ASSERT(agent);
    if (CCharView* view = CharViewFind(agent))
        view->QueueStatRate(stat, rate);
    else
        CharDataSetStatRate(agent, stat, rate);
}

// Only the view's side is queued. The stat is passed on as given and is not fixed to energy,
// whatever the name suggests.
void AvCharEnergyChange(AgentId agent, unsigned stat, float amount) {
    if (CCharView* view = CharViewFind(agent))
        view->QueueEnergyChange(stat, amount);
    else
        CharDataEnergyChange(agent, stat, amount);
}

void AvCharSetStatus(AgentId agent, uint32_t status) {
    ASSERT(agent);
    if (CCharView* view = CharViewFind(agent))
        view->QueueStatus(status);
    else
        CharDataSetStatus(agent, status, true);
}

// Takes a path of its own, QueueStatusChange or CharDataChangeStatus, so it is not interchangeable
// with AvCharSetStatus, although the parameters are the same.
void AvCharChangeStatus(AgentId agent, uint32_t status) {
    ASSERT(agent);
    if (CCharView* view = CharViewFind(agent))
        view->QueueStatusChange(status);
    else
        CharDataChangeStatus(agent, status, true);
}

EffectChar* AvCharQueueEffect19(AgentId agent, float seconds) {
    CCharView* view = CharViewFind(agent);
    // The view is tested first, so a bad value is logged only if the agent has one.
    // AvCharQueueAction24 checks the value first and logs it either way.
    if (!view || !CheckSeconds("AvCharQueueEffect19", agent, seconds)) return nullptr;
    return view->QueueEffect(19, {std::bit_cast<uint32_t>(seconds)});
}

void AvCharSetTeamColor(AgentId agent, uint32_t color) {
    ASSERT(agent);
    if (CCharView* view = CharViewFind(agent))
        view->SetTeamColor(color);
    else
        CharDataSetTeamColor(agent, color);
}

void AvCharSetPose(AgentId agent, uint32_t pose) {
    ASSERT(agent);
    if (CCharView* view = CharViewFind(agent))
        view->SetPose(pose);
    else
        CharDataSetPose(agent, pose);
}

// There is no fallback to the display data here or in AvCharClearClassOverride, so the agent must
// have a character view.
void AvCharSetClassOverride(AgentId agent, uint32_t charClass) {
    CheckedView(agent)->SetClassOverride(charClass);
}

void AvCharClearClassOverride(AgentId agent) {
    CheckedView(agent)->ClearClassOverride();
}

void AvCharPlayVoice(AgentId agent, uint32_t soundFile, uint32_t flags) {
    if (CCharView* view = CharViewFind(agent)) view->PlayVoice(soundFile, flags);
}

void AvCharPlaySound(AgentId agent, const char16_t* file, uint32_t flags) {
    if (CCharView* view = CharViewFind(agent)) view->PlaySound(file, flags);
}

// Requires a character view; interval and modifier are passed on as they come.
void AvCharSetAttackTiming(AgentId agent, float interval, float modifier) {
    CheckedView(agent)->SetAttackTiming(interval, modifier);
}

// The duration is in milliseconds, unlike the seconds used by the queued actions. Returns 1 if
// there was a view to fade and 0 if not.
uint32_t AvCharSetFade(AgentId agent, float alpha, unsigned durationMs) {
    CCharView* view = CharViewFind(agent);
    if (view) view->SetFade(alpha, durationMs);
    return view != nullptr;
}

// The single-agent form of AvCharUpdatePartyFlags, with the same rule that nothing happens while
// the map kind is 0.
void AvCharUpdatePartyFlag(AgentId agent) {
    if (!AvMapGetKind()) return;
    if (CCharView* view = CharViewFind(agent)) view->UpdatePartyFlag();
}

namespace {

// What the party client asks of the character views.
class CPartyCliViews final : public IPartyCliViews {
public:
    void RefreshPartyState(uint32_t agentId) override { AvCharUpdatePartyFlag(agentId); }
    void RefreshPlayerPartyState(uint32_t playerId) override {
        // The party client names players while views are found by agent, so the id is translated
        // first. A result of 0 means the player has no agent to refresh.
        if (AgentId agent = CharPlayerAgent(playerId)) AvCharUpdatePartyFlag(agent);
    }
    void RefreshPartyStateAll() override { AvCharUpdatePartyFlags(); }
};

CPartyCliViews s_partyCliViews;

} // namespace

// Points to a static object without state of its own, so the caller must not delete it.
IPartyCliViews* AvGetPartyCliViews() {
    return &s_partyCliViews;
}
