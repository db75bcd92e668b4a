// The card strip: the account's slots as carousel cards in the selection screen's order, each carrying its
// character's record and a reference on its figure while the card lives. Where the device draws into textures, the
// cards in view show portraits of their figures, drawn every frame into the next of eight shared targets. A band of
// art runs along the strip's bottom under the cards.
#include "Ui/Char/UiChSelector.h"

#include <cmath>
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstMission.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiArt.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiCharModel.h"
#include "Ui/UiPregame.h"

namespace {

constexpr unsigned CHILD_CAROUSEL = 0;
constexpr uint32_t DEFAULT_PICTURE = 198422;
// The portraits' backgrounds by the region of the character's map: this client's ids, one per entry (the content
// names none). Regions past the table share entries; a character without a known map takes entry 7.
constexpr uint32_t REGION_PICTURE_FIRST = 1200070;
constexpr unsigned REGION_PICTURES = 22, UNKNOWN_REGION_PICTURE = 7;
// Indexed by region minus 22: region 23 reads element 1 and gets entry 20, so its picture is
// 1200070 + 20 = 1200090.
constexpr unsigned SHARED_REGION_PICTURE[] = {13, 20, 11, 0, 0}; // regions 22 to 26
constexpr unsigned CARD_GROWTH = 64;
constexpr TextStringId TEXT_LITERAL = 8;
constexpr unsigned PARAM_TEXT = 7;
constexpr unsigned NONE = (unsigned)-1;
constexpr unsigned PORTRAITS = 8;
constexpr ImgDims PORTRAIT_SIZE = {128, 128};
constexpr uint32_t OP_FLAGS = 0x180, PICTURE_FLAGS = 0x180, BACKGROUND_FLAGS = 0x1C0;
constexpr uint32_t FRAMING_POINT = 39456;
constexpr Vec3 UNFRAMED = {0, 0, -60};
constexpr Vec3 EYE_OFFSET = {0, 77.077f, 27.728f};
constexpr float FIELD_OF_VIEW = 0.21055f, NEAR_DISTANCE = 1000;
// The band under the cards: 512 x 256 art, this client's id (the content names none). Its left 502 texels stand at
// both ends, mirrored at the right, and the column at their edge stretches between.
constexpr uint32_t BAND_ART = 1200060;
// A strip 1600 wide leaves 1600 - 2 * 502 = 596 for the stretched column between the two ends.
constexpr float BAND_HEIGHT = 256, BAND_END = 502, BAND_END_U = 502.0f / 512;
constexpr uint32_t BAND_TEXTURE_FLAGS = 48, BAND_OP_FLAGS = 402;

// A card's place in m_cards is also its index in the carousel. Add appends to both lists, a clear
// empties both, and Remove blanks a card in place, so the two stay in step.
struct Card {
    NetCharacter character; // zero for an empty slot
    UiChModel* model;       // one reference; null for an empty slot
    HGrModel background;    // behind the figure in its portrait; null for an empty slot
};

// The caller keeps its own texture handle: the pictures loaded from files close theirs right after
// this call, while the portrait targets keep theirs in m_targets.
HGrMaterial PictureMaterial(HGrTexture texture, uint32_t flags, unsigned sortOrder) {
    const uint32_t op = 0, opFlags = OP_FLAGS;
    return GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, flags, sortOrder);
}

class UiChSelector : public CUiCtlFrame {
public:
    UiChSelector() { m_cards.SetGrowthStep(CARD_GROWTH); }

