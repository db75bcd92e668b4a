// The attributes window's statistics: the experience toward the next skill point with the level and the unspent
// skill points, and the account page with the account's name and statistics.
#include <algorithm>
#include <iterator>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/Attributes/Attrib.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Hud/GmCharStat.h"

namespace {

// Provides the experience strip with its level and skill points, and the account page with its
// name line, text and statistics group. Each proc creates its children, fills them from the
// character client and then refreshes them on the messages it registered. The strip and the
// account page each use one arrange function for both layout and measuring: a null size places the
// children, a given size adds up the room they need. The account statistic is nested, with the
// page creating the group and the group's list creating the line, and plain numbers passed at
// creation choose which one is shown.
constexpr unsigned STAT_EXPERIENCE = 0, STAT_LEVEL = 9, STAT_SKILL_POINTS = 13;
constexpr unsigned LEVEL_MAX = 20; // from here experience earns skill points only
constexpr unsigned BAR_STYLE = 0x300, BAR_SKIN = 4;
constexpr unsigned BAR_TIP_ANCHOR = 8, BAR_TIP_DELAY = 1;
constexpr TextStringId TEXT_EXPERIENCE = 776, TEXT_TO_LEVEL = 774, TEXT_TO_SKILL_POINT = 775;

// The experience of the current skill point and of the next; false when the experience lies outside them, as
// only a value the character client cannot place does.
bool SkillProgress(uint32_t experience, uint32_t* start, uint32_t* next) {
    // Both results are written even when the answer is false. The bounds are inclusive, so with
    // 1000 and 1500 an experience of 1500 still belongs to this span and gives a full bar.
    CharCliExperienceGetSkillProgress(experience, start, next);
    return *start <= experience && experience <= *next;
}

// Works out the tooltip text each time it is asked for, so nothing is cached between calls.
// GetMessages names the one message the tip wants to hear, and OnMessage answers nonzero for it
// only when the changed statistic is the experience.
class CExperienceTip : public UiTipContent {
public:
    const CodedString* GetText() override {
        uint32_t experience = CharCliGetStat(STAT_EXPERIENCE), start, next;
        // With bounds 1000 and 1500, an experience of 1200 leaves 300 missing. An experience
        // outside its bounds counts as 0 missing, which also keeps the unsigned subtraction from
        // wrapping.
        uint32_t missing = SkillProgress(experience, &start, &next) ? next - experience : 0;
        // Level 19 still speaks of the next level; from level 20 on the text speaks of the next
        // skill point.
        return TextEncode(CharCliGetStat(STAT_LEVEL) < LEVEL_MAX ? TEXT_TO_LEVEL : TEXT_TO_SKILL_POINT, 1, missing, 0);
    }
    unsigned OnMessage(const FrameMsgHdr* hdr, void* data, void*) override {
        // The message carries the statistic's number in the pointer value itself.
        return hdr->msgId == UI_MSG_CHAR_STAT_CHANGED && (uint32_t)(uintptr_t)data == STAT_EXPERIENCE;
    }
    void GetMessages(TArray<uint32_t>* msgIds) override { msgIds->Add(UI_MSG_CHAR_STAT_CHANGED); }
};

UiTipContent* MakeExperienceTip(const UiTipFactoryParam*) {
    return new CExperienceTip;
}

void RefreshBar(FrameId bar) {
    uint32_t experience = CharCliGetStat(STAT_EXPERIENCE), start, next;
    // An experience that cannot be placed leaves the bar with its previous values and text.
    if (!SkillProgress(experience, &start, &next)) return;
    // The bar counts from the start of the current span: bounds 1000 and 1500 with experience 1200
    // give 200 of 500. The check above guarantees that neither subtraction wraps.
    uint32_t max = next - start, value = experience - start;
    // When the upper bound is the largest 32-bit value, the bar is shown full as 1 of 1 instead of
    // as a tiny share of an enormous span.
    if (next == 0xFFFFFFFF) max = value = 1;
    // The maximum goes first, so that the current value arrives with its own range already in
    // place.
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, (void*)(uintptr_t)max, nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, (void*)(uintptr_t)value, nullptr);
    // The text gives the total experience, not the share that the bar draws.
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_TEXT, (void*)TextEncode(TEXT_EXPERIENCE, 1, experience, 0), nullptr);
}

