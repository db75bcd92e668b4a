// The web-request layer against the peer's HTTP and HTTPS listeners, and the platform layer's answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Net/Cli/Linux/GcWeb.h"
#include "Net/Cli/Linux/GcWebLocal.h"
#include "Net/Peer/PeerPortal.h"
#include "Platform/Credentials/Cred.h"
#include "Support/ArchiveClose.h"
#include "Support/LogCount.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace {

// Collects what one request reports. It is a local of the test and is handed over as userData, so
// it must live until the callback has come; Request sees to that by waiting. Without a response,
// status and body keep their defaults.
struct Completion {
    unsigned calls = 0;
    unsigned failure = 0;
    uint32_t status = 0;
    std::string body;
    pthread_t thread = {};
};

// Calls are counted rather than flagged, so that a second callback for the same request shows up
// in the tests.
void OnDone(unsigned failure, const GcWebResponse* response, void* userData) {
    Completion* done = (Completion*)userData;
    ++done->calls;
    done->failure = failure;
    done->thread = pthread_self();
    if (response) {
        done->status = response->status;
        // Copied by length, so zero bytes inside a body would be kept as well.
        done->body.assign((const char*)response->body, response->bytes);
    }
}

class GcWebTest : public ::testing::Test {
protected:
    GcWebTest() {
        // The result list is static and would otherwise still hold events of an earlier test.
        CGcTestClient::results.clear();
        m_client.Run([] { EXPECT_TRUE(GcWebOpen()); });
    }
    ~GcWebTest() override {
        m_client.Run(GcWebClose);
        // The setting is static and outlives the fixture; put back, it can't carry one test's
        // certificate file into the next.
        IGcWeb::settings.caFile = nullptr;
    }
    // Sends one request from the client and returns after its callback. A null body makes a GET
    // and any other a POST, so "<a/>" is posted with 4 bytes, the terminator not counted.
    void Request(const char* host, bool secure, uint16_t port, const char* path, std::vector<GcWebHeader> headers,
                 const char* body, Completion* done) {
        m_client.Run([&] {
            // The request gets a heap copy of the body, and nothing in the fixture frees it.
            void* copy = body ? MemDup(body, StrLenA(body), 0, __FILE__, __LINE__) : nullptr;
            GcWebRequest(host, secure, body ? GC_WEB_POST : GC_WEB_GET, port, path, (unsigned)headers.size(),
                         headers.data(), body ? StrLenA(body) : 0, copy, OnDone, done);
        });
        EXPECT_TRUE(m_client.PumpUntil([&] { return done->calls > 0; }));
        // Goes on a little after the first callback, so that a wrong second one still has a chance
        // to be counted.
        m_client.Step(50);
    }

    // As a member it is built before the constructor's body and destroyed after the destructor's,
    // so GcWebOpen and GcWebClose both run on a live client.
    CGcTestClient m_client{GcTestDeadPort()};
};

// Headers with an empty value are not sent; an empty body is a success of 0 bytes; a non-2xx status is no
// failure; the callback runs on the caller's thread.
TEST_F(GcWebTest, RequestsAndAnswers) {
    CPeerPortal peer(0);
    peer.Answer("/empty", {200, "", PeerHttpAnswer::NORMAL});
    peer.Answer("/echo", {418, "teapot", PeerHttpAnswer::NORMAL});
    Completion empty, echo;
    Request("127.0.0.1", false, peer.Port(), "/empty", {{"X-Kept", "1"}, {"X-Empty", ""}, {"X-Null", nullptr}}, nullptr,
            &empty);
    EXPECT_EQ(empty.calls, 1u);
    EXPECT_EQ(empty.failure, (unsigned)GC_WEB_OK);
    EXPECT_EQ(empty.status, 200u);
    EXPECT_EQ(empty.body, "");
    EXPECT_TRUE(pthread_equal(empty.thread, pthread_self()));
    Request("127.0.0.1", false, peer.Port(), "/echo", {}, "<a/>", &echo);
    EXPECT_EQ(echo.failure, (unsigned)GC_WEB_OK);
    EXPECT_EQ(echo.status, 418u);
    EXPECT_EQ(echo.body, "teapot");

    std::vector<PeerHttpRequest> requests = peer.Requests();
    // Request waits for each answer, so the peer holds the two in the order sent. The assertion
    // protects the indexing below.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].headers.count("X-Kept"), 1u);
    EXPECT_EQ(requests[0].headers.count("X-Empty"), 0u);
    EXPECT_EQ(requests[0].headers.count("X-Null"), 0u);
    // A result of 0 means that the value starts with this text. A missing header would read as an
    // empty string and give npos, so that fails too.
    EXPECT_EQ(requests[0].headers["User-Agent"].find("Vd/"), 0u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "<a/>");
}

