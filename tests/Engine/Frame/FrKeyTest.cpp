#include <cstring>
#include <vector>

#include "Base/Os/Linux/Ime/Ime.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/InputFixture.h"

using namespace FrameInput;

namespace {

// Input-method records, as the input-method layer hands them to the OS input queue at its next pump.
struct ImeScript : OsInputHandler {
    std::vector<OsInputEvent> pending;
    void Visit(VisitProc proc, void* data) override {
        std::vector<OsInputEvent> records;
        records.swap(pending);
        for (const OsInputEvent& record : records)
            proc(&record, data);
    }
    bool SupportsOsk() override { return false; }
    int ShowOsk(const float*) override { return 0; }
    void HideOsk() override {}
};

class FrameKeyTest : public InputFixture {
protected:
    void Press(uint32_t scan) {
        KeyDown(scan);
        KeyUp(scan);
        Step();
    }
    void SetFocus(FrameId frame) {
        Inside([frame] { FrameSetFocus(frame); });
    }
    void Register(FrameId frame, unsigned key, unsigned flags) {
        Inside([=] { FrameRegisterKey(frame, key, flags); });
    }
    void SetRemap(unsigned key, unsigned code) {
        unsigned table[FRAME_KEY_REMAP_KEYS];
        Inside([&] {
            FrameGetKeyRemapTable(FRAME_KEY_REMAP_KEYS, table);
            table[key] = code;
            FrameSetKeyRemapTable(FRAME_KEY_REMAP_KEYS, table);
        });
    }
};

} // namespace

