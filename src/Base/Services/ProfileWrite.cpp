// Saving a profile: the whole text built in memory and written in one call.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/ProfileLocal.h"

using namespace IProfile;

namespace {

constexpr unsigned PROFILE_TEXT_START_CHARS = 65536;

void Append(TArray<char16_t>* text, const char16_t* str) {
    while (*str)
        text->Add(*str++);
}

} // namespace

// Pieces are written whole: a long value is never cut.
bool ProfileSave(HProfile profile, const char16_t* path) {
    CProfile* prof = Get(profile);
    ASSERT(path);
    // Files still waiting in the queue belong to the saved content. They are parsed before the
    // path is opened for writing, as it may name one of them.
    ParseQueue(prof);
    HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
    // False means only that the open failed.
    if (!file) return false;

    TArray<char16_t> text;
    text.SetCount(PROFILE_TEXT_START_CHARS, 0);
    text.Add(PROFILE_BOM);
    for (ProfSection* section = prof->m_sections.Head(); section; section = prof->m_sections.Next(section)) {
        Append(&text, u"[");
        Append(&text, section->name);
        Append(&text, u"]\r\n");
        for (ProfKey* key = section->keys.Head(); key; key = section->keys.Next(key)) {
            Append(&text, key->name);
            Append(&text, u"=");
            for (unsigned index = 0; index < key->values.Count(); ++index) {
                if (index) Append(&text, u",");
                // An empty slot still gets its comma, so later values keep their index: slots "a",
                // null, "c" become "a,,c", and "c" is read back at index 2.
                if (key->values[index]) Append(&text, key->values[index]);
            }
            Append(&text, u"\r\n");
        }
        Append(&text, u"\r\n");
    }

    // UTF-16 little-endian, unit by unit.
    TArray<uint8_t> bytes;
    bytes.SetCountExact(2 * text.Count());
    for (unsigned index = 0; index < text.Count(); ++index) {
        // The low byte goes first whatever the machine's own order: the mark 0xFEFF becomes FF FE.
        bytes[2 * index] = (uint8_t)(text[index] & 0xFF);
        bytes[2 * index + 1] = (uint8_t)(text[index] >> 8);
    }
    FileWrite(file, bytes.Ptr(), bytes.Count());
    HandleClose(file);
    return true;
}
