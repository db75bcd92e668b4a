/*
 * Keeps the three matrices of a connection in agreement: target holds the levels as set, current
 * the levels applied with the volume in them, and step the increment between the two.
 * SetDefaultLevels, SetLevels and SetVolume change target or volume and leave the rest to
 * StartRamp. AssignRows has to run first, because it fixes the row pointers and the bounds the
 * other methods loop over. SmeDspBuildSpeakerMatrix works on no connection; it turns speaker
 * levels into the flat matrix and column count that SetLevels takes.
 */
#include <cmath>
#include <cstring>

#include "SmeDspConnection.h"
#include "SmeDspUnit.h"

namespace {

int Min(int a, int b) {
    return a < b ? a : b;
}

} // namespace

// Moves *memory past what it takes, so that a caller can lay out connections one after another in
// a single array. Two outputs and one input give 2 columns, hence 2 rows of 3 * 2 floats: 12 in
// all.
void SmeDspConnection::AssignRows(float** memory, int outputChannels, int inputChannels) {
    rows = (int16_t)Min(outputChannels, SME_DSP_MAX_ROWS);
    columns = (int16_t)(inputChannels < outputChannels ? outputChannels : inputChannels);
    for (int r = 0; r < SME_DSP_MAX_ROWS; ++r) {
        if (r >= rows) {
            target[r] = current[r] = step[r] = nullptr;
            continue;
        }
        target[r] = *memory;
        current[r] = *memory + columns;
        step[r] = *memory + 2 * columns;
        *memory += 3 * columns;
    }
}

void SmeDspConnection::Reset() {
    volume = 1.0f;
    for (int r = 0; r < rows; ++r) {
        std::memset(target[r], 0, sizeof(float) * columns);
        std::memset(current[r], 0, sizeof(float) * columns);
        std::memset(step[r], 0, sizeof(float) * columns);
    }
    levelsSet = 0;
}

void SmeDspConnection::SetIdentity() {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            target[r][c] = current[r][c] = r == c ? 1.0f : 0.0f;
    rampCount = 0;
    volume = 1.0f;
}

// Tests target and not current, so a ramp still running does not prevent a pass-through; the pull
// then finishes that ramp with EndRamp.
SmeResult SmeDspConnection::IsIdentity(int inputChannels, int outputChannels) const {
    if (volume != 1.0f || inputChannels != outputChannels || inputChannels > rows || inputChannels > columns)
        return SME_ERR_NOT_IDENTITY;
    for (int r = 0; r < inputChannels; ++r)
        for (int c = 0; c < inputChannels; ++c)
            if (target[r][c] != (r == c ? 1.0f : 0.0f)) return SME_ERR_NOT_IDENTITY;
    return SME_OK;
}

void SmeDspConnection::StartRamp() {
    float sum = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // The volume is folded in here, so target stays as it was set. Volume 0.5, target 1
            // and current 0 give a step of 0.5 / 64, about 0.0078.
            step[r][c] = (volume * target[r][c] - current[r][c]) * (1.0f / SME_DSP_RAMP_SAMPLES);
            sum += std::fabs(step[r][c]);
        }
    }
    // Changes too small to hear start no ramp. A count already running is left alone, but its
    // steps were just rewritten for the new goal.
    if (sum >= 1e-6f) rampCount = SME_DSP_RAMP_SAMPLES;
}

// Copies target without applying the volume, so it is right only at volume 1, which ReadInternal
// checks before it calls this.
void SmeDspConnection::EndRamp() {
    for (int r = 0; r < rows; ++r) {
        std::memcpy(current[r], target[r], sizeof(float) * columns);
        std::memset(step[r], 0, sizeof(float) * columns);
    }
    rampCount = 0;
}

