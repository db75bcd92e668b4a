// The placement control over a sibling window, with the window preferences it writes recorded; the stat line
// and the small skins.
#include "Ui/Controls/UiCtlPlace.h"

#include "Base/Os/OsInput.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinHost.h"

using namespace UiSkinTest;

namespace ui_ctl_place_test {

// The code under which the control looks for its client among its parent's children.
constexpr unsigned kClientCode = 7;
constexpr unsigned kPref = 12;

// The window preferences as the shell would serve them: the stored record starts at {3, 1, 2, 3, 4}; every
// write is noted.
struct Prefs : CUiCtlShellDouble {
    // Static, so the notes outlast a test; the fixture empties them before each one.
    static inline std::vector<std::string> notes;
    void GetPrefWindow(unsigned pref, UiPrefWindow* window) override {
        notes.push_back("get " + std::to_string(pref));
        *window = {3, 1, 2, 3, 4};
    }
    void SetPrefWindow(unsigned pref, const UiPrefWindow* w) override {
        char line[96];
        snprintf(line, sizeof line, "set %u %u %g %g %g %g", pref, w->flags, w->x, w->y, w->width, w->height);
        notes.push_back(line);
    }
    void SetPrefWindowVisible(unsigned pref, bool visible) override {
        notes.push_back("visible " + std::to_string(pref) + " " + std::to_string(visible));
    }
    // Copies the four placement numbers as they are, without working out a width or height. The
    // test of the arrow keys therefore checks only the start of the note.
    void GetPrefWindowOfFrame(unsigned, const FramePlacement* p, UiPrefWindow* window) override {
        *window = {p->flags, p->x1, p->y1, p->x2, p->y2};
    }
};
// Must outlive each fixture, since the shell keeps being reached through this address until the
// destructor lends the neutral one again.
Prefs s_prefs;

class UiCtlPlaceTest : public UiSkinHost {
protected:
    // The shell is put in place before any control is made, because the placement control reads
    // its preference on creation.
    UiCtlPlaceTest() {
        Prefs::notes.clear();
        UiCtlShellSet(&s_prefs);
        m_parent = Plain("P", Root(), {0, 0}, {900, 450});
    }
    ~UiCtlPlaceTest() override { UiCtlShellLendNeutral(); }

    FrameId MakeClient(Vec2 position, Vec2 size) {
        FrameId client = 0;
        Inside([&] {
            client = FrameCreate(m_parent, 0, kClientCode, CtlDefProc, 0, nullptr);
            FrameSetRect(client, position, size);
        });
        Step();
        return client;
    }
    // Made without a size of its own: the control takes its rectangle from the client.
    FrameId MakePlace() {
        FrameId place = Make(m_parent, {0, 0}, {0, 0}, 0, UiCtlPlaceProc, (uintptr_t)&m_create);
        Step();
        return place;
    }
    MathRect RectOf(FrameId frame) {
        Vec2 position, size;
        Inside([&] { FrameGetRect(frame, &position, &size, nullptr, nullptr); });
        return {position.x, position.y, position.x + size.x, position.y + size.y};
    }
    template <class T> void SendTop(FrameId frame, unsigned msgId, T* data) {
        Inside([&] { IFrame::SendTop(IFrame::Lookup(frame), msgId, data, nullptr); });
    }
    // The point is relative to the frame, with y counted from the bottom, and it may lie outside,
    // since the handles reach beyond the edge.
    unsigned HitCode(FrameId frame, float x, float y) {
        unsigned code = 0;
        MathRect rect = RectOf(frame);
        FrameMsgHitTest hit = {x, y, rect.x1 - rect.x0, rect.y1 - rect.y0, &code};
        SendTop(frame, FRAME_MSG_HIT_TEST_FRAME, &hit);
        return code;
    }
    static bool Same(const MathRect& a, const MathRect& b) {
        return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
    }

