/*
 * Shows the crash dialog in a message loop of its own and returns whether the report was sent. The
 * dialog goes from asking to sending to ended, and StartSend, Finish and ShowDetails each change
 * the state fields first and then call Build, which makes the controls anew from them. The sender
 * runs on a second thread that hands back two atomics; Poll reads them on the dialog's thread
 * between messages, so the thread's own code touches no control. Commands and Poll end the loop by
 * setting m_closed.
 */
#include "Main/MainCrashDlg.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "Base/Os/Linux/Exe/ErrDump/EdError.h"
#include "Base/Os/OsTcp.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Download/DnDlg.h"
#include "Platform/MessageBox/MsgBox.h"
#include "Platform/Window/Wnd.h"

namespace {

constexpr uint32_t FACE = 0xFFECE9D8;
constexpr uint32_t INK = 0xFF000000;
constexpr unsigned NOTES_CHARS = 512;
constexpr unsigned NOTES_BYTES = 1536; // UTF-8
constexpr unsigned SEND_MS = 60000;
constexpr unsigned POLL_MS = 10;

enum : unsigned {
    ID_SEND = 1,
    ID_DONT_SEND = 2,
    ID_TEXT = 1000,
    ID_THANKS = 1001,
    ID_NOTES_LABEL = 1002,
    ID_DETAILS_TEXT = 1003,
    // Names the edit while asking and the read-only text afterwards, so Build finds the notes
    // under one id in either state.
    ID_NOTES = 1004,
    ID_REPLY = 1005,
    ID_DETAILS = 1006,
};

// The dialog's texts by index.
enum : unsigned {
    // These index ErrorGetText, which MainInitialize fills from consecutive embedded texts, so the
    // values must keep that order.
    TEXT_SEND = 0,
    TEXT_DONT_SEND = 1,
    TEXT_MESSAGE = 2,
    TEXT_THANKS = 3,
    TEXT_NOTES = 4,
    TEXT_REPLY = 5,
    TEXT_SENT = 6,
    TEXT_NOT_SENT = 7,
    TEXT_CANCEL = 8,
    TEXT_DETAILS = 9,
};

// Dialog units of the 8-point dialog font in the toolkit's logical pixels, which draws at 15 pixels and up.
DnRect Units(int x, int y, int width, int height) {
    // Edges are scaled, not sizes, and fractions are cut: Units(10, 49, 66, 14) gives left 20, top
    // 110, right 152, bottom 141.
    return {x * 2, y * 9 / 4, (x + width) * 2, (y + height) * 9 / 4};
}

constexpr int WIDTH = 420 * 2;
constexpr int HEIGHT = 122 * 9 / 4;

#ifdef VANDREL_TEST_HOOKS
MainCrashDialogIdleForTest s_idle;
#endif

// A dialog text in UTF-16 without its keyboard-accelerator marks.
struct DialogText {
    explicit DialogText(unsigned index) {
        char16_t marked[512];
        StrFromUtf8(marked, arrsize(marked), ErrorGetText(index));
        // Dropping marks can only shorten the text, so it fits the equally large array: "&Send"
        // becomes "Send".
        unsigned out = 0;
        for (const char16_t* in = marked; *in; ++in)
            if (*in != u'&') text[out++] = *in;
        text[out] = 0;
    }
    char16_t text[512];
};

class CCrashDlg : public CDnDlg {
public:
    explicit CCrashDlg(const ErrorDialogArgs* args)
        : CDnDlg(Title(args->moduleName).text, WIDTH, HEIGHT, true), m_args(args) {
        Build();
    }
    ~CCrashDlg() override {
        // The process ends after the dialog: a send still running is left to it.
        if (m_thread.joinable()) m_thread.detach();
    }

    void OnCommand(unsigned id) override {
        switch (id) {
        case ID_DETAILS: ShowDetails(); break;
        case ID_SEND:
            if (m_state == STATE_ASKING)
                StartSend();
            else
                m_closed = true;
            break;
        case ID_DONT_SEND: m_closed = true; break;
        default: break;
        }
    }

