// "SME WavWriter Output - Non real-time": one block per system update, appended to a RIFF/WAVE file whose two
// sizes are patched when the output stops.
#include <cstdio>

#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmeOutputNoSound.h"
#include "SmeSound.h"
#include "SmeString.h"
#include "SmeSystem.h"

namespace {

constexpr int NAME_CHARS = 256;
constexpr uint32_t HEADER_BYTES = 68;
constexpr uint32_t FORMAT_CHUNK_BYTES = 40;
constexpr uint16_t TAG_PCM = 1;
constexpr uint16_t TAG_FLOAT = 3;
constexpr uint16_t TAG_EXTENSIBLE = 0xFFFE;
// The sub-format GUID {0000000x-0000-0010-8000-00AA00389B71} as stored; x (the first byte) is 1 for PCM, 3 for
// float.
constexpr unsigned char SUBFORMAT[16] = {0, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

struct WavWriterFields {
    unsigned char* block;
    uint32_t blockLength; // frames
    uint32_t blockBytes;
    int rate;
    int channels;
    int format;
    int bits;
    char name[NAME_CHARS];
    FILE* file;
    uint64_t dataBytes; // written so far; the header's fields are 32-bit
};

void Put16(unsigned char* at, uint32_t value) {
    at[0] = (unsigned char)value;
    at[1] = (unsigned char)(value >> 8);
}

void Put32(unsigned char* at, uint32_t value) {
    Put16(at, value & 0xFFFF);
    Put16(at + 2, value >> 16);
}

void PutTag(unsigned char* at, const char* tag) {
    for (int i = 0; i < 4; ++i)
        at[i] = (unsigned char)tag[i];
}

// Seeks to the start and writes the 68-byte header with the data count so far.
SmeResult WriteHeader(WavWriterFields* fields) {
    if (!fields->file) return SME_ERR_INVALID_PARAM;
    const bool isFloat = fields->format == SME_SOUND_FORMAT_PCMFLOAT;
    const uint16_t tag = isFloat && fields->channels > 2 ? TAG_EXTENSIBLE : isFloat ? TAG_FLOAT : TAG_PCM;
    // A file past 4 GiB keeps the largest sizes its fields can say.
    const uint32_t data = fields->dataBytes > 0xFFFFFFFFu - (HEADER_BYTES - 8) ? 0xFFFFFFFFu - (HEADER_BYTES - 8)
                                                                               : (uint32_t)fields->dataBytes;
    unsigned char header[HEADER_BYTES] = {};
    PutTag(header, "RIFF");
    Put32(header + 4, data + HEADER_BYTES - 8);
    PutTag(header + 8, "WAVE");
    PutTag(header + 12, "fmt ");
    Put32(header + 16, FORMAT_CHUNK_BYTES);
    unsigned char* format = header + 20;
    Put16(format, tag);
    Put16(format + 2, (uint32_t)fields->channels);
    Put32(format + 4, (uint32_t)fields->rate);
    Put32(format + 8, (uint32_t)(fields->bits * fields->rate * fields->channels / 8));
    Put16(format + 12, (uint32_t)(fields->bits * fields->channels / 8));
    Put16(format + 14, (uint32_t)fields->bits);
    if (tag == TAG_EXTENSIBLE) {
        Put16(format + 16, 22);
        Put16(format + 18, (uint32_t)fields->bits);
        // The channel mask (bytes 20 to 23) stays 0.
        for (int i = 0; i < 16; ++i)
            format[24 + i] = SUBFORMAT[i];
        format[24] = isFloat ? 3 : 1;
    }
    PutTag(header + 60, "data");
    Put32(header + 64, data);
    if (std::fseek(fields->file, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, sizeof header, fields->file) != sizeof header || std::fflush(fields->file) != 0)
        return SME_ERR_FILE_BAD;
    return SME_OK;
}

SmeResult OneDriver(SmeOutputState*, int* count) {
    if (!count) return SME_ERR_INVALID_PARAM;
    *count = 1;
    return SME_OK;
}

SmeResult DriverName(SmeOutputState*, int, char* name, int capacity) {
    if (name && capacity > 0) SmeStrCopyN(name, "smeoutput.wav", (size_t)capacity);
    return SME_OK;
}

SmeResult AllFormats(SmeOutputState*, int, uint32_t* caps) {
    if (!caps) return SME_ERR_INVALID_PARAM;
    *caps |= SME_CAPS_ALL_FORMATS;
    return SME_OK;
}

SmeResult Init(SmeOutputState* state, int, uint32_t, int*, int, int*, uint32_t blockLength, int, void* driverData) {
    WavWriterFields* fields = SmeOutputFields<WavWriterFields>(state);
    SmeSystem* system = state->output->system;
    system->GetSoftwareFormat(&fields->rate, &fields->format, &fields->channels, nullptr, nullptr, &fields->bits);
    if (fields->format < SME_SOUND_FORMAT_PCM8 || fields->format > SME_SOUND_FORMAT_PCMFLOAT)
        return SME_ERR_UNSUPPORTED;
    uint64_t bytes = 0;
    SmeSoundSamplesToBytes(blockLength, fields->format, fields->channels, &bytes);
    fields->block = (unsigned char*)SME_MEM_CALLOC((size_t)bytes);
    if (!fields->block) return SME_ERR_MEMORY;
    fields->blockLength = blockLength;
    fields->blockBytes = (uint32_t)bytes;
    SmeStrCopyN(fields->name, driverData ? (const char*)driverData : "smeoutput.wav", NAME_CHARS - 1);
    fields->name[NAME_CHARS - 1] = 0;
    return SME_OK;
}

SmeResult Close(SmeOutputState* state) {
    WavWriterFields* fields = SmeOutputFields<WavWriterFields>(state);
    SME_MEM_FREE(fields->block);
    fields->block = nullptr;
    return SME_OK;
}

SmeResult Start(SmeOutputState* state) {
    WavWriterFields* fields = SmeOutputFields<WavWriterFields>(state);
    fields->file = std::fopen(fields->name, "wb");
    if (!fields->file) return SME_ERR_FILE_NOT_FOUND;
    // Every block is flushed as written, so a buffer would only add a copy.
    std::setvbuf(fields->file, nullptr, _IONBF, 0);
    fields->dataBytes = 0;
    return WriteHeader(fields);
}

SmeResult Stop(SmeOutputState* state) {
    WavWriterFields* fields = SmeOutputFields<WavWriterFields>(state);
    if (!fields->file) return SME_OK;
    SmeResult result = WriteHeader(fields);
    if (std::fclose(fields->file) != 0 && result == SME_OK) result = SME_ERR_FILE_BAD;
    fields->file = nullptr;
    return result;
}

SmeResult Update(SmeOutputState* state) {
    WavWriterFields* fields = SmeOutputFields<WavWriterFields>(state);
    SmeResult result = state->readFromMixer(state, fields->block, fields->blockLength);
    if (result != SME_OK) return result;
    if (!fields->file) return SME_ERR_INVALID_PARAM;
    // The engine's 8-bit samples are signed; a wave file's are unsigned.
    if (fields->format == SME_SOUND_FORMAT_PCM8) {
        for (uint32_t i = 0; i < fields->blockBytes; ++i)
            fields->block[i] = (unsigned char)(fields->block[i] - 128);
    }
    if (std::fwrite(fields->block, 1, fields->blockBytes, fields->file) != fields->blockBytes ||
        std::fflush(fields->file) != 0) {
        // Counted are whole blocks only: the next block goes where this one should have, so the sizes in the
        // header always match the file's data (a short write leaves no torn frame inside it).
        std::fseek(fields->file, (long)(HEADER_BYTES + fields->dataBytes), SEEK_SET);
        return SME_ERR_FILE_BAD;
    }
    fields->dataBytes += fields->blockBytes;
    return SME_OK;
}

SmeResult GetHandle(SmeOutputState* state, void** handle) {
    if (!handle) return SME_ERR_INVALID_PARAM;
    *handle = SmeOutputFields<WavWriterFields>(state)->file;
    return SME_OK;
}

SmeOutputDesc Description() {
    SmeOutputDesc desc = {};
    desc.name = "SME WavWriter Output - Non real-time";
    desc.version = 0x10100;
    desc.getNumDrivers = OneDriver;
    desc.getDriverName = DriverName;
    desc.getDriverCaps = AllFormats;
    desc.init = Init;
    desc.close = Close;
    desc.update = Update;
    desc.getHandle = GetHandle;
    desc.start = Start;
    desc.stop = Stop;
    desc.type = SME_OUTPUT_WAVWRITER_NRT;
    desc.objectSize = SmeOutputFieldsOffset(false) + sizeof(WavWriterFields);
    return desc;
}

} // namespace

const SmeOutputDesc* SmeWavWriterNrtOutputDescription() {
    static const SmeOutputDesc desc = Description();
    return &desc;
}
