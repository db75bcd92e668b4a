// The mission picture view: a mission's or outpost's picture in a square, with an optional border and caption, and
// the material of any such picture for windows that draw it themselves. Pictures are content files that may still
// have to be fetched, so every use queues the file first. UI thread only.
#pragma once
#include "Const/ConstMission.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"

// Styles of the view: no border, no caption.
enum : unsigned {
    UI_MISSION_PICTURE_STYLE_NO_BORDER = 0x1000,
    UI_MISSION_PICTURE_STYLE_NO_CAPTION = 0x2000,
};
// Message: show the mission's picture (data: the mission id).
constexpr unsigned UI_MISSION_PICTURE_MSG_SHOW = FRAME_MSG_EX;
// Children: the image (a CtlImgProc) and the caption.
enum : unsigned {
    UI_MISSION_PICTURE_CHILD_IMAGE = 0,
    UI_MISSION_PICTURE_CHILD_CAPTION = 1,
};

// Create parameter: the mission id, MISSIONS for none. It measures a square of the smaller available side.
// Also called UiTabardProc.
unsigned UiMissionPictureProc(const FrameMsgHdr* hdr, void* data, void* result);
// The picture material of a file id (a magenta square for 0); the caller closes it.
// Also called UiIconMaterialCreate.
HGrMaterial UiPictureMaterialCreate(uint32_t fileId);
// The picture file of a mission: the default picture for mission 0, else its picture word (0: none).
uint32_t UiMissionPictureFile(MissionId missionId);