SmeResult SmeDspConnection::SetDefaultLevels(float pan, int rowCount, int inputChannels, int speakerMode) {
    if (!input || !input->system) return SME_ERR_INTERNAL;
    int r0 = Min(rowCount, rows);
    int n = Min(inputChannels, columns);
    for (int r = 0; r < r0; ++r)
        for (int c = 0; c < n; ++c)
            target[r][c] = 0;

    // Maps pan -1..1 to 0..1. Pan 0.5 gives b = 0.75, so left falls to 0.5 while right stays 1; at
    // pan 0 both are 1.
    float b = (pan + 1) / 2;
    float left = b <= 0.5f ? 1.0f : 2 * (1 - b); // the far side fades, the near side stays
    float right = b <= 0.5f ? 2 * b : 1.0f;
    // Rows 0 and 1 of a balanced source; column c of the source's layout.
    auto balanced = [&](const float* l, const float* r, int count) {
        // The first bound keeps the read inside the tables, the second keeps the write inside the
        // row.
        for (int c = 0; c < count && c < n; ++c) {
            if (r0 > 0) target[0][c] = l[c] * left;
            if (r0 > 1) target[1][c] = r[c] * right;
        }
    };
    auto identity = [&] {
        for (int r = 0; r < r0 && r < n; ++r)
            target[r][r] = 1;
    };
    auto mono = [&](float l, float r) {
        if (n < 1) return;
        if (r0 > 0) target[0][0] = l;
        if (r0 > 1) target[1][0] = r;
    };
    static const float STEREO_L[] = {1, 0}, STEREO_R[] = {0, 1};
    // Negative entries invert the phase of the back channels. In the six-channel tables, source
    // channel 4 enters the left row at -0.872 and the right row at 0.49, while channel 3 is 0 in
    // both and is dropped.
    static const float QUAD_L[] = {1, 0, 0.707f, -0.707f}, QUAD_R[] = {0, 1, 0.707f, -0.707f};
    static const float SIX_L[] = {1, 0, 0.707f, 0, -0.872f, -0.49f}, SIX_R[] = {0, 1, 0.707f, 0, 0.49f, 0.872f};
    static const float EIGHT_L[] = {1, 0, 0.707f, 0, -0.872f, -0.49f, 1, 0};
    static const float EIGHT_R[] = {0, 1, 0.707f, 0, 0.49f, 0.872f, 0, 1};

    if (speakerMode == 0) {
        identity();
    } else if (speakerMode == 1) {
        for (int c = 0; c < n && r0 > 0; ++c)
            target[0][c] = 1;
    } else if (speakerMode == 2 || speakerMode == SME_DSP_MODE_LINEAR_PAN) {
        switch (inputChannels) {
        case 1:
            // At pan 0 the square roots give 0.707 on each side, so the squares add up to 1; the
            // linear mode gives 0.5 each, so the levels themselves add up to 1.
            if (speakerMode == 2)
                mono(std::sqrt(1 - b), std::sqrt(b));
            else
                mono(1 - b, b);
            break;
        case 2: balanced(STEREO_L, STEREO_R, 2); break;
        case 4: balanced(QUAD_L, QUAD_R, 4); break;
        case 6: balanced(SIX_L, SIX_R, 6); break;
        case 8: balanced(EIGHT_L, EIGHT_R, 8); break;
        default: identity(); break;
        }
    } else if (speakerMode >= 3 && speakerMode <= 7) {
        if (inputChannels == 1)
            mono(std::sqrt(1 - b), std::sqrt(b));
        else if (inputChannels == 2)
            balanced(STEREO_L, STEREO_R, 2);
        else
            identity();
    }
    // Any other mode leaves the matrix silent.
    levelsSet = 1;
    // After Reset, current is all 0, so a new connection fades in over the ramp and does not start
    // with a click.
    StartRamp();
    return SME_OK;
}

SmeResult SmeDspConnection::SetLevels(const float* levels, int count) {
    if (!levels) return SME_ERR_INVALID_PARAM;
    if (count <= 0) return SME_OK;
    // Reads `count` floats for each of the connection's rows, so `levels` must hold rows * count
    // values even if the caller cares about fewer rows.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            target[r][c] = c < count ? levels[r * count + c] : 0.0f;
    levelsSet = 1;
    StartRamp();
    return SME_OK;
}

// Reports target: the goal of a ramp in progress, without the volume. The array must have room for
// rows * count floats.
SmeResult SmeDspConnection::GetLevels(float* levels, int count) const {
    if (!levels) return SME_ERR_INVALID_PARAM;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < count; ++c)
            levels[r * count + c] = c < columns ? target[r][c] : 0.0f;
    return SME_OK;
}

