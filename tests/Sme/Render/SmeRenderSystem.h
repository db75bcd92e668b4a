// A system set up the way an output would drive it, without a sound card: a scripted output registered with the
// system's plug-in registry, and pulls of the root unit, "SME SoundCard Unit", block by block.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "SmeOutput.h"
#include "SmeSystem.h"

// An output back end whose answers a test sets and whose calls it counts. One is current at a time: the
// description's operations find it as the current one.
class SmeRenderOutput {
public:
    // A polled output has no start or stop: the system runs the engine's mixer thread on its ring.
    explicit SmeRenderOutput(int type = SME_OUTPUT_WASAPI, bool polled = false);
    ~SmeRenderOutput();
    SmeRenderOutput(const SmeRenderOutput&) = delete;
    SmeRenderOutput& operator=(const SmeRenderOutput&) = delete;

    SmeOutputDesc desc = {}; // register this

    // Answers.
    int drivers = 1;
    SmeResult initResult = SME_OK; // of the next init only
    int initFormat = 5;            // reported back by init: float, so pulled blocks read exactly
    int initSpeakerMode = -1;      // when not -1, init changes the speaker mode to it
    int voices2d = 0, voices3d = 0, voicesTotal = 0;

    // What the engine did.
    int inits = 0, starts = 0, stops = 0, closes = 0;

    // A polled output's ring (blocks × block length frames, made by init), the play position it reports and
    // the byte offsets the mixer locked.
    std::vector<unsigned char> ring;
    std::atomic<uint64_t> position{0};
    SmeResult positionResult = SME_OK;
    SmeResult lockResult = SME_OK;
    std::vector<uint32_t> locked;
    int unlocks = 0;
};

// Takes the built-in outputs of `type` out of the system's registry, so that a scripted one of that type is found.
void SmeRenderUnregisterOutputs(SmeSystem* system, int type);

// A system on the engine heap with `output` registered (in place of the built-in outputs of its type) and
// selected, initialised by Init.
class SmeRenderSystem {
public:
    explicit SmeRenderSystem(int type = SME_OUTPUT_WASAPI, bool polled = false);
    ~SmeRenderSystem();
    SmeRenderSystem(const SmeRenderSystem&) = delete;
    SmeRenderSystem& operator=(const SmeRenderSystem&) = delete;

    SmeResult Init(int channels = 0, uint32_t flags = 0) { return system->Init(channels, flags, nullptr); }
    // One block from the root as the output's mix takes it: the queued changes first (unless `flush` is
    // false), then the pull under the mixing and topology locks, then the executed marks cleared and the mixer
    // clock advanced. An output of another format than float gets the block converted; it comes back decoded.
    std::vector<float> Pull(uint32_t frames, bool flush = true);

    SmeRenderOutput output;
    SmeSystem* system = nullptr;
    SmeResult pullResult = SME_OK;

private:
    std::vector<float> m_lent;        // the buffer the output lends the root
    std::vector<float> m_destination; // where a converted block goes
};
