// Initialisation and shutdown of a system.
#include <new>

#include "SmeChannel.h"
#include "SmeChannelGroup.h"
#include "SmeDspUnit.h"
#include "SmeEmulatedOutput.h"
#include "SmeFile.h"
#include "SmeGlobals.h"
#include "SmeLoader.h"
#include "SmeMemory.h"
#include "SmeMixerThread.h"
#include "SmeOutput.h"
#include "SmePluginRegistry.h"
#include "SmeProfile.h"
#include "SmeSoftwareOutput.h"
#include "SmeSoundFormat.h"
#include "SmeSoundGroup.h"
#include "SmeString.h"
#include "SmeSystem.h"

namespace {

// Leaves an existing lock alone, so a lock shared by several systems is made once. Any creation
// failure is reported as a memory error.
SmeResult CreateLock(SmeCriticalSection** lock) {
    if (*lock) return SME_OK;
    return SmeOsCriticalSectionCreate(lock, false) == SME_OK ? SME_OK : SME_ERR_MEMORY;
}

// Clearing the pointer lets CreateLock make a new lock on the next Init and turns a second delete
// into a no-op.
void DeleteLock(SmeCriticalSection** lock) {
    if (*lock) SmeOsCriticalSectionDelete(*lock);
    *lock = nullptr;
}

} // namespace

// Accepts 0 to SME_MAX_CHANNELS - 1 channels. With 0, InitAfterOutput creates neither a virtual
// voice pool nor a channel array.
SmeResult SmeSystem::Init(int channelsWanted, uint32_t flags, void* driverData) {
    if (channelsWanted < 0 || channelsWanted >= SME_MAX_CHANNELS) return SME_ERR_INVALID_PARAM;
    // A second init closes the first one fully, so that nothing of it keeps running.
    SmeResult result = Shutdown(initialised);
    if (result != SME_OK) return result;
    // Set after Shutdown, which still reads the previous session's flags to decide whether the
    // profiler has to be released.
    initFlags = flags;
    updatedOnce = false;
    SmeOsGetThreadId(&initThread);

    result = SetOutput(outputType);
    if (result != SME_OK) return result;
    // The driver may change these through the pointers it gets. Working on copies leaves the
    // system's settings untouched if the driver fails.
    int rate = outputRate, sampleFormat = format, mode = speakerMode;
    const SmeOutputDesc& d = output->desc;
    // Whole blocks only: a bufferLength of 4096 with a blockLength of 1024 gives 4, and a
    // remainder is dropped. blockLength must not be zero.
    const int blockCount = (int)(bufferLength / blockLength);
    // initEx wins over init when a driver has both. It alone receives the speaker mode, so after
    // plain init the mode check further down finds no change.
    if (d.initEx) {
        result = d.initEx(&output->state, driver, flags, &rate, outputChannels, &sampleFormat, &mode, blockLength,
                          blockCount, nullptr, nullptr, driverData);
    } else if (d.init) {
        result = d.init(&output->state, driver, flags, &rate, outputChannels, &sampleFormat, blockLength, blockCount,
                        driverData);
    }
    if (result != SME_OK) return result;
    outputRate = rate;
    format = sampleFormat;
    if (mode != speakerMode) SetSpeakerMode(mode);

    result = InitAfterOutput(channelsWanted);
    // A half-built system is taken down by a full Shutdown. Since initialised is still false
    // there, it skips the last Update and leaves the global count alone.
    if (result != SME_OK) {
        Shutdown(true);
        return result;
    }
    // The flag and the global count change together. Shutdown relies on this when it subtracts
    // this system from the count.
    initialised = true;
    ++g_smeGlobals.initialisedSystems;
    return SME_OK;
}

