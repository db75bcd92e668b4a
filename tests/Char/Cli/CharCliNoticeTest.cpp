// What the character client hands the windows from NPC dialogs, transactions and server notices: texts and lists
// collected over several messages and closed once, the transaction's agent, chat texts checked and dropped for
// ignored players, hints, labels, henchmen, downloads; hostile values refused with one Error line.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliHarness.h"
#include "Char/Cli/CharHandOvers.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Friend/FriendLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Net/Msg/Msg.h"
#include "Support/FrameRoot.h"
#include "Support/LogCapture.h"

namespace char_cli_notice_test {

namespace {

// Null becomes "null", which keeps it apart from an empty text. Each unit from 0x80 up becomes one
// '?', so two coded texts of equal length can look the same here; use Coded where the exact units
// matter.
std::string Utf8(const char16_t* text) {
    if (!text) return "null";
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? (char)*text : '?';
    return out;
}
// Copies the words, because a payload may be gone once its broadcast returns. A null list gives an
// empty vector whatever the count says.
std::vector<uint32_t> Words(const uint32_t* words, unsigned count) {
    return words ? std::vector<uint32_t>(words, words + count) : std::vector<uint32_t>{};
}
// Keeps the units unchanged, for comparing coded texts exactly.
std::u16string Coded(const char16_t* text) {
    return text ? std::u16string(text) : u"null";
}

// Records the broadcasts of the given codes, each payload read while it is valid into one line of text.
class CUiLines {
public:
    using Format = std::function<std::string(const void*)>;
    // FrameCreate gets no user pointer, so Proc finds its recorder through s_current, which is
    // therefore set before the frame exists. Only one recorder can be alive at a time: a second
    // one would take over the first one's messages.
    explicit CUiLines(std::map<unsigned, Format> formats) : m_formats(std::move(formats)) {
        s_current = this;
        m_frame = FrameCreate(m_root.Id(), 0, 0, Proc, 0, nullptr);
        for (const auto& entry : m_formats)
            FrameRegisterMsg(m_frame, entry.first);
    }
    // Cleared before the members go. m_formats is declared last and so destroyed first, before
    // m_root; a message reaching Proc after that must find no recorder.
    ~CUiLines() { s_current = nullptr; }
    // The lines recorded since the last call.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }

