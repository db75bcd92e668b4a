/*
 * Keeps the installer texts as pointers into the caller's table and hands them out as they are or
 * widened to UTF-16. SetTexts must run first; until then the pointers are null and the game name
 * is empty. Text 0 is widened once into a static buffer, so the returned name needs no buffer from
 * the caller.
 */
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/Linux/Install/InstallLocal.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

static const char* s_installStrings[IN_STRINGS];
static char16_t s_localizedGameName[MAX_PATH];

void IInstall::SetTexts(const char* const* texts) {
    for (unsigned i = 0; i < IN_STRINGS; ++i)
        s_installStrings[i] = texts[i];
    StrFromUtf8(s_localizedGameName, MAX_PATH, texts[0]);
}

const char* InStrGet(unsigned index) {
    ASSERT(index < arrsize(s_installStrings));
    return s_installStrings[index];
}

void InStrGetW(unsigned index, unsigned chars, char16_t* dst) {
    StrFromUtf8(dst, chars, InStrGet(index));
}

const char16_t* IInStrGetLocalizedGameName() {
    return s_localizedGameName;
}

void InStrSetDialogTexts(uint32_t dialog, unsigned count, const unsigned* itemIds, const unsigned* textIndices) {
    for (unsigned i = 0; i < count; ++i) {
        // Only id 0 sets a text; with several such pairs the last one stays.
        if (itemIds[i]) {
            LogMsgA(LOG_TYPE_DEBUG, "Install: no dialog item %u for text %u", itemIds[i], textIndices[i]);
            continue;
        }
        char16_t text[MAX_PATH * 2];
        InStrGetW(textIndices[i], arrsize(text), text);
        OsSetWindowText(dialog, text);
    }
}
