/*
 * Exercises the life of frames, from creation through showing, enabling and closing to
 * destruction, mostly by watching the messages these cause. A test puts a handler in g_action,
 * which is told the number of the procedure called and can record state, answer a question or
 * destroy frames while the frame system is still at work. Results are checked against the call
 * log, the validity of ids and the state word. Frames of one family get different procedure
 * numbers where the handler must tell them apart. The last test runs calls on a stale id as death
 * tests.
 */
#include "FrameTest.h"
#include "Support/HeapBytes.h"

using namespace FrameTest;
using IFrame::Lookup;
using Lines = std::vector<std::string>;

namespace {

// Adds nothing to the shared fixture. Its alias FrameApiDeathTest further down gives the death
// tests a suite name of their own, and GoogleTest runs suites with that ending first.
class FrameApiTest : public FrameFixture {};

TEST_F(FrameApiTest, PartsAreBuiltHookedAndTornDownInRecordOrder) {
    unsigned stateAtCreate = 0;
    g_action = [&](unsigned, const FrameMsgHdr* hdr, void*, void*) {
        // Read inside the handler because the word must be seen as it stands during CREATE; after
        // Create returns, later steps could have changed it.
        if (hdr->msgId == FRAME_MSG_CREATE) stateAtCreate = Lookup(hdr->frameId)->state.word;
        return 0u;
    };
    FrameId f = Create(m_root.Id(), FRAME_STYLE_TOPLEVEL);
    EXPECT_EQ(stateAtCreate, 0x4100u);
    // The two class messages carry frame id 0, as they concern the class and come before the
    // frame's own messages. The frame then hears CREATE, the notice that a child was created, and
    // CREATED last.
    const Lines created = {Line(1, 0, FRAME_MSG_CLASS_INIT), Line(1, 0, FRAME_MSG_CLASS_CREATE),
                           Line(1, f, FRAME_MSG_CREATE), Line(1, f, FRAME_MSG_NOTIFY_SELF, FRAME_NOTIFY_CHILD_CREATED),
                           Line(1, f, FRAME_MSG_CREATED)};
    EXPECT_EQ(CallLines(), created);

    CallLogClear();
    FrameDestroy(f);
    // The popup's entry goes first (the active popup hears that it is no more), then the classes.
    const Lines destroyed = {Line(1, f, FRAME_MSG_NOTIFY_SELF, FRAME_NOTIFY_CHILD_DESTROYING),
                             Line(1, f, FRAME_MSG_ACTIVATE, 0), Line(1, f, FRAME_MSG_DESTROY)};
    EXPECT_EQ(CallLines(), destroyed);
    EXPECT_FALSE(FrameIsValid(f));
}

TEST_F(FrameApiTest, CreationStylesTakeEffectBeforeCreateWithoutMessages) {
    // Starting at -1 tells a handler that never ran from one that read 0.
    int shown = -1;
    int enabled = -1;
    g_action = [&](unsigned, const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId == FRAME_MSG_CREATE) {
            shown = FrameIsShown(hdr->frameId);
            enabled = FrameIsEnabled(hdr->frameId);
        }
        return 0u;
    };
    FrameId f = Create(m_root.Id(), FRAME_STYLE_HIDDEN | FRAME_STYLE_DISABLED);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(Lookup(f)->state.word, 0x4314u);
    // A message only when the state changes, with the value as given.
    FrameShow(f, 5);
    // Already shown by the call with 5, so this one is silent. Of the seven calls three change
    // nothing and four messages remain. The log is not cleared after Create, so a list that begins
    // with SHOW 5 also proves that the creation styles sent neither message.
    FrameShow(f, 1);
    FrameEnable(f, 3);
    FrameEnable(f, 1);
    FrameShow(f, 0);
    FrameEnable(f, 0);
    FrameEnable(f, 0);
    EXPECT_EQ(Messages({FRAME_MSG_SHOW, FRAME_MSG_ENABLE}),
              (Lines{Line(1, f, FRAME_MSG_SHOW, 5), Line(1, f, FRAME_MSG_ENABLE, 3), Line(1, f, FRAME_MSG_SHOW, 0),
                     Line(1, f, FRAME_MSG_ENABLE, 0)}));
}

