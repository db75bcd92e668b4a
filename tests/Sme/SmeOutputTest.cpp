/*
 * Checks the output layer end to end: the mixer pull that fills a caller's buffer, the registry's
 * factory, system init and software sample creation. The mixer tests feed a constant signal into
 * the channel-group target, so each sample that reaches the caller has a known value. Other tests
 * look at the objects an init leaves on the system, since its software and emulated outputs depend
 * on the channel counts and flags set beforehand. The memory tests take the allocator's byte count
 * first, refuse allocations at chosen points and compare the count afterwards.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "SmeChannelGroup.h"
#include "SmeCodec.h"
#include "SmeEmulatedOutput.h"
#include "SmeGlobals.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmePluginRegistry.h"
#include "SmeRenderDsp.h"
#include "SmeRenderMemory.h"
#include "SmeRenderSignal.h"
#include "SmeRenderSystem.h"
#include "SmeSoftwareOutput.h"
#include "SmeSoftwareSample.h"
#include "SmeSoftwareVoice.h"
#include "SmeSoundFormat.h"
#include "SmeSystem.h"

namespace sme_output_test {

namespace {

// Gives the allocator's running byte total; the second statistic is not wanted, hence the null.
// Two readings around an operation show whether it gave back what it took.
int64_t BytesInUse() {
    int64_t bytes = 0;
    SmeMemGetStats(&bytes, nullptr);
    return bytes;
}

// A system on the test output in `format`, blocks of 64 frames, with a DC source of `value` on the
// channel-group target.
struct Mixing {
    // Format and block size are set before Init, which builds the output from them. With
    // SME_INIT_NO_SOFTWARE the constructor stops early and source stays null, because there is no
    // network to connect it to. The checks are EXPECT rather than ASSERT because a fatal gtest
    // assertion returns from the function, which a constructor does not allow.
    Mixing(int format, float value, uint32_t flags = 0) {
        render.output.initFormat = format;
        EXPECT_EQ(render.system->SetDspBufferSize(64, 4), SME_OK);
        EXPECT_EQ(render.Init(0, flags), SME_OK);
        if (flags & SME_INIT_NO_SOFTWARE) return;
        SmeDspPluginRecord record = SmeRenderSourceRecord(2);
        EXPECT_EQ(render.system->CreateDsp(&record, &source), SME_OK);
        source->AddFlags(DSP_UNIT_ACTIVE);
        EXPECT_EQ(source->SetParameter(0, value), SME_OK);
        EXPECT_EQ(render.system->channelGroupTarget->ConnectNow(source, true, nullptr, nullptr, true), SME_OK);
    }
    // The system closes while the source is still connected, and the source is released after
    // that. The test made the source with CreateDsp and so has to release it itself; it is null
    // when software mixing was off.
    ~Mixing() {
        EXPECT_EQ(render.system->Close(), SME_OK);
        if (source) source->Release(true);
    }
    SmeRenderSystem render;
    SmeDspUnit* source = nullptr;
};

// The callback is a plain function pointer and can capture nothing, so it counts in a variable of
// the file. A test has to zero it before the calls it wants to count.
int s_postMixes = 0;

SmeResult CountPostMix(SmeOutputState*) {
    ++s_postMixes;
    return SME_OK;
}

} // namespace

TEST(SmeOutputMix, FillsTheCallersBufferInTheOutputFormat) {
    // Two and a half blocks in one call: three pulls, at any alignment of the caller's buffer.
    for (int format : {SME_SOUND_FORMAT_PCMFLOAT, SME_SOUND_FORMAT_PCM16, SME_SOUND_FORMAT_PCM24}) {
        SCOPED_TRACE(format);
        Mixing m(format, 0.5f);
        SmeOutput* output = m.render.system->output;
        // The callback is put into the live output's own description after init, so it counts only
        // the pull below.
        output->desc.postMix = CountPostMix;
        s_postMixes = 0;
        const int width = SmeRenderSampleBytes(format);
        const uint32_t frames = 160;
        // The extra leading byte gives the target an odd address, and the eight at the end keep
        // 0xEE as a marker. For 16-bit stereo that is 160 * 2 * 2 + 9 = 649 bytes, of which the
        // mixer may touch 640.
        std::vector<unsigned char> buffer(frames * 2 * width + 1 + 8, 0xEE);
        unsigned char* at = buffer.data() + 1;
        const uint64_t clock = m.render.system->mixedSamples;
        const uint64_t elapsed = g_smeGlobals.elapsedTime;
        ASSERT_EQ(output->state.readFromMixer(&output->state, at, frames), SME_OK);
        for (uint32_t i = 0; i < frames * 2; ++i)
            ASSERT_NEAR(SmeRenderDecodeSample(at + i * width, format), 0.5f, 1e-4) << i;
        EXPECT_EQ(at[frames * 2 * width], 0xEE); // nothing written past the frames asked for
        // The clock moves by the 160 frames asked for, not by the 192 that three blocks hold.
        EXPECT_EQ(m.render.system->mixedSamples.load(), clock + frames);
        // The callback runs once per call, however many blocks the call had to pull.
        EXPECT_EQ(s_postMixes, 1);
        // One block's time per call: 64 / 48000 s, in 32.32 fixed-point milliseconds.
        EXPECT_NEAR((double)(g_smeGlobals.elapsedTime - elapsed) / 4294967296.0, 64 * 1000.0 / 48000, 1e-6);
    }
}

TEST(SmeOutputMix, RefusesWhatItCannotFill) {
    // Room for 64 stereo float frames, so the refusals below come from the argument under test and
    // not from a short buffer.
    float block[128];
    {
        // No DSP network without software mixing.
        Mixing bare(SME_SOUND_FORMAT_PCMFLOAT, 1.0f, SME_INIT_NO_SOFTWARE);
        EXPECT_EQ(SmeOutputMix(bare.render.system->output, block, 64), SME_ERR_INVALID_PARAM);
    }
    Mixing m(SME_SOUND_FORMAT_PCMFLOAT, 1.0f);
    SmeOutput* output = m.render.system->output;
    EXPECT_EQ(SmeOutputMix(output, nullptr, 64), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(SmeOutputMix(output, block, 0), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(SmeOutputMix(nullptr, block, 64), SME_ERR_INVALID_PARAM);
}

TEST(SmeOutput, FactoryBuildsTheObjectTheDescriptionAsksFor) {
    SmeRenderSystem render;
    SmePluginRegistry* registry = nullptr;
    ASSERT_EQ(render.system->GetPluginRegistry(&registry), SME_OK);
    // A copy, so that the description in render.output stays unpolled for the second half of the
    // test.
    SmeOutputDesc polled = render.output.desc;
    polled.polling = 1;
    // The size counts from the start of the object: the base part of a polled output, then 4096
    // bytes for the back end's own fields.
    polled.objectSize = SmeOutputFieldsOffset(true) + 4096;
    SmeOutput* output = nullptr;
    // The polling flag picks the class: 1 gives an SmePolledOutput, and the unchanged description
    // gives an output that is not one. The caller owns the result and gives it back with Release.
    ASSERT_EQ(registry->CreateOutput(&polled, &output), SME_OK);
    EXPECT_NE(dynamic_cast<SmePolledOutput*>(output), nullptr);
    EXPECT_EQ(output->state.output, output);
    EXPECT_EQ(output->state.readFromMixer, SmeOutputReadFromMixer);
    EXPECT_EQ(output->system, render.system);
    // The back end's fields after the base object are there and zero.
    const unsigned char* fields = SmeOutputFields<unsigned char>(&output->state);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(fields[i], 0) << i;
    EXPECT_EQ(static_cast<SmePolledOutput*>(output)->writeCursor, 0u);
    output->Release();

    ASSERT_EQ(registry->CreateOutput(&render.output.desc, &output), SME_OK);
    EXPECT_EQ(dynamic_cast<SmePolledOutput*>(output), nullptr);
    output->Release();
    // From here to the end of the scope allocations are refused, so the factory has to report the
    // shortage instead of handing out an object.
    SmeRenderFailAllocations fail;
    EXPECT_EQ(registry->CreateOutput(&polled, &output), SME_ERR_MEMORY);
}

TEST(SmeOutput, BuiltInDevicelessOutputs) {
    struct Case {
        int type;
        const char* output;
        const char* driver;
    };
    const Case cases[] = {
        {SME_OUTPUT_NOSOUND, "SME NoSound Output", "NoSound Driver"},
        {SME_OUTPUT_NOSOUND_NRT, "SME NoSound Output - Non real-time", "NoSound Driver"},
        {SME_OUTPUT_WAVWRITER_NRT, "SME WavWriter Output - Non real-time", "smeoutput.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // No Init is called in the loop: choosing an output type is enough for the driver queries
        // to work.
        SmeSystem system;
        ASSERT_EQ(system.SetOutput(c.type), SME_OK);
        EXPECT_STREQ(system.output->desc.name, c.output);
        EXPECT_EQ(system.output->desc.version, 0x10100u);
        // Of the three only the real-time silent output is polled; the two non-real-time ones are
        // not.
        EXPECT_EQ(system.output->desc.polling, c.type == SME_OUTPUT_NOSOUND ? 1 : 0);
        int count = 0;
        EXPECT_EQ(system.GetNumDrivers(&count), SME_OK);
        EXPECT_EQ(count, 1);
        char name[32];
        // Filling the buffer with a letter makes a missing terminator or an untouched buffer show
        // up in the string comparison.
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(system.GetDriverName(0, name, sizeof name, nullptr), SME_OK);
        EXPECT_STREQ(name, c.driver);
        // An index equal to the count is past the last driver.
        EXPECT_EQ(system.GetDriverName(1, name, sizeof name, nullptr), SME_ERR_INVALID_PARAM);
        EXPECT_EQ(system.GetDriverName(-1, name, sizeof name, nullptr), SME_ERR_INVALID_PARAM);
        uint32_t caps = 0;
        EXPECT_EQ(system.GetDriverCaps(0, &caps, nullptr, nullptr, nullptr), SME_OK);
        EXPECT_EQ(caps, SME_CAPS_ALL_FORMATS);
    }
}

TEST(SmeOutput, InitBuildsTheSoftwareAndEmulatedOutputs) {
    SmeRenderSystem render;
    ASSERT_EQ(render.system->SetSoftwareChannels(8), SME_OK);
    ASSERT_EQ(render.Init(5, 0), SME_OK);
    SmeSystem& system = *render.system;
    ASSERT_NE(system.softwareOutput, nullptr);
    EXPECT_STREQ(system.softwareOutput->desc.name, "SME Software Output");
    EXPECT_EQ(system.softwareOutput->desc.type, SME_OUTPUT_SOFTWARE);
    // 16 is twice the 8 software channels set above.
    EXPECT_EQ(system.softwareOutput->desc.getSampleMaxChannels(&system.softwareOutput->state, 0, 2), 16);
    // One pool serves 2-D and 3-D; its voices mix into the channel groups.
    ASSERT_NE(system.softwareOutput->pool2d, nullptr);
    EXPECT_EQ(system.softwareOutput->pool2d, system.softwareOutput->pool3d);
    EXPECT_EQ(system.softwareOutput->pool2d->count, 8);
    EXPECT_EQ(system.softwareOutput->voices[7].index, 7);
    EXPECT_EQ(system.softwareOutput->voices[7].mixingUnit, system.masterChannelGroup->dspHead);
    SmeVoice* voices[8] = {};
    int got = 0;
    // Asking for 3-D voices yields all 8, which shows that the shared pool is not divided between
    // the two modes.
    EXPECT_EQ(system.softwareOutput->GetFreeVoices(SME_MODE_3D, voices, 8, &got), SME_OK);
    EXPECT_EQ(got, 8);

    // One virtual voice per channel.
    SmeEmulatedOutput* emulated = dynamic_cast<SmeEmulatedOutput*>(system.emulatedOutput);
    ASSERT_NE(emulated, nullptr);
    EXPECT_EQ(emulated->pool2d->count, 5);
    EXPECT_EQ(emulated->desc.name, nullptr);
    // Six voices are asked for and five exist: the call reports an error but still hands over the
    // five and their count. A caller that wants a partial result must read the count even on
    // failure.
    EXPECT_EQ(emulated->GetFreeVoices(0, voices, 6, &got), SME_ERR_NO_CHANNEL);
    EXPECT_EQ(got, 5);

    // Without channels there is no emulated output; without software mixing no software output.
    ASSERT_EQ(render.Init(0, SME_INIT_NO_SOFTWARE), SME_OK);
    EXPECT_EQ(system.emulatedOutput, nullptr);
    EXPECT_EQ(system.softwareOutput, nullptr);
    EXPECT_EQ(system.soundCardUnit, nullptr);
}

TEST(SmeOutput, InitFailuresLeaveNothingBehind) {
    // Every allocation of an init in turn: the system ends closed and has given back all it took.
    SmeRenderSystem render(SME_OUTPUT_WASAPI, true);
    ASSERT_EQ(render.system->SetSoftwareChannels(2), SME_OK);
    const int64_t before = BytesInUse();
    int allowed = 0;
    // Each round lets one more allocation through than the last: with 0 the first is refused, with
    // 1 the second, and so on until an init gets by without a refusal.
    for (;; ++allowed) {
        SmeResult result;
        {
            // The inner scope ends the refusals before Close and SetOutput run; otherwise the
            // clean-up would be short of memory too.
            SmeRenderFailAllocations fail(allowed);
            result = render.Init(3, 0);
            // Success alone does not end the loop. An init may get over a refused allocation and
            // still return SME_OK; such a round is closed and the next one tried.
            if (result == SME_OK && fail.Refused() == 0) break;
        }
        if (result == SME_OK) {
            ASSERT_EQ(render.system->Close(), SME_OK);
        } else {
            // Its mixer thread, if it had started, has ended with the output.
            EXPECT_EQ(result, SME_ERR_MEMORY) << allowed;
            EXPECT_FALSE(render.system->initialised);
            EXPECT_EQ(render.system->output, nullptr);
        }
        // A failed init has dropped the output, so the type is chosen again before memory is
        // compared and the next round starts.
        ASSERT_EQ(render.system->SetOutput(SME_OUTPUT_WASAPI), SME_OK);
        EXPECT_LE(BytesInUse(), before) << allowed;
    }
    // Had the very first init succeeded, the count would be 0 and no failure path would have run;
    // the bound guards against such an empty pass.
    EXPECT_GT(allowed, 10);
}

TEST(SmeSoftwareOutput, CreateSampleKeepsGuardsAroundTheData) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    SmeOutput* software = render.system->softwareOutput;
    struct Case {
        int format;
        int channels;
        bool guardInRecord;
    };
    // Four guard frames: 16 bytes of 16-bit stereo need a block of their own, 8 of 16-bit mono fit the record.
    const Case cases[] = {{SME_SOUND_FORMAT_PCM16, 2, false},
                          {SME_SOUND_FORMAT_PCM16, 1, true},
                          {SME_SOUND_FORMAT_PCM8, 2, true},
                          {SME_SOUND_FORMAT_PCMFLOAT, 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format * 10 + c.channels);
        SmeWaveFormat description = {};
        description.format = c.format;
        description.channels = c.channels;
        description.lengthSamples = 1000;
        SmeSample* sample = nullptr;
        ASSERT_EQ(software->desc.createSample(&software->state, 0, &description, &sample), SME_OK);
        SmeSoftwareSample* made = static_cast<SmeSoftwareSample*>(sample);
        // Equal pointers mean that the guard copy lies in the record itself; otherwise it has a
        // block of its own.
        EXPECT_EQ(made->guardCopy == made->guardArea, c.guardInRecord);
        EXPECT_EQ(made->length, 1000u);
        EXPECT_EQ(made->format, c.format);
        EXPECT_EQ(made->system, render.system);
        // The data start on a 16-byte boundary with a whole guard before them inside the block.
        const int guard = 4 * c.channels * SmeRenderSampleBytes(c.format);
        EXPECT_EQ((uintptr_t)made->data % 16, 0u);
        EXPECT_GE(made->data - (unsigned char*)made->block, guard);
        // The record comes from the library's allocator, so the destructor is called by hand and
        // the memory freed in a second step; a plain delete would pair it with the wrong
        // allocator.
        made->~SmeSoftwareSample();
        SME_MEM_FREE(made);
    }

    // The caller's data are used in place: no data block.
    SmeWaveFormat description = {};
    description.format = SME_SOUND_FORMAT_PCM16;
    description.channels = 2;
    description.lengthSamples = 1000;
    SmeSample* sample = nullptr;
    ASSERT_EQ(software->desc.createSample(&software->state, SME_MODE_OPEN_MEMORY_POINT, &description, &sample), SME_OK);
    EXPECT_EQ(static_cast<SmeSoftwareSample*>(sample)->block, nullptr);
    static_cast<SmeSoftwareSample*>(sample)->~SmeSoftwareSample();
    SME_MEM_FREE(sample);

    // A format without a PCM depth; memory running out: nothing is left behind.
    const int64_t before = BytesInUse();
    sample = nullptr;
    description.format = 6;
    EXPECT_EQ(software->desc.createSample(&software->state, 0, &description, &sample), SME_ERR_UNSUPPORTED);
    description.format = SME_SOUND_FORMAT_PCM16;
    // With 0, 1 or 2 allocations granted the call still fails, so a 16-bit stereo sample takes at
    // least three. Each failure must undo the earlier ones and leave the caller's pointer null.
    for (int allowed = 0; allowed < 3; ++allowed) {
        SmeRenderFailAllocations fail(allowed);
        EXPECT_EQ(software->desc.createSample(&software->state, 0, &description, &sample), SME_ERR_MEMORY);
        EXPECT_EQ(sample, nullptr);
    }
    EXPECT_EQ(BytesInUse(), before);
}

TEST(SmeSoftwareOutput, CreateChannelsNeedsASystem) {
    SmeSoftwareOutput* output = nullptr;
    // Created directly instead of by a system's init, so the output has no system to take its
    // channels from.
    ASSERT_EQ(SmeSoftwareOutput::Create(nullptr, &output), SME_OK);
    EXPECT_EQ(output->CreateChannels(4), SME_ERR_UNINITIALIZED);
    output->Release();
    SmeRenderSystem render;
    // Zero software channels is a valid setting: init succeeds without a pool, and a request for
    // voices then has to cope with the null pool and answer that there is no channel.
    ASSERT_EQ(render.system->SetSoftwareChannels(0), SME_OK);
    ASSERT_EQ(render.Init(), SME_OK);
    EXPECT_EQ(render.system->softwareOutput->pool2d, nullptr);
    SmeVoice* voice = nullptr;
    int got = 0;
    EXPECT_EQ(render.system->softwareOutput->GetFreeVoices(0, &voice, 1, &got), SME_ERR_NO_CHANNEL);
}

} // namespace sme_output_test
