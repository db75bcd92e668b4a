/*
 * Walks a page graph by following and rewriting two links per state, with NONE for a missing link.
 * MakeCurrent and SetLink assert that the states they are given exist. An object built without an
 * initial state has no current one, so SetState must run before links of the current state are
 * read or followed.
 */
#include "Ui/UiInterfaceState.h"

#include "Base/Rtl/Error.h"

UiInterfaceState::UiInterfaceState(unsigned stateCount) {
    m_states.SetCountExact(stateCount);
    for (unsigned i = 0; i < stateCount; ++i)
        m_states[i] = {NONE, NONE};
}

UiInterfaceState::UiInterfaceState(unsigned stateCount, uint32_t initialState) : UiInterfaceState(stateCount) {
    MakeCurrent(initialState);
}

uint32_t UiInterfaceState::Current() const {
    uint32_t fromState = m_current;
    ASSERT(ValidateState(fromState));
    return fromState;
}

void UiInterfaceState::MakeCurrent(uint32_t newState) {
    ASSERT(ValidateState(newState));
    m_current = newState;
}

void UiInterfaceState::SetLink(uint32_t fromState, uint32_t toState, uint32_t Links::*link) {
    ASSERT(ValidateState(fromState));
    ASSERT(ValidateState(toState));
    ASSERT(fromState != toState);
    m_states[fromState].*link = toState;
}

uint32_t UiInterfaceState::GetBack() const {
    return m_states[Current()].back;
}

uint32_t UiInterfaceState::GetNext() const {
    return m_states[Current()].next;
}

void UiInterfaceState::SetState(uint32_t state) {
    MakeCurrent(state);
}

void UiInterfaceState::SetBack(uint32_t state) {
    SetLink(Current(), state, &Links::back);
}

void UiInterfaceState::ClearBack() {
    m_states[Current()].back = NONE;
}

void UiInterfaceState::SetBackOf(uint32_t fromState, uint32_t toState) {
    SetLink(fromState, toState, &Links::back);
}

void UiInterfaceState::SetNextOf(uint32_t fromState, uint32_t toState) {
    SetLink(fromState, toState, &Links::next);
}

// Puts the target in front of the old way forward: at 0 with next 2, GoTo(1) makes 2 lead back to
// 1 and 1 lead on to 2. The target's own back link stays as it was.
unsigned UiInterfaceState::GoTo(uint32_t state) {
    uint32_t next = m_states[Current()].next;
    if (state == m_current) return 0;
    if (ValidateState(next)) SetLink(next, state, &Links::back); // the way forward leading here is a self-link
    MakeCurrent(state);
    m_states[state].next = next; // none stays none
    return 1;
}

uint32_t UiInterfaceState::GoNext() {
    MakeCurrent(m_states[Current()].next);
    return m_current;
}

// Needs a back link. From 2 with back 1, state 1 gets next 2 before the move, so GoNext then
// returns to 2.
uint32_t UiInterfaceState::GoBack() {
    uint32_t back = m_states[Current()].back;
    SetLink(back, m_current, &Links::next);
    MakeCurrent(back);
    return m_current;
}
