#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "SmeChannel.h"
#include "SmeDspConnection.h"
#include "SmeDspUnit.h"
#include "SmePluginRegistry.h"
#include "SmeRenderChannels.h"
#include "SmeRenderSample.h"
#include "SmeRenderSystem.h"
#include "SmeReverb.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace {

// The parameters the reverb unit was sent, in order.
std::vector<std::pair<int, float>> s_sent;

// A stand-in for the "SFX Reverb" effect (DSP type 18) that records the parameters it is sent.
SmeDspPluginRecord RecordingReverb() {
    SmeDspPluginRecord record = {};
    std::strcpy(record.name, "Recording Reverb");
    record.version = SME_DSP_VERSION;
    // Parameters run from 0 to 14; the highest index the tests expect is 14, for lfReference.
    record.paramCount = 15;
    // A lambda can become a plain function pointer only if it captures nothing, which is why the
    // record of calls lives in a file-level variable.
    record.setParameter = [](SmeDspPluginContext*, int index, float value) -> SmeResult {
        s_sent.emplace_back(index, value);
        return SME_OK;
    };
    record.type = 18;
    return record;
}

// A system with four channels of setup, ready for use, whose reverb effect is either the recorder
// or the real one.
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
        // Drops whatever Init caused to be sent, so a test sees only the parameters its own calls
        // produce.
        s_sent.clear();
    }
    SmeRenderSystem render;
};

} // namespace

TEST(SmeReverb, PropertiesAreClampedPerInstance) {
    Reverbs r;
    SmeReverb& reverb = r.render.system->mainReverb;
    SmeReverbProperties read = {};
    // The instance is an input to GetProperties: it selects which set is read, and the other
    // fields are filled in.
    read.instance = 2;
    ASSERT_EQ(reverb.GetProperties(&read), SME_OK);
    EXPECT_EQ(read.instance, 2);
    EXPECT_EQ(read.environment, -1);
    EXPECT_EQ(read.room, -10000);
    EXPECT_EQ(read.flags, 0x33Fu);

    // Each field set below lies outside its range, on one side or the other. Setting them succeeds
    // and the values are pulled to the nearest limit, as with a decay time of 30 that becomes 20.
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

    // Valid instances are 0 to 3, so these are the nearest ones outside at either end. Unlike a
    // wild value, a wrong instance is refused rather than clamped.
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

    // Forgets the parameter sent at creation, so the next comparison holds only what SetProperties
    // sends.
    s_sent.clear();
    SmeReverbProperties p = SME_REVERB_OFF;
    p.environment = 3;
    p.reverb = -500;
    ASSERT_EQ(reverb.SetProperties(&p), SME_OK);
    // The environment changed as well but is no parameter of the unit; it shows only in the unit
    // being active.
    EXPECT_EQ(s_sent, (std::vector<std::pair<int, float>>{{8, -500.0f}}));
    EXPECT_NE(unit->Flags() & DSP_UNIT_ACTIVE, 0u);

    s_sent.clear();
    p.room = -1000;
    p.decayTime = 2;
    p.lfReference = 100;
    ASSERT_EQ(reverb.SetProperties(&p), SME_OK);
    // The reverb level of -500 is unchanged and is not sent again. The three new values arrive in
    // order of parameter index, with whole-number levels turned into floats.
    EXPECT_EQ(s_sent, (std::vector<std::pair<int, float>>{{1, -1000.0f}, {4, 2.0f}, {14, 100.0f}}));

    // The system's own reverb switches its unit off without an environment, unless an ambient reverb is set.
    p.environment = -1;
    ASSERT_EQ(reverb.SetProperties(&p), SME_OK);
    EXPECT_EQ(unit->Flags() & DSP_UNIT_ACTIVE, 0u);
    // The same properties are applied again, so the flag can change only because of the ambient
    // reverb.
    r.render.system->ambientSet = true;
    ASSERT_EQ(reverb.SetProperties(&p), SME_OK);
    EXPECT_NE(unit->Flags() & DSP_UNIT_ACTIVE, 0u);
    r.render.system->ambientSet = false;
    // With the switch-off disabled, the unit has to come back on at once from the stored
    // properties, although there is neither an environment nor an ambient reverb.
    ASSERT_EQ(reverb.SetSwitchOffAndReapply(false), SME_OK);
    EXPECT_NE(unit->Flags() & DSP_UNIT_ACTIVE, 0u);
}

