// The authentication session and the transaction machine end to end against the loopback test peer: the session
// set-up, the log-in, cancels and reconnections, the stored records and servers that misbehave.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Base/Compress/Cmp.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Cli/Linux/GcWeb.h"
#include "Net/Cli/Linux/GcWebLocal.h"
#include "Net/Msg/MsgLocal.h"
#include "Net/Peer/PeerPortal.h"
#include "Net/Peer/PeerScript.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"
#include "Support/ArchiveClose.h"
#include "Support/LogCount.h"
#include "Support/TempDir.h"

namespace {

constexpr uint32_t kServerValue = 0x5EED;
constexpr uint32_t kAnnounced = 77;
constexpr uint32_t kFirstTransId = 101; // the fixture starts the counter here
constexpr unsigned kHeartbeatMs = 120000;

// The peer's side of the session until it is ready: messages 1 and 2 (and 22 with a language), server message
// 1, then the heartbeat and the blob's CRC.
std::vector<PeerStep> ReadySteps(bool language = false) {
    std::vector<PeerStep> steps = {PeerExpect(1), PeerExpect(2)};
    if (language) steps.push_back(PeerExpect(22));
    steps.push_back(PeerSend(1, {PeerWord(kServerValue), PeerWord(kAnnounced)}));
    steps.push_back(PeerExpect(0));
    steps.push_back(PeerExpect(35));
    return steps;
}

std::vector<PeerStep> operator+(std::vector<PeerStep> a, const std::vector<PeerStep>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> Id(uint8_t fill) {
    return std::vector<uint8_t>(16, fill);
}

// Server message 17 for a transaction.
PeerStep LoginResult(uint32_t transId) {
    return PeerSend(17, {PeerWord(transId), PeerWord(4), PeerWord(6), PeerBytes(std::vector<uint8_t>(8, 1)),
                         PeerBytes(std::vector<uint8_t>(8, 2)), PeerBytes(Id(0x6B)), PeerBytes(Id(0xC1)), PeerWord(3),
                         PeerWord(2), PeerBytes({9, 9}), PeerWord(1), PeerWord(5)});
}

PeerStep Character(uint32_t transId, const std::u16string& name, uint8_t id) {
    return PeerSend(
        7, {PeerWord(transId), PeerBytes(Id(id)), PeerWord(12), PeerText(name), PeerWord(3), PeerBytes({1, 2, 3})});
}

uint32_t Error(const std::vector<uint8_t>& data) {
    return data.size() >= 4 ? ReadLe32(data.data()) : 0xFFFFFFFF;
}

unsigned QueueCount() {
    unsigned count = 0;
    for (GcTrans* trans = IGc::machine.queue.Head(); trans; trans = IGc::machine.queue.Next(trans))
        ++count;
    return count;
}

// The ids of the results so far, in order.
std::vector<unsigned> ResultIds() {
    std::vector<unsigned> ids;
    for (const auto& [id, data] : CGcTestClient::results)
        ids.push_back(id);
    return ids;
}

std::vector<uint8_t> ReadStream(uint32_t fileId, unsigned stream) {
    HFile file = FileOpenArchive(nullptr, fileId, stream, FILE_OPEN_READ, nullptr);
    if (!file) return {};
    unsigned size;
    const uint8_t* data = (const uint8_t*)FileLock(file, &size);
    std::vector<uint8_t> bytes(data, data + size);
    FileUnlock(file, data);
    HandleClose(file);
    return bytes;
}

void WriteStream(uint32_t fileId, unsigned stream, const std::vector<uint8_t>& bytes) {
    HFile file = FileOpenArchive(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, bytes.data(), (unsigned)bytes.size());
    HandleClose(file);
}

class GcAuthTest : public ::testing::Test {
protected:
    GcAuthTest() {
        EXPECT_TRUE(m_peer.WaitIdle()) << "the start's connection was never served";
        CGcTestClient::results.clear();
        unsigned bytes;
        MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_AUTH, nullptr, &bytes);
        m_channel = PeerMirror(channel->m_sendMsgs.Ptr(), channel->m_sendMsgs.Count(), channel->m_handlers.Ptr(),
                               channel->m_handlers.Count());
        MsgChannelRelease(channel);
        IGc::machine.lastTransId = kFirstTransId - 1;
        IGc::auth.language = 0;
        IGc::account.authDataError = GC_AUTH_DATA_PENDING;
    }
    ~GcAuthTest() override {
        m_client.Shutdown();
        m_client.Run([] {
            GcApiClearAccount();
            GcConnSetAuthCommandLine(false);
            GcConnSetAuthAddresses(nullptr, 0);
        });
    }

    std::shared_ptr<CPeerScriptResult> Role(std::vector<PeerStep> steps) {
        auto result = std::make_shared<CPeerScriptResult>();
        m_peer.SetRole(PEER_PROTOCOL_AUTH, PeerScriptRole(m_channel, {}, std::move(steps), result));
        return result;
    }
    // Connects the authentication server (the peer, kept across a change of selection) under the selection and
    // waits until the session is ready.
    std::shared_ptr<CPeerScriptResult> Start(std::vector<PeerStep> steps, unsigned selection = 0) {
        auto result = Role(std::move(steps));
        IoAddress peer = GcTestAddress(m_peer.Port());
        m_client.Run([&] {
            GcConnSetAuthCommandLine(true);
            GcConnSetAuthAddresses(&peer, 1);
            CCritSectScope scope(IGc::conn.lock);
            IGc::conn.selection = selection;
            GcConnSelectAuth(selection, nullptr);
        });
        EXPECT_TRUE(m_client.PumpUntil([] { return !GcTestResults(NET_EVENT_AUTH_READY).empty(); }));
        return result;
    }
    bool WaitSteps(const std::shared_ptr<CPeerScriptResult>& result, size_t steps) {
        return m_client.PumpUntil([&] { return result->StepsDone() >= steps || result->Done(); });
    }
    bool WaitResult(unsigned msgId, size_t count = 1) {
        return m_client.PumpUntil([&] { return GcTestResults(msgId).size() >= count; });
    }
    void Login(const char16_t* character) {
        GcLoginRequest request = {};
        memset(request.token, 0x7E, sizeof request.token);
        StrCopy(request.provider, u"Portal", 32);
        StrCopy(request.accountName, u"player@example.org", NET_ACCOUNT_NAME_CHARS);
        StrCopy(request.characterName, character, NET_CHARACTER_NAME_CHARS);
        request.noCharacter = !character[0];
        m_client.Run([&] { GcTransLogin(&request); });
    }

    CGcArchive m_archive;
    CPeer m_peer;
    CGcTestClient m_client{m_peer.Port()};
    PeerChannel m_channel;
};

// Messages 1, 2 and 22 introduce the session; server message 1 starts the heartbeat at once and every 120 s,
// sends the stored blob's CRC and posts the announced value.
TEST_F(GcAuthTest, SessionSetUpAndHeartbeat) {
    IGc::auth.language = 3;
    WriteStream(10, 0, {1, 2, 3, 4, 5});
    m_client.Run(GcAuthBlobLoadCrc);
    auto result = Start(ReadySteps(true) + std::vector<PeerStep>{PeerExpect(0), PeerExpectClose()});
    ASSERT_TRUE(WaitSteps(result, 6)) << result->Error();
    EXPECT_EQ(GcTestResults(NET_EVENT_AUTH_READY), (std::vector<std::vector<uint8_t>>{{kAnnounced, 0, 0, 0}}));
    std::vector<PeerMsg> received = result->Received();
    ASSERT_EQ(received.size(), 5u);
    char16_t user[32], computer[32];
    OsGetUserName(32, user);
    OsGetComputerName(32, computer);
    EXPECT_EQ(received[0].fields, (std::vector<PeerValue>{PeerText(user), PeerText(computer)}));
    std::vector<uint8_t> installId(GcAuthGetInstallId(), GcAuthGetInstallId() + 16);
    EXPECT_EQ(received[1].fields, (std::vector<PeerValue>{PeerWord(BuildGetNumber()), PeerBytes(installId)}));
    EXPECT_EQ(received[2].fields, std::vector<PeerValue>{PeerWord(3)});
    EXPECT_EQ(received[3].fields[0].word & 1, 1u);
    const uint8_t blob[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(received[4].fields, std::vector<PeerValue>{PeerWord(Crc32(0, blob, sizeof blob))});
    EXPECT_EQ(IGc::auth.session->serverValue, kServerValue);
    EXPECT_TRUE(NetGameClientGetBlobPending());

    // Nothing more until two minutes have passed.
    m_client.Step(kHeartbeatMs - 1000);
    EXPECT_EQ(result->Received().size(), 5u);
    m_client.Step(1000);
    ASSERT_TRUE(WaitSteps(result, 7)) << result->Error();
    EXPECT_EQ(result->Received().size(), 6u);
    EXPECT_EQ(result->Error(), "");
}

// The log-in: event 15, the characters of message 7, the blob of 22, the account's name of 4, then event 14
// (with the agreement version of 17's last value) and event 43. A request
// queued behind it sends nothing until the log-in has posted its result.
TEST_F(GcAuthTest, LoginMainRoad) {
    const uint32_t login = kFirstTransId, resend = kFirstTransId + 1;
    auto result = Start(ReadySteps() + std::vector<PeerStep>{
                                           PeerExpect(56),
                                           PeerSend(20, {PeerWord(login), PeerWord(5)}),
                                           Character(login, u"Alpha", 0xA1),
                                           Character(login, u"Beta", 0xB2),
                                           PeerSend(22, {PeerWord(login), PeerWord(3), PeerBytes({7, 8, 9})}),
                                           PeerSend(4, {PeerWord(login), PeerText(u"Player@Example.org")}),
                                           LoginResult(login),
                                           PeerExpect(0), // the test's signal: the heartbeat
                                           PeerSend(27, {PeerWord(login), PeerWord(31), PeerWord(32), PeerWord(0)}),
                                           PeerExpect(23),
                                           PeerSend(3, {PeerWord(resend), PeerWord(0)}),
                                           PeerExpectClose(),
                                       });
    Login(u"beta");
    m_client.Run(NetGameClientAccountResendEmail);
    ASSERT_TRUE(m_client.PumpUntil(GcAuthIsLoggedIn));
    // The log-in waits for its end; the second request was never opened.
    m_client.Step(100);
    ASSERT_EQ(QueueCount(), 2u);
    EXPECT_EQ(IGc::machine.queue.Head()->m_state, (unsigned)GC_TRANS_WAITING);
    EXPECT_EQ(IGc::machine.queue.Tail()->m_state, (unsigned)GC_TRANS_NEW);
    EXPECT_EQ(result->Received().size(), 5u);
    EXPECT_EQ(ResultIds(), (std::vector<unsigned>{NET_EVENT_AUTH_READY, NET_EVENT_ACCOUNT_STATE}));

    m_client.Step(kHeartbeatMs);
    ASSERT_TRUE(WaitResult(NET_EVENT_ACCOUNT_RESEND_EMAIL)) << result->Error();
    EXPECT_EQ(ResultIds(), (std::vector<unsigned>{NET_EVENT_AUTH_READY, NET_EVENT_ACCOUNT_STATE, NET_EVENT_LOGIN,
                                                  NET_EVENT_SESSION, NET_EVENT_ACCOUNT_RESEND_EMAIL}));
    EXPECT_EQ(GcTestResults(NET_EVENT_ACCOUNT_STATE)[0], (std::vector<uint8_t>{5, 0, 0, 0}));
    std::vector<uint8_t> event = GcTestResults(NET_EVENT_LOGIN)[0];
    ASSERT_EQ(event.size(), sizeof(NetLoginResult));
    NetLoginResult loginResult;
    memcpy(&loginResult, event.data(), sizeof loginResult);
    EXPECT_EQ(loginResult.error, 0u);
    EXPECT_EQ(loginResult.homeTerritory, 4u);
    EXPECT_EQ(loginResult.eulaVersion, 5u);
    EXPECT_EQ(std::u16string(loginResult.accountName), u"Player@Example.org"); // the server's spelling
    EXPECT_EQ(loginResult.durationKind, 32u);
    EXPECT_EQ(GcTestResults(NET_EVENT_SESSION)[0], (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(Error(GcTestResults(NET_EVENT_ACCOUNT_RESEND_EMAIL)[0]), 0u);

    // The request as the portal handed it over.
    std::vector<PeerMsg> received = result->Received();
    ASSERT_EQ(received.size(), 7u);
    EXPECT_EQ(received[4].fields,
              (std::vector<PeerValue>{PeerWord(login), PeerBytes(Id(0)), PeerBytes(std::vector<uint8_t>(16, 0x7E)),
                                      PeerText(u"beta"), PeerText(u"Portal")}));
    EXPECT_EQ(received[6].fields, std::vector<PeerValue>{PeerWord(resend)});

    // The account as the log-in left it.
    m_client.Run([] {
        EXPECT_TRUE(NetGameClientHasSession());
        NetCharacter entry;
        ASSERT_TRUE(NetGameClientGetCharacterByIndex(1, &entry));
        EXPECT_EQ(std::u16string(entry.name), u"Beta");
        EXPECT_EQ(entry.value, 12u);
        EXPECT_FALSE(NetGameClientGetCharacterByIndex(2, &entry));
        NetGameClientGetCharacter(nullptr, &entry);
        EXPECT_EQ(std::u16string(entry.name), u"Beta");
        EXPECT_EQ(entry.id[0], 0xB2);
        TArray<uint8_t> blob;
        NetGameClientGetAuthData(&blob);
        EXPECT_EQ(std::vector<uint8_t>(blob.Ptr(), blob.Ptr() + blob.Count()), (std::vector<uint8_t>{7, 8, 9}));
        EXPECT_EQ(NetGameClientGetLoginKind(), 1u);
        EXPECT_EQ(NetGameClientGetCounter(), 3u);
        char16_t name[NET_ACCOUNT_NAME_CHARS];
        NetGameClientGetAccountName(name, NET_ACCOUNT_NAME_CHARS);
        EXPECT_EQ(std::u16string(name), u"player@example.org");
    });
}

// Cancelling the log-in while it waits gives event 14 with error 1 and cuts the authentication connection.
TEST_F(GcAuthTest, CancelledLoginCutsTheConnection) {
    auto result = Start(ReadySteps() + std::vector<PeerStep>{PeerExpect(56), PeerExpectClose()});
    Login(u"");
    ASSERT_TRUE(WaitSteps(result, 6)) << result->Error();
    m_client.Run([] { NetGameClientCancel(NET_TRANS_LOGIN); });
    ASSERT_TRUE(WaitResult(NET_EVENT_LOGIN));
    EXPECT_EQ(Error(GcTestResults(NET_EVENT_LOGIN)[0]), NET_ERROR_CANCELLED);
    ASSERT_TRUE(m_client.PumpUntil([&] { return result->Done(); }));
    EXPECT_EQ(result->Error(), "");
    EXPECT_EQ(QueueCount(), 0u);
}

// A reconnection while a request waits fails it with error 7, although a new session is up by then; the log-in
// of the new session then runs.
TEST_F(GcAuthTest, ReconnectionFailsTheWaitingRequest) {
    auto first = Start(ReadySteps() + std::vector<PeerStep>{PeerExpect(23), PeerExpectClose()}, 1);
    m_client.Run(NetGameClientAccountResendEmail);
    ASSERT_TRUE(WaitSteps(first, 6)) << first->Error();
    uint32_t oldConnId = IGc::auth.session->connId;
    auto second = Role(ReadySteps() + std::vector<PeerStep>{PeerExpectClose()});
    m_client.Run([] { GcAuthReconnect(0); }); // another selection starts anew
    ASSERT_TRUE(WaitResult(NET_EVENT_AUTH_READY, 2)) << second->Error();
    ASSERT_EQ(GcTestResults(NET_EVENT_ACCOUNT_RESEND_EMAIL).size(), 1u);
    EXPECT_EQ(Error(GcTestResults(NET_EVENT_ACCOUNT_RESEND_EMAIL)[0]), NET_ERROR_SESSION_LOST);
    EXPECT_NE(IGc::auth.session->connId, oldConnId);
    ASSERT_TRUE(m_client.PumpUntil([&] { return first->Done(); }));
    EXPECT_EQ(first->Error(), "");
}

// A transaction of any code that the test steers by hand.
class CScriptedTrans : public GcTrans {
public:
    explicit CScriptedTrans(uint32_t code, unsigned protocol = GC_KIND_AUTH) : GcTrans(code, protocol) {}
};

// Cancel masks cancel exactly the transactions they name.
TEST_F(GcAuthTest, CancelMasks) {
    const std::vector<uint32_t> codes = {NET_TRANS_ACCOUNT_RESEND_EMAIL, NET_TRANS_FRIEND,
                                         NET_TRANS_CHARACTER_RENAME,     NET_TRANS_DISTRICT_COUNTS,
                                         NET_TRANS_GAME_REQUEST,         NET_TRANS_GAME_CONNECT};
    struct MaskCase {
        const char* name;
        uint32_t mask;
        std::vector<bool> cancelled; // by the codes above
    };
    const MaskCase cases[] = {
        {"log-in: all but leaving the game", 0xDFFFFFFF, {true, true, true, true, true, true}},
        {"game connect: the game's and leave", 0x60000000, {false, false, false, true, true, true}},
        {"game request: the game's", 0x40000000, {false, false, false, true, true, true}},
        {"one type", NET_TRANS_FRIEND & GC_TRANS_TYPE_MASK, {false, true, false, false, false, false}},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        IGc::machine.running = true; // nothing steps: they all stay new
        for (uint32_t code : codes)
            new (__FILE__, __LINE__) CScriptedTrans(code);
        GcTransCancelAll(c.mask);
        std::vector<bool> cancelled;
        for (GcTrans* trans = IGc::machine.queue.Head(); trans; trans = IGc::machine.queue.Next(trans))
            cancelled.push_back(trans->m_error == NET_ERROR_CANCELLED);
        EXPECT_EQ(cancelled, c.cancelled);
        IGc::machine.running = false;
        GcTransDestroyAll();
    }
}

// After its result a transaction posts event 43 when it changed the session or the server ended the session.
TEST_F(GcAuthTest, SessionEventAfterTheResult) {
    struct SessionCase {
        uint32_t code;
        unsigned error;
        bool posted;
    };
    const SessionCase cases[] = {
        {NET_TRANS_CHARACTER_SELECT | GC_TRANS_SESSION, 0, true},
        {NET_TRANS_CHARACTER_SELECT | GC_TRANS_SESSION, 9, true},
        {NET_TRANS_FRIEND, NET_ERROR_SESSION_ENDED, true},
        {NET_TRANS_FRIEND, 0, false},
        {NET_TRANS_FRIEND, NET_ERROR_SESSION_LOST, false},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(c.code ^ c.error);
        CGcTestClient::results.clear();
        m_client.Run([&] {
            CScriptedTrans* trans = new (__FILE__, __LINE__) CScriptedTrans(c.code);
            trans->m_state = GC_TRANS_DONE;
            trans->m_error = c.error;
            GcTransRun();
        });
        m_client.Step();
        EXPECT_EQ(GcTestResults(NET_EVENT_SESSION).size(), c.posted ? 1u : 0u);
        EXPECT_EQ(QueueCount(), 0u);
    }
}

// A client whose server address leads nowhere: the child that dies holds no peer, whose finished connection
// threads ThreadSanitizer would count as leaked at the fatal exit.
class GcAuthDeathTest : public ::testing::Test {
protected:
    CGcTestClient m_client{GcTestDeadPort()};
};

// A step that changes neither the state nor the error, and a protocol the machine does not know, are faults of
// the program.
TEST_F(GcAuthDeathTest, MachineFaultsAreFatal) {
    EXPECT_DEATH(m_client.Run([] {
        (new (__FILE__, __LINE__) CScriptedTrans(NET_TRANS_FRIEND))->m_state = 7;
        GcTransRun();
    }),
                 "Assertion: m_error \\|\\| \\(m_state != oldState\\)");
    EXPECT_DEATH(m_client.Run([] {
        (new (__FILE__, __LINE__) CScriptedTrans(NET_TRANS_FRIEND, 5))->m_state = GC_TRANS_CONNECTING;
        GcTransRun();
    }),
                 "No valid case for switch variable 'protocol'");
}

// The install id: kept while the computer's name matches or after three regenerations, else drawn anew with
// the count raised. The last good address: used for less than 12 hours.
TEST_F(GcAuthTest, StoredRecords) {
    char16_t computer[256];
    OsGetComputerName(256, computer);
    struct InstallCase {
        const char* name;
        uint32_t count;
        bool sameComputer;
        bool kept;
    };
    const InstallCase installCases[] = {
        {"same computer", 0, true, true},
        {"renamed computer", 0, false, false},
        {"renamed a third time", 2, false, false},
        {"renamed after three regenerations", 3, false, true},
    };
    for (const InstallCase& c : installCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> record(24, 0x11);
        WriteLe32(record.data() + 16, c.count);
        WriteLe32(record.data() + 20, StrHashI(computer) + !c.sameComputer);
        WriteStream(2, 1, record);
        IGc::auth.installIdRead = false;
        std::vector<uint8_t> id(GcAuthGetInstallId(), GcAuthGetInstallId() + 16);
        EXPECT_EQ(id == std::vector<uint8_t>(16, 0x11), c.kept);
        if (c.kept) continue;
        std::vector<uint8_t> stored = ReadStream(2, 1);
        ASSERT_EQ(stored.size(), 24u);
        EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 16), id);
        EXPECT_EQ(ReadLe32(stored.data() + 16), c.count + 1);
        EXPECT_EQ(ReadLe32(stored.data() + 20), StrHashI(computer));
    }

    IoAddress saved = GcTestAddress(6112);
    for (unsigned hours : {11u, 12u}) {
        SCOPED_TRACE(hours);
        GcAuthSaveAddress(&saved);
        FakeClock::Advance(hours * 3600 * 1000);
        GcAuthLoadLastAddress();
        EXPECT_EQ(IGc::auth.lastAddress.family == IO_ADDR_FAMILY_INET, hours < 12);
    }
}

// The blob transfer: an empty transfer changes nothing, a blob of size 0 with a valid CRC deletes file 10, a good
// blob replaces it, and a transfer past its cap or with a wrong CRC is dropped; each ends with event 51.
TEST_F(GcAuthTest, BlobTransfer) {
    WriteStream(10, 0, {1, 2, 3});
    std::vector<uint8_t> source(3000);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = (uint8_t)(i / 7);
    std::vector<uint8_t> packed(8 + source.size());
    unsigned packedBytes;
    CmpCompress(packed.data() + 8, &packedBytes, source.data(), (unsigned)source.size(), nullptr, 0, 0);
    packed.resize(8 + packedBytes);
    WriteLe32(packed.data(), (uint32_t)source.size());
    WriteLe32(packed.data() + 4, Crc32(0, source.data(), (unsigned)source.size()));
    std::vector<uint8_t> wrongCrc = packed;
    wrongCrc[4] ^= 1;
    std::vector<uint8_t> empty(8, 0); // size 0, CRC 0

    auto chunk = [](std::vector<uint8_t> bytes) {
        return PeerSend(23, {PeerWord((uint32_t)bytes.size()), PeerBytes(bytes)});
    };
    std::vector<PeerStep> steps = ReadySteps();
    steps.push_back(chunk({})); // nothing
    steps.push_back(chunk(wrongCrc));
    steps.push_back(chunk({}));
    for (unsigned i = 0; i < 9; ++i) // past 0x8000 + 8 bytes
        steps.push_back(chunk(std::vector<uint8_t>(4096, 0xEE)));
    steps.push_back(chunk({}));
    steps.push_back(chunk(packed));
    steps.push_back(chunk({}));
    steps.push_back(PeerExpect(0)); // the test's signal
    steps.push_back(chunk(empty));
    steps.push_back(chunk({}));
    steps.push_back(PeerExpectClose());
    auto result = Start(steps);

    ASSERT_TRUE(WaitResult(NET_EVENT_BLOB_DONE, 4)) << result->Error();
    m_client.Step(100);
    EXPECT_EQ(GcTestResults(NET_EVENT_BLOB_DONE).size(), 4u);
    EXPECT_EQ(ReadStream(10, 0), source);
    EXPECT_EQ(IGc::auth.blobCrc, Crc32(0, source.data(), (unsigned)source.size()));

    m_client.Step(kHeartbeatMs);
    ASSERT_TRUE(WaitResult(NET_EVENT_BLOB_DONE, 5)) << result->Error();
    EXPECT_FALSE(FileOpenArchive(nullptr, 10, 0, FILE_OPEN_READ, nullptr));
    EXPECT_EQ(IGc::auth.blobCrc, 0u);
    EXPECT_FALSE(NetGameClientGetBlobPending());
}

// The account's blob goes out once for the same bytes, in chunks of at most 512, and goes out again after the
// server refused it; a name change that keeps the name sends an empty new name.
TEST_F(GcAuthTest, AccountRequests) {
    const uint32_t first = kFirstTransId;
    auto result = Start(ReadySteps() + std::vector<PeerStep>{
                                           PeerExpect(33),
                                           PeerExpect(32),
                                           PeerExpect(32),
                                           PeerExpect(32),
                                           PeerSend(3, {PeerWord(first), PeerWord(0)}),
                                           PeerExpect(33),
                                           PeerExpect(32),
                                           PeerSend(3, {PeerWord(first + 1), PeerWord(9)}),
                                           PeerExpect(33),
                                           PeerExpect(32),
                                           PeerSend(3, {PeerWord(first + 2), PeerWord(0)}),
                                           PeerExpect(5),
                                           PeerSend(3, {PeerWord(first + 3), PeerWord(0)}),
                                           PeerExpectClose(),
                                       });
    IGc::account.authDataError = 0;
    StrCopy(IGc::account.accountName, u"Player@example.org", NET_ACCOUNT_NAME_CHARS);
    std::vector<uint8_t> big(1300, 0x42), small(300, 0x24);
    m_client.Run([&] {
        EXPECT_TRUE(NetGameClientSetAuthData((unsigned)big.size(), big.data()));
        EXPECT_TRUE(NetGameClientSetAuthData((unsigned)small.size(), small.data()));
        EXPECT_TRUE(NetGameClientSetAuthData((unsigned)small.size(), small.data())); // no second transaction
    });
    ASSERT_TRUE(WaitResult(NET_EVENT_AUTH_DATA, 2)) << result->Error();
    m_client.Run([&] {
        // Refused: the same bytes go out again.
        EXPECT_TRUE(NetGameClientSetAuthData((unsigned)small.size(), small.data()));
        NetGameClientAccountChangeName(u"Player@example.org", u"secret");
    });
    ASSERT_TRUE(WaitResult(NET_EVENT_ACCOUNT_CHANGE_NAME)) << result->Error();
    std::vector<unsigned> errors;
    for (const std::vector<uint8_t>& data : GcTestResults(NET_EVENT_AUTH_DATA))
        errors.push_back(Error(data));
    EXPECT_EQ(errors, (std::vector<unsigned>{0, 9, 0}));

    std::vector<PeerMsg> received = result->Received();
    ASSERT_EQ(received.size(), 13u);
    EXPECT_EQ(received[4].fields, (std::vector<PeerValue>{PeerWord(first), PeerWord(1300)}));
    std::vector<uint32_t> chunks;
    for (size_t i = 5; i < 8; ++i)
        chunks.push_back(received[i].fields[1].word);
    EXPECT_EQ(chunks, (std::vector<uint32_t>{512, 512, 276}));
    // Salt, proof over the server value, the new hash, and no name.
    const std::vector<PeerValue>& change = received[12].fields;
    ASSERT_EQ(change.size(), 5u);
    EXPECT_EQ(change[4], PeerText(u""));
    uint8_t hash[20], proof[20];
    PeerPasswordDigest(u"Player@example.org", u"secret", hash);
    PeerPasswordProof(change[1].word, kServerValue, hash, proof);
    EXPECT_EQ(change[2].bytes, std::vector<uint8_t>(proof, proof + 20));
    EXPECT_EQ(change[3].bytes, std::vector<uint8_t>(hash, hash + 20));
}

// A hostile server: account records past their cap, 100 characters, a 2048-character friend text, replies for
// transactions that do not wait and every status value. The caps hold and the client goes on.
TEST_F(GcAuthTest, HostileServer) {
    const uint32_t login = kFirstTransId, friendAdd = kFirstTransId + 1;
    std::vector<PeerStep> steps = ReadySteps();
    steps.push_back(PeerExpect(56));
    for (unsigned i = 0; i < 100; ++i)
        steps.push_back(Character(login, u"Char" + std::u16string(1, u'A' + i / 26) + std::u16string(1, u'a' + i % 26),
                                  (uint8_t)i));
    for (unsigned i = 0; i < GC_ACCOUNT_RECORDS_MAX + 100; ++i)
        steps.push_back(PeerSend(16, {PeerWord(i), PeerWord(60), PeerBytes(Id((uint8_t)i)), PeerText(u"a"),
                                      PeerText(u"b"), PeerText(u"text")}));
    // Replies for nothing that waits, with every kind of status.
    for (uint32_t status : {0u, 1u, 7u, 14u, 0xFFFFFFFFu}) {
        steps.push_back(PeerSend(3, {PeerWord(0xFFFF0077), PeerWord(status)}));
        steps.push_back(PeerSend(27, {PeerWord(login + 50), PeerWord(1), PeerWord(2), PeerWord(status)}));
    }
    steps.push_back(PeerSend(22, {PeerWord(login + 50), PeerWord(1), PeerBytes({1})}));
    steps.push_back(PeerSend(27, {PeerWord(login), PeerWord(0), PeerWord(0), PeerWord(0)}));
    steps.push_back(PeerExpect(26));
    steps.push_back(PeerSend(4, {PeerWord(friendAdd), PeerText(std::u16string(2047, u'x'))}));
    steps.push_back(PeerSend(3, {PeerWord(friendAdd), PeerWord(0)}));
    steps.push_back(PeerSend(19, {PeerWord(0)}));
    steps.push_back(PeerExpectClose());
    auto result = Start(steps);
    Login(u"CharAa");
    m_client.Run([] { NetGameClientFriendAdd(u"Me", u"Friend", 1); });
    ASSERT_TRUE(WaitResult(NET_EVENT_ACCOUNT_RECORDS)) << result->Error();
    EXPECT_EQ(Error(GcTestResults(NET_EVENT_LOGIN)[0]), 0u);
    EXPECT_EQ(IGc::account.characters.Count(), GC_CHARACTERS_MAX);
    EXPECT_EQ(IGc::account.records.Count(), GC_ACCOUNT_RECORDS_MAX);
    EXPECT_EQ(GcTestResults(NET_EVENT_ACCOUNT_RECORDS)[0], (std::vector<uint8_t>{0, 4, 0, 0}));
    EXPECT_EQ(IGc::account.authDataError, GC_AUTH_DATA_PENDING);
    std::vector<uint8_t> event = GcTestResults(NET_EVENT_FRIEND)[0];
    ASSERT_EQ(event.size(), sizeof(NetFriendResult));
    NetFriendResult friendResult;
    memcpy(&friendResult, event.data(), sizeof friendResult);
    EXPECT_EQ(std::u16string(friendResult.friendName), std::u16string(19, u'x'));
    EXPECT_EQ(result->Error(), "");
}

} // namespace

// The store: a header before any item is an empty catalog; items fill the record at its offsets; a checkout of
// no items sends two empty arrays and user id 0 without a platform user.
TEST_F(GcAuthTest, StoreCatalogAndCheckout) {
    const uint32_t empty = kFirstTransId, full = kFirstTransId + 1, checkout = kFirstTransId + 2;
    std::vector<uint8_t> field(16);
    for (unsigned i = 0; i < 16; ++i)
        field[i] = (uint8_t)(0x10 + i);
    auto result =
        Start(ReadySteps() +
              std::vector<PeerStep>{
                  PeerExpect(39),
                  PeerSend(29, {PeerWord(empty), PeerWord(3), PeerWord(1)}),
                  PeerExpect(39),
                  PeerSend(35, {PeerWord(full), PeerWord(71), PeerBytes(field), PeerBytes(std::vector<uint8_t>(16, 0)),
                                PeerBytes(std::vector<uint8_t>(16, 0xEE)), PeerText(u"first")}),
                  PeerSend(35, {PeerWord(full), PeerWord(72), PeerBytes(field), PeerBytes(field), PeerBytes(field),
                                PeerText(u"second")}),
                  PeerSend(29, {PeerWord(full), PeerWord(4), PeerWord(0)}),
                  PeerExpect(44),
                  PeerSend(28, {PeerWord(checkout), PeerWord(9)}),
                  PeerSend(3, {PeerWord(checkout), PeerWord(0)}),
                  PeerExpectClose(),
              });
    m_client.Run([] {
        NetGameClientShopCatalog();
        NetGameClientShopCatalog();
        NetGameClientShopCheckout(0, nullptr, nullptr, 2);
    });
    ASSERT_TRUE(WaitResult(NET_EVENT_SHOP_CHECKOUT)) << result->Error();
    auto catalogs = GcTestResults(NET_EVENT_SHOP_CATALOG);
    ASSERT_EQ(catalogs.size(), 2u);
    for (const auto& record : catalogs)
        ASSERT_EQ(record.size(), NET_SHOP_CATALOG_BYTES);
    EXPECT_EQ(ReadLe32(&catalogs[0][0]), 0u);
    EXPECT_EQ(ReadLe32(&catalogs[0][4]), 3u);
    EXPECT_EQ(ReadLe32(&catalogs[0][8]), 1u);
    EXPECT_EQ(ReadLe32(&catalogs[0][NET_SHOP_CATALOG_COUNT]), 0u);

    const std::vector<uint8_t>& record = catalogs[1];
    EXPECT_EQ(ReadLe32(&record[4]), 4u);
    EXPECT_EQ(ReadLe32(&record[12]), 2u);
    EXPECT_EQ(ReadLe32(&record[16]), 71u);
    EXPECT_EQ(ReadLe32(&record[20]), 72u);
    // Array k = 4 * field + value holds one float per item.
    EXPECT_EQ(ReadLe32(&record[528 + 512 * 1]), ReadLe32(&field[4]));     // item 0, field 0, value 1
    EXPECT_EQ(ReadLe32(&record[528 + 512 * 4]), 0u);                      // item 0, field 1
    EXPECT_EQ(ReadLe32(&record[528 + 512 * 11]), 0xEEEEEEEEu);            // item 0, field 2, value 3
    EXPECT_EQ(ReadLe32(&record[528 + 512 * 4 + 4]), ReadLe32(&field[0])); // item 1, field 1
    EXPECT_EQ(std::u16string((const char16_t*)&record[6800]), u"second");
    EXPECT_TRUE(std::all_of(record.begin() + 6832, record.end(), [](uint8_t b) { return b == 0; }));

    std::vector<PeerMsg> received = result->Received();
    ASSERT_EQ(received.size(), 7u);
    EXPECT_EQ(received[6].fields,
              (std::vector<PeerValue>{PeerWord(checkout), PeerBytes(std::vector<uint8_t>(8, 0)), PeerWord(2),
                                      PeerWord(0), PeerBytes({}), PeerWord(0), PeerBytes({})}));
    std::vector<uint8_t> event = GcTestResults(NET_EVENT_SHOP_CHECKOUT)[0];
    ASSERT_EQ(event.size(), sizeof(NetShopCheckoutResult));
    EXPECT_EQ(ReadLe32(&event[0]), 0u);
    EXPECT_EQ(ReadLe32(&event[4]), 9u);
    EXPECT_EQ(ReadLe32(&event[8]), 2u); // the request's currency, where the store reads it
}

// The portal on a port of the system's choice, with the answers of a password log-in that works.
class GcPortalTest : public GcAuthTest {
protected:
    static constexpr char kUserId[] = "01234567-89AB-CDEF-0123-456789ABCDEF";
    static constexpr char kToken[] = "0x89ABCDEF-0123-4567-89AB-CDEF01234567";
    GcPortalTest() {
        EXPECT_TRUE(m_portal.Listening());
        Answer("session/create.xml", PeerPortalReply({{"Session", "S1"}}));
        Answer("users/login.xml", PeerPortalReply({{"UserId", kUserId}}));
        Answer("my_account/game_accounts.xml", "<Reply><Row><Alias>main</Alias></Row></Reply>");
        Answer("my_account/token.xml", PeerPortalReply({{"Token", kToken}}));
        IParam::SetValueForTest(PARAM_PORTAL_PORT, m_portal.Port());
        m_client.Run([] { GcPortalWebInit(u"127.0.0.1"); });
    }
    ~GcPortalTest() override {
        m_client.Run([] {
            GcWebClose();
            GcPortalShutdown();
        });
        IGcWeb::settings.timeoutMs = 60000;
        IParam::SetValueForTest(PARAM_PORTAL_PORT, 0);
    }
    void Answer(const std::string& path, std::string body, unsigned status = 200,
                PeerHttpAnswer::Kind kind = PeerHttpAnswer::NORMAL) {
        m_portal.Answer("/Spawned/Veskan/" + path, {status, std::move(body), kind});
    }
    // Event 14's error, or event 205's kind.
    uint32_t LoginOutcome(const char16_t* name = u"player", const char16_t* password = u"pw") {
        CGcTestClient::results.clear();
        m_client.Run([&] { NetGameClientPortalLogin(name, password, u"Char"); });
        bool ended = m_client.PumpUntil([] {
            return !GcTestResults(NET_EVENT_LOGIN).empty() || !GcTestResults(NET_EVENT_PORTAL_SECOND_FACTOR).empty();
        });
        EXPECT_TRUE(ended);
        if (!ended) return 0xFFFFFFFF;
        auto login = GcTestResults(NET_EVENT_LOGIN);
        return Error(login.empty() ? GcTestResults(NET_EVENT_PORTAL_SECOND_FACTOR)[0] : login[0]);
    }

