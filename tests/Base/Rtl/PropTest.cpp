/*
 * Tests the per-thread property contexts: sets of slots filled by registered constructors and
 * emptied by registered destructors. A test creates a context, makes it current for the thread,
 * reads its slots, then sets the thread back to null, which selects the default context, and
 * destroys what it created. The callbacks have no captures, so they report through file-level
 * variables. Registrations are shared by the whole process, and a scoped helper removes them
 * again.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Base/Rtl/Prop.h"

namespace {

// Slots that no module uses, so registering on them leaves the modules' own slots alone.
constexpr unsigned kLowSlot = 4;
// Lies above kLowSlot, which makes the construction and destruction order visible.
constexpr unsigned kHighSlot = 23;

// Slot numbers in the order their destructors ran.
std::vector<unsigned> s_destroyed;
// The context that was current while the low slot's constructor ran.
PropContext* s_seenByCreate;
// Only the addresses matter: a slot's value points at the element with its own number, so
// subtracting s_values gives the slot back.
int s_values[PROP_SLOTS];

// Declare this before creating a context and destroy the context before it goes out of scope, or
// the destructors are no longer registered and nothing is recorded.
struct TestSlots {
    TestSlots() {
        // Drops what an earlier test recorded.
        s_destroyed.clear();
        PropRegisterCreate(kLowSlot, [] {
            s_seenByCreate = PropContextGet();
            return (void*)&s_values[kLowSlot];
        });
        // Reads the slot filled before it: constructors run in slot order with the new context current.
        PropRegisterCreate(kHighSlot, [] { return PropGet(kLowSlot) ? (void*)&s_values[kHighSlot] : nullptr; });
        PropRegisterDestroy(kLowSlot, [](void* value) { s_destroyed.push_back((unsigned)((int*)value - s_values)); });
        PropRegisterDestroy(kHighSlot, [](void* value) { s_destroyed.push_back((unsigned)((int*)value - s_values)); });
    }
    ~TestSlots() {
        PropRegisterCreate(kLowSlot, nullptr);
        PropRegisterCreate(kHighSlot, nullptr);
        PropRegisterDestroy(kLowSlot, nullptr);
        PropRegisterDestroy(kHighSlot, nullptr);
    }
};

} // namespace

TEST(Prop, ThreadWithoutContextUsesTheDefault) {
    // A new thread starts without a context, whatever the tests before have set on the main
    // thread.
    std::thread([] {
        EXPECT_EQ(PropContextGet(), nullptr);
        EXPECT_TRUE(PropIsDefault());
        EXPECT_TRUE(PropIsInteractive());
        // The random module filled the default context's slot 0 at start-up.
        EXPECT_NE(PropGet(PROP_SLOT_RANDOM), nullptr);
    }).join();
}

TEST(Prop, CreateRunsConstructorsWithTheNewContextCurrent) {
    TestSlots slots;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    EXPECT_EQ(s_seenByCreate, context);
    EXPECT_EQ(PropContextGet(), nullptr); // restored

    PropContextSet(context);
    EXPECT_FALSE(PropIsDefault());
    EXPECT_TRUE(PropIsInteractive());
    EXPECT_EQ(PropGet(kLowSlot), &s_values[kLowSlot]);
    // The high slot's constructor returns null unless the low slot is already filled, so this also
    // proves the slot order.
    EXPECT_EQ(PropGet(kHighSlot), &s_values[kHighSlot]);
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

TEST(Prop, FlagsChooseInteractivityAndEmptySlots) {
    TestSlots slots;
    PropContext* plain = PropContextCreate(0);
    // Without slots no constructor runs, not even the one for the random state.
    PropContext* empty = PropContextCreate(PROP_CONTEXT_INTERACTIVE | PROP_CONTEXT_NO_SLOTS);

    PropContextSet(plain);
    EXPECT_FALSE(PropIsInteractive());
    EXPECT_NE(PropGet(PROP_SLOT_RANDOM), nullptr);
    PropContextSet(empty);
    EXPECT_TRUE(PropIsInteractive());
    for (unsigned slot = 0; slot < PROP_SLOTS; ++slot)
        EXPECT_EQ(PropGet(slot), nullptr) << slot;

    PropContextSet(nullptr);
    PropContextDestroy(plain);
    PropContextDestroy(empty);
    EXPECT_EQ(s_destroyed.size(), 2u); // only the plain context's two slots
}

TEST(Prop, DestructorsRunFromTheHighestSlotOnlyForSetSlots) {
    TestSlots slots;
    PropContext* full = PropContextCreate(0);
    PropContextDestroy(full);
    // Slot 23 goes before slot 4, the reverse of construction, so a value can still use those in
    // lower slots while it is destroyed.
    EXPECT_EQ(s_destroyed, (std::vector<unsigned>{kHighSlot, kLowSlot}));

    s_destroyed.clear();
    PropContext* partial = PropContextCreate(0);
    PropContextSet(partial);
    // Clearing a slot keeps its destructor from being called, so whoever clears it takes over the
    // value.
    PropSet(kHighSlot, nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(partial);
    EXPECT_EQ(s_destroyed, (std::vector<unsigned>{kLowSlot}));
}

TEST(Prop, DestroyingTheCurrentContextLeavesTheThreadWithout) {
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    // The context is still current here; destroying it must also reset the thread, which would
    // otherwise keep a dangling pointer.
    PropContextDestroy(context);
    EXPECT_EQ(PropContextGet(), nullptr);
    EXPECT_TRUE(PropIsInteractive()); // the default context is in effect again
}

TEST(Prop, SlotsAreSeparatePerContext) {
    PropContext* a = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
    PropContext* b = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
    PropContextSet(a);
    // Any distinct address will do; no destructor is registered for this slot here.
    PropSet(kLowSlot, &s_values[1]);
    PropContextSet(b);
    EXPECT_EQ(PropGet(kLowSlot), nullptr);
    PropContextSet(a);
    EXPECT_EQ(PropGet(kLowSlot), &s_values[1]);
    PropContextSet(nullptr);
    EXPECT_EQ(PropGet(kLowSlot), nullptr); // the default context's slot stays empty
    PropContextDestroy(a);
    PropContextDestroy(b);
}

TEST(PropDeathTest, NoContextAtAll) {
    // Unlike null, which falls back to the default context, this value turns that fallback off:
    // reads give null and writes are fatal.
    PropContextSet(PROP_CONTEXT_NONE);
    EXPECT_EQ(PropGet(PROP_SLOT_RANDOM), nullptr);
    EXPECT_FALSE(PropIsInteractive());
    EXPECT_DEATH(PropSet(kLowSlot, &s_values[0]), "Assertion: \n");
    // Puts the default context back for the tests that follow on this thread.
    PropContextSet(nullptr);
}
