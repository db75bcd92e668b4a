// The attribute list: one row per attribute of the shown agent, in the order the character client lists them, kept
// in step with the attributes the agent gains and loses.
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Attributes/Attrib.h"
#include "Ui/Game/Attributes/AttribLocal.h"
#include "Ui/Game/Character/GmTipCharAttrib.h"

namespace {

// Keeps a view filled with one row per attribute of a single agent, each row keyed by its
// attribute id. A new agent or a change of professions rebuilds all the rows, while attribute
// messages add or drop a single one. A row is a frame of its own that creates two buttons, a level
// and a name from the same parameter record. The level frame follows value changes by itself, so
// the list only cares whether a row exists.
constexpr unsigned VIEW_STYLE = 0x20280, NAME_STYLE = 0xA0000;
constexpr uint32_t NAME_COLOR = 0xFFFFEAB8;
constexpr unsigned NAME_FONT_FLAGS = 64;
constexpr unsigned TIP_ANCHOR = 10, NAME_TIP_DELAY = 3;

// The row's own layout, for content without the form: the two buttons, the level and the name from the left.
constexpr unsigned ROW_WIDTH = 260, ROW_HEIGHT = 32;
constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
// The buttons span 0 to 32 and 30 to 62, overlapping by 2, the level spans 64 to 94 and the name
// 100 to 260. The name ends exactly at ROW_WIDTH, so a change to either number has to be matched
// in the other.
constexpr FrameFormControl kRowForm[] = {
    {ATTRIB_ROW_CHILD_DEC, 0, 0, 32, 32, PLACED, 0, 0},
    {ATTRIB_ROW_CHILD_INC, 30, 0, 32, 32, PLACED, 0, 0},
    {ATTRIB_ROW_CHILD_LEVEL, 64, 6, 30, 20, PLACED, 0, 0},
    {ATTRIB_ROW_CHILD_NAME, 100, 6, 160, 20, PLACED | FORM_CTL_RIGHT, 0, 0},
};

struct AttribList {
    FrameId frameId;
    uint32_t agent;
};

AttribList& Get(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(AttribList*)*hdr.param;
}

FrameId View(const AttribList& list) {
    return FrameGetChild(list.frameId, ATTRIB_LIST_CHILD_VIEW);
}

// The attribute id doubles as the item's code, which is how OnChanged and OnRemoved find the row
// again. The parameter is a local, so its address is good only while the row is being created.
void AddRow(const AttribList& list, uint32_t attrib) {
    const AttribRowParam param = {list.agent, attrib};
    CtlFrameListAddItem(View(list), 0, attrib, AttribListItemProc, (uintptr_t)&param);
}

void Rebuild(const AttribList& list) {
    FrameId view = View(list);
    CtlBtnClick(view);
    // Agent 0 stands for no agent. It or an agent without attributes ends here with no row added.
    if (!list.agent || !CharCliAgentHasAttribs(list.agent)) return;
    unsigned iterator = 0;
    // The enumeration keeps its position in iterator, which must start at 0, and a null entry ends
    // it.
    while (const AttribEntry* entry = CharCliAttribEnum(list.agent, &iterator))
        AddRow(list, entry->attribId);
}

void Create(const FrameMsgHdr& hdr) {
    ASSERT(!*hdr.param);
    AttribList* list = (AttribList*)ALLOC(sizeof(AttribList));
    *list = {hdr.frameId, 0};
    *hdr.param = list;
    const CtlViewFrame content = {0, CtlFrameListProc, 0};
    // The frame list is the content of this view, yet items are added and looked up through the
    // view's own id.
    FrameId view =
        FrameCreate(hdr.frameId, VIEW_STYLE, ATTRIB_LIST_CHILD_VIEW, UiCtlViewProc, (uintptr_t)&content, nullptr);
    if (!(hdr.style & ATTRIB_LIST_STYLE_NO_BORDER)) FrameAddClass(view, UiCtlBorderProc, 0);
    // The agent is still 0, so no row is added until ATTRIB_LIST_MSG_SET_AGENT brings one.
    // Messages are registered after this, when the record and the view their handlers need both
    // exist.
    Rebuild(*list);
    for (unsigned code : {UI_MSG_ATTRIBUTE_REMOVED, UI_MSG_ATTRIBUTE_CHANGED, UI_MSG_PROFESSIONS_CHANGED})
        FrameRegisterMsg(hdr.frameId, code);
}

// A change to an attribute that has no row means the agent has gained it. An existing row needs
// nothing from here.
void OnChanged(const AttribList& list, const CharAttribMsg& msg) {
    if (msg.agent != list.agent || !msg.entry) return;
    uint32_t attrib = msg.entry->attribId;
    // An id past the table must stop here, because creating a row for it would fail the row's
    // assertion.
    if (!AttribIsKnown("AttribList", msg.agent, attrib)) return;
    if (!CtlFrameListGetItemFrameId(View(list), attrib)) AddRow(list, attrib);
}

void OnRemoved(const AttribList& list, const uint32_t* words) {
    // The first word is the agent and the second the attribute. The agent is compared first, so a
    // bad id for some other agent is not logged.
    if (words[0] != list.agent || !AttribIsKnown("AttribList", words[0], words[1])) return;
    // Removing an attribute that has no row, for instance a second time, does nothing.
    if (CtlFrameListGetItemFrameId(View(list), words[1])) CtlSendValue86(View(list), words[1]);
}

} // namespace

