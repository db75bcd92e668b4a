/*
 * Keeps boxes in a binary tree so that a line can be followed through the parts it may touch. A
 * box is placed on an integer grid by its centre and a power-of-two size, and the bits of those
 * coordinates decide where inner nodes split space. An item that no split separates from a node
 * joins that node's list. Inserting and removing rebuild the bounds up to the root, and the walk
 * clips its line to them. Inner nodes are recycled through a free list; items belong to the
 * caller, who sets an item's box before inserting or moving it.
 */
#include <cmath>
#include <new>

#include "SmeMemory.h"
#include "SmeSpatialTree.h"

namespace {

constexpr float GRID_HALF = 1073741824.0f; // 2^30
constexpr float GRID_MAX = 2147483647.0f;

bool IsLeaf(const SmeSpatialItem* item) {
    return (item->flags & SME_SPATIAL_LEAF) != 0;
}

int AxisOf(const SmeSpatialItem* node) {
    return (int)(node->flags & SME_SPATIAL_AXIS);
}

float Axis(const SmeVector& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

float& Axis(SmeVector& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

float BoxMin(const SmeSpatialBox& box, int axis) {
    return axis == 0 ? box.minX : axis == 1 ? box.minY : box.minZ;
}

float BoxMax(const SmeSpatialBox& box, int axis) {
    return axis == 0 ? box.maxX : axis == 1 ? box.maxY : box.maxZ;
}

// Clamped before the conversion: a position outside the grid lands on its edge.
uint32_t ToGrid(float value) {
    // The negated test sends NaN to 0 as well.
    if (!(value > 0)) return 0;
    // As a float GRID_MAX rounds to 2^31, so the top edge is 0x80000000 and anything below it fits
    // lround's result even where long has 32 bits.
    if (value >= GRID_MAX) return (uint32_t)GRID_MAX;
    return (uint32_t)std::lround(value);
}

// Fills in the ones below the top bit, then takes away the lower half: 0x2C becomes 0x3F, and 0x3F
// - 0x1F = 0x20. Zero stays 0.
uint32_t HighestBit(uint32_t value) {
    value |= value >> 1;
    value |= value >> 2;
    value |= value >> 4;
    value |= value >> 8;
    value |= value >> 16;
    return value - (value >> 1);
}

// The bits of a grid coordinate above a power of two.
uint32_t BitsAbove(uint32_t size) {
    // For size 8 this is ~15, the bits from 16 up. Size 0 has no cell to ignore, so the whole
    // coordinate counts.
    return size ? ~((size << 1) - 1) : ~0u;
}

// The grid spans the origin plus and minus the world size, with the origin at 2^30. With a world
// size of 1024 and the origin at 0, a centre at x = -512 gets coordinate 2^29, and a largest side
// of 300 gets size 2^28, rounded down to a power of two.
void Place(const SmeSpatialTree* tree, const SmeSpatialBox& box, uint32_t* size, uint32_t coord[3]) {
    const SmeVector centre = {(box.minX + box.maxX) * 0.5f, (box.minY + box.maxY) * 0.5f, (box.minZ + box.maxZ) * 0.5f};
    float extent = box.maxX - box.minX;
    if (box.maxY - box.minY > extent) extent = box.maxY - box.minY;
    if (box.maxZ - box.minZ > extent) extent = box.maxZ - box.minZ;
    *size = HighestBit(ToGrid(tree->scale * extent * GRID_HALF));
    for (int axis = 0; axis < 3; ++axis)
        coord[axis] = ToGrid((Axis(centre, axis) - Axis(tree->origin, axis)) * tree->scale * GRID_HALF + GRID_HALF);
}

void Grow(SmeSpatialBox* box, const SmeSpatialBox& other) {
    if (other.minX < box->minX) box->minX = other.minX;
    if (other.maxX > box->maxX) box->maxX = other.maxX;
    if (other.minY < box->minY) box->minY = other.minY;
    if (other.maxY > box->maxY) box->maxY = other.maxY;
    if (other.minZ < box->minZ) box->minZ = other.minZ;
    if (other.maxZ > box->maxZ) box->maxZ = other.maxZ;
}

// What a node covers: an internal node's box already holds everything below it, a leaf adds its list.
SmeSpatialBox Covered(const SmeSpatialItem* node) {
    SmeSpatialBox box = node->box;
    if (IsLeaf(node)) {
        for (const SmeSpatialItem* item = node->list; item; item = item->next)
            Grow(&box, item->box);
    }
    return box;
}

// Rebuilds each inner box from its children and list instead of growing it, so bounds also shrink
// after a removal or a move. Leaves are skipped because their box is the item's own, which must
// not take in the listed items.
void RefreshBounds(SmeSpatialItem* node) {
    for (; node; node = node->parent) {
        if (IsLeaf(node)) continue;
        SmeSpatialBox box = Covered(node->child[0]);
        Grow(&box, Covered(node->child[1]));
        for (const SmeSpatialItem* item = node->list; item; item = item->next)
            Grow(&box, item->box);
        node->box = box;
    }
}

void SetChildOf(SmeSpatialTree* tree, SmeSpatialItem* parent, SmeSpatialItem* old, SmeSpatialItem* now) {
    if (!parent) {
        tree->root = now;
    } else {
        parent->child[parent->child[0] == old ? 0 : 1] = now;
    }
    now->parent = parent;
}

// The list runs from small to large. The item's parent becomes the holder, and the LISTED flag
// tells Unlink and SmeSpatialTreeMove to treat it as a list entry and not as a child.
void JoinList(SmeSpatialItem* holder, SmeSpatialItem* item) {
    SmeSpatialItem** at = &holder->list;
    while (*at && (*at)->size < item->size)
        at = &(*at)->next;
    item->next = *at;
    *at = item;
    item->parent = holder;
    item->flags |= SME_SPATIAL_LISTED;
    RefreshBounds(holder);
}

// The highest bit that separates the item from node's cell, and its axis; 0 when the item lies inside it.
uint32_t FindSplit(const SmeSpatialItem* node, const SmeSpatialItem* item, int* splitAxis) {
    uint32_t best = 0;
    for (int axis = 0; axis < 3; ++axis) {
        uint32_t difference = node->coord[axis] ^ item->coord[axis];
        uint32_t bit;
        if (IsLeaf(node)) {
            // Differences within the larger of the two cells do not count, since a split there
            // would cut through a box's cell.
            const uint32_t larger = node->size > item->size ? node->size : item->size;
            bit = HighestBit(difference & BitsAbove(larger));
        } else {
            // Axes before the node's own were already split at its size.
            uint32_t mask = BitsAbove(node->size);
            if (axis < AxisOf(node)) mask |= node->size;
            bit = HighestBit(difference & mask);
            // A split no larger than the item's own size cannot separate it, so it has to go
            // further down or onto a list.
            if (bit <= item->size) bit = 0;
        }
        // On equal bits the earlier axis wins. The inner-node mask above depends on this order.
        if (bit > best) {
            best = bit;
            *splitAxis = axis;
        }
    }
    return best;
}

// Returns null when memory runs out, which InsertBelow answers by listing the item. The caller
// still has to fill in flags, size, coordinates and children.
SmeSpatialItem* TakeNode(SmeSpatialTree* tree) {
    SmeSpatialItem* node = tree->freeNodes;
    if (node) {
        tree->freeNodes = node->next;
    } else {
        void* memory = SME_MEM_ALLOC(sizeof(SmeSpatialItem));
        if (!memory) return nullptr;
        node = new (memory) SmeSpatialItem;
    }
    node->next = nullptr;
    node->list = nullptr;
    node->parent = nullptr;
    return node;
}

void GiveNode(SmeSpatialTree* tree, SmeSpatialItem* node) {
    node->child[0] = node->child[1] = nullptr;
    node->next = tree->freeNodes;
    tree->freeNodes = node;
}

// Goes down from node until the item needs a new split, joins a list or reaches a leaf. A new
// split takes node's place, with node and the item as its two children.
void InsertBelow(SmeSpatialTree* tree, SmeSpatialItem* node, SmeSpatialItem* item) {
    for (;;) {
        int axis = 0;
        const uint32_t bit = FindSplit(node, item, &axis);
        SmeSpatialItem* split = bit ? TakeNode(tree) : nullptr;
        if (split) {
            // Stores the axis and at the same time leaves the leaf and listed flags clear.
            split->flags = (uint32_t)axis;
            split->size = bit;
            // The split gets the centre of its cell. With bit 0x20 on axis y and an item at (0x2C,
            // 0x35, 0x13), x was already divided at this bit and becomes 0x30, while y and z
            // become 0x20. The item's y has the bit set, so it goes to side 1.
            for (int a = 0; a < 3; ++a) {
                split->coord[a] =
                    a >= axis ? (item->coord[a] & BitsAbove(bit)) | bit : (item->coord[a] & ~(bit - 1)) | (bit >> 1);
            }
            const int side = (item->coord[axis] & bit) ? 1 : 0;
            SetChildOf(tree, node->parent, node, split);
            split->child[side] = item;
            split->child[1 - side] = node;
            item->parent = node->parent = split;
            // Items listed on node may now fit better elsewhere, so they are taken off and
            // inserted again from the split down.
            SmeSpatialItem* moved = node->list;
            node->list = nullptr;
            RefreshBounds(split);
            while (moved) {
                SmeSpatialItem* next = moved->next;
                moved->flags &= ~SME_SPATIAL_LISTED;
                moved->next = nullptr;
                InsertBelow(tree, split, moved);
                moved = next;
            }
            return;
        }
        // A bit without a split means that no node could be allocated: the item is listed here, so
        // the insert still succeeds with a coarser tree.
        if (bit || item->size >= node->size || IsLeaf(node)) {
            JoinList(node, item);
            return;
        }
        const int axisOfNode = AxisOf(node);
        node = node->child[item->coord[axisOfNode] < node->coord[axisOfNode] ? 0 : 1];
    }
}

// Takes the item out of the tree. Removing a child also dissolves its parent, because an inner
// node needs two children, and the sibling moves up into the parent's place. Listed items that
// lose their holder come back through orphans for the caller to insert again.
void Unlink(SmeSpatialTree* tree, SmeSpatialItem* item, SmeSpatialItem** orphans) {
    if (item->flags & SME_SPATIAL_LISTED) {
        SmeSpatialItem* holder = item->parent;
        SmeSpatialItem** at = &holder->list;
        while (*at != item)
            at = &(*at)->next;
        *at = item->next;
        RefreshBounds(holder);
        return;
    }
    // A node: its list and, when its parent goes, the parent's list need new places.
    SmeSpatialItem* gone = item->list;
    item->list = nullptr;
    SmeSpatialItem* parent = item->parent;
    if (!parent) {
        tree->root = nullptr;
    } else {
        SmeSpatialItem* sibling = parent->child[parent->child[0] == item ? 1 : 0];
        SetChildOf(tree, parent->parent, parent, sibling);
        SmeSpatialItem* last = parent->list;
        if (last) {
            while (last->next)
                last = last->next;
            last->next = gone;
            gone = parent->list;
        }
        parent->list = nullptr;
        GiveNode(tree, parent);
        RefreshBounds(sibling->parent);
    }
    *orphans = gone;
}

// Cuts the segment to the box; false when it misses the box on some axis.
bool Clip(const SmeSpatialBox& box, SmeVector* start, SmeVector* end) {
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = BoxMin(box, axis), hi = BoxMax(box, axis);
        const float s = Axis(*start, axis), e = Axis(*end, axis);
        if ((s < lo && e < lo) || (s > hi && e > hi)) return false;
        if (s < lo || s > hi) {
            // The ends lie on different sides of this face, so e - s is not 0. For a box from 0 to
            // 10 and a line from -5 to 15, the start moves by 5/20 of the way.
            const float face = s < lo ? lo : hi;
            *start = *start + (*end - *start) * ((face - s) / (e - s));
            // Set exactly, so that rounding cannot leave the point just outside the face.
            Axis(*start, axis) = face;
        }
        if (e < lo || e > hi) {
            const float face = e < lo ? lo : hi;
            // Read again because the start may just have moved; in the example the end is then cut
            // at 10/15 of what remains.
            const float from = Axis(*start, axis);
            *end = *start + (*end - *start) * ((face - from) / (e - from));
            Axis(*end, axis) = face;
        }
    }
    return true;
}

// Listed items are reported without a test against the line, before the clip, because a leaf's own
// box does not cover its list. The callback must do any exact test itself and must not change the
// tree, as the links are read after it returns. A false from it ends the whole walk.
bool Walk(SmeSpatialItem* node, SmeSpatialCallback callback, void* user, SmeVector start, SmeVector end) {
    for (SmeSpatialItem* item = node->list; item; item = item->next) {
        if (!callback(item, user)) return false;
    }
    if (!Clip(node->box, &start, &end)) return true;
    if (IsLeaf(node)) return callback(node, user);
    return Walk(node->child[0], callback, user, start, end) && Walk(node->child[1], callback, user, start, end);
}

} // namespace

// worldSize must not be 0. Centres further than that from the origin are clamped to the grid's
// edge.
void SmeSpatialTreeInit(SmeSpatialTree* tree, SmeVector origin, float worldSize) {
    tree->root = nullptr;
    tree->origin = origin;
    tree->scale = 1.0f / worldSize;
    tree->freeNodes = nullptr;
    SmeListInit(&tree->updates, nullptr);
}

// Frees the recycled nodes alone. Inner nodes still in the tree are not reached, so remove the
// items first; each removed child hands its parent node back.
void SmeSpatialTreeRelease(SmeSpatialTree* tree) {
    while (SmeSpatialItem* node = tree->freeNodes) {
        tree->freeNodes = node->next;
        node->~SmeSpatialItem();
        SME_MEM_FREE(node);
    }
}

void SmeSpatialTreeInsert(SmeSpatialTree* tree, SmeSpatialItem* item) {
    // The queued flag survives because the item may still be linked in the update queue.
    item->flags = (item->flags & SME_SPATIAL_QUEUED) | SME_SPATIAL_INSERTED | SME_SPATIAL_LEAF;
    item->parent = item->child[0] = item->child[1] = nullptr;
    item->next = nullptr;
    Place(tree, item->box, &item->size, item->coord);
    if (!tree->root) {
        tree->root = item;
        return;
    }
    InsertBelow(tree, tree->root, item);
}

// Does nothing for an item that is not in the tree. A queued update stays queued.
void SmeSpatialTreeRemove(SmeSpatialTree* tree, SmeSpatialItem* item) {
    if (!(item->flags & SME_SPATIAL_INSERTED)) return;
    SmeSpatialItem* orphans = nullptr;
    Unlink(tree, item, &orphans);
    item->flags &= ~(SME_SPATIAL_INSERTED | SME_SPATIAL_LISTED);
    item->parent = item->next = nullptr;
    while (orphans) {
        // Read first, since the insert clears the link.
        SmeSpatialItem* next = orphans->next;
        SmeSpatialTreeInsert(tree, orphans);
        orphans = next;
    }
}

void SmeSpatialTreeMove(SmeSpatialTree* tree, SmeSpatialItem* item) {
    if (item->flags & SME_SPATIAL_INSERTED) {
        uint32_t size = 0, coord[3] = {};
        Place(tree, item->box, &size, coord);
        // Splits above the item use bits larger than its size, so a change in the lower bits
        // leaves its place valid. At size 8, going from 0x41 to 0x4E stays, while 0x4E to 0x51
        // flips bit 0x10 and inserts the item again.
        const uint32_t cell = BitsAbove(size);
        if (size == item->size && ((coord[0] ^ item->coord[0]) & cell) == 0 &&
            ((coord[1] ^ item->coord[1]) & cell) == 0 && ((coord[2] ^ item->coord[2]) & cell) == 0) {
            for (int axis = 0; axis < 3; ++axis)
                item->coord[axis] = coord[axis];
            // The bounds change even when the place does not. A listed item's box counts towards
            // its holder, so the refresh starts there.
            RefreshBounds(item->flags & SME_SPATIAL_LISTED ? item->parent : item);
            return;
        }
        SmeSpatialTreeRemove(tree, item);
    }
    SmeSpatialTreeInsert(tree, item);
}

void SmeSpatialTreeBounds(const SmeSpatialTree* tree, SmeSpatialBox* box) {
    *box = tree->root ? Covered(tree->root) : SmeSpatialBox{};
}

void SmeSpatialTreeQueueUpdate(SmeSpatialTree* tree, SmeSpatialItem* item) {
    // An item has one update link, so queueing it twice would corrupt the list.
    if (item->flags & SME_SPATIAL_QUEUED) return;
    item->flags |= SME_SPATIAL_QUEUED;
    item->update.data = item;
    SmeListAddTail(&tree->updates, &item->update);
}

// Hands out the oldest entry, or null when none waits. The flag is cleared before the return, so
// the item can be queued again while it is being handled.
SmeSpatialItem* SmeSpatialTreeNextUpdate(SmeSpatialTree* tree) {
    if (SmeListIsEmpty(&tree->updates)) return nullptr;
    SmeSpatialItem* item = (SmeSpatialItem*)tree->updates.next->data;
    SmeListRemove(&item->update);
    item->flags &= ~SME_SPATIAL_QUEUED;
    return item;
}

// True when the walk ran to its end or the tree is empty, false when the callback stopped it.
// Items come in tree order, not by distance along the line.
bool SmeSpatialTreeWalkLine(const SmeSpatialTree* tree, SmeSpatialCallback callback, void* user, SmeVector start,
                            SmeVector end) {
    if (!tree->root) return true;
    return Walk(tree->root, callback, user, start, end);
}
