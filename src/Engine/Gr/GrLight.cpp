/*
 * Keeps lights in zones and shares the back end's light slots among those that reach a batch. A
 * change to a light goes through Invalidate, which makes its parameters go out again, and, where
 * it affects where the light is found, through Place, which files it in the zone's list or
 * partition. GrLightsSelect collects from up to three zones, has AssignSlot give each reaching
 * light a slot and returns the slots as a bit mask. The slots form one pool for all zones, kept in
 * order of use.
 */
#include "Engine/Gr/GrLight.h"

#include <bit>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Math/Math.h"

// One slot per bit of the 32-bit light masks. NO_SLOT lies just past the last index and must be
// caught before it is used as a shift.
constexpr unsigned BIT_COUNT = 32;
constexpr unsigned NO_SLOT = BIT_COUNT;

namespace {

// The back end's light slots on one list, least recently used at the head.
struct GrLightSlot {
    uint32_t index;
    // The light whose parameters the slot holds, or null. It is not a counted reference; the
    // light's destructor clears it through Invalidate.
    CIGrLight* owner;
    TLink<GrLightSlot> link;
};

class CLightSlots {
public:
    CLightSlots() {
        for (unsigned i = 0; i < BIT_COUNT; ++i) {
            m_slot[i].index = i;
            m_slot[i].owner = nullptr;
            // BEFORE with no neighbour links at the tail, so the slots start in index order with
            // slot 0 at the head.
            m_lru.Link(&m_slot[i], LIST_LINK_BEFORE, nullptr);
        }
    }

