/*
 * Provides the input-method entry points with no input method behind them: nothing is filtered,
 * translated or reported as a hotkey, and event outputs stay unwritten.
 */
#include "Base/Os/Linux/Ime/Ime.h"

int ImeFilterMessage(const OsInputMsg&) {
    return 0;
}

void ImeGetMessage(const OsInputMsg&, bool* isHotkey) {
    *isHotkey = false;
}

bool ImeTranslateMessage(const OsInputMsg&, OsInputEvent*) {
    return false;
}

bool ImeTranslateAppMessage(const OsInputMsg&, OsInputEvent*) {
    return false;
}

void ImeActivateApp() {}

void ImeDeactivateApp() {}

void ImeSetText(const char16_t*, unsigned) {}

void ImeSetTextRect(int, int, int, int) {}

void ImeSetSelection(int, int, int) {}