    // Between messages: the countdown, and the end of the send.
    void Poll() {
        if (m_state != STATE_SENDING) return;
        unsigned now = TimeGetMs();
        // Tested before the deadline, so a send that finished in time is not reported as failed
        // because the loop came round late.
        if (m_done.load()) {
            Finish(m_sent.load());
            return;
        }
        // The signed difference stays right when the 32-bit millisecond clock wraps: a deadline of
        // 0x100 at time 0xFFFFFF00 still leaves 512.
        if ((int)(m_deadline - now) <= 0) {
            Finish(false);
            return;
        }
        // Rounds up: 59001 ms show 60 and 1 ms shows 1, so 0 never appears and m_seconds = 0 can
        // mean that the label is not set yet.
        unsigned seconds = (m_deadline - now + 999) / 1000;
        if (seconds != m_seconds) {
            m_seconds = seconds;
            char16_t format[64];
            char16_t text[64];
            // The text is itself the format for the seconds, copied because the DialogText
            // temporary ends with this statement.
            StrCopy(format, DialogText(TEXT_CANCEL).text, arrsize(format));
            StrPrintf(text, arrsize(text), format, seconds);
            DnDlgSetText(this, ID_SEND, text);
        }
    }

    bool Sending() const { return m_state == STATE_SENDING; }

    bool m_closed = false;
    bool m_reportSent = false;

private:
    enum State { STATE_ASKING, STATE_SENDING, STATE_ENDED };

    struct Title {
        explicit Title(const char* name) { StrFromUtf8(text, arrsize(text), name); }
        char16_t text[256];
    };

    void Build() {
        // The notes and the box keep what the person gave them across a rebuild.
        char16_t notes[NOTES_CHARS + 1] = {};
        if (CDnCtl* edit = DnDlgFind(this, ID_NOTES)) StrCopy(notes, DnCtlGetText(edit), arrsize(notes));
        if (CDnCtl* box = DnDlgFind(this, ID_REPLY)) m_reply = DnCtlIsChecked(box);
        DnDlgRemoveControls(this);
        DnDlgAddControls(
            this, {DnCtlFill(0, {0, 0, WIDTH, m_height}, FACE),
                   DnCtlText(ID_TEXT, Units(10, 3, 399, 24), INK, DN_TEXT_WORDWRAP, DialogText(TEXT_MESSAGE).text),
                   DnCtlText(ID_THANKS, Units(10, 30, 399, 16), INK, DN_TEXT_WORDWRAP, DialogText(TEXT_THANKS).text),
                   DnCtlText(ID_NOTES_LABEL, Units(10, 73, 399, 8), INK, 0, DialogText(TEXT_NOTES).text)});
        if (m_state == STATE_ASKING) {
            CDnCtl* edit = DnCtlEdit(ID_NOTES, Units(10, 84, 399, 33), INK, DN_TEXT_WORDWRAP, NOTES_CHARS);
            DnCtlSetData(edit, notes, (StrLen(notes) + 1) * sizeof(char16_t));
            // The notes come first, so they have the focus at the start.
            DnDlgAddControls(this, {edit});
        } else {
            DnDlgAddControls(this, {DnCtlFill(0, Units(10, 84, 399, 33), 0xFFFFFFFF),
                                    DnCtlText(ID_NOTES, Units(11, 85, 397, 31), 0xFF808080, DN_TEXT_WORDWRAP, notes)});
        }
        if (!m_details)
            DnDlgAddControls(
                this, {DnCtlButton(ID_DETAILS, Units(10, 49, 66, 14), FACE, INK, 0, DialogText(TEXT_DETAILS).text)});
        if (m_state != STATE_ENDED)
            DnDlgAddControls(this, {DnCtlButton(ID_SEND, Units(212, 49, 120, 14), FACE, INK, DN_CTL_DEFAULT,
                                                DialogText(TEXT_SEND).text)});
        if (m_state == STATE_ASKING)
            DnDlgAddControls(
                this, {DnCtlButton(ID_DONT_SEND, Units(339, 49, 70, 14), FACE, INK, 0, DialogText(TEXT_DONT_SEND).text),
                       DnCtlCheck(ID_REPLY, Units(212, 64, 185, 10), INK, DialogText(TEXT_REPLY).text, m_reply)});
        if (m_details) {
            // One UTF-16 unit takes at least one UTF-8 byte, so the byte count plus the terminator
            // is enough.
            unsigned chars = (unsigned)strlen(m_args->report) + 1;
            char16_t* report = (char16_t*)ALLOC(chars * sizeof(char16_t));
            StrFromUtf8(report, chars, m_args->report);
            DnDlgAddControls(this, {DnCtlTextBox(ID_DETAILS_TEXT, Units(10, 121, 399, 126), INK, report)});
            MemFree(report);
        }
        // The rebuilt button has its Send text again; zero makes the next Poll put the countdown
        // back on it.
        m_seconds = 0;
    }

