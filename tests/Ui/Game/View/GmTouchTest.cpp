// The mobile HUD's touch surfaces and the selection highlight, fed touches as the event layer posts them.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "AgentView/AgentView.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameMsg.h"
#include "Support/ArchiveTga.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Camera/GmCameraSwipeZone.h"
#include "Ui/Game/Common/GmCoreAction.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Hud/GmCtlVirtualJoystick.h"

namespace gm_touch_test {

// A notification the owner heard: the child, the id and the payload's words as floats (ids as numbers).
struct Heard {
    unsigned code, notify;
    std::vector<float> words;
};
std::vector<Heard>* s_heard;
unsigned* s_builds;

unsigned OwnerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        Heard heard = {notify.childCode, notify.notifyId, {}};
        if (notify.notifyId == GM_CTL_VIRTUAL_JOYSTICK_NOTIFY_KNOB && notify.childCode == 84) {
            heard.words = {(float)*(const uint32_t*)notify.data};
        } else if (notify.notifyId >= FRAME_NOTIFY_EX && notify.childCode == 84) {
            const float* words = (const float*)notify.data;
            heard.words.assign(words, words + 4);
        } else if (notify.notifyId >= FRAME_NOTIFY_EX) {
            const GmCameraSwipeZoneTouch& touch = *(const GmCameraSwipeZoneTouch*)notify.data;
            heard.words = {(float)touch.touchId, touch.x, touch.y};
        }
        if (notify.notifyId >= FRAME_NOTIFY_EX) s_heard->push_back(heard);
    }
    return FrameDefProc(hdr, data, result);
}

unsigned CountBuildsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_BUILD_LAYERS && (((const FrameMsgBuildLayers*)data)->invalid & 1)) ++*s_builds;
    return FrameDefProc(hdr, data, result);
}

class GmTouchTest : public GmTestWorld {
protected:
    static constexpr unsigned JOYSTICK = 84, SWIPE = 12;

    explicit GmTouchTest(Device device = RECORDER) : GmTestWorld(device) {
        s_heard = &m_heard;
        s_builds = &m_builds;
        Inside([&] {
            m_screen = FrameGetScreenSize();
            m_owner = FrameCreate(0, 0, 0, OwnerProc, 0, nullptr);
            FrameSetRect(m_owner, {0, 0}, m_screen);
        });
    }
    ~GmTouchTest() override {
        Inside([&] {
            if (FrameIsValid(m_owner)) FrameDestroy(m_owner);
        });
    }
    FrameId Add(unsigned code, FrameProc proc, uintptr_t param) {
        FrameId frame = 0;
        Inside([&] {
            frame = FrameCreate(m_owner, 0, code, proc, param, nullptr);
            FrameSetRect(frame, AT, SIZE);
        });
        Step();
        m_heard.clear();
        return frame;
    }
    // A touch at a point of the screen (UI units), as the event layer posts it.
    void Touch(unsigned event, unsigned id, Vec2 point) {
        uint32_t words[5] = {id, 0, 0, 0, 1u << id};
        float x = point.x / m_screen.x, y = point.y / m_screen.y;
        std::memcpy(&words[1], &x, 4);
        std::memcpy(&words[2], &y, 4);
        Inside([&] { EventDispatchPost(EventContextGetActive(), event, sizeof words, words, false, false); });
        Step();
    }
    // The mouse at a point of the screen (UI units), as the event layer posts it.
    void Mouse(unsigned event, Vec2 point) {
        uint32_t words[6] = {event == EVENT_MOUSE_MOVE ? 5u : 0u, 0, 0, 0, event == EVENT_MOUSE_DOWN ? 1u : 0u, 0};
        float x = point.x / m_screen.x, y = point.y / m_screen.y;
        std::memcpy(&words[2], &x, 4);
        std::memcpy(&words[3], &y, 4);
        Inside([&] { EventDispatchPost(EventContextGetActive(), event, sizeof words, words, false, false); });
        Step();
    }
    std::vector<Heard> Take() {
        std::vector<Heard> heard;
        heard.swap(m_heard);
        return heard;
    }
    static void ExpectWords(const Heard& heard, std::vector<float> words) {
        ASSERT_EQ(heard.words.size(), words.size());
        for (size_t i = 0; i < words.size(); ++i)
            EXPECT_NEAR(heard.words[i], words[i], 1e-4f) << "word " << i;
    }

