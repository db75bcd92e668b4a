// Message definitions and the channel registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Net/Msg/MsgLocal.h"
#include "Net/Msg/MsgTestChannel.h"
#include "Support/HeapBytes.h"

namespace {

// The size index is the power of two of the element size: index 1 with count 256 is a string of
// 256 two-byte characters, or 512 bytes.
constexpr uint32_t Cmd(MsgField type, unsigned sizeIndex, unsigned count) {
    return MsgFieldCmd(type, sizeIndex, count);
}

// The fatal report's line for an asserted text, as a regular expression.
std::string Assertion(const std::string& text) {
    // Regex metacharacters are escaped so that text such as cmds[i] matches literally. The newline
    // added at the end keeps a short text like "count" from matching a longer assertion that
    // merely begins with it.
    std::string pattern = "Assertion: ";
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "\n";
}

// A handler row must have a dispatch function to be registered. No test here sends a message to
// these rows, so the answer does not matter.
bool NoHandler(const void*, void*) {
    return true;
}

// The expected size is that of the unpacked record, which starts with the id as a 4-byte word, not
// that of the bytes on the wire.
struct DefCase {
    const char* name;
    std::vector<uint32_t> cmds;
    unsigned bytes;
};

TEST(MsgDef, RecordSizes) {
    // An array takes a 4-byte element count and then room for its maximum: 4 + 4 + 64 = 72 for the
    // 64 bytes. A group takes a 4-byte repeat count and one item more than its maximum: 4 + 4 + 12
    // * 8 = 104 for 11 pairs, where each byte widens to a word. In the last case the items are 4 +
    // 3 = 7 bytes long, with no padding between them.
    const DefCase cases[] = {
        {"id only", {8}, 4},
        {"words",
         {1, Cmd(MSG_FIELD_DWORD, 2, 0), Cmd(MSG_FIELD_DWORD_B, 2, 0), Cmd(MSG_FIELD_DWORD2, 2, 0),
          Cmd(MSG_FIELD_DWORD3, 2, 0)},
         4 + 4 + 4 + 8 + 12},
        {"integers widen to words", {1, Cmd(MSG_FIELD_INT, 0, 1), Cmd(MSG_FIELD_INT_B, 0, 4)}, 12},
        {"blocks", {1, Cmd(MSG_FIELD_DATA, 0, 5), Cmd(MSG_FIELD_DATA_B, 0, 512)}, 4 + 5 + 512},
        {"string of 256", {1, Cmd(MSG_FIELD_STRING, 1, 256)}, 4 + 512},
        {"array of 64 bytes", {1, Cmd(MSG_FIELD_ARRAY_LENGTH, 0, 64), Cmd(MSG_FIELD_VAR_DATA, 0, 0)}, 72},
        {"array of 10 words", {1, Cmd(MSG_FIELD_ARRAY_LENGTH, 2, 10), Cmd(MSG_FIELD_VAR_DATA_B, 0, 0)}, 48},
        // Room for 12 items of 8 bytes: one spare.
        {"group of 11 byte pairs",
         {1, Cmd(MSG_FIELD_STRUCT, 0, 11), Cmd(MSG_FIELD_INT, 0, 1), Cmd(MSG_FIELD_INT, 0, 1)},
         104},
        {"group holding an array",
         {1, Cmd(MSG_FIELD_DWORD, 2, 0), Cmd(MSG_FIELD_STRUCT, 0, 2), Cmd(MSG_FIELD_ARRAY_LENGTH, 0, 3),
          Cmd(MSG_FIELD_VAR_DATA, 0, 0)},
         12 + 3 * 7},
    };
    for (const DefCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MsgDefValidate(c.cmds.data(), (unsigned)c.cmds.size(), 512), c.bytes);
    }
}

struct BadDefCase {
    std::vector<uint32_t> cmds;
    const char* assertion;
};

