#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <new>
#include <unistd.h>

#include "SmeMemory.h"
#include "SmeRenderDeviceless.h"

SmeRenderDeviceless::SmeRenderDeviceless(const SmeRenderDevicelessSetup& setup) : path(setup.path) {
    const bool named = setup.type == SME_OUTPUT_WAVWRITER_NRT && setup.named;
    if (named && path.empty()) {
        char name[] = "/tmp/sme_render_XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        close(fd);
        path = name;
        m_temporary = true;
    }
    system = new (SME_MEM_ALLOC(sizeof(SmeSystem))) SmeSystem;
    EXPECT_EQ(system->Register(), SME_OK);
    system->outputRate = setup.rate;
    system->format = setup.format;
    EXPECT_EQ(system->SetSpeakerMode(setup.speakerMode), SME_OK);
    EXPECT_EQ(system->SetOutput(setup.type), SME_OK);
    EXPECT_EQ(system->SetDspBufferSize(setup.blockLength, 4), SME_OK);
    initResult = system->Init(setup.channels, setup.initFlags, named ? (void*)path.c_str() : nullptr);
}

SmeRenderDeviceless::~SmeRenderDeviceless() {
    if (system->initialised) {
        EXPECT_EQ(system->Close(), SME_OK);
    }
    system->~SmeSystem();
    SME_MEM_FREE(system);
    if (m_temporary) unlink(path.c_str());
}

SmeResult SmeRenderDeviceless::Update() {
    return system->Update();
}

SmeResult SmeRenderDeviceless::Close() {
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
    if (!file) return read;
    read.samples.resize((size_t)read.info.frames * read.info.channels);
    EXPECT_EQ(sf_readf_float(file, read.samples.data(), read.info.frames), read.info.frames);
    sf_close(file);
    return read;
}
