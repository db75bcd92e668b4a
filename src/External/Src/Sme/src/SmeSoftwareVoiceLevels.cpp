// How a software voice's channel settings reach its units: volume and low-pass, frequency, pan and speaker levels
// onto the group connection, the reverb sends, and the 3-D panning by direction.
#include <cmath>
#include <numbers>

#include "SmeChannel.h"
#include "SmeChannelGroup.h"
#include "SmeDspConnection.h"
#include "SmeDspResampler.h"
#include "SmeSoftwareVoice.h"
#include "SmeSound.h"
#include "SmeSoundGroup.h"
#include "SmeSystem.h"

namespace {

// The cutoff that stands for no filtering: SetVolume bypasses the low-pass when nothing asks for
// less.
constexpr float FULL_BAND = 22050;
// Multiplying by it turns radians into degrees, dividing turns degrees into radians; PreUpdate
// does both.
constexpr float DEGREES = 180 / std::numbers::pi_v<float>;

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Hundredths of a decibel to a linear factor: 0 gives 1, and -2000 gives 10 to the power -1, or
// 0.1.
float Millibels(int mb) {
    return std::pow(10.0f, (float)mb * 0.0005f);
}

// The 8 × 16 table the 3-D panning fills: a row per speaker, a column per source channel.
struct SpeakerTable {
    // The zeros matter: PreUpdate also sends the rows of speakers it never wrote to.
    float level[SME_SPEAKERS][SME_DSP_MAX_ROWS] = {};
};

} // namespace

// The channel's own volume is left untouched while it is silenced, so a recalculation after the
// flag is cleared brings the old loudness back.
float SmeSoftwareVoice::HeardVolume() const {
    if (!owner) return 1;
    return owner->flags & SME_CHANNEL_SILENCED ? 0.0f : owner->volume;
}

// A sound takes precedence over a DSP unit, and the all-centre flag over the pairs flag if both
// are set.
SmeResult SmeSoftwareVoice::Source(int* channels, int* layout) const {
    if (sound) {
        *channels = sound->channels;
        *layout = sound->channelLayout & SME_CHANNEL_LAYOUT_ALL_CENTRE ? SME_DSP_LAYOUT_ALL_CENTRE
                  : sound->channelLayout & SME_CHANNEL_LAYOUT_PAIRS    ? SME_DSP_LAYOUT_PAIRS
                                                                       : SME_DSP_LAYOUT_NORMAL;
        return SME_OK;
    }
    if (dsp) {
        // A unit of no fixed width delivers what it is asked for: the output's channels.
        *channels = dsp->record.channels > 0 ? dsp->record.channels : system->outputChannels;
        *layout = SME_DSP_LAYOUT_NORMAL;
        return SME_OK;
    }
    return SME_ERR_INVALID_HANDLE;
}

