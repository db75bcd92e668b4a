/*
 * A whole engine system is set up, run and released through the public calls, with a wave file or
 * no driver data behind it. The constructor fixes the format, speaker mode, output and block size
 * before Init, and keeps Init's result for the test instead of expecting success. The file readers
 * work from `path` alone, so they need a wave file that has been completed by Close.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

#include "SmeApi.h"
#include "SmeRenderDeviceless.h"

SmeRenderDeviceless::SmeRenderDeviceless(const SmeRenderDevicelessSetup& setup) : path(setup.path) {
    const bool named = setup.type == SME_OUTPUT_WAVWRITER_NRT && setup.named;
    // Only the wave writer with `named` set gets a path as driver data; other setups pass null to
    // Init.
    if (named && path.empty()) {
        char name[] = "/tmp/sme_render_XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        // mkstemp creates the file to reserve a unique name; the descriptor is not needed, since
        // the writer is given the name.
        close(fd);
        path = name;
        m_temporary = true;
    }
    // Through the entry points, as the client makes its system.
    EXPECT_EQ(SmeSystemCreate(&system), SME_OK);
    EXPECT_EQ(SmeSystemSetSoftwareFormatForTests(system, setup.rate, setup.format), SME_OK);
    EXPECT_EQ(SmeSystemSetSpeakerMode(system, setup.speakerMode), SME_OK);
    EXPECT_EQ(SmeSystemSetOutput(system, setup.type), SME_OK);
    EXPECT_EQ(SmeSystemSetDspBufferSize(system, setup.blockLength, 4), SME_OK);
    initResult = SmeSystemInit(system, setup.channels, setup.initFlags, named ? (void*)path.c_str() : nullptr);
}

SmeRenderDeviceless::~SmeRenderDeviceless() {
    // Release comes before unlink because closing still writes to the file. A path supplied by the
    // test is left in place.
    EXPECT_EQ(SmeSystemRelease(system), SME_OK);
    if (m_temporary) unlink(path.c_str());
}

SmeResult SmeRenderDeviceless::Update() {
    return SmeSystemUpdate(system);
}

SmeResult SmeRenderDeviceless::Close() {
    // No entry point closes a system and keeps it: the tests look at what the close left.
    return system->Close();
}

std::vector<unsigned char> SmeRenderDeviceless::FileBytes() const {
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

SmeRenderSndFile SmeRenderDeviceless::ReadWithSndFile() const {
    SmeRenderSndFile read;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &read.info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    // EXPECT_NE does not leave the function, so a failed open returns here with no samples.
    if (!file) return read;
    // Frames count one sample per channel: 1024 stereo frames need 2048 floats.
    read.samples.resize((size_t)read.info.frames * read.info.channels);
    EXPECT_EQ(sf_readf_float(file, read.samples.data(), read.info.frames), read.info.frames);
    sf_close(file);
    return read;
}
