/*
 * Tests an intrusive hash table in which a node carries two links, one for the full list in order
 * of adding and one for the list of its slot. The caller passes the hash to Add, while Find and
 * FindString work it out from the key, so both sides must use the same hash function. The tests
 * follow the slot count as it grows, is set by hand and drops to zero, and check that lookups and
 * the full list's order survive. KeysForSlot picks keys that collide on purpose.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/Hash.h"

namespace {

struct KeyNode {
    uint32_t key;
    THashLink<KeyNode> m_hashLink;
};
using KeyTable = THashTableDeclare<KeyNode, &KeyNode::m_hashLink>;

// Keys whose hash falls into the given slot of a table with the given slot count.
std::vector<uint32_t> KeysForSlot(unsigned slot, unsigned slots, unsigned count) {
    // Tries keys upwards from 1, so the results are distinct. The mask needs a power of two: with
    // 2 slots it is 1, and the lowest bit of the hash picks the slot.
    std::vector<uint32_t> keys;
    for (uint32_t key = 1; keys.size() < count; ++key) {
        if ((HashDword(&key) & (slots - 1)) == slot) keys.push_back(key);
    }
    return keys;
}

std::vector<uint32_t> FullListKeys(const KeyTable& table) {
    std::vector<uint32_t> keys;
    for (KeyNode* node = table.Head(); node; node = table.Next(node))
        keys.push_back(node->key);
    return keys;
}

} // namespace

TEST(HashTable, GrowsWhenTheTargetSlotHoldsFour) {
    // Six keys for slot 0: four fill it, the fifth makes the table grow, and the sixth is never
    // added and serves as the failed lookup.
    std::vector<uint32_t> slot0 = KeysForSlot(0, 2, 6);
    std::vector<uint32_t> slot1 = KeysForSlot(1, 2, 1);
    KeyNode nodes[7];
    KeyTable table;
    table.SetSlotCount(2);
    for (int i = 0; i < 4; ++i) {
        nodes[i].key = slot0[i];
        table.Add(&nodes[i], HashDword(&nodes[i].key));
    }
    EXPECT_EQ(table.SlotCount(), 2u);
    // Growth depends on the target slot and not on the total: this is the fifth node in the table,
    // yet the count stays at 2.
    nodes[4].key = slot1[0]; // its slot holds none
    table.Add(&nodes[4], HashDword(&nodes[4].key));
    EXPECT_EQ(table.SlotCount(), 2u);
    nodes[5].key = slot0[4]; // a fifth for slot 0
    table.Add(&nodes[5], HashDword(&nodes[5].key));
    EXPECT_EQ(table.SlotCount(), 4u);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(table.Find(nodes[i].key), &nodes[i]);
    EXPECT_EQ(table.Find(slot0[5]), nullptr);
    EXPECT_EQ(FullListKeys(table), (std::vector<uint32_t>{slot0[0], slot0[1], slot0[2], slot0[3], slot1[0], slot0[4]}));
}

TEST(HashTable, NeverGrowsPastTheMaximum) {
    struct Limit {
        unsigned first;
        unsigned maximum;
    };
    for (Limit limit : {Limit{512, 1024}, Limit{2, 4}}) {
        SCOPED_TRACE(limit.maximum);
        KeyNode nodes[100];
        KeyTable table;
        // The first case leaves the built-in maximum in place and so checks that it is 1024.
        if (limit.maximum != 1024) table.SetMaxSlotCount(limit.maximum);
        table.SetSlotCount(limit.first);
        // One hash for all: the slot lists get as long as they like once the maximum is reached.
        for (KeyNode& node : nodes)
            table.Add(&node, 7);
        EXPECT_EQ(table.SlotCount(), limit.maximum);
    }
}

TEST(HashTable, RebuildKeepsFullListOrderInEachSlot) {
    KeyNode first{5, {}};
    KeyNode second{5, {}}; // same key: the earlier node is found
    KeyNode other{6, {}};
    KeyTable table;
    table.SetSlotCount(2);
    table.Add(&first, HashDword(&first.key));
    table.Add(&other, HashDword(&other.key));
    table.Add(&second, HashDword(&second.key));
    // Nodes with equal keys share a slot, and the lookup returns the one added first. Rebuilding
    // to 64 slots must not swap them.
    EXPECT_EQ(table.Find(5), &first);
    table.SetSlotCount(64);
    EXPECT_EQ(table.Find(5), &first);
    EXPECT_EQ(table.Find(6), &other);
    table.SetSlotCount(64); // unchanged: nothing happens
    table.SetSlotCount(2);
    EXPECT_EQ(FullListKeys(table), (std::vector<uint32_t>{5, 6, 5}));

    // Removal clears both links of the node, and the later node with key 5 becomes the one found.
    table.Remove(&first);
    EXPECT_EQ(table.Find(5), &second);
    EXPECT_FALSE(first.m_hashLink.m_fullLink.IsLinked());
    EXPECT_FALSE(first.m_hashLink.m_slotLink.IsLinked());
    EXPECT_EQ(FullListKeys(table), (std::vector<uint32_t>{6, 5}));

    // Owners may reorder the full list (a use order).
    table.m_fullList.Link(&other, LIST_LINK_BEFORE, nullptr);
    EXPECT_EQ(FullListKeys(table), (std::vector<uint32_t>{5, 6}));

    // Destroy unlinks the nodes but does not delete them; here they live on the stack. With no
    // slots left Find gives null, while Add would assert until a new slot count is set.
    table.Destroy();
    EXPECT_EQ(table.Head(), nullptr);
    EXPECT_EQ(table.SlotCount(), 0u);
    EXPECT_EQ(table.Find(6), nullptr);
    EXPECT_FALSE(other.m_hashLink.m_fullLink.IsLinked());
    EXPECT_FALSE(other.m_hashLink.m_slotLink.IsLinked());
    // Usable again after a new slot count.
    table.SetSlotCount(4);
    table.Add(&other, HashDword(&other.key));
    EXPECT_EQ(table.Find(6), &other);
}

TEST(HashTable, FindStringIgnoresAsciiCase) {
    struct NameNode {
        uint32_t refs;
        const char16_t* name;
        THashLink<NameNode> m_hashLink;
    };
    NameNode alpha{0, u"Alpha", {}};
    NameNode beta{0, u"beta", {}};
    THashTableDeclare<NameNode, &NameNode::m_hashLink> table;
    table.SetSlotCount(8);
    // The hash must ignore case as well as the comparison, or "ALPHA" could be sought in another
    // slot than "Alpha".
    table.Add(&alpha, StrHashI(alpha.name));
    table.Add(&beta, StrHashI(beta.name));
    EXPECT_EQ(table.FindString(u"ALPHA"), &alpha);
    EXPECT_EQ(table.FindString(u"alpha"), &alpha);
    EXPECT_EQ(table.FindString(u"Beta"), &beta);
    EXPECT_EQ(table.FindString(u"gamma"), nullptr);
}

TEST(HashTableDeathTest, SlotCountIsAPowerOfTwoOfAtLeastTwo) {
    KeyTable table;
    EXPECT_DEATH(table.SetSlotCount(3), "!\\(count & \\(count - 1\\)\\)");
    // 1 passes the power-of-two test, since 1 & 0 is 0, so the lower bound needs a check of its
    // own.
    EXPECT_DEATH(table.SetSlotCount(1), "count >= 2");
    EXPECT_DEATH(table.SetSlotCount(0), "count >= 2");
    KeyNode node{1, {}};
    EXPECT_DEATH(table.Add(&node, 1), "index < m_count"); // no slot count set yet
}
