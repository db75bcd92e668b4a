#include <gtest/gtest.h>
#include <new>

#include "SmeMemory.h"
#include "SmeRenderDSound.h"

SmeRenderDSound::SmeRenderDSound() {
    DsStandInReset();
    // The lambda holds `this`, so the clock must not outlive the fixture; the reset in the
    // destructor drops it.
    DsStandInGet().clock = [this] { return m_us.load(); };
    system = new (SME_MEM_ALLOC(sizeof(SmeSystem))) SmeSystem;
    EXPECT_EQ(system->Register(), SME_OK);
    EXPECT_EQ(system->SetOutput(SME_OUTPUT_DSOUND), SME_OK);
}

SmeRenderDSound::~SmeRenderDSound() {
    // A test may have closed the system itself or never initialised it.
    if (system->initialised) {
        EXPECT_EQ(system->Close(), SME_OK);
    }
    system->~SmeSystem();
    SME_MEM_FREE(system);
    DsStandIn& standIn = DsStandInGet();
    // Counted only after the system is destroyed, as its destructor may still release objects.
    EXPECT_EQ(standIn.liveObjects, 0) << "stand-in objects left";
    EXPECT_EQ(standIn.openLibraries, 0);
    DsStandInReset();
}

void SmeRenderDSound::OfferHardware(uint32_t buffers2d, uint32_t buffers3d) {
    DsCaps& caps = DsStandInGet().caps;
    caps.flags = 0;
    caps.minSecondaryRate = 4000;
    caps.maxSecondaryRate = 96000;
    caps.freeHwMixingStreamingBuffers = buffers2d;
    caps.freeHw3dStreamingBuffers = buffers3d;
    caps.maxHw3dAllBuffers = buffers3d;
}

void SmeRenderDSound::AcceptEax() {
    DsStandInGet().properties = [](const DsGuid&, uint32_t, bool) { return true; };
}

void SmeRenderDSound::Fail(const std::string& call, int nth, uint32_t result, bool from) {
    // Captured by copy because the function runs long after Fail returns. With nth 2, only the
    // second call fails; with `from` set, the third and later ones fail too.
    DsStandInGet().fail = [=](const std::string& name, int count) {
        return name == call && (count == nth || (from && count > nth)) ? result : (uint32_t)DS_OK;
    };
}

DsBuffer* SmeRenderDSound::BufferOfSize(uint32_t bytes) {
    std::lock_guard lock(DsStandInLock());
    const std::vector<DsBuffer*>& buffers = DsStandInGet().buffers;
    for (auto it = buffers.rbegin(); it != buffers.rend(); ++it)
        if ((*it)->Bytes().size() == bytes) return *it;
    return nullptr;
}
