#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"

namespace {

class GrDdiTest : public testing::Test {
protected:
    DdiRecorder recorder;
    HGrDevice device = nullptr;
    GrDevice* object = nullptr;

    void SetUp() override {
        device = recorder.CreateDevice();
        object = IGrDeviceResolve(device);
        ASSERT_TRUE(GrDeviceValidate(device));
        recorder.Clear();
    }
    void TearDown() override {
        if (device) HandleClose(device);
    }

    // A DDI_CMD_DESTROY_ID on a queue, told apart by its id.
    void QueueDestroyId(unsigned queue, unsigned id) {
        uint8_t* cmd = GrDeviceAllocCommand(object, queue, DDI_CMD_BYTES[DDI_CMD_DESTROY_ID]);
        WriteLe32(cmd + 4, DDI_CMD_DESTROY_ID);
        WriteLe32(cmd + 8, DDI_ID_GEOSET);
        WriteLe32(cmd + 12, id);
    }
    void QueueClear(uint32_t color) {
        uint8_t* cmd = GrDeviceAllocCommand(object, 2, DDI_CMD_BYTES[DDI_CMD_CLEAR]);
        WriteLe32(cmd + 4, DDI_CMD_CLEAR);
        WriteLe32(cmd + 8, GR_CLEAR_COLOR);
        WriteLe32(cmd + 12, color);
    }
};

} // namespace

// The sizes the back ends step by where a record holds an address.
TEST(GrDdi, RecordsWithAddressesHaveEightByteAddresses) {
    const std::pair<unsigned, unsigned> sizes[] = {
        {DDI_CMD_GET_WINDOW, 16},         {DDI_CMD_CREATE_DEVICE, 20},     {DDI_CMD_READ_BACK, 36},
        {DDI_CMD_BATCH_DRAW_DYNASET, 52}, {DDI_CMD_BATCH_DRAW_GEOSET, 52}, {DDI_CMD_ADAPTER, 40},
        {DDI_CMD_DISPLAY_MODE, 48},       {DDI_CMD_PERF_GRAPH, 20},
    };
    for (auto [cmd, bytes] : sizes)
        EXPECT_EQ(DDI_CMD_BYTES[cmd], bytes) << "command " << cmd;
}

TEST(GrDdi, NullBackEndDoesNothing) {
    uint8_t clear[16] = {16, 0, 0, 0, DDI_CMD_CLEAR};
    EXPECT_EQ(NullDdi(0, 0, nullptr), DDI_RESULT_NOT_DONE);
    EXPECT_EQ(NullDdi(1, sizeof clear, clear), DDI_RESULT_NOT_DONE);
}

// Queues go out in the order 0, 1, 2. What the back end queues while it holds a queue lands in the next one:
// within the submission for queues 0 and 1, with the next submission for queue 2.
TEST_F(GrDdiTest, RecordsQueuedDuringAFlushGoOutInOrder) {
    QueueClear(0x11);
    QueueDestroyId(0, 1);
    recorder.On(DDI_CMD_DESTROY_ID, [&](const DdiRecord& record) {
        if (record.Word(12) == 1) QueueDestroyId(0, 2);
        return DDI_RESULT_OK;
    });
    recorder.On(DDI_CMD_CLEAR, [&](const DdiRecord&) {
        uint8_t* cmd = IGrDeviceAllocCommand(object->m_id, 2, DDI_CMD_BYTES[DDI_CMD_DESTROY_ID]);
        WriteLe32(cmd + 4, DDI_CMD_DESTROY_ID);
        WriteLe32(cmd + 8, DDI_ID_GEOSET);
        WriteLe32(cmd + 12, 3);
        return DDI_RESULT_OK;
    });
    EXPECT_TRUE(GrDeviceFlush(device));
    EXPECT_TRUE(GrDeviceFlush(device));

    using Seen = std::tuple<unsigned, unsigned, unsigned, uint32_t>; // submission, queue, command, word 3
    std::vector<Seen> seen;
    for (const DdiRecord& record : recorder.Records())
        seen.emplace_back(record.submission, record.queue, record.cmd, record.Word(12));
    unsigned first = recorder.Records()[0].submission;
    EXPECT_EQ(seen, (std::vector<Seen>{{first, 0, DDI_CMD_DESTROY_ID, 1},
                                       {first, 1, DDI_CMD_DESTROY_ID, 2},
                                       {first, 2, DDI_CMD_CLEAR, 0x11},
                                       {first + 1, 0, DDI_CMD_DESTROY_ID, 3}}));
}

