// The input-method layer as the OS input layer calls it.
// FIXME: the input-method layer is not built yet: it consumes no message and produces no record.
#pragma once
#include "Base/Os/OsInput.h"

// Non-zero: the window procedure must not pass the message on.
int ImeFilterMessage(const OsInputMsg& msg);
// Tells whether the fetched message is an input-method hotkey.
void ImeGetMessage(const OsInputMsg& msg, bool* isHotkey);
bool ImeTranslateMessage(const OsInputMsg& msg, OsInputEvent* event);
bool ImeTranslateAppMessage(const OsInputMsg& msg, OsInputEvent* event);
void ImeActivateApp();
void ImeDeactivateApp();
void ImeSetText(const char16_t* text, unsigned chars);
void ImeSetTextRect(int left, int top, int right, int bottom);
void ImeSetSelection(int caret, int from, int to);
