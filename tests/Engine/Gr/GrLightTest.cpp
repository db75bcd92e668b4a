#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTestDevice.h"

namespace {

const uint8_t WHITE[3] = {255, 255, 255};

class GrLightTest : public GrDeviceTestBase {
protected:
    std::vector<void*> handles;

    void TearDown() override {
        GrDeviceFlush(device);
        for (auto at = handles.rbegin(); at != handles.rend(); ++at)
            HandleClose(*at);
        GrDeviceTestBase::TearDown();
    }
    HGrLight Light(unsigned type, HGrLightZone zone = nullptr) {
        HGrLight light = zone ? GrLightCreateInZone(zone, type, WHITE, 1) : GrLightCreate(type, WHITE, 1);
        handles.push_back(light);
        return light;
    }
    HGrLightZone Zone(uint32_t flags) {
        HGrLightZone zone = GrLightZoneCreate(flags);
        handles.push_back(zone);
        return zone;
    }
    HGrLight Omni(const Vec3& at, float nearDist, float farDist, HGrLightZone zone = nullptr) {
        HGrLight light = Light(GR_LIGHT_OMNI, zone);
        GrLightSetPosition(light, at, false);
        GrLightSetRange(light, nearDist, farDist);
        return light;
    }
    static GrBound Box(const Vec3& min, const Vec3& max) {
        GrBound bound;
        GrBoundFromBox(&bound, min, max);
        return bound;
    }
    // The mask of one selection, with DDI_CMD_LIGHT_SLOT records counted in sent.
    uint32_t Select(CIGrLightZone* zone, const GrBound& bound, unsigned* sent = nullptr, uint32_t* used = nullptr,
                    unsigned* result = nullptr) {
        uint32_t scratch = 0;
        uint32_t mask = 0;
        unsigned before = Queued();
        unsigned answer = GrLightsSelect(index, zone, nullptr, bound, true, &mask, used ? used : &scratch);
        if (sent) *sent = Queued() - before;
        if (result) *result = answer;
        return mask;
    }
    // DDI_CMD_LIGHT_SLOT records waiting in the device's queue 2.
    unsigned Queued() {
        const TArray<uint8_t>& queue = IGrDeviceResolve(device)->m_queue[2];
        unsigned count = 0;
        for (unsigned offset = 0; offset < queue.Count(); offset += ReadLe32(queue.Ptr() + offset))
            if (ReadLe32(queue.Ptr() + offset + 4) == DDI_CMD_LIGHT_SLOT) ++count;
        return count;
    }
    static CIGrLight* Ptr(HGrLight light) { return (CIGrLight*)HandleGetObject(light, GR_LIGHT_KEY); }
    static CIGrLightZone* Ptr(HGrLightZone zone) { return IGrLightZoneResolve(zone); }
    const GrBound everywhere = Box({-1, -1, -1}, {1, 1, 1});
};

using GrLightDeathTest = GrLightTest;

std::vector<CIGrLight*> List(CIGrLightZone* zone) {
    std::vector<CIGrLight*> lights;
    for (CIGrLight* light = zone->m_lights.Head(); light; light = zone->m_lights.Next(light))
        lights.push_back(light);
    return lights;
}

} // namespace

// The first light made without a zone makes the global zone, which is the default zone until another is set.
TEST_F(GrLightTest, GlobalZoneIsTheFirstDefault) {
    ASSERT_EQ(GrLightZoneGetDefault(), nullptr);
    HGrLight light = Light(GR_LIGHT_DIRECTIONAL);
    CIGrLightZone* global = Ptr(light)->m_zone;
    EXPECT_EQ(GrLightZoneGetDefault(), global);
    HGrLightZone other = Zone(0);
    GrLightZoneSetDefault(other);
    EXPECT_EQ(GrLightZoneGetDefault(), Ptr(other));
    EXPECT_EQ(Ptr(Light(GR_LIGHT_OMNI))->m_zone, global);
    GrLightZoneResetDefault();
    EXPECT_EQ(GrLightZoneGetDefault(), global);
    GrLightZoneSetDefault(other);
    // The global zone lives while its lights do; the default falls back to it when its zone goes.
    HandleClose(other);
    handles.erase(handles.begin() + 1);
    EXPECT_EQ(GrLightZoneGetDefault(), global);
    for (void* handle : handles)
        HandleClose(handle);
    handles.clear();
    EXPECT_EQ(GrLightZoneGetDefault(), nullptr);
}

