// The queue of content requests against the file client and the loopback peer: batches, kept requests,
// pauses, cancelling, the progress hold and the callbacks that wait for the downloads.
#include <gtest/gtest.h>

#include "Download/DnArchive.h"
#include "Download/DnTrack.h"
#include "Download/Download.h"
#include "Net/FileCli/FcClient.h"
#include "Net/FileCli/FcForTest.h"

namespace dn_request_test {

namespace {

constexpr uint32_t kTableFileId = 0x11001;
constexpr uint32_t kFirstTask = 100;

// Files 0x12100 + i under bases 0x2100 + i; the peer sends those below `served`.
PeerFileServer Content(unsigned count, unsigned served) {
    PeerFileServer server;
    server.depTableFileId = kTableFileId;
    server.programFileId = 0x15001;
    std::vector<DepTableRecord> records;
    for (unsigned i = 0; i < count; ++i) {
        records.push_back({0x12100 + i, 0x2100 + i, {}});
        if (i < served) server.files[0x12100 + i] = FcServed(FcContent(200 + i, i), 0x12100 + i, 0x2100 + i);
    }
    server.files[kTableFileId] = FcServed(DepTableBytes(records), kTableFileId, FC_BASE_ID_DEP_TABLE);
    return server;
}

// The download system's own archives, which progress tracking needs, opened before the client's content
// archive and closed after it.
struct DnArchiveScope {
    explicit DnArchiveScope(const CTempDir& dir) {
        DnArchiveSetFolderForTest(dir.PathW());
        EXPECT_TRUE(DnArchiveOpen(true));
    }
    ~DnArchiveScope() {
        DnArchiveRelease();
        DnArchiveSetFolderForTest(nullptr);
    }
};

class DnRequestTest : public ::testing::Test {
protected:
    void Start(unsigned count, unsigned served) {
        m_client.Start(Content(count, served));
        m_client.Run([] {
            FcApiSetLastTaskIdForTest(kFirstTask);
            DownloadSetMode(0);
            unsigned bytes;
            DownloadGetProgress(&bytes); // nothing is busy in a new file client
        });
    }
    void TearDown() override {
        m_client.Run([] {
            DownloadSetPaused(false);
            DownloadCancelQueued();
            DownloadSetMode(0);
        });
    }
    void Request(std::vector<uint32_t> ids, unsigned flags) {
        m_client.Run([&] { DownloadRequest((unsigned)ids.size(), ids.data(), flags); });
    }
    // The tasks handed to the file client so far: the next id tells.
    unsigned Tasks() {
        uint32_t probe = 0x2100;
        uint32_t id = m_client.Run([&] { return FileCliRequest(&probe, 1, 0); });
        m_client.Run([&] { FileCliCancelTask(id); });
        unsigned tasks = id - kFirstTask - 1 - m_probes;
        ++m_probes;
        return tasks;
    }
    unsigned State(uint32_t task) { return m_client.TaskState(task); }

