// Property contexts: module state kept per context in numbered slots, reached through the calling thread's
// current context. A thread without one uses the static default context.
#pragma once

enum : unsigned {
    PROP_SLOT_RANDOM = 0,
    PROP_SLOT_TIME = 1,
    PROP_SLOT_AGENT = 2,
    PROP_SLOT_EVENT = 3,
    PROP_SLOT_MAP = 5,
    PROP_SLOT_TEXT = 6,
    PROP_SLOT_FILE_CLIENT = 8,
    PROP_SLOT_MSG = 9,
    PROP_SLOT_ACCOUNT = 10,
    PROP_SLOT_CHAR = 11,
    PROP_SLOT_CINEMATIC = 12,
    PROP_SLOT_GADGET = 14,
    PROP_SLOT_GUILD = 15,
    PROP_SLOT_ITEM = 16,
    PROP_SLOT_MISSION = 17,
    PROP_SLOT_PARTY = 19,
    PROP_SLOT_TRADE = 22,
    PROP_SLOTS = 24,
};

enum : unsigned {
    PROP_CONTEXT_INTERACTIVE = 1,
    PROP_CONTEXT_NO_SLOTS = 2, // leave every slot empty: no constructor runs
};

struct PropContext;

// Stored as a thread's current context, it means the thread has no context at all (not even the default).
#define PROP_CONTEXT_NONE ((PropContext*)-1)

using PropCreateProc = void* (*)();
using PropDestroyProc = void (*)(void* value);

// The binding of threads to contexts: the executive's threads make the context of the work they run
// current and reset it afterwards; null means the default context.
PropContext* PropContextGet(); // as stored: null when none was set
void PropContextSet(PropContext* context);
bool PropIsDefault(); // no context set on this thread

PropContext* PropContextCreate(unsigned flags);
void PropContextDestroy(PropContext* context);

void* PropGet(unsigned slot); // null when the thread has no context at all
void PropSet(unsigned slot, void* value);
bool PropIsInteractive();

// Start-up initialisers register one pair per module; contexts created later get every module's state.
unsigned PropRegisterCreate(unsigned slot, PropCreateProc proc);
unsigned PropRegisterDestroy(unsigned slot, PropDestroyProc proc);
