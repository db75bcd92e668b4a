// The game-side frame class: the handler object's life in the class slot, which operations a message reaches and
// what they receive, and messages without an object.
#include "Ui/Controls/UiCtlInstance.h"
#include "Engine/Frame/FrameTest.h"

namespace ui_ctl_instance_test {

using namespace FrameTest;

// Logs the operations it hears, with what they receive.
struct Handler : CUiCtlFrame {
    // The id is logged to show that it is not yet known here: the log reads "construct 0", so a
    // constructor must not use m_frameId.
    Handler() { CallLogAdd("construct %u", m_frameId); }
    ~Handler() { CallLogAdd("destruct"); }
    // The data points at the creation parameter, and by now m_frameId is set; a handler's set-up
    // that needs its frame belongs here.
    void OnFrameCreate(void* data) override { CallLogAdd("create %u %u", (unsigned)*(uintptr_t*)data, m_frameId); }
    void OnFrameDestroy() override { CallLogAdd("destroy"); }
    void OnFrameQueryClose(void* result) override {
        // Logs whether the pointer is the very one the sender gave, then writes an answer through
        // it that the test reads back at the end.
        CallLogAdd("query close %d", result == s_result);
        *(uint32_t*)result = 1;
    }
    void OnFrameGetPadding(void* result) override { CallLogAdd("padding %d", result == s_result); }
    void OnFrameMouse44(void*) override { CallLogAdd("move"); }
    // These three are overridden only to be noticed: a line starting with "slot" in the log means
    // that a message reached an operation that should have none.
    void OnFrameUnused7() override { CallLogAdd("slot 7"); }
    void OnFrameUnused13(void*) override { CallLogAdd("slot 13"); }
    void OnFrameUnused14(void*) override { CallLogAdd("slot 14"); }

    // Static because the template makes the handler itself, which leaves a test no way to hand it
    // the pointer. It must be set before the message is sent.
    static inline void* s_result;
};

// Puts the logging class Proc<1> underneath, so its "P1" lines show which messages are passed on
// and when.
unsigned HandlerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) *((FrameMsgClassCreate*)data)->baseProc = Proc<1>;
    return UiCtlInstanceProc<Handler>(hdr, data, result);
}

class UiCtlInstanceTest : public FrameFixture {
protected:
    FrameId CreateHandler(uintptr_t param = 0) { return FrameCreate(m_root.Id(), 0, 0, HandlerProc, param, nullptr); }
    // The handler's class is entry 1 of the frame, and its parameter holds the object's pointer.
    static void** Slot(FrameId frame) { return &IFrame::Lookup(frame)->msg.m_classes[1].param; }
    // Builds a header by hand, so that a test can present a slot of its own choosing in place of
    // the frame's.
    static FrameMsgHdr Header(FrameId frame, unsigned msgId, void** slot) { return {frame, msgId, slot, 0, 0, 1}; }
    static void Send(FrameId frame, unsigned msgId, void* data, void* result) {
        IFrame::SendTop(IFrame::Lookup(frame), msgId, data, result);
    }
    static std::vector<std::string> Log() { return ::CallLines(); }
};

TEST_F(UiCtlInstanceTest, ObjectLivesFromCreateToDestroy) {
    FrameId frame = CreateHandler(9);
    std::string id = std::to_string(frame);
    std::vector<std::string> log = Log();
    auto construct = std::find(log.begin(), log.end(), "construct 0");
    ASSERT_NE(construct, log.end());
    // The create operation must follow directly on the constructor. It gets the 9 given to
    // FrameCreate and already knows its frame.
    EXPECT_EQ(*(construct + 1), "create 9 " + id);
    EXPECT_EQ(((Handler*)*Slot(frame))->m_frameId, frame);

    CallLogClear();
    FrameDestroy(frame);
    // The object hears of the destruction and is deleted before the class below gets the same
    // message, so nothing that the lower class does on DESTROY may rely on the object.
    EXPECT_EQ(Log(), (std::vector<std::string>{"P1 " + id + " NOTIFY_SELF 3", "destroy", "destruct",
                                               "P1 " + id + " DESTROY 0"}));
}