// A certificate for another name logs the common-name line and fails once; an untrusted one logs the plain
// certificate line; a port where nothing listens is a send failure with the transport's text.
TEST_F(GcWebTest, CertificatesAndTransportErrors) {
    // The certificate is made out to portal.invalid while the requests below go to localhost.
    CPeerPortal https(0, "portal.invalid");
    ASSERT_TRUE(https.Listening());
    https.Answer("/x", {200, "never", PeerHttpAnswer::NORMAL});
    {
        CLogCount commonName(LOG_TYPE_ERROR,
                             u"Web request invalid certificate (invalid common name: 'CN = portal.invalid')");
        // With the peer's own certificate as the CA file the issuer is accepted, which leaves the
        // name as the only thing wrong.
        IGcWeb::settings.caFile = https.CertificateFile().c_str();
        Completion done;
        Request("localhost", true, https.Port(), "/x", {}, nullptr, &done);
        m_client.Step(200);
        EXPECT_EQ(done.calls, 1u);
        EXPECT_EQ(done.failure, (unsigned)GC_WEB_FAILED);
        EXPECT_EQ(commonName.Count(), 1u);
    }
    {
        CLogCount invalid(LOG_TYPE_ERROR, u"Web request invalid certificate");
        // Without that CA file the certificate is untrusted as well, and the line logged is the
        // one without a common name.
        IGcWeb::settings.caFile = nullptr;
        Completion done;
        Request("localhost", true, https.Port(), "/x", {}, nullptr, &done);
        EXPECT_EQ(done.failure, (unsigned)GC_WEB_FAILED);
        EXPECT_EQ(invalid.Count(), 1u);
    }
    // Both attempts ended in the TLS handshake, so the peer never got a request to answer.
    EXPECT_TRUE(https.Requests().empty());

    // Counts error lines whatever their text, since the wording comes from the transport.
    CLogCount errors(LOG_TYPE_ERROR);
    Completion refused;
    Request("127.0.0.1", false, GcTestDeadPort(), "/", {}, nullptr, &refused);
    EXPECT_EQ(refused.failure, (unsigned)GC_WEB_FAILED_SEND);
    EXPECT_GE(errors.Count(), 1u);
}

// Without Steam: no deck, the platform named "Windows", no ticket; the error texts of codes 1 to 9.
TEST_F(GcWebTest, PlatformWithoutSteam) {
    // Starts as true so that the false checked below can only have been written by the call.
    bool needsAdmin = true;
    EXPECT_FALSE(GcPlatformSteamInit(&needsAdmin, nullptr, nullptr));
    EXPECT_FALSE(needsAdmin);
    EXPECT_FALSE(GcPlatformIsSteamDeck());
    GcPlatformInfo info;
    GcPlatformGetInfo(&info);
    EXPECT_EQ(std::u16string(info.name), u"Windows");
    EXPECT_EQ(std::string(GcPlatformGetUserId()), "");
    EXPECT_TRUE(GcPlatformCanSaveLogin());
    // Indexed by code - 1: code 1 gives 79626, code 2 gives 79624 and code 9 gives 79625. The ids
    // don't follow the codes, so they have to be listed.
    const TextStringId ids[] = {79626, 79624, 79627, 79628, 79629, 79630, 79631, 79632, 79625};
    // Code 0 answers with a path that stands for a file id, not with an encoded text.
    EXPECT_EQ(FileIdFromPath(GcPlatformGetString(0)), 382144u);
    m_client.Run([&] {
        for (unsigned code = 1; code <= 9; ++code)
            EXPECT_EQ(std::u16string(GcPlatformGetString(code)), std::u16string(TextEncodeId(ids[code - 1])));
    });
}

