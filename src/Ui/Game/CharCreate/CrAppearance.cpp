/*
 * Builds the group of four appearance pickers, places them in two columns and decides which one is
 * active. Hair style is active after creation; from then on the picker under the mouse takes over,
 * and the others are told to give way in the same pass. The group holds no data of its own: the
 * pickers get the context when they are created, and the group finds them again by their child
 * codes.
 */
#include "Ui/Game/CharCreate/CrAppearance.h"
#include "Base/Rtl/Error.h"
#include "Engine/Frame/FrameMsg.h"
#include "Ui/Game/CharCreate/CrContext.h"

namespace {

enum : unsigned {
    PICK_HAIR_STYLE = 0,
    PICK_HAIR_COLOR = 1,
    PICK_FACE = 2,
    PICK_SKIN_COLOR = 3,
    PICKS = 4,
};
struct Pick {
    const char16_t* name;
    unsigned kind;
    uint32_t framing;
};
const Pick PICKS_TABLE[PICKS] = {
    {u"HairStyle", CHAR_APPEARANCE_HAIRSTYLE, 5},
    {u"HairColor", CHAR_APPEARANCE_HAIR_COLOR, 5},
    {u"FaceType", CHAR_APPEARANCE_FACE, 4},
    {u"SkinColor", CHAR_APPEARANCE_SKIN_COLOR, 3},
};
constexpr unsigned CREATE_ORDER[PICKS] = {PICK_SKIN_COLOR, PICK_HAIR_STYLE, PICK_HAIR_COLOR, PICK_FACE};
constexpr float EDGE = 20, TOP_GAP = 36, PICK_GAP = 40;

// The picker that is or holds the frame, or PICKS.
unsigned PickerOf(FrameId group, FrameId frame) {
    // Ends with PICKS for a null frame, one outside the group or the group itself, since none has
    // an ancestor directly below the group.
    for (; frame; frame = FrameGetParent(frame))
        if (FrameGetParent(frame) == group) {
            for (unsigned code = 0; code < PICKS; ++code)
                if (FrameGetChild(group, code) == frame) return code;
            return PICKS;
        }
    return PICKS;
}

// Two columns from the top edge (y upwards): hair style over hair colour, face over skin colour.
void Layout(FrameId group, const FrameMsgLayout& layout) {
    Vec2 size[PICKS];
    for (unsigned code = 0; code < PICKS; ++code)
        size[code] = FrameGetPreferredSize(FrameGetChild(group, code));
    // Positions are lower edges: with a height of 600 and a hair style picker 100 high this is 600
    // - 36 - 100 = 464, and a hair colour picker 80 high goes to 464 - 40 - 80 = 344.
    float hairTop = layout.height - TOP_GAP - size[PICK_HAIR_STYLE].y;
    FrameSetRect(FrameGetChild(group, PICK_HAIR_STYLE), {EDGE, hairTop}, size[PICK_HAIR_STYLE]);
    FrameSetRect(FrameGetChild(group, PICK_HAIR_COLOR), {EDGE, hairTop - PICK_GAP - size[PICK_HAIR_COLOR].y},
                 size[PICK_HAIR_COLOR]);
    // The face picker's width sets this column's left edge, and the skin colour picker shares that
    // edge even if its width differs.
    float right = layout.width - size[PICK_FACE].x - EDGE;
    float faceTop = layout.height - TOP_GAP - size[PICK_FACE].y;
    FrameSetRect(FrameGetChild(group, PICK_FACE), {right, faceTop}, size[PICK_FACE]);
    FrameSetRect(FrameGetChild(group, PICK_SKIN_COLOR), {right, faceTop - PICK_GAP - size[PICK_SKIN_COLOR].y},
                 size[PICK_SKIN_COLOR]);
}

} // namespace

unsigned CrAppearanceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId group = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        CrContext* context = *(CrContext* const*)data;
        ASSERT_TEXT(context, "msg.createParam");
        for (unsigned code : CREATE_ORDER)
            CrAppearancePickCreate(group, code, context, PICKS_TABLE[code].kind, PICKS_TABLE[code].framing,
                                   PICKS_TABLE[code].name);
        FrameSetForm(group, u"CharCreate-AppearanceGroup");
        FrameRegisterMsg(group, CR_MSG_SEX_CHANGED);
        FrameRegisterMsg(group, CR_MSG_PROFESSION_CHANGED);
        FrameRegisterMsg(group, FRAME_MSG_MOUSE_OVER_CHANGED);
        for (unsigned code = 0; code < PICKS; ++code)
            FrameInvalidateRect(FrameGetChild(group, code));
        FrameSendMsg(FrameGetChild(group, PICK_HAIR_STYLE), CR_PICK_MSG_ACTIVATE, (void*)1, nullptr);
        break;
    }
    case FRAME_MSG_LAYOUT: Layout(group, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MOUSE_OVER_CHANGED: {
        unsigned over = PickerOf(group, ((const FrameId*)data)[0]);
        // Off the pickers, the last active one stays active.
        if (over == PICKS) break;
        for (unsigned code = 0; code < PICKS; ++code)
            FrameSendMsg(FrameGetChild(group, code), CR_PICK_MSG_ACTIVATE, (void*)(uintptr_t)(code == over), nullptr);
        break;
    }
    case CR_MSG_SEX_CHANGED:
    case CR_MSG_PROFESSION_CHANGED: FrameInvalidateRect(group); return 0;
    }
    return FrameDefProc(hdr, data, result);
}
