// The page graph of a multi-page screen: numbered states, the current one, and two links from every state. The
// first link is the way back (GoBack follows it); the second is the way forward again (GoNext), which GoTo and
// GoBack keep so that the player can return along the path taken. UI thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

class UiInterfaceState {
public:
    static constexpr uint32_t NONE = 0xFFFFFFFF;

    explicit UiInterfaceState(unsigned stateCount);
    UiInterfaceState(unsigned stateCount, uint32_t initialState);

    bool ValidateState(uint32_t state) const { return state < m_states.Count(); }
    uint32_t GetState() const { return m_current; } // NONE before the first state
    uint32_t GetBack() const;
    uint32_t GetNext() const;
    void SetState(uint32_t state);
    void SetBack(uint32_t state);
    void ClearBack(); // the current state's first link becomes none
    void SetBackOf(uint32_t fromState, uint32_t toState);
    void SetNextOf(uint32_t fromState, uint32_t toState);
    // 1 when it moved, 0 when the target is current already.
    unsigned GoTo(uint32_t state);
    uint32_t GoNext();
    uint32_t GoBack();

private:
    struct Links {
        uint32_t back;
        uint32_t next;
    };
    uint32_t Current() const; // asserts that there is one
    void MakeCurrent(uint32_t state);
    void SetLink(uint32_t fromState, uint32_t toState, uint32_t Links::*link);

    TArray<Links> m_states;
    uint32_t m_current = NONE;
};