// A light's parameters go out when it takes a slot, and again only after a change or a submission.
TEST_F(GrLightTest, ParametersGoOutOncePerSlot) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLight light = Omni({1, 2, 3}, 10, 50, zone);
    const uint8_t red[3] = {255, 0, 0};
    GrLightSetColor(light, red, 0.5f);
    unsigned sent;
    uint32_t mask = Select(Ptr(zone), everywhere, &sent);
    EXPECT_EQ(sent, 1u);
    EXPECT_EQ(std::popcount(mask), 1);
    Select(Ptr(zone), everywhere, &sent);
    EXPECT_EQ(sent, 0u);
    GrLightSetRange(light, 10, 50);
    GrLightSetPosition(light, {1, 2, 3}, false);
    Select(Ptr(zone), everywhere, &sent);
    EXPECT_EQ(sent, 0u);
    GrLightSetColor(light, red, 0.5f);
    Select(Ptr(zone), everywhere, &sent);
    EXPECT_EQ(sent, 1u);

    recorder.Clear();
    GrDeviceFlush(device);
    std::vector<DdiRecord> records = recorder.Records(DDI_CMD_LIGHT_SLOT);
    ASSERT_EQ(records.size(), 2u);
    const DdiRecord& record = records[1];
    EXPECT_EQ(record.Word(8), std::countr_zero(mask));
    EXPECT_EQ(record.Word(12), GR_LIGHT_OMNI);
    EXPECT_EQ(record.Float(16), 0.5f);
    EXPECT_EQ(record.Float(20), 0.0f);
    EXPECT_EQ(record.Float(28), 0.0f); // no second colour
    EXPECT_EQ(record.Float(40), 1.0f);
    EXPECT_EQ(record.Float(48), 3.0f);
    EXPECT_EQ(record.Float(52), 10.0f);
    EXPECT_EQ(record.Float(56), 50.0f);
    // After a submission every light is sent again.
    Select(Ptr(zone), everywhere, &sent);
    EXPECT_EQ(sent, 1u);
}

// Omni lights reach a bound whose box meets the box of their far range; unattenuated ones reach everything.
TEST_F(GrLightTest, ReachIsABoxOverlap) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLight light = Omni({0, 0, 0}, 10, 50, zone);
    const GrBound touching = Box({49, 0, 0}, {60, 1, 1});
    const GrBound beyond = Box({51, 0, 0}, {60, 1, 1});
    EXPECT_NE(Select(Ptr(zone), touching), 0u);
    EXPECT_EQ(Select(Ptr(zone), beyond), 0u);
    GrLightSetRange(light, UNATTENUATING_NEAR_DIST, 50);
    EXPECT_NE(Select(Ptr(zone), beyond), 0u);
    uint32_t mask = 0;
    uint32_t used = 0;
    EXPECT_EQ(GrLightsSelect(index, Ptr(zone), nullptr, beyond, false, &mask, &used), 1u);
    EXPECT_EQ(mask, 0u); // omni lights need omni allowed
}