// Gathers all that scales the direct sound into one gain on the group connection, then refreshes
// the reverb sends. Without a group connection there is nothing to set, and the call still
// succeeds.
SmeResult SmeSoftwareVoice::SetVolume(float volume) {
    if (subChannel > 0 || !groupConnection) return SME_OK;
    float g = volume, direct = 1, p = 0;
    if (owner) {
        p = owner->panLevel3d;
        const SmeChannelGroup* group = owner->group;
        // Distance and cone gains count only as far as the 3-D pan level p: with p = 0.5 and a
        // distance gain of 0.2 the factor is 0.5 + 0.5 * 0.2 = 0.6, and with p = 0 it is 1.
        g *= owner->fadeLevel * owner->reverbDirectLevel * (1 - p + p * owner->distanceGain) *
             (group ? group->effectiveVolume : 1.0f) * (1 - p + p * owner->coneGain);
        if (sound && sound->soundGroup) g *= sound->soundGroup->volume;
        // Kept apart from the gain, because occlusion turns into a lower cutoff when there is a
        // low-pass and into plain volume when there is none.
        direct = (group ? group->directGain : 1.0f) * (1 - owner->directOcclusion);
    }
    if (lowpass) {
        float a = FULL_BAND;
        if (system->initFlags & SME_INIT_ANGLE_LOWPASS) {
            const float inner = system->lowpassInnerAngle / 2, outer = system->lowpassOuterAngle / 2;
            // Folds any angle into 0..180, so that left and right count alike: 270 becomes 90.
            float folded = std::fmod(std::fabs(angle), 360.0f);
            if (folded > 180) folded = 360 - folded;
            float cutoff = FULL_BAND;
            if (folded > inner) {
                const float minimum = system->lowpassMinimum;
                // Falls in a straight line from the full band at the inner angle to the minimum at
                // the outer. With half angles 40 and 120, a minimum of 2050 and an angle of 80,
                // the cutoff is 2050 + 0.5 * 20000 = 12050. The divisor cannot be 0, since the
                // angle here lies strictly between the two.
                cutoff = folded >= outer ? minimum
                                         : minimum + (1 - (folded - inner) / (outer - inner)) * (FULL_BAND - minimum);
            }
            // The less the channel is panned in 3-D, the nearer the cutoff stays to the full band.
            a = p * cutoff + (1 - p) * FULL_BAND;
        }
        if (direct >= 1 && a >= FULL_BAND) {
            lowpass->AddFlags(DSP_UNIT_BYPASS);
        } else {
            lowpass->RemoveFlags(DSP_UNIT_BYPASS);
            // Squaring lowers the cutoff faster than the gain: a direct level of 0.5 gives 5512.5.
            // Of this and the angle's cutoff the lower one is set.
            const float occluded = direct * direct * FULL_BAND;
            lowpass->SetParameter(0, a < occluded ? a : occluded);
        }
    } else {
        g *= direct;
    }
    SmeResult result = groupConnection->SetVolume(g);
    if (!(mode & SME_MODE_OPEN_MEMORY)) {
        // The sends get the caller's volume, not the product g, because UpdateReverbSend applies
        // its own set of factors; passing g would count several of them twice.
        system->EachSendReverb([&](SmeReverb* reverb) { UpdateReverbSend(reverb, volume); });
    }
    return result;
}

SmeResult SmeSoftwareVoice::SetFrequency(float hz) {
    // NaN has to be caught here: both comparisons in Clamp are false for it, so it would pass
    // through to the unit.
    if (std::isnan(hz)) return SME_ERR_INVALID_PARAM;
    float factor = hz;
    if (owner) {
        const float p = owner->panLevel3d;
        factor *= owner->dopplerFactor * p + (1 - p);
        if (owner->group) factor *= owner->group->effectivePitch;
    }
    // Clamped last, after Doppler and group pitch, so that their product stays within the limits
    // too. The lower limit depends on what is bound: 0 for a DSP unit, negative for a sound.
    factor = Clamp(factor, minFrequency, maxFrequency);
    if (resampler) return resampler->SetFrequency(factor);
    return waveTable ? waveTable->SetFrequency(factor) : SME_OK;
}

// A mono source is panned at constant power, so the centre gives both sides sqrt(0.5), about
// 0.707. Wider sources are balanced: the side panned towards stays at 1 and the other fades, so
// pan 0.5 gives b = 0.75, left 0.5 and right 1. The second argument has no effect.
SmeResult SmeSoftwareVoice::SetPan(float pan, float) {
    int channels = 0, layout = 0;
    SmeResult result = Source(&channels, &layout);
    if (result != SME_OK) return result;
    const float b = (Clamp(pan, -1, 1) + 1) / 2;
    if (channels == 1) return SetSpeakerMix(std::sqrt(1 - b), std::sqrt(b), 0, 0, 0, 0, 0, 0);
    const float l = b <= 0.5f ? 1 : 2 * (1 - b);
    const float r = b <= 0.5f ? 2 * b : 1;
    if (channels == 2 && !(sound && (sound->channelLayout & SME_CHANNEL_LAYOUT_ALL_CENTRE)))
        return SetSpeakerMix(l, r, 0, 0, 0, 0, 0, 0);
    // For the wider layouts the left and right speakers follow the balance, while centre and LFE
    // stay at full level.
    return SetSpeakerMix(l, r, 1, 1, l, r, l, r);
}

