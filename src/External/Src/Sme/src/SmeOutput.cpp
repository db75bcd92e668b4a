#include "SmeOutput.h"
#include "SmeMemory.h"
#include "SmeVoice.h"

SmeResult SmeOutput::GetFreeVoices(uint32_t mode, SmeVoice** voices, int wanted, int* got) {
    if (!voices || !got) return SME_ERR_INVALID_PARAM;
    *got = 0;
    SmeVoicePool* pool = (mode & SME_MODE_3D) ? pool3d : pool2d;
    if (!pool) return SME_ERR_NO_CHANNEL;
    return pool->Allocate(voices, -1, wanted, got);
}

void SmeOutput::Release() {
    void* memory = this;
    this->~SmeOutput();
    SME_MEM_FREE(memory);
}
