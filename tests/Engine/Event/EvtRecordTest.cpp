#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtLocal.h"
#include "Support/FakeClock.h"
#include "Support/FileBytes.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace {

constexpr unsigned NO_WISH = 0xFFFFFFFF;

std::vector<uint8_t> Contents(IEvt::EvtRec* rec) {
    std::vector<uint8_t> bytes;
    for (IEvt::RecChunk* chunk = rec->chunks.Head(); chunk; chunk = rec->chunks.Next(chunk))
        bytes.insert(bytes.end(), chunk->Data(), chunk->Data() + chunk->used);
    return bytes;
}

struct Recorder : IEvt::EvtRec {
    Recorder(unsigned limit = IEvt::RECORD_FILE_LIMIT) {
        bytesUsed = 0;
        byteLimit = limit;
    }
    ~Recorder() { IEvt::RecordClear(this); }
};

TEST(EvtRecord, RecordsAreStoredByteExactAndReadBack) {
    Recorder rec;
    const uint32_t key[3] = {2, 0, 4};
    ASSERT_TRUE(IEvt::RecordAppend(&rec, EVENT_KEY_DOWN, sizeof key, key, true));
    uint8_t msg[EVENT_MSG_HEADER_BYTES + 5] = {};
    msg[0] = 9;
    msg[EVENT_MSG_HEADER_BYTES - 4] = 5;
    memcpy(msg + EVENT_MSG_HEADER_BYTES, "hello", 5);
    ASSERT_TRUE(IEvt::RecordAppend(&rec, EVENT_MSG, sizeof msg, msg, true));
    ASSERT_TRUE(IEvt::RecordAppend(&rec, EVENT_QUIT, 0, nullptr, false));

    std::vector<uint8_t> expect = {0x9A, 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0xA4, sizeof msg, 0};
    expect.insert(expect.end(), msg, msg + sizeof msg);
    expect.push_back(0x06);
    EXPECT_EQ(Contents(&rec), expect);
    EXPECT_EQ(rec.bytesUsed, expect.size());

    const uint8_t* p = expect.data();
    const uint8_t* term = p + expect.size();
    struct {
        unsigned id;
        unsigned bytes;
        bool source;
    } const want[] = {{EVENT_KEY_DOWN, 12, true}, {EVENT_MSG, sizeof msg, true}, {EVENT_QUIT, 0, false}};
    for (const auto& w : want) {
        unsigned id = 0, bytes = 0;
        bool source = !w.source;
        const void* payload = IEvt::RecordRead(&p, term, &id, &bytes, &source);
        ASSERT_TRUE(payload);
        EXPECT_EQ(id, w.id);
        EXPECT_EQ(bytes, w.bytes);
        EXPECT_EQ(source, w.source);
    }
    unsigned id, bytes;
    EXPECT_FALSE(IEvt::RecordRead(&p, term, &id, &bytes, nullptr));
}

TEST(EvtRecord, LargeRecordTakesAChunkRoundedToKilobytes) {
    Recorder rec;
    std::vector<uint8_t> big(9000);
    ASSERT_TRUE(IEvt::RecordAppend(&rec, EVENT_MSG, (unsigned)big.size(), big.data(), true));
    EXPECT_EQ(rec.chunks.Head()->dataSize, 9216u);
    ASSERT_TRUE(IEvt::RecordAppend(&rec, EVENT_QUIT, 0, nullptr, true));
    EXPECT_EQ(rec.chunks.Head(), rec.chunks.Tail());
}

TEST(EvtRecord, AppendOverTheLimitChangesNothing) {
    Recorder rec(20);
    const uint32_t key[3] = {};
    ASSERT_TRUE(IEvt::RecordAppend(&rec, EVENT_KEY_DOWN, sizeof key, key, true));
    EXPECT_FALSE(IEvt::RecordAppend(&rec, EVENT_KEY_DOWN, sizeof key, key, true));
    EXPECT_EQ(rec.bytesUsed, 13u);
    EXPECT_TRUE(IEvt::RecordAppend(&rec, EVENT_RENDER, 4, key, true)); // exactly up to the limit
    EXPECT_EQ(rec.bytesUsed, 18u);
}