// Builds everything that needs a running driver, in dependency order, and returns at the first
// failure without undoing anything. Init then calls Shutdown(true), which copes with the parts
// that were not reached.
SmeResult SmeSystem::InitAfterOutput(int channelsWanted) {
    SmeResult result = SME_OK;
    // Without software mixing there is no channelGroupTarget, and MakeChannelGroup then creates
    // its groups without a DSP unit.
    if (!(initFlags & SME_INIT_NO_SOFTWARE)) {
        result = SmeSoftwareOutput::Create(this, &softwareOutput);
        if (result != SME_OK) return result;
        result = InitDspNetwork();
        if (result != SME_OK) return result;
    }
    // The software voices mix into the master group's unit, so the group comes first.
    result = MakeChannelGroup("SME master group", &masterChannelGroup);
    if (result != SME_OK) return result;
    result = CreateSoundGroup("SME master group", &masterSoundGroup);
    if (result != SME_OK) return result;
    if (softwareOutput) {
        result = softwareOutput->CreateChannels(softwareVoices);
        if (result != SME_OK) return result;
    }
    // Output starts once the DSP network, master group and software voices exist. A driver with
    // its own start callback gets no mixer thread, even if it is also marked as polling.
    if (output->desc.start)
        result = output->desc.start(&output->state);
    else if (output->desc.polling)
        result = SmeMixerThreadStart(static_cast<SmePolledOutput*>(output));
    if (result != SME_OK) return result;
    if (channelsWanted > 0) {
        SmeEmulatedOutput* emulated = nullptr;
        result = SmeEmulatedOutput::Create(this, &emulated);
        if (result != SME_OK) return result;
        emulatedOutput = emulated;
        // One virtual voice is requested per channel, so that channels which get no real voice can
        // still play on a virtual one.
        result = emulated->CreateChannels(channelsWanted);
        if (result != SME_OK) return result;
    }

    // Set before the allocation. The loops in Shutdown also test the channels pointer, so a count
    // without an array does no harm.
    channelCount = channelsWanted;
    if (channelsWanted > 0) {
        channels = (SmeChannel*)SME_MEM_ALLOC(sizeof(SmeChannel) * (size_t)channelsWanted);
        if (!channels) return SME_ERR_MEMORY;
        for (int i = 0; i < channelsWanted; ++i) {
            // Constructed in place in raw memory, which is why Shutdown calls each destructor by
            // hand before it frees the block.
            SmeChannel* channel = new (&channels[i]) SmeChannel(i, this);
            SmeListAddTail(&freeChannels, &channel->link);
            // Without voices the channel only joins the group's list.
            channel->SetChannelGroupEx(masterChannelGroup, false);
        }
    }

    // The global lock is shared between systems and may already exist, in which case CreateLock
    // keeps it. The other two belong to this system.
    if (CreateLock(&g_smeGlobals.soundListLock) != SME_OK || CreateLock(&soundListLocks[0]) != SME_OK ||
        CreateLock(&soundListLocks[1]) != SME_OK)
        return SME_ERR_MEMORY;
    if (!(initFlags & SME_INIT_STREAM_FROM_UPDATE) && !streamThreadStarted) {
        // The stream locks have to exist before the thread starts.
        for (SmeCriticalSection*& lock : streamLocks)
            if (CreateLock(&lock) != SME_OK) return SME_ERR_MEMORY;
        result = StartStreamThread();
        if (result != SME_OK) return result;
    }
    if (initFlags & SME_INIT_PROFILE) {
        result = SmeProfilerCreate(profilerPort);
        if (result != SME_OK) return result;
    }
    result = mainReverb.Init(this, false, 0);
    if (result != SME_OK) return result;
    return secondReverb.Init(this, false, 0);
}

