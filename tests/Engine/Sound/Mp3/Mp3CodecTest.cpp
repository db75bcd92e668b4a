// The decoder as the sound engine's MP3 codec: MP3 streams played from http:// addresses of a loopback HTTP
// server (a redirect, a chunked body, an ICY server's stream titles), and a body that is no MP3.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Sound/Mp3/Fixtures/Mp3Fixtures.h"
#include "Engine/Sound/Mp3/Mp3.h"
#include "SmeRenderChannels.h"
#include "SmeRenderHttpPeer.h"
#include "SmeSoftwareSample.h"
#include "SmeSound.h"
#include "SmeStream.h"
#include "SmeTag.h"

namespace mp3_codec_test {

using Reply = SmeRenderHttpReply;
using Peer = SmeRenderHttpPeer;

constexpr uint32_t STREAM_MODE = SME_MODE_LOOP_OFF | SME_MODE_2D | SME_MODE_SOFTWARE | SME_MODE_STREAM;
constexpr uint32_t STEP = 1024; // samples a step plays

// Two seconds of a mono tone and the samples our decoder makes of it.
struct Tone {
    Tone() {
        Mp3EncodeSpec spec;
        spec.mode = Mp3Mode::Mono;
        spec.signal = Mp3Signal::Sine;
        mp3 = Mp3FixtureEncode(spec);
        Mp3Startup();
        pcm = Mp3FixtureDecode(mp3).samples;
    }
    std::vector<uint8_t> mp3;
    std::vector<int16_t> pcm;
};

// A stream of the system opened on a URL and played on a fake voice that moves on a step at a time; the stream
// refills from the update, as the stream thread would.
struct UrlStream {
    UrlStream() : r(2, 2, 1, SME_INIT_STREAM_FROM_UPDATE) { EXPECT_TRUE(Mp3CodecRegister(r.system)); }
    ~UrlStream() {
        if (stream) stream->ReleaseSelf(true);
    }
    SmeResult Open(const std::string& url) {
        SmeSoundExInfo info = {};
        info.size = sizeof info;
        info.decodeBufferSize = 4 * STEP;
        SmeSound* sound = nullptr;
        const SmeResult result = r.system->CreateSound(url.c_str(), STREAM_MODE, &info, &sound);
        stream = result == SME_OK ? static_cast<SmeStream*>(sound) : nullptr;
        return result;
    }
    // Everything the voice plays until the channel ends.
    std::vector<int16_t> PlayOut() {
        channel = r.PlayStream(stream);
        EXPECT_NE(channel, nullptr);
        std::vector<int16_t> played;
        const int16_t* ring = (const int16_t*)static_cast<SmeSoftwareSample*>(stream->ring)->data;
        for (int step = 0; channel && step < 400 && Playing(); ++step) {
            SmeVoice* sub = stream->voice->subVoices[0];
            for (uint32_t i = 0; i < STEP; ++i)
                played.push_back(ring[(sub->position + i) % stream->ringLength]);
            sub->position = (sub->position + STEP) % stream->ringLength;
            EXPECT_EQ(stream->voice->UpdateStream(), SME_OK);
        }
        EXPECT_FALSE(Playing());
        return played;
    }
    bool Playing() {
        bool playing = false;
        EXPECT_EQ(channel->IsPlaying(&playing), SME_OK);
        return playing;
    }
    std::string Tag(const char* name) {
        SmeTagInfo info = {};
        if (stream->GetTag(name, 0, &info) != SME_OK) return "<none>";
        return std::string((const char*)info.data);
    }

    SmeRenderChannels r;
    SmeStream* stream = nullptr;
    SmeChannel* channel = nullptr;
};

std::string Url(const Peer& peer, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(peer.Port()) + path;
}

// The tone played whole, then silence.
void ExpectTone(const std::vector<int16_t>& played, const std::vector<int16_t>& pcm) {
    ASSERT_GT(played.size(), pcm.size());
    EXPECT_TRUE(std::vector<int16_t>(played.begin(), played.begin() + (long)pcm.size()) == pcm);
    EXPECT_EQ(std::vector<int16_t>(played.begin() + (long)pcm.size(), played.end()),
              std::vector<int16_t>(played.size() - pcm.size(), 0));
}

// A redirect whose Location names a path alone stays on the server and its port; the body comes in chunks.
TEST(Mp3Codec, RedirectedChunkedStreamPlays) {
    const Tone tone;
    std::string chunks;
    for (size_t at = 0; at < tone.mp3.size(); at += 1000)
        chunks += Peer::Chunk(
            std::string(tone.mp3.begin() + (long)at, tone.mp3.begin() + (long)std::min(at + 1000, tone.mp3.size())));
    chunks += "0\r\n\r\n";
    Peer peer([&](int connection, const std::string&) {
        if (connection == 0) return Reply{Peer::Head("HTTP/1.1 302 Found", {"Location: /radio/tone.mp3"})};
        return Reply{Peer::Head("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}) + chunks};
    });
    UrlStream s;
    ASSERT_EQ(s.Open(Url(peer, "/tune")), SME_OK);
    ExpectTone(s.PlayOut(), tone.pcm);
    const std::vector<std::string> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].substr(0, 30), "GET /radio/tone.mp3 HTTP/1.1\r\n");
}

// An ICY server gives no length and puts its metadata between the audio: the stream plays the audio alone, to
// the end of the data, and the stream title reaches the sound's tags.
TEST(Mp3Codec, IcyStreamPlaysWithItsTitle) {
    const Tone tone;
    constexpr size_t INTERVAL = 8192;
    std::string body;
    for (size_t at = 0; at < tone.mp3.size(); at += INTERVAL) {
        body.append(tone.mp3.begin() + (long)at, tone.mp3.begin() + (long)std::min(at + INTERVAL, tone.mp3.size()));
        body += Peer::Metadata(at == 0 ? "StreamTitle='Harbour Band - Low Tide';" : "");
    }
    Peer peer([&](int, const std::string&) {
        return Reply{Peer::Head("ICY 200 OK", {"icy-metaint:" + std::to_string(INTERVAL), "icy-name:Test Radio"}) +
                     body};
    });
    UrlStream s;
    ASSERT_EQ(s.Open(Url(peer, "/live")), SME_OK);
    ExpectTone(s.PlayOut(), tone.pcm);
    EXPECT_EQ(s.Tag("ARTIST"), "Harbour Band");
    EXPECT_EQ(s.Tag("TITLE"), "Low Tide");
    EXPECT_EQ(s.Tag("icy-name"), "Test Radio");
}

// A body that is no MP3 (nor any other format the engine knows) is refused as such.
TEST(Mp3Codec, BodyThatIsNoMp3IsRefused) {
    const std::string page = "<html><body>" + std::string(3000, 'x') + "</body></html>";
    Peer peer([&](int, const std::string&) {
        return Reply{Peer::Head("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(page.size())}) + page};
    });
    UrlStream s;
    EXPECT_EQ(s.Open(Url(peer, "/page.mp3")), SME_ERR_UNSUPPORTED);
}

} // namespace mp3_codec_test