    std::vector<std::string> lines;

private:
    static unsigned Proc(const FrameMsgHdr* hdr, void* data, void*) {
        // The frame can also receive messages without a format. The count check comes first
        // because operator[] would insert an empty function for such a code, and calling that
        // throws.
        if (s_current && s_current->m_formats.count(hdr->msgId))
            s_current->lines.push_back(s_current->m_formats[hdr->msgId](data));
        return 0;
    }
    static inline CUiLines* s_current = nullptr;
    CFrameRoot m_root;
    FrameId m_frame;
    std::map<unsigned, Format> m_formats;
};

// Puts one space between the decimal words: {4, 5, 6} gives "4 5 6", and an empty vector gives "".
std::string Join(const std::vector<uint32_t>& words) {
    std::string out;
    for (uint32_t word : words)
        out += (out.empty() ? "" : " ") + std::to_string(word);
    return out;
}

std::string Transaction(const void* data) {
    const CharTransactionOpen& open = *(const CharTransactionOpen*)data;
    // For the skill service count is the number of {value, flag} pairs, so a count of 2 means four
    // words to read. The other services have one word per entry.
    unsigned listWords = open.service == CHAR_TRANSACTION_LEARN_SKILL ? 2 * open.count : open.count;
    // The order of the fields here is the key to the expected lines: service, agent, value,
    // agentValid, a, b, c. std::to_string prints a float with six decimals, so a price of 1.5
    // reads "1.500000".
    return "open " + Join({open.service, open.agent, open.value, open.agentValid, open.a, open.b, open.c}) + " price " +
           std::to_string(open.price) + " list [" + Join(Words(open.list, listWords)) + "] text " + Utf8(open.text) +
           " first " + std::to_string(open.first);
}

std::string Lists(const char* name, const void* data) {
    const CharTransactionLists& lists = *(const CharTransactionLists*)data;
    return std::string(name) + " " + std::to_string(lists.service) + " [" + Join(Words(lists.list0, lists.count0)) +
           "] [" + Join(Words(lists.list1, lists.count1)) + "]";
}

// A record of the message's words, texts put in at their word index (string fields lie at their bound).
std::vector<uint32_t> Record(std::initializer_list<uint32_t> words, unsigned size,
                             std::initializer_list<std::pair<unsigned, const char16_t*>> texts = {}) {
    // The text is copied into the record during the call, so callers can pass pointers into
    // temporary strings.
    std::vector<uint32_t> record = CharCliRecord(words, size);
    for (const auto& [index, text] : texts) {
        std::u16string chars(text);
        chars.push_back(0);
        // The length counts the terminator and rounds up to whole words: "data" is 4 + 1 = 5 units
        // and takes (5 + 1) / 2 = 3 words.
        EXPECT_LE(index + (chars.size() + 1) / 2, record.size());
        std::memcpy(&record[index], chars.data(), chars.size() * 2);
    }
    return record;
}

// The character client with its rows on the game channel, for records injected as the message layer hands them on.
struct CharRows {
    // Members are built in this order: the harness makes its context current, the kit picks that
    // context up through PropContextGet, and only then are the rows registered. The destructor
    // body unregisters the rows while kit and harness still exist.
    CCharCliHarness harness;
    AgTestKit kit{PropContextGet()};
    // The comma operator turns the registration into a member initializer, which places it after
    // the kit's construction.
    bool registered = (CharMsgRegister(), true);
    ~CharRows() { MsgChannelUnregister(MSG_PROTOCOL_GAME, nullptr); }
};

// The vendor pages list items the client holds: these ids are held.
void HoldItems(std::initializer_list<ItemId> ids) {
    for (ItemId id : ids) {
        bool existed;
        // Only the id matters to these tests; the other fields stay zero.
        ItemCliItemSet({id, 0, 0, 0, 0, 0, 0, 0, 0}, &existed);
    }
}

// Pieces of texts and lists accumulate until their closing message hands them over once; a closing message without
// pieces hands over empty lists or no text, and leaves nothing for the next one.
TEST(CharCliNotices, PiecesAccumulateUntilTheirClosingMessage) {
    CharRows rows;
    CUiLines ui({
        {UI_MSG_TRADER_ITEMS, [](const void* d) { return Lists("trader", d); }},
        {UI_MSG_ITEM_UNLOCK_LIST, [](const void* d) { return Lists("items", d); }},
        {UI_MSG_SKILL_UNLOCK_LIST, [](const void* d) { return Lists("skills", d); }},
        {UI_MSG_SKILL_CAPTURE_OPEN, [](const void* d) { return Lists("capture", d); }},
        {UI_MSG_NPC_INTERACT_OPEN,
         [](const void* d) {
             const CharNpcInteract& open = *(const CharNpcInteract*)d;
             return "npc " + std::to_string(open.agent) + " " + Utf8(open.text);
         }},
    });
    HoldItems({1, 2, 3});
    // Each piece continues where the text before it ended: "ab" and "cd" give four characters and
    // a single terminator, hence the count of 5. This text stays in accumText and must not turn up
    // in the NPC dialogs below, which are collected in accumDialogText.
    CharCliOnTextPiece(u"ab");
    CharCliOnTextPiece(u"cd");
    EXPECT_EQ(std::u16string(rows.harness.Context()->accumText.Ptr()), u"abcd");
    EXPECT_EQ(rows.harness.Context()->accumText.Count(), 5u);
    // The coded dialog is sent in two records, split after its first unit. It can therefore only
    // be judged as a whole, when message 128 closes it.
    const std::u16string dialog = TextConcatId(TextEncodeId(600), 601);
    // Messages 131 and 214 append to the first list, 215 and 248 to the second, each with a count
    // before the ids; 223 has a selector in front of the count. 133, 132, 224 and 211 close lists,
    // while 127 and 128 collect and close the dialog. The order matters, since each closing
    // message hands over what has gathered since the buffers were last emptied.
    const std::vector<uint32_t> records[] = {
        Record({131, 2, 1, 2}, 18),
        Record({214, 1, 3}, 10),
        Record({215, 1, 10}, 6),
        Record({248, 1, 20}, 18),
        Record({223, 2, 1, 30}, 19),
        Record({133, 7}, 2),
        Record({133, 7}, 2),        // nothing came
        Record({223, 1, 1, 4}, 19), // only 2 selects the second list
        Record({215, 1, 11}, 6),
        Record({132, 8}, 2),
        Record({224, 9}, 2),
        Record({131, 1, 5}, 18),
        Record({215, 1, 12}, 6),
        Record({211}, 1),
        Record({127}, 62, {{1, dialog.substr(0, 1).c_str()}}),
        Record({127}, 62, {{1, dialog.substr(1).c_str()}}),
        Record({128, 40}, 2),
        Record({128, 41}, 2), // nothing came
        Record({127}, 62, {{1, u"ab"}}),
        Record({128, 42}, 2), // no coded string: the interaction opens without it
    };
    for (const std::vector<uint32_t>& record : records)
        EXPECT_TRUE(rows.kit.Inject(record)) << record[0];
    // The item list shows only the first buffer and the skill list only the second: the 11 sent
    // before message 132 is still there for 224. The capture window gets the buffers swapped, so
    // 12 from the second comes first and 5 from the first comes second.
    EXPECT_EQ(ui.Take(), (std::vector<std::string>{
                             "trader 7 [1 2 3] [10 20 30]",
                             "trader 7 [] []",
                             "items 8 [4] []",
                             "skills 9 [] [11]",
                             "capture 0 [12] [5]",
                             "npc 40 " + Utf8(dialog.c_str()),
                             "npc 41 null",
                             "npc 42 null",
                         }));
}

// The announced agent goes with the next opening only; the skill list's words become {value, bit 31} pairs. Without
// the player's inventory, which the pages price against, an opening is refused with one line.
TEST(CharCliNotices, TransactionsCarryTheirAgentOnce) {
    CCharCliHarness harness;
    CUiLines ui({{UI_MSG_TRANSACTION_OPEN, Transaction}});
    // Bit 31 is split off each skill word: 0x80000005 becomes the pair 5 1, and 3 becomes 3 0.
    const uint32_t skills[2] = {0x80000005, 3}, listed[3] = {4, 5, 6};
    {
        CLogCapture log;
        // This runs before the inventory is created, so the refusal has to show as exactly this
        // log line and no broadcast.
        CharCliOnTransactionOpen(4, 9);
        EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{
                                   u"2:CharCliOnTransactionOpen (service 4): the player has no inventory"}));
        EXPECT_EQ(ui.Take(), (std::vector<std::string>{}));
    }
    ASSERT_TRUE(ItemCliInventoryCreate(1, false));
    HoldItems({4, 5, 6});
    // After the next opening the agent's number stays in the payload but agentValid drops to 0.
    // That is why service 10 reads "7 0 1" and service 4, opened right after it, reads "7 9 0".
    CharCliOnTransactionAgent(7);
    CharCliOnIntList0(2, skills);
    CharCliOnTransactionOpenFlags(CHAR_TRANSACTION_LEARN_SKILL);
    CharCliOnTransactionOpen(4, 9);
    CharCliOnIntList0(2, skills);
    // No broadcast is expected for service 9, yet the two skill words must be gone, or they would
    // lead the list opened next.
    CharCliOnTransactionOpenFlags(9); // only empties the list
    EXPECT_EQ(harness.Context()->accumIntList[0].Count(), 0u);
    CharCliOnTransactionAgent(8);
    CharCliOnIntList0(3, listed);
    // This opening takes the first collected word out as first and leaves the rest as the list: 4,
    // 5, 6 become first 4 and list [5 6]. The price is 1.
    CharCliOnTransactionOpenList(3, u"data");
    CharCliOnIntList0(2, listed);
    CharCliOnTransactionOpenPriced(2, 1.5f);
    CharCliOnTransactionOpenSpecial(CHAR_TRANSACTION_TRADE_BUY, 1, 2, 3);
    // Selling drops the third value, so 1, 2, 3 arrive as 1 2 0, while buying passes all three on.
    CharCliOnTransactionOpenSpecial(CHAR_TRANSACTION_TRADE_SELL, 1, 2, 3);
    CharCliOnTransactionOpenSpecial(14, 1, 2, 3); // no other service
    CharCliOnTransactionOpenPair(5, 1, 2);
    // The 9 arrives in a, whereas CharCliOnTransactionOpen above put its 9 in value.
    CharCliOnTransactionOpenValue(6, 9);
    CharCliOnTransactionOpenItems(11, 2, 3, listed);
    EXPECT_EQ(ui.Take(), (std::vector<std::string>{
                             "open 10 7 0 1 0 0 0 price 0.000000 list [5 1 3 0] text null first 0",
                             "open 4 7 9 0 0 0 0 price 0.000000 list [] text null first 0",
                             "open 3 8 0 1 0 0 0 price 1.000000 list [5 6] text data first 4",
                             "open 2 8 0 0 0 0 0 price 1.500000 list [4 5] text null first 0",
                             "open 12 8 0 0 1 2 3 price 0.000000 list [] text null first 0",
                             "open 13 8 0 0 1 2 0 price 0.000000 list [] text null first 0",
                             "open 5 8 0 0 1 2 0 price 0.000000 list [] text null first 0",
                             "open 6 8 0 0 9 0 0 price 0.000000 list [] text null first 0",
                             "open 11 8 2 0 0 0 0 price 0.000000 list [4 5 6] text null first 0",
                         }));
    EXPECT_EQ(harness.Context()->accumIntList[0].Count(), 0u);
    // Ids of items the client never received are left out of the page, with one line.
    CLogCapture log;
    // Of these ids only 4 is held. The page still opens with the remaining item, and the log line
    // counts the two left out, 99 and 0.
    const uint32_t some[3] = {4, 99, 0};
    CharCliOnTransactionOpenItems(11, 2, 3, some);
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{
                               u"2:CharCliOnTransactionOpenItems (service 11): 2 items the client does not hold"}));
    const std::vector<std::string> opened = ui.Take();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find(" list [4] "), std::string::npos) << opened[0];
}

