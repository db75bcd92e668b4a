// The name plate: the agent's name over it and an optional description line below, fading with the distance from
// the camera unless the player turned the fade off; a click on the name selects the agent.
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Ui/Game/AgentText/AtLocal.h"

namespace {

// Turns the messages of one frame into calls on a plate object kept in the frame's param slot.
// Creation makes two text children and fills them from an AvMarkerMsg, and a later marker refresh
// runs the same Fill. What the plate shows is held in m_flags and in whether the description child
// is visible, and layout, measuring and drawing go by that visibility. Past creation and
// destruction, a message that finds no plate is dropped with 0, and what AtNameProc does not
// handle goes on to AtBaseProc.
constexpr unsigned CONTROL_NAME = 0, CONTROL_DESCRIPTION = 1;
constexpr unsigned CHILD_STYLE = 0x300;
constexpr uint32_t NAME_FLAGS = 0x10;
constexpr uint32_t STATUS_SPECIAL = 0x80000000;
constexpr int LAYER_DARK = -2;
constexpr float MAX_WIDTH = 400, DESCRIPTION_GAP = 5;
constexpr uint32_t ART_SPECIAL = 379423, ART_BORDER = 143005;
constexpr unsigned ART_OP = 7, LAYER_SPECIAL = 5;
constexpr float BORDER_X = 7, BORDER_Y = 9;
// These are squared distances, so no root is needed: 1000 squared is 1000000, and 3000 squared is
// 9000000, which leaves a range of 8000000.
constexpr float FADE_NEAR_SQ = 1000000, FADE_RANGE_SQ = 8000000, FADE_FLOOR = 0.55f;

void SetFlag(CAtBase* plate, uint32_t flag, bool on) {
    plate->m_flags = on ? plate->m_flags | flag : plate->m_flags & ~flag;
}

// Opaque up to 1000 units from the camera, down to 0.55 at 3000 and beyond, linear in the squared distance.
void Fade(const CAtBase* plate) {
    // An agent that no longer validates leaves the plate at its last opacity.
    if (!AvValidate(plate->m_agent)) return;
    // At 2000 units the square is 4000000, so t is 3000000 / 8000000 = 0.375 and the opacity 0.625
    // * 0.45 + 0.55 = 0.83.
    const float t = std::clamp((AtCameraDistanceSq(plate->m_agent) - FADE_NEAR_SQ) / FADE_RANGE_SQ, 0.0f, 1.0f);
    FrameSetOpacity(plate->m_frame, (1 - t) * (1 - FADE_FLOOR) + FADE_FLOOR);
}

void FollowFadePref(const CAtBase* plate) {
    if (PrefGetFlag(PREF_FLAG_TARGET_TAG_DISTANCE_FADE_DISABLE)) {
        FrameUnregisterMsg(plate->m_frame, FRAME_MSG_UPDATE);
        // With no more updates coming, the last faded value would stay, so it is put back to full.
        FrameSetOpacity(plate->m_frame, 1);
    } else {
        FrameUnregisterMsg(plate->m_frame, FRAME_MSG_UPDATE); // one registration
        FrameRegisterMsg(plate->m_frame, FRAME_MSG_UPDATE);
        // Fades at once instead of waiting for the next update message.
        Fade(plate);
    }
}

void SetText(FrameId child, const char16_t* text, uint32_t color, unsigned style) {
    CtlTextMlSetCodedText(child, text);
    // A colour whose top byte is 0 is not sent, so the child keeps the colour it had: 0x00FF0000
    // is skipped, 0xFFFF0000 is sent.
    if (color >> 24) FrameSendMsg(child, CTL_TEXTML_MSG_SET_COLOR, &color, nullptr);
    FrameSetTextStyle(child, style);
}

// Runs on a new plate and on one already filled, so each flag it owns is cleared as well as set.
// AT_FLAG_SPECIAL is left alone because it follows the agent's status, not this message.
void Fill(CAtBase* plate, const AvMarkerMsg& msg) {
    const FrameId frame = plate->m_frame;
    const FrameId name = FrameGetChild(frame, CONTROL_NAME), description = FrameGetChild(frame, CONTROL_DESCRIPTION);
    ASSERT(name);
    ASSERT(description);
    ASSERT_TEXT(msg.name, "create.name");
    SetText(name, msg.name, msg.nameColor, msg.nameStyle);
    FrameSendMsg(name, CTL_TEXTML_MSG_SET_FLAGS, (void*)(uintptr_t)(msg.nameFlags | NAME_FLAGS), nullptr);
    // Null and empty both mean no description. The child then keeps its old text but is hidden,
    // which takes it out of layout and measuring.
    const bool described = msg.description && *msg.description;
    if (described) SetText(description, msg.description, msg.descriptionColor, msg.descriptionStyle);
    FrameShow(description, described);
    FrameSetLayer(frame, msg.layer);
    SetFlag(plate, AT_FLAG_BACKGROUND_DARK, msg.layer >= LAYER_DARK);
    SetFlag(plate, AT_FLAG_BACKGROUND, msg.background);
    SetFlag(plate, AT_FLAG_SELECTABLE, msg.selectable);
}

void Create(const FrameMsgHdr* hdr, const AvMarkerMsg* msg) {
    ASSERT_TEXT(msg, "msg.createParam");
    const FrameId frame = hdr->frameId;
    CAtAvoid* plate = new CAtAvoid(frame);
    *hdr->param = plate;
    // Must be set before FollowFadePref, whose Fade reads the agent.
    plate->m_agent = msg->agent;
    for (unsigned code : {CONTROL_NAME, CONTROL_DESCRIPTION}) {
        const FrameId child = FrameCreate(frame, CHILD_STYLE, code, CtlTextMlProc, 0, nullptr);
        FrameSetMouseFlags(child, 0, ~0u);
    }
    // Needs both children to exist already, as Fill asserts them.
    Fill(plate, *msg);
    if (AvGetCharStatus(msg->agent) & STATUS_SPECIAL) plate->m_flags |= AT_FLAG_SPECIAL;
    plate->Hide();
    FollowFadePref(plate);
    FrameRegisterMsg(frame, UI_MSG_PREF_FLAG_CHANGED);
}

void Build(const CAtBase* plate, const FrameMsgBuildLayers& build) {
    const FrameId frame = plate->m_frame;
    const MathRect& c = build.client;
    const MathRect content = {0, 0, c.x1 - c.x0, c.y1 - c.y0};
    char16_t path[FILE_ID_PATH_CHARS];
    // Bit n of the invalid mask stands for layer n, so art is added just for layers being rebuilt.
    if ((plate->m_flags & AT_FLAG_SPECIAL) && (build.invalid & (1u << LAYER_SPECIAL))) {
        // A square to the right of the text, 10 units larger than the content height: content of
        // 100 by 20 gives x 98 to 128 and y -3 to 27, 30 on each side.
        const MathRect square = {content.x1 - 2, content.y0 - 3, content.x1 + (content.y1 - content.y0) + 8,
                                 content.y1 + 7};
        FileIdToPath(ART_SPECIAL, path);
        FrameAddArt(frame, &square, path, {32, 32}, {0, 0}, {32, 32}, ART_OP, 0, LAYER_SPECIAL, nullptr);
    }
    if (!(plate->m_flags & AT_FLAG_BACKGROUND) || !(build.invalid & 1)) return;
    // Without a description no border is added here, and AtNameProc hands the message to
    // AtBaseProc.
    if (!FrameIsShown(FrameGetChild(frame, CONTROL_DESCRIPTION))) return;
    const MathRect panel = {content.x0 - BORDER_X, content.y0 - BORDER_Y, content.x1 + BORDER_X, content.y1 + BORDER_Y};
    FileIdToPath(ART_BORDER, path);
    FrameAddArtBorder(frame, &panel, path, {32, 32}, ART_OP, 0, 0, nullptr);
}

// y grows upward, so the name sits at the top and the description starts at y 1. With a height of
// 40 and a name 14 high, the name is at y 25 and the description gets 40 - 14 - 1 - 5 = 20.
void Layout(FrameId frame, const float* size) {
    const float width = size[0], height = size[1];
    const FrameId name = FrameGetChild(frame, CONTROL_NAME), description = FrameGetChild(frame, CONTROL_DESCRIPTION);
    const Vec2 nameSize = FrameGetPreferredSizeWithin(name, {std::min(width - 2, MAX_WIDTH), height - 1});
    FrameSetRect(name, {1, height - nameSize.y - 1}, nameSize);
    if (FrameIsShown(description))
        FrameSetRect(description, {1, 1}, {width - 2, height - nameSize.y - 1 - DESCRIPTION_GAP});
}

void Measure(FrameId frame, const FrameMsgMeasure& measure) {
    const FrameId name = FrameGetChild(frame, CONTROL_NAME), description = FrameGetChild(frame, CONTROL_DESCRIPTION);
    // Lists the children that do exist before the asserts below stop the program.
    if (!name || !description) {
        LogMsgA(LOG_TYPE_ERROR, "AtName with no name or desc; child codes:");
        TArray<FrameId> children;
        FrameGetChildren(frame, &children);
        for (unsigned i = 0; i < children.Count(); ++i)
            LogMsgA(LOG_TYPE_ERROR, "%u", FrameGetChildCode(children[i]));
        ASSERT(name);
        ASSERT_TEXT(description, "desc");
    }
    // A width of 0 or less counts as no limit and becomes 400; 600 is cut to 400, and 250 stays.
    const Vec2 offered = {measure.width > 0 ? std::min(measure.width, MAX_WIDTH) : MAX_WIDTH, measure.height};
    const Vec2 nameSize = FrameGetPreferredSizeWithin(name, offered);
    Vec2 described = {0, 0};
    if (FrameIsShown(description)) {
        described = FrameGetPreferredSizeWithin(description, offered);
        described.y += DESCRIPTION_GAP;
    }
    // The extras here must match those Layout takes off again. A name of 120 by 14 over a
    // description of 180 by 20 gives 182 by 40, from which Layout returns the description its 20.
    measure.size[0] = std::max(nameSize.x, described.x) + 2;
    measure.size[1] = described.y + nameSize.y + 1;
}

} // namespace

