// Test hook of the expansion of received files.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Download/Bloat/DnBloat.h"

#ifdef VANDREL_TEST_HOOKS
using DnBloatExpanderForTest = bool (*)(uint32_t fileId, unsigned bytes, const void* data, TArray<uint8_t>* output,
                                        void** job);
// Stands in for the expander of one file type (null restores it); *job is the expander's own state between calls.
void DnBloatSetExpanderForTest(DnBloatFileType type, DnBloatExpanderForTest expander);
#endif
