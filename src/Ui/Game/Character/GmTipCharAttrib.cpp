/*
 * Fills a tooltip with text about one attribute of one agent. On creation the frame procedure
 * stores the agent and attribute in a heap record held in the frame's parameter, creates a text
 * child and builds the text; the two attribute messages rebuild it from scratch. The frame's style
 * flags pick the sections: with none set the tip shows the attribute's name and description,
 * otherwise its level and the costs of changing it. Measuring and layout are passed on to the text
 * child, and destruction frees the record.
 */
#include "Ui/Game/Character/GmTipCharAttrib.h"

#include <algorithm>
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlDlg.h"

namespace {

constexpr unsigned TEXT_STYLE = 0x280;
constexpr float WIDTH_LIMIT = 400;
constexpr TextStringId TEXT_NONE = 100298, TEXT_LINE_BREAK = 2, TEXT_LEVEL = 707, TEXT_LEVEL_CHANGED = 708,
                       TEXT_DECREASE = 709, TEXT_DECREASE_LOCKED = 710, TEXT_INCREASE = 711, TEXT_INCREASE_SHORT = 712;

struct AttribTip {
    FrameId frameId;
    uint32_t agent;
    uint32_t attrib;
};

// Valid only between create and destroy, as the assert requires a stored record.
AttribTip& Get(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(AttribTip*)*hdr.param;
}

// Two line breaks before a section that follows text.
void Separate(TArray<CodedString>* text) {
    // Adds nothing while the text is empty, so the first section shown never starts with blank
    // lines.
    if (!text->Count()) return;
    TextAppendIdTo(text, TEXT_LINE_BREAK);
    TextAppendIdTo(text, TEXT_LINE_BREAK);
}

// Needs the text child to exist already. The style is passed in rather than stored, so each
// rebuild follows the flags the frame has at that moment.
void Build(const AttribTip& tip, unsigned style) {
    TArray<CodedString> text;
    text.SetGrowthStep(256);
    const CodedString* name = TextEncodeId(ConstAttribGetName(tip.attrib));
    unsigned sections = style & (GM_TIP_CHAR_ATTRIB_LEVEL | GM_TIP_CHAR_ATTRIB_DECREASE | GM_TIP_CHAR_ATTRIB_INCREASE);
    // If sections are requested but the agent has no attributes, neither branch runs and the text
    // stays empty.
    if (sections && CharCliAgentHasAttribs(tip.agent)) {
        const AttribEntry& entry = *CharCliAgentGetAttrib(tip.agent, tip.attrib);
        uint32_t base = (uint32_t)entry.baseValue;
        if (style & GM_TIP_CHAR_ATTRIB_LEVEL) {
            // Clamped before the cast, since a negative value would turn into a huge unsigned one.
            // With base 3 and value -1, shown is 0 and the changed wording is used.
            uint32_t shown = (uint32_t)std::max(entry.value, 0);
            TextAppendTo(&text, shown == base ? TEXT_LEVEL : TEXT_LEVEL_CHANGED, 1, base, 2, shown, 10, name, 0);
        }
        if (style & GM_TIP_CHAR_ATTRIB_DECREASE) {
            Separate(&text);
            TextAppendTo(&text, TEXT_DECREASE, 1, (uint32_t)entry.stepCost, 2, base, 3, base - 1, 10, name, 0);
            if (MissionCliGetMap() != MISSION_MAP_OUTPOST && !MissionCliIsPvpMap())
                TextAppendIdTo(&text, TEXT_DECREASE_LOCKED);
        }
        if (style & GM_TIP_CHAR_ATTRIB_INCREASE) {
            Separate(&text);
            TextAppendTo(&text, TEXT_INCREASE, 1, (uint32_t)entry.nextStepCost, 2, base, 3, base + 1, 10, name, 0);
            int points = CharCliAgentGetAttribPointsAvail(tip.agent);
            // The shortfall is what gets printed: a next step costing 5 with 3 points available
            // reports 2.
            if (points < entry.nextStepCost)
                TextAppendTo(&text, TEXT_INCREASE_SHORT, 10, name, 1, (uint32_t)(entry.nextStepCost - points), 0);
        }
    } else if (!sections) {
        TextAppendCodedTo(&text, name);
        TextAppendIdTo(&text, TEXT_LINE_BREAK);
        TextAppendIdTo(&text, ConstAttribGetDescription(tip.attrib));
    }
    // Empty text is replaced by the TEXT_NONE string.
    CtlTextMlSetCodedText(FrameGetChild(tip.frameId, 0), text.Count() ? text.Ptr() : TextEncodeId(TEXT_NONE));
}

} // namespace

unsigned GmTipCharAttribProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlTipProc; break;
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: break;
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param);
        // The create parameter points to two words, the agent and then the attribute.
        const uint32_t* param = *(const uint32_t* const*)data;
        ASSERT_TEXT(param, "data.createParam");
        ASSERT_TEXT(param[1] < (unsigned)CHAR_ATTRIBS, "createParam.attrib < (unsigned)CHAR_ATTRIBS");
        AttribTip* tip = new (ALLOC(sizeof(AttribTip))) AttribTip{hdr.frameId, param[0], param[1]};
        *hdr.param = tip;
        FrameId text = FrameCreate(hdr.frameId, TEXT_STYLE, 0, CtlTextMlProc, 0, nullptr);
        FrameSetMouseFlags(text, 0, ~0u);
        // Comes after the child's creation because Build looks it up as child 0.
        Build(*tip, hdr.style);
        FrameRegisterMsg(hdr.frameId, UI_MSG_ATTRIBUTE_POINTS);
        FrameRegisterMsg(hdr.frameId, UI_MSG_ATTRIBUTE_CHANGED);
        break;
    }
    case FRAME_MSG_DESTROY:
        MemFree(&Get(hdr));
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Width is capped at 400: an offer of 600 measures the text at 400, one of 300 at 300.
        Vec2 size = FrameGetPreferredSizeWithin(FrameGetChild(hdr.frameId, 0),
                                                {std::min(measure.width, WIDTH_LIMIT), measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(FrameGetChild(hdr.frameId, 0), {0, 0}, {layout.width, layout.height});
        return 0;
    }
    case UI_MSG_ATTRIBUTE_POINTS: {
        const AttribTip& tip = Get(hdr);
        if (*(const uint32_t*)data == tip.agent) Build(tip, hdr.style);
        break;
    }
    case UI_MSG_ATTRIBUTE_CHANGED: {
        const AttribTip& tip = Get(hdr);
        const CharAttribMsg& msg = *(const CharAttribMsg*)data;
        // The entry may be null, so it is tested before its attribute id is read.
        if (msg.agent == tip.agent && msg.entry && msg.entry->attribId == tip.attrib) Build(tip, hdr.style);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}
