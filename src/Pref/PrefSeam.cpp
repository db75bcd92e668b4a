/*
 * Records each call to these preference functions in the call log and keeps no preferences. The
 * getters first assert that the id is below its table size; those for flags, values and enums then
 * return 0.
 */
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"
#include "Pref/Pref.h"

void PrefInitialize() {
    CallLogAdd("PrefInitialize");
}

void PrefFlush() {
    CallLogAdd("PrefFlush");
}

unsigned PrefGetFlag(unsigned pref) {
    ASSERT(pref < PREF_FLAGS);
    CallLogAdd("PrefGetFlag %u", pref);
    return 0;
}

unsigned PrefGetValue(unsigned pref) {
    ASSERT(pref < PREF_VALUES);
    CallLogAdd("PrefGetValue %u", pref);
    return 0;
}

unsigned PrefGetEnum(unsigned pref) {
    ASSERT(pref < PREF_ENUMS);
    CallLogAdd("PrefGetEnum %u", pref);
    return 0;
}

const char16_t* PrefGetString(unsigned pref) {
    ASSERT(pref < PREF_STRINGS);
    CallLogAdd("PrefGetString %u", pref);
    return u"";
}