    static constexpr Vec2 AT = {100, 100}, SIZE = {300, 300};
    const Vec2 m_inside = {200, 200};
    FrameId m_owner = 0;
    Vec2 m_screen = {};
    std::vector<Heard> m_heard;
    unsigned m_builds = 0;
};

// The knob comes with a touch inside the region and goes with its release; its deflection is the movement in
// units of 30, clamped to the unit circle, and the output its length cubed. A second finger is ignored.
TEST_F(GmTouchTest, KnobFollowsItsTouch) {
    FrameId region = Add(JOYSTICK, GmCtlVirtualJoystickProc, 0);
    Touch(EVENT_TOUCH_DOWN, 2, m_inside);
    std::vector<Heard> heard = Take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].notify, (unsigned)GM_CTL_VIRTUAL_JOYSTICK_NOTIFY_KNOB);
    ExpectWords(heard[0], {1});
    FrameId knob = 0;
    Vec2 position = {}, size = {};
    Inside([&] {
        knob = FrameGetChild(region, 1);
        FrameGetRect(knob, &position, &size, nullptr, nullptr);
    });
    ASSERT_TRUE(knob);
    EXPECT_EQ(position.x, m_inside.x - AT.x - 30);
    EXPECT_EQ(size.x, 60);

    struct Case {
        Vec2 move;
        std::vector<float> deflection; // x, y, output x, output y
    };
    const Case cases[] = {
        {{9, 12}, {0.3f, 0.4f, 0.0375f, 0.05f}},
        {{27, 36}, {0.6f, 0.8f, 0.6f, 0.8f}},      // (36, 48) in all: clamped to full deflection
        {{30, 40}, {0.6f, 0.8f, 0.6f, 0.8f}},      // the hidden offset keeps growing
        {{-66, -70}, {0, 0.6f, 0, 0.1296f}},       // back: the offset was not clamped
        {{15, 0}, {0.5f, 0.6f, 0.2382f, 0.2859f}}, // along one axis alone
        {{-15, -18}, {0, 0, 0, 0}},
    };
    Vec2 point = m_inside;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.move.x << ", " << c.move.y);
        point = {point.x + c.move.x, point.y + c.move.y};
        Touch(EVENT_TOUCH_MOVE, 2, point);
        heard = Take();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].notify, (unsigned)GM_CTL_VIRTUAL_JOYSTICK_NOTIFY_DEFLECTION);
        ExpectWords(heard[0], c.deflection);
    }
    Touch(EVENT_TOUCH_DOWN, 3, m_inside);
    Touch(EVENT_TOUCH_UP, 3, m_inside);
    EXPECT_TRUE(Take().empty()) << "a second finger";
    Touch(EVENT_TOUCH_UP, 2, point);
    heard = Take();
    ASSERT_EQ(heard.size(), 1u);
    ExpectWords(heard[0], {0});
    Inside([&] { EXPECT_FALSE(FrameGetChild(region, 1)); });
}

