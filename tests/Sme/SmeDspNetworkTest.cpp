#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "SmeDspConnection.h"
#include "SmeDspUnit.h"
#include "SmeGlobals.h"
#include "SmeRenderCompare.h"
#include "SmeRenderDsp.h"
#include "SmeRenderSignal.h"
#include "SmeRenderSystem.h"

namespace {

constexpr uint32_t FRAMES = 64;

// A stereo system on the float test output, with helpers to make active units.
struct NetworkFixture {
    NetworkFixture() {
        EXPECT_EQ(render.Init(), SME_OK);
        // The target starts without the master channel group's unit, so that it holds only what a test links.
        EXPECT_EQ(Target()->DisconnectAllNow(true, false, true), SME_OK);
    }

    SmeDspUnit* Make(const SmeDspPluginRecord& record) {
        SmeDspUnit* unit = nullptr;
        EXPECT_EQ(render.system->CreateDsp(&record, &unit), SME_OK);
        unit->AddFlags(DSP_UNIT_ACTIVE);
        units.push_back(unit);
        return unit;
    }
    SmeDspUnit* Source(float value, int channels = 2) {
        SmeDspUnit* unit = Make(SmeRenderSourceRecord(channels));
        EXPECT_EQ(unit->SetParameter(0, value), SME_OK);
        return unit;
    }
    void Link(SmeDspUnit* output, SmeDspUnit* input) {
        EXPECT_EQ(output->ConnectNow(input, true, nullptr, nullptr, true), SME_OK);
    }
    std::vector<float> Pull(bool flush = true) { return render.Pull(FRAMES, flush); }
    SmeDspUnit* Target() { return render.system->channelGroupTarget; }
    int Inputs(SmeDspUnit* unit) {
        int count = -1;
        EXPECT_EQ(unit->GetInputCount(&count, true), SME_OK);
        return count;
    }

    ~NetworkFixture() {
        for (SmeDspUnit* unit : units)
            EXPECT_EQ(unit->Release(true), SME_OK);
    }

    SmeRenderSystem render;
    std::vector<SmeDspUnit*> units;
};

std::vector<float> Dc(float value) {
    return SmeRenderDc(FRAMES, 2, value);
}

} // namespace

TEST(SmeDspNetwork, SourceReachesTheRoot) {
    NetworkFixture f;
    SmeDspUnit* source = f.Source(0.5f);
    f.Link(f.Target(), source);
    // A single input at volume 1 with default levels passes through unchanged.
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(0.5f), SME_RENDER_EXACT));
    EXPECT_EQ(f.render.pullResult, SME_OK);
    EXPECT_EQ(source->level, 2);

    // Mono on stereo: the default matrix puts sqrt(0.5) on both sides, ramped in from silence.
    SmeDspUnit* mono = f.Source(1.0f, 1);
    f.Link(f.Target(), mono);
    f.Pull();
    std::vector<float> expected = Dc(0.5f + std::sqrt(0.5f));
    EXPECT_TRUE(SmeRenderNear(f.Pull(), expected, SME_RENDER_VECTOR));
}

TEST(SmeDspNetwork, SilentUnitsAddNothing) {
    NetworkFixture f;
    SmeDspUnit* quiet = f.Make(SmeRenderPassRecord()); // no input, no read operation
    f.Link(f.Target(), quiet);
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(0), SME_RENDER_EXACT));
    EXPECT_TRUE(quiet->Flags() & DSP_UNIT_SILENT);

    SmeDspUnit* source = f.Source(0.25f);
    f.Link(f.Target(), source);
    source->RemoveFlags(DSP_UNIT_ACTIVE);
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(0), SME_RENDER_EXACT));
    EXPECT_EQ(SmeRenderPluginOf(source)->reads, 0);
    source->AddFlags(DSP_UNIT_ACTIVE);
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(0.25f), SME_RENDER_EXACT));
}

// The target last passed a mono block through; now a silent input comes first and a stereo one second. The
// silent input clears the whole stereo block the second one is mixed into, not only a mono block's width.
TEST(SmeDspNetwork, SilentFirstInputClearsTheWholeBlock) {
    NetworkFixture f;
    SmeDspUnit* mono = f.Source(1.0f, 1);
    f.Link(f.Target(), mono);
    f.Pull(); // the root's link now carries mono-to-stereo levels: sqrt(0.5) of the left channel on both sides
    ASSERT_EQ(f.Target()->lastOutputChannels, 1);
    ASSERT_EQ(f.Target()->DisconnectNow(mono, nullptr, true), SME_OK);
    f.Link(f.Target(), f.Make(SmeRenderPassRecord()));
    f.Link(f.Target(), f.Source(0.5f));
    float* block = f.render.system->ScratchBuffer(f.Target()->level);
    std::fill(block, block + 2 * FRAMES, NAN);
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(0.5f * std::sqrt(0.5f)), SME_RENDER_VECTOR));
}

