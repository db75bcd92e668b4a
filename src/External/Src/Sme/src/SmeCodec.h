// A codec decodes a sound's data; each kind is one static description that the registry copies.
#pragma once
#include <cstdint>

#include "SmeList.h"
#include "SmeResult.h"

class SmeSound;
struct SmeCodecState;
struct SmeWaveFormat;

// FIXME: the codec object, its state and services, tags and the wave format record; for now the description the
// plug-in registry keeps.
struct SmeCodecDesc {
    const char* name;
    uint32_t version;
    int defaultAsStream;
    uint32_t timeUnits; // supported: 1 ms, 2 samples, 4 PCM bytes, 8 raw file bytes
    SmeResult (*open)(SmeCodecState* state, uint32_t mode, void* exInfo);
    SmeResult (*close)(SmeCodecState* state);
    SmeResult (*read)(SmeCodecState* state, void* buffer, uint32_t bytes, uint32_t* read);
    SmeResult (*getLength)(SmeCodecState* state, uint32_t* length, uint32_t unit);
    SmeResult (*setPosition)(SmeCodecState* state, int subsound, uint32_t position, uint32_t unit);
    SmeResult (*getPosition)(SmeCodecState* state, uint32_t* position, uint32_t unit);
    SmeResult (*soundCreated)(SmeCodecState* state, int subsound, SmeSound* sound);
    SmeResult (*getWaveFormat)(SmeCodecState* state, int index, SmeWaveFormat* format);
    SmeListNode link; // the registry's, in its own copy
    int type;
    uint32_t objectSize;
};
