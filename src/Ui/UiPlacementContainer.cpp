/*
 * Keeps a stack of child frames lined up with the part of the parent that the container lies
 * closest to. A change of the container's rectangle is turned into anchor flags held in the class
 * slot, and the layout pass reads those flags to place each child at its preferred size. Children
 * are made, destroyed and looked up by child code through class messages, which the two functions
 * at the end wrap for callers. The children share one set of flags, so they overlap unless their
 * sizes differ.
 */
#include "Ui/UiPlacementContainer.h"

#include <cmath>

#include "Base/Rtl/Error.h"

namespace {

// Anchoring flags, kept in the class slot; neither of a pair centres on that axis.
enum : unsigned {
    ANCHOR_LEFT = 0x2,
    ANCHOR_TOP = 0x4,
    ANCHOR_RIGHT = 0x8,
    ANCHOR_BOTTOM = 0x10,
};

// The edge nearest to the frame along one axis (a tie is the near edge), or 0 when its centre is nearer still.
unsigned Anchor(float position, float size, float parentSize, unsigned nearFlag, unsigned farFlag) {
    float toNear = std::fabs(position), toFar = std::fabs(position + size - parentSize);
    unsigned flag = toNear > toFar ? farFlag : nearFlag;
    // With a parent 400 wide, a frame 100 wide at 10 is 10 from the near edge and 140 off centre,
    // so it takes the near flag; at 140 it is 10 off centre against 140 and 160, so it gets 0. The
    // strict comparison lets an edge win a tie with the centre.
    if (std::fabs(position + size / 2 - parentSize / 2) < std::fmin(toNear, toFar)) flag = 0;
    return flag;
}

// A child larger than the room gets a negative offset when it is far-aligned or centred: 140 in a
// room of 100 starts at -40 or -20.
float Place(float room, float size, unsigned flags, unsigned nearFlag, unsigned farFlag) {
    if (flags & nearFlag) return 0;
    if (flags & farFlag) return room - size;
    return (room - size) / 2;
}

} // namespace

unsigned UiPlacementContainerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: FrameSetMouseFlags(frameId, 0, ~0u); break;
    case FRAME_MSG_RECT: {
        const FrameMsgRect& rect = *(const FrameMsgRect*)data;
        unsigned flags = Anchor(rect.x, rect.width, rect.parentWidth, ANCHOR_LEFT, ANCHOR_RIGHT) |
                         Anchor(rect.y, rect.height, rect.parentHeight, ANCHOR_TOP, ANCHOR_BOTTOM);
        // A move that keeps the same anchors leaves the placement as it is, so nothing is
        // invalidated for it.
        if (flags != (uintptr_t)*hdr->param) {
            *hdr->param = (void*)(uintptr_t)flags;
            FrameInvalidateRect(frameId);
        }
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        unsigned flags = (unsigned)(uintptr_t)*hdr->param;
        for (FrameId child = FrameGetRelative(frameId, FRAME_REL_CHILD_FIRST, 0); child;
             child = FrameGetRelative(frameId, FRAME_REL_CHILD_NEXT, child)) {
            Vec2 size = FrameGetPreferredSizeWithin(child, {layout.width, layout.height});
            Vec2 position = {Place(layout.width, size.x, flags, ANCHOR_LEFT, ANCHOR_RIGHT),
                             Place(layout.height, size.y, flags, ANCHOR_TOP, ANCHOR_BOTTOM)};
            FrameSetRect(child, position, size);
        }
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The container claims the whole size offered, not its children's, which leaves room for
        // the alignment to show.
        measure.size[0] = measure.width;
        measure.size[1] = measure.height;
        return 0;
    }
    case UI_PLACEMENT_CONTAINER_MSG_ADD_ITEM: {
        const UiPlacementContainerItem& item = *(const UiPlacementContainerItem*)data;
        FrameId child = FrameCreate(frameId, item.style | FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_FIRST,
                                    item.childCode, item.proc, item.createParam, nullptr);
        // The caller may pass no result when it does not need the new frame's id.
        if (result) *(FrameId*)result = child;
        return 0;
    }
    case UI_PLACEMENT_CONTAINER_MSG_REMOVE_ITEM: {
        FrameId itemFrame = FrameGetChild(frameId, (unsigned)(uintptr_t)data);
        ASSERT(itemFrame);
        FrameDestroy(itemFrame);
        return 0;
    }
    case UI_PLACEMENT_CONTAINER_MSG_GET_ITEM: {
        FrameId* itemFrame = (FrameId*)result;
        ASSERT(itemFrame);
        *itemFrame = FrameGetChild(frameId, (unsigned)(uintptr_t)data);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

FrameId UiPlacementContainerAddItem(FrameId container, unsigned style, unsigned childCode, FrameProc proc,
                                    uintptr_t createParam) {
    UiPlacementContainerItem item = {style, childCode, proc, createParam};
    // Stays 0 if the message leaves the result unwritten.
    FrameId child = 0;
    FrameSendMsg(container, UI_PLACEMENT_CONTAINER_MSG_ADD_ITEM, &item, &child);
    return child;
}

FrameId UiPlacementContainerGetItem(FrameId container, unsigned childCode) {
    FrameId child = 0;
    FrameSendMsg(container, UI_PLACEMENT_CONTAINER_MSG_GET_ITEM, (void*)(uintptr_t)childCode, &child);
    return child;
}