// A gain read by two outputs runs once per block; both get its processed block from its own buffer, and its
// history holds the block once.
TEST(SmeDspNetwork, SharedUnitRunsOncePerBlock) {
    NetworkFixture f;
    SmeDspUnit* source = f.Source(0.5f);
    SmeDspUnit* gain = f.Make(SmeRenderGainRecord());
    ASSERT_EQ(gain->SetParameter(0, 2), SME_OK);
    SmeDspUnit* left = f.Make(SmeRenderPassRecord());
    SmeDspUnit* right = f.Make(SmeRenderPassRecord());
    f.Link(gain, source);
    f.Link(left, gain);
    f.Link(right, gain);
    f.Link(f.Target(), left);
    f.Link(f.Target(), right);
    EXPECT_NE(gain->privateBuffer, nullptr);
    EXPECT_EQ(gain->level, 3);
    SmeDspFilter* filter = static_cast<SmeDspFilter*>(gain);
    ASSERT_EQ(filter->StartHistory(1024), SME_OK);

    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(2.0f), SME_RENDER_EXACT));
    EXPECT_EQ(SmeRenderPluginOf(gain)->reads, 1);
    EXPECT_EQ(SmeRenderPluginOf(source)->reads, 1);
    EXPECT_EQ(filter->historyPosition, (int)FRAMES);
    EXPECT_EQ(filter->history[0], 1.0f);
    f.Pull();
    EXPECT_EQ(SmeRenderPluginOf(gain)->reads, 2);
    EXPECT_EQ(filter->historyPosition, 2 * (int)FRAMES);

    // Back to one output: the private buffer goes.
    EXPECT_EQ(right->DisconnectNow(gain, nullptr, true), SME_OK);
    EXPECT_EQ(gain->privateBuffer, nullptr);
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(1.0f), SME_RENDER_EXACT));
}

TEST(SmeDspNetwork, RefusedLinks) {
    NetworkFixture f;
    static SmeDspUnit* s_reported[2];
    static int s_kind;
    g_smeGlobals.callback = [](SmeSystem*, int kind, void* first, void* second) {
        s_kind = kind;
        s_reported[0] = (SmeDspUnit*)first;
        s_reported[1] = (SmeDspUnit*)second;
        return (SmeResult)SME_OK;
    };
    SmeDspUnit* upper = f.Make(SmeRenderPassRecord());
    SmeDspUnit* lower = f.Make(SmeRenderPassRecord());
    f.Link(f.Target(), upper);
    f.Link(upper, lower);
    const int used = f.render.system->connectionPool.usedCount;

    EXPECT_EQ(lower->ConnectNow(upper, true, nullptr, nullptr, true), SME_ERR_DSP_CONNECTION);
    EXPECT_EQ(s_kind, SME_CALLBACK_BAD_DSP_CONNECTION);
    EXPECT_EQ(s_reported[0], lower);
    EXPECT_EQ(s_reported[1], upper);
    EXPECT_EQ(upper->ConnectNow(upper, true, nullptr, nullptr, true), SME_ERR_DSP_CONNECTION);
    // Through the queue the refusal is only reported; the connection goes back to the pool.
    s_kind = 0;
    EXPECT_EQ(lower->AddInput(f.Target(), nullptr), SME_OK);
    f.Pull();
    EXPECT_EQ(s_kind, SME_CALLBACK_BAD_DSP_CONNECTION);
    EXPECT_EQ(f.Inputs(lower), 0);
    EXPECT_EQ(f.render.system->connectionPool.usedCount, used);
    g_smeGlobals.callback = nullptr;

    SmeDspUnit* root = f.render.system->soundCardUnit;
    EXPECT_EQ(upper->ConnectNow(root, false, nullptr, nullptr, true), SME_ERR_DSP_CONNECTION);
    EXPECT_EQ(upper->QueueConnect(root, false, nullptr, nullptr), SME_ERR_DSP_CONNECTION);
    EXPECT_EQ(upper->ConnectNow(nullptr, false, nullptr, nullptr, true), SME_ERR_INVALID_PARAM);

    // Without the check a detached cycle is made; attaching it below the root is refused once it would go
    // deeper than the scratch buffers reach, and the link is not made.
    SmeDspUnit* a = f.Make(SmeRenderPassRecord());
    SmeDspUnit* b = f.Make(SmeRenderPassRecord());
    f.Link(a, b);
    EXPECT_EQ(b->ConnectNow(a, false, nullptr, nullptr, true), SME_OK);
    EXPECT_EQ(f.Target()->ConnectNow(a, false, nullptr, nullptr, true), SME_ERR_INTERNAL);
    EXPECT_EQ(f.Inputs(f.Target()), 1);
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(0), SME_RENDER_EXACT));

    // Disconnecting a unit that is not an input changes nothing.
    EXPECT_EQ(upper->DisconnectNow(b, nullptr, true), SME_ERR_DSP_NOT_FOUND);
    EXPECT_EQ(f.Inputs(upper), 1);
}

