// The game-state modules' rows of the game channel: what each registers, the field lists of the start-up
// registrations against the modules' own, and the record sizes and bounds of the character senders.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "Base/Rtl/Prop.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliHarness.h"
#include "Char/Cli/CharCliLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "GameState/GameStateHandOvers.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Msg/MsgLocal.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Support/UiMsgRecorder.h"

namespace char_msg_test {

namespace {

// The guild, mission and party modules register their own rows; their tables stand in for a table row here.
CharMsgModule GuildModule() {
    const MsgRows& rows = *GuildCliMsgRows();
    return {"guild", rows.send, rows.sendCount, rows.handlers, rows.handlerCount};
}
CharMsgModule MissionModule() {
    const MsgRows& rows = *MissionCliMsgRows();
    return {"mission", rows.send, rows.sendCount, rows.handlers, rows.handlerCount};
}
CharMsgModule PartyModule() {
    const MsgRows& rows = *PartyCliMsgRows();
    return {"party", rows.send, rows.sendCount, rows.handlers, rows.handlerCount};
}

// The three modules that g_charMsgModules lacks are tried first, then that table is searched. They
// are static because a reference is returned: built on the first call, they stay valid for the
// callers.
const CharMsgModule& Module(const char* name) {
    static const CharMsgModule s_guild = GuildModule();
    static const CharMsgModule s_mission = MissionModule();
    static const CharMsgModule s_party = PartyModule();
    if (std::string(name) == "guild") return s_guild;
    if (std::string(name) == "mission") return s_mission;
    if (std::string(name) == "party") return s_party;
    for (const CharMsgModule& module : g_charMsgModules) {
        if (std::string(module.name) == name) return module;
    }
    // ADD_FAILURE marks the test failed but does not return, so an unknown name yields the first
    // module and the caller runs on with its rows.
    ADD_FAILURE() << name;
    return g_charMsgModules[0];
}

// Scans the send or the handler rows for a definition whose first command is the id. count
// receives the number of commands, the id included. It is written before the id is compared, so
// after a miss it holds the last row's count, or its old value for an empty table: use it only
// when the result is not null.
const uint32_t* FindDef(const CharMsgModule& module, bool send, uint32_t id, unsigned* count) {
    for (unsigned i = 0; i < (send ? module.sendCount : module.handlerCount); ++i) {
        const uint32_t* msg = send ? module.send[i].msg : module.handlers[i].msg;
        *count = send ? module.send[i].count : module.handlers[i].count;
        if (msg[0] == id) return msg;
    }
    return nullptr;
}

// With the connection layer's and the agents' rows, every module's rows land in the one game channel, each in
// its id's slot, and the counts are the protocol's.
TEST(CharMsg, EveryModuleRegistersItsRowsOnTheGameChannel) {
    struct Counts {
        const char* name;
        unsigned send;
        unsigned handlers;
    };
    const Counts expected[] = {
        {"comm", 1, 1}, {"account", 0, 14}, {"char", 86, 202}, {"cinematic", 1, 8}, {"gadget", 0, 15},
    };
    ASSERT_EQ(arrsize(expected), CHAR_MSG_MODULES);
    for (unsigned i = 0; i < CHAR_MSG_MODULES; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(g_charMsgModules[i].name, expected[i].name); // the registration order
        EXPECT_EQ(g_charMsgModules[i].sendCount, expected[i].send);
        EXPECT_EQ(g_charMsgModules[i].handlerCount, expected[i].handlers);
    }

    // Rows left on the game channel by an earlier test would add to the slot counts below, so the
    // test starts from an unregistered channel.
    MsgChannelUnregister(MSG_PROTOCOL_GAME, nullptr);
    GcGameCmdRegister();
    CharMsgRegister();
    unsigned maxRecvBytes;
    MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &maxRecvBytes);
    ASSERT_TRUE(channel);
    unsigned send = 0, handlers = 0;
    // The table is indexed by message id, and a count of zero marks a slot without a row. The sum
    // therefore counts ids in use, and two rows sharing an id would leave it one short.
    for (unsigned id = 0; id < channel->m_sendMsgs.Count(); ++id)
        send += channel->m_sendMsgs[id].count != 0;
    for (unsigned id = 0; id < channel->m_handlers.Count(); ++id)
        handlers += channel->m_handlers[id].count != 0;
    // Connection 4/5, agents 2/18, guilds 13/31, items 34/56, missions 15/68, parties 27/52 and trade 8/10 besides
    // the table's modules.
    EXPECT_EQ(send, 4u + 2u + 1 + 86 + 1 + 13 + 34 + 15 + 27 + 8);
    // The sums come to 191 senders and 480 handlers. Account and gadget send nothing, so the sum
    // above has terms for comm, char and cinematic alone, while here all five table modules have
    // one.
    EXPECT_EQ(handlers, 5u + 18u + 1 + 14 + 202 + 8 + 15 + 31 + 56 + 68 + 52 + 10);
    const CharMsgModule modules[] = {Module("guild"),     Module("mission"),   Module("party"),
                                     g_charMsgModules[0], g_charMsgModules[1], g_charMsgModules[2],
                                     g_charMsgModules[3], g_charMsgModules[4]};
    // Compares addresses, not contents: the slot that a row's id picks has to hold the module's
    // own definition. A row replaced by another registration of the same id fails here with its
    // module's name.
    for (const CharMsgModule& module : modules) {
        for (unsigned i = 0; i < module.sendCount; ++i)
            EXPECT_EQ(channel->m_sendMsgs[module.send[i].msg[0]].msg, module.send[i].msg) << module.name;
        for (unsigned i = 0; i < module.handlerCount; ++i)
            EXPECT_EQ(channel->m_handlers[module.handlers[i].msg[0]].msg, module.handlers[i].msg) << module.name;
    }
    MsgChannelRelease(channel);
    MsgChannelUnregister(MSG_PROTOCOL_GAME, nullptr);
}

// The field commands of a list in the start-up notation: agent and word are one command.
std::vector<uint32_t> Commands(const std::string& fields) {
    // Turns one list into the commands a definition holds after its id. For example "u16,
    // array<=16 of 2" gives three: an integer of 2 bytes, an array length with size code 1 and
    // bound 16, and the array's data. "none" gives an empty vector.
    std::vector<uint32_t> cmds;
    std::stringstream in(fields);
    std::string field;
    while (std::getline(in, field, ',')) {
        field.erase(0, field.find_first_not_of(' '));
        unsigned a = 0, b = 0;
        if (field == "agent" || field == "word")
            cmds.push_back(MsgFieldCmd(MSG_FIELD_DWORD, 2, 0));
        else if (field == "byte")
            cmds.push_back(MsgFieldCmd(MSG_FIELD_INT, 0, 1));
        else if (field == "u16")
            cmds.push_back(MsgFieldCmd(MSG_FIELD_INT, 0, 2));
        else if (field == "u32")
            cmds.push_back(MsgFieldCmd(MSG_FIELD_INT, 0, 4));
        else if (field == "point")
            cmds.push_back(MsgFieldCmd(MSG_FIELD_DWORD2, 2, 0));
        else if (sscanf(field.c_str(), "string<%u", &a) == 1)
            cmds.push_back(MsgFieldCmd(MSG_FIELD_STRING, 1, a));
        else if (sscanf(field.c_str(), "block of %u", &a) == 1)
            cmds.push_back(MsgFieldCmd(MSG_FIELD_DATA, 0, a));
        else if (sscanf(field.c_str(), "repeat<=%u", &a) == 1)
            cmds.push_back(MsgFieldCmd(MSG_FIELD_STRUCT, 0, a));
        else if (sscanf(field.c_str(), "array<=%u of %u", &a, &b) == 2) {
            // An array takes two commands, its length and then its data. The size code is 0, 1 or
            // 2 for elements of 1, 2 or 4 bytes; another size would fall to 0. The bound sits in
            // the length command, so the data command carries none.
            cmds.push_back(MsgFieldCmd(MSG_FIELD_ARRAY_LENGTH, b == 4 ? 2 : b == 2 ? 1 : 0, a));
            cmds.push_back(MsgFieldCmd(MSG_FIELD_VAR_DATA, 0, 0));
        } else if (field != "none")
            ADD_FAILURE() << "unknown field " << field;
    }
    return cmds;
}

// The start-up registrations' own lists of the cinematic, gadget, mission and party fields: the rows, which the
// modules' message lists give, must say the same.
struct StartUpList {
    const char* module;
    bool send;
    const char* lists; // "id {fields}; ..."
};
// Adjacent literals join into one string, so an entry may break across source lines, even between
// an id and its brace. The notation is flat: repeat<=n has no closing mark and adds one command
// ahead of the fields after it. A message added to one of these tables needs its entry here too,
// as the entries are counted against the rows.
const StartUpList kStartUpLists[] = {
    {"cinematic", true, "99 {none}"},
    {"cinematic", false,
     "253 {none}; 254 {byte, byte}; 255 {byte}; 256 {byte}; 257 {u32, u16, string<80}; 258 {none}; "
     "259 {array<=1024 of 1}; 260 {none}"},
    {"gadget", false,
     "262 {agent, u32, u32, byte, string<32}; 263 {agent}; 264 {u32, string<122}; 265 {byte, string<122, u32, u16}; "
     "266 {string<122}; 267 {u32}; 268 {u32}; 269 {u16, byte, u32}; 270 {u16, byte}; 271 {u16, u32}; "
     "272 {u16, u32, u32}; 273 {u32, byte}; 274 {u32, string<32}; 275 {u32, u32}; 276 {u32, u32}"},
    {"mission", true,
     "136 {none}; 137 {none}; 138 {none}; 139 {string<20, block of 8}; 140 {none}; 141 {u16, byte}; 142 {u32}; "
     "143 {none}; 144 {block of 16}; 145 {byte, byte}; 146 {array<=112 of 1}; 147 {u16}; 148 {byte}; 149 {byte}; "
     "150 {u32, u16, byte}"},
    {"mission", false,
     "365 {byte}; 366 {none}; 367 {none}; 368 {u32, byte, u32, u32, u32, u32, u32, u32, byte, byte, byte, byte, "
     "byte, u16, u16, u16, u16, u16, u32, byte, byte, u32, byte}; 369 {u32}; 370 {u32}; 371 {u32, byte, u32, u32, "
     "u32, u32, u32, u32, byte, byte, byte, byte, byte, u16, u16, u16, u16, u16, u32, byte, byte, u32, byte}; "
     "372 {u32, u16, byte, string<64}; 373 {u32, u16}; 374 {u32, u16, byte, string<64}; 375 {u16, string<64, "
     "string<6, u16, byte, byte, byte, byte, u16, u16, byte, byte, byte, byte, u16, u16, u32, u32, u32, byte}; "
     "376 {u32, u16, byte}; 377 {byte}; 378 {none}; 379 {byte, byte, byte, byte}; 380 {string<20}; 381 {none}; "
     "382 {u32}; 383 {string<122, byte, u32, u32}; 384 {u32}; 385 {string<122, byte}; 386 {string<128, u32}; "
     "387 {string<128, string<256}; 388 {string<128, u32}; 389 {none}; 390 {u32}; 391 {block of 16, string<20, "
     "u16, array<=1024 of 1}; 392 {none}; 393 {none}; 394 {u32}; 395 {byte}; 396 {u16}; 397 {none}; "
     "398 {u16, u16, u32}; 399 {byte, u32}; 400 {u16}; 401 {u16, byte, byte, byte, u32, string<64, repeat<=8, "
     "string<20}; 402 {u16, byte}; 403 {byte}; 404 {u32, point, u16, byte, byte, block of 8}; "
     "405 {array<=1024 of 1}; 406 {byte, u16, u32}; 407 {byte}; 408 {word, u16, byte, u32, byte, byte}; "
     "409 {u32, u32}; 410 {u16}; 411 {string<122}; 412 {u32, u16, u16, byte, byte, byte, repeat<=2, byte, byte, "
     "byte, byte, byte, byte, byte, u16, byte, string<48}; 413 {none}; 414 {repeat<=16, u16, u32}; 415 {byte, "
     "string<122, string<122, byte, u32, u32, u32, u32}; 416 {byte}; 417 {byte, byte, u32, u32, u32, u32}; "
     "418 {byte, string<122, string<122}; 419 {word, u16, byte, u32, byte, byte, u32, point, u16, byte, byte, "
     "string<20, block of 8}; 420 {block of 24, u32, byte, u16, byte, u32}; 421 {byte, byte, u32, string<122, u32, "
     "string<122, u32, byte, byte}; 422 {byte}; 423 {byte, u32}; 424 {byte, u32}; 425 {byte}; 426 {u32}; "
     "427 {u16, u32, u32, string<20}; 428 {u16, u32, byte, byte, byte, string<20}; 429 {u16, byte, byte, byte, "
     "byte, byte, u16, byte, u32, u32, string<32, string<6}; 430 {string<122}; 431 {u32}; 432 {u16, byte, u32}"},
    {"party", true,
     "152 {none}; 153 {none}; 154 {none}; 155 {byte}; 156 {u16}; 157 {u16}; 158 {u16}; 159 {u16}; 160 {u16}; "
     "161 {string<20}; 162 {none}; 163 {none}; 164 {byte, string<64}; 165 {byte}; 166 {u16, u32, byte}; 167 "
     "{none}; 168 {u16}; 169 {u16}; 170 {byte, string<32, u16}; 171 {none}; 172 {u16}; 173 {u16}; 174 {byte}; "
     "175 {byte}; 176 {block of 16, byte}; 177 {u16, byte, u16, byte, byte}; 178 {byte}"},
    {"party", false,
     "433 {u16, byte}; 434 {byte, byte, string<32, u32, byte, u32}; 435 {none}; 436 {byte, byte, string<32, "
     "u32, byte, u32}; 437 {none}; 438 {byte}; 439 {byte}; 440 {none}; 441 {none}; 442 {u16, byte, string<122}; "
     "443 {byte}; 444 {u32}; 445 {byte}; 446 {u16, u16, string<20, byte, byte}; 447 {u16, u16}; 448 {u16}; 449 "
     "{u16, u16, u16, byte, byte}; 450 {u16, u16, u16}; 451 {u16}; 452 {u16}; 453 {u16}; 454 {u16}; 455 {u16}; "
     "456 {u16}; 457 {byte}; 458 {u16, u16, byte}; 459 {u16, u16}; 460 {u16, u16}; 461 {u16, u16}; 462 {u16, "
     "u16}; 463 {u16, u16}; 464 {u16, u16, byte}; 465 {u16}; 466 {u16}; 467 {string<122}; 468 {none}; 469 "
     "{byte}; 470 {array<=16 of 2, repeat<=16, u32, u32, u32}; 471 {none}; 472 {byte, byte, string<122}; 473 "
     "{u16, byte}; 474 {u16, u16}; 475 {u16, u16}; 476 {u16, u16, byte, byte, byte, byte, byte, string<32, "
     "string<20, byte, byte, byte, u32}; 477 {u16}; 478 {u16}; 479 {u16, byte, byte}; 480 {u16, byte, byte}; "
     "481 {byte}; 482 {string<122}; 483 {byte}; 484 {byte}"},
};

TEST(CharMsg, StartUpFieldListsMatchTheModulesRows) {
    for (const StartUpList& list : kStartUpLists) {
        const CharMsgModule& module = Module(list.module);
        std::string text = list.lists;
        unsigned listed = 0;
        // Each turn reads one entry, with at on the first digit of its id. In "99 {none}" the
        // braces are at 3 and 8, so the id comes from "99 " and the four characters between the
        // braces go to Commands. After the last entry the search gives npos, which ends the loop.
        for (size_t at = 0; at < text.size();) {
            size_t open = text.find('{', at), close = text.find('}', at);
            uint32_t id = (uint32_t)std::stoul(text.substr(at, open - at));
            SCOPED_TRACE(std::string(list.module) + " " + std::to_string(id));
            std::vector<uint32_t> cmds = Commands(text.substr(open + 1, close - open - 1));
            // A definition begins with the message id, so the id goes in front before the two are
            // compared as whole vectors; a list of "none" compares as the id alone.
            cmds.insert(cmds.begin(), id);
            unsigned count = 0;
            const uint32_t* def = FindDef(module, list.send, id, &count);
            ASSERT_TRUE(def);
            EXPECT_EQ(std::vector<uint32_t>(def, def + count), cmds);
            ++listed;
            at = text.find_first_not_of("; ", close + 1);
        }
        // The loop shows that each listed message has a row; equal numbers then show that no row
        // lacks a list, as long as no id is listed twice.
        EXPECT_EQ(listed, list.send ? module.sendCount : module.handlerCount) << list.module;
    }
}

TEST(CharMsg, CharacterRecordSizes) {
    const CharMsgModule& chars = Module("char");
    std::set<uint32_t> ids;
    for (unsigned i = 0; i < chars.sendCount; ++i) {
        uint32_t id = chars.send[i].msg[0];
        // The range is exactly filled: 14 to 98 without 45 is 84 ids, and 192 and 193 make the 86
        // char senders expected above. As the set refuses a repeated id, a new row means changing
        // this range and that count together. The handlers' 48 to 252 less three ids gives their
        // 202 in the same way.
        EXPECT_TRUE((id >= 14 && id <= 98 && id != 45) || id == 192 || id == 193) << id;
        EXPECT_TRUE(ids.insert(id).second) << id;
    }
    for (unsigned i = 0; i < chars.handlerCount; ++i) {
        uint32_t id = chars.handlers[i].msg[0];
        EXPECT_TRUE(id >= 48 && id <= 252 && id != 78 && id != 84 && id != 126) << id;
        // Sent and received ids are separate numberings that overlap between 48 and 98, so handler
        // ids enter the shared set with bit 16 set, which no id up to 252 has.
        EXPECT_TRUE(ids.insert(id | 0x10000).second) << id;
    }
    // Record sizes, written as sums of their parts with the 4 bytes of the id first. Message 20
    // takes 12, the three words 20, 9, 1 that the harness test below sees sent. Message 77 comes
    // to 12 + 68 + 20 + 4 + 68 + 20 = 192.
    struct {
        bool send;
        uint32_t id;
        unsigned bytes;
    } sizes[] = {
        {true, 19, 4},
        {true, 20, 12},
        {true, 71, 16},
        {true, 40, 4},
        {true, 43, 4 + 4 + 4 + 64},
        {true, 69, 4 + 4 + 256},
        {true, 54, 4 + 4 + 64 + 12},
        {true, 77, 4 + 4 + 4 + (4 + 64) + (4 + 16) + 4 + (4 + 64) + (4 + 16)},
        {true, 61, 4 + 8 + 4 + 8 + 4},
        {false, 115, 4 + 4 * 19 + 64},
        {false, 119, 4 + 4 + 4 + (32 + 1) * 5 * 4}, // the record keeps room for a spare group
        {false, 136, 4 + 4 + 12 + 8},
        {false, 147, 4 + 5 * (4 + 128)},
    };
    for (const auto& c : sizes) {
        unsigned count = 0;
        const uint32_t* def = FindDef(chars, c.send, c.id, &count);
        ASSERT_TRUE(def) << c.id;
        // MsgDefValidate returns the size it works out from the commands, so a field or bound that
        // alters the record's layout shows up here as another byte count.
        EXPECT_EQ(MsgDefValidate(def, count, MSG_MAX_BUFFER_SIZE), c.bytes) << c.id;
    }
}

TEST(CharMsg, SendersWithoutAGameConnectionDoNothing) {
    CharCliRegister(); // before the context is made, so it gets the character state
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    CharMsgSendQuestClearActive();
    CharMsgSendQuestSetActive(7, true);
    const uint32_t knots[CHAR_COMPASS_KNOTS] = {};
    // This is the largest count the compass accepts; one more is the fatal case of the death test
    // below. Nothing is compared after these calls: the test passes when they return.
    CharMsgSendCompass(1, CHAR_COMPASS_KNOTS, knots);
    CharCliSendCharData(sizeof knots, knots);
    PropContextDestroy(context);
    PropContextSet(nullptr);
}

// Gives a float's 32-bit pattern, so that a message with float fields can be compared as plain
// words: 1.5f is 0x3FC00000 and -2.0f is 0xC0000000. Copying the bytes avoids the undefined
// behaviour of reading a float through a uint32_t pointer.
uint32_t Bits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The fixtures of the character client's tests: the harness keeps what the client sends, the UI recorder what it
// broadcasts, each payload copied while its broadcast runs.
TEST(CharMsg, HarnessKeepsWhatTheClientSendsAndBroadcasts) {
    CCharCliHarness harness;
    CharMsgSendWalkToPoint(1.5f, -2.0f, 3);
    CharMsgSendQuestSetActive(9, 1);
    EXPECT_EQ(harness.sent, (std::vector<std::vector<uint32_t>>{{62, Bits(1.5f), Bits(-2.0f), 3}, {20, 9, 1}}));

    UiMsgRecorder recorder({{UI_MSG_PREF_VALUE_CHANGED, 2}});
    uint32_t payload[2] = {5, 6};
    FrameBroadcastMsg(UI_MSG_PREF_VALUE_CHANGED, payload, nullptr);
    // Changing the payload after the broadcast proves the copy: a recorder that kept the pointer
    // would show 7. The second broadcast has an id the recorder was not given, so one record is
    // expected.
    payload[1] = 7;
    FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, payload, nullptr);
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_PREF_VALUE_CHANGED, {5, 6}}}));
}

