/*
 * Checks the preferences from their defaults and clamps to the three places they are written to:
 * the account blob, the character blob and a local profile file. A setter stores the value, tells
 * listening frames and schedules a flush for the value's location; the flush then hands a blob to
 * the network or character client, or writes the file. Time is faked and the event context belongs
 * to the test's thread, so timers fire when a test steps the clock. The preferences are global
 * state, which is why set-up initializes them and tear-down resets them around each fixture test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/BitIo.h"
#include "Base/Services/Profile.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgForTest.h"
#include "Const/Const.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "GameState/GameStateHandOvers.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTrans.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"
#include "Pref/PrefLocal.h"
#include "Support/ArchiveClose.h"
#include "Support/CallLog.h"
#include "Support/FakeClock.h"
#include "Support/FrameRoot.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

using namespace IPref;

namespace {

// The scheduler's result at which TearDown stops running it.
constexpr unsigned NO_WISH = 0xFFFFFFFF;
constexpr unsigned PREF_TEST_WORKER = 0x10002; // above the executive's worker numbers

void CreateNothing(const EventHdr*, const void*) {}

// What a frame registered for the preference announcements heard, by message id.
std::vector<unsigned> s_announced;
// Ids below 0x10000000 are skipped, so the list holds announcements and none of the frame's other
// messages.
unsigned ListenerProc(const FrameMsgHdr* hdr, void*, void*) {
    if (hdr->msgId >= 0x10000000) s_announced.push_back(hdr->msgId);
    return 0;
}
unsigned Announced(unsigned msgId) {
    return (unsigned)std::count(s_announced.begin(), s_announced.end(), msgId);
}

// The account blobs handed to the network client: with no server they wait in its queue.
unsigned AccountBlobsSent() {
    // Walks the whole queue, where sent blobs stay. The count therefore grows until the queue is
    // destroyed, and callers compare it with an earlier count.
    unsigned count = 0;
    for (GcTrans* trans = IGc::machine.queue.Head(); trans; trans = IGc::machine.queue.Next(trans))
        count += trans->m_code == NET_TRANS_AUTH_DATA;
    return count;
}

// The character client's records, kept instead of going to a game connection.
std::vector<std::vector<uint8_t>> s_charRecords;
// Copies the record, since the tests look at it after the send has returned.
void KeepCharRecord(const void* record, unsigned bytes) {
    s_charRecords.emplace_back((const uint8_t*)record, (const uint8_t*)record + bytes);
}

std::vector<uint8_t> BuildBlob(unsigned location) {
    TArray<uint8_t> blob;
    PrefBuildBlob(location, &blob);
    return std::vector<uint8_t>(blob.Ptr(), blob.Ptr() + blob.Count());
}

// The body of a section of a current blob, or empty when the blob has none.
std::vector<uint8_t> Section(const std::vector<uint8_t>& blob, char tag) {
    // Sections start after the two version bytes. Each has a tag byte, a low-first 16-bit length
    // and the body: a section at 2 with length 4 has its body at 5 and the next tag at 9. The blob
    // must be whole, because the length is taken as given.
    for (size_t at = 2; at + 3 <= blob.size();) {
        size_t length = blob[at + 1] | blob[at + 2] << 8;
        if (blob[at] == (uint8_t)tag)
            return std::vector<uint8_t>(blob.begin() + at + 3, blob.begin() + at + 3 + length);
        at += 3 + length;
    }
    return {};
}

// Sends the blob down the path a server's data would take. A location other than the account is
// treated as the character.
void Decode(unsigned location, const std::vector<uint8_t>& blob) {
    if (location == PREF_LOCATION_ACCT)
        PrefSetAccountData((unsigned)blob.size(), blob.data());
    else
        PrefSetCharData((unsigned)blob.size(), blob.data());
}

// A context on the test's thread: the preferences run inside it, and stepping it runs their flush timers.
class PrefTest : public testing::Test {
protected:
    FakeClock clock;
    EventContext* context = nullptr;

    void SetUp() override {
        CharCliRegister(); // the character blob goes out through the character client
        // Bound to this thread: an idle executive worker stepping it would race with the preferences run here.
        context = IEvt::ContextCreateBoundForTest(CreateNothing, PREF_TEST_WORKER);
        Step(10);
        // PrefInitialize below runs with the context's property set current on this thread, and
        // Step puts it back after every scheduler pass.
        PropContextSet(IEvt::ContextFind(context)->property);
        // The graphics defaults come from an adapter that tells nothing, whichever back end the machine has.
        IGr::g_selectedInterface = GR_INTERFACE_NULL;
        PrefInitialize();
        CallLogClear();
        IGc::account.authDataError = 0; // as after a log-in: the network client takes account blobs
    }
    void TearDown() override {
        // The network client is shut down while the property set is still current. After that the
        // set is taken off, the event system is told to quit and the scheduler gets up to ten
        // passes to finish, so a context that never settles cannot hang the test.
        NetGameClientShutdown();
        GcApiClearAccount();
        PropContextSet(nullptr);
        EventQuit();
        for (unsigned i = 0; i < 10 && EventScheduler(TimeGetMsReal(), PREF_TEST_WORKER) != NO_WISH; ++i) {
        }
        // The resets come after the scheduler has run out, so no late timer meets state that is
        // already gone. They also clear switches set with ParamSetFlag, which would otherwise
        // reach the next test.
        IEvt::ResetForTest();
        IPref::ResetForTest();
        IParam::ResetForTest();
        IGr::g_selectedInterface = 0;
        CallLogClear();
    }
    // The test's property set is taken off while the scheduler runs contexts of its own accord,
    // and put back so that the test's next calls run inside the context again. Step(0) runs what
    // is already due without moving the clock.
    void Step(unsigned ms) {
        PropContextSet(nullptr);
        FakeClock::Advance(ms);
        EventScheduler(TimeGetMsReal(), PREF_TEST_WORKER);
        if (context) PropContextSet(IEvt::ContextFind(context)->property);
    }
    // How many of the queued blobs SendTimes has already reported. It must go back to 0 whenever
    // the queue is emptied.
    unsigned m_sent = 0;

    // Steps in tenths of a second up to untilMs; returns the times at which the account blob was sent. A send
    // made by a zero delay shows at the current time.
    std::vector<unsigned> SendTimes(unsigned untilMs, unsigned* clockMs) {
        std::vector<unsigned> times;
        // Runs timers that are due now, so a write with no delay left is reported at the current
        // time and not a tenth of a second later.
        Step(0);
        for (;;) {
            // Every blob queued since the last look gets the current time, so two sends in one
            // step would show as two entries.
            for (unsigned sent = AccountBlobsSent(); m_sent < sent; ++m_sent)
                times.push_back(*clockMs);
            // The end is tested after looking, so a send at exactly untilMs is still reported. The
            // caller's clock keeps its value, and a further call goes on from there.
            if (*clockMs >= untilMs) return times;
            Step(100);
            *clockMs += 100;
        }
    }
};

TEST_F(PrefTest, DefaultsHoldAfterInitialize) {
    struct ValueCase {
        unsigned pref;
        uint32_t value;
    };
    // The two language rows are worked out from the system language with the same clamps, so the
    // table holds on a machine of any language.
    const ValueCase values[] = {
        {PREF_VALUE_AUTO_TOURN_PARTY_SORT, 1},
        {PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE, 18},
        {PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE2, 7},
        {PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE, 18},
        {PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE2, 7},
        {PREF_VALUE_FLOATER_SCALE, 50},
        {PREF_VALUE_INVENTORY_BAG, 1},
        {PREF_VALUE_SCREEN_SIZE_X, 1024},
        {PREF_VALUE_SCREEN_SIZE_Y, 768},
        {PREF_VALUE_SKILL_LIST_FILTER_RARITY, 2},
        {PREF_VALUE_SKILL_LIST_SORT_METHOD, 0},
        {PREF_VALUE_SKILL_LIST_VIEW_MODE, 2},
        {PREF_VALUE_SOUND_QUALITY, 2},
        {PREF_VALUE_TEXTURE_LOD, 2}, // the adapter reports no video memory
        {PREF_VALUE_VOL_BACKGROUND, 75},
        {PREF_VALUE_VOL_UI, 75},
        {PREF_VALUE_WINDOW_SIZE_X, 1024},
        {PREF_VALUE_WINDOW_SIZE_Y, 768},
        {PREF_VALUE_CAMERA_FOV, 75},
        {PREF_VALUE_CAMERA_ROTATION_SPEED, 100},
        {PREF_VALUE_SCREEN_BORDERLESS, 2},
        {PREF_VALUE_VOL_MASTER, 100},
        {PREF_VALUE_MOBILE_UI_SCALE, 2},
        {PREF_VALUE_LAST_LOGIN_METHOD, 0},
        {PREF_VALUE_LANGUAGE, PrefClampLanguage(PREF_VALUE_LANGUAGE, OsGetUserLanguage())},
        {PREF_VALUE_LANGUAGE_AUDIO, PrefClampLanguageAudio(PREF_VALUE_LANGUAGE_AUDIO, OsGetUserLanguage())},
        {PREF_VALUE_VOTE, 0},
    };
    for (const ValueCase& c : values)
        EXPECT_EQ(PrefGetValue(c.pref), c.value) << c.pref;
    // The mapped default whose stored form differs.
    EXPECT_EQ(PrefGetStoredValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 0u);

    // Flags that start set. The loop goes over all flags, so one that is wrongly set fails as well
    // as one that is wrongly clear.
    const unsigned set[] = {11, 12, 13, 14, 15, 16, 18, 19, 21, 23, 24, 45, 46, 47, 48, 50, 57, 58,  59,  61, 62,
                            63, 64, 65, 67, 68, 70, 71, 72, 73, 74, 75, 76, 77, 79, 94, 97, 98, 100, 103, 106};
    for (unsigned pref = 0; pref < PREF_FLAGS; ++pref) {
        bool expected = std::find(std::begin(set), std::end(set), pref) != std::end(set);
        EXPECT_EQ(PrefGetFlag(pref) != 0, expected) << pref;
    }
    // These are the enum values and not the choice indices, which can differ: the UI scale's index
    // 0 stands for -1.
    const int enums[PREF_ENUMS] = {0, 0, 0, 3, 1, 1, 0, 0};
    for (unsigned pref = 0; pref < PREF_ENUMS; ++pref)
        EXPECT_EQ(PrefGetEnum(pref), enums[pref]) << pref;
    for (unsigned pref = 0; pref < PREF_STRINGS; ++pref)
        EXPECT_EQ(PrefGetString(pref)[0], 0) << pref;
    // Windows 0 to 53 start visible and later ones hidden. The hidden ones matter for the blob,
    // where even a default account has records for them.
    for (unsigned pref = 0; pref < PREF_WINDOWS; ++pref) {
        EXPECT_TRUE(PrefIsWindowDefault(pref)) << pref;
        EXPECT_EQ(PrefIsWindowVisible(pref), pref <= 53) << pref;
    }
    EXPECT_EQ(memcmp(PrefGetKeyBlock(), ConstKeyGetDefaultBindings(), KEYS * 4), 0);
    EXPECT_EQ(PrefGetPostProcFlags(), 0x1Du | 0x02 | 0x40);
    EXPECT_EQ(PrefGetChatFilterLevel(), 1u);
}

TEST_F(PrefTest, UiSizeNormalSwitchPicksTheSmallScales) {
    // SetUp has already initialized the preferences, and the switch counts during initialization,
    // so they are reset and initialized once more.
    IPref::ResetForTest();
    ParamSetFlag(PARAM_UISIZENORMAL, 1);
    PrefInitialize();
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_MOBILE_UI_SCALE), 2u); // 3 is clamped
}

// These functions work on constant tables, so no fixture and no PrefInitialize are needed.
TEST(PrefConst, ClampsAndLookups) {
    struct ClampCase {
        unsigned pref;
        uint32_t value;
        uint32_t result;
    };
    // A value out of bounds becomes the row's replacement, which need not be the nearest bound or
    // the default: a field of view of 120 gives 50, as 10 does, while the default is 75.
    // 0xFFFFFFF6 is -10 as a signed number and becomes 0.
    const ClampCase cases[] = {
        {PREF_VALUE_CAMERA_FOV, 120, 50},
        {PREF_VALUE_CAMERA_FOV, 10, 50},
        {PREF_VALUE_CAMERA_FOV, 80, 80},
        {PREF_VALUE_SCREEN_SIZE_X, 300, 640},
        {PREF_VALUE_FLOATER_SCALE, 101, 0},
        {PREF_VALUE_FLOATER_SCALE, 100, 100},
        {PREF_VALUE_VOL_MASTER, 250, 250},
        {PREF_VALUE_WINDOW_POS_X, 0xFFFFFFF6, 0},
        {PREF_VALUE_CAMERA_ROTATION_SPEED, 176, 25},
        {PREF_VALUE_FULLSCREEN_GAMMA, 0x38001, 0},
        {PREF_VALUE_CLOCK_MODE, 3, 0},
    };
    for (const ClampCase& c : cases)
        EXPECT_EQ(PrefClampValue(c.pref, c.value), c.result) << c.pref << " " << c.value;
    EXPECT_EQ(PrefClampMobileUiScale(PREF_VALUE_MOBILE_UI_SCALE, 3), 2u);
    // -1 passes through unchanged, while 3 is brought down to 2.
    EXPECT_EQ(PrefClampMobileUiScale(PREF_VALUE_MOBILE_UI_SCALE, (uint32_t)-1), (uint32_t)-1);
    EXPECT_EQ(PrefClampLanguage(PREF_VALUE_LANGUAGE, 17), 17u);
    // 11 is not taken as a language here; the result is the one for the system's language.
    EXPECT_EQ(PrefClampLanguage(PREF_VALUE_LANGUAGE, 11), PrefClampLanguage(PREF_VALUE_LANGUAGE, OsGetUserLanguage()));
    EXPECT_EQ(PrefClampLanguage(PREF_VALUE_LANGUAGE, 7), 0u); // not offered

    std::vector<unsigned> charFlags;
    PrefFlagInfo flag;
    // PrefNextFlagAt moves pref on to the next flag of the location, starting with pref itself.
    // The loop's increment steps past the one just found; without it the same flag would come back
    // for ever.
    for (unsigned pref = 0; PrefNextFlagAt(PREF_LOCATION_CHAR, &pref, &flag); ++pref)
        charFlags.push_back(pref);
    EXPECT_EQ(charFlags, (std::vector<unsigned>{11, 12, 13, 14, 15, 16, 48, 49}));
    unsigned pref = 0;
    PrefWindowInfo window;
    // A key that is not in the table leaves pref at PREF_WINDOWS. The next search starts with that
    // value and still finds its row, so what pref held before does not matter.
    EXPECT_FALSE(PrefFindWindowByKey(2, &pref, &window));
    EXPECT_EQ(pref, PREF_WINDOWS);
    EXPECT_TRUE(PrefFindWindowByKey(94, &pref, &window));
    // Keys and window numbers are separate: key 94 belongs to window 96. Blobs carry keys.
    EXPECT_EQ(pref, 96u);
    EXPECT_EQ(window.location, (uint32_t)PREF_LOCATION_CHAR);
}

TEST(PrefConst, GraphicsRecommendation) {
    uint32_t out[PREF_GRAPHICS_WORDS];
    PrefRecommendGraphics(0x100, 24u << 20, 1, 1, out);
    EXPECT_EQ(out[PREF_GRAPHICS_REFLECTIONS], 0u);
    EXPECT_EQ(out[PREF_GRAPHICS_TERRAIN], 2u);
    EXPECT_EQ(out[PREF_GRAPHICS_SHADOWS], 1u);
    EXPECT_EQ(out[PREF_GRAPHICS_POST_PROCESS], 0u);
    EXPECT_EQ(out[PREF_GRAPHICS_TEXTURE_LOD], 0u);
    PrefRecommendGraphics(0x2448100, 256u << 20, 2, 2, out);
    // All seven words are compared at once, so a setting that moves to another place in the output
    // fails too.
    const uint32_t high[PREF_GRAPHICS_WORDS] = {1, 1, 1, 3, 2, 3, 0};
    EXPECT_EQ(std::vector<uint32_t>(out, out + 7), std::vector<uint32_t>(high, high + 7));
}

TEST_F(PrefTest, ChangesAreAnnouncedAndScheduledOnce) {
    CFrameRoot root;
    // The frame hears one id for each kind of preference: 0x1000013e for enums, 0x1000013f for
    // flags, 0x10000140 for values and 0x10000141 for windows.
    FrameId listener = FrameCreate(root.Id(), 0, 0, ListenerProc, 0, nullptr);
    for (unsigned msgId : {0x1000013eu, 0x1000013fu, 0x10000140u, 0x10000141u})
        FrameRegisterMsg(listener, msgId);
    // Flag 5 is set by neither value: both count as set.
    PrefSetFlag(5, 1);
    CallLogClear();
    s_announced.clear();
    // Going from 1 to 2 is no change, since both are non-zero, and nothing is announced.
    PrefSetFlag(5, 2);
    EXPECT_EQ(s_announced.size(), 0u);
    PrefSetFlag(5, 0);
    EXPECT_EQ(Announced(0x1000013f), 1u);

    PrefSetValue(PREF_VALUE_VOTE, 100);
    // Unlike a flag, a value is announced again even when it is set to what it already holds.
    PrefSetValue(PREF_VALUE_VOTE, 100);
    EXPECT_EQ(Announced(0x10000140), 2u);

    PrefSetEnum(PREF_ENUM_UI_SCALE, 7);
    // 7 is not one of the row's choices, so the first choice is taken: index 0, whose value is -1.
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), -1);
    EXPECT_EQ(PrefGetEnumIndex(PREF_ENUM_UI_SCALE), 0u);
    EXPECT_EQ(Announced(0x1000013e), 1u);

    PrefSetValue(PREF_VALUE_CAMERA_FOV, 40); // not strict: clamped
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 50u);

    PrefWindow window = {3, 10, 20, 300, 200};
    PrefSetWindow(0, &window);
    window.x = 10.4f; // rounds to the same place
    PrefSetWindow(0, &window);
    // 10.4 and 10 are the same place after rounding, so the second call announces nothing.
    EXPECT_EQ(Announced(0x10000141), 1u);
    EXPECT_FALSE(PrefIsWindowDefault(0));
    PrefResetWindow(0);
    EXPECT_TRUE(PrefIsWindowDefault(0));
    PrefSetWindowVisible(60, true);
    EXPECT_TRUE(PrefIsWindowVisible(60));
    // The reset and the visibility change add one announcement each to the first.
    EXPECT_EQ(Announced(0x10000141), 3u);

    // Strings are compared by their row's case rule and send nothing.
    PrefSetString(PREF_STRING_SLOT_ORDER, u"Abc");
    PrefSetString(PREF_STRING_EMAIL, u"Me@Example.test");
    CallLogClear();
    s_announced.clear();
    // The address row ignores case, so this is no change and the old spelling stays. The slot
    // order row below counts case, so "abc" replaces "Abc".
    PrefSetString(PREF_STRING_EMAIL, u"me@example.test");
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"Me@Example.test");
    PrefSetString(PREF_STRING_SLOT_ORDER, u"abc");
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"abc");
    EXPECT_EQ(s_announced.size(), 0u);

    unsigned clockMs = 0;
    // 30000 ms covers the longer of the two delays, so a second write scheduled by the window
    // changes would show here.
    EXPECT_EQ(SendTimes(30000, &clockMs).size(), 1u); // one account write for all of the above
}

TEST_F(PrefTest, FramePlacementConversion) {
    // Bit 0x01 keeps its place, 0x02 has no counterpart in the frame's flags, and the higher bits
    // move down by one: 0x10 becomes 0x08 and 0x40 becomes 0x20. The numbers are also in another
    // order, with height before width and y last.
    PrefWindow window = {0x01 | 0x02 | 0x10 | 0x40, 1, 2, 3, 4};
    PrefFramePlacement placement;
    PrefWindowToFrame(&window, &placement);
    EXPECT_EQ(placement.flags, 0x01u | 0x08 | 0x20);
    EXPECT_EQ(placement.numbers[0], 1.0f); // x
    EXPECT_EQ(placement.numbers[1], 4.0f); // height
    EXPECT_EQ(placement.numbers[2], 3.0f); // width
    EXPECT_EQ(placement.numbers[3], 2.0f); // y
    // The visible bit comes from the stored record, the rest from the frame.
    PrefSetWindowVisible(60, true);
    placement.flags = 0x02 | 0x04 | 0x10;
    PrefWindow back;
    PrefWindowFromFrame(60, &placement, &back);
    // The frame's 0x02, 0x04 and 0x10 move up to 0x04, 0x08 and 0x20. The 0x01 comes from window
    // 60, which was made visible above.
    EXPECT_EQ(back.flags, 0x01u | 0x04 | 0x20 | 0x08);
    EXPECT_EQ(back.height, 4.0f);
    EXPECT_EQ(back.y, 2.0f);
}

TEST_F(PrefTest, ChatFilterLevels) {
    // The last step goes from 2 back to 1, so a level must replace the one before it and not add
    // to it.
    const unsigned levels[] = {0, 1, 2, 1};
    for (unsigned level : levels) {
        PrefSetChatFilter(level);
        EXPECT_EQ(PrefGetChatFilterLevel(), level);
    }
}

TEST_F(PrefTest, WritesWaitForTheFirstChangesDelay) {
    struct Change {
        // Counted from the start of the case and not from the change before.
        unsigned atMs;
        bool window;
    };
    struct TimingCase {
        const char* name;
        std::vector<Change> changes;
        unsigned writeAtMs;
    };
    // An ordinary change waits 3000 ms and a window change 30000, counted from the first change.
    // An ordinary change at 10000 after a window change finds its 3000 already over and is written
    // at once. A window change at 1000 after an ordinary one moves the write from 3000 to 4000,
    // and not to 31000.
    const TimingCase cases[] = {
        {"two ordinary changes", {{0, false}, {2500, false}}, 3000},
        {"window then ordinary", {{0, true}, {10000, false}}, 10000},
        {"ordinary then window", {{0, false}, {1000, true}}, 4000},
        {"window alone", {{0, true}}, 30000},
    };
    // Gives every window change a new x, also from case to case. An unchanged window would
    // schedule nothing.
    float toggle = 0;
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        GcTransDestroyAll(); // the blobs of the case before
        // Goes with the emptied queue: with the old count, the first blob of this case would be
        // missed.
        m_sent = 0;
        unsigned clockMs = 0;
        std::vector<unsigned> times;
        for (const Change& change : c.changes) {
            // Steps up to the moment of the change and keeps any write that happens on the way, so
            // one that comes too early fails the comparison.
            std::vector<unsigned> early = SendTimes(change.atMs, &clockMs);
            times.insert(times.end(), early.begin(), early.end());
            ++toggle;
            if (change.window) {
                PrefWindow window = {3, toggle, 0, 100, 100};
                PrefSetWindow(1, &window);
            } else {
                PrefSetFlag(5, !PrefGetFlag(5));
            }
        }
        // Runs on past the longest delay, so the comparison also shows that there was one write
        // and no second.
        std::vector<unsigned> late = SendTimes(40000, &clockMs);
        times.insert(times.end(), late.begin(), late.end());
        EXPECT_EQ(times, std::vector<unsigned>{c.writeAtMs});
    }
}

TEST_F(PrefTest, QuitWritesPendingServerLocationsAtOnce) {
    CCharacter controlled;
    CharCliContextGet()->playerControlledChar = &controlled;
    s_charRecords.clear();
    CharMsgSetSendHookForTest(KeepCharRecord);
    PrefSetFlag(5, 1);  // account
    PrefSetFlag(11, 0); // character
    PrefWindow window = {3, 5, 5, 50, 50};
    PrefSetWindow(2, &window);
    // Three changes touch two locations, so two blobs go out: the account's with flag 5 and window
    // 2, the character's with flag 11.
    PrefFlush();
    EXPECT_EQ(AccountBlobsSent(), 1u);
    // The character blob goes out as message 69: its byte count, then its bytes.
    std::vector<uint8_t> blob = BuildBlob(PREF_LOCATION_CHAR);
    ASSERT_EQ(s_charRecords.size(), 1u);
    const std::vector<uint8_t>& record = s_charRecords[0];
    // The record has a fixed size however short the blob is, so a reader needs the byte count at
    // offset 4 to know where the blob ends.
    ASSERT_EQ(record.size(), 8u + CHAR_CLI_PREF_DATA_BYTES);
    EXPECT_EQ(record[0] | record[1] << 8, 69);
    EXPECT_EQ(record[4] | record[5] << 8, (int)blob.size());
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 8, record.begin() + 8 + blob.size()), blob);
    // Nothing is left to write when the timers would have fired.
    unsigned clockMs = 0;
    SendTimes(40000, &clockMs);
    EXPECT_EQ(AccountBlobsSent(), 1u);
    EXPECT_EQ(s_charRecords.size(), 1u);
    // The hook and the character pointer are global, and the character lives in this function, so
    // both are taken back before it returns.
    CharMsgSetSendHookForTest(nullptr);
    CharCliContextGet()->playerControlledChar = nullptr;
}

TEST_F(PrefTest, ResetLocationsDropsPendingServerWrites) {
    PrefSetFlag(5, 1);
    PrefSetString(PREF_STRING_SLOT_ORDER, u"x");
    // Brings the server-held preferences back to their defaults and cancels the two pending
    // changes. 40000 ms without a send is longer than either delay.
    PrefResetLocations();
    EXPECT_EQ(PrefGetFlag(5), 0u);
    EXPECT_EQ(PrefGetString(PREF_STRING_SLOT_ORDER)[0], 0);
    unsigned clockMs = 0;
    EXPECT_TRUE(SendTimes(40000, &clockMs).empty());
}

TEST_F(PrefTest, WindowRecordEncoding) {
    TArray<uint8_t> bytes;
    // The record stores edges and not sizes. x runs from 10 to 310, which is 0x0136 and too large
    // for a byte, so both x edges take two bytes, low first. y runs from 20 to 220 and takes one
    // byte an edge. The first byte is the flag 0x01 plus 0x40, the mark for the one-byte y pair.
    PrefWindow window = {1, 10, 20, 300, 200};
    PrefWriteWindowRecord(&bytes, &window);
    EXPECT_EQ(std::vector<uint8_t>(bytes.Ptr(), bytes.Term()),
              (std::vector<uint8_t>{0x41, 10, 0, 0x36, 0x01, 20, 220}));

    // Each anchoring of each axis, compact and wide, reads back as written.
    const PrefWindow windows[] = {
        {0x01, 10, 20, 300, 200},
        {0x04 | 0x20, -50, 40, 900, 30},
        {0x10 | 0x08, 700, -3, 20, 500},
        {0x40, 5000, 6000, 100, 10},
        {0x3D, 1, 2, 3, 4},
    };
    for (const PrefWindow& w : windows) {
        // The writer appends, so the array is emptied for each case.
        bytes.SetCount(0);
        PrefWriteWindowRecord(&bytes, &w);
        // The first byte alone tells how long the record is, which lets a reader step from one
        // record to the next.
        ASSERT_EQ(bytes.Count(), PrefWindowRecordBytes(bytes[0]));
        PrefWindow read;
        ASSERT_TRUE(PrefReadWindowRecord(bytes.Ptr(), bytes.Count(), &read));
        // None of the cases sets 0x02, because that bit is not stored and would not come back.
        EXPECT_EQ(read.flags, w.flags);
        EXPECT_EQ(read.x, w.x);
        EXPECT_EQ(read.y, w.y);
        EXPECT_EQ(read.width, w.width);
        EXPECT_EQ(read.height, w.height);
        // With one byte missing the record is refused.
        EXPECT_FALSE(PrefReadWindowRecord(bytes.Ptr(), bytes.Count() - 1, &read));
    }
}

// The width code and value of VOTE (key 33) in the blob's bit stream.
std::pair<unsigned, uint32_t> VoteInBlob(const std::vector<uint8_t>& blob) {
    std::vector<uint8_t> v = Section(blob, 'v');
    // The section starts with the size of its key map in bytes, then the map with one bit for each
    // key, then the packed values.
    unsigned n = v[0];
    CBitReaderLsb bits;
    bits.Init(v.data() + 1 + n, (unsigned)v.size() - 1 - n);
    for (unsigned key = 0; key < 8 * n; ++key) {
        // A key without its bit has no value in the stream. The others must be read in order, even
        // though one is wanted, because the length of each is known only from its own code.
        if (!((v[1 + key / 8] >> (key % 8)) & 1)) continue;
        unsigned code = bits.Read(2);
        // Codes 0 to 3 mean 4, 8, 16 and 32 bits.
        uint32_t value = bits.Read(4u << code);
        if (key == 33) return {code, value};
    }
    // 99 is no width code, so a missing key fails the caller's comparison.
    return {99, 0};
}

TEST_F(PrefTest, ValueWidthCodes) {
    // Each width below 32 bits is used up to half its unsigned range: 7 still goes in 4 bits,
    // while 8 takes 8, and 128 takes 16. The first case also shows that VOTE is written when it is
    // 0, its default.
    const std::pair<uint32_t, unsigned> cases[] = {{0, 0},   {7, 0},     {8, 1},     {127, 1},
                                                   {128, 2}, {32767, 2}, {32768, 3}, {0xFFFFFFFF, 3}};
    for (const auto& [value, code] : cases) {
        PrefSetValue(PREF_VALUE_VOTE, value);
        EXPECT_EQ(VoteInBlob(BuildBlob(PREF_LOCATION_ACCT)), std::make_pair(code, value)) << value;
    }
    // A mapped value travels in its stored form and comes back as its client value.
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 3);
    EXPECT_EQ(PrefGetStoredValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 7u);
    std::vector<uint8_t> blob = BuildBlob(PREF_LOCATION_ACCT);
    // Puts the default back, so that the 3 read at the end can come from nowhere but the blob.
    PrefResetLocations();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 0u);
    Decode(PREF_LOCATION_ACCT, blob);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 3u);
}

TEST_F(PrefTest, DefaultAccountWritesOnlyHiddenWindowsAndNoKeys) {
    std::vector<uint8_t> blob = BuildBlob(PREF_LOCATION_ACCT);
    // 8 is the current account version. The character blob has its own numbering and stands at 5.
    EXPECT_EQ(blob[0] | blob[1] << 8, 8);
    std::vector<uint8_t> keys = Section(blob, 'K');
    EXPECT_EQ(keys, (std::vector<uint8_t>{0, 0}));
    std::vector<uint8_t> w = Section(blob, 'w');
    ASSERT_EQ(w[0], 16);
    const unsigned hidden = 51 - 2; // 54-104 without the local window 73 and the character window 96
    // One size byte, a key map of 16 bytes and five bytes for each hidden window: 1 + 16 + 49 * 5
    // = 262.
    ASSERT_EQ(w.size(), 1 + 16 + hidden * 5);
    // The records start at byte 17. 0x60 marks both pairs as one byte an edge, and with the
    // visible bit clear and four zero edges this is the shortest record.
    for (unsigned i = 0; i < hidden; ++i)
        EXPECT_EQ(std::vector<uint8_t>(w.begin() + 17 + i * 5, w.begin() + 22 + i * 5),
                  (std::vector<uint8_t>{0x60, 0, 0, 0, 0}));
    // Only the bindings that differ from the defaults are written.
    uint32_t bindings[KEYS];
    // Starts from the defaults, so the two entries changed below are the whole difference.
    memcpy(bindings, ConstKeyGetDefaultBindings(), sizeof bindings);
    bindings[3] = 0x1234;
    bindings[116] = 5;
    PrefSetKeyBlock(KEYS, bindings);
    // A count, then index and binding for each entry, all 16 bits and low first: 3 with 0x1234,
    // then 116 with 5. The bindings are 32 bits wide in memory.
    EXPECT_EQ(Section(BuildBlob(PREF_LOCATION_ACCT), 'K'),
              (std::vector<uint8_t>{2, 0, 3, 0, 0x34, 0x12, 116, 0, 5, 0}));

    std::vector<uint8_t> charBlob = BuildBlob(PREF_LOCATION_CHAR);
    EXPECT_EQ(charBlob[0] | charBlob[1] << 8, 5);
    EXPECT_EQ(Section(charBlob, 'f')[0], 8);
    // The map must reach key 94 of the character's window, which is in byte 94 / 8 = 11, so it
    // takes 12 bytes.
    EXPECT_EQ(Section(charBlob, 'w')[0], 12);
}

// Everything the account holds set away from its default, at its widest.
void FillAccount() {
    PrefFlagInfo flag;
    for (unsigned pref = 0; PrefNextFlagAt(PREF_LOCATION_ACCT, &pref, &flag); ++pref)
        PrefSetFlag(pref, !PrefGetFlag(pref));
    uint32_t keys[KEYS];
    // The bindings differ from one another, so a mix-up between keys shows, and they fit the 16
    // bits that the blob has for them.
    for (unsigned i = 0; i < KEYS; ++i)
        keys[i] = 0xFFFF - i;
    PrefSetKeyBlock(KEYS, keys);
    // Longer than the row holds: 255 of the 300 characters are kept.
    std::u16string slots(300, u'\x4E2D');
    PrefSetString(PREF_STRING_SLOT_ORDER, slots.c_str());
    // Values close to the 32-bit maximum take the widest code, and adding the number makes each
    // one different.
    for (unsigned pref : {3u, 4u, 5u, 6u, (unsigned)PREF_VALUE_VOTE})
        PrefSetValue(pref, 0xFFFFFFF0 + pref);
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 4);
    // Covers windows of every location; the round trip then looks at those of the account.
    // Coordinates this large do not fit the one-byte form, so the records are the long ones.
    for (unsigned pref = 0; pref < PREF_WINDOWS; ++pref) {
        PrefWindow window = {0x7F, -20000.0f - pref, 30000.0f + pref, 40000, 50000};
        PrefSetWindow(pref, &window);
    }
}

TEST_F(PrefTest, AccountRoundTripStaysWithinTheServersLimit) {
    FillAccount();
    std::vector<uint8_t> blob = BuildBlob(PREF_LOCATION_ACCT);
    EXPECT_LE(blob.size(), 2048u);
    // The state is copied before the reset, because the comparison after decoding needs the values
    // that went into the blob.
    std::vector<uint32_t> flags, keys(PrefGetKeyBlock(), PrefGetKeyBlock() + KEYS);
    for (unsigned pref = 0; pref < PREF_FLAGS; ++pref)
        flags.push_back(PrefGetFlag(pref) != 0);
    std::u16string slots = PrefGetString(PREF_STRING_SLOT_ORDER);
    EXPECT_EQ(slots.size(), 255u);
    std::vector<PrefWindow> windows(PREF_WINDOWS);
    for (unsigned pref = 0; pref < PREF_WINDOWS; ++pref)
        PrefGetWindow(pref, &windows[pref]);

    PrefResetLocations();
    Decode(PREF_LOCATION_ACCT, blob);
    for (unsigned pref = 0; pref < PREF_FLAGS; ++pref) {
        if (PrefGetFlagInfo(pref).location == PREF_LOCATION_ACCT) {
            EXPECT_EQ(PrefGetFlag(pref) != 0, flags[pref] != 0) << pref;
        }
    }
    EXPECT_EQ(std::vector<uint32_t>(PrefGetKeyBlock(), PrefGetKeyBlock() + KEYS), keys);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), slots);
    for (unsigned pref : {3u, 4u, 5u, 6u, (unsigned)PREF_VALUE_VOTE})
        EXPECT_EQ(PrefGetValue(pref), 0xFFFFFFF0 + pref);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 4u);
    for (unsigned pref = 0; pref < PREF_WINDOWS; ++pref) {
        // Windows kept elsewhere were reset and are not in this blob, so they cannot come back
        // from it.
        if (PrefGetWindowInfo(pref).location != PREF_LOCATION_ACCT) continue;
        PrefWindow window;
        PrefGetWindow(pref, &window);
        // Bit 1 is not stored; the wide pair holds the far edge at 16 bits.
        EXPECT_EQ(window.flags, 0x7Du) << pref;
        EXPECT_EQ(window.x, windows[pref].x) << pref;
    }
    EXPECT_EQ(AccountBlobsSent(), 0u); // decoding writes nothing back
}

TEST_F(PrefTest, CharacterBlobRoundTripHidesTheCharacterWindow) {
    // Flag 11 starts set and flag 49 clear. Both are turned round, so defaults left in place would
    // not pass.
    PrefSetFlag(11, 0);
    PrefSetFlag(49, 1);
    PrefWindow window = {0x43, 10, 10, 100, 100};
    PrefSetWindow(96, &window);
    std::vector<uint8_t> blob = BuildBlob(PREF_LOCATION_CHAR);
    EXPECT_LE(blob.size(), 256u);
    PrefResetLocations();
    // Character data without any bytes must hide this window, so it is first made visible to let
    // the change show.
    PrefSetWindowVisible(96, true);
    PrefSetCharData(0, nullptr);
    EXPECT_FALSE(PrefIsWindowVisible(96));
    Decode(PREF_LOCATION_CHAR, blob);
    EXPECT_EQ(PrefGetFlag(11), 0u);
    EXPECT_EQ(PrefGetFlag(49), 1u);
    PrefWindow read;
    PrefGetWindow(96, &read);
    // 0x43 comes back as 0x41: the visible bit returns with the blob, and 0x02 is not stored.
    EXPECT_EQ(read.flags, 0x41u);
    EXPECT_EQ(read.width, 100.0f);
}

TEST_F(PrefTest, BlobVersions) {
    PrefWindow moved = {3, 40, 40, 200, 200};
    // Newer than this client: nothing changes.
    std::vector<uint8_t> newer = {9, 0, 'f', 3, 0, 1, 0x08, 0x08};
    Decode(PREF_LOCATION_ACCT, newer);
    EXPECT_EQ(PrefGetFlag(23), 1u);
    EXPECT_EQ(PrefGetFlag(22), 0u);

    // Version 1: keys 3 and 5 carried over, key 6 inverted (a character flag, so skipped), key 4 cleared.
    PrefSetWindow(19, &moved);
    // Before version 4 sections have no length. Here 'f' is followed by a 16-bit word of flags,
    // 0x0020 for key 5, and 'k' by a 16-bit count and one byte for each binding.
    std::vector<uint8_t> v1 = {1, 0, 'f', 0x20, 0x00, 'k', 1, 0, 50};
    Decode(PREF_LOCATION_ACCT, v1);
    EXPECT_EQ(PrefGetFlag(22), 1u); // key 5
    EXPECT_EQ(PrefGetFlag(23), 0u); // key 3
    EXPECT_EQ(PrefGetFlag(47), 0u); // key 4
    EXPECT_EQ(PrefGetKeyBlock()[0], 50u);
    EXPECT_FALSE(PrefIsWindowDefault(19));

    // Version 5 resets window 7 after reading.
    PrefSetWindow(7, &moved);
    // The flags have one map byte for the keys present and one for their values. 0x08 in both
    // means that key 3, flag 23, is given and set. The version 1 blob had cleared it, so finding
    // it set shows that this one was read.
    std::vector<uint8_t> v5 = {5, 0, 'f', 3, 0, 1, 0x08, 0x08};
    Decode(PREF_LOCATION_ACCT, v5);
    EXPECT_TRUE(PrefIsWindowDefault(7));
    EXPECT_EQ(PrefGetFlag(23), 1u);

    // Version 3 gains section lengths; windows 44-72 lose their visible bit.
    PrefWindowInfo info44 = PrefGetWindowInfo(44);
    ASSERT_EQ(info44.key, 90u);
    // The string has a count of 2 characters, the 'a' and its end. The window map has 12 bytes,
    // because key 90 is bit 2 of byte 11, hence the 0x04 in the last one.
    std::vector<uint8_t> v3 = {3, 0, 's', 2, 'a', 0, 0, 0, 'w', 12};
    v3.resize(v3.size() + 12);
    v3.back() = 0x04; // key 90
    // A visible window with one-byte edges: x and y both run from 5 to 10, which gives the width
    // of 5. The upgrade takes the visible bit away, so the flags read 0.
    for (uint8_t b : {0x61, 5, 10, 5, 10})
        v3.push_back(b);
    Decode(PREF_LOCATION_ACCT, v3);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"a");
    PrefWindow read;
    PrefGetWindow(44, &read);
    EXPECT_EQ(read.flags, 0u);
    EXPECT_EQ(read.width, 5.0f);

    // An unknown tag before version 4 cannot be measured: the blob is ignored.
    std::vector<uint8_t> bad = {2, 0, 'x', 0, 0, 0, 0};
    PrefSetString(PREF_STRING_SLOT_ORDER, u"kept");
    Decode(PREF_LOCATION_ACCT, bad);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"kept");

    // Character version 2 upgrades to 5.
    std::vector<uint8_t> char2 = {2, 0, 0x05, 0, 0x3C};
    TArray<uint8_t> upgraded;
    // The old character layout has no tags. The result has an 'f' section of five bytes: a map
    // size of 2, then the keys present and their values, with keys 3 and 5 given and set.
    ASSERT_TRUE(PrefUpgradeBlob(PREF_LOCATION_CHAR, 2, (unsigned)char2.size(), char2.data(), &upgraded));
    EXPECT_EQ(std::vector<uint8_t>(upgraded.Ptr(), upgraded.Term()),
              (std::vector<uint8_t>{5, 0, 'f', 5, 0, 2, 0x28, 0, 0x28, 0}));
    // The version 4 window section has no length either. The upgrade drops it, and the four flag
    // bytes gain a length of 5 and a map size of 2.
    std::vector<uint8_t> char4 = {4, 0, 'w', 1, 94, 0x60, 0, 0, 0, 0, 'f', 1, 0, 2, 0};
    upgraded.SetCount(0);
    ASSERT_TRUE(PrefUpgradeBlob(PREF_LOCATION_CHAR, 4, (unsigned)char4.size(), char4.data(), &upgraded));
    EXPECT_EQ(std::vector<uint8_t>(upgraded.Ptr(), upgraded.Term()),
              (std::vector<uint8_t>{5, 0, 'f', 5, 0, 2, 1, 0, 2, 0}));
    // There is no upgrade from character version 1.
    EXPECT_FALSE(PrefUpgradeBlob(PREF_LOCATION_CHAR, 1, 2, char2.data(), &upgraded));
}

TEST_F(PrefTest, KeySectionStopsAtABadIndex) {
    // Fourteen bytes hold the count 3 and the pairs 0 with 1, 1 with 2 and 200 with 3. The index
    // 200 ends the decoding, while the two entries before it stay. The flag section behind it
    // would have cleared flag 23.
    std::vector<uint8_t> blob = {8, 0, 'K', 14, 0, 3, 0,   0, 0, 1, 0,    1,   0,
                                 2, 0, 200, 0,  3, 0, 'f', 3, 0, 1, 0x08, 0x00};
    Decode(PREF_LOCATION_ACCT, blob);
    EXPECT_EQ(PrefGetKeyBlock()[0], 1u);
    EXPECT_EQ(PrefGetKeyBlock()[1], 2u);
    EXPECT_EQ(PrefGetFlag(23), 1u); // the later section was not read
}

TEST_F(PrefTest, DamagedBlobsKeepWhatCameBefore) {
    PrefSetValue(PREF_VALUE_VOTE, 1234);
    PrefSetFlag(5, 1);
    std::vector<uint8_t> blob = BuildBlob(PREF_LOCATION_ACCT);
    // Every cut of a valid blob decodes without harm.
    for (size_t cut = 0; cut <= blob.size(); ++cut) {
        // Each cut starts from the defaults. The last one is the whole blob, which is why the
        // value must be there after the loop.
        PrefResetLocations();
        std::vector<uint8_t> part(blob.begin(), blob.begin() + cut);
        Decode(PREF_LOCATION_ACCT, part);
    }
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 1234u);
    // A window section cut short leaves the flags and values read before it, and the log says which section.
    PrefResetLocations();
    // Three bytes less leave the final window record incomplete.
    std::vector<uint8_t> part(blob.begin(), blob.end() - 3);
    {
        CLogCapture log;
        Decode(PREF_LOCATION_ACCT, part);
        std::vector<std::u16string> lines = log.Lines();
        // One damaged section gives one line, however many windows were still to come.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(u": the window section is cut short"), std::u16string::npos);
    }
    EXPECT_EQ(PrefGetFlag(5), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 1234u);
    // Unknown sections of a newer layout are skipped by their length.
    std::vector<uint8_t> withExtra = {8, 0, 'z', 2, 0, 9, 9};
    // The extra section is put right behind the version bytes, so everything of value lies after
    // it and is reached only if its length is used to step over it.
    withExtra.insert(withExtra.end(), blob.begin() + 2, blob.end());
    PrefResetLocations();
    Decode(PREF_LOCATION_ACCT, withExtra);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 1234u);
}

// The local preferences live in the default archive, a fresh one for each test.
class PrefLocalTest : public PrefTest {
protected:
    CTempDir m_dir;
    HArchive m_archive = nullptr;

    void SetUp() override {
        unsigned error = 99;
        m_archive = FileOpenArchiveFile(m_dir.FileW("prefs.dat").c_str(), FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        // The archive must be the default one before the base SetUp, because PrefInitialize reads
        // the local preferences from it.
        FileSetDefaultArchive(m_archive);
        PrefTest::SetUp();
    }
    void TearDown() override {
        // The reverse order of SetUp: the preferences and their timers are gone before the archive
        // is closed.
        PrefTest::TearDown();
        CloseArchiveIdle(m_archive);
    }
    // File 3 of the archive is where the local preferences are kept. The text becomes the file
    // from which the next Restart reads.
    void WriteFile(const std::string& text) {
        HFile file = FileOpenArchive(m_archive, 3, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, text.data(), (unsigned)text.size());
        HandleClose(file);
    }
    // Reads the file through a profile of its own and not through the preferences, so it shows
    // what was really written. A file that cannot be loaded gives an empty string, and a missing
    // key gives "-".
    std::u16string Stored(const char16_t* key) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(3, path);
        HProfile profile = ProfileCreate();
        std::u16string value = ProfileLoadFile(profile, path) ? ProfileGetString(profile, u"Prefs", key, u"-", 0) : u"";
        HandleClose(profile);
        return value;
    }
    // Drops what is in memory and initializes again, so that values come from the file or from the
    // defaults.
    void Restart() {
        IPref::ResetForTest();
        PrefInitialize();
    }
};

TEST_F(PrefLocalTest, LocalPreferencesRoundTripThroughTheArchive) {
    // A flag is stored as 0 or 1, so the 7 comes back as 1.
    PrefSetFlag(PREF_FLAG_SOUND_EAX, 7);
    PrefSetEnum(PREF_ENUM_MULTI_SAMPLE, 3);
    PrefSetEnum(PREF_ENUM_UI_SCALE, -1);
    PrefSetValue(PREF_VALUE_VOL_MUSIC, 40);
    PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 2);
    PrefSetString(PREF_STRING_EMAIL, u"me@example.test");
    PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"Hero \x00E9");
    PrefSetFlag(5, 1); // an account flag never reaches the file
    // Local writes have the same 3000 ms delay as ordinary account changes: nothing is in the file
    // at 2900, everything at 3000.
    Step(2900);
    EXPECT_EQ(Stored(u"VolMusic"), u""); // not written yet
    Step(100);
    EXPECT_EQ(Stored(u"SoundEax"), u"1");
    EXPECT_EQ(Stored(u"UiScale"), u"0"); // the choice index
    EXPECT_EQ(Stored(u"VolMusic"), u"40");

    Restart();
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_EAX), 1u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_MULTI_SAMPLE), 3);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), -1);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 40u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD), 2u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"me@example.test");
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME)), u"Hero \x00E9");
    EXPECT_EQ(PrefGetFlag(5), 0u);
}

TEST_F(PrefLocalTest, DamagedEntriesCostOnlyThemselves) {
    WriteFile("[Prefs]\r\nVolMusic=abc\r\nUiScale=9\r\nCameraFov=500\r\nVolUi=10\r\nSoundEax=1\r\n"
              "Email=a@b.test\r\nScreenSizeX=-1\r\n");
    Restart();
    // Text that is no number leaves the default, 75. A number out of bounds, like the 500 for the
    // camera, gets the row's replacement, 50. Good entries between damaged ones are still read.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 75u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 50u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_SIZE_X), 4294967295u); // above every bound it needs
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_UI), 10u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_EAX), 1u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"a@b.test");

    // A file that is no profile at all leaves the defaults.
    WriteFile(std::string("\xFF\x00\x01garbage\x00\xFE", 12));
    Restart();
    // The file written before had 10 here, so 75 shows that nothing of it is left.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_UI), 75u);
}

TEST_F(PrefLocalTest, ResetSwitchSkipsTheFileButTheNextWriteReplacesIt) {
    WriteFile("[Prefs]\r\nVolUi=10\r\nVolMusic=20\r\n");
    // The switch takes effect at initialization, so it is set before the restart.
    ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
    Restart();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_UI), 75u);
    PrefSetValue(PREF_VALUE_VOL_MUSIC, 30);
    PrefFlush();
    // A write puts out the whole set and not just what changed, so the 10 that was never read is
    // replaced by the default.
    EXPECT_EQ(Stored(u"VolUi"), u"75");
    EXPECT_EQ(Stored(u"VolMusic"), u"30");
}

TEST(PrefDeathTest, MisuseIsFatal) {
    // No fixture here, so PrefInitialize has not run and the getter stops at once. The two below
    // look into constant tables and fail on the index instead.
    EXPECT_DEATH(PrefGetFlag(0), "s_initialized");
    EXPECT_DEATH(PrefGetFlagInfo(PREF_FLAGS), "pref < arrsize\\(s_flagInfo\\)");
    EXPECT_DEATH(PrefGetWindowInfo(PREF_WINDOWS), "pref < arrsize\\(s_windowInfo\\)");
}

TEST_F(PrefTest, StrictRowsTakeOnlyValuesInBounds) {
    // This row is strict: a value that its clamp would change is fatal, where the camera's field
    // of view is quietly corrected. EXPECT_DEATH runs the call in a child process, so the
    // preferences here stay as they were and the test can go on.
    EXPECT_DEATH(PrefSetValue(PREF_VALUE_FLOATER_SCALE, 150), "clampedValue == clientValue");
    EXPECT_DEATH(PrefGetValue(PREF_VALUES), "pref < PREF_VALUES");
    EXPECT_DEATH(PrefSetString(PREF_STRING_EMAIL, nullptr), "string");
    uint32_t keys[KEYS] = {};
    // The key block is set as a whole, so a count other than KEYS is refused.
    EXPECT_DEATH(PrefSetKeyBlock(KEYS - 1, keys), "count == KEYS");
    EXPECT_DEATH(PrefScheduleFlush(PREF_LOCATION_COUNT, 0), "location < PREF_LOCATION_COUNT");
    // There are two delays, one for ordinary changes and one for windows, so 2 is the first number
    // out of range.
    EXPECT_DEATH(PrefScheduleFlush(PREF_LOCATION_ACCT, 2), "volatility < arrsize\\(s_delay\\)");
    // The upper bound itself is allowed.
    PrefSetValue(PREF_VALUE_FLOATER_SCALE, 100);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_FLOATER_SCALE), 100u);
}

} // namespace