    GrLightSlot m_slot[BIT_COUNT];
    TListDeclare<GrLightSlot, &GrLightSlot::link> m_lru;
};

CLightSlots s_slots;
// Made by the first GrLightCreate and not counted here: the references of its lights keep it
// alive, and its destructor clears this pointer.
CIGrLightZone* s_globalZone;
CIGrLightZone* s_defaultZone;
unsigned s_frameLightCount; // the largest count one collection reached this frame

CIGrLight* Resolve(HGrLight light) {
    CIGrLight* ptr = static_cast<CIGrLight*>(HandleGetObject(light, GR_LIGHT_KEY));
    ASSERT(ptr);
    return ptr;
}

// The light's parameters go out again when it next takes a slot; its slot is the first to be reused.
void Invalidate(CIGrLight* light) {
    uint32_t bit = light->m_slot;
    ASSERT(bit < BIT_COUNT);
    GrLightSlot& slot = s_slots.m_slot[bit];
    // m_slot is only a memory of the last slot. If another light has taken it since, there is
    // nothing to clear.
    if (slot.owner != light) return;
    slot.owner = nullptr;
    s_slots.m_lru.Link(&slot, LIST_LINK_AFTER, nullptr);
}

// Attenuated omni lights of a partitioned zone go into the partition, the others into the zone's list.
void Place(CIGrLight* light) {
    CIGrLightZone* zone = light->m_zone;
    CPartition* partition = light->IsOmni() ? zone->m_partition : nullptr;
    // A disabled light sits in neither container, so no collection or clone comes across it.
    if (!light->m_enabled) {
        zone->m_lights.Unlink(light);
        if (partition) partition->Remove(light);
        return;
    }
    if (partition) {
        // Without an end to its range the light has no circle to file it by, so it stays in the
        // list, which is walked in full.
        if (light->m_farDist == UNATTENUATING_NEAR_DIST) {
            partition->Remove(light);
        } else {
            partition->UpdateCircle(light, light->m_position.x, light->m_position.y, light->m_farDist);
            zone->m_lights.Unlink(light);
            return;
        }
    }
    // Directional lights go to the head and omni lights to the tail, so directional ones are
    // offered slots first when slots run short.
    zone->m_lights.Link(light, light->IsOmni() ? LIST_LINK_BEFORE : LIST_LINK_AFTER, nullptr);
}

// Maps 0..255 to 0..intensity without clamping: 51 at intensity 2 gives 0.4.
void SetColor(float out[3], const uint8_t color[3], float intensity) {
    for (unsigned i = 0; i < 3; ++i)
        out[i] = intensity * (float)color[i] / 255.0f;
}

CIGrLight* NewLight(CIGrLightZone* zone, unsigned type, bool ownedByZone) {
    CIGrLight* light = new (__FILE__, __LINE__) CIGrLight;
    light->m_ownedByZone = ownedByZone;
    // The zone already holds a reference to a light it owns. Counting the zone in return would
    // form a cycle, and neither would ever be freed.
    if (!ownedByZone) zone->AddRef();
    light->m_zone = zone;
    light->m_type = type;
    return light;
}

HGrLight CreateLight(CIGrLightZone* zone, unsigned type, const uint8_t color[3], float intensity) {
    CIGrLight* light = NewLight(zone, type, false);
    SetColor(light->m_color, color, intensity);
    Invalidate(light);
    Place(light);
    ASSERT(PropIsInteractive());
    return (HGrLight)HandleCreate(light, "HGrLight", GR_LIGHT_KEY, nullptr, nullptr);
}

CIGrLightZone* NewZone(uint32_t flags) {
    CIGrLightZone* zone = new (__FILE__, __LINE__) CIGrLightZone;
    zone->m_flags = flags;
    return zone;
}

HGrLightZone NewZoneHandle(CIGrLightZone* zone) {
    return (HGrLightZone)HandleCreate(zone, "HGrLightZone", GR_LIGHT_ZONE_KEY, nullptr, nullptr);
}

// The partition was built by placement new in MemAlloc memory, so the destructor is called by hand
// before MemFree.
void FreePartition(CIGrLightZone* zone) {
    if (!zone->m_partition) return;
    zone->m_partition->Clear();
    PartitionReset(zone->m_partition);
    zone->m_partition->~CPartition();
    MemFree(zone->m_partition);
    zone->m_partition = nullptr;
}

void CreatePartition(CIGrLightZone* zone, const PartitionRect& rect, unsigned chunkTiles) {
    FreePartition(zone);
    CPartition* partition = new (MemAlloc(sizeof(CPartition), 0, __FILE__, __LINE__)) CPartition;
    partition->m_entryOffset = (uint32_t)LinkOffsetOf(&CIGrLight::m_partitionEntry);
    partition->m_queryMark = 0;
    partition->Create(rect, chunkTiles);
    zone->m_partition = partition;
    zone->m_rect = rect;
    zone->m_chunkTiles = chunkTiles;
}

// The lights of the zone's partition whose cells meet the rectangle, each once.
template <typename Visit> void CollectPartition(CPartition* partition, const PartitionRect& rect, Visit visit) {
    partition->Query(partition->GetCellRect(rect));
    // A light can have tags in several cells. A fresh stamp for each query lets the first tag mark
    // the light and later ones be skipped, with no marks to clear afterwards.
    uint32_t stamp = ++partition->m_queryMark;
    for (unsigned c = 0; c < partition->m_results.Count(); ++c) {
        PartitionCell* cell = partition->m_results[c];
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            CIGrLight* light = static_cast<CIGrLight*>(tag->object);
            if (light->m_partitionEntry.mark0 == stamp) continue;
            light->m_partitionEntry.mark0 = stamp;
            visit(light);
        }
    }
}

// The slot the light holds, or one taken least recently used first among those the batch does not rely on;
// NO_SLOT when every slot is relied on. A light that takes a slot sends its parameters.
unsigned AssignSlot(CIGrLight* light, unsigned deviceIndex, uint32_t usedMask) {
    GrLightSlot* slot = &s_slots.m_slot[light->m_slot];
    // A search is needed only if another light holds the remembered slot. An empty one is simply
    // taken again, with the parameters sent anew.
    if (slot->owner != light && slot->owner) {
        // With usedMask 0b101, slots 0 and 2 are passed over even if they are the oldest: the
        // batch already refers to their contents.
        for (slot = s_slots.m_lru.Head(); slot; slot = s_slots.m_lru.Next(slot))
            if (!(usedMask & 1u << slot->index)) break;
        if (!slot) return NO_SLOT;
    }
    s_slots.m_lru.Link(slot, LIST_LINK_BEFORE, nullptr);
    if (slot->owner == light) return slot->index;
    // The former owner is not told. It keeps its old m_slot and finds the loss by comparing
    // owners.
    slot->owner = light;
    light->m_slot = slot->index;
    // For a directional light m_position carries the unit direction.
    IGrDeviceQueueRecord(deviceIndex, 2,
                         DdiCmdLightSlot{slot->index,
                                         light->m_type,
                                         {light->m_color[0], light->m_color[1], light->m_color[2]},
                                         {light->m_color2[0], light->m_color2[1], light->m_color2[2]},
                                         {light->m_position.x, light->m_position.y, light->m_position.z},
                                         light->m_nearDist,
                                         light->m_farDist});
    return slot->index;
}

