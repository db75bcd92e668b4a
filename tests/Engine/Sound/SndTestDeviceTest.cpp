/*
 * Drives the recording sound device directly, without the sound system, through one buffer and its
 * duplicate; each step builds on the bytes, references and recorded calls the earlier ones left,
 * so the order of calls matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Engine/Sound/TestDevice/SndTestDevice.h"

// The recording device's buffers behave as a device's must: data copied in, duplicates on the same bytes, ring
// locks in two spans, references counted; and each line names its thread.
TEST(SndTestDevice, BuffersAndLines) {
    SndTestDevice device;
    const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
    const uint8_t bytes[4] = {1, 2, 3, 4};
    CSndBuffer* sound = device.CreateSound(SND_FLAG_STREAMING, &format, 4, bytes);
    CSndBuffer* copy = device.DuplicateSound(sound);
    EXPECT_NE(copy, sound);
    void* first;
    void* second;
    unsigned firstBytes, secondBytes;
    EXPECT_FALSE(device.LockSound(sound, 3, 3, &first, &firstBytes, nullptr, nullptr)); // wraps: needs two spans
    ASSERT_TRUE(device.LockSound(sound, 3, 3, &first, &firstBytes, &second, &secondBytes));
    // Three bytes from offset 3 of a 4-byte ring: one at index 3, then two at 0 and 1.
    EXPECT_EQ(firstBytes, 1u);
    EXPECT_EQ(secondBytes, 2u);
    memset(first, 9, firstBytes);
    memset(second, 8, secondBytes);
    EXPECT_FALSE(device.LockSound(sound, 0, 1, &first, &firstBytes, nullptr, nullptr)); // still locked
    device.UnlockSound(sound, first, firstBytes, second, secondBytes, 3);
    // Written through the original and read through its duplicate; index 2 was outside the lock
    // and keeps its 3.
    EXPECT_EQ(device.Bytes(copy), (std::vector<uint8_t>{8, 8, 3, 9}));

    // Cursor and playing state belong to one buffer, unlike the bytes, so the original stays
    // stopped.
    device.SetCursor(copy, 3, true);
    unsigned position = 0;
    EXPECT_TRUE(device.GetPlayPosition(copy, &position));
    EXPECT_EQ(position, 3u);
    EXPECT_TRUE(device.IsPlaying(copy));
    EXPECT_FALSE(device.IsPlaying(sound));

    // Joined at once, which fixes this call's place in the recorded order before the releases.
    std::thread([&] { device.AddRefSound(sound); }).join();
    EXPECT_EQ(device.LiveBuffers(), 2u);
    // Two releases, for the creation's reference and the thread's.
    device.ReleaseSound(sound);
    device.ReleaseSound(sound);
    device.ReleaseSound(copy);
    EXPECT_EQ(device.LiveBuffers(), 0u);
    EXPECT_EQ(device.LinesNamed({"CreateSound", "DuplicateSound", "AddRefSound", "ReleaseSound"}),
              (std::vector<std::string>{"CreateSound 0x40000000 8000/1/8 4 data -> #1", "DuplicateSound #1 -> #2",
                                        "AddRefSound #1", "ReleaseSound #1", "ReleaseSound #1", "ReleaseSound #2"}));
    std::vector<SndTestDevice::Call> calls = device.Calls();
    unsigned others = 0;
    for (const SndTestDevice::Call& call : calls)
        others += call.thread != std::this_thread::get_id();
    // Only the AddRefSound call came from the other thread.
    EXPECT_EQ(others, 1u);
}