// The swipe zone: a touch that neither moves 3 units nor stays 0.2 s is a tap; one held still drags from its start;
// one that moves drags from where it got to, each movement scaled, and ends as a drag.
TEST_F(GmTouchTest, SwipeZoneTellsTapsHoldsAndDrags) {
    FrameId zone = Add(SWIPE, GmCameraSwipeZoneProc, 0);
    const float scale[2] = {8, 4};
    Inside([&] { FrameSendMsg(zone, GM_CAMERA_SWIPE_ZONE_MSG_SCALE, (void*)scale, nullptr); });
    const Vec2 local = {m_inside.x - AT.x, m_inside.y - AT.y};
    auto notifies = [&] {
        std::vector<unsigned> ids;
        for (const Heard& heard : m_heard)
            ids.push_back(heard.notify);
        return ids;
    };

    Touch(EVENT_TOUCH_DOWN, 0, m_inside);
    Touch(EVENT_TOUCH_MOVE, 0, {m_inside.x + 2, m_inside.y + 2});
    Touch(EVENT_TOUCH_UP, 0, {m_inside.x + 2, m_inside.y + 2});
    ASSERT_EQ(notifies(), (std::vector<unsigned>{GM_CAMERA_SWIPE_ZONE_NOTIFY_BEGIN, GM_CAMERA_SWIPE_ZONE_NOTIFY_TAP}));
    ExpectWords(m_heard.back(), {0, local.x, local.y});
    Take();

    Touch(EVENT_TOUCH_DOWN, 1, m_inside);
    Steps(8); // 0.144 s
    ASSERT_EQ(notifies(), (std::vector<unsigned>{GM_CAMERA_SWIPE_ZONE_NOTIFY_BEGIN}));
    Steps(5);
    ASSERT_EQ(notifies(),
              (std::vector<unsigned>{GM_CAMERA_SWIPE_ZONE_NOTIFY_BEGIN, GM_CAMERA_SWIPE_ZONE_NOTIFY_DRAG_BEGIN}));
    ExpectWords(m_heard.back(), {1, local.x, local.y});
    Take();
    Touch(EVENT_TOUCH_MOVE, 1, {m_inside.x + 10, m_inside.y});
    Touch(EVENT_TOUCH_MOVE, 1, {m_inside.x + 10, m_inside.y + 5});
    Touch(EVENT_TOUCH_UP, 1, {m_inside.x + 10, m_inside.y + 5});
    ASSERT_EQ(notifies(), (std::vector<unsigned>{GM_CAMERA_SWIPE_ZONE_NOTIFY_DRAG, GM_CAMERA_SWIPE_ZONE_NOTIFY_DRAG,
                                                 GM_CAMERA_SWIPE_ZONE_NOTIFY_DRAG_END}));
    ExpectWords(m_heard[0], {1, 80, 0});
    ExpectWords(m_heard[1], {1, 0, 20});
    ExpectWords(m_heard[2], {1, local.x, local.y});
    Take();

    Touch(EVENT_TOUCH_DOWN, 2, m_inside);
    Touch(EVENT_TOUCH_DOWN, 3, {m_inside.x + 50, m_inside.y});
    Touch(EVENT_TOUCH_MOVE, 2, {m_inside.x, m_inside.y + 4});
    ASSERT_EQ(notifies(),
              (std::vector<unsigned>{GM_CAMERA_SWIPE_ZONE_NOTIFY_BEGIN, GM_CAMERA_SWIPE_ZONE_NOTIFY_DRAG_BEGIN}));
    ExpectWords(m_heard.back(), {2, local.x, local.y + 4});
}

// A touch point that is not a number is dropped with a log line, by both surfaces.
TEST_F(GmTouchTest, NonFinitePointsAreDropped) {
    Add(SWIPE, GmCameraSwipeZoneProc, 0);
    Touch(EVENT_TOUCH_DOWN, 0, m_inside);
    Touch(EVENT_TOUCH_MOVE, 0, {m_inside.x + 5, m_inside.y});
    Take();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Touch(EVENT_TOUCH_MOVE, 0, {nan, m_inside.y});
    EXPECT_TRUE(Take().empty());
    Touch(EVENT_TOUCH_MOVE, 0, {m_inside.x + 6, m_inside.y});
    std::vector<Heard> heard = Take();
    ASSERT_EQ(heard.size(), 1u);
    ExpectWords(heard[0], {0, 8, 0}); // the movement from the last finite point
    Touch(EVENT_TOUCH_UP, 0, {m_inside.x + 6, m_inside.y});
    unsigned logged = 0;
    for (const std::string& line : LogLines())
        logged += line.find("GmCameraSwipeZone: touch 0 without a finite point dropped") != std::string::npos;
    EXPECT_EQ(logged, 1u);
}

