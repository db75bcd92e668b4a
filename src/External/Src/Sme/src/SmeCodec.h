// A codec decodes a sound's data; each kind is one static description that the registry copies.
#pragma once
#include <cstdint>

#include "SmeList.h"
#include "SmeResult.h"

class SmeSound;
struct SmeCodecState;

constexpr int SME_WAVE_FORMAT_NAME_CHARS = 256;

// What a codec says of one sub-sound, and what a sample is made from.
struct SmeWaveFormat {
    char name[SME_WAVE_FORMAT_NAME_CHARS];
    int format; // 1..5 PCM and float; other numbers name compressed formats
    int channels;
    int frequency;
    uint32_t lengthBytes;
    uint32_t lengthSamples;
    uint32_t blockAlign;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint32_t mode;
    uint32_t channelLayout;
};

// FIXME: the codec object, its state and services and tags; for now the description the plug-in registry keeps.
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
