/*
 * Judges whether a skill or equipment template suits an agent, applies it, and reads an agent's
 * present build back into the same template structures. The two checks gather reasons as bits in a
 * mask; the apply functions run their check again and stop fatally when it fails, so a caller has
 * to test first, and the same mask picks the text that explains a refusal. Capturing equipment
 * takes two steps: one call asks the server for the list, and a later one decodes it once it has
 * arrived.
 */
#include "Ui/Game/Templates/TemplatesHelpers.h"

#include <utility>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstItem.h"
#include "Const/ConstSkill.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Game/Items/GmItemHelpers.h"

namespace {

constexpr TextStringId TEXT_WRONG_PROFESSION = 47356, TEXT_SECONDARY_LOCKED = 47352;
constexpr TextStringId TEXT_TYPE_SKILL = 54246, TEXT_TYPE_EQUIP = 54245;
constexpr unsigned TEXT_PARAM_CODED = 10;
constexpr uint32_t ITEM_DATA_PVP_TABLE = 0x10000000; // an item made from the PvP item table
constexpr uint32_t SKILL_FLAG_PVE_HALF = 0x400000;
constexpr SkillId SKILL_STORED_AS_411 = 3068;
constexpr unsigned CREATE_PLACEMENT = 255;
constexpr unsigned EQUIP_SLOT_COSTUME = 7; // the costume slots 7 and 8 have no PvP items
constexpr unsigned DYE_COLORS = 14, DYE_NONE = 1;
constexpr unsigned ENTRY_WORDS = 7;

// The agent's primary profession, 0 for none.
uint32_t Primary(AgentId agent) {
    uint32_t profession = CharCliAgentGetPrimaryProfession(agent);
    return profession < CHAR_PROFESSIONS ? profession : 0;
}

uint32_t Secondary(AgentId agent) {
    uint32_t profession = CharCliAgentGetSecondaryProfession(agent);
    return profession < CHAR_PROFESSIONS ? profession : 0;
}

// Whether one entry of the server's equipment list fits a template: no costume slot, indexes within the tables.
bool ServerEntryFits(const AccountTemplateEquipItem& item) {
    // An upgradeCount that is too large must be refused before the loop, which uses it to index
    // upgrade[]. A pvpItem of 0 passes.
    if (item.slot >= EQUIP_SLOT_COSTUME || item.pvpItem >= ITEM_PVP_ITEM_COUNT ||
        item.upgradeCount > ACCOUNT_TEMPLATE_UPGRADES)
        return false;
    for (unsigned u = 0; u < item.upgradeCount; ++u)
        if (item.upgrade[u] >= ITEM_PVP_UNLOCK_COUNT) return false;
    return true;
}

} // namespace

// Outside observer mode the tests all run, so the mask can hold several reasons at once; an
// observer gets the map reason alone.
bool TemplatesSkillsCanApply(AgentId target, const AccountTemplateDataSkill& data, uint32_t* errorFlags) {
    if (!target) FATAL("targetAgentId");
    uint32_t flags = 0;
    if (MissionCliIsObserver()) {
        flags = TEMPLATES_APPLY_ERROR_MAP;
    } else {
        if (MissionCliGetMap() != MISSION_MAP_OUTPOST) flags |= TEMPLATES_APPLY_ERROR_MAP;
        if (Primary(target) != data.profPrimary) flags |= TEMPLATES_APPLY_ERROR_PROFESSION;
        // Heroes may take any secondary profession.
        if (AccountCliTemplateUsesSecondary(data) && target == CharCliAgentGetControlled() &&
            (data.profSecondary >= 32 || !(CharCliAgentGetProfessionMask(target) >> data.profSecondary & 1)))
            flags |= TEMPLATES_APPLY_ERROR_SECONDARY;
    }
    if (errorFlags) *errorFlags = flags;
    return !flags;
}

