// The tooltip of a maintained effect: the skill's name, whom it lies on, and how to end it.
#include "Ui/Game/Items/GmUpkeepInfo.h"

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlDlg.h"

namespace {

// The codes run from 0 without gaps and give the order from top to bottom: the measure and layout
// loop walks them by number.
constexpr unsigned CHILD_SKILL = 0, CHILD_TARGET = 1, CHILD_HINT = 2, CHILDREN = 3;
constexpr unsigned STACK_FLAGS = 0x114; // LEFT | TOP | STACK_V
constexpr uint32_t COLOR_SKILL = 0xFFFFFF80, COLOR_WHITE = 0xFFFFFFFF;
constexpr TextStringId TEXT_NO_TARGET = 704, TEXT_HINT = 1114;
constexpr unsigned CLASS_FLAG_TIP = 0x20;

FrameId AddText(FrameId tip, unsigned code, const CodedString* coded, uint32_t color) {
    FrameId text = FrameCreate(tip, 0, code, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(text, 0);
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, (void*)&color, nullptr);
    CtlTextSetCodedText(text, coded);
    return text;
}

void Create(FrameId tip, const GmUpkeepInfoParam* param) {
    ASSERT_TEXT(param, "msg.createParam");
    // The server names the skill: one the table lacks shows no name.
    TextStringId name = param->skillId < SKILLS ? ConstSkillGetData(param->skillId)->name : TEXT_NO_TARGET;
    AddText(tip, CHILD_SKILL, TextEncodeId(name), COLOR_SKILL);
    // The line starts with the fallback text, and a name replaces it if the agent is a character.
    // Any other agent type leaves the fallback standing.
    FrameId target = AddText(tip, CHILD_TARGET, TextEncodeId(TEXT_NO_TARGET), COLOR_WHITE);
    if (AvGetType(param->targetAgentId) == AV_TYPE_CHAR)
        CtlTextSetText(target, CharCliAgentGetName(param->targetAgentId));
    AddText(tip, CHILD_HINT, TextEncodeId(TEXT_HINT), COLOR_WHITE);
    // Sets no mouse flag and clears the rest, so the tooltip does not take the mouse from what
    // lies beneath it.
    FrameSetMouseFlags(tip, 0, ~0u);
}

} // namespace

unsigned GmUpkeepInfoProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlTipProc;
        *create.baseFlags |= CLASS_FLAG_TIP;
        break;
    }
    // Data points to the create parameter, which is itself a pointer, hence the double step.
    case FRAME_MSG_CREATE: Create(hdr->frameId, *(const GmUpkeepInfoParam* const*)data); break;
    case FRAME_MSG_MEASURE:
    // Measuring and layout share one loop with the same flags and order, so the size asked for
    // fits the places given out later.
    case FRAME_MSG_LAYOUT: {
        Vec2 size = {};
        if (hdr->msgId == FRAME_MSG_MEASURE) {
            const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
            size = {measure.width, measure.height};
        } else {
            const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
            size = {layout.width, layout.height};
        }
        // Starts as the whole area. Each text takes its strip from it, and the next child gets
        // what remains.
        MathRect margins = {0, 0, size.x, size.y};
        Vec2 occupied = {};
        for (unsigned code = 0; code < CHILDREN; ++code) {
            FrameId child = FrameGetChild(hdr->frameId, code);
            if (hdr->msgId == FRAME_MSG_MEASURE)
                FrameMarginsOccupy(child, STACK_FLAGS, &margins, &occupied, nullptr);
            else
                FrameSetMargins(child, STACK_FLAGS, &margins, nullptr);
        }
        // Layout goes on to the base class. Measure returns at once instead, so that the base
        // cannot replace the size computed here.
        if (hdr->msgId == FRAME_MSG_LAYOUT) break;
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = occupied.x;
        measure.size[1] = occupied.y;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
