// The attribute buttons: lowering a level gives its points back, raising one spends them. Both follow the
// character client's broadcasts; a click changes the client's state at once and the request goes to the server.
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Game/Attributes/AttribLocal.h"
#include "Ui/Game/Character/GmTipCharAttrib.h"

namespace {

// Runs the pair of controls for an attribute through one frame procedure, with an AttribBtnKind
// supplying what differs between lowering and raising. Create puts an AttribBtn in the frame's
// parameter slot, builds the real button as a child and registers for two broadcasts; Refresh
// rereads the character client when one of them concerns this button. A click returns as a child
// notification and goes to the kind's click function, and the label then waits for the next
// broadcast. The skin class on the child draws both kinds from one shared image list, picking the
// row by the child's user data.
constexpr unsigned CHILD_BUTTON = 0;
constexpr unsigned BUTTON_STYLE = 0x40080;
constexpr TextStringId TEXT_NUMBER = 4;
constexpr unsigned TIP_ANCHOR = 10, TIP_DELAY = 5;
constexpr uint32_t MISSION_FLAG_NO_RAISE = 0x40000; // outside outposts
constexpr uint32_t ART_BUTTONS = 109042;
constexpr unsigned ART_STATES = 4, ART_IMAGES = 8;
constexpr float ART_SIZE = 32;
constexpr unsigned LAYER_LABEL = 6;

struct AttribBtn;
// What sets the two buttons apart.
struct AttribBtnKind {
    unsigned artRow;
    bool (*shown)(const AttribEntry& entry);
    // Refresh asks this only after shown has answered true, so it may rely on what shown rules
    // out.
    bool (*enabled)(const AttribBtn& btn, const AttribEntry& entry);
    // The cost printed on the button, chosen by member pointer: stepCost is what lowering gives
    // back, nextStepCost what raising takes.
    int32_t AttribEntry::*label;
    void (*click)(AgentId agent, unsigned attrib);
    unsigned tipStyle;
    float tipOffset;
};

// Also called CAttribBtn.
struct AttribBtn {
    const AttribBtnKind* kind;
    FrameId frameId;
    uint32_t agent;
    uint32_t attrib;
};

bool DecShown(const AttribEntry& entry) {
    return entry.baseValue != 0;
}
// Lowering buys back points only where the build may change freely.
bool DecEnabled(const AttribBtn&, const AttribEntry&) {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST || MissionCliIsPvpMap();
}
bool IncShown(const AttribEntry& entry) {
    // A nextStepCost of -1 means there is no further step; hiding the button then keeps -1 out of
    // the points comparison and off the label.
    return entry.nextStepCost != -1;
}
bool IncEnabled(const AttribBtn& btn, const AttribEntry& entry) {
    // The flag blocks raising only while the map is not an outpost; within an outpost only the
    // points decide. With 5 points available a step costing 5 is enabled and one costing 6 is not.
    if ((MissionCliGetMissionFlags() & MISSION_FLAG_NO_RAISE) && MissionCliGetMap() != MISSION_MAP_OUTPOST)
        return false;
    return CharCliAgentGetAttribPointsAvail(btn.agent) >= entry.nextStepCost;
}

const AttribBtnKind kDec = {
    0, DecShown, DecEnabled, &AttribEntry::stepCost, CharCliAttribDecrease, GM_TIP_CHAR_ATTRIB_DECREASE, -13};
const AttribBtnKind kInc = {
    1, IncShown, IncEnabled, &AttribEntry::nextStepCost, CharCliAttribIncrease, GM_TIP_CHAR_ATTRIB_INCREASE, -46};

AttribBtn& Get(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(AttribBtn*)*hdr.param;
}

FrameId Button(const AttribBtn& btn) {
    return FrameGetChild(btn.frameId, CHILD_BUTTON);
}

// A hidden button keeps its label and state until it shows again.
void Refresh(const AttribBtn& btn) {
    // This test has to come first, because the entry fetched next is dereferenced directly.
    if (!CharCliAgentHasAttribs(btn.agent)) return FrameShow(btn.frameId, 0);
    const AttribEntry& entry = *CharCliAgentGetAttrib(btn.agent, btn.attrib);
    bool shown = btn.kind->shown(entry);
    FrameShow(btn.frameId, shown);
    if (!shown) return;
    FrameId button = Button(btn);
    FrameEnable(button, btn.kind->enabled(btn, entry));
    CtlBtnSetCodedText(button, TextEncode(TEXT_NUMBER, 1, (uint32_t)(entry.*btn.kind->label), 0));
}

void Create(const FrameMsgHdr& hdr, const AttribBtnKind& kind, const AttribRowParam* param) {
    ASSERT(!*hdr.param);
    ASSERT_TEXT(param, "msg.createParam");
    ASSERT_TEXT(param->attrib < (unsigned)CHAR_ATTRIBS, "m_attrib < (unsigned)CHAR_ATTRIBS");
    AttribBtn* btn = new (ALLOC(sizeof(AttribBtn))) AttribBtn{&kind, hdr.frameId, param->agent, param->attrib};
    *hdr.param = btn;
    FrameId button = FrameCreate(hdr.frameId, BUTTON_STYLE, CHILD_BUTTON, CtlBtnProc, 0, nullptr);
    FrameSetUserData(button, kind.artRow);
    FrameAddClass(button, AttribBtnSkinProc, 0);
    Refresh(*btn);
    FrameSetTooltip(button, kind.tipStyle, GmTipCharAttribProc, param, sizeof *param);
    FrameSetTooltipStyle(button, TIP_ANCHOR, TIP_DELAY, {kind.tipOffset, 0});
    FrameRegisterMsg(hdr.frameId, UI_MSG_ATTRIBUTE_POINTS);
    FrameRegisterMsg(hdr.frameId, UI_MSG_ATTRIBUTE_CHANGED);
}

unsigned AttribBtnProc(const FrameMsgHdr* header, void* data, void* result, const AttribBtnKind& kind) {
    const FrameMsgHdr& hdr = *header;
    // These messages are answered before Get, which asserts on an empty slot: the class messages
    // can come without a button, and creation is what fills the slot.
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE:
        Create(hdr, kind, *(const AttribRowParam* const*)data);
        return FrameDefProc(header, data, result);
    }
    AttribBtn& btn = Get(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // AttribBtn is plain data, so freeing the block without a destructor call is enough; a
        // member that owns something would need one.
        MemFree(&btn);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == CHILD_BUTTON && notify.notifyId == CTL_BTN_NOTIFY_CLICK &&
            CharCliAgentHasAttribs(btn.agent))
            btn.kind->click(btn.agent, btn.attrib);
        break;
    }
    case UI_MSG_ATTRIBUTE_POINTS:
        // Points are shared by the agent's attributes, so a button of that agent refreshes here
        // whatever its own attribute.
        if (*(const uint32_t*)data == btn.agent) Refresh(btn);
        break;
    case UI_MSG_ATTRIBUTE_CHANGED: {
        const CharAttribMsg& msg = *(const CharAttribMsg*)data;
        if (msg.agent == btn.agent && msg.entry && msg.entry->attribId == btn.attrib) Refresh(btn);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}

