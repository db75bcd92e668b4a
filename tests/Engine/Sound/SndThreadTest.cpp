#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Sound/Mp3/Fixtures/Mp3Fixtures.h"
#include "Engine/Sound/SndFixture.h"
#include "Support/LogCapture.h"
#include "Support/WaitUntil.h"

using namespace ISnd;

namespace {

std::vector<uint8_t> Encode(int rate, Mp3Mode mode, int kbps, double seconds) {
    Mp3EncodeSpec spec;
    spec.sampleRate = rate;
    spec.mode = mode;
    spec.kbps = kbps;
    spec.seconds = seconds;
    return Mp3FixtureEncode(spec);
}

// What our decoder makes of the whole file, frame after frame.
std::vector<uint8_t> PcmOf(const std::vector<uint8_t>& mp3) {
    Mp3Pcm pcm = Mp3FixtureDecode(mp3);
    const uint8_t* bytes = (const uint8_t*)pcm.samples.data();
    return std::vector<uint8_t>(bytes, bytes + pcm.samples.size() * sizeof(int16_t));
}

std::vector<uint8_t> WithTrims(uint32_t start, uint32_t end, const std::vector<uint8_t>& mp3) {
    // Sized at once: GCC's bounds check misreads an insert that grows the 11-byte header at -O2.
    std::vector<uint8_t> data(11 + mp3.size());
    memcpy(data.data(), "AMP", 3);
    WriteLe32(&data[3], start);
    WriteLe32(&data[7], end);
    std::copy(mp3.begin(), mp3.end(), data.begin() + 11);
    return data;
}

std::string Line(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
    char line[96];
    snprintf(line, sizeof line, format, a, b, c);
    return line;
}

// The decode thread runs a service pass only when the test steps it.
class SndDecodeTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        SndThreadSetManualForTest(true);
        StartOn(SND_DEVICE_MUTE, &device);
        device.Clear();
    }

    // Steps the thread until the task is done; its buffer, or null.
    static CSndBuffer* Finish(HDecodeTask* task, unsigned* bytes = nullptr, WAVEFORMATEX* format = nullptr) {
        CSndBuffer* buffer = nullptr;
        unsigned size;
        WAVEFORMATEX shape;
        for (int pass = 0; pass < 1000 && !DecodePoll(task, &buffer, &size, &shape); ++pass)
            SndThreadStepForTest();
        if (bytes) *bytes = size;
        if (format) *format = shape;
        return buffer;
    }

    CSndBuffer* NewBuffer() { return device.CreateSound(0, &kCdFormat, 4, nullptr); }
};

} // namespace

// The whole file's PCM is what the decoder makes of it, with its "AMP" trims cut: both kept within the PCM and to
// whole stereo frames, so the channels never swap. Trims that leave nothing give no buffer and one log line.
TEST_F(SndDecodeTest, WholeFileIsItsPcmCutByItsTrims) {
    std::vector<uint8_t> mp3 = Encode(44100, Mp3Mode::JointStereo, 128, 0.3);
    std::vector<uint8_t> pcm = PcmOf(mp3);
    const unsigned total = (unsigned)pcm.size();
    struct Case {
        const char* name;
        bool header;
        uint32_t start, end; // samples
        unsigned shift, cut; // bytes
    };
    const Case kCases[] = {
        {"no header", false, 0, 0, 0, 0},
        {"nothing trimmed", true, 0, 0, 0, 0},
        {"trimmed", true, 100, 50, 200, 300},
        {"half frames", true, 3, 2, 4, 8},
        {"end past the start", true, 0, total, 0, total - total % 4},
        {"everything", true, 0xFFFFFFFF, 0xFFFFFFFF, 0, total},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = c.header ? WithTrims(c.start, c.end, mp3) : mp3;
        CLogCapture log;
        unsigned decodes = SndGetStat(SND_STAT_DECODES); // done tasks count until they go
        HDecodeTask task = DecodeStart(nullptr, data.data(), (unsigned)data.size(), SND_FLAG_PAN, nullptr);
        EXPECT_EQ(SndGetStat(SND_STAT_DECODES), decodes + 1);
        unsigned bytes;
        WAVEFORMATEX format;
        CSndBuffer* buffer = Finish(&task, &bytes, &format);
        EXPECT_FALSE(task);
        if (c.cut == total) {
            EXPECT_FALSE(buffer);
            EXPECT_EQ(log.Lines().size(), 1u);
            continue;
        }
        ASSERT_TRUE(buffer);
        EXPECT_EQ(format.samplesPerSec, 44100u);
        EXPECT_EQ(format.channels, 2u);
        EXPECT_EQ(bytes, total - c.cut);
        std::vector<uint8_t> expected(pcm.begin() + c.shift, pcm.begin() + c.shift + total - c.cut);
        EXPECT_TRUE(device.Bytes(buffer) == expected);
        EXPECT_EQ(static_cast<SndTestDevice::Buffer*>(buffer)->flags, (uint32_t)SND_FLAG_PAN);
        device.ReleaseSound(buffer);
    }
    Frame(200); // the done tasks go
    EXPECT_EQ(SndGetStat(SND_STAT_DECODES), 0u);
    EXPECT_EQ(device.LiveBuffers(), 0u);
}