TEST(SmeDspNetwork, Parameters) {
    NetworkFixture f;
    SmeDspUnit* source = f.Source(0);
    EXPECT_EQ(source->SetParameter(-1, 0), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(source->SetParameter(1, 0), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(source->SetParameter(0, 100), SME_OK);
    EXPECT_EQ(SmeRenderPluginOf(source)->value, 16.0f); // clamped to the maximum
    float value = 0;
    char text[8] = {};
    EXPECT_EQ(source->GetParameter(0, &value, text, sizeof text), SME_OK);
    EXPECT_EQ(value, 16.0f);
    EXPECT_STREQ(text, "16.00");
    EXPECT_EQ(source->GetParameter(1, &value, text, sizeof text), SME_ERR_INVALID_PARAM);
    char name[16], label[16], description[8];
    float minimum = 0, maximum = 0;
    EXPECT_EQ(source->GetParameterInfo(0, name, label, description, sizeof description, &minimum, &maximum), SME_OK);
    EXPECT_STREQ(name, "Value");
    EXPECT_STREQ(description, "The val");
    EXPECT_EQ(minimum, -16.0f);
    EXPECT_EQ(maximum, 16.0f);

    SmeDspUnit* pass = f.Make(SmeRenderPassRecord());
    EXPECT_EQ(pass->SetParameter(0, 1), SME_ERR_UNSUPPORTED_CALL);
    EXPECT_EQ(pass->Reset(), SME_ERR_UNSUPPORTED_CALL);
    EXPECT_EQ(pass->SetDefaults(22050, 2, -3, 300), SME_OK);
    float frequency = 0, volume = 0, pan = 0;
    int priority = 0;
    EXPECT_EQ(pass->GetDefaults(&frequency, &volume, &pan, &priority), SME_OK);
    EXPECT_EQ(frequency, 22050.0f);
    EXPECT_EQ(volume, 1.0f);
    EXPECT_EQ(pan, -1.0f);
    EXPECT_EQ(priority, 256);
}

TEST(SmeDspNetwork, QueuedChanges) {
    NetworkFixture f;
    SmeDspUnit* source = f.Source(0.5f);
    SmeDspConnection* connection = nullptr;
    ASSERT_EQ(f.Target()->AddInput(source, &connection), SME_OK);
    ASSERT_EQ(connection->SetVolume(0.5f), SME_OK); // levels may be set before the link is made
    EXPECT_EQ(f.Target()->inputCount, 0);
    f.Pull();
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(0.25f), SME_RENDER_EXACT));

    // A queued disconnect silences the unit in the next block, before the flush has run.
    ASSERT_EQ(f.Target()->QueueDisconnect(source), SME_OK);
    EXPECT_TRUE(SmeRenderNear(f.Pull(false), Dc(0), SME_RENDER_EXACT));
    EXPECT_EQ(f.Target()->inputCount, 1);
    f.Pull();
    EXPECT_EQ(f.Target()->inputCount, 0);
    EXPECT_FALSE(source->Flags() & DSP_UNIT_CHANGE_QUEUED);

    // More changes than request records: the queue applies itself when it runs out, and none is lost.
    for (int i = 0; i < 1500; ++i) {
        if (i % 2 == 0)
            ASSERT_EQ(f.Target()->AddInput(source, nullptr), SME_OK);
        else
            ASSERT_EQ(f.Target()->QueueDisconnect(source), SME_OK);
    }
    EXPECT_EQ(f.Inputs(f.Target()), 0);
    EXPECT_EQ(f.Target()->AddInput(source, nullptr), SME_OK);
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(0.5f), SME_RENDER_EXACT));
    ASSERT_EQ(source->QueueDisconnectAll(false, true), SME_OK);
    EXPECT_TRUE(source->Flags() & DSP_UNIT_CHANGE_QUEUED);
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(0), SME_RENDER_EXACT));
    EXPECT_EQ(f.Inputs(f.Target()), 0);
    EXPECT_EQ(f.render.system->connectionPool.usedCount, 1); // the root's link to the target
}

