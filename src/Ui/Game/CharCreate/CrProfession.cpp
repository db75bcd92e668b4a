/*
 * Runs the profession page of character creation: a card carousel of the allowed professions with
 * a description and, in some languages, a separate name. Selecting a card only sends a request to
 * the context; the texts follow when the context announces the changed profession. A change of
 * chapter or sex builds the carousel again. The list of professions is refilled together with the
 * cards, as it translates a card's index back to a profession.
 */
#include <initializer_list>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/CharCreate/CrPages.h"
#include "Ui/UiCardSelect.h"

namespace {

enum : unsigned {
    CHILD_DESCRIPTION = 1,
    CHILD_NAME = 2,
};

// Indexed by profession number; entry 0 is a filler, since cards start at profession 1.
constexpr uint32_t PROFESSION_ART[CHAR_PROFESSIONS] = {
    0, 164455, 164451, 164447, 164449, 164445, 164443, 164441, 164453, 205464, 205462,
};
// Indexed by the context's current profession, which must be below CHAR_PROFESSIONS.
constexpr TextStringId PROFESSION_DESCRIPTION[CHAR_PROFESSIONS] = {
    0, 425, 428, 429, 430, 431, 432, 426, 427, 31546, 31547,
};
constexpr unsigned TEXT_PARAM_CODED = 10;
constexpr float DESCRIPTION_Y = 68;

// Text languages whose card titles do not already name the profession.
bool ShowsName(unsigned language) {
    return language == 1 || language == 6 || language == 7 || language == 8;
}

class CCrProfession : public CUiCtlFrame {
public:
    // Makes the texts and cards and fills them from the context, and only then registers for the
    // messages that update them.
    void OnFrameCreate(void* data) override {
        m_context = (CrContext*)*(const uintptr_t*)data;
        ASSERT_TEXT(m_context, "msg.createParam");
        FrameId description = FrameCreate(m_frameId, 0x24100, CHILD_DESCRIPTION, CtlTextProc, 0, nullptr);
        FrameAddClass(description, UiCtlTipProc, 0);
        FrameId name = FrameCreate(m_frameId, 0x24000, CHILD_NAME, CtlTextProc, 0, u"Name");
        FrameAddClass(name, UiCtlTipProc, 0);
        FrameSetTextStyle(name, 8);
        Build();
        UpdateTexts();
        FrameSetForm(m_frameId, u"CharCreate-Profession");
        // Shaped like the language message's data, whose first word is the language, so the same
        // handler sets the first visibility of the name.
        const uint32_t language[2] = {TextGetLanguage(), 0};
        OnFrameLanguageChanged((void*)language);
        for (unsigned msgId : {(unsigned)CR_MSG_CHAPTER_CHANGED, (unsigned)CR_MSG_PROFESSION_CHANGED,
                               (unsigned)CR_MSG_SEX_CHANGED, (unsigned)FRAME_MSG_LANGUAGE})
            FrameRegisterMsg(m_frameId, msgId);
    }
    void OnFrameLanguageChanged(void* data) override {
        FrameShow(FrameGetChild(m_frameId, CHILD_NAME), ShowsName(*(const uint32_t*)data) ? 1 : 0);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != CR_PAGE_CHILD_CARDS || notify.notifyId != UI_CARD_NOTIFY_SELECTED) return;
        const UiCardNotify& card = *(const UiCardNotify*)notify.data;
        ASSERT_TEXT(card.index < m_professions.Count(), "index < m_count");
        // The card index is a place in m_professions, not a profession number. If only professions
        // 1, 3 and 4 are allowed, card 2 stands for profession 4.
        m_context->RequestProfession(m_professions[card.index]);
        // The flag tells an accepted card from one that was merely selected; only the former asks
        // for the next step.
        if (card.flag) FrameNotify(m_frameId, CR_PAGE_NOTIFY_NEXT, nullptr, nullptr);
    }
    void OnFrameShow(void* data) override {
        if ((uintptr_t)data == 1) FrameSendMsg(Cards(), UI_CARD_MSG_FADE_IN, nullptr, nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameId description = FrameGetChild(m_frameId, CHILD_DESCRIPTION);
        // The text may take up to half the page width and is then centred by its real size: on a
        // page 800 wide, a text 300 wide within its limit of 400 starts at x 250.
        Vec2 size = FrameGetPreferredSizeWithin(description, {layout.width / 2, layout.height});
        FrameSetRect(description, {(layout.width - size.x) / 2, DESCRIPTION_Y}, size);
    }

    void OnCreationMsg(unsigned msgId) {
        // A profession change updates the texts only; building then would put the selection back
        // on profession 1's card after every pick. A chapter change only builds, and a sex change
        // does both.
        if (msgId != CR_MSG_PROFESSION_CHANGED) Build();
        if (msgId != CR_MSG_CHAPTER_CHANGED) UpdateTexts();
    }

private:
    FrameId Cards() const { return FrameGetChild(m_frameId, CR_PAGE_CHILD_CARDS); }

    // Profession 1's card is the one offered; the context keeps the profession the server confirmed.
    void Build() {
        // The old carousel goes first, because the new one takes the same child code.
        if (FrameId old = Cards()) FrameDestroy(old);
        const UiCardSelectParams params = {0.33296215f, 1.3f, 0, 0.988989f, 1, m_context->GetChapter() == 1 ? 8u : 10u};
        FrameId cards =
            FrameCreate(m_frameId, 0x80, CR_PAGE_CHILD_CARDS, UiCardSelectProc, (uintptr_t)&params, nullptr);
        FrameSetTextStyle(cards, 9);
        m_professions.Trunc(0);
        const float art[4] = {0, 0, 0.8984375f, 0.876953125f};
        for (unsigned p = 1; p < CHAR_PROFESSIONS; ++p) {
            // A profession that is not allowed uses up no index, so card indices stay without gaps
            // and match m_professions.
            if (!m_context->IsProfessionAllowed(p)) continue;
            unsigned index = m_professions.Count();
            m_professions.Add(p);
            CrPageAddCard(cards, PROFESSION_ART[p], 32, 384, art, index, UI_CARD_TEXT_VERTICAL,
                          ConstCharGetProfessionText3(p));
            // Sent once the card exists. Profession 1 is tried first, so its index is 0; if it is
            // not allowed, nothing is selected here.
            if (p == 1) FrameSendMsg(cards, UI_CARD_MSG_SELECT, (void*)(uintptr_t)index, nullptr);
        }
    }
    void UpdateTexts() {
        unsigned p = m_context->GetProfession();
        TextStringId name = ConstCharGetProfessionName(p);
        CtlTextSetCodedText(FrameGetChild(m_frameId, CHILD_NAME), TextEncodeId(name));
        // Holds the encoded name and must live until TextEncode has worked it into the
        // description.
        TArray<CodedString> buffer;
        const CodedString* nameText = TextEncodeIdTo(&buffer, name);
        CtlTextSetCodedText(FrameGetChild(m_frameId, CHILD_DESCRIPTION),
                            TextEncode(PROFESSION_DESCRIPTION[p], TEXT_PARAM_CODED, nameText, 0u));
    }

    // Borrowed from the create parameter, not freed here.
    CrContext* m_context = nullptr;
    // The profession of each card in card order, valid for the current carousel only.
    TArray<uint32_t> m_professions;
};

} // namespace

// Creation messages go straight to the page object and need a live instance; all others take the
// common path, which also creates and destroys the object.
unsigned CrProfessionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if ((hdr->msgId == CR_MSG_CHAPTER_CHANGED || hdr->msgId == CR_MSG_PROFESSION_CHANGED ||
         hdr->msgId == CR_MSG_SEX_CHANGED) &&
        hdr->param && *hdr->param) {
        static_cast<CCrProfession*>(UiCtlInstanceGet(*hdr))->OnCreationMsg(hdr->msgId);
        return 0;
    }
    return UiCtlInstanceProc<CCrProfession>(hdr, data, result);
}
