/*
 * Runs the wave-writer output into real files and reads them back, byte by byte and through
 * libsndfile. A constant source feeds the mix, each update writes one block, and closing writes
 * one more, so file sizes and sample values are known in advance. The remaining tests check the
 * default name and the ways a file can fail: no folder, a full device and a size limit reached in
 * the middle of a run.
 */
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sndfile.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "SmeOutput.h"
#include "SmeRenderDeviceless.h"
#include "SmeRenderDsp.h"
#include "SmeSoundFormat.h"
#include "SmeSystem.h"

namespace {

// A folder of its own under the temporary folder, removed with what is in it.
struct TempFolder {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    TempFolder() {
        char pattern[] = "/tmp/sme-wav-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string File(const char* name) const { return path + "/" + name; }
    std::string path;
};

// Puts the bytes together by hand, low byte first as RIFF stores them, so the result does not
// depend on the byte order of the machine.
uint32_t Le16(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}

uint32_t Le32(const std::vector<unsigned char>& b, size_t at) {
    return Le16(b, at) | Le16(b, at + 2) << 16;
}

// A wave-writer run (into `file`, a temporary file when empty, or without a name when null) mixing a DC source of
// `value` in every channel.
struct Writer {
    // Init has already run in the initialiser list. If it failed, the constructor leaves source
    // null and keeps the code in result for the test to check.
    Writer(const char* file, int format, int speakerMode, int rate, uint32_t block, float value = 0.5f)
        : run(Setup(file, format, speakerMode, rate, block)), result(run.initResult) {
        if (result != SME_OK) return;
        SmeDspPluginRecord record = SmeRenderSourceRecord(0);
        EXPECT_EQ(run.system->CreateDsp(&record, &source), SME_OK);
        source->AddFlags(DSP_UNIT_ACTIVE);
        EXPECT_EQ(source->SetParameter(0, value), SME_OK);
        EXPECT_EQ(run.system->channelGroupTarget->ConnectNow(source, true, nullptr, nullptr, true), SME_OK);
    }
    static SmeRenderDevicelessSetup Setup(const char* file, int format, int speakerMode, int rate, uint32_t block) {
        SmeRenderDevicelessSetup setup;
        setup.format = format;
        setup.speakerMode = speakerMode;
        setup.rate = rate;
        setup.blockLength = block;
        setup.named = file != nullptr;
        if (file) setup.path = file;
        return setup;
    }
    // A test that has closed the run itself must not close it twice, and one whose init failed has
    // nothing to close.
    ~Writer() {
        if (run.system->initialised) Close();
    }
    SmeResult Update() { return run.Update(); }
    // The source is released after the run has closed, and the pointer is cleared so that a second
    // call does not release it again.
    SmeResult Close() {
        SmeResult closed = run.Close();
        if (source) source->Release(true);
        source = nullptr;
        return closed;
    }
    SmeRenderDeviceless run;
    // Refers into run, so run has to stay declared above it: members are initialised in the order
    // of declaration.
    SmeSystem& system = *run.system;
    SmeDspUnit* source = nullptr;
    SmeResult result;
};

} // namespace

TEST(SmeWavWriter, HeaderAndDataReadBack) {
    struct Case {
        int format;
        int speakerMode;
        int channels;
        uint32_t block;
        int updates;
        uint32_t tag;
        int sndFormat;
    };
    // Tag 1 is integer PCM and 3 is float. Float with six channels goes out as 0xFFFE, the
    // extensible form, while 32-bit integers keep tag 1 even with six channels.
    const Case cases[] = {
        {SME_SOUND_FORMAT_PCM16, SME_SPEAKERMODE_STEREO, 2, 1024, 10, 1, SF_FORMAT_PCM_16},
        {SME_SOUND_FORMAT_PCM16, SME_SPEAKERMODE_MONO, 1, 1, 7, 1, SF_FORMAT_PCM_16}, // blocks of one frame
        {SME_SOUND_FORMAT_PCM24, SME_SPEAKERMODE_MONO, 1, 256, 3, 1, SF_FORMAT_PCM_24},
        {SME_SOUND_FORMAT_PCM32, SME_SPEAKERMODE_5POINT1, 6, 256, 3, 1, SF_FORMAT_PCM_32},
        {SME_SOUND_FORMAT_PCMFLOAT, SME_SPEAKERMODE_STEREO, 2, 256, 3, 3, SF_FORMAT_FLOAT},
        {SME_SOUND_FORMAT_PCMFLOAT, SME_SPEAKERMODE_5POINT1, 6, 256, 3, 0xFFFE, SF_FORMAT_FLOAT},
        {SME_SOUND_FORMAT_PCM8, SME_SPEAKERMODE_STEREO, 2, 256, 3, 1, SF_FORMAT_PCM_U8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format * 100 + c.channels);
        // Negative, so that a sign or an offset lost on the way shows.
        Writer w("", c.format, c.speakerMode, 44100, c.block, -0.25f);
        ASSERT_EQ(w.result, SME_OK);
        void* handle = nullptr;
        EXPECT_EQ(w.system.output->desc.getHandle(&w.system.output->state, &handle), SME_OK);
        EXPECT_NE(handle, nullptr);
        for (int u = 0; u < c.updates; ++u)
            ASSERT_EQ(w.Update(), SME_OK);
        ASSERT_EQ(w.Close(), SME_OK);

        const int bits = c.format == SME_SOUND_FORMAT_PCM8    ? 8
                         : c.format == SME_SOUND_FORMAT_PCM16 ? 16
                         : c.format == SME_SOUND_FORMAT_PCM24 ? 24
                                                              : 32;
        // The close's own update writes one block more.
        const int blocks = c.updates + 1;
        // The first case gives 11 blocks * 1024 frames * 2 channels * 16 bits / 8 = 45056 bytes.
        const uint32_t data = blocks * c.block * c.channels * bits / 8;
        const std::vector<unsigned char> b = w.run.FileBytes();
        // The header is 68 bytes: 12 for RIFF and WAVE, 8 + 40 for the format chunk and 8 for the
        // head of the data chunk.
        ASSERT_EQ(b.size(), 68 + data);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        // A RIFF size leaves out its own 8-byte head, so it is the file size less 8: data + 68 -
        // 8.
        EXPECT_EQ(Le32(b, 4), data + 60);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        // The format chunk has the long, 40-byte layout for each format; outside the extensible
        // form the extra fields are zero.
        EXPECT_EQ(Le32(b, 16), 40u);
        EXPECT_EQ(Le16(b, 20), c.tag);
        EXPECT_EQ(Le16(b, 22), (uint32_t)c.channels);
        EXPECT_EQ(Le32(b, 24), 44100u);
        EXPECT_EQ(Le32(b, 28), (uint32_t)(bits * 44100 * c.channels / 8));
        EXPECT_EQ(Le16(b, 32), (uint32_t)(bits * c.channels / 8));
        EXPECT_EQ(Le16(b, 34), (uint32_t)bits);
        EXPECT_EQ(Le16(b, 36), c.tag == 0xFFFE ? 22u : 0u);
        EXPECT_EQ(Le16(b, 38), c.tag == 0xFFFE ? 32u : 0u);
        EXPECT_EQ(Le32(b, 40), 0u);
        const unsigned char floatGuid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        const unsigned char zeros[16] = {};
        EXPECT_EQ(std::vector<unsigned char>(b.begin() + 44, b.begin() + 60),
                  std::vector<unsigned char>(c.tag == 0xFFFE ? floatGuid : zeros,
                                             (c.tag == 0xFFFE ? floatGuid : zeros) + 16));
        EXPECT_EQ(std::string(b.begin() + 60, b.begin() + 64), "data");
        EXPECT_EQ(Le32(b, 64), data);

        const SmeRenderSndFile read = w.run.ReadWithSndFile();
        EXPECT_EQ(read.info.frames, (sf_count_t)(blocks * c.block));
        EXPECT_EQ(read.info.channels, c.channels);
        EXPECT_EQ(read.info.samplerate, 44100);
        EXPECT_EQ(read.info.format & SF_FORMAT_SUBMASK, c.sndFormat);
        ASSERT_EQ(read.samples.size(), (size_t)blocks * c.block * c.channels);
        // The tolerance is one step of the 8-bit format, the coarsest of those tested.
        for (size_t i = 0; i < read.samples.size(); ++i)
            ASSERT_NEAR(read.samples[i], -0.25f, 1.0f / 128) << i;
    }
}

TEST(SmeWavWriter, WithoutANameWritesSmeoutputInTheCurrentFolder) {
    TempFolder folder;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.path.c_str()), 0);
    {
        Writer w(nullptr, SME_SOUND_FORMAT_PCM16, SME_SPEAKERMODE_STEREO, 48000, 64);
        EXPECT_EQ(w.result, SME_OK);
        EXPECT_EQ(w.Update(), SME_OK);
        EXPECT_EQ(w.Close(), SME_OK);
    }
    // The current folder belongs to the whole process, so it is put back before the temporary
    // folder is removed and before other tests run.
    EXPECT_EQ(chdir(previous), 0);
    std::ifstream written(folder.File("smeoutput.wav"), std::ios::binary | std::ios::ate);
    // The stream was opened at its end, so the position is the file's size: 68 + 2 * 256 = 580
    // bytes.
    EXPECT_EQ(written.tellg(), 68 + 2 * 64 * 4); // the update, and the close's
}