// Sets up what software mixing works with: locks, the request queue, aligned buffers, the
// connection pool and the two fixed units at the output end of the network.
SmeResult SmeSystem::InitDspNetwork() {
    if (CreateLock(&topologyLock) != SME_OK || CreateLock(&mixingLock) != SME_OK || CreateLock(&requestLock) != SME_OK)
        return SME_ERR_MEMORY;
    SmeListInit(&freeRequests, nullptr);
    SmeListInit(&pendingRequests, nullptr);
    // Every request starts on the free list, and its link carries a pointer back to the request
    // itself.
    for (SmeDspRequest& request : requests) {
        SmeListInit(&request.link, &request);
        SmeListAddTail(&freeRequests, &request.link);
    }
    // Raises the input limit to the output width where needed: 2 input channels with 6 output
    // channels becomes 6.
    if (maxInputChannels < outputChannels) maxInputChannels = outputChannels;
    for (int i = 0; i < 2; ++i) {
        mixBufferMemory[i] = SME_MEM_ALLOC(DspBufferBytes());
        if (!mixBufferMemory[i]) return SME_ERR_MEMORY;
        // Rounds up to a 16-byte boundary: 0x1008 + 15 is 0x1017, masked to 0x1010. The raw
        // pointer is kept because that is the one to free, and DspBufferBytes has to leave room
        // for the shift.
        mixBuffers[i] = (float*)(((uintptr_t)mixBufferMemory[i] + 15) & ~(uintptr_t)15);
    }
    outputBlockMemory = SME_MEM_ALLOC(DspBufferBytes());
    if (!outputBlockMemory) return SME_ERR_MEMORY;
    outputBlock = (float*)(((uintptr_t)outputBlockMemory + 15) & ~(uintptr_t)15);
    // Computed in 64 bits so that a large voice count cannot overflow before the check. 64
    // software voices give 129 connections.
    int64_t connections = 2 * (int64_t)softwareVoices + 1;
    if (connections > INT32_MAX) return SME_ERR_MEMORY;
    SmeResult result =
        connectionPool.Init(this, (int)connections, outputChannels > 2 ? outputChannels : 2, maxInputChannels);
    if (result != SME_OK) return result;

    SmeDspPluginRecord card = {};
    SmeStrCopy(card.name, "SME SoundCard Unit");
    card.version = SME_DSP_VERSION;
    card.channels = outputChannels;
    card.format = format;
    card.kind = SME_DSP_KIND_SOUNDCARD;
    SmeDspUnit* unit = nullptr;
    result = registry->CreateDsp(&card, &unit);
    if (result != SME_OK) return result;
    // The cast relies on the registry building an SmeDspSoundCard for the sound card kind set
    // above.
    soundCardUnit = static_cast<SmeDspSoundCard*>(unit);
    soundCardUnit->AddFlags(DSP_UNIT_ACTIVE);

    SmeDspDescription target = {};
    SmeStrCopy(target.name, "SME ChannelGroup Target Unit");
    unit = nullptr;
    result = CreateDspFromDescription(&target, &unit);
    if (result != SME_OK) return result;
    channelGroupTarget = static_cast<SmeDspFilter*>(unit);
    channelGroupTarget->SetDefaults((float)outputRate, -1, -1, -1);
    channelGroupTarget->AddFlags(DSP_UNIT_ACTIVE);
    // Makes the target unit an input of the sound card unit. MakeChannelGroup later connects each
    // group's unit to the target, so group audio reaches the output through it.
    return soundCardUnit->ConnectNow(channelGroupTarget, false, nullptr, nullptr, false);
}

SmeResult SmeSystem::Close() {
    return Shutdown(true);
}

