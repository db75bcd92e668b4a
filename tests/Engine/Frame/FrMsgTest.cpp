/*
 * Checks how messages travel through a frame's stack of class procs, and between frames by
 * broadcast and by notification to the parent. The tests configure two globals: g_base says which
 * base class a Proc<n> names when asked, and g_action is what a proc does with a message. Then
 * they create or message frames and compare the log that Messages() returns with the expected
 * Lines. Clear() empties that log, so a test calls it after its setup to leave creation traffic
 * out. g_base has to be filled in before the first frame of a class is created, because the chain
 * is worked out then.
 */
#include "FrameTest.h"

#include "Base/Rtl/AgedId.h"

using namespace FrameTest;
using IFrame::Lookup;
using Lines = std::vector<std::string>;

namespace {

class FrameMsgTest : public FrameFixture {};

TEST_F(FrameMsgTest, ClassChainIsCreatedFromTheMostBasicClassUp) {
    // Each entry gives the base proc, the flags for the base's class entry and an amount added to
    // the create param. The param of 100 given to Proc<1> therefore reaches Proc<2> as 110 and
    // Proc<3> as 120.
    g_base[1] = {Proc<2>, 0x5, 10};
    g_base[2] = {Proc<3>, 0x6, 10};
    std::vector<unsigned> flags;
    std::vector<unsigned> indexes;
    g_action = [&](unsigned, const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId == FRAME_MSG_CREATE) {
            flags.push_back(hdr->classFlags);
            indexes.push_back(hdr->reserved);
        }
        return 0u;
    };
    FrameId f = FrameCreate(m_root.Id(), 0, 0, Proc<1>, 100, nullptr);
    // The chain is discovered from Proc<1> downwards, with each class announced under frame id 0
    // before its base is asked for. Creation then runs the other way. The last two messages show
    // only Proc<1>, since a proc that does not call FrameDefProc ends the delivery.
    EXPECT_EQ(
        Messages(),
        (Lines{Line(1, 0, FRAME_MSG_CLASS_INIT), Line(1, 0, FRAME_MSG_CLASS_CREATE), Line(2, 0, FRAME_MSG_CLASS_INIT),
               Line(2, 0, FRAME_MSG_CLASS_CREATE), Line(3, 0, FRAME_MSG_CLASS_INIT), Line(3, 0, FRAME_MSG_CLASS_CREATE),
               Line(3, f, FRAME_MSG_CREATE, 120), Line(2, f, FRAME_MSG_CREATE, 110), Line(1, f, FRAME_MSG_CREATE, 100),
               Line(1, f, FRAME_MSG_NOTIFY_SELF, 2), Line(1, f, FRAME_MSG_CREATED)}));
    // Each header carries the entry's flags before it became dispatchable.
    EXPECT_EQ(flags, (std::vector<unsigned>{0x6, 0x5, 0}));
    // Creation messages carry 0 here for each class, whatever its place in m_classes. In a message
    // sent to a finished frame the same field is the index of the class being run.
    EXPECT_EQ(indexes, (std::vector<unsigned>{0, 0, 0}));
    const TArray<IFrame::ClassEntry>& classes = Lookup(f)->msg.m_classes;
    ASSERT_EQ(classes.Count(), 3u);
    EXPECT_EQ(classes[0].proc, &Proc<3>);
    EXPECT_EQ(classes[2].proc, &Proc<1>);
    EXPECT_EQ(classes[0].flags, 0x6 | CLASS_FLAG_DISPATCHABLE);
    EXPECT_TRUE(FrameHasClass(f, Proc<2>));
    EXPECT_FALSE(FrameHasClass(f, Proc<0>));
}

// Uses plain TEST because the root has to die inside the test body. Without the fixture, the
// globals left by earlier tests must be reset by hand.
TEST(FrameMsg, ClassInitOnceForAHundredFramesAndTermWithTheLastFrame) {
    for (Base& base : g_base)
        base = {};
    g_action = nullptr;
    g_received.clear();
    {
        CFrameRoot root;
        for (unsigned i = 0; i < 100; ++i)
            FrameCreate(root.Id(), 0, i, Proc<1>, 0, nullptr);
        FrameDestroyChildren(root.Id());
        EXPECT_EQ(Messages({FRAME_MSG_CLASS_INIT}).size(), 1u);
        EXPECT_EQ(Messages({FRAME_MSG_CLASS_TERM}).size(), 0u); // the root is a frame too
    }
    // The log is global and outlives the root, so the message sent during the root's destruction
    // can still be read here.
    EXPECT_EQ(Messages({FRAME_MSG_CLASS_TERM}), (Lines{Line(1, 0, FRAME_MSG_CLASS_TERM)}));
}

