/*
 * Binds an optional music library at run time and forwards the engine's requests to it. AddOnLoad
 * resolves the exports into s_snd.addOn, which all the functions here share, and initializes the
 * library. AddOnStart then hands out a context number, and the stop, format, data and volume calls
 * do nothing unless they are given that same number.
 */
#include <algorithm>
#include <cstring>

#include "Base/Os/OsLibrary.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

namespace {

constexpr unsigned SND_ADD_ON_PATH_CHARS = 512;
constexpr unsigned SND_ADD_ON_FORMAT_BYTES = 18;

// The exports in the order of AddOnInstance.
constexpr const char* kExports[] = {"DedezideInitialize", "DedezideDestroy",  "DedezideSetLogging",
                                    "DedezideStart",      "DedezideStop",     "DedezideGetFormat",
                                    "DedezideGetData",    "DedezideGetVolume"};
// Catches an export added on one side only; a changed order still compiles and would bind the
// wrong functions.
static_assert(sizeof(kExports) / sizeof(kExports[0]) * sizeof(void*) == sizeof(AddOnInstance));

// 0 means nothing is playing, so it never matches, even while the stored context is 0 too.
bool IsCurrent(unsigned context) {
    return context && context == s_snd.addOn.context;
}

// What the add-on wrote, read field by field.
WAVEFORMATEX ReadFormat(const uint8_t* bytes) {
    WAVEFORMATEX format;
    format.formatTag = ReadLe16(bytes);
    format.channels = ReadLe16(bytes + 2);
    format.samplesPerSec = ReadLe32(bytes + 4);
    format.avgBytesPerSec = ReadLe32(bytes + 8);
    format.blockAlign = ReadLe16(bytes + 12);
    format.bitsPerSample = ReadLe16(bytes + 14);
    format.extraSize = ReadLe16(bytes + 16);
    return format;
}

} // namespace

// The library lies in the folder that the registry names; without the value there is no add-on.
void ISnd::AddOnLoad() {
    AddOnState& addOn = s_snd.addOn;
    addOn.state = SND_ADD_ON_NONE;
    char16_t folder[SND_ADD_ON_PATH_CHARS];
    OsRegReadProgramString(u"Dedezide", u"MusicPath", folder, SND_ADD_ON_PATH_CHARS);
    if (!folder[0]) return;
    // Set before the first step that can fail, so each early return below leaves the failed state
    // behind.
    addOn.state = SND_ADD_ON_FAILED;
    char16_t path[SND_ADD_ON_PATH_CHARS + 16];
    PathAddFilename(path, sizeof path / sizeof path[0], folder, u"ds_Vandrel.so");
    // Four bytes for each of the 528 UTF-16 units, 2112 in all.
    char pathA[4 * sizeof path / sizeof path[0]];
    StrUnicodeToAnsi(pathA, path, sizeof pathA);
    addOn.library = OsLibraryLoad(pathA, 0);
    if (!addOn.library) return;
    void* procs[sizeof kExports / sizeof kExports[0]];
    for (unsigned i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
        procs[i] = OsLibraryGetProc(addOn.library, kExports[i]);
        if (!procs[i]) {
            AddOnUnload();
            return;
        }
    }
    // Copied only once every export is found, so a missing one never leaves a partly filled
    // instance.
    memcpy(&addOn.instance, procs, sizeof procs);
    if (!addOn.instance.initialize()) {
        AddOnUnload();
        return;
    }
    addOn.state = SND_ADD_ON_READY;
}

void ISnd::AddOnUnload() {
    AddOnState& addOn = s_snd.addOn;
    if (addOn.instance.destroy) addOn.instance.destroy();
    addOn.instance = {};
    addOn.context = 0;
    OsLibraryFree(addOn.library);
    addOn.library = nullptr;
    // A failed load unloads through here as well, and its failed state must outlast the cleanup.
    if (addOn.state != SND_ADD_ON_FAILED) addOn.state = SND_ADD_ON_NONE;
}

unsigned ISnd::AddOnStart() {
    AddOnState& addOn = s_snd.addOn;
    if (!addOn.instance.start || !addOn.instance.start(addOn.startRecord)) return 0;
    addOn.state = SND_ADD_ON_PLAYING;
    // A new number for each start makes a context kept from an earlier playback fail IsCurrent.
    addOn.context = ++addOn.lastContext;
    return addOn.context;
}

void ISnd::AddOnStop(unsigned context) {
    AddOnState& addOn = s_snd.addOn;
    if (!IsCurrent(context)) return;
    ASSERT(addOn.instance.stop);
    addOn.instance.stop();
    addOn.context = 0;
    addOn.state = SND_ADD_ON_READY;
}

bool ISnd::AddOnGetFormat(unsigned context, WAVEFORMATEX* format) {
    AddOnState& addOn = s_snd.addOn;
    if (!IsCurrent(context)) return false;
    ASSERT(addOn.instance.getFormat);
    // The fields take 2+2+4+4+2+2+2 = 18 bytes; reading them by offset keeps the result
    // independent of struct padding.
    uint8_t bytes[SND_ADD_ON_FORMAT_BYTES] = {};
    if (!addOn.instance.getFormat(bytes)) return false;
    *format = ReadFormat(bytes);
    return true;
}

// The add-on is asked again until it has nothing more or the span is full.
unsigned ISnd::AddOnGetData(unsigned context, void* dest, unsigned bytes) {
    AddOnState& addOn = s_snd.addOn;
    if (!IsCurrent(context)) return 0;
    ASSERT(addOn.instance.getData);
    unsigned delivered = 0;
    while (delivered < bytes) {
        unsigned got = addOn.instance.getData((uint8_t*)dest + delivered, bytes - delivered);
        if (!got) break;
        // The clamp keeps the count within the span: with 4096 asked and 3000 delivered, a reply
        // of 2000 counts as 1096 and ends the loop.
        delivered += std::min(got, bytes - delivered);
    }
    return delivered;
}

int ISnd::AddOnGetVolume(unsigned context) {
    AddOnState& addOn = s_snd.addOn;
    if (!IsCurrent(context)) return 0;
    ASSERT(addOn.instance.getVolume);
    return addOn.instance.getVolume(context);
}

// Only stores the value; the add-on receives the record at the next AddOnStart.
void ISnd::AddOnSetStartValue(unsigned index, uint32_t value) {
    ASSERT(index < SND_ADD_ON_START_VALUES);
    s_snd.addOn.startRecord[index] = (int32_t)value;
}

unsigned SndGetMusicAddOnState() {
    return s_snd.addOn.state;
}
