/*
 * Shows the diagnostic dialog and turns the way it ends into a result. DiagRun builds a dialog
 * template in memory and runs it with the log path as start parameter; DiagDlgProc hands that path
 * to TestsStart and from then on follows the DIAG_MSG messages. The dialog's user data holds the
 * state, which decides in OnCommand whether the single button cancels the tests or ends the dialog
 * with 1. After a cancel the dialog stays up until DIAG_MSG_CANCELLED arrives, and TestsFinish
 * runs when it is destroyed.
 */
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Net/DiagLib/Diag.h"
#include "Net/DiagLib/DiagLocal.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

using namespace IDiag;

namespace {

constexpr unsigned DLG_BYTES = 1024;
constexpr uint32_t DIALOG_STYLE = 0x90C80AC8;
constexpr uint32_t BUTTON_STYLE = 0x50010001; // a visible default push button
constexpr uint32_t STATIC_STYLE = 0x50000000;
constexpr uint16_t CLASS_BUTTON = 0x80;
constexpr uint16_t CLASS_STATIC = 0x82;
constexpr unsigned ID_BUTTON = DLG_ID_CANCEL;
constexpr unsigned ID_LABEL = 2000;
constexpr unsigned ID_STATUS = 3000;
constexpr unsigned LABEL_CHARS = 64;

// An extended dialog template written field by field.
class CTemplate {
public:
    CTemplate() : dlgCurr(dlgBase) {}

    const uint8_t* Bytes() const { return dlgBase; }
    unsigned Size() const { return (unsigned)(dlgCurr - dlgBase); }

    void U16(uint16_t value) {
        WriteLe16(dlgCurr, value);
        Advance(2);
    }
    void U32(uint32_t value) {
        WriteLe32(dlgCurr, value);
        Advance(4);
    }
    // The zero terminator is written too, so an empty text still takes one 16-bit zero.
    void Text(const char16_t* text) {
        do {
            U16(*text);
        } while (*text++);
    }
    void Align4() {
        // Writes are 2 or 4 bytes long, so the size stays even and at most one zero is added: 70
        // becomes 72.
        while (Size() & 3)
            U16(0);
    }
    void Item(uint32_t style, int x, int y, int cx, int cy, unsigned id, uint16_t classAtom, const char16_t* text) {
        Align4();
        U32(0); // help id
        U32(0); // extended style
        U32(style);
        U16((uint16_t)x);
        U16((uint16_t)y);
        U16((uint16_t)cx);
        U16((uint16_t)cy);
        U32(id);
        // 0xFFFF says that a class number follows instead of a class name.
        U16(0xFFFF);
        U16(classAtom);
        Text(text);
        U16(0); // no creation data
    }

private:
    void Advance(unsigned bytes) {
        dlgCurr += bytes;
        ASSERT(dlgCurr < dlgBase + DLG_BYTES);
    }

    // A write starts at offset 1023 at most, so even 4 bytes end by 1027, within the 1028 here.
    uint8_t dlgBase[DLG_BYTES + 4]; // room for the write that the check then refuses
    // Points into this object's own buffer, so a plain copy would go on writing into the original.
    uint8_t* dlgCurr;
};

// The button and a label and a status per row; the labels come in when the dialog starts.
void BuildTemplate(CTemplate* dlg) {
    dlg->U16(1);      // version
    dlg->U16(0xFFFF); // extended
    dlg->U32(0);      // help id
    dlg->U32(0);      // extended style
    dlg->U32(DIALOG_STYLE);
    // Must equal the number of Item calls below: one button and two texts per row.
    dlg->U16(1 + 2 * TESTS);
    dlg->U16(0);
    dlg->U16(0);
    dlg->U16(190);
    dlg->U16(100);
    dlg->U16(0); // no menu
    dlg->U16(0); // the dialog class
    dlg->Text(ProductGetName());
    dlg->U16(11); // points
    dlg->U16(0);  // weight
    dlg->U16(0);  // italic, character set
    dlg->Text(u"MS Sans Serif");
    dlg->Item(BUTTON_STYLE, 70, 80, 50, 12, ID_BUTTON, CLASS_BUTTON, u"&Cancel");
    for (unsigned row = 0; row < TESTS; ++row) {
        // Six rows put the last one at 60, ending at 68, above the button at 80.
        int y = 10 + 10 * (int)row;
        dlg->Item(STATIC_STYLE, 10, y, 130, 8, ID_LABEL + row, CLASS_STATIC, u"");
        dlg->Item(STATIC_STYLE, 140, y, 45, 8, ID_STATUS + row, CLASS_STATIC, u"");
    }
}

void OnCommand(HDlg dialog, unsigned id) {
    if (id != ID_BUTTON) return;
    switch (DlgGetUserData(dialog)) {
    case DIAG_STATE_RUNNING:
        TestsCancel();
        DlgSetItemText(dialog, ID_BUTTON, u"Canceling");
        // With the button disabled and the state changed, a second press cannot call TestsCancel
        // again.
        DlgEnableItem(dialog, ID_BUTTON, false);
        DlgSetUserData(dialog, DIAG_STATE_CANCELLING);
        break;
    case DIAG_STATE_DONE: DlgEnd(dialog, 1); break;
    default: break;
    }
}

void DiagDlgProc(HDlg dialog, uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    switch (message) {
    case WM_INITDIALOG:
        DlgSetUserData(dialog, DIAG_STATE_RUNNING);
        DlgSetItemText(dialog, ID_BUTTON, u"&Cancel");
        DlgEnableItem(dialog, ID_BUTTON, true);
        DlgSetFocus(dialog, ID_BUTTON);
        for (unsigned row = 0; row < TESTS; ++row) {
            char16_t label[LABEL_CHARS];
            StrFromUtf8(label, LABEL_CHARS, GetSetup().tests[row].label);
            DlgSetItemText(dialog, ID_LABEL + row, label);
        }
        // Comes last, so that the state and the labels are set before the tests send their first
        // message.
        TestsStart(dialog, (const char16_t*)lParam);
        break;
    case WM_COMMAND: OnCommand(dialog, (unsigned)wParam); break;
    case DIAG_MSG_CANCELLED: DlgEnd(dialog, 0); break;
    case DIAG_MSG_ROW:
        DlgSetItemText(dialog, ID_STATUS + (unsigned)wParam, lParam ? u"Complete" : u"Testing...");
        break;
    case DIAG_MSG_STATE:
        DlgSetUserData(dialog, wParam);
        if (wParam == DIAG_STATE_DONE) {
            DlgSetItemText(dialog, ID_BUTTON, u"&View results");
            // Enabling matters when a cancel had already disabled the button before the tests
            // reported that they were done.
            DlgEnableItem(dialog, ID_BUTTON, true);
        }
        break;
    case WM_DESTROY: TestsFinish(); break;
    default: break;
    }
}

} // namespace

int DiagRun(const char16_t* logFilePath) {
    ASSERT(logFilePath);
    CTemplate dlg;
    BuildTemplate(&dlg);
    // Out of the way while the diagnostic runs; left minimised when the player looks at the results.
    uint32_t active = WndGetForeground();
    if (active) WndMinimize(active);
    int result = (int)DlgRunIndirect(dlg.Bytes(), dlg.Size(), DiagDlgProc, (uintptr_t)logFilePath);
    if (result == 1) UrlOpenW(logFilePath);
    // Results 0 and -1 both bring the window back.
    if (active && result != 1) WndRestore(active);
    return result;
}

const char16_t* DiagGetLogFileName() {
    return u"NetworkDiag.log";
}
