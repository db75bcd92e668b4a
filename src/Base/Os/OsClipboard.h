// Clipboard text: the X11 CLIPBOARD selection when a display is there (UTF-8 text; another owner gets at most
// 200 ms to answer, else the text is empty), otherwise a clipboard inside the process. UI thread.
#pragma once

template <typename T> class TArray;

// At most maxChars - 1 characters of the clipboard's text and a terminator, appended to the empty array;
// returns the array's text (empty when the clipboard holds none).
const char16_t* OsClipboardGetText(unsigned maxChars, TArray<char16_t>* text);
void OsClipboardSetText(const char16_t* text);
