// Download progress tracking: the file client's counters as the tracker sees them, on the injected clock.
#include <gtest/gtest.h>

#include <random>

#include "Base/Rtl/Exe/ExeArchiveLocal.h"
#include "Base/Rtl/Exe/ExeFileLocal.h"
#include "Download/DnArchive.h"
#include "Download/DnTrack.h"
#include "Download/Download.h"
#include "Net/FileCli/FileCli.h"
#include "Support/CallLog.h"
#include "Support/FakeClock.h"
#include "Support/TempDir.h"

namespace {

class DnTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        DnArchiveSetFolderForTest(m_dir.PathW());
        ASSERT_TRUE(DnArchiveOpen(true));
        FileCliGetProgress(&m_start);
    }
    void TearDown() override {
        DnTrackStop();
        DnArchiveRelease();
        DnArchiveSetFolderForTest(nullptr);
        DownloadSetEnabled(true);
    }
    // The file client's counters outlive its clients (an earlier test's ten megabytes stay in the process), and
    // the tracker counts from what they were at its start: the tests' counters are given on top of those.
    FileCliProgress Since(FileCliProgress p) const {
        p.downloadIndex += m_start.downloadIndex;
        p.skipped += m_start.skipped;
        p.bloatIndex += m_start.bloatIndex;
        p.indexTotal += m_start.indexTotal;
        p.totalReceived += m_start.totalReceived;
        return p;
    }
    CTempDir m_dir;
    FakeClock m_clock;
    FileCliProgress m_start = {};
};

// A hundred files of random sizes arrive and expand behind them: the step never goes back, stays below 4096
// until the last file is expanded, and is 4096 then.
TEST_F(DnTrackTest, StepClimbsAndReachesTheEndOnlyWhenAllIsExpanded) {
    DnTrackStart(false, false);
    std::mt19937 random(3);
    FileCliProgress p = {};
    p.indexTotal = 100;
    unsigned last = 0;
    for (unsigned i = 0; i <= 100; ++i) {
        SCOPED_TRACE(i);
        FakeClock::Advance(5 + random() % 200);
        p.downloadIndex = i;
        p.bloatIndex = i < 100 ? (i > 3 ? i - 3 : 0) : 99;
        p.expected = i < 100 ? 1000 + random() % 60000 : 0;
        p.received = p.expected / 2;
        p.totalReceived += 1000 + random() % 60000;
        unsigned step = DnTrackGetStep(Since(p));
        EXPECT_GE(step, last);
        EXPECT_LT(step, DN_TRACK_STEPS);
        last = step;
    }
    EXPECT_GT(last, 3000u);
    p.bloatIndex = 100;
    EXPECT_EQ(DnTrackGetStep(Since(p)), DN_TRACK_STEPS);
}

// With the hold the step stays where it is however many bytes come; released, it moves.
TEST_F(DnTrackTest, HoldFreezesTheStep) {
    DnTrackStart(true, true);
    EXPECT_TRUE(DownloadIsLoadingScreenActive());
    FileCliProgress p = {};
    p.indexTotal = 10;
    p.downloadIndex = 5;
    p.bloatIndex = 5;
    p.totalReceived = 5 * 15360;
    FakeClock::Advance(1000);
    EXPECT_EQ(DnTrackGetStep(Since(p)), 0u);
    DnTrackReleaseHold();
    EXPECT_GT(DnTrackGetStep(Since(p)), 0u);
    DnTrackStop();
    EXPECT_FALSE(DownloadIsLoadingScreenActive());
}

bool AutoCommit() {
    return DnArchiveGetArchive()->archiveMgr->m_autoCommit;
}

// While tracking, auto-commit is switched off again 5 s after the last time, whoever switched it on meanwhile;
// the end of tracking switches it on.
TEST_F(DnTrackTest, AutoCommitIsSwitchedOffEveryFiveSeconds) {
    DnTrackStart(false, false);
    EXPECT_FALSE(AutoCommit());
    FileCliProgress p = {};
    DnTrackDetail d;
    for (unsigned round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ExeFileSetAutoCommit(DnArchiveGetArchive(), true);
        FakeClock::Advance(4999);
        DnTrackGetDetail(FC_STATE_CURRENT, Since(p), &d);
        EXPECT_TRUE(AutoCommit());
        FakeClock::Advance(1);
        DnTrackGetDetail(FC_STATE_CURRENT, Since(p), &d);
        EXPECT_FALSE(AutoCommit());
    }
    DnTrackStop();
    EXPECT_TRUE(AutoCommit());
}