    void OnFrameCreate(void*) override {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(DEFAULT_PICTURE, path);
        HGrTexture texture = GrTextureLoad(path, 32);
        m_default = PictureMaterial(texture, PICTURE_FLAGS, 0);
        HandleClose(texture);
        // The capability bit is only the first test. CreateTargets tries the targets out and may
        // still fail, and then the cards stay on m_default.
        if (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & DDI_CAPS_RENDER_TARGETS) CreateTargets();
        const UiCardSelectParams params = {0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};
        FrameCreate(m_frameId, 0x80, CHILD_CAROUSEL, UiCardSelectProc, (uintptr_t)&params, nullptr);
        FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
    }
    void OnFrameDestroy() override {
        FreeCards();
        ReleaseTargets();
        HandleClose(m_default);
        m_default = nullptr;
    }
    void OnFramePrepare(void*) override {
        if (!m_portraits || !FrameIsVisible(m_frameId)) return;
        // A reset device lost what its targets held; the cards keep their default picture without them.
        if (GrDeviceGetResetCount(nullptr) != m_resetCount) {
            // The check waits until the strip is visible, so a reset that happens while it is
            // hidden is handled on the first prepare after it shows again.
            ReleaseTargets();
            if (!CreateTargets()) {
                // The cards may still carry materials of the targets just released, so each goes
                // back to the default picture. CreateTargets has left m_portraits false, so later
                // prepares return at the top and portraits stay off for the life of this frame.
                for (unsigned i = 0; i < m_cards.Count(); ++i)
                    SetMaterial(i, m_default);
                return;
            }
        }
        for (unsigned i = 0; i < m_cards.Count(); ++i) {
            if (!m_cards[i].model) continue;
            // Starts at 0 so that a card counts as out of view unless the carousel says otherwise.
            unsigned inView = 0;
            FrameSendMsg(Carousel(), UI_CARD_MSG_IN_VIEW, (void*)(uintptr_t)i, &inView);
            if (!inView) continue;
            // The ring runs on from frame to frame: with five cards in view the first frame uses
            // targets 0 to 4 and the next 5, 6, 7, 0 and 1. A card's target therefore changes,
            // which is why its material is set again after each portrait. Up to eight cards in
            // view get a target each within one frame.
            m_nextTarget = (m_nextTarget + 1) % PORTRAITS;
            RenderPortrait(m_cards[i], m_targets[m_nextTarget]);
            SetMaterial(i, m_targetMaterials[m_nextTarget]);
        }
    }
    // The message's data is a plain flag carried in the pointer, not an address to read.
    void OnFrameShow(void* data) override {
        if ((uintptr_t)data) FrameSendMsg(Carousel(), UI_CARD_MSG_FADE_IN, nullptr, nullptr);
    }
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 1) DrawBand(build.width);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != CHILD_CAROUSEL || notify.notifyId != UI_CARD_NOTIFY_SELECTED) return;
        const UiCardNotify& picked = *(const UiCardNotify*)notify.data;
        ASSERT_TEXT(picked.index < m_cards.Count(), "index < m_cards.Count()");
        const char16_t* name = m_cards[picked.index].character.name;
        // An empty slot is told as a null name with its index still valid. The name points into
        // the card's own record, so a listener that needs it after the cards change must copy it.
        UiChSelectorNotify tell = {name[0] ? name : nullptr, picked.flag, picked.index};
        FrameNotify(m_frameId, UI_CH_SELECTOR_NOTIFY_SELECTED, &tell, nullptr);
    }

    unsigned Answer(unsigned msgId, void* data, void* result) {
        switch (msgId) {
        case UI_CH_SELECTOR_MSG_ADD: Add(*(const PregameCharacter*)data); break;
        case UI_CH_SELECTOR_MSG_CLEAR:
            FrameSendMsg(Carousel(), UI_CARD_MSG_CLEAR, nullptr, nullptr);
            FreeCards();
            break;
        // A null, empty or unknown name reaches the carousel as NONE.
        case UI_CH_SELECTOR_MSG_SELECT:
            FrameSendMsg(Carousel(), UI_CARD_MSG_SELECT, (void*)(uintptr_t)Find((const char16_t*)data), nullptr);
            break;
        // The result is set to NONE before the carousel is asked, so the caller reads NONE if the
        // carousel leaves it untouched.
        case UI_CH_SELECTOR_MSG_GET_SELECTED:
            ASSERT_TEXT(result, "index");
            *(unsigned*)result = NONE;
            FrameSendMsg(Carousel(), UI_CARD_MSG_GET_SELECTED, nullptr, result);
            break;
        case UI_CH_SELECTOR_MSG_REMOVE: Remove((const char16_t*)data); break;
        // An unknown old name or a null new one changes nothing. The title is set after the copy
        // because SetTitle reads the name from the card.
        case UI_CH_SELECTOR_MSG_RENAME: {
            const PregameRename& rename = *(const PregameRename*)data;
            unsigned index = Find(rename.oldName);
            if (index == NONE || !rename.newName) break;
            StrCopy(m_cards[index].character.name, rename.newName, NET_CHARACTER_NAME_CHARS);
            SetTitle(index);
            break;
        }
        }
        return 0;
    }

