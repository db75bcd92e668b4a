// The per-frame side of a channel: occlusion smoothing, the 3-D model (distance rolloff, cones, doppler), the
// sort key of the system's in-use list, and the move onto an emulated voice when the channel is too quiet.
#include <cmath>
#include <cstdint>

#include "SmeChannel.h"
#include "SmeChannelGroup.h"
#include "SmeDspUnit.h"
#include "SmeOutput.h"
#include "SmeSound.h"
#include "SmeStream.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace {

// Full occlusion change per millisecond: 0 to 1 takes 500 ms.
constexpr float OCCLUSION_STEP = 0.002f;
constexpr float SPEED_OF_SOUND = 340.0f; // units per second at distance factor 1

// The lower bound is tested first, and a NaN fails both tests and comes back unchanged.
float Clamp(float value, float lo, float hi) {
    return value < lo ? lo : value > hi ? hi : value;
}

// Moves value by at most step and stops exactly on target, so repeated calls cannot overshoot or
// swing around it.
float Toward(float value, float target, float step) {
    if (value < target) return value + step < target ? value + step : target;
    return value - step > target ? value - step : target;
}

// Remembers the first error of a sequence whose later steps must run anyway; later errors are
// dropped.
void Keep(SmeResult* first, SmeResult result) {
    if (*first == SME_OK) *first = result;
}

// Interpolates linearly between neighbouring points, whose x must ascend. With points (10, 1) and
// (20, 0.5), d = 15 gives t = 0.5 and a gain of 0.75. Past the last point its y holds, and without
// points the gain is 1. Two points with equal x never match the interval test, so the division
// cannot be by zero.
float CustomRolloff(const SmeVector* points, int count, float d, float previous) {
    if (!points || count <= 0) return 1.0f;
    if (d >= points[count - 1].x) return points[count - 1].y;
    for (int i = 1; i < count; ++i) {
        if (points[i - 1].x <= d && d < points[i].x) {
            const float t = (d - points[i - 1].x) / (points[i].x - points[i - 1].x);
            return (1 - t) * points[i - 1].y + t * points[i].y;
        }
    }
    return previous; // before the first point
}

// How much of a reverb zone reaches a channel at `at`: the second reverb is everywhere; a zone's gain is lessened
// by what the geometry between the channel and the zone takes from the reverb path.
float ReverbZoneGain(SmeSystem* system, const SmeReverb* reverb, SmeVector at) {
    if (reverb == &system->secondReverb) return 1.0f;
    float gain = 0;
    float weight = 0;
    reverb->ZoneGain(at, &gain, &weight);
    // A zone that does not reach the channel needs no geometry query.
    if (gain <= 0) return gain;
    float direct = 0;
    float occlusion = 0;
    // If the query fails, the zone's gain is used as though nothing stood in between.
    if (SmeGeometryQueryLineOcclusion(&system->geometry, at, reverb->position, &direct, &occlusion) != SME_OK)
        return gain;
    return (1 - occlusion) * gain;
}

} // namespace

// Moves the current occlusion toward the targets that Update gets from the geometry query. With
// zero elapsed time nothing changes, not even for a paused voice, so Update(0) leaves the
// smoothing where it was.
void SmeChannel::StepOcclusion(uint32_t elapsedMs, bool pausedInPlay) {
    if ((directOcclusion == directOcclusionTarget && reverbOcclusion == reverbOcclusionTarget) || !elapsedMs) return;
    if (pausedInPlay) {
        // Nothing is heard while paused, so there is nothing to smooth.
        directOcclusion = directOcclusionTarget;
        reverbOcclusion = reverbOcclusionTarget;
        return;
    }
    const float step = (float)elapsedMs * OCCLUSION_STEP;
    directOcclusion = Toward(directOcclusion, directOcclusionTarget, step);
    reverbOcclusion = Toward(reverbOcclusion, reverbOcclusionTarget, step);
}

