/*
 * Shows a skill or equipment template as a panel: a title, one part with the content, an error
 * line and an optional button for the template code. Messages store a title, target agent,
 * template id or record in the panel's state; SetType then swaps the part for one of the right
 * type, and Refresh hands it the target and the record. SetType has to come before Refresh,
 * because Refresh addresses the part of the current type. With a template id the record is read
 * from the store again at each refresh, while a record given directly is used as it is. Layout and
 * Measure walk the same children with the same gaps and must be changed together.
 */
#include "Ui/Game/Templates/TemplatesSummary.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstChar.h"
#include "Const/ConstItem.h"
#include "Const/ConstSealedDeck.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmTipSkill.h"
#include "Ui/Game/Templates/TemplatesHelpers.h"
#include "Ui/Game/Templates/TemplatesLocal.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"

namespace {

constexpr unsigned PART_STYLE = 0x300, PART_PASSIVE = 0x1000, CHILD_STYLE = 0x300, BUTTON_STYLE = 0x40300;
constexpr unsigned TITLE_TEXT_STYLE = 7;
constexpr uint32_t TITLE_COLOR = 0xFFFFEAB8;
constexpr TextStringId TEXT_JOIN = 9, TEXT_NO_PROFESSION = 3, TEXT_TWO_PROFESSIONS = 767;
constexpr TextStringId TEXT_ATTRIBUTE_RANK = 47348, TEXT_CODE = 59953;
constexpr TextStringId TEXT_READ_CODE = 47349, TEXT_READ_FILE = 47351, TEXT_READ_OTHER = 47350;
constexpr unsigned TEXT_PARAM_NUMBER = 1, TEXT_PARAM_CODED = 10;
constexpr float PART_GAP = 2, COLUMN_WIDTH = 29.25f, IMAGE_HEIGHT = 36, PASSIVE_ICON = 32, PASSIVE_EQUIP_WIDTH = 400;
constexpr uint32_t MISSION_FLAG_VARIANTS = 0x40000, MISSION_TYPE_VARIANTS = 4;
constexpr uint32_t SKILL_FLAG_PVE_HALF = 0x400000;
constexpr SkillId SKILL_411 = 411, SKILL_SEALED_411 = 3068;
// Slots from this one up get no column in the equipment part.
constexpr unsigned EQUIP_SLOT_COSTUME = 7;
// The parts' messages: the target agent, and a pointer to the part's record.
enum : unsigned {
    PART_MSG_SET_TARGET = FRAME_MSG_EX,
    PART_MSG_SET_RECORD,
};

void ClearMouse(FrameId frameId) {
    FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
}

// Passive panels clear the mouse flags on the children one by one, in addition to those of the
// parent.
FrameId AddChild(FrameId parent, unsigned style, unsigned code, FrameProc proc, uintptr_t param, bool passive) {
    FrameId child = FrameCreate(parent, style, code, proc, param, nullptr);
    if (passive) ClearMouse(child);
    return child;
}

void SetMl(FrameId frameId, const CodedString* text) {
    FrameSendMsg(frameId, CTL_TEXTML_MSG_SET_CODED, (void*)text, nullptr);
}

// Top-down placement in a frame whose y grows upwards: each frame at its preferred height below the last.
struct Stack {
    FrameId parent;
    // top is the distance already used from the upper edge, gaps included; callers read it to
    // place what follows the stack.
    float width, height, top = 0;
    void Place(FrameId child, float gap, float childWidth = 0) {
        // A child that does not exist takes up neither height nor gap, so optional children can be
        // passed without a test.
        if (!child) return;
        Vec2 size = FrameGetPreferredSizeWithin(child, {childWidth ? childWidth : width, height});
        top += gap;
        // In a parent 200 high, a first child of 20 lands at y 180. A second of 30 after a gap of
        // 2 lands at 200 - 22 - 30 = 148, and top becomes 52. A childWidth of 0 means the
        // preferred width.
        FrameSetRect(child, {0, height - top - size.y}, {childWidth ? childWidth : size.x, size.y});
        top += size.y;
    }
};

// Skill part ------------------------------------------------------------------------------------------------------

struct SkillPart {
    FrameId frameId;
    AccountTemplateDataSkill record;
    AgentId target;
};

// Writes the line with one or both professions and marks those the target cannot take. Depends on
// both the record and the target, so it is run again when either changes.
void SkillProfessions(const SkillPart& part) {
    uint32_t flags = 0;
    // The flags give the reasons for a refusal, so a yes together with flags is a contradiction.
    // Without a target nothing is asked and no profession is marked.
    if (part.target && TemplatesSkillsCanApply(part.target, part.record, &flags) && flags)
        FATAL("!(canApply && canApplyErrorFlags)");
    const AccountTemplateDataSkill& record = part.record;
    const CodedString* primary = nullptr;
    // 0 means no profession, and a value past the table must not reach the name lookup.
    if (record.profPrimary && record.profPrimary < CHAR_PROFESSIONS) {
        primary = TextEncodeId(ConstCharGetProfessionName(record.profPrimary));
        if (flags & TEMPLATES_APPLY_ERROR_PROFESSION) primary = TemplatesSummaryWarningText(primary);
    }
    const CodedString* line = primary;
    // The secondary profession is named only when the template makes use of it, not merely because
    // the record carries one.
    if (AccountCliTemplateUsesSecondary(record) && record.profSecondary < CHAR_PROFESSIONS) {
        const CodedString* secondary = TextEncodeId(ConstCharGetProfessionName(record.profSecondary));
        if (flags & TEMPLATES_APPLY_ERROR_SECONDARY) secondary = TemplatesSummaryWarningText(secondary);
        // With both professions the two-part text is used, with one its name alone; with none the
        // line stays null and the text for no profession is shown below.
        line = primary
                   ? TextEncode(TEXT_TWO_PROFESSIONS, TEXT_PARAM_CODED, primary, TEXT_PARAM_CODED + 1, secondary, 0u)
                   : secondary;
    }
    SetMl(FrameGetChild(part.frameId, TEMPLATES_SUMMARY_SKILL_PROFESSIONS),
          line ? line : TextEncodeId(TEXT_NO_PROFESSION));
}

// The skill a slot shows: on maps of variants the PvE half of a split skill, and 411 as 3068 on a sealed map.
SkillId ShownSkill(SkillId skill, bool variants) {
    // Also keeps 0 and ids past the table away from the data lookup below.
    if (!variants || !skill || skill >= SKILLS) return skill;
    const SkillData* data = ConstSkillGetData(skill);
    // A counterpart equal to SKILLS means the skill is not split. A split skill without the PvE
    // flag is exchanged for its counterpart; one that has the flag is kept.
    if (data->counterpart != SKILLS && !(data->flags & SKILL_FLAG_PVE_HALF)) skill = data->counterpart;
    // Tested after the exchange, so 411 is replaced as well when it was reached as a counterpart.
    if (skill == SKILL_411 && ConstSealedDeckIsSealedMap(MissionCliGetMissionId())) skill = SKILL_SEALED_411;
    return skill;
}

// Lowest rank first; of equal ranks the later attribute of the record first.
void SkillAttributes(const SkillPart& part) {
    const AccountTemplateDataSkill& record = part.record;
    std::pair<uint32_t, uint32_t> ranks[ACCOUNT_TEMPLATE_ATTRIBS];
    unsigned count = 0;
    // attribCount comes from the record and may exceed the array, so both limits apply. Attributes
    // outside the table are dropped, and count can end up lower than attribCount.
    for (unsigned i = 0; i < record.attribCount && i < ACCOUNT_TEMPLATE_ATTRIBS; ++i)
        if (record.attrib[i] < CHAR_ATTRIBS) ranks[count++] = {record.attrib[i], record.attribValue[i]};
    // A bubble sort, highest rank first. The strict comparison leaves equal ranks in record order,
    // and the loop below reads the result backwards: A 12, B 9, C 12 sorts to A, C, B and is
    // printed as B 9, C 12, A 12.
    for (unsigned pass = 0; pass < count; ++pass)
        for (unsigned i = 0; i + 1 < count; ++i)
            if (ranks[i].second < ranks[i + 1].second) std::swap(ranks[i], ranks[i + 1]);
    TArray<CodedString> line;
    for (unsigned i = count; i--;) {
        // The first attribute printed has i = count - 1 and gets no separator in front; the others
        // do.
        if (i + 1 < count) TextAppendIdTo(&line, TEXT_JOIN);
        TextAppendTo(&line, TEXT_ATTRIBUTE_RANK, TEXT_PARAM_NUMBER, ranks[i].second, TEXT_PARAM_CODED,
                     TextEncodeId(ConstAttribGetName(ranks[i].first)), 0u);
    }
    FrameId attributes = FrameGetChild(part.frameId, TEMPLATES_SUMMARY_SKILL_ATTRIBUTES);
    // Hidden when no attribute remains, so layout and measuring leave out the line and its gap.
    // The old text may stay in it, as it is set again before the line is next shown.
    FrameShow(attributes, count != 0);
    if (count) SetMl(attributes, line.Ptr());
}

void SkillRecord(SkillPart* part, const AccountTemplateDataSkill& record) {
    // A repeated record changes nothing, so the icons and tooltips are left alone. A new part
    // holds a zeroed record, so an all-zero one also ends here and leaves the empty look from
    // creation.
    if (!std::memcmp(&record, &part->record, sizeof record)) return;
    part->record = record;
    SkillProfessions(*part);
    bool variants =
        (MissionCliGetMissionFlags() & MISSION_FLAG_VARIANTS) || MissionCliGetMissionType() == MISSION_TYPE_VARIANTS;
    // The tooltips describe each skill at the rank the template gives its attribute.
    uint32_t ranks[CHAR_ATTRIBS] = {};
    // Indexed by attribute for direct lookup below. Attributes the template does not name stay at
    // rank 0, and if one occurs twice the later entry wins.
    for (unsigned i = 0; i < record.attribCount && i < ACCOUNT_TEMPLATE_ATTRIBS; ++i)
        if (record.attrib[i] < CHAR_ATTRIBS) ranks[record.attrib[i]] = record.attribValue[i];
    bool passive = FrameTestStyles(part->frameId, PART_PASSIVE);
    for (unsigned slot = ACCOUNT_TEMPLATE_SKILLS; slot--;) {
        // An id outside the table is shown as an empty slot.
        SkillId skill = record.skill[slot] < SKILLS ? ShownSkill(record.skill[slot], variants) : 0;
        FrameId icon = FrameGetChild(part->frameId, slot);
        FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)skill, nullptr);
        if (passive) continue;
        // Without this an emptied slot would keep the tooltip of the skill shown there before.
        if (!skill) {
            FrameClearTooltip(icon);
            continue;
        }
        // Taken from the skill shown, which may be the counterpart of the one in the record, so
        // the tooltip's rank belongs to the skill on display.
        uint8_t attribute = ConstSkillGetData(skill)->attribute;
        const TipSkillMsgCreate tip = {skill, 0, TipSkillMsgCreate::POWER_LEVEL, 0,
                                       attribute < CHAR_ATTRIBS ? ranks[attribute] : 0};
        FrameSetTooltip(icon, 0, GmTipSkillProc, &tip, sizeof tip);
    }
    SkillAttributes(*part);
    FrameUpdateRect(part->frameId);
}