bool TemplatesEquipmentCanApply(AgentId target, const AccountTemplateDataEquip& data, uint32_t* errorFlags,
                                uint32_t* profession) {
    if (!target) FATAL("targetAgentId");
    uint32_t flags = 0;
    // Cleared ahead of the early returns: a controlled character that is not a PvP character gets
    // false with no reason set. Both early returns leave profession unwritten.
    if (errorFlags) *errorFlags = 0;
    if (MissionCliIsObserver()) {
        if (errorFlags) *errorFlags = TEMPLATES_APPLY_ERROR_MAP;
        return false;
    }
    // Equipment templates fit heroes, and the player's own character only when it is a PvP character.
    if (target == CharCliAgentGetControlled() && !CharCliIsPvpCharacter()) return false;
    uint32_t required = TEMPLATES_PROFESSION_ANY;
    if (MissionCliGetMap() != MISSION_MAP_OUTPOST) flags |= TEMPLATES_APPLY_ERROR_MAP;
    uint32_t primary = Primary(target);
    for (unsigned i = 0; i < data.itemCount && i < ACCOUNT_TEMPLATE_ITEMS; ++i) {
        const AccountTemplateEquipItem& item = data.item[i];
        if (item.slot >= ITEM_EQUIP_SLOTS || !GmItemEquipMaskHasArmor(1u << item.slot)) continue;
        // Notes the profession of one item or upgrade. A later bound one overwrites required, but
        // an error bit once set stays: with primary 1, items for 2 and then 1 leave required at 1
        // and the check still fails.
        auto take = [&](uint32_t itemProfession) {
            if (itemProfession == TEMPLATES_PROFESSION_ANY) return;
            required = itemProfession;
            if (itemProfession != primary) flags |= TEMPLATES_APPLY_ERROR_PROFESSION;
        };
        if (item.pvpItem) {
            if (item.pvpItem < ITEM_PVP_ITEM_COUNT) take(ConstItemPvpGetItem(item.pvpItem)->profession);
            continue;
        }
        // Runs from the last upgrade to the first, so the first bound upgrade is the one left in
        // required. The count is capped before it is used as an index.
        for (unsigned u = item.upgradeCount < ACCOUNT_TEMPLATE_UPGRADES ? item.upgradeCount : ACCOUNT_TEMPLATE_UPGRADES;
             u--;)
            if (item.upgrade[u] < ITEM_PVP_UNLOCK_COUNT) take(ConstItemPvpGetUnlock(item.upgrade[u])->profession);
    }
    if (errorFlags) *errorFlags = flags;
    if (profession) *profession = required;
    return !flags;
}

// Sends the secondary profession, then the attributes, then the skill bar. The profession goes
// first so that attributes and skills belonging to it follow the change; a template that does not
// use its secondary sends none.
void TemplatesSkillsApply(AgentId target, const AccountTemplateDataSkill& data) {
    if (!TemplatesSkillsCanApply(target, data, nullptr))
        FATAL("TemplatesSkillsCanApply(targetAgentId, templateData, NULL)");
    if (Primary(target) != data.profPrimary) FATAL("targetPrimaryProf == templateData.profPrimary");
    if (AccountCliTemplateUsesSecondary(data)) CharCliSendCommand65(target, data.profSecondary);
    CharCliAttribSendSet(target, data.attribCount, data.attrib, data.attribValue);
    CharCliHotKeySetBar(target, ACCOUNT_TEMPLATE_SKILLS, data.skill);
}