// Scaled by the screen's size: with the divisor 1 and scale 1, a swipe across a quarter of the view is a quarter of
// the window's width in inches.
TEST_F(GmTouchTest, AdaptiveSwipeIsInches) {
    MakeView();
    Step();
    FrameId zone = Add(SWIPE, GmCameraSwipeZoneProc, 0);
    const GmCameraSwipeZoneAdaptive adaptive = {1, 1, 3, 1, 6, 1};
    unsigned window[2] = {}, dpi[2] = {};
    Vec2 view = {};
    const uint32_t display[2] = {160, 120};
    Inside([&] {
        EventDispatchPost(EventContextGetActive(), EVENT_DPI_CHANGED, sizeof display, display, false, false);
        FrameSendMsg(zone, GM_CAMERA_SWIPE_ZONE_MSG_ADAPTIVE, (void*)&adaptive, nullptr);
    });
    Steps(2);
    Inside([&] {
        EventGetWindowSize(window);
        EventGetDpi(dpi);
        FrameGetRect(m_view, nullptr, &view, nullptr, nullptr);
    });
    ASSERT_TRUE(window[0] && dpi[0] && view.x > 0) << window[0] << " " << dpi[0] << " " << view.x;
    Touch(EVENT_TOUCH_DOWN, 0, m_inside);
    Touch(EVENT_TOUCH_MOVE, 0, {m_inside.x + 5, m_inside.y});
    Take();
    Touch(EVENT_TOUCH_MOVE, 0, {m_inside.x + 5 + view.x / 4, m_inside.y});
    std::vector<Heard> heard = Take();
    ASSERT_EQ(heard.size(), 1u);
    ExpectWords(heard[0], {0, (float)window[0] / dpi[0] / 4, 0});
}

// The highlight draws again only when one of its two states changes.
TEST_F(GmTouchTest, HighlightRedrawsOnChangeOnly) {
    FrameId selection = Add(1, GmCtlSelectionProc, 0);
    Inside([&] { FrameAddClass(selection, CountBuildsProc, 0); });
    Steps(2);
    struct Case {
        unsigned msg;
        uintptr_t on;
        unsigned builds;
    };
    const Case cases[] = {
        {GM_CTL_SELECTION_MSG_HIGHLIGHT, 1, 1}, {GM_CTL_SELECTION_MSG_HIGHLIGHT, 1, 0},
        {GM_CTL_SELECTION_MSG_SELECT, 1, 1},    {GM_CTL_SELECTION_MSG_SELECT, 0, 1},
        {GM_CTL_SELECTION_MSG_SELECT, 0, 0},    {GM_CTL_SELECTION_MSG_HIGHLIGHT, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.msg << " " << c.on);
        m_builds = 0;
        Inside([&] { FrameSendMsg(selection, c.msg, (void*)c.on, nullptr); });
        Steps(2);
        EXPECT_EQ(m_builds, c.builds);
    }
}

// In the mobile HUD a held swipe asks for the drag camera mode and its end lets it go, as a button's release does;
// the joystick's knob comes and goes with a touch.
TEST_F(GmTouchTest, ViewTakesTheSurfaces) {
    UseMobileHud();
    ASSERT_TRUE(EnterMap());
    auto dragMode = [&] {
        uint32_t mode = 0;
        Inside([&] { mode = GmCamGetModeFlag(GM_CAM_MODE_MOUSE_DRAG); });
        return mode;
    };
    const Vec2 swipe = {0.65f * m_screen.x, 0.5f * m_screen.y}, stick = {0.15f * m_screen.x, 0.5f * m_screen.y};
    Touch(EVENT_TOUCH_DOWN, 1, swipe);
    EXPECT_EQ(dragMode(), 0u);
    Steps(14);
    EXPECT_EQ(dragMode(), 1u);
    Touch(EVENT_TOUCH_UP, 1, swipe);
    EXPECT_EQ(dragMode(), 0u);

    FrameId region = 0;
    Inside([&] { region = FrameGetChild(m_view, JOYSTICK); });
    ASSERT_TRUE(region);
    Touch(EVENT_TOUCH_DOWN, 2, stick);
    Inside([&] { EXPECT_TRUE(FrameGetChild(region, 1)); });
    Touch(EVENT_TOUCH_UP, 2, stick);
    Inside([&] { EXPECT_FALSE(FrameGetChild(region, 1)); });
}

class GmTouchPictureTest : public GmTouchTest {
protected:
    GmTouchPictureTest() : GmTouchTest(GLES) {}
    static constexpr int OVER_THE_VIEW = 8;
};

