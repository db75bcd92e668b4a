#include "Base/Rtl/Prop.h"
#include "Engine/Frame/DrawFixture.h"
#include "Engine/Frame/InputFixture.h"
#include "Support/StringFile.h"
#include "Support/WaitUntil.h"

using namespace FrameInput;

namespace {

// A window frame W whose hit test answers with the element of its area: a move bar along the top, the top-left
// and right resize handles in their corners, close and its neighbour in the bottom row, and the toggle.
class FrameNonclientTest : public InputFixture {
protected:
    FrameNonclientTest() {
        m_frame = Make("W", 0, {100, 100}, {200, 100});
        s_action = [this](const FrameMsgHdr* hdr, void* data) -> unsigned {
            if (hdr->frameId != m_frame) return 0;
            switch (hdr->msgId) {
            case FRAME_MSG_HIT_TEST_FRAME:
            case FRAME_MSG_HIT_TEST: {
                const FrameMsgHitTest& hit = *(const FrameMsgHitTest*)data;
                *hit.code = m_element;
                return 0;
            }
            case FRAME_MSG_NONCLIENT_ELEMENTS: {
                const uint32_t* words = (const uint32_t*)data;
                m_heard.push_back("W ELEMENTS " + std::to_string(words[2]) + " " + std::to_string(words[3]));
                return 0;
            }
            case FRAME_MSG_MOVE_BEGIN: m_heard.push_back("W MOVE_BEGIN"); break;
            case FRAME_MSG_MOVE_END: m_heard.push_back("W MOVE_END"); break;
            case FRAME_MSG_SIZE_BEGIN: m_heard.push_back("W SIZE_BEGIN"); break;
            case FRAME_MSG_SIZE_END: m_heard.push_back("W SIZE_END"); break;
            case FRAME_MSG_PLACEMENT_TOGGLED:
                m_heard.push_back("W TOGGLED " + std::to_string(((const uint32_t*)data)[1]));
                break;
            default: return 0;
            }
            if (m_onDrag) m_onDrag(hdr->msgId);
            return 1;
        };
        Step();
        Take();
    }
    // The mouse leaves the frames' corner, where later tests expect it not to be.
    ~FrameNonclientTest() override {
        Mouse(WM_MOUSEMOVE, {900, 450});
        Step();
    }
    // The frame rectangle after a layout pass.
    MathRect Rect() {
        MathRect rect = {};
        Inside([&] {
            FrameLayoutPass();
            if (FrameIsValid(m_frame)) rect = IFrame::Lookup(m_frame)->rect.frame;
        });
        return rect;
    }
    // A press on the element, moves to the points, and the release at the last.
    void Drag(unsigned element, Vec2 from, std::initializer_list<Vec2> to) {
        m_element = element;
        Mouse(WM_MOUSEMOVE, from);
        Step();
        Take();
        Mouse(WM_LBUTTONDOWN, from);
        Vec2 last = from;
        for (Vec2 point : to) {
            Mouse(WM_MOUSEMOVE, point);
            last = point;
        }
        Mouse(WM_LBUTTONUP, last);
        Step();
    }
    Lines Nonclient() {
        Lines lines;
        for (const std::string& line : Take())
            if (line.rfind("W MOUSE", 0) != 0) lines.push_back(line);
        return lines;
    }

    FrameId m_frame;
    unsigned m_element = 1;
    std::function<void(unsigned msgId)> m_onDrag;
};

} // namespace