bool Reaches(const CIGrLight* light, const GrBound& bound, bool omniAllowed) {
    if (light->IsOmni() && !omniAllowed) return false;
    if (light->m_nearDist == UNATTENUATING_NEAR_DIST) return true;
    const Vec3& p = light->m_position;
    // The light's sphere is tested as a box: x = 10 with far 5 spans 5 to 15. Corners of the box
    // can let in a light that falls just short.
    float far = light->m_farDist;
    return GrBoundBoxOverlaps(bound, Vec3{p.x - far, p.y - far, p.z - far}, Vec3{p.x + far, p.y + far, p.z + far});
}

// Returns false once a reaching light finds no slot. Bits set before that stay in both masks, so
// on failure lightMask is incomplete.
bool Collect(CIGrLightZone* zone, unsigned deviceIndex, const GrBound& bound, bool omniAllowed, uint32_t* lightMask,
             uint32_t* usedMask) {
    unsigned count = 0;
    auto take = [&](CIGrLight* light) {
        if (!Reaches(light, bound, omniAllowed)) return true;
        unsigned slot = AssignSlot(light, deviceIndex, *usedMask);
        if (slot == NO_SLOT) return false;
        *lightMask |= 1u << slot;
        *usedMask |= 1u << slot;
        ++count;
        return true;
    };
    for (CIGrLight* light = zone->m_lights.Head(); light; light = zone->m_lights.Next(light)) {
        ASSERT(!zone->m_partition || !light->IsOmni() || light->GetFarDist() == UNATTENUATING_NEAR_DIST);
        if (!take(light)) return false;
    }
    if (zone->m_partition && omniAllowed) {
        const Vec3& c = bound.m_center;
        float r = bound.m_sphereRadius;
        // The partition walk cannot be stopped from the visitor, so after a failure ok turns the
        // remaining visits into no-ops.
        bool ok = true;
        CollectPartition(zone->m_partition, PartitionRect{c.x - r, c.y - r, c.x + r, c.y + r},
                         [&](CIGrLight* light) { ok = ok && take(light); });
        if (!ok) return false;
    }
    if (count > s_frameLightCount) s_frameLightCount = count;
    return true;
}

} // namespace

CIGrLight::~CIGrLight() {
    // The slot goes with the light: a new light at this address must send its parameters again.
    Invalidate(this);
    m_zone->m_lights.Unlink(this);
    if (m_zone->m_partition) m_zone->m_partition->Remove(this);
    // Release comes last because it may destroy the zone, whose list and partition are used above.
    if (!m_ownedByZone) m_zone->Release();
}

CIGrLightZone::CIGrLightZone() {
    m_owned.SetGrowthStep(8);
}

CIGrLightZone::~CIGrLightZone() {
    if (s_globalZone == this) {
        if (s_defaultZone == this) s_defaultZone = nullptr;
        s_globalZone = nullptr;
    }
    // When the default zone dies, the global zone takes over, or none if there is no global zone.
    if (s_defaultZone == this) s_defaultZone = s_globalZone;
    // The owned lights go first: their destructors still reach into this zone's list and
    // partition.
    for (unsigned i = 0; i < m_owned.Count(); ++i)
        m_owned[i]->Release();
    FreePartition(this);
    m_lights.UnlinkAll();
}

HGrLight GrLightCreate(unsigned type, const uint8_t color[3], float intensity) {
    ASSERT(type < GR_LIGHTTYPES);
    if (!s_globalZone) {
        s_globalZone = NewZone(0);
        if (!s_defaultZone) s_defaultZone = s_globalZone;
    }
    return CreateLight(s_globalZone, type, color, intensity);
}

