#include <atomic>

#include "Base/Os/OsStr.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Download/DnSplashArt.h"
#include "Download/DnWindow.h"
#include "Download/DnWindowLocal.h"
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
    bool traditional =
        OsGetCodePageLanguage() == DN_CODE_PAGE_TRADITIONAL && OsGetUserLanguage() == DN_LANGUAGE_TRADITIONAL;
    const DnPicture& logo = traditional ? DnPictureLogoTraditional : DnPictureLogo;
    DnRect rect = DnFitRect(DN_LOGO_AREA, (int)logo.width, (int)logo.height, dialog->GetLogicalWidth(),
                            dialog->GetLogicalHeight());
    DnDlgAddControls(dialog, {DnCtlPicture(0, rect, logo)});
}

bool DnWindowTakesDefault(CDnDlg* dialog) {
    if (!WndIsHeadless() || WndPeekMessage()) return false;
#ifdef VANDREL_TEST_HOOKS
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