// The levels are one per speaker, in the order of the speaker indexes. They are spread over the
// source's channels into a matrix that replaces the whole set on the group connection. With a
// source but no connection it succeeds without effect.
SmeResult SmeSoftwareVoice::SetSpeakerMix(float fl, float fr, float c, float lfe, float bl, float br, float sl,
                                          float sr) {
    if (subChannel > 0) return SME_OK;
    int channels = 0, layout = 0;
    SmeResult result = Source(&channels, &layout);
    if (result != SME_OK || !groupConnection) return result;
    const float levels[8] = {fl, fr, c, lfe, bl, br, sl, sr};
    float matrix[SME_DSP_MAX_ROWS * SME_DSP_MAX_ROWS];
    int count = 0;
    SmeDspBuildSpeakerMatrix(levels, system->speakerMode, channels, layout, matrix, &count);
    return groupConnection->SetLevels(matrix, count);
}

SmeResult SmeSoftwareVoice::SetSpeakerLevels(int speaker, const float* levels, int count) {
    if (subChannel > 0) return SME_OK;
    if (!levels || count < 0 || count > SME_DSP_MAX_ROWS) return SME_ERR_INVALID_PARAM;
    int row = 0;
    SmeResult result = SmeSpeakerRow(system->speakerMode, speaker, &row);
    // A row the output folds away (Pro Logic) has nothing to set.
    if (result != SME_OK || !groupConnection || row >= groupConnection->rows) return result;
    // The connection takes whole matrices, so the present one is read, a single row replaced and
    // everything written back. Source channels past `count` are set to 0 and not left at their old
    // level.
    float matrix[SME_DSP_MAX_ROWS * SME_DSP_MAX_ROWS] = {};
    groupConnection->GetLevels(matrix, SME_DSP_MAX_ROWS);
    for (int i = 0; i < SME_DSP_MAX_ROWS; ++i)
        matrix[row * SME_DSP_MAX_ROWS + i] = i < count ? levels[i] : 0.0f;
    return groupConnection->SetLevels(matrix, SME_DSP_MAX_ROWS);
}

// The values are kept on the channel, so later volume changes go on using them.
SmeResult SmeSoftwareVoice::Set3dOcclusion(float direct, float reverb) {
    if (subChannel > 0) return SME_OK;
    if (owner) {
        owner->directOcclusion = direct;
        owner->reverbOcclusion = reverb;
        owner->directGain = 1 - direct;
    }
    // The volume recomputes every send, the zones' too.
    return SetVolume(HeardVolume());
}

SmeResult SmeSoftwareVoice::SetReverbProperties(const SmeReverbChannelProperties* properties) {
    if (!properties) return SME_ERR_INVALID_PARAM;
    if (!owner || !system) return SME_OK;
    const float direct = Millibels(properties->direct);
    // The direct level is part of the gain that SetVolume builds, so the volume is worked out
    // anew, but only when the level has changed.
    if (direct != owner->reverbDirectLevel) {
        owner->reverbDirectLevel = direct;
        SetVolume(HeardVolume());
    }
    const int instance = SmeReverbInstanceOf(properties->flags);
    SmeResult first = SME_OK;
    system->EachSendReverb([&](SmeReverb* reverb) {
        SmeResult result = reverb->SetChannelProperties(instance, owner->index, properties, nullptr);
        if (result != SME_OK) {
            // Only a refusal by the main reverb reaches the caller; the other reverbs are passed
            // over quietly.
            if (reverb == &system->mainReverb) first = result;
            return;
        }
        SmeDspConnection* connection = nullptr;
        reverb->GetChannelProperties(instance, owner->index, nullptr, &connection);
        // The reverb has a unit but this channel has no send into it, so the source is chosen
        // again by what plays now and the missing sends are made.
        if (reverb->instances[instance].unit && !connection) {
            reverbSource = system->initFlags & SME_INIT_REVERB_FROM_HEAD ? &head
                           : resampler                                   ? (SmeDspUnit*)resampler
                                                                         : waveTable;
            ConnectReverbSends(reverbSource);
        }
        UpdateReverbSend(reverb, HeardVolume());
    });
    return first;
}

