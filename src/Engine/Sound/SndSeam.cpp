/*
 * Stands in for the parts of the sound system that the core and the cache call into. A call adds
 * its name, and where it has one a telling argument, to the call log and changes no other state;
 * the two counting functions log nothing and just return numbers. Under VANDREL_TEST_HOOKS a test
 * can replace sound creation and set the active count, and both settings last until they are set
 * again.
 */
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/File.h"
#include "Engine/Sound/SndLocal.h"

// FIXME: the sound instances, scripts, music and reverb environments are not built yet; the calls the core and
// the cache make into them are recorded in the call log. Nothing plays, so nothing is active or waiting.

using namespace ISnd;

// Starts at 0 and is written only by SndSetActiveCountForTest, so without the test hooks the
// active count stays 0.
static unsigned s_activeCount;

#ifdef VANDREL_TEST_HOOKS
// Null means no replacement, and SoundCreate then logs the call itself.
static SndSoundCreateProc s_soundCreateForTest;
#endif

void SndLoadEnvironments(const char16_t* path) {
    CallLogAdd("SndLoadEnvironments %u", FileIdFromPath(path));
}

// The test replacement is asked first and its result returned as it is, so a replaced creation
// leaves no entry in the call log. Without one the caller gets null and must cope with having no
// sound.
CSoundImp* ISnd::SoundCreate(CSndCacheImp* entry, [[maybe_unused]] CSoundHandle* handle, uint32_t flags,
                             [[maybe_unused]] const SndPlayInfo* info) {
#ifdef VANDREL_TEST_HOOKS
    if (s_soundCreateForTest) return s_soundCreateForTest(entry, handle, flags, info);
#endif
    CallLogAdd("SndSoundCreate %S %#x", entry->m_name, flags);
    return nullptr;
}

HSndScriptCode ISnd::ScriptCodeCreate(const void*, unsigned bytes) {
    CallLogAdd("SndScriptCodeCreate %u", bytes);
    return nullptr;
}

unsigned ISnd::SoundsActiveCount() {
    return s_activeCount;
}

unsigned ISnd::SoundsWaitingCount() {
    return 0;
}

void ISnd::SoundsExpire() {
    CallLogAdd("SndSoundsExpire");
}

void ISnd::SoundsAllocate() {
    CallLogAdd("SndSoundsAllocate");
}

void ISnd::SoundsStepEnvelopes() {
    CallLogAdd("SndSoundsStepEnvelopes");
}

void ISnd::SoundsTypeVolumeChanged(unsigned type) {
    CallLogAdd("SndSoundsTypeVolumeChanged %u", type);
}

void ISnd::SoundsFocusChanged() {
    CallLogAdd("SndSoundsFocusChanged");
}

void ISnd::SoundsStopAll() {
    CallLogAdd("SndSoundsStopAll");
}

void ISnd::SoundsDestroyAll() {
    CallLogAdd("SndSoundsDestroyAll");
}

void ISnd::SoundsCheckExpiry() {
    CallLogAdd("SndSoundsCheckExpiry");
}

void ISnd::ScriptsRun() {
    CallLogAdd("SndScriptsRun");
}

void ISnd::MusicStep() {
    CallLogAdd("SndMusicStep");
}

void ISnd::MusicVolumeChanged() {
    CallLogAdd("SndMusicVolumeChanged");
}

void ISnd::MusicDestroyAll() {
    CallLogAdd("SndMusicDestroyAll");
}

void ISnd::EnvApply() {
    CallLogAdd("SndEnvApply");
}

void ISnd::EnvBlend() {
    CallLogAdd("SndEnvBlend");
}

void ISnd::EnvRefreshBuffers() {
    CallLogAdd("SndEnvRefreshBuffers");
}

void ISnd::EnvFree() {
    CallLogAdd("SndEnvFree");
}

#ifdef VANDREL_TEST_HOOKS
void SndSetActiveCountForTest(unsigned count) {
    s_activeCount = count;
}

// Passing null brings back the logging path of SoundCreate.
void SndSetSoundCreateForTest(SndSoundCreateProc proc) {
    s_soundCreateForTest = proc;
}
#endif
