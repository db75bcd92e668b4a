// The decoder as a codec of the sound engine, so that the engine's own files (a network stream above all) play MP3:
// the file's data pass through a window that slides as frames are decoded, and each frame's PCM is handed out as
// the engine asks for it.
#include <cstring>

#include "Engine/Sound/Mp3/Mp3.h"
#include "SmeCodec.h"
#include "SmeFile.h"
#include "SmePluginRegistry.h"
#include "SmeSoundFormat.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace {

// The codec type that the network file's hint for MP3 names.
constexpr int MP3_CODEC_TYPE = 4;
constexpr uint32_t WINDOW_BYTES = 16384;
// Two of the largest frames: a frame is decoded only once all of it is in the window.
constexpr uint32_t WINDOW_AHEAD = 2 * 1441;
// Windows read in one call without a frame: past them the data are taken for no MP3 and the sound ends.
constexpr unsigned LOST_WINDOWS = 8;

struct Mp3Fields {
    Mp3Stream stream;
    SmeWaveFormat wave;
    uint8_t window[WINDOW_BYTES];
    uint32_t fill;
    bool fileEnded;
    uint8_t pcm[MP3_MAX_FRAME_PCM];
    uint32_t pcmStart, pcmEnd;
};

// Moves what is left of the window to its start and reads on behind it. Not before the first frame is decoded:
// until then the decoder goes back to the start of the window.
void Refill(SmeCodecState* state, Mp3Fields* mp3) {
    Mp3Stream& stream = mp3->stream;
    if (mp3->fileEnded || stream.restartPos != -1) return;
    const uint32_t kept = mp3->fill - stream.readPos;
    std::memmove(mp3->window, mp3->window + stream.readPos, kept);
    mp3->fill = kept;
    stream.readPos = 0;
    uint32_t got = 0;
    const SmeResult result = state->fileRead(state, mp3->window + kept, WINDOW_BYTES - kept, &got);
    mp3->fill += got;
    stream.size = mp3->fill;
    if (result != SME_OK || !got) mp3->fileEnded = true;
}

// The window from the file's start; false when nothing came.
bool Load(SmeCodecState* state, Mp3Fields* mp3) {
    mp3->fill = 0;
    mp3->fileEnded = false;
    mp3->pcmStart = mp3->pcmEnd = 0;
    if (state->fileSeek(state, 0) != SME_OK) return false;
    const SmeResult result = state->fileRead(state, mp3->window, WINDOW_BYTES, &mp3->fill);
    mp3->fileEnded = result != SME_OK || mp3->fill < WINDOW_BYTES;
    return mp3->fill != 0;
}

SmeResult Open(SmeCodecState* state, uint32_t, const SmeSoundExInfo*) {
    Mp3Fields* mp3 = SmeCodecFields<Mp3Fields>(state);
    WAVEFORMATEX format = {};
    if (!Load(state, mp3) || !Mp3Open(&mp3->stream, mp3->window, mp3->fill, &format)) return SME_ERR_UNSUPPORTED;
    SmeWaveFormat& wave = mp3->wave;
    std::memset(&wave, 0, sizeof wave);
    wave.format = SME_SOUND_FORMAT_PCM16;
    wave.channels = format.channels;
    wave.frequency = (int)format.samplesPerSec;
    wave.blockAlign = format.blockAlign;
    // Frames carry no total: the stream ends where the data end.
    wave.lengthBytes = wave.lengthSamples = SME_FILE_LENGTH_UNKNOWN;
    state->waveFormats = &wave;
    state->subsoundCount = 0;
    SmeCodecOf(state)->dataStart = 0;
    return SME_OK;
}

SmeResult Close(SmeCodecState*) {
    return SME_OK;
}

SmeResult Read(SmeCodecState* state, void* buffer, uint32_t bytes, uint32_t* read) {
    Mp3Fields* mp3 = SmeCodecFields<Mp3Fields>(state);
    Mp3Stream& stream = mp3->stream;
    uint8_t* out = (uint8_t*)buffer;
    uint32_t left = bytes;
    unsigned lost = 0;
    while (left) {
        if (mp3->pcmStart < mp3->pcmEnd) {
            uint32_t n = mp3->pcmEnd - mp3->pcmStart;
            if (n > left) n = left;
            std::memcpy(out, mp3->pcm + mp3->pcmStart, n);
            out += n;
            left -= n;
            mp3->pcmStart += n;
            continue;
        }
        if (mp3->fill - stream.readPos < WINDOW_AHEAD) Refill(state, mp3);
        uint8_t* pcm = mp3->pcm;
        uint32_t room = sizeof mp3->pcm;
        const int result = Mp3DecodeNext(&stream, &pcm, &room);
        mp3->pcmStart = 0;
        mp3->pcmEnd = (uint32_t)(pcm - mp3->pcm);
        if (result != MP3_DECODE_END) {
            lost = 0;
            continue;
        }
        // Out of data or out of step: the rest of the file may still hold frames.
        const uint32_t before = mp3->fill - stream.readPos;
        Refill(state, mp3);
        if (++lost > LOST_WINDOWS) mp3->fileEnded = true;
        if (mp3->fileEnded && (lost > LOST_WINDOWS || mp3->fill - stream.readPos <= before)) break;
    }
    *read = bytes - left;
    return left ? SME_ERR_FILE_EOF : SME_OK;
}

// Only back to the start, which a file that cannot seek reaches only before it has moved on.
SmeResult SetPosition(SmeCodecState* state, int, uint32_t position, uint32_t) {
    Mp3Fields* mp3 = SmeCodecFields<Mp3Fields>(state);
    if (position) return SME_ERR_UNSUPPORTED;
    if (mp3->stream.restartPos == 0 && mp3->pcmEnd == 0) return SME_OK;
    if (!Load(state, mp3) || !Mp3Open(&mp3->stream, mp3->window, mp3->fill, nullptr))
        return SME_ERR_FILE_COULD_NOT_SEEK;
    return SME_OK;
}

SmeCodecDesc Description() {
    SmeCodecDesc desc = {};
    desc.name = "MPEG Layer III";
    desc.version = 0x00010100;
    desc.defaultAsStream = 1;
    desc.timeUnits = SME_TIMEUNIT_PCM;
    desc.open = Open;
    desc.close = Close;
    desc.read = Read;
    desc.setPosition = SetPosition;
    desc.type = MP3_CODEC_TYPE;
    desc.objectSize = SmeCodecObjectSize<Mp3Fields>();
    return desc;
}

} // namespace

int Mp3CodecRegister(SmeSystem* system) {
    Mp3Startup();
    static const SmeCodecDesc desc = Description();
    SmePluginRegistry* registry = nullptr;
    return system->GetPluginRegistry(&registry) == SME_OK && registry->RegisterCodec(&desc, nullptr, nullptr) == SME_OK;
}
