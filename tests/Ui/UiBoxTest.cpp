// The boxes the screens report through: the error boxes' texts, what their buttons tell, and the network wait
// dialog's delay and its cancel button.
#include <algorithm>
#include <memory>

#include <string>

#include "Base/Os/Linux/Exe/ExeAddr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/Pref.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/Ui.h"
#include "Ui/UiBox.h"

namespace ui_box_test {

// An error record as the network client or a screen fills it: little-endian, packed.
struct Record {
    // Holds the record exactly as it is handed to UiErrorText or UiErrorBoxCreate. The Word, Text
    // and Address calls append in order, so the order of a chain is the order of the fields.
    std::vector<uint8_t> bytes;
    // The error code comes first as four bytes, so a record made from a code alone is already long
    // enough for a source with no further fields.
    explicit Record(uint32_t code) { Word(code); }
    // Pushes the low byte first and drops whatever lies above size bytes: Word(1049, 2) appends
    // 0x19, 0x04. The size must not exceed 4, since a shift by 32 or more is undefined for a
    // 32-bit value.
    Record& Word(uint32_t value, unsigned size = 4) {
        for (unsigned i = 0; i < size; ++i)
            bytes.push_back((uint8_t)(value >> 8 * i));
        return *this;
    }
    Record& Text(std::u16string text, unsigned units) {
        // The field has a fixed width, so a shorter text is filled up with zeros and a longer one
        // cut; otherwise an address appended next would start at the wrong offset. A text of
        // exactly this many units leaves no terminator.
        text.resize(units);
        for (char16_t ch : text)
            Word(ch, 2);
        return *this;
    }
    Record& Address(const char16_t* text) {
        // A null text leaves the address all zero, which the expected texts treat as having no
        // server to name.
        IoAddress address = {};
        if (text) IoAddrFromString(&address, text, 0);
        const uint8_t* raw = (const uint8_t*)&address;
        bytes.insert(bytes.end(), raw, raw + sizeof address);
        return *this;
    }
    template <typename T> static Record Of(const T& result) {
        Record r(0);
        // Replaces the four bytes of the placeholder code with the whole struct, padding included.
        // This suits plain structs alone, since the bytes are copied without regard to what they
        // mean.
        r.bytes.assign((const uint8_t*)&result, (const uint8_t*)&result + sizeof result);
        return r;
    }
    static IoAddress AddressOf(const char16_t* text) {
        IoAddress address = {};
        if (text) IoAddrFromString(&address, text, 0);
        return address;
    }
    // The network client's log-in result: account name, server address, territory, diagnostics, duration and its
    // kind, among fields the box does not read.
    static Record Login(uint32_t code, const char16_t* name, const char16_t* address, int32_t territory,
                        std::vector<int> diagnostics, uint32_t minutes, uint32_t kind) {
        NetLoginResult result;
        // Fills the struct with a non-zero pattern first, so that a text built from a field not
        // set below would show up as a mismatch instead of passing as zero.
        MemSet(&result, 0x5A, sizeof result);
        result.error = code;
        std::u16string(name).copy(result.accountName, NET_ACCOUNT_NAME_CHARS);
        // std::u16string::copy writes no terminator and the fill above is not zero, so the end has
        // to be marked here. The name must therefore be shorter than the array.
        result.accountName[std::u16string(name).size()] = 0;
        result.serverAddress = AddressOf(address);
        result.territory = (uint32_t)territory;
        // Missing diagnostics become 0, so a case can pass {} for none and {5} for the first
        // alone; the four reads below rely on there being four elements.
        diagnostics.resize(4);
        // The first and last diagnostics are signed and the middle two are not, which is why the
        // -1 passed last is expected back as "-1" in the text.
        result.diagnostic0 = (int16_t)diagnostics[0];
        result.diagnostic1 = (uint16_t)diagnostics[1];
        result.diagnostic2 = (uint16_t)diagnostics[2];
        result.diagnostic3 = (int16_t)diagnostics[3];
        result.durationMinutes = minutes;
        result.durationKind = kind;
        return Of(result);
    }
    // The network client's character choice result, which names the character before the server's address.
    static Record Select(uint32_t code, const char16_t* name, const char16_t* address) {
        // Zeroed here, unlike the log-in result, so the name is terminated by the zeros that
        // follow it and needs no explicit end.
        NetCharacterSelectResult result = {};
        result.error = code;
        std::u16string(name).copy(result.name, NET_CHARACTER_NAME_CHARS);
        result.serverAddress = AddressOf(address);
        return Of(result);
    }
};

constexpr const char16_t* SERVER = u"10.0.0.1:6112";
constexpr const char16_t* GAME_SERVER = u"10.0.0.2:6112";

const CodedString* Literal(const char16_t* text) {
    // The arguments after the text id come as a tag followed by its value, and a 0 closes the
    // list. Tag 7 goes before a plain string here, while WithServer uses 10 and 11 before strings
    // that are already coded.
    return TextEncode(8, 7, text, 0);
}
const CodedString* WithServer(const CodedString* text, const char16_t* address = SERVER) {
    return TextEncode(1241, 10, text, 11, Literal(address), 0);
}

// Filled by ParentProc, which is a plain function and so cannot reach the fixture's members. Tests
// clear it just before the action they measure.
std::vector<unsigned> s_notified;
// Notes the id of a child's notification, whichever child sent it, and still passes the message on
// to the default procedure. Tests looking for an answer have to filter the list.
unsigned ParentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) s_notified.push_back(((const FrameMsgNotify*)data)->notifyId);
    return FrameDefProc(hdr, data, result);
}

