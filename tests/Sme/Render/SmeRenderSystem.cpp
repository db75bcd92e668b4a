/*
 * Stands in for a sound card so that tests can drive the mixer by hand. The free functions are the
 * output's operations; they get no pointer to the test's object and reach it through s_current,
 * which the SmeRenderOutput constructor sets and its destructor clears. SmeRenderSystem puts that
 * output in the registry in place of the built-in ones of its type, and Pull then does the work of
 * an output's mix: it reads one block from the root unit under both engine locks and returns it as
 * floats.
 */
#include <cstdio>
#include <gtest/gtest.h>
#include <new>

#include "SmeDspUnit.h"
#include "SmeMemory.h"
#include "SmePluginRegistry.h"
#include "SmeRenderSignal.h"
#include "SmeRenderSystem.h"
#include "SmeSound.h"
#include "SmeSoundFormat.h"

namespace {

// The output made last wins; it must stay alive while the engine can call the operations, since
// all of them but Close use it unchecked.
SmeRenderOutput* s_current = nullptr;

SmeResult GetNumDrivers(SmeOutputState*, int* count) {
    *count = s_current->drivers;
    return SME_OK;
}

SmeResult GetDriverName(SmeOutputState*, int driver, char* name, int capacity) {
    std::snprintf(name, (size_t)capacity, "Render driver %d", driver);
    return SME_OK;
}

SmeResult GetDriverCapsHw(SmeOutputState*, int, uint32_t* caps, int* minRate, int* maxRate, int* speakerMode,
                          int* voices2d, int* voices3d, int* voicesTotal) {
    *caps = 0xfc;
    *minRate = 8000;
    *maxRate = 192000;
    *speakerMode = SME_SPEAKERMODE_5POINT1;
    *voices2d = s_current->voices2d;
    *voices3d = s_current->voices3d;
    *voicesTotal = s_current->voicesTotal;
    return SME_OK;
}

SmeResult InitEx(SmeOutputState*, int, uint32_t, int*, int channels, int* format, int* speakerMode,
                 uint32_t blockLength, int blockCount, void*, void*, void*) {
    ++s_current->inits;
    // The scripted result is used up before it is returned, so a test can make one init fail and
    // the next one succeed.
    SmeResult result = s_current->initResult;
    s_current->initResult = SME_OK;
    if (result != SME_OK) return result;
    *format = s_current->initFormat;
    if (s_current->initSpeakerMode != -1) *speakerMode = s_current->initSpeakerMode;
    uint64_t frameBytes = 0;
    SmeSoundSamplesToBytes(1, *format, channels, &frameBytes);
    // Bytes for the whole ring: stereo float frames of 8 bytes, 1024 a block and 4 blocks make
    // 32768.
    s_current->ring.assign((size_t)frameBytes * blockLength * (size_t)blockCount, 0);
    return SME_OK;
}

SmeResult GetPosition(SmeOutputState*, uint64_t* frames) {
    *frames = s_current->position;
    return s_current->positionResult;
}

SmeResult Lock(SmeOutputState*, uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength,
               uint32_t* secondLength) {
    if (s_current->lockResult != SME_OK) return s_current->lockResult;
    // A lock must not run past the end of the ring. That is why the whole span can be given as the
    // first part and the second left null.
    EXPECT_LE((size_t)offset + length, s_current->ring.size());
    s_current->locked.push_back(offset);
    *first = s_current->ring.data() + offset;
    *firstLength = length;
    *second = nullptr;
    *secondLength = 0;
    return SME_OK;
}

SmeResult Unlock(SmeOutputState*, void*, void*, uint32_t, uint32_t) {
    ++s_current->unlocks;
    return SME_OK;
}

SmeResult Start(SmeOutputState*) {
    ++s_current->starts;
    return SME_OK;
}

SmeResult Stop(SmeOutputState*) {
    ++s_current->stops;
    return SME_OK;
}

SmeResult Close(SmeOutputState*) {
    // A system also closes an output it never initialised when it lets it go, maybe after the test's one.
    if (s_current) ++s_current->closes;
    return SME_OK;
}

} // namespace

SmeRenderOutput::SmeRenderOutput(int type, bool polled) {
    s_current = this;
    desc.name = "Render Output";
    desc.version = 0x10100;
    desc.type = type;
    desc.getNumDrivers = GetNumDrivers;
    desc.getDriverName = GetDriverName;
    desc.getDriverCapsHw = GetDriverCapsHw;
    desc.initEx = InitEx;
    desc.close = Close;
    if (polled) {
        desc.polling = 1;
        desc.getPosition = GetPosition;
        desc.lock = Lock;
        desc.unlock = Unlock;
    } else {
        desc.start = Start;
        desc.stop = Stop;
    }
}

