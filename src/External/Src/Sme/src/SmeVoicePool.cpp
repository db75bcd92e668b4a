/*
 * Keeps a set of voices in a slot array and hands them out by setting flag bits on the voices
 * themselves. Create makes the pool object, Init its empty slots, and SetVoice fills them, so they
 * run in that order. Allocate then claims voices, and Release closes them and frees the pool. The
 * system and output are held only to be passed on to a voice's Init.
 */
#include <new>

#include "SmeMemory.h"
#include "SmeVoice.h"

SmeResult SmeVoicePool::Create(SmeVoicePool** created) {
    if (!created) return SME_ERR_INVALID_PARAM;
    void* memory = SME_MEM_ALLOC(sizeof(SmeVoicePool));
    *created = memory ? new (memory) SmeVoicePool : nullptr;
    return memory ? SME_OK : SME_ERR_MEMORY;
}

SmeResult SmeVoicePool::Init(SmeSystem* poolSystem, SmeOutput* poolOutput, int voiceCount) {
    if (voiceCount < 0) return SME_ERR_INVALID_PARAM;
    voices = (SmeVoice**)SME_MEM_CALLOC(sizeof(SmeVoice*) * (size_t)voiceCount);
    if (!voices) return SME_ERR_INVALID_PARAM;
    count = voiceCount;
    system = poolSystem;
    output = poolOutput;
    return SME_OK;
}

SmeResult SmeVoicePool::SetVoice(int voiceIndex, SmeVoice* voice, void* extra) {
    if (!voice || voiceIndex < 0 || voiceIndex >= count) return SME_ERR_INVALID_PARAM;
    voices[voiceIndex] = voice;
    voice->pool = this;
    return voice->Init(voiceIndex, system, output, extra);
}

// A slot that SetVoice has not filled gives SME_OK with a null voice.
SmeResult SmeVoicePool::GetVoice(int voiceIndex, SmeVoice** voice) {
    if (!voice || voiceIndex < 0 || voiceIndex >= count) return SME_ERR_INVALID_PARAM;
    *voice = voices[voiceIndex];
    return SME_OK;
}

SmeResult SmeVoicePool::GetCount(int* out) {
    if (!out) return SME_ERR_INVALID_PARAM;
    *out = count;
    return SME_OK;
}

SmeResult SmeVoicePool::GetUsedCount(int* out) {
    if (!out) return SME_ERR_INVALID_PARAM;
    *out = usedCount;
    return SME_OK;
}

SmeResult SmeVoicePool::Release() {
    for (int i = 0; i < count; ++i)
        if (voices[i]) voices[i]->Close();
    SME_MEM_FREE(voices);
    // Create built the pool by placement new, so destruction and freeing are separate steps. The
    // caller's pool pointer is dead afterwards.
    this->~SmeVoicePool();
    SME_MEM_FREE(this);
    return SME_OK;
}

SmeResult SmeVoicePool::Allocate(SmeVoice** out, int voiceIndex, int wanted, int* got) {
    if (!out || !got) return SME_ERR_INVALID_PARAM;
    *got = 0;
    // Minus one searches for free voices; an index names one voice, which is taken whatever its
    // flags say.
    if (voiceIndex != -1) {
        if (voiceIndex < 0 || voiceIndex >= count || wanted > 1 || !voices[voiceIndex]) return SME_ERR_NO_CHANNEL;
        voices[voiceIndex]->flags |= SME_VOICE_TAKEN | SME_VOICE_HELD;
        out[0] = voices[voiceIndex];
        *got = 1;
        return SME_OK;
    }
    int found = 0;
    for (int i = 0; i < count && found < wanted; ++i) {
        SmeVoice* voice = voices[i];
        bool playing = false;
        if (!voice || (voice->flags & (SME_VOICE_TAKEN | SME_VOICE_HELD))) continue;
        if (voice->IsPlaying(&playing) != SME_OK || playing) continue;
        voice->flags = (voice->flags | SME_VOICE_TAKEN | SME_VOICE_HELD) & ~SME_VOICE_STOPPED;
        out[found++] = voice;
    }
    *got = found;
    // With wanted 3 and only two voices free, got stays 2 and out keeps both pointers, yet neither
    // is held: callers must go by the result.
    if (found >= wanted) return SME_OK;
    // All or nothing: what this call took goes back.
    for (int i = 0; i < found; ++i)
        out[i]->flags = (out[i]->flags & ~(SME_VOICE_TAKEN | SME_VOICE_HELD)) | SME_VOICE_STOPPED;
    return SME_ERR_NO_CHANNEL;
}