// Each call runs in a child process that has to die with the quoted condition on its error output,
// so this process is unaffected. The text is a regular expression, hence the escaped parentheses,
// and has to follow any renaming in the checked condition.
TEST(CharMsgDeathTest, ArraysPastTheirBoundsAreTheCallersMistake) {
    const uint32_t knots[CHAR_COMPASS_KNOTS + 1] = {};
    EXPECT_DEATH(CharMsgSendCompass(1, CHAR_COMPASS_KNOTS + 1, knots), "knotCount <= arrsize\\(message.knotData\\)");
    const uint32_t items[CHAR_MAX_TRANSACT_ITEM_COUNT + 1] = {};
    EXPECT_DEATH(CharMsgSendTransact(1, 0, 0, arrsize(items), items, 0, 0, nullptr),
                 "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    // The overlong count goes in on the receiving side here, which has its own check against the
    // same limit.
    EXPECT_DEATH(CharMsgSendTransactQuoteCounted(1, 0, 0, items, 0, nullptr, 0, arrsize(items), items, 0, nullptr),
                 "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    EXPECT_DEATH(CharMsgSendGuildServiceBuy(0, 0, 5, items), "itemCount <= arrsize\\(message.item\\)");
    // This bound is in bytes, unlike the element counts above, so sizeof data is one too many.
    const uint8_t data[CHAR_CLI_PREF_DATA_BYTES + 1] = {};
    EXPECT_DEATH(CharCliSendCharData(sizeof data, data), "bytes <= sizeof\\(message.data\\)");
}

} // namespace

} // namespace char_msg_test
