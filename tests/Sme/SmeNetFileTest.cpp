#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "SmeNet.h"
#include "SmeNetFile.h"
#include "SmeNetTest.h"
#include "SmeOsTest.h"
#include "SmeRenderHttpPeer.h"
#include "SmeRenderSystem.h"
#include "SmeRenderWav.h"
#include "SmeSound.h"
#include "SmeTag.h"
#include "SmeVoice.h"

namespace {

using Reply = SmeRenderHttpReply;
using Peer = SmeRenderHttpPeer;

std::string Url(const Peer& peer, const std::string& rest = "/") {
    return "http://127.0.0.1:" + std::to_string(peer.Port()) + rest;
}

// A network file opened on a URL; the file goes with the object.
struct NetOpen {
    explicit NetOpen(const std::string& url) {
        file = SmeFileCreate<SmeNetFile>(nullptr);
        result = file->Open(url.c_str(), 0, 0, false, nullptr);
    }
    ~NetOpen() { SmeFileRelease(file); }
    // Device reads until an error or `limit` bytes; the last result in `last`.
    std::string ReadAll(uint32_t piece = 4096, size_t limit = 1 << 20) {
        std::string all;
        for (;;) {
            std::string part(piece, '\0');
            uint32_t got = 0;
            last = file->DeviceRead(part.data(), piece, &got);
            all.append(part.data(), got);
            if (last != SME_OK || all.size() >= limit) return all;
        }
    }
    std::string Tag(const char* name) {
        SmeTagList* list = nullptr;
        SmeTagInfo info = {};
        if (file->GetTags(&list) != SME_OK || list->Get(name, 0, &info) != SME_OK) return "<none>";
        return std::string((const char*)info.data);
    }
    SmeNetFile* file = nullptr;
    SmeResult result = SME_OK;
    SmeResult last = SME_OK;
};

Reply Ok(const std::string& body, std::vector<std::string> headers = {}) {
    headers.push_back("Content-Length: " + std::to_string(body.size()));
    return {Peer::Head("HTTP/1.1 200 OK", headers) + body};
}

} // namespace

TEST(SmeNetFile, UrlPartsReachThePeer) {
    Peer peer([](int, const std::string&) { return Ok("hello"); });
    const std::string port = std::to_string(peer.Port());
    {
        NetOpen open("http://user:pass@127.0.0.1:" + port + "/radio/stream.mp3 \t\n ");
        ASSERT_EQ(open.result, SME_OK);
        EXPECT_EQ(open.file->length, 5u);
        EXPECT_EQ(open.ReadAll(), "hello");
        EXPECT_EQ(open.last, SME_ERR_FILE_EOF);
        EXPECT_EQ(open.file->serverKind, SME_NET_SERVER_HTTP);
        EXPECT_EQ(open.file->codecHint, SME_NET_HINT_MP3);
    }
    {
        NetOpen open("HTTP:\\\\127.0.0.1:" + port);
        EXPECT_EQ(open.result, SME_OK);
    }
    const std::vector<std::string> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "GET /radio/stream.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: SME/22.2\r\n"
                           "Icy-MetaData:1\r\nAuthorization: Basic dXNlcjpwYXNz\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(requests[1], "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: SME/22.2\r\n"
                           "Icy-MetaData:1\r\nConnection: close\r\n\r\n");
}

TEST(SmeNetFile, UrlsItDoesNotFetch) {
    const std::string longHost(300, 'h');
    struct Case {
        std::string url;
        SmeResult result;
    } cases[] = {
        {"https://127.0.0.1:1/x", SME_ERR_INVALID_PARAM}, // no TLS here: refused, never fetched as plain HTTP
        {"HTTPS:\\\\127.0.0.1/x", SME_ERR_INVALID_PARAM},
        {"mms://127.0.0.1/x", SME_ERR_UNSUPPORTED_CALL},
        {"ftp://127.0.0.1/x", SME_ERR_INVALID_PARAM},
        {"http://" + longHost + "/x", SME_ERR_INVALID_PARAM},
        {"http://127.0.0.1/" + std::string(300, 'p'), SME_ERR_INVALID_PARAM},
        {"http://127.0.0.1:99999/x", SME_ERR_INVALID_PARAM},
    };
    for (const Case& c : cases) {
        NetOpen open(c.url);
        EXPECT_EQ(open.result, c.result) << c.url.substr(0, 40);
    }
}