// The joystick's knob under a held touch, a list entry both highlighted and selected, and the core action menu of a
// gadget opened (use, go to, interact: texts, which the test fonts do not draw) with the pointer on its first entry.
TEST_F(GmTouchPictureTest, KnobAndHighlight) {
    constexpr AgentId GADGET = 50;
    constexpr unsigned GADGET_DEF = 2, CORE_ACTION = 2;
    constexpr Vec2 MENU_AT = {500, 300}, MENU_SIZE = {40, 40};
    // The border art of an entry both highlighted and selected: a bright rim round a dark inside.
    Inside([] {
        ArchiveWriteTga(1200052, {64, 64}, [](unsigned x, unsigned y) {
            return x < 8 || y < 8 || x >= 56 || y >= 56 ? 0xFFE0C040u : 0xFF203060u;
        });
    });
    ASSERT_TRUE(EnterMap());
    Inside([&] { FrameSetLayer(m_owner, OVER_THE_VIEW); });
    Add(JOYSTICK, GmCtlVirtualJoystickProc, 0);
    Touch(EVENT_TOUCH_DOWN, 2, m_inside);
    Inside([&] {
        FrameId selection = FrameCreate(m_owner, 0, 1, GmCtlSelectionProc, 0, nullptr);
        FrameSetRect(selection, {500, 160}, {240, 40});
        FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HIGHLIGHT, (void*)1, nullptr);
        FrameSendMsg(selection, GM_CTL_SELECTION_MSG_SELECT, (void*)1, nullptr);
    });
    std::optional<AgTestKit> kit;
    FrameId control = 0;
    Inside([&] {
        // The highlight of the entry under the pointer: a green rim.
        ArchiveWriteTga(1200050, {64, 64}, [](unsigned x, unsigned y) {
            return x < 8 || y < 8 || x >= 56 || y >= 56 ? 0xFF40E040u : 0x00000000u;
        });
        kit.emplace(PropContextGet());
        ASSERT_TRUE(kit->Create(AgTestKit::Standing(GADGET, GADGET_DEF, MAP_SIZE / 2, MAP_SIZE / 2)));
        kit->Deliver();
        AvCreateGadgetView(GADGET, 40);
        control = FrameCreate(m_owner, 0, CORE_ACTION, GmCoreActionProc, 0, nullptr);
        FrameSetRect(control, MENU_AT, MENU_SIZE);
        FrameSendMsg(control, GM_CORE_ACTION_MSG_SET_AGENT, (void*)(uintptr_t)GADGET, nullptr);
    });
    Step();
    const Vec2 button = {MENU_AT.x + 20, MENU_AT.y + 20};
    Mouse(EVENT_MOUSE_MOVE, button);
    Mouse(EVENT_MOUSE_DOWN, button);
    Mouse(EVENT_MOUSE_UP, button);
    FrameId first = 0;
    std::vector<uintptr_t> entries;
    Inside([&] {
        FrameId list = FrameGetChild(FrameGetChild(control, GM_CORE_ACTION_CHILD_MENU), CTL_LIST_ENTRIES);
        first = list ? FrameGetRelative(list, FRAME_REL_CHILD_FIRST, 0) : 0;
        for (FrameId entry = first; entry; entry = FrameGetRelative(list, FRAME_REL_CHILD_NEXT, entry))
            entries.push_back(FrameGetUserData(entry));
    });
    ASSERT_TRUE(first) << "the menu did not open";
    EXPECT_EQ(entries, (std::vector<uintptr_t>{29, 25, 3}));
    Vec2 middle = {};
    Inside([&] {
        Vec2 size = {};
        FrameGetRect(first, nullptr, &size, nullptr, nullptr);
        middle = FrameMapPoint(first, {size.x / 2, size.y / 2}, m_owner);
    });
    Mouse(EVENT_MOUSE_MOVE, middle);
    Inside([&] { EXPECT_EQ(FrameGetMouseOver(), first); });
    Steps(4);
    ExpectPicture("GmTouchKnobAndHighlight");
    Inside([&] { kit.reset(); });
}

} // namespace gm_touch_test
