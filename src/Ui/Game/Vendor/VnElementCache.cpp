/*
 * Keeps one sorted linked list of material stacks per element, along with a running total, in a
 * single global table. The lists share one node array and link by index, so they stay intact when
 * the array grows, and nodes given up are reused through a free list. Creating the table fills it
 * from the carried items; after that, add, update and remove calls keep it in step with the
 * inventory. Apart from creating and destroying, every call needs the table to exist and asserts
 * it.
 */
#include "Ui/Game/Vendor/VnElementCache.h"

#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Const/ConstItem.h"
#include "Item/Cli/ItemCli.h"

namespace {

constexpr uint8_t ITEM_TYPE_MATERIAL = 11;
constexpr unsigned RESERVED_NODES = 29;
constexpr unsigned CARRIED_MAX = 89;

// Node 0 is a zeroed sentinel, so that index 0 ends a list.
struct Node {
    uint32_t itemId;
    // The quantity when the node was last inserted, not the live one. Update compares the two to
    // notice a change, and Unlink subtracts this one from the total.
    uint32_t quantity;
    uint32_t next;
};
struct Element {
    uint32_t total;
    uint32_t head;
};

class CElementTable {
public:
    CElementTable() {
        m_nodes.SetCount(RESERVED_NODES, 1);
        // With slot 0 taken from the start, no stack ever gets index 0, and Find can return 0 for
        // a miss.
        m_nodes[0] = {0, 0, 0};
    }

    bool Add(uint32_t itemId) {
        unsigned element = MaterialElement(itemId);
        if (element >= ITEM_ELEMENTS) return false;
        // A stack announced twice stays one stack.
        uint32_t previous = 0;
        if (Find(m_elements[element], itemId, &previous)) return false;
        uint32_t node = 0;
        // Takes the node freed last before growing the array.
        if (m_free.Count()) {
            node = m_free.Top();
            m_free.Trunc(m_free.Count() - 1);
        } else {
            node = m_nodes.Add({0, 0, 0});
        }
        Insert(&m_elements[element], itemId, node);
        return true;
    }
    bool Update(uint32_t itemId) {
        if (!ItemCliIsInInventory(itemId)) return false;
        unsigned element = MaterialElement(itemId);
        if (element >= ITEM_ELEMENTS) return false;
        Element* record = &m_elements[element];
        uint32_t previous = 0, node = Find(*record, itemId, &previous);
        // An unchanged quantity leaves the list alone.
        if (!node || m_nodes[node].quantity == ItemCliGetQuantity(itemId)) return false;
        // Unlinking takes the old quantity off the total and inserting adds the new one. With
        // stacks of 5, 10 and 20, the 5 growing to 15 takes the total from 35 to 30 and then to
        // 45, and the order becomes 10, 15, 20.
        Unlink(record, node, previous);
        Insert(record, itemId, node);
        return true;
    }
    bool Remove(uint32_t itemId) {
        // The element is read from the item itself, so removal has to come while the item still
        // validates and has its detail.
        unsigned element = MaterialElement(itemId);
        if (element >= ITEM_ELEMENTS) return false;
        Element* record = &m_elements[element];
        uint32_t previous = 0, node = Find(*record, itemId, &previous);
        if (!node) return false;
        Unlink(record, node, previous);
        m_nodes[node] = {0, 0, 0};
        m_free.Add(node);
        return true;
    }
    // The cursor holds the index of the node to return next. For a list of node 3 then node 1, the
    // first call returns node 3's item and leaves 1, the second returns node 1's and leaves the
    // end mark, and the third returns 0. The lists must not change between calls.
    uint32_t Enumerate(unsigned element, uint32_t* cursor) const {
        uint32_t node = *cursor ? *cursor : m_elements[element].head;
        if (*cursor == VN_ELEMENT_CURSOR_END || !node) {
            *cursor = VN_ELEMENT_CURSOR_END;
            return 0;
        }
        *cursor = m_nodes[node].next ? m_nodes[node].next : VN_ELEMENT_CURSOR_END;
        return m_nodes[node].itemId;
    }
    uint32_t Total(unsigned element) const { return m_elements[element].total; }

private:
    // The element of a material stack whose description arrived; ITEM_ELEMENTS for anything else.
    static unsigned MaterialElement(uint32_t itemId) {
        // The checks run in this order because the item's data can be read only once the id is
        // known to be valid.
        if (!ItemCliValidate(itemId) || ItemCliGetData(itemId)->type != ITEM_TYPE_MATERIAL || !ItemCliHasDetail(itemId))
            return ITEM_ELEMENTS;
        return ItemCliGetElement(itemId);
    }
    // After the last node not larger, so equal stacks keep the order they came in.
    void Insert(Element* record, uint32_t itemId, uint32_t node) {
        uint32_t quantity = ItemCliGetQuantity(itemId);
        uint32_t previous = 0;
        // Inserting a 10 into 5, 10, 20 stops at the 20, so the new stack lands behind the older
        // 10.
        for (uint32_t at = record->head; at && m_nodes[at].quantity <= quantity; at = m_nodes[at].next)
            previous = at;
        // The link is either the previous node's or the list head, so an empty list and a new
        // smallest stack need no case of their own.
        uint32_t& link = previous ? m_nodes[previous].next : record->head;
        // Copies the old link into the new node before the next line overwrites it.
        m_nodes[node] = {itemId, quantity, link};
        link = node;
        record->total += quantity;
    }
    uint32_t Find(const Element& record, uint32_t itemId, uint32_t* previous) const {
        *previous = 0;
        // On a hit, previous is the node before it, or 0 when the hit is the head, just as Unlink
        // expects.
        for (uint32_t at = record.head; at; at = m_nodes[at].next) {
            if (m_nodes[at].itemId == itemId) return at;
            *previous = at;
        }
        return 0;
    }
    // Leaves the node itself untouched, so Update can insert it again and Remove can free it.
    void Unlink(Element* record, uint32_t node, uint32_t previous) {
        (previous ? m_nodes[previous].next : record->head) = m_nodes[node].next;
        record->total -= m_nodes[node].quantity;
    }

