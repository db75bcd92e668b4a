/*
 * Two frame procedures draw a picture on one content layer, each keeping a state object in the
 * frame's class slot from create to destroy. A message passes the mouse check first, then a switch
 * that reads or changes the object; a change invalidates the frame or the layer, and the next
 * layer build draws from the stored state. The plain functions at the end of each half only wrap
 * messages. The objects hold their own reference to the image list or material they show. Point
 * queries use the rectangle stored by the last build, so they answer for that build.
 */
#include "Engine/Controls/CtlImg.h"

#include <algorithm>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"

namespace {

// Doubles as a bit position: the layer masks hold one bit per layer, so this one is 1u << 5, which
// is 0x20.
constexpr unsigned LAYER_IMAGE = 5;
// Means that no image is chosen; building and measuring both skip it.
constexpr unsigned NO_INDEX = (unsigned)-1;

// Mouse presses and hovering go on to the parent as notifications.
bool NotifyMouse(const FrameMsgHdr& hdr, void* data) {
    // True means the message was passed on as a notification. CtlImageListProc then still calls
    // FrameDefProc, while CtlImgProc returns at once.
    switch (hdr.msgId) {
    case FRAME_MSG_MOUSE_DOWN: FrameNotify(hdr.frameId, CTL_IMG_NOTIFY_MOUSE_DOWN, data, nullptr); return true;
    case FRAME_MSG_MOUSE_OVER: FrameNotify(hdr.frameId, CTL_IMG_NOTIFY_MOUSE_OVER, data, nullptr); return true;
    case FRAME_MSG_DRAG_END: FrameNotify(hdr.frameId, CTL_IMG_NOTIFY_MOUSE_38, data, nullptr); return true;
    }
    return false;
}

// State of one CtlImageListProc frame; the list handle is a reference owned here and closed on
// destroy.
struct ImageList {
    HFrameImageList imageList = nullptr;
    unsigned imageIndex = NO_INDEX;
};

ImageList* GetList(const FrameMsgHdr& hdr) {
    ImageList* list = (ImageList*)*hdr.param;
    // Every message that needs the state relies on FRAME_MSG_CREATE having filled the slot.
    ASSERT(list);
    return list;
}

void SetListImage(FrameId frameId, ImageList* list, const CtlImageListImage& image) {
    if (!image.imageList) FATAL("image.imageList");
    HFrameImageList previous = list->imageList;
    // The new reference is taken before the old one is closed. If both are the same list, closing
    // first could drop its last reference.
    list->imageList = (HFrameImageList)HandleDuplicate(image.imageList);
    list->imageIndex = image.imageIndex;
    if (previous) HandleClose(previous);
    FrameInvalidateLayers(frameId, 1u << LAYER_IMAGE);
}

// State of one CtlImgProc frame. Setting an image leaves the transforms alone, so they carry over
// to the next material.
struct Img {
    Vec2 imageSize = {};
    // Where the whole image lies in frame coordinates. When cropped it reaches beyond the frame.
    MathRect imageRect = {};
    HGrMaterial material = nullptr;
    Vec2 texExtent = {};
    Vec2 texOrigin = {};
    TArray<CtlImgLocalTransform> transforms;
};

Img* GetImg(const FrameMsgHdr& hdr) {
    Img* img = (Img*)*hdr.param;
    if (!img) FATAL("prop");
    return img;
}

// Copies the record's values and takes its own material reference, before releasing the old one
// for the same reason as in SetListImage. A null material is allowed and makes the build draw
// nothing.
void SetImg(Img* img, const CtlImgDesc& desc) {
    HGrMaterial previous = img->material;
    img->material = desc.material ? (HGrMaterial)HandleDuplicate(desc.material) : nullptr;
    if (previous) HandleClose(previous);
    img->texExtent = {desc.texExtent[0], desc.texExtent[1]};
    img->texOrigin = {desc.texOrigin[0], desc.texOrigin[1]};
    img->imageSize = {desc.imageSize[0], desc.imageSize[1]};
}

void BuildImg(const FrameMsgHdr& hdr, Img* img, const FrameMsgBuildLayers& build) {
    // Without a material the image size may still be zero, so this return also comes before the
    // division by it.
    if (!(build.invalid & 1u << LAYER_IMAGE) || !img->material) return;
    FrameId frameId = hdr.frameId;
    FrameUpdateRect(frameId);
    float w = build.width, h = build.height;
    // Aspect ratios, width over height, of the frame (a) and the image (b). If a <= b, the width
    // is what limits a fitted image.
    float a = w / h, b = img->imageSize.x / img->imageSize.y;
    MathRect drawn = {0, 0, w, h};
    Vec2 extent = img->texExtent, origin = img->texOrigin;
    img->imageRect = drawn;
    // Fit is tested first, so it wins over a crop style. A square image in a 200 x 100 frame has a
    // = 2 and b = 1, giving a size of 100 x 100 and a rectangle of (50, 0, 150, 100).
    if (hdr.style & CTL_IMG_STYLE_FIT) {
        Vec2 size = a <= b ? Vec2{w, h * a / b} : Vec2{w * b / a, h};
        drawn = {(w - size.x) / 2, (h - size.y) / 2, (w + size.x) / 2, (h + size.y) / 2};
        img->imageRect = drawn;
    } else if (hdr.style & (CTL_IMG_STYLE_CROP_CENTER | CTL_IMG_STYLE_CROP_ORIGIN)) {
        // The visible share of the image on each axis. For the same square image in a 200 x 100
        // frame, cx = 1 and cy = 0.5, so the whole image would measure 200 x 200; centred,
        // imageRect becomes (0, -50, 200, 150).
        float cx = a <= b ? a / b : 1, cy = a <= b ? 1 : b / a;
        Vec2 size = {w / cx, h / cy};
        Vec2 low = hdr.style & CTL_IMG_STYLE_CROP_CENTER ? Vec2{(w - size.x) / 2, (h - size.y) / 2} : Vec2{0, 0};
        img->imageRect = {low.x, low.y, low.x + size.x, low.y + size.y};
        if (hdr.style & CTL_IMG_STYLE_CROP_CENTER) {
            // Half of the hidden share is skipped on each side: with cy = 0.5 the window starts a
            // quarter of its extent further on. This must use the full extent, before it is
            // reduced below.
            origin = {origin.x + extent.x * (1 - cx) / 2, origin.y + extent.y * (1 - cy) / 2};
        }
        extent = {extent.x * cx, extent.y * cy};
    }
    HGrModel model = nullptr;
    FrameAddMaterial(frameId, &drawn, img->material, extent, origin, LAYER_IMAGE, &model);
    for (unsigned i = 0; i < img->transforms.Count(); ++i) {
        // Each matrix starts again from identity, otherwise it would be combined with the one
        // before it.
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformMultiply(GR_TRANSFORM_TEXTURE, img->transforms[i].rows);
        GrModelSetLocalTransform(model, img->transforms[i].index);
    }
    // FrameAddMaterial handed out a model handle that is needed only for setting the transforms.
    HandleClose(model);
}

// The image scaled down, never up, to fit.
void MeasureImg(const Img& img, const FrameMsgMeasure& measure) {
    float aw = measure.width, ah = measure.height, iw = img.imageSize.x, ih = img.imageSize.y;
    // Height of the image once its width fits. A 200 x 100 image offered 100 x 100 gets h1 = 50
    // and measures 100 x 50; offered 400 x 25, h1 = 100 is too tall, so the width becomes 200 * 25
    // / 100 = 50.
    float h1 = aw < iw ? ih * aw / iw : ih;
    if (ah < h1) {
        measure.size[0] = std::min(aw, iw) * ah / h1;
        measure.size[1] = ah;
    } else {
        measure.size[0] = std::min(aw, iw);
        measure.size[1] = h1;
    }
}

const MathRect& CheckedRect(const Img& img) {
    if (!MathRectIsValid(img.imageRect)) FATAL("MathRectIsValid(rect)");
    return img.imageRect;
}

} // namespace

