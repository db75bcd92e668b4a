// The character module's server messages of players, monster classes and agents: each handler reads its record
// (the id word, a word per scalar field, strings in place) and passes the fields to one CharCli operation, which
// checks the server's values before it changes anything.
#include <algorithm>
#include <bit>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgRecord.h"
#include "Engine/Text/Text.h"

namespace {

// Size of the stack array that takes a class's composite files.
constexpr unsigned MONSTER_COMPOSITE_MAX_DWORDS = 8;
// Size of the stack array in CharMsgOnAttribAll; a larger count is cut to it.
constexpr unsigned ATTRIB_ALL_MAX_DWORDS = 48;
// Shared by the two skill list handlers, whose counts CRecord::Words cuts to this size.
constexpr unsigned SKILL_LIST_MAX_DWORDS = 128;

} // namespace

// Like the other handlers here, it returns true even when the server's value is refused: a bad
// record is skipped, not reported to the caller. Fields start at word 1 because word 0 is the
// message id.
bool CharMsgOnAgentRemoveDisplay(const void* record, void*) {
    AgentId agent = CRecord(record).Word(1);
    if (CharCliCheckAgent("CharCliAgentRemoveDisplay", agent)) CharCliAgentRemoveDisplay(agent);
    return true;
}

bool CharMsgOnMonsterClass(const void* record, void*) {
    CRecord msg(record);
    // The values match the members of CharClassData by position, so a change of the member order
    // there must be followed here and in CharMsgOnPlayer. The literal 0 is the second profession,
    // which a monster class does not have.
    CharClassData data = {msg.Word(2), msg.Word(3), {msg.Word(4), msg.Word(5)}, msg.Word(6), msg.Word(7),
                          0,           msg.Word(8)};
    // A refused profession drops the whole message, so the class keeps what it had before.
    if (!CharCliCheckProfessions("CharCliMonsterClassSet", data.primaryProfession, 0)) return true;
    // The class's model and skin are archive files its agents load (0: none).
    if (data.value0 > FILE_ID_MAX || data.value1 > FILE_ID_MAX) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliMonsterClassSet: class %u files %u %u", msg.Word(1), data.value0, data.value1);
        return true;
    }
    // The name follows the eight scalar fields in words 1 to 8 and is read in place, without a
    // copy.
    const char16_t* name = msg.Text(9);
    // Its agents take this name, which windows decode: a plain or cut text would stop the client there.
    if (name[0] && !TextValidateCoded(name)) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliMonsterClassSet: class %u name is not a coded string", msg.Word(1));
        // A bad name does not cost the class its other data: it is still set, only with an empty
        // name. Bad files, in contrast, drop the message above.
        name = u"";
    }
    CharCliMonsterClassSet(msg.Word(1), data, name);
    return true;
}

// Word 1 is the class, word 2 the count, and the files follow from word 3: a count of 2 reads
// words 3 and 4.
bool CharMsgOnMonsterClassComposites(const void* record, void*) {
    CRecord msg(record);
    uint32_t ids[MONSTER_COMPOSITE_MAX_DWORDS];
    unsigned count = msg.Word(2); // at most 8: the message layer refuses more
    for (unsigned i = 0; i < count && i < MONSTER_COMPOSITE_MAX_DWORDS; ++i) {
        // Here 0 is refused, while in CharMsgOnMonsterClass it means no file: a listed piece has
        // to exist. One bad file drops the whole list, because the class is changed only after the
        // loop.
        ids[i] = msg.Word(3 + i);
        // Each is an archive file the class's agents load as a piece of their model.
        if (!ids[i] || ids[i] > FILE_ID_MAX) {
            LogMsgA(LOG_TYPE_ERROR, "CharCliMonsterClassSetComposites: class %u file %u", msg.Word(1), ids[i]);
            return true;
        }
    }
    CharCliMonsterClassSetComposites(msg.Word(1), count, ids);
    return true;
}

bool CharMsgOnPlayerName(const void* record, void*) {
    CRecord msg(record);
    // The name is a pointer into the record, so it lasts no longer than the record does.
    CharCliPlayerSetName(msg.Word(1), msg.Text(2));
    return true;
}