HGrLight GrLightCreateInZone(HGrLightZone zone, unsigned type, const uint8_t color[3], float intensity) {
    ASSERT(type < GR_LIGHTTYPES);
    CIGrLightZone* zonePtr = IGrLightZoneResolve(zone);
    ASSERT(zonePtr);
    return CreateLight(zonePtr, type, color, intensity);
}

void GrLightEnable(HGrLight light) {
    CIGrLight* ptr = Resolve(light);
    if (ptr->m_enabled) return;
    ptr->m_enabled = 1;
    Invalidate(ptr);
    Place(ptr);
}

void GrLightDisable(HGrLight light) {
    CIGrLight* ptr = Resolve(light);
    if (!ptr->m_enabled) return;
    ptr->m_enabled = 0;
    Invalidate(ptr);
    Place(ptr);
}

// Colour has no bearing on where a light is filed, so Place is not needed.
void GrLightSetColor(HGrLight light, const uint8_t color[3], float intensity) {
    CIGrLight* ptr = Resolve(light);
    SetColor(ptr->m_color, color, intensity);
    Invalidate(ptr);
}

void GrLightSetDualColor(HGrLight light, const uint8_t color[3], float intensity) {
    CIGrLight* ptr = Resolve(light);
    SetColor(ptr->m_color2, color, intensity);
    Invalidate(ptr);
}

void GrLightSetRange(HGrLight light, float nearDist, float farDist) {
    CIGrLight* ptr = Resolve(light);
    ASSERT(ptr->m_type != GR_LIGHT_DIRECTIONAL);
    if (ptr->m_nearDist == nearDist && ptr->m_farDist == farDist) return;
    ptr->m_nearDist = nearDist;
    ptr->m_farDist = farDist;
    Invalidate(ptr);
    // A new range can move the light between list and partition or change the cells it covers.
    Place(ptr);
}

void GrLightSetPosition(HGrLight light, const Vec3& point, bool world) {
    CIGrLight* ptr = Resolve(light);
    ASSERT(ptr->m_type != GR_LIGHT_DIRECTIONAL);
    Vec3 position = point;
    // The matrix is applied once, now; later changes to the world stack do not move the light.
    if (world) GrMatrixTransformPoint(*GrTransformGetMatrix(GR_TRANSFORM_WORLD), &position, point);
    if (position.x == ptr->m_position.x && position.y == ptr->m_position.y && position.z == ptr->m_position.z) return;
    ptr->m_position = position;
    Invalidate(ptr);
    Place(ptr);
}

void GrLightSetDirection(HGrLight light, const Vec3& direction, bool world) {
    CIGrLight* ptr = Resolve(light);
    ASSERT(ptr->m_type == GR_LIGHT_DIRECTIONAL);
    Vec3 vector = direction;
    if (world) GrMatrixTransformVector(*GrTransformGetMatrix(GR_TRANSFORM_WORLD), &vector, direction);
    Vec3Normalize(&ptr->m_position.x, &vector.x);
    Invalidate(ptr);
}

HGrLightZone GrLightZoneCreate(uint32_t flags) {
    CIGrLightZone* zone = NewZone(flags);
    ASSERT(PropIsInteractive());
    return NewZoneHandle(zone);
}

CIGrLightZone* IGrLightZoneResolve(HGrLightZone zone) {
    return static_cast<CIGrLightZone*>(HandleGetObject(zone, GR_LIGHT_ZONE_KEY));
}

// The default zone is not counted as a reference, so this call does not keep it alive.
void GrLightZoneSetDefault(HGrLightZone zone) {
    CIGrLightZone* ptr = IGrLightZoneResolve(zone);
    ASSERT(ptr);
    s_defaultZone = ptr;
}

void GrLightZoneResetDefault() {
    s_defaultZone = s_globalZone;
}

CIGrLightZone* GrLightZoneGetDefault() {
    return s_defaultZone;
}

