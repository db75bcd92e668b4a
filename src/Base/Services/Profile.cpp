// Profile objects: sections and keys, loading queued files, the value accessors and the enumerators.
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/ProfileLocal.h"

using namespace IProfile;

namespace {

// Each Next function must pass the same key its enumerator was created with.
constexpr uint32_t PROFILE_SECTION_ENUM_KEY = HandleKey("psec");
constexpr uint32_t PROFILE_KEY_ENUM_KEY = HandleKey("pkey");
// Slot count for the section table and for the key table of each section.
constexpr unsigned PROFILE_HASH_SLOTS = 8;

// Each enumerator holds a handle of its own on the profile.
class CProfSectionEnum : public HandleObject {
public:
    // Releases the duplicate handle taken in ProfileSectionEnumCreate.
    ~CProfSectionEnum() override { HandleClose(m_profile); }
    HProfile m_profile = nullptr;
    // The section the next call returns; null once the end is reached.
    ProfSection* m_next = nullptr;
};

class CProfKeyEnum : public HandleObject {
public:
    ~CProfKeyEnum() override { HandleClose(m_profile); }
    HProfile m_profile = nullptr;
    // Its key table is needed to step onward. Null for an unknown section, and then m_next is null
    // too, so it is not dereferenced.
    ProfSection* m_section = nullptr;
    ProfKey* m_next = nullptr;
};

bool IsBlank(char16_t ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

ProfKey* FindKey(ProfSection* section, const char16_t* keyStr) {
    // The hash narrows the search and StrCmpI decides, so keys must be added under StrHashI of
    // their name, as SetValue does.
    return section->keys.FindIf(StrHashI(keyStr), [keyStr](const ProfKey* key) { return !StrCmpI(key->name, keyStr); });
}

// The caller unlinks the section first. Sections and keys are built by placement new in ALLOCZERO
// memory, so each needs an explicit destructor call before FREE.
void FreeSection(ProfSection* section) {
    while (ProfKey* key = section->keys.Head()) {
        section->keys.Remove(key);
        for (unsigned index = 0; index < key->values.Count(); ++index)
            FREE(key->values[index]);
        FREE(key->name);
        key->~ProfKey();
        FREE(key);
    }
    FREE(section->name);
    section->~ProfSection();
    FREE(section);
}

// The stored text, or null when the section, key or slot is missing or the value is empty.
const char16_t* FindValue(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, unsigned index) {
    ASSERT(keyStr);
    ProfSection* section = FindSection(Get(profile), sectionStr);
    ProfKey* key = section ? FindKey(section, keyStr) : nullptr;
    // A slot can exist and still be null: SetValue fills the gaps below a high index that way.
    if (!key || index >= key->values.Count()) return nullptr;
    const char16_t* value = key->values[index];
    return value && *value ? value : nullptr;
}

// Warns about text that reads as no number, or as a number with more after it; true when a number was read.
bool CheckNumber(const char16_t* sectionStr, const char16_t* keyStr, const char16_t* text, const char16_t* end,
                 const char16_t* typeName) {
    // The parser consumed nothing, so callers fall back to their default.
    if (end == text) {
        LogMsg(LOG_TYPE_ERROR, u"The profile string [%s]:%s:'%s' is not a valid %s.", sectionStr, keyStr, text,
               typeName);
        return false;
    }
    // Blanks after the number are accepted silently. Anything else is logged, but the number read
    // so far still counts.
    while (IsBlank(*end))
        ++end;
    if (*end)
        LogMsg(LOG_TYPE_PERF, u"The profile string [%s]:%s:'%s' contains trailing non-whitespace characters.",
               sectionStr, keyStr, text);
    return true;
}

// A whole number in the base its prefix names; text that reads as none gives the default.
template <typename T>
T GetWhole(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, T defaultValue, unsigned index,
           T (*parse)(const char16_t*, const char16_t**, unsigned), const char16_t* typeName) {
    const char16_t* text = FindValue(profile, sectionStr, keyStr, index);
    if (!text) return defaultValue;
    const char16_t* end;
    // Parsing leaves end at the first character not used, which CheckNumber judges before the
    // value is trusted.
    T value = parse(text, &end, 0);
    return CheckNumber(sectionStr, keyStr, text, end, typeName) ? value : defaultValue;
}

} // namespace

IProfile::CProfile::CProfile() {
    m_sections.SetSlotCount(PROFILE_HASH_SLOTS);
}

// Queued files that no lookup has parsed yet are still open here and must be closed as well.
IProfile::CProfile::~CProfile() {
    while (ProfSection* section = m_sections.Head()) {
        m_sections.Remove(section);
        FreeSection(section);
    }
    for (unsigned index = 0; index < m_queue.Count(); ++index)
        HandleClose(m_queue[index]);
}

// Turns the handle into its object; the key must match the one ProfileCreate registers.
CProfile* IProfile::Get(HProfile profile) {
    ASSERT(profile);
    CProfile* prof = (CProfile*)HandleGetObject(profile, HANDLE_KEY_UNCHECKED);
    ASSERT(prof);
    return prof;
}

// Parses waiting files in the order they were loaded. Each file's text is unlocked before its
// handle is closed, and freeing the queue at the end keeps a file from being parsed twice.
void IProfile::ParseQueue(CProfile* prof) {
    for (unsigned index = 0; index < prof->m_queue.Count(); ++index) {
        HFile file = prof->m_queue[index];
        unsigned bytes = 0;
        const char16_t* text = FileReadText(file, &bytes);
        Parse(prof, text, bytes / sizeof(char16_t));
        FileUnlock(file, text);
        HandleClose(file);
    }
    prof->m_queue.Free();
}

ProfSection* IProfile::FindSection(CProfile* prof, const char16_t* sectionStr) {
    ASSERT(sectionStr);
    // Loading only queues files, so they must be parsed before the table can answer.
    ParseQueue(prof);
    return prof->m_sections.FindIf(
        StrHashI(sectionStr), [sectionStr](const ProfSection* section) { return !StrCmpI(section->name, sectionStr); });
}

// Creates whatever is missing on the way down: a null keyStr stops after the section, and a null
// valuestr after the key.
void IProfile::SetValue(CProfile* prof, const char16_t* sectionStr, const char16_t* keyStr, const char16_t* valuestr,
                        unsigned index) {
    // Searches the table directly, because FindSection would enter ParseQueue again if values were
    // stored during a parse.
    ProfSection* section = prof->m_sections.FindIf(
        StrHashI(sectionStr), [sectionStr](const ProfSection* node) { return !StrCmpI(node->name, sectionStr); });
    if (!section) {
        section = new (ALLOCZERO(sizeof(ProfSection))) ProfSection{};
        section->name = StrDup(sectionStr);
        section->keys.SetSlotCount(PROFILE_HASH_SLOTS);
        prof->m_sections.Add(section, StrHashI(sectionStr));
    }
    if (!keyStr) return;
    ProfKey* key = FindKey(section, keyStr);
    if (!key) {
        key = new (ALLOCZERO(sizeof(ProfKey))) ProfKey{};
        key->name = StrDup(keyStr);
        section->keys.Add(key, StrHashI(keyStr));
    }
    if (!valuestr) return;
    // Keeps index + 1 and the byte size of the pointer array from overflowing.
    ASSERT(index < MAX_ALLOC / sizeof(char16_t*));
    // Grows to reach index and nulls the new slots: with one value present, index 3 adds slots 1
    // to 3, and 1 and 2 then read as missing.
    if (index >= key->values.Count()) {
        unsigned count = key->values.Count();
        key->values.SetCount(index + 1);
        for (; count <= index; ++count)
            key->values[count] = nullptr;
    }
    // The slot owns its text, so the old copy is released before a new one takes its place.
    FREE(key->values[index]);
    key->values[index] = StrDup(valuestr);
}

HProfile ProfileCreate() {
    return (HProfile)HandleCreate(new (__FILE__, __LINE__) CProfile, "HProfile", HANDLE_KEY_UNCHECKED, nullptr,
                                  nullptr);
}

// Opens and queues the file without reading it, so false means only that the open failed. The file
// stays open until the first lookup, set or section enumeration parses it.
bool ProfileLoadFile(HProfile profile, const char16_t* path) {
    CProfile* prof = Get(profile);
    ASSERT(path);
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file) return false;
    prof->m_queue.Add(file);
    return true;
}