// Needs a channel, because the sends are recorded in each reverb under the channel's index.
// Instances that have a send already keep it, so repeated calls are harmless.
void SmeSoftwareVoice::ConnectReverbSends(SmeDspUnit* source) {
    if (!source || !owner) return;
    system->EachSendReverb([&](SmeReverb* reverb) {
        for (int i = 0; i < SME_REVERB_INSTANCES; ++i) {
            SmeDspUnit* unit = reverb->instances[i].unit;
            SmeDspConnection* existing = nullptr;
            // One send per instance: a second link would double what the reverb hears.
            if (!unit || reverb->GetChannelProperties(i, owner->index, nullptr, &existing) != SME_OK || existing)
                continue;
            SmeDspConnection* connection = nullptr;
            // Recording the connection is what makes the next call skip this instance and lets
            // UpdateReverbSend find it.
            if (unit->QueueConnect(source, false, nullptr, &connection) == SME_OK)
                reverb->SetChannelProperties(i, owner->index, nullptr, connection);
        }
    });
}

// Sets the volume of each send this channel has into one reverb; instances without a unit or a
// connection are skipped. The direct path's occlusion and level play no part, as the reverb has
// its own.
void SmeSoftwareVoice::UpdateReverbSend(SmeReverb* reverb, float volume) {
    if (!owner) return;
    const SmeChannelGroup* group = owner->group;
    const float groupVolume = group ? group->effectiveVolume : 1.0f;
    const float soundGroup = sound && sound->soundGroup ? sound->soundGroup->volume : 1.0f;
    const bool is3d = (mode & SME_MODE_3D) != 0;
    for (int i = 0; i < SME_REVERB_INSTANCES; ++i) {
        SmeReverbChannelProperties properties;
        SmeDspConnection* connection = nullptr;
        if (!reverb->instances[i].unit ||
            reverb->GetChannelProperties(i, owner->index, &properties, &connection) != SME_OK || !connection)
            continue;
        const float room = Millibels(properties.room);
        // The level of a 3-D send. The distance gain applies in full here, without the blend by
        // 3-D pan level that SetVolume uses.
        const float full = room * (1 - owner->reverbOcclusion) * (group ? group->reverbGain : 1.0f) * owner->fadeLevel *
                           owner->distanceGain * groupVolume * soundGroup * volume;
        float level;
        if (reverb == &system->mainReverb) {
            // A sound that is not 3-D follows just room, group and volume. A 3-D sound is heard in
            // the main reverb only while no ambient reverb is set.
            level = !is3d ? room * groupVolume * volume : system->ambientSet ? 0.0f : full;
        } else if (reverb == &system->secondReverb) {
            level = is3d ? full : 0.0f;
        } else {
            // A zone is heard as much as the listener or the channel stands in it, whichever is more.
            float here = 0;
            reverb->GetChannelLevel(i, owner->index, &here);
            // With a listener level of 0.25 and a channel level of 0.75, the send gets 0.75 of
            // `full`.
            level = mode & SME_MODE_2D ? 0.0f : full * std::fmax(reverb->level, here);
        }
        connection->SetVolume(level);
    }
}

