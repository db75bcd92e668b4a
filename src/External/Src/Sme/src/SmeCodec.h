// A codec decodes a sound's data from its file. Each kind is one static description that the registry copies; the
// registry's factory makes codec objects from it, and the codec base below wraps the description's callbacks
// with unit conversion, a staging buffer for codecs that deliver fixed-size reads, and a tag list.
#pragma once
#include <cstdint>

#include "SmeList.h"
#include "SmeResult.h"

class SmeCodec;
class SmeFile;
class SmeSound;
class SmeSystem;
class SmeTagList;
struct SmeCodecState;
struct SmeSoundExInfo;

constexpr int SME_WAVE_FORMAT_NAME_CHARS = 256;

// Codec types.
enum : int {
    SME_CODEC_TYPE_TAGS_ONLY = 13, // a suggestion of 13 also lets the tag reader run
    SME_CODEC_TYPE_RAW = 16,
    SME_CODEC_TYPE_USER = 19,
    SME_CODEC_TYPE_WAV = 20,
    SME_CODEC_TYPE_TAG_READER = 1000,
};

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

struct SmeCodecDesc {
    const char* name;
    uint32_t version;
    int defaultAsStream;
    uint32_t timeUnits; // supported: 1 ms, 2 samples, 4 PCM bytes, 8 raw file bytes
    SmeResult (*open)(SmeCodecState* state, uint32_t mode, const SmeSoundExInfo* exInfo);
    SmeResult (*close)(SmeCodecState* state);
    SmeResult (*read)(SmeCodecState* state, void* buffer, uint32_t bytes, uint32_t* read);
    SmeResult (*getLength)(SmeCodecState* state, uint32_t* length, uint32_t unit);
    SmeResult (*setPosition)(SmeCodecState* state, int subsound, uint32_t position, uint32_t unit);
    SmeResult (*getPosition)(SmeCodecState* state, uint32_t* position, uint32_t unit);
    SmeResult (*soundCreated)(SmeCodecState* state, int subsound, SmeSound* sound);
    SmeResult (*getWaveFormat)(SmeCodecState* state, int index, SmeWaveFormat* format);
    SmeListNode link; // the registry's, in its own copy
    int type;
    uint32_t objectSize; // of the codec object: the base and the codec's own fields after it
    // 0 when the file's data can play as they lie (a sample in the caller's memory), else 43; null counts as 0.
    SmeResult (*directData)(SmeCodecState* state);
};

// The part of the codec object that callbacks receive.
struct SmeCodecState {
    int subsoundCount;
    SmeWaveFormat* waveFormats;
    void* pluginData; // the codec's own fields, right after the base object
    SmeFile* file;
    uint32_t fileSize;
    // `SmeFile::Read` with element size 1, and `SmeFile::Seek` from the window start.
    SmeResult (*fileRead)(SmeCodecState* state, void* buffer, uint32_t bytes, uint32_t* read);
    SmeResult (*fileSeek)(SmeCodecState* state, uint32_t position);
    SmeResult (*addTag)(SmeCodecState* state, int kind, const char* name, const void* data, uint32_t length,
                        int dataType, bool unique);
};

class SmeCodec {
public:
    // The close callback, then the file, the staging buffer and the tags go, and the object is freed.
    SmeResult Release();
    // Through the staging buffer when the codec has one; tags are refreshed after a successful read.
    SmeResult Read(void* buffer, uint32_t bytes, uint32_t* read);
    // Unit 8 answers the current sub-sound's bytes; other units the codec's callback (78 without one).
    SmeResult GetLength(uint32_t* length, uint32_t unit);
    // Sub-sound -1 is the current one. The position goes to the codec in a unit it supports, preferring
    // samples, then bytes, then milliseconds (25 when none). An end of file counts as success.
    SmeResult SetPosition(int subsound, uint32_t position, uint32_t unit);
    // Unit 8 answers the file position from the data start; others the codec's callback.
    SmeResult GetPosition(uint32_t* position, uint32_t unit);
    SmeResult AddTag(int kind, const char* name, const void* data, uint32_t length, int dataType, bool unique);
    // Takes over the tags the file gathered (only network files gather them).
    SmeResult UpdateTags();
    SmeResult GetWaveFormat(int index, SmeWaveFormat* format);

    SmeCodecState state = {};
    SmeCodecDesc desc = {};
    uint32_t timeUnits = 0;
    int currentSubsound = 0;
    SmeTagList* tags = nullptr;
    unsigned char* staging = nullptr;
    uint32_t stagingSize = 0;
    bool ownsStaging = false;
    uint32_t stagingRead = 0;
    uint32_t stagingFill = 0;
    SmeFile* file = nullptr; // owned once the codec accepted it
    uint32_t dataStart = 0;  // from the window start
    SmeSystem* system = nullptr;
    uint32_t mode = 0;
};

// The object whose state this is.
SmeCodec* SmeCodecOf(SmeCodecState* state);

// The codec's own fields, which lie after the base object.
template <class Fields> Fields* SmeCodecFields(SmeCodecState* state) {
    return (Fields*)state->pluginData;
}

// The description's size for a codec with its own fields.
template <class Fields> constexpr uint32_t SmeCodecObjectSize() {
    return (uint32_t)(sizeof(SmeCodec) + sizeof(Fields));
}

// The registered codecs are tried on the file in registration order: raw opens try only the raw codec, user
// sounds only the user reader, others skip both and keep to a suggested type. The tag reader's tags go to the
// codec that accepts. A refusal with 25 or 22 tries the next one, another error ends the search; 25 when none
// accepts. The file stays the caller's until it succeeds.
SmeResult SmeCodecChoose(SmeSystem* system, SmeFile* file, uint32_t mode, const SmeSoundExInfo* exInfo,
                         SmeCodec** codec);

// The built-in codecs' descriptions.
const SmeCodecDesc* SmeRawCodecDescription();
const SmeCodecDesc* SmeWavCodecDescription();
const SmeCodecDesc* SmeTagCodecDescription();
const SmeCodecDesc* SmeUserReaderCodecDescription();