// A move drag starts beyond 4 UI units: 3 units move nothing and send no begin or end; past it the frame follows
// the mouse, its state flag set while the drag lasts.
TEST_F(FrameNonclientTest, MoveStartsBeyondTheThreshold) {
    Drag(12, {150, 150}, {{153, 150}});
    EXPECT_EQ(Nonclient(), (Lines{"W ELEMENTS 12 12", "W ELEMENTS 0 12"}));
    EXPECT_EQ(Rect().x0, 100);

    unsigned movingSeen = 0;
    m_onDrag = [&](unsigned msgId) {
        if (msgId == FRAME_MSG_MOVE_BEGIN) movingSeen = IFrame::Lookup(m_frame)->state.word & FRAME_STATE_MOVING;
    };
    Drag(12, {150, 150}, {{152, 150}, {170, 140}});
    EXPECT_EQ(Nonclient(), (Lines{"W ELEMENTS 12 12", "W MOVE_BEGIN", "W MOVE_END", "W ELEMENTS 0 12"}));
    EXPECT_EQ(movingSeen, (unsigned)FRAME_STATE_MOVING);
    EXPECT_FALSE(IFrame::Lookup(m_frame)->state.word & FRAME_STATE_MOVING);
    // Mouse positions are whole pixels, a little under a UI unit each.
    MathRect rect = Rect();
    EXPECT_NEAR(rect.x0, 120, 1);
    EXPECT_NEAR(rect.y0, 90, 1);
    EXPECT_EQ(rect.x1 - rect.x0, 200);
    EXPECT_EQ(rect.y1 - rect.y0, 100);
}

// Resizing keeps at least 10 units and holds the edges the handle does not move; the right handle only widens.
TEST_F(FrameNonclientTest, ResizeKeepsTheLeastSideAndTheOppositeEdges) {
    Drag(4, {102, 198}, {{400, 198}});
    EXPECT_EQ(Nonclient(), (Lines{"W ELEMENTS 4 4", "W SIZE_BEGIN", "W SIZE_END", "W ELEMENTS 0 4"}));
    MathRect rect = Rect();
    EXPECT_EQ((std::vector<float>{rect.x0, rect.y0, rect.x1, rect.y1}), (std::vector<float>{290, 100, 300, 200}));

    Drag(9, {298, 150}, {{338, 170}});
    rect = Rect();
    EXPECT_EQ((std::vector<float>{rect.x0, rect.y0, rect.y1}), (std::vector<float>{290, 100, 200}));
    EXPECT_NEAR(rect.x1, 340, 1);
    // The maximum size limits the drag.
    Inside([&] { FrameSetMaxSize(m_frame, 30, 0); });
    Drag(9, {338, 150}, {{400, 150}});
    rect = Rect();
    EXPECT_EQ(rect.x1 - rect.x0, 30);
}

// Close acts only when released over it; the toggle element flips placement flag 0x20.
TEST_F(FrameNonclientTest, CloseAndToggle) {
    m_element = 2;
    Mouse(WM_MOUSEMOVE, {150, 150});
    Step();
    Take();
    Mouse(WM_LBUTTONDOWN, {150, 150});
    Step();
    unsigned click = 0, track = 0;
    Inside([&] { FrameGetNonclientElements(m_frame, &click, &track); });
    EXPECT_EQ((std::vector<unsigned>{click, track}), (std::vector<unsigned>{2, 2}));
    m_element = 3;
    Mouse(WM_MOUSEMOVE, {160, 150});
    Mouse(WM_LBUTTONUP, {160, 150});
    Step();
    EXPECT_EQ(Nonclient(), (Lines{"W ELEMENTS 2 2", "W ELEMENTS 2 3", "W ELEMENTS 0 3"}));
    EXPECT_TRUE(FrameIsValid(m_frame));

    Lines toggled;
    for (unsigned i = 0; i < 2; ++i) {
        Drag(13, {150, 150}, {});
        for (const std::string& line : Nonclient())
            if (line.find("TOGGLED") != std::string::npos) toggled.push_back(line);
    }
    EXPECT_EQ(toggled, (Lines{"W TOGGLED 1", "W TOGGLED 0"}));

    Drag(2, {150, 150}, {});
    EXPECT_FALSE(FrameIsValid(m_frame));
}

// A press with a second button down does nothing.
TEST_F(FrameNonclientTest, OnlyTheFirstButtonAlonePresses) {
    m_element = 12;
    Mouse(WM_MOUSEMOVE, {150, 150});
    Mouse(WM_RBUTTONDOWN, {150, 150});
    Mouse(WM_LBUTTONDOWN, {150, 150});
    Mouse(WM_MOUSEMOVE, {200, 150});
    Mouse(WM_LBUTTONUP, {200, 150});
    Mouse(WM_RBUTTONUP, {200, 150});
    Step();
    for (const std::string& line : Nonclient())
        EXPECT_EQ(line.find("MOVE_BEGIN"), std::string::npos);
    EXPECT_EQ(Rect().x0, 100);
}