// Works out a 3-D channel's direction, spreads each source channel between the two nearest
// speakers, blends that with the channel's flat pan settings by the 3-D pan level, and writes the
// levels, frequency and volume to the units.
SmeResult SmeSoftwareVoice::PreUpdate() {
    if (!(mode & SME_MODE_3D) || !owner || subChannel > 0) return SME_OK;
    int n = 0, layout = 0;
    SmeResult result = Source(&n, &layout);
    if (result != SME_OK) return result;
    // The arrays and table columns below have room for this many source channels.
    if (n > SME_DSP_MAX_ROWS) n = SME_DSP_MAX_ROWS;

    // Where the sound lies from the listener: side to the right, front ahead; at the listener both are 0.
    float side = 0, front = 0;
    // With any other number of listeners, side and front stay 0, so the sound is spread over all
    // speakers as if at the listener, and `angle` keeps its last value.
    if (system->listenerCount == 1) {
        const SmeListener& listener = system->listeners[0];
        SmeVector d = owner->position - listener.position, forward = listener.forward, right = listener.right;
        // The channel's position is already given relative to the head, so fixed axes replace the
        // listener's.
        if (mode & SME_MODE_3D_HEADRELATIVE) {
            d = owner->position;
            forward = {0, 0, 1};
            right = {1, 0, 0};
        }
        if (system->initFlags & SME_INIT_3D_RIGHTHANDED) {
            d.z = -d.z;
            forward.z = -forward.z;
        }
        const float distance = SmeVectorLength(d);
        // At zero distance there is no direction; the zero vector avoids dividing by 0 and leads
        // to the at-the-listener case below.
        const SmeVector u = distance > 0 ? d * (1 / distance) : SmeVector{0, 0, 0};
        side = SmeVectorDot(u, right);
        front = SmeVectorDot(u, forward);
        // Written as a negated range test so that NaN fails it as well. The margin of 0.01 allows
        // for rounding; more means that the listener's vectors are not of unit length.
        if (!(side >= -1.01f && side <= 1.01f && front >= -1.01f && front <= 1.01f)) return SME_ERR_LISTENER;
        // The margin above lets slightly more than 1 through, for which acos would give NaN, hence
        // the clamp.
        angle = std::acos(Clamp(front, -1, 1)) * DEGREES;
    }
    const int a0 = SmeSpeakerAngle((int)(side * 256), (int)(front * 256));
    float sides[SME_DSP_MAX_ROWS], fronts[SME_DSP_MAX_ROWS];
    bool turned[SME_DSP_MAX_ROWS] = {};
    const float spread = owner->spreadAngle / DEGREES;
    for (int i = 0; i < n; ++i) {
        sides[i] = side;
        fronts[i] = front;
        // A mono source, or one without spread, keeps the plain direction, and its channels share
        // the angle a0.
        if (spread == 0 || n < 2) continue;
        static const float OFFSETS4[] = {-1, 1, 0, 0};
        static const float OFFSETS6[] = {-0.5f, 0.5f, 0, 0, -1, 1};
        static const float OFFSETS8[] = {-0.333f, 0.333f, 0, 0, -1, 1, -0.667f, 0.667f};
        // The channel's place across the spread, from -1 at the left to 1 at the right; three
        // channels get -1, 0 and 1.
        const float g = n == 4 ? OFFSETS4[i] : n == 6 ? OFFSETS6[i] : n == 8 ? OFFSETS8[i] : 2.0f * i / (n - 1) - 1;
        // Half the spread goes to each side. For a stereo source straight ahead with a spread of
        // 60 degrees, channel 0 turns by 30 degrees to side -0.5 and front 0.866, and channel 1 to
        // side 0.5.
        const float theta = -0.5f * g * spread;
        sides[i] = std::cos(theta) * side - std::sin(theta) * front;
        fronts[i] = std::cos(theta) * front + std::sin(theta) * side;
        turned[i] = true;
    }

    // Done on each update because the Doppler factor may have changed, and ahead of the return
    // below so that raw and mono outputs get it too.
    SetFrequency(owner->frequency);
    const int speakerMode = system->speakerMode;
    if (speakerMode == SME_SPEAKERMODE_RAW || speakerMode == SME_SPEAKERMODE_MONO) return SetVolume(HeardVolume());

    static const int PANNED[] = {0, 0, 2, 4, 5, 5, 7, 5}; // speakers a source spreads over, by mode
    const int panned = speakerMode < 8 ? PANNED[speakerMode] : 2;
    SpeakerTable table;
    // The LFE has no direction: its level comes straight from the channel's speaker mix and is
    // left out of the 3-D blend.
    const float lfe = owner->speakerMix[SME_SPEAKER_LFE];
    if (system->speakers[SME_SPEAKER_LFE].active) {
        for (int i = 0; i < n; ++i)
            table.level[SME_SPEAKER_LFE][i] = lfe;
    }
    int ordered = 0;
    // The order list ends at its first null, or is full.
    while (ordered < SME_SPEAKERS && system->speakerOrder[ordered])
        ++ordered;
    const float p = owner->panLevel3d;
    for (int i = 0; p > 0 && i < n; ++i) {
        // With five panned speakers each one gets 1.414 / 5, about 0.283.
        if (sides[i] == 0 && fronts[i] == 0) {
            // At the listener: everywhere at once.
            for (int s : {0, 1, 2, 4, 5, 6, 7})
                if (system->speakers[s].active) table.level[s][i] = std::numbers::sqrt2_v<float> / (float)panned;
            continue;
        }
        // One speaker makes no pair to pan between, so it takes everything.
        if (ordered == 1) {
            table.level[system->speakerOrder[0]->index][i] = 1;
            continue;
        }
        const int a = turned[i] ? SmeSpeakerAngle((int)(sides[i] * 256), (int)(fronts[i] * 256)) : a0;
        for (int k = 0; k < ordered; ++k) {
            const SmeSpeaker* from = system->speakerOrder[k];
            const SmeSpeaker* to = system->speakerOrder[k + 1 < ordered ? k + 1 : 0];
            // The last speaker pairs with the first across 360 degrees. Between speakers at 270
            // and 30 the range is 270..390, so an angle of 10 is tried as 370 and f = 100 / 120 =
            // 0.833. The upper end is excluded, so an angle exactly on a speaker falls to one
            // pair.
            const int lo = from->angle, hi = k + 1 < ordered ? to->angle : to->angle + 360;
            const int at = lo <= a && a < hi ? a : lo <= a + 360 && a + 360 < hi ? a + 360 : -1;
            if (at < 0) continue;
            const float f = (float)(at - lo) / (float)(hi - lo);
            // Square roots keep the summed power at 1: for f = 0.833 the two levels are about
            // 0.408 and 0.913.
            table.level[from->index][i] = std::sqrt(1 - f);
            table.level[to->index][i] = std::sqrt(f);
            break;
        }
    }

    const float q = 1 - p;
    if (n == 1) {
        float* row[SME_SPEAKERS];
        for (int s = 0; s < SME_SPEAKERS; ++s)
            row[s] = &table.level[s][0];
        // With p at 1 the flat settings have no share and need not be worked out. Otherwise they
        // come from whichever the channel was last set by: mix, levels or pan.
        if (p < 1) {
            const float b = (owner->pan + 1) / 2;
            for (int s : {0, 1, 2, 4, 5, 6, 7}) {
                float flat;
                switch (owner->speakerControl) {
                case SME_SPEAKER_CONTROL_MIX: flat = owner->speakerMix[s]; break;
                case SME_SPEAKER_CONTROL_LEVELS: {
                    int r = 0;
                    // The channel's levels are stored with maxInputChannels per row; a mono source
                    // uses the first column.
                    flat = owner->speakerLevels && SmeSpeakerRow(speakerMode, s, &r) == SME_OK
                               ? owner->speakerLevels[r * system->maxInputChannels]
                               : 0.0f;
                    break;
                }
                default: flat = s == 0 ? std::sqrt(1 - b) : s == 1 ? std::sqrt(b) : 0.0f; break;
                }
                *row[s] = q * flat + p * *row[s];
            }
        }
        // SetSpeakerMix maps the levels to the output's rows itself, Pro Logic included, so the
        // mono case ends here without the fold below.
        SetSpeakerMix(*row[0], *row[1], *row[2], lfe, *row[4], *row[5], *row[6], *row[7]);
        return SetVolume(HeardVolume());
    }

    if (p < 1) {
        float flat[SME_DSP_MAX_ROWS * SME_DSP_MAX_ROWS] = {};
        int count = 0;
        // Levels set directly are already a matrix and are read in the loop below; mix and pan
        // must first be turned into one.
        if (owner->speakerControl != SME_SPEAKER_CONTROL_LEVELS) {
            float levels[8];
            if (owner->speakerControl == SME_SPEAKER_CONTROL_MIX) {
                for (int s = 0; s < 8; ++s)
                    levels[s] = owner->speakerMix[s];
            } else {
                const float b = (owner->pan + 1) / 2;
                const float l = b <= 0.5f ? 1 : 2 * (1 - b), r = b <= 0.5f ? 2 * b : 1;
                // The same rule as in SetPan: plain stereo uses the front pair alone, anything
                // wider the other speakers as well.
                const bool wide = n != 2 || (sound && (sound->channelLayout & SME_CHANNEL_LAYOUT_ALL_CENTRE));
                const float rest[6] = {wide ? 1.0f : 0, wide ? 1.0f : 0, wide ? l : 0,
                                       wide ? r : 0,    wide ? l : 0,    wide ? r : 0};
                levels[0] = l, levels[1] = r;
                for (int s = 2; s < 8; ++s)
                    levels[s] = rest[s - 2];
            }
            SmeDspBuildSpeakerMatrix(levels, speakerMode, n, SME_DSP_LAYOUT_NORMAL, flat, &count);
        }
        for (int s = 0; s < SME_SPEAKERS; ++s) {
            int r = 0;
            // The LFE keeps the level set above, and speakers that have no row in this mode are
            // skipped.
            if (s == SME_SPEAKER_LFE || SmeSpeakerRow(speakerMode, s, &r) != SME_OK) continue;
            for (int i = 0; i < n; ++i) {
                float element = 0;
                if (owner->speakerControl == SME_SPEAKER_CONTROL_LEVELS)
                    element = owner->speakerLevels ? owner->speakerLevels[r * system->maxInputChannels + i] : 0.0f;
                else if (count)
                    element = flat[r * count + i];
                table.level[s][i] = q * element + p * table.level[s][i];
            }
        }
    }
    if (speakerMode == SME_SPEAKERMODE_PROLOGIC) {
        // Pro Logic folds every speaker into the two output rows.
        for (int i = 0; i < n; ++i) {
            // Each column is folded as if it were a mono source, so the result has one value per
            // output row. The folded speakers are then cleared, as their sound is now in rows 0
            // and 1.
            float levels[8], folded[SME_DSP_MAX_ROWS * SME_DSP_MAX_ROWS];
            int count = 0;
            for (int s = 0; s < 8; ++s)
                levels[s] = table.level[s][i];
            SmeDspBuildSpeakerMatrix(levels, SME_SPEAKERMODE_PROLOGIC, 1, SME_DSP_LAYOUT_NORMAL, folded, &count);
            table.level[0][i] = folded[0];
            table.level[1][i] = folded[1];
            for (int s : {2, 4, 5, 6, 7})
                table.level[s][i] = 0;
        }
    }
    // Each call replaces one row and leaves the others, so the whole table arrives row by row.
    for (int s = 0; s < SME_SPEAKERS; ++s) {
        int r = 0;
        if (SmeSpeakerRow(speakerMode, s, &r) == SME_OK) SetSpeakerLevels(s, table.level[s], n);
    }
    return SetVolume(HeardVolume());
}