TEST(SmeWavWriter, FilesThatCannotBeWritten) {
    TempFolder folder;
    // The temporary stream closes at the end of the statement, so the file is there before the
    // paths below run through it.
    std::ofstream(folder.File("plain")) << "x";
    // No such folder, or a file where the folder should be: the file cannot be opened, and init fails.
    for (const std::string& path : {folder.File("missing/out.wav"), folder.File("plain/out.wav")}) {
        SCOPED_TRACE(path);
        Writer w(path.c_str(), SME_SOUND_FORMAT_PCM16, SME_SPEAKERMODE_STEREO, 48000, 64);
        EXPECT_EQ(w.result, SME_ERR_FILE_NOT_FOUND);
        EXPECT_FALSE(w.system.initialised);
        EXPECT_EQ(w.system.output, nullptr);
    }
    // A full disk refuses even the header.
    Writer full("/dev/full", SME_SOUND_FORMAT_PCM16, SME_SPEAKERMODE_STEREO, 48000, 64);
    // /dev/full can be opened but refuses each write, so the error differs from that of a path
    // that cannot be opened.
    EXPECT_EQ(full.result, SME_ERR_FILE_BAD);
    EXPECT_FALSE(full.system.initialised);
}

TEST(SmeWavWriter, DiskFillingUpKeepsTheFileConsistent) {
    TempFolder folder;
    const std::string path = folder.File("out.wav");
    // Room for the header and two blocks of 64 16-bit stereo frames.
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default the signal for passing the size limit ends the process. Ignored, it lets the
    // write fail with an error that the writer can report.
    void (*savedSignal)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // 68 + 2 * 256 = 580 bytes. Only the soft limit is lowered, so the process may raise it again
    // afterwards.
    limit.rlim_cur = 68 + 2 * 64 * 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    Writer w(path.c_str(), SME_SOUND_FORMAT_PCM16, SME_SPEAKERMODE_STEREO, 48000, 64);
    ASSERT_EQ(w.result, SME_OK);
    EXPECT_EQ(w.Update(), SME_OK);
    EXPECT_EQ(w.Update(), SME_OK);
    // The third block would pass the limit. The next update fails in the same way, so the error is
    // not reported just once.
    EXPECT_EQ(w.Update(), SME_ERR_FILE_BAD);
    EXPECT_EQ(w.Update(), SME_ERR_FILE_BAD);
    // Closing succeeds although there is no room for its own block: the size fields lie at the
    // start of the file, inside the limit, and can still be written.
    EXPECT_EQ(w.Close(), SME_OK);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);
    // The header counts the two blocks that were written.
    const std::vector<unsigned char> b = w.run.FileBytes();
    EXPECT_EQ(Le32(b, 64), 2u * 64 * 4);
    EXPECT_EQ(Le32(b, 4), 2u * 64 * 4 + 60);
    EXPECT_EQ(w.run.ReadWithSndFile().info.frames, 128);
}
