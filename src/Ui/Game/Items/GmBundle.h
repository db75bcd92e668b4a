// The bundle button of the HUD: it fades in while the controlled character carries a bundle and drops the bundle
// when pressed. The bundle notes: the texts the character module announces about the carried bundle, in a tip
// window that a frame queue host shows. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

constexpr unsigned GM_BUNDLE_CHILD_BUTTON = 0;
unsigned GmBundleProc(const FrameMsgHdr* hdr, void* data, void* result);

// The notes' side of the frame queue: the host's messages 84 show and 85 dismiss; the notes' notifications 7
// remove me, 8 done, 9 hide me, 10 queue me again, and 11 asks whether the notes are the active entry (u32 result).
enum : unsigned {
    GM_BUNDLE_NOTES_MSG_SHOW = FRAME_MSG_EX,
    GM_BUNDLE_NOTES_MSG_DISMISS = FRAME_MSG_EX + 1,
};
enum : unsigned {
    GM_BUNDLE_NOTES_NOTIFY_REMOVE = FRAME_NOTIFY_EX,
    GM_BUNDLE_NOTES_NOTIFY_DONE = FRAME_NOTIFY_EX + 1,
    GM_BUNDLE_NOTES_NOTIFY_HIDE = FRAME_NOTIFY_EX + 2,
    GM_BUNDLE_NOTES_NOTIFY_QUEUE = FRAME_NOTIFY_EX + 3,
    GM_BUNDLE_NOTES_NOTIFY_IS_ACTIVE = FRAME_NOTIFY_EX + 4,
};
unsigned GmBundleNoticeProc(const FrameMsgHdr* hdr, void* data, void* result);