TEST(SmeDspNetwork, InsertAndRemove) {
    NetworkFixture f;
    SmeDspUnit* source = f.Source(0.5f);
    SmeDspUnit* gain = f.Make(SmeRenderGainRecord());
    ASSERT_EQ(gain->SetParameter(0, 3), SME_OK);
    gain->RemoveFlags(DSP_UNIT_ACTIVE);
    f.Link(f.Target(), source);

    // Inserted before input 0 through the queue: active and marked as inserted.
    ASSERT_EQ(f.render.system->QueueDspRequest(SME_DSP_REQUEST_INSERT, f.Target(), gain, nullptr, 0), SME_OK);
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(1.5f), SME_RENDER_EXACT));
    EXPECT_EQ(gain->Flags() & (DSP_UNIT_INSERTED | DSP_UNIT_ACTIVE), DSP_UNIT_INSERTED | DSP_UNIT_ACTIVE);
    SmeDspUnit* input = nullptr;
    ASSERT_EQ(gain->GetInput(0, &input, nullptr, true), SME_OK);
    EXPECT_EQ(input, source);

    // Removed: its input joins its output through a fresh connection.
    SmeDspConnection* old = nullptr;
    ASSERT_EQ(f.Target()->GetInput(0, nullptr, &old, true), SME_OK);
    ASSERT_EQ(old->SetVolume(0.5f), SME_OK);
    ASSERT_EQ(gain->Remove(), SME_OK);
    SmeDspConnection* fresh = nullptr;
    ASSERT_EQ(f.Target()->GetInput(0, &input, &fresh, true), SME_OK);
    EXPECT_EQ(input, source);
    EXPECT_EQ(fresh->volume, 1.0f);
    EXPECT_EQ(fresh->levelsSet, 0);
    EXPECT_EQ(gain->Flags() & (DSP_UNIT_INSERTED | DSP_UNIT_ACTIVE), 0u);
    EXPECT_EQ(gain->inputCount + gain->outputCount, 0);
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(0.5f), SME_RENDER_EXACT));
}

// A unit that finishes inside a block is marked finished after it, so the block's tail is heard.
TEST(SmeDspNetwork, FinishTakesEffectAfterTheBlock) {
    NetworkFixture f;
    SmeDspUnit* source = f.Source(0.5f);
    f.Link(f.Target(), source);
    ASSERT_EQ(source->SetFinished(true, false), SME_OK);
    EXPECT_FALSE(source->Flags() & DSP_UNIT_FINISHED);
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(0.5f), SME_RENDER_EXACT));
    EXPECT_TRUE(source->Flags() & DSP_UNIT_FINISHED);
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(0), SME_RENDER_EXACT));
    ASSERT_EQ(source->SetFinished(false, false), SME_OK);
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(0.5f), SME_RENDER_EXACT));
}

// One thread changes the network through the queue and sets parameters while the mixer pulls. Every block is
// one state of the network (each source adds a constant), and at the end the network is what the client made.
TEST(SmeDspNetwork, ClientAndMixerThreads) {
    NetworkFixture f;
    constexpr int SOURCES = 4, BLOCKS = 10000;
    SmeDspUnit* sources[SOURCES];
    for (int k = 0; k < SOURCES; ++k)
        sources[k] = f.Source((float)(1 << k));
    std::atomic<bool> done{false};
    bool linked[SOURCES] = {};

    std::thread client([&] {
        for (int i = 0; !done; ++i) {
            int k = i % SOURCES;
            if (linked[k])
                ASSERT_EQ(f.Target()->QueueDisconnect(sources[k]), SME_OK);
            else
                ASSERT_EQ(f.Target()->AddInput(sources[k], nullptr), SME_OK);
            linked[k] = !linked[k];
            ASSERT_EQ(sources[k]->SetParameter(0, (float)(1 << k)), SME_OK);
        }
    });
    int torn = 0;
    for (int b = 0; b < BLOCKS; ++b) {
        std::vector<float> block = f.Pull();
        for (float v : block)
            torn += v != block[0];
    }
    done = true;
    client.join();
    EXPECT_EQ(torn, 0);

    float expected = 0;
    for (int k = 0; k < SOURCES; ++k)
        expected += linked[k] ? (float)(1 << k) : 0.0f;
    f.Pull();
    EXPECT_TRUE(SmeRenderNear(f.Pull(), Dc(expected), SME_RENDER_EXACT));
    int count = 0;
    for (bool l : linked)
        count += l;
    EXPECT_EQ(f.Inputs(f.Target()), count);
    EXPECT_EQ(f.render.system->connectionPool.usedCount, count + 1);
}
