/*
 * Shows a mission's picture in a square view and builds picture materials for other windows. The
 * view creates an image child and, unless its styles forbid it, a border and a caption. Creation
 * and the show message both end in Show, which turns the mission into a file id, the file into a
 * material and hands that to the image child.
 */
#include "Ui/UiMissionPicture.h"

#include "Base/Rtl/File.h"
#include "Download/Download.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

constexpr uint32_t DEFAULT_PICTURE = 164483;
constexpr uint32_t MISSING_COLOR = 0xFFFF00FF;
constexpr uint32_t TEXTURE_OP = 7, TEXTURE_OP_FLAGS = 0x192, MATERIAL_FLAGS = 0x20003e0;
constexpr Vec2 NATURAL_SIZE = {256, 256};
constexpr unsigned IMAGE_STYLE = 128, IMAGE_LAYER = 1, BORDER_CLASS_FLAGS = 1;
constexpr unsigned CAPTION_STYLE = 0xA4080, CAPTION_TEXT_STYLE = 8;
constexpr TextStringId TEXT_CAPTION = 691;
constexpr uint32_t CAPTION_COLOR = 0xFFE6E6E6;

class CUiMissionPicture : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // On creation data points to the word holding the mission id, whereas the show message
        // carries the id in data itself.
        MissionId mission = (MissionId) * (const uintptr_t*)data;
        FrameId image = FrameCreate(m_frameId, IMAGE_STYLE, UI_MISSION_PICTURE_CHILD_IMAGE, CtlImgProc, 0, nullptr);
        FrameSetLayer(image, IMAGE_LAYER);
        if (!FrameTestStyles(m_frameId, UI_MISSION_PICTURE_STYLE_NO_BORDER))
            FrameAddClass(image, UiCtlBorderProc, BORDER_CLASS_FLAGS);
        if (!FrameTestStyles(m_frameId, UI_MISSION_PICTURE_STYLE_NO_CAPTION)) {
            FrameId caption = FrameCreate(m_frameId, CAPTION_STYLE, UI_MISSION_PICTURE_CHILD_CAPTION, CtlTextProc,
                                          (uintptr_t)TextEncodeId(TEXT_CAPTION), nullptr);
            FrameSetTextStyle(caption, CAPTION_TEXT_STYLE);
            FrameSendMsg(caption, CTL_TEXT_MSG_SET_COLOR, (void*)&CAPTION_COLOR, nullptr);
        }
        // With MISSIONS the image child stays without a picture until a show message arrives;
        // mission 0 is a real value and gets the default picture.
        if (mission != MISSIONS) Show(mission);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float side = measure.width < measure.height ? measure.width : measure.height;
        // The answer goes through the size pointer of the message: 300 by 200 available gives 200
        // by 200.
        measure.size[0] = side;
        measure.size[1] = side;
    }
    void Show(MissionId mission) {
        HGrMaterial material = UiPictureMaterialCreate(UiMissionPictureFile(mission));
        CtlImgSetImage(FrameGetChild(m_frameId, UI_MISSION_PICTURE_CHILD_IMAGE), material, NATURAL_SIZE, {1, 1},
                       {0, 0});
        // The material belongs to this method, so its handle is closed after the image control was
        // given it; otherwise each change of picture would leak one.
        HandleClose(material);
    }
};

} // namespace

uint32_t UiMissionPictureFile(MissionId missionId) {
    if (!missionId) return DEFAULT_PICTURE;
    // The range check has to come before the table lookup below, which is for real missions only.
    if (missionId >= MISSIONS) return 0; // no such mission: the magenta square
    return ConstMissionGetClientData(missionId)->mapFile;
}

HGrMaterial UiPictureMaterialCreate(uint32_t fileId) {
    if (!fileId) return GrMaterialCreateSolid(&MISSING_COLOR, MATERIAL_FLAGS, 0);
    // Queued before the load, because the file may not be on the disk yet. File id 0 has left by
    // now and is not requested.
    DownloadRequest(1, &fileId, DOWNLOAD_FLAG_HIGH_PRIORITY);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureLoad(path, 0);
    const uint32_t op = TEXTURE_OP, opFlags = TEXTURE_OP_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    HandleClose(texture);
    return material;
}

unsigned UiMissionPictureProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MISSION_PICTURE_MSG_SHOW) {
        static_cast<CUiMissionPicture*>(UiCtlInstanceGet(*hdr))->Show((MissionId)(uintptr_t)data);
        return 0;
    }
    return UiCtlInstanceProc<CUiMissionPicture>(hdr, data, result);
}