// Frame calls and text building run in a function given to Inside, whereas Click and RunTimers are
// called outside it. Each test starts with an empty parent frame, under which it creates its boxes
// with child ids of its own choosing.
class UiBoxTest : public UiHarness {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        s_notified.clear();
        Inside([&] { m_parent = FrameCreate(0, 0, 0, ParentProc, 0, u"Parent"); });
    }
    // The coded text a box shows.
    static std::u16string Shown(FrameId box) {
        // The box's child 0 is the dialog, and the dialog's text child holds the coded string. An
        // empty array gives an empty string without its pointer being read.
        TArray<char16_t> text;
        CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(box, 0), DLG_MSG_CHILD_TEXT), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // The number is passed as ready text because the box pads it to three digits: code 7 is
    // expected as "007".
    static std::u16string WithCode(const CodedString* text, const char16_t* number) {
        return TextEncode(1240, 10, text, 8, number, 0);
    }
    static std::u16string Text(unsigned source, const Record& record, uint32_t* code) {
        return UiErrorText(source, record.bytes.data(), (unsigned)record.bytes.size(), code);
    }
    // The mission client's game server.
    static void SetGameServer(const char16_t* text) {
        IoAddress address = {};
        if (text) IoAddrFromString(&address, text, 0);
        // Overwrites the address bytes in the mission client's shared context, where they stay
        // until the next call; null writes zeros, which stand for no game server.
        MemCopy(MissionCliContextGet()->connection.key, &address, sizeof address);
    }

    FrameId m_parent = 0;
};

// The text of a code inside the general error text with the code's number; unlisted codes share text 1272.
TEST_F(UiBoxTest, ErrorBoxesShowTheCodesText) {
    // The boxes exist side by side under child ids 1 to 5. Code 104 is the exception among them:
    // its text comes without the general error text and number around it.
    Inside([&] {
        EXPECT_EQ(Shown(UiErrorBoxCreateForCode(m_parent, 1, 7)), WithCode(TextEncodeId(1257), u"007"));
        EXPECT_EQ(Shown(UiErrorBoxCreateForCode(m_parent, 2, 999)), WithCode(TextEncodeId(1272), u"999"));
        EXPECT_EQ(Shown(UiErrorBoxCreateForCode(m_parent, 3, 128)),
                  WithCode(TextEncode(81872, 10, TextEncodeId(81862), 0), u"128"));
        EXPECT_EQ(Shown(UiErrorBoxCreateForCode(m_parent, 4, 104)), std::u16string(TextEncodeId(1246)));
        EXPECT_EQ(FrameTestStyles(UiErrorBoxCreateForCode(m_parent, 5, 227), 0xFFFF), 0x20A0u);
        // Child 1 is the box made first, for code 7. Its styles differ from those of code 227 by
        // the single bit 0x2000.
        EXPECT_EQ(FrameTestStyles(FrameGetChild(m_parent, 1), 0xFFFF), 0xA0u);
    });
}

