// Profile files: whatever the text, loading and every query read only inside the file, and a profile that was
// read saves to a file that loads again. Input: the file's bytes (either byte order, or eight-bit text).
#include <cstdlib>

#include "Base/Services/Profile.h"
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::u16string path = FuzzWriteFile("profile.ini", data, size);
    std::u16string saved = FuzzFolder().FileW("saved.ini");
    HProfile profile = ProfileCreate();
    if (!ProfileLoadFile(profile, path.c_str())) abort();
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    for (unsigned s = 0; s < 16; ++s) {
        const char16_t* section = ProfileSectionEnumNext(sections);
        if (!section) break;
        HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
        for (unsigned k = 0; k < 32; ++k) {
            const char16_t* key = ProfileKeyEnumNext(keys);
            if (!key) break;
            for (unsigned index = 0; index < 3; ++index) {
                ProfileGetString(profile, section, key, u"", index);
                ProfileGetInt(profile, section, key, 0, index);
                ProfileGetUnsigned(profile, section, key, 0, index);
                ProfileGetFloat(profile, section, key, 0, index);
            }
        }
        HandleClose(keys);
        ProfileSetUnsigned(profile, section, u"fuzz", s, 2);
    }
    HandleClose(sections);
    if (!ProfileSave(profile, saved.c_str())) abort();
    HandleClose(profile);

    HProfile again = ProfileCreate();
    if (!ProfileLoadFile(again, saved.c_str())) abort();
    ProfileGetString(again, u"a", u"b", u"", 0);
    HandleClose(again);
    return 0;
}