    CTempDir m_archiveDir;
    DnArchiveScope m_archive{m_archiveDir};
    CTempDir m_dir;
    CFcClient m_client{m_dir};
    unsigned m_probes = 0;
};

// In batch mode two requests with equal flags make one task; a third with other flags issues them first.
TEST_F(DnRequestTest, BatchesJoinRequestsWithEqualFlags) {
    Start(4, 0);
    m_client.Run([] { DownloadSetMode(1); });
    Request({0x2100}, DOWNLOAD_FLAG_CANCELABLE);
    Request({0x2101}, DOWNLOAD_FLAG_CANCELABLE);
    EXPECT_EQ(Tasks(), 0u);
    Request({0x2102}, DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_HIGH_PRIORITY);
    EXPECT_EQ(Tasks(), 1u);
    m_client.Run([] { DownloadPump(); });
    EXPECT_EQ(Tasks(), 2u);
    EXPECT_TRUE(m_client.Run([] { return DownloadIsBusy(); }));
}

// A request with flags 0 is issued and kept nowhere: cancelling the queue leaves it; a cancelable one goes.
TEST_F(DnRequestTest, OnlyKeptRequestsAreCancelled) {
    Start(2, 0);
    Request({0x2100}, 0);
    Request({0x2101}, DOWNLOAD_FLAG_CANCELABLE);
    m_client.Run([] { DownloadCancelQueued(); });
    EXPECT_LT(State(kFirstTask + 1), FC_STATE_DONE);
    EXPECT_EQ(State(kFirstTask + 2), FC_STATE_DONE);
}

// Pausing, requesting and resuming issues the request once, on resume; a second pause before the resume keeps
// the records that the first one cancelled, and the resume issues them again.
TEST_F(DnRequestTest, PausedRequestsAreIssuedOnResume) {
    Start(3, 0);
    Request({0x2100}, DOWNLOAD_FLAG_CANCELABLE);
    EXPECT_EQ(Tasks(), 1u);
    m_client.Run([] { DownloadSetPaused(true); });
    EXPECT_EQ(State(kFirstTask + 1), FC_STATE_DONE);
    Request({0x2101}, DOWNLOAD_FLAG_CANCELABLE);
    EXPECT_EQ(Tasks(), 1u);
    m_client.Run([] { DownloadSetPaused(true); });
    m_client.Run([] { DownloadSetPaused(false); });
    EXPECT_EQ(Tasks(), 3u); // both again, once each
    m_client.Run([] { DownloadSetPaused(false); });
    EXPECT_EQ(Tasks(), 3u);
}

int s_order[4];
int s_calls;
void CallbackA() {
    s_order[s_calls++] = 1;
}
void CallbackB() {
    s_order[s_calls++] = 2;
}

// Nothing busy: the callback runs before DownloadWhenIdle returns. Busy: registered twice it runs once, once
// the downloads are done, the callback of the highest address first.
TEST_F(DnRequestTest, CallbacksWaitForTheDownloads) {
    Start(1, 1);
    s_calls = 0;
    m_client.Run([] { DownloadWhenIdle(CallbackA, false); });
    EXPECT_EQ(s_calls, 1);
    s_calls = 0;
    Request({0x2100}, DOWNLOAD_FLAG_CANCELABLE);
    m_client.Run([] {
        DownloadWhenIdle(CallbackA, false);
        DownloadWhenIdle(CallbackB, false);
        DownloadWhenIdle(CallbackA, false);
    });
    EXPECT_EQ(s_calls, 0);
    ASSERT_TRUE(m_client.PumpUntil([&] {
        unsigned bytes;
        m_client.Run([&] { DownloadGetProgress(&bytes); });
        return s_calls > 0;
    }));
    EXPECT_EQ(s_calls, 2);
    bool aFirst = (uintptr_t)&CallbackA > (uintptr_t)&CallbackB;
    EXPECT_EQ(s_order[0], aFirst ? 1 : 2);
    EXPECT_EQ(s_order[1], aFirst ? 2 : 1);
    EXPECT_FALSE(m_client.Run([] { return DownloadIsBusy(); }));
}

// The content manifests (bases 0x2100 and 0x2101, then 0x2102 at low priority) are kept apart: asked again, the
// pending ones are cancelled first. The single manifest request keeps nothing, so cancelling the queue leaves it.
TEST_F(DnRequestTest, ManifestRequestsReplaceThePendingOnes) {
    Start(3, 0);
    m_client.Run([] { DownloadRequestManifests(); });
    EXPECT_EQ(Tasks(), 2u); // tasks 101 and 102; the probe takes 103
    ASSERT_TRUE(m_client.PumpUntil([] { return FcArchiveGetPriorityForTest(0x12102) != FILECLI_NUM_PRIORITY; }));
    EXPECT_EQ(FcArchiveGetPriorityForTest(0x12100), 1u);
    EXPECT_EQ(FcArchiveGetPriorityForTest(0x12102), 0u);
    m_client.Run([] { DownloadRequestManifests(); });
    EXPECT_EQ(State(kFirstTask + 1), FC_STATE_DONE);
    EXPECT_EQ(State(kFirstTask + 2), FC_STATE_DONE);
    EXPECT_LT(State(kFirstTask + 4), FC_STATE_DONE);
    EXPECT_LT(State(kFirstTask + 5), FC_STATE_DONE);
    m_client.Run([] { DownloadRequestManifest(); });
    EXPECT_EQ(State(kFirstTask + 4), FC_STATE_DONE);
    EXPECT_EQ(State(kFirstTask + 5), FC_STATE_DONE);
    m_client.Run([] { DownloadCancelQueued(); });
    EXPECT_LT(State(kFirstTask + 6), FC_STATE_DONE);
}

// A tracked request that waits in the batch keeps the progress hold; the flush that issues it releases it.
TEST_F(DnRequestTest, BatchedTrackedRequestHoldsUntilTheFlush) {
    Start(1, 0);
    FileCliProgress done = {}; // every request expanded: the step jumps to the end unless held
    done.indexTotal = done.downloadIndex = done.bloatIndex = 1;
    m_client.Run([] {
        DownloadSetMode(1);
        DownloadTrackStart(true, false);
    });
    Request({0x2100}, DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_TRACK);
    EXPECT_EQ(Tasks(), 0u);
    EXPECT_EQ(DnTrackGetStep(done), 0u);
    m_client.Run([] { DownloadPump(); });
    EXPECT_EQ(Tasks(), 1u);
    EXPECT_EQ(DnTrackGetStep(done), DN_TRACK_STEPS);
    m_client.Run([] { DownloadTrackStop(); });
}

// A tracked request of no ids, or one made while downloads are disabled, still releases the progress hold.
TEST(DnRequestHoldTest, TrackedRequestOfNoIdsReleasesTheHold) {
    CTempDir dir;
    DnArchiveSetFolderForTest(dir.PathW());
    ASSERT_TRUE(DnArchiveOpen(true));
    DownloadSetEnabled(false);
    DnTrackStart(true, false);
    FileCliProgress progress = {};
    DnTrackDetail detail;
    DnTrackGetDetail(FC_STATE_LOOKUP, progress, &detail);
    EXPECT_EQ(detail.percent, 0u);
    DownloadRequest(0, nullptr, DOWNLOAD_FLAG_CANCELABLE);
    DnTrackGetDetail(FC_STATE_LOOKUP, progress, &detail);
    EXPECT_EQ(detail.percent, 0u);
    DownloadRequest(0, nullptr, DOWNLOAD_FLAG_TRACK);
    DnTrackGetDetail(FC_STATE_LOOKUP, progress, &detail);
    EXPECT_EQ(detail.percent, 100u);
    DnTrackStop();
    DownloadSetEnabled(true);
    DnArchiveRelease();
    DnArchiveSetFolderForTest(nullptr);
}

} // namespace

} // namespace dn_request_test