// The object's zone, then the global zone unless the zone is exclusive or is the global zone itself.
TEST_F(GrLightTest, ZonesCollected) {
    HGrLight global = Light(GR_LIGHT_DIRECTIONAL);
    CIGrLightZone* globalZone = Ptr(global)->m_zone;
    HGrLightZone shared = Zone(0);
    HGrLightZone exclusive = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    Light(GR_LIGHT_DIRECTIONAL, shared);
    Light(GR_LIGHT_DIRECTIONAL, exclusive);
    EXPECT_EQ(std::popcount(Select(Ptr(shared), everywhere)), 2);
    EXPECT_EQ(std::popcount(Select(Ptr(exclusive), everywhere)), 1);
    EXPECT_EQ(std::popcount(Select(globalZone, everywhere)), 1);
    EXPECT_EQ(std::popcount(Select(nullptr, everywhere)), 1); // the default: the global zone, once
    // An extra zone comes first.
    uint32_t mask = 0;
    uint32_t used = 0;
    EXPECT_EQ(GrLightsSelect(index, Ptr(exclusive), Ptr(shared), everywhere, true, &mask, &used), 1u);
    EXPECT_EQ(std::popcount(mask), 2);
}

TEST_F(GrLightTest, DirectionalLightsLeadTheList) {
    HGrLightZone zone = Zone(0);
    HGrLight omni = Light(GR_LIGHT_OMNI, zone);
    HGrLight first = Light(GR_LIGHT_DIRECTIONAL, zone);
    HGrLight second = Light(GR_LIGHT_DIRECTIONAL, zone);
    EXPECT_EQ(List(Ptr(zone)), (std::vector<CIGrLight*>{Ptr(second), Ptr(first), Ptr(omni)}));
    GrLightDisable(first);
    EXPECT_EQ(List(Ptr(zone)), (std::vector<CIGrLight*>{Ptr(second), Ptr(omni)}));
    GrLightEnable(first);
    EXPECT_EQ(List(Ptr(zone)), (std::vector<CIGrLight*>{Ptr(first), Ptr(second), Ptr(omni)}));
    GrLightSetDirection(first, {0, 3, 4}, false);
    EXPECT_NEAR(Ptr(first)->m_position.y, 0.6f, 0.005f);
    EXPECT_NEAR(Ptr(first)->m_position.z, 0.8f, 0.005f);
}

// Slots are reused least recently used first; those the batch relies on are never taken; a light that holds its
// slot keeps it even when the batch relies on every slot.
TEST_F(GrLightTest, SlotsRunOut) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    for (unsigned i = 0; i < 33; ++i)
        Light(GR_LIGHT_DIRECTIONAL, zone);
    uint32_t used = 0;
    unsigned result;
    uint32_t mask = Select(Ptr(zone), everywhere, nullptr, &used, &result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(mask, 0xFFFFFFFFu);
    HGrLightZone one = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLight lone = Light(GR_LIGHT_DIRECTIONAL, one);
    used = 0;
    Select(Ptr(one), everywhere, nullptr, &used);
    used = 0xFFFFFFFF;
    unsigned sent;
    EXPECT_EQ(Select(Ptr(one), everywhere, &sent, &used, &result), 1u << Ptr(lone)->m_slot);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(sent, 0u);
}

// A destroyed light gives its slot up: a new light at the same address (as the allocator hands it back at once
// in the optimised build) sends its parameters.
TEST_F(GrLightTest, DestroyedLightReleasesItsSlot) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    for (unsigned round = 0; round < 3; ++round) {
        HGrLight light = GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, WHITE, 1);
        unsigned sent;
        Select(Ptr(zone), everywhere, &sent);
        EXPECT_EQ(sent, 1u) << round;
        HandleClose(light);
    }
}