unsigned AtNameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: Create(hdr, (const AvMarkerMsg*)*(const uintptr_t*)data); return 0;
    case FRAME_MSG_DESTROY:
        // Deleted as CAtAvoid, the type Create allocated, though the other messages see the plate
        // as CAtBase.
        delete AtGet<CAtAvoid>(hdr);
        *hdr->param = nullptr;
        return 0;
    }
    CAtBase* plate = AtGet<CAtBase>(hdr);
    if (!plate) return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        Build(plate, build);
        if (!FrameIsShown(FrameGetChild(frame, CONTROL_DESCRIPTION))) AtBaseProc(hdr, data, result);
        return 0;
    }
    case FRAME_MSG_CHILD_NOTIFY:
        // The children may go only together with the plate, since Layout and Fill look them up
        // without a fallback.
        if (((const FrameMsgNotify*)data)->notifyId == FRAME_NOTIFY_CHILD_DESTROYING)
            ASSERT_TEXT(FrameIsDestroying(frame), "FrameIsDestroying(hdr.frameId)");
        return 0;
    case FRAME_MSG_LAYOUT: Layout(frame, (const float*)data); return 0;
    case FRAME_MSG_MEASURE: Measure(frame, *(const FrameMsgMeasure*)data); return 1;
    case FRAME_MSG_UPDATE: Fade(plate); return 0;
    case UI_MSG_AGENT_STATE_FLAGS: {
        const uint32_t* words = (const uint32_t*)data;
        ASSERT_TEXT(words[0] == plate->m_agent, "msg.agentId == m_agent");
        SetFlag(plate, AT_FLAG_SPECIAL, words[1] & STATUS_SPECIAL);
        FrameInvalidateLayers(frame, 1u << LAYER_SPECIAL);
        return 0;
    }
    case UI_MSG_AGENT_MARKER_REFRESH: {
        const AvMarkerMsg* msg = (const AvMarkerMsg*)data;
        ASSERT_TEXT(msg->name, "msg.name");
        Fill(plate, *msg);
        // 0x21 is layer 0 plus layer 5: the special art hangs on the right edge of the content, so
        // it is rebuilt along with the text.
        FrameInvalidateLayers(frame, (plate->m_flags & AT_FLAG_SPECIAL) ? 0x21 : 0x1);
        return 0;
    }
    case UI_MSG_PREF_FLAG_CHANGED:
        if (((const uint32_t*)data)[0] == PREF_FLAG_TARGET_TAG_DISTANCE_FADE_DISABLE) FollowFadePref(plate);
        return 0;
    }
    return AtBaseProc(hdr, data, result);
}