unsigned CtlImageListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    if (NotifyMouse(hdr, data)) return FrameDefProc(header, data, result);
    switch (hdr.msgId) {
    case FRAME_MSG_BUILD_LAYERS: {
        const ImageList& list = *GetList(hdr);
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // The default procedure still gets the message when there is nothing to draw.
        if (!(build.invalid & 1u << LAYER_IMAGE) || !list.imageList || list.imageIndex == NO_INDEX) break;
        MathRect rect = {0, 0, build.width, build.height};
        FrameAddImage(frameId, &rect, list.imageList, list.imageIndex, LAYER_IMAGE, nullptr);
        break;
    }
    case FRAME_MSG_CREATE: {
        if (*hdr.param) FATAL("!obj");
        ImageList* list = new ImageList;
        *hdr.param = list;
        FrameSetMouseFlags(frameId, 0, ~0u);
        // The data points to the create parameter, which is itself a pointer, hence the double
        // indirection.
        if (const CtlImageListImage* image = *(const CtlImageListImage* const*)data)
            SetListImage(frameId, list, *image);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (ImageList* list = (ImageList*)*hdr.param) {
            if (list->imageList) HandleClose(list->imageList);
            delete list;
            *hdr.param = nullptr;
        }
        break;
    case FRAME_MSG_MEASURE: {
        const ImageList& list = *GetList(hdr);
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // With no image the size is left as it came in.
        if (list.imageList && list.imageIndex != NO_INDEX) {
            Vec2 dims = FrameImageListGetImageDims(list.imageList);
            measure.size[0] = dims.x;
            measure.size[1] = dims.y;
        }
        break;
    }
    case CTL_IMAGE_LIST_MSG_GET_IMAGE: {
        if (!result) FATAL("image");
        const ImageList& list = *GetList(hdr);
        CtlImageListImage* image = (CtlImageListImage*)result;
        image->imageList = list.imageList ? (HFrameImageList)HandleDuplicate(list.imageList) : nullptr;
        image->imageIndex = list.imageIndex;
        break;
    }
    case CTL_IMAGE_LIST_MSG_GET_INDEX:
        if (!result) FATAL("imageIndex");
        *(unsigned*)result = GetList(hdr)->imageIndex;
        break;
    case CTL_IMAGE_LIST_MSG_SET_INDEX: {
        ImageList* list = GetList(hdr);
        // An index has meaning only within a list, so a list must be set first. The index travels
        // in the data pointer's own value.
        if (!list->imageList) FATAL("m_imageList");
        list->imageIndex = (unsigned)(uintptr_t)data;
        FrameInvalidateLayers(frameId, 1u << LAYER_IMAGE);
        break;
    }
    case CTL_IMAGE_LIST_MSG_SET_IMAGE: SetListImage(frameId, GetList(hdr), *(const CtlImageListImage*)data); break;
    }
    return FrameDefProc(header, data, result);
}