private:
    FrameId Carousel() const { return FrameGetChild(m_frameId, CHILD_CAROUSEL); }

    unsigned Find(const char16_t* name) const {
        // Empty slots have an empty name, so without this test an empty name would match the first
        // of them.
        if (!name || !name[0]) return NONE;
        for (unsigned i = 0; i < m_cards.Count(); ++i)
            if (!StrCmp(m_cards[i].character.name, name)) return i;
        return NONE;
    }

    // False when the device cannot draw into a texture.
    bool CreateTargets() {
        // Set before the loop because the loop runs only while it holds; the first failed flush
        // clears it and ends the loop.
        m_portraits = true;
        GrDeviceFlush(nullptr);
        for (unsigned i = 0; i < PORTRAITS && m_portraits; ++i) {
            m_targets[i] = GrTextureCreateRenderTargetEx(PORTRAIT_SIZE, (GrFormat)0, false);
            m_targetMaterials[i] = PictureMaterial(m_targets[i], PICTURE_FLAGS, 0);
            // Binding each target and flushing is the trial: the flush result tells whether the
            // device accepts it.
            GrDeviceSetRenderTarget(nullptr, m_targets[i], false, nullptr);
            m_portraits = GrDeviceFlush(nullptr);
        }
        GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
        GrDeviceFlush(nullptr);
        // If the third target fails, the first three entries are filled and the other five are
        // null; ReleaseTargets clears them all.
        if (!m_portraits) ReleaseTargets();
        m_resetCount = GrDeviceGetResetCount(nullptr);
        return m_portraits;
    }
    // Nulling the handles lets this run again, as it does when a failed re-creation is followed by
    // the frame's destruction.
    void ReleaseTargets() {
        for (unsigned i = 0; i < PORTRAITS; ++i) {
            HandleCloseSafe(m_targetMaterials[i]);
            HandleCloseSafe(m_targets[i]);
            m_targetMaterials[i] = nullptr;
            m_targets[i] = nullptr;
        }
        m_portraits = false;
    }

    // The figure from its framing point down, looking along -y with z down, over its background.
    void RenderPortrait(const Card& card, HGrTexture target) {
        // The two scratch arrays are shared by all portraits, so each is emptied before it is
        // filled again.
        m_points.Trunc(0);
        card.model->GetActionPoints(FRAMING_POINT, &m_points, nullptr);
        Vec3 p = m_points.Count() ? m_points[0] : UNFRAMED;
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        // With z down, the positive z offset puts the eye below the framing point, looking
        // slightly up. For UNFRAMED the eye is at (0, 77.077, -32.272).
        GrTransformLookAt(GR_TRANSFORM_VIEW, {p.x + EYE_OFFSET.x, p.y + EYE_OFFSET.y, p.z + EYE_OFFSET.z}, p,
                          {0, 0, -1});
        // Half the view's extent at NEAR_DISTANCE: tan(0.105275) * 1000 is about 105.7. The same
        // value on both axes suits the square target.
        float e = std::tan(FIELD_OF_VIEW / 2) * NEAR_DISTANCE;
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, {-e, -e, e, e}, NEAR_DISTANCE);
        Vec3 viewPoint, viewRay;
        // The view point and ray are derived from the transforms loaded above, so this must follow
        // both of them.
        GrTransformUnproject(&viewPoint, 0, 0, false);
        GrTransformScreenRay(&viewRay, 0, 0);
        ModelViewSet(viewPoint, viewRay);
        m_models.Trunc(0);
        card.model->GetModels(&m_models);
        if (m_models.Count()) GrModelsSetFrustum(m_models.Count(), m_models.Ptr());
        // Added after the frustum call, which therefore sees the figure's models only. The
        // background exists because the caller skips cards without a model, and Add makes the two
        // together.
        m_models.Add(card.background);
        // Flushing before each change of target keeps drawing already queued from landing in the
        // wrong one.
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, target, true, nullptr);
        // Only depth is cleared; the background model supplies the colour behind the figure.
        GrDeviceClear(nullptr, GR_CLEAR_DEPTH, nullptr);
        GrDeviceRenderModels(nullptr, m_models.Ptr(), m_models.Count(), 0);
        GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
        GrDeviceFlush(nullptr);
        // One pop for each push above, so whatever is drawn next finds its own transforms.
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }

    void DrawBand(float width) {
        const UiArtStripShape band = {BAND_ART,     BAND_HEIGHT,        BAND_END,      BAND_END_U, 1.0f / 512,
                                      511.0f / 512, BAND_TEXTURE_FLAGS, BAND_OP_FLAGS, false};
        UiArtDrawStripShape(m_frameId, width, band, 0);
    }

    void SetMaterial(unsigned index, HGrMaterial material) {
        const UiCardMaterial card = {index, material};
        FrameSendMsg(Carousel(), UI_CARD_MSG_SET_MATERIAL, (void*)&card, nullptr);
    }

    void Add(const PregameCharacter& added) {
        Card* card = m_cards.Push();
        *card = {};
        if (added.character) card->character = *added.character;
        card->model = added.model;
        if (card->model) {
            // Balanced by the Release in FreeCard.
            card->model->AddRef();
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(UiChSelectorPicture(card->character), path);
            HGrTexture texture = GrTextureLoad(path, 0);
            HGrMaterial material = PictureMaterial(texture, BACKGROUND_FLAGS, 1);
            HandleClose(texture);
            card->background = UiCharModelBackground(material, 0);
            HandleClose(material);
        }
        // A new card starts with the default picture and keeps it until a portrait is drawn for
        // it.
        const UiCardDesc desc = {1, m_default, {0, 0, 1, 1}};
        FrameSendMsg(Carousel(), UI_CARD_MSG_ADD, (void*)&desc, nullptr);
        // The title is addressed by index, so the carousel must have its card first.
        SetTitle(m_cards.Count() - 1);
    }

    // The card shows its character's name; an empty slot an empty line.
    void SetTitle(unsigned index) {
        const UiCardText text = {index, 0, TextEncode(TEXT_LITERAL, PARAM_TEXT, m_cards[index].character.name, 0u)};
        FrameSendMsg(Carousel(), UI_CARD_MSG_SET_TEXT, (void*)&text, nullptr);
    }

    void Remove(const char16_t* name) {
        unsigned index = Find(name);
        if (index == NONE) return;
        // The card is blanked rather than taken out, so the indexes of the cards after it do not
        // shift.
        FreeCard(&m_cards[index]);
        // Without a model the card is skipped by OnFramePrepare, so its last portrait would
        // otherwise stay on show.
        SetMaterial(index, m_default);
        SetTitle(index);
    }

    // Leaves the card zeroed, which is the state of an empty slot.
    static void FreeCard(Card* card) {
        if (card->model) card->model->Release();
        HandleCloseSafe(card->background);
        *card = {};
    }
    void FreeCards() {
        for (unsigned i = 0; i < m_cards.Count(); ++i)
            FreeCard(&m_cards[i]);
        m_cards.Free();
    }

    TArray<Card> m_cards;
    HGrMaterial m_default = nullptr;
    HGrTexture m_targets[PORTRAITS] = {};
    HGrMaterial m_targetMaterials[PORTRAITS] = {};
    unsigned m_nextTarget = PORTRAITS - 1; // the first portrait takes target 0
    unsigned m_resetCount = 0;
    bool m_portraits = false;
    TArray<Vec3> m_points;
    TArray<HGrModel> m_models;
};

} // namespace

