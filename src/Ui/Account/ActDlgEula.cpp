// The user agreement: the territory's agreement text in the current text language, read from the archive, with
// accept (tells 7 with the agreement's version) and decline (8). A missing file leaves the dialog empty but
// acceptable; a file without readable text cannot be accepted.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameMsg.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

constexpr unsigned CHILD_TITLE = 0;
constexpr TextStringId TEXT_TITLE = 82, TEXT_ACCEPT = 83, TEXT_DECLINE = 84;
constexpr unsigned TEXT_STYLE_TITLE = 8;
constexpr unsigned VIEW_STYLE = 0x20000, ACCEPT_STYLE = 0x44000, DECLINE_STYLE = 0x42000;
constexpr char16_t BOM = 0xFEFF;

// State of one agreement dialog. Load fills the file handle and the text and Release empties both,
// so the two alternate: Load at creation, Release then Load on a language change, Release at the
// end.
struct Eula : CtlInstance {
    unsigned m_territory = ~0u;
    HFile m_file = nullptr;
    TArray<char16_t> m_text; // terminated
    // Set by Load before the file is opened, so accepting reports a version even when there is no
    // file.
    uint32_t m_version = 0;

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    // The creation parameter is the territory's index into the agreement table and must be below
    // CONST_EULAS. All children are created before Load, which switches the accept button and
    // sends the text to the view's content.
    void OnCreate(uintptr_t param) {
        ASSERT_TEXT(param < CONST_EULAS, "m_territory < TERRITORIES");
        m_territory = (unsigned)param;
        FrameId title =
            FrameCreate(m_frameId, 0, CHILD_TITLE, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_TITLE), u"TxtTitle");
        FrameSetTextStyle(title, TEXT_STYLE_TITLE);
        // Tells the view to build a plain text control as its content, which Load later reaches
        // through CtlViewGetContent.
        const CtlViewFrame content = {0, CtlTextProc, 0};
        FrameCreate(m_frameId, VIEW_STYLE, ACT_DLG_EULA_CHILD_TEXT, UiCtlViewProc, (uintptr_t)&content, u"TxtEula");
        FrameId accept = FrameCreate(m_frameId, ACCEPT_STYLE, ACT_DLG_EULA_CHILD_ACCEPT, UiCtlBtnProc, 0, u"BtnAccept");
        CtlBtnSetCodedText(accept, TextEncodeId(TEXT_ACCEPT));
        FrameId decline =
            FrameCreate(m_frameId, DECLINE_STYLE, ACT_DLG_EULA_CHILD_DECLINE, UiCtlBtnProc, 0, u"BtnDecline");
        CtlBtnSetCodedText(decline, TextEncodeId(TEXT_DECLINE));
        FrameSetForm(m_frameId, u"ActDlgEula");
        FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
        Load();
    }

    // Needs a released state: no open file and no text, as both assertions demand.
    void Load() {
        ASSERT(!m_file);
        ASSERT_TEXT(!m_text.Count(), "!m_text");
        const ConstEula* eula = ConstEulaGetData(m_territory);
        unsigned language = TextGetLanguage();
        m_version = eula->value;
        // A text language beyond the agreement's table falls back to the file of language 0.
        m_file = FileOpen(eula->files[language < CONST_EULA_LANGUAGES ? language : 0], FILE_OPEN_READ, nullptr);
        if (!m_file) return;
        // The file's text is not terminated: it is copied as far as it goes, past its byte-order mark.
        unsigned bytes = 0;
        const char16_t* text = FileReadText(m_file, &bytes);
        // Whole characters only: 7 bytes give 3 units, and a failed read gives 0.
        unsigned units = text ? bytes / sizeof(char16_t) : 0;
        // Either 0 or 1. Testing units first keeps text[0] from being read when the text is null
        // or empty.
        unsigned skip = units && text[0] == BOM;
        // With 5 units and a leading mark, skip is 1 and the array gets 5 elements: 4 characters
        // and the terminator at index 4. With no units it holds just the terminator.
        m_text.SetCount(units - skip + 1);
        for (unsigned i = skip; i < units; ++i)
            m_text[i - skip] = text[i];
        m_text[units - skip] = 0;
        // The loop has copied the characters by now, so the file's own buffer can be given back.
        if (text) FileUnlock(m_file, text);
        // An empty first element covers a failed read, an empty file and a file with nothing but
        // the mark.
        FrameEnable(Child(ACT_DLG_EULA_CHILD_ACCEPT), m_text[0] != 0);
        FrameSendMsg(CtlViewGetContent(Child(ACT_DLG_EULA_CHILD_TEXT)), CTL_TEXT_MSG_SET_TEXT, m_text.Ptr(), nullptr);
    }

    // Can be called in any state, also after a Load that found no file. Clearing the handle is
    // what lets the next Load pass its assertion.
    void Release() {
        m_text.Free();
        if (m_file) HandleClose(m_file);
        m_file = nullptr;
    }

    void OnDestroy() { Release(); }

    // The message's arguments are not needed, because Load asks for the current language itself.
    void OnLanguage(void*, void*) {
        Release();
        Load();
        FrameInvalidateRect(m_frameId);
    }

    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        if (notify.childCode != ACT_DLG_EULA_CHILD_ACCEPT && notify.childCode != ACT_DLG_EULA_CHILD_DECLINE) return;
        // Both buttons go dead before the parent is told, so a second click cannot send a second
        // answer.
        FrameEnable(Child(ACT_DLG_EULA_CHILD_ACCEPT), 0);
        FrameEnable(Child(ACT_DLG_EULA_CHILD_DECLINE), 0);
        // The version travels as the pointer's value and is not an address to read from.
        if (notify.childCode == ACT_DLG_EULA_CHILD_ACCEPT)
            FrameNotify(m_frameId, ACT_NOTIFY_DONE, (void*)(uintptr_t)m_version, nullptr);
        else
            FrameNotify(m_frameId, ACT_NOTIFY_CANCEL, nullptr, nullptr);
    }
};

} // namespace

unsigned ActDlgEulaProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return CtlInstanceProc<Eula>(hdr, data, result);
}