// Runs one frame in a fixed order: occlusion, end delay, 3-D gains, voice pre-update, markers,
// voice update, sort key. The gains are stored in the channel before the voices run, and the
// changed flag is cleared last because both the occlusion step and Update3d test it. A channel
// whose start is pending is left alone and answers OK.
SmeResult SmeChannel::Update(uint32_t elapsedMs) {
    if (flags & SME_CHANNEL_START_PENDING) return SME_OK;
    if (!HasVoice() || !system) return SME_ERR_INVALID_HANDLE;
    // The voices are checked again on each round and once more after the loop, so a channel that
    // loses them on the way ends with an invalid handle error.
    for (int i = 0; i < voiceCount && HasVoice(); ++i) {
        const SmeVoice* voice = voices[i];
        const bool pausedInPlay = (voice->flags & SME_VOICE_PLAYING) && (voice->flags & SME_VOICE_PAUSED);
        if (!(voice->mode & SME_MODE_3D) || (voice->mode & SME_MODE_3D_IGNOREGEOMETRY)) continue;
        const bool moved = (flags & SME_CHANNEL_3D_CHANGED) || system->ListenerMoved() || system->geometry.changed;
        // A voice paused in play is queried even when nothing moved, and StepOcclusion then takes
        // the new targets over at once.
        if ((moved || pausedInPlay) && SmeGeometryQueryHasGeometry(&system->geometry)) {
            const SmeVector listener = system->listeners[0].position;
            // A head-relative position is an offset from the listener, while the geometry needs a
            // world point: listener (10, 0, 0) and position (1, 0, 0) give (11, 0, 0). Occlusion
            // is measured from the first listener only.
            const SmeVector world = (voice->mode & SME_MODE_3D_HEADRELATIVE) ? position + listener : position;
            SmeResult result = SmeGeometryQueryLineOcclusion(&system->geometry, listener, world, &directOcclusionTarget,
                                                             &reverbOcclusionTarget);
            if (result != SME_OK) return result;
            system->EachSendReverb([&](SmeReverb* reverb) {
                if (reverb == &system->mainReverb) return;
                const float gain = ReverbZoneGain(system, reverb, world);
                float held = 0;
                // The level is written only when it differs from the one the reverb holds, so an
                // unchanged zone costs just the read.
                if (reverb->GetChannelLevel(0, index, &held) == SME_OK && held != gain)
                    reverb->SetChannelLevel(0, index, gain);
            });
        }
        StepOcclusion(elapsedMs, pausedInPlay);
        // The smoothed values are passed on here, not the targets, so that a wall coming between
        // does not cut the sound abruptly.
        SmeResult result = Set3dOcclusion(directOcclusion, reverbOcclusion, false);
        if (result != SME_OK) return result;
    }
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    // The countdown stops at 0 instead of wrapping below it: 5 ms left and 16 ms elapsed give 0.
    if (endDelay && (flags & SME_CHANNEL_END_DELAY)) endDelay = elapsedMs < endDelay ? endDelay - elapsedMs : 0;
    SmeResult result = Update3d(elapsedMs);
    if (result != SME_OK) return result;
    for (int i = 0; i < voiceCount; ++i) {
        result = voices[i]->PreUpdate();
        if (result != SME_OK) return result;
    }
    result = UpdateMarkers(false);
    if (result != SME_OK) return result;
    if (!(voices[0]->flags & SME_VOICE_STOPPED)) {
        for (int i = 0; i < voiceCount; ++i) {
            result = voices[i]->Update(elapsedMs);
            if (result != SME_OK) return result;
        }
    }
    // Without a 3-D change or a moved listener the channel keeps its place in the in-use list. The
    // flag is cleared even if the new key could not be computed.
    if ((flags & SME_CHANNEL_3D_CHANGED) || system->ListenerMoved()) {
        result = UpdateSortKey();
        flags &= ~SME_CHANNEL_3D_CHANGED;
    }
    return result;
}