    CPeerPortal m_portal{0};
};

// Session, log-in, game accounts and token, then the authentication server's log-in with the portal's user id
// and the token's 16 bytes. Names go into the documents escaped.
TEST_F(GcPortalTest, PasswordLoginMainRoad) {
    auto result = Start(ReadySteps() + std::vector<PeerStep>{PeerExpect(56), PeerExpectClose()});
    m_client.Run([] { NetGameClientPortalLogin(u"a&b<c>'\"", u"p\u00e4ss", u"Char"); });
    ASSERT_TRUE(WaitSteps(result, ReadySteps().size() + 1)) << result->Error();
    std::vector<PeerMsg> received = result->Received();
    ASSERT_EQ(received.size(), 5u);
    const std::vector<uint8_t> userId = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                         0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const std::vector<uint8_t> token = {0xEF, 0xCD, 0xAB, 0x89, 0x23, 0x01, 0x67, 0x45,
                                        0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};
    EXPECT_EQ(received[4].fields, (std::vector<PeerValue>{PeerWord(kFirstTransId), PeerBytes(userId), PeerBytes(token),
                                                          PeerText(u"Char"), PeerText(u"Portal")}));

    std::vector<PeerHttpRequest> requests = m_portal.Requests();
    ASSERT_EQ(requests.size(), 4u);
    const char* paths[] = {"session/create.xml", "users/login.xml", "my_account/game_accounts.xml",
                           "my_account/token.xml"};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].method, i ? "POST" : "GET");
        EXPECT_EQ(requests[i].path, std::string("/Spawned/Veskan/") + paths[i]);
        EXPECT_EQ(requests[i].headers["Authorization"], i ? "Quill S1" : "Quill 0");
    }
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].body, "<Request>\n\t<GameCode>vd1</GameCode>\n\t<LoginName>a&amp;b&lt;c&gt;&apos;&quot;"
                                "</LoginName>\n\t<Provider>Portal</Provider>\n\t<Password>cMOkc3M=</Password>\n"
                                "</Request>\n");
    EXPECT_EQ(requests[3].body,
              "<Request>\n\t<GameCode>vd1</GameCode>\n\t<AccountAlias>main</AccountAlias>\n</Request>\n");
}

