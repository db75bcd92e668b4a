// Brings a stored record up to the current layout through a chain of one-version steps.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

// Reads one version of the record and appends the next version to output, which it finds empty.
using FDataUpgrade = bool (*)(unsigned bytes, const void* data, void* context, TArray<uint8_t>* output);

// procedures[v] upgrades version v to v + 1; a null entry ends the chain. Returns the version reached, whose
// record output holds.
unsigned DataUpgrade(unsigned bytes, const void* data, unsigned fromVersion, unsigned toVersion,
                     const FDataUpgrade procedures[], void* context, TArray<uint8_t>* output);