// Professions at the top, attributes below if shown, then one row of square icons across the full
// width. The order and gaps match SkillMeasure.
void SkillLayout(const SkillPart& part, const FrameMsgLayout& layout) {
    Stack stack = {part.frameId, layout.width, layout.height};
    stack.Place(FrameGetChild(part.frameId, TEMPLATES_SUMMARY_SKILL_PROFESSIONS), 0, layout.width);
    FrameId attributes = FrameGetChild(part.frameId, TEMPLATES_SUMMARY_SKILL_ATTRIBUTES);
    if (FrameIsShown(attributes)) stack.Place(attributes, PART_GAP, layout.width);
    float icon = layout.width / ACCOUNT_TEMPLATE_SKILLS;
    // The icons' lower edge: with height 100, 30 used by the text and icons of 40, y is 100 - 30 -
    // 2 - 40 = 28.
    float y = layout.height - stack.top - PART_GAP - icon;
    for (unsigned slot = 0; slot < ACCOUNT_TEMPLATE_SKILLS; ++slot)
        FrameSetRect(FrameGetChild(part.frameId, slot), {slot * icon, y}, {icon, icon});
}

void SkillMeasure(const FrameMsgHdr& hdr, const SkillPart& part, const FrameMsgMeasure& measure) {
    // A passive part asks for icons of fixed size, so its width follows from its content;
    // otherwise the icons divide the width on offer.
    float icon = hdr.style & PART_PASSIVE ? PASSIVE_ICON : measure.width / ACCOUNT_TEMPLATE_SKILLS;
    Vec2 professions = FrameGetPreferredSizeWithin(FrameGetChild(part.frameId, TEMPLATES_SUMMARY_SKILL_PROFESSIONS),
                                                   {measure.width, measure.height});
    float width = std::max(professions.x, ACCOUNT_TEMPLATE_SKILLS * icon);
    float height = professions.y + PART_GAP + icon;
    FrameId attributes = FrameGetChild(part.frameId, TEMPLATES_SUMMARY_SKILL_ATTRIBUTES);
    if (FrameIsShown(attributes)) {
        Vec2 line = FrameGetPreferredSizeWithin(attributes, {measure.width, measure.height});
        width = std::max(width, line.x);
        height += PART_GAP + line.y;
    }
    measure.size[0] = width;
    measure.size[1] = height;
}