// The bar across the bottom, the level at the left and the skill points at the right above it; measured when size
// is given.
void ArrangeStats(FrameId frameId, MathRect rect, Vec2* size) {
    // Each call cuts its part out of rect, which is this function's own copy, so the order of
    // calls decides who gets which room.
    auto place = [&](unsigned code, unsigned flags) {
        FrameId child = FrameGetChild(frameId, code);
        if (size)
            FrameMarginsOccupy(child, flags, &rect, size, nullptr);
        else
            FrameSetMargins(child, flags, &rect, nullptr);
    };
    // The bar takes the bottom edge first, which is what puts the other two above it.
    place(ATTRIB_STATS_CHILD_BAR, BOTTOM | FILL_H | STACK_V);
    if (size) {
        Vec2 level = FrameGetPreferredSize(FrameGetChild(frameId, ATTRIB_STATS_CHILD_LEVEL));
        Vec2 points = FrameGetPreferredSize(FrameGetChild(frameId, ATTRIB_STATS_CHILD_SKILL_POINTS));
        // The level and the points share one row, so their widths add up and only the taller one
        // counts. If the bar has left size at 150 by 16, a level of 80 by 20 and points of 100 by
        // 18 make it 180 by 36.
        size->x = std::max(size->x, level.x + points.x);
        size->y += std::max(level.y, points.y);
        return;
    }
    place(ATTRIB_STATS_CHILD_LEVEL, BOTTOM | LEFT | STACK_H);
    place(ATTRIB_STATS_CHILD_SKILL_POINTS, BOTTOM | RIGHT | STACK_H);
}

// The account statistics: name text, tooltip text and the word of the account record.
struct AccountStat {
    TextStringId name, tip;
    unsigned word;
};
// A statistic's kind is its index in this table. The word counts from 1, so kind 2 with word 6
// reads values[5], and the record must hold at least six values.
const AccountStat kAccountStats[] = {
    {68595, 68596, 5}, {61663, 63127, 2}, {68598, 68599, 6}, {59949, 63129, 4}, {59950, 63130, 3}, {61664, 63131, 1},
};
constexpr unsigned ACCOUNT_STAT_NO_NUMBER = 3; // shows a text for 0
constexpr TextStringId TEXT_NONE_YET = 63456;
constexpr unsigned ACCOUNT_STAT_TIP_STYLE = 0x1000, ACCOUNT_STAT_TIP_ANCHOR = 12, ACCOUNT_STAT_TIP_DELAY = 3;
constexpr unsigned ACCOUNT_CHILD_STYLE = 0x300, GROUP_CHILD_STYLE = 0x4300;
// GROUP_STAT_KIND is an index into kAccountStats and GROUP_STAT_CODE the item's code in the list;
// that both are 2 is no link between them.
constexpr unsigned GROUP_KIND = 1, GROUP_STAT_KIND = 2, GROUP_STAT_CODE = 2;
constexpr TextStringId TEXT_ACCOUNT = 59946, TEXT_ACCOUNT_NAME = 59947, TEXT_GROUP_TITLE = 68600;
constexpr uint32_t UNLOCK_BIT_ACCOUNT = 549;
constexpr unsigned HEADING_TEXT_STYLE = 8;
constexpr float GROUP_WIDTH = 120;

void ShowAccountStat(FrameId frameId, unsigned kind, const CharAcctNameData* record) {
    // Without a record the line keeps what it shows, so a caller may pass the client's answer on
    // unchecked.
    if (!record) return;
    uint32_t value = record->values[kAccountStats[kind].word - 1];
    FrameId line = FrameGetChild(frameId, 0);
    // Only kind 3 replaces a zero with words; the other kinds show 0 as a number.
    if (!value && kind == ACCOUNT_STAT_NO_NUMBER)
        FrameSendMsg(line, UI_CTL_STAT_MSG_SET_VALUE, (void*)TextEncodeId(TEXT_NONE_YET), nullptr);
    else
        FrameSendMsg(line, UI_CTL_STAT_MSG_SET_NUMBER, (void*)(intptr_t)value, nullptr);
}

