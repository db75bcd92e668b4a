/*
 * Makes WAV files in memory in two ways. SmeRenderWavWrite lets libsndfile write a whole file
 * through callbacks that treat a byte vector as the file. The other functions put a file together
 * by hand, from words to chunks to the RIFF wrapper, and let the caller state a size that doesn't
 * match the data, for tests of how a reader copes with it.
 */
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <sndfile.h>

#include "SmeRenderWav.h"

namespace {

// The file libsndfile sees through the callbacks below; each of them gets it back as the user
// pointer. Reads and writes share the one position.
struct Memory {
    std::vector<unsigned char> bytes;
    sf_count_t position = 0;
};

sf_count_t Length(void* user) {
    return (sf_count_t)((Memory*)user)->bytes.size();
}

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    Memory* m = (Memory*)user;
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->position : (sf_count_t)m->bytes.size();
    // A seek before the start stops at 0, but one past the end is kept, and a write there makes
    // the vector grow with zeros in the gap.
    m->position = std::max<sf_count_t>(0, base + offset);
    return m->position;
}

sf_count_t Read(void* to, sf_count_t count, void* user) {
    Memory* m = (Memory*)user;
    // At 90 of 100 bytes a request for 20 gives 10; at or past the end it gives 0, not a negative
    // count.
    const sf_count_t n =
        std::max<sf_count_t>(0, std::min<sf_count_t>(count, (sf_count_t)m->bytes.size() - m->position));
    std::memcpy(to, m->bytes.data() + m->position, (size_t)n);
    m->position += n;
    return n;
}

sf_count_t Write(const void* from, sf_count_t count, void* user) {
    Memory* m = (Memory*)user;
    // Grows only when the write passes the end, so going back to fill in a header overwrites it
    // and keeps what follows.
    if ((size_t)(m->position + count) > m->bytes.size()) m->bytes.resize((size_t)(m->position + count));
    std::memcpy(m->bytes.data() + m->position, from, (size_t)count);
    m->position += count;
    return count;
}

sf_count_t Tell(void* user) {
    return ((Memory*)user)->position;
}

} // namespace

std::vector<unsigned char> SmeRenderWavWrite(const SmeRenderWavSpec& spec) {
    Memory memory;
    SF_VIRTUAL_IO io = {Length, Seek, Read, Write, Tell};
    SF_INFO info = {};
    info.samplerate = spec.rate;
    info.channels = spec.channels;
    info.format = SF_FORMAT_WAV | spec.subFormat;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (!file) return {};
    // Cues and loops are set before the first sample is written, so that their chunks can go into
    // the header ahead of the data.
    if (!spec.cues.empty()) {
        SF_CUES cues = {};
        cues.cue_count = (uint32_t)spec.cues.size();
        for (size_t i = 0; i < spec.cues.size(); ++i) {
            cues.cue_points[i].indx = (int32_t)i + 1;
            cues.cue_points[i].position = spec.cues[i];
            cues.cue_points[i].fcc_chunk = 0x61746164; // "data"
            cues.cue_points[i].sample_offset = spec.cues[i];
        }
        EXPECT_EQ(sf_command(file, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
    }
    // Zero differs from the default of -1: it still sets an instrument, one without loops, while
    // -1 sets none.
    if (spec.loopCount >= 0) {
        SF_INSTRUMENT instrument = {};
        instrument.basenote = 60;
        instrument.velocity_hi = instrument.key_hi = 127;
        instrument.loop_count = spec.loopCount;
        for (int i = 0; i < spec.loopCount && i < 16; ++i) {
            instrument.loops[i].mode = SF_LOOP_FORWARD;
            instrument.loops[i].start = spec.loopStart;
            instrument.loops[i].end = spec.loopEnd;
        }
        EXPECT_EQ(sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
    }
    // Counts whole frames: 10 stereo samples are 5.
    const sf_count_t frames = (sf_count_t)(spec.samples.size() / (size_t)spec.channels);
    EXPECT_EQ(sf_writef_double(file, spec.samples.data(), frames), frames);
    // Closing makes libsndfile go back and complete the sizes in the header, so the bytes are
    // taken after it.
    sf_close(file);
    return memory.bytes;
}

void SmeRenderWavPut16(std::vector<unsigned char>* bytes, uint16_t value) {
    bytes->push_back((unsigned char)value);
    bytes->push_back((unsigned char)(value >> 8));
}

void SmeRenderWavPut32(std::vector<unsigned char>* bytes, uint32_t value) {
    SmeRenderWavPut16(bytes, (uint16_t)value);
    SmeRenderWavPut16(bytes, (uint16_t)(value >> 16));
}

std::vector<unsigned char> SmeRenderWavChunk(const char* id, const std::vector<unsigned char>& data,
                                             int64_t declaredSize) {
    // Takes exactly four characters and leaves out the terminator, so a shorter id must be padded
    // with spaces, as "fmt " is.
    std::vector<unsigned char> chunk(id, id + 4);
    SmeRenderWavPut32(&chunk, declaredSize >= 0 ? (uint32_t)declaredSize : (uint32_t)data.size());
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The pad follows the real data size, not the declared one, and isn't counted in either. Three
    // bytes of data make a chunk of 4 + 4 + 3 + 1 = 12 bytes.
    if (data.size() & 1) chunk.push_back(0);
    return chunk;
}

std::vector<unsigned char> SmeRenderWavFormatChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    std::vector<unsigned char> data;
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz a byte rate of 176400.
    const uint16_t blockAlign = (uint16_t)(channels * bits / 8);
    SmeRenderWavPut16(&data, tag);
    SmeRenderWavPut16(&data, channels);
    SmeRenderWavPut32(&data, rate);
    SmeRenderWavPut32(&data, rate * blockAlign);
    SmeRenderWavPut16(&data, blockAlign);
    SmeRenderWavPut16(&data, bits);
    return SmeRenderWavChunk("fmt ", data);
}

std::vector<unsigned char> SmeRenderWavFile(const std::vector<std::vector<unsigned char>>& chunks,
                                            int64_t declaredSize) {
    std::vector<unsigned char> body = {'W', 'A', 'V', 'E'};
    for (const std::vector<unsigned char>& chunk : chunks)
        body.insert(body.end(), chunk.begin(), chunk.end());
    std::vector<unsigned char> file = {'R', 'I', 'F', 'F'};
    // The size counts "WAVE" and the chunks but not the eight bytes before them: a lone format
    // chunk of 24 bytes gives 28.
    SmeRenderWavPut32(&file, declaredSize >= 0 ? (uint32_t)declaredSize : (uint32_t)body.size());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}
