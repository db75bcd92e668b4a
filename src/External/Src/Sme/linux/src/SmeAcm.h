// Stand-in for the platform's audio compression manager, which the WAV codec uses to turn compressed data into
// 16-bit PCM. The platform here has no converter of its own: a format can be converted only when a converter for
// its tag has been registered (tests do), so by default every compressed format is refused.
#pragma once
#include <cstdint>

// The fields of a format chunk that a conversion needs.
struct SmeAcmFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
};

// A converter of one format tag to PCM. `pcmBytes` answers what `sourceBytes` of the source become; `convert`
// turns whole source blocks into PCM and answers the bytes written (never more than `room`).
struct SmeAcmConverter {
    uint16_t formatTag;
    uint16_t pcmBits;
    uint32_t (*pcmBytes)(const SmeAcmFormat* source, uint32_t sourceBytes);
    uint32_t (*convert)(const SmeAcmFormat* source, const unsigned char* from, uint32_t bytes, unsigned char* to,
                        uint32_t room);
};

// One conversion's buffers; prepared before and unprepared after each conversion.
struct SmeAcmHeader {
    const unsigned char* source;
    uint32_t sourceLength;
    unsigned char* destination;
    uint32_t destinationLength;
    uint32_t destinationUsed;
    bool prepared;
};

struct SmeAcmStream;

// Results are 0 on success, else non-zero.
// The PCM format a source of `source`'s tag converts to; fails without a converter for the tag.
uint32_t SmeAcmFormatSuggest(const SmeAcmFormat* source, SmeAcmFormat* pcm);
uint32_t SmeAcmStreamOpen(SmeAcmStream** stream, const SmeAcmFormat* source, const SmeAcmFormat* pcm);
// The PCM bytes that `sourceBytes` of the source become.
uint32_t SmeAcmStreamSize(SmeAcmStream* stream, uint32_t sourceBytes, uint32_t* pcmBytes);
uint32_t SmeAcmStreamPrepareHeader(SmeAcmStream* stream, SmeAcmHeader* header);
// Converts whole source blocks of the header's source into its destination.
uint32_t SmeAcmStreamConvert(SmeAcmStream* stream, SmeAcmHeader* header);
uint32_t SmeAcmStreamUnprepareHeader(SmeAcmStream* stream, SmeAcmHeader* header);
uint32_t SmeAcmStreamClose(SmeAcmStream* stream);

#ifdef VANDREL_TEST_HOOKS
// Test hook: the one converter the platform offers (null: none). The converter must outlive its use.
void SmeAcmSetConverterForTest(const SmeAcmConverter* converter);
#endif
