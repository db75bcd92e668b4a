/*
 * Hands out the manifest tables with their record counts, and the two fixed file ids.
 */
#include "Const/ConstLocal.h"

// Set by the release that builds the program file.
constexpr uint32_t CONST_PROGRAM_FILE_ID = 386650;
constexpr uint32_t CONST_MANIFEST_FILE_ID = 386660;

static const uint32_t* Manifest(const uint32_t* table, unsigned records, unsigned* count) {
    *count = records;
    // The count leaves out the none record behind the last entry, so an empty table gives 0 with a
    // pointer that must not be read as an entry.
    return table;
}

const uint32_t* ConstManifestGetName(unsigned manifest, unsigned* count) {
    switch (manifest) {
    case CONST_MANIFEST_STARTUP: return Manifest(s_manifest0, s_manifest0Count, count);
    case CONST_MANIFEST_CONTENT: return Manifest(s_manifest1, s_manifest1Count, count);
    case CONST_MANIFEST_BACKGROUND: return Manifest(s_manifest2, s_manifest2Count, count);
    // An unknown manifest number is fatal.
    default: ASSERT_SWITCH(manifest);
    }
}

uint32_t ConstGetProgramFileId() {
    return CONST_PROGRAM_FILE_ID;
}

uint32_t ConstGetManifestFileId() {
    return CONST_MANIFEST_FILE_ID;
}
