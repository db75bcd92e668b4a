#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Services/Profile.h"

namespace IProfile {

constexpr char16_t PROFILE_BOM = 0xFEFF;

struct ProfKey {
    char16_t* name;
    TArray<char16_t*> values; // a null slot is empty
    THashLink<ProfKey> link;
};

struct ProfSection {
    char16_t* name;
    THashTableDeclare<ProfKey, &ProfKey::link> keys; // in order of creation
    THashLink<ProfSection> link;
};

class CProfile : public HandleObject {
public:
    CProfile();
    ~CProfile() override;

    THashTableDeclare<ProfSection, &ProfSection::link> m_sections; // in order of creation
    TArray<HFile> m_queue;                                         // opened, not yet parsed
};

CProfile* Get(HProfile profile);
// Parses the queued files, then finds the section (null when missing).
ProfSection* FindSection(CProfile* prof, const char16_t* sectionStr);
// Creates the section and key as needed; a null value only makes sure they exist.
void SetValue(CProfile* prof, const char16_t* sectionStr, const char16_t* keyStr, const char16_t* valuestr,
              unsigned index);
void ParseQueue(CProfile* prof);
// text: chars UTF-16 units that must begin with the byte-order mark.
// Also called ProfileParse.
void Parse(CProfile* prof, const char16_t* text, unsigned chars);

} // namespace IProfile
