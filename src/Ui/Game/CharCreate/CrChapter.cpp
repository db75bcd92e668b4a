/*
 * Shows one selectable card per chapter and writes the selection into the shared CrContext.
 * Creating the frame builds the cards and selects the last chapter; after that a selection notify
 * from the card list sets the chapter, and one whose flag is set also raises the next-page notify.
 * CrPageAddCard does the work of one card: it turns a texture file into a material, adds the card
 * and then sets its title.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Const/ConstMission.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/CharCreate/CrPages.h"
#include "Ui/UiCardSelect.h"

namespace {

constexpr uint32_t CHAPTER_ART[CREATION_CHAPTERS] = {164429, 164431, 205456};

class CCrChapter : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        m_context = (CrContext*)*(const uintptr_t*)data;
        ASSERT_TEXT(m_context, "msg.createParam");
        Build();
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != CR_PAGE_CHILD_CARDS || notify.notifyId != UI_CARD_NOTIFY_SELECTED) return;
        const UiCardNotify& card = *(const UiCardNotify*)notify.data;
        // Cards count from 0 and chapters from 1, so card 2 sets chapter 3.
        ASSERT_TEXT(card.index < CREATION_CHAPTERS, "chapter");
        m_context->SetChapter(card.index + 1);
        if (card.flag) FrameNotify(m_frameId, CR_PAGE_NOTIFY_NEXT, nullptr, nullptr);
    }
    void OnFrameShow(void* data) override {
        if ((uintptr_t)data == 1) FrameSendMsg(Cards(), UI_CARD_MSG_FADE_IN, nullptr, nullptr);
    }

private:
    FrameId Cards() const { return FrameGetChild(m_frameId, CR_PAGE_CHILD_CARDS); }

    // The last chapter is the one offered first.
    void Build() {
        // A rebuild reuses the child id, so the old list has to go first.
        if (FrameId old = Cards()) FrameDestroy(old);
        const UiCardSelectParams params = {0.5f, 0.5f, 0, 0.5f, 1, 5};
        FrameId cards =
            FrameCreate(m_frameId, 0x80, CR_PAGE_CHILD_CARDS, UiCardSelectProc, (uintptr_t)&params, nullptr);
        FrameSetTextStyle(cards, 9);
        const float whole[4] = {0, 0, 1, 1};
        for (unsigned k = 1; k <= CREATION_CHAPTERS; ++k)
            CrPageAddCard(cards, CHAPTER_ART[k - 1], 64, 256, whole, k - 1, 0, ConstChapterGetTitle(k));
        FrameSendMsg(cards, UI_CARD_MSG_SELECT, (void*)(uintptr_t)(CREATION_CHAPTERS - 1), nullptr);
        // Set directly as well, so the context agrees with the selected card even if the select
        // message raises no notify.
        m_context->SetChapter(CREATION_CHAPTERS);
    }

    CrContext* m_context = nullptr;
};

} // namespace

void CrPageAddCard(FrameId cards, uint32_t textureFile, uint32_t loadFlags, uint32_t materialFlags,
                   const float (&texRect)[4], unsigned index, uint32_t titleFlags, TextStringId title) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(textureFile, path);
    HGrTexture texture = GrTextureLoad(path, loadFlags);
    HGrMaterial picture = GrMaterialCreate(1, &texture, &CR_LAYER_OP, nullptr, nullptr, nullptr, materialFlags, 0);
    const UiCardDesc desc = {1, picture, {texRect[0], texRect[1], texRect[2], texRect[3]}};
    FrameSendMsg(cards, UI_CARD_MSG_ADD, (void*)&desc, nullptr);
    // Both handles were obtained here and are closed only after the add message that passes the
    // material on.
    HandleClose(picture);
    HandleClose(texture);
    // The description above carries no index, so index must be the place the card just took; Build
    // adds 0, 1, 2 in turn.
    const UiCardText text = {index, titleFlags, TextEncodeId(title)};
    FrameSendMsg(cards, UI_CARD_MSG_SET_TEXT, (void*)&text, nullptr);
}

unsigned CrChapterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CCrChapter>(hdr, data, result);
}