// Which frame gets a press: the focus frame (A) against registrations of B and of C, which is drawn in front of B.
TEST_F(FrameKeyTest, ThePreferenceRules) {
    struct Case {
        const char* name;
        bool focusA;
        unsigned key;
        unsigned flagsB, flagsC;      // ~0u: no registration
        const char* hiddenOrDisabled; // "B hidden", "B disabled" or null
        std::string receiver;
    };
    const unsigned NONE = ~0u;
    const Case cases[] = {
        {"an ineligible registration loses", true, KEY_K, FRAME_KEY_PRIORITY, NONE, "B disabled", "A"},
        {"a hidden frame takes nothing", false, KEY_K, 0, NONE, "B hidden", ""},
        {"without focus a registration takes it", false, KEY_K, 0, NONE, nullptr, "B"},
        {"registered function keys beat the focus", true, KEY_F5, 0, NONE, nullptr, "B"},
        {"other keys stay with the focus", true, KEY_K, 0, NONE, nullptr, "A"},
        {"priority beats the focus", true, KEY_K, FRAME_KEY_PRIORITY, NONE, nullptr, "B"},
        {"priority beats the front", false, KEY_K, FRAME_KEY_PRIORITY, 0, nullptr, "B"},
        {"exact modifiers beat any", false, KEY_K, 0, FRAME_KEY_ANY_MODIFIERS, nullptr, "B"},
        {"the front frame wins", false, KEY_K, 0, 0, nullptr, "C"},
        {"the front frame wins in any order", false, KEY_K, FRAME_KEY_ANY_MODIFIERS, FRAME_KEY_ANY_MODIFIERS, nullptr,
         "C"},
    };
    const std::pair<unsigned, uint32_t> scans[] = {{KEY_K, SCAN_K}, {KEY_F5, SCAN_F5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameId holder = Make("holder", 0, {0, 0}, {600, 400});
        FrameId a = Make("A", holder, {0, 0}, {100, 100});
        FrameId b = Make("B", holder, {100, 0}, {100, 100});
        FrameId front = Make("C", b, {0, 0}, {50, 50});
        if (c.flagsB != NONE) Register(b, c.key, c.flagsB);
        if (c.flagsC != NONE) Register(front, c.key, c.flagsC);
        if (c.hiddenOrDisabled) {
            bool hide = std::string(c.hiddenOrDisabled) == "B hidden";
            Inside([&] { hide ? FrameShow(b, 0) : FrameEnable(b, 0); });
        }
        if (c.focusA) SetFocus(a);
        Step();
        Take();
        uint32_t scan = 0;
        for (const auto& [key, s] : scans)
            if (key == c.key) scan = s;
        Press(scan);
        Lines expected;
        if (!c.receiver.empty()) {
            std::string code = std::to_string(c.key);
            expected = {c.receiver + " KEY_DOWN " + code + " 0 0", c.receiver + " KEY_UP " + code + " 1 0"};
        }
        EXPECT_EQ(Take({"KEY_"}), expected);
        Inside([holder] { FrameDestroy(holder); });
    }
}

// Without ANY_MODIFIERS the modifiers held must be exactly those asked for; the modifier keys count their own.
TEST_F(FrameKeyTest, ModifiersMustMatch) {
    FrameId b = Make("B", 0, {0, 0}, {100, 100});
    Register(b, KEY_H, FRAME_KEY_PRIORITY | FRAME_KEY_CTRL | FRAME_KEY_SHIFT);
    Press(SCAN_H);
    KeyDown(SCAN_CTRL);
    Press(SCAN_H);
    KeyDown(SCAN_SHIFT);
    Press(SCAN_H);
    EXPECT_EQ(Take({"KEY_DOWN 72"}), (Lines{"B KEY_DOWN 72 0 6"}));
    KeyUp(SCAN_SHIFT);
    KeyUp(SCAN_CTRL);
    Step();
}

// A remapped key reaches a registration for its action with the action's code; the focus frame gets the key's own.
TEST_F(FrameKeyTest, RemappedKeys) {
    FrameId a = Make("A", 0, {0, 0}, {100, 100});
    FrameId b = Make("B", 0, {100, 0}, {100, 100});
    SetRemap(KEY_A, 150);
    Register(b, 150, 0);
    Step();
    Press(SCAN_A);
    SetFocus(a);
    Press(SCAN_A);
    Register(b, 150, FRAME_KEY_PRIORITY);
    Press(SCAN_A);
    EXPECT_EQ(Take({"KEY_"}), (Lines{"B KEY_DOWN 150 0 0", "B KEY_UP 150 1 0", "A KEY_DOWN 65 0 0", "A KEY_UP 65 1 0",
                                     "B KEY_DOWN 150 0 0", "B KEY_UP 150 1 0"}));
    Inside([] {
        unsigned index = 0;
        unsigned key = 0;
        EXPECT_TRUE(FrameEnumRemappedKeys(150, &index, &key));
        EXPECT_EQ(key, (unsigned)KEY_A);
        EXPECT_FALSE(FrameEnumRemappedKeys(150, &index, &key));
        index = 0;
        EXPECT_FALSE(FrameEnumRemappedKeys(KEY_A, &index, &key));
    });
    SetRemap(KEY_A, KEY_A);
}

// Auto-repeat reaches the focus frame always, a registered frame only with REPEAT; so do characters.
TEST_F(FrameKeyTest, AutoRepeat) {
    FrameId a = Make("A", 0, {0, 0}, {100, 100});
    FrameId b = Make("B", 0, {100, 0}, {100, 100});
    SetFocus(a);
    Register(b, KEY_F5, 0);
    Step();
    KeyDown(SCAN_K);
    KeyDown(SCAN_K, true);
    KeyDown(SCAN_F5);
    KeyDown(SCAN_F5, true);
    Step();
    Inside([b] { FrameUnregisterKey(b, KEY_F5, 0); });
    Register(b, KEY_F5, FRAME_KEY_REPEAT);
    KeyDown(SCAN_F5, true);
    KeyUp(SCAN_F5);
    KeyUp(SCAN_K);
    Step();
    EXPECT_EQ(Take({"KEY_"}), (Lines{"A KEY_DOWN 75 0 0", "A KEY_DOWN 75 1 0", "B KEY_DOWN 36 0 0", "B KEY_DOWN 36 1 0",
                                     "B KEY_UP 36 1 0", "A KEY_UP 75 1 0"}));

    // Characters go to the focus frame while it holds the key's press, else to a character registration.
    KeyDown(SCAN_K);
    Type(u'k', SCAN_K);
    KeyUp(SCAN_K);
    KeyDown(SCAN_F5);
    Type(u'x', SCAN_F5);
    KeyUp(SCAN_F5);
    Step();
    Inside([b] { FrameRegisterChars(b, 0); });
    Type(u'k', SCAN_K);
    Post(WM_CHAR, u'k', (SCAN_K << KEY_LPARAM_SCAN_SHIFT) | KEY_LPARAM_REPEAT | 1);
    Step();
    EXPECT_EQ(Take({"CHAR"}), (Lines{"A CHAR 107 0 0", "B CHAR 107 0 0"}));
    // Without its registration B hears no more characters; a second removal finds none.
    Inside([b] {
        FrameUnregisterChars(b);
        FrameUnregisterChars(b);
    });
    Type(u'k', SCAN_K);
    Post(WM_CHAR, u'k', (SCAN_K << KEY_LPARAM_SCAN_SHIFT) | KEY_LPARAM_REPEAT | 1);
    Step();
    EXPECT_EQ(Take({"CHAR"}), Lines{});
}

// The release goes where the press went, even after the focus moved; disabling a frame releases its keys at once,
// and a disabled or hidden focus frame gets none.
TEST_F(FrameKeyTest, ReleasesFollowThePress) {
    FrameId a = Make("A", 0, {0, 0}, {100, 100});
    FrameId b = Make("B", 0, {100, 0}, {100, 100});
    SetFocus(a);
    Step();
    Take();
    KeyDown(SCAN_K);
    Step();
    SetFocus(b);
    KeyUp(SCAN_K);
    Step();
    EXPECT_EQ(Take(), (Lines{"A KEY_DOWN 75 0 0", "A FOCUS 0", "B FOCUS 1", "A KEY_UP 75 1 0"}));

    KeyDown(SCAN_K);
    Step();
    Inside([b] { FrameEnable(b, 0); });
    EXPECT_EQ(Take(), (Lines{"B KEY_DOWN 75 0 0", "B KEY_UP 75 0 0"}));
    KeyUp(SCAN_K);
    Step();
    EXPECT_EQ(Take(), Lines{});
    // Disabled, the focus frame keeps the focus but gets no keys.
    Press(SCAN_K);
    EXPECT_EQ(Take(), Lines{});
    Inside([b] { EXPECT_EQ(FrameGetFocus(), b); });
    // Hidden, likewise.
    Inside([b] {
        FrameEnable(b, 1);
        FrameShow(b, 0);
    });
    Press(SCAN_K);
    EXPECT_EQ(Take({"KEY_"}), Lines{});
}

// A modal frame takes the focus and gives it back when it goes; meanwhile only it and its children get keys. A
// hidden frame cannot take the focus.
TEST_F(FrameKeyTest, ModalFramesTakeTheFocusAndGiveItBack) {
    FrameId a = Make("A", 0, {0, 0}, {100, 100});
    FrameId b = Make("B", 0, {100, 0}, {100, 100});
    Register(b, KEY_K, FRAME_KEY_PRIORITY);
    SetFocus(a);
    Take();
    FrameId modal = Make("M", 0, {200, 0}, {100, 100}, FRAME_STYLE_MODAL);
    FrameId edit = Make("E", modal, {0, 0}, {50, 50});
    Inside([] { EXPECT_EQ(FrameGetFocus(), 0u); });
    SetFocus(edit);
    Step();
    Press(SCAN_K);
    Inside([modal] { FrameDestroy(modal); });
    Inside([a] { EXPECT_EQ(FrameGetFocus(), a); });
    // E goes first, its classes before its focus.
    EXPECT_EQ(Take(), (Lines{"A FOCUS 0", "E FOCUS 1", "E KEY_DOWN 75 0 0", "E KEY_UP 75 1 0", "A FOCUS 1"}));

    // The saved frame went meanwhile: the focus stays empty.
    modal = Make("M", 0, {200, 0}, {100, 100}, FRAME_STYLE_MODAL);
    Inside([a] { FrameDestroy(a); });
    Inside([modal] { FrameDestroy(modal); });
    Inside([] { EXPECT_EQ(FrameGetFocus(), 0u); });
    Inside([b] {
        FrameShow(b, 0);
        FrameSetFocus(b);
        EXPECT_EQ(FrameGetFocus(), 0u);
    });
}

// Frames destroyed while they hold the focus or a key, or by their own key message, leave nothing behind.
TEST_F(FrameKeyTest, FramesGoingWhileTheyHoldKeys) {
    FrameId a = Make("A", 0, {0, 0}, {100, 100});
    FrameId b = Make("B", 0, {100, 0}, {100, 100});
    Register(b, KEY_F5, FRAME_KEY_REPEAT);
    SetFocus(a);
    Step();
    KeyDown(SCAN_K);
    KeyDown(SCAN_F5);
    Step();
    Inside([a, b] {
        FrameDestroy(a);
        FrameDestroy(b);
        EXPECT_EQ(FrameGetFocus(), 0u);
    });
    KeyUp(SCAN_K);
    KeyUp(SCAN_F5);
    Step();
    // Their classes are gone before their keys are released: nobody hears the releases.
    EXPECT_EQ(Take({"KEY_"}), (Lines{"A KEY_DOWN 75 0 0", "B KEY_DOWN 36 0 0"}));

    // A frame that destroys itself on its press; one that destroys itself on the release of another's.
    FrameId c = Make("C", 0, {0, 0}, {100, 100});
    FrameId d = Make("D", 0, {100, 0}, {100, 100});
    Register(c, KEY_K, 0);
    Register(d, KEY_K, FRAME_KEY_ANY_MODIFIERS);
    s_action = [&](const FrameMsgHdr* hdr, void*) {
        if (hdr->msgId == FRAME_MSG_KEY_DOWN && hdr->frameId == c) FrameDestroy(c);
        return 0u;
    };
    Step();
    Press(SCAN_K);
    Press(SCAN_K);
    EXPECT_EQ(Take({"KEY_"}), (Lines{"C KEY_DOWN 75 0 0", "D KEY_DOWN 75 0 0", "D KEY_UP 75 1 0"}));
}

// The input method talks to the focus frame only: its characters, mode, candidates and composition.
TEST_F(FrameKeyTest, TheInputMethodTalksToTheFocusFrame) {
    ImeScript script;
    OsInputHandlerAdd(&script, 0);
    FrameId a = Make("A", 0, {0, 0}, {100, 100});
    Make("B", 0, {100, 0}, {100, 100});
    auto deliver = [&](uint32_t type, int32_t x, uint32_t code, uint32_t flags, void* payload) {
        script.pending.push_back({type, x, 0, code, flags, payload});
    };
    // A composition of "ab" (4 bytes) with its attributes after it (12 bytes).
    auto composition = [] {
        const uint32_t words[8] = {0, 1, 1, 1, 0, 1, 4, 12};
        uint8_t* block = (uint8_t*)MemAlloc(sizeof words + 16, MEM_ZERO, __FILE__, __LINE__);
        memcpy(block, words, sizeof words);
        memcpy(block + sizeof words, u"ab", 4);
        block[sizeof words + 4] = 7;
        return block;
    };
    deliver(OS_INPUT_IME_CHAR, 0, 0x3042, 0, nullptr);
    Step();
    EXPECT_EQ(Take(), Lines{});
    SetFocus(a);
    Take();
    deliver(IME_INPUT_CANDIDATES_CLOSED, 0, 0, 0, nullptr);
    deliver(IME_INPUT_STATE, 3, 0x10001, 4, nullptr);
    deliver(IME_INPUT_COMPOSITION, 0, 0, 0, composition());
    deliver(OS_INPUT_IME_CHAR, 0, 0x3042, 0, nullptr);
    Step();
    OsInputHandlerRemove(&script);
    EXPECT_EQ(Take(),
              (Lines{"A IME_CANDIDATE_CLOSE", "A IME_MODE 65537 4", "A IME_COMPOSITION ab 7", "A CHAR 12354 0 0"}));
    Inside([] { EXPECT_EQ(FrameGetImeMode(), 4u); });
}