unsigned TemplatesSummarySkillProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // A slot already in use would mean the part was created twice and the first one leaked.
        ASSERT(!*hdr.param);
        SkillPart* part = (SkillPart*)ALLOCZERO(sizeof(SkillPart));
        part->frameId = hdr.frameId;
        *hdr.param = part;
        bool passive = hdr.style & PART_PASSIVE;
        if (passive) ClearMouse(hdr.frameId);
        // The slot number is the child code too, which is how SkillRecord and SkillLayout find the
        // icons.
        for (unsigned slot = 0; slot < ACCOUNT_TEMPLATE_SKILLS; ++slot)
            AddChild(hdr.frameId, CHILD_STYLE, slot, GmCtlSkImageProc, 0, passive);
        // Starts hidden because the empty record has no attributes.
        FrameShow(AddChild(hdr.frameId, CHILD_STYLE, TEMPLATES_SUMMARY_SKILL_ATTRIBUTES, CtlTextMlProc, 0, passive), 0);
        AddChild(hdr.frameId, CHILD_STYLE, TEMPLATES_SUMMARY_SKILL_PROFESSIONS, CtlTextMlProc, 0, passive);
        // Run after the children exist, to fill the line for the empty record; SkillRecord would
        // skip an all-zero record and never write it.
        SkillProfessions(*part);
        FrameRegisterMsg(hdr.frameId, UI_MSG_PROFESSION_SECONDARY_BITS);
        break;
    }
    case FRAME_MSG_DESTROY:
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_LAYOUT: SkillLayout(*(SkillPart*)*hdr.param, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: SkillMeasure(hdr, *(SkillPart*)*hdr.param, *(const FrameMsgMeasure*)data); return 0;
    case PART_MSG_SET_TARGET: {
        SkillPart& part = *(SkillPart*)*hdr.param;
        AgentId target = (AgentId)(uintptr_t)data;
        // An unchanged target needs no new check of the professions.
        if (target == part.target) return 0;
        part.target = target;
        SkillProfessions(part);
        return 0;
    }
    case PART_MSG_SET_RECORD: SkillRecord((SkillPart*)*hdr.param, *(const AccountTemplateDataSkill*)data); return 0;
    case UI_MSG_PROFESSION_SECONDARY_BITS: {
        const SkillPart& part = *(SkillPart*)*hdr.param;
        // The first word of the message is the agent. A change to the target's secondary
        // professions can alter which names need the warning; the icons and attributes do not
        // depend on it.
        if (((const uint32_t*)data)[0] == part.target) SkillProfessions(part);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}

// Equipment part --------------------------------------------------------------------------------------------------

constexpr unsigned COLUMN_UPGRADE_STEP = 10;

struct EquipPart {
    FrameId frameId;
    AccountTemplateDataEquip record;
    AgentId target;
};

// Row 0 is the item and rows from 1 up are its upgrades: column 2 has code 3 for the item and 13
// for the first upgrade. Codes stay distinct only while there are at most 10 columns.
FrameId Image(const EquipPart& part, unsigned column, unsigned row) {
    return FrameGetChild(part.frameId, column + 1 + COLUMN_UPGRADE_STEP * row);
}

// Whether an entry takes a column: a PvP item within the tables, not in a costume slot.
bool HasColumn(const AccountTemplateEquipItem& item) {
    return item.pvpItem && item.pvpItem < ITEM_PVP_ITEM_COUNT && item.slot < EQUIP_SLOT_COSTUME;
}

unsigned Upgrades(const AccountTemplateEquipItem& item) {
    // The count comes from the record, so it is limited to what the upgrade array holds.
    return std::min(item.upgradeCount, ACCOUNT_TEMPLATE_UPGRADES);
}

// Shows the profession the equipment is for, with the warning colour when the agent it is checked
// against has the wrong one.
void EquipProfession(const EquipPart& part) {
    FrameId line = FrameGetChild(part.frameId, TEMPLATES_SUMMARY_EQUIP_PROFESSION);
    // Without a target the controlled agent is used, so the line can appear without one; the skill
    // part has no such fallback.
    AgentId target = part.target ? part.target : CharCliAgentGetControlled();
    uint32_t flags = 0, profession = 0;
    if (target && TemplatesEquipmentCanApply(target, part.record, &flags, &profession) && flags)
        FATAL("!(canApply && canApplyErrorFlags)");
    // Hidden when there is no agent to check against or the profession has no name; layout and
    // measuring then give the line no height.
    if (!target || profession >= CHAR_PROFESSIONS) return FrameShow(line, 0);
    const CodedString* name = TextEncodeId(ConstCharGetProfessionName(profession));
    SetMl(line, flags & TEMPLATES_APPLY_ERROR_PROFESSION ? TemplatesSummaryWarningText(name) : name);
    FrameShow(line, 1);
}

void ShowImage(FrameId image, uint32_t color, uint32_t id, unsigned type) {
    const GmCtlItemImageItem item = {color, id, type};
    FrameSendMsg(image, GM_CTL_ITEM_IMAGE_MSG_SET_ITEM, (void*)&item, nullptr);
    FrameShow(image, 1);
}

void EquipRecord(EquipPart* part, const AccountTemplateDataEquip& record) {
    if (!std::memcmp(&record, &part->record, sizeof record)) return;
    part->record = record;
    EquipProfession(*part);
    unsigned count = std::min(record.itemCount, ACCOUNT_TEMPLATE_ITEMS);
    // Goes over all columns, not just those in use, so images left from a longer previous record
    // are hidden.
    for (unsigned k = 0; k < ACCOUNT_TEMPLATE_ITEMS; ++k) {
        const AccountTemplateEquipItem& item = record.item[k];
        // A costume slot has no PvP items: its column stays as it was.
        if (k < count && item.slot >= EQUIP_SLOT_COSTUME && item.slot < ITEM_EQUIP_SLOTS) continue;
        bool shown = k < count && HasColumn(item);
        if (shown)
            ShowImage(Image(*part, k, 0), item.color, item.pvpItem, GM_CTL_ITEM_TYPE_PVP_ITEM);
        else
            FrameShow(Image(*part, k, 0), 0);
        for (unsigned j = 0; j < ACCOUNT_TEMPLATE_UPGRADES; ++j) {
            // An upgrade outside the table hides its image, but layout and measuring still count
            // it, so its row stays blank and later upgrades keep their places.
            if (shown && j < Upgrades(item) && item.upgrade[j] < ITEM_PVP_UNLOCK_COUNT)
                ShowImage(Image(*part, k, j + 1), 0, item.upgrade[j], GM_CTL_ITEM_TYPE_PVP_UNLOCK);
            else
                FrameShow(Image(*part, k, j + 1), 0);
        }
    }
    FrameUpdateRect(part->frameId);
}

// Packs the columns from the left, each with its item on top and the upgrades below.
void EquipLayout(const EquipPart& part, const FrameMsgLayout& layout) {
    Stack stack = {part.frameId, layout.width, layout.height};
    FrameId line = FrameGetChild(part.frameId, TEMPLATES_SUMMARY_EQUIP_PROFESSION);
    if (FrameIsShown(line)) stack.Place(line, 0, layout.width);
    float top = stack.top + PART_GAP, x = 0;
    unsigned count = std::min(part.record.itemCount, ACCOUNT_TEMPLATE_ITEMS);
    for (unsigned k = 0; k < count; ++k) {
        const AccountTemplateEquipItem& item = part.record.item[k];
        // Skipped entries do not advance x: if entries 0 and 2 have columns and 1 has none, they
        // stand at 0 and 29.25. The images are still found by entry index k, not by position.
        if (!HasColumn(item)) continue;
        // The row count includes row 0, the item. With height 150 and top 22, row 0 lies at 92 and
        // row 1 at 56.
        for (unsigned row = 0; row <= Upgrades(item); ++row)
            FrameSetRect(Image(part, k, row), {x, layout.height - top - IMAGE_HEIGHT * (row + 1)},
                         {COLUMN_WIDTH, IMAGE_HEIGHT});
        x += COLUMN_WIDTH;
    }
}

void EquipMeasure(const EquipPart& part, const FrameMsgMeasure& measure) {
    FrameId line = FrameGetChild(part.frameId, TEMPLATES_SUMMARY_EQUIP_PROFESSION);
    Vec2 text = FrameIsShown(line) ? FrameGetPreferredSizeWithin(line, {measure.width, measure.height}) : Vec2{0, 0};
    unsigned columns = 0, rows = 0;
    unsigned count = std::min(part.record.itemCount, ACCOUNT_TEMPLATE_ITEMS);
    for (unsigned k = 0; k < count; ++k) {
        if (!HasColumn(part.record.item[k])) continue;
        ++columns;
        // The tallest column sets the height: entries with 1 and 3 upgrades give rows = 3, so four
        // images or 144 plus the gap and the text.
        rows = std::max(rows, Upgrades(part.record.item[k]));
    }
    measure.size[0] = std::max(text.x, IMAGE_HEIGHT * columns);
    // Space for the item row is kept even when no entry has a column.
    measure.size[1] = text.y + PART_GAP + IMAGE_HEIGHT * (1 + rows);
}

unsigned TemplatesSummaryEquipProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param);
        EquipPart* part = (EquipPart*)ALLOCZERO(sizeof(EquipPart));
        part->frameId = hdr.frameId;
        *hdr.param = part;
        bool passive = hdr.style & PART_PASSIVE;
        if (passive) ClearMouse(hdr.frameId);
        // The profession line ignores the mouse even in a part that is not passive.
        AddChild(hdr.frameId, CHILD_STYLE, TEMPLATES_SUMMARY_EQUIP_PROFESSION, CtlTextMlProc, 0, true);
        // All images a record could need are made once and hidden; EquipRecord then only fills,
        // shows and hides them.
        for (unsigned k = 0; k < ACCOUNT_TEMPLATE_ITEMS; ++k)
            for (unsigned row = 0; row <= ACCOUNT_TEMPLATE_UPGRADES; ++row)
                FrameShow(AddChild(hdr.frameId, 0, k + 1 + COLUMN_UPGRADE_STEP * row, GmCtlItemImageProc, 0, passive),
                          0);
        EquipProfession(*part);
        break;
    }
    case FRAME_MSG_DESTROY:
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_LAYOUT: EquipLayout(*(EquipPart*)*hdr.param, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: EquipMeasure(*(EquipPart*)*hdr.param, *(const FrameMsgMeasure*)data); return 0;
    case PART_MSG_SET_TARGET: {
        EquipPart& part = *(EquipPart*)*hdr.param;
        AgentId target = (AgentId)(uintptr_t)data;
        if (target == part.target) return 0;
        part.target = target;
        EquipProfession(part);
        return 0;
    }
    case PART_MSG_SET_RECORD: EquipRecord((EquipPart*)*hdr.param, *(const AccountTemplateDataEquip*)data); return 0;
    }
    return FrameDefProc(header, data, result);
}