// A queue grows past its first block and keeps every record; a caller that patches a record after later
// allocations finds it again by its offset.
TEST_F(GrDdiTest, QueuesGrowAndKeepTheirRecords) {
    constexpr unsigned RECORDS = 10000;
    QueueClear(0);
    unsigned offset = object->m_queue[2].Count() - DDI_CMD_BYTES[DDI_CMD_CLEAR];
    for (unsigned i = 1; i < RECORDS; ++i)
        QueueClear(i);
    WriteLe32(object->m_queue[2].Ptr() + offset + 12, 0xBEEF);
    EXPECT_TRUE(GrDeviceFlush(device));

    ASSERT_EQ(recorder.Streams().size(), 1u);
    EXPECT_EQ(recorder.Streams()[0].bytes.size(), RECORDS * DDI_CMD_BYTES[DDI_CMD_CLEAR]);
    std::vector<DdiRecord> clears = recorder.Records(DDI_CMD_CLEAR);
    ASSERT_EQ(clears.size(), RECORDS);
    EXPECT_EQ(clears[0].Word(12), 0xBEEFu);
    for (unsigned i = 1; i < RECORDS; ++i)
        ASSERT_EQ(clears[i].Word(12), i);
    EXPECT_EQ(object->m_queue[2].Count(), 0u);
    EXPECT_GE(object->m_queue[2].Capacity(), RECORDS * DDI_CMD_BYTES[DDI_CMD_CLEAR]); // memory is kept
}

// Every queue's answer counts: a later success does not hide an earlier failure. The entries report a lost
// device or a skipped draw as success.
TEST_F(GrDdiTest, SubmissionFailsWhenAnyQueueFails) {
    struct Case {
        unsigned queue0;
        unsigned queue2;
        bool ok;
    };
    const Case cases[] = {
        {DDI_RESULT_OK, DDI_RESULT_OK, true},
        {DDI_RESULT_FAILED, DDI_RESULT_OK, false},
        {DDI_RESULT_OK, DDI_RESULT_NO_DEVICE, false},
        {DDI_RESULT_LOST, DDI_RESULT_DRIVER_ERROR, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.queue0 << " " << c.queue2);
        QueueDestroyId(0, 1);
        QueueClear(0);
        recorder.AnswerOnce(DDI_CMD_DESTROY_ID, c.queue0);
        recorder.AnswerOnce(DDI_CMD_CLEAR, c.queue2);
        EXPECT_EQ(GrDeviceSubmitQueues(object), c.ok);
    }
    EXPECT_TRUE(GrDeviceSubmitQueues(object)); // nothing queued
}

// Once the device has used a texture, every submission carries its used-texture list, empty or not.
TEST_F(GrDdiTest, UsedTexturesGoWithEverySubmission) {
    uint32_t texture = 37;
    GrIdMarkTexturesUsed(object->m_id, 1, &texture, 1, 0);
    EXPECT_TRUE(GrDeviceFlush(device));
    recorder.AnswerOnce(DDI_CMD_TEXTURES_USED, DDI_RESULT_FAILED);
    EXPECT_FALSE(GrDeviceFlush(device));

    std::vector<DdiRecord> used = recorder.Records(DDI_CMD_TEXTURES_USED);
    ASSERT_EQ(used.size(), 2u);
    for (const DdiRecord& record : used)
        EXPECT_EQ(record.queue, 1u);
    EXPECT_EQ(used[0].bytes.size(), 12u + 4);
    EXPECT_EQ(used[0].Read<DdiCmdTexturesUsed>().count, 1u);
    EXPECT_EQ(used[0].Read<DdiCmdTexturesUsed>().ids.Word(0), 37u);
    EXPECT_EQ(used[1].bytes.size(), 12u);
    EXPECT_EQ(used[1].Read<DdiCmdTexturesUsed>().count, 0u);
}
