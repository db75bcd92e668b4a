// The compression manager stand-in: streams over the one converter a test may have registered.
#include <atomic>
#include <new>

#include "SmeAcm.h"

namespace {

#ifdef VANDREL_TEST_HOOKS
std::atomic<const SmeAcmConverter*> g_converter{nullptr};
#else
constexpr const SmeAcmConverter* g_converter = nullptr; // every stream fails to open
#endif

constexpr uint32_t ACM_FAILED = 1;

} // namespace

// Holds its own copy of the source format and the converter found at opening, so registering
// another converter later doesn't affect an open stream.
struct SmeAcmStream {
    const SmeAcmConverter* converter;
    SmeAcmFormat source;
};

#ifdef VANDREL_TEST_HOOKS
void SmeAcmSetConverterForTest(const SmeAcmConverter* converter) {
    g_converter = converter;
}
#endif

uint32_t SmeAcmFormatSuggest(const SmeAcmFormat* source, SmeAcmFormat* pcm) {
    // Read once, so the checks and the use below see the same converter even if it is replaced
    // meanwhile.
    const SmeAcmConverter* converter = g_converter;
    if (!source || !pcm || !converter || converter->formatTag != source->formatTag || !source->channels)
        return ACM_FAILED;
    pcm->formatTag = 1;
    pcm->channels = source->channels;
    pcm->samplesPerSec = source->samplesPerSec;
    pcm->bitsPerSample = converter->pcmBits;
    // Bytes for one sample of every channel: 2 channels of 16 bits give 4, and at 44100 samples
    // per second the average becomes 176400 bytes.
    pcm->blockAlign = (uint16_t)(pcm->channels * pcm->bitsPerSample / 8);
    pcm->avgBytesPerSec = pcm->samplesPerSec * pcm->blockAlign;
    return 0;
}

// The PCM format is only checked for null; the output is whatever the converter produces.
uint32_t SmeAcmStreamOpen(SmeAcmStream** stream, const SmeAcmFormat* source, const SmeAcmFormat* pcm) {
    const SmeAcmConverter* converter = g_converter;
    if (!stream || !source || !pcm || !converter || converter->formatTag != source->formatTag) return ACM_FAILED;
    *stream = new (std::nothrow) SmeAcmStream{converter, *source};
    return *stream ? 0 : ACM_FAILED;
}

uint32_t SmeAcmStreamSize(SmeAcmStream* stream, uint32_t sourceBytes, uint32_t* pcmBytes) {
    if (!stream || !pcmBytes) return ACM_FAILED;
    *pcmBytes = stream->converter->pcmBytes(&stream->source, sourceBytes);
    return 0;
}

// Only flips the flag that the convert and unprepare calls insist on; preparing twice fails, and
// no buffer is touched.
uint32_t SmeAcmStreamPrepareHeader(SmeAcmStream* stream, SmeAcmHeader* header) {
    if (!stream || !header || header->prepared) return ACM_FAILED;
    header->prepared = true;
    return 0;
}

uint32_t SmeAcmStreamConvert(SmeAcmStream* stream, SmeAcmHeader* header) {
    if (!stream || !header || !header->prepared) return ACM_FAILED;
    header->destinationUsed = stream->converter->convert(&stream->source, header->source, header->sourceLength,
                                                         header->destination, header->destinationLength);
    // Keeps the reported length within the destination, so a caller trusting it doesn't read past
    // the buffer.
    if (header->destinationUsed > header->destinationLength) header->destinationUsed = header->destinationLength;
    return 0;
}

uint32_t SmeAcmStreamUnprepareHeader(SmeAcmStream* stream, SmeAcmHeader* header) {
    if (!stream || !header || !header->prepared) return ACM_FAILED;
    header->prepared = false;
    return 0;
}

// Null is accepted, as deleting null does nothing. Headers aren't tracked by the stream, so their
// buffers stay with the caller.
uint32_t SmeAcmStreamClose(SmeAcmStream* stream) {
    delete stream;
    return 0;
}
