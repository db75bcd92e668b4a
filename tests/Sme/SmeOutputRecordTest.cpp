#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "SmeCodec.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmeRenderSystem.h"
#include "SmeSoftwareOutput.h"
#include "SmeSoftwareSample.h"
#include "SmeSoundFormat.h"
#include "SmeSystem.h"

namespace {

constexpr uint32_t RING = 64;

// The capture side of a device: a ring of RING frames of one channel in `format`, a capture position the test
// moves, and the calls it saw.
struct Capture {
    std::vector<unsigned char> ring;
    int format = SME_SOUND_FORMAT_PCM16;
    uint32_t position = 0;
    int stops = 0;
};

Capture* s_capture = nullptr;

SmeResult RecordPosition(SmeOutputState*, uint32_t* frames) {
    *frames = s_capture->position;
    return SME_OK;
}

SmeResult RecordLock(SmeOutputState*, uint32_t offset, uint32_t length, void** first, void** second,
                     uint32_t* firstLength, uint32_t* secondLength) {
    const uint32_t size = (uint32_t)s_capture->ring.size();
    *first = s_capture->ring.data() + offset;
    *firstLength = offset + length > size ? size - offset : length;
    *second = offset + length > size ? s_capture->ring.data() : nullptr;
    *secondLength = length - *firstLength;
    return SME_OK;
}

SmeResult RecordStop(SmeOutputState*) {
    ++s_capture->stops;
    return SME_OK;
}

// A device that captures its whole ring in the capture's format at 24 kHz.
SmeResult RecordStartAt24k(SmeOutputState* state, int, SmeSound*, bool) {
    state->output->record.format = s_capture->format;
    state->output->record.rate = 24000;
    state->output->record.ringLength = (uint32_t)s_capture->ring.size() / 2;
    return SME_OK;
}

// A system on the test output that records from a Capture into a 16-bit mono software sample of `length`
// frames, through a scratch buffer of 16 frames.
struct Recording {
    Recording(uint32_t length, bool loop, int deviceFormat = SME_SOUND_FORMAT_PCM16) {
        s_capture = &capture;
        capture.format = deviceFormat;
        const int width = deviceFormat == SME_SOUND_FORMAT_PCM8 ? 1 : 2;
        capture.ring.resize(RING * width);
        for (uint32_t i = 0; i < RING; ++i) {
            if (width == 1)
                capture.ring[i] = (unsigned char)(128 + i); // unsigned, as devices give 8-bit data
            else {
                const int16_t value = (int16_t)(100 * (i + 1));
                std::memcpy(&capture.ring[2 * i], &value, 2);
            }
        }
        EXPECT_EQ(render.Init(), SME_OK);
        output = render.system->output;
        output->desc.recordGetPosition = RecordPosition;
        output->desc.recordLock = RecordLock;
        output->desc.recordStop = RecordStop;

        SmeOutput* software = render.system->softwareOutput;
        SmeWaveFormat format = {};
        format.format = SME_SOUND_FORMAT_PCM16;
        format.channels = 1;
        format.lengthSamples = length;
        SmeSample* made = nullptr;
        EXPECT_EQ(software->desc.createSample(&software->state, 0, &format, &made), SME_OK);
        sample = static_cast<SmeSoftwareSample*>(made);
        std::memset(sample->data, 0xFF, length * 2);

        output->record.sound = sample;
        output->record.loop = loop;
        output->record.ringLength = RING;
        output->record.format = deviceFormat;
        output->record.rate = 48000;
        output->record.scratchLength = 16;
        output->record.scratch = (float*)SME_MEM_ALLOC(16 * sizeof(float));
        output->recording = true;
    }
    ~Recording() {
        EXPECT_EQ(render.system->Close(), SME_OK);
        sample->~SmeSoftwareSample();
        SME_MEM_FREE(sample);
    }
    // One mix of a block, which reads what was captured.
    void Mix() {
        float block[64 * 2];
        EXPECT_EQ(SmeOutputMix(output, block, 64), SME_OK);
    }
    int16_t At(uint32_t frame) const {
        int16_t value;
        std::memcpy(&value, sample->data + 2 * frame, 2);
        return value;
    }
    // The value the capture ring holds at frame i.
    static int16_t Captured(uint32_t i) { return (int16_t)(100 * (i % RING + 1)); }

    Capture capture;
    SmeRenderSystem render;
    SmeOutput* output = nullptr;
    SmeSoftwareSample* sample = nullptr;
};

} // namespace

