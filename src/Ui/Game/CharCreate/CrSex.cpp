/*
 * Runs the sex page of character creation: two cards, each with a live preview of the character.
 * Where the device can draw into textures, every prepare message renders each figure over its card
 * picture into a texture that the card's material shows; otherwise the cards show the plain
 * pictures. The textures and their materials are file-wide state, made when the page is created,
 * made again after a device reset and released with the page. A profession change refreshes the
 * figures, and a selected card sets the sex in the context.
 */
#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/Model.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/CharCreate/CrPages.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiCharModel.h"

namespace {

constexpr unsigned SEXES = 2;
// This table and the names below are indexed by sex, which is also the card index.
constexpr uint32_t SEX_ART[SEXES] = {164467, 164465};
constexpr TextStringId SEX_NAME[SEXES] = {421, 420};
constexpr ImgDims TARGET_SIZE = {256, 512};
constexpr uint32_t FRAMING_POINT = 36543;
constexpr float EYE_HEIGHT = 67.06707f, EYE_DEPTH = 1.401402f, LOOK_DEPTH = 0.700701f;
constexpr float HALF_FOV = 0.1563034951686859f, NEAR_DISTANCE = 1000;
constexpr float BACKGROUND_Z = 0.999f; // at the far end of the card's depth range, behind the figure

// The previews of both sexes; made again after a device reset.
HGrTexture s_target[SEXES];
HGrMaterial s_material[SEXES];
// The device's reset count when the targets were last made; a different count means they must be
// made again.
unsigned s_targetResetCount;

// Clearing the handles matters as much as closing them: CreateTargets skips entries that are still
// set, and the page's destructor may call this again.
void ReleaseTargets() {
    for (unsigned i = 0; i < SEXES; ++i) {
        HandleCloseSafe(s_material[i]);
        HandleCloseSafe(s_target[i]);
        s_material[i] = nullptr;
        s_target[i] = nullptr;
    }
}

// False when the device cannot draw into a texture: the cards keep their pictures.
bool CreateTargets() {
    GrDeviceFlush(nullptr);
    for (unsigned i = 0; i < SEXES; ++i) {
        if (s_target[i]) continue;
        s_target[i] = GrTextureCreateRenderTargetEx(TARGET_SIZE, (GrFormat)0, false);
        GrDeviceFlush(nullptr);
        // A trial run: the texture is set as target and the flush tells whether the device accepts
        // it.
        GrDeviceSetRenderTarget(nullptr, s_target[i], false, nullptr);
        if (!GrDeviceFlush(nullptr)) {
            // One failure drops both, so either both sexes have a target or neither does. That is
            // why the return value needs to look at s_target[0] only.
            ReleaseTargets();
            break;
        }
        s_material[i] = GrMaterialCreate(1, &s_target[i], &CR_LAYER_OP, nullptr, nullptr, nullptr, 384, 0);
        ASSERT_TEXT(GrDeviceValidateMaterial(nullptr, s_material[i]), "GrDeviceValidateMaterial(NULL, s_material[i])");
    }
    // Reached after a failure too, so the device is back on its normal target either way.
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    GrDeviceFlush(nullptr);
    ASSERT_TEXT(GrDeviceValidate(nullptr), "GrDeviceValidate(NULL)");
    s_targetResetCount = GrDeviceGetResetCount(nullptr);
    return s_target[0] != nullptr;
}

class CCrSex : public CUiCtlFrame {
public:
    ~CCrSex() {
        for (unsigned i = 0; i < SEXES; ++i) {
            HandleCloseSafe(m_background[i]);
            HandleCloseSafe(m_backgroundMaterial[i]);
            if (m_model[i]) m_model[i]->Release();
        }
        // The targets belong to the device, which may not outlive the screen.
        ReleaseTargets();
        UiCharModelReleaseLights();
    }