// Ten bytes are too few for the trim header: nothing is read past them, and the level ring counts all ten.
TEST_F(SndDecodeTest, TenBytesHaveNoTrimHeader) {
    std::vector<uint8_t> data = {'A', 'M', 'P', 1, 0, 0, 0, 1, 0, 0};
    CSndFilter* filter = FilterCreate();
    HDecodeTask task = DecodeStart(nullptr, data.data(), (unsigned)data.size(), 0, filter);
    EXPECT_EQ(filter->ringLength, 10u);
    EXPECT_FALSE(Finish(&task));
    filter->Release();
}

// A looping stream keeps its ring whole chunks ahead, up to 32 bytes before the play cursor, and goes on from the
// file's end to its start without a gap.
TEST_F(SndDecodeTest, LoopingStreamRefillsSeamlessly) {
    std::vector<uint8_t> mp3 = Encode(22050, Mp3Mode::Mono, 48, 5);
    std::vector<uint8_t> pcm = PcmOf(mp3);
    std::vector<uint8_t> looped = pcm;
    for (int i = 0; i < 2; ++i)
        looped.insert(looped.end(), pcm.begin(), pcm.end());
    const unsigned chunk = 1152;
    const unsigned ring = 152 * chunk;
    ASSERT_GT(pcm.size(), ring);

    HDecodeTask task =
        DecodeStart(nullptr, mp3.data(), (unsigned)mp3.size(), SND_FLAG_STREAMING | SND_FLAG_LOOPING, nullptr);
    CSndBuffer* buffer;
    unsigned bytes;
    WAVEFORMATEX format;
    EXPECT_FALSE(DecodePoll(&task, &buffer, &bytes, &format)); // not opened yet
    SndThreadStepForTest();
    ASSERT_TRUE(DecodePoll(&task, &buffer, &bytes, &format));
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(task); // the owner keeps a stream's handle
    EXPECT_EQ(bytes, ring);
    std::vector<uint8_t> model(looped.begin(), looped.begin() + ring);
    EXPECT_TRUE(device.Bytes(buffer) == model);

    struct Refill {
        unsigned cursor;
        unsigned write, bytes; // the range locked, none when bytes is 0
    };
    const Refill kRefills[] = {
        {chunk + 32, 0, 0},                    // free space of a chunk and the guard: nothing
        {chunk + 33, 0, chunk},                // one byte more: a chunk
        {100 * chunk + 31, chunk, 98 * chunk}, // one byte short of 99 chunks
        {20 * chunk, 99 * chunk, 72 * chunk},  // around the ring's end, and across the file's end
    };
    unsigned streamed = ring;
    for (const Refill& r : kRefills) {
        SCOPED_TRACE(r.cursor);
        device.Clear();
        device.SetCursor(buffer, r.cursor, true);
        SndThreadStepForTest();
        std::vector<std::string> locks;
        if (r.bytes) locks.push_back(Line("LockSound #%u %u %u", 1, r.write, r.bytes));
        EXPECT_EQ(device.LinesNamed({"LockSound"}), locks);
        for (unsigned i = 0; i < r.bytes; ++i)
            model[(r.write + i) % ring] = looped[streamed + i];
        streamed += r.bytes;
        EXPECT_TRUE(device.Bytes(buffer) == model);
    }
    ASSERT_GT(streamed, pcm.size()); // the last refills crossed the loop point

    // Closing the handle ends the stream at its next step; the done list's service then releases its ring.
    HandleClose(task);
    device.SetCursor(buffer, 60 * chunk, true);
    SndThreadStepForTest();
    device.Clear();
    device.SetCursor(buffer, 100 * chunk, true);
    SndThreadStepForTest();
    EXPECT_EQ(device.LinesNamed({"GetPlayPosition", "LockSound"}), std::vector<std::string>{});
    Frame(200);
    EXPECT_EQ(device.LinesNamed({"ReleaseSound"}), std::vector<std::string>{"ReleaseSound #1"});
    device.ReleaseSound(buffer);
    EXPECT_EQ(device.LiveBuffers(), 0u);
}