// With a partition, attenuated omni lights are found through the cells under the bound; unattenuated ones stay
// in the list and reach everything.
TEST_F(GrLightTest, PartitionedZone) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLight nearby = Omni({100, 100, 0}, 10, 50, zone);
    HGrLight distant = Omni({5000, 5000, 0}, 10, 50, zone);
    HGrLight everywhereLight = Light(GR_LIGHT_OMNI, zone);
    GrLightZoneCreatePartition(zone, PartitionRect{0, 0, 6144, 6144}, 16);
    CIGrLightZone* ptr = Ptr(zone);
    ASSERT_TRUE(ptr->m_partition);
    EXPECT_EQ(ptr->m_partition->m_dims[0], 4u);
    EXPECT_EQ(List(ptr), std::vector<CIGrLight*>{Ptr(everywhereLight)});
    uint32_t mask = Select(ptr, Box({90, 90, -1}, {110, 110, 1}));
    EXPECT_EQ(mask, 1u << Ptr(nearby)->m_slot | 1u << Ptr(everywhereLight)->m_slot);
    mask = Select(ptr, Box({4990, 4990, -1}, {5010, 5010, 1}));
    EXPECT_EQ(mask, 1u << Ptr(distant)->m_slot | 1u << Ptr(everywhereLight)->m_slot);
    // A light moved or given an infinite range changes cells or goes back to the list.
    GrLightSetPosition(nearby, {4980, 4980, 0}, false);
    EXPECT_EQ(std::popcount(Select(ptr, Box({4990, 4990, -1}, {5010, 5010, 1}))), 3);
    GrLightSetRange(distant, 10, UNATTENUATING_NEAR_DIST);
    EXPECT_EQ(List(ptr).size(), 2u);
    GrLightDisable(nearby);
    EXPECT_EQ(std::popcount(Select(ptr, Box({4990, 4990, -1}, {5010, 5010, 1}))), 2);
}

// A clone has the flags and partition of its source and copies of its lights, filed into the same cells.
TEST_F(GrLightTest, CloneKeepsThePartition) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLight cornered = Omni({100, 100, 0}, 10, 50, zone);
    Omni({3000, 3000, 0}, 10, 2000, zone);
    Light(GR_LIGHT_DIRECTIONAL, zone);
    GrLightZoneCreatePartition(zone, PartitionRect{0, 0, 6144, 6144}, 16);
    HGrLightZone clone = GrLightZoneClone(zone);
    handles.push_back(clone);
    CIGrLightZone* copy = Ptr(clone);
    EXPECT_EQ(copy->m_flags, GR_LIGHT_ZONE_EXCLUSIVE);
    ASSERT_TRUE(copy->m_partition);
    EXPECT_EQ(copy->m_chunkTiles, 16u);
    EXPECT_EQ(copy->m_partition->m_cellScale, 1.0f / 1536);
    EXPECT_EQ(copy->m_owned.Count(), 3u);
    EXPECT_EQ(List(copy).size(), 1u);
    // Cells of 16 × 96 units, rows from the top: the cornered light's copy is in the bottom-left cell only.
    for (unsigned i = 0; i < copy->m_owned.Count(); ++i) {
        CIGrLight* light = copy->m_owned[i];
        if (light->m_position.x != 100) continue;
        EXPECT_EQ(light->m_partitionEntry.rect[0], 0u);
        EXPECT_EQ(light->m_partitionEntry.rect[1], 3u);
        EXPECT_EQ(light->m_partitionEntry.rect[2], 1u);
        EXPECT_EQ(light->m_partitionEntry.rect[3], 4u);
    }
    const uint8_t* source = Ptr(cornered)->m_partitionEntry.rect;
    EXPECT_EQ(std::vector<uint8_t>(source, source + 4), (std::vector<uint8_t>{0, 3, 1, 4}));
    EXPECT_EQ(std::popcount(Select(copy, Box({2500, 2500, -1}, {2600, 2600, 1}))), 2);
}

TEST_F(GrLightDeathTest, Misuse) {
    HGrLight directional = Light(GR_LIGHT_DIRECTIONAL);
    HGrLight omni = Light(GR_LIGHT_OMNI);
    EXPECT_DEATH(GrLightCreate(GR_LIGHTTYPES, WHITE, 1), "type < GR_LIGHTTYPES");
    EXPECT_DEATH(GrLightSetRange(directional, 1, 2), "m_type != GR_LIGHT_DIRECTIONAL");
    EXPECT_DEATH(GrLightSetDirection(omni, {1, 0, 0}, false), "m_type == GR_LIGHT_DIRECTIONAL");
    EXPECT_DEATH(GrLightZoneCreatePartition(nullptr, PartitionRect{0, 0, 6144, 6144}, 3), "MathIsPow2");
}