uint32_t UiChSelectorPicture(const NetCharacter& character) {
    UiChSummary summary;
    UiChSummaryInit(&summary);
    unsigned entry = UNKNOWN_REGION_PICTURE;
    // The map id is checked before the lookup; a record that does not decode, or an id out of
    // range, keeps entry 7.
    if (UiChSummaryDecodeCharacter(&summary, character, nullptr) && summary.mapId < MISSIONS) {
        // Region 3 gives picture 1200073. Region 27 is 5 past the table, beyond the five shared
        // entries, so it keeps entry 7 and gives 1200077.
        unsigned region = ConstMissionGetClientData(summary.mapId)->region;
        if (region < REGION_PICTURES)
            entry = region;
        else if (region - REGION_PICTURES < std::size(SHARED_REGION_PICTURE))
            entry = SHARED_REGION_PICTURE[region - REGION_PICTURES];
    }
    return REGION_PICTURE_FIRST + entry;
}

// The strip's own messages are recognised by range, so a new one must lie between ADD and RENAME
// and have a case in Answer. They need an existing instance; everything else goes to the common
// control procedure.
unsigned UiChSelectorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId >= UI_CH_SELECTOR_MSG_ADD && hdr->msgId <= UI_CH_SELECTOR_MSG_RENAME)
        return static_cast<UiChSelector*>(UiCtlInstanceGet(*hdr))->Answer(hdr->msgId, data, result);
    return UiCtlInstanceProc<UiChSelector>(hdr, data, result);
}
