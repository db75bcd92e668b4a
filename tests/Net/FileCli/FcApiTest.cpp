// File-client tasks against the loopback peer: task states and ids, shared requests, cancelling, batches and
// progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "Net/FileCli/FcClient.h"
#include "Net/FileCli/FcForTest.h"

namespace {

constexpr uint32_t kTableFileId = 0x1001;
constexpr uint32_t kProgramFileId = 0x51;

// A served content of `count` plain files, base 0x2100 + i with file 0x12100 + i, none depending on another;
// the files at or above `served` are listed in the table but the peer never sends them.
PeerFileServer Content(unsigned count, unsigned served = ~0u) {
    PeerFileServer server;
    server.depTableFileId = kTableFileId;
    server.programFileId = kProgramFileId;
    std::vector<DepTableRecord> records;
    for (unsigned i = 0; i < count; ++i) {
        records.push_back({0x12100 + i, 0x2100 + i, {}});
        if (i < served) server.files[0x12100 + i] = FcServed(FcContent(300 + i, i), 0x12100 + i, 0x2100 + i);
    }
    server.files[kTableFileId] = FcServed(DepTableBytes(records), kTableFileId, FC_BASE_ID_DEP_TABLE);
    return server;
}

unsigned Requested(CFcClient& client, uint32_t fileId) {
    unsigned count = 0;
    for (const PeerFileRequest& request : client.Result().Requests())
        count += request.fileId == fileId;
    return count;
}

// Every packet the client sent before it advertised the short-cycle window (512) reached the peer once the peer
// has seen that window.
bool PeerCaughtUp(CFcClient& client) {
    size_t before = client.Result().Windows().size();
    client.Run([] { FileCliSetPriorityMode(FILECLI_MODE_FAST_WINDOW); });
    return client.PumpUntil([&] {
        std::vector<uint32_t> windows = client.Result().Windows();
        return std::find(windows.begin() + before, windows.end(), 512u) != windows.end();
    });
}

class FcApiTest : public ::testing::Test {
protected:
    CTempDir m_dir;
};

// Before any server answers, the task state is the server's; once the file lands it is 3, the owner hears of
// the end, and the file sits under its file id with its base id linked.
TEST_F(FcApiTest, TaskStateFollowsTheServerUntilTheFileLands) {
    CFcClient client(m_dir);
    CFcClient::posted.clear();
    client.Start(Content(1));
    uint32_t task = client.Request({0x2100}, FILECLI_REQUEST_POST_DONE);
    unsigned state = client.TaskState(task);
    EXPECT_TRUE(state == FC_STATE_LOOKUP || state == FC_STATE_KNOWN || state == FC_STATE_CURRENT ||
                state == FC_STATE_NO_SERVER)
        << state;
    ASSERT_TRUE(client.WaitTask(task)) << client.Result().Error();
    EXPECT_TRUE(FcLanded(client.Store(), 0x12100, 0x2100));
    EXPECT_EQ(FcStored(client.Store(), 0x2100), FcContent(300, 0));
    ASSERT_TRUE(client.PumpUntil([] { return !CFcClient::posted.empty(); }));
    EXPECT_EQ(CFcClient::posted, std::vector<uint32_t>{task});
    EXPECT_EQ(client.TaskState(0), FC_STATE_DONE);
}

// Ids continue from 0xFFFFFFFF to 1 in the caller's property context.
TEST_F(FcApiTest, TaskIdsWrapToOne) {
    CFcClient client(m_dir);
    client.Start(Content(1));
    client.Run([] { FcApiSetLastTaskIdForTest(0xFFFFFFFE); });
    EXPECT_EQ(client.Request({0x2100}), 0xFFFFFFFFu);
    EXPECT_EQ(client.Request({0x2100}), 1u);
}

// The program file id is unknown before a server answers (the peer holds its hello until the test has read the
// progress): progress reports busy and not done.
TEST_F(FcApiTest, ProgressIsBusyUntilTheProgramFileIdIsKnown) {
    CFcClient client(m_dir);
    std::promise<void> hello;
    PeerFileServer server = Content(1);
    server.holdHello = hello.get_future().share();
    client.Start(server);
    FileCliProgress progress = {};
    unsigned state = client.Run([&] { return FileCliGetProgress(&progress); });
    EXPECT_LT(state, FC_STATE_DONE);
    EXPECT_EQ(progress.busy, 1u);
    hello.set_value();
    ASSERT_TRUE(client.PumpUntil([&] {
        uint32_t programFileId;
        return client.Run([&] { return FileCliGetManifestState(&programFileId); }) == FC_STATE_DONE;
    }));
    state = client.Run([&] { return FileCliGetProgress(&progress); });
    EXPECT_EQ(state, FC_STATE_DONE);
    EXPECT_EQ(progress.busy, 0u);

    uint32_t task = client.Request({0x2100});
    ASSERT_TRUE(client.WaitTask(task));
    state = client.Run([&] { return FileCliGetProgress(&progress); });
    EXPECT_EQ(state, FC_STATE_DONE);
    EXPECT_EQ(progress.indexTotal, 2u); // the table and the file
    EXPECT_EQ(progress.downloadIndex, 2u);
    EXPECT_EQ(progress.bloatIndex, 2u);
    EXPECT_EQ(progress.skipped, 0u);
}

// Two tasks naming one base id share one request; cancelling one leaves the other's file to land. While the
// threshold is above the tasks' priority, the file waits parked.
TEST_F(FcApiTest, TasksShareARequestAndOneCancelLeavesTheOther) {
    CFcClient client(m_dir);
    client.Start(Content(1));
    client.Run([] { FileCliSetPriorityMode(2); });
    uint32_t first = client.Request({0x2100}, 1);
    uint32_t second = client.Request({0x2100}, 1);
    ASSERT_TRUE(client.PumpUntil([&] { return ExeFileExists(client.Store(), 0x12100, 255); }));
    EXPECT_EQ(Requested(client, 0x12100), 1u);
    client.Run([&] { FileCliCancelTask(first); });
    EXPECT_EQ(client.TaskState(first), FC_STATE_DONE);
    EXPECT_EQ(client.TaskState(second), FC_STATE_CURRENT);
    client.Run([] { FileCliSetPriorityMode(1); });
    ASSERT_TRUE(client.WaitTask(second));
    EXPECT_TRUE(FcLanded(client.Store(), 0x12100, 0x2100));
    EXPECT_EQ(Requested(client, 0x12100), 1u);
    EXPECT_EQ(client.Result().Cancels(), 0u);
}

// Cancelling drops every record to priority 0 before the remaining tasks raise theirs again: a file that only
// the cancelled task wanted stays at 0, one that another task wants too comes back to that task's priority.
// Cancelling the last task tells the server, and once it answered, the work of files nobody asks for is gone.
TEST_F(FcApiTest, CancelLowersTheWorkAndTheLastCancelTellsTheServer) {
    CFcClient client(m_dir);
    client.Start(Content(2, 0)); // no file comes
    uint32_t high = client.Request({0x2100, 0x2101}, 2);
    uint32_t low = client.Request({0x2101}, 1);
    ASSERT_TRUE(client.PumpUntil([&] { return Requested(client, 0x12100) == 1 && Requested(client, 0x12101) == 1; }));
    EXPECT_EQ(FcArchiveGetPriorityForTest(0x12100), 2u);
    EXPECT_EQ(FcArchiveGetPriorityForTest(0x12101), 2u);
    client.Run([&] { FileCliCancelTask(high); });
    EXPECT_EQ(FcArchiveGetPriorityForTest(0x12100), 0u);
    EXPECT_EQ(FcArchiveGetPriorityForTest(0x12101), 1u);
    client.Run([&] { FileCliCancelTask(low); });
    ASSERT_TRUE(client.PumpUntil([&] { return client.Result().Cancels() == 1; }));
    EXPECT_TRUE(client.PumpUntil([] {
        return FcArchiveGetPriorityForTest(0x12100) == FILECLI_NUM_PRIORITY &&
               FcArchiveGetPriorityForTest(0x12101) == FILECLI_NUM_PRIORITY;
    }));
}

// A file that was cancelled before it came holds back no file behind it in its lane.
TEST_F(FcApiTest, CancelledFileHoldsBackNothing) {
    CFcClient client(m_dir);
    client.Start(Content(2, 1)); // the second file never comes
    uint32_t lost = client.Request({0x2101});
    ASSERT_TRUE(client.PumpUntil([&] { return Requested(client, 0x12101) == 1; }));
    client.Run([&] { FileCliCancelTask(lost); });
    ASSERT_TRUE(client.PumpUntil([&] { return client.Result().Cancels() == 1; }));
    uint32_t task = client.Request({0x2100});
    ASSERT_TRUE(client.WaitTask(task));
    EXPECT_TRUE(FcLanded(client.Store(), 0x12100, 0x2100));
}

// At most 32 requests are outstanding, and a new batch starts only while 16 slots are free.
TEST_F(FcApiTest, BatchStartsOnlyWithSixteenSlotsFree) {
    struct Case {
        unsigned outstanding;
        bool sent;
    };
    for (Case c : {Case{30, false}, Case{16, true}}) {
        SCOPED_TRACE(c.outstanding);
        CTempDir dir;
        CFcClient client(dir);
        client.Start(Content(c.outstanding + 1, 0)); // none comes
        std::vector<uint32_t> first;
        for (unsigned i = 0; i < c.outstanding; ++i)
            first.push_back(0x2100 + i);
        client.Request(first);
        ASSERT_TRUE(client.PumpUntil([&] { return client.Result().Requests().size() == c.outstanding + 1; }));
        client.Request({0x2100 + c.outstanding});
        ASSERT_TRUE(PeerCaughtUp(client));
        EXPECT_EQ(Requested(client, 0x12100 + c.outstanding), c.sent ? 1u : 0u);
    }
}

} // namespace
