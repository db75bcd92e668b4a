/*
 * Decodes one generated minute of MP3 with the engine's stream decoder and with libmpg123, and
 * reports how the two compare in speed. Before anything is timed, a full decode from each of two
 * fixture decoders is compared sample by sample. One timed pass per side then gives its speed
 * against real time, and the same passes go to the paired benchmark. Both sides read one cached
 * input, and a pass opens the stream afresh, so passes can be repeated.
 */
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Bench.h"
#include "Engine/Sound/Mp3/Fixtures/Mp3Fixtures.h"
#include "Engine/Sound/Mp3/Mp3.h"

namespace {

constexpr double SECONDS = 60;
constexpr int RATE = 44100;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "mp3: %s\n", what);
    std::exit(1);
}

// A minute of joint-stereo pink noise in bursts (long and short blocks) at 128 kbit/s.
const std::vector<uint8_t>& Input() {
    // Encoded once, on the first call; the sound check makes that call, so no timed pass includes
    // the encoding.
    static std::vector<uint8_t> data = [] {
        Mp3EncodeSpec spec;
        spec.sampleRate = RATE;
        spec.seconds = SECONDS;
        spec.signal = Mp3Signal::PinkNoise;
        spec.seed = 60;
        return Mp3FixtureEncode(spec);
    }();
    return data;
}

// Each side decodes the whole stream and returns the samples it produced.
struct Ours {
    std::unique_ptr<Mp3Stream> stream = std::make_unique<Mp3Stream>();
    long Run() {
        const std::vector<uint8_t>& data = Input();
        if (!Mp3Open(stream.get(), data.data(), (uint32_t)data.size(), nullptr)) Fail("Mp3Open");
        long samples = 0;
        uint8_t frame[MP3_MAX_FRAME_PCM];
        for (;;) {
            uint8_t* dst = frame;
            uint32_t room = sizeof frame;
            if (Mp3DecodeNext(stream.get(), &dst, &room) == MP3_DECODE_END) break;
            // The decoder lowers room by what it wrote. A stereo frame of 1152 samples per channel
            // takes 4608 bytes and adds 2304, as both channels count.
            samples += (long)(sizeof frame - room) / 2;
        }
        return samples;
    }
};

struct Mpg123 {
    mpg123_handle* handle;
    Mpg123() {
        int error = 0;
        handle = mpg123_new(nullptr, &error);
        if (!handle) Fail("mpg123_new");
        // Ignoring the info frame and switching gapless off keep the library from trimming encoder
        // delay and padding.
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME | MPG123_QUIET, 0);
        mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        // Clears the accepted formats so that only 16-bit stereo at RATE remains; the division by
        // 2 in Run depends on it.
        mpg123_format_none(handle);
        mpg123_format(handle, RATE, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    ~Mpg123() { mpg123_delete(handle); }
    long Run() {
        const std::vector<uint8_t>& data = Input();
        if (mpg123_open_feed(handle) != MPG123_OK || mpg123_feed(handle, data.data(), data.size()) != MPG123_OK)
            Fail("mpg123_feed");
        long samples = 0;
        for (;;) {
            off_t frame;
            unsigned char* audio;
            size_t bytes;
            int status = mpg123_decode_frame(handle, &frame, &audio, &bytes);
            // A format announcement carries no sound and comes before the first frame; stopping
            // here would count nothing.
            if (status == MPG123_NEW_FORMAT) continue;
            // The whole stream was fed at once, so a request for more input also means the end.
            if (status != MPG123_OK) break;
            samples += (long)bytes / 2;
        }
        mpg123_close(handle);
        return samples;
    }
};

// Seconds of sound decoded per second of work, over one pass.
template <typename Side> double RealTime(Side& side) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(side.Run());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return SECONDS / seconds;
}

} // namespace

BENCH_REGISTER(Mp3) {
    Mp3Startup();
    static Ours ours;
    static Mpg123 peer;
    // Both sides decode the same frames to the same sound, within a few steps of 16 bits.
    Mp3Pcm a = Mp3FixtureDecode(Input()), b = Mp3ReferenceDecode(Input());
    // Equal lengths are settled first, which keeps the index into b in range below.
    if (a.frames != b.frames || a.samples.size() != b.samples.size()) Fail("the decoders give different lengths");
    for (size_t i = 0; i < a.samples.size(); ++i)
        if (std::abs(a.samples[i] - b.samples[i]) > 4) Fail("the decoders give different sound");
    const long samples = ours.Run();
    BenchNote("mp3", "x_realtime", RealTime(ours));
    BenchNote("mp3", "x_realtime_libmpg123", RealTime(peer));
    BenchPair(
        "mp3", "libmpg123", samples, "samples", [] { benchmark::DoNotOptimize(ours.Run()); },
        [] { benchmark::DoNotOptimize(peer.Run()); });
}
