#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "SmeDspUnit.h"
#include "SmePluginRegistry.h"
#include "SmeRenderSystem.h"
#include "SmeReverb.h"
#include "SmeSystem.h"

namespace {

// The parameters the reverb unit was sent, in order.
std::vector<std::pair<int, float>> s_sent;

// A stand-in for the "SFX Reverb" effect (DSP type 18) that records the parameters it is sent.
SmeDspPluginRecord RecordingReverb() {
    SmeDspPluginRecord record = {};
    std::strcpy(record.name, "Recording Reverb");
    record.version = SME_DSP_VERSION;
    record.paramCount = 15;
    record.setParameter = [](SmeDspPluginContext*, int index, float value) -> SmeResult {
        s_sent.emplace_back(index, value);
        return SME_OK;
    };
    record.type = 18;
    return record;
}

struct Reverbs {
    // With `recording`, the stand-in takes the built-in effect's place.
    explicit Reverbs(bool recording = true) {
        SmePluginRegistry* registry = nullptr;
        EXPECT_EQ(render.system->GetPluginRegistry(&registry), SME_OK);
        if (!recording) {
            EXPECT_EQ(render.Init(4), SME_OK);
            return;
        }
        int count = 0;
        registry->GetNumDsps(&count);
        for (int i = 0; i < count; ++i) {
            SmeDspPluginRecord* description = nullptr;
            if (registry->GetDsp(i, &description) == SME_OK && description->type == 18) {
                EXPECT_EQ(registry->Unregister(SME_PLUGIN_DSP, i), SME_OK);
                break;
            }
        }
        const SmeDspPluginRecord record = RecordingReverb();
        EXPECT_EQ(registry->RegisterDsp(&record, nullptr, nullptr), SME_OK);
        EXPECT_EQ(render.Init(4), SME_OK);
        s_sent.clear();
    }
    SmeRenderSystem render;
};

} // namespace

