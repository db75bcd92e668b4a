/*
 * Supplies a codec whose decoded samples can be predicted, for tests of sub-sounds and seeking.
 * Open checks the magic and describes the sub-sounds, setPosition chooses one and a sample in it,
 * and read counts on from there; the fields kept in the codec state carry the choice from one call
 * to the next.
 */
#include "SmeRenderTones.h"

#include <cstring>

#include "SmeSoundFormat.h"
#include "SmeVoice.h"

namespace {

struct ToneFields {
    SmeWaveFormat waves[3];
    int current;
    uint32_t position;
};

constexpr uint32_t TONE_LENGTHS[3] = {300, 500, 400};

} // namespace

SmeCodecDesc SmeRenderToneCodec() {
    SmeCodecDesc desc = {};
    desc.name = "Tones";
    desc.version = 0x00010100;
    desc.timeUnits = SME_TIMEUNIT_PCM;
    desc.type = 50;
    desc.objectSize = SmeCodecObjectSize<ToneFields>();
    desc.open = [](SmeCodecState* state, uint32_t, const SmeSoundExInfo*) -> SmeResult {
        char magic[4] = {};
        uint32_t got = 0;
        state->fileSeek(state, 0);
        state->fileRead(state, magic, 4, &got);
        if (got != 4 || std::memcmp(magic, "TONE", 4) != 0) return SME_ERR_UNSUPPORTED;
        ToneFields* tones = SmeCodecFields<ToneFields>(state);
        for (int k = 0; k < 3; ++k) {
            SmeWaveFormat& wave = tones->waves[k];
            wave = {};
            wave.format = SME_SOUND_FORMAT_PCM16;
            wave.channels = 1;
            wave.frequency = 44100;
            wave.lengthSamples = TONE_LENGTHS[k];
            wave.lengthBytes = TONE_LENGTHS[k] * 2;
            wave.blockAlign = 2;
        }
        state->subsoundCount = 3;
        state->waveFormats = tones->waves;
        return SME_OK;
    };
    desc.read = [](SmeCodecState* state, void* buffer, uint32_t bytes, uint32_t* read) -> SmeResult {
        ToneFields* tones = SmeCodecFields<ToneFields>(state);
        int16_t* to = (int16_t*)buffer;
        uint32_t n = 0;
        // Position moves with each sample written, so the next read goes on where this one
        // stopped. Sub-sound 1 at position 7 gives 2007.
        while (n < bytes / 2 && tones->position < TONE_LENGTHS[tones->current])
            to[n++] = (int16_t)((tones->current + 1) * 1000 + tones->position++);
        *read = n * 2;
        // A short read returns its data together with the end of file: 1000 bytes asked from the
        // start of sub-sound 0 give 600. Asking for exactly 600 returns SME_OK, and the read after
        // it gives 0 bytes and the end.
        return n < bytes / 2 ? SME_ERR_FILE_EOF : SME_OK;
    };
    desc.setPosition = [](SmeCodecState* state, int subsound, uint32_t position, uint32_t) -> SmeResult {
        ToneFields* tones = SmeCodecFields<ToneFields>(state);
        tones->current = subsound;
        tones->position = position;
        return SME_OK;
    };
    return desc;
}

std::vector<int16_t> SmeRenderTone(int k) {
    std::vector<int16_t> values;
    for (uint32_t i = 0; i < TONE_LENGTHS[k]; ++i)
        values.push_back((int16_t)((k + 1) * 1000 + i));
    return values;
}