    Element m_elements[ITEM_ELEMENTS] = {};
    TArray<Node> m_nodes;
    TArray<uint32_t> m_free;
};

CElementTable* s_elementTable = nullptr;

CElementTable& Table() {
    ASSERT(s_elementTable);
    return *s_elementTable;
}

} // namespace

bool VnElementCacheCreate() {
    if (s_elementTable) return false;
    s_elementTable = new (ALLOC(sizeof(CElementTable))) CElementTable;
    // Without a player inventory the cache still exists, only empty, and later add calls fill it.
    if (!ItemCliHasPlayerInventory()) return true;
    ItemId items[CARRIED_MAX];
    uint32_t count = 0;
    ItemCliGetCarriedItems(ItemCliGetPlayerInventory(), CARRIED_MAX, items, &count);
    // Add turns away anything that is not a material, so the carried items go in unsorted.
    for (uint32_t index = 0; index < count; ++index)
        s_elementTable->Add(items[index]);
    return true;
}

void VnElementCacheDestroy() {
    if (!s_elementTable) return;
    // The table was built with placement new in ALLOC memory, so its destructor is called by hand
    // before FREE.
    s_elementTable->~CElementTable();
    FREE(s_elementTable);
    s_elementTable = nullptr;
}

uint32_t VnElementCacheGetTotal(unsigned element) {
    ASSERT(element < ITEM_ELEMENTS);
    return Table().Total(element);
}

bool VnElementCacheAddItem(uint32_t itemId) {
    return Table().Add(itemId);
}

bool VnElementCacheUpdateItem(uint32_t itemId) {
    return Table().Update(itemId);
}

bool VnElementCacheRemoveItem(uint32_t itemId) {
    return Table().Remove(itemId);
}

uint32_t VnElementCacheEnumerate(unsigned element, uint32_t* cursor) {
    ASSERT(element < ITEM_ELEMENTS);
    return Table().Enumerate(element, cursor);
}
