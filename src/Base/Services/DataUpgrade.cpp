/*
 * Runs a record through its upgrade steps, alternating between output and a spare buffer, and
 * copies the last good result into output when it lies elsewhere.
 */
#include "Base/Services/DataUpgrade.h"

unsigned DataUpgrade(unsigned bytes, const void* data, unsigned fromVersion, unsigned toVersion,
                     const FDataUpgrade procedures[], void* context, TArray<uint8_t>* output) {
    // Two buffers take turns so that each step reads the previous step's output.
    TArray<uint8_t> spare;
    spare.SetGrowthStep(256);
    TArray<uint8_t>* target = output;
    TArray<uint8_t>* other = &spare;
    const TArray<uint8_t>* input = nullptr;
    unsigned version = fromVersion;
    for (; version < toVersion; ++version) {
        target->SetCount(0);
        // A failed step may leave partial data in target, but bytes and data still describe the
        // version reached before it.
        if (!procedures[version] || !procedures[version](bytes, data, context, target)) break;
        bytes = target->Count();
        data = target->Ptr();
        input = target;
        TArray<uint8_t>* swap = target;
        target = other;
        other = swap;
    }
    if (input != output) {
        output->SetCount(bytes);
        MemCopy(output->Ptr(), data, bytes);
    }
    return version;
}
