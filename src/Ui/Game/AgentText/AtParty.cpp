// The party marker over the leading player of a group: that player's name label, or for a group of more the member
// count beside the group icon.
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/Text.h"
#include "Ui/Game/AgentText/AtLocal.h"
#include "Ui/Game/Agents/GmPosseRoster.h"

namespace {

// Builds a marker in one of two forms, picked once at creation from the member count. The form is
// not stored: Layout and Measure tell it by which child frames exist. All markers share one icon
// list, so AtPartyInitialize has to run before the first marker with a count is made, and
// AtPartyShutdown gives the list back. Messages AtPartyProc does not take go to AtBaseProc.
constexpr unsigned CONTROL_COUNT = 4, CONTROL_LABEL = 5, CONTROL_ICON = 6;
constexpr unsigned STYLE_LABEL = 0xa300, STYLE_COUNT = 0xa4000, STYLE_ICON = 0x300;
constexpr uint32_t ART_ICONS = 9125;
constexpr unsigned TEXT_MEMBER_COUNT = 4, PARAM_NUMBER = 1;
constexpr unsigned LAYOUT_FLAGS = 16;
// The label's messages: the player, a pointer to the colour, the layout flags.
constexpr float ICON_SIZE = 16, ICON_GAP = 3, LABEL_X = 2, MARGIN = 4;

HFrameImageList s_iconList;

class CAtParty : public CAtAvoid {
public:
    explicit CAtParty(FrameId frame) : CAtAvoid(frame) {}
    uint32_t m_color = 0;
};

void Create(const FrameMsgHdr* hdr, const AtPartyCreate* msg) {
    ASSERT_TEXT(msg, "msg.createParam");
    const FrameId frame = hdr->frameId;
    CAtParty* marker = new CAtParty(frame);
    *hdr->param = marker;
    marker->m_agent = CharCliPlayerGetAgent(msg->player);
    // Counts of 0 and 1 both take the name label; 2 and up take the number with the icon.
    if (msg->memberCount > 1) {
        // A local whose address is passed as the create parameter, so it is good only until this
        // block ends.
        const CtlImageListImage icon = {s_iconList, 0};
        FrameCreate(frame, STYLE_ICON, CONTROL_ICON, CtlImageListProc, (uintptr_t)&icon, nullptr);
        const FrameId count =
            FrameCreate(frame, STYLE_COUNT, CONTROL_COUNT, CtlTextProc,
                        (uintptr_t)TextEncode(TEXT_MEMBER_COUNT, PARAM_NUMBER, msg->memberCount, 0u), nullptr);
        FrameSendMsg(count, CTL_TEXT_MSG_SET_COLOR, (void*)&msg->color, nullptr);
        CtlSendValue89(count, LAYOUT_FLAGS);
    } else {
        const FrameId label = FrameCreate(frame, STYLE_LABEL, CONTROL_LABEL, GmAgentNameLabelProc, 0, nullptr);
        FrameSendMsg(label, GM_NAME_LABEL_MSG_SHOW_PLAYER, (void*)(uintptr_t)msg->player, nullptr);
        FrameSendMsg(label, GM_NAME_LABEL_MSG_COLOR, (void*)&msg->color, nullptr);
        FrameSendMsg(label, GM_NAME_LABEL_MSG_TEXT_FLAGS, (void*)(uintptr_t)LAYOUT_FLAGS, nullptr);
    }
    marker->m_color = msg->color;
    FrameSetTextStyle(frame, 0);
    marker->Hide();
    marker->m_flags |= AT_FLAG_BACKGROUND | AT_FLAG_SELECTABLE | AT_FLAG_ANCHOR_HEAD;
}

// Create makes exactly one of these two children, so the count is tried first and the label is the
// fallback.
FrameId Label(FrameId frame) {
    const FrameId count = FrameGetChild(frame, CONTROL_COUNT);
    return count ? count : FrameGetChild(frame, CONTROL_LABEL);
}

void Layout(FrameId frame, const float* size) {
    const float width = size[0], height = size[1];
    const FrameId label = Label(frame);
    const Vec2 labelSize = FrameGetPreferredSizeWithin(label, {width, height});
    FrameSetRect(label, {LABEL_X, (height - labelSize.y) * 0.5f}, labelSize);
    // The label starts at x 2, so the gap of 3 leaves 1 unit between them: a label 20 wide ends at
    // 22 and the icon runs from 23 to 39.
    if (const FrameId icon = FrameGetChild(frame, CONTROL_ICON))
        FrameSetRect(icon, {labelSize.x + ICON_GAP, (height - ICON_SIZE) * 0.5f}, {ICON_SIZE, ICON_SIZE});
}

void Measure(FrameId frame, const FrameMsgMeasure& measure) {
    Vec2 size = FrameGetPreferredSizeWithin(Label(frame), {measure.width, measure.height});
    // The 1 is that same gap between label and icon. A label of 20 by 14 becomes 37 by 16, and
    // with the margin 41 by 20, which leaves 2 units free on the right of the icon.
    if (FrameGetChild(frame, CONTROL_ICON)) size = {size.x + ICON_SIZE + 1, std::max(size.y, ICON_SIZE)};
    measure.size[0] = size.x + MARGIN;
    measure.size[1] = size.y + MARGIN;
}

} // namespace

void AtPartyInitialize() {
    // A second call without a shutdown between would overwrite the handle and lose the first list.
    ASSERT(!s_iconList);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ART_ICONS, path);
    s_iconList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 17, 7, {16, 16}, {16, 16}, path, 1);
}

void AtPartyShutdown() {
    HandleClose(s_iconList);
    // Cleared so that AtPartyInitialize can run again and pass its assert.
    s_iconList = nullptr;
}

unsigned AtPartyProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: Create(hdr, (const AtPartyCreate*)*(const uintptr_t*)data); return 0;
    case FRAME_MSG_DESTROY:
        delete AtGet<CAtParty>(hdr);
        *hdr->param = nullptr;
        return 0;
    }
    // Drops messages that come before the marker is made or after it is deleted.
    if (!AtGet<CAtParty>(hdr)) return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_LAYERS: return 0; // no background of its own
    case FRAME_MSG_LAYOUT: Layout(hdr->frameId, (const float*)data); return 0;
    case FRAME_MSG_MEASURE: Measure(hdr->frameId, *(const FrameMsgMeasure*)data); return 1;
    }
    return AtBaseProc(hdr, data, result);
}
