#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/File.h"
#include "Engine/Sound/SndLocal.h"

// FIXME: the sound cache and categories, the decode thread, the sound instances, scripts, music, reverb
// environments and the music add-on are not built yet; the calls the core makes into them are recorded in the
// call log. Nothing plays, so nothing is active, waiting or cached.

static unsigned s_activeCount;

void SndLoadCategories(const char16_t* path) {
    CallLogAdd("SndLoadCategories %u", FileIdFromPath(path));
}

void SndLoadEnvironments(const char16_t* path) {
    CallLogAdd("SndLoadEnvironments %u", FileIdFromPath(path));
}

void ISnd::CacheChooseBudget() {
    CallLogAdd("SndCacheChooseBudget");
}

void ISnd::CacheAdvanceLoads() {
    CallLogAdd("SndCacheAdvanceLoads");
}

void ISnd::CacheTrim() {
    CallLogAdd("SndCacheTrim");
}

void ISnd::CacheDropUnscripted() {
    CallLogAdd("SndCacheDropUnscripted");
}

void ISnd::CacheFree() {
    CallLogAdd("SndCacheFree");
}

void ISnd::CategoriesUpdateMax() {
    CallLogAdd("SndCategoriesUpdateMax");
}

void ISnd::CategoriesFree() {
    CallLogAdd("SndCategoriesFree");
}

bool ISnd::ThreadStart() {
    CallLogAdd("SndThreadStart");
    return true;
}

void ISnd::ThreadStop() {
    CallLogAdd("SndThreadStop");
}

void ISnd::ThreadServiceDone() {
    CallLogAdd("SndThreadServiceDone");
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

void ISnd::AddOnSetStartValue(unsigned index, uint32_t value) {
    CallLogAdd("SndAddOnSetStartValue %u %u", index, value);
}

#ifdef VANDREL_TEST_HOOKS
void SndSetActiveCountForTest(unsigned count) {
    s_activeCount = count;
}
#endif
