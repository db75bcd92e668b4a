#include "Base/Os/OsPath.h"
#include "Base/Rtl/CmdLocal.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

using namespace ICmd;

bool ICmd::ReadResponseFile(const char16_t* path, TArray<char16_t>* text) {
    // A full path: a name of two characters from 0x100 up is a file here, never an archive id.
    char16_t fullPath[MAX_PATH];
    if (!PathFromString(fullPath, path, arrsize(fullPath))) return false;
    HFile file = FileOpen(fullPath, FILE_OPEN_READ, nullptr);
    if (!file) return false;
    unsigned bytes = 0;
    const char16_t* data = FileReadText(file, &bytes);
    bool ok = bytes <= CMD_MAX_RESPONSE_BYTES;
    if (ok) {
        unsigned chars = bytes / sizeof(char16_t);
        text->SetCountExact(chars + 1);
        MemCopy(text->Ptr(), data, chars * sizeof(char16_t));
        (*text)[chars] = 0;
    }
    // The text may hold a password.
    Wipe((void*)data, bytes);
    FileUnlock(file, data);
    HandleClose(file);
    return ok;
}
