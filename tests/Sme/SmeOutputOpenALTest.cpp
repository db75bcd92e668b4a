#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

#include "SmeApi.h"
#include "SmeOutput.h"
#include "SmeOutputOpenAL.h"
#include "SmeRenderDevices.h"
#include "SmeSystem.h"
#include "Support/WaitUntil.h"

namespace {

// An OpenAL system on OpenAL Soft's null back end, released with the scope.
struct OpenALSystem {
    OpenALSystem() {
        setenv("ALSOFT_DRIVERS", "null", 1);
        EXPECT_EQ(SmeSystemCreate(&system), SME_OK);
        EXPECT_EQ(SmeSystemSetOutput(system, SME_OUTPUT_OPENAL), SME_OK);
        EXPECT_EQ(SmeSystemSetDspBufferSize(system, 1024, 4), SME_OK);
    }
    ~OpenALSystem() { EXPECT_EQ(SmeSystemRelease(system), SME_OK); }
    SmeOutput* Output() const { return system->output; }
    SmeSystem* system = nullptr;
};

} // namespace

TEST(SmeOutputOpenAL, StereoWithoutEaxMakesSixVoicesAndTwoMixSources) {
    SmeRenderManualTimers timers;
    OpenALSystem s;
    int drivers = 0;
    ASSERT_EQ(SmeSystemGetNumDrivers(s.system, &drivers), SME_OK);
    ASSERT_GE(drivers, 1);
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    EXPECT_EQ(SmeOpenALSourceCount(s.Output()), 8);
    EXPECT_EQ(SmeOpenALVoiceCount(s.Output()), 6);
    EXPECT_EQ(s.system->outputRate, 44100);
    EXPECT_EQ(s.system->format, 2);
}

TEST(SmeOutputOpenAL, ADeviceGrantingOneSourceFailsInit) {
    // OpenAL Soft reads its configuration once per process, so the one-source device lives in a child.
    char path[] = "/tmp/sme-openal-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char config[] = "[general]\nsources = 1\n";
    ASSERT_EQ(write(fd, config, sizeof config - 1), (ssize_t)(sizeof config - 1));
    close(fd);
    EXPECT_EXIT(
        {
            setenv("ALSOFT_CONF", path, 1);
            OpenALSystem s;
            const SmeResult result = SmeSystemInit(s.system, 0, 0, nullptr);
            _exit(result == SME_ERR_OUTPUT_INIT && SmeOpenALSourceCount(s.Output()) == 0 ? 60 : 1);
        },
        ::testing::ExitedWithCode(60), "");
    unlink(path);
}

TEST(SmeOutputOpenAL, AStarvedMixSourceRestartsAtTheNextPositionRead) {
    SmeRenderManualTimers timers; // nothing refills the mix source
    OpenALSystem s;
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    const SmeOutputDesc& desc = s.Output()->desc;
    uint64_t position = 0;
    // The four queued blocks (93 ms) play out; the source has starved and reads as position 0 when restarted.
    usleep(300000);
    ASSERT_EQ(desc.getPosition(&s.Output()->state, &position), SME_OK);
    EXPECT_EQ(position, 0u);
    // Restarted, it plays its blocks again, so the position moves on from 0.
    EXPECT_TRUE(WaitUntil([&] {
        desc.getPosition(&s.Output()->state, &position);
        return position > 0;
    }));
}

TEST(SmeOutputOpenAL, TheTimerKeepsTheMixSourceFed) {
    OpenALSystem s;
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    EXPECT_TRUE(WaitUntil([&] { return s.system->mixedSamples >= 44100 / 4; }));
    EXPECT_EQ(s.system->mixedSamples % 1024, 0u);
}

TEST(SmeOutputOpenAL, WithoutTheLibraryInitAnswersTheNoDeviceCode) {
    SmeOpenALSetLibraryForTest("libopenal-missing.so.1");
    {
        OpenALSystem s;
        int drivers = -1;
        EXPECT_EQ(SmeSystemGetNumDrivers(s.system, &drivers), SME_ERR_OUTPUT_INIT);
        EXPECT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_ERR_OUTPUT_INIT);
    }
    SmeOpenALSetLibraryForTest(nullptr);
}