    void OnFrameCreate(void* data) override {
        m_context = (CrContext*)*(const uintptr_t*)data;
        ASSERT_TEXT(m_context, "msg.createParam");
        UiCharModelAcquireLights();
        // Without the capability m_renderTargets stays false and the page never renders previews.
        if (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & DDI_CAPS_RENDER_TARGETS) m_renderTargets = CreateTargets();
        // Pictures and figures are made in both cases: a picture is the backdrop of the preview
        // or, without targets, the card's own face.
        for (unsigned i = 0; i < SEXES; ++i) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(SEX_ART[i], path);
            HGrTexture texture = GrTextureLoad(path, 0);
            m_backgroundMaterial[i] = GrMaterialCreate(1, &texture, &CR_LAYER_OP, nullptr, nullptr, nullptr, 448, 0);
            // Only the material is kept; the local texture handle is done with once the material
            // is made.
            HandleClose(texture);
            m_background[i] = UiCharModelBackground(m_backgroundMaterial[i], BACKGROUND_Z);
            m_model[i] = new (__FILE__, __LINE__) UiChModel;
            m_model[i]->AddRef();
        }
        // The second value gives the card the shape of its target: 0.4 * 512 / 256 = 0.8, twice
        // the first, so the preview is not stretched.
        const UiCardSelectParams params = {0.4f, 0.4f * TARGET_SIZE.y / TARGET_SIZE.x, -0.2f, 0, 1, 4};
        FrameId cards =
            FrameCreate(m_frameId, 0x80, CR_PAGE_CHILD_CARDS, UiCardSelectProc, (uintptr_t)&params, nullptr);
        FrameSetTextStyle(cards, 9);
        for (unsigned i = 0; i < SEXES; ++i) {
            const UiCardDesc desc = {1, m_renderTargets ? s_material[i] : m_backgroundMaterial[i], {0, 0, 1, 1}};
            FrameSendMsg(cards, UI_CARD_MSG_ADD, (void*)&desc, nullptr);
            const UiCardText text = {i, 0, TextEncodeId(SEX_NAME[i])};
            FrameSendMsg(cards, UI_CARD_MSG_SET_TEXT, (void*)&text, nullptr);
        }
        FrameSendMsg(cards, UI_CARD_MSG_SELECT, (void*)(uintptr_t)m_context->GetSex(), nullptr);
        // Needs the figures and the carousel, so it comes after both.
        UpdateModels();
        FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
        FrameRegisterMsg(m_frameId, CR_MSG_PROFESSION_CHANGED);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != CR_PAGE_CHILD_CARDS || notify.notifyId != UI_CARD_NOTIFY_SELECTED) return;
        const UiCardNotify& card = *(const UiCardNotify*)notify.data;
        if (card.index >= SEXES) return;
        m_context->SetSex(card.index);
        if (card.flag) FrameNotify(m_frameId, CR_PAGE_NOTIFY_NEXT, nullptr, nullptr);
    }
    void OnFrameShow(void* data) override {
        if ((uintptr_t)data == 1) FrameSendMsg(Cards(), UI_CARD_MSG_FADE_IN, nullptr, nullptr);
    }
    void OnFramePrepare(void* data) override {
        // Nothing is drawn for a hidden page, nor once the targets have been given up.
        if (!m_renderTargets || !FrameIsVisible(m_frameId)) return;
        if (GrDeviceGetResetCount(nullptr) != s_targetResetCount) {
            // Released first, as CreateTargets would otherwise keep the old entries.
            ReleaseTargets();
            m_renderTargets = CreateTargets();
            if (!m_renderTargets) {
                // The cards still refer to the released materials, so they get the plain pictures
                // back. From here on the check at the top ends every prepare early.
                for (unsigned i = 0; i < SEXES; ++i)
                    SetCardMaterial(i, m_backgroundMaterial[i]);
                return;
            }
            // The targets have new materials, which the cards must be told about.
            for (unsigned i = 0; i < SEXES; ++i)
                SetCardMaterial(i, s_material[i]);
        }
        float elapsed = *(const float*)data;
        for (unsigned i = 0; i < SEXES; ++i)
            RenderPreview(i, elapsed);
    }

    void UpdateModels() {
        // In PvP the chapter comes from the zero-based index, so index 2 becomes chapter 3;
        // otherwise the context's chapter is used, with 1 standing in for 0.
        unsigned chapter = m_context->IsPvp() ? m_context->GetChapterIndex() + 1 : m_context->GetChapter();
        if (!chapter) chapter = 1;
        for (unsigned i = 0; i < SEXES; ++i) {
            // Each figure gets the appearance for its own sex, so both cards stay right whichever
            // sex is chosen.
            m_model[i]->SetAppearance(m_context->GetAppearanceForSex(i));
            m_model[i]->SetStarterItems(chapter, m_context->GetSlotColor(0));
            FrameSendMsg(Cards(), UI_CARD_MSG_ENABLE, (void*)(uintptr_t)i, nullptr);
        }
    }

