/*
 * Keeps circular lists whose ring closes through a terminator link held by the list. Backward
 * pointers name links while forward words name nodes, so going forward adds the link offset and
 * turning a link into its node subtracts it. Since the word that leads to a link holds its node's
 * address, a link can work out its own offset and leave a list without being told which one.
 * Insertion finds the two neighbours of a place, then rewires them.
 */
#include "Base/Rtl/List.h"

static unsigned_ptr TermTag(const void* link, int linkOffset) {
    return ((unsigned_ptr)link - (unsigned_ptr)(intptr_t)linkOffset) | 1;
}

// The previous link's next word is this link's node address, tagged or not, so the difference is
// the offset: a link at 0x1010 whose predecessor holds 0x1000 gives 0x10.
int CListLink::CalcLinkOffset() const {
    if (!m_prevLink) return LINK_OFFSET_UNINIT;
    return (int)((unsigned_ptr)this - ((unsigned_ptr)m_prevLink->m_next & ~(unsigned_ptr)1));
}

void CListLink::Unlink() {
    ASSERT(!((unsigned_ptr)this & 3));
    if (!IsLinked()) return;
    // Read first, since the next statement overwrites the word the offset is taken from.
    int linkOffset = CalcLinkOffset();
    m_prevLink->m_next = m_next;
    NextLink(linkOffset)->m_prevLink = m_prevLink;
    SelfLink(linkOffset);
}

void CListLink::SelfLink(int linkOffset) {
    ASSERT(!((unsigned_ptr)this & 3));
    m_prevLink = this;
    m_next = (void*)TermTag(this, linkOffset);
}

void CListLink::Neighbours(unsigned linkType, int linkOffset, CListLink** prevLink, CListLink** nextLink) {
    ASSERT(linkOffset == CalcLinkOffset());
    switch (linkType) {
    case LIST_LINK_AFTER:
        *prevLink = this;
        *nextLink = NextLink(linkOffset);
        break;
    case LIST_LINK_BEFORE:
        *prevLink = m_prevLink;
        *nextLink = this;
        break;
    default: ASSERT_SWITCH(linkType);
    }
}

CBaseList::CBaseList(int linkOffset) : m_linkOffset(linkOffset) {
    m_terminator.SelfLink(linkOffset);
}

// The terminator's tag has the offset worked into it, so it is made afresh; nodes linked under the
// old offset would be misread.
void CBaseList::SetLinkOffset(int linkOffset) {
    ASSERT(!Head());
    m_linkOffset = linkOffset;
    m_terminator.SelfLink(linkOffset);
}

void* CBaseList::Tail() const {
    const CListLink* last = m_terminator.m_prevLink;
    return last == &m_terminator ? nullptr : NodeOf(last);
}

void* CBaseList::Prev(const void* node) const {
    // The link before the previous one names the previous node, or carries the tag when that is the terminator.
    const CListLink* prevLink = LinkOf(node)->m_prevLink;
    if (!prevLink) return nullptr;
    void* prev = prevLink->m_prevLink->m_next;
    return TermCheck(prev) ? nullptr : prev;
}

void CBaseList::Link(void* node, unsigned linkType, void* existingNode) {
    ASSERT(node);
    ASSERT(node != existingNode);
    ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
    ASSERT((linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE));
    CListLink* link = LinkOf(node);
    // Done before the neighbours are looked up; otherwise moving the last node to the end would
    // find the node itself as its predecessor.
    link->Unlink();
    CListLink* existingLink = existingNode ? LinkOf(existingNode) : &m_terminator;
    CListLink* prevLink;
    CListLink* nextLink;
    existingLink->Neighbours(linkType, m_linkOffset, &prevLink, &nextLink);
    link->m_prevLink = prevLink;
    // Takes over a node address or the terminator's tag alike, so the end of the list needs no
    // case of its own.
    link->m_next = prevLink->m_next;
    prevLink->m_next = node;
    nextLink->m_prevLink = link;
}

void CBaseList::UnlinkAll() {
    for (void* node = Head(); node;) {
        CListLink* link = LinkOf(node);
        node = Next(node);
        link->SelfLink(m_linkOffset);
    }
    m_terminator.SelfLink(m_linkOffset);
}

void CBaseList::LinkList(CBaseList* list, void* afterNode, void* beforeNode, unsigned linkType, void* existingNode) {
    ASSERT(m_linkOffset == list->m_linkOffset);
    ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
    CListLink* sourceTerminator = &list->m_terminator;
    ASSERT(sourceTerminator != &m_terminator);
    CListLink* firstLink = (afterNode ? LinkOf(afterNode) : sourceTerminator)->NextLink(m_linkOffset);
    CListLink* beforeLink = beforeNode ? LinkOf(beforeNode) : sourceTerminator;
    if (firstLink == beforeLink) return; // an empty run
    // Reaching the source's terminator first means the before node does not follow the after node.
    void* firstNode = firstLink == sourceTerminator ? nullptr : NodeOf(firstLink);
    ASSERT(firstNode);
    CListLink* lastLink = beforeLink->m_prevLink;

    CListLink* existingLink = existingNode ? LinkOf(existingNode) : &m_terminator;
    CListLink* prevLink;
    CListLink* nextLink;
    existingLink->Neighbours(linkType, m_linkOffset, &prevLink, &nextLink);

    // Close the gap in the source, then splice the run in.
    firstLink->m_prevLink->m_next = lastLink->m_next;
    beforeLink->m_prevLink = firstLink->m_prevLink;
    firstLink->m_prevLink = prevLink;
    lastLink->m_next = prevLink->m_next;
    prevLink->m_next = firstNode;
    nextLink->m_prevLink = lastLink;
}