TEST_F(FrameApiTest, VisibilityAndEnablingFollowTheTree) {
    FrameId parent = Create(m_root.Id());
    FrameId child = Create(parent);
    FrameId popup = Create(parent, FRAME_STYLE_TOPLEVEL);
    FrameId overlay = Create(parent, FRAME_STYLE_OVERLAY);
    // Hiding the parent makes the child invisible but leaves the child's own shown state alone,
    // which is why showing the parent again is enough to bring it back.
    FrameShow(parent, 0);
    EXPECT_FALSE(FrameIsVisible(child));
    EXPECT_TRUE(FrameIsShown(child));
    FrameShow(parent, 1);
    EXPECT_TRUE(FrameIsVisible(child));
    for (unsigned bit : {FRAME_STATE_CLIPPED, FRAME_STATE_TRANSPARENT}) {
        // The second argument sets bits and the third clears them. Either bit on the parent alone
        // hides the child, and each round clears its bit before the next is tried.
        IFrame::StateChange(Lookup(parent), bit, 0, 0);
        EXPECT_FALSE(FrameIsVisible(child));
        IFrame::StateChange(Lookup(parent), 0, bit, 0);
    }
    FrameEnable(parent, 0);
    EXPECT_TRUE(FrameIsEnabled(child));
    EXPECT_FALSE(FrameIsEnabledInTree(child));
    // Popups and overlays do not inherit a disabled parent, though they are its children; only
    // their own state counts here, as disabling the popup below shows.
    EXPECT_TRUE(FrameIsEnabledInTree(popup));
    EXPECT_TRUE(FrameIsEnabledInTree(overlay));
    FrameEnable(popup, 0);
    EXPECT_FALSE(FrameIsEnabledInTree(popup));

    FrameSetRenderMsg(child, 0);
    // The state bit is the inverse of the argument: 0 sets NO_RENDER_MSG and 1 clears it.
    EXPECT_TRUE(Lookup(child)->state.Test(FRAME_STATE_NO_RENDER_MSG));
    FrameSetRenderMsg(child, 1);
    EXPECT_FALSE(Lookup(child)->state.Test(FRAME_STATE_NO_RENDER_MSG));
    FrameSetUserData(child, (uintptr_t)&parent);
    EXPECT_EQ(FrameGetUserData(child), (uintptr_t)&parent);
    EXPECT_EQ(FrameGetUserData(popup), 0u);
    // The result is the part of the mask that the frame has: HIDDEN was asked for too but the
    // popup lacks it.
    EXPECT_EQ(FrameTestStyles(popup, FRAME_STYLE_TOPLEVEL | FRAME_STYLE_HIDDEN), FRAME_STYLE_TOPLEVEL);
}

TEST_F(FrameApiTest, DestroyingAParentTakesTheLastCreatedChildFirst) {
    FrameId parent = FrameCreate(m_root.Id(), 0, 0, Proc<2>, 0, nullptr);
    FrameId first = Create(parent);
    FrameId grandchild = Create(first);
    FrameId second = Create(parent);
    FrameId third = Create(parent);
    std::vector<std::pair<FrameId, int>> notices;
    g_action = [&](unsigned n, const FrameMsgHdr* hdr, void* data, void*) {
        const FrameMsgNotify* notify = (const FrameMsgNotify*)data;
        // The message id is tested before notify is read, since data has this type only for
        // CHILD_NOTIFY. Each entry pairs the child with whether the parent itself is being
        // destroyed at that moment.
        if (n == 2 && hdr->msgId == FRAME_MSG_CHILD_NOTIFY && notify->notifyId == FRAME_NOTIFY_CHILD_DESTROYING)
            notices.push_back({notify->childId, FrameIsDestroying(parent)});
        return 0u;
    };
    FrameDestroyChildren(parent);
    // Only direct children are reported to the parent, so the grandchild is missing, and the 0s
    // show that the parent is not going away.
    EXPECT_EQ(notices, (std::vector<std::pair<FrameId, int>>{{third, 0}, {second, 0}, {first, 0}}));
    EXPECT_TRUE(FrameIsValid(parent));
    first = Create(parent);
    grandchild = Create(first);
    second = Create(parent);
    Clear();
    notices.clear();
    FrameDestroy(parent);
    EXPECT_EQ(notices, (std::vector<std::pair<FrameId, int>>{{second, 1}, {first, 1}}));
    // Each subtree is finished before the next older sibling: second, then grandchild ahead of
    // first, and the parent after all its descendants.
    EXPECT_EQ(Messages({FRAME_MSG_DESTROY}),
              (Lines{Line(1, second, FRAME_MSG_DESTROY), Line(1, grandchild, FRAME_MSG_DESTROY),
                     Line(1, first, FRAME_MSG_DESTROY), Line(2, parent, FRAME_MSG_DESTROY)}));
    // Stale ids are ignored here.
    FrameDestroy(parent);
    FrameDestroyChildren(parent);
}