void CtlImageListGetImage(FrameId frameId, HFrameImageList* imageList, unsigned* imageIndex) {
    CtlImageListImage image = {};
    FrameSendMsg(frameId, CTL_IMAGE_LIST_MSG_GET_IMAGE, nullptr, &image);
    // The message returns a reference of its own, so it has to be closed here if the caller does
    // not want the list.
    if (imageList)
        *imageList = image.imageList;
    else if (image.imageList)
        HandleClose(image.imageList);
    if (imageIndex) *imageIndex = image.imageIndex;
}

unsigned CtlImageListGetIndex(FrameId frameId) {
    // Preset, so that a frame that does not answer the message reads as having no image.
    unsigned index = NO_INDEX;
    FrameSendMsg(frameId, CTL_IMAGE_LIST_MSG_GET_INDEX, nullptr, &index);
    return index;
}

void CtlImageListSetImage(FrameId frameId, HFrameImageList imageList, unsigned imageIndex) {
    // The caller keeps its own reference, since the handler duplicates the handle. A null list is
    // fatal there.
    CtlImageListImage image = {imageList, imageIndex};
    FrameSendMsg(frameId, CTL_IMAGE_LIST_MSG_SET_IMAGE, &image, nullptr);
}

unsigned CtlImgProc(const FrameMsgHdr* header, void* data, void*) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    if (NotifyMouse(hdr, data)) return 0;
    switch (hdr.msgId) {
    case FRAME_MSG_BUILD_LAYERS: BuildImg(hdr, GetImg(hdr), *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_CREATE: {
        Img* img = new Img;
        *hdr.param = img;
        img->transforms.SetGrowthStep(4);
        if (const CtlImgDesc* desc = *(const CtlImgDesc* const*)data) SetImg(img, *desc);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (Img* img = (Img*)*hdr.param) {
            if (img->material) HandleClose(img->material);
            delete img;
            *hdr.param = nullptr;
        }
        break;
    case FRAME_MSG_MEASURE: MeasureImg(*GetImg(hdr), *(const FrameMsgMeasure*)data); break;
    case CTL_IMG_MSG_IMAGE_POINT: {
        const CtlImgPointQuery& query = *(const CtlImgPointQuery*)data;
        // The vertical axis is flipped: v = 0 is the upper edge y1. In the rectangle (50, 0, 150,
        // 100), the point (0.25, 0.25) gives x = 75 and y = 75.
        const MathRect& rect = CheckedRect(*GetImg(hdr));
        *query.result = {rect.x0 + query.x * (rect.x1 - rect.x0), rect.y0 + (1 - query.y) * (rect.y1 - rect.y0)};
        break;
    }
    case CTL_IMG_MSG_NORMALISED_POINT: {
        const CtlImgPointQuery& query = *(const CtlImgPointQuery*)data;
        const MathRect& rect = CheckedRect(*GetImg(hdr));
        // The inverse mapping: (75, 75) in that rectangle gives back (0.25, 0.25). Points outside
        // the image are not clamped and come out below 0 or above 1; an empty rectangle gives (0,
        // 0) instead of a division by zero.
        float width = rect.x1 - rect.x0, height = rect.y1 - rect.y0;
        *query.result = width == 0 || height == 0 ? Vec2{0, 0}
                                                  : Vec2{(query.x - rect.x0) / width, 1 - (query.y - rect.y0) / height};
        break;
    }
    case CTL_IMG_MSG_SET_IMAGE:
        SetImg(GetImg(hdr), *(const CtlImgDesc*)data);
        FrameInvalidate(frameId);
        FrameUpdateRect(frameId);
        break;
    case CTL_IMG_MSG_SET_TRANSFORMS: {
        Img* img = GetImg(hdr);
        const CtlImgLocalTransforms& set = *(const CtlImgLocalTransforms*)data;
        // The new set replaces the old one entirely, and a count of zero removes all transforms.
        // The entries are copied, so the caller's array need not outlive the call.
        img->transforms.SetCount(set.count);
        if (set.count) MemCopy(img->transforms.Ptr(), set.transforms, set.count * sizeof(CtlImgLocalTransform));
        FrameInvalidate(frameId);
        break;
    }
    }
    // The last class of its frame: nothing goes on.
    return 0;
}

void CtlImgSetImage(FrameId frameId, HGrMaterial material, Vec2 imageSize, Vec2 texExtent, Vec2 texOrigin) {
    // The record's order differs from the parameters': extent and origin come before the image
    // size.
    CtlImgDesc desc = {material, {texExtent.x, texExtent.y}, {texOrigin.x, texOrigin.y}, {imageSize.x, imageSize.y}};
    FrameSendMsg(frameId, CTL_IMG_MSG_SET_IMAGE, &desc, nullptr);
}
