#include "Base/Rtl/Lend.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"

// Zero before any constructor runs, so every slot registers whatever the order of the files' initialisers.
static CLendSlot* s_slots;

CLendSlot::CLendSlot(const char* name, bool (*lent)()) : m_name(name), m_lent(lent), m_next(s_slots) {
    s_slots = this;
}

void LendCheck() {
    for (const CLendSlot* slot = s_slots; slot; slot = slot->m_next) {
        if (slot->m_lent()) continue;
        static char text[128];
        StrPrintfA(text, sizeof text, "%s is lent", slot->m_name);
        FATAL(text);
    }
}