// A stream that plays once ends its ring with silence: once the end of the data is in the ring, the zeros go up
// to the ring's end, where the buffer is told to stop looping.
TEST_F(SndDecodeTest, StreamEndStopsTheRing) {
    std::vector<uint8_t> mp3 = Encode(22050, Mp3Mode::Mono, 48, 2);
    std::vector<uint8_t> pcm = PcmOf(mp3);
    const unsigned chunk = 1152;
    const unsigned ring = 152 * chunk;
    HDecodeTask task = DecodeStart(nullptr, mp3.data(), (unsigned)mp3.size(), SND_FLAG_STREAMING, nullptr);
    SndThreadStepForTest();
    CSndBuffer* buffer;
    unsigned bytes;
    WAVEFORMATEX format;
    ASSERT_TRUE(DecodePoll(&task, &buffer, &bytes, &format));
    std::vector<uint8_t> model(ring);
    std::copy(pcm.begin(), pcm.end(), model.begin());
    EXPECT_TRUE(device.Bytes(buffer) == model);
    const unsigned end = (unsigned)pcm.size();

    // Silence behind the end while it stays inside the ring.
    device.Clear();
    device.SetCursor(buffer, end + 10 * chunk + 32, true);
    SndThreadStepForTest();
    EXPECT_EQ(device.LinesNamed({"LockSound", "StopLooping"}),
              std::vector<std::string>{Line("LockSound #%u %u %u", 1, end, 10 * chunk)});
    // Silence up to the ring's end and over what was played at its start; the ring stops after this pass.
    device.Clear();
    device.SetCursor(buffer, end, true);
    SndThreadStepForTest();
    unsigned n = (ring - 10 * chunk - 32) / chunk * chunk;
    EXPECT_EQ(device.LinesNamed({"LockSound", "StopLooping"}),
              (std::vector<std::string>{Line("LockSound #%u %u %u", 1, end + 10 * chunk, n), "StopLooping #1"}));
    std::fill(model.begin(), model.begin() + (end + 10 * chunk + n - ring), 0);
    EXPECT_TRUE(device.Bytes(buffer) == model);
    device.Clear();
    SndThreadStepForTest();
    EXPECT_EQ(device.LinesNamed({"GetPlayPosition", "LockSound"}), std::vector<std::string>{}); // done
    HandleClose(task);
    device.ReleaseSound(buffer);
}

// A looping stream whose frames give no PCM (each names more main data from before it than the stream holds)
// ends: its ring is silence and the buffer is told to stop, instead of the stream starting its data over and over.
TEST_F(SndDecodeTest, LoopingStreamWithoutPcmEnds) {
    Mp3HandFrame frame;
    frame.mainDataBegin = 511;
    const std::vector<uint8_t> one = Mp3HandFrameBytes(frame);
    std::vector<uint8_t> mp3 = one;
    mp3.insert(mp3.end(), one.begin(), one.end());
    const Mp3Pcm decoded = Mp3FixtureDecode(mp3);
    ASSERT_EQ(decoded.noPcmFrames, 2);
    ASSERT_EQ(decoded.frames, 0);
    HDecodeTask task =
        DecodeStart(nullptr, mp3.data(), (unsigned)mp3.size(), SND_FLAG_STREAMING | SND_FLAG_LOOPING, nullptr);
    SndThreadStepForTest();
    CSndBuffer* buffer;
    unsigned bytes;
    WAVEFORMATEX format;
    ASSERT_TRUE(DecodePoll(&task, &buffer, &bytes, &format));
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(device.Bytes(buffer) == std::vector<uint8_t>(bytes, 0));
    device.Clear();
    for (unsigned cursor : {bytes / 2, 0u, bytes / 2}) {
        device.SetCursor(buffer, cursor, true);
        SndThreadStepForTest();
    }
    EXPECT_EQ(device.LinesNamed({"StopLooping"}), std::vector<std::string>{"StopLooping #1"});
    HandleClose(task);
    device.ReleaseSound(buffer);
}