CharClassData PlayerData(uint32_t gender) {
    CharClassData data = {};
    // The gender is encoded into both appearance words, so either one gives the same answer.
    data.appearance[0] = data.appearance[1] = CharDataAppearanceEncode(CHAR_APPEARANCE_GENDER, gender);
    return data;
}

// Chat texts are the collected coded text, checked and handed over once; an ignored player's text and an invalid
// text show nothing and leave no text behind; the sender's text gets the gender text 10 or 11.
TEST(CharCliNotices, ChatTextsAreCheckedAndHandedOverOnce) {
    CharRows rows;
    std::u16string shown;
    // The formats return a line without the chat text and store the text in shown, since Utf8
    // would lose its coded units. shown is declared before ui because the lambda refers to it.
    CUiLines ui({
        {UI_MSG_CHAT_LOG_TEXT,
         [&](const void* d) {
             const CharChatText& msg = *(const CharChatText*)d;
             shown = Coded(msg.text);
             return "text " + std::to_string(msg.channel) + " " + std::to_string(msg.playerId);
         }},
        {UI_MSG_CHAT_LOG_SERVER_TEXT,
         [](const void* d) {
             const CharChatServerText& msg = *(const CharChatServerText*)d;
             return "server " + std::to_string(msg.channel) + " " + Utf8(msg.name) + " " + Utf8(msg.addition);
         }},
        {UI_MSG_CHAT_LOG_SPEECH,
         [](const void* d) {
             const CharChatSpeech& msg = *(const CharChatSpeech*)d;
             return "speech " + std::to_string(msg.channel) + " " + Utf8(msg.speaker) + " " + std::to_string(msg.agent);
         }},
    });
    // Ann, player 5, becomes the local player; Bob, player 6, becomes the ignored one. The friend
    // update carries Bob's name, and the test expects it to silence him both by player id and by
    // name.
    CharCliPlayerSet(5, 0, PlayerData(1), u"Ann");
    CharCliPlayerSet(6, 0, PlayerData(0), u"Bob");
    CharCliSetLocalPlayerId(5);
    NetFriendResult bob = {};
    bob.value = FRIEND_CATEGORY_IGNORED;
    StrCopy(bob.friendName, u"Bob", NET_CHARACTER_NAME_CHARS);
    FriendOnUpdate(&bob); // the server's answer that made Bob ignored
    const std::u16string hello = TextEncode(1234, 1, 7, 0);
    // Both halves need at least one unit, or the split below would not test joining.
    ASSERT_GE(hello.size(), 2u);
    const std::u16string first = hello.substr(0, 1), rest = hello.substr(1);
    TArray<char16_t>& accum = rows.harness.Context()->accumText;
    CLogCapture log;
    CharCliOnTextPiece(first.c_str());
    CharCliOnTextPiece(rest.c_str());
    // Player id 0 stands for the local player, so the broadcast is expected to name player 5, on
    // channel 3.
    EXPECT_TRUE(rows.kit.Inject({93, 0, 3})); // the local player's own
    // The shown text is the joined one with text id 10 appended, the choice for Ann's gender value
    // 1.
    EXPECT_EQ(shown, std::u16string(TextConcatId(hello.c_str(), 10)));
    EXPECT_EQ(accum.Count(), 0u);
    CharCliOnTextPiece(hello.c_str());
    // The text is dropped but must still leave the buffer; otherwise it would become the start of
    // the next speaker's message.
    EXPECT_TRUE(rows.kit.Inject({93, 6, 1})); // ignored
    EXPECT_EQ(accum.Count(), 0u);
    CharCliOnTextPiece(hello.c_str());
    CharCliOnChatServerText(u"Bob", u"x", 2); // ignored by name
    CharCliOnTextPiece(hello.c_str());
    CharCliOnChatServerText(u"Cy", u"x", 2);
    CharCliOnTextPiece(hello.c_str());
    // The arguments are agent, speaker and channel, while the recorded line puts the channel
    // first: "speech 4 Guard 12".
    CharCliOnChatSpeech(12, u"Guard", 4);
    // A lone unit 1 is not a complete coded string. The sender is the local player again, so the
    // single error can only come from the text check.
    CharCliOnTextPiece(u"\x0001");
    EXPECT_TRUE(rows.kit.Inject({93, 0, 3}));
    EXPECT_EQ(accum.Count(), 0u);
    // Exactly one line also shows that ignoring a player is not logged as an error.
    EXPECT_EQ(CharCliErrors(log), (std::vector<std::u16string>{u"2:Invalid coded string received from server"}));
    EXPECT_EQ(ui.Take(), (std::vector<std::string>{"text 3 5", "server 2 Cy x", "speech 4 Guard 12"}));
    // Takes Bob out of the friend list again; the harness's destructor makes no call of its own
    // for that.
    FriendClear();
}