// Takes distance, rolloff and cone gain from the nearest listener and stores them in the channel.
// The listener loop overwrites them each time it finds a closer one. Voices in 2-D mode are
// skipped.
SmeResult SmeChannel::Update3d(uint32_t elapsedMs) {
    if (!system) return SME_ERR_INVALID_HANDLE;
    const int listenerCount = system->listenerCount < SME_MAX_LISTENERS ? system->listenerCount : SME_MAX_LISTENERS;
    // Any listener that moved counts: the nearest one may have stood still while another moved.
    if (!(flags & SME_CHANNEL_3D_CHANGED) && !system->ListenerMoved()) return SME_OK;
    const bool rightHanded = (system->initFlags & SME_INIT_3D_RIGHTHANDED) != 0;
    const float doppler = system->dopplerScale * dopplerLevel;
    for (int v = 0; v < voiceCount; ++v) {
        const uint32_t mode = voices[v]->mode;
        if (mode & SME_MODE_2D) continue;
        const bool relative = (mode & SME_MODE_3D_HEADRELATIVE) != 0;
        float best = 1.0e9f;
        for (int l = 0; l < listenerCount; ++l) {
            const SmeListener& listener = system->listeners[l];
            // A head-relative position is already measured from the listener, so it gives the same
            // distance for every listener and the first one is kept.
            SmeVector r = relative ? position : position - listener.position;
            if (rightHanded) r.z = -r.z;
            float d = SmeVectorLength(r);
            if (d < best) {
                best = d;
                distance = d;
                if (system->rolloffCallback) {
                    distanceGain = Clamp(system->rolloffCallback(handle, d), 0, 1);
                } else if (mode & SME_MODE_3D_CUSTOMROLLOFF) {
                    // The current gain goes in as the fallback, so a channel nearer than the first
                    // point keeps the gain it had.
                    distanceGain = Clamp(CustomRolloff(rolloffPoints, rolloffCount, d, distanceGain), 0, 1);
                } else {
                    // Only the local d is limited; the stored distance stays true for the cone and
                    // doppler below. The minimum is applied last, so it wins if the two limits are
                    // crossed.
                    d = d > maxDistance ? maxDistance : d;
                    d = d < minDistance ? minDistance : d;
                    if (mode & SME_MODE_3D_LINEARROLLOFF) {
                        // With minimum 10 and maximum 110, a distance of 60 gives 50 / 100 = 0.5.
                        // Equal limits would divide by zero, so they give full gain.
                        distanceGain = maxDistance - minDistance > 0
                                           ? Clamp((maxDistance - d) / (maxDistance - minDistance), 0, 1)
                                           : 1.0f;
                    } else {
                        // The rolloff scale stretches only the part beyond the minimum distance.
                        // With minimum 1, distance 5 and scale 0.5, d becomes 3 and the gain 1/3.
                        if (d > minDistance && system->rolloffScale != 1.0f)
                            d = minDistance + system->rolloffScale * (d - minDistance);
                        distanceGain = Clamp(minDistance / (d > 0.000001f ? d : 0.000001f), 0, 1);
                    }
                }
                if (coneOutsideAngle < 360 || coneInsideAngle < 360) {
                    float angle = 0;
                    if (distance > 0) {
                        SmeVector o = coneOrientation;
                        if (rightHanded) o.z = -o.z;
                        // r points from the listener to the channel, hence the minus sign: k is 1
                        // when the cone faces the listener and -1 when it faces away. Both z
                        // values are flipped together, since flipping one alone would change the
                        // product. The clamp removes rounding beyond that range.
                        const float k = Clamp(-SmeVectorDot(o, r * (1.0f / distance)), -1, 1);
                        // The angle is linear in the cosine: 0 in front, 180 at the side, 360
                        // behind. At zero distance there is no direction, and the angle stays 0.
                        angle = (1 - k) * 180;
                    }
                    if (angle < coneInsideAngle) {
                        coneGain = 1.0f;
                    } else if (angle >= coneOutsideAngle) {
                        coneGain = coneOutsideVolume;
                    } else {
                        // Blends from 1 to the outside volume. With angles 90 and 270, outside
                        // volume 0.2 and angle 180, t is 0.5 and the gain 0.6. This branch is
                        // reached only when the outside angle is the larger, so the divisor is
                        // positive.
                        const float t = (angle - coneInsideAngle) / (coneOutsideAngle - coneInsideAngle);
                        coneGain = t * coneOutsideVolume + (1 - t);
                    }
                }
            }
            if (doppler > 0 && listenerCount == 1) {
                // A frame of 0 ms or of more than a second counts as one second, which keeps the
                // division below valid.
                const float dt = elapsedMs >= 1 && elapsedMs <= 1000 ? (float)elapsedMs / 1000 : 1.0f;
                const SmeVector before = position - velocity * dt;
                const SmeVector then = relative ? before : before - (listener.position - listener.velocity * dt);
                const float d0 = SmeVectorLength(then);
                const float sound = SPEED_OF_SOUND * system->distanceFactor;
                // The radial speed is the change in distance since dt ago, positive when moving
                // apart. Receding at 34 units per second with both scales at 1 gives (340 - 34) /
                // 340 = 0.9.
                dopplerFactor = (sound - (distance - d0) / dt * doppler) / sound;
            }
            // Receding at the speed of sound or faster would make the factor zero or negative.
            if (dopplerFactor < 0.000001f) dopplerFactor = 0.000001f;
        }
    }
    return SME_OK;
}