SmeResult SmeDspConnection::SetVolume(float newVolume) {
    newVolume = newVolume < -1.0f ? -1.0f : newVolume > 1.0f ? 1.0f : newVolume;
    // Returning here keeps an unchanged volume from restarting a ramp that is under way.
    if (newVolume == volume) return SME_OK;
    volume = newVolume;
    StartRamp();
    return SME_OK;
}

// Copies values and not row pointers, since the rows of each connection lie in its own part of the
// pool memory. The ramp state comes along, so the copy goes on from the same point; levels outside
// the common rows and columns stay as they were.
void SmeDspConnection::CopyFrom(const SmeDspConnection& other) {
    volume = other.volume;
    int r0 = Min(rows, other.rows);
    int c0 = Min(columns, other.columns);
    for (int r = 0; r < r0; ++r) {
        std::memcpy(target[r], other.target[r], sizeof(float) * c0);
        std::memcpy(current[r], other.current[r], sizeof(float) * c0);
        std::memcpy(step[r], other.step[r], sizeof(float) * c0);
    }
    rampCount = other.rampCount;
    levelsSet = other.levelsSet;
}

void SmeDspBuildSpeakerMatrix(const float levels[8], int speakerMode, int sourceChannels, int layout, float* matrix,
                              int* count) {
    std::memset(matrix, 0, sizeof(float) * SME_DSP_MAX_ROWS * SME_DSP_MAX_ROWS);
    *count = 0;
    const float fl = levels[SME_SPEAKER_FL], fr = levels[SME_SPEAKER_FR], c = levels[SME_SPEAKER_C];
    const float lfe = levels[SME_SPEAKER_LFE], bl = levels[SME_SPEAKER_BL], br = levels[SME_SPEAKER_BR];
    const float sl = levels[SME_SPEAKER_SL], sr = levels[SME_SPEAKER_SR];
    const int n = sourceChannels;
    if (speakerMode <= 0 || speakerMode > 7 || n <= 0 || n > SME_DSP_MAX_ROWS) return;
    // The row stride is n, the same number returned in *count, so that SetLevels finds the rows
    // again: with n = 6, m(1, 4) is matrix[10].
    auto m = [&](int row, int column) -> float& { return matrix[row * n + column]; };
    // A mono source folded onto one side: front, half the centre's power, a quarter of the back's.
    const float foldLeft = std::sqrt(fl * fl + c * c / 2 + bl * bl / 4);
    // Powers are added, not levels: fr = 0.6, c = 0 and br = 0.8 give sqrt(0.36 + 0.16), about
    // 0.72.
    const float foldRight = std::sqrt(fr * fr + c * c / 2 + br * br / 4);

    if (speakerMode == 1) {
        switch (n) {
        case 1:
        case 2: // the second channel is not routed
            *count = 1;
            matrix[0] = foldLeft;
            return;
        case 4: m(0, 0) = fl, m(0, 2) = 0.5f * bl; break;
        case 6:
        case 8:
            for (int i = 0; i < n; ++i)
                m(0, i) = levels[i];
            break;
        default: return;
        }
        *count = n;
        return;
    }
    // Modes 2, 3 and 7 have no centre row, so the centre goes to both front rows at 0.707, which
    // keeps its power; the other modes have it in row 2.
    if (layout == SME_DSP_LAYOUT_ALL_CENTRE) {
        for (int i = 0; i < n; ++i) {
            if (speakerMode == 2 || speakerMode == 3 || speakerMode == 7)
                m(0, i) = m(1, i) = c * 0.707f;
            else
                m(2, i) = c;
        }
        *count = n;
        return;
    }
    // More than eight channels also end up here, because the tables below know no layout for them.
    if (layout == SME_DSP_LAYOUT_PAIRS || n > 8) {
        for (int i = 0; i < n; ++i) {
            if (i % 2 == 0)
                m(0, i) = fl;
            else
                m(1, i) = fr;
        }
        *count = n;
        return;
    }
    if (speakerMode == 7) {
        // Pro Logic: surround encoded into two channels by squared levels.
        const float fl2 = fl * fl, fr2 = fr * fr, c2 = c * c, bl2 = bl * bl, br2 = br * br;
        switch (n) {
        case 1:
            // A back level reaches the two rows with opposite signs, stronger on its own side: bl
            // = 0.5 alone gives -0.218 here and 0.1225 in row 1.
            m(0, 0) = fl2 + 0.707f * c2 - 0.872f * bl2 - 0.49f * br2;
            m(1, 0) = fr2 + 0.707f * c2 + 0.49f * bl2 + 0.872f * br2;
            break;
        case 2:
            // The back terms of the mono case are divided by source side, bl in column 0 and br in
            // column 1, while the centre term goes into all four cells.
            m(0, 0) = fl2 + 0.707f * c2 - 0.872f * bl2, m(0, 1) = 0.707f * c2 - 0.49f * br2;
            m(1, 0) = 0.707f * c2 + 0.49f * bl2, m(1, 1) = fr2 + 0.707f * c2 + 0.872f * br2;
            break;
        case 4: m(0, 0) = fl2, m(0, 2) = 0.5f * bl2, m(1, 1) = fr2, m(1, 3) = 0.5f * br2; break;
        case 6:
            m(0, 0) = fl2, m(0, 2) = 0.5f * c2, m(0, 3) = 0.5f * lfe, m(0, 4) = bl2;
            m(1, 1) = fr2, m(1, 2) = 0.5f * c2, m(1, 3) = 0.5f * lfe, m(1, 5) = br2;
            break;
        default: return;
        }
        *count = n;
        return;
    }

    // The tens digit is the source's channel count and the units digit the mode, which is 2 to 6
    // by now, so no two pairs collide: 64 is six channels in mode 4. The output rows are FL FR BL
    // BR in mode 3, FL FR C BL BR in mode 4, FL FR C LFE BL BR in mode 5, and mode 6 adds SL SR.
    switch (n * 10 + speakerMode) {
    // One source channel.
    case 12: m(0, 0) = foldLeft, m(1, 0) = foldRight; break;
    // Without a centre row, the whole centre level is added to each front row.
    case 13: m(0, 0) = fl + c, m(1, 0) = fr + c, m(2, 0) = bl, m(3, 0) = br; break;
    case 14: m(0, 0) = fl, m(1, 0) = fr, m(2, 0) = c, m(3, 0) = bl, m(4, 0) = br; break;
    case 15: m(0, 0) = fl, m(1, 0) = fr, m(2, 0) = c, m(3, 0) = lfe, m(4, 0) = bl, m(5, 0) = br; break;
    case 16:
        for (int r = 0; r < 8; ++r)
            m(r, 0) = levels[r];
        break;
    // Two: left and right.
    case 22: m(0, 0) = foldLeft, m(1, 1) = foldRight; break;
    case 23: m(0, 0) = fl, m(1, 1) = fr, m(2, 0) = bl, m(3, 1) = br; break;
    // Each channel gives half the centre, so a signal equal in both channels reaches it at the
    // full level c.
    case 24: m(0, 0) = fl, m(1, 1) = fr, m(2, 0) = m(2, 1) = 0.5f * c, m(3, 0) = bl, m(4, 1) = br; break;
    case 25:
    case 26:
        m(0, 0) = fl, m(1, 1) = fr, m(2, 0) = m(2, 1) = 0.5f * c, m(3, 0) = m(3, 1) = 0.5f * lfe;
        m(4, 0) = bl, m(5, 1) = br;
        if (speakerMode == 6) m(6, 0) = sl, m(7, 1) = sr;
        break;
    // Four: FL FR BL BR.
    case 42: m(0, 0) = fl, m(0, 2) = 0.5f * bl, m(1, 1) = fr, m(1, 3) = 0.5f * br; break;
    case 43: m(0, 0) = fl, m(1, 1) = fr, m(2, 2) = 0.5f * bl, m(3, 3) = 0.5f * br; break;
    case 44: m(0, 0) = fl, m(1, 1) = fr, m(2, 0) = m(2, 1) = 0.5f * c, m(3, 2) = bl, m(4, 3) = br; break;
    case 45:
    case 46: {
        // In mode 6 each back channel also feeds a side row, so it is split in halves between the
        // two.
        const float back = speakerMode == 6 ? 0.5f : 1.0f;
        m(0, 0) = fl, m(1, 1) = fr, m(2, 0) = m(2, 1) = 0.5f * c, m(3, 0) = m(3, 1) = 0.5f * lfe;
        m(4, 2) = back * bl, m(5, 3) = back * br;
        if (speakerMode == 6) m(6, 2) = 0.5f * sl, m(7, 3) = 0.5f * sr;
        break;
    }
    // Six: FL FR C LFE BL BR.
    case 62:
        m(0, 0) = fl, m(0, 2) = 0.5f * c, m(0, 3) = 0.5f * lfe, m(0, 4) = 0.5f * bl;
        m(1, 1) = fr, m(1, 2) = 0.5f * c, m(1, 3) = 0.5f * lfe, m(1, 5) = 0.5f * br;
        break;
    // There is no LFE row here; the channel is spread over the four rows, a quarter each.
    case 63:
        m(0, 0) = fl, m(0, 2) = 0.5f * c, m(0, 3) = 0.25f * lfe;
        m(1, 1) = fr, m(1, 2) = 0.5f * c, m(1, 3) = 0.25f * lfe;
        m(2, 3) = 0.25f * lfe, m(2, 4) = bl;
        m(3, 3) = 0.25f * lfe, m(3, 5) = br;
        break;
    case 64: m(0, 0) = fl, m(1, 1) = fr, m(2, 2) = c, m(3, 4) = bl, m(4, 5) = br; break;
    case 65:
    case 66:
        for (int i = 0; i < 6; ++i)
            m(i, i) = levels[i];
        // A six-channel source has no side channels, so each side row is made from half the front
        // and half the back channel of that side.
        if (speakerMode == 6) m(6, 0) = m(6, 4) = 0.5f * sl, m(7, 1) = m(7, 5) = 0.5f * sr;
        break;
    // Eight: the eight speakers.
    case 82:
        m(0, 0) = fl, m(0, 2) = 0.5f * c, m(0, 3) = 0.5f * lfe, m(0, 4) = 0.5f * bl, m(0, 6) = 0.75f * sl;
        m(1, 1) = fr, m(1, 2) = 0.5f * c, m(1, 3) = 0.5f * lfe, m(1, 5) = 0.5f * br, m(1, 7) = 0.75f * sr;
        break;
    case 83:
        m(0, 0) = fl, m(0, 2) = 0.5f * c, m(0, 3) = 0.25f * lfe, m(0, 6) = 0.5f * sl;
        m(1, 1) = fr, m(1, 2) = 0.5f * c, m(1, 3) = 0.25f * lfe, m(1, 7) = 0.5f * sr;
        m(2, 3) = 0.25f * lfe, m(2, 4) = bl, m(2, 6) = 0.5f * sl;
        m(3, 3) = 0.25f * lfe, m(3, 5) = br, m(3, 7) = 0.5f * sr;
        break;
    case 84:
    case 85: {
        const int back = speakerMode == 5 ? 4 : 3; // row of the back left speaker
        m(0, 0) = fl, m(0, 6) = 0.5f * sl, m(1, 1) = fr, m(1, 7) = 0.5f * sr, m(2, 2) = c;
        // Mode 4 has no LFE row, so source channel 3 stays silent there. Each side channel is
        // split between the front and back rows of its side.
        if (speakerMode == 5) m(3, 3) = lfe;
        m(back, 4) = bl, m(back, 6) = 0.5f * sl, m(back + 1, 5) = br, m(back + 1, 7) = 0.5f * sr;
        break;
    }
    case 86:
        for (int i = 0; i < 8; ++i)
            m(i, i) = levels[i];
        break;
    // A pair without a table, such as three channels in mode 2, leaves the matrix zeroed and
    // *count at 0.
    default: return;
    }
    *count = n;
}