// One large file: the step follows its received bytes.
TEST_F(DnTrackTest, OneLargeFileAdvancesWithItsBytes) {
    DnTrackStart(false, false);
    FileCliProgress p = {};
    p.indexTotal = 1;
    p.expected = 10 << 20;
    for (unsigned tenth = 1; tenth <= 9; ++tenth) {
        SCOPED_TRACE(tenth);
        p.received = p.totalReceived = p.expected / 10 * tenth;
        FakeClock::Advance(100);
        unsigned step = DnTrackGetStep(Since(p));
        EXPECT_NEAR(step, 4095.0 * tenth / 10, 20.0);
    }
}

// The rate follows the bytes; after a stall of many sample intervals it falls toward 0.
TEST_F(DnTrackTest, RateFallsAfterAStall) {
    DnTrackStart(false, false);
    FileCliProgress p = {};
    p.indexTotal = 50;
    DnTrackDetail d;
    for (unsigned i = 1; i <= 10; ++i) {
        FakeClock::Advance(100);
        p.downloadIndex = i;
        p.totalReceived = i * 10000;
        DnTrackGetDetail(FC_STATE_CURRENT, Since(p), &d);
    }
    EXPECT_NEAR(d.rate, 100000.0, 1000.0);
    EXPECT_EQ(d.bytes, 100000u);
    EXPECT_EQ(d.phase, DN_PHASE_DOWNLOADING);
    EXPECT_EQ(d.filesRemaining, 50u);
    unsigned before = d.rate;
    uint32_t stamp = d.stamp;
    FakeClock::Advance(2000);
    DnTrackGetDetail(FC_STATE_CURRENT, Since(p), &d);
    EXPECT_LT(d.rate, before / 2);
    EXPECT_NE(d.stamp, stamp);
    FakeClock::Advance(60000);
    DnTrackGetDetail(FC_STATE_CURRENT, Since(p), &d);
    EXPECT_LT(d.rate, before / 50);
}

// The phase follows the file client's state and the counters.
TEST_F(DnTrackTest, PhasesFollowTheStateAndTheCounters) {
    DnTrackStart(false, false);
    struct Case {
        unsigned state;
        uint32_t downloadIndex;
        uint32_t bloatIndex;
        unsigned phase;
    };
    const Case cases[] = {
        {FC_STATE_LOOKUP, 0, 0, DN_PHASE_IDLE},         {FC_STATE_KNOWN, 1, 0, DN_PHASE_IDLE},
        {FC_STATE_CURRENT, 1, 0, DN_PHASE_DOWNLOADING}, {FC_STATE_CURRENT, 4, 2, DN_PHASE_EXPANDING},
        {FC_STATE_DONE, 4, 4, DN_PHASE_COMPLETE},       {FC_STATE_NO_SERVER, 0, 0, DN_PHASE_NO_SERVER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        FileCliProgress p = {};
        p.indexTotal = 4;
        p.downloadIndex = c.downloadIndex;
        p.bloatIndex = c.bloatIndex;
        DnTrackDetail d;
        FakeClock::Advance(50);
        DnTrackGetDetail(c.state, Since(p), &d);
        EXPECT_EQ(d.phase, c.phase);
    }
}

// Downloads disabled: without the hold the figure is complete, with it nothing.
TEST_F(DnTrackTest, DisabledDownloadsAreComplete) {
    DownloadSetEnabled(false);
    FileCliProgress p = {};
    DnTrackDetail d;
    DnTrackStart(false, false);
    DnTrackGetDetail(FC_STATE_LOOKUP, Since(p), &d);
    EXPECT_EQ(d.percent, 100u);
    EXPECT_EQ(d.steps, DN_TRACK_STEPS);
    EXPECT_EQ(d.phase, DN_PHASE_COMPLETE);
    DnTrackStart(true, false);
    DnTrackGetDetail(FC_STATE_LOOKUP, Since(p), &d);
    EXPECT_EQ(d.percent, 0u);
    EXPECT_EQ(d.phase, DN_PHASE_COMPLETE);
}

} // namespace