void SetAccountName(FrameId page, const CharAcctNameData* record) {
    FrameId line = FrameGetChild(page, ATTRIB_ACCOUNT_CHILD_NAME);
    // The tests run from left to right, so the name is not touched until the record and the
    // pointer are known to exist. A missing, empty or non-literal name hides the line.
    bool named = record && record->name && record->name[0] && TextIsLiteral(record->name);
    FrameShow(line, named);
    if (named) CtlTextMlSetCodedText(line, TextEncode(TEXT_ACCOUNT_NAME, 7, record->name, 0));
    // Showing or hiding the line moves everything under it, because ArrangeAccount skips hidden
    // children, so the page is updated in both cases.
    FrameUpdateRect(page);
}

// The account text decodes to values of the moment, so it is set again when they may have changed.
void SetAccountText(FrameId page) {
    // The same text id is encoded each time; only what it decodes to differs. The page is updated
    // afterwards because the text's height decides where the group goes.
    CtlTextMlSetCodedText(FrameGetChild(page, ATTRIB_ACCOUNT_CHILD_TEXT), TextEncodeId(TEXT_ACCOUNT));
    FrameInvalidateRect(page);
    FrameUpdateRect(page);
}

// The name line and the text (when shown) across the page, a text line apart, then the statistics group.
void ArrangeAccount(FrameId page, MathRect rect, Vec2* size) {
    float line = FrameGetTextHeight(page);
    auto place = [&](FrameId child, unsigned flags, FrameMarginsParams* params) {
        if (size)
            FrameMarginsOccupy(child, flags, &rect, size, params);
        else
            FrameSetMargins(child, flags, &rect, params);
    };
    // Gaps go through their own helper so that they are counted when measuring as well as skipped
    // when placing.
    auto inset = [&](float distance) {
        if (size)
            FrameMarginsInsetOccupy(distance, TOP, &rect, size);
        else
            FrameMarginsInset(distance, TOP, &rect);
    };
    for (unsigned code : {ATTRIB_ACCOUNT_CHILD_NAME, ATTRIB_ACCOUNT_CHILD_TEXT}) {
        FrameId child = FrameGetChild(page, code);
        // A hidden child takes neither its height nor the gap after it. With a text line of 14, a
        // name 14 high and a text 40 high, the group starts 14 + 14 + 40 + 14 = 82 down; with the
        // name hidden it starts at 54.
        if (!FrameIsShown(child)) continue;
        place(child, TOP | FILL_H | STACK_V, nullptr);
        inset(line);
    }
    FrameId group = FrameGetChild(page, ATTRIB_ACCOUNT_CHILD_GROUP);
    // The group keeps its own width but is never given less than GROUP_WIDTH as its minimum input.
    FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_MIN, GROUP_WIDTH, 0};
    place(group, TOP | LEFT | STACK_H, &params);
    if (size) {
        size->x = std::max(size->x, FrameGetPreferredSize(group).x);
        // The group's height is added by hand, along with one more text line beyond the gaps that
        // inset has already counted.
        size->y += line + FrameGetPreferredSize(group).y;
    }
}