private:
    FrameId Cards() const { return FrameGetChild(m_frameId, CR_PAGE_CHILD_CARDS); }
    void SetCardMaterial(unsigned i, HGrMaterial material) {
        const UiCardMaterial card = {i, material};
        FrameSendMsg(Cards(), UI_CARD_MSG_SET_MATERIAL, (void*)&card, nullptr);
    }

    // The figure of sex i framed head to foot in its target, over its card picture.
    void RenderPreview(unsigned i, float elapsed) {
        m_points.Trunc(0);
        m_model[i]->GetActionPoints(FRAMING_POINT, &m_points, nullptr);
        // The camera follows the first framing point, or the origin if the model reports none.
        Vec3 p = m_points.Count() ? m_points[0] : Vec3{0, 0, 0};
        // Both pushes are undone at the end of this method; an early return in between would leave
        // the preview's camera in place for later drawing.
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {p.x, p.y + EYE_HEIGHT, p.z + EYE_DEPTH}, {p.x, p.y, p.z + LOOK_DEPTH},
                          {0, 0, -1});
        // Half the width of the view window at NEAR_DISTANCE: tan(0.1563) * 1000 is about 157.6.
        // The target's aspect is 256 / 512 = 0.5, so half the height is about 315.2 and the figure
        // keeps its proportions.
        float e = std::tan(HALF_FOV) * NEAR_DISTANCE;
        float aspect = (float)TARGET_SIZE.x / (float)TARGET_SIZE.y;
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, {-e, -e / aspect, e, e / aspect}, NEAR_DISTANCE);
        Vec3 viewPoint, viewRay;
        // Worked out from the matrices loaded above, so it has to follow them, and it is set
        // before the model is updated.
        GrTransformUnproject(&viewPoint, 0, 0, false);
        GrTransformScreenRay(&viewRay, 0, 0);
        ModelViewSet(viewPoint, viewRay);
        m_models.Trunc(0);
        m_model[i]->Update(elapsed, &m_models);
        // Update may yield no models; then there is nothing to light and the picture is drawn
        // alone.
        if (m_models.Count()) {
            UiCharModelApplyLights(m_models.Count(), m_models.Ptr());
            GrModelsSetFrustum(m_models.Count(), m_models.Ptr());
        }
        // Added after the lighting calls, so the lights are applied to the figure's models and not
        // to the picture.
        m_models.Add(m_background[i]);
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, s_target[i], true, nullptr);
        // Only the depth is cleared, as the picture is drawn anew in each pass.
        GrDeviceClear(nullptr, GR_CLEAR_DEPTH, nullptr);
        GrDeviceRenderModels(nullptr, m_models.Ptr(), m_models.Count(), 0);
        // Back to the normal target before the other sex or the rest of the screen is drawn.
        GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
        GrDeviceFlush(nullptr);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }

    HGrModel m_background[SEXES] = {};
    // Used by the backdrop model and, without targets, by the card itself.
    HGrMaterial m_backgroundMaterial[SEXES] = {};
    UiChModel* m_model[SEXES] = {};
    CrContext* m_context = nullptr;
    // True while the cards show s_material; false means they show the plain pictures.
    bool m_renderTargets = false;
    // This and m_models are working lists, emptied for each preview; their contents mean nothing
    // between calls.
    TArray<Vec3> m_points;
    TArray<HGrModel> m_models;
};

} // namespace

// The profession change is taken out here because it needs the page object itself; without a live
// instance it takes the common path.
unsigned CrSexProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == CR_MSG_PROFESSION_CHANGED && hdr->param && *hdr->param) {
        static_cast<CCrSex*>(UiCtlInstanceGet(*hdr))->UpdateModels();
        return 0;
    }
    return UiCtlInstanceProc<CCrSex>(hdr, data, result);
}
