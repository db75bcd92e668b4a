#include "SmeOutput.h"
#include "SmeMemory.h"

void SmeOutput::Release() {
    void* memory = this;
    this->~SmeOutput();
    SME_MEM_FREE(memory);
}
