/*
 * Shows one skill as a card of child frames and supplies the small figure rows used on it.
 * Messages to the card set an agent, flags or a skill; unchanged values are dropped, new ones are
 * stored first and the texts that depend on them are then derived afresh from the stored fields. A
 * new skill also replaces the figure rows, whose kinds and order come from one function and whose
 * values come from another that the row tooltips share. The row class has to be initialised before
 * a row is created, because its image list is shared by all rows.
 */
#include "Ui/Game/Controls/GmCtlSkCard.h"

#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmSkHelpers.h"
#include "Ui/Game/Controls/UiTip.h"

namespace {

constexpr TextStringId TEXT_EMPTY = 1, TEXT_PLAIN = 3, TEXT_NUMBER = 4, TEXT_UPKEEP = 5, TEXT_NEGATIVE = 858,
                       TEXT_TAG_903 = 903, TEXT_TAG_904 = 904;
constexpr uint32_t RECHARGE_NEVER = 0x7FFFFFFF, ENERGY_UPKEEP = 0x20000;
constexpr const char16_t* FORM_NO_TAG = u"GmCtlSkList-Description-NoTag";
constexpr const char16_t* FORM_TAG = u"GmCtlSkList-Description-Tag";
constexpr unsigned DESCRIPTION_STYLE = 0x20000, TAG_STYLE = 0x88000, NAME_STYLE = 0x80000, TAG_TEXT_STYLE = 2,
                   NAME_TEXT_STYLE = 8, VALUE_STYLE = 0x88300, VALUE_TEXT_STYLE = 1, ICON_STYLE = 0x300;
constexpr float DRAG_SIZE = 56;
constexpr unsigned UI_MSG_BASE = 0x10000000; // the game state's broadcasts

// Per kind: the icon image and the tooltip's text.
struct StatKind {
    unsigned image;
    TextStringId tip;
};
// Indexed by kind, so the order must follow the SKILL_STAT values: SKILL_STAT_ENERGY is 3 and
// picks image 1 with tip 907.
constexpr StatKind kStatKinds[SKILL_STAT_KINDS] = {{8, 3},   {4, 905}, {5, 906}, {1, 907}, {7, 73188},
                                                   {2, 910}, {3, 908}, {0, 909}, {6, 3},   {10, 3}};

// Created on class init of the row control and closed on its class term; null outside that span,
// which the asserts in GmCtlSkStatProc check.
HFrameImageList s_iconImageList;

const CodedString* Number(TextStringId id, uint32_t number) {
    return TextEncode(id, 1, number, 0);
}

// Whether a skill id from a caller may be shown; refused ids log one Error.
bool SkillIsValid(SkillId skill, const char* operation) {
    // Id 0 passes, since it stands for no skill and clears the card.
    if (skill < SKILLS) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: skill %u is not a skill", operation, skill);
    return false;
}

class GmCtlSkStatTip : public UiTipContent {
public:
    GmCtlSkStatTip(SkillId skill, unsigned kind) : m_skill(skill), m_kind(kind) {}
    const CodedString* GetText() override {
        return TextEncode(kStatKinds[m_kind].tip, 10, GmCtlSkStatText(m_skill, m_kind), 0);
    }
    unsigned OnMessage(const FrameMsgHdr*, void*, void*) override { return 0; }
    void GetMessages(TArray<uint32_t>*) override {}

private:
    SkillId m_skill;
    unsigned m_kind;
};

struct StatTipParam {
    // Must stay the first member: MakeStatTip receives a pointer to this part and casts it back to
    // the whole struct to reach skill and kind.
    UiTipFactoryParam factory;
    SkillId skill;
    unsigned kind;
};

UiTipContent* MakeStatTip(const UiTipFactoryParam* param) {
    const StatTipParam& tip = *(const StatTipParam*)param;
    return new GmCtlSkStatTip(tip.skill, tip.kind);
}

struct Stat : CtlInstance {
    SkillId m_skill = 0;
    unsigned m_kind = 0;

