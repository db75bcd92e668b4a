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
#include "SmeSystem.h"

namespace {

constexpr int FRAMES = 1024; // one mixing block
constexpr int CHANNELS = 2;

// One seeded block of stereo float samples, what the network hands the output.
const std::vector<float>& Block() {
    static std::vector<float> block = [] {
        std::vector<float> b(FRAMES * CHANNELS);
        std::mt19937 random(63);
        std::uniform_real_distribution<float> sample(-0.9f, 0.9f);
        for (float& v : b)
            v = sample(random);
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

// The wave writer at 48 kHz 16-bit stereo: per update, one block from a source unit through the root, converted
// and appended to the file.
struct Writer {
    explicit Writer(const char* path) {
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

} // namespace

BENCH_REGISTER(WavWriter) {
    // One block each, read back: within a step of 16 bits, as we truncate at 32768 and libsndfile rounds at 32767.
    const std::string oursName = TempName(), theirsName = TempName();
    {
        Writer once(oursName.c_str());
        once.Update();
        SndFile other(theirsName.c_str());
        other.Write();
    }
    std::vector<int16_t> ours(FRAMES * CHANNELS), theirs(FRAMES * CHANNELS);
    FILE* file = std::fopen(oursName.c_str(), "rb");
    const bool read =
        file && std::fseek(file, 68, SEEK_SET) == 0 && std::fread(ours.data(), 2, ours.size(), file) == ours.size();
    if (file) std::fclose(file);
    SF_INFO info = {};
    SNDFILE* other = sf_open(theirsName.c_str(), SFM_READ, &info);
    const bool readOther = other && sf_readf_short(other, theirs.data(), FRAMES) == FRAMES;
    if (other) sf_close(other);
    unlink(oursName.c_str());
    unlink(theirsName.c_str());
    if (!read || !readOther) Fail("a file is short");
    for (int i = 0; i < FRAMES * CHANNELS; ++i) {
        if (std::abs(ours[i] - theirs[i]) > 2) Fail("the two files' samples differ");
    }

    // Both write to /dev/null: one write call per block each.
    static Writer writer("/dev/null");
    static SndFile sndFile("/dev/null");
    BenchPair(
        "wav_writer_pcm16_stereo", "libsndfile", FRAMES, "frames", [] { writer.Update(); }, [] { sndFile.Write(); });
}
