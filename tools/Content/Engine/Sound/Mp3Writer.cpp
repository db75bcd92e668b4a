/*
 * Turns 16-bit PCM held in memory into an MP3 stream held in memory, using one LAME encoder per
 * call and no state kept between calls. The encoder is created, given its settings, fixed by
 * lame_init_params, fed the whole input at once, flushed and closed, and LAME needs that order.
 * Both encoding steps write into one buffer sized beforehand for the worst case, which is cut to
 * the bytes really written at the end. A failure reported by a checked LAME call prints the name
 * of the step and aborts, so the caller has no error result to test.
 */
#include "Engine/Sound/Mp3Writer.h"

#include <lame/lame.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Being noreturn, it lets the checks in Mp3Encode stand as plain one-line ifs: code after a failed
// check is not reached, so a null encoder or a negative byte count is never used further on.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "Mp3Encode: %s\n", what);
    std::abort();
}

// Matches LAME's report callback signature and drops the message. It is installed for errors,
// debug output and messages alike, so what the user sees of a failure is the line printed by Fail.
void Silent(const char*, va_list) {}

} // namespace

std::vector<uint8_t> Mp3Encode(const Mp3EncodeFormat& format, const std::vector<int16_t>& pcm) {
    const int channels = Mp3Channels(format.mode);
    // A frame here is one sample for each channel, not an MP3 frame. The division rounds down, so
    // 5 values of stereo input give 2 frames and the odd last value is not encoded.
    const int frames = (int)(pcm.size() / channels);
    lame_global_flags* gf = lame_init();
    if (!gf) Fail("lame_init");
    lame_set_errorf(gf, Silent);
    lame_set_debugf(gf, Silent);
    lame_set_msgf(gf, Silent);
    lame_set_num_channels(gf, channels);
    lame_set_in_samplerate(gf, format.sampleRate);
    // The output rate is set to the input rate because LAME may otherwise pick a lower one to suit
    // the bit rate and resample.
    lame_set_out_samplerate(gf, format.sampleRate);
    // The mode has to agree with the channel count set above; both come from format.mode, so Mono
    // goes with 1 channel and the two stereo modes with 2.
    lame_set_mode(gf, format.mode == Mp3Mode::Mono ? MONO : format.mode == Mp3Mode::Stereo ? STEREO : JOINT_STEREO);
    // A nonzero kbps selects a constant bit rate and vbrQuality is then ignored; 0 selects a
    // variable bit rate steered by vbrQuality.
    if (format.kbps) {
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, format.kbps);
    } else {
        lame_set_VBR(gf, vbr_default);
        lame_set_VBR_quality(gf, (float)format.vbrQuality);
    }
    // This is the effort LAME spends on its encoding algorithm, a setting apart from vbrQuality,
    // and it applies to constant and variable bit rates alike.
    lame_set_quality(gf, 5);
    // With the tag on, LAME puts a placeholder frame at the start of the stream that the caller
    // must overwrite once encoding is done. Turned off, the bytes collected below are complete as
    // they come.
    lame_set_bWriteVbrTag(gf, 0);
    lame_set_write_id3tag_automatic(gf, 0);
    lame_set_error_protection(gf, format.crc ? 1 : 0);
    // The settings above take effect here, so a new one belongs before this call. A combination
    // that LAME rejects is reported here as a negative result.
    if (lame_init_params(gf) < 0) Fail("lame_init_params");
    // The first part is the worst case for encoding the frames, and the extra 16384 bytes leave
    // room for what the flush adds. One second at 44100 Hz gives 55125 + 7200 + 16384 = 78709
    // bytes.
    std::vector<uint8_t> out((size_t)(1.25 * frames + 7200) + 16384);
    int bytes;
    // The interleaved call reads two values for each frame, so mono input must go through the
    // other one, which takes a buffer per channel and, with one input channel set, does not need
    // the right one. The const_cast is there because the interleaved call's parameter is not
    // const; the samples are only read.
    if (channels == 2)
        bytes =
            lame_encode_buffer_interleaved(gf, const_cast<int16_t*>(pcm.data()), frames, out.data(), (int)out.size());
    else
        bytes = lame_encode_buffer(gf, pcm.data(), nullptr, frames, out.data(), (int)out.size());
    // Only a negative value is an error. Zero is valid, since LAME holds back samples until it can
    // complete an MP3 frame.
    if (bytes < 0) Fail("lame_encode_buffer");
    // Pads and writes out the samples LAME still holds, without which the end of the sound would
    // be missing. The output goes straight after the bytes already written, and the size passed is
    // the space left, not the whole buffer.
    int tail = lame_encode_flush(gf, out.data() + bytes, (int)out.size() - bytes);
    if (tail < 0) Fail("lame_encode_flush");
    lame_close(gf);
    // Drops the unused end of the worst-case buffer, so the vector's size is the exact length of
    // the stream.
    out.resize((size_t)(bytes + tail));
    return out;
}
