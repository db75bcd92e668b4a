// What a software voice played last, read back from its head unit's history ring: the waveform of one channel
// and its spectrum.
#include "SmeSoftwareVoice.h"
#include "SmeSpectrum.h"
#include "SmeSystem.h"

namespace {

constexpr int HISTORY_FRAMES = 16384;

// The ring of the head unit, started on first use; the stride is the width the unit last wrote.
SmeResult OpenHistory(SmeDspFilter* head, int sourceChannels, float** ring, int* position, int* length, int* stride) {
    SmeResult result = head->StartHistory(HISTORY_FRAMES);
    if (result != SME_OK) return result;
    head->GetHistory(ring, position, length);
    *stride = head->lastOutputChannels > 0 ? head->lastOutputChannels : sourceChannels;
    return SME_OK;
}

} // namespace

SmeResult SmeSoftwareVoice::ReadWaveform(float* wave, int count, int channel) {
    if (!headUnit) return SME_ERR_NO_UNIT;
    if (!wave || count < 0) return SME_ERR_INVALID_PARAM;
    int channels = 0, layout = 0;
    if (Source(&channels, &layout) != SME_OK) return SME_ERR_INVALID_HANDLE;
    if (channel < 0 || channel >= channels) return SME_ERR_INVALID_PARAM;
    float* ring = nullptr;
    int position = 0, length = 0, stride = 0;
    SmeResult result = OpenHistory(headUnit, channels, &ring, &position, &length, &stride);
    if (result != SME_OK) return result;
    if (count > length || channel >= stride) return SME_ERR_INVALID_PARAM;
    int at = position - count;
    if (at < 0) at += length;
    for (int i = 0; i < count; ++i) {
        wave[i] = ring[(size_t)at * stride + channel];
        if (++at >= length) at = 0;
    }
    return SME_OK;
}

SmeResult SmeSoftwareVoice::ReadSpectrum(float* spectrum, int count, int channel, int window) {
    if (!headUnit) return SME_ERR_NO_UNIT;
    const int points = 2 * count;
    if (!spectrum || points < 128 || points > SME_SPECTRUM_MAX_POINTS || (points & (points - 1)))
        return SME_ERR_INVALID_PARAM;
    int channels = 0, layout = 0;
    if (Source(&channels, &layout) != SME_OK || channel < 0 || channel >= channels) return SME_ERR_INVALID_PARAM;
    float* ring = nullptr;
    int position = 0, length = 0, stride = 0;
    SmeResult result = OpenHistory(headUnit, channels, &ring, &position, &length, &stride);
    if (result != SME_OK) return result;
    return SmeSpectrumCompute(ring, length, stride, channel, position, count, window, spectrum);
}
