// The rules every template window shares: whether a skill or equipment template may be applied to an agent (the
// controlled character or one of its heroes) and why not, applying one through the game-state requests, capturing a
// skill template from a living agent, and the names of the template types. No state of its own; UI thread only.
#pragma once
#include <cstdint>

#include "Account/Cli/AccountCli.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Text/Text.h"

// Why a template cannot be applied; the checks clear the flags first.
enum : uint32_t {
    TEMPLATES_APPLY_ERROR_MAP = 0x01,        // observing a match, or not in an outpost
    TEMPLATES_APPLY_ERROR_SECONDARY = 0x02,  // the secondary profession is not unlocked for the player's character
    TEMPLATES_APPLY_ERROR_PROFESSION = 0x10, // the template's profession is not the target's primary one
};
constexpr uint32_t TEMPLATES_PROFESSION_ANY = 11; // of a PvP item or unlock that any profession may use

// The target is not 0. errorFlags may be null.
bool TemplatesSkillsCanApply(AgentId target, const AccountTemplateDataSkill& data, uint32_t* errorFlags);
// profession (may be null) receives the profession the template's profession-bound items need
// (TEMPLATES_PROFESSION_ANY: none); it is left alone for the player's own character unless that is a PvP character,
// whom equipment templates do not fit.
bool TemplatesEquipmentCanApply(AgentId target, const AccountTemplateDataEquip& data, uint32_t* errorFlags,
                                uint32_t* profession);
// The caller has checked that the template can be applied to the target.
void TemplatesSkillsApply(AgentId target, const AccountTemplateDataSkill& data);
void TemplatesEquipmentApply(AgentId target, const AccountTemplateDataEquip& data);
// The text of the first reason among TEMPLATES_APPLY_ERROR_PROFESSION and _SECONDARY; null for any other mask.
const CodedString* TemplatesGetCanApplyErrorText(AgentId target, uint32_t errorFlags, uint32_t templatePrimary,
                                                 uint32_t templateSecondary);
// The agent's current build. At most 11 attributes fit a template: the lowest ranks beyond them are logged and left
// out.
void TemplatesSkillsFromAgent(AgentId agent, AccountTemplateDataSkill* data);
// The skill a template stores for one on a bar: the other half of a split skill whose PvE half is shown.
SkillId TemplatesSkillForCode(SkillId skill);
// The server's equipment list of the inventory, without the costume slots and without entries out of the
// template's ranges (logged); false while it is not ready.
bool TemplatesEquipmentFromServer(uint32_t inventoryId, AccountTemplateDataEquip* data);
// Asks the server for the equipment list of the agent's equipment inventory (UI_MSG_EQUIP_SPEC_READY answers); an
// agent whose inventory has not arrived yet is logged and nothing is asked.
void TemplatesRequestEquipment(AgentId agent);
const CodedString* TemplatesGetTypeName(unsigned store, unsigned type);
// Whether a template of the folder path and name has a file path that fits MAX_PATH.
bool TemplatesNameFits(unsigned type, const char16_t* path, const char16_t* name);