// Proc<2> is the base of Proc<1>, so it is created first and destroyed last. At both moments
// Proc<1> is not there to receive, and a message sent to the frame is logged by Proc<2> alone.
TEST_F(FrameMsgTest, WhatAClassSendsItsFrameDuringCreateOrDestroyReachesThatClass) {
    g_base[1] = {Proc<2>, 0, 0};
    g_action = [](unsigned n, const FrameMsgHdr* hdr, void*, void*) {
        if (n == 2 && hdr->msgId == FRAME_MSG_CREATE) FrameSendMsg(hdr->frameId, FRAME_MSG_EX, nullptr, nullptr);
        if (n == 2 && hdr->msgId == FRAME_MSG_DESTROY) FrameSendMsg(hdr->frameId, FRAME_MSG_EX + 1, nullptr, nullptr);
        return 0u;
    };
    FrameId f = Create(m_root.Id());
    FrameDestroy(f);
    EXPECT_EQ(Messages({FRAME_MSG_CREATE, FRAME_MSG_DESTROY, FRAME_MSG_EX, FRAME_MSG_EX + 1}),
              (Lines{Line(2, f, FRAME_MSG_CREATE), Line(2, f, FRAME_MSG_EX), Line(1, f, FRAME_MSG_CREATE),
                     Line(1, f, FRAME_MSG_DESTROY), Line(2, f, FRAME_MSG_DESTROY), Line(2, f, FRAME_MSG_EX + 1)}));
}

TEST_F(FrameMsgTest, ClassOperationsAndTheDefaultProc) {
    g_base[1] = {Proc<2>, 0, 0};
    g_base[2] = {Proc<3>, 0, 0};
    std::vector<unsigned> indexes;
    g_action = [&](unsigned n, const FrameMsgHdr* hdr, void* data, void* result) -> unsigned {
        if (hdr->msgId != FRAME_MSG_EX) return 0;
        // The index is recorded before FrameDefProc runs the class below, so the list reads from
        // the top class down.
        indexes.push_back(hdr->reserved);
        unsigned lower = FrameDefProc(hdr, data, result);
        return n == 3 ? 30 + lower : lower + 1; // the bottom class gets 0 from below
    };
    FrameId f = Create(m_root.Id());
    // Proc<3> returns 30 + 0, Proc<2> adds 1 to make 31, and Proc<1> adds 1 to make 32.
    EXPECT_EQ(FrameSendMsg(f, FRAME_MSG_EX, nullptr, nullptr), 32u);
    EXPECT_EQ(indexes, (std::vector<unsigned>{2, 1, 0}));

    // An entry without a proc is passed over.
    Clear();
    // The entry stays in place with a null proc, so the indexes above it do not shift. Proc<1> now
    // gets its 30 straight from Proc<3> and returns 31.
    FrameReplaceClass(f, 1, nullptr, 0);
    EXPECT_EQ(Messages(), (Lines{Line(2, f, FRAME_MSG_DESTROY)}));
    EXPECT_EQ(FrameSendMsg(f, FRAME_MSG_EX, nullptr, nullptr), 31u);
    EXPECT_FALSE(FrameHasClass(f, Proc<2>));

    // A pushed class is new to the program: it is announced, then created with a zero param.
    Clear();
    EXPECT_EQ(FrameAddClass(f, Proc<0>, 0x3), 3u);
    EXPECT_EQ(Messages(), (Lines{Line(0, 0, FRAME_MSG_CLASS_INIT), Line(0, f, FRAME_MSG_CREATE, 0)}));
    EXPECT_EQ(Lookup(f)->msg.m_classes[3].flags, 0x3 | CLASS_FLAG_DISPATCHABLE);
    // The top proc is already Proc<0>, so only the flags change: 0x3 with 0x10 set and 0x1 cleared
    // is 0x12.
    FrameSubclass(f, Proc<0>, 0x10, 0x1);
    EXPECT_EQ(Lookup(f)->msg.m_classes[3].flags, 0x12 | CLASS_FLAG_DISPATCHABLE);

    Clear();
    // Unlike replacing a class, popping one sends it no destroy message. The count of 3 still
    // includes the entry without a proc.
    FramePopClass(f, 3);
    EXPECT_EQ(Messages(), Lines{});
    EXPECT_EQ(Lookup(f)->msg.m_classes.Count(), 3u);
}