TEST(SmeNetFile, StatusCodesBecomeResults) {
    struct Case {
        const char* status;
        SmeResult result;
    } cases[] = {
        {"HTTP/1.0 404 Not Found", SME_ERR_FILE_NOT_FOUND},
        {"HTTP/1.1 401 No", SME_ERR_HTTP_ACCESS},
        {"HTTP/1.1 403 No", SME_ERR_HTTP_ACCESS},
        {"HTTP/1.1 407 Proxy", SME_ERR_HTTP_PROXY_AUTH},
        {"HTTP/1.1 408 Late", SME_ERR_HTTP_TIMEOUT},
        {"HTTP/1.1 503 Busy", SME_ERR_HTTP_SERVER_ERROR},
        {"HTTP/1.1 418 Teapot", SME_ERR_HTTP},
        {"FOO/1.0 200 OK", SME_ERR_INVALID_PARAM},
        {"HTTP/1.1 302 Found", SME_ERR_HTTP}, // a redirect without a Location
    };
    for (const Case& c : cases) {
        Peer peer([&](int, const std::string&) { return Reply{Peer::Head(c.status, {"Server: test"})}; });
        NetOpen open(Url(peer));
        EXPECT_EQ(open.result, c.result) << c.status;
    }
}

TEST(SmeNetFile, RedirectsAreFollowedSixteenTimes) {
    // Each answer sends the client on to the next path, without a scheme; from `served` on it serves.
    auto chain = [](int served) {
        return [served](int connection, const std::string&) {
            if (connection >= served) return Ok("end");
            return Reply{Peer::Head("HTTP/1.1 302 Found", {"Server: test", "Location: 127.0.0.1:{port}/hop" +
                                                                               std::to_string(connection + 1)})};
        };
    };
    for (int served : {16, 17}) {
        int port = 0;
        auto reply = chain(served);
        Peer peer([&](int connection, const std::string& request) {
            Reply r = reply(connection, request);
            const size_t at = r.bytes.find("{port}");
            if (at != std::string::npos) r.bytes.replace(at, 6, std::to_string(port));
            return r;
        });
        port = peer.Port();
        NetOpen open(Url(peer, "/start"));
        if (served == 16) {
            ASSERT_EQ(open.result, SME_OK);
            EXPECT_EQ(open.ReadAll(), "end");
            const std::vector<std::string> requests = peer.Requests();
            ASSERT_EQ(requests.size(), 17u);
            EXPECT_EQ(requests[16].substr(0, 15), "GET /hop16 HTTP");
        } else {
            EXPECT_EQ(open.result, SME_ERR_HTTP);
            EXPECT_EQ(peer.Requests().size(), 17u);
        }
    }
}

TEST(SmeNetFile, IcyMetadataBecomesTags) {
    const std::string body = "aaaaaaaa" + Peer::Metadata("StreamTitle='Artist - Song';StreamUrl='http://x.y';") +
                             "bbbbbbbb" + Peer::Metadata("") + "cccccccc" + Peer::Metadata("StreamTitle='Solo';") +
                             "dddddddd" + Peer::Metadata("StreamTitle='No end at all") + "eeeeeeee";
    Peer peer([&](int, const std::string&) {
        return Reply{Peer::Head("ICY 200 OK", {"icy-metaint:8", "icy-name: Test Radio", "icy-br:128"}) + body};
    });
    NetOpen open(Url(peer, "/live"));
    ASSERT_EQ(open.result, SME_OK);
    EXPECT_EQ(open.file->serverKind, SME_NET_SERVER_ICY);
    EXPECT_EQ(open.file->codecHint, SME_NET_HINT_MP3);
    EXPECT_EQ(open.file->length, SME_FILE_LENGTH_UNKNOWN);
    EXPECT_EQ(open.Tag("icy-name"), "Test Radio");
    EXPECT_EQ(open.Tag("icy-br"), "128");
    struct Step {
        const char* audio;
        const char* artist;
        const char* title;
    } steps[] = {
        {"aaaaaaaa", "<none>", "<none>"}, {"bbbbbbbb", "Artist", "Song"},        {"cccccccc", "Artist", "Song"},
        {"dddddddd", "Solo", "Song"},     {"eeeeeeee", "No end at all", "Song"},
    };
    for (const Step& step : steps) {
        std::string audio(16, '\0');
        uint32_t got = 0;
        ASSERT_EQ(open.file->DeviceRead(audio.data(), 16, &got), SME_OK);
        audio.resize(got);
        EXPECT_EQ(audio, step.audio);
        EXPECT_EQ(open.Tag("ARTIST"), step.artist) << step.audio;
        EXPECT_EQ(open.Tag("TITLE"), step.title) << step.audio;
    }
    EXPECT_EQ(open.Tag("StreamUrl"), "http://x.y");
    // The stream ends where the next block's length byte should be.
    uint32_t got = 0;
    char byte;
    EXPECT_EQ(open.file->DeviceRead(&byte, 1, &got), SME_ERR_NET_SOCKET_ERROR);
}

