/*
 * Commands are stored and logged as text, while queries are answered by the base voice and then
 * adjusted by the test's switches. Queries leave no entry in the log, so `calls` shows only what
 * the voice was told to do.
 */
#include <cmath>
#include <cstdio>

#include "SmeRenderFakeVoice.h"

namespace {

std::string Call(const char* name, float a) {
    char line[64];
    // %g drops trailing zeros and keeps six significant digits, so 0.5 logs as "0.5" and 44100 as
    // "44100".
    std::snprintf(line, sizeof line, "%s %g", name, a);
    return line;
}

std::string Call(const char* name, float a, float b) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %g %g", name, a, b);
    return line;
}

} // namespace

SmeResult SmeRenderFakeVoice::Start() {
    ++starts;
    calls.push_back("Start");
    return SME_OK;
}

SmeResult SmeRenderFakeVoice::Stop(bool stop, bool flush) {
    ++stops;
    calls.push_back("Stop");
    // The base still does its own stop work; the two flags are passed on but not logged.
    return SmeVoice::Stop(stop, flush);
}

SmeResult SmeRenderFakeVoice::SetVolume(float value) {
    volume = value;
    calls.push_back(Call("SetVolume", value));
    return SME_OK;
}

SmeResult SmeRenderFakeVoice::SetFrequency(float hz) {
    frequency = hz;
    calls.push_back(Call("SetFrequency", hz));
    return SME_OK;
}

SmeResult SmeRenderFakeVoice::SetPan(float leftRight, float frontBack) {
    panLeftRight = leftRight;
    panFrontBack = frontBack;
    calls.push_back(Call("SetPan", leftRight, frontBack));
    return SME_OK;
}

SmeResult SmeRenderFakeVoice::IsPlaying(bool* playing) {
    SmeResult result = SmeVoice::IsPlaying(playing);
    // Overrides only a successful answer, so the base's errors reach the caller and `*playing` is
    // not touched after one.
    if (result == SME_OK && draining) *playing = true;
    return result;
}

SmeResult SmeRenderFakeVoice::IsVirtual(bool* isVirtual) {
    SmeResult result = SmeVoice::IsVirtual(isVirtual);
    if (result == SME_OK) *isVirtual = emulated;
    return result;
}

SmeResult SmeRenderFakeVoice::GetDspHead(SmeDspUnit** out) {
    // Without a head the base decides, including how it treats a null `out`; with one, null is
    // refused here.
    if (!head) return SmeVoice::GetDspHead(out);
    if (!out) return SME_ERR_INVALID_PARAM;
    *out = head;
    return SME_OK;
}
