// The props' frame update (which props the view draws) and their ray tests and altitude for the map's queries.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrIntersect.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Props/PrLocal.h"

// Picks the props that a camera position can draw or reflect, and answers ray and height questions
// about props. PrUpdate comes first in a frame: it stores the view that the fading reads and
// refills the visible and reflection lists from the partition's cells. The model pass then works
// through those lists and fills grModels, which PrIntersectProp relies on, while PrIntersectRay
// asks the collision of the visible props' models. PrIntersectBound needs no model, only the
// prop's bounds.
constexpr float PROP_CELL_SIZE = 1536.0f;

void PrUpdate(Props* props, const Vec3& viewer, const Vec3& target, float maxDistance, bool fade) {
    ASSERT(props);
    PropView& view = props->view;
    view.viewer = viewer;
    view.vector = {target.x - viewer.x, target.y - viewer.y, target.z - viewer.z};
    view.distance =
        sqrtf(view.vector.x * view.vector.x + view.vector.y * view.vector.y + view.vector.z * view.vector.z);
    // Written as a negated comparison so that a NaN distance also skips fading. The unit vector
    // then keeps its old value, and PrOccludes returns before reading it.
    props->fadeSkipped = !fade || !(view.distance > 0);
    if (!props->fadeSkipped)
        view.unit = {view.vector.x / view.distance, view.vector.y / view.distance, view.vector.z / view.distance};
    float range = props->drawDistance < maxDistance ? props->drawDistance : maxDistance;
    CPartition& partition = props->partition;
    // Rounds up to whole cells: a range of 4000 is 2.6 cells and becomes 3.
    partition.m_visRadius = (uint32_t)ceilf(range / PROP_CELL_SIZE);
    props->visible.Trunc(0);
    props->reflection.Trunc(0);
    const float at[2] = {viewer.x, viewer.y};
    partition.QueryVisible(at, MapVisGetLevel(MAP_VIS_TYPE_VIEW, partition.m_visLevel),
                           MapVisGetLevel(MAP_VIS_TYPE_WATER, partition.m_visLevel));
    // A prop can be tagged in several cells. The fresh mark lets it into each list once per
    // update, and the two mark fields keep the lists independent.
    uint32_t mark = ++partition.m_queryMark;
    for (unsigned at_cell = 0; at_cell < partition.m_results.Count(); ++at_cell) {
        PartitionCell* cell = partition.m_results[at_cell];
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            IProps::Prop* prop = (IProps::Prop*)tag->object;
            if ((cell->visFlags & 1) && prop->entry.mark0 != mark) {
                prop->entry.mark0 = mark;
                props->visible.Add(prop);
            }
            if ((cell->visFlags & 2) && prop->entry.mark1 != mark) {
                prop->entry.mark1 = mark;
                props->reflection.Add(prop);
            }
        }
    }
    // These props bypass range, cells and marks and join both lists each time.
    for (unsigned at_prop = 0; at_prop < props->always.Count(); ++at_prop) {
        IProps::Prop* prop = props->always[at_prop];
        props->visible.Add(prop);
        props->reflection.Add(prop);
    }
}

static const IProps::Prop* At(const Props* props, unsigned index) {
    ASSERT(props);
    ASSERT_TEXT(index < props->propArray.Count(), "propIndex < props->propArray.Count()");
    return props->propArray[index];
}

// Tests an upright cylinder: a circle in plan, then the heights where the ray enters and leaves
// it. It misses only if both heights lie beyond the same end. On a hit the distance becomes the
// horizontal one: direction (0.6, 0, 0.8), length 100 and t0 = 0.5 give 30, not 50. On a miss it
// is unchanged.
bool PrIntersectBound(const Props* props, unsigned index, const Vec3& origin, const Vec3& dir, float* distance) {
    const IProps::Prop* prop = At(props, index);
    ASSERT_TEXT(distance, "dist");
    float length = *distance;
    if (length < 0.1f) return false;
    const PropModelData* data = prop->modelData;
    const float circle[3] = {prop->position.x, prop->position.y, prop->scale * data->b0};
    const float from[2] = {origin.x, origin.y};
    const float along[2] = {dir.x * length, dir.y * length};
    float t0, t1;
    if (!MathIntersectSegmentCircle(circle, from, along, &t0, &t1)) return false;
    float zA = prop->position.z - prop->scale * data->b1;
    float zB = prop->position.z - prop->scale * data->b2;
    float h0 = origin.z + dir.z * length * t0, h1 = origin.z + dir.z * length * t1;
    if ((h0 <= zA && h1 <= zA) || (h0 >= zB && h1 >= zB)) return false;
    float horizontal = (along[0] * along[0] + along[1] * along[1]) * t0 * t0;
    MathSqrt(&horizontal);
    *distance = horizontal;
    return true;
}

// Works only for props collected in the latest main pass, as older grIndex ranges no longer match
// grModels. The loop does not stop at a hit; each model receives the distance the one before it
// left.
bool PrIntersectProp(const Props* props, unsigned index, const Vec3& origin, const Vec3& dir, float* distance) {
    const IProps::Prop* prop = At(props, index);
    ASSERT_TEXT(distance, "dist");
    if (!prop->model || !prop->grCount || prop->drawStamp != props->frame) return false;
    ASSERT(prop->grIndex + prop->grCount <= props->grModels.Count());
    bool hit = false;
    for (unsigned i = prop->grIndex; i < prop->grIndex + prop->grCount; ++i)
        hit |= GrModelIntersect(props->grModels[i], origin, dir, 0, distance, 0) != 0;
    return hit;
}

// Every visible prop in turn, the distance passed on: the last hit wins.
bool PrIntersectRay(const Props* props, const Vec3& origin, const Vec3& dir, float* distance, unsigned* index,
                    unsigned* layer) {
    ASSERT(props);
    ASSERT_TEXT(index, "propIndex");
    ASSERT_TEXT(layer, "propLayer");
    // Index 0 is also a real prop, so a caller must go by the return value.
    bool hit = false;
    *index = *layer = 0;
    for (unsigned at_prop = 0; at_prop < props->visible.Count(); ++at_prop) {
        const IProps::Prop* prop = props->visible[at_prop];
        if (!prop->model) continue;
        // Rebuilt for each prop, because an earlier hit can have changed the distance.
        Vec3 end = {origin.x + dir.x * *distance, origin.y + dir.y * *distance, origin.z + dir.z * *distance};
        unsigned hitLayer;
        if (!ModelCollideRay(prop->model, origin, end, 0, distance, &hitLayer)) continue;
        hit = true;
        *index = prop->index;
        *layer = hitLayer;
    }
    return hit;
}

bool PrQueryAltitude(const Props* props, unsigned index, unsigned layer, const Vec3& point, float value,
                     float* height) {
    const IProps::Prop* prop = At(props, index);
    ASSERT_TEXT(height, "altitude");
    *height = 0;
    return prop->model && ModelQueryCollisionHeight(prop->model, point, layer + 1, value, height);
}