TEST_F(UiCtlInstanceTest, OperationsSeeMessagesFirstAndEveryMessagePassesOn) {
    FrameId frame = CreateHandler();
    std::string id = std::to_string(frame);
    uint32_t result[4] = {};
    Handler::s_result = result;
    CallLogClear();
    FrameMouseMsg mouse = {};
    Send(frame, FRAME_MSG_MOUSE_MOVE, &mouse, nullptr);
    // Only the result pointer reaches these two.
    Send(frame, FRAME_MSG_QUERY_CLOSE, &mouse, result);
    Send(frame, FRAME_MSG_GET_PADDING, &mouse, result);
    // No operation for these; still passed on.
    FrameDragMsg drag = {};
    Send(frame, FRAME_MSG_DRAG_END, &drag, nullptr);
    Send(frame, FRAME_MSG_SCREEN_CHANGED, nullptr, nullptr);
    // Each operation's line stands before the "P1" line of its message: the handler goes first and
    // cannot keep the message from the class below. Messages 38 and 83 have only the lower line.
    EXPECT_EQ(Log(), (std::vector<std::string>{"move", "P1 " + id + " 44 0", "query close 1",
                                               "P1 " + id + " QUERY_CLOSE 0", "padding 1", "P1 " + id + " 21 0",
                                               "P1 " + id + " 38 0", "P1 " + id + " 83 0"}));
    EXPECT_EQ(result[0], 1u);
}

TEST_F(UiCtlInstanceTest, UnusedSlotsAreNeverCalled) {
    FrameId frame = CreateHandler();
    CallLogClear();
    // Serves as both data and result, so that operations which read or write through their
    // pointers have real memory to work on.
    uint32_t words[16] = {};
    for (unsigned msgId = FRAME_MSG_BUILD_CONTENT; msgId < FRAME_MSG_EX; ++msgId) {
        // These two make and delete the object, which has to stay alive for the whole loop.
        if (msgId == FRAME_MSG_CREATE || msgId == FRAME_MSG_DESTROY) continue;
        void* slot = *Slot(frame);
        FrameMsgHdr hdr = Header(frame, msgId, &slot);
        // Straight to the handler: the lower class hears nothing it would act on.
        ((Handler*)slot)->Dispatch(&hdr, words, words);
    }
    for (const std::string& line : Log())
        EXPECT_EQ(line.rfind("slot", 0), std::string::npos) << line;
}

TEST_F(UiCtlInstanceTest, MessageWithoutObjectIsDropped) {
    FrameId frame = CreateHandler();
    CallLogClear();
    void* empty = nullptr;
    FrameMouseMsg mouse = {};
    for (unsigned msgId : {FRAME_MSG_CLASS_CREATE, FRAME_MSG_ENABLE, FRAME_MSG_MOUSE_MOVE}) {
        // The class-create message comes before there is a frame, hence the id 0.
        FrameMsgHdr hdr = Header(msgId == FRAME_MSG_CLASS_CREATE ? 0 : frame, msgId, &empty);
        EXPECT_EQ(UiCtlInstanceProc<Handler>(&hdr, &mouse, nullptr), 0u);
    }
    // Not even a "P1" line is there: without an object the message stops at once and is not passed
    // down.
    EXPECT_TRUE(Log().empty());
}

using UiCtlInstanceDeathTest = UiCtlInstanceTest;

TEST_F(UiCtlInstanceDeathTest, SecondCreateAndDestroyWithoutObjectAreFatal) {
    FrameId frame = CreateHandler();
    // The slot is the living frame's and already holds an object, so a second create must stop at
    // the assertion instead of replacing it.
    FrameMsgHdr create = Header(frame, FRAME_MSG_CREATE, Slot(frame));
    uintptr_t param = 0;
    EXPECT_DEATH(UiCtlInstanceProc<Handler>(&create, &param, nullptr), "Assertion: !\\*hdr\\.param\n");
    // The opposite case, a destroy whose slot holds nothing. Each death runs in a child process,
    // so the real frame is still whole here.
    void* empty = nullptr;
    FrameMsgHdr destroy = Header(frame, FRAME_MSG_DESTROY, &empty);
    EXPECT_DEATH(UiCtlInstanceProc<Handler>(&destroy, nullptr, nullptr), "Assertion: ptr\n");
}

} // namespace ui_ctl_instance_test
