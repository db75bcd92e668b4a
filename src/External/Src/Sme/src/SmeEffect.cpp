// The effect plug-in frame: descriptions, defaults, the software-format query and the channel-mask helpers that
// every effect's process operation shares.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "SmeEffectLocal.h"
#include "SmeString.h"
#include "SmeSystem.h"

// Clears the whole record first, so callers must set their callbacks afterwards. The parameter
// table is kept by pointer and has to outlive the record. The instance size covers the offset at
// which the effect's state starts plus the state itself.
void SmeEffectDescribe(SmeDspPluginRecord* record, const char* name, int type, const SmeDspParamInfo* params, int count,
                       size_t stateSize) {
    std::memset((void*)record, 0, sizeof *record);
    SmeStrCopyN(record->name, name, SME_DSP_NAME_CHARS - 1);
    record->version = SME_DSP_VERSION;
    record->paramCount = count;
    record->paramInfo = params;
    record->type = type;
    record->instanceSize = (uint32_t)(SME_EFFECT_STATE_OFFSET + stateSize);
    record->kind = SME_DSP_KIND_PLAIN;
    SmeListInit(&record->link, nullptr);
}

// Sends each default through the unit's own setter in index order, so a setter runs while later
// parameters are still unset. The first failure stops the sequence.
SmeResult SmeEffectApplyDefaults(SmeDspPluginContext* context) {
    SmeDspUnit* unit = context->unit;
    for (int i = 0; i < unit->record.paramCount; ++i) {
        SmeResult result = unit->SetParameter(i, unit->record.paramInfo[i].defaultValue);
        if (result != SME_OK) return result;
    }
    return SME_OK;
}

SmeResult SmeEffectFormat(SmeDspPluginContext* context, int* rate, int* channels, int* maxInputChannels) {
    SmeSystem* system = context->unit->system;
    if (!system) return SME_ERR_UNINITIALIZED;
    return system->GetSoftwareFormat(rate, nullptr, channels, maxInputChannels, nullptr, nullptr);
}

SmeCriticalSection* SmeEffectMixingLock(SmeDspPluginContext* context) {
    return context->unit->system ? context->unit->system->mixingLock : nullptr;
}

SmeCriticalSection* SmeEffectRequestLock(SmeDspPluginContext* context) {
    return context->unit->system ? context->unit->system->requestLock : nullptr;
}

uint32_t SmeEffectEnabled(SmeDspPluginContext* context, int channels) {
    if (channels <= 0) return 0;
    // Bits for the channels present: 2 channels give 3, so a mask of 0xFFFE leaves only the second
    // one enabled.
    const uint32_t block = channels >= SME_EFFECT_MAX_CHANNELS ? 0xFFFFu : (1u << channels) - 1;
    return context->unit->channelMask & block;
}

// Does nothing in place; memmove allows the buffers to overlap.
void SmeEffectCopy(const float* in, float* out, uint32_t length, int channels) {
    if (in != out && channels > 0) std::memmove(out, in, sizeof(float) * length * (size_t)channels);
}

// A null text is accepted. Otherwise the buffer must hold SME_EFFECT_TEXT_CHARS, and longer output
// is cut.
void SmeEffectText(char* text, const char* format, ...) {
    if (!text) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, SME_EFFECT_TEXT_CHARS, format, args);
    va_end(args);
}

// The factor is a quarter turn divided by 8192, so 8192 entries span a quarter of the cosine.
void SmeEffectCosFill(float* table) {
    for (int i = 0; i < SME_EFFECT_COS_ENTRIES; ++i)
        table[i] = std::cos((float)i * 0.0001917476f);
}

float SmeEffectCos(const float* table, float x) {
    // 64 bits: the phase grows without bound while a unit plays.
    const int64_t n = (int64_t)(x * 32768.0f);
    // The phase is in turns, 32768 steps each. Cosine is even, so the sign can go; the four cases
    // mirror or negate the quarter table. For 0.5, m is 16384 and the result is -table[0], or -1.
    const int m = (int)((n < 0 ? -n : n) & 32767);
    switch (m / 8192) {
    case 0: return table[m];
    case 1: return -table[16383 - m];
    case 2: return -table[m - 16384];
    default: return table[32767 - m];
    }
}