    void OnCreate(uintptr_t param) {
        ASSERT_TEXT(param, "msg.createParam");
        const GmCtlSkStatCreate& create = *(const GmCtlSkStatCreate*)param;
        // The kind indexes kStatKinds here and again in the tooltip, so a value of
        // SKILL_STAT_KINDS or more would read past the table.
        ASSERT(create.kind < SKILL_STAT_KINDS);
        m_skill = create.skill;
        m_kind = create.kind;
        const CtlImageListImage image = {s_iconImageList, kStatKinds[m_kind].image};
        FrameCreate(m_frameId, ICON_STYLE, SKILL_STAT_CHILD_ICON, CtlImageListProc, (uintptr_t)&image, nullptr);
        FrameId value = FrameCreate(m_frameId, VALUE_STYLE, SKILL_STAT_CHILD_VALUE, CtlTextProc,
                                    (uintptr_t)GmCtlSkStatText(m_skill, m_kind), nullptr);
        FrameSetTextStyle(value, VALUE_TEXT_STYLE);
        const StatTipParam tip = {{MakeStatTip}, m_skill, m_kind};
        FrameSetTooltip(m_frameId, 0, UiTipFactoryProc, &tip, sizeof tip);
    }
    // The value sits just left of the icon at the row's right end.
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        // The icon has to be placed first: both calls stack from the right within the same
        // margins, so the order decides which child ends up outermost.
        FrameSetMargins(FrameGetChild(m_frameId, SKILL_STAT_CHILD_ICON), RIGHT | CENTER | STACK_H, &margins, nullptr);
        // Applied between the two calls so that only the value is lowered, not the icon.
        FrameMarginsInset(4, TOP, &margins);
        FrameSetMargins(FrameGetChild(m_frameId, SKILL_STAT_CHILD_VALUE), RIGHT | CENTER | STACK_H, &margins, nullptr);
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 icon = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, SKILL_STAT_CHILD_ICON), {0, 0});
        Vec2 value = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, SKILL_STAT_CHILD_VALUE), {0, 0});
        // Side by side the widths add and the heights do not: a 16 by 16 icon with a 20 by 12
        // value asks for 36 by 16.
        measure.size[0] = icon.x + value.x;
        measure.size[1] = std::max(icon.y, value.y);
    }
};

struct Card : CtlInstance {
    SkillId m_skill = 0;
    uint32_t m_flags = 0;
    AgentId m_agent = 0;

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(uintptr_t) {
        FrameId icon = FrameCreate(m_frameId, 0, SKILL_CARD_CHILD_ICON, GmCtlSkImageProc, 0, u"ImgIcon");
        // Without mouse flags the icon lets presses through to the card, where OnMouseDown starts
        // the drag.
        FrameSetMouseFlags(icon, 0, 0xFFFFFFFF);
        const CtlViewFrame description = {0, CtlTextMlProc, 0};
        FrameCreate(m_frameId, DESCRIPTION_STYLE, SKILL_CARD_CHILD_DESCRIPTION, UiCtlViewProc, (uintptr_t)&description,
                    u"TxtDesc");
        FrameId tag =
            FrameCreate(m_frameId, TAG_STYLE | FRAME_STYLE_HIDDEN, SKILL_CARD_CHILD_TAG, CtlTextProc, 0, u"TxtTag");
        FrameSetTextStyle(tag, TAG_TEXT_STYLE);
        FrameId name = FrameCreate(m_frameId, NAME_STYLE, SKILL_CARD_CHILD_NAME, CtlTextProc, 0, u"TxtName");
        FrameSetTextStyle(name, NAME_TEXT_STYLE);
        FrameSetForm(m_frameId, FORM_NO_TAG);
        FrameRegisterMsg(m_frameId, UI_MSG_ATTRIBUTE_CHANGED);
        FrameRegisterMsg(m_frameId, UI_MSG_TITLE_CHANGED);
        FrameRegisterMsg(m_frameId, UI_MSG_PREF_FLAG_CHANGED);
        // Run last, because it writes into the children made above; with no skill set yet it fills
        // in the empty texts.
        RefreshTexts();
    }

