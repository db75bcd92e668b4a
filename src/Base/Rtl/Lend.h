// Upward calls: what a module asks of a module above it goes through an interface whose methods are all pure. The
// client's start-up lends every one once (src/Main) and then checks them with LendCheck, which ends the program,
// naming the interface, when one was not lent; tests lend implementations of their own.
#pragma once

class CLendSlot {
public:
    CLendSlot(const char* name, bool (*lent)());
    CLendSlot(const CLendSlot&) = delete;
    CLendSlot& operator=(const CLendSlot&) = delete;

private:
    friend void LendCheck();
    const char* m_name;
    bool (*m_lent)();
    CLendSlot* m_next;
};

// One interface's lend: a module keeps it at file scope, so that every lend of the linked program is known. The lent
// object lives apart from the slot, initialised before any code runs: a lend may come before the module's own
// initialisers (a test's, made while the program's files are initialised).
template <class I> class TLend : public CLendSlot {
public:
    explicit TLend(const char* name) : CLendSlot(name, Lent) {}
    static void Set(I* lent) { s_lent = lent; }
    I* Get() const { return s_lent; }
    I* operator->() const { return s_lent; }

private:
    static bool Lent() { return s_lent != nullptr; }
    static inline I* s_lent = nullptr;
};

// Fatal for the first interface of the linked program that has not been lent: "<interface> is lent".
void LendCheck();
