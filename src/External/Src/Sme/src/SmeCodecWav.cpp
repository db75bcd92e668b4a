// "SME Wav Codec": RIFF/WAVE files, chunk by chunk. PCM, float and the extensible format play as they are; other
// format tags go through the compression manager (SmeAcm.h). Loop and cue information become the sound's loop
// and markers. Every chunk size is checked against what is left of its parent before anything is allocated or
// read, and lists nest at most 8 deep: a file that breaks either is damaged (19).
#include <cstring>

#include "SmeAcm.h"
#include "SmeCodec.h"
#include "SmeFile.h"
#include "SmeMemory.h"
#include "SmeSound.h"
#include "SmeString.h"
#include "SmeVoice.h"

namespace {

constexpr uint16_t TAG_PCM = 1;
constexpr uint16_t TAG_FLOAT = 3;
constexpr uint16_t TAG_MPEG = 80;
constexpr uint16_t TAG_MPEGLAYER3 = 85;
constexpr uint16_t TAG_EXTENSIBLE = 0xFFFE;
constexpr uint32_t FORMAT_CHUNK_MIN = 40; // the extensible layout
// 36 bytes of sampler header followed by one 24-byte loop record, which is as much as
// ReadSamplerChunk looks at.
constexpr uint32_t SAMPLER_BYTES = 60;
constexpr uint32_t CUE_ENTRY_BYTES = 24;
constexpr int MAX_LIST_DEPTH = 8;
constexpr uint32_t SEEK_DISCARD_PIECE = 1000;
constexpr uint32_t DEFAULT_SOURCE_BLOCK = 1024;

// The sub-format GUIDs of the extensible layout after their first word: PCM is 1, IEEE float 3.
constexpr unsigned char SUBTYPE_TAIL[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Packs the characters in the byte order that U32 uses, so an id read from the file compares
// directly with a literal: "RIFF" gives 0x46464952. The array reference admits only four-character
// literals plus their terminator.
constexpr uint32_t FourCc(const char (&id)[5]) {
    return (uint32_t)(unsigned char)id[0] | (uint32_t)(unsigned char)id[1] << 8 | (uint32_t)(unsigned char)id[2] << 16 |
           (uint32_t)(unsigned char)id[3] << 24;
}

uint16_t U16(const unsigned char* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

uint32_t U32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// One entry of the cue chunk. The text starts empty and is filled in if a later label chunk
// carries the same identifier.
struct CuePoint {
    uint32_t identifier;
    uint32_t sampleOffset;
    char* name; // points at the name below
    char nameText[SME_WAVE_FORMAT_NAME_CHARS];
};

// State kept between the callbacks. WalkChunks collects the raw chunk contents, Open turns them
// into `wave`, and Close releases the buffers and the conversion stream. The stream and both
// blocks are set only for data that need conversion; `cues` is given up earlier, once SoundCreated
// has made markers of it.
struct WavFields {
    SmeWaveFormat wave;
    unsigned char* formatChunk;
    uint32_t formatChunkSize;
    SmeAcmStream* conversion;
    unsigned char* sourceBlock;
    uint32_t sourceBlockSize;
    unsigned char* pcmBlock;
    uint32_t pcmBlockSize;
    CuePoint* cues;
    uint32_t cueCount;
    uint32_t loopStart;
    uint32_t loopEnd;
    bool dataFound;
};

WavFields* Fields(SmeCodecState* state) {
    return SmeCodecFields<WavFields>(state);
}

// Exactly `bytes` from the file; fewer is a damaged file.
SmeResult ReadExact(SmeCodecState* state, void* buffer, uint32_t bytes) {
    uint32_t got = 0;
    SmeResult result = state->fileRead(state, buffer, bytes, &got);
    // An end of file is no error yet, since the count below decides whether everything wanted
    // arrived.
    if (result != SME_OK && result != SME_ERR_FILE_EOF) return result;
    return got == bytes ? SME_OK : SME_ERR_FILE_BAD;
}

// The buffer has at least the 40 bytes of the extensible layout and starts zeroed, so Open and
// SubtypeIs can read its fixed offsets even when the file holds a plain 16-byte chunk; the absent
// fields then read as zero. A later format chunk replaces an earlier one.
SmeResult ReadFormatChunk(SmeCodecState* state, uint32_t size) {
    WavFields* wav = Fields(state);
    SME_MEM_FREE(wav->formatChunk);
    wav->formatChunkSize = 0;
    wav->formatChunk = (unsigned char*)SME_MEM_CALLOC(size > FORMAT_CHUNK_MIN ? size : FORMAT_CHUNK_MIN);
    if (!wav->formatChunk) return SME_ERR_MEMORY;
    wav->formatChunkSize = size;
    return ReadExact(state, wav->formatChunk, size);
}

// Reads a count and then 24-byte entries, of which the identifier and the sample offset at byte 20
// are kept. A chunk of 52 bytes can hold (52 - 4) / 24 = 2 entries, so a count of 3 is damage. A
// later chunk with entries replaces the earlier cues together with their names.
SmeResult ReadCueChunk(SmeCodecState* state, uint32_t size) {
    WavFields* wav = Fields(state);
    unsigned char word[4];
    if (size < 4) return SME_ERR_FILE_BAD;
    SmeResult result = ReadExact(state, word, 4);
    if (result != SME_OK) return result;
    const uint32_t count = U32(word);
    if (count == 0) return SME_OK;
    // The count is only believed as far as the chunk holds its entries.
    if (count > (size - 4) / CUE_ENTRY_BYTES) return SME_ERR_FILE_BAD;
    SME_MEM_FREE(wav->cues);
    wav->cueCount = 0;
    wav->cues = (CuePoint*)SME_MEM_CALLOC(sizeof(CuePoint) * (size_t)count);
    if (!wav->cues) return SME_ERR_MEMORY;
    wav->cueCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char entry[CUE_ENTRY_BYTES];
        result = ReadExact(state, entry, CUE_ENTRY_BYTES);
        if (result != SME_OK) return result;
        wav->cues[i].identifier = U32(entry);
        wav->cues[i].sampleOffset = U32(entry + 20);
        wav->cues[i].name = wav->cues[i].nameText;
    }
    return SME_OK;
}

// Names the first cue point with the label's identifier. Labels met before any cue chunk have
// nothing to attach to and are passed over, as are unknown identifiers. Longer text is cut to
// leave room for the terminator; the unread rest does no harm because WalkChunks seeks to each
// chunk by its own offset.
SmeResult ReadLabelChunk(SmeCodecState* state, uint32_t size) {
    WavFields* wav = Fields(state);
    if (!wav->cueCount || size < 4) return SME_OK;
    unsigned char word[4];
    SmeResult result = ReadExact(state, word, 4);
    if (result != SME_OK) return result;
    const uint32_t identifier = U32(word);
    for (uint32_t i = 0; i < wav->cueCount; ++i) {
        if (wav->cues[i].identifier != identifier) continue;
        uint32_t n = size - 4;
        if (n > SME_WAVE_FORMAT_NAME_CHARS - 1) n = SME_WAVE_FORMAT_NAME_CHARS - 1;
        char* name = wav->cues[i].nameText;
        result = ReadExact(state, name, n);
        name[n] = 0;
        return result;
    }
    return SME_OK;
}

// Takes the first loop only: the loop count is at byte 28, and the first loop's start and end are
// at 44 and 48. A chunk too short for a whole loop record is ignored, not treated as damage.
SmeResult ReadSamplerChunk(SmeCodecState* state, uint32_t size) {
    WavFields* wav = Fields(state);
    if (size < SAMPLER_BYTES) return SME_OK;
    unsigned char sampler[SAMPLER_BYTES];
    SmeResult result = ReadExact(state, sampler, SAMPLER_BYTES);
    if (result != SME_OK) return result;
    if (U32(sampler + 28) != 0) {
        wav->loopStart = U32(sampler + 44);
        wav->loopEnd = U32(sampler + 48);
    }
    return SME_OK;
}

// Walks the chunks from the current position until `limit` bytes of the parent are used; `consumed` starts past
// the parent's form or list type.
SmeResult WalkChunks(SmeCodecState* state, uint64_t chunkAt, uint64_t limit, int depth, bool* stop) {
    WavFields* wav = Fields(state);
    SmeCodec* codec = SmeCodecOf(state);
    // On a file that cannot seek, the walk must not go beyond the data chunk, or the samples would
    // already be behind the read position.
    const bool seekable = state->file->flags & SME_FILE_SEEKABLE;
    for (uint64_t consumed = 4; consumed + 8 <= limit && !*stop;) {
        // Seeking to an absolute offset each time frees the chunk readers from having to use up
        // their whole chunk.
        SmeResult result = state->fileSeek(state, (uint32_t)chunkAt);
        if (result != SME_OK) return result;
        unsigned char header[8];
        uint32_t got = 0;
        result = state->fileRead(state, header, 8, &got);
        // A file that ends inside a chunk header ends the walk quietly, and what was found so far
        // is used.
        if (got < 8) return result == SME_OK || result == SME_ERR_FILE_EOF ? SME_OK : result;
        const uint32_t id = U32(header);
        const uint32_t size = U32(header + 4);
        // The loop condition guarantees `consumed + 8 <= limit`, so the subtraction cannot wrap.
        // With a limit of 100 and 4 bytes consumed, a chunk may claim at most 88.
        if (size > limit - consumed - 8) return SME_ERR_FILE_BAD;
        if (id == FourCc("fmt ")) {
            result = ReadFormatChunk(state, size);
        } else if (id == FourCc("cue ")) {
            result = ReadCueChunk(state, size);
        } else if (id == FourCc("fact")) {
            unsigned char word[4];
            if (size >= 4) result = ReadExact(state, word, 4);
            if (size >= 4 && result == SME_OK) wav->wave.lengthSamples = U32(word);
        } else if (id == FourCc("LIST")) {
            if (depth >= MAX_LIST_DEPTH) return SME_ERR_FILE_BAD;
            unsigned char listType[4];
            if (size >= 4) result = ReadExact(state, listType, 4);
            // The children start after the list's 8-byte header and 4-byte type. The type itself
            // is not examined, and `stop` is shared so that a stop inside a list ends the outer
            // walks too.
            if (size >= 4 && result == SME_OK) result = WalkChunks(state, chunkAt + 12, size, depth + 1, stop);
        } else if (id == FourCc("labl")) {
            result = ReadLabelChunk(state, size);
        } else if (id == FourCc("smpl")) {
            result = ReadSamplerChunk(state, size);
        } else if (id == FourCc("data")) {
            // Only the first data chunk counts. Its samples are not read here, just their place
            // and length noted.
            if (!wav->dataFound) {
                wav->dataFound = true;
                wav->wave.lengthBytes = size;
                codec->dataStart = (uint32_t)(chunkAt + 8);
            }
            if (!seekable) *stop = true;
        }
        if (result != SME_OK) return result;
        // Chunks are padded to an even length, and the pad byte is not part of the size: 5 bytes
        // of content advance by 5 + 8 + 1 = 14.
        const uint64_t step = (uint64_t)size + 8 + (size & 1);
        consumed += step;
        chunkAt += step;
    }
    return SME_OK;
}

// Compares the 16-byte sub-format at offset 24 in two parts: the first word as a number, the
// remaining 12 bytes as they lie in the file. It needs the 40-byte minimum that ReadFormatChunk
// allocates.
bool SubtypeIs(const unsigned char* format, uint32_t first) {
    return U32(format + 24) == first && std::memcmp(format + 28, SUBTYPE_TAIL, sizeof SUBTYPE_TAIL) == 0;
}

// For any other depth `format` is left as it was, so the caller has to check the result first.
SmeResult PcmFormat(int bits, int* format) {
    switch (bits) {
    case 8: *format = SME_SOUND_FORMAT_PCM8; return SME_OK;
    case 16: *format = SME_SOUND_FORMAT_PCM16; return SME_OK;
    case 24: *format = SME_SOUND_FORMAT_PCM24; return SME_OK;
    case 32: *format = SME_SOUND_FORMAT_PCM32; return SME_OK;
    default: return SME_ERR_UNSUPPORTED;
    }
}

// Compressed data through the compression manager, to 16-bit PCM.
SmeResult OpenConversion(SmeCodecState* state, const SmeAcmFormat& source) {
    WavFields* wav = Fields(state);
    SmeAcmFormat pcm = {};
    if (SmeAcmFormatSuggest(&source, &pcm) != 0 || SmeAcmStreamOpen(&wav->conversion, &source, &pcm) != 0) {
        wav->conversion = nullptr;
        return SME_ERR_UNSUPPORTED;
    }
    uint32_t pcmTotal = 0;
    SmeAcmStreamSize(wav->conversion, wav->wave.lengthBytes, &pcmTotal);
    // Both values are divisors in the sample count below. For 176400 PCM bytes at 16 bits and 2
    // channels, that count is 176400 * 8 / 16 / 2 = 44100.
    if (!pcm.channels || !pcm.bitsPerSample) return SME_ERR_UNSUPPORTED;
    wav->wave.format = SME_SOUND_FORMAT_PCM16;
    wav->wave.lengthSamples = (uint32_t)((uint64_t)pcmTotal * 8 / pcm.bitsPerSample / pcm.channels);
    // An alignment of 0 or 1 gives no useful block to read, so a fixed size takes its place.
    wav->sourceBlockSize = source.blockAlign < 2 ? DEFAULT_SOURCE_BLOCK : source.blockAlign;
    // The manager is asked how much PCM one source block can yield, so that `pcmBlock` has room
    // for a whole conversion.
    SmeAcmStreamSize(wav->conversion, wav->sourceBlockSize, &wav->pcmBlockSize);
    if (!wav->pcmBlockSize) return SME_ERR_MEMORY;
    wav->sourceBlock = (unsigned char*)SME_MEM_ALLOC(wav->sourceBlockSize);
    wav->pcmBlock = (unsigned char*)SME_MEM_ALLOC(wav->pcmBlockSize);
    if (!wav->sourceBlock || !wav->pcmBlock) return SME_ERR_MEMORY;
    // The codec base reads through the PCM block, one conversion at a time.
    SmeCodec* codec = SmeCodecOf(state);
    codec->staging = wav->pcmBlock;
    codec->stagingSize = wav->pcmBlockSize;
    // Close frees `pcmBlock` itself; if the base owned it as well, it would be freed twice.
    codec->ownsStaging = false;
    return SME_OK;
}

// Checks the form header, collects the chunks, and only then interprets the format, because a
// seekable file may have its format chunk after the data. Something that is not RIFF/WAVE, or
// whose encoding is not handled, gives SME_ERR_UNSUPPORTED, while broken sizes give
// SME_ERR_FILE_BAD. Buffers allocated before a failure stay in the fields, where Close finds them.
SmeResult Open(SmeCodecState* state, uint32_t, const SmeSoundExInfo*) {
    WavFields* wav = Fields(state);
    state->subsoundCount = 0;
    SmeResult result = state->fileSeek(state, 0);
    if (result != SME_OK) return result;
    unsigned char head[12];
    uint32_t got = 0;
    result = state->fileRead(state, head, sizeof head, &got);
    if (got < sizeof head || U32(head) != FourCc("RIFF") || U32(head + 8) != FourCc("WAVE")) return SME_ERR_UNSUPPORTED;
    const uint32_t riffSize = U32(head + 4);
    // The form's size must fit the file, as every chunk's must fit its parent.
    if (state->fileSize != SME_FILE_LENGTH_UNKNOWN && riffSize > (uint64_t)state->fileSize - 8) return SME_ERR_FILE_BAD;
    std::memset(&wav->wave, 0, sizeof wav->wave);
    state->waveFormats = &wav->wave;
    bool stop = false;
    result = WalkChunks(state, 12, riffSize, 0, &stop);
    if (result != SME_OK) return result;
    if (!wav->formatChunk || !wav->dataFound) return SME_ERR_UNSUPPORTED;

    const unsigned char* chunk = wav->formatChunk;
    SmeAcmFormat source = {U16(chunk),     U16(chunk + 2),  U32(chunk + 4),
                           U32(chunk + 8), U16(chunk + 12), U16(chunk + 14)};
    SmeWaveFormat& wave = wav->wave;
    if (!source.channels) return SME_ERR_UNSUPPORTED;
    wave.channels = source.channels;
    wave.frequency = (int)source.samplesPerSec;
    wave.blockAlign = source.blockAlign;
    uint16_t tag = source.formatTag;
    // The extensible layout keeps the real encoding in its sub-format. Only the local `tag` is
    // changed; the stored chunk still says extensible, which Read and DirectData allow for.
    if (tag == TAG_EXTENSIBLE) {
        wave.channelLayout = U32(chunk + 20);
        if (SubtypeIs(chunk, TAG_PCM))
            tag = TAG_PCM;
        else if (SubtypeIs(chunk, TAG_FLOAT))
            tag = TAG_FLOAT;
        else
            return SME_ERR_UNSUPPORTED;
    }
    if (tag == TAG_PCM || tag == TAG_FLOAT) {
        if (tag == TAG_PCM) result = PcmFormat(source.bitsPerSample, &wave.format);
        if (tag == TAG_FLOAT) wave.format = SME_SOUND_FORMAT_PCMFLOAT;
        if (tag == TAG_FLOAT && source.bitsPerSample != 32) result = SME_ERR_UNSUPPORTED;
        // Returning here also protects the division below, since an accepted depth is never zero.
        if (result != SME_OK) return result;
        wave.lengthSamples = (uint32_t)((uint64_t)wave.lengthBytes * 8 / source.bitsPerSample / source.channels);
    } else if (tag == TAG_MPEG || tag == TAG_MPEGLAYER3) {
        // MPEG data are refused outright and are not offered to the compression manager.
        return SME_ERR_UNSUPPORTED;
    } else {
        result = OpenConversion(state, source);
        if (result != SME_OK) return result;
    }
    wave.loopStart = wav->loopStart;
    wave.loopEnd = wav->loopEnd;
    // An empty or reversed range, as when no sampler loop was found, leaves the loop mode unset.
    if (wave.loopStart < wave.loopEnd) wave.mode = SME_MODE_LOOP_NORMAL;
    // Read works out what is left from the file's position, so the file has to stand at the first
    // sample when Open succeeds.
    return state->fileSeek(state, SmeCodecOf(state)->dataStart);
}

SmeResult Close(SmeCodecState* state) {
    WavFields* wav = Fields(state);
    SME_MEM_FREE(wav->formatChunk);
    wav->formatChunk = nullptr;
    wav->formatChunkSize = 0;
    state->waveFormats = nullptr;
    SME_MEM_FREE(wav->sourceBlock);
    wav->sourceBlock = nullptr;
    wav->sourceBlockSize = 0;
    SME_MEM_FREE(wav->cues);
    wav->cues = nullptr;
    wav->cueCount = 0;
    SmeCodec* codec = SmeCodecOf(state);
    // The base must let go of the block before it is freed, or it would keep a dangling pointer.
    // Staging that is not this codec's block is left alone.
    if (codec->staging == wav->pcmBlock) {
        codec->staging = nullptr;
        codec->stagingSize = 0;
    }
    SME_MEM_FREE(wav->pcmBlock);
    wav->pcmBlock = nullptr;
    wav->pcmBlockSize = 0;
    if (wav->conversion) SmeAcmStreamClose(wav->conversion);
    wav->conversion = nullptr;
    return SME_OK;
}

// Each call takes at most one source block from the file, whatever `bytes` says, and converts it
// straight into the caller's buffer. The file position alone records the progress, so a seek needs
// no other state updated here.
SmeResult ReadConverted(SmeCodecState* state, void* buffer, uint32_t bytes, uint32_t* read) {
    WavFields* wav = Fields(state);
    const uint32_t dataStart = SmeCodecOf(state)->dataStart;
    uint32_t position = 0;
    state->file->Tell(&position);
    const uint64_t end = (uint64_t)dataStart + wav->wave.lengthBytes;
    if (position >= end) return SME_ERR_FILE_EOF;
    uint32_t want = wav->sourceBlockSize;
    // The last block may be shorter; chunks that follow the data must not reach the converter.
    if (want > end - position) want = (uint32_t)(end - position);
    uint32_t got = 0;
    SmeResult result = state->fileRead(state, wav->sourceBlock, want, &got);
    if (result != SME_OK && result != SME_ERR_FILE_EOF) return result;
    if (!got) return SME_ERR_FILE_EOF;
    SmeAcmHeader header = {wav->sourceBlock, got, (unsigned char*)buffer, bytes, 0, false};
    if (SmeAcmStreamPrepareHeader(wav->conversion, &header) != 0) return SME_ERR_FILE_BAD;
    const uint32_t failed = SmeAcmStreamConvert(wav->conversion, &header);
    // The header is released before the result is looked at, so a failed conversion does not leave
    // it prepared.
    SmeAcmStreamUnprepareHeader(wav->conversion, &header);
    if (failed) return SME_ERR_FILE_BAD;
    *read = header.destinationUsed;
    return SME_OK;
}

SmeResult Read(SmeCodecState* state, void* buffer, uint32_t bytes, uint32_t* read) {
    WavFields* wav = Fields(state);
    *read = 0;
    // The choice goes by the file's own tag because `wave.format` says PCM16 for converted sound
    // too. An extensible tag can be read directly, as Open accepts only its PCM and float
    // sub-formats.
    const uint16_t tag = wav->formatChunk ? U16(wav->formatChunk) : 0;
    if (tag != TAG_PCM && tag != TAG_FLOAT && tag != TAG_EXTENSIBLE) {
        if (!wav->conversion) return SME_ERR_PLUGIN_MISSING;
        return ReadConverted(state, buffer, bytes, read);
    }
    const uint32_t dataStart = SmeCodecOf(state)->dataStart;
    uint32_t position = 0;
    state->file->Tell(&position);
    const uint64_t end = (uint64_t)dataStart + wav->wave.lengthBytes;
    if (position >= end) return SME_ERR_FILE_EOF;
    // A request reaching past the data is shortened and still reports the end of file along with
    // its bytes: with 100 bytes left, a request for 400 delivers 100 and SME_ERR_FILE_EOF. An
    // error from the file itself takes precedence.
    SmeResult cut = SME_OK;
    if (bytes > end - position) {
        bytes = (uint32_t)(end - position);
        cut = SME_ERR_FILE_EOF;
    }
    SmeResult result;
    if (wav->wave.format == SME_SOUND_FORMAT_PCM8) {
        result = state->file->Read(buffer, 1, bytes, read);
        // Unsigned bytes become signed ones.
        unsigned char* at = (unsigned char*)buffer;
        // Silence is 128 in the file and becomes 0; 0 becomes -128 and 255 becomes 127. Only the
        // bytes that arrived are changed.
        for (uint32_t i = 0; i < *read; ++i)
            at[i] = (unsigned char)(at[i] - 128);
    } else if (wav->wave.format == SME_SOUND_FORMAT_PCM16) {
        uint32_t elements = 0;
        // The count comes back in two-byte elements and is turned into bytes again. An odd last
        // byte of the request is not read: 7 bytes ask for 3 elements and report 6.
        result = state->file->Read(buffer, 2, bytes / 2, &elements);
        *read = elements * 2;
    } else {
        result = state->file->Read(buffer, 1, bytes, read);
    }
    return result == SME_OK ? cut : result;
}

// Scales the sample position to a byte offset, steps back to a block start and decodes up to the
// target. Take 20000 mono 16-bit samples in 10240 bytes with blocks of 1024: position 3000 gives
// offset 1536, rounded down to 1024, which is sample 2000. The 1000 samples between them are 2000
// bytes of PCM to discard.
SmeResult SetPosition(SmeCodecState* state, int, uint32_t position, uint32_t unit) {
    WavFields* wav = Fields(state);
    SmeCodec* codec = SmeCodecOf(state);
    // Raw positions are plain byte offsets into the data, with no rounding and nothing discarded.
    if (unit == SME_TIMEUNIT_RAWBYTES) return state->fileSeek(state, codec->dataStart + position);
    const SmeWaveFormat& wave = wav->wave;
    uint64_t offset = 0;
    uint64_t discard = 0;
    // Position 0 needs no scaling, and a length of zero samples must not become a divisor; both go
    // to the start of the data.
    if (position != 0 && wave.lengthSamples) {
        offset = (uint64_t)position * wave.lengthBytes / wave.lengthSamples;
        if (wave.blockAlign) offset -= offset % wave.blockAlign;
        const uint64_t at = wave.lengthBytes ? offset * wave.lengthSamples / wave.lengthBytes : 0;
        uint64_t wantedBytes = 0, atBytes = 0;
        SmeSoundSamplesToBytes(position, wave.format, wave.channels, &wantedBytes);
        SmeSoundSamplesToBytes(at, wave.format, wave.channels, &atBytes);
        discard = wantedBytes > atBytes ? wantedBytes - atBytes : 0;
    }
    if (offset > wave.lengthBytes) offset = wave.lengthBytes;
    SmeResult result = state->fileSeek(state, (uint32_t)(codec->dataStart + offset));
    if (result != SME_OK) return result;
    // The samples between the block start and the position are decoded and dropped.
    unsigned char scratch[SEEK_DISCARD_PIECE];
    while (discard > 0) {
        const uint32_t n = discard < SEEK_DISCARD_PIECE ? (uint32_t)discard : SEEK_DISCARD_PIECE;
        uint32_t got = 0;
        // Reading through the codec object and not through this file's Read lets its staging take
        // whole converted blocks while the pieces here stay small.
        result = codec->Read(scratch, n, &got);
        if (result != SME_OK) return result;
        // A read that succeeds without delivering anything would otherwise keep this loop running
        // for ever.
        if (!got) break;
        discard -= got;
    }
    return SME_OK;
}

// Turns the collected cue points into markers at their sample offsets. The names lie inside the
// cue array, so it is freed only after the last AddMarker; with the count reset, a further call
// adds nothing.
SmeResult SoundCreated(SmeCodecState* state, int, SmeSound* sound) {
    WavFields* wav = Fields(state);
    SmeResult result = SME_OK;
    for (uint32_t i = 0; i < wav->cueCount && result == SME_OK; ++i) {
        result = sound->AddMarker(wav->cues[i].sampleOffset, SME_TIMEUNIT_PCM, wav->cues[i].name, nullptr, -1, false);
        // A cue point the sound cannot place is dropped; only memory ends the work.
        if (result != SME_ERR_MEMORY) result = SME_OK;
    }
    SME_MEM_FREE(wav->cues);
    wav->cues = nullptr;
    wav->cueCount = 0;
    return result;
}

// Tells whether the file's bytes can be used as samples without going through Read. Converted data
// cannot, nor can 8-bit data, whose sign Read changes.
SmeResult DirectData(SmeCodecState* state) {
    const WavFields* wav = Fields(state);
    if (wav->conversion || !wav->formatChunk || wav->wave.format == SME_SOUND_FORMAT_PCM8)
        return SME_ERR_NEEDS_DECODING;
    if (U16(wav->formatChunk) == TAG_EXTENSIBLE && !SubtypeIs(wav->formatChunk, TAG_PCM) &&
        !SubtypeIs(wav->formatChunk, TAG_FLOAT))
        return SME_ERR_NEEDS_DECODING;
    return SME_OK;
}

SmeCodecDesc Description() {
    SmeCodecDesc desc = {};
    desc.name = "SME Wav Codec";
    desc.version = 0x00010100;
    desc.timeUnits = SME_TIMEUNIT_PCM | SME_TIMEUNIT_RAWBYTES;
    desc.open = Open;
    desc.close = Close;
    desc.read = Read;
    desc.setPosition = SetPosition;
    desc.soundCreated = SoundCreated;
    desc.type = SME_CODEC_TYPE_WAV;
    desc.objectSize = SmeCodecObjectSize<WavFields>();
    desc.directData = DirectData;
    return desc;
}

} // namespace

// The table is built once, on the first call, and later callers share it, so the pointer must not
// be freed.
const SmeCodecDesc* SmeWavCodecDescription() {
    static const SmeCodecDesc desc = Description();
    return &desc;
}