// Notices on their way to the windows: a hint lasts its seconds and half a second more, an empty label text is
// none, a henchman is listed once and leaves with its display, a file is asked for once, bundle texts are kept
// until cleared, and the compass knots come signed.
TEST(CharCliNotices, NoticesReachTheWindowsOnce) {
    CharRows rows;
    CUiLines ui({
        {UI_MSG_HINT,
         [](const void* d) {
             const UiMsgHint& hint = *(const UiMsgHint*)d;
             return "hint " + std::to_string(hint.id) + " " + Utf8(hint.steamDeckText) + " " +
                    std::to_string(hint.durationMs) + " " +
                    Join({hint.image, hint.steamDeckImage, hint.gamepadImage, hint.highlight});
         }},
        {UI_MSG_SHOW_LABEL,
         [](const void* d) {
             const CharShowLabel& label = *(const CharShowLabel*)d;
             return "label " + Utf8(label.text1) + " " + Utf8(label.text2) + " " + std::to_string(label.a) + " " +
                    std::to_string(label.duration) + " " + std::to_string(label.b);
         }},
        {UI_MSG_HENCHMAN_ADDED, [](const void* d) { return "henchman " + std::to_string(*(const uint32_t*)d); }},
        {UI_MSG_HENCHMAN_REMOVED, [](const void* d) { return "gone " + std::to_string(*(const uint32_t*)d); }},
        {UI_MSG_BUNDLE_TEXT,
         [](const void* d) {
             const CharBundleText& text = *(const CharBundleText*)d;
             return "bundle " + Utf8(text.text) + " " + std::to_string(text.value);
         }},
        {UI_MSG_BUNDLE_TEXT_CLEAR, [](const void*) { return std::string("bundle clear"); }},
        {UI_MSG_PLAYER_CHANGED, [](const void*) { return std::string("player changed"); }},
        {UI_MSG_COMPASS_STROKE,
         [](const void* d) {
             // Mirrors the payload's layout for reading it: three words and then a pointer to the
             // knots, two signed values each, which is why the loop runs to twice the count.
             struct Stroke {
                 uint32_t player, value, count;
                 const int32_t* knots;
             };
             const Stroke& stroke = *(const Stroke*)d;
             std::string out = "stroke " + std::to_string(stroke.player);
             for (unsigned i = 0; i < 2 * stroke.count; ++i)
                 out += " " + std::to_string(stroke.knots[i]);
             return out;
         }},
        {UI_MSG_COMPASS_POINT,
         [](const void* d) {
             const int32_t* point = (const int32_t*)d;
             return "point " + std::to_string(point[0]) + " " + std::to_string(point[1]);
         }},
        {UI_MSG_HERO_UNLOCK_LIST,
         [](const void* d) {
             const CharHeroUnlockList& list = *(const CharHeroUnlockList*)d;
             return "heroes " + std::to_string(list.value) + " [" +
                    Join(Words(list.records, list.count * CHAR_HERO_UNLOCK_WORDS)) + "]";
         }},
        {UI_MSG_OPEN_ACCOUNT_STORAGE, [](const void* d) { return "storage " + Join(Words((const uint32_t*)d, 3)); }},
        {UI_MSG_OPEN_FEAT_BOARD, [](const void* d) { return "feats " + Join(Words((const uint32_t*)d, 2)); }},
        {UI_MSG_OPEN_HAIR_STYLE, [](const void*) { return std::string("hair"); }},
    });
    const std::u16string tip = TextEncodeId(600), area = TextEncodeId(601), carried = TextEncodeId(602);
    // Compass words pack two signed 16-bit values, low half first: 0xFFFF0001 gives 1 and -1,
    // 0x7FFF8000 gives -32768 and 32767, and 0x0002FFFE gives -2 and 2. In message 130 the word
    // after the agent picks the window: 0 storage, 2 feats, 3 hair. The 7 must open nothing, which
    // the line count below confirms.
    const std::vector<uint32_t> records[] = {
        Record({121, 40}, 19, {{2, tip.c_str()}, {6, tip.c_str()}}), // 3 seconds, set below
        Record({60}, 71, {{1, area.c_str()}}),
        Record({112, 9}, 2),
        Record({112, 9}, 2),
        Record({112, 4}, 2),
        Record({184}, 66, {{1, carried.c_str()}}),
        Record({144, 2, 9, 2, 0xFFFF0001, 0x7FFF8000}, 20),
        Record({145, 0x0002FFFE, 7}, 3),
        Record({119, 4, 2, 3, 1, 10, 11, 1, 5, 2, 20, 21, 0}, 168),
        Record({130, 40, 0, 3}, 4),
        Record({130, 40, 2, 8}, 4),
        Record({130, 40, 3, 8}, 4),
        Record({130, 40, 7, 8}, 4), // no such window
    };
    // The records are copied so that the loop can fill in words lying behind the text fields, out
    // of reach of the leading words given to Record.
    for (std::vector<uint32_t> record : records) {
        if (record[0] == 121) {
            // Word 14 is the hint's time in seconds: 3 * 1000 + 500 gives the 3500 ms expected
            // below. Word 15 arrives as the image and word 18 as the highlight.
            record[14] = 3;
            record[15] = 1, record[18] = 4;
        }
        // The last word of the label record arrives as b, printed in decimal as 4278255360.
        if (record[0] == 60) record[70] = 0xFF00FF00;
        EXPECT_TRUE(rows.kit.Inject(record)) << record[0];
    }
    CharCliAgentRemoveDisplay(9);
    // The second removal finds no henchman 9 any more, so only one "gone 9" may be recorded.
    CharCliAgentRemoveDisplay(9);
    // Enumeration starts from an iterator of 0 and ends with a returned 0. Agent 9 was listed
    // before 4, so getting 4 first shows that 9 has left.
    unsigned iterator = 0;
    EXPECT_EQ(CharCliEnumHenchmen(&iterator), 4u);
    EXPECT_EQ(CharCliEnumHenchmen(&iterator), 0u);
    CharBundleText bundle;
    iterator = 0;
    ASSERT_TRUE(CharCliEnumBundleTexts(&iterator, &bundle));
    EXPECT_EQ(bundle.text, carried);
    EXPECT_FALSE(CharCliEnumBundleTexts(&iterator, &bundle));
    // At the end of the enumeration the output is overwritten with null instead of keeping the
    // last text.
    EXPECT_EQ(bundle.text, nullptr);
    // The reset drops the bundle texts, forgets the last sent position and broadcasts the player
    // change. It sends no "bundle clear" line, as the final list shows.
    CharCliOnPlayerReset();
    iterator = 0;
    EXPECT_FALSE(CharCliEnumBundleTexts(&iterator, &bundle));
    EXPECT_EQ(rows.harness.Context()->lastSentPosition.x, INFINITY);
    std::vector<std::string> lines = ui.Take();
    // Stops here on a wrong count, because the lines below are reached by fixed index.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "hint 40 " + Utf8(tip.c_str()) + " 3500 1 0 0 4");
    EXPECT_EQ(lines[1], "label " + Utf8(area.c_str()) + " null 0 -1.000000 4278255360");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 5),
              (std::vector<std::string>{"henchman 9", "henchman 4", "bundle " + Utf8(carried.c_str()) + " 0"}));
    EXPECT_EQ(lines[5], "stroke 2 1 -1 -32768 32767");
    EXPECT_EQ(lines[6], "point -2 2");
    std::vector<uint32_t> heroes(2 * CHAR_HERO_UNLOCK_WORDS);
    // The message has five words per hero and the window gets a wider record, zero beyond the nine
    // words named here. 3 1 10 11 1 becomes 3 0 20 1 0 10 11 0 2: the 20 is not in the message,
    // and the closing 1 turns into a 2, while hero 5's closing 0 stays 0.
    const uint32_t named[2][9] = {{3, 0, 20, 1, 0, 10, 11, 0, 2}, {5, 0, 20, 2, 0, 20, 21, 0, 0}};
    for (unsigned i = 0; i < 2; ++i)
        std::copy(named[i], named[i] + 9, heroes.begin() + i * CHAR_HERO_UNLOCK_WORDS);
    EXPECT_EQ(lines[7], "heroes 4 [" + Join(heroes) + "]");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.end()),
              (std::vector<std::string>{"storage 40 1 2", "feats 40 8", "hair", "gone 9", "player changed"}));
}

