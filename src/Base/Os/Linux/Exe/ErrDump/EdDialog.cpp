#include "Base/Os/Linux/Exe/ErrDump/EdLocal.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Platform/Window/Wnd.h"

namespace {

const char* s_texts[10] = {
    "&Send report to Quillmere",
    "Don't send",
    ("A serious error has occurred that prevents the program from continuing to run; however, your help can help "
     "prevent this error from occurring in the future by reporting the error to Quillmere. Please press the send "
     "button to report this error."),
    ("Your assistance in tracking this error is greatly appreciated, and your email address will not be used for "
     "any purpose other than in relation to this error report."),
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Quillmere. Your help is appreciated!",
    "An error prevented your email from being sent to Quillmere!",
    "Cancel send:%u",
    "Sho&w details >>",
};

ErrorReportSendProc s_sender;
ErrorDialogProc s_dialog;
#ifdef VANDREL_TEST_HOOKS
unsigned s_answer = IEd::DIALOG_DONT_SEND;
const char* s_notes = "";
#else
constexpr unsigned s_answer = IEd::DIALOG_DONT_SEND;
constexpr const char* s_notes = "";
#endif

// A message box without a display: its text goes to standard error.
void MessageBox(const char* text) {
    IEd::PrintError(text);
    IEd::PrintError("\n");
}

} // namespace

void ErrorSetText(unsigned index, const char* text) {
    if (index < arrsize(s_texts)) s_texts[index] = text;
}

const char* ErrorGetText(unsigned index) {
    ASSERT(index < arrsize(s_texts));
    return s_texts[index];
}

void ErrorSetReportSender(ErrorReportSendProc proc) {
    s_sender = proc;
}

void ErrorSetDialog(ErrorDialogProc proc) {
    s_dialog = proc;
}

#ifdef VANDREL_TEST_HOOKS
void IEd::SetDialogAnswerForTest(unsigned answer, const char* notes) {
    s_answer = answer;
    s_notes = notes;
}
#endif

// On a display the drawn dialog asks the person. Without one the dialog answers "Don't send", unless a test chose
// otherwise; no mail leaves the machine without a person's consent. One send is tried; the "include reply
// address" box starts checked.
unsigned IEd::ErrorDialogShow(const char* title, const char* sourcePath, int line, Report* report) {
    if (s_dialog && !WndIsHeadless()) {
        ErrorDialogArgs args = {ProgramName(), title, sourcePath, line, report->text, s_sender};
        return s_dialog(&args) ? DIALOG_SEND : DIALOG_DONT_SEND;
    }
    if (s_answer != DIALOG_SEND) return s_answer;
    ErrorReportMail mail = {ProgramName(), title, sourcePath, line, s_notes, report->text, true};
    bool sent = s_sender && s_sender(&mail);
    MessageBox(s_texts[sent ? 6 : 7]);
    // After a failed send the dialog stays until it is closed without sending.
    return sent ? DIALOG_SEND : DIALOG_DONT_SEND;
}