// With full false, the output, its driver and the stream thread stay; Init uses this when the
// system is not yet initialised. With full true, everything goes. Pointer tests and null resets
// let it run on a partly built system.
SmeResult SmeSystem::Shutdown(bool full) {
    if (output) SmeOutputRecordStop(output);
    if (full) {
        for (int i = 0; i < channelCount && channels; ++i) {
            if (channels[i].voiceCount > 0) channels[i].Stop();
        }
        // The last Update runs while the output and its units still exist, after the channels have
        // been stopped.
        if (initialised) Update();
        // The thread has to end before the locks it was started with are deleted.
        StopStreamThread();
        for (SmeCriticalSection*& lock : streamLocks)
            DeleteLock(&lock);
        // Counts the other initialised systems. If this is the only one, 1 - 1 is 0 and the shared
        // parts go; with two, 2 - 1 leaves them in place. A system whose Init failed was not
        // counted, so nothing is subtracted.
        if (g_smeGlobals.initialisedSystems - (initialised ? 1 : 0) == 0) {
            SmeLoaderShutdown();
            DeleteLock(&g_smeGlobals.soundListLock);
            SmeFileShutdown();
        }
    }
    // Takes the first group each time, so the loop ends only because Destroy unlinks the group
    // from this list.
    while (!SmeListIsEmpty(&channelGroups))
        ((SmeChannelGroup*)channelGroups.next->data)->Destroy();
    masterChannelGroup = nullptr;
    if (masterSoundGroup) masterSoundGroup->Release();
    masterSoundGroup = nullptr;
    if (full && output) {
        // Mirrors the start in InitAfterOutput. Mixing must stop before the units and buffers
        // below are released.
        if (output->desc.stop)
            output->desc.stop(&output->state);
        else if (output->desc.polling)
            SmeMixerThreadStop(static_cast<SmePolledOutput*>(output));
        if (channelGroupTarget) channelGroupTarget->Release(true);
        if (soundCardUnit) soundCardUnit->Release(true);
        channelGroupTarget = nullptr;
        soundCardUnit = nullptr;
        ambientSet = false;
        while (!SmeListIsEmpty(&userReverbs))
            ReleaseReverb((SmeReverb*)userReverbs.next->data);
        secondReverb.Release();
        mainReverb.Release();
        for (int i = 0; i < 2; ++i) {
            // Frees the raw allocation, not the aligned pointer in mixBuffers, which may lie up to
            // 15 bytes further in.
            SME_MEM_FREE(mixBufferMemory[i]);
            mixBufferMemory[i] = nullptr;
            mixBuffers[i] = nullptr;
        }
        SME_MEM_FREE(outputBlockMemory);
        outputBlockMemory = nullptr;
        outputBlock = nullptr;
        // The driver closes before the output is released, because its state is stored inside the
        // output object.
        if (output->desc.close) output->desc.close(&output->state);
        output->Release();
        output = nullptr;
    }
    if (softwareOutput) softwareOutput->Release();
    if (emulatedOutput) emulatedOutput->Release();
    softwareOutput = nullptr;
    emulatedOutput = nullptr;
    for (int i = 0; i < channelCount && channels; ++i)
        channels[i].~SmeChannel();
    SME_MEM_FREE(channels);
    channels = nullptr;
    channelCount = 0;
    // The list nodes lived in the channel array just freed, so the lists are reset as a whole
    // instead of being unlinked node by node.
    SmeListInit(&freeChannels, nullptr);
    SmeListInit(&playingChannels, nullptr);
    SmeListInit(&inUseChannels, nullptr);

    // Units the caller still holds lose their links before the connections go with the pool.
    FlushDspRequests(true);
    for (SmeListNode* node = units.next; node != &units; node = node->next) {
        SmeDspUnit* unit = (SmeDspUnit*)node->data;
        unit->DisconnectNow(nullptr, nullptr, true);
        unit->level = -1;
        // A unit with a private buffer keeps its working buffer. The others drop the pointer
        // before the scratch memory is freed below.
        if (!unit->privateBuffer) unit->workingBuffer = nullptr;
    }
    SmeListInit(&freeRequests, nullptr);
    SmeListInit(&pendingRequests, nullptr);
    connectionPool.Close();
    for (void*& slot : scratch) {
        SME_MEM_FREE(slot);
        slot = nullptr;
    }
    DeleteLock(&topologyLock);
    DeleteLock(&mixingLock);
    DeleteLock(&requestLock);
    // The profiler is shared too, so it stays while another system is initialised.
    if ((initFlags & SME_INIT_PROFILE) && g_smeGlobals.initialisedSystems - (initialised ? 1 : 0) == 0)
        SmeProfilerRelease();
    DeleteLock(&soundListLocks[0]);
    DeleteLock(&soundListLocks[1]);
    speakerLevelsPool.ReleaseAll();
    // Lowers the count only for a system that Init had counted.
    if (full && initialised) --g_smeGlobals.initialisedSystems;
    initialised = false;
    return SME_OK;
}