TEST_F(FrameApiTest, AnyNonzeroCloseAnswerKeepsTheFrame) {
    struct Case {
        uint32_t frameAnswer;
        uint32_t parentAnswer;
        bool closed;
    };
    // The frame goes only if both answers are 0. The 2 shows that any nonzero value refuses, not
    // just 1.
    const Case cases[] = {{0, 0, true}, {2, 0, false}, {0, 1, false}};
    for (const Case& c : cases) {
        // Yields 0, 20 and 1 for the three rows, so a failure names its case.
        SCOPED_TRACE(c.frameAnswer * 10 + c.parentAnswer);
        FrameId parent = FrameCreate(m_root.Id(), 0, 0, Proc<2>, 0, nullptr);
        FrameId f = Create(parent);
        g_action = [&](unsigned n, const FrameMsgHdr* hdr, void* data, void* result) {
            if (n == 1 && hdr->msgId == FRAME_MSG_QUERY_CLOSE) *(uint32_t*)result = c.frameAnswer;
            // The parent's answer goes through the result pointer inside the notification, not
            // through the handler's own result argument.
            if (n == 2 && hdr->msgId == FRAME_MSG_CHILD_NOTIFY &&
                ((FrameMsgNotify*)data)->notifyId == FRAME_NOTIFY_QUERY_CLOSE)
                *(uint32_t*)((FrameMsgNotify*)data)->result = c.parentAnswer;
            return 0u;
        };
        Clear();
        EXPECT_EQ(FrameCloseRecord(Lookup(f)), (int)c.closed);
        EXPECT_EQ(FrameIsValid(f), !c.closed);
        EXPECT_EQ(Messages({FRAME_MSG_DESTROY}).size(), c.closed ? 1u : 0u);
        // The frame's own answer keeps the question from its parent.
        Lines asked = Messages({FRAME_MSG_CHILD_NOTIFY});
        EXPECT_EQ(
            std::count(asked.begin(), asked.end(), Line(2, parent, FRAME_MSG_CHILD_NOTIFY, FRAME_NOTIFY_QUERY_CLOSE)),
            c.frameAnswer ? 0 : 1);
        // The handler holds this round's parent and case by reference, so it is removed before
        // they go out of scope.
        g_action = nullptr;
        FrameDestroy(parent);
    }
}

// The moment at which the handler strikes. The order must match triggerNames, and the test loops
// from BROADCAST to CREATED, so a new value belongs between them.
enum Trigger {
    BROADCAST,
    NOTIFY_SELF,
    CHILD_NOTIFY,
    DESTROY,
    CHILD_DESTROYING,
    ACTIVATE,
    QUERY_CLOSE,
    CHILD_CREATED,
    CREATED,
};
// Which relative of A is destroyed; the order must match victimNames.
enum Victim { SELF, PARENT, SIBLING, CHILD };