void TemplatesEquipmentApply(AgentId target, const AccountTemplateDataEquip& data) {
    if (!TemplatesEquipmentCanApply(target, data, nullptr, nullptr))
        FATAL("TemplatesEquipmentCanApply(targetAgentId, templateData, NULL, NULL)");
    bool controlled = target == CharCliAgentGetControlled();
    uint32_t inventory = GmItemGetAgentEquipment(target);
    if (!inventory) return;
    for (unsigned i = 0; i < data.itemCount && i < ACCOUNT_TEMPLATE_ITEMS; ++i) {
        const AccountTemplateEquipItem& item = data.item[i];
        bool visible;
        ItemId equipped = ItemCliGetEquippedItem(inventory, item.slot, &visible);
        // Items not made from the PvP item table are never replaced.
        if (equipped && !(ItemCliGetData(equipped)->flags & ITEM_DATA_PVP_TABLE)) continue;
        unsigned index = item.pvpItem;
        // An entry without an item re-creates the controlled character's present item with the
        // template's upgrades and color. If that gives no index either, the slot is skipped; for a
        // hero the 0 is passed on.
        if (!index && controlled && equipped) index = ItemCliGetPvpItemIndex(equipped);
        if (!index && controlled) continue;
        ItemCliCreatePvpItem(inventory, index, item.upgradeCount, item.upgrade, item.color, item.slot,
                             CREATE_PLACEMENT);
    }
}

const CodedString* TemplatesGetCanApplyErrorText(AgentId target, uint32_t errorFlags, uint32_t templatePrimary,
                                                 uint32_t templateSecondary) {
    if (templatePrimary >= CHAR_PROFESSIONS) FATAL("templatePrimaryProfession < CHAR_PROFESSIONS");
    if (templateSecondary >= CHAR_PROFESSIONS) FATAL("templateSecondaryProfession < CHAR_PROFESSIONS");
    // Tested first, so it wins over the secondary reason. The arguments are pairs of parameter
    // number and text: 10 the template's profession, 11 the target's, 12 the target's name. The
    // closing 0 ends the list and must stay last.
    if (errorFlags & TEMPLATES_APPLY_ERROR_PROFESSION)
        return TextEncode(TEXT_WRONG_PROFESSION, TEXT_PARAM_CODED,
                          TextEncodeId(ConstCharGetProfessionName(templatePrimary)), TEXT_PARAM_CODED + 1,
                          TextEncodeId(ConstCharGetProfessionName(Primary(target))), TEXT_PARAM_CODED + 2,
                          CharCliAgentGetName(target), 0u);
    if (errorFlags & TEMPLATES_APPLY_ERROR_SECONDARY) {
        ASSERT(target == CharCliAgentGetControlled());
        ASSERT(templateSecondary);
        return TextEncode(TEXT_SECONDARY_LOCKED, TEXT_PARAM_CODED,
                          TextEncodeId(ConstCharGetProfessionName(templateSecondary)), 0u);
    }
    return nullptr;
}

SkillId TemplatesSkillForCode(SkillId skill) {
    // A counterpart equal to SKILLS means there is none. Skill 0 and numbers outside the table
    // skip the lookup. The swap comes first, so 3068 becomes 411 whether it was passed in or
    // reached through the swap.
    if (skill && skill < SKILLS) {
        const SkillData* data = ConstSkillGetData(skill);
        if (data->counterpart != SKILLS && (data->flags & SKILL_FLAG_PVE_HALF)) skill = data->counterpart;
    }
    return skill == SKILL_STORED_AS_411 ? 411 : skill;
}

void TemplatesSkillsFromAgent(AgentId agent, AccountTemplateDataSkill* data) {
    ASSERT(data);
    *data = {};
    data->profPrimary = Primary(agent);
    data->profSecondary = Secondary(agent);
    // The attributes bought, highest ranks first once the template is full.
    unsigned iterator = 0;
    while (const AttribEntry* entry = CharCliAttribEnum(agent, &iterator)) {
        if (entry->baseValue < 1) continue;
        uint32_t attrib = entry->attribId, rank = (uint32_t)entry->baseValue;
        if (data->attribCount + 1 < ACCOUNT_TEMPLATE_ATTRIBS) {
            data->attrib[data->attribCount] = attrib;
            data->attribValue[data->attribCount++] = rank;
            continue;
        }
        // No room is left, so the weakest stored entry gives way to a stronger one. With 3 as the
        // lowest stored rank, a new 5 takes its place and the 3 is logged; a new 3 or 2 is logged
        // itself. The swaps leave the loser in attrib and rank for the log line.
        unsigned lowest = 0;
        for (unsigned i = 1; i < data->attribCount; ++i)
            if (data->attribValue[i] < data->attribValue[lowest]) lowest = i;
        if (data->attribValue[lowest] < rank) {
            std::swap(attrib, data->attrib[lowest]);
            std::swap(rank, data->attribValue[lowest]);
        }
        LogMsgA(LOG_TYPE_ERROR, "TemplatesSkillsFromAgent: agent %u attribute %u rank %u left out", agent, attrib,
                rank);
    }
    for (unsigned slot = ACCOUNT_TEMPLATE_SKILLS; slot--;) {
        SkillId skill = 0;
        uint32_t copy;
        CharCliHotKeyGetSkill(agent, slot, &skill, &copy);
        data->skill[slot] = TemplatesSkillForCode(skill);
    }
    AccountCliTemplateClearUnusedSecondary(data);
}

