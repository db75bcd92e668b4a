#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"

HRiff RiffOpenFile(unsigned flags, const char16_t* path) {
    ASSERT(path);
    ASSERT(!(flags & RIFF_OPEN_NO_COPY)); // the file's bytes do not outlive this call
    unsigned error = 0;
    HFile file = FileOpen(path, FILE_OPEN_READ, &error);
    if (!file) {
        LogMsg(LOG_TYPE_ERROR, u"Riff: cannot open %s (error %u)", path, error);
        return nullptr;
    }
    // A failed read locks 0 bytes, which the parser refuses with a log line.
    unsigned bytes = 0;
    const void* contents = FileLock(file, &bytes);
    HRiff riff = RiffOpen(flags, bytes, contents);
    FileUnlock(file, contents);
    HandleClose(file);
    return riff;
}

// Only an open that fails is known here: a write the disk refuses later is logged by the file layer.
bool RiffSaveFile(HRiff riff, const char16_t* path) {
    ASSERT(path);
    unsigned error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    if (!file) {
        LogMsg(LOG_TYPE_ERROR, u"Riff: cannot write %s (error %u)", path, error);
        return false;
    }
    TArray<uint8_t> contents;
    RiffSave(riff, &contents);
    FileWrite(file, contents.Ptr(), contents.Count());
    HandleClose(file);
    return true;
}