// Decides whether the channel goes virtual, then files it in the in-use list, which ascends by
// key: a lower priority number or a louder channel comes nearer the head.
SmeResult SmeChannel::UpdateSortKey() {
    if (flags & SME_CHANNEL_START_PENDING) return SME_OK;
    if (!system) return SME_ERR_INVALID_HANDLE;
    float audibility = 0;
    SmeResult result = GetAudibility(&audibility, false);
    if (result != SME_OK) return result;
    const float direct = (1 - directOcclusion) * (group ? group->directGain : 1.0f);
    const float reverb = (1 - reverbOcclusion) * (group ? group->reverbGain : 1.0f);
    // Heard only through the reverb: a virtual voice would silence that too.
    const bool onlyReverb = direct == 0 && reverb > 0;
    const bool quiet = audibility <= system->virtualVolume && (system->initFlags & SME_INIT_QUIET_GOES_VIRTUAL);
    SetVirtual(quiet && !onlyReverb);

    // One step of priority outweighs the whole range of audibility.
    const int key = priority * 1001 - (int)(audibility * 1000) + 1000;
    if (key == sortKey) return SME_OK;
    sortKey = key;
    inUse.key = (uint32_t)key;
    // The list stays sorted, so the new place is sought from the old one: a key moves a little from frame to frame,
    // and a walk from the head made every update cost the whole list.
    SmeListNode* const head = &system->inUseChannels;
    // The neighbour must be read before the node is removed. A node that links to itself is in no
    // list, so its search begins at the front.
    SmeListNode* at = inUse.next != &inUse ? inUse.next : head->next;
    SmeListRemove(&inUse);
    while (at->prev != head && static_cast<SmeKeyedNode*>(at->prev)->key > inUse.key)
        at = at->prev;
    // Stops at the first larger key or at the list head, so a channel goes behind those with an
    // equal key.
    while (at != head && static_cast<SmeKeyedNode*>(at)->key <= inUse.key)
        at = at->next;
    SmeListAddBefore(at, &inUse);
    return SME_OK;
}

SmeResult SmeChannel::SetVirtual(bool isVirtual) {
    if (!isVirtual) {
        // The system's promotion brings the channel back onto real voices.
        flags &= ~SME_CHANNEL_VIRTUAL;
        return SME_OK;
    }
    if (flags & SME_CHANNEL_VIRTUAL) return SME_OK;
    flags |= SME_CHANNEL_VIRTUAL;
    if (!HasVoice()) return SME_OK;
    bool emulated = false;
    // A channel already on an emulated voice needs only the flag, not a move.
    if (voices[0]->IsVirtual(&emulated) == SME_OK && emulated) return SME_OK;
    if (!system || !system->emulatedOutput) return SME_ERR_NO_CHANNEL;
    SmeVoice* voice = nullptr;
    int got = 0;
    // One emulated voice is enough, however many voices the channel had.
    SmeResult result = system->emulatedOutput->GetFreeVoices(voices[0]->mode, &voice, 1, &got);
    if (result != SME_OK) return result;
    // Read before the swap, which changes the flag.
    const bool pending = (flags & SME_CHANNEL_START_PENDING) != 0;
    result = SwapVoices(&voice, 1);
    if (pending) flags |= SME_CHANNEL_EMULATED;
    return result;
}

// Saves the state, stops the old voices, binds the new ones, replays the source paused, then puts
// back group, settings and pause. From the group on, a failing step does not prevent the others,
// and the first error is returned.
SmeResult SmeChannel::SwapVoices(SmeVoice* const* newVoices, int count) {
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    if (!newVoices || count < 1 || count > 16) return SME_ERR_INVALID_PARAM;
    // The stop below takes the channel out of its group, so the group must be remembered here.
    SmeChannelGroup* const savedGroup = group;
    const bool pending = (flags & SME_CHANNEL_START_PENDING) != 0;
    SmeChannelState state;
    SmeResult result = SaveState(&state);
    if (result != SME_OK) return result;
    StopEx(false, false, false, true, false, true, false, false);
    SmeVoice* streamVoice = nullptr;
    if (state.sound && state.sound->IsStream()) {
        // A stream keeps its stream voice, which carries the new voices.
        streamVoice = static_cast<SmeStream*>(state.sound)->voice;
        if (!streamVoice) return SME_ERR_INTERNAL;
        // The channel itself then holds only the stream voice, with the new voices beneath it.
        static_cast<SmeStreamVoice*>(streamVoice)->SetSubVoices(newVoices, count);
        newVoices = &streamVoice;
        count = 1;
    }
    // All sixteen slots are written, so going from two voices to one leaves no old pointer in the
    // second.
    for (int i = 0; i < 16; ++i)
        voices[i] = i < count ? newVoices[i] : nullptr;
    voiceCount = count;
    // Starts paused, so nothing is heard before position and levels are back, and without
    // defaults, which would overwrite the channel's own settings.
    result = state.sound ? PlaySound(state.sound, true, false, false) : PlayDsp(state.dsp, true, false, false);
    if (result != SME_OK) return result;
    SmeResult first = SetChannelGroupEx(savedGroup, true);
    Keep(&first, RestoreState(&state));
    Keep(&first, SetPaused(state.paused));
    // The replay kept it pending while its state came back; a paused channel would otherwise stay so.
    if (!pending) flags &= ~SME_CHANNEL_START_PENDING;
    return first;
}

