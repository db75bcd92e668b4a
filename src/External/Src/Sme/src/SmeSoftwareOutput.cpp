/*
 * Describes the software output to the engine and builds the samples and voices that go with it.
 * Create copies the shared description into each new output and sets the output pointer in its
 * state, which is how CreateSample, given only the state, finds the system. CreateChannels then
 * makes one pool and an array of voices mixing into the master channel group, so that group must
 * exist first. Samples and voices are constructed in place on engine memory, so they end with an
 * explicit destructor call and SME_MEM_FREE.
 */
#include <new>

#include "SmeChannelGroup.h"
#include "SmeCodec.h"
#include "SmeMemory.h"
#include "SmeSoftwareOutput.h"
#include "SmeSoftwareSample.h"
#include "SmeSoftwareVoice.h"
#include "SmeSystem.h"

namespace {

constexpr int SAMPLE_MAX_CHANNELS = 16;

int SampleMaxChannels(SmeOutputState*, uint32_t, int) {
    return SAMPLE_MAX_CHANNELS;
}

// A software sample of the described format and length with guard frames around its data; the caller's sample
// is filled in place of a new one. Unless the data are the caller's (mode 0x10000000), its data block is made.
SmeResult CreateSample(SmeOutputState* state, uint32_t mode, const SmeWaveFormat* description, SmeSample** sample) {
    if (!sample) return SME_ERR_INVALID_PARAM;
    const int format = description ? description->format : SME_SOUND_FORMAT_NONE;
    if (format < SME_SOUND_FORMAT_NONE || format > SME_SOUND_FORMAT_PCMFLOAT) return SME_ERR_UNSUPPORTED;
    // The cast is unchecked: the caller must pass either a null pointer or a sample that really is
    // a SmeSoftwareSample.
    SmeSoftwareSample* made = static_cast<SmeSoftwareSample*>(*sample);
    const bool created = !made;
    if (created) {
        void* memory = SME_MEM_CALLOC(sizeof(SmeSoftwareSample));
        if (!memory) return SME_ERR_MEMORY;
        made = new (memory) SmeSoftwareSample;
    }
    SmeResult result =
        made->AllocateData(format, description ? description->channels : 1,
                           description ? description->lengthSamples : 0, !(mode & SME_MODE_OPEN_MEMORY_POINT));
    if (result != SME_OK) {
        // Only a sample made here is destroyed on failure; one the caller brought stays the
        // caller's. ReleaseSelf would not do, because it refuses a sample whose system is not yet
        // set.
        if (created) {
            made->~SmeSoftwareSample();
            SME_MEM_FREE(made);
        }
        return result;
    }
    made->system = state->output->system;
    *sample = made;
    return SME_OK;
}

SmeOutputDesc Description() {
    SmeOutputDesc desc = {};
    desc.name = "SME Software Output";
    desc.version = 0x10100;
    desc.type = SME_OUTPUT_SOFTWARE;
    desc.objectSize = sizeof(SmeSoftwareOutput);
    desc.getSampleMaxChannels = SampleMaxChannels;
    desc.createSample = CreateSample;
    return desc;
}

} // namespace

const SmeOutputDesc* SmeSoftwareOutputDescription() {
    static const SmeOutputDesc desc = Description();
    return &desc;
}

SmeResult SmeSoftwareOutput::Create(SmeSystem* owner, SmeSoftwareOutput** output) {
    if (!output) return SME_ERR_INVALID_PARAM;
    void* memory = SME_MEM_CALLOC(sizeof(SmeSoftwareOutput));
    if (!memory) return SME_ERR_MEMORY;
    SmeSoftwareOutput* made = new (memory) SmeSoftwareOutput;
    made->desc = *SmeSoftwareOutputDescription();
    made->state.output = made;
    made->state.readFromMixer = SmeOutputReadFromMixer;
    made->system = owner;
    *output = made;
    return SME_OK;
}

SmeSoftwareOutput::~SmeSoftwareOutput() {
    // The pool was given pointers to these voices, so it goes before they are destroyed. Both pool
    // pointers name the same pool, hence the single release.
    if (pool2d) pool2d->Release();
    pool2d = pool3d = nullptr;
    for (int i = 0; i < voiceCount; ++i)
        voices[i].~SmeSoftwareVoice();
    SME_MEM_FREE(voices);
    voices = nullptr;
    voiceCount = 0;
}

SmeResult SmeSoftwareOutput::CreateChannels(int count) {
    if (!system) return SME_ERR_UNINITIALIZED;
    if (count <= 0) return SME_OK;
    SmeVoicePool* pool = nullptr;
    SmeResult result = SmeVoicePool::Create(&pool);
    if (result != SME_OK) return result;
    // Stored before anything else can fail, so the destructor releases the pool after an error
    // further down.
    pool2d = pool3d = pool;
    if (pool->Init(system, this, count) != SME_OK) return SME_ERR_MEMORY;
    voices = (SmeSoftwareVoice*)SME_MEM_CALLOC(sizeof(SmeSoftwareVoice) * (size_t)count);
    if (!voices) return SME_ERR_MEMORY;
    // Counting up with each construction keeps voiceCount equal to the number of voices the
    // destructor must destroy.
    for (; voiceCount < count; ++voiceCount)
        new (&voices[voiceCount]) SmeSoftwareVoice;
    SmeDspUnit* mixInto = system->masterChannelGroup ? system->masterChannelGroup->dspHead : nullptr;
    if (!mixInto) return SME_ERR_UNINITIALIZED;
    for (int i = 0; i < count; ++i) {
        result = pool->SetVoice(i, &voices[i], mixInto);
        if (result != SME_OK) return result;
    }
    return SME_OK;
}
