/*
 * Returns the fixed constants that identify the program; the wide and narrow codes must spell the
 * same text.
 */
#include "Base/Rtl/Path.h"

const char16_t* ProductGetCode() {
    return u"vd1";
}

const char* ProductGetCodeA() {
    return "vd1";
}

const char16_t* ProductGetAbbrev() {
    return u"Vd";
}

const char16_t* ProductGetName() {
    return u"Vandrel";
}

unsigned ProductGetId() {
    return 1;
}

unsigned BuildGetNumber() {
    return 37950;
}