TEST(SmeNetFile, ChunkedBodiesArriveInOrder) {
    const std::string body = Peer::Chunk("abc") + Peer::Chunk("defgh") + "0\r\n\r\n";
    Peer peer([&](int, const std::string&) {
        return Reply{Peer::Head("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked", "ice-name: Ice"}) + body};
    });
    NetOpen open(Url(peer, "/music.OGG"));
    ASSERT_EQ(open.result, SME_OK);
    EXPECT_TRUE(open.file->chunked);
    EXPECT_EQ(open.file->serverKind, SME_NET_SERVER_HTTP);
    EXPECT_EQ(open.file->codecHint, SME_NET_HINT_OGG);
    EXPECT_EQ(open.Tag("ice-name"), "Ice");
    EXPECT_EQ(open.ReadAll(), "abcdefgh");
    EXPECT_EQ(open.last, SME_ERR_FILE_EOF);
}

TEST(SmeNetFile, UnresolvedHostTimesOutAfterFiveSecondsOrAtTheDeadline) {
    // Each look at the clock moves it a second on, so the time-out passes without waiting for it.
    static uint32_t fake = 0;
    static const SmeOsClocks clocks = {[] { return fake += 1000; }, [] { return fake * 1000; },
                                       [] { return (uint64_t)fake; }};
    fake = 0;
    SmeOsSetClocksForTest(&clocks);
    const auto started = std::chrono::steady_clock::now();
    int socket = -1;
    const SmeResult result = SmeNetConnect("no-such-host.invalid", 80, &socket, 3 * SME_NET_TIMEOUT_MS);
    EXPECT_EQ(result, SME_ERR_NET_LOOKUP);
    EXPECT_EQ(socket, -1);
    EXPECT_GE(fake, 1000u + SME_NET_TIMEOUT_MS);
    // A deadline that comes first ends the wait there: a redirect late in an open gets what is left.
    fake = 0;
    EXPECT_EQ(SmeNetConnect("no-such-host.invalid", 80, &socket, 2000), SME_ERR_NET_LOOKUP);
    EXPECT_LE(fake, 4000u);
    SmeOsSetClocksForTest(nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(SmeNetFile, HostileServersEndInBoundedTime) {
    SmeNetSetReceiveTimeoutForTest(300);
    const std::string chunkedHead = Peer::Head("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"});
    struct Case {
        const char* what;
        Reply reply;
        SmeResult open, read;
        size_t bytes;
    } cases[] = {
        {"endless headers",
         {"HTTP/1.1 200 OK\r\n", "X-Filler: 0123456789012345678901234567890123456789\r\n"},
         SME_ERR_HTTP,
         SME_OK,
         0},
        {"an endless status line", {"HTTP/1.1 200 ", "OKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOK"}, SME_ERR_HTTP, SME_OK, 0},
        {"a huge chunk",
         {chunkedHead + "FFFFFFFFFFFFFFFF\r\n" + std::string(5000, 'x')},
         SME_OK,
         SME_ERR_FILE_EOF,
         5000},
        {"a negative chunk", {chunkedHead + "-10\r\n" + std::string(50, 'x')}, SME_OK, SME_ERR_FILE_EOF, 0},
        {"a stall after the headers",
         {Peer::Head("HTTP/1.1 200 OK", {}) + "abc", "", true},
         SME_OK,
         SME_ERR_NET_WOULD_BLOCK,
         3},
        {"a stall in the headers", {"HTTP/1.1 200 OK\r\nicy-name: x", "", true}, SME_OK, SME_ERR_NET_WOULD_BLOCK, 0},
        {"metadata without its length byte",
         {Peer::Head("ICY 200 OK", {"icy-metaint:4"}) + "abcd"},
         SME_OK,
         SME_ERR_NET_SOCKET_ERROR,
         4},
    };
    for (const Case& c : cases) {
        Peer peer([&](int, const std::string&) { return c.reply; });
        const auto started = std::chrono::steady_clock::now();
        NetOpen open(Url(peer));
        EXPECT_EQ(open.result, c.open) << c.what;
        if (open.result == SME_OK) {
            EXPECT_EQ(open.ReadAll(4096, 1 << 16).size(), c.bytes) << c.what;
            EXPECT_EQ(open.last, c.read) << c.what;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.what;
    }
    SmeNetSetReceiveTimeoutForTest(0);
}

// The user information of the address goes to its own server, also after a redirect there, and never to another
// server that a redirect names.
TEST(SmeNetFile, CredentialsStayWithTheirServer) {
    Peer other([](int, const std::string&) { return Ok("there"); });
    int port = 0;
    Peer origin([&](int connection, const std::string&) {
        const std::string to = connection == 0 ? "127.0.0.1:" + std::to_string(port) + "/again"
                                               : "http://localhost:" + std::to_string(other.Port()) + "/x";
        return Reply{Peer::Head("HTTP/1.1 302 Found", {"Location: " + to})};
    });
    port = origin.Port();
    NetOpen open("http://user:pass@127.0.0.1:" + std::to_string(port) + "/start");
    ASSERT_EQ(open.result, SME_OK);
    EXPECT_EQ(open.ReadAll(), "there");
    const std::vector<std::string> asked = origin.Requests();
    ASSERT_EQ(asked.size(), 2u);
    for (const std::string& request : asked)
        EXPECT_NE(request.find("Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos) << request;
    const std::vector<std::string> redirected = other.Requests();
    ASSERT_EQ(redirected.size(), 1u);
    EXPECT_EQ(redirected[0].find("Authorization"), std::string::npos) << redirected[0];
}

// A server that sends the head of its answer a byte at a time gives up by the deadline of the head, on the
// injected clock (a tenth of a second per look here), whichever line it trickles; so does the size line of a chunk.
TEST(SmeNetFile, TrickledHeadsEndByTheDeadline) {
    static uint32_t fake = 0;
    static const SmeOsClocks clocks = {[] { return fake += 100; }, [] { return fake * 1000; },
                                       [] { return (uint64_t)fake; }};
    const std::string chunkedHead = Peer::Head("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"});
    struct Case {
        const char* what;
        Reply reply;
        SmeResult open, read;
    } cases[] = {
        {"the status line", {"HTTP/1.1 2", "0"}, SME_ERR_HTTP_TIMEOUT, SME_OK},
        {"a header", {"HTTP/1.1 200 OK\r\nicy-name: ", "x"}, SME_ERR_HTTP_TIMEOUT, SME_OK},
        {"a redirect's headers", {"HTTP/1.1 302 Found\r\nX-Filler: ", "y"}, SME_ERR_HTTP_TIMEOUT, SME_OK},
        {"a chunk's size", {chunkedHead + "1", "0"}, SME_OK, SME_ERR_HTTP_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer([&](int, const std::string&) { return c.reply; });
        fake = 0;
        SmeOsSetClocksForTest(&clocks);
        NetOpen open(Url(peer));
        EXPECT_EQ(open.result, c.open);
        if (open.result == SME_OK) {
            open.ReadAll();
            EXPECT_EQ(open.last, c.read);
        }
        SmeOsSetClocksForTest(nullptr);
        EXPECT_LE(fake, 2 * 3 * SME_NET_TIMEOUT_MS + 1000);
    }
}

TEST(SmeNetFile, SoundsOpenFromAUrl) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    std::vector<unsigned char> samples;
    for (int i = 0; i < 3000; ++i)
        SmeRenderWavPut16(&samples, (uint16_t)(i * 7));
    const std::vector<unsigned char> wav =
        SmeRenderWavFile({SmeRenderWavFormatChunk(1, 1, 22050, 16), SmeRenderWavChunk("data", samples)});
    Peer peer([&](int, const std::string&) { return Ok(std::string(wav.begin(), wav.end())); });
    SmeSound* sound = nullptr;
    const std::string url = Url(peer, "/tone.wav");
    ASSERT_EQ(
        render.system->CreateSound(url.c_str(), SME_MODE_SOFTWARE | SME_MODE_2D | SME_MODE_LOOP_OFF, nullptr, &sound),
        SME_OK);
    uint32_t length = 0;
    EXPECT_EQ(sound->GetLength(&length, SME_TIMEUNIT_PCM), SME_OK);
    EXPECT_EQ(length, 3000u);
    EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
}