TEST(MsgDefDeathTest, BrokenDefinitions) {
    // Each definition passes the checks that come before the one it names. A string of 255 fails
    // for being odd, while 258 is even and fails the limit of 512 / 2 = 256. An array of 129 words
    // needs 516 bytes, over the 512 allowed. An array length must be followed directly by its
    // data, so both another field and the end of the definition break it.
    const BadDefCase cases[] = {
        {{}, "count"},
        {{1, Cmd(MSG_FIELD_STRING, 1, 255)}, "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))"},
        {{1, Cmd(MSG_FIELD_STRING, 1, 258)}, "strChars && (strChars <= maxFieldBytes / sizeof(wchar))"},
        {{1, Cmd(MSG_FIELD_STRING, 0, 4)}, "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)"},
        {{1, Cmd(MSG_FIELD_ARRAY_LENGTH, 0, 4), Cmd(MSG_FIELD_DATA, 0, 4)}, "!lastFieldMaxVarBytes"},
        {{1, Cmd(MSG_FIELD_ARRAY_LENGTH, 0, 4)}, "!lastFieldMaxVarBytes"},
        {{1, Cmd(MSG_FIELD_ARRAY_LENGTH, 2, 129), Cmd(MSG_FIELD_VAR_DATA, 0, 0)},
         "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)"},
        {{1, Cmd(MSG_FIELD_VAR_DATA, 0, 4)}, "lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes)"},
        {{1, Cmd(MSG_FIELD_INT, 0, 5)}, "cmdBytes <= sizeof(dword)"},
        {{1, Cmd(MSG_FIELD_DATA, 0, 0)}, "cmdBytes && (cmdBytes <= maxFieldBytes)"},
        {{1, Cmd(MSG_FIELD_STRUCT, 0, 129), Cmd(MSG_FIELD_DWORD, 2, 0)},
         "structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT)"},
        {{1, Cmd(MSG_FIELD_STRUCT, 0, 2), Cmd(MSG_FIELD_DWORD, 2, 0), Cmd(MSG_FIELD_STRUCT, 0, 2)},
         "!structCmdStartBytes"},
        {{1, Cmd(MSG_FIELD_STRUCT, 0, 2)}, "structItemBytes"},
        {{1, 13}, "No valid case for switch variable 'cmds[i]'"},
    };
    for (const BadDefCase& c : cases) {
        SCOPED_TRACE(c.assertion);
        // The check runs in a child process, so the fatal exit ends that child and the loop goes
        // on to the next case.
        EXPECT_DEATH(MsgDefValidate(c.cmds.empty() ? nullptr : c.cmds.data(), (unsigned)c.cmds.size(), 512),
                     Assertion(c.assertion));
    }
}

class MsgChannelTest : public ::testing::Test {
protected:
    // Channels are registered for the whole process, so what one test leaves behind would collide
    // with the next one's ids. This covers the protocols and keys the tests use, the fixture's
    // address being the key of the keyed ones. Some of the four pairs are not registered at this
    // point, so unregistering has to accept a missing channel.
    void TearDown() override {
        for (uint32_t protocol : {(uint32_t)MSG_PROTOCOL_AUTH, 0x83u})
            for (const void* key : {(const void*)nullptr, (const void*)this})
                MsgChannelUnregister(protocol, key);
    }
};

// The field limit of a send and a handler definition, on the client's channels and on the servers' (keyed or
// with protocol bit 7): 512 bytes one way, 4096 the other.
TEST_F(MsgChannelTest, FieldLimits) {
    struct {
        uint32_t protocol;
        bool keyed;
        bool handler;
        unsigned limit;
    } cases[] = {
        {MSG_PROTOCOL_AUTH, false, false, 512},
        {MSG_PROTOCOL_AUTH, false, true, 4096},
        {MSG_PROTOCOL_AUTH, true, false, 4096},
        {MSG_PROTOCOL_AUTH, true, true, 512},
        {0x83, false, false, 4096},
        {0x83, false, true, 4096},
        {0x83, true, false, 4096},
        {0x83, true, true, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.protocol << (c.keyed ? " keyed " : " ")
                                        << (c.handler ? "handler" : "send"));
        const void* key = c.keyed ? this : nullptr;
        // Registers a single message with one block of the given size, in one direction only. The
        // channel keeps pointers to the definition, which lives on this stack frame, so it is
        // unregistered before the lambda returns. That also frees id 1 for the next call.
        auto registerBlock = [&](unsigned bytes) {
            const uint32_t def[] = {1, Cmd(MSG_FIELD_DATA, 0, bytes)};
            const MsgSendEntry send = {def, 2};
            const MsgHandlerEntry handler = {def, 2, NoHandler};
            // The bools double as row counts: a handler case passes 0 send rows and 1 handler row,
            // a send case the reverse.
            MsgChannelRegister(c.protocol, key, c.handler ? nullptr : &send, !c.handler, c.handler ? &handler : nullptr,
                               c.handler);
            MsgChannelUnregister(c.protocol, key);
        };
        // The size at the limit must register in this process; one byte more must be fatal.
        registerBlock(c.limit);
        EXPECT_DEATH(registerBlock(c.limit + 1), Assertion("cmdBytes && (cmdBytes <= maxFieldBytes)"));
    }
}

