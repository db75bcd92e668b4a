// Profiles: INI-style sections of keys, each key a list of string values, read from UTF-16 text files (loose
// or archived) and written back. Loading only queues a file; the first query parses every queued file in
// order, a later file's values overriding an earlier one's. Section and key names ignore ASCII case. A profile
// is used by one thread at a time; close it and its enumerators with HandleClose.
#pragma once
#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HProfile);
DECLARE_HANDLE(HProfSectionEnum);
DECLARE_HANDLE(HProfKeyEnum);

HProfile ProfileCreate();
// Path or archive path; false when the file cannot be opened.
bool ProfileLoadFile(HProfile profile, const char16_t* path);

// Values are indexed from 0 in their key's comma list. A missing or empty value gives the default; a string
// stays valid until the value is set again or the profile is freed.
const char16_t* ProfileGetString(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr,
                                 const char16_t* defaultStr, unsigned index);
// Decimal, "0x" hexadecimal or leading "0" octal; bad text is logged.
int ProfileGetInt(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, int defaultValue,
                  unsigned index);
unsigned ProfileGetUnsigned(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, unsigned defaultValue,
                            unsigned index);
float ProfileGetFloat(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, float defaultValue,
                      unsigned index);
void ProfileSetString(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, const char16_t* valuestr,
                      unsigned index);
void ProfileSetUnsigned(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, unsigned value,
                        unsigned index);
// Values are written without quotes: one holding ",", " ;", a line end or edge blanks reads back otherwise.
bool ProfileSave(HProfile profile, const char16_t* path);

// Names in order of creation; an enumerator keeps the profile alive until it is closed.
HProfSectionEnum ProfileSectionEnumCreate(HProfile profile);
const char16_t* ProfileSectionEnumNext(HProfSectionEnum enumerator);
// Empty when the section does not exist.
HProfKeyEnum ProfileKeyEnumCreate(HProfile profile, const char16_t* sectionStr);
const char16_t* ProfileKeyEnumNext(HProfKeyEnum enumerator);