// Summary ---------------------------------------------------------------------------------------------------------

struct Summary {
    FrameId frameId;
    AgentId target;
    // Names the part that exists, under child code type + 1; ACCOUNT_TEMPLATE_TYPES means there is
    // none. Changed by SetType alone after creation, so that the field and the child agree.
    unsigned type;
    // Not 0 when the records below are read from the store; 0 when a record was given directly or
    // nothing is shown.
    uint32_t templateId;
    AccountTemplateDataEquip equip;
    AccountTemplateDataSkill skill;
    TArray<char16_t> title;         // plain
    TArray<CodedString> codedTitle; // empty: none
};

Summary& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(Summary*)*hdr.param;
}

bool Passive(const Summary& summary) {
    return FrameTestStyles(summary.frameId, TEMPLATES_SUMMARY_STYLE_PASSIVE);
}

// Swaps the content part and adds or removes the code button. A new part starts with an empty
// record and no target, so a Refresh has to follow.
void SetType(Summary* summary, unsigned type) {
    if (type > ACCOUNT_TEMPLATE_TYPES) FATAL("templateType <= ACCOUNT_TEMPLATE_TYPES");
    // Keeping the part for an unchanged type also keeps its record, which lets it skip an
    // identical one.
    if (type == summary->type) return;
    if (summary->type != ACCOUNT_TEMPLATE_TYPES) {
        // Looks up the old part by the old type, so the field is updated only at the end.
        FrameId part = FrameGetChild(summary->frameId, summary->type + 1);
        if (!part) FATAL("summaryFrameId");
        FrameDestroy(part);
    }
    bool passive = Passive(*summary);
    if (type != ACCOUNT_TEMPLATE_TYPES)
        AddChild(summary->frameId, passive ? PART_STYLE | PART_PASSIVE : PART_STYLE, type + 1,
                 type == ACCOUNT_TEMPLATE_TYPE_SKILL ? TemplatesSummarySkillProc : TemplatesSummaryEquipProc, 0,
                 passive);
    if (FrameTestStyles(summary->frameId, TEMPLATES_SUMMARY_STYLE_CODE_BUTTON)) {
        FrameId button = FrameGetChild(summary->frameId, TEMPLATES_SUMMARY_CHILD_CODE);
        // The button exists while there is something to encode; a change from skills to equipment
        // keeps it.
        if (type == ACCOUNT_TEMPLATE_TYPES && button) FrameDestroy(button);
        if (type != ACCOUNT_TEMPLATE_TYPES && !button)
            FrameCreate(summary->frameId, BUTTON_STYLE, TEMPLATES_SUMMARY_CHILD_CODE, UiCtlBtnProc,
                        (uintptr_t)TextEncodeId(TEXT_CODE), nullptr);
    }
    summary->type = type;
}