bool AttribIsKnown(const char* operation, uint32_t agent, uint32_t attrib) {
    // Valid ids run from 0 to CHAR_ATTRIBS - 1, so CHAR_ATTRIBS itself is already refused.
    if (attrib < CHAR_ATTRIBS) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: agent %u attribute %u ignored", operation, agent, attrib);
    return false;
}

unsigned AttribListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // These messages are answered before Get is called, because Get asserts a record and none
    // exists until Create has run.
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr); return FrameDefProc(header, data, result);
    }
    AttribList& list = Get(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // The reference list is dead after this line; the default handling that follows must find
        // the slot already cleared.
        MemFree(&list);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSizeWithin(View(list), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(View(list), {0, 0}, {layout.width, layout.height});
        return 0;
    }
    case ATTRIB_LIST_MSG_SET_AGENT: {
        // The agent id is the pointer value itself, not something it points to.
        uint32_t agent = (uint32_t)(uintptr_t)data;
        // Setting the same agent again keeps the existing rows instead of building them anew.
        if (agent == list.agent) return 0;
        list.agent = agent;
        Rebuild(list);
        return 0;
    }
    case UI_MSG_ATTRIBUTE_CHANGED: OnChanged(list, *(const CharAttribMsg*)data); break;
    case UI_MSG_ATTRIBUTE_REMOVED: OnRemoved(list, (const uint32_t*)data); break;
    case UI_MSG_PROFESSIONS_CHANGED:
        // The whole list is enumerated again, so both the set of rows and their order follow the
        // client.
        if (*(const uint32_t*)data == list.agent) Rebuild(list);
        break;
    }
    return FrameDefProc(header, data, result);
}

unsigned AttribListItemProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const AttribRowParam* param = *(const AttribRowParam* const*)data;
        ASSERT_TEXT(param, "msg.createParam");
        ASSERT_TEXT(param->attrib < (unsigned)CHAR_ATTRIBS, "createParam.attrib < (unsigned)CHAR_ATTRIBS");
        // The buttons and the level all receive the caller's record by pointer and have to take
        // what they need from it during their own creation.
        uintptr_t create = (uintptr_t)param;
        FrameCreate(hdr.frameId, 0, ATTRIB_ROW_CHILD_DEC, AttribBtnDecProc, create, u"BtnDec");
        FrameCreate(hdr.frameId, 0, ATTRIB_ROW_CHILD_INC, AttribBtnIncProc, create, u"BtnInc");
        FrameCreate(hdr.frameId, 0, ATTRIB_ROW_CHILD_LEVEL, AttribLevelProc, create, u"Level");
        FrameId name = FrameCreate(hdr.frameId, NAME_STYLE, ATTRIB_ROW_CHILD_NAME, CtlTextProc,
                                   (uintptr_t)TextEncodeId(ConstAttribGetName(param->attrib)), u"Name");
        FrameSetMouseFlags(name, FRAME_MOUSE_HOVER, 0);
        FrameSendMsg(name, CTL_TEXT_MSG_SET_COLOR, (void*)&NAME_COLOR, nullptr);
        CtlSendValue89(name, NAME_FONT_FLAGS);
        FrameSetTooltip(name, 0, GmTipCharAttribProc, param, sizeof *param);
        FrameSetTooltipStyle(name, TIP_ANCHOR, NAME_TIP_DELAY, {0, 0});
        // Registered after the four children exist; the form refers to them by the same child
        // codes.
        FrameRegisterForm(hdr.frameId, u"Attributes-ListItem", ROW_WIDTH, ROW_HEIGHT, std::size(kRowForm), kRowForm);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // A row's size is fixed and the room offered is ignored.
        measure.size[0] = ROW_WIDTH;
        measure.size[1] = ROW_HEIGHT;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