TEST_F(MsgChannelTest, TablesAndReceiveSize) {
    // A nonzero start value shows that a failed acquire writes 0 instead of leaving the size
    // alone.
    unsigned bytes = 99;
    EXPECT_FALSE(MsgChannelAcquire(MSG_PROTOCOL_AUTH, nullptr, &bytes));
    EXPECT_EQ(bytes, 0u);

    // Ids in any order, with gaps; one id may be both a send and a handler row; several registrations add up.
    static const uint32_t small[] = {5, Cmd(MSG_FIELD_DWORD, 2, 0)};
    static const uint32_t big[] = {2, Cmd(MSG_FIELD_STRING, 1, 100)};
    static const uint32_t bare[] = {9};
    static const MsgSendEntry sends[] = {{small, 2}, {bare, 1}};
    static const MsgHandlerEntry first[] = {{small, 2, NoHandler}};
    static const MsgHandlerEntry second[] = {{big, 2, NoHandler}, {bare, 1, NoHandler}};
    // The handler table now reaches id 9, with rows at 2, 5 and 9. The receive size is the largest
    // unpacked handler record: 4 for the id plus 100 * 2 for the string of id 2, against 8 and 4
    // for the others.
    MsgChannelRegister(MSG_PROTOCOL_AUTH, nullptr, sends, 2, first, 1);
    MsgChannelRegister(MSG_PROTOCOL_AUTH, nullptr, nullptr, 0, second, 2);
    MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_AUTH, nullptr, &bytes);
    ASSERT_TRUE(channel);
    EXPECT_EQ(bytes, 4u + 200u);
    EXPECT_EQ(MsgChannelGetSendMsg(channel, 5)->msg, small);
    EXPECT_EQ(MsgChannelGetSendMsg(channel, 9)->msg, bare);
    EXPECT_EQ(MsgChannelGetHandler(channel, 2)->msg, big);
    EXPECT_EQ(MsgChannelGetHandler(channel, 5)->msg, small);
    EXPECT_FALSE(MsgChannelGetHandler(channel, 3));  // a gap
    EXPECT_FALSE(MsgChannelGetHandler(channel, 10)); // past the table
    EXPECT_FALSE(MsgChannelGetHandler(channel, 0xFFFF));
    // A send id is chosen by the program, so an unknown one is fatal. A handler id arrives from
    // the other side, so the lookups above return null and leave the failure to the receive.
    EXPECT_DEATH(MsgChannelGetSendMsg(channel, 6), Assertion("sendMsg->count"));
    EXPECT_DEATH(MsgChannelGetSendMsg(channel, 10), Assertion("messageId < channel->m_sendMsgs.Count()"));
    // Every registration comes before the first connection acquires the channel.
    EXPECT_DEATH(MsgChannelRegister(MSG_PROTOCOL_AUTH, nullptr, sends, 1, nullptr, 0),
                 Assertion("channel->GetRefCount() == 1"));
    // Gives back the reference taken by the acquire; the registry's own goes when TearDown
    // unregisters the channel.
    MsgChannelRelease(channel);
}