TEST(SmeReverb, ZonesFallSixtyDecibelsAcrossTheirSpan) {
    SmeReverb zone;
    // The centre is off the origin and the points tested lie along y from it, so a gain measured
    // from the origin instead of from the centre would fail.
    const SmeVector at = {5, 0, 0};
    ASSERT_EQ(zone.Set3dAttributes(&at, 10, 30), SME_OK);
    // A maximum below the minimum is refused, and the cases below still expect the span of 10 to
    // 30 set before.
    EXPECT_EQ(zone.Set3dAttributes(&at, 10, 5), SME_ERR_INVALID_PARAM);
    struct Case {
        float distance, gain, weight;
    };
    // The weight falls linearly, (30 - distance) / 20, while the gain falls by 60 dB over the same
    // span. At 20 the weight is 0.5 and the gain is 10^(-3 * 0.5) = 0.031623. At 30 the gain is
    // cut to 0 instead of staying at 0.001.
    const Case cases[] = {{0, 1, 1}, {10, 1, 1}, {20, 0.031623f, 0.5f}, {25, 0.005623f, 0.25f}, {30, 0, 0}, {99, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        float gain = -1, weight = -1;
        zone.ZoneGain({5, c.distance, 0}, &gain, &weight);
        EXPECT_NEAR(gain, c.gain, 1e-6f);
        EXPECT_NEAR(weight, c.weight, 1e-6f);
    }
    // A reverb that is not 3-D is everywhere.
    SmeReverb plain;
    float gain = 0, weight = 0;
    plain.ZoneGain({1e6f, 0, 0}, &gain, &weight);
    EXPECT_EQ(gain, 1.0f);
    EXPECT_EQ(weight, 1.0f);
}

TEST(SmeReverb, BlendingAveragesPowersAndLogarithms) {
    SmeReverbProperties a = SME_REVERB_OFF, b = SME_REVERB_OFF;
    a.room = -1000;
    b.room = -3000;
    a.decayTime = 1;
    b.decayTime = 3;
    a.hfReference = 1000;
    b.hfReference = 10000;
    // The sums start from zero, and the weights of the two parts add up to 1.
    SmeReverbBlend blend = {};
    SmeReverbAccumulate(&blend, a, 0.5f);
    SmeReverbAccumulate(&blend, b, 0.5f);
    SmeReverbProperties out;
    SmeReverbExtract(&out, blend, 1);
    EXPECT_EQ(out.room, -1336); // 500 ln(0.5 e^-2 + 0.5 e^-6) = -1337.499, + 0.5, truncated
    // Times are averaged directly, 0.5 * 1 + 0.5 * 3 = 2, while frequencies are averaged by
    // logarithm, which gives the geometric mean, about 3162.
    EXPECT_FLOAT_EQ(out.decayTime, 2);
    EXPECT_NEAR(out.hfReference, std::sqrt(1000.0f * 10000.0f), 0.5f);
    EXPECT_EQ(out.environment, 0);
    // Nothing summed is silence.
    SmeReverbBlend room = {};
    // Only the room level is added here, so the late reverb level has no power behind it and comes
    // out at the floor of -10000.
    SmeReverbAccumulateRoomOnly(&room, a, 1);
    SmeReverbExtract(&out, room, 1);
    EXPECT_EQ(out.room, -999); // +0.5 and truncation move a whole negative level up by one
    EXPECT_EQ(out.reverb, -10000);
}

TEST(SmeReverb, TheSecondReverbBlendsTheZonesAroundTheListener) {
    Reverbs r;
    SmeSystem* system = r.render.system;
    SmeReverb* zone = nullptr;
    ASSERT_EQ(system->CreateReverb(SME_REVERB_BLENDED, &zone), SME_OK);
    const SmeVector origin = {0, 0, 0};
    ASSERT_EQ(zone->Set3dAttributes(&origin, 10, 30), SME_OK);
    SmeReverbProperties inside = SME_REVERB_OFF;
    inside.environment = 2;
    inside.room = -1000;
    ASSERT_EQ(system->SetReverbProperties(zone, &inside, false), SME_OK);
    SmeReverbProperties read = {};
    // Reads the second reverb's blended result and returns its room level. The full set stays in
    // `read`, which the last check uses for the environment.
    auto second = [&] {
        EXPECT_EQ(system->secondReverb.GetProperties(&read), SME_OK);
        return read.room;
    };
    // Without an ambient reverb nothing is blended.
    ASSERT_EQ(system->Update(), SME_OK);
    EXPECT_EQ(second(), -10000);
    // The unit is created only once there is something to blend.
    EXPECT_EQ(system->secondReverb.instances[0].unit, nullptr);

    SmeReverbProperties ambient = SME_REVERB_OFF;
    ambient.environment = 0;
    ambient.room = -3000;
    // Setting the ambient reverb blends at once: the result is read below without another Update.
    ASSERT_EQ(system->SetAmbientReverbProperties(&ambient), SME_OK);
    EXPECT_EQ(second(), -999); // the listener stands inside the zone
    SmeDspUnit* unit = system->secondReverb.instances[0].unit;
    ASSERT_NE(unit, nullptr);
    SmeDspUnit* output = nullptr;
    ASSERT_EQ(unit->GetOutput(0, &output, nullptr, true), SME_OK);
    EXPECT_EQ(output, (SmeDspUnit*)system->channelGroupTarget);

    // At distance 20 the zone's weight is 0.5, and the ambient reverb gets the other half. Room
    // levels of -1000 and -3000 then give the same -1336 as in the blending test.
    const SmeVector halfway = {0, 20, 0};
    ASSERT_EQ(system->Set3dListenerAttributes(0, &halfway, nullptr, nullptr, nullptr), SME_OK);
    ASSERT_EQ(system->Update(), SME_OK);
    EXPECT_EQ(second(), -1336); // half the zone, half the ambient
    EXPECT_FLOAT_EQ(zone->indirectWeight, 0.5f);
    const SmeVector away = {0, 50, 0};
    ASSERT_EQ(system->Set3dListenerAttributes(0, &away, nullptr, nullptr, nullptr), SME_OK);
    ASSERT_EQ(system->Update(), SME_OK);
    // Outside the zone only the ambient level is left, and rounding turns -3000 into -2999.
    EXPECT_EQ(second(), -2999);

    // Released, the last blended zone leaves the second reverb off.
    ASSERT_EQ(system->ReleaseReverb(zone), SME_OK);
    EXPECT_EQ(system->CountReverbs(SME_REVERB_BLENDED), 0);
    EXPECT_EQ(second(), -10000);
    EXPECT_EQ(read.environment, -1);
}

TEST(SmeReverb, ChannelsSendToAZoneByTheListenersPlaceInIt) {
    SmeRenderChannelsSetup setup;
    setup.channels = 2;
    setup.softwareVoices = 2;
    SmeRenderChannels r(setup);
    SmeSystem* system = r.system;
    const std::vector<float> frames(4096, 0.5f);
    auto world = SmeRenderMakeSample(system, frames, 1, SME_SOUND_FORMAT_PCMFLOAT, 44100);
    // The mode is set before playing, as it decides whether the channel is 3-D; looping keeps both
    // channels playing while the sends are examined.
    world->mode = SME_MODE_LOOP_NORMAL | SME_MODE_3D | SME_MODE_SOFTWARE;
    auto flat = SmeRenderMakeSample(system, frames, 1, SME_SOUND_FORMAT_PCMFLOAT, 44100);
    flat->mode = SME_MODE_LOOP_NORMAL | SME_MODE_2D | SME_MODE_SOFTWARE;
    SmeChannel* inWorld = r.Play(world.get());
    SmeChannel* onTop = r.Play(flat.get());
    ASSERT_NE(inWorld, nullptr);
    ASSERT_NE(onTop, nullptr);

    SmeReverb* zone = nullptr;
    // Only the zone kinds can be created this way; a plain reverb is refused.
    EXPECT_EQ(system->CreateReverb(SME_REVERB_PLAIN, &zone), SME_ERR_INVALID_PARAM);
    ASSERT_EQ(system->CreateReverb(SME_REVERB_OWN_INSTANCE, &zone), SME_OK);
    const SmeVector origin = {0, 0, 0};
    ASSERT_EQ(zone->Set3dAttributes(&origin, 10, 30), SME_OK);
    SmeReverbProperties room = SME_REVERB_OFF;
    room.environment = 1;
    // Giving the zone its properties is what creates its unit and the sends from channels that are
    // already playing.
    ASSERT_EQ(system->SetReverbProperties(zone, &room, false), SME_OK);
    // The zone's own unit hangs on the target, and both playing channels send to it.
    SmeDspUnit* unit = zone->instances[0].unit;
    ASSERT_NE(unit, nullptr);
    SmeDspUnit* output = nullptr;
    ASSERT_EQ(unit->GetOutput(0, &output, nullptr, true), SME_OK);
    EXPECT_EQ(output, (SmeDspUnit*)system->channelGroupTarget);
    int inputs = -1;
    ASSERT_EQ(unit->GetInputCount(&inputs, true), SME_OK);
    EXPECT_EQ(inputs, 2);
    SmeDspConnection* send = nullptr;
    SmeDspConnection* flatSend = nullptr;
    ASSERT_EQ(zone->GetChannelProperties(0, inWorld->index, nullptr, &send), SME_OK);
    ASSERT_EQ(zone->GetChannelProperties(0, onTop->index, nullptr, &flatSend), SME_OK);
    ASSERT_NE(send, nullptr);
    ASSERT_NE(flatSend, nullptr);

    // The listener inside: the 3-D channel is heard in the zone, the 2-D one is not.
    ASSERT_EQ(system->Update(), SME_OK);
    EXPECT_EQ(zone->level, 1.0f);
    // The volume is set again after each Update, so that the send is worked out with the zone's
    // new level before it is read.
    ASSERT_EQ(inWorld->SetVolume(1.0f, false), SME_OK);
    ASSERT_EQ(onTop->SetVolume(1.0f, false), SME_OK);
    EXPECT_GT(send->volume, 0.5f);
    EXPECT_EQ(flatSend->volume, 0.0f);
    // A distance of 50 is beyond the zone's maximum of 30, so the level and with it the send drop
    // to zero.
    const SmeVector away = {0, 50, 0};
    ASSERT_EQ(system->Set3dListenerAttributes(0, &away, nullptr, nullptr, nullptr), SME_OK);
    ASSERT_EQ(system->Update(), SME_OK);
    EXPECT_EQ(zone->level, 0.0f);
    ASSERT_EQ(inWorld->SetVolume(1.0f, false), SME_OK);
    EXPECT_EQ(send->volume, 0.0f);

    ASSERT_EQ(system->ReleaseReverb(zone), SME_OK);
    EXPECT_EQ(system->CountReverbs(SME_REVERB_OWN_INSTANCE), 0);
    // The samples go before the system does.
    EXPECT_EQ(inWorld->Stop(), SME_OK);
    EXPECT_EQ(onTop->Stop(), SME_OK);
}

TEST(SmeReverb, TheBuiltInEffectReverberatesOnlyWhatItIsSent) {
    Reverbs r(false);
    SmeReverb& reverb = r.render.system->mainReverb;
    ASSERT_EQ(reverb.CreateUnit(0), SME_OK);
    SmeDspUnit* unit = reverb.instances[0].unit;
    ASSERT_NE(unit, nullptr);
    char name[SME_DSP_NAME_CHARS] = {};
    ASSERT_EQ(unit->GetInfo(name, nullptr, nullptr, nullptr, nullptr), SME_OK);
    // Confirms that the real effect is in use, not the recorder.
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
    // One frame at full level in both channels, followed by silence.
    block[0] = block[1] = 1.0f;
    double tail = 0;
    for (int i = 0; i < 8; ++i) {
        // The unit works in place: the same buffer is its input and its output.
        ASSERT_EQ(unit->record.read(&unit->context, block.data(), block.data(), 1024, 2, 2), SME_OK);
        // The first block holds the impulse itself and is left out, so the sum covers only sound
        // from 1024 frames on.
        if (i > 0)
            for (float v : block)
                tail += std::fabs(v);
        // The buffer now holds output; without clearing it, the next round would feed the reverb
        // its own tail and the sum would prove nothing.
        std::fill(block.begin(), block.end(), 0.0f);
    }
    EXPECT_GT(tail, 0.1);
    ASSERT_EQ(unit->GetParameter(1, &value, nullptr, 0), SME_OK);
    // The waiting parameters were taken over while the blocks were processed, so the values read
    // back are now the ones set before.
    EXPECT_EQ(value, -1000.0f);
    ASSERT_EQ(unit->GetParameter(6, &value, nullptr, 0), SME_OK);
    EXPECT_EQ(value, -500.0f);
}
