#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "Bench.h"
#include "SmeDspUnit.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmePcmConvert.h"
#include "SmeSoundFormat.h"
#include "SmeSystem.h"

namespace {

constexpr int FRAMES = 1024; // one mixing block
constexpr int CHANNELS = 2;
constexpr int CHECK_BLOCKS = 3;

// One seeded block of stereo float samples, what the network hands the output. Each is n / 32767, where our
// truncation at 32768 and libsndfile's rounding at 32767 both give n, so the two files' data must be identical.
const std::vector<float>& Block() {
    static std::vector<float> block = [] {
        std::vector<float> b(FRAMES * CHANNELS);
        std::mt19937 random(63);
        std::uniform_int_distribution<int> sample(-29490, 29490);
        for (float& v : b)
            v = (float)sample(random) / 32767.0f;
        return b;
    }();
    return block;
}

void Fail(const char* what) {
    std::fprintf(stderr, "wav_writer: %s\n", what);
    std::exit(1);
}

SmeResult ReadBlock(SmeDspPluginContext*, float*, float* out, uint32_t length, int, int) {
    std::memcpy(out, Block().data(), sizeof(float) * length * CHANNELS);
    return SME_OK;
}

// The root's last step alone: the ready mixed block converted to 16-bit, as the sound-card unit does.
SmeResult ConvertBlock(SmeOutputState*, void* buffer, uint32_t frames) {
    return SmePcmConvert(buffer, Block().data(), SME_SOUND_FORMAT_PCM16, SME_SOUND_FORMAT_PCMFLOAT, frames * CHANNELS,
                         1, 1, 1.0f);
}

// The wave writer at 48 kHz 16-bit stereo: per update, one block from a source unit through the root, converted
// and appended to the file. With `ownWork` the update's mix is only the conversion of a ready block, so the update
// times the writer's own job.
struct Writer {
    Writer(const char* path, bool ownWork) {
        system = new (SME_MEM_ALLOC(sizeof(SmeSystem))) SmeSystem;
        if (system->SetOutput(SME_OUTPUT_WAVWRITER_NRT) != SME_OK || system->SetDspBufferSize(FRAMES, 4) != SME_OK ||
            system->Init(0, 0, (void*)path) != SME_OK)
            Fail("the system did not start");
        SmeDspDescription source = {};
        std::strcpy(source.name, "Bench Block");
        source.version = 0x10100;
        source.channels = CHANNELS;
        source.read = ReadBlock;
        if (system->CreateDspFromDescription(&source, &unit) != SME_OK ||
            system->channelGroupTarget->ConnectNow(unit, true, nullptr, nullptr, true) != SME_OK)
            Fail("no source");
        unit->AddFlags(DSP_UNIT_ACTIVE);
        if (ownWork) system->output->state.readFromMixer = ConvertBlock;
    }
    ~Writer() {
        system->Close();
        unit->Release(true);
        system->~SmeSystem();
        SME_MEM_FREE(system);
    }
    void Update() {
        if (system->output->desc.update(&system->output->state) != SME_OK) Fail("an update failed");
    }
    SmeSystem* system = nullptr;
    SmeDspUnit* unit = nullptr;
};

// libsndfile writing the same block to a 16-bit wave file.
struct SndFile {
    explicit SndFile(const char* path) {
        SF_INFO info = {};
        info.samplerate = 48000;
        info.channels = CHANNELS;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        file = sf_open(path, SFM_WRITE, &info);
        if (!file) Fail("libsndfile did not open");
    }
    ~SndFile() { sf_close(file); }
    void Write() {
        if (sf_writef_float(file, Block().data(), FRAMES) != FRAMES) Fail("libsndfile did not write");
    }
    SNDFILE* file = nullptr;
};

std::string TempName() {
    char name[] = "/tmp/wav_writer_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) Fail("no temporary file");
    close(fd);
    return name;
}

uint32_t Get32(const unsigned char* at) {
    return at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

// The bytes of a wave file's data chunk, found by walking its chunks.
std::vector<unsigned char> WaveData(const std::string& name) {
    std::vector<unsigned char> bytes;
    if (FILE* file = std::fopen(name.c_str(), "rb")) {
        unsigned char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(file);
    }
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) Fail("a file is no wave file");
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = Get32(&bytes[at + 4]);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            if (at + 8 + size > bytes.size()) Fail("a data chunk is short");
            return std::vector<unsigned char>(bytes.begin() + (long)at + 8, bytes.begin() + (long)(at + 8 + size));
        }
        at += 8 + size + (size & 1);
    }
    Fail("a file has no data chunk");
    return bytes;
}

} // namespace

BENCH_REGISTER(WavWriter) {
    // A few blocks each, read back: the two data chunks must hold the same bytes, for both of our paths.
    const std::string ownName = TempName(), updateName = TempName(), theirsName = TempName();
    {
        Writer own(ownName.c_str(), true), update(updateName.c_str(), false);
        SndFile other(theirsName.c_str());
        for (int i = 0; i < CHECK_BLOCKS; ++i) {
            own.Update();
            update.Update();
            other.Write();
        }
        other.Write(); // the system's close updates once more
    }
    const std::vector<unsigned char> own = WaveData(ownName), update = WaveData(updateName),
                                     theirs = WaveData(theirsName);
    unlink(ownName.c_str());
    unlink(updateName.c_str());
    unlink(theirsName.c_str());
    if (theirs.size() != (size_t)(CHECK_BLOCKS + 1) * FRAMES * CHANNELS * 2) Fail("libsndfile's file is short");
    if (own != theirs || update != theirs) Fail("the files' data differ");

    // All write to /dev/null: one write call per block each. The whole engine update does more than libsndfile
    // (the pull of the mixing network), so it stands beside it as a limit.
    static Writer writer("/dev/null", true);
    static Writer engine("/dev/null", false);
    static SndFile sndFile("/dev/null");
    BenchPair(
        "wav_writer_pcm16_stereo", "libsndfile", FRAMES, "frames", [] { writer.Update(); }, [] { sndFile.Write(); });
    BenchLimit(
        "wav_writer_engine_update", "libsndfile", FRAMES, "frames", [] { engine.Update(); }, [] { sndFile.Write(); });
}
