// The mobile HUD's action cluster: eight skill slots, the weapon bar, the active weapon slot and three action buttons
// on a 6 x 5 grid of the frame (columns 0 and 1 left empty for the thumb).
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"

// Create param: a pointer to this. Style bits: 0x4000 always, 0x2000 on an outpost.
struct GmMobileActionClusterCreate {
    uint32_t agent;
    uint32_t style;
};
constexpr uint32_t GM_MOBILE_CLUSTER_STYLE = 0x4000, GM_MOBILE_CLUSTER_STYLE_OUTPOST = 0x2000;
// 84 {agent}: every skill slot takes the agent.
constexpr unsigned GM_MOBILE_CLUSTER_MSG_SET_AGENT = FRAME_MSG_EX;
// Notifications: the active weapon slot clicked; a button clicked, with its key action.
enum : unsigned { GM_MOBILE_CLUSTER_NOTIFY_WEAPON = FRAME_NOTIFY_EX, GM_MOBILE_CLUSTER_NOTIFY_ACTION };
enum : unsigned { GM_MOBILE_CLUSTER_CHILD_WEAPON_BAR = 9, GM_MOBILE_CLUSTER_CHILD_WEAPON_SLOT = 14 };
constexpr unsigned GM_MOBILE_CLUSTER_CHILD_BUTTON = 15; // three, one per action

unsigned GmMobileActionClusterProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmMobileWeaponBarHostProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmMobileWeaponSlotHostProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmMobileActionButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