// A frame destroyed by its own drag or resize messages ends the drag: later moves and the release reach no one.
TEST_F(FrameNonclientTest, DestroyedDuringItsDrag) {
    for (unsigned msgId : {FRAME_MSG_MOVE_BEGIN, FRAME_MSG_SIZE_BEGIN}) {
        SCOPED_TRACE(msgId);
        FrameId frame = m_frame;
        m_onDrag = [&, frame, msgId](unsigned heard) {
            if (heard == msgId) FrameDestroy(frame);
        };
        Drag(msgId == FRAME_MSG_MOVE_BEGIN ? 12 : 5, {150, 150}, {{170, 150}, {190, 150}});
        EXPECT_FALSE(FrameIsValid(frame));
        m_onDrag = nullptr;
        m_frame = Make("W", 0, {100, 100}, {200, 100});
        Step();
        Take();
    }
    // With the drag's own end message too.
    FrameId frame = m_frame;
    m_onDrag = [frame](unsigned heard) {
        if (heard == FRAME_MSG_MOVE_END) FrameDestroy(frame);
    };
    Drag(12, {150, 150}, {{170, 150}});
    EXPECT_FALSE(FrameIsValid(frame));
}

// Titles decode in the background: "" until then; a language change decodes them again, hot-key texts not.
class FrameTitleTest : public FrameTest::DrawFixture {
protected:
    FrameTitleTest() : m_context(PropContextCreate(PROP_CONTEXT_INTERACTIVE)), m_english(4, 2), m_german(4, 1) {
        PropContextSet(m_context);
        m_english.Set(1, u"Inventory");
        m_english.Set(2, u"Ctrl+I");
        m_english.Set(5, u"Late");
        m_german.Set(1, u"Inventar");
        m_german.Set(2, u"Strg+I");
        m_english.Write(0); // the second file comes when the test writes it
        m_german.WriteAll();
        TextSetDownloadFunc([](uint32_t) {}, 4);
        TextSetLanguageFiles(0, 2, m_english.Names());
        TextSetLanguageFiles(3, 1, m_german.Names());
    }
    ~FrameTitleTest() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    static bool Pump(std::function<bool()> done) {
        return WaitUntil([&] {
            TextCacheUpdate(0);
            return done();
        });
    }

    PropContext* m_context;
    CStringFiles m_english, m_german;
};

TEST_F(FrameTitleTest, TitlesDecodeAgainOnALanguageChange) {
    FrameId f = Create(Root(), {0, 0}, {100, 100});
    FrameId late = Create(Root(), {0, 0}, {100, 100});
    FrameSetTitle(f, TextEncodeId(1));
    FrameSetHotkeyText(f, TextEncodeId(2));
    ASSERT_TRUE(Pump([&] { return std::u16string(FrameGetHotkeyText(f)) == u"Ctrl+I"; }));
    EXPECT_EQ(std::u16string(FrameGetTitle(f)), u"Inventory");
    FrameSetTitle(late, TextEncodeId(5)); // its file is not there yet
    EXPECT_EQ(std::u16string(FrameGetTitle(late)), u"");
    m_english.Write(1);
    ASSERT_TRUE(Pump([&] { return std::u16string(FrameGetTitle(late)) == u"Late"; }));

    TextSetLanguage(3);
    FrameSetLanguage(3, 1);
    ASSERT_TRUE(Pump([&] { return std::u16string(FrameGetTitle(f)) == u"Inventar"; }));
    EXPECT_EQ(std::u16string(FrameGetHotkeyText(f)), u"Ctrl+I");
    // Frames gone with decodes pending hear nothing of them.
    FrameDestroy(late);
    FrameDestroy(f);
    TextCacheUpdate(0);
}
