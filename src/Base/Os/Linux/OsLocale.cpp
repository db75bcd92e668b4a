#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Base/Os/OsSysInfo.h"

namespace {

// What the Windows program read from its user locale, keyed by the POSIX locale's language and territory.
// A row with a territory wins over the language's row without one.
struct LocaleRow {
    const char* language;
    const char* territory; // null: any
    unsigned userLanguage;
    unsigned codePageLanguage; // class of the locale's Windows ANSI code page
};
constexpr LocaleRow kLocales[] = {
    {"en", nullptr, 0, 1},
    {"ko", nullptr, 1, 2},
    {"fr", nullptr, 2, 1},
    {"de", nullptr, 3, 1},
    {"it", nullptr, 4, 1},
    {"es", nullptr, 5, 1},
    {"ca", nullptr, 5, 1},
    {"eu", nullptr, 5, 1},
    {"gl", nullptr, 5, 1},
    {"zh", "TW", 6, 3},
    {"zh", "HK", 6, 3},
    {"zh", "MO", 6, 3},
    {"zh", "CN", 7, 4},
    {"zh", "SG", 7, 4},
    {"zh", nullptr, 0, 0},
    {"ja", nullptr, 8, 5},
    {"pl", nullptr, 9, 6},
    {"ru", nullptr, 10, 7},
    // Other languages of the same code pages.
    {"nl", nullptr, 0, 1},
    {"pt", nullptr, 0, 1},
    {"sv", nullptr, 0, 1},
    {"da", nullptr, 0, 1},
    {"nb", nullptr, 0, 1},
    {"nn", nullptr, 0, 1},
    {"no", nullptr, 0, 1},
    {"fi", nullptr, 0, 1},
    {"is", nullptr, 0, 1},
    {"af", nullptr, 0, 1},
    {"id", nullptr, 0, 1},
    {"ms", nullptr, 0, 1},
    {"cs", nullptr, 0, 6},
    {"sk", nullptr, 0, 6},
    {"hu", nullptr, 0, 6},
    {"sl", nullptr, 0, 6},
    {"hr", nullptr, 0, 6},
    {"ro", nullptr, 0, 6},
    {"sq", nullptr, 0, 6},
    {"bs", nullptr, 0, 6},
    {"uk", nullptr, 0, 7},
    {"be", nullptr, 0, 7},
    {"bg", nullptr, 0, 7},
    {"sr", nullptr, 0, 7},
    {"mk", nullptr, 0, 7},
    {"kk", nullptr, 0, 7},
};
// "C", "POSIX" and an unset locale read as English (United States).
constexpr LocaleRow kDefault = {"en", nullptr, 0, 1};
// Any language the table does not know: not English, and no code page of the table.
constexpr LocaleRow kUnknown = {"", nullptr, 0, 0};

// Windows country codes of the territories; the region only tells 1, 2 and 82 from the rest.
struct CountryRow {
    const char* territory;
    unsigned code;
};
constexpr CountryRow kCountries[] = {
    {"US", 1},  {"CA", 2},  {"KR", 82}, {"GB", 44},  {"FR", 33},  {"DE", 49}, {"IT", 39},
    {"ES", 34}, {"JP", 81}, {"CN", 86}, {"TW", 886}, {"HK", 852}, {"PL", 48}, {"RU", 7},
};

struct LocaleName {
    char language[16];
    char territory[16];
};

// "ll_TT.codeset@modifier"; false when no variable names a locale or it is "C" or "POSIX".
bool ReadLocale(LocaleName* name) {
    const char* value = nullptr;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = std::getenv(variable);
        if (value && *value) break;
    }
    name->language[0] = name->territory[0] = 0;
    if (!value || !*value || !std::strcmp(value, "C") || !std::strncmp(value, "C.", 2) || !std::strcmp(value, "POSIX"))
        return false;
    size_t length = std::strcspn(value, "_.@");
    if (length >= sizeof name->language) return false;
    std::memcpy(name->language, value, length);
    name->language[length] = 0;
    if (value[length] == '_') {
        const char* territory = value + length + 1;
        size_t territoryLength = std::strcspn(territory, ".@");
        if (territoryLength < sizeof name->territory) {
            std::memcpy(name->territory, territory, territoryLength);
            name->territory[territoryLength] = 0;
        }
    }
    return true;
}

const LocaleRow& FindLocale() {
    LocaleName name;
    if (!ReadLocale(&name)) return kDefault;
    const LocaleRow* languageRow = nullptr;
    for (const LocaleRow& row : kLocales) {
        if (std::strcmp(row.language, name.language)) continue;
        if (!row.territory) {
            if (!languageRow) languageRow = &row;
        } else if (!std::strcmp(row.territory, name.territory)) {
            return row;
        }
    }
    return languageRow ? *languageRow : kUnknown;
}

} // namespace

unsigned OsGetCodePageLanguage() {
    return FindLocale().codePageLanguage;
}

unsigned OsGetUserLanguage() {
    return FindLocale().userLanguage;
}

int OsGetRegionCode() {
    LocaleName name;
    unsigned code = 1;
    if (ReadLocale(&name)) {
        code = 0;
        for (const CountryRow& row : kCountries)
            if (!std::strcmp(row.territory, name.territory)) code = row.code;
    }
    if (code == 1 || code == 2) return 0;
    if (code == 82) return 1;
    return -1;
}
