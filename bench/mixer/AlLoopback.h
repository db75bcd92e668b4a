// OpenAL Soft's loopback device, the mixer benchmarks' peer: a stereo float context at the benchmark's rate whose
// mix is rendered on demand into one block. Its owner makes its sources after it and deletes them before it goes.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <string>
#include <vector>

struct AlLoopback {
    using FailFn = void (*)(const char*);
    AlLoopback(ALCint rate, unsigned frames, ALCint sends, FailFn fail) : output((size_t)frames * 2), frames(frames) {
        auto open = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
        render = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
        if (!open || !render) fail("OpenAL has no loopback device");
        device = open(nullptr);
        if (!device) fail("OpenAL's loopback device did not open");
        // Without sends asked for the device keeps its default count.
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                     ALC_STEREO_SOFT,
                                     ALC_FORMAT_TYPE_SOFT,
                                     ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY,
                                     rate,
                                     sends ? ALC_MAX_AUXILIARY_SENDS : 0,
                                     sends,
                                     0};
        context = alcCreateContext(device, attributes);
        if (!context || !alcMakeContextCurrent(context)) fail("OpenAL's context did not start");
    }
    ~AlLoopback() {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }
    const float* Run() {
        render(device, output.data(), (ALCsizei)frames);
        return output.data();
    }
    // Makes the context current again: each benchmark's device has its own, and the last one made is current.
    void MakeCurrent() const { alcMakeContextCurrent(context); }
    // The first resampler whose name holds `part` in the current context, or -1.
    static ALint FindResampler(const char* part) {
        auto name = (LPALGETSTRINGISOFT)alGetProcAddress("alGetStringiSOFT");
        const ALint count = name ? alGetInteger(AL_NUM_RESAMPLERS_SOFT) : 0;
        for (ALint i = 0; i < count; ++i) {
            const ALchar* text = name(AL_RESAMPLER_NAME_SOFT, i);
            if (text && std::string(text).find(part) != std::string::npos) return i;
        }
        return -1;
    }

    std::vector<float> output;
    unsigned frames;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
};
