/*
 * Converts volumes between a 0 to 1 scale and hundredths of a decibel, and fades the volume of
 * each sound type over time. FaderStart sets a course, FaderStep follows it by the clock in s_snd,
 * and SndGetTypeVolume adds the fader's level to the set volume.
 */
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Types.h"
#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

int SndVolumeToHundredthsDb(float volume) {
    ASSERT(volume >= 0.0f);
    ASSERT(volume <= 1.0f);
    // Below 0.01 the result drops to a floor of -10000, which also keeps zero from the logarithm;
    // 0.5 gives -602.
    if (volume < 0.01f) return -10000;
    int result = (int)(2000 * std::log10(volume));
    ASSERT(result <= 0);
    return result;
}

static float HundredthsDbToVolume(int hundredths) {
    return std::pow(10.0f, (float)hundredths / 2000);
}

void ISnd::FaderSetNow(Fader* fader, float value) {
    fader->start = fader->target = value;
    fader->startMs = fader->endMs = s_snd.nowMs;
    fader->current = SndVolumeToHundredthsDb(value * fader->scale);
    fader->active = false;
}

void ISnd::FaderStart(Fader* fader, float scale, unsigned ms) {
    fader->startMs = s_snd.nowMs;
    fader->endMs = s_snd.nowMs + ms;
    fader->start = HundredthsDbToVolume(fader->current);
    fader->target = scale;
    fader->active = true;
}

// Ticks wrap: times compare by signed difference.
void ISnd::FaderStep(Fader* fader) {
    int span = (int)(fader->endMs - fader->startMs);
    // A zero span goes straight to the target and so avoids the division. From 1.0 to 0.5 over
    // 1000 ms at scale 1, 400 ms gives 0.8, or -193. The fader turns inactive only at a step after
    // endMs.
    if ((int)(s_snd.nowMs - fader->endMs) <= 0 && span > 0) {
        float t = (float)(int)(s_snd.nowMs - fader->startMs) / (float)span;
        float value = std::clamp(fader->start + t * (fader->target - fader->start), 0.0f, 1.0f);
        fader->current = SndVolumeToHundredthsDb(value * fader->scale);
        return;
    }
    fader->current = SndVolumeToHundredthsDb(fader->target * fader->scale);
    fader->active = false;
}

void ISnd::TypeVolumeChanged(unsigned type) {
    SoundsTypeVolumeChanged(type);
    if (type == SND_TYPE_MUSIC) MusicVolumeChanged();
}

void SndSetVolume(unsigned type, float volume) {
    ASSERT_TEXT(type < arrsize(s_snd.volume), "(unsigned)type < arrsize(s_volume)");
    int hundredths = SndVolumeToHundredthsDb(std::clamp(volume, 0.0f, 1.0f));
    // Compared after conversion, so a change too small to alter the hundredths, or one between two
    // values below 0.01, notifies nobody.
    if (hundredths == s_snd.volume[type]) return;
    s_snd.volume[type] = hundredths;
    TypeVolumeChanged(type);
}

float SndGetVolume(unsigned type) {
    ASSERT(type < arrsize(s_snd.volume));
    return std::clamp(HundredthsDbToVolume(s_snd.volume[type]), 0.0f, 1.0f);
}

// The faders take the scale at their next step.
void SndSetMasterVolume(float scale) {
    for (Fader& fader : s_snd.typeFaders) {
        fader.scale = std::clamp(scale, 0.0f, 1.0f);
        fader.active = true;
    }
}

void SndSetTypeScale(unsigned type, float scale, unsigned ms) {
    ASSERT(type < SND_NUM_TYPES);
    ASSERT(scale >= 0.0f && scale <= 1.0f);
    FaderStart(&s_snd.typeFaders[type], scale, ms);
}

int SndGetTypeVolume(unsigned type) {
    ASSERT(type < SND_NUM_TYPES);
    // Adding decibels multiplies the volumes: -602 and -602 give -1204, a quarter.
    return s_snd.typeFaders[type].current + s_snd.volume[type];
}
