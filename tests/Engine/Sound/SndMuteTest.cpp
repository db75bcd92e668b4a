/*
 * Checks the mute device, which keeps a cursor for a sound and moves it by frame time without
 * playing anything, and the state with sound off. The fixture starts sound on it; Play creates and
 * starts a sound, Frame moves the clock and the cursors, and Position reads the result. Sounds are
 * counted references that the tests release themselves. Locks share one scratch buffer, so a lock
 * has to be undone before the next one is taken.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Engine/Sound/SndFixture.h"
#include "Support/LogCapture.h"

namespace {

constexpr WAVEFORMATEX kSlowFormat = {WAVE_FORMAT_PCM, 1, 1000, 1000, 1, 8, 0}; // a byte a millisecond

// Starts mute sound for each test and spends one frame before the test begins. The first frame
// after a start measures from itself and counts as 0 ms, so without it a test's first Frame(200)
// would move no cursor.
class SndMuteTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        SndSetDevice(SND_DEVICE_MUTE);
        SndInit(1);
        Frame(1000);
        mute = SndGetDevice();
    }

    // No data is passed, as the device follows just the format and size. The caller owns the
    // reference and has to release it.
    CSndBuffer* Play(uint32_t flags, const WAVEFORMATEX& format, unsigned bytes) {
        CSndBuffer* sound = mute->CreateSound(flags, &format, bytes, nullptr);
        SndPlayInfo info = {};
        mute->PlaySound(&info, &format, sound);
        return sound;
    }

    unsigned Position(CSndBuffer* sound) {
        // A value that none of the tests expect, so a call that returns true without writing the
        // position is noticed.
        unsigned position = 0xDEAD;
        EXPECT_TRUE(mute->GetPlayPosition(sound, &position));
        return position;
    }

    ISndDevice* mute = nullptr;
};

} // namespace

// With sound off the game's sounds are handles that never play, frames pass, and nothing is logged.
TEST_F(SndTest, SoundOffPlaysNothingAndSaysNothing) {
    CLogCapture log;
    SndSetDevice(SND_DEVICE_NONE);
    SndInit(1);
    EXPECT_TRUE(SndIsOff());
    HSound sound = SndPlay(u"a.mp3", 0);
    EXPECT_FALSE(SndIsActive(sound));
    Frame(16);
    EXPECT_FALSE(SndIsActive(sound));
    HandleClose(sound);
    SndShutdown();
    EXPECT_TRUE(log.Lines().empty());
}

// Cursors move by each frame's time, at most 200 ms of it; the end stops a sound on its last byte and wraps a
// looping one.
TEST_F(SndMuteTest, CursorsFollowTheFrames) {
    struct Case {
        const char* name;
        uint32_t flags;
        WAVEFORMATEX format;
        unsigned bytes;
        std::vector<unsigned> frames;
        unsigned position;
        bool playing;
    };
    // At 176400 bytes a second a 200 ms frame is 35280 bytes: four reach 141120, and the fifth
    // reaches the end and rests on 176399. The slow loop goes from 900 to 1100 and wraps to 100. A
    // stream wraps without the looping flag, here from 1000 to 0. An empty sound has no last byte,
    // so it stops at 0.
    const Case kCases[] = {
        {"one second", 0, kCdFormat, 176400, {200, 200, 200, 200}, 141120, true},
        {"one second, ended", 0, kCdFormat, 176400, {200, 200, 200, 200, 200}, 176399, false},
        {"looping from 900", SND_FLAG_LOOPING, kSlowFormat, 1000, {200, 200, 200, 200, 100, 200}, 100, true},
        {"streamed loops", SND_FLAG_STREAMING, kSlowFormat, 1000, {200, 200, 200, 200, 200}, 0, true},
        {"a long gap", 0, kSlowFormat, 100000, {5000}, 200, true},
        {"empty", 0, kSlowFormat, 0, {200}, 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CSndBuffer* sound = Play(c.flags, c.format, c.bytes);
        EXPECT_EQ(Position(sound), 0u);
        EXPECT_TRUE(mute->IsPlaying(sound));
        for (unsigned ms : c.frames)
            Frame(ms);
        EXPECT_EQ(Position(sound), c.position);
        EXPECT_EQ(mute->IsPlaying(sound), c.playing);
        mute->ReleaseSound(sound);
    }
}

TEST_F(SndMuteTest, StopLoopingRunsToTheEnd) {
    CSndBuffer* sound = Play(SND_FLAG_LOOPING, kSlowFormat, 1000);
    Frame(200);
    Frame(200);
    Frame(200);
    // The cursor stands at 600. Dropping the loop does not stop the sound: it still plays at 800
    // and ends when the next frame reaches 1000.
    mute->StopLooping(sound);
    Frame(200);
    EXPECT_TRUE(mute->IsPlaying(sound));
    Frame(200);
    EXPECT_FALSE(mute->IsPlaying(sound));
    EXPECT_EQ(Position(sound), 999u);
    Frame(200);
    EXPECT_EQ(Position(sound), 999u); // a stopped sound keeps its cursor
    SndPlayInfo info = {};
    mute->PlaySound(&info, &kSlowFormat, sound);
    EXPECT_EQ(Position(sound), 0u);
    mute->ReleaseSound(sound);
}

// A duplicate is the same record: one reference more, one cursor.
TEST_F(SndMuteTest, DuplicatesShareTheCursor) {
    CSndBuffer* sound = Play(0, kSlowFormat, 1000);
    CSndBuffer* copy = mute->DuplicateSound(sound);
    EXPECT_EQ(copy, sound);
    EXPECT_EQ(sound->GetRefCount(), 2);
    Frame(200);
    SndPlayInfo info = {};
    mute->PlaySound(&info, &kSlowFormat, copy);
    EXPECT_EQ(Position(sound), 0u);
    mute->AddRefSound(sound);
    EXPECT_EQ(sound->GetRefCount(), 3);
    // Three references are held here, so two releases leave the record alive, and the frame moves
    // it to 200 from the rewind that playing the copy caused.
    mute->ReleaseSound(copy);
    mute->ReleaseSound(sound);
    Frame(200);
    EXPECT_EQ(Position(sound), 200u);
    mute->ReleaseSound(sound);
}

// Every lock hands out the one scratch buffer, which grows to fit and never shrinks before shutdown.
TEST_F(SndMuteTest, LockHandsOutTheScratchBuffer) {
    CSndBuffer* sound = mute->CreateSound(SND_FLAG_STREAMING, &kCdFormat, 100, nullptr);
    void* big;
    unsigned bigBytes;
    // Both second outputs start out non-zero, so the checks show that the lock cleared them. The
    // size asked for is far beyond the sound's 100 bytes: the scratch buffer follows the request.
    void* second = &bigBytes;
    unsigned secondBytes = 7;
    ASSERT_TRUE(mute->LockSound(sound, 50, 5000000, &big, &bigBytes, &second, &secondBytes));
    EXPECT_EQ(bigBytes, 5000000u);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondBytes, 0u);
    memset(big, 0x55, 5000000 + 4096); // the slack is there too
    mute->UnlockSound(sound, big, bigBytes, nullptr, 0, bigBytes);
    void* small;
    unsigned smallBytes;
    ASSERT_TRUE(mute->LockSound(sound, 0, 100, &small, &smallBytes, nullptr, nullptr));
    EXPECT_EQ(small, big);
    EXPECT_EQ(smallBytes, 100u);
    mute->UnlockSound(sound, small, smallBytes, nullptr, 0, 0);
    mute->ReleaseSound(sound);
}

// EXPECT_DEATH runs its statement in a child process, so the fatal calls leave this one's lock
// state alone. The lock taken between them is real and is undone at the end.
TEST_F(SndMuteTest, NestedLockIsFatal) {
    CSndBuffer* sound = mute->CreateSound(0, &kCdFormat, 100, nullptr);
    void* data;
    unsigned bytes;
    EXPECT_DEATH(mute->UnlockSound(sound, nullptr, 0, nullptr, 0, 0), "Assertion: s_bufferLocked\n");
    mute->LockSound(sound, 0, 10, &data, &bytes, nullptr, nullptr);
    EXPECT_DEATH(mute->LockSound(sound, 0, 10, &data, &bytes, nullptr, nullptr), "Assertion: !s_bufferLocked\n");
    mute->UnlockSound(sound, data, bytes, nullptr, 0, bytes);
    mute->ReleaseSound(sound);
}

// The decode thread's side (create, lock, fill, read a cursor, release) beside the UI thread's frames, which walk
// the same sounds and create and release their own.
TEST_F(SndMuteTest, TwoThreads) {
    CSndBuffer* stream = Play(SND_FLAG_STREAMING, kCdFormat, 17640);
    std::atomic<bool> done = false;
    // Locks are taken on this thread alone, since the one scratch buffer cannot be held twice. The
    // UI side creates its sounds without data and needs none.
    std::thread decode([&] {
        for (int i = 0; i < 2000; ++i) {
            CSndBuffer* sound = mute->CreateSound(SND_FLAG_STREAMING, &kCdFormat, 4096, nullptr);
            void* data;
            unsigned bytes;
            EXPECT_TRUE(mute->LockSound(sound, 0, 4096, &data, &bytes, nullptr, nullptr));
            memset(data, i, bytes);
            mute->UnlockSound(sound, data, bytes, nullptr, 0, bytes);
            unsigned position;
            mute->GetPlayPosition(stream, &position);
            mute->StopLooping(sound);
            mute->ReleaseSound(sound);
        }
        done = true;
    });
    unsigned frames = 0;
    // Runs at least 10 frames even if the decode thread finishes first. A frame of 100 ms is 17640
    // bytes, which takes the stream once round and the 8820-byte loop twice, so both wrap in each
    // frame and must still be playing.
    do {
        CSndBuffer* sound = Play(SND_FLAG_LOOPING, kCdFormat, 8820);
        Frame(100);
        EXPECT_TRUE(mute->IsPlaying(sound));
        mute->ReleaseSound(sound);
        ++frames;
    } while (!done || frames < 10);
    decode.join();
    EXPECT_TRUE(mute->IsPlaying(stream));
    mute->ReleaseSound(stream);
}
