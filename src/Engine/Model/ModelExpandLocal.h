// What the expansion files share: the refusal log line and the little-endian writers of the output.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

namespace IModelExpand {

// Logs "Model expand: <detail>" and returns 0, the failure of every expansion step.
unsigned Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AppendLe16(TArray<uint8_t>* out, uint32_t value);
void AppendLe32(TArray<uint8_t>* out, uint32_t value);
// Refuses counts whose output could not be held: true when count × bytes stays well inside one block.
bool Fits(uint64_t count, uint64_t bytes);

} // namespace IModelExpand
