// What the start menu's button, list and icons share.
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"

namespace IGmStartMenu {

// Drag kinds: an entry dragged out of the list, a HUD icon; the same values answer a drop.
enum : unsigned { GM_START_MENU_DRAG_ENTRY = 9, GM_START_MENU_DRAG_ICON = 10 };
// To an icon: 1 highlights it, 0 ends that.
constexpr unsigned GM_START_MENU_ICON_MSG_HIGHLIGHT = FRAME_MSG_EX + 12;

// The item's icon follows the pointer, held at its middle; the source hears the drag's messages.
void GmStartMenuDragBegin(FrameId source, unsigned item, unsigned kind);
// The cursor while dragging: accepted or refused.
void GmStartMenuDragFeedback(FrameId source, unsigned accept);

} // namespace IGmStartMenu
