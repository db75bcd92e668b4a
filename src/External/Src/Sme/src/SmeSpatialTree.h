// A loose kd-tree over boxes on an integer grid: the geometry query keeps one over its geometries and each
// geometry one over its polygons, so a line meets only the candidates near it. Cells are powers of two of a
// 2^31 grid; an item sits under the split that separates it from its neighbours, or in the list of the node it
// is too big to go below. Node boxes are the union of everything under them, so a walk is exact whatever the
// placement.
#pragma once
#include <cstdint>

#include "SmeList.h"
#include "SmeVector.h"

struct SmeSpatialBox {
    float minX, maxX;
    float minY, maxY;
    float minZ, maxZ;
};

// Item flags; the two low bits of an internal node hold its split axis (0 x, 1 y, 2 z).
enum : uint32_t {
    SME_SPATIAL_AXIS = 0x3,
    SME_SPATIAL_LEAF = 0x4,    // an item; internal nodes are not leaves
    SME_SPATIAL_LISTED = 0x10, // in the list of its parent instead of being its child
    SME_SPATIAL_INSERTED = 0x40,
    SME_SPATIAL_QUEUED = 0x400, // on the tree's update list
};

// The header shared by polygons, geometries and the tree's internal nodes.
struct SmeSpatialItem {
    SmeSpatialBox box; // an item's own box; an internal node's covers everything under it
    uint32_t flags = 0;
    uint32_t size = 0;      // power of two in grid units (an internal node: its split bit)
    uint32_t coord[3] = {}; // grid coordinates of the centre
    SmeSpatialItem* parent = nullptr;
    SmeSpatialItem* child[2] = {};
    SmeSpatialItem* list = nullptr; // items held in this node, smallest first
    SmeSpatialItem* next = nullptr; // in the holder's list
    SmeListNode update;             // on the tree's update list
};

struct SmeSpatialTree {
    SmeSpatialItem* root = nullptr;
    SmeVector origin = {};
    float scale = 1; // 1 / world size
    SmeSpatialItem* freeNodes = nullptr;
    SmeListNode updates; // items waiting for an update, in the order queued
};

// Returns false to stop the walk.
typedef bool (*SmeSpatialCallback)(SmeSpatialItem* item, void* user);

// The grid covers origin ± world size on each axis; items outside still work, only less well placed.
void SmeSpatialTreeInit(SmeSpatialTree* tree, SmeVector origin, float worldSize);
// Frees the spare internal nodes; the items belong to their owners.
void SmeSpatialTreeRelease(SmeSpatialTree* tree);
// The item's box must be set. Never fails: without memory for a split the item joins a list.
void SmeSpatialTreeInsert(SmeSpatialTree* tree, SmeSpatialItem* item);
void SmeSpatialTreeRemove(SmeSpatialTree* tree, SmeSpatialItem* item);
// After the item's box changed: only the bounds are refreshed while its size and cell stay the same.
void SmeSpatialTreeMove(SmeSpatialTree* tree, SmeSpatialItem* item);
// The union of everything; all zero for an empty tree.
void SmeSpatialTreeBounds(const SmeSpatialTree* tree, SmeSpatialBox* box);
void SmeSpatialTreeQueueUpdate(SmeSpatialTree* tree, SmeSpatialItem* item);
// Takes the first queued item off the update list; null when none is left.
SmeSpatialItem* SmeSpatialTreeNextUpdate(SmeSpatialTree* tree);
// Calls back every item whose node the segment reaches; true when the walk finished.
bool SmeSpatialTreeWalkLine(const SmeSpatialTree* tree, SmeSpatialCallback callback, void* user, SmeVector start,
                            SmeVector end);
