/*
 * Builds the install menu, the error box and the repair and disc-install windows on CDnDlg and
 * runs their modal loops. A loop asks DnWindowTakesDefault first, then pumps a native message and
 * looks at a member that OnCommand or OnDeviceNotice sets. Callers hold the repair and disc
 * windows as opaque DnWindow pointers, which are cast back to CDnArchiveWindow here. The test
 * hooks are shared variables that supply answers, or hear of progress, when the loops and
 * DnWindowSetProgress reach them.
 */
#include <atomic>

#include "Base/Os/Linux/Exe/ExeIo.h"

#include "Base/Os/OsStr.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Download/DnSplashArt.h"
#include "Download/DnWindow.h"
#include "Download/DnWindowLocal.h"
#include "Download/Download.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

namespace {

constexpr uint32_t DN_STRIPES[] = {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D};
constexpr DnRect DN_LOGO_AREA = {28, 50, 488, 186};
constexpr unsigned DN_CODE_PAGE_TRADITIONAL = 3;
constexpr unsigned DN_LANGUAGE_TRADITIONAL = 6;

#ifdef VANDREL_TEST_HOOKS
std::atomic<DnWindowScriptForTest> s_script;
#endif

} // namespace

void DnTextGet(unsigned textEmb, char16_t* dst, unsigned chars) {
    StrAnsiToUnicode(dst, ConstTxtEmbGet(textEmb), chars);
}

void DnWindowAddStripes(CDnDlg* dialog, const DnRect& area) {
    DnDlgAddControls(dialog, {DnCtlStripes(0, area, DN_STRIPES, arrsize(DN_STRIPES))});
}

void DnWindowAddBackground(CDnDlg* dialog) {
    DnWindowAddStripes(dialog, {0, 0, dialog->GetLogicalWidth(), dialog->GetLogicalHeight()});
    // Both the code page's language and the user's must match; one alone keeps the usual logo.
    bool traditional =
        OsGetCodePageLanguage() == DN_CODE_PAGE_TRADITIONAL && OsGetUserLanguage() == DN_LANGUAGE_TRADITIONAL;
    const DnPicture& logo = traditional ? DnPictureLogoTraditional : DnPictureLogo;
    DnRect rect = DnFitRect(DN_LOGO_AREA, (int)logo.width, (int)logo.height, dialog->GetLogicalWidth(),
                            dialog->GetLogicalHeight());
    DnDlgAddControls(dialog, {DnCtlPicture(0, rect, logo)});
}

bool DnWindowTakesDefault(CDnDlg* dialog) {
    // The order matters: with a display this returns before the queue is looked at, and a waiting
    // message is left for the caller to pump. After false the caller must pump, or the message or
    // the script's input never arrives.
    if (!WndIsHeadless() || WndPeekMessage()) return false;
#ifdef VANDREL_TEST_HOOKS
    // Read once into a local, so the pointer tested is the pointer called even if a test changes
    // the hook meanwhile.
    if (DnWindowScriptForTest script = s_script; script && script(dialog)) return false;
#else
    (void)dialog;
#endif
    return true;
}

#ifdef VANDREL_TEST_HOOKS
void DnWindowSetScriptForTest(DnWindowScriptForTest script) {
    s_script = script;
}
#endif

namespace {

constexpr uint32_t DN_GREY = 0xFF464646;
constexpr uint32_t DN_LIGHT = 0xFFE0E0E0;
constexpr uint32_t DN_BLACK = 0xFF000000;
constexpr uint32_t DN_WHITE = 0xFFFFFFFF;
constexpr uint32_t DN_FACE = 0xFFD4D0C8;
// Lies outside the answers 0 to 2, so the menu's loop can tell that nothing was picked.
constexpr unsigned DN_NO_ANSWER = ~0u;

// Indices of the embedded texts that ConstTxtEmbGet looks up; they must keep in step with that
// table.
enum : unsigned {
    TEXT_INSTALLED_AT = 0,
    TEXT_REPAIRING = 7,
    TEXT_INSTALLING = 24,
    TEXT_INSERT_DISC = 25,
    TEXT_VIRUS_SCANNER = 26,
    TEXT_WHAT_TO_DO = 1,
    TEXT_RUN = 3,
    TEXT_REINSTALL = 4,
    TEXT_UNINSTALL = 5,
    TEXT_OK = 13,
};

#ifdef VANDREL_TEST_HOOKS
std::atomic<unsigned> s_installAnswer{DOWNLOAD_INSTALL_QUIT};
char s_lastError[1024];
std::atomic<DnDiscPromptForTest> s_prompt;
std::atomic<DnWindowProgressForTest> s_progress;
#endif

// Options 1 to 3 answer 0 to 2.
class CDnInstallMenu : public CDnDlg {
public:
    CDnInstallMenu(const char16_t* installPath, bool uninstall)
        : CDnDlg(DN_WINDOW_TITLE16, DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT, true) {
        DnWindowAddBackground(this);
        DnDlgAddControls(this,
                         {
                             DnCtlText(0, {54, 180, 502, 204}, DN_GREY, DN_TEXT_HEIGHT_18, CDnText(TEXT_INSTALLED_AT)),
                             DnCtlFill(0, {54, 204, 466, 228}, 0xFF949088),
                             DnCtlFrame(0, {54, 204, 466, 228}, 0xFF404040),
                             DnCtlPicture(0, {61, 208, 77, 224}, DnPictureFolder),
                             DnCtlText(0, {81, 208, 464, 226}, DN_BLACK, 0, installPath),
                         });
        // Without the run option the question moves down into its row, from 240 to 264, and the
        // other two options stay put. Their ids stay 2 and 3 as well, so the answers mean the same
        // in both forms.
        if (uninstall) {
            DnDlgAddControls(this,
                             {DnCtlText(0, {54, 264, 502, 288}, DN_GREY, DN_TEXT_HEIGHT_18, CDnText(TEXT_WHAT_TO_DO))});
        } else {
            DnDlgAddControls(
                this, {
                          DnCtlText(0, {54, 240, 502, 264}, DN_GREY, DN_TEXT_HEIGHT_18, CDnText(TEXT_WHAT_TO_DO)),
                          Option(1, 264, TEXT_RUN),
                      });
        }
        DnDlgAddControls(this, {Option(2, 288, TEXT_REINSTALL), Option(3, 312, TEXT_UNINSTALL)});
    }
    // Id 2 becomes 1, DOWNLOAD_INSTALL_GO_ON. An id of 0 would wrap to DN_NO_ANSWER and leave the
    // menu open.
    void OnCommand(unsigned id) override { m_answer = id - 1; }