TEST_F(MsgChannelTest, BrokenTablesAreFatal) {
    static const uint32_t def[] = {3, Cmd(MSG_FIELD_DWORD, 2, 0)};
    // Each block is within the 4096 bytes a client handler field may have, so only the sum, 4 +
    // 4096 + 4096 + 4 = 8200, breaks the buffer limit.
    static const uint32_t huge[] = {4, Cmd(MSG_FIELD_DATA, 0, 4096), Cmd(MSG_FIELD_DATA, 0, 4096),
                                    Cmd(MSG_FIELD_DATA, 0, 4)};
    static const MsgSendEntry once[] = {{def, 2}, {def, 2}};
    static const MsgSendEntry empty[] = {{def, 0}};
    static const MsgHandlerEntry noHandler[] = {{def, 2, nullptr}};
    static const MsgHandlerEntry tooBig[] = {{huge, 4, NoHandler}};
    EXPECT_DEATH(MsgChannelRegister(MSG_PROTOCOL_AUTH, nullptr, once, 2, nullptr, 0), Assertion("!dst->count"));
    EXPECT_DEATH(MsgChannelRegister(MSG_PROTOCOL_AUTH, nullptr, empty, 1, nullptr, 0), Assertion("msgs[i].count"));
    EXPECT_DEATH(MsgChannelRegister(MSG_PROTOCOL_AUTH, nullptr, nullptr, 0, noHandler, 1), Assertion("src->dispatch"));
    EXPECT_DEATH(MsgChannelRegister(MSG_PROTOCOL_AUTH, nullptr, nullptr, 0, tooBig, 1),
                 Assertion("bytes <= MSG_MAX_BUFFER_SIZE"));
    // The same id in two registrations of one direction.
    MsgChannelRegister(MSG_PROTOCOL_AUTH, nullptr, once, 1, nullptr, 0);
    // The first registration was made in the test process, so the child starts with id 3 already
    // taken.
    EXPECT_DEATH(MsgChannelRegister(MSG_PROTOCOL_AUTH, nullptr, once, 1, nullptr, 0), Assertion("!dst->count"));
}

// A channel unregistered while a connection holds it serves that connection until it is destroyed, and only
// then goes; a new registration of the protocol meanwhile makes a new channel.
// It runs in a process of its own: the heap figure is the whole process's, which other tests' threads change.
void ChannelLivesWhileHeld() {
    const uint8_t noExchange[MSG_KEY_EXCHANGE_PARAM_BYTES] = {};
    const uint8_t key[20] = {};
    size_t before = HeapBytesInUse();
    MsgConn* conn;
    {
        // The end of this scope takes the registration away while conn still holds the channel.
        // The extra row must be added before conn is created, because registering on an acquired
        // channel is fatal.
        CPayloadChannel channel;
        // A table of 3000 handler rows makes the channel large enough to see in the heap.
        static const uint32_t far[] = {3000};
        static const MsgHandlerEntry farRow[] = {{far, 1, NoHandler}};
        MsgChannelRegister(MSG_PROTOCOL_AUTH, nullptr, nullptr, 0, farRow, 1);
        conn = MsgConnCreate(nullptr, MSG_PROTOCOL_AUTH, StatusCallback, sizeof noExchange, noExchange, 20, key);
        ASSERT_TRUE(conn);
    }
    unsigned bytes;
    EXPECT_FALSE(MsgChannelAcquire(MSG_PROTOCOL_AUTH, nullptr, &bytes));
    CPayloadChannel again; // a fresh channel: its registration is not fatal
    // The table is indexed by id, so one row at id 3000 makes it at least 3001 entries long. The
    // heap staying above the mark shows that the unregistered channel is still allocated.
    EXPECT_GT(HeapBytesInUse(), before + 3000 * sizeof(MsgHandlerEntry));

    std::vector<uint8_t> stream = {1, 22};
    stream.resize(22);
    std::vector<uint8_t> message = PayloadWire({5, 6});
    MsgRc4State cipher;
    MsgRc4Init(&cipher, 20, key);
    // The key record travels in the clear, so the keystream starts at the first byte of the
    // message that follows it.
    MsgRc4Crypt(&cipher, (unsigned)message.size(), message.data(), message.data());
    stream.insert(stream.end(), message.begin(), message.end());
    Received received;
    EXPECT_TRUE(MsgConnReceive(conn, stream.data(), (unsigned)stream.size(), &received));
    EXPECT_EQ(received.payloads, (std::vector<std::vector<uint8_t>>{{5, 6}}));

    MsgConnDestroy(conn, 0, 0);
    // Compared with a threshold, not with the starting figure, because the second channel and the
    // local vectors are still allocated here.
    EXPECT_LT(HeapBytesInUse(), before + 3000 * sizeof(MsgHandlerEntry));
}

using MsgChannelDeathTest = MsgChannelTest;
// googletest runs suites whose names end in DeathTest before the others, so the child is started
// before the ordinary tests run.
TEST_F(MsgChannelDeathTest, UnregisteredChannelLivesWhileHeld) {
    // Failed expectations in the child are not reported to the parent, so they are turned into
    // exit code 1, which the parent checks.
    EXPECT_EXIT(
        {
            ChannelLivesWhileHeld();
            exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