// Reads the template into the panel's own record and sets the type to match. Returns null on
// success, else the text for the error line.
const CodedString* ReadTemplate(Summary* summary) {
    unsigned error = ACCOUNT_TEMPLATE_OK;
    unsigned type = AccountCliTemplateGetType(summary->templateId);
    bool read = type == ACCOUNT_TEMPLATE_TYPE_SKILL
                    ? AccountCliTemplateGetSkillData(summary->templateId, &summary->skill, &error)
                    : AccountCliTemplateGetEquipData(summary->templateId, &summary->equip, &error);
    if (read) {
        SetType(summary, type);
        return nullptr;
    }
    // A template that cannot be read loses its part and the code button, so the previous content
    // does not appear under its name.
    SetType(summary, ACCOUNT_TEMPLATE_TYPES);
    switch (error) {
    case ACCOUNT_TEMPLATE_ERROR_CODE: return TextEncodeId(TEXT_READ_CODE);
    case ACCOUNT_TEMPLATE_ERROR_FILE: return TextEncodeId(TEXT_READ_FILE);
    default: return TextEncodeId(TEXT_READ_OTHER);
    }
}

// Brings the children into line with the state. Title and error line exist only while they have
// text, since Layout and Measure reserve room for whatever child exists.
void Refresh(Summary* summary) {
    const CodedString* title = nullptr;
    const CodedString* error = nullptr;
    if (summary->templateId) {
        title = TemplatesLiteral(AccountCliTemplateGetName(summary->templateId));
        error = ReadTemplate(summary);
    }
    // Later assignments win: a coded title goes before a plain one, and both before the template's
    // own name.
    if (summary->title.Count() && summary->title[0]) title = TemplatesLiteral(summary->title.Ptr());
    if (summary->codedTitle.Count() && summary->codedTitle[0]) title = summary->codedTitle.Ptr();
    if (summary->type != ACCOUNT_TEMPLATE_TYPES) {
        FrameId part = FrameGetChild(summary->frameId, summary->type + 1);
        // Target and record are sent at every refresh; the parts drop whichever has not changed.
        FrameSendMsg(part, PART_MSG_SET_TARGET, (void*)(uintptr_t)summary->target, nullptr);
        const void* record =
            summary->type == ACCOUNT_TEMPLATE_TYPE_SKILL ? (const void*)&summary->skill : (const void*)&summary->equip;
        FrameSendMsg(part, PART_MSG_SET_RECORD, (void*)record, nullptr);
    }
    bool passive = Passive(*summary);
    FrameId errorLine = FrameGetChild(summary->frameId, TEMPLATES_SUMMARY_CHILD_ERROR);
    if (error && !errorLine)
        errorLine = AddChild(summary->frameId, 0, TEMPLATES_SUMMARY_CHILD_ERROR, CtlTextMlProc, 0, passive);
    if (error)
        SetMl(errorLine, error);
    else if (errorLine)
        FrameDestroy(errorLine);
    FrameId titleText = FrameGetChild(summary->frameId, TEMPLATES_SUMMARY_CHILD_TITLE);
    if (title && !titleText) {
        titleText = AddChild(summary->frameId, 0, TEMPLATES_SUMMARY_CHILD_TITLE, CtlTextProc, 0, passive);
        // Style and colour are set once at creation; later refreshes change just the text.
        FrameSetTextStyle(titleText, TITLE_TEXT_STYLE);
        FrameSendMsg(titleText, CTL_TEXT_MSG_SET_COLOR, (void*)&TITLE_COLOR, nullptr);
    }
    if (title)
        CtlTextSetCodedText(titleText, title);
    else if (titleText)
        FrameDestroy(titleText);
    FrameUpdateRect(summary->frameId);
}