// Party size, server values and downloads are kept (a file asked for twice is one request); preferences go to the
// setters the start-up lends.
TEST(CharCliNotices, ValuesAndRequestsAreKept) {
    CCharCliHarness harness;
    CharCliOnPartySizeLimit(6);
    EXPECT_EQ(CharCliGetPartySizeLimit(), 6u);
    CharCliOnServerValueA(11);
    EXPECT_EQ(CharCliGetServerValueA(), 11u);
    // The list is kept sorted as well as free of duplicates: 0x20, 0x10, 0x20 ends as 0x10, 0x20.
    CharCliOnDownloadFile(0x20);
    CharCliOnDownloadFile(0x10);
    CharCliOnDownloadFile(0x20);
    const TArray<uint32_t>& pending = harness.Context()->pendingDownloadList;
    EXPECT_EQ(std::vector<uint32_t>(pending.Ptr(), pending.Ptr() + pending.Count()),
              (std::vector<uint32_t>{0x10, 0x20}));
    // The preferences the start-up lends: an empty blob goes as none; the deck builder's values and flags.
    static std::vector<std::string> s_calls;
    // The client is given a pointer to this object, so it is static and outlives the harness. The
    // call log is static too, since a local class cannot use automatic variables of the function
    // around it.
    static class CPrefs final : public ICharCliPrefs {
        void SetCharData(unsigned bytes, const void* data) override {
            s_calls.push_back("data " + std::to_string(bytes) + (data ? " some" : " none"));
        }
        void SetValue(unsigned pref, uint32_t value) override { s_calls.push_back(Join({pref, value})); }
        void SetFlag(unsigned pref, uint32_t value) override { s_calls.push_back("flag " + Join({pref, value})); }
    } prefs;
    CharCliSetPrefs(&prefs);
    const uint8_t blob[3] = {1, 2, 3};
    // The pointer passed is valid, yet with zero bytes the setter must receive null.
    CharCliOnCharPrefs(0, blob);
    CharCliOnCharPrefs(3, blob);
    CharCliOnDeckBuilderReset(12, 7);
    // These calls follow the seed in this fixed order: preference 35 is set to 20 and flags 73 to
    // 77 to 1. The seed itself, 7 here, goes to preference 34 just before them.
    const std::vector<std::string> reset = {"35 20", "flag 73 1", "flag 74 1", "flag 75 1", "flag 76 1", "flag 77 1"};
    std::vector<std::string> expected = {"data 0 none", "data 3 some", "34 7"};
    expected.insert(expected.end(), reset.begin(), reset.end());
    EXPECT_EQ(s_calls, expected);
    // The client's own reset of the sealed deck does the same with its seed, for any agent.
    s_calls.clear();
    // Agent 0 and seed 9 give the same sequence, with "34 9" in front.
    CharCliResetSealedDeck(0, 9);
    CharHandOvers::Install();
    expected = {"34 9"};
    expected.insert(expected.end(), reset.begin(), reset.end());
    EXPECT_EQ(s_calls, expected);
}