    void SetSkill(SkillId skill) {
        if (skill == m_skill) return;
        m_skill = skill;
        FrameId icon = Child(SKILL_CARD_CHILD_ICON);
        FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)skill, nullptr);
        FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_UNUSABLE, (void*)(uintptr_t)!GmSkIsUsableInMission(skill), nullptr);
        static constexpr const char16_t* kNames[4] = {u"SkillStat2", u"SkillStat3", u"SkillStat4", u"SkillStat1"};
        // Old rows go before new ones are made, as both use the same child codes. Counting down
        // from 4 stops at code 0, which is below SKILL_CARD_CHILD_COST; with a lowest code of 0
        // the unsigned counter would wrap and the loop would not end.
        for (unsigned code = SKILL_CARD_CHILD_UPKEEP; code >= SKILL_CARD_CHILD_COST; --code) {
            if (FrameId row = Child(code)) FrameDestroy(row);
        }
        if (skill) {
            GmCtlSkStatKinds kinds = GmCtlSkStatKindsOf(skill);
            for (unsigned row = 0; row < 4; ++row) {
                // A missing figure leaves a gap in the codes instead of moving later rows up, so a
                // row keeps its code and name: recharge is always code 3 and SkillStat4.
                if (!kinds.kind[row]) continue;
                const GmCtlSkStatCreate create = {skill, kinds.kind[row]};
                FrameCreate(m_frameId, 0, SKILL_CARD_CHILD_COST + row, GmCtlSkStatProc, (uintptr_t)&create,
                            kNames[row]);
            }
        }
        RefreshTexts();
        CtlViewSetVertScrollPos(Child(SKILL_CARD_CHILD_DESCRIPTION), 0);
    }

    void RefreshTexts() {
        const CodedString* description = TextEncodeId(TEXT_EMPTY);
        // With an agent the description is made for that agent's attribute level; without one it
        // covers the range of levels.
        if (m_skill && m_agent)
            description = GmSkGetDescriptionAtLevel(m_skill, GmSkGetAttributeLevel(m_skill, m_agent));
        else if (m_skill)
            description = GmSkGetDescriptionRange(m_skill);
        CtlTextMlSetCodedText(CtlViewGetContent(Child(SKILL_CARD_CHILD_DESCRIPTION)), description);
        CtlTextSetCodedText(Child(SKILL_CARD_CHILD_NAME),
                            TextEncodeId(m_skill ? ConstSkillGetData(m_skill)->name : TEXT_EMPTY));
        // Only one tag can show, and 903 is tested first, so flags 0x6 show 903. With neither flag
        // the old text stays in place, but its frame is hidden and the form without a tag is used.
        TextStringId tag = m_flags & SKILL_CARD_FLAG_TAG_903   ? TEXT_TAG_903
                           : m_flags & SKILL_CARD_FLAG_TAG_904 ? TEXT_TAG_904
                                                               : 0;
        FrameId tagText = Child(SKILL_CARD_CHILD_TAG);
        if (tag) CtlTextSetCodedText(tagText, TextEncodeId(tag));
        FrameShow(tagText, tag != 0);
        FrameSetForm(m_frameId, tag ? FORM_TAG : FORM_NO_TAG);
    }

    void SetFlags(uint32_t flags) {
        // The XOR leaves just the bits that differ: going from 0x1 to 0x3 gives 0x2, so the texts
        // are refreshed and the icon is left alone. m_flags is stored before that because
        // RefreshTexts reads it.
        uint32_t changed = flags ^ m_flags;
        if (!changed) return;
        m_flags = flags;
        if (changed & SKILL_CARD_FLAG_DESATURATED)
            FrameSendMsg(Child(SKILL_CARD_CHILD_ICON), SKILL_IMAGE_MSG_SET_DESATURATED,
                         (void*)(uintptr_t)(flags & SKILL_CARD_FLAG_DESATURATED), nullptr);
        if (changed & (SKILL_CARD_FLAG_TAG_903 | SKILL_CARD_FLAG_TAG_904)) RefreshTexts();
    }

    void OnMouseDown(void* data, void*) {
        unsigned button = ((const FrameMouseMsg*)data)->button;
        if (!m_skill || button != FRAME_BUTTON_LEFT) return;
        // The parent's handlers may destroy this card, and the instance with it, so the id is kept
        // in a local and checked after each notification before a member is read again.
        FrameId frame = m_frameId;
        uint32_t allowed = 0;
        FrameNotify(frame, SKILL_CARD_NOTIFY_DRAG_ALLOWED, nullptr, &allowed);
        if (!allowed || !FrameIsValid(frame)) return;
        Vec2 size = {DRAG_SIZE, DRAG_SIZE};
        FrameNotify(frame, SKILL_CARD_NOTIFY_DRAG_SIZE, nullptr, &size);
        if (!FrameIsValid(frame)) return;
        // Half the size puts the grab point at the image's centre: 56 by 56 gives 28, 28.
        FrameId image = FrameDragBegin(0, GmCtlSkImageProc, 0, size, {size.x * 0.5f, size.y * 0.5f});
        FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)m_skill, nullptr);
        const SkillDragData drag = {m_skill, m_agent, CHAR_SKILL_HOTKEYS};
        FrameDragSourceBegin(frame, button, 0, MOUSE_OP_DRAG_SKILL, &drag, sizeof drag);
    }
    void OnDragEnd(void*, void*) { FrameDragEnd(); }

    void OnUiMsg(unsigned msgId, const void* data) {
        switch (msgId) {
        case UI_MSG_ATTRIBUTE_CHANGED: {
            const CharAttribMsg& msg = *(const CharAttribMsg*)data;
            // Only the attribute this skill is tied to can change its text, and only for the agent
            // shown.
            if (m_skill && msg.agent == m_agent && ConstSkillGetData(m_skill)->attribute == msg.entry->attribId)
                RefreshTexts();
            break;
        }
        case UI_MSG_TITLE_CHANGED:
            // Here the message word itself is the title id, not a pointer to a payload.
            if (m_skill && ConstSkillGetData(m_skill)->title == (uint32_t)(uintptr_t)data) RefreshTexts();
            break;
        case UI_MSG_PREF_FLAG_CHANGED:
            if (((const PrefChangedMsg*)data)->pref == PREF_FLAG_SKILL_DESCRIPTION_CONCISE) RefreshTexts();
            break;
        }
    }
};

} // namespace

