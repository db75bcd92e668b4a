#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Sound/AddOn/SndTestAddOn.h"
#include "Engine/Sound/SndFixture.h"
#include "Support/LogCapture.h"

using namespace ISnd;

namespace {

// The test add-on installed; sound starts on the recording device when the test says.
class SndAddOnTest : public SndTest {
protected:
    void Start(bool manual = false) {
        SndThreadSetManualForTest(manual);
        StartOn(SND_DEVICE_MUTE, &device);
    }
    std::vector<uint8_t> Generated(uint64_t first, unsigned bytes) {
        std::vector<uint8_t> data(bytes);
        for (unsigned i = 0; i < bytes; ++i)
            data[i] = SndTestAddOnByte(first + i);
        return data;
    }

    CSndTestAddOn addOn;
    CTempDir m_dir;
};

} // namespace

// The add-on's state through load, start, stop and unload; calls for any context but the current one answer 0
// and reach nothing, and a stopped context's id is not given again.
TEST_F(SndAddOnTest, StatesAndContexts) {
    addOn.SetMusicPath(u"");
    Start();
    EXPECT_EQ(SndGetMusicAddOnState(), SND_ADD_ON_NONE);
    SndShutdown();
    addOn.SetMusicPath(m_dir.FileW(""));
    SndInit(1);
    EXPECT_EQ(SndGetMusicAddOnState(), SND_ADD_ON_FAILED); // a folder without the library
    SndShutdown();
    EXPECT_EQ(SndGetMusicAddOnState(), SND_ADD_ON_FAILED);
    addOn.SetMusicPath(CSndTestAddOn::Folder());
    SndTestAddOnScript script;
    script.initializeResult = 0;
    addOn.SetScript(script);
    SndInit(1);
    EXPECT_EQ(SndGetMusicAddOnState(), SND_ADD_ON_FAILED);
    EXPECT_EQ(addOn.Calls(), (std::vector<std::string>{"Initialize", "Destroy"}));
    SndShutdown();

    script = {};
    script.volume = -300;
    addOn.SetScript(script);
    SndInit(1);
    EXPECT_EQ(SndGetMusicAddOnState(), SND_ADD_ON_READY);
    EXPECT_EQ(AddOnStart(), 1u);
    EXPECT_EQ(SndGetMusicAddOnState(), SND_ADD_ON_PLAYING);
    SndSetMusicState(5, 9);
    SndSetGameMode(6);
    EXPECT_EQ(AddOnStart(), 2u);
    AddOnStop(1);
    WAVEFORMATEX format;
    uint8_t data[4];
    EXPECT_EQ(AddOnGetVolume(1), 0);
    EXPECT_FALSE(AddOnGetFormat(1, &format));
    EXPECT_EQ(AddOnGetData(1, data, sizeof data), 0u);
    EXPECT_EQ(AddOnGetVolume(2), -300);
    AddOnStop(2);
    EXPECT_EQ(SndGetMusicAddOnState(), SND_ADD_ON_READY);
    EXPECT_EQ(AddOnStart(), 3u);
    EXPECT_EQ(AddOnGetVolume(2), 0);
    SndShutdown();
    EXPECT_EQ(SndGetMusicAddOnState(), SND_ADD_ON_NONE);
    EXPECT_EQ(addOn.Calls(), (std::vector<std::string>{"Initialize", "Start 1 0 0 0 0 0", "Start 1 5 6 0 0 0",
                                                       "GetVolume 2", "Stop", "Start 1 5 6 0 0 0", "Destroy"}));
}

// The add-on is asked again until it has nothing more or the span is full.
TEST_F(SndAddOnTest, DataFillsTheSpan) {
    Start();
    SndTestAddOnScript script;
    script.callBytes = 1000;
    addOn.SetScript(script);
    unsigned context = AddOnStart();
    std::vector<uint8_t> data(2500);
    EXPECT_EQ(AddOnGetData(context, data.data(), 2500), 2500u);
    EXPECT_TRUE(data == Generated(0, 2500));
    script.totalBytes = 1200;
    addOn.SetScript(script);
    EXPECT_EQ(AddOnGetData(context, data.data(), 2500), 1200u);
    EXPECT_EQ(addOn.Calls(),
              (std::vector<std::string>{"GetData 2500 -> 1000", "GetData 1500 -> 200", "GetData 1300 -> 0"}));
}