// Returns the profile's own text, not a copy: it lasts until that slot is set again or the profile
// is destroyed. When no value is found, the caller's defaultStr comes back as it is, null
// included.
const char16_t* ProfileGetString(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr,
                                 const char16_t* defaultStr, unsigned index) {
    const char16_t* value = FindValue(profile, sectionStr, keyStr, index);
    return value ? value : defaultStr;
}

// A missing or empty value gives the default silently, while text that is no number gives it with
// a log entry.
int ProfileGetInt(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, int defaultValue,
                  unsigned index) {
    return GetWhole(profile, sectionStr, keyStr, defaultValue, index, StrToInt, u"integer");
}

unsigned ProfileGetUnsigned(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, unsigned defaultValue,
                            unsigned index) {
    return GetWhole(profile, sectionStr, keyStr, defaultValue, index, StrToUnsigned, u"unsigned integer");
}

float ProfileGetFloat(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, float defaultValue,
                      unsigned index) {
    const char16_t* text = FindValue(profile, sectionStr, keyStr, index);
    if (!text) return defaultValue;
    // The number reader takes eight-bit text: any character past ASCII ends the number.
    unsigned chars = StrLen(text);
    // One narrow character per wide one, terminator included, keeps positions equal, so the stop
    // offset carries back to the original text. For 1.5 followed by U+00A0 the reader stops at
    // offset 3, and CheckNumber reports the U+00A0 as trailing.
    TArray<char> narrow;
    narrow.SetCount(chars + 1);
    for (unsigned pos = 0; pos <= chars; ++pos)
        narrow[pos] = text[pos] < 0x80 ? (char)text[pos] : '\x7F';
    const char* narrowEnd;
    float value = StrToFloatA(narrow.Ptr(), &narrowEnd);
    const char16_t* end = text + (narrowEnd - narrow.Ptr());
    return CheckNumber(sectionStr, keyStr, text, end, u"float") ? value : defaultValue;
}