TEST_F(FrameMsgTest, BroadcastsGoInRegistrationOrderToTheFramesRegisteredWhenTheyStart) {
    FrameId a = Create(m_root.Id());
    FrameId b = Create(m_root.Id());
    FrameId c = Create(m_root.Id());
    FrameId d = Create(m_root.Id());
    FrameId e = Create(m_root.Id());
    const unsigned MSG = 0x10000001;
    // a registers twice, yet it hears the broadcast once and a single unregister removes it.
    for (FrameId f : {b, a, a, c, d})
        FrameRegisterMsg(f, MSG);
    g_action = [&](unsigned, const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId != MSG) return 0u;
        if (hdr->frameId == a) FrameUnregisterMsg(a, MSG); // still gets this one
        if (hdr->frameId == b) FrameRegisterMsg(e, MSG);   // joins from the next one
        if (hdr->frameId == c) FrameUnregisterMsg(d, MSG); // d loses its turn
        return 0u;
    };
    Clear();
    FrameBroadcastMsg(MSG, nullptr, nullptr);
    EXPECT_EQ(Messages(), (Lines{Line(1, b, MSG), Line(1, a, MSG), Line(1, c, MSG)}));
    // A frame that registered during a delivery joined the list where the delivery stood.
    Clear();
    // The action still runs: b registers e again and c unregisters d again, and neither repeat
    // changes the list.
    FrameBroadcastMsg(MSG, nullptr, nullptr);
    EXPECT_EQ(Messages(), (Lines{Line(1, b, MSG), Line(1, e, MSG), Line(1, c, MSG)}));
    // A frame's registrations go with it; an id nobody registered for reaches nobody.
    FrameDestroy(b);
    Clear();
    FrameBroadcastMsg(MSG, nullptr, nullptr);
    FrameBroadcastMsg(MSG + 1, nullptr, nullptr);
    EXPECT_EQ(Messages(), (Lines{Line(1, e, MSG), Line(1, c, MSG)}));
}

TEST_F(FrameMsgTest, BroadcastsCarryOneDataAndResultToEveryFrame) {
    FrameId a = Create(m_root.Id());
    FrameId b = Create(m_root.Id());
    FrameRegisterMsg(a, FRAME_MSG_EX);
    FrameRegisterMsg(b, FRAME_MSG_EX);
    g_action = [](unsigned, const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == FRAME_MSG_EX) *(unsigned*)result += *(const unsigned*)data;
        return 0u;
    };
    unsigned data = 5;
    unsigned result = 1;
    FrameBroadcastMsg(FRAME_MSG_EX, &data, &result);
    // Both frames add to the same result: 1 + 5 + 5.
    EXPECT_EQ(result, 11u);
}

// The child is asked first through FRAME_MSG_NOTIFY_SELF. A result left at 0 lets the notification
// go on to the parent, and a nonzero one stops it there.
TEST_F(FrameMsgTest, NotifySelfAnswerKeepsTheNotificationFromTheParent) {
    FrameId parent = FrameCreate(m_root.Id(), 0, 0, Proc<2>, 0, nullptr);
    FrameId child = FrameCreate(parent, 0, 7, Proc<1>, 0, nullptr);
    unsigned keep = 0;
    FrameMsgNotify seen = {};
    g_action = [&](unsigned n, const FrameMsgHdr* hdr, void* data, void* result) {
        if (n == 1 && hdr->msgId == FRAME_MSG_NOTIFY_SELF) *(uint32_t*)result = keep;
        if (n == 2 && hdr->msgId == FRAME_MSG_CHILD_NOTIFY) seen = *(const FrameMsgNotify*)data;
        return 0u;
    };
    int data = 0;
    int result = 0;
    Clear();
    FrameNotify(child, FRAME_NOTIFY_EX + 2, &data, &result);
    EXPECT_EQ(Messages(),
              (Lines{Line(1, child, FRAME_MSG_NOTIFY_SELF, 9), Line(2, parent, FRAME_MSG_CHILD_NOTIFY, 9)}));
    EXPECT_EQ(seen.childId, child);
    // This 7 is the code the child was created with, not the notification id, which was logged as
    // 9.
    EXPECT_EQ(seen.childCode, 7u);
    EXPECT_EQ(seen.data, &data);
    EXPECT_EQ(seen.result, &result);
    keep = 1;
    Clear();
    FrameNotify(child, FRAME_NOTIFY_EX, &data, &result);
    EXPECT_EQ(Messages(), (Lines{Line(1, child, FRAME_MSG_NOTIFY_SELF, 7)}));
}