// A fade sets the buffer's volume every 50 ms, holding its own reference: the buffer outlives its owner until
// the fade reached silence, and goes with the done task.
TEST_F(SndDecodeTest, FadeRunsDownToSilence) {
    CSndBuffer* buffer = NewBuffer();
    DecodeFadeOut(buffer, 1000, -300);
    device.ReleaseSound(buffer); // its instance is gone
    for (unsigned k = 0; k <= 20; ++k) {
        SCOPED_TRACE(k);
        if (k) FakeClock::Advance(50);
        device.Clear();
        SndThreadStepForTest();
        int expected = SndVolumeToHundredthsDb(std::max(1 - (float)(50 * k) / 1000.0f, 0.0f)) - 300;
        EXPECT_EQ(device.LinesNamed({"SetVolume"}),
                  std::vector<std::string>{"SetVolume #1 " + std::to_string(expected)});
    }
    EXPECT_EQ(device.LiveBuffers(), 1u);
    device.Clear();
    SndThreadStepForTest();
    EXPECT_EQ(device.LinesNamed({"SetVolume"}), std::vector<std::string>{});
    Frame(200);
    EXPECT_EQ(device.LinesNamed({"ReleaseSound"}), std::vector<std::string>{"ReleaseSound #1"});
    EXPECT_EQ(device.LiveBuffers(), 0u);

    // A fade of no time is silent at its first step, and ends.
    buffer = NewBuffer();
    DecodeFadeOut(buffer, 0, -200);
    device.Clear();
    SndThreadStepForTest();
    SndThreadStepForTest();
    EXPECT_EQ(device.LinesNamed({"SetVolume"}), std::vector<std::string>{"SetVolume #2 -10200"});
    device.ReleaseSound(buffer);
}

namespace {
std::vector<int> s_called;
void Called(void* user) {
    s_called.push_back((int)(intptr_t)user);
}
} // namespace

// Polling hands a done task's buffer out with a reference and closes the handle; a task with a completion
// callback needs no poll: the done list's service destroys it and calls back. A task already gone calls back at
// once and polls as done without buffer.
TEST_F(SndDecodeTest, PollAndCallbacks) {
    s_called.clear();
    std::vector<uint8_t> mp3 = Encode(44100, Mp3Mode::Mono, 64, 0.2);
    HDecodeTask polled = DecodeStart(nullptr, mp3.data(), (unsigned)mp3.size(), 0, nullptr);
    HDecodeTask called = DecodeStart(nullptr, mp3.data(), (unsigned)mp3.size(), 0, nullptr);
    CSndBuffer* buffer;
    unsigned bytes;
    WAVEFORMATEX format;
    EXPECT_FALSE(DecodePoll(&polled, &buffer, &bytes, &format));
    EXPECT_TRUE(polled);
    DecodeSetCallback(called, Called, (void*)1);
    buffer = Finish(&polled);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->GetRefCount(), 2); // the task's and ours
    Frame(200);
    EXPECT_EQ(s_called, std::vector<int>{1});
    EXPECT_EQ(buffer->GetRefCount(), 1);
    EXPECT_EQ(device.LiveBuffers(), 1u); // the called task's buffer went with it
    device.ReleaseSound(buffer);
    HandleClose(called);

    HDecodeTask gone = DecodeStart(nullptr, mp3.data(), (unsigned)mp3.size(), 0, nullptr);
    ThreadStop(); // destroys the task; no callback while the thread is stopped
    EXPECT_EQ(s_called, std::vector<int>{1});
    DecodeSetCallback(gone, Called, (void*)2);
    EXPECT_EQ(s_called, (std::vector<int>{1, 2}));
    EXPECT_TRUE(DecodePoll(&gone, &buffer, &bytes, &format));
    EXPECT_FALSE(gone);
    EXPECT_FALSE(buffer);
}

