/*
 * Tests how a playing channel turns its 3D state into gains, a pitch factor and a voice. A test
 * plays a sound on a small render system with fake voices, changes channel, listener or system
 * state, and reads the results straight from the channel's fields. In the 3D tests Set3dAttributes
 * places the sound, and Update then works out distance, cone, doppler and occlusion. The later
 * tests use 2D sounds to check the order of the system's list of channels in use, and the move
 * between real and emulated voices when the volume crosses a threshold.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "SmeChannel.h"
#include "SmeGeometry.h"
#include "SmeRenderChannels.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace {

// Holds no sample data, just the fields set here; the loop covers the whole length. Tests set
// distances, cones and priority on it before Play.
struct TestSound : SmeSample {
    explicit TestSound(uint32_t soundMode) {
        format = SME_SOUND_FORMAT_PCM16;
        mode = soundMode;
        length = 44100;
        loopLength = 44100;
    }
};

constexpr uint32_t SOFTWARE_3D = SME_MODE_3D | SME_MODE_SOFTWARE;

// The gains of a channel at `at`, the listener standing at the origin.
void MoveTo(SmeChannel* channel, SmeVector at, uint32_t elapsed = 0) {
    // A failed ASSERT returns from this helper alone; the calling test carries on. With the
    // default elapsed time of 0, whatever moves over time stays where it was.
    ASSERT_EQ(channel->Set3dAttributes(&at, nullptr), SME_OK);
    ASSERT_EQ(channel->Update(elapsed), SME_OK);
}

// Walks the circular list whose head sits inside the system. Reaching the head early means a
// channel is missing, and the check stops before the head's data is read. Not being back at the
// head after the last expected channel means there is one too many.
void ExpectOrder(SmeSystem* system, std::vector<const SmeChannel*> order) {
    SmeListNode* node = system->inUseChannels.next;
    for (const SmeChannel* expected : order) {
        ASSERT_NE(node, &system->inUseChannels);
        EXPECT_EQ(node->data, expected);
        node = node->next;
    }
    EXPECT_EQ(node, &system->inUseChannels);
}

} // namespace

TEST(SmeChannel3d, DistanceRolloff) {
    // Curve points with the distance in x and the gain in y, joined by straight lines. Distance 5
    // lies halfway between 1 and 0.5, giving 0.75; 15 lies halfway between 0.5 and 0, giving 0.25;
    // past the last point the gain stays 0.
    static const SmeVector POINTS[] = {{0, 1, 0}, {10, 0.5f, 0}, {20, 0, 0}};
    struct RolloffCase {
        uint32_t rolloff;
        float minimum, maximum, scale, distance, gain;
    };
    // The inverse gains fit minimum / (minimum + scale * (distance - minimum)): at 10 with scale 2
    // that is 1 / (1 + 2 * 9) = 1/19. The linear ones fit (maximum - distance) / (maximum -
    // minimum): at 6 that is 5 / 10. With 5 for both limits that range is zero wide, and the gain
    // inside the minimum is still 1.
    const RolloffCase cases[] = {
        {SME_MODE_3D_INVERSEROLLOFF, 1, 100, 1, 10, 0.1f},
        {SME_MODE_3D_INVERSEROLLOFF, 1, 100, 1, 200, 0.01f}, // beyond the maximum it stays
        {SME_MODE_3D_INVERSEROLLOFF, 1, 100, 1, 0.5f, 1.0f},
        {SME_MODE_3D_INVERSEROLLOFF, 1, 100, 2, 10, 1.0f / 19},
        {SME_MODE_3D_INVERSEROLLOFF, 0, 100, 1, 10, 0.0f}, // no minimum: silent
        {SME_MODE_3D_LINEARROLLOFF, 1, 11, 1, 6, 0.5f},
        {SME_MODE_3D_LINEARROLLOFF, 1, 11, 1, 20, 0.0f},
        {SME_MODE_3D_LINEARROLLOFF, 5, 5, 1, 3, 1.0f},
        {SME_MODE_3D_CUSTOMROLLOFF, 1, 100, 1, 5, 0.75f},
        {SME_MODE_3D_CUSTOMROLLOFF, 1, 100, 1, 15, 0.25f},
        {SME_MODE_3D_CUSTOMROLLOFF, 1, 100, 1, 25, 0.0f},
    };
    SmeRenderChannels render(1, 1, 0);
    for (const RolloffCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rolloff << " at " << c.distance);
        TestSound sound(SOFTWARE_3D | c.rolloff);
        sound.minDistance = c.minimum;
        sound.maxDistance = c.maximum;
        sound.rolloffPoints = POINTS;
        sound.rolloffCount = 3;
        render.system->rolloffScale = c.scale;
        SmeChannel* channel = render.Play(&sound);
        ASSERT_NE(channel, nullptr);
        MoveTo(channel, {0, c.distance, 0});
        EXPECT_FLOAT_EQ(channel->distanceGain, c.gain);
        // The distance itself is not limited: the case at 200 with a maximum of 100 gets the gain
        // for 100 but still reports 200.
        EXPECT_FLOAT_EQ(channel->distance, c.distance);
        // The sound lives for one pass of the loop while the render system outlives it, so the
        // channel has to let go of the sound before the pass ends.
        EXPECT_EQ(channel->Stop(), SME_OK);
    }

    // A rolloff of the caller's replaces them all.
    render.system->rolloffCallback = [](uint32_t, float distance) { return distance > 4 ? 2.0f : 0.25f; };
    TestSound sound(SOFTWARE_3D);
    SmeChannel* channel = render.Play(&sound);
    ASSERT_NE(channel, nullptr);
    MoveTo(channel, {3, 0, 0});
    EXPECT_EQ(channel->distanceGain, 0.25f);
    MoveTo(channel, {5, 0, 0});
    EXPECT_EQ(channel->distanceGain, 1.0f); // clamped
    EXPECT_EQ(channel->Stop(), SME_OK);
}

TEST(SmeChannel3d, Cones) {
    // With k the dot product of the orientation and the direction to the listener, the angles fit
    // 180 * (1 - k), not an arc cosine. For k = 0.25 that is 135, halfway between 90 and 180, so
    // the gain is halfway between 1 and 0.2, which is 0.6. The orientations have unit length.
    struct ConeCase {
        SmeVector orientation;
        float gain;
    };
    // Inside 90°, outside 180°, outside volume 0.2; the sound stands 10 ahead of the listener.
    const ConeCase cases[] = {
        {{0, 0, -1}, 1.0f},                // facing the listener
        {{0, 0, 1}, 0.2f},                 // facing away: angle 360
        {{0.968245837f, 0, -0.25f}, 0.6f}, // k = 0.25: angle 135
        {{1, 0, 0}, 0.2f},                 // angle 180
    };
    TestSound sound(SOFTWARE_3D);
    SmeRenderChannels render(1, 1, 0);
    sound.coneInsideAngle = 90;
    sound.coneOutsideAngle = 180;
    sound.coneOutsideVolume = 0.2f;
    SmeChannel* channel = render.Play(&sound);
    ASSERT_NE(channel, nullptr);
    MoveTo(channel, {0, 0, 10});
    for (const ConeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.orientation.x << " " << c.orientation.z);
        channel->coneOrientation = c.orientation;
        // The orientation is written straight into the field, so the change has to be flagged by
        // hand for Update to work out the cone again; the position has not changed.
        channel->flags |= SME_CHANNEL_3D_CHANGED;
        ASSERT_EQ(channel->Update(0), SME_OK);
        EXPECT_FLOAT_EQ(channel->coneGain, c.gain);
    }
}

TEST(SmeChannel3d, Doppler) {
    struct DopplerCase {
        float speed; // towards the listener
        float level, scale, factor, expected;
    };
    // The expected factors fit 1 + speed * level * scale / (340 * factor). Speed 34 gives 1 + 34 /
    // 340 = 1.1, and a distance factor of 0.1 makes the divisor 34, giving 2. At -1000 the sum
    // would be negative, so the result is held at a tiny positive value.
    const DopplerCase cases[] = {
        {34, 1, 1, 1, 1.1f},         {-34, 1, 1, 1, 0.9f},
        {34, 0.5f, 1, 1, 1.05f},     {34, 1, 0, 1, 1.0f}, // doppler off: unchanged
        {34, 1, 1, 0.1f, 2.0f},                           // a smaller distance factor: sound is slower in these units
        {-1000, 1, 1, 1, 0.000001f},                      // receding faster than sound
    };
    for (const DopplerCase& c : cases) {
        SCOPED_TRACE(c.speed);
        TestSound sound(SOFTWARE_3D);
        SmeRenderChannels render(1, 1, 0);
        render.system->dopplerScale = c.scale;
        render.system->distanceFactor = c.factor;
        SmeChannel* channel = render.Play(&sound);
        ASSERT_NE(channel, nullptr);
        channel->dopplerLevel = c.level;
        // The sound stands on the positive z axis and the listener at the origin, so a positive
        // speed needs a negative z velocity to approach.
        const SmeVector at = {0, 0, 200}, velocity = {0, 0, -c.speed};
        ASSERT_EQ(channel->Set3dAttributes(&at, &velocity), SME_OK);
        ASSERT_EQ(channel->Update(100), SME_OK);
        EXPECT_NEAR(channel->dopplerFactor, c.expected, 1e-5);
    }
}

TEST(SmeChannel3d, NearestOfTwoListenersDecides) {
    TestSound sound(SOFTWARE_3D | SME_MODE_3D_INVERSEROLLOFF);
    SmeRenderChannels render(1, 1, 0);
    SmeSystem* system = render.system;
    system->listenerCount = 2;
    // The sound at z = 15 is 15 from the first listener and 5 from this one. The inverse gain is
    // therefore 1 / 5 = 0.2 instead of 1 / 15, and the cone is judged towards this listener.
    system->listeners[1].position = {0, 0, 20};
    sound.minDistance = 1;
    sound.maxDistance = 100;
    sound.coneInsideAngle = 90;
    sound.coneOutsideAngle = 180;
    sound.coneOutsideVolume = 0.2f;
    SmeChannel* channel = render.Play(&sound);
    ASSERT_NE(channel, nullptr);
    // Facing the second listener, its back to the first.
    channel->coneOrientation = {0, 0, 1};
    const SmeVector at = {0, 0, 15}, velocity = {0, 0, 30};
    ASSERT_EQ(channel->Set3dAttributes(&at, &velocity), SME_OK);
    ASSERT_EQ(channel->Update(100), SME_OK);
    EXPECT_FLOAT_EQ(channel->distance, 5);
    EXPECT_FLOAT_EQ(channel->distanceGain, 0.2f);
    EXPECT_FLOAT_EQ(channel->coneGain, 1.0f);
    // The factor stays at 1 with two listeners, although the sound moves towards the nearer one at
    // 30.
    EXPECT_EQ(channel->dopplerFactor, 1.0f);

    // Only the farther listener moves: the nearer one still decides.
    system->listeners[0].position = {0, 0, 5};
    // The position was written directly, so the move is flagged by hand. The first listener is now
    // 10 away, still farther than 5. Looking only at the listener that moved would give distance
    // 10, gain 0.1 and the outside cone volume.
    system->listeners[0].moved = true;
    ASSERT_EQ(channel->Update(100), SME_OK);
    EXPECT_FLOAT_EQ(channel->distance, 5);
    EXPECT_FLOAT_EQ(channel->distanceGain, 0.2f);
    EXPECT_FLOAT_EQ(channel->coneGain, 1.0f);
}

TEST(SmeChannel3d, OcclusionMovesSmoothlyAndJumpsWhilePaused) {
    TestSound sound(SOFTWARE_3D), open(SOFTWARE_3D | SME_MODE_3D_IGNOREGEOMETRY);
    SmeRenderChannels render(2, 2, 0);
    SmeGeometry* wall = nullptr;
    ASSERT_EQ(SmeGeometryCreate(&render.system->geometry, &wall), SME_OK);
    // The square lies at z = 5 and spans -1 to 1, so it cuts the line from the origin to (0, 0,
    // 10). The line to (5, 0, 10) crosses that plane at x = 2.5 and misses it.
    const SmeVector square[4] = {{-1, -1, 5}, {1, -1, 5}, {1, 1, 5}, {-1, 1, 5}};
    ASSERT_EQ(SmeGeometryAddPolygon(wall, 1, 0.5f, true, 4, square, nullptr), SME_OK);

    SmeChannel* channel = render.Play(&sound);
    ASSERT_NE(channel, nullptr);
    MoveTo(channel, {0, 0, 10});
    EXPECT_EQ(channel->directOcclusionTarget, 1.0f);
    EXPECT_EQ(channel->reverbOcclusionTarget, 0.5f);
    // No time has passed yet: the target is set at once, but the current value has not begun to
    // move.
    EXPECT_EQ(channel->directOcclusion, 0.0f);
    // Occlusion moves by 0.002 per millisecond, so 125 ms adds 0.25 and the full range takes 500
    // ms. The fifth step shows that it stops at the target.
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (float direct : expected) {
        ASSERT_EQ(channel->Update(125), SME_OK);
        EXPECT_EQ(channel->directOcclusion, direct);
        EXPECT_EQ(channel->directGain, 1 - direct);
    }
    EXPECT_EQ(channel->reverbOcclusion, 0.5f);

    // Out from behind the wall while paused: nothing to smooth.
    SmeChannel* paused = render.Play(&sound);
    ASSERT_NE(paused, nullptr);
    MoveTo(paused, {0, 0, 10}, 16);
    EXPECT_EQ(paused->directOcclusion, 0.032f);
    ASSERT_EQ(paused->SetPaused(true), SME_OK);
    // Smoothing would have reached only 0.064 after another 16 ms; a paused channel takes the
    // target at once.
    ASSERT_EQ(paused->Update(16), SME_OK);
    EXPECT_EQ(paused->directOcclusion, 1.0f);
    MoveTo(paused, {5, 0, 10}, 16);
    EXPECT_EQ(paused->directOcclusionTarget, 0.0f);
    EXPECT_EQ(paused->directOcclusion, 0.0f);

    // A sound that ignores geometry is not occluded.
    ASSERT_EQ(channel->Stop(), SME_OK);
    channel = render.Play(&open);
    ASSERT_NE(channel, nullptr);
    // 500 ms would be enough for full occlusion, so a target of 0 comes from the sound's mode and
    // not from too little time.
    MoveTo(channel, {0, 0, 10}, 500);
    EXPECT_EQ(channel->directOcclusionTarget, 0.0f);
}

TEST(SmeChannel3d, SortKeysOrderByPriorityThenAudibility) {
    TestSound normal(SME_MODE_2D | SME_MODE_SOFTWARE), urgent(SME_MODE_2D | SME_MODE_SOFTWARE);
    SmeRenderChannels render(4, 4, 0);
    urgent.defaultPriority = 127;
    SmeChannel* quieter = render.Play(&normal);
    SmeChannel* louder = render.Play(&normal);
    SmeChannel* important = render.Play(&urgent);
    SmeChannel* ended = render.Play(&normal);
    ASSERT_TRUE(quieter && louder && important && ended);
    ASSERT_EQ(quieter->SetVolume(0.5f, false), SME_OK);
    ASSERT_EQ(important->SetVolume(0, false), SME_OK);
    // A lower key comes first, and full volume takes 1000 off it. The step of 1001 per priority is
    // just more than volume can make up: the silent channel at priority 127 gets 128127, one less
    // than the 128128 of a full-volume channel at 128.
    EXPECT_EQ(louder->sortKey, 128 * 1001 - 1000 + 1000);
    EXPECT_EQ(quieter->sortKey, 128 * 1001 - 500 + 1000);
    EXPECT_EQ(important->sortKey, 127 * 1001 + 1000);

    // Makes the fourth channel's voice look finished. IsPlaying then reports the end, and the
    // channel stands last, though its volume was never lowered.
    render.voices[3].flags &= ~(SME_VOICE_TAKEN | SME_VOICE_PLAYING);
    bool playing = true;
    ASSERT_EQ(ended->IsPlaying(&playing), SME_OK);
    ASSERT_FALSE(playing);
    ExpectOrder(render.system, {important, louder, quieter, ended});

    // Quieter now: it falls behind; an equal key goes after the older one.
    ASSERT_EQ(louder->SetVolume(0.25f, false), SME_OK);
    // The louder channel's key is now 128128 - 250 + 1000 = 128878, behind the 128628 of the
    // quieter one.
    ExpectOrder(render.system, {important, quieter, louder, ended});
    ASSERT_EQ(quieter->SetVolume(0.25f, false), SME_OK);
    ExpectOrder(render.system, {important, louder, quieter, ended});
    // Louder again: it moves ahead, but never past a higher priority nor an equal key already there.
    ASSERT_EQ(quieter->SetVolume(1, false), SME_OK);
    ExpectOrder(render.system, {important, quieter, louder, ended});
    ASSERT_EQ(louder->SetVolume(1, false), SME_OK);
    ExpectOrder(render.system, {important, quieter, louder, ended});
}

TEST(SmeChannel3d, VirtualChannelKeepsItsState) {
    TestSound sound(SME_MODE_2D | SME_MODE_SOFTWARE);
    SmeRenderChannels render(1, 1, 1, SME_INIT_QUIET_GOES_VIRTUAL);
    render.system->virtualVolume = 0.1f;
    SmeChannel* channel = render.Play(&sound);
    ASSERT_NE(channel, nullptr);
    SmeRenderFakeVoice& real = render.voices[0];
    SmeRenderFakeVoice& emulated = render.emulatedVoices[0];
    std::vector<int> told;
    // The fourth argument carries the number itself in the pointer, so it is cast and not
    // dereferenced. The lambda captures nothing and reaches the vector through the user pointer.
    auto record = [](uint32_t, int type, void* user, void* isVirtual, void*) -> SmeResult {
        EXPECT_EQ(type, SME_CHANNEL_CALLBACK_VIRTUAL);
        ((std::vector<int>*)user)->push_back((int)(intptr_t)isVirtual);
        return SME_OK;
    };
    ASSERT_EQ(channel->SetCallback(SME_CHANNEL_CALLBACK_VIRTUAL, record, &told), SME_OK);
    const uint32_t handle = channel->handle;
    const float front[2] = {0.25f, 0.5f}, back[2] = {0.75f, 1.0f};
    ASSERT_EQ(channel->SetSpeakerLevels(0, front, 2, true), SME_OK);
    ASSERT_EQ(channel->SetSpeakerLevels(1, back, 2, true), SME_OK);
    float* matrix = channel->speakerLevels;
    ASSERT_EQ(channel->SetPosition(500, SME_TIMEUNIT_PCM), SME_OK);
    ASSERT_EQ(channel->SetFrequency(22050), SME_OK);

    // Checks what must survive a change of voice: handle, position, speaker levels, frequency and
    // ownership. The matrix has to be the same allocation, not a copy, and the play count stays 1
    // because a move is not a new play.
    auto expectKept = [&](SmeVoice* on) {
        SmeChannel* found = nullptr;
        EXPECT_EQ(SmeChannel::FromHandle(handle, &found), SME_OK);
        EXPECT_EQ(found, channel);
        EXPECT_EQ(channel->voices[0], on);
        uint32_t position = 0;
        EXPECT_EQ(channel->GetPosition(&position, SME_TIMEUNIT_PCM), SME_OK);
        EXPECT_EQ(position, 500u);
        float levels[2] = {};
        EXPECT_EQ(channel->GetSpeakerLevels(0, levels, 2), SME_OK);
        EXPECT_EQ(levels[0], 0.25f);
        EXPECT_EQ(levels[1], 0.5f);
        EXPECT_EQ(channel->GetSpeakerLevels(1, levels, 2), SME_OK);
        EXPECT_EQ(levels[0], 0.75f);
        EXPECT_EQ(levels[1], 1.0f);
        EXPECT_EQ(channel->speakerLevels, matrix);
        EXPECT_EQ(static_cast<SmeRenderFakeVoice*>(on)->frequency, 22050.0f);
        EXPECT_EQ(on->owner, channel);
        EXPECT_EQ(sound.playCount, 1);
    };

    // Too quiet: onto the emulated voice, and the real one is free for others.
    ASSERT_EQ(channel->SetVolume(0.05f, false), SME_OK);
    EXPECT_TRUE(channel->flags & SME_CHANNEL_VIRTUAL);
    bool isVirtual = false;
    EXPECT_EQ(channel->IsVirtual(&isVirtual), SME_OK);
    EXPECT_TRUE(isVirtual);
    expectKept(&emulated);
    EXPECT_EQ(emulated.volume, 0.05f);
    EXPECT_TRUE(real.flags & SME_VOICE_STOPPED);
    EXPECT_FALSE(real.flags & (SME_VOICE_TAKEN | SME_VOICE_HELD));
    EXPECT_EQ(real.owner, nullptr);

    // Audible again: the flag goes, and the system's promotion moves it back onto a real voice.
    ASSERT_EQ(channel->SetPaused(true), SME_OK);
    // 0.5 is above the threshold of 0.1, which clears the flag, but the channel changes voice only
    // in SwapVoices below. It is paused first to show that the pause carries over to the real
    // voice.
    ASSERT_EQ(channel->SetVolume(0.5f, false), SME_OK);
    EXPECT_FALSE(channel->flags & SME_CHANNEL_VIRTUAL);
    SmeVoice* promoted = &real;
    int got = 0;
    // The test does the promotion itself: it takes a voice from the real pool, whose only voice
    // was freed by the earlier move, and hands it to the channel.
    ASSERT_EQ(render.voices[0].pool->Allocate(&promoted, -1, 1, &got), SME_OK);
    ASSERT_EQ(channel->SwapVoices(&promoted, 1), SME_OK);
    expectKept(&real);
    EXPECT_EQ(real.volume, 0.5f);
    EXPECT_TRUE(real.flags & SME_VOICE_PAUSED);
    bool paused = false;
    EXPECT_EQ(channel->GetPaused(&paused), SME_OK);
    EXPECT_TRUE(paused);
    EXPECT_FALSE(channel->flags & SME_CHANNEL_START_PENDING);
    // One call for going virtual and one for coming back, in that order.
    EXPECT_EQ(told, (std::vector<int>{1, 0}));

    // At close the matrix goes back to the pool.
    EXPECT_EQ(channel->Stop(), SME_OK);
    EXPECT_EQ(channel->speakerLevels, nullptr);
}

TEST(SmeChannel3d, NoEmulatedVoiceLeft) {
    TestSound sound(SME_MODE_2D | SME_MODE_SOFTWARE);
    SmeRenderChannels render(2, 2, 1, SME_INIT_QUIET_GOES_VIRTUAL);
    render.system->virtualVolume = 0.1f;
    SmeChannel* first = render.Play(&sound);
    SmeChannel* second = render.Play(&sound);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->SetVolume(0, false), SME_OK);
    EXPECT_EQ(first->voices[0], &render.emulatedVoices[0]);
    // The first channel holds the only emulated voice, so the second has nowhere to go and the
    // call reports it.
    EXPECT_EQ(second->SetVirtual(true), SME_ERR_NO_CHANNEL);
    EXPECT_TRUE(second->flags & SME_CHANNEL_VIRTUAL); // flagged, but keeps its real voice
    EXPECT_EQ(second->voices[0], &render.voices[1]);
}
