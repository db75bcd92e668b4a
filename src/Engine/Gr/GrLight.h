// Lights and light zones. Directional and omni lights live in zones: a global zone that every object sees, a
// default zone for objects that name none, and zones that callers make for special sets. A zone may file its
// attenuated omni lights into a map partition, so the lights near an object are found by a grid lookup. The back
// end has 32 light slots; a light's parameters go out (DDI_CMD_LIGHT_SLOT) only when it takes a slot, slots are reused
// least recently used first, and the slots one draw batch relies on are never taken from it. Interactive thread
// only.
#pragma once
#include <cstdint>
#include <limits>

#include "Base/Rtl/List.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Partition/Partition.h"

DECLARE_HANDLE(HGrLight);
constexpr uint32_t GR_LIGHT_KEY = HandleKey("grlt");
constexpr uint32_t GR_LIGHT_ZONE_KEY = HandleKey("grlz");

enum : unsigned {
    GR_LIGHT_DIRECTIONAL = 0,
    GR_LIGHT_OMNI = 1,
    GR_LIGHTTYPES = 2,
};
// A near distance of +infinity: the light is not attenuated and reaches everything.
constexpr float UNATTENUATING_NEAR_DIST = std::numeric_limits<float>::infinity();
// Zone flag: objects of the zone do not also receive the global zone's lights.
constexpr uint32_t GR_LIGHT_ZONE_EXCLUSIVE = 0x1;

// Colours are bytes (r, g, b) scaled by the intensity. A light lives in the zone until its handle is closed; the
// first light made without a zone makes the global zone, which is also the default zone until one is set.
HGrLight GrLightCreate(unsigned type, const uint8_t color[3], float intensity);
HGrLight GrLightCreateInZone(HGrLightZone zone, unsigned type, const uint8_t color[3], float intensity);
void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);
void GrLightSetColor(HGrLight light, const uint8_t color[3], float intensity);
void GrLightSetDualColor(HGrLight light, const uint8_t color[3], float intensity);
// Omni lights only.
void GrLightSetRange(HGrLight light, float nearDist, float farDist);
// world: the point is placed by the current matrix of the world stack. Omni lights only.
void GrLightSetPosition(HGrLight light, const Vec3& point, bool world);
// world: the direction is turned by the world matrix. Directional lights only.
void GrLightSetDirection(HGrLight light, const Vec3& direction, bool world);

HGrLightZone GrLightZoneCreate(uint32_t flags);
void GrLightZoneSetDefault(HGrLightZone zone);
void GrLightZoneResetDefault();
// Null names the global zone. chunkTiles is the partition's cell size in tiles: a power of two from 2 to 32.
void GrLightZoneCreatePartition(HGrLightZone zone, const PartitionRect& rect, unsigned chunkTiles);
// A zone with the same flags and partition holding copies of the zone's lights, which it owns.
HGrLightZone GrLightZoneClone(HGrLightZone zone);

class CIGrLightZone;

class CIGrLight : public HandleObject {
public:
    ~CIGrLight() override;

    bool IsOmni() const { return m_type == GR_LIGHT_OMNI; }
    float GetFarDist() const { return m_farDist; }

    CIGrLightZone* m_zone = nullptr; // a reference, unless the zone owns the light
    uint32_t m_type = GR_LIGHT_DIRECTIONAL;
    float m_color[3] = {};
    float m_color2[3] = {};
    Vec3 m_position = {}; // the direction of a directional light
    float m_nearDist = UNATTENUATING_NEAR_DIST;
    float m_farDist = UNATTENUATING_NEAR_DIST;
    uint32_t m_enabled = 1;
    uint32_t m_slot = 0; // a hint, valid while the slot's owner is this light
    bool m_ownedByZone = false;
    TLink<CIGrLight> m_zoneLink;
    PartitionEntry m_partitionEntry;
};

class CIGrLightZone : public HandleObject {
public:
    CIGrLightZone();
    ~CIGrLightZone() override;

    // Directional lights at the head, omni lights at the tail. With a partition only the unattenuated omni lights
    // are listed; the others are in the partition.
    TListDeclare<CIGrLight, &CIGrLight::m_zoneLink> m_lights;
    uint32_t m_flags = 0;
    uint32_t m_chunkTiles = 0;
    CPartition* m_partition = nullptr;
    PartitionRect m_rect = {};
    TArray<CIGrLight*> m_owned; // copies made by a clone, one reference each
};

// The light mask of an object: bit n when light slot n lights it. Collects the extra zone, then the zone (or the
// default zone), then the global zone unless the zone is it or is exclusive. 0 when the slots ran out: usedMask
// holds the slots the current draw batch relies on, which are never taken.
unsigned GrLightsSelect(unsigned deviceIndex, CIGrLightZone* zone, CIGrLightZone* extraZone, const GrBound& bound,
                        bool omniAllowed, uint32_t* lightMask, uint32_t* usedMask);
CIGrLightZone* IGrLightZoneResolve(HGrLightZone zone); // null for null
CIGrLightZone* GrLightZoneGetDefault();                // null until a light or a default exists
CIGrLightZone* IGrLightZoneClone(CIGrLightZone* zone); // one reference for the caller