    unsigned m_answer = DN_NO_ANSWER;

private:
    static CDnCtl* Option(unsigned id, int top, unsigned text) {
        return DnCtlOption(id, {54, top, 502, top + 24}, DN_GREY, DN_LIGHT, DN_TEXT_HEIGHT_18, 0, CDnText(text));
    }
};

class CDnErrorBox : public CDnDlg {
public:
    explicit CDnErrorBox(const char* text) : CDnDlg(DN_WINDOW_TITLE16, DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT, true) {
        char16_t message[1024];
        StrAnsiToUnicode(message, text, arrsize(message));
        if (!WndIsHeadless()) DnDlgEcho(message);
        DnWindowAddBackground(this);
        // The panel reaches lower than the splash's, so that eight lines of text ("Already Running", a failed
        // connection with its server) end above the button instead of running under it.
        DnDlgAddControls(this,
                         {
                             DnCtlFill(0, {32, 158, 480, 346}, 0xF0804040),
                             DnCtlFrame(0, {32, 158, 480, 346}, DN_BLACK),
                             DnCtlText(0, {36, 162, 476, 310}, DN_WHITE, DN_TEXT_WORDWRAP | DN_TEXT_BOLD, message),
                             DnCtlButton(1, {388, 314, 468, 338}, DN_FACE, DN_BLACK, 0, CDnText(TEXT_OK)),
                         });
    }
    // Or-ed in, so a later command cannot take back the OK.
    void OnCommand(unsigned id) override { m_done |= id == 1; }

    bool m_done = false;
};

// The repair window and the disc-install window with its prompt; a device arrival ends the prompt.
class CDnArchiveWindow : public CDnDlg {
public:
    explicit CDnArchiveWindow(bool disc) : CDnDlg(DN_WINDOW_TITLE16, DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT, true) {
        if (disc)
            DiscPage();
        else
            RepairPage();
    }
    void RepairPage() {
        DnWindowAddBackground(this);
        DnDlgAddControls(this,
                         {
                             DnCtlBar(DN_WINDOW_REPAIR_BAR, {80, 330, 404, 334}, DN_GREY),
                             DnCtlText(0, {80, 298, 404, 326}, DN_GREY, DN_TEXT_HEIGHT_22, CDnText(TEXT_REPAIRING)),
                         });
    }
    // Adds to whatever controls are there, so the dialog must be empty first: it is in the
    // constructor, and DnDiscPrompt clears it. The bar is set from m_percent and so keeps its
    // place across a prompt.
    void DiscPage() {
        DnWindowAddBackground(this);
        DnDlgAddControls(this, {
                                   DnCtlText(0, {56, 310, 484, 350}, DN_LIGHT, DN_TEXT_WORDWRAP | DN_TEXT_BOLD,
                                             CDnText(TEXT_VIRUS_SCANNER)),
                                   DnCtlPercentBar(DN_WINDOW_DISC_BAR, {28, 254, 484, 278}, DN_GREY, DN_LIGHT),
                                   DnCtlText(0, {28, 234, 484, 254}, DN_LIGHT, DN_TEXT_BOLD, CDnText(TEXT_INSTALLING)),
                               });
        DnDlgSetValue(this, DN_WINDOW_DISC_BAR, m_percent);
    }
    void PromptPage(unsigned disc) {
        DnDlgRemoveControls(this);
        DnWindowAddBackground(this);
        DnWindowAddStripes(this, {0, 230, DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT});
        DnDlgAddControls(this,
                         {
                             DnCtlText(0, {28, 250, 484, 300}, DN_LIGHT, DN_TEXT_HEIGHT_22 | DN_TEXT_WORDWRAP,
                                       CDnText(TEXT_INSERT_DISC, disc)),
                             DnCtlButton(1, {350, 308, 484, 332}, DN_GREY, DN_LIGHT, DN_CTL_DEFAULT, CDnText(TEXT_OK)),
                         });
    }
    // Counts only while a prompt is up; an OK or a device notice at other times changes nothing.
    void OnCommand(unsigned id) override { m_continue |= m_prompting && id == 1; }
    void OnDeviceNotice() override { m_continue |= m_prompting; }

