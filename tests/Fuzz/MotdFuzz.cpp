// Message-of-the-day files from the authentication server: whatever the text, reading it keeps only sections whose
// lists parse and suit the mask, never more entries than sections; the seasonal windows of any time are at most
// the table's. Input: the file's bytes (either byte order, or eight-bit text).
#include <cstdlib>
#include <cstring>

#include "Base/Services/Profile.h"
#include "FuzzFile.h"
#include "Ui/Account/Act.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::u16string path = FuzzWriteFile("motd.ini", data, size);
    HProfile profile = ProfileCreate();
    if (!ProfileLoadFile(profile, path.c_str())) abort();
    unsigned sections = 0;
    HProfSectionEnum list = ProfileSectionEnumCreate(profile);
    while (ProfileSectionEnumNext(list))
        ++sections;
    HandleClose(list);
    const uint32_t masks[] = {0, ActMotdPlayerMask(2, 3), ActMotdPlayerMask(-2, 0), 0xFFFFFFFF};
    for (uint32_t mask : masks) {
        TArray<ActMotdFileEntry> entries;
        ActMotdReadFile(profile, mask, &entries);
        if (entries.Count() > sections) abort();
        for (unsigned i = 0; i < entries.Count(); ++i)
            if (!entries[i].header || !entries[i].text) abort();
    }
    HandleClose(profile);

    uint32_t seconds = 0;
    memcpy(&seconds, data, size < sizeof seconds ? size : sizeof seconds);
    ActMotdSeasonal open[ACT_MOTD_SEASONS];
    if (ActMotdGetSeasonal(seconds, open) > ACT_MOTD_SEASONS) abort();
    return 0;
}