    FrameId m_parent = 0;
    UiCtlPlaceCreate m_create = {kClientCode, kPref};
};

TEST_F(UiCtlPlaceTest, WaitsForItsClientThenFollowsIt) {
    FrameId place = MakePlace();
    // The preference is read once on creation, even though there is no client yet.
    EXPECT_EQ(Prefs::notes, std::vector<std::string>{"get 12"});
    Step();
    EXPECT_TRUE(Arts(place, 0).empty()); // no client: no outline
    // A client without a size keeps it waiting.
    FrameId client = 0;
    // Found by its code but still without a size, which must count as no client at all.
    Inside([&] { client = FrameCreate(m_parent, 0, kClientCode, CtlDefProc, 0, nullptr); });
    Step();
    EXPECT_TRUE(Arts(place, 0).empty());
    Inside([&] { FrameSetRect(client, {100, 50}, {300, 200}); });
    Step();
    Step();
    EXPECT_TRUE(Same(RectOf(place), RectOf(client)));
    EXPECT_FALSE(Arts(place, 0).empty());
}

// Customisation mode shows and hides the control; its end takes the control away and leaves the client.
TEST_F(UiCtlPlaceTest, CustomisationShowsHidesAndEndsIt) {
    // The client is made first here, so the control has something to follow from the start.
    FrameId client = MakeClient({100, 50}, {300, 200});
    FrameId place = MakePlace();
    bool shown = true;
    Inside([&] {
        // The mode is carried in the data pointer itself: 0 hides the control and 1 shows it.
        FrameBroadcastMsg(UI_MSG_CUSTOMIZE_MODE, (const void*)0, nullptr);
        shown = FrameIsShown(place);
    });
    EXPECT_FALSE(shown);
    Inside([&] { FrameBroadcastMsg(UI_MSG_CUSTOMIZE_MODE, (const void*)1, nullptr); });
    Inside([&] { shown = FrameIsShown(place); });
    EXPECT_TRUE(shown);
    Inside([&] { FrameBroadcastMsg(UI_MSG_CUSTOMIZE_END, nullptr, nullptr); });
    Step();
    // Both start at the opposite of what is expected, so the check cannot pass without the lines
    // below having run.
    bool placeValid = true, clientValid = false;
    Inside([&] {
        placeValid = FrameIsValid(place);
        clientValid = FrameIsValid(client);
    });
    EXPECT_FALSE(placeValid);
    EXPECT_TRUE(clientValid);
}

TEST_F(UiCtlPlaceTest, HitTestPrefersHandlesToTheMoveArea) {
    MakeClient({100, 50}, {300, 200});
    FrameId place = MakePlace();
    // For a client of 300 x 200, areas 4 to 7 are the corners clockwise from the top left, 8 to 11
    // the middles of the edges clockwise from the top, 12 the inside and 0 nothing. A handle
    // reaches 4 from its centre, so 3.5 above the bottom edge still hits it, while 5, 5 is past
    // the corner handle and moves the window.
    struct Case {
        float x, y;
        unsigned area;
    } cases[] = {
        {0, 200, 4},     {300 - 1, 200 - 1, 5}, {299, 0, 6},    {0, 0, 7},  {150, 199, 8}, {299, 100, 9},
        {150, 3.5f, 10}, {3, 100, 11},          {150, 100, 12}, {5, 5, 12}, {310, 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitCode(place, c.x, c.y), c.area) << c.x << " " << c.y;
    MathRect handle;
    // The right handle is centred on 300, 100 and is 8 wide, which gives 296 to 304 across and 96
    // to 104 up.
    UiCtlPlaceHandleRect(&handle, 9, {0, 0, 300, 200});
    EXPECT_TRUE(Same(handle, {296, 96, 304, 104}));
    // Area 3 is not a handle and yields an empty rectangle.
    UiCtlPlaceHandleRect(&handle, 3, {0, 0, 300, 200});
    EXPECT_TRUE(Same(handle, {0, 0, 0, 0}));
}

TEST_F(UiCtlPlaceTest, ArrowKeysMoveByOnePixelAtAnyScaleAndSave) {
    FrameId client = MakeClient({100, 50}, {300, 200});
    FrameId place = MakePlace();
    for (int scale : {-1, 2}) {
        Inside([&] { FrameSetUiScale(scale); });
        Step();
        float pixel = 0;
        // The size of one screen pixel in interface units differs between scales, so the expected
        // step is measured rather than written down.
        Inside([&] { pixel = FrameGetPixelSize(); });
        MathRect before = RectOf(client);
        Prefs::notes.clear();
        FrameMsgKey up = {OS_KEY_UP, 0, 0}, left = {OS_KEY_LEFT, 0, 0};
        // Sent straight to the control, so the keys work here without it having the focus.
        SendTop(place, FRAME_MSG_KEY_DOWN, &up);
        Step();
        SendTop(place, FRAME_MSG_KEY_DOWN, &left);
        Step();
        MathRect after = RectOf(client);
        // Up raises y, since it counts from the bottom; left lowers x. The client is what moves,
        // and the control must then follow it.
        EXPECT_NEAR(after.y0 - before.y0, pixel, 1e-4) << scale;
        EXPECT_NEAR(after.x0 - before.x0, -pixel, 1e-4) << scale;
        MathRect follows = RectOf(place);
        EXPECT_NEAR(follows.x0, after.x0, 1e-3);
        EXPECT_NEAR(follows.y1, after.y1, 1e-3);
        // One note for each key press: the position is saved at every step and not only at the
        // end.
        ASSERT_EQ(Prefs::notes.size(), 2u);
        EXPECT_EQ(Prefs::notes[1].rfind("set 12 ", 0), 0u);
    }
    // Shift with a press in the move area puts the window back where it was when the control was made.
    Prefs::notes.clear();
    uint32_t shiftPress[4] = {1, 1u << 12, UI_CTL_PLACE_AREA_MOVE, UI_CTL_PLACE_AREA_MOVE};
    SendTop(place, FRAME_MSG_NONCLIENT_ELEMENTS, shiftPress);
    // What is written is the record read when the control was made, flags 3 and then 1, 2, 3, 4,
    // although the arrow keys have saved other positions since. The window is also marked visible.
    EXPECT_EQ(Prefs::notes, (std::vector<std::string>{"set 12 3 1 2 3 4", "visible 12 1"}));
    // The press gives the control the focus as well.
    Inside([&] { EXPECT_EQ(FrameGetFocus(), place); });
}

TEST_F(UiCtlPlaceTest, StatShowsSignedNumbersInAValueColumn) {
    FrameId stat = Make(m_parent, {20, 20}, {200, 24}, 0, UiCtlStatProc);
    FrameId value = 0;
    Inside([&] { value = FrameGetChild(stat, 1); });
    ASSERT_TRUE(value);
    auto coded = [&] {
        TArray<char16_t> text;
        Inside([&] { CtlTextGetCodedText(value, &text); });
        // The count includes the closing zero, which is cut off before comparing; an empty array
        // gives an empty string.
        return std::u16string(text.Ptr(), text.Count() ? text.Count() - 1 : 0);
    };
    for (int number : {-7, 7}) {
        // The number travels in the data pointer; going through intptr_t keeps the sign of -7.
        Inside([&] { FrameSendMsg(stat, UI_CTL_STAT_MSG_SET_NUMBER, (void*)(intptr_t)number, nullptr); });
        std::u16string expected;
        // The string receives the magnitude, 7 in both cases, and the sign only selects which
        // string is used: 5 for -7 and 4 for 7.
        Inside([&] { expected = TextEncode(number < 0 ? 5 : 4, 1u, 7u, 0u); });
        EXPECT_EQ(coded(), expected) << number; // string 5 carries the minus sign
    }
    Step();
    Inside([&] {
        // Even a single digit keeps the column at least 23 wide; the whole line needs at least 5
        // more.
        EXPECT_GE(FrameGetPreferredSize(value).x, 23);
        FrameId name = FrameGetChild(stat, 0);
        Vec2 statSize = FrameGetPreferredSize(stat);
        EXPECT_GE(statSize.x, 23 + 5);
        (void)name;
    });
    // The value's padding is the border's less 2 at the bottom.
    FrameId border = Over("B", m_parent, {20, 100}, {100, 24}, 0, UiCtlBorderProc);
    std::vector<float> expected = Padding(border), padding = Padding(value);
    expected[1] -= 2;
    EXPECT_EQ(padding, expected);
}

TEST_F(UiCtlPlaceTest, SmallSkins) {
    FrameId strip = Over("S", m_parent, {20, 20}, {300, 200}, 0, UiCtlTitleStripProc);
    // Only the top is padded, which keeps the content below the strip.
    EXPECT_EQ(Padding(strip), (std::vector<float>{0, 0, 0, 20}));
    Step();
    std::vector<Art> art = Arts(strip, 0);
    ASSERT_EQ(art.size(), 1u);
    EXPECT_EQ(art[0].fileId, 134732u);
    // For a frame 300 wide the art comes to 290, and its height is 44.
    EXPECT_EQ(art[0].bounds.x1 - art[0].bounds.x0, 300 + 6 - 16);
    EXPECT_EQ(art[0].bounds.y1 - art[0].bounds.y0, 32 + 12);
    // The plus button is push-like.
    FrameId button = Make(m_parent, {20, 300}, {0, 0}, 0, UiCtlPlusBtnProc);
    // Made with style 0, so the push-like style must have been added by the skin itself.
    Inside([&] { EXPECT_TRUE(FrameTestStyles(button, CTL_BTN_STYLE_PUSHLIKE)); });
}

} // namespace ui_ctl_place_test
