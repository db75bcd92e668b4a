/*
 * Runs several keyed events on one agent timer and uses this to end item assignments after a
 * delay. Events wait in a list sorted by due time, and the agent timer is always set for the head,
 * so a change at the head must rearm it. An assignment timer lives in the context's table under
 * its item id until its event fires or the item is unassigned, and both ways end in AssignEnd.
 */
#include <new>

#include "Base/Rtl/ByteHash.h"
#include "Item/Cli/ItemCliLocal.h"

namespace {

// Due at the next event, or out of the queue when none is left.
void Rearm(ItemTimer* timer, const ItemTimer::Node* next) {
    if (next) {
        AgTimerSet(timer, next->due);
    } else if (timer->IsLinked()) {
        timer->GetQueue()->Remove(timer->GetHeapIndex());
    }
}

void FreeNode(ItemTimer* timer, ItemTimer::Node* node) {
    timer->m_list.Unlink(node);
    // Nodes are built by placement new on ALLOCZERO memory, so they are destroyed and freed in two
    // steps instead of with delete.
    node->~Node();
    MemFree(node);
}

} // namespace

ItemTimer::~ItemTimer() {
    ASSERT(!m_list.Head());
}

void ItemTimer::OnTimer() {
    Node* node = m_list.Head();
    ASSERT(node);
    m_list.Unlink(node);
    // Key and value are copied out and the next event is armed before Event runs, because nothing
    // of the timer may be touched after it.
    Rearm(this, m_list.Head());
    uint32_t key = node->key;
    uint32_t value = node->value;
    node->~Node();
    MemFree(node);
    Event(key, value); // may delete the timer
}

// Every due time moves by the same amount, so the list stays in order.
void ItemTimer::OnClockShift(unsigned shift) {
    for (Node* node = m_list.Head(); node; node = m_list.Next(node))
        node->due += shift;
}

void ItemTimerAdd(ItemTimer* timer, uint32_t key, uint32_t delayMs, uint32_t value) {
    if (!delayMs) {
        timer->Event(key, value);
        return;
    }
    ItemTimer::Node* node = new (ALLOCZERO(sizeof(ItemTimer::Node))) ItemTimer::Node();
    node->due = delayMs + AgentGetSyncTime();
    node->key = key;
    node->value = value;
    ItemTimer::Node* at = timer->m_list.Head();
    // The signed difference keeps the order across clock wrap: 0xFFFFFFF0 against 0x10 gives -32,
    // so it counts as earlier. A new event goes ahead of others due at the same time.
    while (at && (int)(at->due - node->due) < 0)
        at = timer->m_list.Next(at);
    timer->m_list.Link(node, LIST_LINK_BEFORE, at);
    if (timer->m_list.Head() == node) AgTimerSet(timer, node->due);
}

void ItemTimerRemove(ItemTimer* timer, uint32_t key) {
    ItemTimer::Node* node = timer->m_list.Head();
    while (node && node->key != key)
        node = timer->m_list.Next(node);
    if (!node) return;
    // The next node is read while the head is still linked. Removing any other node leaves the
    // armed time right.
    if (node == timer->m_list.Head()) Rearm(timer, timer->m_list.Next(node));
    timer->Cancel(node->key, node->value);
    FreeNode(timer, node);
}

void ItemTimerDestroy(ItemTimer* timer) {
    while (ItemTimer::Node* node = timer->m_list.Head()) {
        timer->Cancel(node->key, node->value);
        FreeNode(timer, node);
    }
    delete timer;
}

namespace {

// The assignment ended: the view forgets the assignee, the flag goes, the timer is gone.
void AssignEnd(ItemClient::CItem* item, ItemAssignTimer* timer) {
    if (item->agentId) ItemCliViews()->SetAssignee(item->agentId, 0);
    item->internalFlags &= (uint8_t)~ITEM_FLAG_INTERNAL_ASSIGNED;
    // An assigned item may have no timer. Otherwise the table entry goes first, so that no lookup
    // finds a deleted timer.
    if (timer) {
        ItemCliContextGet()->assignTable.Remove(timer);
        ItemTimerDestroy(timer);
    }
}

} // namespace

void ItemAssignTimer::Event(uint32_t key, uint32_t) {
    ItemClient::CItem* item = ItemCliItemGet(itemId);
    ASSERT_TEXT(item->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED, "item->IsAssigned()");
    ItemTimerRemove(this, key);
    AssignEnd(item, this);
}

ItemAssignTimer* ItemCliAssignFind(ItemId itemId) {
    return ItemCliContextGet()->assignTable.FindIf(HashDword(&itemId),
                                                   [itemId](const ItemAssignTimer* t) { return t->itemId == itemId; });
}

void ItemCliAssignStart(ItemId itemId, uint32_t delayMs, uint32_t assignee) {
    ItemAssignTimer* timer = ItemCliAssignFind(itemId);
    if (!timer) {
        timer = new ItemAssignTimer();
        timer->itemId = itemId;
        // Must precede ItemTimerAdd: a delay of zero fires the event at once, which takes the
        // timer out of the table and deletes it. For the same reason the timer is not used after
        // that call, and the item's assigned flag must already be set.
        ItemCliContextGet()->assignTable.Add(timer, HashDword(&itemId));
    }
    timer->assignee = assignee;
    ItemTimerAdd(timer, 0, delayMs, 0);
}

void ItemCliUnassign(ItemId itemId) {
    ItemClient::CItem* item = ItemCliItemFind(itemId);
    ASSERT(item);
    if (!(item->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED)) return;
    AssignEnd(item, ItemCliAssignFind(itemId));
}
