/*
 * Builds a tooltip frame from a name, a row of stat icons and a description, and keeps the
 * description current. Creation hangs a SkillTip with a copy of the create parameters on the
 * frame, and the later messages work from that copy until the frame is destroyed. Fill rewrites
 * the description alone, at creation and again when an attribute, a title or the concise
 * preference changes. Measure and Layout share the same gaps and minimum icon width and have to be
 * changed together, or the content no longer fits the size asked for.
 */
#include "Ui/Game/Controls/GmTipSkill.h"

#include <algorithm>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/Const.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Controls/GmCtlSkCard.h"
#include "Ui/Game/Controls/GmSkHelpers.h"

namespace {

// Stat numbers double as child codes and must stay below CHILD_STAT_TERM, since MeasureStats finds
// the icons by trying every code under it.
constexpr unsigned CHILD_STAT_TERM = 10, CHILD_DESCRIPTION = 11, CHILD_NAME = 12;
constexpr unsigned CHILD_STYLE = 0x300;
constexpr uint32_t NAME_COLOR = 0xFFFFEAB8, DESCRIPTION_COLOR = 0xFFF0F0F0;
constexpr float STAT_MIN_WIDTH = 35, STAT_OVERLAP = 4, NAME_GAP = 2, DESCRIPTION_GAP = 5, WIDTH_LIMIT = 200;
constexpr TextStringId TEXT_HINT_JOIN = 7, TEXT_HINT_DISABLE = 54515, TEXT_HINT_ENABLE = 56680;
constexpr unsigned KEY_ACTION_HERO_SKILL_TOGGLE = 208;
constexpr uint32_t RECHARGE_NONE = 0x7FFFFFFF, UPKEEP_ENERGY = 0x20000;
// The stat icons in the order they are made, and from the right edge leftwards in the order they are placed.
constexpr unsigned STAT_ADRENALINE = 1, STAT_ENERGY = 3, STAT_SACRIFICE = 4, STAT_ACTIVATION = 5, STAT_RECHARGE = 6,
                   STAT_UPKEEP = 7, STAT_OTHER_COST = 9;
// Has to list every stat that Create can make: one left out would still be measured but never
// given a place.
constexpr unsigned PLACE_ORDER[] = {STAT_RECHARGE,   STAT_ACTIVATION, STAT_ADRENALINE, STAT_ENERGY,
                                    STAT_OTHER_COST, STAT_SACRIFICE,  STAT_UPKEEP};

struct SkillTip {
    FrameId frameId;
    TipSkillMsgCreate create;
};

SkillTip& Get(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(SkillTip*)*hdr.param;
}

// Decides which icons exist at all. Recharge has two values for none, 0 and RECHARGE_NONE; upkeep
// is recognised by a marker value in value3Low; the extra cost also needs the lowest flag bit.
bool HasStat(const SkillData& skill, unsigned stat) {
    switch (stat) {
    case STAT_ADRENALINE: return skill.adrenaline != 0;
    case STAT_ENERGY: return ConstSkillGetEnergy(skill.energyCode) != 0;
    case STAT_SACRIFICE: return skill.sacrifice != 0;
    case STAT_OTHER_COST: return skill.extraCost != 0 && (skill.flags & 0x1);
    case STAT_RECHARGE: return skill.recharge != 0 && skill.recharge != RECHARGE_NONE;
    case STAT_ACTIVATION: return skill.activation != 0;
    case STAT_UPKEEP: return skill.value3Low == UPKEEP_ENERGY;
    }
    return false;
}

// Replaces the whole text each time, so the hint has to be added again on every call. The
// description child must already exist.
void Fill(const SkillTip& tip) {
    const TipSkillMsgCreate& create = tip.create;
    const CodedString* description;
    switch (create.powerType) {
    case TipSkillMsgCreate::POWER_AGENT:
        description = GmSkGetDescriptionAtLevel(create.skillId, GmSkGetAttributeLevel(create.skillId, create.agentId));
        break;
    case TipSkillMsgCreate::POWER_RANGE: description = GmSkGetDescriptionRange(create.skillId); break;
    case TipSkillMsgCreate::POWER_LEVEL: description = GmSkGetDescriptionAtLevel(create.skillId, create.level); break;
    default: ASSERT_SWITCH(m_powerType); return;
    }
    TextStringId hint = 0;
    if (create.tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_DISABLE_AI_HINT) {
        hint = TEXT_HINT_DISABLE;
    } else if (create.tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT) {
        hint = TEXT_HINT_ENABLE;
    }
    if (hint) {
        unsigned enumIndex = 0, key = 0;
        // Uses the first remapped key, and falls back to the action's own code as the key when the
        // enumeration yields none.
        if (!FrameEnumRemappedKeys(KEY_ACTION_HERO_SKILL_TOGGLE, &enumIndex, &key)) key = KEY_ACTION_HERO_SKILL_TOGGLE;
        description = TextConcatId(description, TEXT_HINT_JOIN);
        description = TextConcat(description, hint, 10, ConstKeyGetName(key), 0);
    }
    CtlTextMlSetCodedText(FrameGetChild(tip.frameId, CHILD_DESCRIPTION), description);
}

FrameId MakeText(FrameId parent, unsigned code, uint32_t color) {
    FrameId text = FrameCreate(parent, CHILD_STYLE, code, CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(text, 0, ~0u);
    FrameSendMsg(text, CTL_TEXTML_MSG_SET_COLOR, &color, nullptr);
    return text;
}

void Create(const FrameMsgHdr& hdr, const TipSkillMsgCreate* create) {
    ASSERT_TEXT(!*hdr.param, "!obj");
    ASSERT_TEXT(create, "msg.createParam");
    ASSERT_TEXT(create->skillId, "m_skillId");
    // The two hints exclude each other; Fill would silently prefer the one for disabling.
    ASSERT_TEXT(!(create->tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_DISABLE_AI_HINT) ||
                    !(create->tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT),
                "!(m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT)");
    // Owned by the frame through its param and freed on FRAME_MSG_DESTROY. The create message is
    // copied because Fill needs it long after creation.
    SkillTip* tip = (SkillTip*)ALLOC(sizeof(SkillTip));
    *tip = {hdr.frameId, *create};
    *hdr.param = tip;
    const SkillData& skill = *ConstSkillGetData(create->skillId);
    for (unsigned stat :
         {STAT_ADRENALINE, STAT_ENERGY, STAT_SACRIFICE, STAT_OTHER_COST, STAT_RECHARGE, STAT_ACTIVATION, STAT_UPKEEP}) {
        if (!HasStat(skill, stat)) continue;
        // This array lives for one pass of the loop, so the icon has to take what it needs while
        // it is being created.
        const uint32_t param[2] = {create->skillId, stat};
        FrameId icon = FrameCreate(hdr.frameId, CHILD_STYLE, stat, GmCtlSkStatProc, (uintptr_t)param, nullptr);
        FrameSetMouseFlags(icon, 0, ~0u);
    }
    CtlTextMlSetCodedText(MakeText(hdr.frameId, CHILD_NAME, NAME_COLOR), TextEncodeId(skill.name));
    // Created empty, and before Fill, which looks it up by its child code.
    MakeText(hdr.frameId, CHILD_DESCRIPTION, DESCRIPTION_COLOR);
    Fill(*tip);
    // Only the agent's own level can change while the tip is up; a range or a given level does not
    // depend on attributes or titles. The concise preference affects all three, so it is
    // registered regardless.
    if (create->powerType == TipSkillMsgCreate::POWER_AGENT) {
        FrameRegisterMsg(hdr.frameId, UI_MSG_ATTRIBUTE_CHANGED);
        FrameRegisterMsg(hdr.frameId, UI_MSG_TITLE_CHANGED);
    }
    FrameRegisterMsg(hdr.frameId, UI_MSG_PREF_FLAG_CHANGED);
}

// The stat icons' widths and their height above the overlap.
struct StatsSize {
    float width, height;
};
StatsSize MeasureStats(FrameId frameId) {
    StatsSize stats = {0, 0};
    float tallest = 0;
    for (unsigned code = 0; code < CHILD_STAT_TERM; ++code) {
        FrameId icon = FrameGetChild(frameId, code);
        if (!icon) continue;
        Vec2 size = FrameGetPreferredSize(icon);
        // Icons 30 and 50 wide count as 35 + 50 = 85. Layout applies the same minimum.
        stats.width += std::max(STAT_MIN_WIDTH, size.x);
        tallest = std::max(tallest, size.y);
    }
    stats.height = std::max(0.0f, tallest - STAT_OVERLAP);
    return stats;
}

void Measure(FrameId frameId, float* size) {
    Vec2 name = FrameGetPreferredSize(FrameGetChild(frameId, CHILD_NAME));
    StatsSize stats = MeasureStats(frameId);
    FrameId description = FrameGetChild(frameId, CHILD_DESCRIPTION);
    float width = name.x + NAME_GAP + stats.width;
    // The description may widen a narrow tip but not push it past the limit: a top row of 150 with
    // a description asking for 180 gives 180. A top row of 200 or more sets the width by itself.
    if (width < WIDTH_LIMIT) width = std::max(width, FrameGetPreferredSizeWithin(description, {WIDTH_LIMIT, 0}).x);
    size[0] = width;
    // The description is measured again at the final width, because its line breaks and so its
    // height depend on it.
    size[1] = std::max(stats.height, name.y) + DESCRIPTION_GAP + FrameGetPreferredSizeWithin(description, {width, 0}).y;
}

void Layout(FrameId frameId, float width, float height) {
    Vec2 name = FrameGetPreferredSize(FrameGetChild(frameId, CHILD_NAME));
    // Heights run upwards from the bottom edge: the name sits at the top, the description starts
    // at 0.
    FrameSetRect(FrameGetChild(frameId, CHILD_NAME), {0, height - name.y}, name);
    float right = width, tallest = 0;
    for (unsigned stat : PLACE_ORDER) {
        FrameId icon = FrameGetChild(frameId, stat);
        if (!icon) continue;
        Vec2 size = FrameGetPreferredSize(icon);
        size.x = std::max(STAT_MIN_WIDTH, size.x);
        // With a width of 200, a first icon 40 wide starts at 160 and a second of 30, widened to
        // 35, at 125. Missing icons leave no gap.
        right -= size.x;
        FrameSetRect(icon, {right, height - size.y}, size);
        tallest = std::max(tallest, size.y);
    }
    // Repeats the top row's height from Measure: the taller of the name and the icons less their
    // overlap, plus the gap. The description gets what is left, never less than 0.
    float top = std::max({name.y, tallest - STAT_OVERLAP, 0.0f}) + DESCRIPTION_GAP;
    FrameSetRect(FrameGetChild(frameId, CHILD_DESCRIPTION), {0, 0}, {width, std::max(0.0f, height - top)});
}

} // namespace

unsigned GmTipSkillProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlTipProc; break;
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: break;
    case FRAME_MSG_CREATE: Create(hdr, *(const TipSkillMsgCreate* const*)data); break;
    case FRAME_MSG_DESTROY:
        // The param is cleared after the free so that a late Get asserts instead of returning
        // freed memory.
        MemFree(&Get(hdr));
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Measure(hdr.frameId, measure.size);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Layout(hdr.frameId, layout.width, layout.height);
        return 0;
    }
    case UI_MSG_ATTRIBUTE_CHANGED: {
        const SkillTip& tip = Get(hdr);
        const CharAttribMsg& msg = *(const CharAttribMsg*)data;
        // Other agents and other attributes leave the text as it is. Only a POWER_AGENT tip
        // registers for this message, so agentId is meaningful here.
        if (msg.agent == tip.create.agentId && msg.entry &&
            msg.entry->attribId == ConstSkillGetData(tip.create.skillId)->attribute)
            Fill(tip);
        break;
    }
    case UI_MSG_TITLE_CHANGED: {
        const SkillTip& tip = Get(hdr);
        // The title number is passed in the data pointer itself, unlike the preference message
        // below, whose data points to the flag.
        if ((uint32_t)(uintptr_t)data == ConstSkillGetData(tip.create.skillId)->title) Fill(tip);
        break;
    }
    case UI_MSG_PREF_FLAG_CHANGED:
        if (*(const uint32_t*)data == PREF_FLAG_SKILL_DESCRIPTION_CONCISE) Fill(Get(hdr));
        break;
    }
    return FrameDefProc(header, data, result);
}
