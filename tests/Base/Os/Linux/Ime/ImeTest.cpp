/*
 * Feeds raw window messages to the input method layer, with a test double standing in for the
 * system's input method manager, and checks what comes out of the input queue. A test sets up the
 * double with the ImmTest functions, posts a message, then reads the records with Drain.
 * Composition and candidate records have a header of eight words with text from byte 32; reading
 * records carry their characters as words. The double has to be configured before the message that
 * makes the layer read it, and file identity or removed entry points before ImeInitialize.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Os/Linux/Ime/Ime.h"
#include "Base/Os/Linux/Ime/ImeLocal.h"
#include "Base/Os/Linux/Ime/ImeTestQueue.h"
#include "Base/Rtl/Mem.h"
#include "Platform/Imm/Imm.h"
#include "Platform/WinMsg/WinMsg.h"

namespace {

constexpr uint32_t kWindow = 7;
// The low 16 bits of a layout handle are the language id, here 0x0411, 0x0412 and 0x0409.
constexpr HKL kJapanese = 0xE0010411;
constexpr HKL kKorean = 0xE0010412;
constexpr HKL kUsEnglish = 0x04090409;

// The result tells whether the layer consumed the message: 1 for the input method messages it
// handles, 0 for those that go on, such as WM_CHAR or a notice about another candidate list.
int Post(uint32_t message, uint32_t wParam, uint32_t lParam) {
    return OsInputPostRaw(kWindow, message, wParam, lParam);
}

class Ime : public ::testing::Test {
protected:
    void SetUp() override {
        ImmTestInstall(true);
        Start(kJapanese);
    }
    void TearDown() override { Stop(); }

    // Brings the layer up in the order it needs: the layout first, then the layer, its window and
    // the context. The language change message queues a state record, which the last Drain drops
    // so that tests start with an empty queue.
    void Start(HKL layout) {
        ImmTestSetLayout(layout);
        ImeInitialize();
        ImeAttachWindow(kWindow);
        ImeEnable(kWindow);
        Post(WM_INPUTLANGCHANGE, 0, layout);
        Drain();
    }
    // Shuts the layer down while the double is still installed, because shutdown hands the
    // window's context back through it.
    void Stop() {
        Drain();
        ImeShutdown(kWindow);
        ImmTestInstall(false);
    }
    // Leaves the state record in the queue. Callers that are not interested in it must Drain
    // before they go on.
    void SwitchTo(HKL layout) {
        ImmTestSetLayout(layout);
        Post(WM_INPUTLANGCHANGE, 0, layout);
    }
};

// The composition goes between "a" and "b", so its own positions 0 to 2 become 1 to 3 in the text
// and its cursor 1 becomes 2.
TEST_F(Ime, JapaneseCompositionRoundTripsWithClauses) {
    ImeSetText(u"ab", 2);
    ImeSetSelection(1, 1, 1);
    // Three boundaries describe two clauses, 0 to 1 and 1 to 2. The attributes are given per
    // character.
    const uint32_t clauses[] = {0, 1, 2};
    const uint8_t attributes[] = {1, 9};
    ImmTestSetComposition(u"かな", 2, 1, clauses, 3, attributes);
    EXPECT_EQ(Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_COMPATTR | GCS_COMPCLAUSE | GCS_CURSORPOS), 1);

    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    const Got& r = got[0];
    EXPECT_EQ(r.event.type, IME_INPUT_COMPOSITION);
    // Start, end, cursor, composing, block caret, number of runs, then two sizes in bytes: text (4
    // + 1) * 2 = 10 and runs 2 * 3 * 4 = 24.
    const uint32_t header[] = {1, 3, 2, 1, 0, 2, 10, 24}; // text "aかなb" with terminator, two runs
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(r.Word(i), header[i]) << i;
    EXPECT_EQ(r.Text(32, 4), u"aかなb");
    // Each run is start, end and attribute, with the positions already moved by the one character
    // before the composition.
    const uint32_t runs[] = {1, 2, 1, 2, 3, 6}; // an unknown attribute becomes 6
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(ImeRecordWord(r.payload.data() + 32 + 10, i), runs[i]) << i;
}

// A result is cut to 255 characters, which with the terminator makes 256 * 2 = 512 bytes of text.
TEST_F(Ime, ResultOf300CharactersInserts255) {
    std::u16string result(300, u'x');
    ImmTestSetResult(result.data(), 300);
    Post(WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    // Start and end both lie behind the inserted text, since nothing is being composed any more.
    EXPECT_EQ(got[0].Word(0), 255u);
    EXPECT_EQ(got[0].Word(1), 255u);
    EXPECT_EQ(got[0].Word(3), 0u); // composing
    EXPECT_EQ(got[0].Word(6), 256u * 2);
    EXPECT_EQ(got[0].Text(32, 255), std::u16string(255, u'x'));
}

TEST_F(Ime, KoreanCompositionShowsABlockAndEndingClearsIt) {
    SwitchTo(kKorean);
    Drain();
    ImmTestSetComposition(u"한", 1, 1, nullptr, 0, nullptr);
    Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    Post(WM_IME_ENDCOMPOSITION, 0, 0);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Word(4), 1u); // block caret
    EXPECT_EQ(got[0].Word(5), 0u); // no runs outside Japanese
    // After the end, start and end meet at 1, and both composing and the block caret are back at
    // 0.
    const uint32_t ended[] = {1, 1, 0, 0, 0, 0};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(got[1].Word(i), ended[i]) << i;
}

// Makes "cA", "cB" and so on. Each string takes three 16-bit units with its terminator, which the
// size checks below count on.
std::vector<std::u16string> Numbered(unsigned count) {
    std::vector<std::u16string> strings;
    for (unsigned i = 0; i < count; ++i)
        strings.push_back(u"c" + std::u16string(1, (char16_t)(u'A' + i)));
    return strings;
}

// The array of pointers lives only for this call and borrows the strings' buffers, so the strings
// must outlive the call.
void SetCandidates(const std::vector<std::u16string>& strings, unsigned selection, unsigned pageStart,
                   unsigned pageSize) {
    std::vector<const char16_t*> pointers;
    for (const std::u16string& s : strings)
        pointers.push_back(s.c_str());
    ImmTestSetCandidates(pointers.data(), (unsigned)pointers.size(), selection, pageStart, pageSize);
}

// The first four fields are what the input method reports, and the sent ones are what the record
// must say.
struct PageCase {
    HKL layout;
    unsigned pageStart;
    unsigned pageSize;
    unsigned selection;
    uint32_t sentStart;
    uint32_t sentSize;
    uint32_t sentSelection;
};

// In the first row the page 11 to 19 misses selection 20, so the start becomes 20 / 9 * 9 = 18 and
// 25 - 18 = 7 candidates remain. In the second row page 20 already holds the selection and is
// kept, with 5 left. The Korean row keeps 11 as reported and sends no selection.
TEST_F(Ime, CandidatePageStart) {
    const PageCase cases[] = {
        {kJapanese, 11, 9, 20, 18, 7, 20}, // the page that holds the selection (25 candidates)
        {kJapanese, 20, 9, 20, 20, 5, 20},
        {kJapanese, 0, 12, 3, 0, 10, 3}, // at most 10 a page
        {kKorean, 11, 9, 20, 11, 9, 0xFFFFFFFF},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.pageStart);
        SwitchTo(c.layout);
        Drain();
        SetCandidates(Numbered(25), c.selection, c.pageStart, c.pageSize);
        // The last argument is a bit mask of candidate lists, so 1 means list 0 and 2 means list
        // 1.
        EXPECT_EQ(Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1), 1);
        std::vector<Got> got = Drain();
        ASSERT_EQ(got.size(), 1u);
        const Got& r = got[0];
        EXPECT_EQ(r.event.type, IME_INPUT_CANDIDATES_OPENED);
        // The payload has its full size however few candidates are sent. Word 7 tells how much of
        // the text area is used.
        EXPECT_EQ(r.payload.size(), IME_CANDIDATE_RECORD_BYTES);
        EXPECT_EQ(r.Word(1), 25u);
        EXPECT_EQ(r.Word(3), c.sentSelection);
        EXPECT_EQ(r.Word(4), c.sentStart);
        EXPECT_EQ(r.Word(5), c.sentSize);
        EXPECT_EQ(r.Word(6), c.sentSize);
        EXPECT_EQ(r.Word(7), c.sentSize * 3 * 2);
        EXPECT_EQ(r.Text(32, 2), u"c" + std::u16string(1, (char16_t)(u'A' + c.sentStart)));
    }
}

// Strings end at the first white space and at 255 characters: "ab c" becomes "ab", and "\tx"
// becomes empty but keeps its place in the list.
TEST_F(Ime, CandidatesAreCutAndTheListCloses) {
    std::u16string longOne(300, u'z');
    SetCandidates({u"ab c", longOne, u"\tx"}, 0, 0, 9);
    Post(WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 1);
    EXPECT_EQ(Post(WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1), 1);
    EXPECT_EQ(Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 2), 0); // another list is not ours
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 2u);
    const Got& r = got[0];
    EXPECT_EQ(r.event.type, IME_INPUT_CANDIDATES_CHANGED);
    // In 16-bit units: "ab" takes 3, the cut string 255 + 1 and the empty one 1. So the second
    // string starts at 32 + 6 = 38 and the third at 38 + 512.
    EXPECT_EQ(r.Word(7), (3u + 256 + 1) * 2);
    EXPECT_EQ(r.Text(32, 3), std::u16string(u"ab\0", 3));
    EXPECT_EQ(r.Text(38, 256), longOne.substr(0, 255) + u'\0');
    EXPECT_EQ(r.Text(38 + 512, 1), std::u16string(1, u'\0'));
    EXPECT_EQ(got[1].event.type, IME_INPUT_CANDIDATES_CLOSED);
    EXPECT_EQ(got[1].event.payload, nullptr);
}

// A list as a hostile input method hands it over: one candidate at the given offset, the size it claims.
std::vector<uint8_t> s_rawList;

// Follows the system call's two steps: a null list asks for the size, and a buffer that is too
// small gets 0. The size returned is the real one, while the header inside may claim another.
uint32_t ServeRawList(HIMC, uint32_t, void* list, uint32_t bytes) {
    if (!list) return (uint32_t)s_rawList.size();
    if (bytes < s_rawList.size()) return 0;
    MemCopy(list, s_rawList.data(), s_rawList.size());
    return (uint32_t)s_rawList.size();
}

// Only the first row is well formed. Each of the others breaks one rule and must leave no record
// at all.
TEST_F(Ime, DamagedCandidateListsAreRefused) {
    struct Case {
        uint32_t offset;
        uint32_t count;
        uint32_t claimedSize;
        bool terminated;
        bool accepted;
    };
    const Case cases[] = {
        {28, 1, 32, true, true},          {0xFFFFFFFF, 1, 32, true, false}, // offset + 1 wraps to 0 in 32 bits
        {0xFFFFFFFE, 1, 32, true, false}, {32, 1, 32, true, false},         // at the end
        {31, 1, 32, true, false},                                           // one byte short of a character
        {20, 1, 32, true, false},                                           // inside the header
        {28, 1, 32, false, false},                                          // no terminator before the end
        {28, 2, 32, true, false},                                           // a second offset past the table
        {28, 1, 33, true, false},                                           // claims more bytes than it has
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        s_rawList.assign(32, 0);
        // The seven header words fill bytes 0 to 27, so a 32-byte list has room for one character
        // and its terminator at 28. With a count of 2, the second offset would be read from byte
        // 28, which is the text itself.
        const uint32_t words[] = {c.claimedSize, 1, c.count, 0, 0, 9, c.offset};
        for (unsigned i = 0; i < 7; ++i)
            IIme::PutWord(s_rawList.data(), i, words[i]);
        s_rawList[28] = 'a';
        // Overwrites both bytes of the terminator, so no zero character is left before the end of
        // the list.
        if (!c.terminated) s_rawList[30] = s_rawList[31] = 'b';
        // Replaces the entry in the layer's own function table, so its list requests bypass the
        // double's candidates.
        IIme::Get()->imm.getCandidateList = ServeRawList;
        Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
        std::vector<Got> got = Drain();
        ASSERT_EQ(got.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_EQ(got[0].Text(32, 2), std::u16string(u"a\0", 2));
        }
    }
}

// An input method that reports more bytes than the buffer it was given: the string, or else its clauses.
bool s_overlongString;

// Overlong strings are reported as two bytes more than the buffer holds, and otherwise as their
// true 4 bytes. The clause answer of 4096 comes without writing anything, so a caller that
// believed it would read past its data.
int32_t ServeOverlong(HIMC, uint32_t index, void* buffer, uint32_t bytes) {
    switch (index) {
    case GCS_COMPSTR:
        if (buffer) MemCopy(buffer, u"ab", 4);
        return s_overlongString ? (int32_t)bytes + 2 : 4;
    case GCS_COMPCLAUSE: return 4096;
    default: return 0;
    }
}

// The two failures differ in reach: a bad string length drops the whole string, so the end stays
// at 0, while bad clauses cost only the runs and "ab" is still inserted up to 2.
TEST_F(Ime, OverlongCompositionCountsAreRefused) {
    ImmTestSetComposition(u"ab", 2, 0, nullptr, 0, nullptr);
    IIme::Get()->imm.getCompositionString = ServeOverlong;
    for (bool overlongString : {true, false}) {
        SCOPED_TRACE(overlongString);
        s_overlongString = overlongString;
        Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
        std::vector<Got> got = Drain();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Word(1), overlongString ? 0u : 2u); // the end of the inserted text
        EXPECT_EQ(got[0].Word(5), 0u);                       // no runs
        // Ends the composition and drops its record, so the second round does not start inside the
        // first one.
        Post(WM_IME_ENDCOMPOSITION, 0, 0);
        Drain();
    }
}

// The lengths are 3, 3, 3, 2, 3 and 5. The first three fill a page with exactly 9 characters, and
// "jk" would make 11. The page from index 3 holds 2 + 3 = 5, and "opqrs" would make 10.
TEST_F(Ime, SimplifiedChinesePagesByLength) {
    SwitchTo(0xE0040804); // layout-id index 4
    Drain();
    SetCandidates({u"abc", u"def", u"ghi", u"jk", u"lmn", u"opqrs"}, 3, 0, 9);
    Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Word(4), 3u); // "jk" would pass 9 characters and holds the selection: a new page
    EXPECT_EQ(got[0].Word(5), 2u); // "opqrs" would pass 9 again after the selection: the page ends
    EXPECT_EQ(got[0].Text(32, 6), std::u16string(u"jk\0lmn", 6));
}

struct StateCase {
    HKL layout;
    bool open;
    uint32_t conversion;
    uint32_t state;
    uint32_t lang;
};

// Japanese reports 1 as soon as the input method is open, while Korean also needs native
// conversion. A layout without an input method still gets its record, with state 0 and no
// language. The two Traditional Chinese layouts differ only in the upper bits of the state.
TEST_F(Ime, LanguageSwitchReportsTheInputState) {
    const StateCase cases[] = {
        {kUsEnglish, false, 0, 0, IME_LANG_NONE},
        {kJapanese, true, 0, 1, IME_LANG_JPN}, // open status alone
        {kKorean, true, 0, 0, IME_LANG_KOR},   // open but not native
        {kKorean, true, IME_CMODE_NATIVE, 1, IME_LANG_KOR},
        {0xE0080404, true, IME_CMODE_NATIVE, 0x80001, IME_LANG_CHT},
        {0xE01F0404, true, IME_CMODE_NATIVE, 0xA0001, IME_LANG_CHT}, // layout id 31
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.layout);
        // The status must be in place before the switch, because the language change message is
        // what makes the layer report it.
        ImmTestSetStatus(c.open, c.conversion);
        SwitchTo(c.layout);
        std::vector<Got> got = Drain();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].event.type, IME_INPUT_STATE);
        EXPECT_EQ(got[0].event.x, 0);
        EXPECT_EQ(got[0].event.code, c.state);
        EXPECT_EQ(got[0].event.flags, c.lang);
        EXPECT_EQ(got[0].event.payload, nullptr);
    }
}

struct HotkeyCase {
    uint32_t message;
    uint32_t key;
    bool ctrl;
    bool shift;
    bool hotkey;
};

// The scan code sits above the repeat count of 1 in lParam. The key state lasts beyond the call,
// so a test that presses a modifier has to release it.
void PressModifier(uint32_t vKey, uint32_t scan, bool down) {
    OsInputPostRaw(kWindow, down ? WM_KEYDOWN : WM_KEYUP, vKey, (scan << KEY_LPARAM_SCAN_SHIFT) | 1);
}

// Expects Ctrl+Space, Shift+F6 and Ctrl+Shift+F10 to count as hotkeys. The same keys with a
// modifier missing do not, and neither does a key-up message.
TEST_F(Ime, HotkeysWhileTheInputMethodProcessesKeys) {
    const HotkeyCase cases[] = {
        {WM_KEYDOWN, VK_SPACE, true, false, true},     {WM_KEYDOWN, VK_SPACE, false, false, false},
        {WM_SYSKEYDOWN, VK_F1 + 5, false, true, true}, {WM_KEYDOWN, VK_F1 + 9, true, true, true},
        {WM_KEYDOWN, VK_F1 + 9, false, true, false},   {WM_KEYUP, VK_SPACE, true, false, false},
    };
    for (const HotkeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        PressModifier(VK_CONTROL, 0x1D, c.ctrl);
        PressModifier(VK_SHIFT, 0x2A, c.shift);
        Drain();
        // The message itself only says VK_PROCESSKEY. The real key has to be asked from the input
        // method, and this sets the answer.
        ImmTestSetVirtualKey(c.key);
        // Preset to true so that the rows expecting false prove the flag is written.
        bool hotkey = true;
        ImeGetMessage({kWindow, c.message, VK_PROCESSKEY, 0, 0}, &hotkey);
        EXPECT_EQ(hotkey, c.hotkey);
        ImeGetMessage({kWindow, c.message, c.key, 0, 0}, &hotkey);
        EXPECT_FALSE(hotkey); // only keys that the input method processes
    }
    // The last row leaves Ctrl down, which would otherwise carry over into later tests.
    PressModifier(VK_CONTROL, 0x1D, false);
    PressModifier(VK_SHIFT, 0x2A, false);
}

struct RepostCase {
    bool capsToggled;
    bool shift;
    bool open;
    uint32_t conversion;
    bool reposted;
};

// With the input method closed, Caps Lock alone causes the repost and holding Shift cancels it.
// With it open, native conversion causes the repost, while the no-conversion and symbol modes do
// not.
TEST_F(Ime, SimplifiedChineseCharactersAreRepostedAsInputMethodCharacters) {
    SwitchTo(0xE0040804); // layout-id index 4, no known identity
    const RepostCase cases[] = {
        {true, false, false, 0, true},
        {true, true, false, 0, false}, // Shift held
        {false, false, false, 0, false},
        {false, false, true, IME_CMODE_NATIVE, true},
        {false, false, true, IME_CMODE_NOCONVERSION | IME_CMODE_SYMBOL, false},
    };
    for (const RepostCase& c : cases) {
        // Adds up to a different number for each row, for example 0 + 16 + 32 = 48 for the second.
        SCOPED_TRACE(c.conversion + 16 * c.capsToggled + 32 * c.shift);
        // Caps Lock changes on key down, so posting the same message again after the checks
        // switches it back off for the next row.
        if (c.capsToggled) PressModifier(VK_CAPITAL, 0x3A, true);
        PressModifier(VK_SHIFT, 0x2A, c.shift);
        ImmTestSetStatus(c.open, c.conversion);
        Drain();
        EXPECT_EQ(Post(WM_CHAR, u'x', 1), 0);
        unsigned imeChars = 0, chars = 0;
        // Counts by type instead of position, so the test does not depend on the order of the two
        // characters.
        for (const Got& got : Drain()) {
            imeChars += got.event.type == OS_INPUT_IME_CHAR && got.event.code == u'x';
            chars += got.event.type == OS_INPUT_CHAR;
        }
        EXPECT_EQ(imeChars, c.reposted ? 1u : 0u);
        EXPECT_EQ(chars, 1u); // the character itself goes on as before
        if (c.capsToggled) PressModifier(VK_CAPITAL, 0x3A, true);
        PressModifier(VK_SHIFT, 0x2A, false);
    }
    Drain();
}

TEST_F(Ime, TraditionalChineseOfUnknownIdentityShowsCompositionAsReading) {
    SwitchTo(0xE0080404);
    Drain();
    ImeSetText(u"q", 1);
    ImmTestSetComposition(u"ㄅㄆ", 2, 2, nullptr, 0, nullptr);
    Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].event.type, IME_INPUT_READING);
    // Two characters at one word each give the 8 bytes in word 3. The position 0xFFFFFFFF matches
    // no character.
    const uint32_t reading[] = {1, 2, 0xFFFFFFFF, 8, u'ㄅ', u'ㄆ'};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(got[0].Word(i), reading[i]) << i;
    EXPECT_EQ(got[1].Text(32, 2), std::u16string(u"q\0", 2)); // not inserted
}

// Traditional Chinese 5.1: the reading lies behind two pointers; here both point into the private block.
class ImeReading : public Ime {
protected:
    // Does not call the base SetUp, because the input method's file identity has to be set before
    // Start initializes the layer and switches the language.
    void SetUp() override {
        ImmTestInstall(true);
        ImmTestSetImeFile("TINTLGNT.IME", 0x00050001, 7);
        Start(0xE0080404);
    }

    // Byte 4 holds a pointer to block + 8, and 24 bytes behind that, at 32, lies a pointer to the
    // data at 40. The count sits at data + 96 and the cursor at data + 100. MemCopy is used
    // because the first pointer is not aligned. With dataAt 120 both numbers would fall beyond the
    // 200 bytes, so they are not written.
    uint8_t* Block(uint32_t count, uint32_t cursor, unsigned dataAt = 40) {
        uint8_t bytes[200] = {};
        uint8_t* block = ImmTestSetPrivate(bytes, sizeof bytes);
        uint8_t* first = block + 8;
        uint8_t* data = block + dataAt;
        MemCopy(block + 4, &first, sizeof first);
        MemCopy(first + 24, &data, sizeof data);
        if (dataAt + 104 <= sizeof bytes) {
            MemCopy(data + 96, &count, 4);
            MemCopy(data + 100, &cursor, 4);
        }
        return data;
    }
};

TEST_F(ImeReading, PrivateBlockGivesTheReading) {
    uint8_t* data = Block(3, 1);
    const char16_t chars[] = u"abc";
    // The characters start 64 bytes into the data.
    MemCopy(data + 64, chars, 6);
    EXPECT_EQ(Post(WM_IME_NOTIFY, IMN_PRIVATE, 16), 1);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event.type, IME_INPUT_READING);
    // Count 3 and cursor 1 come from the block, and the three characters take 3 * 4 = 12 bytes.
    const uint32_t reading[] = {0, 3, 1, 12, u'a', u'b', u'c'};
    for (unsigned i = 0; i < 7; ++i)
        EXPECT_EQ(got[0].Word(i), reading[i]) << i;
}

// Between the characters at 64 and the count at 96 lie 32 bytes, room for 16 characters, so 17 is
// the smallest count to refuse. A refused reading still sends a record, with length 0.
TEST_F(ImeReading, CountBeyondTheBlockIsRefused) {
    for (uint32_t count : {17u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        Block(count, 0);
        Post(WM_IME_NOTIFY, IMN_PRIVATE, 16);
        std::vector<Got> got = Drain();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Word(1), 0u);
    }
    // The data starts at 120, so its count would be at 216 in a block of 200 bytes.
    Block(0, 0, 120); // the count itself would lie past the block
    Post(WM_IME_NOTIFY, IMN_PRIVATE, 16);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Word(1), 0u);
}

// Two messages are posted but only the candidate record arrives, so the reading notice must come
// while the list is open.
TEST_F(ImeReading, OpenCandidateListSuppressesTheReading) {
    Block(1, 0);
    SetCandidates(Numbered(3), 0, 0, 9);
    Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
    Post(WM_IME_NOTIFY, IMN_PRIVATE, 16);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event.type, IME_INPUT_CANDIDATES_OPENED);
    EXPECT_EQ(got[0].Word(3), 0u); // known identity: the selection is sent
}

// Reports its length of 2 even without a buffer, so the caller can ask for the size first. The
// other outputs are filled on every call.
uint32_t ReadingXy(HIMC, uint32_t chars, char16_t* buffer, int32_t* errorIndex, bool* vertical, uint32_t* maxChars) {
    *errorIndex = 1;
    *vertical = false;
    *maxChars = 8;
    if (buffer && chars >= 2) {
        buffer[0] = u'x';
        buffer[1] = u'y';
    }
    return 2;
}

// SetUp has already started the layer with the other file identity, so it is stopped and started
// again after the double is set up anew. TearDown then stops this second start.
TEST_F(ImeReading, InputMethodFunctionGivesTheReading) {
    Stop();
    ImmTestInstall(true);
    ImmTestSetImeFile("other.ime", 0x00060000, 0);
    ImmTestSetReadingString(ReadingXy);
    Start(0xE0080404);
    Post(WM_IME_NOTIFY, IMN_PRIVATE, 16);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    const uint32_t reading[] = {1, 2, 1, 8, u'x', u'y'};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(got[0].Word(i), reading[i]) << i;
}

// Without a manager the layer can still be started, attached and shut down, and its messages go on
// unhandled. With a single entry point gone, the candidate notice is still consumed but queues
// nothing, and compositions work as before.
TEST(ImeLifecycle, MissingManagerOrEntryPointDisablesOnlyItsFeature) {
    ImmTestInstall(false);
    ImeInitialize();
    ImeAttachWindow(kWindow);
    EXPECT_EQ(Post(WM_IME_COMPOSITION, 0, GCS_RESULTSTR), 0);
    EXPECT_TRUE(Drain().empty());
    ImeShutdown(kWindow);

    ImmTestInstall(true);
    // Removed before ImeInitialize, so the layer starts without this function.
    ImmTestRemoveProc("ImmGetCandidateListW");
    ImeInitialize();
    ImeAttachWindow(kWindow);
    SetCandidates(Numbered(3), 0, 0, 9);
    EXPECT_EQ(Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1), 1);
    std::u16string result = u"ok";
    ImmTestSetResult(result.data(), 2);
    Post(WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event.type, IME_INPUT_COMPOSITION);
    ImeShutdown(kWindow);
    ImmTestInstall(false);
}

// Follows the window's context through its life: none after attaching, the layer's own once
// enabled, and a different one after shutdown. The language bar is hidden while the application is
// active and shown again when it is deactivated or the layer shuts down.
TEST(ImeLifecycle, ShutdownGivesTheContextBackAndRestoresTheLanguageBar) {
    ImmTestInstall(true);
    ImmTestSetToolbarState(1);
    ImeInitialize();
    EXPECT_TRUE(ImmTestToolbarHidden());
    ImeAttachWindow(kWindow);
    HIMC saved = ImmTestGetWindowContext(kWindow);
    EXPECT_EQ(saved, 0u);
    ImeEnable(kWindow);
    HIMC own = ImmTestGetWindowContext(kWindow);
    EXPECT_NE(own, 0u);
    ImeDeactivateApp();
    EXPECT_FALSE(ImmTestToolbarHidden());
    ImeActivateApp();
    EXPECT_TRUE(ImmTestToolbarHidden());
    unsigned live = ImmTestLiveContexts();
    // A record the queue never hands out is freed with the layer.
    Post(WM_IME_ENDCOMPOSITION, 0, 0);
    ImeShutdown(kWindow);
    EXPECT_NE(ImmTestGetWindowContext(kWindow), 0u); // the system's context again
    EXPECT_NE(ImmTestGetWindowContext(kWindow), own);
    // Exactly one context fewer than before shutdown: the layer's own must have been destroyed.
    EXPECT_EQ(ImmTestLiveContexts(), live - 1);
    EXPECT_FALSE(ImmTestToolbarHidden());
    Drain();
    ImmTestInstall(false);
}

// Five commands make six notifications, because setting the page first selects the candidate at
// its start and then moves the page. The order matters, since the notifications are compared one
// by one.
TEST_F(Ime, CandidateCommandsNotifyTheInputMethod) {
    ImeSelectCandidate(kWindow, 0, 4);
    ImeSetCandidatePage(kWindow, 0, 9);
    ImeCloseCandidates(kWindow, 0);
    ImeCancelComposition(kWindow);
    ImeCompleteComposition(kWindow);
    const ImmTestNotify* notifies;
    // Stops the test on another count, so the loop below does not read past the recorded
    // notifications.
    ASSERT_EQ(ImmTestGetNotifies(&notifies), 6u);
    const ImmTestNotify expected[] = {
        {NI_SELECTCANDIDATESTR, 0, 4}, {NI_SELECTCANDIDATESTR, 0, 9},      {NI_SETCANDIDATE_PAGESTART, 0, 9},
        {NI_CLOSECANDIDATE, 0, 0},     {NI_COMPOSITIONSTR, CPS_CANCEL, 0}, {NI_COMPOSITIONSTR, CPS_COMPLETE, 0},
    };
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(notifies[i].action, expected[i].action) << i;
        EXPECT_EQ(notifies[i].index, expected[i].index) << i;
        EXPECT_EQ(notifies[i].value, expected[i].value) << i;
    }
}

} // namespace