// A handler destroys a frame of the family of A while the frame system works on A: P is A's parent, S its
// sibling, K its child; A is a popup. Procs: A 1, P 2, S and K 3.
TEST_F(FrameApiTest, HandlersMayDestroyFramesOfTheFamilyAtAnyStep) {
    const char* triggerNames[] = {"broadcast", "notify self", "child notify",  "destroy", "child destroying",
                                  "activate",  "query close", "child created", "created"};
    const char* victimNames[] = {"self", "parent", "sibling", "child"};
    const unsigned MSG = 0x10000002;
    struct Family {
        FrameId p, a, s, k;
    } family = {};
    Trigger trigger = BROADCAST;
    Victim victim = SELF;
    bool fired = false;
    auto destroyVictim = [&] {
        if (fired) return;
        // Set before the call because FrameDestroy sends messages that come back to this handler,
        // which would otherwise destroy again.
        fired = true;
        FrameDestroy(victim == SELF ? family.a : victim == PARENT ? family.p : victim == SIBLING ? family.s : family.k);
    };
    auto build = [&] {
        family.p = FrameCreate(m_root.Id(), 0, 0, Proc<2>, 0, nullptr);
        family.s = FrameCreate(family.p, 0, 1, Proc<3>, 0, nullptr);
        family.a = FrameCreate(family.p, FRAME_STYLE_TOPLEVEL, 2, Proc<1>, 0, nullptr);
        // A may have died inside its own creation, and creating a child under a stale id is fatal.
        // K is then 0. Registration below checks validity for the same reason.
        family.k = FrameIsValid(family.a) ? FrameCreate(family.a, 0, 3, Proc<3>, 0, nullptr) : 0;
        for (FrameId f : {family.a, family.s, family.p}) {
            if (FrameIsValid(f)) FrameRegisterMsg(f, MSG);
        }
    };
    auto action = [&](unsigned n, const FrameMsgHdr* hdr, void* data, void*) {
        const FrameMsgNotify* notify = (const FrameMsgNotify*)data;
        bool atA = n == 1 && hdr->frameId == family.a;
        // A is created with child code 2 and its sibling with 1, so the code singles out notices
        // about A even before its id is known.
        bool atParent = n == 2 && hdr->msgId == FRAME_MSG_CHILD_NOTIFY && notify->childCode == 2;
        switch (trigger) {
        case BROADCAST:
            if (atA && hdr->msgId == MSG) destroyVictim();
            break;
        case NOTIFY_SELF:
            if (atA && hdr->msgId == FRAME_MSG_NOTIFY_SELF && notify->notifyId == FRAME_NOTIFY_EX) destroyVictim();
            break;
        case CHILD_NOTIFY:
            if (atParent && notify->notifyId == FRAME_NOTIFY_EX) destroyVictim();
            break;
        case DESTROY:
            if (atA && hdr->msgId == FRAME_MSG_DESTROY) destroyVictim();
            break;
        case CHILD_DESTROYING:
            if (atParent && notify->notifyId == FRAME_NOTIFY_CHILD_DESTROYING) destroyVictim();
            break;
        case ACTIVATE:
            // The ACTIVATE with null data is the one a popup gets while it is destroyed, so
            // FrameDestroy sets off this trigger.
            if (atA && hdr->msgId == FRAME_MSG_ACTIVATE && !data) destroyVictim();
            break;
        case QUERY_CLOSE:
            if (atA && hdr->msgId == FRAME_MSG_QUERY_CLOSE) destroyVictim();
            break;
        case CHILD_CREATED:
            if (atParent && notify->notifyId == FRAME_NOTIFY_CHILD_CREATED) {
                family.a = notify->childId; // FrameCreate has not returned yet
                destroyVictim();
            }
            break;
        case CREATED:
            // No check against family.a, which is still 0 here; A is the only frame of the family
            // with procedure 1.
            if (n == 1 && hdr->msgId == FRAME_MSG_CREATED) {
                family.a = hdr->frameId; // FrameCreate has not returned yet
                destroyVictim();
            }
            break;
        }
        return 0u;
    };
    // The frame system's arrays and tables reach their size.
    build();
    FrameDestroy(family.p);
    // Installed after the warm-up family is gone, so that one is built and destroyed undisturbed.
    g_action = action;

    // Nine triggers with four victims give 36 pairs; the two skipped below leave 34.
    for (unsigned t = BROADCAST; t <= CREATED; ++t) {
        for (unsigned v = SELF; v <= CHILD; ++v) {
            trigger = (Trigger)t;
            victim = (Victim)v;
            bool creating = trigger == CHILD_CREATED || trigger == CREATED;
            if (creating && victim == CHILD) continue; // A has no child yet
            SCOPED_TRACE(std::string(triggerNames[t]) + ", " + victimNames[v]);
            size_t heapBefore = HeapBytesInUse();
            fired = false;
            // Clears the ids of the last round, so that none of them can match while the new
            // family is being built.
            family = {};
            build();
            switch (trigger) {
            case BROADCAST: FrameBroadcastMsg(MSG, nullptr, nullptr); break;
            case NOTIFY_SELF:
            // One notification passes both the frame itself and its parent, so it serves two
            // triggers.
            case CHILD_NOTIFY: FrameNotify(family.a, FRAME_NOTIFY_EX, nullptr, nullptr); break;
            case DESTROY:
            case CHILD_DESTROYING:
            case ACTIVATE: FrameDestroy(family.a); break;
            case QUERY_CLOSE: FrameClose(family.a); break;
            case CHILD_CREATED:
            // These two have already fired inside build.
            case CREATED: break;
            }
            EXPECT_TRUE(fired);
            bool pGone = victim == PARENT;
            // The last four triggers end A whoever the victim is, as the operation under way
            // completes; QUERY_CLOSE does so because the handler leaves the answer alone. For
            // example, DESTROY with SIBLING leaves only P, while BROADCAST with SIBLING leaves P,
            // A and K.
            bool aGone = pGone || victim == SELF || trigger == DESTROY || trigger == CHILD_DESTROYING ||
                         trigger == ACTIVATE || trigger == QUERY_CLOSE;
            EXPECT_EQ(FrameIsValid(family.p), !pGone);
            EXPECT_EQ(FrameIsValid(family.s), !pGone && victim != SIBLING);
            EXPECT_EQ(FrameIsValid(family.a), !aGone);
            EXPECT_EQ(FrameIsValid(family.k), !aGone && victim != CHILD && family.k);
            // Allowed even if P is already gone, since FrameDestroy ignores stale ids. After it
            // the whole family must have given back its memory.
            FrameDestroy(family.p);
            EXPECT_EQ(HeapBytesInUse(), heapBefore);
        }
    }
    g_action = nullptr;
}