SmeRenderOutput::~SmeRenderOutput() {
    // A later output may have taken over as the current one; it must not lose its place when an
    // older one goes.
    if (s_current == this) s_current = nullptr;
}

SmeRenderSystem::SmeRenderSystem(int type, bool polled) : output(type, polled) {
    // The memory comes from the engine's allocator, so the destructor has to undo this in two
    // steps: an explicit destructor call, then SME_MEM_FREE.
    void* memory = SME_MEM_ALLOC(sizeof(SmeSystem));
    system = new (memory) SmeSystem;
    EXPECT_EQ(system->Register(), SME_OK); // live, so that channel handles find it
    SmePluginRegistry* registry = nullptr;
    EXPECT_EQ(system->GetPluginRegistry(&registry), SME_OK);
    // This has to come before the registration below: it removes by type and would take the
    // scripted output out as well.
    SmeRenderUnregisterOutputs(system, type);
    EXPECT_EQ(registry->RegisterOutput(&output.desc, nullptr, nullptr), SME_OK);
    EXPECT_EQ(system->SetOutput(type), SME_OK);
}

void SmeRenderUnregisterOutputs(SmeSystem* system, int type) {
    SmePluginRegistry* registry = nullptr;
    ASSERT_EQ(system->GetPluginRegistry(&registry), SME_OK);
    int count = 0;
    registry->GetNumOutputs(&count);
    // Going down from the last index keeps the entries still to be visited in place, even if a
    // removal moves the later ones up.
    for (int i = count - 1; i >= 0; --i) {
        SmeOutputDesc* description = nullptr;
        if (registry->GetOutput(i, &description) == SME_OK && description->type == type) {
            EXPECT_EQ(registry->Unregister(SME_PLUGIN_OUTPUT, i), SME_OK);
        }
    }
}

SmeRenderSystem::~SmeRenderSystem() {
    // This body runs before the members are destroyed, so the output and its description are still
    // there while the system closes.
    if (system->initialised) {
        EXPECT_EQ(system->Close(), SME_OK);
    }
    system->~SmeSystem();
    SME_MEM_FREE(system);
}

std::vector<float> SmeRenderSystem::Pull(uint32_t frames, bool flush) {
    if (flush) system->FlushDspRequests(false);
    // The topology lock is taken inside the mixing lock, and the two are left in the reverse
    // order.
    SmeOsCriticalSectionEnter(system->mixingLock);
    SmeOsCriticalSectionEnter(system->topologyLock);
    // Four floats more than a block needs, 16 bytes, so that the block still fits after its start
    // is moved up to a 16-byte boundary: an address ending in 8 moves up by 8.
    m_lent.resize(system->DspBufferBytes() / sizeof(float) + 4);
    m_destination.assign(m_lent.size(), 0.0f);
    float* in = (float*)(((uintptr_t)m_lent.data() + 15) & ~(uintptr_t)15);
    // A float output takes the block where it lies; any other format is written into the destination.
    float* out = system->format == SME_SOUND_FORMAT_PCMFLOAT ? nullptr : m_destination.data();
    int channels = 0;
    uint32_t length = frames;
    pullResult = system->soundCardUnit->Read(in, &out, &length, system->outputChannels, &channels, system->speakerMode);
    // Sized by the length and channel count after the read, which may differ from what was asked
    // for.
    std::vector<float> block((size_t)length * channels);
    if (system->format == SME_SOUND_FORMAT_PCMFLOAT) {
        // A pointer still null after the read means the result lies in the lent buffer.
        const float* from = out ? out : in;
        block.assign(from, from + block.size());
    } else {
        // The float vector serves as raw bytes here: PCM16 sample i starts at byte 2 * i.
        const int width = SmeRenderSampleBytes(system->format);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = SmeRenderDecodeSample((const unsigned char*)m_destination.data() + i * width, system->format);
    }
    system->soundCardUnit->ClearExecuted();
    SmeOsCriticalSectionLeave(system->topologyLock);
    SmeOsCriticalSectionLeave(system->mixingLock);
    // The mixer clock the start and end clocks are measured on.
    system->mixedSamples += length;
    return block;
}