TEST(SmeReverb, PropertiesAreClampedPerInstance) {
    Reverbs r;
    SmeReverb& reverb = r.render.system->mainReverb;
    SmeReverbProperties read = {};
    read.instance = 2;
    ASSERT_EQ(reverb.GetProperties(&read), SME_OK);
    EXPECT_EQ(read.instance, 2);
    EXPECT_EQ(read.environment, -1);
    EXPECT_EQ(read.room, -10000);
    EXPECT_EQ(read.flags, 0x33Fu);

    SmeReverbProperties wild = SME_REVERB_OFF;
    wild.instance = 1;
    wild.decayTime = 30;
    wild.reflectionsDelay = 0.5f;
    wild.environment = 40;
    wild.room = 500;
    wild.reverb = -20000;
    wild.hfReference = 10;
    ASSERT_EQ(reverb.SetProperties(&wild), SME_OK);
    read.instance = 1;
    ASSERT_EQ(reverb.GetProperties(&read), SME_OK);
    EXPECT_EQ(read.decayTime, 20.0f);
    EXPECT_EQ(read.reflectionsDelay, 0.3f);
    EXPECT_EQ(read.environment, 25);
    EXPECT_EQ(read.room, 0);
    EXPECT_EQ(read.reverb, -10000);
    EXPECT_EQ(read.hfReference, 1000.0f);
    // Other instances keep theirs.
    read.instance = 0;
    ASSERT_EQ(reverb.GetProperties(&read), SME_OK);
    EXPECT_EQ(read.decayTime, 1.0f);

    for (int instance : {4, -1}) {
        wild.instance = instance;
        EXPECT_EQ(reverb.SetProperties(&wild), SME_ERR_REVERB_INSTANCE);
        read.instance = instance;
        EXPECT_EQ(reverb.GetProperties(&read), SME_ERR_REVERB_INSTANCE);
    }
    EXPECT_EQ(reverb.GetProperties(nullptr), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(reverb.CreateUnit(4), SME_ERR_REVERB_INSTANCE);
}

TEST(SmeReverb, OnlyChangedFieldsReachTheUnit) {
    Reverbs r;
    SmeReverb& reverb = r.render.system->mainReverb;
    ASSERT_EQ(reverb.CreateUnit(0), SME_OK);
    SmeDspUnit* unit = reverb.instances[0].unit;
    ASSERT_NE(unit, nullptr);
    // Made to pass only the reverberated signal.
    EXPECT_EQ(s_sent, (std::vector<std::pair<int, float>>{{0, -10000.0f}}));

    s_sent.clear();
    SmeReverbProperties p = SME_REVERB_OFF;
    p.environment = 3;
    p.reverb = -500;
    ASSERT_EQ(reverb.SetProperties(&p), SME_OK);
    EXPECT_EQ(s_sent, (std::vector<std::pair<int, float>>{{8, -500.0f}}));
    EXPECT_NE(unit->Flags() & DSP_UNIT_ACTIVE, 0u);

    s_sent.clear();
    p.room = -1000;
    p.decayTime = 2;
    p.lfReference = 100;
    ASSERT_EQ(reverb.SetProperties(&p), SME_OK);
    EXPECT_EQ(s_sent, (std::vector<std::pair<int, float>>{{1, -1000.0f}, {4, 2.0f}, {14, 100.0f}}));

    // The system's own reverb switches its unit off without an environment, unless an ambient reverb is set.
    p.environment = -1;
    ASSERT_EQ(reverb.SetProperties(&p), SME_OK);
    EXPECT_EQ(unit->Flags() & DSP_UNIT_ACTIVE, 0u);
    r.render.system->ambientSet = true;
    ASSERT_EQ(reverb.SetProperties(&p), SME_OK);
    EXPECT_NE(unit->Flags() & DSP_UNIT_ACTIVE, 0u);
    r.render.system->ambientSet = false;
    ASSERT_EQ(reverb.SetSwitchOffAndReapply(false), SME_OK);
    EXPECT_NE(unit->Flags() & DSP_UNIT_ACTIVE, 0u);
}

TEST(SmeReverb, TheBuiltInEffectReverberatesOnlyWhatItIsSent) {
    Reverbs r(false);
    SmeReverb& reverb = r.render.system->mainReverb;
    ASSERT_EQ(reverb.CreateUnit(0), SME_OK);
    SmeDspUnit* unit = reverb.instances[0].unit;
    ASSERT_NE(unit, nullptr);
    char name[SME_DSP_NAME_CHARS] = {};
    ASSERT_EQ(unit->GetInfo(name, nullptr, nullptr, nullptr, nullptr), SME_OK);
    EXPECT_STREQ(name, "SFX Reverb");
    float value = 0;
    ASSERT_EQ(unit->GetParameter(0, &value, nullptr, 0), SME_OK);
    EXPECT_EQ(value, -10000.0f);

    SmeReverbProperties p = SME_REVERB_OFF;
    p.environment = 3;
    p.room = -1000;
    p.reverb = 0;
    p.reflections = -500;
    ASSERT_EQ(reverb.SetProperties(&p), SME_OK);
    ASSERT_EQ(unit->GetParameter(1, &value, nullptr, 0), SME_OK);
    EXPECT_EQ(value, -10000.0f); // not before the next block

    // An impulse comes back as a tail that lasts well beyond it.
    std::vector<float> block(2 * 1024, 0.0f);
    block[0] = block[1] = 1.0f;
    double tail = 0;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(unit->record.read(&unit->context, block.data(), block.data(), 1024, 2, 2), SME_OK);
        if (i > 0)
            for (float v : block)
                tail += std::fabs(v);
        std::fill(block.begin(), block.end(), 0.0f);
    }
    EXPECT_GT(tail, 0.1);
    ASSERT_EQ(unit->GetParameter(1, &value, nullptr, 0), SME_OK);
    EXPECT_EQ(value, -1000.0f);
    ASSERT_EQ(unit->GetParameter(6, &value, nullptr, 0), SME_OK);
    EXPECT_EQ(value, -500.0f);
}
