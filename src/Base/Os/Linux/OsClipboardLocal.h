#pragma once

namespace IOsClipboard {

// Under X11 the program owns the CLIPBOARD selection while its text is the clipboard's; a thread of this
// module with a connection of its own answers the other clients' requests.
bool X11Available();
// Takes the selection for the text now held by the module.
void X11Own();
// The text of another client that owns the selection, as UTF-8 allocated with MemAlloc; null when the program
// owns it, nobody does, or the owner gives no text within 200 ms (*foreign tells which).
char* X11GetForeignText(bool* foreign);

// The module's own text, under its lock: a copy allocated with MemAlloc (null when empty).
char16_t* CopyText();

} // namespace IOsClipboard
