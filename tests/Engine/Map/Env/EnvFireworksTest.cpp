// Fireworks driven frame by frame: launches, particle fades, the light's hand-over, the burst cap, the spread of
// directions, and the environment's save and restore around a show.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Engine/Map/Env/EnvFireworks.h"
#include "Engine/Map/Env/EnvLocal.h"
#include "Engine/Map/MapFrameFixture.h"
#include "Engine/Map/MapLocal.h"

namespace {

const char16_t* const kTextures[4] = {u"fw0.dds", u"fw1.dds", u"fw2.dds", u"fw3.dds"};
const Vec3 kTarget = {0, 0, 0}, kDir = {0, 1, 0};

class EnvFireworksTest : public MapFrameFixture {};

// Adds up the light flag of the particles in all layers. The hand-over test compares the sum with
// lightOwned, so 0 means dark, 1 means one owner, and 2 would mean that two particles claim the
// same light.
unsigned Carriers(const EnvFireworks* fw) {
    unsigned carriers = 0;
    for (const TArray<EnvParticle>& layer : fw->particles)
        for (unsigned i = 0; i < layer.Count(); ++i)
            carriers += layer[i].carriesLight;
    return carriers;
}

TEST_F(EnvFireworksTest, FirstUpdateLaunchesAFlashAndOneRocketOfEachKind) {
    EnvFireworks* fw = EnvFireworksCreate(kTextures, nullptr, 0);
    // The step is far shorter than the flash particle's lifetime of 0.6, so the particle is still
    // in layer 0 to be examined, although its burst has already left the list.
    EnvFireworksUpdate(fw, 0.01f, kTarget, kDir);
    EXPECT_EQ(fw->bursts.Count(), 2u); // the rockets fly on; the flash was spent at once
    EXPECT_EQ(EnvFireworksLiveBursts(), 2u);
    ASSERT_EQ(fw->particles[0].Count(), 1u);
    const EnvParticle& flash = fw->particles[0][0];
    EXPECT_EQ(flash.startSize, 250.0f);
    EXPECT_EQ(flash.endSize, 5000.0f);
    EXPECT_EQ(flash.lifetime, 0.6f);
    EXPECT_TRUE(flash.carriesLight);
    for (unsigned kind = 0; kind < ENV_FIREWORKS_KINDS; ++kind)
        EXPECT_GT(fw->timers[kind], 0.0f);
    EnvFireworksDelete(fw);
    // The count of live bursts takes no show as argument, so bursts still counted after the delete
    // would show up in later tests.
    EXPECT_EQ(EnvFireworksLiveBursts(), 0u);
}

TEST(EnvParticleTest, FadeInHoldAndFadeOut) {
    // The fade is linear over the fraction of life, and hold is a length, not an end point. The
    // trail stays full from 0.1 to 0.1 + 0.4 = 0.5, then falls: at 0.75 it is (1 - 0.75) / 0.5 =
    // 0.5. The flash has no hold and falls from 0.1 on: (1 - 0.55) / 0.9 = 0.5.
    EnvParticle trail = {};
    trail.fadeIn = 0.1f, trail.hold = 0.4f;
    EnvParticle flash = {};
    flash.fadeIn = 0.1f;
    struct Case {
        const EnvParticle* particle;
        float fraction, fade;
    } cases[] = {{&trail, 0, 0},    {&trail, 0.05f, 0.5f}, {&trail, 0.1f, 1},
                 {&trail, 0.3f, 1}, {&trail, 0.5f, 1},     {&trail, 0.75f, 0.5f},
                 {&trail, 1, 0},    {&flash, 0.1f, 1},     {&flash, 0.55f, 0.5f}};
    for (const Case& c : cases)
        EXPECT_NEAR(EnvParticleFade(*c.particle, c.fraction), c.fade, 1e-5f) << c.fraction;
}

TEST_F(EnvFireworksTest, OneLightPassesFromParticleToParticle) {
    EnvFireworks* fw = EnvFireworksCreate(kTextures, nullptr, 1);
    // The light goes dark when its particle dies and is taken again by the next particle that wants it.
    unsigned retakes = 0, darkFrames = 0;
    bool wasLit = false;
    for (unsigned frame = 0; frame < 400; ++frame) {
        EnvFireworksUpdate(fw, 0.05f, kTarget, kDir);
        ASSERT_EQ(Carriers(fw), fw->lightOwned);
        ASSERT_LE(EnvFireworksLiveBursts(), ENV_FIREWORKS_MAX_BURSTS);
        darkFrames += !fw->lightOwned;
        // Counts changes from dark to lit. Frame 0 is left out because the first taking of the
        // light is not a retake.
        if (fw->lightOwned && !wasLit && frame) ++retakes;
        wasLit = fw->lightOwned;
    }
    EXPECT_GT(retakes, 0u);
    EXPECT_GT(darkFrames, 0u);
    EnvFireworksDelete(fw);
}

TEST(EnvFireworksDirectionTest, DirectionsSpreadEvenly) {
    double sum[3] = {};
    for (unsigned i = 0; i < 10000; ++i) {
        Vec3 d = EnvFireworksRandomDirection();
        // The vector need not have unit length, so it is normalised before it is summed. For even
        // directions one axis has a standard deviation of about 0.58, so the mean of 10000 strays
        // by about 0.006, well within the tolerance of 0.05.
        float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        sum[0] += d.x / length, sum[1] += d.y / length, sum[2] += d.z / length;
    }
    for (double s : sum)
        EXPECT_NEAR(s / 10000, 0, 0.05);
}

TEST_F(EnvFireworksTest, StopRestoresTheGlobalRecordExactly) {
    const float rect[4] = {0, 0, 6144, 6144};
    Environment* env = EnvCreate(rect);
    EnvParams before = env->envGlobal.p;
    EnvFireworksStop(env); // without fireworks only the sky is asked to rebuild
    EXPECT_EQ(env->skyKey, -2);
    EnvFireworksStart(env, kTextures, u"night.dds", u"fireworks.wav", 0);
    ASSERT_TRUE(env->fireworks);
    EnvFireworks* first = env->fireworks;
    EXPECT_TRUE(first->sound);
    EXPECT_EQ(env->envGlobal.p.lightDualIntensity, 0.2f);
    EXPECT_EQ(env->envGlobal.p.screenFadeTarget, 0.6f);
    EnvFireworksStart(env, kTextures, u"night.dds", nullptr, 1); // ignored while they run
    EXPECT_EQ(env->fireworks, first);
    // A frame runs before the stop, so whatever an update does to the record has to be undone as
    // well.
    EnvUpdate(env, nullptr, 0.1f, kTarget, kDir);
    EnvFireworksStop(env);
    EXPECT_FALSE(env->fireworks);
    EXPECT_EQ(std::memcmp(&env->envGlobal.p, &before, sizeof before), 0);
    EnvDestroy(env);
}

// The map's show reaches its environment; without a map there is nothing to start.
TEST_F(EnvFireworksTest, TheMapStartsAndStopsItsEnvironmentsShow) {
    ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
    const Environment* env = (const Environment*)MapGet()->environment;
    ASSERT_TRUE(env);
    MapStartFireworks(kTextures, u"night.dds", nullptr, 1);
    EXPECT_TRUE(env->fireworks);
    MapStopFireworks();
    EXPECT_FALSE(env->fireworks);
    MapDestroy();
}

} // namespace
