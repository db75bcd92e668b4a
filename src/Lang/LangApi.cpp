/*
 * Puts the language list in display order once, during static initialization, with the OS user
 * language's row first and the rest in table order. Index queries read that array, while
 * validation works apart from it and asks the OS again whenever it is given an unsupported id.
 */
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Types.h"
#include "Lang/Lang.h"
#include "Lang/LangLocal.h"

namespace {

struct LangRow {
    unsigned language;
    unsigned nameTextId;
};
constexpr LangRow LANG_TABLE[LANG_COUNT] = {
    {0, 0x0A03}, {1, 0x0A04}, {2, 0x0A05}, {3, 0x0A06}, {4, 0x0A07},  {5, 0x0A08},
    {6, 0x0A09}, {7, 0x0A0A}, {8, 0xE1C3}, {9, 0xAC93}, {10, 0xE59D}, {17, 0x0A0C},
};

LangRow s_langEnumLUT[LANG_COUNT];

[[maybe_unused]] const bool s_filled = (ILang::FillEnum(), true);

} // namespace

void ILang::FillEnum() {
    unsigned user = OsGetUserLanguage();
    // Row 0 leads when the user language has no row. User language 7 gives 7, 0 to 6, 8, 9, 10,
    // 17.
    unsigned first = 0;
    for (unsigned i = 0; i < LANG_COUNT; ++i)
        if (LANG_TABLE[i].language == user) {
            first = i;
            break;
        }
    unsigned count = 0;
    s_langEnumLUT[count++] = LANG_TABLE[first];
    for (unsigned i = 0; i < LANG_COUNT; ++i)
        if (i != first) s_langEnumLUT[count++] = LANG_TABLE[i];
}

bool LangIsSupported(unsigned language) {
    return language <= 5 || language == 7;
}

unsigned LangValidate(unsigned language) {
    if (LangIsSupported(language)) return language;
    unsigned user = OsGetUserLanguage();
    return LangIsSupported(user) ? user : 0;
}

unsigned LangGetCount() {
    return LANG_COUNT;
}

unsigned LangGetEnum(unsigned index) {
    ASSERT(index < arrsize(s_langEnumLUT));
    return s_langEnumLUT[index].language;
}
