#include "Base/Rtl/CallLog.h"
#include "Engine/Sound/Snd.h"

void SndSetDevice(unsigned device) {
    CallLogAdd("SndSetDevice %u", device);
}

void SndSetParam(unsigned key, unsigned value) {
    CallLogAdd("SndSetParam %#x %u", key, value);
}

// Archive names carry the id in two characters of 256 and up.
static void LogFileName(const char* call, const char16_t* fileName) {
    unsigned id = (unsigned)(fileName[0] - 256) + (unsigned)(fileName[1] - 256) * 65280 + 1;
    CallLogAdd("%s %u", call, id);
}

void SndLoadEnvironments(const char16_t* fileName) {
    LogFileName("SndLoadEnvironments", fileName);
}

void SndLoadCategories(const char16_t* fileName) {
    LogFileName("SndLoadCategories", fileName);
}

void SndInit(unsigned flags) {
    CallLogAdd("SndInit %u", flags);
}

void SndShutdown() {
    CallLogAdd("SndShutdown");
}

void SndSetFocusMode(unsigned mode) {
    CallLogAdd("SndSetFocusMode %u", mode);
}