const CodedString* GmCtlSkStatText(SkillId skill, unsigned kind) {
    const SkillData* data = ConstSkillGetData(skill);
    switch (kind) {
    // Stored in units of which 25 make one shown point, rounded up: 80 / 25 = 3.2 shows as 4.
    case SKILL_STAT_ADRENALINE: return Number(TEXT_NUMBER, MathCeilUnsigned(data->adrenaline / 25.0f));
    case 2: return TextEncode(TEXT_NEGATIVE, 10, Number(TEXT_NUMBER, 5), 0);
    case SKILL_STAT_ENERGY: return Number(TEXT_NUMBER, (uint32_t)ConstSkillGetEnergy(data->energyCode));
    case SKILL_STAT_SACRIFICE: return TextEncode(TEXT_NEGATIVE, 10, Number(TEXT_NUMBER, data->sacrifice), 0);
    case SKILL_STAT_ACTIVATION: return GmSkFormatQuarters(data->activation);
    case SKILL_STAT_RECHARGE: return Number(TEXT_NUMBER, data->recharge);
    case SKILL_STAT_UPKEEP: return Number(TEXT_UPKEEP, 1);
    case SKILL_STAT_OTHER_COST: return Number(TEXT_NUMBER, data->extraCost);
    default: return TextEncodeId(TEXT_PLAIN);
    }
}

GmCtlSkStatKinds GmCtlSkStatKindsOf(SkillId skill) {
    const SkillData* data = ConstSkillGetData(skill);
    int energy = ConstSkillGetEnergy(data->energyCode);
    // Energy and adrenaline share slot 0, and upkeep and sacrifice share slot 3, so a skill with
    // both of a pair could show only one; the asserts hold the data to that.
    ASSERT_TEXT(!(energy && data->adrenaline), "!(energyCost && skillData.adrenaline)");
    bool upkeep = data->value3Low == ENERGY_UPKEEP;
    ASSERT_TEXT(!(upkeep && data->sacrifice), "!(hasEnergyUpkeep && skillData.healthSacrifice)");
    GmCtlSkStatKinds kinds = {};
    kinds.kind[0] = energy ? SKILL_STAT_ENERGY : data->adrenaline ? SKILL_STAT_ADRENALINE : 0;
    kinds.kind[1] = data->activation != 0 ? SKILL_STAT_ACTIVATION : 0;
    // RECHARGE_NEVER is a marker, not a time, so it gets no row, just as 0 does.
    kinds.kind[2] = data->recharge && data->recharge != RECHARGE_NEVER ? SKILL_STAT_RECHARGE : 0;
    kinds.kind[3] = upkeep                                 ? SKILL_STAT_UPKEEP
                    : data->sacrifice                      ? SKILL_STAT_SACRIFICE
                    : data->extraCost && (data->flags & 1) ? SKILL_STAT_OTHER_COST
                                                           : 0;
    return kinds;
}

unsigned GmCtlSkStatProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!s_iconImageList);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(9131, path);
        s_iconImageList = FrameImageListCreateFromArt(GR_FORMAT_DXT5, 7, 0x12, {16, 16}, {128, 32}, path, 11);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        ASSERT(s_iconImageList);
        HandleClose(s_iconImageList);
        s_iconImageList = nullptr;
        break;
    }
    return CtlInstanceProc<Stat>(header, data, result);
}

unsigned GmCtlSkCardProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    bool ui = hdr.msgId >= UI_MSG_BASE;
    // The range test relies on the card's three messages having consecutive values from SET_AGENT
    // to SET_SKILL; one numbered outside it would go to CtlInstanceProc and not reach the switch.
    if (!ui && (hdr.msgId < SKILL_CARD_MSG_SET_AGENT || hdr.msgId > SKILL_CARD_MSG_SET_SKILL))
        return CtlInstanceProc<Card>(header, data, result);
    Card& card = *static_cast<Card*>(CtlInstanceGet(hdr));
    switch (hdr.msgId) {
    case SKILL_CARD_MSG_SET_AGENT: {
        AgentId agent = (AgentId)(uintptr_t)data;
        if (agent == card.m_agent) break;
        card.m_agent = agent;
        card.RefreshTexts();
        break;
    }
    case SKILL_CARD_MSG_SET_FLAGS: card.SetFlags((uint32_t)(uintptr_t)data); break;
    case SKILL_CARD_MSG_SET_SKILL: {
        SkillId skill = (SkillId)(uintptr_t)data;
        if (SkillIsValid(skill, "SKILL_CARD_MSG_SET_SKILL")) card.SetSkill(skill);
        break;
    }
    default: card.OnUiMsg(hdr.msgId, data); break;
    }
    return FrameDefProc(header, data, result);
}
