// Ring of members that all point to the same owner; a lone member is a ring of its own.
#pragma once

struct RingLink {
    RingLink* m_prev = this;
    RingLink* m_next = this;
    void* m_owner = nullptr;

    RingLink() = default;
    ~RingLink() { Leave(); }
    RingLink(const RingLink&) = delete;
    RingLink& operator=(const RingLink&) = delete;

    // Leaves its own ring and joins the member's, after it, taking the ring's owner.
    void Join(RingLink* member);
    // Back to a ring of its own, with no owner.
    void Leave();
    void SetOwner(void* owner);
    // Every member becomes a ring of its own, with no owner.
    void Dissolve();
};
