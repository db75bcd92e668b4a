#include <gtest/gtest.h>

#include <vector>

#include "Base/Services/DataUpgrade.h"

namespace {

// Each step appends its version number to the record; step 3 fails.
bool AppendStep(unsigned bytes, const void* data, void* context, TArray<uint8_t>* output) {
    EXPECT_EQ(output->Count(), 0u);
    ++*(unsigned*)context;
    output->AddBytes(data, bytes);
    output->Add((uint8_t)bytes);
    return bytes != 3;
}

TEST(DataUpgrade, StepsChainAndTheResultEndsInTheCallersArray) {
    const FDataUpgrade steps[] = {AppendStep, AppendStep, AppendStep, AppendStep, nullptr};
    const uint8_t record[] = {9};
    struct Case {
        unsigned from, to;
        unsigned reached, runs;
        std::vector<uint8_t> result;
    };
    const Case cases[] = {
        {0, 0, 0, 0, {9}},       // already current: copied
        {0, 1, 1, 1, {9, 1}},    // written in place
        {0, 2, 2, 2, {9, 1, 2}}, // left in the spare, copied back
        {0, 3, 2, 3, {9, 1, 2}}, // the third step fails: the last good record
        {4, 6, 4, 0, {9}},       // a null entry ends the chain at once
    };
    for (const Case& c : cases) {
        TArray<uint8_t> output;
        output.Add(0xEE); // stale content must not survive
        unsigned runs = 0;
        EXPECT_EQ(DataUpgrade(1, record, c.from, c.to, steps, &runs, &output), c.reached) << c.from << c.to;
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(std::vector<uint8_t>(output.Ptr(), output.Term()), c.result) << c.from << "->" << c.to;
    }
}

} // namespace