// Each source's record gives its text, its server's address and the code the box shows.
TEST_F(UiBoxTest, ErrorTextsBySource) {
    Inside([&] {
        // Discards the lines logged so far, so that the check after the loop concerns these cases
        // alone.
        LogLines();
        auto id = [](TextStringId text) { return TextEncodeId(text); };
        auto hours = [](TextStringId text, unsigned h) { return TextEncode(text, 1, h, 0); };
        const char16_t* diagnostic = u"\n\n[5:6:7:-1]";
        // The character choice result carries no territory, so its case for code 8 expects the
        // client's home territory, read here instead of assumed.
        int home = (int)NetGameClientGetHomeTerritory();
        struct Case {
            unsigned source;
            Record record;
            std::u16string text;
            // Usually the record's first word. Source 59 adds a second word, and when that is not
            // zero the two are joined as first * 10000 + second: 175 and 1049 give 1751049. The
            // joined number is kept even where the text falls back to 1272, as for 1050.
            uint32_t code;
        };
        // Durations are rounded up to whole hours: 1 minute gives 1 and 121 give 3. The hour texts
        // stop below a year of 365 days: 525540 minutes are still 8759 hours, while 525600, or
        // 8760 hours, switch to a text without a number. Diagnostics are appended when the first
        // is not zero, so {0, 6, 7, -1} adds nothing.
        const Case cases[] = {
            {13, Record(22).Text(u"Gone", NET_TEXT_CHARS).Address(SERVER), WithServer(TextEncode(1270, 7, u"Gone", 0)),
             22},
            {13, Record(5).Text(u"", NET_TEXT_CHARS).Address(nullptr), id(1258), 5},
            {14, Record::Login(8, u"", SERVER, 2, {}, 0, 0),
             TextEncode(1296, 10, id(UiGetTerritoryTextId(2)), 11, Literal(SERVER), 12, id(17), 0), 8},
            {14, Record::Login(8, u"", nullptr, 0, {}, 0, 0), TextEncode(1295, 10, id(2576), 11, id(17), 0), 8},
            {14, Record::Login(21, u"bob", SERVER, 0, {}, 0, 0), WithServer(TextEncode(1277, 7, u"bob", 0)), 21},
            {14, Record::Login(244, u"bob", nullptr, 0, {}, 0, 0), TextEncode(99708, 7, u"bob", 0), 244},
            {14, Record::Login(128, u"", nullptr, 0, {}, 0, 0), TextEncode(81872, 10, id(81862), 0), 128},
            {14, Record::Login(225, u"", nullptr, 0, {}, 0, 0), TextEncode(81873, 10, id(81864), 0), 225},
            {14, Record::Login(249, u"", nullptr, 0, {}, 0, 0), id(1272), 249},
            {14, Record::Login(18, u"", nullptr, 0, {5, 6, 7, -1}, 0, 0), TextConcat(id(1280), 8, 7, diagnostic, 0),
             18},
            {14, Record::Login(18, u"", SERVER, 0, {5, 6, 7, -1}, 0, 0),
             WithServer(TextConcat(id(1280), 8, 7, diagnostic, 0)), 18},
            {14, Record::Login(18, u"", nullptr, 0, {0, 6, 7, -1}, 0, 0), id(1280), 18},
            {14, Record::Login(45, u"", nullptr, 0, {}, 0, 1), id(1271), 45},
            {14, Record::Login(45, u"", nullptr, 0, {}, 1, 1), hours(1319, 1), 45},
            {14, Record::Login(45, u"", nullptr, 0, {}, 525540, 1), hours(1319, 8759), 45},
            {14, Record::Login(45, u"", nullptr, 0, {}, 525600, 1), id(1310), 45},
            {14, Record::Login(45, u"", nullptr, 0, {}, 525600, 4), id(1315), 45},
            {14, Record::Login(45, u"", nullptr, 0, {}, 0xFFFFFFFF, 27), id(81874), 45},
            {14, Record::Login(45, u"", nullptr, 0, {}, 121, 25), TextEncode(79423, 10, id(81877), 1, 3u, 0), 45},
            {14, Record::Login(45, u"", nullptr, 0, {}, 60, 99), hours(1323, 1), 45},
            {16, Record(22).Text(u"new", NET_ACCOUNT_NAME_CHARS), TextEncode(1270, 7, u"new", 0), 22},
            {16, Record(70).Text(u"", 1), id(1252), 70},
            {18, Record(67).Text(u"who", NET_ACCOUNT_NAME_CHARS), TextEncode(1278, 7, u"who", 0), 67},
            {18, Record(68).Text(u"", 1), id(1269), 68},
            {37, Record(29).Text(u"Ab", NET_CHARACTER_NAME_CHARS), TextEncode(1274, 7, u"Ab", 0), 29},
            {203, Record(235).Text(u"Ab", NET_CHARACTER_NAME_CHARS), TextEncode(87738, 7, u"Ab", 0), 235},
            {203, Record(5).Text(u"Ab", NET_CHARACTER_NAME_CHARS), id(1258), 5},
            {22, Record(12).Address(SERVER), WithServer(id(1256)), 12},
            {209, Record(253).Address(nullptr), id(79604), 253},
            {29, Record(19).Word(0).Address(GAME_SERVER), WithServer(id(1289), GAME_SERVER), 19},
            {29, Record(19).Word(1).Address(nullptr), id(1290), 19},
            {29, Record(33).Word(0).Address(nullptr), id(1291), 33},
            {30, Record(5).Word(1).Word(2).Address(SERVER), WithServer(id(1258)), 5},
            {35, Record::Select(8, u"Bob", SERVER),
             TextEncode(1296, 10, id(UiGetTerritoryTextId(home)), 11, Literal(SERVER), 12, id(17), 0), 8},
            {35, Record::Select(5, u"Bob", SERVER), WithServer(id(1258)), 5},
            {35, Record::Select(5, u"Bob", nullptr), id(1258), 5},
            // The store's start posts its result alone, as the network client does.
            {55, Record(173), id(40825), 173},
            {55, Record(174), id(41252), 174},
            {55, Record(12), id(1256), 12},
            {59, Record(175).Word(1049), id(39424), 1751049},
            {59, Record(179).Word(1346), id(81472), 1791346},
            {59, Record(175).Word(1050), id(1272), 1751050},
            {59, Record(173).Word(0), id(40825), 173},
            {59, Record(174).Word(0), id(41252), 174},
            {59, Record(12).Word(0), id(1256), 12},
            {99, Record(7), id(1257), 7},
        };
        for (const Case& c : cases) {
            uint32_t code = 0;
            EXPECT_EQ(Text(c.source, c.record, &code), c.text) << c.source << " " << c.code;
            EXPECT_EQ(code, c.code) << c.source;
        }
        // All the records above are long enough for their source, so none may be reported as
        // short.
        EXPECT_TRUE(LogLines().empty());
    });
}

