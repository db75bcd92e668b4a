#include "Alert/Alert.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Const/Const.h"
#include "Download/DnDlg.h"
#include "Engine/Gr/Gr.h"
#include "Platform/Window/Wnd.h"

namespace {

constexpr int ALERT_WIDTH = 600;
constexpr int ALERT_HEIGHT = 200;
constexpr uint32_t ALERT_FACE = 0xFFECE9D8;
constexpr uint32_t ALERT_INK = 0xFF000000;
constexpr uint32_t ALERT_LINK = 0xFF003399;
constexpr uint32_t ALERT_LINK_HOVER = 0xFFFF3300;
constexpr unsigned ALERT_URL_CHARS = 260;

enum : unsigned {
    ALERT_ID_LINK = 1,
    ALERT_ID_YES = 2, // "OK" in a box with one button
    ALERT_ID_NO = 3,
};

// Embedded texts.
enum : unsigned {
    ALERT_TEXT_TITLE = 52,
    ALERT_TEXT_YES = 53,
    ALERT_TEXT_NO = 54,
    ALERT_TEXT_OK = 55,
};

#ifdef VANDREL_TEST_HOOKS
AlertIdleForTest s_idle;
#endif

struct EmbeddedText {
    explicit EmbeddedText(unsigned textEmb) { StrFromUtf8(text, arrsize(text), ConstTxtEmbGet(textEmb)); }
    char16_t text[256];
};

class CAlert : public CDnDlg {
public:
    explicit CAlert(unsigned urlId)
        : CDnDlg(EmbeddedText(ALERT_TEXT_TITLE).text, ALERT_WIDTH, ALERT_HEIGHT, true, true), m_urlId(urlId) {}

    // The link leaves the box open; the game window goes out of the way of the browser first.
    void OnCommand(unsigned id) override {
        if (id != ALERT_ID_LINK) {
            m_answer = id;
            return;
        }
        if (GrDeviceExists()) OsWindowMinimize(GrDeviceGetWindow(nullptr));
        UrlOpenId(m_urlId);
    }

    unsigned m_answer = 0;

private:
    unsigned m_urlId;
};

// Headless, a box with nothing to do takes its default answer, unless a test has more input for it.
bool IdleAnswers(CAlert* box, unsigned* step) {
    if (!WndIsHeadless() || WndPeekMessage()) return false;
    OsWindowPumpMessage(false); // paints
#ifdef VANDREL_TEST_HOOKS
    if (s_idle && s_idle(box, (*step)++)) return false;
#else
    (void)box;
    (void)step;
#endif
    return true;
}

unsigned Run(const char16_t* text, const char16_t* question, unsigned urlId) {
    LogMsg(LOG_TYPE_ERROR, u"Alert: %s%s%s", text, question ? u" " : u"", question ? question : u"");
    char url[ALERT_URL_CHARS];
    UrlGet(urlId, ALERT_URL_CHARS, url);
    char16_t link[ALERT_URL_CHARS];
    StrFromUtf8(link, ALERT_URL_CHARS, url);

    CAlert* box = new CAlert(urlId);
    if (question) {
        DnDlgAddControls(box, {DnCtlFill(0, {0, 0, ALERT_WIDTH, ALERT_HEIGHT}, ALERT_FACE),
                               DnCtlText(0, {16, 16, 584, 96}, ALERT_INK, DN_TEXT_WORDWRAP, text),
                               DnCtlText(0, {16, 128, 584, 144}, ALERT_INK, DN_TEXT_WORDWRAP, question),
                               DnCtlLink(ALERT_ID_LINK, {16, 96, 584, 128}, ALERT_LINK, ALERT_LINK_HOVER, 0, link),
                               DnCtlButton(ALERT_ID_YES, {220, 167, 296, 190}, ALERT_FACE, ALERT_INK, DN_CTL_DEFAULT,
                                           EmbeddedText(ALERT_TEXT_YES).text),
                               DnCtlButton(ALERT_ID_NO, {304, 167, 380, 190}, ALERT_FACE, ALERT_INK, 0,
                                           EmbeddedText(ALERT_TEXT_NO).text)});
    } else {
        DnDlgAddControls(box, {DnCtlFill(0, {0, 0, ALERT_WIDTH, ALERT_HEIGHT}, ALERT_FACE),
                               DnCtlText(0, {16, 16, 584, 128}, ALERT_INK, DN_TEXT_WORDWRAP, text),
                               DnCtlLink(ALERT_ID_LINK, {16, 128, 584, 144}, ALERT_LINK, ALERT_LINK_HOVER, 0, link),
                               DnCtlButton(ALERT_ID_YES, {262, 167, 338, 190}, ALERT_FACE, ALERT_INK, DN_CTL_DEFAULT,
                                           EmbeddedText(ALERT_TEXT_OK).text)});
    }
    // The link comes first in the Tab order, yet the default button has the first focus, so Enter answers.
    DnDlgSetFocus(box, ALERT_ID_YES);
    unsigned step = 0;
    // The box is done when answered, or when its window has gone (closed) or no native window is left.
    while (!box->m_answer && box->GetWindow()) {
        if (IdleAnswers(box, &step)) {
            box->m_answer = ALERT_ID_YES;
            break;
        }
        if (!OsWindowPumpMessage(true)) break;
    }
    unsigned answer = box->m_answer;
    delete box;
    return answer;
}

} // namespace

void AlertShow(const char16_t* text, unsigned urlId) {
    Run(text, nullptr, urlId);
}

bool AlertAsk(const char16_t* text, const char16_t* question, unsigned urlId) {
    return Run(text, question, urlId) == ALERT_ID_YES;
}

#ifdef VANDREL_TEST_HOOKS
void AlertSetIdleForTest(AlertIdleForTest idle) {
    s_idle = idle;
}
#endif