// The add-on's stream: a ring of four seconds of its bytes, refilled behind the play cursor; what the add-on does
// not deliver is silence, and the stream goes on from where the add-on stopped.
TEST_F(SndAddOnTest, StreamRingsTheAddOnsData) {
    Start(true);
    const unsigned ring = 352800;
    const unsigned chunk = 3528;
    SndTestAddOnScript script;
    script.totalBytes = ring + 100;
    addOn.SetScript(script);
    HDecodeTask task = DecodeStartAddOn(AddOnStart());
    SndThreadStepForTest();
    CSndBuffer* buffer;
    unsigned bytes;
    WAVEFORMATEX format;
    ASSERT_TRUE(DecodePoll(&task, &buffer, &bytes, &format));
    ASSERT_TRUE(buffer);
    EXPECT_EQ(bytes, ring);
    EXPECT_TRUE(device.Bytes(buffer) == Generated(0, ring));
    device.Clear();
    device.SetCursor(buffer, 10 * chunk + 32, true);
    SndThreadStepForTest();
    device.SetCursor(buffer, 20 * chunk + 32, true);
    SndThreadStepForTest();
    EXPECT_EQ(device.LinesNamed({"LockSound", "UnlockSound"}),
              (std::vector<std::string>{"LockSound #1 0 35280", "UnlockSound #1 35280 0 100", "LockSound #1 100 67032",
                                        "UnlockSound #1 67032 0 0"}));
    std::vector<uint8_t> model = Generated(0, ring);
    std::vector<uint8_t> more = Generated(ring, 100);
    std::fill(model.begin(), model.begin() + 100 + 67032, 0);
    std::copy(more.begin(), more.end(), model.begin());
    EXPECT_TRUE(device.Bytes(buffer) == model);
    HandleClose(task);
    device.ReleaseSound(buffer);
}

// Formats outside what the devices take are refused with a log line, and music then plays from files.
TEST_F(SndAddOnTest, FormatsTheDevicesTake) {
    Start(true);
    struct Case {
        int result;
        uint16_t channels, bits, block;
        uint32_t rate;
        unsigned ring; // 0: refused
    };
    const Case kCases[] = {
        {1, 2, 16, 4, 88200, 352800}, {1, 1, 8, 1, 1, 4},      {1, 2, 16, 4, 352800, 1411200}, {1, 2, 16, 4, 352801, 0},
        {1, 3, 16, 6, 88200, 0},      {1, 2, 24, 6, 88200, 0}, {1, 2, 16, 0, 88200, 0},        {1, 2, 16, 4, 0, 0},
        {1, 1, 16, 1000, 1, 0},       {0, 2, 16, 4, 88200, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.channels) + "/" + std::to_string(c.bits) + "/" + std::to_string(c.block) + "/" +
                     std::to_string(c.rate));
        SndTestAddOnScript script;
        script.formatResult = c.result;
        script.channels = c.channels;
        script.bitsPerSample = c.bits;
        script.blockAlign = c.block;
        script.avgBytesPerSec = c.rate;
        addOn.SetScript(script);
        CLogCapture log;
        unsigned context = AddOnStart();
        HDecodeTask task = DecodeStartAddOn(context);
        SndThreadStepForTest();
        CSndBuffer* buffer;
        unsigned bytes;
        WAVEFORMATEX format;
        ASSERT_TRUE(DecodePoll(&task, &buffer, &bytes, &format));
        EXPECT_EQ(bytes, c.ring);
        EXPECT_EQ(buffer != nullptr, c.ring != 0);
        EXPECT_EQ(log.Lines().size(), c.result && !c.ring ? 1u : 0u);
        if (task) HandleClose(task);
        if (buffer) device.ReleaseSound(buffer);
        AddOnStop(context);
    }
}
