/*
 * Measures the filter effects against their own transfer functions. A unit processes an impulse,
 * its response is turned into decibels at chosen frequencies, and the result is compared with
 * ExpectedDb, which evaluates the design in double precision. Further tests cover the settings at
 * which a filter passes its input or falls silent, the limits on stored frequencies, and the
 * channel mask. Measurements start from a newly made unit, since leftover filter history would
 * colour the response.
 */
#include <cmath>
#include <complex>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "SmeDspUnit.h"
#include "SmeEffectLocal.h"
#include "SmeRenderEffect.h"
#include "SmeRenderSignal.h"

namespace sme_effect_filter_test {

namespace {

constexpr int HIGHPASS = 5, LOWPASS_SIMPLE = 19, IT_LOWPASS = 4, LOWPASS = 3, PARAM_EQ = 10;
constexpr int FRAMES = 512;
using Complex = std::complex<double>;

TEST(SmeEffectFilter, HighpassNearZeroAndSimpleLowpassAtTheTopPassTheInputUnchanged) {
    SmeRenderEffects fx(48000);
    const std::vector<float> noise = SmeRenderNoise(FRAMES, 2, 3);
    SmeDspUnit* highpass = fx.Make(HIGHPASS);
    ASSERT_EQ(highpass->SetParameter(0, 1.5f), SME_OK);
    EXPECT_EQ(fx.Process(highpass, noise, 2), noise);
    SmeDspUnit* lowpass = fx.Make(LOWPASS_SIMPLE);
    ASSERT_EQ(lowpass->SetParameter(0, 22000.0f), SME_OK);
    EXPECT_EQ(fx.Process(lowpass, noise, 2), noise);
}

TEST(SmeEffectFilter, CentreAndCutoffStopBelowHalfTheOutputRate) {
    SmeRenderEffects fx(32000);
    SmeDspUnit* highpass = fx.Make(HIGHPASS);
    SmeDspUnit* eq = fx.Make(PARAM_EQ);
    ASSERT_EQ(highpass->SetParameter(0, 20000.0f), SME_OK);
    ASSERT_EQ(eq->SetParameter(0, 20000.0f), SME_OK);
    float value = 0;
    char text[SME_DSP_PARAM_TEXT_CHARS] = {};
    ASSERT_EQ(highpass->GetParameter(0, &value, text, sizeof text), SME_OK);
    // Half of 32000 is 16000; the highpass stops 10 Hz below it and the equaliser 100 Hz below.
    EXPECT_EQ(value, 15990.0f);
    EXPECT_STREQ(text, "15990.00");
    EXPECT_EQ(fx.Get(eq, 0), 15900.0f);
}

TEST(SmeEffectFilter, ItLowpassSilentAtItsDegenerateCoefficientsAndDecayingAtItsDefaults) {
    SmeRenderEffects fx(48000);
    SmeDspUnit* degenerate = fx.Make(IT_LOWPASS);
    ASSERT_EQ(degenerate->SetParameter(0, 1.0f), SME_OK);
    const std::vector<float> out = fx.Process(degenerate, SmeRenderNoise(FRAMES, 2, 5), 2);
    const SmeItLowpassState* s = SmeEffectState<SmeItLowpassState>(degenerate);
    // At 1 Hz the input gain is 0 in float, leaving y = 2 * y1 - y2. That recurrence holds or
    // grows any non-zero history, so the silence checked below depends on the unit starting with
    // zero history.
    EXPECT_EQ(s->fg, 0.0f);
    EXPECT_EQ(s->fb0, 2.0f);
    EXPECT_EQ(s->fb1, -1.0f);
    EXPECT_EQ(out, std::vector<float>(out.size(), 0.0f));

    SmeDspUnit* unit = fx.Make(IT_LOWPASS);
    const std::vector<float> response = fx.Process(unit, SmeRenderImpulse(4096, 1, 0, 1.0f), 1);
    double early = 0, late = 0;
    for (size_t n = 0; n < response.size(); ++n)
        (n < 64 ? early : late) += std::fabs(response[n]);
    EXPECT_GT(early, 0.5);
    EXPECT_LT(late, 1e-3 * early);
    EXPECT_NEAR(SmeRenderResponseDb(response, 0, 48000), 0.0, 0.1); // unit gain at DC
}

TEST(SmeEffectFilter, MaskedChannelsAreCopiedWhileTheOthersAreFiltered) {
    SmeRenderEffects fx(48000);
    for (int type : {HIGHPASS, LOWPASS_SIMPLE, IT_LOWPASS, LOWPASS, PARAM_EQ}) {
        SCOPED_TRACE(type);
        SmeDspUnit* unit = fx.Make(type);
        SmeDspUnit* mono = fx.Make(type);
        // At gain 1 the equaliser is an identity, so it needs another gain for the comparison to
        // mean something.
        if (type == PARAM_EQ) {
            ASSERT_EQ(unit->SetParameter(2, 2.0f), SME_OK);
            ASSERT_EQ(mono->SetParameter(2, 2.0f), SME_OK);
        }
        // 0x5 enables channels 0 and 2 and leaves channel 1 out. All three carry the same noise,
        // so the enabled ones must match a separate mono unit.
        unit->channelMask = 0x5;
        const std::vector<float> single = SmeRenderNoise(FRAMES, 1, 11);
        std::vector<float> three(FRAMES * 3);
        for (int f = 0; f < FRAMES; ++f)
            three[f * 3] = three[f * 3 + 1] = three[f * 3 + 2] = single[f];
        const std::vector<float> out = fx.Process(unit, three, 3);
        const std::vector<float> filtered = fx.Process(mono, single, 1);
        // A filter that passed everything through would satisfy the checks below without
        // filtering.
        ASSERT_NE(filtered, single);
        for (int f = 0; f < FRAMES; ++f) {
            ASSERT_EQ(out[f * 3 + 1], single[f]) << f;
            ASSERT_NEAR(out[f * 3], filtered[f], 1e-6f) << f;
            ASSERT_NEAR(out[f * 3 + 2], filtered[f], 1e-6f) << f;
        }
    }
}

// The biquad of coefficients b0..b2 over a0..a2.
Complex Biquad(const double* b, const double* a, Complex z1) {
    return (b[0] + b[1] * z1 + b[2] * z1 * z1) / (a[0] + a[1] * z1 + a[2] * z1 * z1);
}

// The response each filter's formulas give, computed here in double.
double ExpectedDb(int type, const std::vector<double>& p, int rate, double frequency) {
    // One sample of delay at this frequency, as a point on the unit circle; 0 Hz gives exactly 1.
    const Complex z1 = std::polar(1.0, -2.0 * M_PI * frequency / rate);
    Complex h = 1;
    if (type == HIGHPASS || type == PARAM_EQ) {
        const double w = 2 * M_PI * p[0] / rate;
        if (type == HIGHPASS) {
            const double alpha = std::sin(w) / (2 * p[1]);
            const double b[] = {(1 + std::cos(w)) / 2, -(1 + std::cos(w)), (1 + std::cos(w)) / 2};
            const double a[] = {1 + alpha, -2 * std::cos(w), 1 - alpha};
            h = Biquad(b, a, z1);
        } else {
            // A multiplies alpha in the numerator and divides it in the denominator, so the gain
            // at the centre is A squared: 2.5 gives 6.25, about 15.9 dB. With A = 1 both
            // polynomials agree and the response is flat.
            const double alpha = std::sin(w) * p[1] / 2, A = p[2];
            const double b[] = {1 + alpha * A, -2 * std::cos(w), 1 - alpha * A};
            const double a[] = {1 + alpha / A, -2 * std::cos(w), 1 - alpha / A};
            h = Biquad(b, a, z1);
        }
    } else if (type == LOWPASS_SIMPLE) {
        const double c = rate / M_PI, dt = 1.0 / rate;
        // Up to c the one-pole gain follows the RC formula and reaches 2/3 at c; above it climbs
        // in a straight line to 1 at 22000, so the two parts meet. At 48 kHz c is about 15279, and
        // a cutoff of 20000 gives g of about 0.90.
        const double g = p[0] > c ? (p[0] - c) / ((22000 - c) * 3) + 2.0 / 3 : dt / (dt + 1 / (2 * M_PI * p[0]));
        const Complex stage = g / (1.0 - (1 - g) * z1);
        h = stage * stage;
    } else if (type == IT_LOWPASS) {
        const double w = 2 * M_PI * p[0] / rate, dmp = std::pow(10.0, p[1] * 0.1875 * -0.05);
        double d = std::min((1 - 2 * dmp) * w, 2.0);
        d = (2 * dmp - d) / w;
        const double e = 1 / (w * w);
        // fg equals 1 - fb0 - fb1, which keeps the gain at 0 Hz at 1 for any cutoff and resonance.
        const double fg = 1 / (1 + d + e), fb0 = (d + 2 * e) / (1 + d + e), fb1 = -e / (1 + d + e);
        h = fg / (1.0 - fb0 * z1 - fb1 * z1 * z1);
    } else {
        // Prewarps the cutoff so that the bilinear transform puts it back at p[0].
        const double fs = rate, wp = 2 * fs * std::tan(M_PI * p[0] / fs);
        // The two damping values are those of a fourth-order Butterworth lowpass split into
        // second-order sections; p[1] divides both, so a larger value raises the resonance.
        for (double b1 : {0.765367, 1.847759}) {
            const double b2 = 1 / (wp * wp), b1w = b1 / p[1] / wp;
            const double B = 4 * b2 * fs * fs + 2 * b1w * fs + 1;
            const double c0 = (2 - 8 * b2 * fs * fs) / B, c1 = (4 * b2 * fs * fs - 2 * b1w * fs + 1) / B;
            h *= (1.0 / B) * (1.0 + 2.0 * z1 + z1 * z1) / (1.0 + c0 * z1 + c1 * z1 * z1);
        }
    }
    return 20 * std::log10(std::abs(h));
}

TEST(SmeEffectFilter, MeasuredResponsesMatchTheFormulasWithinATenthOfADecibel) {
    struct Case {
        int type;
        std::vector<double> parameters;
        int rate;
    };
    const Case cases[] = {
        {HIGHPASS, {5000, 1}, 48000},      {HIGHPASS, {800, 6}, 44100},         {LOWPASS_SIMPLE, {5000}, 48000},
        {LOWPASS_SIMPLE, {20000}, 48000},  {IT_LOWPASS, {5000, 1}, 48000},      {IT_LOWPASS, {2000, 40}, 44100},
        {LOWPASS, {5000, 1}, 48000},       {LOWPASS, {1500, 4}, 22050},         {PARAM_EQ, {8000, 1, 1}, 48000},
        {PARAM_EQ, {1000, 2, 2.5}, 48000}, {PARAM_EQ, {3000, 0.5, 0.2}, 32000},
    };
    for (const Case& c : cases) {
        SmeRenderEffects fx(c.rate);
        SmeDspUnit* unit = fx.Make(c.type);
        for (size_t i = 0; i < c.parameters.size(); ++i)
            ASSERT_EQ(unit->SetParameter((int)i, (float)c.parameters[i]), SME_OK);
        // The response must have died away within the block, or cutting it off would skew the
        // measured level.
        const std::vector<float> response = fx.Process(unit, SmeRenderImpulse(16384, 1, 0, 1.0f), 1);
        for (double frequency : {0.0, 100.0, 500.0, 1000.0, 2000.0, 4000.0, 5000.0, 8000.0, 10000.0, 15000.0}) {
            if (frequency >= c.rate / 2.0) continue;
            const double expected = ExpectedDb(c.type, c.parameters, c.rate, frequency);
            // The highpass has no gain at 0 Hz, so its expected level there is minus infinity and
            // is skipped here too.
            if (expected < -50) continue; // below the float block's noise
            EXPECT_NEAR(SmeRenderResponseDb(response, frequency, c.rate), expected, 0.1)
                << "type " << c.type << " parameter " << c.parameters[0] << " at " << frequency << " Hz";
        }
    }
}

} // namespace

} // namespace sme_effect_filter_test