// Server values outside the protocol through the handlers: one Error line each, and the buffers the message fed
// are empty after it.
TEST(CharCliNotices, HostileNoticesAreDropped) {
    CharRows rows;
    // These are the broadcasts that some of the bad records would cause if they were accepted; the
    // test ends by expecting none of them.
    CUiLines ui({
        {UI_MSG_TRADER_ITEMS, [](const void* d) { return Lists("trader", d); }},
        {UI_MSG_TRANSACTION_OPEN, Transaction},
        {UI_MSG_HINT, [](const void*) { return std::string("hint"); }},
        {UI_MSG_CHAT_LOG_TEXT, [](const void*) { return std::string("text"); }},
    });
    CharCliContext* c = rows.harness.Context();
    const uint32_t values[3] = {1, 2, 3};
    // The before step puts valid data into the buffers or the player list, so that the record
    // itself is the only thing to refuse. It must not log an error, because its lines would be
    // counted with the record's.
    struct Case {
        const char* what;
        std::function<void()> before;
        std::vector<uint32_t> record;
    } cases[] = {
        {"unequal trader lists", [&] { CharCliOnIntList0(3, values), CharCliOnIntList1(2, values); },
         Record({133, 7}, 2)},
        {"a list-priced transaction without a list", [] {}, Record({196, 3}, 63, {{2, u"data"}})},
        {"a hint of the client", [] {}, Record({121, UiMsgHint::HINT_ID_BIT_CLIENT | 5}, 19, {{2, TextEncodeId(600)}})},
        {"a chat text of a player id with base bits", [] { CharCliOnTextPiece(TextEncode(1234, 1, 7, 0)); },
         Record({93, 0x30000006, 1}, 3)},
        {"a text past its bound",
         [] {
             // The pieces fill the text up to the limit rounded down to a multiple of 120. The
             // record's 16 characters must not fit into what remains, so a changed limit may call
             // for another piece length.
             const std::u16string piece(120, u'x');
             for (unsigned i = 0; i < CHAR_ACCUM_LIMIT / 120; ++i)
                 CharCliOnTextPiece(piece.c_str());
         },
         Record({92}, 62, {{1, u"the one too many"}})},
        {"a list past its bound",
         [] {
             // Sixteen ids at a time fill the list; the one id in the record must then be the
             // first that does not fit, which needs a limit divisible by 16.
             const std::vector<uint32_t> piece(16, 1);
             for (unsigned i = 0; i < CHAR_ACCUM_LIMIT / 16; ++i)
                 CharCliOnIntList1(16, piece.data());
         },
         Record({248, 1, 1}, 18)},
        {"a mannequin of six items", [] {}, Record({134, 0, 0, 6}, 19)},
        {"a mannequin item of composite 0", [] {}, Record({134, 0, 1, 1}, 19)},
        {"a chat text of a known player without its text", [] { CharCliPlayerSet(5, 0, PlayerData(1), u"Ann"); },
         Record({93, 5, 0}, 3)},
        {"a download of file 0", [] {}, Record({105, 0}, 2)},
        {"a download of a file past the archive's ids", [] {}, Record({105, FILE_ID_MAX + 1}, 2)},
        {"a sound file 0", [] {}, Record({167, 0, 0, 0, 0}, 5)},
        {"an NPC agent of 2^20", [] { CharCliOnDialogTextPiece(u"hello"); }, Record({128, 1u << 20}, 2)},
    };
    CLogCapture log;
    for (const Case& test : cases) {
        test.before();
        EXPECT_TRUE(rows.kit.Inject(test.record)) << test.what;
        // Reading the errors also takes them, so every case starts counting from zero.
        EXPECT_EQ(CharCliErrors(log).size(), 1u) << test.what;
        // A refused message must not leave its pieces behind, since they would become part of the
        // next valid one. The sums cover both text buffers and both lists, whichever of them the
        // case filled.
        EXPECT_EQ(c->accumText.Count() + c->accumDialogText.Count(), 0u) << test.what;
        EXPECT_EQ(c->accumIntList[0].Count() + c->accumIntList[1].Count(), 0u) << test.what;
    }
    EXPECT_EQ(ui.Take(), std::vector<std::string>{});
}

} // namespace

} // namespace char_cli_notice_test