// Encodes the record on display and opens the code window with it. The button that leads here does
// not exist without a type.
void OpenCode(const Summary& summary) {
    if (summary.type == ACCOUNT_TEMPLATE_TYPES) FATAL("ACCOUNT_TEMPLATE_TYPES != m_activeSummaryType");
    TArray<char16_t> title;
    // The title is read back from the control, so the code window gets the text as displayed,
    // whichever source it came from.
    if (FrameId titleText = FrameGetChild(summary.frameId, TEMPLATES_SUMMARY_CHILD_TITLE))
        CtlTextGetDecodedText(titleText, &title);
    char16_t text[ACCOUNT_TEMPLATE_CODE_CHARS];
    if (summary.type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        AccountCliTemplateEncodeSkill(summary.skill, text);
    else
        AccountCliTemplateEncodeEquip(summary.equip, text);
    TArray<char16_t> code;
    StrArrayPrintf(&code, u"%s", text);
    // Agent 0, because the code comes from the record and not from an agent. The pointers lead to
    // locals and are good only during the broadcast.
    const UiMsgTemplateCodeOpen open = {0, summary.type, &code, title.Count() ? title.Ptr() : nullptr};
    FrameBroadcastMsg(UI_MSG_TEMPLATE_CODE_OPEN, &open, nullptr);
}

// Title, part, error line and button from the top down; the last two are set off by half a line of
// text.
void Layout(const Summary& summary, const FrameMsgLayout& layout) {
    Stack stack = {summary.frameId, layout.width, layout.height};
    float half = FrameGetTextHeight(summary.frameId) / 2;
    stack.Place(FrameGetChild(summary.frameId, TEMPLATES_SUMMARY_CHILD_TITLE), 0);
    if (summary.type != ACCOUNT_TEMPLATE_TYPES) {
        FrameId part = FrameGetChild(summary.frameId, summary.type + 1);
        Vec2 size = FrameGetPreferredSizeWithin(part, {layout.width, layout.height});
        // A passive part gets its preferred width, limited to the panel, so that it does not
        // stretch; otherwise it fills the panel.
        stack.Place(part, PART_GAP, Passive(summary) ? std::min(size.x, layout.width) : layout.width);
    }
    stack.Place(FrameGetChild(summary.frameId, TEMPLATES_SUMMARY_CHILD_ERROR), half, layout.width);
    stack.Place(FrameGetChild(summary.frameId, TEMPLATES_SUMMARY_CHILD_CODE), half);
}

void Measure(const Summary& summary, const FrameMsgMeasure& measure) {
    float half = FrameGetTextHeight(summary.frameId) / 2;
    float width = 0, height = 0;
    // Counterpart of Stack::Place: an absent child adds nothing, a present one adds its gap and
    // height and may widen the panel.
    auto add = [&](FrameId child, float gap, float within) {
        if (!child) return;
        Vec2 size = FrameGetPreferredSizeWithin(child, {within, measure.height});
        width = std::max(width, size.x);
        height += gap + size.y;
    };
    add(FrameGetChild(summary.frameId, TEMPLATES_SUMMARY_CHILD_TITLE), 0, measure.width);
    if (summary.type != ACCOUNT_TEMPLATE_TYPES)
        add(FrameGetChild(summary.frameId, summary.type + 1), PART_GAP, measure.width);
    add(FrameGetChild(summary.frameId, TEMPLATES_SUMMARY_CHILD_ERROR), half, measure.width);
    add(FrameGetChild(summary.frameId, TEMPLATES_SUMMARY_CHILD_CODE), half, measure.width);
    // A passive equipment panel reports at least 400: content 117 wide gives 400, content 450 wide
    // stays 450.
    if (Passive(summary) && summary.type == ACCOUNT_TEMPLATE_TYPE_EQUIP) width = std::max(width, PASSIVE_EQUIP_WIDTH);
    measure.size[0] = width;
    measure.size[1] = height;
}

void Create(const FrameMsgHdr& hdr) {
    ASSERT(!*hdr.param);
    // A passive panel takes no mouse input, so a button in it could not be clicked; asking for
    // both is a caller's error.
    if ((hdr.style & TEMPLATES_SUMMARY_STYLE_PASSIVE) && (hdr.style & TEMPLATES_SUMMARY_STYLE_CODE_BUTTON))
        FATAL("!FrameTestStyles(m_frameId, TEMPLATES_SUMMARY_STYLE_CODE_BUTTON)");
    Summary* summary = new (ALLOCZERO(sizeof(Summary))) Summary();
    summary->frameId = hdr.frameId;
    // Zeroed memory would claim a part of type 0, and the next SetType to another type would stop
    // because that child does not exist.
    summary->type = ACCOUNT_TEMPLATE_TYPES;
    *hdr.param = summary;
    if (hdr.style & TEMPLATES_SUMMARY_STYLE_PASSIVE) ClearMouse(hdr.frameId);
    FrameRegisterMsg(hdr.frameId, UI_MSG_TEMPLATE_CHANGED);
    FrameRegisterMsg(hdr.frameId, UI_MSG_TEMPLATE_REMOVED);
}

} // namespace

