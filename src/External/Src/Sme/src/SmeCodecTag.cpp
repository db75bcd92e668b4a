// "SME Tag Reader Codec": tried first on every file, it never accepts one. It gathers the ID3 tags before and
// after the audio, hides leading tags from the codecs after it by moving the file's window past them, and
// refuses so that the search goes on.
#include <cstdio>
#include <cstring>

#include "SmeCodec.h"
#include "SmeFile.h"
#include "SmeMemory.h"
#include "SmeSound.h"
#include "SmeTag.h"
#include "SmeVoice.h"

namespace {

constexpr uint32_t ID3V1_BYTES = 128;
constexpr uint32_t ID3V2_HEADER_BYTES = 10;
constexpr uint32_t FRAME_LIMIT = 0x100000;
constexpr uint8_t ID3V2_FOOTER_FLAG = 0x10;

struct Fields {
    SmeWaveFormat unused; // the codec describes no sound
};

SmeResult ReadExactly(SmeCodecState* state, void* to, uint32_t bytes) {
    uint32_t got = 0;
    SmeResult result = state->fileRead(state, to, bytes, &got);
    if (got == bytes) return SME_OK;
    return result == SME_OK || result == SME_ERR_FILE_EOF ? SME_ERR_FILE_BAD : result;
}

uint32_t Position(SmeCodecState* state) {
    uint32_t at = 0;
    state->file->Tell(&at);
    return at;
}

SmeResult AddText(SmeCodecState* state, int kind, const char* name, const char* text) {
    return state->addTag(state, kind, name, text, (uint32_t)std::strlen(text), SME_TAG_DATA_TEXT, false);
}

// After "TAG": title, artist, album, year, comment and genre; ID3v1.1 keeps a track number in the comment.
SmeResult ReadId3v1(SmeCodecState* state) {
    static const struct {
        const char* name;
        uint32_t bytes;
    } FIELDS[] = {{"TITLE", 30}, {"ARTIST", 30}, {"ALBUM", 30}, {"YEAR", 4}, {"COMMENT", 30}};
    char comment[31] = {};
    for (size_t i = 0; i < sizeof FIELDS / sizeof FIELDS[0]; ++i) {
        char text[31] = {};
        SmeResult result = ReadExactly(state, text, FIELDS[i].bytes);
        if (result != SME_OK) return result;
        if (i == 4) std::memcpy(comment, text, sizeof comment);
        if (text[0]) {
            result = AddText(state, 1, FIELDS[i].name, text);
            if (result != SME_OK) return result;
        }
    }
    unsigned char genre = 0;
    SmeResult result = ReadExactly(state, &genre, 1);
    if (result != SME_OK) return result;
    char number[8];
    if (comment[28] == 0 && comment[29] != 0) {
        std::snprintf(number, sizeof number, "%d", (unsigned char)comment[29]);
        result = AddText(state, 1, "TRACK", number);
        if (result != SME_OK) return result;
    }
    std::snprintf(number, sizeof number, "%d", genre);
    return AddText(state, 1, "GENRE", number);
}

uint32_t SyncSafe(const unsigned char* b) {
    return (((uint32_t)(b[0] & 0x7F) * 128 + (b[1] & 0x7F)) * 128 + (b[2] & 0x7F)) * 128 + (b[3] & 0x7F);
}

uint32_t BigEndian(const unsigned char* b, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | b[i];
    return value;
}

SmeResult SeekTo(SmeCodecState* state, uint64_t position) {
    return state->fileSeek(state, position > UINT32_MAX ? UINT32_MAX : (uint32_t)position);
}

// One frame, the file at its header; `next` is where the following frame's header lies.
SmeResult ReadFrame(SmeCodecState* state, int major, uint64_t tagEnd, uint64_t* next, bool* ended) {
    const uint32_t headerBytes = major >= 3 ? 10 : 6;
    const uint32_t idChars = major >= 3 ? 4 : 3;
    unsigned char header[10];
    SmeResult result = ReadExactly(state, header, headerBytes);
    if (result != SME_OK) return result;
    const uint32_t size = major >= 3 ? BigEndian(header + 4, 4) : BigEndian(header + 3, 3);
    *next = (uint64_t)Position(state) + size;
    char id[5] = {};
    // Data that would run past the tag are not the frame's.
    bool usable = size > 0 && size < FRAME_LIMIT && *next <= tagEnd;
    bool padding = true;
    for (uint32_t i = 0; i < idChars; ++i) {
        const unsigned char c = header[i];
        id[i] = (char)c;
        if (c != 0) padding = false;
        if (c != 0 && (c < 32 || c > 127)) usable = false;
    }
    // Zero padding fills the rest of a tag.
    if (padding) {
        *ended = true;
        return SME_OK;
    }
    if (!usable) return SME_OK;
    unsigned char* data = (unsigned char*)SME_MEM_ALLOC(size);
    if (!data) {
        SeekTo(state, tagEnd);
        return SME_ERR_MEMORY;
    }
    uint32_t got = 0;
    state->fileRead(state, data, size, &got);
    if (got < size) {
        SME_MEM_FREE(data);
        *ended = true;
        return SME_OK;
    }
    if (id[0] == 'T') {
        // The encoding byte chooses the text's type and is dropped.
        static const int TYPES[] = {SME_TAG_DATA_TEXT, SME_TAG_DATA_TEXT_UTF16, SME_TAG_DATA_TEXT_UTF16BE, 6};
        const int type = data[0] < 4 ? TYPES[data[0]] : SME_TAG_DATA_TEXT;
        std::memmove(data, data + 1, size - 1);
        data[size - 1] = 0;
        result = state->addTag(state, 2, id, data, size - 1, type, false);
    } else {
        result = state->addTag(state, 2, id, data, size, 0, false);
    }
    SME_MEM_FREE(data);
    return result;
}

// After "ID3": the header's rest and the frames; the file ends at the tag's end.
SmeResult ReadId3v2(SmeCodecState* state) {
    unsigned char header[7];
    SmeResult result = ReadExactly(state, header, sizeof header);
    if (result != SME_OK) return result;
    const int major = header[0];
    const uint32_t size = SyncSafe(header + 3);
    const uint64_t body = Position(state);
    const uint64_t tagEnd = body + size + ((header[2] & ID3V2_FOOTER_FLAG) ? ID3V2_HEADER_BYTES : 0);
    // The frames follow one another, each header at the end of the previous frame's data.
    const uint32_t headerBytes = major >= 3 ? 10 : 6;
    uint64_t at = body;
    bool ended = false;
    while (!ended && at + headerBytes <= body + size) {
        result = SeekTo(state, at);
        if (result != SME_OK) return result;
        result = ReadFrame(state, major, tagEnd, &at, &ended);
        if (result != SME_OK) return result;
    }
    return SeekTo(state, tagEnd);
}

bool Is(const char* bytes, const char* signature) {
    return std::memcmp(bytes, signature, 3) == 0;
}

// ID3v1 records and footed ID3v2 tags at the end, each found in front of the one after it.
SmeResult ScanTrailing(SmeCodecState* state) {
    const uint32_t length = state->file->length;
    if (length == SME_FILE_LENGTH_UNKNOWN) return SME_OK;
    uint32_t end = length; // where the untagged part ends so far
    for (;;) {
        char signature[3];
        SmeResult result;
        if (end >= ID3V1_BYTES) {
            result = state->fileSeek(state, end - ID3V1_BYTES);
            if (result == SME_ERR_FILE_COULD_NOT_SEEK) return SME_OK;
            if (result != SME_OK) return result;
            result = ReadExactly(state, signature, 3);
            if (result != SME_OK) return result;
            if (Is(signature, "TAG")) {
                result = ReadId3v1(state);
                if (result != SME_OK) return result;
                end -= ID3V1_BYTES;
                if (end < ID3V1_BYTES) return SME_OK;
                continue;
            }
        }
        if (end < 2 * ID3V2_HEADER_BYTES) return SME_OK;
        result = state->fileSeek(state, end - ID3V2_HEADER_BYTES);
        if (result == SME_ERR_FILE_COULD_NOT_SEEK) return SME_OK;
        if (result != SME_OK) return result;
        unsigned char footer[10];
        result = ReadExactly(state, footer, sizeof footer);
        if (result != SME_OK) return result;
        if (!Is((const char*)footer, "3DI")) return SME_OK;
        const uint64_t tagBytes = (uint64_t)SyncSafe(footer + 6) + 2 * ID3V2_HEADER_BYTES;
        if (tagBytes > end) return SME_OK;
        const uint32_t tagStart = end - (uint32_t)tagBytes;
        result = state->fileSeek(state, tagStart);
        if (result != SME_OK) return result;
        result = ReadExactly(state, signature, 3);
        if (result != SME_OK) return result;
        if (!Is(signature, "ID3")) return SME_OK;
        result = ReadId3v2(state);
        if (result != SME_OK) return result;
        // Further tags are looked for in front of this one; the end moves back by at least the header and footer.
        end = tagStart;
    }
}

// Tags at the start, one after another; the file is left at the end of the last.
SmeResult ScanLeading(SmeCodecState* state) {
    SmeResult result = state->fileSeek(state, 0);
    if (result != SME_OK) return result;
    uint32_t tagsEnd = 0;
    for (;;) {
        char head[16];
        result = ReadExactly(state, head, sizeof head);
        if (result != SME_OK) return result;
        const uint32_t at = Position(state) - sizeof head;
        if (Is(head, "TAG")) {
            state->fileSeek(state, at + 3);
            result = ReadId3v1(state);
        } else if (Is(head, "ID3")) {
            state->fileSeek(state, at + 3);
            result = ReadId3v2(state);
        } else {
            return state->fileSeek(state, tagsEnd);
        }
        if (result != SME_OK) return result;
        tagsEnd = Position(state);
    }
}

SmeResult Open(SmeCodecState* state, uint32_t mode, const SmeSoundExInfo*) {
    if (mode & SME_MODE_IGNORE_TAGS) return SME_ERR_UNSUPPORTED;
    SmeResult result = state->fileSeek(state, 0);
    if (result != SME_OK) return result;
    result = ScanTrailing(state);
    if (result == SME_OK) result = ScanLeading(state);
    if (result != SME_OK) return result;
    uint32_t start = 0, skipped = 0;
    state->file->GetStart(&start);
    state->file->Tell(&skipped);
    if (skipped) state->file->SetWindow(start + skipped);
    result = state->fileSeek(state, 0);
    return result == SME_OK ? SME_ERR_UNSUPPORTED : result;
}

SmeResult Nothing(SmeCodecState*) {
    return SME_OK;
}

SmeResult ReadNothing(SmeCodecState*, void*, uint32_t, uint32_t*) {
    return SME_OK;
}

SmeResult SetPositionNothing(SmeCodecState*, int, uint32_t, uint32_t) {
    return SME_OK;
}

SmeCodecDesc Description() {
    SmeCodecDesc desc = {};
    desc.name = "SME Tag Reader Codec";
    desc.version = 0x00010100;
    desc.timeUnits = SME_TIMEUNIT_PCM;
    desc.open = Open;
    desc.close = Nothing;
    desc.read = ReadNothing;
    desc.setPosition = SetPositionNothing;
    desc.type = SME_CODEC_TYPE_TAG_READER;
    desc.objectSize = SmeCodecObjectSize<Fields>();
    return desc;
}

} // namespace

const SmeCodecDesc* SmeTagCodecDescription() {
    static const SmeCodecDesc desc = Description();
    return &desc;
}