void ProfileSetString(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, const char16_t* valuestr,
                      unsigned index) {
    CProfile* prof = Get(profile);
    ASSERT(sectionStr);
    ASSERT(keyStr);
    ASSERT(valuestr);
    // Files loaded earlier must be parsed first; otherwise a later parse could replace the value
    // set here.
    ParseQueue(prof);
    SetValue(prof, sectionStr, keyStr, valuestr, index);
}

void ProfileSetUnsigned(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, unsigned value,
                        unsigned index) {
    // Room for the ten digits of 4294967295 and the terminator.
    char16_t text[16];
    StrPrintf(text, arrsize(text), u"%u", value);
    ProfileSetString(profile, sectionStr, keyStr, text, index);
}

HProfSectionEnum ProfileSectionEnumCreate(HProfile profile) {
    CProfile* prof = Get(profile);
    // The walk starts from the table's current head, so waiting files have to be in it by now.
    ParseQueue(prof);
    CProfSectionEnum* enumerator = new (__FILE__, __LINE__) CProfSectionEnum;
    // Keeps the profile, and with it the sections that m_next points to, alive even if the caller
    // closes its own handle first.
    enumerator->m_profile = (HProfile)HandleDuplicate(profile);
    enumerator->m_next = prof->m_sections.Head();
    return (HProfSectionEnum)HandleCreate(enumerator, "HProfSectionEnum", PROFILE_SECTION_ENUM_KEY, nullptr, nullptr);
}

const char16_t* ProfileSectionEnumNext(HProfSectionEnum enumerator) {
    ASSERT(enumerator);
    CProfSectionEnum* state = (CProfSectionEnum*)HandleGetObject(enumerator, PROFILE_SECTION_ENUM_KEY);
    ASSERT(state);
    ProfSection* section = state->m_next;
    if (!section) return nullptr;
    // Steps before returning, so the state already points at the following section. The name
    // returned belongs to the profile and must not be freed.
    state->m_next = Get(state->m_profile)->m_sections.Next(section);
    return section->name;
}

// An unknown section yields a valid enumerator whose first Next returns null, so callers need no
// separate check.
HProfKeyEnum ProfileKeyEnumCreate(HProfile profile, const char16_t* sectionStr) {
    ProfSection* section = FindSection(Get(profile), sectionStr);
    CProfKeyEnum* enumerator = new (__FILE__, __LINE__) CProfKeyEnum;
    enumerator->m_profile = (HProfile)HandleDuplicate(profile);
    enumerator->m_section = section;
    enumerator->m_next = section ? section->keys.Head() : nullptr;
    return (HProfKeyEnum)HandleCreate(enumerator, "HProfKeyEnum", PROFILE_KEY_ENUM_KEY, nullptr, nullptr);
}

const char16_t* ProfileKeyEnumNext(HProfKeyEnum enumerator) {
    ASSERT(enumerator);
    CProfKeyEnum* state = (CProfKeyEnum*)HandleGetObject(enumerator, PROFILE_KEY_ENUM_KEY);
    ASSERT(state);
    ProfKey* key = state->m_next;
    if (!key) return nullptr;
    // Reached only with a key in hand, which implies that m_section is set.
    state->m_next = state->m_section->keys.Next(key);
    return key->name;
}