TEST(GcPlatformDeathTest, UnknownErrorTextIsFatal) {
    // The death test runs the call in a child process, so this one survives it. 10 is the first
    // code past the known ones.
    EXPECT_DEATH(GcPlatformGetString(10), "No valid case for switch variable 'string'");
}

// The licence notices are written next to the program once; identical bytes there are left alone.
TEST(GcPlatformTest, LicenseFileWrittenOnce) {
    CTempDir dir;
    HArchive archive = FileOpenArchiveFile(dir.FileW("content.dat").c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(archive);
    // GcPlatformWriteLicenseFile takes no archive, so the default archive is how the notices
    // written here reach it.
    FileSetDefaultArchive(archive);
    HFile file = FileOpenArchive(nullptr, GC_PLATFORM_LICENSE_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, "# Notices\n", 10);
    HandleClose(file);

    char16_t programDir[MAX_PATH], path16[MAX_PATH];
    PathGetProgramDir(programDir, MAX_PATH);
    PathAddFilename(path16, MAX_PATH, programDir, GC_PLATFORM_LICENSE_FILE);
    // One UTF-16 unit becomes at most three bytes of UTF-8, so a path that fits path16 fits here
    // too.
    char path[MAX_PATH * 3];
    StrToUtf8(path, sizeof path, path16);
    // A file left by an earlier run would make the first call find its bytes already there and
    // write nothing.
    unlink(path);
    GcPlatformWriteLicenseFile();
    // Closing a written file finishes its write on the I/O workers.
    auto contents = [&] {
        // A file that doesn't exist yet reads as an empty string, so the wait below can start
        // before it is created.
        std::ifstream written(path);
        return std::string(std::istreambuf_iterator<char>(written), {});
    };
    EXPECT_TRUE(WaitUntil([&] { return contents() == "# Notices\n"; })) << contents();
    // An old time stamp survives a second call: nothing was written.
    timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path, old, 0), 0);
    GcPlatformWriteLicenseFile();
    struct stat info;
    ASSERT_EQ(stat(path, &info), 0);
    // A rewrite would have set the time to now, far from 1000 seconds after the epoch.
    EXPECT_EQ(info.st_mtim.tv_sec, 1000);
    unlink(path);
    // Cleared before the archive closes, so that the default never names a closed one.
    FileSetDefaultArchive(nullptr);
    CloseArchiveIdle(archive);
}

// The saved log-in goes through the credential store and answers with events 211, 210 and 212.
TEST_F(GcWebTest, SavedLoginEvents) {
    CTempDir dir;
    CredSetFolderForTest(dir.PathW());
    // The order matters: the first read must find the log-in just written, the second must come
    // after the delete and find none.
    m_client.Run([] {
        NetGameClientSavedLoginWrite(u"alice", u"secret");
        NetGameClientSavedLoginRead();
        NetGameClientSavedLoginDelete();
        NetGameClientSavedLoginRead();
    });
    // The second read is the last of the four requests, so its answer is the one to wait for.
    EXPECT_TRUE(m_client.PumpUntil([] { return GcTestResults(NET_EVENT_SAVED_LOGIN_READ).size() == 2; }));
    CredSetFolderForTest(nullptr);
    // Exactly one event, whose four zero bytes are an error code of 0.
    EXPECT_EQ(GcTestResults(NET_EVENT_SAVED_LOGIN_WRITE), (std::vector<std::vector<uint8_t>>{{0, 0, 0, 0}}));
    EXPECT_EQ(GcTestResults(NET_EVENT_SAVED_LOGIN_DELETE), (std::vector<std::vector<uint8_t>>{{0, 0, 0, 0}}));
    auto reads = GcTestResults(NET_EVENT_SAVED_LOGIN_READ);
    // Checked before the copy, which reads that many bytes from the event.
    ASSERT_EQ(reads[0].size(), sizeof(NetSavedLogin));
    NetSavedLogin login;
    memcpy(&login, reads[0].data(), sizeof login);
    EXPECT_EQ(login.error, 0u);
    EXPECT_EQ(std::u16string(login.userName), u"alice");
    EXPECT_EQ(std::u16string(login.password), u"secret");
    // For the failed read only the leading error code is looked at, as a little-endian number.
    EXPECT_EQ(ReadLe32(reads[1].data()), (uint32_t)NET_ERROR_SAVED_LOGIN_NONE);
}

} // namespace
