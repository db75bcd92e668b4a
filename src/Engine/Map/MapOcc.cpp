// Invisible occluder quads of the map: the ones near the camera go to the graphics core's occlusion test, found
// through a sphere tree over their centroids that is rebuilt after additions.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapLocal.h"

// Stores quads with their centroids and answers which centroids lie within OCC_RANGE of a point.
// OccAdd and OccImport fill the set and only mark it dirty; the next OccGetNear rebuilds the whole
// tree before it searches, so a run of additions costs one rebuild. The set owns its occluders and
// tree nodes, while the nodes and result lists merely point to occluders.
constexpr float OCC_RANGE = 20000;
constexpr unsigned OCC_POINTS = 4; // the occlusion test reads quads

OccluderSet* OccCreate() {
    OccluderSet* set = new OccluderSet();
    set->occluders.SetGrowthStep(64);
    // Starting dirty makes the first search build a root even for an empty set; Query reads the
    // root without a null test.
    set->dirty = true;
    return set;
}

static void FreeTree(OccNode* node) {
    if (!node) return;
    FreeTree(node->child[0]);
    FreeTree(node->child[1]);
    delete node;
}

void OccDestroy(OccluderSet* set) {
    ASSERT(set);
    for (unsigned i = 0; i < set->occluders.Count(); ++i)
        delete set->occluders[i];
    FreeTree(set->root);
    delete set;
}

OccluderSet* OccImport(unsigned bytes, const void* data, const MapNameList*) {
    OccluderSet* set = OccCreate();
    const uint8_t* cursor = (const uint8_t*)data;
    // Null data or a failed read destroys the partly filled set, so the caller gets a whole set or
    // null.
    if (!cursor || !OccReadChunk(set, &cursor, cursor + bytes)) {
        OccDestroy(set);
        return nullptr;
    }
    return set;
}

int OccAdd(OccluderSet* set, unsigned count, const Vec3* points, uint32_t value) {
    ASSERT(set);
    if (count != OCC_POINTS) {
        LogMsg(LOG_TYPE_ERROR, u"Occluder of %u points skipped: occluders are quads", count);
        return -1;
    }
    Occluder* occluder = new Occluder();
    occluder->value = value;
    occluder->points.SetGrowthStep(21);
    Vec3 sum = {0, 0, 0};
    for (unsigned i = 0; i < count; ++i) {
        occluder->points.Add(points[i]);
        sum = {sum.x + points[i].x, sum.y + points[i].y, sum.z + points[i].z};
    }
    occluder->centroid = {sum.x / (float)count, sum.y / (float)count, sum.z / (float)count};
    set->dirty = true;
    return (int)set->occluders.Add(occluder);
}

static float DistanceSq(const Vec3& a, const Vec3& b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Fills a node's two slots first, then goes down on the side of the nearer slot, with ties going
// to side 1. On the way, radius[side] grows to cover the new centroid. With slots at x = 0 and x =
// 10000, a centroid at x = 3000 goes to side 0 and raises its radius to at least 3000.
static void Insert(OccNode* node, Occluder* occluder) {
    for (;;) {
        if (!node->planes[0]) {
            node->planes[0] = occluder;
            return;
        }
        if (!node->planes[1]) {
            node->planes[1] = occluder;
            return;
        }
        float toA = DistanceSq(occluder->centroid, node->planes[0]->centroid);
        float toB = DistanceSq(occluder->centroid, node->planes[1]->centroid);
        unsigned side = toB > toA ? 0 : 1;
        if (!node->child[side]) node->child[side] = new OccNode();
        node->radius[side] = std::fmax(node->radius[side], std::sqrt(side ? toB : toA));
        node = node->child[side];
    }
}

static void Rebuild(OccluderSet* set) {
    FreeTree(set->root);
    set->root = new OccNode();
    for (unsigned i = 0; i < set->occluders.Count(); ++i)
        Insert(set->root, set->occluders[i]);
    set->dirty = false;
}

static void Query(const OccNode* node, const Vec3& point, TArray<Occluder*>* list) {
    for (unsigned side = 0; side < 2; ++side) {
        Occluder* occluder = node->planes[side];
        if (!occluder) continue;
        float distanceSq = DistanceSq(point, occluder->centroid);
        if (distanceSq <= OCC_RANGE * OCC_RANGE) list->Add(occluder);
        const OccNode* child = node->child[side];
        // A slot out of range can still have near descendants. For a point at x = 22000, a slot at
        // 0 with radius 3000 is not listed, but 22000 <= 23000, so its child is searched and a
        // centroid at 3000, 19000 away, is found.
        if (child && std::sqrt(distanceSq) <= OCC_RANGE + node->radius[side]) Query(child, point, list);
    }
}

void OccGetNear(OccluderSet* set, TArray<Occluder*>* list, const Vec3& point) {
    ASSERT(set);
    if (set->dirty) Rebuild(set);
    Query(set->root, point, list);
}

// Appends to points without clearing it and returns the number of quads, not of points.
unsigned OccGetTestPoints(OccluderSet* set, const Vec3& camera, TArray<Vec3>* points) {
    TArray<Occluder*> near;
    OccGetNear(set, &near, camera);
    for (unsigned i = 0; i < near.Count(); ++i) {
        for (unsigned p = 0; p < near[i]->points.Count(); ++p)
            points->Add(near[i]->points[p]);
    }
    return near.Count();
}