bool CharMsgOnPlayer(const void* record, void*) {
    CRecord msg(record);
    // The appearance also carries the primary profession, which is decoded from it below; only the
    // second profession has a field of its own.
    uint32_t appearance = msg.Word(3);
    // The lookups read a player's appearance from word 0; the message names word 1. Both hold it.
    CharClassData data = {0,
                          0,
                          {appearance, appearance},
                          msg.Word(5),
                          CharDataAppearanceDecode(CHAR_APPEARANCE_PROFESSION, appearance),
                          msg.Word(4),
                          0};
    // The check covers the decoded profession as well as the one sent. If either is refused, the
    // player is not set at all. Word 6 is not used, and the name starts at word 7.
    if (CharCliCheckProfessions("CharCliPlayerSet", data.primaryProfession, data.secondaryProfession))
        CharCliPlayerSet(msg.Word(1), msg.Word(2), data, msg.Text(7));
    return true;
}

bool CharMsgOnPlayerRemove(const void* record, void*) {
    CharCliPlayerRemove(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnClientFlags(const void* record, void*) {
    // The word replaces the old flags instead of being merged, so a bit the server leaves out is
    // cleared. This is the one handler here that writes the context itself.
    CharCliContextGet()->clientFlags = CRecord(record).Word(1);
    return true;
}

bool CharMsgOnAgentProps2(const void* record, void*) {
    CRecord msg(record);
    CharCliOnAgentProps2(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

bool CharMsgOnAgentProps9(const void* record, void*) {
    CRecord msg(record);
    // The message carries a value for each slot, with slot 0 in word 2, so the whole set goes on
    // in one call. CharMsgOnAgentProp changes a single one.
    uint32_t items[CHAR_PROPS];
    for (unsigned slot = 0; slot < CHAR_PROPS; ++slot)
        items[slot] = msg.Word(2 + slot);
    CharCliOnAgentProps9(msg.Word(1), items);
    return true;
}

bool CharMsgOnAgentProp(const void* record, void*) {
    CRecord msg(record);
    CharCliOnAgentProp(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

bool CharMsgOnAgentAppearance(const void* record, void*) {
    CRecord msg(record);
    CharCliAgentSetAppearance(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnAgentName(const void* record, void*) {
    CRecord msg(record);
    // Windows put the name into their own texts: one the decoder cannot take would stop the client there.
    if (msg.Text(2)[0] && !TextValidateCoded(msg.Text(2))) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliAgentSetName: agent %u name is not a coded string", msg.Word(1));
        return true;
    }
    CharCliAgentSetName(msg.Word(1), msg.Text(2));
    return true;
}

bool CharMsgOnAgentPools(const void* record, void*) {
    CRecord msg(record);
    // Float takes the word's bits as they are: 0x3F000000 is read as 0.5, not as a large integer.
    CharCliOnAgentPools(msg.Word(1), msg.Float(2), msg.Float(3));
    return true;
}

bool CharMsgOnAgentEvent(const void* record, void*) {
    CRecord msg(record);
    // This form names no second agent, so 0 stands in its place. CharMsgOnAgentEventFrom reaches
    // the same operation with one.
    CharCliOnAgentEvent(msg.Word(1), msg.Word(2), 0, msg.Word(3));
    return true;
}

bool CharMsgOnAgentEventFrom(const void* record, void*) {
    CRecord msg(record);
    // The second agent takes word 3, which moves the value to word 4.
    CharCliOnAgentEvent(msg.Word(1), msg.Word(2), msg.Word(3), msg.Word(4));
    return true;
}

bool CharMsgOnAgentFloatEvent(const void* record, void*) {
    CRecord msg(record);
    // As with the plain events, 0 stands for the second agent that this form does not carry.
    CharCliOnAgentFloatEvent(msg.Word(1), msg.Word(2), 0, msg.Float(3));
    return true;
}

bool CharMsgOnAgentFloatEventWith(const void* record, void*) {
    CRecord msg(record);
    // The float is in word 4 here, because word 3 holds the second agent.
    CharCliOnAgentFloatEvent(msg.Word(1), msg.Word(2), msg.Word(3), msg.Float(4));
    return true;
}

bool CharMsgOnAgentViewProfessions(const void* record, void*) {
    CRecord msg(record);
    CharCliOnAgentViewProfessions(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

bool CharMsgOnAgentAddDisplay(const void* record, void*) {
    CRecord msg(record);
    CharCliAgentAddDisplay(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

bool CharMsgOnAgentStatus(const void* record, void*) {
    CRecord msg(record);
    CharCliOnAgentStatus(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnAgentStatusAlt(const void* record, void*) {
    CRecord msg(record);
    CharCliOnAgentStatusAlt(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnPlayerTeamToken(const void* record, void*) {
    CharCliSetPlayerTeamToken(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnAgentAttackTiming(const void* record, void*) {
    CRecord msg(record);
    CharCliOnAgentAttackTiming(msg.Word(1), msg.Float(2), msg.Float(3));
    return true;
}

bool CharMsgOnAgentTeamColorShown(const void* record, void*) {
    CRecord msg(record);
    // Any word but 0 counts as shown, so 2 is treated like 1.
    CharCliOnAgentTeamColorShown(msg.Word(1), msg.Word(2) != 0);
    return true;
}

bool CharMsgOnControlledCondition(const void* record, void*) {
    CRecord msg(record);
    CharCliOnControlledCondition(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

bool CharMsgOnEffectAt(const void* record, void*) {
    CRecord msg(record);
    // No agent leads this message, so the point starts right at word 1: two floats, then a whole
    // word.
    AgentPoint point = {{msg.Float(1), msg.Float(2)}, msg.Word(3)};
    // Only the low eight bits of word 7 are passed on.
    CharCliOnEffectAt(point, msg.Word(4), msg.Word(5), msg.Word(6), (uint8_t)msg.Word(7));
    return true;
}

bool CharMsgOnAgentPointAction(const void* record, void*) {
    CRecord msg(record);
    // The agent comes first here, so the same kind of point lies one word later, in words 2 to 4.
    AgentPoint point = {{msg.Float(2), msg.Float(3)}, msg.Word(4)};
    CharCliOnAgentPointAction(msg.Word(1), point, msg.Float(5), msg.Word(6), msg.Word(7));
    return true;
}

bool CharMsgOnAgentSound(const void* record, void*) {
    CRecord msg(record);
    CharCliOnAgentSound(msg.Word(1), msg.Word(2));
    return true;
}

// Attributes and professions.

bool CharMsgOnAttribModConfirm(const void* record, void*) {
    CRecord msg(record);
    CharCliOnAttribModConfirm(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnAttribStateCreate(const void* record, void*) {
    CRecord msg(record);
    // The record's words are unsigned, and the casts bring back the sign: 0xFFFFFFFF becomes -1.
    CharCliOnAttribStateCreate(msg.Word(1), (int)msg.Word(2), (int)msg.Word(3));
    return true;
}

bool CharMsgOnAttribPointsAvail(const void* record, void*) {
    CRecord msg(record);
    // The points are signed as well, so a negative number survives the trip through the unsigned
    // word.
    CharCliOnAttribPointsAvail(msg.Word(1), (int)msg.Word(2));
    return true;
}

bool CharMsgOnAttribLimit(const void* record, void*) {
    CRecord msg(record);
    CharCliOnAttribLimit(msg.Word(1), (int)msg.Word(2));
    return true;
}

bool CharMsgOnAttribAll(const void* record, void*) {
    CRecord msg(record);
    uint32_t values[ATTRIB_ALL_MAX_DWORDS];
    // The count is cut before the loop, so the copy can't run past the array. Only the first count
    // values are filled, and the receiver must not read beyond them; a count of 0 passes on an
    // empty list.
    unsigned count = std::min(msg.Word(2), ATTRIB_ALL_MAX_DWORDS); // the message layer refuses more
    for (unsigned i = 0; i < count; ++i)
        values[i] = msg.Word(3 + i);
    CharCliOnAttribAll(msg.Word(1), count, values);
    return true;
}

bool CharMsgOnAttrib(const void* record, void*) {
    CRecord msg(record);
    CharCliOnAttrib(msg.Word(1), msg.Word(2), msg.Word(3), msg.Word(4));
    return true;
}

bool CharMsgOnProfessions(const void* record, void*) {
    CRecord msg(record);
    CharCliOnProfessions(msg.Word(1), msg.Word(2), msg.Word(3), msg.Word(4));
    return true;
}

bool CharMsgOnAgentRemoved(const void* record, void*) {
    CharCliOnAgentRemoved(CRecord(record).Word(1));
    return true;
}

// Skill bars.

bool CharMsgOnHotKeyDisabled(const void* record, void*) {
    CRecord msg(record);
    CharCliOnHotKeyDisabled(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

bool CharMsgOnHotKeyDisabledMask(const void* record, void*) {
    CRecord msg(record);
    // One message sets the state for a whole bar through a single mask, where
    // CharMsgOnHotKeyDisabled sends a separate key and value.
    CharCliOnHotKeyDisabledMask(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnHotKeyActive(const void* record, void*) {
    CRecord msg(record);
    CharCliOnHotKeyActive(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

bool CharMsgOnHotKeyActiveClear(const void* record, void*) {
    CharCliOnHotKeyActiveClear(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnAdrenalineAdd(const void* record, void*) {
    CRecord msg(record);
    CharCliOnAdrenalineAdd(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnAdrenalineClear(const void* record, void*) {
    CharCliOnAdrenalineClear(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnAdrenalineSet(const void* record, void*) {
    CRecord msg(record);
    // The last value is signed, unlike the plain words before it.
    CharCliOnAdrenalineSet(msg.Word(1), msg.Word(2), msg.Word(3), (int)msg.Word(4));
    return true;
}

bool CharMsgOnAdrenalineSpend(const void* record, void*) {
    CRecord msg(record);
    CharCliOnAdrenalineSpend(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

bool CharMsgOnPendingRemove(const void* record, void*) {
    CRecord msg(record);
    CharCliOnPendingRemove(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

bool CharMsgOnPendingAdd(const void* record, void*) {
    CRecord msg(record);
    CharCliOnPendingAdd(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

bool CharMsgOnRechargeStart(const void* record, void*) {
    CRecord msg(record);
    CharCliOnRechargeStart(msg.Word(1), msg.Word(2), msg.Word(3), msg.Word(4));
    return true;
}

bool CharMsgOnRecharged(const void* record, void*) {
    CRecord msg(record);
    CharCliOnRecharged(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

bool CharMsgOnRechargeHold(const void* record, void*) {
    CRecord msg(record);
    CharCliOnRechargeHold(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

bool CharMsgOnRechargeSet(const void* record, void*) {
    CRecord msg(record);
    // The last field is a float, while the four before it are whole words.
    CharCliOnRechargeSet(msg.Word(1), msg.Word(2), msg.Word(3), msg.Word(4), msg.Float(5));
    return true;
}

bool CharMsgOnHotKeySlot(const void* record, void*) {
    CRecord msg(record);
    CharCliOnHotKeySlot(msg.Word(1), msg.Word(2), msg.Word(3), msg.Word(4));
    return true;
}

// Both lists lie in the record at their full bound, however few entries are used. With eight hot
// keys the skills take words 3 to 10, the copy count word 11, the copies words 12 to 19 and the
// closing flag word 20.
bool CharMsgOnHotKeyBar(const void* record, void*) {
    CRecord msg(record);
    SkillId skills[CHAR_SKILL_HOTKEYS];
    uint32_t copies[CHAR_SKILL_HOTKEYS];
    // Each list has room for eight; a slot without a copy in the message holds copy 0.
    unsigned count = std::min(msg.Word(2), CHAR_SKILL_HOTKEYS);
    // The second list has its own count, which may be smaller than the first. It is only compared
    // with the index and so needs no cut of its own.
    unsigned copyCount = msg.Word(3 + CHAR_SKILL_HOTKEYS);
    for (unsigned i = 0; i < count; ++i) {
        skills[i] = msg.Word(3 + i);
        // With three skills and one copy, the copies become word 12, 0 and 0. Without the test,
        // unused room in the record would be read as copies.
        copies[i] = i < copyCount ? msg.Word(4 + CHAR_SKILL_HOTKEYS + i) : 0;
    }
    // Entries past count are left unset in both arrays, so the count has to go along with them.
    CharCliOnHotKeyBar(msg.Word(1), count, skills, copies, msg.Word(4 + 2 * CHAR_SKILL_HOTKEYS) != 0);
    return true;
}

// The skill inventory.

bool CharMsgOnSkillsOwned(const void* record, void*) {
    uint32_t words[SKILL_LIST_MAX_DWORDS];
    // The list belongs to no agent, so the count is in word 1 and the elements start at word 2.
    unsigned count = CRecord(record).Words(1, SKILL_LIST_MAX_DWORDS, words);
    CharCliOnSkillsOwned(count, words);
    return true;
}

bool CharMsgOnSkillInventoryBytes(const void* record, void*) {
    uint32_t words[SKILL_LIST_MAX_DWORDS];
    // The record has the same form as in CharMsgOnSkillsOwned. The count passed on is a number of
    // words, not of bytes.
    unsigned count = CRecord(record).Words(1, SKILL_LIST_MAX_DWORDS, words);
    CharCliOnSkillInventoryBytes(count, words);
    return true;
}

bool CharMsgOnSkillCopiesAdd(const void* record, void*) {
    CRecord msg(record);
    CharCliOnSkillCopiesAdd(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnSkillCopiesSet(const void* record, void*) {
    CRecord msg(record);
    CharCliOnSkillCopiesSet(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnSkillRemove(const void* record, void*) {
    CharCliOnSkillRemove(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnSkillCopyReplace(const void* record, void*) {
    CRecord msg(record);
    CharCliSkillCopyReplace(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

// Agent view requests.

bool CharMsgOnAgentCallback(const void* record, void*) {
    CRecord msg(record);
    CharCliOnAgentCallback(msg.Word(1), msg.Word(2), msg.Word(3));
    return true;
}

bool CharMsgOnAgentClassOverride(const void* record, void*) {
    CRecord msg(record);
    CharCliOnAgentClass(msg.Word(1), msg.Word(2));
    return true;
}

// Windows put the player's name into their own texts as a coded parameter; an empty one decodes to nothing, so it
// leaves the player his own name.
bool CharMsgOnPlayerNameOverride(const void* record, void*) {
    const char16_t* name = CRecord(record).Text(1);
    // Null, not an empty text, takes the override away. A name that fails the check changes
    // nothing, so an earlier override stays.
    if (CharCliCheckCoded("CharCliSetPlayerNameOverride", name)) CharCliSetPlayerNameOverride(name[0] ? name : nullptr);
    return true;
}

bool CharMsgOnAgentViewReady(const void* record, void*) {
    CharCliOnAgentViewReady(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnObserveAgent(const void* record, void*) {
    CRecord msg(record);
    // Word 2 is a switch: 0 turns it off and any other value turns it on.
    CharCliObserveAgent(msg.Word(1), msg.Word(2) != 0);
    return true;
}

bool CharMsgOnObserveMarker(const void* record, void*) {
    CharCliObserveMarker(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnMannequinDress(const void* record, void*) {
    CRecord msg(record);
    // The two single values are set here, and the three lists start out as zeros until the loop
    // fills them.
    CharMannequinDress dress = {msg.Word(2), msg.Word(3), {}, {}, {}};
    for (unsigned i = 0; i < CHAR_MANNEQUIN_ITEMS; ++i) {
        // The lists follow one another at full length, not item by item. Item i is therefore found
        // at word 4 + i, then one list length further, then two.
        dress.composites[i] = msg.Word(4 + i);
        dress.values[i] = msg.Word(4 + CHAR_MANNEQUIN_ITEMS + i);
        dress.bytes[i] = msg.Word(4 + 2 * CHAR_MANNEQUIN_ITEMS + i);
    }
    CharCliMannequinDress(msg.Word(1), dress);
    return true;
}

bool CharMsgOnMannequinClear(const void* record, void*) {
    CharCliMannequinClear(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnMannequinPlace(const void* record, void*) {
    CRecord msg(record);
    // Position and facing are built on the stack and live only for this call.
    const float position[3] = {msg.Float(2), msg.Float(3), msg.Float(4)};
    const float facing[2] = {msg.Float(5), msg.Float(6)};
    CharCliMannequinSetPosition(msg.Word(1), position, facing);
    return true;
}
