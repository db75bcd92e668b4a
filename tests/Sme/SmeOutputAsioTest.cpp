/*
 * Runs the ASIO output against scripted drivers instead of a real card. A test registers a driver
 * with its channel types, initialises the system, fetches the running driver and calls Switch with
 * a buffer half, which makes the output convert the mix into that half or take recorded input from
 * it. Expected bytes come from the engine's own converter, byte-reversed for big-endian channels.
 * The driver's log and the hook that makes calls fail live in the shared object behind
 * AsioStandInGet.
 */
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

#include "SmeCodec.h"
#include "SmeDspUnit.h"
#include "SmePcmConvert.h"
#include "SmeRenderAsio.h"
#include "SmeRenderDsp.h"
#include "SmeSound.h"
#include "SmeVoice.h"

namespace sme_output_asio_test {

namespace {

// Samples per channel in one half of the driver's double buffer.
constexpr int FRAMES = 64;

// One type number per channel. The rate has a fraction on purpose: 44100.7 must come out as 44100,
// which tells cutting off from rounding.
AsioScriptedDriver Settings(std::vector<int> outputs, std::vector<int> inputs = {}) {
    AsioScriptedDriver settings;
    settings.bufferSize = FRAMES;
    settings.rate = 44100.7;
    settings.outputTypes = std::move(outputs);
    settings.inputTypes = std::move(inputs);
    return settings;
}

// Turns each sample of width bytes around in place, so with width 2 the bytes 00 40 become 40 00.
// A tail shorter than width stays as it is.
std::vector<uint8_t> Reversed(std::vector<uint8_t> bytes, int width) {
    for (size_t i = 0; i + (size_t)width <= bytes.size(); i += (size_t)width)
        std::reverse(bytes.begin() + (long)i, bytes.begin() + (long)i + width);
    return bytes;
}

// What the engine's converter makes of `frames` samples of `value` in `format`.
std::vector<uint8_t> Converted(float value, int format, int width) {
    // One channel only, since ASIO buffers are separate per channel and not interleaved.
    std::vector<float> from(FRAMES, value);
    std::vector<uint8_t> to((size_t)FRAMES * (size_t)width);
    EXPECT_EQ(SmePcmConvert(to.data(), from.data(), format, SME_SOUND_FORMAT_PCMFLOAT, FRAMES, 1, 1, 1), SME_OK);
    return to;
}

// The value's bytes as they lie in memory, so T decides the sample width: 4 bytes for 0.5f, 8 for
// 0.5.
template <typename T> std::vector<uint8_t> Repeated(T value) {
    std::vector<uint8_t> bytes((size_t)FRAMES * sizeof(T));
    for (int i = 0; i < FRAMES; ++i)
        std::memcpy(bytes.data() + (size_t)i * sizeof(T), &value, sizeof(T));
    return bytes;
}

} // namespace

TEST(SmeAsioOutput, ListsOnlyDriversWhoseServerIsOnDisk) {
    SmeRenderAsio a;
    // The last argument marks the server as absent. The entry takes no index either, so "Card" is
    // driver 0 and "Plain" driver 1.
    a.Register("Gone", "Missing server", Settings({16}), false);
    a.Register("Card", "A 40-character description of an ASIO card", Settings({16}));
    a.Register("Plain", "", Settings({16}));
    int count = 0;
    ASSERT_EQ(a.system->GetNumDrivers(&count), SME_OK);
    EXPECT_EQ(count, 2);
    // The size includes the terminator: 28 characters, three dots and the zero make 32.
    char name[32];
    ASSERT_EQ(a.system->GetDriverName(0, name, sizeof(name), nullptr), SME_OK);
    // 40 characters into 32: 28 and "...".
    EXPECT_STREQ(name, "A 40-character description o...");
    char wide[64];
    ASSERT_EQ(a.system->GetDriverName(0, wide, sizeof(wide), nullptr), SME_OK);
    EXPECT_STREQ(wide, "A 40-character description of an ASIO card");
    // Without a description the key's name stands in.
    ASSERT_EQ(a.system->GetDriverName(1, wide, sizeof(wide), nullptr), SME_OK);
    EXPECT_STREQ(wide, "Plain");
}

TEST(SmeAsioOutput, WithoutADriverCapsAndInitFail) {
    SmeRenderAsio a;
    uint32_t caps = 0;
    // The system turns down index 0 itself when no driver is listed; called directly, the output's
    // callback gives its own code instead.
    EXPECT_EQ(a.system->GetDriverCaps(0, &caps, nullptr, nullptr, nullptr), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(a.Output()->desc.getDriverCaps(&a.Output()->state, 0, &caps), SME_ERR_OUTPUT_NODRIVERS);
    EXPECT_EQ(a.system->Init(8, 0, nullptr), SME_ERR_OUTPUT_INIT);
    // A listed driver that refuses to start is no better.
    AsioScriptedDriver refusing = Settings({16});
    refusing.initOk = false;
    a.Register("Card", "Refusing", refusing);
    // The caps query succeeds even for a driver that will not start, so a good answer here is no
    // promise that Init works.
    EXPECT_EQ(a.Output()->desc.getDriverCaps(&a.Output()->state, 0, &caps), SME_OK);
    EXPECT_EQ(a.system->Init(8, 0, nullptr), SME_ERR_OUTPUT_INIT);
}

TEST(SmeAsioOutput, BufferSwitchConvertsTheMixByChannelType) {
    SmeRenderAsio a;
    // Eight speakers; a ninth output lies beyond the mix and keeps what it had (0xEE).
    const std::vector<int> types = {16, 17, 18, 19, 20, 0, 2, 27, 16};
    a.Register("Card", "Scripted", Settings(types));
    // Has to be chosen before Init, which sets up the mix.
    ASSERT_EQ(a.system->SetSpeakerMode(6), SME_OK);
    ASSERT_EQ(a.system->Init(8, 0, nullptr), SME_OK);
    EXPECT_EQ(a.system->format, SME_SOUND_FORMAT_PCMFLOAT);
    EXPECT_EQ(a.system->outputRate, 44100);
    AsioScriptedDriver* driver = SmeRenderAsio::Driver();
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->started);

    const SmeDspPluginRecord record = SmeRenderSourceRecord(8);
    SmeDspUnit* source = nullptr;
    ASSERT_EQ(a.system->CreateDsp(&record, &source), SME_OK);
    source->AddFlags(DSP_UNIT_ACTIVE);
    // The constant level that the expected buffers below are built from.
    ASSERT_EQ(source->SetParameter(0, 0.5f), SME_OK);
    ASSERT_EQ(a.system->channelGroupTarget->ConnectNow(source, true, nullptr, nullptr, true), SME_OK);
    driver->Switch(1);

    // Indexed by buffer half first, then by channel.
    const auto& out = driver->outputs[1];
    const std::vector<uint8_t> int16 = Converted(0.5f, SME_SOUND_FORMAT_PCM16, 2);
    const std::vector<uint8_t> int32 = Converted(0.5f, SME_SOUND_FORMAT_PCM32, 4);
    EXPECT_EQ(out[0], int16);
    EXPECT_EQ(out[1], Converted(0.5f, SME_SOUND_FORMAT_PCM24, 3));
    EXPECT_EQ(out[2], int32);
    EXPECT_EQ(out[3], Repeated(0.5f));
    // The literal is a double, so this expects 8 bytes per sample, unlike the line above.
    EXPECT_EQ(out[4], Repeated(0.5));
    // Types 0 to 4 are the big-endian forms.
    EXPECT_EQ(out[5], Reversed(int16, 2));
    EXPECT_EQ(out[6], Reversed(int32, 4));
    EXPECT_EQ(out[7], std::vector<uint8_t>(FRAMES * 4, 0)); // 24 bits in 32: silence
    // Still 0xEE and not zero: a channel beyond the mix is not written at all, whereas the type 27
    // channel is cleared.
    EXPECT_EQ(out[8], std::vector<uint8_t>(FRAMES * 2, 0xEE));
    EXPECT_EQ(driver->outputs[0][0], std::vector<uint8_t>(FRAMES * 2, 0xEE)); // the other half waits
    EXPECT_EQ(std::count(AsioStandInGet().log.begin(), AsioStandInGet().log.end(), "outputReady"), 2);
    EXPECT_EQ(source->Release(true), SME_OK);
}

TEST(SmeAsioOutput, DriverMessagesAnswerAsTheHostDoes) {
    SmeRenderAsio a;
    a.Register("Card", "Scripted", Settings({16}));
    ASSERT_EQ(a.system->Init(8, 0, nullptr), SME_OK);
    // Taken from the driver's side, as these are the callbacks it was handed during Init.
    const auto message = SmeRenderAsio::Driver()->callbacks.message;
    // With selector 1 the answer depends on the value: 2 and 9 give 1, while 4 and 10 give 0. The
    // remaining selectors are asked with value 0.
    const struct {
        int selector, value, answer;
    } cases[] = {{1, 2, 1}, {1, 4, 0}, {1, 9, 1}, {1, 10, 0}, {2, 0, 2}, {3, 0, 1},
                 {4, 0, 0}, {5, 0, 1}, {6, 0, 1}, {7, 0, 1},  {8, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(message(c.selector, c.value, nullptr, nullptr), c.answer) << c.selector << " " << c.value;
}

TEST(SmeAsioOutput, CaptureFillsTheRingFromTheInputs) {
    SmeRenderAsio a;
    // Two inputs in different layouts, native 16-bit and big-endian float, must end up as one
    // interleaved stereo float stream.
    a.Register("Card", "Scripted", Settings({16}, {16, 3}));
    ASSERT_EQ(a.system->Init(8, 0, nullptr), SME_OK);
    AsioScriptedDriver* driver = SmeRenderAsio::Driver();
    SmeOutputState* state = &a.Output()->state;
    SmeSample* target = nullptr;
    SmeWaveFormat wave = {};
    wave.format = SME_SOUND_FORMAT_PCMFLOAT;
    wave.channels = 2;
    wave.frequency = 44100;
    wave.lengthSamples = 1000;
    ASSERT_EQ(a.system->CreateSample(SME_MODE_SOFTWARE | SME_MODE_2D, &wave, &target), SME_OK);
    ASSERT_EQ(a.Output()->desc.recordStart(state, 0, target, true), SME_OK);
    // 8192 / 32768 = 0.25, which a float holds exactly, so the ring can be compared with
    // EXPECT_EQ.
    const int16_t quarter = 8192;
    const float half = 0.5f;
    for (int i = 0; i < FRAMES; ++i) {
        std::memcpy(driver->inputs[0][0].data() + i * 2, &quarter, 2);
        uint8_t big[4];
        std::memcpy(big, &half, 4);
        std::reverse(big, big + 4);
        std::memcpy(driver->inputs[0][1].data() + i * 4, big, 4);
    }
    // Half 0 is the one the loop has just filled.
    driver->Switch(0);
    uint32_t position = 0;
    ASSERT_EQ(a.Output()->desc.recordGetPosition(state, &position), SME_OK);
    EXPECT_EQ(position, (uint32_t)FRAMES);
    void *first = nullptr, *second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    // Offsets and lengths are in bytes: two float channels make 8 bytes a frame, so this locks 64
    // * 8 = 512 bytes, the block just recorded.
    ASSERT_EQ(a.Output()->desc.recordLock(state, 0, FRAMES * 8, &first, &second, &firstBytes, &secondBytes), SME_OK);
    const float* ring = (const float*)first;
    EXPECT_EQ(ring[0], 0.25f);
    EXPECT_EQ(ring[1], 0.5f);
    // Index 127 is the second channel of the last frame, which shows that the whole block was
    // converted.
    EXPECT_EQ(ring[2 * FRAMES - 1], 0.5f);
    // Past the ring (2 buffers of 2 channels): 37; a lock across its end wraps.
    EXPECT_EQ(a.Output()->desc.recordLock(state, 2 * FRAMES * 8, 4, &first, &second, &firstBytes, &secondBytes),
              SME_ERR_INVALID_PARAM);
    // The ring holds 128 frames or 1024 bytes. Locking 1024 from offset 512 gives 512 up to the
    // end and 512 more from the start.
    ASSERT_EQ(a.Output()->desc.recordLock(state, FRAMES * 8, FRAMES * 16, &first, &second, &firstBytes, &secondBytes),
              SME_OK);
    EXPECT_EQ(secondBytes, (uint32_t)FRAMES * 8);
    target->ReleaseSelf(true);
}

TEST(SmeAsioOutput, EachFailingCallClosesCleanly) {
    // Pass n makes the driver call with index n fail, counting from 0, with a fresh system each
    // time. The loop has no bound of its own: it ends once Init finishes before reaching that
    // call.
    for (int failing = 0;; ++failing) {
        int call = 0; // outlives a, which calls the hook when it closes
        SmeRenderAsio a;
        a.Register("Card", "Scripted", Settings({16, 19}, {16}));
        // call++ yields the index before counting up, so pass 0 fails the very first call.
        AsioStandInGet().fail = [&](const std::string&, int) { return call++ == failing ? -999 : 0; };
        const SmeResult result = a.system->Init(8, 0, nullptr);
        if (call <= failing) {
            // Every call of a whole init has failed once.
            EXPECT_EQ(result, SME_OK);
            // Guards against an empty test: if the hook were not consulted, the loop would end on
            // pass 0 and look like a success.
            EXPECT_GT(failing, 10);
            break;
        }
        // SME_OK is allowed because Init may get by without some calls; otherwise only these three
        // output errors may come back.
        EXPECT_TRUE(result == SME_OK || result == SME_ERR_OUTPUT_INIT || result == SME_ERR_OUTPUT_CREATEBUF ||
                    result == SME_ERR_OUTPUT_DRIVERCALL)
            << failing << ": " << result;
    }
}

} // namespace sme_output_asio_test
