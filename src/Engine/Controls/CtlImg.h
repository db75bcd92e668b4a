// The image controls. CtlImageListProc shows one image of a frame image list over the whole frame. CtlImgProc
// shows a material through a texture window, stretched, fitted inside or cropped to keep the image's aspect, and
// maps points between the image and the frame; it is the last class of its frame (it names no base and passes
// nothing on), and it is the gamepad pointer's image control. Both pass mouse presses and hovering to the parent.
// UI thread only.
#pragma once
#include "Engine/Controls/Ctl.h"

enum : unsigned {
    CTL_IMG_NOTIFY_MOUSE_OVER = FRAME_NOTIFY_EX,
    CTL_IMG_NOTIFY_MOUSE_DOWN = FRAME_NOTIFY_EX + 1,
    CTL_IMG_NOTIFY_MOUSE_38 = FRAME_NOTIFY_EX + 2,
};

// An image of a list; index -1 shows nothing.
struct CtlImageListImage {
    HFrameImageList imageList;
    unsigned imageIndex;
};

// Messages of CtlImageListProc: 84 the image (result: CtlImageListImage, with a reference for the caller), 85 the
// index (u32 result), CtlSendValue86 the index, 87 a pointer to a CtlImageListImage.
enum : unsigned {
    CTL_IMAGE_LIST_MSG_GET_IMAGE = FRAME_MSG_EX,
    CTL_IMAGE_LIST_MSG_GET_INDEX = FRAME_MSG_EX + 1,
    CTL_IMAGE_LIST_MSG_SET_INDEX = FRAME_MSG_EX + 2,
    CTL_IMAGE_LIST_MSG_SET_IMAGE = FRAME_MSG_EX + 3,
};

// Create parameter: a pointer to a CtlImageListImage, or null.
unsigned CtlImageListProc(const FrameMsgHdr* hdr, void* data, void* result);
// Either out may be null; the list comes with a reference of the caller's (null when none).
void CtlImageListGetImage(FrameId frameId, HFrameImageList* imageList, unsigned* imageIndex);
unsigned CtlImageListGetIndex(FrameId frameId);
void CtlImageListSetImage(FrameId frameId, HFrameImageList imageList, unsigned imageIndex);

// The image: material, texture window and natural size; the frame system's pointer image is the same record.
using CtlImgDesc = FrameGamepadImage;

enum : unsigned {
    CTL_IMG_STYLE_CROP_CENTER = 0x2000,
    CTL_IMG_STYLE_CROP_ORIGIN = 0x4000,
    CTL_IMG_STYLE_FIT = 0x8000, // letterboxed inside the frame
};

// A point query: normalised image coordinates (84) or a frame point (85) in, the other out.
struct CtlImgPointQuery {
    float x, y;
    Vec2* result;
};
// A local transform of the image model: its index and a 3 x 4 matrix.
struct CtlImgLocalTransform {
    uint32_t index;
    float rows[3][4];
};
struct CtlImgLocalTransforms {
    unsigned count;
    const CtlImgLocalTransform* transforms;
};

// Messages of CtlImgProc: 84 image point of (u, v), 85 (u, v) of a frame point, 86 (FRAME_GAMEPAD_MSG_SET_IMAGE)
// a CtlImgDesc, 87 CtlImgLocalTransforms.
enum : unsigned {
    CTL_IMG_MSG_IMAGE_POINT = FRAME_MSG_EX,
    CTL_IMG_MSG_NORMALISED_POINT = FRAME_MSG_EX + 1,
    CTL_IMG_MSG_SET_IMAGE = FRAME_GAMEPAD_MSG_SET_IMAGE,
    CTL_IMG_MSG_SET_TRANSFORMS = FRAME_MSG_EX + 3,
};

// Create parameter: a pointer to a CtlImgDesc, or null.
unsigned CtlImgProc(const FrameMsgHdr* hdr, void* data, void* result);
void CtlImgSetImage(FrameId frameId, HGrMaterial material, Vec2 imageSize, Vec2 texExtent, Vec2 texOrigin);
