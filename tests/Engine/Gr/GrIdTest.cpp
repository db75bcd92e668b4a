/*
 * Checks the life of graphics ids: an object gets one when it is made, lookups find it while the
 * object lives, and retiring it sends a destroy record to the devices that registered it. The
 * fixture puts two devices on one recorder, so a test can tell who was told and who was not. The
 * usual course is to register, cause a change, flush so that queued commands reach the recorder,
 * and then read the records back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrTestLog.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"

namespace {

// A geoset as far as ids go.
class TestObject : public GrIdObject {
public:
    TestObject() : GrIdObject(DDI_ID_GEOSET) {}
};

// The objects are reference counted, so the smart pointer gives back a reference instead of
// deleting.
struct Deleter {
    void operator()(TestObject* object) const { object->Release(); }
};
using TestObjectPtr = std::unique_ptr<TestObject, Deleter>;

// The AddRef pairs with the Release in Deleter. That is the only reference, so resetting the
// pointer destroys the object and retires its id.
TestObjectPtr NewObject() {
    TestObject* object = new (__FILE__, __LINE__) TestObject;
    object->AddRef();
    return TestObjectPtr(object);
}

// Two devices on the recorder, with their creation changes sent.
class GrIdTest : public testing::Test {
protected:
    DdiRecorder recorder;
    HGrDevice devices[2] = {};
    unsigned index[2] = {};

    void SetUp() override {
        for (unsigned i = 0; i < 2; ++i) {
            devices[i] = recorder.CreateDevice();
            index[i] = DdiDeviceIndex(devices[i]);
            GrDeviceValidate(devices[i]);
        }
        // Drops the records of device creation, so that each test sees only what it caused itself.
        recorder.Clear();
    }
    void TearDown() override {
        for (HGrDevice device : devices)
            HandleCloseSafe(device);
    }
    void FlushAll() {
        for (HGrDevice device : devices)
            GrDeviceFlush(device);
    }
    // (device, type, id) of every DDI_CMD_DESTROY_ID seen, all of them on queue 0.
    std::vector<std::vector<unsigned>> Retired() {
        std::vector<std::vector<unsigned>> retired;
        for (const DdiRecord& record : recorder.Records(DDI_CMD_DESTROY_ID)) {
            // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in
            // a function that returns one.
            EXPECT_EQ(record.queue, 0u);
            DdiCmdDestroyId cmd = record.Read<DdiCmdDestroyId>();
            retired.push_back({record.device, cmd.type, cmd.id});
        }
        return retired;
    }
};

} // namespace

TEST(GrId, AStaleIdNamesNothingEvenOnceItsSlotServesAnother) {
    TestObjectPtr first = NewObject();
    unsigned stale = first->m_id;
    first.reset();
    EXPECT_FALSE(IGrIdIsLive(DDI_ID_GEOSET, stale));
    // Objects come and go until one takes the freed slot.
    TestObjectPtr later;
    // The new object is made before the assignment releases the previous one, so two are alive for
    // a moment. The bound of DDI_ID_SLOTS ends the search if the freed slot is never handed out
    // again; the ASSERT after the loop then fails.
    for (unsigned i = 0; i < DDI_ID_SLOTS && (!later || DdiIdSlot(later->m_id) != DdiIdSlot(stale)); ++i) {
        later = NewObject();
        ASSERT_NE(later->m_id, stale);
    }
    // Same slot but a different id: the slot is only a part of the id, and the rest tells its
    // successive holders apart.
    ASSERT_EQ(DdiIdSlot(later->m_id), DdiIdSlot(stale));
    EXPECT_EQ(IGrIdGet(DDI_ID_GEOSET, later->m_id), later.get());
    EXPECT_FALSE(IGrIdIsLive(DDI_ID_GEOSET, stale));
    // Id 0 stands for no object and gives null, whereas looking up a stale id asserts.
    EXPECT_EQ(IGrIdGet(DDI_ID_GEOSET, 0), nullptr);
    EXPECT_FALSE(IGrIdIsLive(DDI_ID_GEOSET, 0));
}

TEST_F(GrIdTest, RetirementReachesEveryDeviceThatRegisteredTheId) {
    for (unsigned i = 0; i < 2; ++i)
        recorder.Callbacks(index[i])->GrDdiRegisterId(index[i], DDI_ID_TEXTURE, 40);
    GrIdRelease(DDI_ID_TEXTURE, 40);
    // The first release already dropped the registrations, so this one sends nothing and two
    // records are expected, not four.
    GrIdRelease(DDI_ID_TEXTURE, 40);
    GrIdRelease(DDI_ID_FRUSTUM, 40); // a kind no back end registers
    FlushAll();
    EXPECT_EQ(Retired(),
              (std::vector<std::vector<unsigned>>{{index[0], DDI_ID_TEXTURE, 40}, {index[1], DDI_ID_TEXTURE, 40}}));

    // Destroying an object retires its id where it was registered.
    recorder.Clear();
    TestObjectPtr object = NewObject();
    unsigned id = object->m_id;
    // Only the second device registers the id, so the first must get no record.
    GrDdiRegisterId(index[1], DDI_ID_GEOSET, id);
    object.reset();
    FlushAll();
    EXPECT_EQ(Retired(), (std::vector<std::vector<unsigned>>{{index[1], DDI_ID_GEOSET, id}}));
}

TEST_F(GrIdTest, TextureChangesReachTheDevicesThatHoldTheTexture) {
    GrDdiRegisterId(index[0], DDI_ID_TEXTURE, 9);
    const uint32_t region[4] = {1, 2, 3, 4};
    GrIdNotifyTextureChanged(9, region);
    FlushAll();
    std::vector<DdiRecord> changed = recorder.Records(DDI_CMD_TEXTURE_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].device, index[0]);
    // Texture changes travel on queue 1, while the destroy records that Retired checks travel on
    // queue 0.
    EXPECT_EQ(changed[0].queue, 1u);
    DdiCmdTextureChanged cmd = changed[0].Read<DdiCmdTextureChanged>();
    EXPECT_EQ(cmd.textureId, 9u);
    EXPECT_EQ(std::vector<uint32_t>(cmd.region, cmd.region + 4), (std::vector<uint32_t>{1, 2, 3, 4}));
}

// Below 32 ids only those whose rotating mask bit is set count; from 32 on, every id but -1. Each used id is sent
// once, in the order of its first use.
TEST_F(GrIdTest, MarkTexturesUsedFollowsTheMask) {
    struct Case {
        std::vector<uint32_t> ids;
        uint32_t mask;
        std::vector<uint32_t> sent;
    };
    std::vector<uint32_t> many;
    for (uint32_t id = 40; id > 0; --id)
        many.push_back(id);
    // Mask 0x5 has bits 0 and 2 set, which picks 3 and 5 out of 3, 4, 5. In the second case both
    // bits are set, but the invalid id is dropped. In the third the repeated 8 is sent once. The
    // last has 40 ids, so its mask of 0 is not consulted.
    const Case cases[] = {
        {{3, 4, 5}, 0x5, {3, 5}},
        {{DDI_INVALID_ID, 33}, 0x3, {33}},
        {{8, 7, 8}, 0x7, {8, 7}},
        {many, 0, many},
    };
    for (const Case& c : cases) {
        recorder.Clear();
        GrIdMarkTexturesUsed(index[0], (unsigned)c.ids.size(), c.ids.data(), c.mask, 0);
        GrDeviceFlush(devices[0]);
        std::vector<DdiRecord> used = recorder.Records(DDI_CMD_TEXTURES_USED);
        ASSERT_EQ(used.size(), 1u);
        DdiCmdTexturesUsed cmd = used[0].Read<DdiCmdTexturesUsed>();
        std::vector<uint32_t> sent;
        for (unsigned i = 0; i < cmd.count; ++i)
            sent.push_back(cmd.ids.Word(i));
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(GrIdTest, DeathOnMisuse) {
    uint32_t texture = 1;
    // DDI_IDS is the first value past the valid kinds.
    EXPECT_DEATH(GrDdiRegisterId(index[0], DDI_IDS, 1), "type < DDI_IDS");
    EXPECT_DEATH(GrIdMarkTexturesUsed(index[0], 1, &texture, 1, -1.0f), "depth >= 0");
    TestObjectPtr object = NewObject();
    unsigned id = object->m_id;
    object.reset();
    // A stale id, and one never given.
    EXPECT_DEATH(IGrIdGet(DDI_ID_GEOSET, id), "liveObject");
    EXPECT_DEATH(IGrIdGet(DDI_ID_GEOSET, 0xFFFFF), "liveObject");
}

TEST_F(GrIdTest, TypedLookupChecksTheKind) {
    HGrGeoset geoset = GrGeosetCreateQuad(0, 0, 1, 1, 0, 1);
    GrIdObject* object = GrTypedLookup(geoset, GR_GEOMETRY_KEY, DDI_ID_GEOSET);
    // When the kind matches, the typed lookup gives the same object as the plain handle lookup.
    EXPECT_EQ(object, HandleGetObject(geoset, GR_GEOMETRY_KEY));
    GrTestLogToStderr();
    // Geosets are looked up here under the same key as the dynaset asked for, so the key alone
    // cannot tell them apart; the stored type does.
    EXPECT_DEATH(GrTypedLookup(geoset, GR_GEOMETRY_KEY, DDI_ID_DYNASET),
                 "Unexpected type on id object.  Expected 2, got 4.\n(.|\n)*ptr->m_type == type");
    EXPECT_DEATH(GrTypedLookup(nullptr, GR_GEOMETRY_KEY, DDI_ID_DYNASET), "ptr");
    HandleClose(geoset);
}
