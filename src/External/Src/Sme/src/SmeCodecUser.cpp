// "SME User Reader Codec": a user-made sound's data come from its read callback, so the codec only describes
// them and counts what is read.
#include "SmeCodec.h"
#include "SmeFile.h"
#include "SmeSound.h"
#include "SmeSoundFormat.h"
#include "SmeVoice.h"

namespace {

// The wave description lives in the codec's own fields because Open hands out its address through
// `waveFormats`, which has to outlast that call.
struct UserFields {
    SmeWaveFormat wave;
};

SmeResult Open(SmeCodecState* state, uint32_t, const SmeSoundExInfo* exInfo) {
    SmeResult result = state->fileSeek(state, 0);
    if (result != SME_OK) return result;
    // Without creation info there is no format to describe, so that is refused as well. The range
    // test relies on PCM8 and PCMFLOAT being the ends of one unbroken run of values.
    if (!exInfo || exInfo->format < SME_SOUND_FORMAT_PCM8 || exInfo->format > SME_SOUND_FORMAT_PCMFLOAT)
        return SME_ERR_UNSUPPORTED;
    SmeWaveFormat& wave = SmeCodecFields<UserFields>(state)->wave;
    wave = {};
    wave.format = exInfo->format;
    wave.channels = exInfo->channels;
    wave.frequency = exInfo->defaultFrequency;
    wave.lengthBytes = exInfo->length;
    uint64_t samples = 0;
    result = SmeSoundBytesToSamples(exInfo->length, wave.format, wave.channels, &samples);
    if (result != SME_OK) return result;
    wave.lengthSamples = samples > UINT32_MAX ? UINT32_MAX : (uint32_t)samples;
    wave.blockAlign = (uint32_t)wave.channels * 2;
    state->waveFormats = &wave;
    state->subsoundCount = 0;
    return SME_OK;
}

SmeResult Nothing(SmeCodecState*) {
    return SME_OK;
}

// The buffer stays untouched and the full request counts as read, so no end of data is ever
// reported here.
SmeResult Read(SmeCodecState*, void*, uint32_t bytes, uint32_t* read) {
    *read = bytes;
    return SME_OK;
}

// Nothing has to move in a file, so every position and unit is accepted unchecked.
SmeResult SetPosition(SmeCodecState*, int, uint32_t, uint32_t) {
    return SME_OK;
}

SmeCodecDesc Description() {
    SmeCodecDesc desc = {};
    desc.name = "SME User Reader Codec";
    desc.version = 0x00010100;
    desc.timeUnits = SME_TIMEUNIT_PCM;
    desc.open = Open;
    desc.close = Nothing;
    desc.read = Read;
    desc.setPosition = SetPosition;
    desc.type = SME_CODEC_TYPE_USER;
    desc.objectSize = SmeCodecObjectSize<UserFields>();
    return desc;
}

} // namespace

// Built on the first call and shared by later ones; the caller gets a pointer to static storage
// and must not free it.
const SmeCodecDesc* SmeUserReaderCodecDescription() {
    static const SmeCodecDesc desc = Description();
    return &desc;
}