// A record too short for its source's fields shows its code's text and is logged; none is read past its end.
TEST_F(UiBoxTest, ShortRecordsShowTheCodeText) {
    Inside([&] {
        LogLines();
        struct Case {
            unsigned source;
            std::vector<uint8_t> bytes;
            // The plain code, without what the missing fields would add: 175 here, not 1751049.
            // Where even the four code bytes are incomplete the result is 0, so {173, 0} does not
            // count as 173.
            uint32_t code;
        };
        // Code 21 would normally name the account and the server. With one byte cut off the end,
        // neither may appear, although the name itself is still within the record.
        Record login = Record::Login(21, u"bob", SERVER, 0, {5}, 0, 0);
        const Case cases[] = {
            {14, std::vector<uint8_t>(login.bytes.begin(), login.bytes.end() - 1), 21},
            {18, Record(67).bytes, 67},
            {29, Record(19).Word(0).bytes, 19},
            {59, Record(175).Word(1049, 2).bytes, 175},
            {55, {173, 0}, 0},
            {13, {7, 0}, 0},
        };
        for (const Case& c : cases) {
            // A copy of exactly its size, so that the sanitizer sees any read past it.
            std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.bytes.size()]);
            std::copy(c.bytes.begin(), c.bytes.end(), bytes.get());
            // Starts at a value no case expects, so that a code of 0 has to be written by the call
            // and cannot be left over.
            uint32_t code = 1;
            EXPECT_EQ(std::u16string(UiErrorText(c.source, bytes.get(), (unsigned)c.bytes.size(), &code)),
                      std::u16string(UiErrorTextForCode(c.code)))
                << c.source;
            EXPECT_EQ(code, c.code) << c.source;
            char line[96];
            snprintf(line, sizeof line, "2:Ui: an error record of source %u has %u bytes, too few for its fields",
                     c.source, (unsigned)c.bytes.size());
            // Exactly one line per record. Reading the log also empties it, which lets the next
            // round compare against a single line again.
            EXPECT_EQ(LogLines(), std::vector<std::string>{line});
        }
    });
}

