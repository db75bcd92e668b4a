// "SME Raw Codec": headerless PCM whose format, channels and rate the caller gives.
#include "SmeCodec.h"
#include "SmeFile.h"
#include "SmeSound.h"
#include "SmeVoice.h"

namespace {

// Lies in the zeroed tail of the codec object, so `waveFormats` can point at it for as long as the
// codec lives.
struct RawFields {
    SmeWaveFormat wave;
};

// The layout comes from the caller and the length from the file size: 176400 bytes of 16-bit
// stereo give 44100 samples and a block of 4 bytes. Without the caller's description there is
// nothing to go by.
SmeResult Open(SmeCodecState* state, uint32_t mode, const SmeSoundExInfo* exInfo) {
    RawFields* raw = SmeCodecFields<RawFields>(state);
    if (!exInfo) return SME_ERR_INVALID_PARAM;
    state->fileSeek(state, 0);
    SmeWaveFormat& wave = raw->wave;
    wave.lengthBytes = state->fileSize;
    SmeCodecOf(state)->dataStart = 0;
    // Software mode takes only the plain PCM and float formats, and not in combination with
    // compressed mode.
    if ((mode & SME_MODE_SOFTWARE) && ((mode & SME_MODE_COMPRESSED) || exInfo->format < SME_SOUND_FORMAT_PCM8 ||
                                       exInfo->format > SME_SOUND_FORMAT_PCMFLOAT))
        return SME_ERR_UNSUPPORTED;
    wave.format = exInfo->format;
    wave.channels = exInfo->channels;
    wave.frequency = exInfo->defaultFrequency;
    uint64_t samples = 0;
    SmeResult result = SmeSoundBytesToSamples(wave.lengthBytes, wave.format, wave.channels, &samples);
    if (result != SME_OK) return result;
    wave.lengthSamples = (uint32_t)samples;
    // A whole frame, so that a seek lands on a frame of any width.
    uint64_t frame = 0;
    SmeSoundSamplesToBytes(1, wave.format, wave.channels, &frame);
    // If the conversion gives no frame size, two bytes per channel are assumed.
    wave.blockAlign = frame ? (uint32_t)frame : (uint32_t)wave.channels * 2;
    state->waveFormats = &wave;
    // A count of 0 marks a single sound, whose one format is served as index 0.
    state->subsoundCount = 0;
    return SME_OK;
}

SmeResult Close(SmeCodecState*) {
    return SME_OK;
}

SmeResult Read(SmeCodecState* state, void* buffer, uint32_t bytes, uint32_t* read) {
    const RawFields* raw = SmeCodecFields<RawFields>(state);
    if (raw->wave.format != SME_SOUND_FORMAT_PCM16) return state->file->Read(buffer, 1, bytes, read);
    // As 16-bit elements, so that the file swaps big-endian data.
    uint32_t elements = 0;
    // The count is in elements, so a request for 7 bytes reads 3 of them and reports 6 bytes.
    SmeResult result = state->file->Read(buffer, 2, bytes / 2, &elements);
    *read = elements * 2;
    return result;
}

// Samples are scaled by the ratio of bytes to samples: with 176400 bytes and 44100 samples,
// position 100 lands on byte 400. The product is 64-bit because it can exceed 32 bits.
SmeResult SetPosition(SmeCodecState* state, int, uint32_t position, uint32_t unit) {
    const RawFields* raw = SmeCodecFields<RawFields>(state);
    const uint32_t dataStart = SmeCodecOf(state)->dataStart;
    if (unit == SME_TIMEUNIT_RAWBYTES) return state->fileSeek(state, position + dataStart);
    const SmeWaveFormat& wave = raw->wave;
    uint64_t bytes = wave.lengthSamples ? (uint64_t)position * wave.lengthBytes / wave.lengthSamples : 0;
    if (wave.blockAlign) bytes -= bytes % wave.blockAlign;
    // Clamped before the data start is added, so that the sum cannot wrap.
    if (bytes > UINT32_MAX - dataStart) bytes = UINT32_MAX - dataStart;
    return state->fileSeek(state, (uint32_t)bytes + dataStart);
}

// Callbacks left null fall to the base: the wave format gets its default, while length in samples
// and position in samples are answered as unsupported calls.
SmeCodecDesc Description() {
    SmeCodecDesc desc = {};
    desc.name = "SME Raw Codec";
    desc.version = 0x00010100;
    desc.timeUnits = SME_TIMEUNIT_PCM | SME_TIMEUNIT_RAWBYTES;
    desc.open = Open;
    desc.close = Close;
    desc.read = Read;
    desc.setPosition = SetPosition;
    desc.type = SME_CODEC_TYPE_RAW;
    desc.objectSize = SmeCodecObjectSize<RawFields>();
    return desc;
}

} // namespace

const SmeCodecDesc* SmeRawCodecDescription() {
    // Built on the first call and kept, so the returned pointer stays valid.
    static const SmeCodecDesc desc = Description();
    return &desc;
}