// Damaged or incomplete input stops the reading where it is; only an unknown id is logged.
TEST(EvtRecord, ReaderStopsAtDamagedOrIncompleteRecords) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool logged;
    } const cases[] = {
        {"unknown id", {48}, true},
        {"unknown id with source", {0xFF, 1, 2}, true},
        {"short fixed payload", {EVENT_RENDER, 1, 2, 3}, false},
        {"missing length", {EVENT_MSG, 5}, false},
        {"length past the end", {EVENT_MSG, 3, 0, 1, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        const uint8_t* p = c.bytes.data();
        unsigned id, bytes;
        bool source;
        EXPECT_FALSE(IEvt::RecordRead(&p, p + c.bytes.size(), &id, &bytes, &source));
        EXPECT_EQ(p, c.bytes.data());
        std::vector<std::u16string> lines = log.Lines();
        if (c.logged)
            EXPECT_EQ(lines, std::vector<std::u16string>{u"2:Event log file invalid"});
        else
            EXPECT_TRUE(lines.empty());
    }
}

TEST(EvtRecord, HeaderMustNameThisBuild) {
    uint8_t header[8];
    auto check = [&](unsigned magic, unsigned build, unsigned bytes, unsigned* found) {
        for (unsigned i = 0; i < 4; ++i) {
            header[i] = (uint8_t)(magic >> 8 * i);
            header[4 + i] = (uint8_t)(build >> 8 * i);
        }
        const uint8_t* p = header;
        return IEvt::RecordCheckHeader(&p, header + bytes, found);
    };
    unsigned found = 1;
    EXPECT_TRUE(check(IEvt::RECORD_MAGIC, BuildGetNumber(), 8, &found));
    EXPECT_EQ(found, BuildGetNumber());
    EXPECT_FALSE(check(IEvt::RECORD_MAGIC, BuildGetNumber() - 1, 8, &found));
    EXPECT_EQ(found, BuildGetNumber() - 1);
    EXPECT_FALSE(check(IEvt::RECORD_MAGIC + 1, BuildGetNumber(), 8, &found));
    EXPECT_EQ(found, 0u);
    EXPECT_FALSE(check(IEvt::RECORD_MAGIC, BuildGetNumber(), 7, &found));
    EXPECT_EQ(found, 0u);
}

void CreateNothing(const EventHdr*, const void*) {}

class EvtRecordContext : public testing::Test {
protected:
    FakeClock clock;
    CTempDir dir;
    EventContext* context = nullptr;

    void TearDown() override {
        PropContextSet(nullptr);
        IEvt::ResetForTest();
    }
    unsigned Step() {
        FakeClock::Advance(10);
        return EventScheduler(TimeGetMsReal(), 1);
    }
    void RunToEnd() {
        for (unsigned i = 0; i < 10 && Step() != NO_WISH; ++i) {
        }
    }
};

TEST_F(EvtRecordContext, LiveContextWritesEveryDispatchedEventWhenItEnds) {
    std::u16string name = dir.FileW("play.rec");
    context = EventContextCreate(CreateNothing, 3, "abc", name.c_str());
    Step();
    const uint32_t payload = 7;
    ASSERT_TRUE(EventPostMsg(context, nullptr, 1, &payload, 4));
    Step();
    EventQuit();
    RunToEnd();

    std::vector<uint8_t> file = FileBytes(dir.File("play.rec"));
    ASSERT_GE(file.size(), 8u);
    const uint8_t* p = file.data();
    const uint8_t* term = p + file.size();
    unsigned build;
    ASSERT_TRUE(IEvt::RecordCheckHeader(&p, term, &build));
    std::string ids;
    unsigned id, bytes;
    bool source;
    while (const void* data = IEvt::RecordRead(&p, term, &id, &bytes, &source)) {
        EXPECT_TRUE(source);
        if (id == EVENT_CREATE) {
            EXPECT_EQ(memcmp((const uint8_t*)data + EVENT_CREATE_HEADER_BYTES, "abc", 3), 0);
        }
        ids += std::to_string(id) + ",";
    }
    EXPECT_EQ(p, term);
    // create; update, message, render, render result; the quit of the program.
    EXPECT_EQ(ids, "4,1,36,2,47,6,");
}

TEST_F(EvtRecordContext, RecordOverTheLimitIsAbandonedAndNoFileIsWritten) {
    std::u16string name = dir.FileW("big.rec");
    context = EventContextCreate(CreateNothing, 0, nullptr, name.c_str());
    Step();
    std::vector<uint8_t> data(EVENT_MSG_MAX_DATA);
    CLogCapture log;
    for (unsigned i = 0; i * EVENT_MSG_MAX_DATA < IEvt::RECORD_FILE_LIMIT + EVENT_MSG_MAX_DATA; ++i) {
        ASSERT_TRUE(EventPostMsg(context, nullptr, 1, data.data(), (unsigned)data.size()));
        Step();
    }
    EXPECT_FALSE(log.Lines().empty());
    EventQuit();
    RunToEnd();
    FILE* f = fopen(dir.File("big.rec").c_str(), "rb");
    EXPECT_FALSE(f);
    if (f) fclose(f);
}

} // namespace