// The art of both buttons, cut on the first button's use and closed with the last.
HFrameImageList s_art;

// Centres a 32 by 32 box whatever the button's size: for x from 0 to 40 it gives 4 to 36.
MathRect Square(const MathRect& rect) {
    float x = (rect.x0 + rect.x1 - ART_SIZE) / 2, y = (rect.y0 + rect.y1 - ART_SIZE) / 2;
    return {x, y, x + ART_SIZE, y + ART_SIZE};
}

bool Highlighted(FrameId frameId) {
    return FrameIsMouseOver(frameId) || FrameHasFocus(frameId);
}

// Shifts the label against the centred art. Only the mouse moves it left, while focus brightens it
// as well. A disabled, unpushed raise label away from the mouse ends at dx = -1 and dy = -2 - 1 =
// -3.
void DrawLabel(const FrameMsgHdr& hdr, const FrameTextMsg& text) {
    bool enabled = FrameIsEnabled(hdr.frameId), over = FrameIsMouseOver(hdr.frameId);
    uint32_t color = !enabled ? 0xFFA0A0A0 : Highlighted(hdr.frameId) ? 0xFFFFF5DF : 0xFFF0F0F0;
    float dx = over ? -1 : 0, dy = -1;
    if (FrameGetUserData(hdr.frameId) == 0) {
        if (!enabled) dx -= 1;
    } else {
        dy = CtlBtnGetPushed(hdr.frameId) ? -3 : -2;
        if (!enabled) {
            dx -= 1;
            dy -= 1;
        }
    }
    MathRect square = Square(text.rect);
    MathRect rect = {square.x0 + dx, square.y0 + dy, square.x1 + dx, square.y1 + dy};
    FrameAddText(hdr.frameId, text.text, text.length, &rect, text.layoutFlags | 0x5, FRAME_TEXT_STYLE_DEFAULT,
                 text.fontFlags | 0x40, color, text.params, text.models, LAYER_LABEL);
}

} // namespace

unsigned AttribBtnDecProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return AttribBtnProc(hdr, data, result, kDec);
}

unsigned AttribBtnIncProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return AttribBtnProc(hdr, data, result, kInc);
}

unsigned AttribBtnSkinProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!s_art);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ART_BUTTONS, path);
        // The 128 by 64 sheet of 32 by 32 cells gives 4 columns of states and 2 rows of kinds,
        // which is the 8 in ART_IMAGES.
        s_art = FrameImageListCreateFromArt(GR_FORMAT_DXT3, 7, 18, {32, 32}, {128, 64}, path, ART_IMAGES);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        if (s_art) HandleClose(s_art);
        s_art = nullptr;
        break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        if (build.element) break;
        FrameId frameId = hdr.frameId;
        // The order sets the priority: disabled beats pushed, and pushed beats highlighted. A
        // pushed raise button gets image 2 + 4 * 1 = 6.
        unsigned state = !FrameIsEnabled(frameId) ? 3 : CtlBtnGetPushed(frameId) ? 2 : Highlighted(frameId) ? 1 : 0;
        MathRect square = Square(build.rect);
        unsigned image = state + ART_STATES * (unsigned)FrameGetUserData(frameId);
        FrameAddImage(frameId, &square, s_art, image, build.layer, nullptr);
        return 0;
    }
    case CTL_BTN_MSG_DRAW_LABEL: DrawLabel(hdr, *(const FrameTextMsg*)data); return 0;
    }
    return FrameDefProc(header, data, result);
}
