// The card strip: the account's slots as carousel cards in the selection screen's order, each carrying its
// character's record and a reference on its figure while the card lives.
#include "Ui/Char/UiChSelector.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiPregame.h"

namespace {

constexpr unsigned CHILD_CAROUSEL = 0;
constexpr uint32_t DEFAULT_PICTURE = 198422;
constexpr unsigned CARD_GROWTH = 64;
constexpr TextStringId TEXT_LITERAL = 8;
constexpr unsigned PARAM_TEXT = 7;
constexpr unsigned NONE = (unsigned)-1;

struct Card {
    NetCharacter character; // zero for an empty slot
    UiChModel* model;       // one reference; null for an empty slot
};

class UiChSelector : public CUiCtlFrame {
public:
    UiChSelector() { m_cards.SetGrowthStep(CARD_GROWTH); }

    void OnFrameCreate(void*) override {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(DEFAULT_PICTURE, path);
        HGrTexture texture = GrTextureLoad(path, 32);
        const uint32_t op = 0, opFlags = 0x180;
        m_default = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, 0x180, 0);
        HandleClose(texture);
        const UiCardSelectParams params = {0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};
        FrameCreate(m_frameId, 0x80, CHILD_CAROUSEL, UiCardSelectProc, (uintptr_t)&params, nullptr);
    }
    void OnFrameDestroy() override {
        FreeCards();
        HandleClose(m_default);
        m_default = nullptr;
    }
    void OnFrameShow(void* data) override {
        if ((uintptr_t)data) FrameSendMsg(Carousel(), UI_CARD_MSG_FADE_IN, nullptr, nullptr);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != CHILD_CAROUSEL || notify.notifyId != UI_CARD_NOTIFY_SELECTED) return;
        const UiCardNotify& picked = *(const UiCardNotify*)notify.data;
        ASSERT_TEXT(picked.index < m_cards.Count(), "index < m_cards.Count()");
        const char16_t* name = m_cards[picked.index].character.name;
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
        case UI_CH_SELECTOR_MSG_SELECT:
            FrameSendMsg(Carousel(), UI_CARD_MSG_SELECT, (void*)(uintptr_t)Find((const char16_t*)data), nullptr);
            break;
        case UI_CH_SELECTOR_MSG_GET_SELECTED:
            ASSERT_TEXT(result, "index");
            *(unsigned*)result = NONE;
            FrameSendMsg(Carousel(), UI_CARD_MSG_GET_SELECTED, nullptr, result);
            break;
        case UI_CH_SELECTOR_MSG_REMOVE: Remove((const char16_t*)data); break;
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
        if (!name || !name[0]) return NONE;
        for (unsigned i = 0; i < m_cards.Count(); ++i)
            if (!StrCmp(m_cards[i].character.name, name)) return i;
        return NONE;
    }

    void Add(const PregameCharacter& added) {
        Card* card = m_cards.Push();
        *card = {};
        if (added.character) card->character = *added.character;
        card->model = added.model;
        if (card->model) card->model->AddRef();
        const UiCardDesc desc = {1, m_default, {0, 0, 1, 1}};
        FrameSendMsg(Carousel(), UI_CARD_MSG_ADD, (void*)&desc, nullptr);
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
        FreeCard(&m_cards[index]);
        const UiCardMaterial material = {index, m_default};
        FrameSendMsg(Carousel(), UI_CARD_MSG_SET_MATERIAL, (void*)&material, nullptr);
        SetTitle(index);
    }

    static void FreeCard(Card* card) {
        if (card->model) card->model->Release();
        *card = {};
    }
    void FreeCards() {
        for (unsigned i = 0; i < m_cards.Count(); ++i)
            FreeCard(&m_cards[i]);
        m_cards.Free();
    }

    TArray<Card> m_cards;
    HGrMaterial m_default = nullptr;
};

} // namespace

unsigned UiChSelectorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId >= UI_CH_SELECTOR_MSG_ADD && hdr->msgId <= UI_CH_SELECTOR_MSG_RENAME)
        return static_cast<UiChSelector*>(UiCtlInstanceGet(*hdr))->Answer(hdr->msgId, data, result);
    return UiCtlInstanceProc<UiChSelector>(hdr, data, result);
}
