#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrInt.h"
#include "Engine/Gr/GrTestLog.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"

namespace {

// A geoset as far as ids go.
class TestObject : public GrIdObject {
public:
    TestObject() : GrIdObject(DDI_ID_GEOSET) {}
};

struct Deleter {
    void operator()(TestObject* object) const { object->Release(); }
};
using TestObjectPtr = std::unique_ptr<TestObject, Deleter>;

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
    // (device, type, id) of every command 28 seen, all of them on queue 0.
    std::vector<std::vector<unsigned>> Retired() {
        std::vector<std::vector<unsigned>> retired;
        for (const DdiRecord& record : recorder.Records(DDI_CMD_DESTROY_ID)) {
            EXPECT_EQ(record.queue, 0u);
            retired.push_back({record.device, record.Word(8), record.Word(12)});
        }
        return retired;
    }
};

} // namespace

// In a process of its own, where no id of the kind was handed out or given back yet.
static void IdsStartAtOneAndComeBackLastFirst() {
    EXPECT_EQ(NewObject()->m_id, 1u);
    std::vector<TestObjectPtr> objects;
    for (unsigned i = 0; i < 5; ++i)
        objects.push_back(NewObject());
    for (unsigned i = 1; i < 5; ++i)
        EXPECT_EQ(objects[i]->m_id, objects[0]->m_id + i);
    unsigned third = objects[2]->m_id;
    unsigned fifth = objects[4]->m_id;
    objects[2].reset();
    objects[4].reset();
    EXPECT_FALSE(IGrIdIsLive(DDI_ID_GEOSET, third));
    EXPECT_EQ(NewObject()->m_id, fifth);
    objects.push_back(NewObject()); // takes the fifth's id again, as the one above gave it back
    EXPECT_EQ(NewObject()->m_id, third);
    EXPECT_EQ(IGrIdGet(DDI_ID_GEOSET, objects[0]->m_id), objects[0].get());
    EXPECT_EQ(IGrIdGet(DDI_ID_GEOSET, 0), nullptr);
    EXPECT_FALSE(IGrIdIsLive(DDI_ID_GEOSET, 0));
}

TEST(GrId, IdsStartAtOneAndComeBackLastFirst) {
    EXPECT_EXIT(
        {
            IdsStartAtOneAndComeBackLastFirst();
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(GrIdTest, RetirementReachesEveryDeviceThatRegisteredTheId) {
    for (unsigned i = 0; i < 2; ++i)
        recorder.Callbacks(index[i])->GrDdiRegisterId(index[i], DDI_ID_TEXTURE, 40);
    GrIdRelease(DDI_ID_TEXTURE, 40);
    GrIdRelease(DDI_ID_TEXTURE, 40);
    GrIdRelease(DDI_ID_FRUSTUM, 40); // a kind no back end registers
    FlushAll();
    EXPECT_EQ(Retired(),
              (std::vector<std::vector<unsigned>>{{index[0], DDI_ID_TEXTURE, 40}, {index[1], DDI_ID_TEXTURE, 40}}));

    // Destroying an object retires its id where it was registered.
    recorder.Clear();
    TestObjectPtr object = NewObject();
    unsigned id = object->m_id;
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
    EXPECT_EQ(changed[0].queue, 1u);
    std::vector<uint32_t> words;
    for (unsigned offset = 8; offset < 28; offset += 4)
        words.push_back(changed[0].Word(offset));
    EXPECT_EQ(words, (std::vector<uint32_t>{9, 1, 2, 3, 4}));
}

// Below 32 ids only those whose rotating mask bit is set count; from 32 on, every id but -1.
TEST_F(GrIdTest, MarkTexturesUsedFollowsTheMask) {
    struct Case {
        std::vector<uint32_t> ids;
        uint32_t mask;
        uint32_t words[2];
    };
    std::vector<uint32_t> many;
    for (uint32_t id = 0; id < 40; ++id)
        many.push_back(id);
    const Case cases[] = {
        {{3, 4, 5}, 0x5, {1u << 3 | 1u << 5, 0}},
        {{DDI_INVALID_ID, 33}, 0x3, {0, 1u << 1}},
        {many, 0, {0xFFFFFFFF, 0xFF}},
    };
    for (const Case& c : cases) {
        recorder.Clear();
        GrIdMarkTexturesUsed(index[0], (unsigned)c.ids.size(), c.ids.data(), c.mask, 0);
        GrDeviceFlush(devices[0]);
        std::vector<DdiRecord> used = recorder.Records(DDI_CMD_TEXTURES_USED);
        ASSERT_EQ(used.size(), 1u);
        unsigned count = used[0].Word(8);
        for (unsigned i = 0; i < 2; ++i)
            EXPECT_EQ(i < count ? used[0].Word(12 + 4 * i) : 0u, c.words[i]) << "word " << i;
    }
}

TEST_F(GrIdTest, DeathOnMisuse) {
    uint32_t texture = 1;
    EXPECT_DEATH(GrDdiRegisterId(index[0], DDI_IDS, 1), "type < DDI_IDS");
    EXPECT_DEATH(GrIdMarkTexturesUsed(index[0], 1, &texture, 1, -1.0f), "depth >= 0");
    TestObjectPtr object = NewObject();
    unsigned id = object->m_id;
    object.reset();
    EXPECT_DEATH(IGrIdGet(DDI_ID_GEOSET, id), "!index \\|\\| m_refArray\\[index\\]");
    EXPECT_DEATH(IGrIdGet(DDI_ID_GEOSET, 0xFFFFF), "index < m_refArray.Count\\(\\)");
}

TEST_F(GrIdTest, TypedLookupChecksTheKind) {
    HGrGeoset geoset = GrGeosetCreateQuad(0, 0, 1, 1, 0, 1);
    GrIdObject* object = GrTypedLookup(geoset, GR_GEOMETRY_KEY, DDI_ID_GEOSET);
    EXPECT_EQ(object, HandleGetObject(geoset, GR_GEOMETRY_KEY));
    GrTestLogToStderr();
    EXPECT_DEATH(GrTypedLookup(geoset, GR_GEOMETRY_KEY, DDI_ID_DYNASET),
                 "Unexpected type on id object.  Expected 2, got 4.\n(.|\n)*ptr->m_type == type");
    EXPECT_DEATH(GrTypedLookup(nullptr, GR_GEOMETRY_KEY, DDI_ID_DYNASET), "ptr");
    HandleClose(geoset);
}