// The lists' lock is never held while a task steps: with a step held on the decode thread, the UI thread adds
// tasks, services the done list and polls; what it added is stepped in that same pass.
TEST_F(SndDecodeTest, StepsRunOutsideTheLock) {
    CSndBuffer* first = NewBuffer();
    CSndBuffer* second = NewBuffer();
    std::atomic<bool> held = false;
    std::promise<void> entered;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    device.hold = [&](const char* operation) {
        if (!strcmp(operation, "SetVolume") && !held.exchange(true)) {
            entered.set_value();
            opened.wait();
        }
    };
    DecodeFadeOut(first, 1000, 0);
    std::thread stepper(SndThreadStepForTest);
    entered.get_future().wait();
    std::vector<uint8_t> junk(100, 0x55);
    auto ui = std::async(std::launch::async, [&] {
        Frame(200);
        DecodeFadeOut(second, 1000, 0);
        HDecodeTask task = DecodeStart(nullptr, junk.data(), (unsigned)junk.size(), 0, nullptr);
        CSndBuffer* buffer;
        unsigned bytes;
        WAVEFORMATEX format;
        DecodePoll(&task, &buffer, &bytes, &format);
        return task;
    });
    bool free = ui.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    gate.set_value();
    stepper.join();
    HDecodeTask task = ui.get();
    EXPECT_TRUE(free);
    EXPECT_EQ(device.LinesNamed({"SetVolume"}), (std::vector<std::string>{"SetVolume #1 0", "SetVolume #2 0"}));
    EXPECT_FALSE(Finish(&task)); // junk decodes to nothing
    device.hold = nullptr;
    device.ReleaseSound(first);
    device.ReleaseSound(second);
}

// The decode thread on its own timing beside the mute device: a whole-file decode, a looping stream whose ring
// the device's frames move through, its level read on the UI thread, and a fade.
TEST_F(SndTest, DecodeThreadBesideTheMuteDevice) {
    SndSetDevice(SND_DEVICE_MUTE);
    SndInit(1);
    ISndDevice* mute = SndGetDevice();
    std::vector<uint8_t> mp3 = Encode(22050, Mp3Mode::JointStereo, 64, 1);
    CSndFilter* filter = FilterCreate();
    HDecodeTask whole = DecodeStart(nullptr, mp3.data(), (unsigned)mp3.size(), 0, nullptr);
    HDecodeTask stream =
        DecodeStart(nullptr, mp3.data(), (unsigned)mp3.size(), SND_FLAG_STREAMING | SND_FLAG_LOOPING, filter);
    CSndBuffer* buffer = nullptr;
    CSndBuffer* ring = nullptr;
    unsigned bytes;
    WAVEFORMATEX format;
    WAVEFORMATEX ringFormat;
    ASSERT_TRUE(WaitUntil([&] {
        Frame(20);
        if (!buffer && whole) DecodePoll(&whole, &buffer, &bytes, &format);
        if (!ring) DecodePoll(&stream, &ring, &bytes, &ringFormat);
        return buffer && ring;
    }));
    SndPlayInfo info = {};
    info.flags = SND_FLAG_STREAMING;
    mute->PlaySound(&info, &ringFormat, ring);
    unsigned written;
    {
        CCritSectScope scope(filter->lock);
        written = filter->writeIndex;
    }
    DecodeFadeOut(buffer, 100, 0);
    ASSERT_TRUE(WaitUntil([&] {
        Frame(20);
        FilterSetAdvance(filter, 20);
        FilterReadLevel(filter);
        CCritSectScope scope(filter->lock);
        return filter->writeIndex != written && buffer->GetRefCount() == 1;
    }));
    HandleClose(stream);
    ASSERT_TRUE(WaitUntil([&] {
        Frame(20);
        CCritSectScope scope(s_snd.thread.lock);
        return !s_snd.thread.tasks.Head() && !s_snd.thread.done.Head();
    }));
    mute->ReleaseSound(buffer);
    mute->ReleaseSound(ring);
    filter->Release();
}