// Wraps a coded text in colour tags: Monk becomes <c=@Warning>Monk</c>. Null is fatal, so callers
// encode the name first.
const CodedString* TemplatesSummaryWarningText(const CodedString* codedText) {
    if (!codedText) FATAL("codedText");
    const CodedString* text = TemplatesLiteral(u"<c=@Warning>");
    text = TextConcatCoded(text, codedText);
    return TextConcatCoded(text, TemplatesLiteral(u"</c>"));
}

unsigned TemplatesSummaryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: break;
    case FRAME_MSG_CREATE: Create(hdr); break;
    case FRAME_MSG_DESTROY: {
        Summary* summary = &Get(hdr);
        // Releases the two title arrays before the block itself is freed.
        summary->~Summary();
        MemFree(summary);
        *hdr.param = nullptr;
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == TEMPLATES_SUMMARY_CHILD_CODE && notify.notifyId == CTL_BTN_NOTIFY_CLICK)
            OpenCode(Get(hdr));
        break;
    }
    case FRAME_MSG_LAYOUT: Layout(Get(hdr), *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: Measure(Get(hdr), *(const FrameMsgMeasure*)data); return 0;
    case TEMPLATES_SUMMARY_MSG_SET_CODED_TITLE: {
        Summary& summary = Get(hdr);
        const CodedString* title = (const CodedString*)data;
        // This and the next test skip a title that changes nothing; a refresh would read the
        // template from the store again.
        if (!title && !summary.codedTitle.Count()) return 0;
        if (title && summary.codedTitle.Count() && !StrCmp(title, summary.codedTitle.Ptr())) return 0;
        summary.codedTitle.Trunc(0);
        if (title) StrArrayPrintf(&summary.codedTitle, u"%s", title);
        Refresh(&summary);
        return 0;
    }
    case TEMPLATES_SUMMARY_MSG_SET_TITLE: {
        Summary& summary = Get(hdr);
        const char16_t* title = (const char16_t*)data;
        // Stored without a refresh: the plain title appears with the next message that causes one,
        // so it is best sent before the template or record.
        summary.title.Trunc(0);
        if (title) StrArrayPrintf(&summary.title, u"%s", title);
        return 0;
    }
    case TEMPLATES_SUMMARY_MSG_SET_TARGET: {
        Summary& summary = Get(hdr);
        AgentId target = (AgentId)(uintptr_t)data;
        if (target == summary.target) return 0;
        summary.target = target;
        Refresh(&summary);
        return 0;
    }
    case TEMPLATES_SUMMARY_MSG_SET_EQUIP: {
        Summary& summary = Get(hdr);
        // Must be 0 before the refresh, or ReadTemplate would replace the record just given with
        // the stored template.
        summary.templateId = 0;
        summary.equip = *(const AccountTemplateDataEquip*)data;
        // The part has to exist before Refresh sends it the record.
        SetType(&summary, ACCOUNT_TEMPLATE_TYPE_EQUIP);
        Refresh(&summary);
        return 0;
    }
    case TEMPLATES_SUMMARY_MSG_SET_TEMPLATE: {
        Summary& summary = Get(hdr);
        uint32_t templateId = (uint32_t)(uintptr_t)data;
        if (templateId == summary.templateId) return 0;
        summary.templateId = templateId;
        // For an id other than 0 the type is known only after reading, so ReadTemplate sets it;
        // without an id the part has to be removed here.
        if (!templateId) SetType(&summary, ACCOUNT_TEMPLATE_TYPES);
        Refresh(&summary);
        return 0;
    }
    case TEMPLATES_SUMMARY_MSG_SET_SKILL: {
        Summary& summary = Get(hdr);
        // As with equipment, the record given takes the place of any template shown.
        summary.templateId = 0;
        summary.skill = *(const AccountTemplateDataSkill*)data;
        SetType(&summary, ACCOUNT_TEMPLATE_TYPE_SKILL);
        Refresh(&summary);
        return 0;
    }
    case UI_MSG_TEMPLATE_CHANGED: {
        Summary& summary = Get(hdr);
        // The id is the same but its name or content may differ, so everything is read again. A
        // record given directly has id 0 and is not affected.
        if (summary.templateId && *(const uint32_t*)data == summary.templateId) Refresh(&summary);
        break;
    }
    case UI_MSG_TEMPLATE_REMOVED: {
        // The store has let the id go: the panel shows nothing rather than ask for it.
        Summary& summary = Get(hdr);
        if (!summary.templateId || *(const uint32_t*)data != summary.templateId) break;
        // Cleared before the refresh, which then skips the store and drops the template's name
        // from the title.
        summary.templateId = 0;
        SetType(&summary, ACCOUNT_TEMPLATE_TYPES);
        Refresh(&summary);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}
