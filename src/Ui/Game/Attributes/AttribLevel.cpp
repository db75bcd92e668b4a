// The level of an attribute: its value with bonuses and penalties, coloured by how it stands against the base.
#include <algorithm>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Attributes/AttribLocal.h"
#include "Ui/Game/Character/GmTipCharAttrib.h"

namespace {

// Shows one attribute's number in a bordered frame with a single text child and a tooltip.
// Creation puts the agent and attribute ids in a heap record behind the frame's parameter slot,
// and destruction frees it. The number itself is not stored: each refresh reads the entry from the
// character client again.
constexpr unsigned TEXT_STYLE = 0xA4000, TEXT_FONT_FLAGS = 64;
constexpr TextStringId TEXT_NUMBER = 4;
constexpr unsigned TIP_ANCHOR = 10, TIP_DELAY = 5;
constexpr uint32_t COLOR_BELOW_BASE = 0xFFE65046, COLOR_ABOVE_BASE = 0xFF4BB3F6, COLOR_AT_BASE = 0xFFF0F0F0;

struct AttribLevel {
    FrameId frameId;
    uint32_t agent;
    uint32_t attrib;
};

AttribLevel& Get(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(AttribLevel*)*hdr.param;
}

void Refresh(const AttribLevel& level) {
    // The entry is dereferenced without a null check below, so this test has to come first. An
    // agent without attributes leaves the text as it was.
    if (!CharCliAgentHasAttribs(level.agent)) return;
    const AttribEntry& entry = *CharCliAgentGetAttrib(level.agent, level.attrib);
    // The colour is judged by the number shown, not by the raw value. With base 0 and value -2 the
    // text is 0 in the at-base colour; with base 12, a value of 14 counts as above and 10 as
    // below.
    int shown = std::max(entry.value, 0);
    FrameId text = FrameGetChild(level.frameId, 0);
    CtlTextSetCodedText(text, TextEncode(TEXT_NUMBER, 1, (uint32_t)shown, 0));
    uint32_t color = entry.baseValue > shown   ? COLOR_BELOW_BASE
                     : entry.baseValue < shown ? COLOR_ABOVE_BASE
                                               : COLOR_AT_BASE;
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
}

void Create(const FrameMsgHdr& hdr, const AttribRowParam* param) {
    ASSERT(!*hdr.param);
    ASSERT_TEXT(param, "msg.createParam");
    ASSERT_TEXT(param->attrib < (unsigned)CHAR_ATTRIBS, "m_attrib < (unsigned)CHAR_ATTRIBS");
    // The ids are copied into the record, which must be in the slot before any change message
    // arrives, because Get asserts that it is there.
    AttribLevel* level = new (ALLOC(sizeof(AttribLevel))) AttribLevel{hdr.frameId, param->agent, param->attrib};
    *hdr.param = level;
    FrameId text = FrameCreate(hdr.frameId, TEXT_STYLE, 0, CtlTextProc, 0, nullptr);
    CtlSendValue89(text, TEXT_FONT_FLAGS);
    Refresh(*level);
    FrameSetTooltip(hdr.frameId, GM_TIP_CHAR_ATTRIB_LEVEL, GmTipCharAttribProc, param, sizeof *param);
    FrameSetTooltipStyle(hdr.frameId, TIP_ANCHOR, TIP_DELAY, {-79, 0});
    FrameRegisterMsg(hdr.frameId, UI_MSG_ATTRIBUTE_CHANGED);
}

} // namespace

unsigned AttribLevelProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // The border proc becomes the base of this frame class.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlBorderProc; break;
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: break;
    case FRAME_MSG_CREATE: Create(hdr, *(const AttribRowParam* const*)data); break;
    case FRAME_MSG_DESTROY:
        MemFree(&Get(hdr));
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {0, 1, 0, 1}; return 0;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(FrameGetChild(hdr.frameId, 0), {0, -1}, {layout.width, layout.height});
        return 0;
    }
    case UI_MSG_ATTRIBUTE_CHANGED: {
        const AttribLevel& level = Get(hdr);
        const CharAttribMsg& msg = *(const CharAttribMsg*)data;
        // A message without an entry is ignored, as is one about another agent or attribute.
        if (msg.agent == level.agent && msg.entry && msg.entry->attribId == level.attrib) Refresh(level);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}