// Stacks a heading, child 0, over a frame list, child 1. Both layout and measuring walk the two
// codes in that order, so swapping the codes would put the list on top.
unsigned AttribAccountStatGroupProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // The creation value arrives by pointer and must be GROUP_KIND, the one group this proc
        // can build.
        ASSERT_TEXT(*(const uintptr_t*)data == GROUP_KIND, "No valid case for switch variable 'groupKind'");
        FrameId title = FrameCreate(hdr.frameId, GROUP_CHILD_STYLE, 0, CtlTextProc,
                                    (uintptr_t)TextEncodeId(TEXT_GROUP_TITLE), nullptr);
        FrameSetTextStyle(title, HEADING_TEXT_STYLE);
        FrameId list = FrameCreate(hdr.frameId, GROUP_CHILD_STYLE, 1, CtlFrameListProc, 0, nullptr);
        // The last argument becomes the creation value of AttribAccountStatProc, which takes it as
        // the index into kAccountStats.
        CtlFrameListAddItem(list, 0, GROUP_STAT_CODE, AttribAccountStatProc, GROUP_STAT_KIND);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        for (unsigned code : {0u, 1u})
            FrameSetMargins(FrameGetChild(hdr.frameId, code), TOP | FILL_H | STACK_V, &rect, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // A width of 0 or less means no limit and is replaced by 100000. The height offered is not
        // used, since the contents decide it.
        MathRect rect = {0, 0, measure.width > 0 ? measure.width : 100000, 100000};
        Vec2 size = {0, 0};
        for (unsigned code : {0u, 1u})
            FrameMarginsOccupy(FrameGetChild(hdr.frameId, code), TOP | LEFT | STACK_V, &rect, &size, nullptr);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

} // namespace

unsigned AttribStatsProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param);
        // The level and the skill points are separate frames told only which statistic to show;
        // this proc sends them no values afterwards.
        FrameCreate(hdr.frameId, 0, ATTRIB_STATS_CHILD_LEVEL, GmCharStatProc, STAT_LEVEL, nullptr);
        FrameCreate(hdr.frameId, 0, ATTRIB_STATS_CHILD_SKILL_POINTS, GmCharStatProc, STAT_SKILL_POINTS, nullptr);
        FrameId bar = FrameCreate(hdr.frameId, BAR_STYLE, ATTRIB_STATS_CHILD_BAR, UiCtlProgressProc, 0, nullptr);
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_STAT_SKIN, (void*)(uintptr_t)BAR_SKIN, nullptr);
        FrameSetMouseFlags(bar, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
        // The tooltip receives a factory function, so its content object is made by
        // MakeExperienceTip and not here.
        const UiTipFactoryParam tip = {MakeExperienceTip};
        FrameSetTooltip(bar, 0, UiTipFactoryProc, &tip, sizeof tip);
        FrameSetTooltipStyle(bar, BAR_TIP_ANCHOR, BAR_TIP_DELAY, {0, 0});
        // Gives the bar its first values, since the message registered next reports only later
        // changes.
        RefreshBar(bar);
        FrameRegisterMsg(hdr.frameId, UI_MSG_CHAR_STAT_CHANGED);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        ArrangeStats(hdr.frameId, {0, 0, layout.width, layout.height}, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = {0, 0};
        ArrangeStats(hdr.frameId, {0, 0, measure.width > 0 ? measure.width : 100000, 100000}, &size);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case UI_MSG_CHAR_STAT_CHANGED:
        // Changes to other statistics leave the bar alone and go on to the default handling.
        if ((uint32_t)(uintptr_t)data == STAT_EXPERIENCE)
            RefreshBar(FrameGetChild(hdr.frameId, ATTRIB_STATS_CHILD_BAR));
        break;
    }
    return FrameDefProc(header, data, result);
}

