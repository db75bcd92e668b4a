// The engine-side frame class: the object's life in the class slot, the order of handlers against the lower
// classes, and measuring and arranging through the embedded layout.
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/LayoutFixture.h"

namespace ctl_instance_test {

using namespace FrameTest;

// Writes what it is called with into the call log, between the lower class's lines.
struct Probe : CtlInstance {
    Probe() { CallLogAdd("construct %u", m_frameId); }
    ~Probe() { CallLogAdd("destruct"); }
    void OnCreate(uintptr_t param) { CallLogAdd("create %u %u", (unsigned)param, m_frameId); }
    void BuildLayout(Ui::CLayout& layout) {
        CallLogAdd("build");
        if (s_build) s_build(layout);
    }
    void OnDestroy() { CallLogAdd("destroy"); }
    void OnMouseMove(void*, void*) { CallLogAdd("move"); }

    static inline std::function<void(Ui::CLayout&)> s_build;
};

// The probe over the test's recording proc.
unsigned ProbeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) *((FrameMsgClassCreate*)data)->baseProc = Proc<1>;
    return CtlInstanceProc<Probe>(hdr, data, result);
}

class CtlInstanceTest : public LayoutFixture {
protected:
    ~CtlInstanceTest() override { Probe::s_build = nullptr; }

    FrameId CreateProbe(uintptr_t param = 0) { return FrameCreate(m_root.Id(), 0, 0, ProbeProc, param, nullptr); }
    // The probe's entry is above the recording proc's.
    static void** Slot(FrameId frame) { return &IFrame::Lookup(frame)->msg.m_classes[1].param; }
    static FrameMsgHdr Header(FrameId frame, unsigned msgId, void** slot) { return {frame, msgId, slot, 0, 0, 1}; }
    static Lines Log(const char* first) {
        Lines lines;
        for (const std::string& line : ::CallLines()) {
            if (line.rfind(first, 0) == 0 || lines.size()) lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(CtlInstanceTest, ObjectLivesInTheSlotFromCreateToDestroy) {
    FrameId frame = CreateProbe(7);
    std::string id = std::to_string(frame);
    // The frame system's own messages after create pass on to the lower class.
    EXPECT_EQ(Log("construct"), (Lines{"construct 0", "create 7 " + id, "build", "P1 " + id + " NOTIFY_SELF 2",
                                       "P1 " + id + " CREATED 0"}));
    Probe* probe = (Probe*)*Slot(frame);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->m_frameId, frame);

    CallLogClear();
    FrameDestroy(frame);
    // The lower class hears its own destroy message, after the probe's.
    EXPECT_EQ(Log("destroy"), (Lines{"destroy", "destruct", "P1 " + id + " DESTROY 0"}));
}

TEST_F(CtlInstanceTest, HandlerRunsBeforeTheLowerClassesAndOtherMessagesPassOn) {
    FrameId frame = CreateProbe();
    std::string id = std::to_string(frame);
    CallLogClear();
    FrameMouseMsg mouse = {};
    IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_MOUSE_MOVE, &mouse, nullptr);
    // Outside the handled set: straight on to the lower class.
    IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_SCREEN_CHANGED, nullptr, nullptr);
    EXPECT_EQ(Log(""), (Lines{"move", "P1 " + id + " 44 0", "P1 " + id + " 83 0"}));
}

TEST_F(CtlInstanceTest, LayoutAnswersMeasureUnlessItMeasuresNothing) {
    FrameId frame = CreateProbe();
    // The lower class's own answer.
    m_measure[frame] = {30, 40};
    EXPECT_EQ(FrameGetPreferredSize(frame), (Vec2{30, 40}));

    Probe::s_build = [](Ui::CLayout& layout) {
        layout.BeginColumn(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_NEAR, 1);
        layout.AddFrame(5, Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_NEAR, 1)->SetMargins(0, 2, 0, 2);
        layout.EndGroup();
    };
    FrameId window = CreateProbe();
    m_measure[window] = {30, 40};
    FrameId child = FrameCreate(window, 0, 5, Proc<1>, 0, nullptr);
    m_measure[child] = {50, 20};
    // The layout's answer replaces the lower class's: it runs after it.
    EXPECT_EQ(FrameGetPreferredSize(window), (Vec2{50, 24}));

    // Placed in the client area when the frame's rectangle is set.
    FrameSetRect(window, {0, 0}, {200, 100});
    FrameLayoutPass();
    EXPECT_EQ(Rect(child), (MathRect{0, 78, 200, 98}));
}

using CtlInstanceDeathTest = CtlInstanceTest;

TEST_F(CtlInstanceDeathTest, SecondCreateIsFatal) {
    FrameId frame = CreateProbe();
    FrameMsgHdr hdr = Header(frame, FRAME_MSG_CREATE, Slot(frame));
    uintptr_t param = 0;
    EXPECT_DEATH(CtlInstanceProc<Probe>(&hdr, &param, nullptr), "Assertion: !\\*hdr\\.param\n");
}

TEST_F(CtlInstanceDeathTest, HandledMessageWithoutObjectIsFatal) {
    FrameId frame = CreateProbe();
    void* emptied = nullptr;
    FrameMsgHdr hdr = Header(frame, FRAME_MSG_MOUSE_MOVE, &emptied);
    FrameMouseMsg mouse = {};
    EXPECT_DEATH(CtlInstanceProc<Probe>(&hdr, &mouse, nullptr), "Assertion: \\*hdr\\.param\n");
    hdr.msgId = FRAME_MSG_SCREEN_CHANGED;
    EXPECT_DEATH(CtlInstanceProc<Probe>(&hdr, nullptr, nullptr),
                 "Assertion: hdr\\.param == NULL \\|\\| \\*hdr\\.param != NULL\n");
}

} // namespace ctl_instance_test
