// The target frame: shown only for a manual target; hostile characters in explorable maps tint its background.
#include "Ui/Game/View/GmAgentSelection.h"

#include <algorithm>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstChar.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Hud/GmAgentStatus.h"

namespace {

constexpr unsigned STATUS_STYLE = 0x20100, BACKGROUND_STYLE = 0x80, CLEAR_STYLE = 0x100;
constexpr uint32_t CLEAR_ART = 293019;
constexpr float CLEAR_SIZE = 16;
constexpr uint32_t MISSION_FLAG_ALLEGIANCE = 0x20000, ALLEGIANCE_HOSTILE = 3;

// One image list shared by the clear buttons, made when their class is initialised and closed when
// the class ends.
HFrameImageList s_imageList;

// The clear button: image 2 while pushed, 1 under the mouse, else 0.
unsigned ClearProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // Makes this a button class: what ClearProc does not handle itself goes through FrameDefProc
    // to CtlBtnProc.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlBtnProc; break;
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!s_imageList);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(CLEAR_ART, path);
        s_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {16, 16}, {64, 16}, path, 3);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        ASSERT(s_imageList);
        HandleClose(s_imageList);
        s_imageList = nullptr;
        break;
    // Returning here keeps the base class from building content of its own over the image.
    case FRAME_MSG_BUILD_CONTENT: return 0;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1)) break;
        const MathRect rect = {0, 0, build.width, build.height};
        // Pushed is tested first, so a button held down under the mouse shows image 2, not 1.
        unsigned image = CtlBtnGetPushed(hdr.frameId) ? 2 : FrameIsMouseOver(hdr.frameId) ? 1 : 0;
        FrameAddImage(hdr.frameId, &rect, s_imageList, image, 0, nullptr);
        return 0;
    }
    // The image depends on the mouse being over the button, so entering or leaving has to redraw
    // it.
    case FRAME_MSG_MOUSE_OVER: FrameInvalidate(hdr.frameId); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = CLEAR_SIZE;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

// Rules out outposts, targets that are not valid characters and characters without a team. Of the
// rest, each counts as hostile unless the mission has the allegiance flag; then only allegiance 3
// does.
bool IsHostile(AgentId target) {
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST) return false;
    // The target is validated before its type is read.
    if (!AvValidate(target) || AvGetType(target) != AV_TYPE_CHAR) return false;
    if (ConstCharIsNoneCode(AgentGetTeamToken(target))) return false;
    return !(MissionCliGetMissionFlags() & MISSION_FLAG_ALLEGIANCE) || AvGetAllegiance(target) == ALLEGIANCE_HOSTILE;
}

// Brings the three children in line with the current target. It runs on creation and on each
// target change, and needs the children to exist.
void Refresh(FrameId frameId) {
    FrameId status = FrameGetChild(frameId, GM_AGENT_SELECTION_CHILD_STATUS);
    FrameId background = FrameGetChild(frameId, GM_AGENT_SELECTION_CHILD_BACKGROUND);
    FrameId clear = FrameGetChild(frameId, GM_AGENT_SELECTION_CHILD_CLEAR);
    AgentId target = AvGetTarget();
    // Sent even when the frame is about to be hidden, so the status also learns that the target is
    // 0.
    FrameSendMsg(status, GM_AGENT_STATUS_MSG_AGENT, (void*)(uintptr_t)target, nullptr);
    // A target that was not chosen by hand hides the frame just as no target does.
    if (!target || !AvGetManualTarget()) {
        for (FrameId child : {status, background, clear})
            FrameShow(child, 0);
        return;
    }
    // This must be tested before the children are shown below. A status already visible fades in
    // again to mark the change of target, while one that was hidden appears at full opacity.
    if (FrameIsShown(status))
        FrameFadeOpacity(status, 0.65f, 1, 0.25f, 0);
    else
        FrameSetOpacity(status, 1);
    uint32_t tint = 0;
    if (IsHostile(target)) {
        AvGetNameColor(&tint, target, 0);
        // Keeps the colour and replaces the top byte, so 0xFF3366CC becomes 0x803366CC.
        tint = (tint & 0x00FFFFFF) | 0x80000000;
    }
    // Sent for other targets too, with 0, which removes the tint left by an earlier hostile one.
    FrameSendMsg(background, UI_CTL_MSG_SET_BACKGROUND, (void*)(uintptr_t)tint, nullptr);
    for (FrameId child : {status, background, clear})
        FrameShow(child, 1);
}

// The clear button takes its place at the right first and the status fills what is left, so their
// order matters. The background ignores the insets and covers the whole frame.
void Layout(FrameId frameId, const FrameMsgLayout& layout) {
    bool compact = FrameTestStyles(frameId, GM_AGENT_SELECTION_STYLE_COMPACT);
    MathRect rect = {0, 0, layout.width, layout.height};
    FrameMarginsInset(compact ? 3 : 7, LEFT | RIGHT, &rect);
    FrameMarginsInset(compact ? 3 : 9, TOP | BOTTOM, &rect);
    FrameSetMargins(FrameGetChild(frameId, GM_AGENT_SELECTION_CHILD_CLEAR), RIGHT | CENTER | STACK_H, &rect, nullptr);
    FrameSetMargins(FrameGetChild(frameId, GM_AGENT_SELECTION_CHILD_STATUS), FILL_H | FILL_V, &rect, nullptr);
    FrameSetRect(FrameGetChild(frameId, GM_AGENT_SELECTION_CHILD_BACKGROUND), {0, 0}, {layout.width, layout.height});
}

} // namespace

unsigned GmAgentSelectionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        FrameCreate(frameId, STATUS_STYLE, GM_AGENT_SELECTION_CHILD_STATUS, GmAgentStatusProc, 0, nullptr);
        FrameId background =
            FrameCreate(frameId, BACKGROUND_STYLE, GM_AGENT_SELECTION_CHILD_BACKGROUND, UiCtlTipProc, 0, nullptr);
        // Layer -1 puts the background behind the status, and layer 1 below puts the clear button
        // in front of it.
        FrameSetLayer(background, -1);
        FrameId clear = FrameCreate(frameId, CLEAR_STYLE, GM_AGENT_SELECTION_CHILD_CLEAR, ClearProc, 0, nullptr);
        FrameSetLayer(clear, 1);
        FrameRegisterMsg(frameId, UI_MSG_TARGET_CHANGED);
        // A target may already be set when the frame is created, so it does not wait for the next
        // change.
        Refresh(frameId);
        break;
    }
    case UI_MSG_TARGET_CHANGED: Refresh(frameId); break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& note = *(const FrameMsgNotify*)data;
        // Only clears the target; the children are hidden when the target change message leads to
        // Refresh.
        if (note.childCode == GM_AGENT_SELECTION_CHILD_CLEAR && note.notifyId == CTL_BTN_NOTIFY_CLICK) AvSetTarget(0);
        return 0;
    }
    case FRAME_MSG_GET_PADDING: {
        float* padding = (float*)result; // left, bottom, right, top
        padding[0] = 0, padding[1] = 2, padding[2] = 0, padding[3] = 1;
        return 0;
    }
    case FRAME_MSG_LAYOUT: Layout(frameId, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        // The height is a fifth of the width, capped by the height offered: a width of 200 gives
        // 40, or 30 if only 30 is available.
        measure.size[1] = std::min(0.2f * measure.width, measure.height);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