TEST_F(UiBoxTest, HideAccountNameHidesIt) {
    Inside([&] {
        // Codes 21 and 244 both put the account name in their text. The mask has eight characters
        // for the three of "bob", so it does not give away the length.
        PrefSetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, 1);
        uint32_t code;
        EXPECT_EQ(Text(14, Record::Login(21, u"bob", nullptr, 0, {}, 0, 0), &code),
                  TextEncode(1277, 7, u"********", 0));
        EXPECT_EQ(Text(14, Record::Login(244, u"bob", nullptr, 0, {}, 0, 0), &code),
                  TextEncode(99708, 7, u"********", 0));
        // A failed EXPECT does not leave the function, so the flag is reset even after a mismatch.
        PrefSetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, 0);
    });
}

// A lost connection names the game server as well when it is not the server of the error.
TEST_F(UiBoxTest, LostConnectionNamesTheGameServer) {
    Inside([&] {
        const std::u16string lost = TextEncodeId(1257);
        uint32_t code;
        SetGameServer(GAME_SERVER);
        // Two different servers: both are named, the error's own first. When they are equal, as in
        // the next check, the address appears once.
        EXPECT_EQ(Text(22, Record(7).Address(SERVER), &code),
                  TextEncode(38864, 10, lost.c_str(), 11, Literal(SERVER), 12, Literal(GAME_SERVER), 0));
        EXPECT_EQ(Text(22, Record(7).Address(GAME_SERVER), &code), WithServer(lost.c_str(), GAME_SERVER));
        // With no address in the record the game server takes its place, and the same holds for
        // source 59 below, whose record has no address field at all. Code 12 ignores the game
        // server.
        EXPECT_EQ(Text(22, Record(7).Address(nullptr), &code), WithServer(lost.c_str(), GAME_SERVER));
        EXPECT_EQ(Text(59, Record(7).Word(0), &code), WithServer(lost.c_str(), GAME_SERVER));
        EXPECT_EQ(Text(22, Record(12).Address(nullptr), &code), std::u16string(TextEncodeId(1256)));
        SetGameServer(nullptr);
        EXPECT_EQ(Text(22, Record(7).Address(nullptr), &code), lost);
    });
}

// The re-authentication box hands the dialog's 7 (logged in) and 8 (cancelled) on swapped, then closes.
TEST_F(UiBoxTest, ReauthenticationSwapsItsAnswers) {
    // Both answers are tried, since a swap that handled one of them alone would pass with a single
    // value.
    for (unsigned answer : {7u, 8u}) {
        s_notified.clear();
        Inside([&] {
            Record record(14);
            FrameId box = UiErrorBoxCreate(m_parent, 3, 14, record.bytes.data(), (unsigned)record.bytes.size());
            EXPECT_EQ(FrameTestStyles(box, 0xFFFF), 0x80u);
            FrameId dialog = FrameGetChild(box, 0);
            ASSERT_TRUE(dialog);
            EXPECT_EQ(FrameTestStyles(dialog, 0xFF), 0x30u);
            // Sent in the dialog's name, so it goes to the box as a real answer would. The box is
            // destroyed before the call returns, so neither id may be used afterwards except to
            // test that it is gone.
            FrameNotify(dialog, answer, nullptr, nullptr);
            EXPECT_FALSE(FrameIsValid(box));
        });
        std::vector<unsigned> told;
        // Keeps the two answer ids in order of arrival and drops other notifications; an answer
        // told twice would therefore fail the comparison below.
        for (unsigned id : s_notified)
            if (id == UI_BOX_NOTIFY_OK || id == UI_BOX_NOTIFY_CONFIRM) told.push_back(id);
        EXPECT_EQ(told, std::vector<unsigned>{answer == 7 ? 8u : 7u}) << answer;
    }
}

// A name error names the name and always shows the code, also in the confirmation box.
TEST_F(UiBoxTest, NameErrorBoxes) {
    Inside([&] {
        FrameId box = UiNameErrorBoxCreate(m_parent, 1, u"Ab", 29);
        EXPECT_EQ(Shown(box), WithCode(TextEncode(1274, 7, u"Ab", 0), u"029"));
        EXPECT_EQ(FrameTestStyles(box, 0xFFFF), 0x80u);
        // The same code 104 whose text stands bare in UiErrorBoxCreateForCode gets its number
        // here, and the name "Ab" is left out because this text has no place for it.
        EXPECT_EQ(Shown(UiNameErrorBoxCreate(m_parent, 2, u"Ab", 104)), WithCode(TextEncodeId(1246), u"104"));
        // The second button is what marks the box for code 104 as a confirmation.
        EXPECT_TRUE(FrameGetChild(FrameGetChild(FrameGetChild(m_parent, 2), 0), DLG_MSG_CHILD_BTN_2));
        // Code 14 gives an ordinary box with the shared text here, whereas UiErrorBoxCreate opens
        // the re-authentication dialog for it.
        EXPECT_EQ(Shown(UiNameErrorBoxCreate(m_parent, 3, u"Ab", 14)), WithCode(TextEncodeId(1272), u"014"));
    });
}

