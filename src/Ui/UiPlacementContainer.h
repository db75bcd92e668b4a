// A frame that keeps its children aligned to the edge or the centre of itself that it sits nearest to in its
// parent: left, right or centred across, top, bottom or centred down. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// Messages: 84 a child from a UiPlacementContainerItem (result: its frame id, when asked), 85 destroys the child
// with the code (data word), 86 the child with the code (data word) into a FrameId result.
enum : unsigned {
    UI_PLACEMENT_CONTAINER_MSG_ADD_ITEM = FRAME_MSG_EX,
    UI_PLACEMENT_CONTAINER_MSG_REMOVE_ITEM = FRAME_MSG_EX + 1,
    UI_PLACEMENT_CONTAINER_MSG_GET_ITEM = FRAME_MSG_EX + 2,
};

struct UiPlacementContainerItem {
    unsigned style;
    unsigned childCode;
    FrameProc proc;
    uintptr_t createParam;
};

unsigned UiPlacementContainerProc(const FrameMsgHdr* hdr, void* data, void* result);
// Also called UiPlacementContainerAdd.
FrameId UiPlacementContainerAddItem(FrameId container, unsigned style, unsigned childCode, FrameProc proc,
                                    uintptr_t createParam);
FrameId UiPlacementContainerGetItem(FrameId container, unsigned childCode);
