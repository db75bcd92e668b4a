/*
 * Keeps module state in numbered slots of a context, found through a thread-local pointer that
 * falls back to a static default. Registered procedures fill the slots of a new context and later
 * tear them down. The default context gets no constructor calls here; its slots are filled through
 * PropSet.
 */
#include "Base/Rtl/Prop.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"

struct PropContext {
    void* slots[PROP_SLOTS];
    // Stored negated, so the zero-initialised default context counts as interactive.
    unsigned nonInteractive;
};

// Constant-initialised, so initialisers of other files may register and fill slots in any order.
static PropCreateProc s_create[PROP_SLOTS];
static PropDestroyProc s_destroy[PROP_SLOTS];
static PropContext s_default;
static thread_local PropContext* s_current;

// May return PROP_CONTEXT_NONE, which is not null, so callers must test for it before
// dereferencing.
static PropContext* GetContextSafe() {
    return s_current ? s_current : &s_default;
}

PropContext* PropContextGet() {
    return s_current;
}

void PropContextSet(PropContext* context) {
    s_current = context;
}

bool PropIsDefault() {
    return !s_current;
}

PropContext* PropContextCreate(unsigned flags) {
    PropContext* context = (PropContext*)ALLOCZERO(sizeof(PropContext));
    context->nonInteractive = (flags & PROP_CONTEXT_INTERACTIVE) ? 0 : 1;

    // Constructors run with the new context current, so they may read the slots filled before theirs.
    PropContext* previous = s_current;
    s_current = context;
    if (!(flags & PROP_CONTEXT_NO_SLOTS)) {
        for (unsigned slot = 0; slot < PROP_SLOTS; ++slot) {
            if (s_create[slot]) context->slots[slot] = s_create[slot]();
        }
    }
    s_current = previous;
    return context;
}

void PropContextDestroy(PropContext* context) {
    ASSERT(context && context != PROP_CONTEXT_NONE);
    ASSERT(context != &s_default); // caught before its module state is torn down
    PropContext* previous = s_current;
    s_current = context;
    // Runs from the last slot to the first, the reverse of creation, with the context current, so
    // a destructor can still read the lower slots.
    for (unsigned slot = PROP_SLOTS; slot--;) {
        if (s_destroy[slot] && context->slots[slot]) s_destroy[slot](context->slots[slot]);
    }
    // A thread that destroys its own current context falls back to the default. Other threads are
    // not touched, so none may still have it set.
    s_current = previous == context ? nullptr : previous;
    ASSERT(context != GetContextSafe());
    MemFree(context);
}

void* PropGet(unsigned slot) {
    ASSERT(slot < PROP_SLOTS);
    PropContext* context = GetContextSafe();
    return context == PROP_CONTEXT_NONE ? nullptr : context->slots[slot];
}

void PropSet(unsigned slot, void* value) {
    ASSERT(slot < PROP_SLOTS);
    PropContext* context = GetContextSafe();
    if (context == PROP_CONTEXT_NONE) FATAL("");
    context->slots[slot] = value;
}

bool PropIsInteractive() {
    PropContext* context = GetContextSafe();
    return context != PROP_CONTEXT_NONE && !context->nonInteractive;
}

// Affects only contexts created afterwards; a second registration for a slot replaces the first.
unsigned PropRegisterCreate(unsigned slot, PropCreateProc proc) {
    ASSERT(slot < PROP_SLOTS);
    s_create[slot] = proc;
    return slot;
}

unsigned PropRegisterDestroy(unsigned slot, PropDestroyProc proc) {
    ASSERT(slot < PROP_SLOTS);
    s_destroy[slot] = proc;
    return slot;
}