// What each box's buttons tell the parent, and that each closes itself.
TEST_F(UiBoxTest, ButtonsTellTheParent) {
    struct Case {
        uint32_t code;
        unsigned button;
        std::vector<unsigned> told;
    };
    // Code 104 is listed twice because its two buttons must be told apart: button 5 confirms, and
    // button 2 tells the parent the same as the single button of a plain box.
    const Case cases[] = {
        {7, DLG_MSG_CHILD_BTN_5, {UI_BOX_NOTIFY_OK}},
        {104, DLG_MSG_CHILD_BTN_5, {UI_BOX_NOTIFY_CONFIRM}},
        {104, DLG_MSG_CHILD_BTN_2, {UI_BOX_NOTIFY_OK}},
        {58, DLG_MSG_CHILD_BTN_5, {UI_BOX_NOTIFY_OK}}, // a server out of reach: no update is offered
    };
    for (const Case& c : cases) {
        FrameId box = 0, button = 0;
        Inside([&] {
            box = UiErrorBoxCreateForCode(m_parent, 1, c.code);
            button = FrameGetChild(FrameGetChild(box, 0), c.button);
        });
        // Placed outside the function given to Inside, where a failed ASSERT would end just that
        // function and let the test go on to click nothing.
        ASSERT_TRUE(button) << c.code;
        LogLines();
        // Cleared after the box is built, so that notifications from its creation are not counted
        // as answers.
        s_notified.clear();
        Click(button);
        std::vector<unsigned> told;
        for (unsigned id : s_notified)
            if (id == UI_BOX_NOTIFY_OK || id == UI_BOX_NOTIFY_CONFIRM) told.push_back(id);
        EXPECT_EQ(told, c.told) << c.code << " " << c.button;
        // The next case creates its box under the same child id 1, so the box has to be gone by
        // now.
        Inside([&] { EXPECT_FALSE(FrameIsValid(box)) << c.code; });
    }
}

TEST_F(UiBoxTest, NetWaitShowsAfterThreeSecondsAndCancels) {
    FrameId dialog = 0, typing = 0;
    Inside([&] {
        // Another child holds the focus first, to show that the hidden dialog does not take it
        // during the delay.
        typing = FrameCreate(m_parent, 0, 1, FrameDefProc, 0, nullptr);
        FrameSetFocus(typing);
        dialog = FrameCreate(m_parent, 0, 8, DlgNetCancelProc, 0, nullptr);
    });
    // Stops just short of the limit: 2.99 seconds leave the dialog hidden, and the further 0.01
    // below completes the three seconds.
    RunTimers(2.99f);
    Inside([&] {
        EXPECT_FALSE(FrameIsShown(dialog));
        EXPECT_EQ(FrameGetFocus(), typing);
    });
    RunTimers(0.01f);
    // The dialog takes the keyboard focus and hands it to its first control that takes one.
    Inside([&] {
        EXPECT_TRUE(FrameIsShown(dialog));
        FrameId focus = FrameGetFocus();
        // Having no focus at all is accepted too; what must not happen is that the earlier child
        // keeps it behind the visible dialog.
        EXPECT_TRUE(!focus || FrameContains(dialog, focus)) << focus;
    });
    FrameId button = 0;
    Inside([&] { button = FrameGetChild(dialog, DLG_MSG_CHILD_BTN_2); });
    ASSERT_TRUE(button);
    s_notified.clear();
    Click(button);
    // Counts this one id because the click may bring other notifications with it; the cancel
    // itself must arrive exactly once.
    EXPECT_EQ(std::count(s_notified.begin(), s_notified.end(), (unsigned)DLG_MSG_NOTIFY_BTN_2), 1);
    Inside([&] { EXPECT_TRUE(FrameIsValid(dialog)); }); // the parent destroys it once the request is cancelled
}

} // namespace ui_box_test