unsigned AttribAccountPageProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        FrameCreate(hdr.frameId, ACCOUNT_CHILD_STYLE, ATTRIB_ACCOUNT_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
        // Starts hidden, so that no blank line and gap appear before SetAccountName has a usable
        // name. It is created after the text but laid out above it, because ArrangeAccount goes by
        // child code and not by order of creation.
        FrameCreate(hdr.frameId, ACCOUNT_CHILD_STYLE | FRAME_STYLE_HIDDEN, ATTRIB_ACCOUNT_CHILD_NAME, CtlTextMlProc, 0,
                    nullptr);
        FrameCreate(hdr.frameId, ACCOUNT_CHILD_STYLE, ATTRIB_ACCOUNT_CHILD_GROUP, AttribAccountStatGroupProc,
                    GROUP_KIND, nullptr);
        SetAccountText(hdr.frameId);
        // If the account data is not there yet, the name stays hidden until one of the account
        // messages brings the record.
        if (const CharAcctNameData* record = CharCliGetAccountData()) SetAccountName(hdr.frameId, record);
        for (unsigned code : {UI_MSG_ACCOUNT_NAME_DATA, UI_MSG_ACCOUNT_NAME_TEXT, UI_MSG_HERO_DATA_ADDED,
                              UI_MSG_UNLOCK_BIT_SET, UI_MSG_ACCOUNT_NAME_TEXTS})
            FrameRegisterMsg(hdr.frameId, code);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        ArrangeAccount(hdr.frameId, {0, 0, layout.width, layout.height}, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = {0, 0};
        ArrangeAccount(hdr.frameId, {0, 0, measure.width > 0 ? measure.width : 100000, 100000}, &size);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case UI_MSG_ACCOUNT_NAME_DATA:
    // Both messages carry the account record itself, so the name comes from the message and the
    // client is not asked again.
    case UI_MSG_ACCOUNT_NAME_TEXT: SetAccountName(hdr.frameId, (const CharAcctNameData*)data); break;
    case UI_MSG_UNLOCK_BIT_SET:
        // The message points to the number of the bit that was set; other bits do not touch the
        // account text.
        if (*(const uint32_t*)data == UNLOCK_BIT_ACCOUNT) SetAccountText(hdr.frameId);
        break;
    case UI_MSG_HERO_DATA_ADDED:
    // What these two messages carry is not read: either one is just a signal to set the text
    // again.
    case UI_MSG_ACCOUNT_NAME_TEXTS: SetAccountText(hdr.frameId); break;
    }
    return FrameDefProc(header, data, result);
}

unsigned AttribAccountStatProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        uintptr_t kind = *(const uintptr_t*)data;
        // The kind indexes kAccountStats two lines below, so it has to be checked before that.
        ASSERT_TEXT(kind < std::size(kAccountStats), "No valid case for switch variable 'statKind'");
        // The kind is all this frame must remember. Keeping it as user data avoids a heap record,
        // which is why there is no destroy case.
        FrameSetUserData(hdr.frameId, kind);
        const AccountStat& stat = kAccountStats[kind];
        FrameId line = FrameCreate(hdr.frameId, ACCOUNT_CHILD_STYLE, 0, UiCtlStatProc, 0, nullptr);
        FrameSendMsg(line, UI_CTL_STAT_MSG_SET_NAME, (void*)TextEncodeId(stat.name), nullptr);
        const CodedString* tip = TextEncodeId(stat.tip);
        UiTipSetText(line, ACCOUNT_STAT_TIP_STYLE, tip);
        FrameSetTooltipStyle(line, ACCOUNT_STAT_TIP_ANCHOR, ACCOUNT_STAT_TIP_DELAY, {0, 0});
        // The client may have no account data yet; the line then waits for one of the two messages
        // registered below.
        ShowAccountStat(hdr.frameId, (unsigned)kind, CharCliGetAccountData());
        FrameRegisterMsg(hdr.frameId, UI_MSG_ACCOUNT_NAME_DATA);
        FrameRegisterMsg(hdr.frameId, UI_MSG_ACCOUNT_NAME_VALUES);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        // The line fills the whole frame, and measuring likewise passes on the line's own
        // preferred size.
        FrameSetMargins(FrameGetChild(hdr.frameId, 0), FILL_H | FILL_V, &rect, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSizeWithin(FrameGetChild(hdr.frameId, 0), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case UI_MSG_ACCOUNT_NAME_DATA:
    case UI_MSG_ACCOUNT_NAME_VALUES:
        // The kind comes back from the user data and the record from the message, so the value
        // shown is the one just received.
        ShowAccountStat(hdr.frameId, (unsigned)FrameGetUserData(hdr.frameId), (const CharAcctNameData*)data);
        break;
    }
    return FrameDefProc(header, data, result);
}
