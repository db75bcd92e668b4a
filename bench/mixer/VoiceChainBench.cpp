#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

#include "Bench.h"
#include "SmeChannel.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmePluginRegistry.h"
#include "SmeSoftwareSample.h"
#include "SmeSoftwareVoice.h"
#include "SmeSystem.h"

#if VANDREL_BENCH_OPENAL
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "AlLoopback.h"

#include <string>
#endif

namespace {

constexpr int FRAMES = 1024;         // one mixing block
constexpr int SOURCE_FRAMES = 22050; // one second, looping
constexpr double IN_RATE = 22050, OUT_RATE = 44100;

// A 16-bit source as the client's sounds are: a seeded chord below 5 kHz.
const std::vector<int16_t>& Source() {
    static std::vector<int16_t> source = [] {
        std::vector<int16_t> s(SOURCE_FRAMES);
        for (int i = 0; i < SOURCE_FRAMES; ++i) {
            const double t = i / IN_RATE, v = 0.3 * std::sin(2 * std::numbers::pi * 440 * t) +
                                              0.2 * std::sin(2 * std::numbers::pi * 1210 * t) +
                                              0.1 * std::sin(2 * std::numbers::pi * 4630 * t);
            s[i] = (int16_t)std::lround(v * 32767);
        }
        return s;
    }();
    return source;
}

// An output that asks for 44.1 kHz stereo float and does nothing else; the benchmark pulls the root itself.
SmeResult InitEx(SmeOutputState*, int, uint32_t, int* rate, int, int* format, int*, uint32_t, int, void*, void*,
                 void*) {
    *rate = (int)OUT_RATE;
    *format = 5;
    return SME_OK;
}

// One looping voice through the whole chain: wave table, head, group connection, channel-group target, root.
struct Chain {
    Chain() {
        desc.name = "Bench Output";
        desc.version = 0x10100;
        desc.type = 3; // no built-in output has this type, so the registry finds this one
        desc.initEx = InitEx;
        system = new (SME_MEM_ALLOC(sizeof(SmeSystem))) SmeSystem;
        SmePluginRegistry* registry = nullptr;
        if (system->Register() != SME_OK || system->GetPluginRegistry(&registry) != SME_OK ||
            registry->RegisterOutput(&desc, nullptr, nullptr) != SME_OK || system->SetOutput(desc.type) != SME_OK ||
            system->SetDspBufferSize(FRAMES, 4) != SME_OK || system->Init(1, 0, nullptr) != SME_OK ||
            SmeVoicePool::Create(&pool) != SME_OK || pool->Init(system, nullptr, 1) != SME_OK ||
            pool->SetVoice(0, &voice, system->channelGroupTarget) != SME_OK)
            Fail("the system did not start");
        if (sample.AllocateData(SME_SOUND_FORMAT_PCM16, 1, SOURCE_FRAMES, true) != SME_OK) Fail("no sample");
        std::memcpy(sample.data, Source().data(), sizeof(int16_t) * SOURCE_FRAMES);
        sample.system = system;
        sample.mode = SME_MODE_LOOP_NORMAL | SME_MODE_2D | SME_MODE_SOFTWARE;
        sample.loopLength = sample.length;
        sample.defaultFrequency = (float)IN_RATE;
        sample.FixLoopGuard();

        // Played as the system plays a sound on a free channel.
        SmeChannel* channel = (SmeChannel*)system->freeChannels.next->data;
        SmeVoice* got = nullptr;
        int count = 0;
        if (pool->Allocate(&got, -1, 1, &count) != SME_OK) Fail("no voice");
        SmeListRemove(&channel->link);
        SmeListAddTail(&system->playingChannels, &channel->link);
        channel->voices[0] = got;
        channel->voiceCount = 1;
        if (channel->PlaySound(&sample, false, true, false) != SME_OK) Fail("the sound did not play");
        lent.resize(system->DspBufferBytes() / sizeof(float) + 4);
    }
    ~Chain() {
        system->Close();
        pool->Release();
        system->~SmeSystem();
        SME_MEM_FREE(system);
    }
    static void Fail(const char* what) {
        std::fprintf(stderr, "voice_chain: %s\n", what);
        std::exit(1);
    }

    // One block as an output's mix takes it.
    const float* Mix() {
        system->FlushDspRequests(false);
        SmeOsCriticalSectionEnter(system->mixingLock);
        SmeOsCriticalSectionEnter(system->topologyLock);
        float* in = (float*)(((uintptr_t)lent.data() + 15) & ~(uintptr_t)15);
        float* out = nullptr;
        uint32_t length = FRAMES;
        int channels = 0;
        system->soundCardUnit->Read(in, &out, &length, 2, &channels, system->speakerMode);
        system->soundCardUnit->ClearExecuted();
        SmeOsCriticalSectionLeave(system->topologyLock);
        SmeOsCriticalSectionLeave(system->mixingLock);
        system->mixedSamples += length;
        return out ? out : in;
    }

