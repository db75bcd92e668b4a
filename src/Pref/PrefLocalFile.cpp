/*
 * Moves the local preferences between memory and a profile kept in the archive. Loading and saving
 * each walk the definition tables for rows at PREF_LOCATION_LOCAL, taking flags, enums, values and
 * strings in turn; window records are not handled here. Loading stores with flush false, so
 * reading the file does not schedule writing it again.
 */
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Profile.h"
#include "Param/Param.h"
#include "Pref/PrefLocal.h"

using namespace IPref;

constexpr uint32_t PREF_FILE_ID = 3; // archive file of the local preferences
static const char16_t SECTION[] = u"Prefs";

void IPref::PrefLoadLocal() {
    // Returning here leaves the values already in memory, so the defaults must have been set by
    // then.
    if (ParamGetFlag(PARAM_PREFRESETLOCAL) || !FileHasDefaultArchive()) return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(PREF_FILE_ID, path);
    HProfile profile = ProfileCreate();
    if (!ProfileLoadFile(profile, path)) {
        HandleClose(profile);
        return;
    }
    // Each key is read on its own with the current value as default, so a damaged one costs only itself.
    PrefFlagInfo flag;
    // PrefNextFlagAt moves pref on to the row it found, and the increment then steps past that
    // row; without it the same row would be found forever.
    for (unsigned pref = 0; PrefNextFlagAt(PREF_LOCATION_LOCAL, &pref, &flag); ++pref)
        PrefStoreFlag(pref, ProfileGetUnsigned(profile, SECTION, flag.name, PrefGetFlag(pref), 0), false);
    PrefEnumInfo choices;
    for (unsigned pref = 0; PrefNextEnumAt(PREF_LOCATION_LOCAL, &pref, &choices); ++pref) {
        // Enums are kept as the index of the choice, not its value, so reordering a choices table
        // changes what an existing file means.
        unsigned index = ProfileGetUnsigned(profile, SECTION, choices.name, PrefGetEnumIndex(pref), 0);
        // With three choices, 0 to 2 pass and 3 is logged and skipped, which keeps the index
        // already in memory.
        if (index >= choices.choiceCount) {
            LogMsg(LOG_TYPE_ERROR, u"Pref: choice %u of \"%s\" is out of range, kept %u", index, choices.name,
                   PrefGetEnumIndex(pref));
            continue;
        }
        PrefSetEnumIndex(pref, index, false);
    }
    PrefValueInfo value;
    for (unsigned pref = 0; PrefNextValueAt(PREF_LOCATION_LOCAL, &pref, &value); ++pref)
        PrefStoreStoredValue(pref, ProfileGetUnsigned(profile, SECTION, value.name, PrefGetStoredValue(pref), 0),
                             false);
    PrefStringInfo string;
    for (unsigned pref = 0; PrefNextStringAt(PREF_LOCATION_LOCAL, &pref, &string); ++pref)
        PrefStoreString(pref, ProfileGetString(profile, SECTION, string.name, PrefGetString(pref), 0), false);
    HandleClose(profile);
}

void IPref::PrefSaveLocal() {
    // Begins with a new profile instead of loading the old one, so it holds just the rows the
    // loops below put in.
    HProfile profile = ProfileCreate();
    PrefFlagInfo flag;
    for (unsigned pref = 0; PrefNextFlagAt(PREF_LOCATION_LOCAL, &pref, &flag); ++pref)
        ProfileSetUnsigned(profile, SECTION, flag.name, PrefGetFlag(pref) ? 1 : 0, 0);
    PrefEnumInfo choices;
    for (unsigned pref = 0; PrefNextEnumAt(PREF_LOCATION_LOCAL, &pref, &choices); ++pref)
        ProfileSetUnsigned(profile, SECTION, choices.name, PrefGetEnumIndex(pref), 0);
    PrefValueInfo value;
    for (unsigned pref = 0; PrefNextValueAt(PREF_LOCATION_LOCAL, &pref, &value); ++pref)
        ProfileSetUnsigned(profile, SECTION, value.name, PrefGetValue(pref), 0);
    PrefStringInfo string;
    for (unsigned pref = 0; PrefNextStringAt(PREF_LOCATION_LOCAL, &pref, &string); ++pref)
        ProfileSetString(profile, SECTION, string.name, PrefGetString(pref), 0);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(PREF_FILE_ID, path);
    // Without a default archive the save is not tried, and both cases log the same error.
    if (!FileHasDefaultArchive() || !ProfileSave(profile, path))
        LogMsgA(LOG_TYPE_ERROR, "Failed to write preferences file to archive.");
    HandleClose(profile);
}