    unsigned m_percent = 0;
    bool m_prompting = false;
    bool m_continue = false;
};

} // namespace

// The last argument is ignored here. The default is asked for before the waiting pump, since an
// empty queue without a display could otherwise hold the loop for ever. A failed pump or a closed
// window counts as quitting.
unsigned DownloadRunInstallMenu(const char16_t* installPath, bool uninstall, const char16_t*) {
    CDnInstallMenu menu(installPath, uninstall);
    while (menu.m_answer == DN_NO_ANSWER) {
        if (DnWindowTakesDefault(&menu)) {
#ifdef VANDREL_TEST_HOOKS
            return s_installAnswer;
#else
            return DOWNLOAD_INSTALL_QUIT;
#endif
        }
        if (!OsWindowPumpMessage(true) || !menu.GetWindow()) return DOWNLOAD_INSTALL_QUIT;
    }
    return menu.m_answer;
}

void DnErrorShow(const char* text) {
#ifdef VANDREL_TEST_HOOKS
    // Stored before the box opens, so a test can read it however the box ends.
    StrCopyA(s_lastError, text, sizeof s_lastError);
#endif
    CDnErrorBox box(text);
    while (!box.m_done) {
        if (DnWindowTakesDefault(&box)) break;
        if (!OsWindowPumpMessage(false) || !box.GetWindow()) break;
        // The pump above does not wait, so without this pause the loop would spin and keep a
        // processor core busy.
        ExeSleep(10);
    }
}

// The caller owns the window and must hand it to DnWindowDestroy, which deletes it as a
// CDnArchiveWindow; no other kind of dialog may go through these pointers.
DnWindow* DnRepairWindowCreate() {
    return (DnWindow*)new CDnArchiveWindow(false);
}

DnWindow* DnDiscWindowCreate() {
    return (DnWindow*)new CDnArchiveWindow(true);
}

void DnWindowSetProgress(DnWindow* window, unsigned control, unsigned value) {
    CDnArchiveWindow* dialog = (CDnArchiveWindow*)window;
    // Kept for DiscPage, which builds the bar anew after a prompt; the repair page is built only
    // once, so its value is not kept.
    if (control == DN_WINDOW_DISC_BAR) dialog->m_percent = value;
    DnDlgSetValue(dialog, control, value);
    DnDlgRepaint(dialog);
#ifdef VANDREL_TEST_HOOKS
    if (DnWindowProgressForTest progress = s_progress) progress(control, value);
#endif
}

bool DnWindowPump() {
    return OsWindowPumpMessage(false) != 0;
}

void DnWindowDestroy(DnWindow* window) {
    delete (CDnArchiveWindow*)window;
}

// Swaps the disc page for the prompt, pumps until the answer is in, then puts the disc page back,
// after a cancel as well. True means OK or a device notice; a window closed meanwhile gives false
// whatever was answered.
bool DnDiscPrompt(DnWindow* window, unsigned disc) {
    CDnArchiveWindow* dialog = (CDnArchiveWindow*)window;
    dialog->PromptPage(disc);
    dialog->m_prompting = true;
    // Cleared for each prompt, since an answered one leaves it set and the next loop would end at
    // once.
    dialog->m_continue = false;
    bool answered = true;
    while (!dialog->m_continue) {
        if (DnWindowTakesDefault(dialog)) {
#ifdef VANDREL_TEST_HOOKS
            // A test's answer comes as the disc's arrival would.
            DnDiscPromptForTest prompt = s_prompt;
            if (prompt && prompt(disc)) {
                // The posted message makes the next DnWindowTakesDefault return false, the pump
                // delivers it, and OnDeviceNotice sets m_continue.
                WndHeadlessPost(dialog->GetWindow(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
                continue;
            }
#endif
            answered = false;
            break;
        }
        if (!OsWindowPumpMessage(false)) {
            answered = false;
            break;
        }
        ExeSleep(10);
    }
    dialog->m_prompting = false;
    if (!dialog->GetWindow()) return false;
    DnDlgRemoveControls(dialog);
    dialog->DiscPage();
    return answered;
}

#ifdef VANDREL_TEST_HOOKS
void DownloadSetInstallAnswerForTest(unsigned answer) {
    s_installAnswer = answer;
}

const char* DnErrorGetLastForTest() {
    return s_lastError;
}

void DnWindowSetForTest(DnDiscPromptForTest prompt) {
    s_prompt = prompt;
    s_lastError[0] = 0;
}

void DnWindowSetProgressForTest(DnWindowProgressForTest progress) {
    s_progress = progress;
}
#endif
