/*
 * Keeps the program's clipboard text in memory and, where X11 is available, trades it with other
 * clients. Setting stores a copy and then claims the selection; getting asks a foreign owner first
 * and falls back to the stored text only when there is none. The text is shared with the selection
 * thread and is touched only under the lock.
 */
#include "Base/Os/OsClipboard.h"
#include "Base/Os/Linux/OsClipboardLocal.h"
#include "Base/Os/OsLock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// The selection thread reads the text too.
CCritSect s_lock;
char16_t* s_text; // with its terminator; null when empty

// Keeps one place for the terminator that the caller adds: with maxChars 5, "abcdef" gives "abcd".
// A maxChars of 0 would wrap around.
void Append(TArray<char16_t>* text, const char16_t* source, unsigned maxChars) {
    unsigned chars = StrLen(source);
    if (chars > maxChars - 1) chars = maxChars - 1;
    for (unsigned i = 0; i < chars; ++i)
        text->Add(source[i]);
}

} // namespace

char16_t* IOsClipboard::CopyText() {
    CCritSectScope hold(s_lock);
    return s_text ? StrDup(s_text) : nullptr;
}

const char16_t* OsClipboardGetText(unsigned maxChars, TArray<char16_t>* text) {
    ASSERT(maxChars);
    ASSERT(text);
    ASSERT(!text->Count());
    bool foreign = false;
    if (IOsClipboard::X11Available()) {
        if (char* utf8 = IOsClipboard::X11GetForeignText(&foreign)) {
            unsigned chars = StrLenA(utf8) + 1;
            char16_t* wide = (char16_t*)ALLOC(chars * sizeof(char16_t));
            StrFromUtf8(wide, chars, utf8);
            Append(text, wide, maxChars);
            MemFree(wide);
            MemFree(utf8);
        }
    }
    // A foreign owner that gave no text yields an empty string, not our own outdated text.
    if (!foreign) {
        if (char16_t* own = IOsClipboard::CopyText()) {
            Append(text, own, maxChars);
            MemFree(own);
        }
    }
    text->Add(0);
    return text->Ptr();
}

void OsClipboardSetText(const char16_t* text) {
    ASSERT(text);
    char16_t* copy = StrDup(text);
    {
        CCritSectScope hold(s_lock);
        MemFree(s_text);
        s_text = copy;
    }
    // Must run after the lock is released: X11Own waits for the selection thread, which may itself
    // need the lock in CopyText.
    if (IOsClipboard::X11Available()) IOsClipboard::X11Own();
}