    SmeOutputDesc desc = {};
    SmeSystem* system = nullptr;
    SmeVoicePool* pool = nullptr;
    SmeSoftwareVoice voice;
    SmeSoftwareSample sample;
    std::vector<float> lent;
};

// libsamplerate's linear converter on the same source, a block of output at a time, resampling alone.
struct SampleRate {
    SampleRate() : input(SOURCE_FRAMES), output(FRAMES) {
        for (int i = 0; i < SOURCE_FRAMES; ++i)
            input[i] = (float)Source()[i] / 32768.0f;
        int error = 0;
        state = src_new(SRC_LINEAR, 1, &error);
        if (!state) Chain::Fail("libsamplerate did not start");
    }
    ~SampleRate() { src_delete(state); }
    const float* Run() {
        SRC_DATA data = {};
        data.data_in = input.data() + offset;
        data.input_frames = FRAMES / 2;
        data.data_out = output.data();
        data.output_frames = FRAMES;
        data.src_ratio = OUT_RATE / IN_RATE;
        src_process(state, &data);
        offset = (offset + data.input_frames_used) % (SOURCE_FRAMES - FRAMES);
        return output.data();
    }
    std::vector<float> input, output;
    SRC_STATE* state;
    long offset = 0;
};

#if VANDREL_BENCH_OPENAL
// OpenAL Soft's loopback device at 44.1 kHz stereo float playing the same source from the listener's place, on its
// linear resampler: the same chain, a block of output at a time.
struct OpenAl {
    OpenAl() : al((ALCint)OUT_RATE, FRAMES, 0, Chain::Fail) {
        const ALint linear = AlLoopback::FindResampler("Linear");
        if (linear < 0) Chain::Fail("OpenAL has no linear resampler");
        alGenBuffers(1, &buffer);
        alGenSources(1, &source);
        alBufferData(buffer, AL_FORMAT_MONO16, Source().data(), SOURCE_FRAMES * 2, (ALsizei)IN_RATE);
        alSourcei(source, AL_BUFFER, (ALint)buffer);
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, linear);
        alSourcePlay(source);
        if (alGetError() != AL_NO_ERROR) Chain::Fail("OpenAL refused the source");
    }
    ~OpenAl() {
        al.MakeCurrent();
        alSourceStop(source);
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
    }
    const float* Run() { return al.Run(); }
    AlLoopback al;
    ALuint buffer = 0, source = 0;
};

// The same tone at some level in both channels, every sample finite.
void CheckHeard(const float* block) {
    double energy = 0;
    for (int i = 0; i < FRAMES * 2; ++i) {
        if (!std::isfinite(block[i])) Chain::Fail("OpenAL gave a non-finite sample");
        energy += (double)block[i] * block[i];
    }
    if (energy == 0) Chain::Fail("OpenAL gave silence");
}
#endif

} // namespace

BENCH_REGISTER(VoiceChain) {
    static Chain chain;
    static SampleRate sampleRate;
    // Past the first block's level ramp both sides follow one line: ours, panned to the centre, is theirs times
    // the pan level, two frames ahead of libsamplerate's start-up lag.
    chain.Mix();
    sampleRate.Run();
    const float* ours = chain.Mix();
    const float* theirs = sampleRate.Run();
    const float level = std::sqrt(0.5f);
    double worst = 0;
    for (int i = 0; i + 2 < FRAMES; ++i)
        worst = std::fmax(worst, std::fabs(ours[2 * i] - level * theirs[i + 2]));
    if (worst > 2e-3) {
        std::fprintf(stderr, "voice_chain: the chain and libsamplerate's linear differ by %g\n", worst);
        std::exit(1);
    }

    // Seconds of sound mixed per second of work.
    const int blocks = 400;
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b)
        benchmark::DoNotOptimize(chain.Mix());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    BenchNote("voice_chain_22k_to_44k", "x_realtime", blocks * FRAMES / OUT_RATE / seconds);

    BenchLimit(
        "voice_chain_22k_to_44k", "libsamplerate-linear", FRAMES, "samples",
        [] { benchmark::DoNotOptimize(chain.Mix()); }, [] { benchmark::DoNotOptimize(sampleRate.Run()); });
#if VANDREL_BENCH_OPENAL
    static OpenAl openAl;
    openAl.Run();
    CheckHeard(openAl.Run());
    BenchPair(
        "voice_chain_22k_to_44k", "openal-soft-loopback", FRAMES, "samples",
        [] { benchmark::DoNotOptimize(chain.Mix()); }, [] { benchmark::DoNotOptimize(openAl.Run()); });
#endif
}
