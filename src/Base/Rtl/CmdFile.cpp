#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/CmdLocal.h"
#include "Base/Rtl/Str.h"

using namespace ICmd;

// FIXME: read through the file objects (FileOpen and FileReadText) once they exist; until then the file is
// read here from the OS by path, with the same text rules.
bool ICmd::ReadResponseFile(const char16_t* path, TArray<char16_t>* text) {
    TArray<char> narrowPath;
    unsigned pathBytes = 3 * StrLen(path) + 1;
    narrowPath.SetCount(pathBytes);
    StrUnicodeToAnsi(narrowPath.Ptr(), path, pathBytes);
    int file = open(narrowPath.Ptr(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;

    // One block of the file's size: a buffer that grew would leave copies of a password behind.
    struct stat status;
    bool ok = !fstat(file, &status) && status.st_size >= 0 && status.st_size <= CMD_MAX_RESPONSE_BYTES;
    TArray<char> bytes;
    if (ok) {
        unsigned size = (unsigned)status.st_size;
        bytes.SetCount(size + 1, 0);
        while (ok && bytes.Count() < size) {
            ssize_t got = read(file, bytes.Ptr() + bytes.Count(), size - bytes.Count());
            if (got < 0) ok = false;
            if (got <= 0) break; // a file that shrank meanwhile ends early
            bytes.SetCount(bytes.Count() + (unsigned)got);
        }
    }
    close(file);

    const uint8_t* data = (const uint8_t*)bytes.Ptr();
    unsigned count = bytes.Count();
    if (ok && count >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        bool swap = data[0] == 0xFE;
        unsigned chars = count / 2;
        text->SetCount(chars + 1);
        for (unsigned index = 0; index < chars; ++index) {
            const uint8_t* unit = data + 2 * index;
            (*text)[index] = (char16_t)(swap ? unit[0] << 8 | unit[1] : unit[1] << 8 | unit[0]);
        }
        (*text)[chars] = 0;
    } else if (ok) {
        // Eight-bit text (UTF-8 here) behind an added mark.
        bytes.Add(0);
        text->SetCount(count + 2);
        (*text)[0] = UNICODE_BOM;
        unsigned chars = StrAnsiToUnicode(text->Ptr() + 1, bytes.Ptr(), count + 1);
        text->Trunc(chars + 2);
    }
    Wipe(bytes.Ptr(), bytes.Capacity());
    return ok;
}