bool TemplatesEquipmentFromServer(uint32_t inventoryId, AccountTemplateDataEquip* data) {
    ASSERT(data);
    *data = {};
    // Holds the count word and seven entries of 28 bytes: 4 + 7 × 28 = 200. When the list is not
    // ready, data stays cleared.
    uint8_t list[200];
    if (!ItemCliGetEquipSpec(inventoryId, list)) return false;
    uint32_t count = ReadLe32(list);
    for (unsigned i = 0; i < count && i < ACCOUNT_TEMPLATE_ITEMS; ++i) {
        const uint8_t* words = list + 4 + 4 * ENTRY_WORDS * i;
        AccountTemplateEquipItem item = {ReadLe32(words),
                                         ReadLe32(words + 4),
                                         ReadLe32(words + 8),
                                         {ReadLe32(words + 12), ReadLe32(words + 16), ReadLe32(words + 20)},
                                         ReadLe32(words + 24)};
        // Costume slots are dropped without a log line; a slot past the equipment range goes on to
        // ServerEntryFits, which refuses it, and is logged.
        if (item.slot >= EQUIP_SLOT_COSTUME && item.slot < ITEM_EQUIP_SLOTS) continue;
        if (!ServerEntryFits(item)) {
            LogMsgA(LOG_TYPE_ERROR, "TemplatesEquipmentFromServer: inventory %u slot %u item %u left out", inventoryId,
                    item.slot, item.pvpItem);
            continue;
        }
        // Color 1 and colors from 14 up become ITEM_COLOR_IDENTITY; 0 and 2 to 13 are kept.
        if (item.color >= DYE_COLORS || item.color == DYE_NONE) item.color = ITEM_COLOR_IDENTITY;
        data->item[data->itemCount++] = item;
    }
    return true;
}

void TemplatesRequestEquipment(AgentId agent) {
    if (uint32_t inventory = GmItemGetAgentEquipment(agent))
        ItemCliRequestEquipSpec(inventory);
    else
        LogMsgA(LOG_TYPE_ERROR, "TemplatesRequestEquipment: agent %u has no equipment inventory", agent);
}

bool TemplatesNameFits(unsigned type, const char16_t* path, const char16_t* name) {
    char16_t folder[MAX_PATH];
    AccountCliTemplateGetFolderPath(type, folder, MAX_PATH);
    constexpr unsigned SEPARATOR_AND_EXTENSION = 5; // "/" and ".txt"
    // The strict comparison leaves room for the terminating zero: the three lengths may add up to
    // at most MAX_PATH - 6.
    return StrLen(folder) + StrLen(path) + StrLen(name) + SEPARATOR_AND_EXTENSION < MAX_PATH;
}

const CodedString* TemplatesGetTypeName(unsigned store, unsigned type) {
    if (store != ACCOUNT_TEMPLATE_STORE_LOCAL) ASSERT_SWITCH(store);
    switch (type) {
    case ACCOUNT_TEMPLATE_TYPE_SKILL: return TextEncodeId(TEXT_TYPE_SKILL);
    case ACCOUNT_TEMPLATE_TYPE_EQUIP: return TextEncodeId(TEXT_TYPE_EQUIP);
    default: ASSERT_SWITCH(type);
    }
}