using FrameApiDeathTest = FrameApiTest;

// Only FrameDestroy, FrameDestroyChildren and FrameIsValid take a stale id.
TEST_F(FrameApiDeathTest, StaleIdsAreFatalEverywhereElse) {
    FrameId root = m_root.Id();
    FrameId stale = Create(root);
    FrameDestroy(stale);
    // Wrapped in lambdas so that each call runs only within EXPECT_DEATH, whose child process dies
    // while the test goes on to the next.
    const std::function<void()> calls[] = {
        [&] { FrameSendMsg(stale, FRAME_MSG_EX, nullptr, nullptr); },
        [&] { FrameNotify(stale, FRAME_NOTIFY_EX, nullptr, nullptr); },
        [&] { FrameRegisterMsg(stale, FRAME_MSG_EX); },
        [&] { FrameUnregisterMsg(stale, FRAME_MSG_EX); },
        [&] { FrameHasClass(stale, Proc<1>); },
        [&] { FrameAddClass(stale, Proc<1>, 0); },
        [&] { FrameCreate(stale, 0, 0, Proc<1>, 0, nullptr); },
        [&] { FrameClose(stale); },
        [&] { FrameShow(stale, 1); },
        [&] { FrameIsVisible(stale); },
        [&] { FrameIsEnabledInTree(stale); },
        [&] { FrameGetUserData(stale); },
        [&] { FrameGetParent(stale); },
        [&] { FrameGetChild(stale, 0); },
        [&] { FrameGetRelative(root, FRAME_REL_CHILD_NEXT, stale); },
        [&] { FrameContains(root, stale); },
        [&] { FrameSetLayer(stale, 1); },
        [&] { FrameSetSiblingOrder(stale, FRAME_ORDER_AFTER, 0); },
        [&] { FrameActivate(stale); },
    };
    for (unsigned i = 0; i < arrsize(calls); ++i) {
        SCOPED_TRACE(i);
        // The text must appear in the error output, so a crash for some other reason does not
        // pass.
        EXPECT_DEATH(calls[i](), "liveFrame");
    }
    FrameDestroy(stale);
    FrameDestroyChildren(stale);
    EXPECT_FALSE(FrameIsValid(stale));
    // Zero is not a stale id: even FrameDestroy refuses it, with a different message.
    EXPECT_DEATH(FrameDestroy(0), "frameId");
}

} // namespace
