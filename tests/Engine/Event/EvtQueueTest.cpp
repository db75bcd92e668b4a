/*
 * Tests the event queue by appending records and reading them back through a reader. Appended
 * records collect in chunks on the pending list; attaching a reader takes those chunks over, and
 * finishing hands back what it did not read and leaves emptied chunks for reuse. Each attach is
 * therefore paired with a finish before the queue is attached again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Event/EvtLocal.h"

using namespace IEvt;

namespace {

struct Record {
    unsigned id;
    unsigned bytes;
    bool source;
    // Points into the chunk, not to a copy. The tests look at it after QueueReaderFinish, so they
    // must not append in between.
    const uint8_t* data;
};

struct QueueTest : testing::Test {
    EvtQueue queue{};
    // Runs even when an ASSERT ends a test early, so a queue with unread records is still
    // released.
    ~QueueTest() override { QueueDestroy(&queue); }

    // The vector dies on return, so later payload checks hold only because QueueAppend copies the
    // bytes.
    bool Append(unsigned id, unsigned bytes, uint8_t fill = 0, bool source = false) {
        std::vector<uint8_t> data(bytes, fill);
        return QueueAppend(&queue, id, bytes, data.data(), 0, nullptr, source);
    }
    static std::vector<Record> ReadAll(EvtQueueReader* reader) {
        std::vector<Record> records;
        Record r;
        // Null alone ends the loop: a record without payload, such as a quit, must still yield a
        // non-null pointer.
        while (const void* data = QueueReaderNext(reader, &r.id, &r.bytes, &r.source)) {
            r.data = (const uint8_t*)data;
            records.push_back(r);
        }
        return records;
    }
};

TEST_F(QueueTest, RecordsAreAlignedToFourBytesInOneChunk) {
    for (unsigned i = 0; i < 3; ++i)
        ASSERT_TRUE(Append(EVENT_MSG, 3, (uint8_t)i, i == 1));
    // Taken before the attach, which moves the chunks out of the pending list.
    const uint8_t* base = queue.pending.Head()->Data();
    EXPECT_EQ(queue.pending.Head(), queue.pending.Tail());
    EvtQueueReader reader;
    QueueReaderAttach(&reader, &queue);
    std::vector<Record> records = ReadAll(&reader);
    QueueReaderFinish(&reader);
    ASSERT_EQ(records.size(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].data - base, QUEUE_HDR_BYTES + 8 * i); // records at 0, 8 and 16
        EXPECT_EQ(records[i].id, EVENT_MSG);
        EXPECT_EQ(records[i].bytes, 3u);
        EXPECT_EQ(records[i].source, i == 1);
        EXPECT_EQ(records[i].data[2], i);
    }
}

TEST_F(QueueTest, RecordTooLargeForAChunkGetsOneOfItsOwnSize) {
    ASSERT_TRUE(Append(EVENT_MSG, 3));
    ASSERT_TRUE(Append(EVENT_MSG, 8190, 0x5A));
    QueueChunk* first = queue.pending.Head();
    QueueChunk* second = queue.pending.Next(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->dataSize, QUEUE_CHUNK_BYTES);
    // 8190 bytes alone would round up to 8192; nine kilobytes shows that the record header is
    // counted before rounding.
    EXPECT_EQ(second->dataSize, 9216u);
    // The largest payload a record can hold.
    ASSERT_TRUE(Append(EVENT_MSG, 0xFFFF, 0xA5));
    EvtQueueReader reader;
    QueueReaderAttach(&reader, &queue);
    std::vector<Record> records = ReadAll(&reader);
    QueueReaderFinish(&reader);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].bytes, 8190u);
    EXPECT_EQ(records[1].data[8189], 0x5A);
    EXPECT_EQ(records[2].bytes, 0xFFFFu);
    EXPECT_EQ(records[2].data[0xFFFE], 0xA5);
}

TEST_F(QueueTest, QuitClosesTheQueueAndIsStillDelivered) {
    ASSERT_TRUE(Append(EVENT_MSG, 4));
    ASSERT_TRUE(Append(EVENT_QUIT, 0));
    // Once a quit is queued every append is refused, a second quit included, so two records
    // remain.
    EXPECT_FALSE(Append(EVENT_MSG, 4));
    EXPECT_FALSE(Append(EVENT_QUIT, 0));
    EvtQueueReader reader;
    QueueReaderAttach(&reader, &queue);
    std::vector<Record> records = ReadAll(&reader);
    QueueReaderFinish(&reader);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].id, EVENT_QUIT);
    EXPECT_EQ(records[1].bytes, 0u);
}

TEST_F(QueueTest, DefaultSourceFlag) {
    QueueSetDefaultSource(&queue, true);
    ASSERT_TRUE(QueueAppendDefault(&queue, EVENT_MSG, 0, nullptr, 0, nullptr));
    // The flag is fixed when a record is appended: the first keeps true although the default
    // changes before anything is read.
    QueueSetDefaultSource(&queue, false);
    ASSERT_TRUE(QueueAppendDefault(&queue, EVENT_MSG, 0, nullptr, 0, nullptr));
    EvtQueueReader reader;
    QueueReaderAttach(&reader, &queue);
    std::vector<Record> records = ReadAll(&reader);
    QueueReaderFinish(&reader);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].source);
    EXPECT_FALSE(records[1].source);
}

TEST_F(QueueTest, UnreadChunksGoBackAheadOfLaterRecords) {
    ASSERT_TRUE(Append(1, 4, 1));
    ASSERT_TRUE(Append(2, 4, 2));
    EvtQueueReader reader;
    QueueReaderAttach(&reader, &queue);
    unsigned id, bytes;
    bool source;
    ASSERT_TRUE(QueueReaderNext(&reader, &id, &bytes, &source));
    EXPECT_EQ(id, 1u);
    ASSERT_TRUE(Append(3, 4, 3)); // while the reader holds the chunks
    // Record 2 shares a chunk with the consumed record 1, so the read position must survive the
    // return, or record 1 would be delivered twice.
    QueueReaderFinish(&reader);

    QueueReaderAttach(&reader, &queue);
    std::vector<Record> records = ReadAll(&reader);
    QueueReaderFinish(&reader);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, 2u);
    EXPECT_EQ(records[1].id, 3u);
}

// A writer must not reuse the chunk of the record being dispatched.
TEST_F(QueueTest, PayloadStaysIntactWhileWritersAppend) {
    ASSERT_TRUE(Append(EVENT_MSG, 16, 0x11));
    EvtQueueReader reader;
    QueueReaderAttach(&reader, &queue);
    unsigned id, bytes;
    bool source;
    const uint8_t* data = (const uint8_t*)QueueReaderNext(&reader, &id, &bytes, &source);
    ASSERT_TRUE(data);
    ASSERT_TRUE(Append(EVENT_MSG, 16, 0x22));
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(data[i], 0x11) << i;
    // The record appended after the attach is invisible to this reader. This call also moves it
    // off the chunk it has emptied.
    EXPECT_FALSE(QueueReaderNext(&reader, &id, &bytes, &source));
    QueueReaderFinish(&reader);
    // The emptied chunk is reused once the reader has moved on.
    EXPECT_TRUE(queue.free.Head());
}

// Needs no fixture: the append runs in the death test's child process, so this queue stays empty
// in the parent.
TEST(QueueDeathTest, IdWithTheSourceBitIsFatal) {
    EvtQueue queue{};
    EXPECT_DEATH(QueueAppend(&queue, SOURCE_FLAG, 0, nullptr, 0, nullptr, false), "hdr.id < SOURCE_FLAG");
}

} // namespace