void GrLightZoneCreatePartition(HGrLightZone zone, const PartitionRect& rect, unsigned chunkTiles) {
    // A null handle means the global zone, which must already exist, so at least one light must
    // have been created in it.
    CIGrLightZone* ptr = zone ? IGrLightZoneResolve(zone) : s_globalZone;
    ASSERT(ptr);
    CreatePartition(ptr, rect, chunkTiles);
    CIGrLight* next;
    for (CIGrLight* light = ptr->m_lights.Head(); light; light = next) {
        next = ptr->m_lights.Next(light);
        if (light->IsOmni()) Place(light);
    }
}

CIGrLightZone* IGrLightZoneClone(CIGrLightZone* zone) {
    CIGrLightZone* clone = NewZone(zone->m_flags);
    // This reference belongs to the caller, who must release it.
    clone->AddRef();
    clone->m_chunkTiles = zone->m_chunkTiles;
    clone->m_rect = zone->m_rect;
    // The partition must exist before the copies are placed, or they would all go into the list.
    if (zone->m_partition) CreatePartition(clone, zone->m_rect, zone->m_chunkTiles);
    auto copy = [clone](const CIGrLight* light) {
        CIGrLight* copy = NewLight(clone, light->m_type, true);
        MemCopy(copy->m_color, light->m_color, sizeof copy->m_color);
        MemCopy(copy->m_color2, light->m_color2, sizeof copy->m_color2);
        copy->m_position = light->m_position;
        copy->m_nearDist = light->m_nearDist;
        copy->m_farDist = light->m_farDist;
        copy->m_enabled = light->m_enabled;
        // Only a hint: while the original still owns that slot, the copy looks for another when
        // first selected.
        copy->m_slot = light->m_slot;
        copy->AddRef();
        clone->m_owned.Add(copy);
        // Placed last, since Place reads the type, position, range and enabled state set above.
        Place(copy);
    };
    for (CIGrLight* light = zone->m_lights.Head(); light; light = zone->m_lights.Next(light))
        copy(light);
    if (zone->m_partition) CollectPartition(zone->m_partition, zone->m_rect, copy);
    return clone;
}

HGrLightZone GrLightZoneClone(HGrLightZone zone) {
    CIGrLightZone* ptr = IGrLightZoneResolve(zone);
    ASSERT(ptr);
    ASSERT(PropIsInteractive());
    CIGrLightZone* clone = IGrLightZoneClone(ptr);
    HGrLightZone handle = NewZoneHandle(clone);
    // The handle must exist before this reference is dropped, or the clone would be destroyed
    // here.
    clone->Release();
    return handle;
}

// Returns 1 when every reaching light got a slot and 0 when slots ran out. lightMask starts
// afresh, while usedMask is only added to, so slots picked by earlier calls with the same mask are
// not given away. Having no zone at all counts as success.
unsigned GrLightsSelect(unsigned deviceIndex, CIGrLightZone* zone, CIGrLightZone* extraZone, const GrBound& bound,
                        bool omniAllowed, uint32_t* lightMask, uint32_t* usedMask) {
    *lightMask = 0;
    if (extraZone && !Collect(extraZone, deviceIndex, bound, omniAllowed, lightMask, usedMask)) return 0;
    if (!zone) zone = s_defaultZone;
    if (!zone) return 1;
    if (!Collect(zone, deviceIndex, bound, omniAllowed, lightMask, usedMask)) return 0;
    // The global zone's lights are added to those of any other zone, unless that zone is
    // exclusive.
    if (zone != s_globalZone && !(zone->m_flags & GR_LIGHT_ZONE_EXCLUSIVE) && s_globalZone &&
        !Collect(s_globalZone, deviceIndex, bound, omniAllowed, lightMask, usedMask))
        return 0;
    return 1;
}

// Empties every slot, so each light sends its parameters again when next selected. Stopping at the
// first empty slot from the tail is enough: Invalidate moves emptied slots to the head and
// AssignSlot moves filled ones to the tail, so no owned slot lies before an empty one.
void GrLightSlotsRelease() {
    for (GrLightSlot* slot = s_slots.m_lru.Tail(); slot && slot->owner; slot = s_slots.m_lru.Prev(slot))
        slot->owner = nullptr;
}

void GrLightEndFrame() {
    IGrPerfAddCounter(GR_COUNTER_LIGHTS, s_frameLightCount);
    s_frameLightCount = 0;
}
