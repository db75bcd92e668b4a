// The speaker layout of a system: where each speaker stands and the order the 3-D panning walks them in.
#include <cmath>
#include <cstdint>

#include "SmeSystem.h"

// Works out the angle clockwise from straight ahead (+z), 0 to 359, from the ratio of the
// difference and the sum of |x| and |z|. (256, 256) gives r = 0, t = 804 and 45 degrees; (256, 0)
// gives r = -1024, t = 1608 and 90.
int SmeSpeakerAngle(int x, int z) {
    // Both being 0 would leave a divisor of 1 >> 10, which is 0. With either one non-zero the
    // scaling by 1024 keeps the divisor at 1 or more.
    if (x == 0 && z == 0) return 0;
    // Integer arctangent with 804 units per 45 degrees; 64-bit so that far positions do not overflow.
    const int64_t X = (int64_t)x * 1024, Z = (int64_t)z * 1024;
    const int64_t A = (X < 0 ? -X : X) + 1;
    int64_t t;
    if (Z >= 0) {
        int64_t r = (Z - A) / ((A + Z) >> 10);
        t = 804 - ((r * 804) >> 10);
    } else {
        int64_t r = (Z + A) / ((A - Z) >> 10);
        t = 2412 - ((r * 804) >> 10);
    }
    // The arithmetic above sees only |x|, so the left side is the right side mirrored: (-256, 256)
    // gives -45, which becomes 315 below.
    if (x < 0) t = -t;
    int64_t degrees = t * 180 / 3216;
    if (degrees < 0) degrees += 360;
    if (degrees >= 360) degrees -= 360;
    return (int)degrees;
}

// Turns a speaker number into its row in a level matrix, closing the gaps that absent speakers
// leave. On an error the row is not written.
SmeResult SmeSpeakerRow(int speakerMode, int speaker, int* row) {
    if (speaker < 0 || speaker >= SME_SPEAKERS) return SME_ERR_INVALID_PARAM;
    int r = speaker;
    bool present;
    switch (speakerMode) {
    case SME_SPEAKERMODE_RAW: present = true; break;
    case SME_SPEAKERMODE_MONO: present = speaker == 0; break;
    case SME_SPEAKERMODE_STEREO: present = speaker <= 1; break;
    case SME_SPEAKERMODE_QUAD:
        // Four outputs: front left, front right, back left, back right.
        present = speaker <= 1 || speaker == 4 || speaker == 5;
        // Speakers 2 and 3 are absent, so 4 and 5 move up to rows 2 and 3.
        if (speaker >= 4) r = speaker - 2;
        break;
    case SME_SPEAKERMODE_SURROUND:
        // Five outputs: the centre, then the backs.
        present = speaker <= 2 || speaker == 4 || speaker == 5;
        if (speaker >= 4) r = speaker - 1;
        break;
    case SME_SPEAKERMODE_5POINT1:
    case SME_SPEAKERMODE_PROLOGIC: present = speaker <= 5; break;
    case SME_SPEAKERMODE_7POINT1: present = true; break;
    default: present = false; break;
    }
    if (!present) return SME_ERR_SPEAKER;
    *row = r;
    return SME_OK;
}

void SmeSystem::PlaceSpeaker(int speaker, float x, float z) {
    SmeSpeaker& s = speakers[speaker];
    s.index = speaker;
    s.x = x;
    s.y = 0;
    s.z = z;
    s.angle = SmeSpeakerAngle((int)(x * 256), (int)(z * 256));
    s.active = true;
}

// Raw mode keeps the channel count, the placements and the walking order as they are. A speaker
// that the new mode does not place keeps its earlier position and active flag.
void SmeSystem::ApplySpeakerMode(int mode) {
    speakerMode = mode;
    if (mode == SME_SPEAKERMODE_RAW) return;
    static const int CHANNELS[] = {0, 1, 2, 4, 5, 6, 8, 2};
    if (mode >= SME_SPEAKERMODE_MONO && mode <= SME_SPEAKERMODE_PROLOGIC) outputChannels = CHANNELS[mode];
    if (mode == SME_SPEAKERMODE_STEREO) {
        PlaceSpeaker(0, -1, 0);
        PlaceSpeaker(1, 1, 0);
    } else if (mode == SME_SPEAKERMODE_QUAD) {
        PlaceSpeaker(0, -1, 1);
        PlaceSpeaker(1, 1, 1);
        PlaceSpeaker(4, -1, -1);
        PlaceSpeaker(5, 1, -1);
    } else if (mode >= SME_SPEAKERMODE_SURROUND && mode <= SME_SPEAKERMODE_PROLOGIC) {
        // Pro Logic places the five speakers it folds into two channels.
        PlaceSpeaker(0, -1, 1);
        PlaceSpeaker(1, 1, 1);
        PlaceSpeaker(2, 0, 1);
        PlaceSpeaker(4, -1, -1);
        PlaceSpeaker(5, 1, -1);
        if (mode == SME_SPEAKERMODE_7POINT1) {
            PlaceSpeaker(6, -1, 0);
            PlaceSpeaker(7, 1, 0);
        }
    }
    SortSpeakers();
}

// A selection sort by ascending angle. In 5.1 the angles 315, 45, 0, 225 and 135 of speakers 0, 1,
// 2, 4 and 5 give the order 2, 1, 5, 4, 0, and the remaining entries stay null.
void SmeSystem::SortSpeakers() {
    bool taken[SME_SPEAKERS] = {};
    for (SmeSpeaker*& entry : speakerOrder)
        entry = nullptr;
    int n = outputChannels;
    // These modes have fewer outputs than their highest speaker number: the backs are speakers 4
    // and 5.
    if (speakerMode == SME_SPEAKERMODE_QUAD || speakerMode == SME_SPEAKERMODE_PROLOGIC) n = 6;
    if (n > SME_SPEAKERS) n = SME_SPEAKERS;
    for (int k = 0; k < n; ++k) {
        int best = -1;
        for (int i = 0; i < n; ++i) {
            const SmeSpeaker& s = speakers[i];
            // The LFE has no direction; quad has no centre.
            if (!s.active || taken[i] || i == 3 || (i == 2 && speakerMode == SME_SPEAKERMODE_QUAD) || s.angle >= 361)
                continue;
            if (best < 0 || s.angle < speakers[best].angle) best = i;
        }
        if (best < 0) continue;
        speakerOrder[k] = &speakers[best];
        taken[best] = true;
    }
}

SmeResult SmeSystem::SetSpeakerMode(int mode) {
    if (initialised) return SME_ERR_INITIALIZED;
    ApplySpeakerMode(mode);
    return SME_OK;
}

// The limit keeps x × 256 inside an int (8e6 × 256 is about 2.05e9), and the negated comparisons
// also refuse NaN.
SmeResult SmeSystem::SetSpeakerPosition(int speaker, float x, float z, bool active) {
    if (speaker < 0 || speaker >= SME_SPEAKERS) return SME_ERR_INVALID_PARAM;
    // Positions become whole 1/256 units for the angle.
    if (!(std::fabs(x) < 8e6f) || !(std::fabs(z) < 8e6f)) return SME_ERR_INVALID_PARAM;
    PlaceSpeaker(speaker, x, z);
    // Must follow PlaceSpeaker, which marks the speaker active, and precede the sort, which skips
    // inactive ones.
    speakers[speaker].active = active;
    if (speakerMode != SME_SPEAKERMODE_RAW) SortSpeakers();
    return SME_OK;
}