TEST(SmeOutputRecord, CapturedFramesReachTheSound) {
    Recording r(100, false);
    // From frame 40 of the device's ring across its end to frame 10: 34 frames in chunks of 16.
    r.output->record.readPosition = 40;
    r.capture.position = 10;
    r.Mix();
    for (uint32_t i = 0; i < 34; ++i)
        ASSERT_EQ(r.At(i), Recording::Captured(40 + i)) << i;
    EXPECT_EQ(r.At(34), -1); // untouched
    EXPECT_EQ(r.output->record.readPosition, 10u);
    EXPECT_EQ(r.output->record.writePosition, 34u);
    // Nothing new captured: nothing read.
    r.Mix();
    EXPECT_EQ(r.output->record.writePosition, 34u);
    EXPECT_TRUE(r.output->recording);
}

TEST(SmeOutputRecord, LoopingRecordingWrapsAtTheSoundsEnd) {
    Recording r(20, true);
    r.capture.position = 34;
    r.Mix();
    // Frames 20..33 went to the sound's start again, after frames 0..19 had filled it.
    for (uint32_t i = 0; i < 14; ++i)
        ASSERT_EQ(r.At(i), Recording::Captured(20 + i)) << i;
    for (uint32_t i = 14; i < 20; ++i)
        ASSERT_EQ(r.At(i), Recording::Captured(i)) << i;
    EXPECT_EQ(r.output->record.writePosition, 14u);
    EXPECT_TRUE(r.output->recording);
}

TEST(SmeOutputRecord, RecordingStopsAtTheSoundsEnd) {
    Recording r(20, false);
    r.capture.position = 34;
    r.Mix();
    // The sound holds the first 20 frames; the rest does not wrap over them.
    for (uint32_t i = 0; i < 20; ++i)
        ASSERT_EQ(r.At(i), Recording::Captured(i)) << i;
    EXPECT_FALSE(r.output->recording);
    EXPECT_EQ(r.capture.stops, 1);
    EXPECT_EQ(r.output->record.scratch, nullptr);
}

TEST(SmeOutputRecord, EightBitCaptureIsUnsigned) {
    Recording r(100, false, SME_SOUND_FORMAT_PCM8);
    r.capture.position = 3;
    r.Mix();
    // 128 + i is i / 128 of full scale.
    EXPECT_EQ(r.At(0), 0);
    EXPECT_EQ(r.At(1), 256);
    EXPECT_EQ(r.At(2), 512);
}

TEST(SmeOutputRecord, WhatIsNotReadAndTheStop) {
    Recording r(100, false);
    // A capture position past the ring counts as nothing captured.
    r.capture.position = RING + 5;
    EXPECT_EQ(SmeOutputRecordUpdate(r.output), SME_OK);
    EXPECT_EQ(r.output->record.writePosition, 0u);
    r.output->record.ringLength = 0;
    EXPECT_EQ(SmeOutputRecordUpdate(r.output), SME_ERR_INVALID_PARAM);
    r.output->desc.recordGetPosition = nullptr;
    EXPECT_EQ(SmeOutputRecordUpdate(r.output), SME_OK);
    // Closing the system ends the recording.
    EXPECT_EQ(r.render.system->Close(), SME_OK);
    EXPECT_EQ(r.capture.stops, 1);
}

// A device at half the sound's rate is read through a resampler, which reads a block ahead: nothing until three of
// its blocks have arrived, then all whole blocks but one, written as twice the frames.
TEST(SmeOutputRecord, AnotherRateGoesThroughAResampler) {
    Recording r(8192, false);
    const uint32_t block = r.render.system->blockLength;
    ASSERT_LE(4 * block, 8192u);
    r.capture.ring.resize(4 * block * 2);
    for (uint32_t i = 0; i < 4 * block; ++i) {
        const int16_t value = (int16_t)(2 * (i + 1));
        std::memcpy(&r.capture.ring[2 * i], &value, 2);
    }
    r.sample->defaultFrequency = 48000;
    r.output->desc.recordStart = RecordStartAt24k;
    ASSERT_EQ(SmeOutputRecordStart(r.output, 0, r.sample, false), SME_OK);
    EXPECT_EQ(r.capture.stops, 1); // the recording under way stopped first
    ASSERT_NE(r.output->record.resampler, nullptr);

    r.capture.position = 3 * block - 1;
    r.Mix();
    EXPECT_EQ(r.output->record.writePosition, 0u);
    EXPECT_EQ(r.output->record.readPosition, 0u);

    r.capture.position = 3 * block + 10;
    r.Mix();
    ASSERT_EQ(r.output->record.writePosition, 4 * block);
    EXPECT_EQ(r.output->record.readPosition, 3 * block);
    // Halfway between captured frames the line between them: frame j of the sound is 2 (j / 2 + 1).
    for (uint32_t j = 0; j < 4 * block; ++j)
        ASSERT_EQ(r.At(j), (int16_t)(j + 2)) << j;
    EXPECT_EQ(SmeOutputRecordStop(r.output), SME_OK);
    EXPECT_EQ(r.output->record.resampler, nullptr);
}