// Every way the portal fails ends in event 14 with the portal's error (or event 205 for a second factor).
TEST_F(GcPortalTest, FailuresBecomeTheLoginEvent) {
    const std::string userId = PeerPortalReply({{"UserId", kUserId}});
    struct Case {
        const char* path;
        std::string body;
        unsigned status;
        PeerHttpAnswer::Kind kind;
        uint32_t outcome;
    } cases[] = {
        {"users/login.xml", PeerPortalReply({{"UserId", kUserId}, {"AuthType", "Totp"}}), 200, {}, 5},
        {"users/login.xml", PeerPortalReply({{"AuthType", "Carrier pigeon"}}), 200, {}, 243},
        {"users/login.xml", "<Answer><UserId>01234567-89AB-CDEF-0123-456789ABCDEF</UserId></Answer>", 200, {}, 243},
        {"users/login.xml", PeerPortalReply({{"UserId", "not a guid"}}), 200, {}, 243},
        {"users/login.xml", "", 404, {}, 52},
        {"users/login.xml", "<Error><code>-5</code></Error>", 403, {}, 0xFFFB},
        {"users/login.xml", "<Error><code>42</code></Error>", 400, {}, 242},
        {"users/login.xml", "<Error><code>0</code><server>1</server></Error>", 400, {}, 243},
        {"users/login.xml", "<Error><code>12x</code></Error>", 400, {}, 243},
        {"users/login.xml", "", 503, {}, 48},
        {"session/create.xml", "<Reply><Session>S1</Reply>", 200, {}, 243},
        {"session/create.xml",
         "<!DOCTYPE r [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><Reply><Session>&b;</Session></Reply>",
         200,
         {},
         243},
        {"session/create.xml", std::string(10 << 20, ' '), 200, {}, 48},
        {"session/create.xml", PeerPortalReply({{"Session", "S1"}}), 200, PeerHttpAnswer::CUT_MID_BODY, 48},
        {"my_account/game_accounts.xml", PeerPortalReply({}), 200, {}, 244},
        {"my_account/game_accounts.xml", "", 500, {}, 249},
        {"my_account/game_accounts.xml",
         "<Reply><Row><Alias>a</Alias></Row><Row><Alias>b</Alias></Row></Reply>",
         200,
         {},
         245},
        {"my_account/token.xml", PeerPortalReply({{"Token", "12345"}}), 200, {}, 243},
        // A field that holds an element instead of its text reads as empty.
        {"users/login.xml", "<Error><code><x/></code></Error>", 400, {}, 243},
        {"session/create.xml", "<Reply><Session><x/></Session></Reply>", 200, {}, 243},
        {"users/login.xml", "<Reply><UserId>01<x/></UserId><AuthType><x/></AuthType></Reply>", 200, {}, 243},
        {"my_account/game_accounts.xml", "<Reply><Row><Alias><x/></Alias></Row></Reply>", 200, {}, 244},
        {"my_account/token.xml", "<Reply><Token><x/></Token></Reply>", 200, {}, 243},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.status) + " " + c.body.substr(0, 80));
        Answer(c.path, c.body, c.status, c.kind);
        EXPECT_EQ(LoginOutcome(), c.outcome);
        Answer("session/create.xml", PeerPortalReply({{"Session", "S1"}}));
        Answer("users/login.xml", userId);
        Answer("my_account/game_accounts.xml", "<Reply><Row><Alias>main</Alias></Row></Reply>");
        Answer("my_account/token.xml", PeerPortalReply({{"Token", kToken}}));
    }
}

