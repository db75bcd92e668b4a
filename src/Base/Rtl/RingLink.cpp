/*
 * Keeps members in a circular doubly linked list without null links, so joining and leaving need
 * no special case for a lone member.
 */
#include "Base/Rtl/RingLink.h"

#include "Base/Rtl/Error.h"

void RingLink::Join(RingLink* member) {
    ASSERT(member != this);
    // Must come first: when both share a ring, member->m_next may be this.
    Leave();
    m_prev = member;
    m_next = member->m_next;
    member->m_next->m_prev = this;
    member->m_next = this;
    m_owner = member->m_owner;
}

void RingLink::Leave() {
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
    m_prev = this;
    m_next = this;
    m_owner = nullptr;
}

void RingLink::SetOwner(void* owner) {
    RingLink* member = this;
    do {
        member->m_owner = owner;
        member = member->m_next;
    } while (member != this);
}

void RingLink::Dissolve() {
    while (m_next != this)
        m_next->Leave();
    m_owner = nullptr;
}