TEST_F(FrameMsgTest, IdOfADestroyedFrameNamesNoLaterFrame) {
    FrameId a = Create(m_root.Id());
    FrameDestroy(a);
    EXPECT_FALSE(FrameIsValid(a));
    // Frames come and go until one takes a's slot; each has an id of its own.
    FrameId b = 0;
    // The previous b is destroyed before the next is created, so that slots are freed for reuse.
    // The bound keeps the loop finite, and the assertion after it tells a slot match from running
    // out of tries.
    for (unsigned i = 0; i < AGED_ID_MAX_SLOTS && AgedIdSlot(b) != AgedIdSlot(a); ++i) {
        if (b) FrameDestroy(b);
        b = Create(m_root.Id());
        ASSERT_NE(b, a);
    }
    ASSERT_EQ(AgedIdSlot(b), AgedIdSlot(a));
    EXPECT_TRUE(FrameIsValid(b));
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_FALSE(FrameIsValid(0));
    EXPECT_FALSE(FrameIsValid(0xFFFFFFFF));
}

using FrameMsgDeathTest = FrameMsgTest;

// EXPECT_DEATH runs each call in a child process, so f is untouched between cases and still has
// its single class. Index 1 is therefore just past the end for both the pop and the replace. The
// texts are regular expressions, which is why their parentheses are escaped.
TEST_F(FrameMsgDeathTest, MisuseIsFatal) {
    FrameId f = Create(m_root.Id());
    struct Case {
        const char* text;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"msgId >= FRAME_MSG_EX", [&] { FrameSendMsg(f, FRAME_MSG_EX - 1, nullptr, nullptr); }},
        {"msgId >= FRAME_MSG_EX", [&] { FrameBroadcastMsg(FRAME_MSG_SCREEN_CHANGED, nullptr, nullptr); }},
        {"notifyId >= FRAME_NOTIFY_EX", [&] { FrameNotify(f, FRAME_NOTIFY_CHILD_TOUCH_DOWN, nullptr, nullptr); }},
        {"frameId", [&] { FrameSendMsg(0, FRAME_MSG_EX, nullptr, nullptr); }},
        {"frameId", [&] { FrameRegisterMsg(0, FRAME_MSG_EX); }},
        {"childId", [&] { FrameNotify(0, FRAME_NOTIFY_EX, nullptr, nullptr); }},
        {"index == m_classes.Count\\(\\) - 1", [&] { FramePopClass(f, 1); }},
        {"index < m_classes.Count\\(\\)", [&] { FrameReplaceClass(f, 1, Proc<2>, 0); }},
        {"subclassFrameProc", [&] { FrameSubclass(f, nullptr, 0, 0); }},
        {"!\\(set & CLASS_FLAG_DISPATCHABLE\\)", [&] { FrameSubclass(f, Proc<1>, CLASS_FLAG_DISPATCHABLE, 0); }},
        {"!\\(clear & CLASS_FLAG_DISPATCHABLE\\)", [&] { FrameSubclass(f, Proc<1>, 0, CLASS_FLAG_DISPATCHABLE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DEATH(c.call(), c.text);
    }
}

// The base is checked while the chain is being built, so creating a frame is enough to fail. The
// second case names a valid base but passes the flag that the frame code sets itself once a class
// can receive messages.
TEST_F(FrameMsgDeathTest, AClassMayNotNameItselfAsItsBase) {
    g_base[1] = {Proc<1>, 0, 0};
    EXPECT_DEATH(Create(m_root.Id()), "baseProc != proc");
    g_base[1] = {Proc<2>, CLASS_FLAG_DISPATCHABLE, 0};
    EXPECT_DEATH(Create(m_root.Id()), "!\\(baseFlags & CLASS_FLAG_DISPATCHABLE\\)");
}

} // namespace