SmeResult SmeChannel::SaveState(SmeChannelState* state) {
    if (!state) return SME_ERR_INVALID_PARAM;
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    *state = {};
    SmeVoice* first = voices[0];
    if (first->GetPosition(&state->position, SME_TIMEUNIT_PCM) != SME_OK) state->position = 0;
    state->loopStart = first->loopStart;
    // The loop end is the last sample inside the loop: start 1000 and length 500 give 1499.
    state->loopEnd = first->loopStart + first->loopLength - 1;
    state->sound = PlayedSound();
    state->dsp = state->sound ? nullptr : first->dsp;
    state->loopCount = first->loopCount;
    state->mute = (flags & SME_CHANNEL_MUTED) != 0;
    state->paused = (flags & SME_CHANNEL_PAUSED) != 0;
    state->hasReverb = first->GetReverbProperties(&state->reverb) == SME_OK;
    if (flags & SME_CHANNEL_DSP_ADDED) {
        SmeDspUnit* head = nullptr;
        SmeDspUnit* input = nullptr;
        // AddDsp places its unit right below the head, so only the first input is looked at, and
        // it counts only if it is marked as inserted.
        if (first->GetDspHead(&head) == SME_OK && head && head->inputCount > 0 &&
            head->GetInput(0, &input, nullptr, true) == SME_OK && (input->Flags() & DSP_UNIT_INSERTED))
            state->addedDsp = input;
    }
    state->mode = first->mode;
    return SME_OK;
}

// Volume, frequency, 3-D vectors and start clock are still in the channel's own fields and are
// sent to the new voices from there; the rest comes from the saved state. Each step runs even if
// an earlier one failed.
SmeResult SmeChannel::RestoreState(const SmeChannelState* state) {
    if (!state) return SME_ERR_INVALID_PARAM;
    if (!HasVoice()) return SME_ERR_INVALID_HANDLE;
    SmeResult first = SetMode(state->mode);
    Keep(&first, SetVolume(volume, false));
    Keep(&first, SetFrequency(frequency));
    // The speaker-level matrix stayed with the channel: its rows go to the new voices.
    if (!Is3d()) {
        Keep(&first, ApplySpeakerControl());
    } else {
        Keep(&first, Set3dAttributes(&position, &velocity));
    }
    const uint64_t clock = startClock;
    // The 64-bit clock travels as two halves, high first: 0x100000002 goes as 1 and 2.
    Keep(&first, SetDelay(1, (uint32_t)(clock >> 32), (uint32_t)clock));
    Keep(&first, SetPosition(state->position, SME_TIMEUNIT_PCM));
    // A DSP unit has no loop points to put back, and an empty or reversed range is left out.
    if (state->sound && state->loopEnd > state->loopStart)
        Keep(&first, SetLoopPoints(state->loopStart, SME_TIMEUNIT_PCM, state->loopEnd, SME_TIMEUNIT_PCM));
    Keep(&first, SetLoopCount(state->loopCount));
    Keep(&first, SetMute(state->mute));
    if (state->hasReverb) Keep(&first, SetReverbProperties(&state->reverb));
    if (state->addedDsp) Keep(&first, AddDsp(state->addedDsp));
    // Called after the settings are back, so the callback finds the channel restored. It runs on
    // each restore and gets 0 if the virtual state cannot be read.
    if (callbacks[SME_CHANNEL_CALLBACK_VIRTUAL]) {
        bool isVirtual = false;
        IsVirtual(&isVirtual);
        callbacks[SME_CHANNEL_CALLBACK_VIRTUAL](handle, SME_CHANNEL_CALLBACK_VIRTUAL,
                                                callbackData[SME_CHANNEL_CALLBACK_VIRTUAL],
                                                (void*)(intptr_t)(isVirtual ? 1 : 0), nullptr);
    }
    // Zero elapsed time refreshes the channel without advancing the occlusion smoothing or the end
    // delay.
    Keep(&first, Update(0));
    return first;
}
