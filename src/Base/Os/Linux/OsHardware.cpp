/*
 * Exercises processor and memory with a repeatable calculation and compares its running values
 * with known results. OsHardwareSelfTest picks a number of steps from earlier timings, and Step
 * keeps its place in s_test between calls: all blocks are filled, then checked once per cycle, and
 * after the last cycle filled anew. A mismatch is remembered, so later calls return 0 at once.
 */
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "Base/Os/Linux/OsAppLocal.h"
#include "Base/Os/OsApp.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

using namespace IOsApp;

static char s_caption[256] = "The application";

namespace {

struct SelfTest {
    double* area;
    // One value per block, carried from cycle to cycle and cleared after each fill.
    uint32_t running[SELFTEST_BLOCKS];
    unsigned block;
    uint32_t cycle = SELFTEST_FILL;
    bool failed;
    uint32_t totalSteps;
    uint32_t totalUs; // measured in microseconds: one call often takes less than a millisecond
};

SelfTest s_test;

// The area is released at process exit.
struct SelfTestRelease {
    ~SelfTestRelease() {
        if (s_test.area) MemFree(s_test.area);
    }
} s_release;

uint64_t NowUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000 + (uint64_t)now.tv_nsec / 1000;
}

void Step() {
    double* block = s_test.area + (size_t)s_test.block * SELFTEST_VALUES;
    if (s_test.cycle == SELFTEST_FILL) {
        SelfTestFill(block);
        if (++s_test.block == SELFTEST_BLOCKS) {
            s_test.block = 0;
            s_test.cycle = 0;
            for (uint32_t& running : s_test.running)
                running = 0;
        }
        return;
    }
    uint32_t running = SelfTestCheck(block, s_test.running[s_test.block]);
    s_test.running[s_test.block] = running;
    // All blocks start with the same values and a running value of 0, so one expected result per
    // cycle serves them all.
    if (running != SELFTEST_EXPECTED[s_test.cycle]) s_test.failed = true;
    if (++s_test.block == SELFTEST_BLOCKS) {
        s_test.block = 0;
        if (++s_test.cycle == SELFTEST_CYCLES) s_test.cycle = SELFTEST_FILL;
    }
}

} // namespace

// Values in [1, 2) derived from the index, written from the end of the block backwards.
void IOsApp::SelfTestFill(double* block) {
    for (unsigned i = SELFTEST_VALUES; i-- > 0;)
        block[i] = 1.0 + (double)((i * 40503u) & 0xFFFF) / 65536.0;
}

// Every value stays in [1, 2): a * d is in [1, 4), (a + d) / (a * d) in (0.5, 2].
uint32_t IOsApp::SelfTestCheck(double* block, uint32_t running) {
    for (unsigned k = 0; k < SELFTEST_ITERATIONS; ++k) {
        running = running * 1664525u + 1013904223u;
        // Both indices can reach 65535, so a block must hold 65536 values.
        unsigned i = running >> 16;
        unsigned j = (running >> 5) & 0xFFFF;
        double a = block[i];
        double d = block[j];
        double x = a * d;
        double y = (a + d) / x;
        block[i] = 1.0 + (x + y) * 0.125;
        // Scaling by 2^20 mixes in 20 fraction bits, so a wrong value also changes which elements
        // are picked next.
        running ^= (uint32_t)(block[i] * 1048576.0);
    }
    return running;
}

#ifdef VANDREL_TEST_HOOKS
double* IOsApp::SelfTestBlockForTest(unsigned block) {
    return s_test.area + (size_t)block * SELFTEST_VALUES;
}

void IOsApp::SelfTestResetForTest() {
    if (s_test.area) MemFree(s_test.area);
    s_test = SelfTest{};
}
#endif

void OsSetAppCaption(const char* text) {
    StrCopyA(s_caption, text, sizeof s_caption);
}

unsigned OsHardwareSelfTest(unsigned milliseconds) {
    if (s_test.failed) return 0;
    if (!s_test.area)
        s_test.area = (double*)MemAlloc(SELFTEST_BLOCKS * SELFTEST_VALUES * sizeof(double), 0, __FILE__, __LINE__);
    uint64_t start = NowUs();
    uint64_t steps = 10;
    if (s_test.totalUs) {
        // Steps that fit at the average speed so far: 2 ms after 100 steps in 500 us gives 2000 *
        // 100 / 500 = 400. At least 10 steps are asked for, even with no time given.
        uint64_t budget = (uint64_t)milliseconds * 1000 * s_test.totalSteps / s_test.totalUs;
        if (budget > steps) steps = budget;
    }
    uint32_t done = 0;
    while (done < steps && !s_test.failed) {
        Step();
        ++done;
    }
    uint32_t spent = (uint32_t)(NowUs() - start);
    // Both sums restart together before either could wrap, as their ratio is what counts.
    if (s_test.totalSteps > UINT32_MAX - done || s_test.totalUs > UINT32_MAX - spent) {
        s_test.totalSteps = 0;
        s_test.totalUs = 0;
    }
    s_test.totalSteps += done;
    s_test.totalUs += spent;
    return !s_test.failed;
}

void OsHardwareFault() {
    char text[512];
    StrPrintfA(text, sizeof text,
               "%s detected a possible hardware malfunction. This may be due to a faulty or overheating processor or "
               "memory chip. The application will now terminate.",
               s_caption);
    LogMsgA(LOG_TYPE_ERROR, "%s: %s", s_caption, text);
    fprintf(stderr, "%s: %s\n", s_caption, text);
    ErrorSetFailing();
    // Ends the process without exit handlers or static destructors, so s_release does not run.
    _exit(1);
}
