/*
 * Shows one statistic as a name and a number and keeps it current. Creation stores a small record
 * in the frame's parameter slot, makes the single line child and registers for stat changes; later
 * messages find the record through Get until destruction frees it. The number is not kept here:
 * Show reads it from the character client again on creation and whenever a change message names
 * this statistic.
 */
#include "Ui/Game/Hud/GmCharStat.h"

#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Game/Controls/UiTip.h"

namespace {

constexpr unsigned CHAR_STATS = 15;
constexpr unsigned STAT_LEVEL = 9, STAT_SKILL_POINTS = 13, STAT_SKILL_POINTS_EARNED = 14;
constexpr unsigned STAT_STYLE = 0x280;
constexpr TextStringId TEXT_NONE = 3, TEXT_LEVEL = 768, TEXT_SKILL_POINTS = 772, TEXT_LEVEL_TIP = 769,
                       TEXT_SKILL_POINTS_TIP = 773;

struct CharStat {
    FrameId frameId;
    unsigned stat;
};

CharStat& Get(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(CharStat*)*hdr.param;
}

// Keeps its own copy of the statistic's number, so the tip does not depend on the frame's CharStat
// record.
class CStatTip : public UiTipContent {
public:
    explicit CStatTip(unsigned stat) : m_stat(stat) {}
    const CodedString* GetText() override {
        if (m_stat == STAT_LEVEL) return TextEncodeId(TEXT_LEVEL_TIP);
        if (m_stat != STAT_SKILL_POINTS) return TextEncodeId(TEXT_NONE);
        uint32_t unspent = CharCliGetStat(STAT_SKILL_POINTS), earned = CharCliGetStat(STAT_SKILL_POINTS_EARNED);
        // A server that reports more unspent points than earned spent none.
        uint32_t spent = earned > unspent ? earned - unspent : 0;
        // Arguments go as pairs of number and value, closed by 0: 20 earned with 5 unspent gives
        // 15 for argument 1 and 20 for argument 2.
        return TextEncode(TEXT_SKILL_POINTS_TIP, 1, spent, 2, earned, 0);
    }
    // Only the skill point tip reacts, and to both statistics, because its text is computed from
    // the two.
    unsigned OnMessage(const FrameMsgHdr* hdr, void* data, void*) override {
        uint32_t stat = (uint32_t)(uintptr_t)data;
        return hdr->msgId == UI_MSG_CHAR_STAT_CHANGED && m_stat == STAT_SKILL_POINTS &&
               (stat == STAT_SKILL_POINTS || stat == STAT_SKILL_POINTS_EARNED);
    }
    void GetMessages(TArray<uint32_t>* msgIds) override { msgIds->Add(UI_MSG_CHAR_STAT_CHANGED); }

private:
    unsigned m_stat;
};

// base must stay the first member: MakeTip casts the UiTipFactoryParam pointer back to this type.
struct StatTipParam {
    UiTipFactoryParam base;
    unsigned stat;
};

UiTipContent* MakeTip(const UiTipFactoryParam* param) {
    return new CStatTip(((const StatTipParam*)param)->stat);
}

void Show(const CharStat& stat) {
    FrameSendMsg(FrameGetChild(stat.frameId, 0), UI_CTL_STAT_MSG_SET_NUMBER,
                 (void*)(intptr_t)(int)CharCliGetStat(stat.stat), nullptr);
}

void Create(const FrameMsgHdr& hdr, uintptr_t statIndex) {
    void* obj = *hdr.param;
    ASSERT(!obj);
    ASSERT_TEXT(statIndex < CHAR_STATS, "m_charStat < CHAR_STATS");
    CharStat* stat = new (ALLOC(sizeof(CharStat))) CharStat{hdr.frameId, (unsigned)statIndex};
    *hdr.param = stat;
    FrameId line = FrameCreate(hdr.frameId, STAT_STYLE, 0, UiCtlStatProc, 0, nullptr);
    // Every index below 15 is accepted, but only 9 and 13 have a name; another one logs an error
    // and shows its number under TEXT_NONE.
    TextStringId name = TEXT_NONE;
    if (stat->stat == STAT_LEVEL)
        name = TEXT_LEVEL;
    else if (stat->stat == STAT_SKILL_POINTS)
        name = TEXT_SKILL_POINTS;
    else
        LogMsgA(LOG_TYPE_ERROR, "GmCharStat has no name for stat %u.", stat->stat);
    FrameSendMsg(line, UI_CTL_STAT_MSG_SET_NAME, (void*)TextEncodeId(name), nullptr);
    // The tooltip is the whole line's.
    FrameSetMouseFlags(line, 0, ~0u);
    const StatTipParam tip = {{MakeTip}, stat->stat};
    // The size covers the whole StatTipParam, not just its base, since MakeTip reads stat behind
    // it.
    FrameSetTooltip(hdr.frameId, 0, UiTipFactoryProc, &tip, sizeof tip);
    Show(*stat);
    FrameRegisterMsg(hdr.frameId, UI_MSG_CHAR_STAT_CHANGED);
}

} // namespace

unsigned GmCharStatProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // Class messages must return before Get, which asserts on an empty slot; FRAME_MSG_CREATE is
    // what fills it.
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr, *(const uintptr_t*)data); return FrameDefProc(header, data, result);
    }
    CharStat& stat = Get(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        MemFree(&stat);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSizeWithin(FrameGetChild(hdr.frameId, 0), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(FrameGetChild(hdr.frameId, 0), {0, 0}, {layout.width, layout.height});
        return 0;
    }
    case UI_MSG_CHAR_STAT_CHANGED:
        if ((uint32_t)(uintptr_t)data == stat.stat) Show(stat);
        break;
    }
    return FrameDefProc(header, data, result);
}