    // The dialog grows by the report's area, half upward and half downward.
    void ShowDetails() {
        // The bottoms are 247 * 9 / 4 = 555 and 117 * 9 / 4 = 263, so the dialog grows by 292
        // logical pixels; at 96 dpi its top moves up by 146.
        int grow = Units(10, 121, 399, 126).bottom - Units(10, 84, 399, 33).bottom;
        m_height += grow;
        m_details = true;
        unsigned dpi = OsWindowGetDpi(this);
        int32_t rect[4];
        if (WndGetClientRectScreen(GetWindow(), rect))
            WndMoveResize(GetWindow(), rect[0], rect[1] - grow * (int)dpi / 96 / 2, rect[2] - rect[0],
                          m_height * (int)dpi / 96);
        Build();
    }

    void StartSend() {
        // Box and notes are read before Build, which makes no box once the state is sending.
        m_reply = DnCtlIsChecked(DnDlgFind(this, ID_REPLY));
        StrToUtf8(m_notes, sizeof m_notes, DnCtlGetText(DnDlgFind(this, ID_NOTES)));
        // Points at the copy in m_notes, not at the edit's text, as Build is about to remove that
        // control.
        m_mail = {m_args->moduleName, m_args->title, m_args->sourcePath, m_args->line, m_notes,
                  m_args->report,     m_reply};
        m_state = STATE_SENDING;
        m_deadline = TimeGetMs() + SEND_MS;
        Build();
        m_thread = std::thread([this] {
            // Without a sender the send counts as failed. The result is stored before m_done, so
            // Poll does not read it too early.
            m_sent = m_args->sender && m_args->sender(&m_mail);
            m_done = true;
        });
    }

    void Finish(bool sent) {
        if (m_thread.joinable()) m_thread.join();
        m_state = STATE_ENDED;
        Build();
        MsgBoxShow(GetWindow(), DialogText(sent ? TEXT_SENT : TEXT_NOT_SENT).text, Title(m_args->moduleName).text,
                   MSGBOX_OK);
        m_reportSent = sent;
        // A sent report closes the dialog; after a failure it stays until it is closed.
        if (sent) m_closed = true;
    }

    const ErrorDialogArgs* m_args;
    State m_state = STATE_ASKING;
    bool m_details = false;
    bool m_reply = true;
    char m_notes[NOTES_BYTES];
    ErrorReportMail m_mail = {};
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_sent{false};
    unsigned m_deadline = 0;
    unsigned m_seconds = 0;
};

// Headless, a dialog with nothing to do closes unless a test has more input for it.
bool IdleCloses(CCrashDlg* dialog, unsigned* step) {
    if (!WndIsHeadless() || WndPeekMessage()) return false;
    OsWindowPumpMessage(false); // paints
#ifdef VANDREL_TEST_HOOKS
    if (s_idle && s_idle(dialog, (*step)++)) return false;
#else
    (void)step;
#endif
    // A running send keeps the dialog open, so a headless run also gets to see its result.
    return !dialog->Sending();
}

} // namespace

bool MainCrashDialog(const ErrorDialogArgs* args) {
    WndShowCursor(true);
    CCrashDlg* dialog = new CCrashDlg(args);
    unsigned step = 0;
    while (!dialog->m_closed && dialog->GetWindow()) {
        dialog->Poll();
        // Poll closes the dialog after a successful send; without this test the loop would go on
        // to pump messages for a dialog that is done.
        if (dialog->m_closed) break;
        if (IdleCloses(dialog, &step)) break;
        // The countdown needs Poll to come round even without input, so this branch sleeps 10 ms
        // when no message is waiting.
        if (dialog->Sending()) {
            if (!OsWindowPumpMessage(false)) break;
            if (!WndPeekMessage()) OsThreadSleep(POLL_MS);
        } else if (!OsWindowPumpMessage(true)) {
            break;
        }
    }
    bool sent = dialog->m_reportSent;
    delete dialog;
    return sent;
}

#ifdef VANDREL_TEST_HOOKS
void MainCrashDialogSetIdleForTest(MainCrashDialogIdleForTest idle) {
    s_idle = idle;
}
#endif
