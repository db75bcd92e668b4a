#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Bench.h"
#include "SmeApi.h"
#include "SmeChannel.h"
#include "SmeOutput.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeVector.h"
#include "SmeVoice.h"

// The engine's voice management per frame: 512 looping 3-D emitters share 32 real voices; each frame every emitter
// moves (each circles the listener while its distance swells and shrinks, so the nearest 32 change from frame to
// frame), and the update re-sorts the channels by audibility and hands the real voices to the most audible,
// stealing them from the channels that fell behind, which go on virtually. The mixer thread of the real-time
// no-sound output mixes the 32 voices beside it, as it would in the client. No library keeps virtual voices
// (OpenAL Soft mixes every source it plays), so the other side is a limit: the same emitters' audibility keys
// computed in a plain loop and the 32 most audible chosen with std::nth_element.
namespace {

constexpr int EMITTERS = 512;
constexpr int VOICES = 32;
constexpr int CYCLE = 64; // frames of motion, repeated
constexpr int SOURCE_FRAMES = 22050;
constexpr int PRIORITY = 128;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "voice_manage: %s\n", what);
    std::exit(1);
}

SmeVector Place(int emitter, int frame) {
    const double angle = 2 * M_PI * emitter / EMITTERS + 0.02 * frame * (1 + emitter % 5);
    const double swell = 0.5 + 0.5 * std::sin(emitter * 0.7 + 2 * M_PI * frame / CYCLE * (1 + emitter % 3));
    const double distance = 3 + 60 * swell;
    return {(float)(std::cos(angle) * distance), 0.0f, (float)(std::sin(angle) * distance)};
}

// The channel layer's sort key for the default rolloff with the listener at the origin (minimum distance 1).
int Key(const SmeVector& at) {
    const float d = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
    const float audibility = std::clamp(1.0f / std::max(d, 1.0f), 0.0f, 1.0f);
    return PRIORITY * 1001 - (int)(audibility * 1000) + 1000;
}

struct Motion {
    Motion() : at((size_t)CYCLE * EMITTERS) {
        for (int f = 0; f < CYCLE; ++f)
            for (int e = 0; e < EMITTERS; ++e)
                at[(size_t)f * EMITTERS + e] = Place(e, f);
    }
    const SmeVector* Frame(int f) const { return &at[(size_t)(f % CYCLE) * EMITTERS]; }
    std::vector<SmeVector> at;
};

const Motion& TheMotion() {
    static const Motion motion;
    return motion;
}

struct Ours {
    Ours() : pcm(SOURCE_FRAMES) {
        for (int i = 0; i < SOURCE_FRAMES; ++i)
            pcm[i] = (int16_t)std::lround(8000 * std::sin(2 * M_PI * 220 * i / 22050.0));
        if (SmeSystemCreate(&system) != SME_OK) Fail("no system");
        SmeSystemSetOutput(system, SME_OUTPUT_NOSOUND);
        SmeSystemSetSoftwareChannels(system, VOICES);
        if (SmeSystemInit(system, EMITTERS, 0, nullptr) != SME_OK) Fail("init failed");
        const uint32_t mode =
            SME_MODE_LOOP_NORMAL | SME_MODE_3D | SME_MODE_SOFTWARE | SME_MODE_OPEN_MEMORY | SME_MODE_OPEN_RAW;
        SmeSoundExInfo info = {};
        info.size = sizeof info;
        info.length = SOURCE_FRAMES * 2;
        info.channels = 1;
        info.defaultFrequency = 22050;
        info.format = SME_SOUND_FORMAT_PCM16;
        if (SmeSystemCreateSound(system, pcm.data(), mode, &info, &sound) != SME_OK) Fail("no sound");
        const SmeVector* at = TheMotion().Frame(0);
        for (int e = 0; e < EMITTERS; ++e) {
            uint32_t channel = 0;
            if (SmeSystemPlaySound(system, SME_CHANNEL_FREE, sound, true, &channel) != SME_OK) Fail("no play");
            SmeChannelSet3dAttributes(channel, &at[e], nullptr);
            SmeChannelSetPaused(channel, false);
            channels.push_back(channel);
        }
    }
    ~Ours() {
        SmeSoundRelease(sound);
        SmeSystemRelease(system);
    }
    void Frame() {
        const SmeVector* at = TheMotion().Frame(frame++);
        for (int e = 0; e < EMITTERS; ++e)
            SmeChannelSet3dAttributes(channels[e], &at[e], nullptr);
        SmeSystemUpdate(system);
    }
    // The emitters that hold real voices after the last frame.
    std::vector<int> Real() const {
        std::vector<int> real;
        for (int e = 0; e < EMITTERS; ++e) {
            SmeChannel* channel = nullptr;
            bool isVirtual = true;
            if (SmeChannel::FromHandle(channels[e], &channel) != SME_OK || channel->IsVirtual(&isVirtual) != SME_OK)
                Fail("an emitter stopped");
            if (!isVirtual) real.push_back(e);
        }
        return real;
    }
    std::vector<int16_t> pcm;
    SmeSystem* system = nullptr;
    SmeSound* sound = nullptr;
    std::vector<uint32_t> channels;
    int frame = 1;
};

struct Limit {
    Limit() : keys(EMITTERS), order(EMITTERS) {}
    void Frame() {
        const SmeVector* at = TheMotion().Frame(frame++);
        for (int e = 0; e < EMITTERS; ++e) {
            keys[e] = Key(at[e]);
            order[e] = e;
        }
        std::nth_element(order.begin(), order.begin() + VOICES, order.end(),
                         [&](int a, int b) { return keys[a] < keys[b]; });
        benchmark::DoNotOptimize(order.data());
    }
    std::vector<int> keys, order;
    int frame = 1;
};

// Every emitter on a real voice is at least as audible as every one left virtual, and all voices are in use.
void Check(Ours& ours) {
    for (int f = 0; f < CYCLE + 3; ++f) {
        ours.Frame();
        const std::vector<int> real = ours.Real();
        if ((int)real.size() != VOICES) Fail("not every real voice is in use");
        const SmeVector* at = TheMotion().Frame(ours.frame - 1);
        int worstReal = 0, bestVirtual = 1 << 30;
        std::vector<bool> isReal(EMITTERS);
        for (int e : real)
            isReal[e] = true;
        for (int e = 0; e < EMITTERS; ++e) {
            if (isReal[e])
                worstReal = std::max(worstReal, Key(at[e]));
            else
                bestVirtual = std::min(bestVirtual, Key(at[e]));
        }
        if (worstReal > bestVirtual) Fail("a less audible emitter kept a real voice");
    }
}

// Made and checked on first use, on the thread that runs the benchmark.
Ours& TheOurs() {
    static Ours ours;
    static const bool checked = (Check(ours), true);
    (void)checked;
    return ours;
}

} // namespace

BENCH_REGISTER(VoiceManage) {
    BenchLimit(
        "voice_manage_512x32", "nth_element_of_audibility", [] { return (int64_t)EMITTERS; }, "emitters",
        [] { TheOurs().Frame(); },
        [] {
            static Limit limit;
            limit.Frame();
        });
}