// A cancel ends the running request with error 1 and drops its late answer; a server that never answers ends in
// the time limit; a directory account ("domain\user;more" without a password) fails at its credentials.
TEST_F(GcPortalTest, CancelSilenceAndDirectory) {
    m_client.Run([] {
        NetGameClientPortalLogin(u"player", u"pw", nullptr);
        NetGameClientCancel(NET_TRANS_LOGIN);
    });
    ASSERT_TRUE(WaitResult(NET_EVENT_LOGIN));
    m_client.PumpUntil([&] { return m_portal.Requests().size() == 1; });
    m_client.Step(200);
    EXPECT_EQ(GcTestResults(NET_EVENT_LOGIN).size(), 1u);
    EXPECT_EQ(Error(GcTestResults(NET_EVENT_LOGIN)[0]), (uint32_t)NET_ERROR_CANCELLED);
    EXPECT_EQ(m_portal.Requests().size(), 1u);

    IGcWeb::settings.timeoutMs = 300;
    Answer("users/login.xml", "", 200, PeerHttpAnswer::SILENT);
    EXPECT_EQ(LoginOutcome(), 48u);

    size_t before = m_portal.Requests().size();
    EXPECT_EQ(LoginOutcome(u"DOM\\user;x", u""), 48u);
    std::vector<PeerHttpRequest> requests = m_portal.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().path, "/Spawned/Veskan/session/create.xml");
}

// A second factor: the code goes to the portal, whose answer with the user id goes on to the token.
TEST_F(GcPortalTest, SecondFactor) {
    Answer("users/login.xml", PeerPortalReply({{"AuthType", "Totp"}}));
    Answer("my_account/upgrade_login.xml", PeerPortalReply({{"UserId", kUserId}}));
    Answer("my_account/token.xml", "", 500);
    EXPECT_EQ(LoginOutcome(), 5u);
    m_client.Run([] { NetGameClientPortalLoginSecondary(u"123<456", true); });
    ASSERT_TRUE(WaitResult(NET_EVENT_LOGIN));
    EXPECT_EQ(Error(GcTestResults(NET_EVENT_LOGIN)[0]), 48u);
    std::vector<PeerHttpRequest> requests = m_portal.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[2].body, "<Request>\n\t<Otp>123&lt;456</Otp>\n\t<AllowlistIp/>\n</Request>\n");
    EXPECT_EQ(requests[4].path, "/Spawned/Veskan/my_account/token.xml");
}
