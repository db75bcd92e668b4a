// Models for tests: small geosets, materials of a chosen sort order, models placed along the view axis, and the
// draw batches the device writes for them. The camera looks along +z from the origin over a 90-degree field to a
// far plane at 100. Handles are closed at the end of the test, after a flush has released the render list.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestDevice.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"

// Texture flag of a layer whose extra argument is the vertex colour: its shader is lit.
constexpr uint32_t GR_TEST_LIT = 0x21;

inline void ExpectNear(const Vec3& a, const Vec3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// One record of a draw batch.
struct GrTestBatchRecord {
    unsigned cmd;
    std::vector<uint8_t> bytes;
    uint32_t Word(unsigned offset) const { return ReadLe32(&bytes.at(offset)); }
    float Float(unsigned offset) const {
        uint32_t word = Word(offset);
        float value;
        memcpy(&value, &word, sizeof value);
        return value;
    }
};

// A draw batch: its header and its records in order.
struct GrTestBatch {
    DdiRecord header;
    std::vector<GrTestBatchRecord> records;
    // The draw records' model ids in order.
    std::vector<uint32_t> Models() const {
        std::vector<uint32_t> ids;
        for (const GrTestBatchRecord& record : records)
            if (record.cmd == DDI_CMD_BATCH_DRAW_GEOSET || record.cmd == DDI_CMD_BATCH_DRAW_DYNASET)
                ids.push_back(record.Word(8));
        return ids;
    }
    std::vector<unsigned> Commands() const {
        std::vector<unsigned> cmds;
        for (const GrTestBatchRecord& record : records)
            cmds.push_back(record.cmd);
        return cmds;
    }
};

class GrModelTestBase : public GrDeviceTestBase {
protected:
    std::vector<void*> handles;

    void SetUp() override {
        GrTestResetTransforms();
        GrDeviceTestBase::SetUp();
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-100, -100, 100, 100}, 100);
    }
    void TearDown() override {
        if (device) GrDeviceFlush(device);
        for (auto at = handles.rbegin(); at != handles.rend(); ++at)
            HandleClose(*at);
        GrTestResetTransforms();
        GrDeviceTestBase::TearDown();
    }
    template <typename H> H Keep(H handle) {
        handles.push_back(handle);
        return handle;
    }

    // A triangle of side 2 around the origin in the z = 0 plane, facing -z, with normals.
    HGrGeoset Triangle() {
        const float vertices[3][6] = {{-1, -1, 0, 0, 0, -1}, {0, 1, 0, 0, 0, -1}, {1, -1, 0, 0, 0, -1}};
        static const uint16_t s_indices[3] = {0, 1, 2};
        return Keep(GrGeosetCreate(3, GR_FVF_POSITION | GR_FVF_NORMAL, vertices, 3, s_indices, 0));
    }
    // One layer over a solid texture of the colour: materials of one colour share their texture set, and lit and
    // unlit ones differ in shader. Sort orders other than 1 to 3 and 12 to 14 take a translucent layer (operation
    // 7). layers > 1 repeats the layer with operation 1, another shader.
    HGrMaterial Material(unsigned sortOrder, uint32_t color = 0xFF808080, uint32_t texFlags = 0,
                         uint32_t materialFlags = 0, unsigned layers = 1) {
        HGrTexture texture = Keep(GrTextureCreateSolid(&color));
        std::vector<HGrTexture> textures(layers, texture);
        std::vector<uint32_t> ops(layers, 1);
        bool opaque = (sortOrder >= 1 && sortOrder <= 3) || (sortOrder >= 12 && sortOrder <= 14);
        ops[0] = opaque ? 0 : 7;
        std::vector<uint32_t> flags(layers, texFlags);
        return Keep(GrMaterialCreate(layers, textures.data(), ops.data(), flags.data(), nullptr, nullptr, materialFlags,
                                     sortOrder));
    }
    // A model of the geoset placed at the point, bound to the current frustum.
    HGrModel Model(HGrGeoset geoset, HGrMaterial material, const Vec3& at) {
        HGrModel model = Keep(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
        Place(model, at);
        GrModelSetFrustum(model);
        return model;
    }
    void Place(HGrModel model, const Vec3& at, unsigned index = 0) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, at);
        GrModelSetTransform(model, index);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    uint32_t Id(HGrModel model) { return IGrModelResolve(model)->GetId(); }

    // Draws the models and hands the batches over.
    std::vector<GrTestBatch> Render(const std::vector<HGrModel>& models, unsigned flags = 0) {
        recorder.Clear();
        GrDeviceRenderModels(device, models.data(), (unsigned)models.size(), flags);
        GrDeviceFlush(device);
        return Batches();
    }
    std::vector<GrTestBatch> Batches() {
        std::vector<GrTestBatch> batches;
        for (const DdiRecord& record : recorder.Records(DDI_CMD_DRAW_BATCH)) {
            GrTestBatch batch{record, {}};
            const uint8_t* nested = record.bytes.data() + DDI_CMD_BYTES[DDI_CMD_DRAW_BATCH];
            unsigned bytes = (unsigned)record.bytes.size() - DDI_CMD_BYTES[DDI_CMD_DRAW_BATCH];
            for (const auto& [offset, size] : DdiSplit(nested, bytes, true))
                batch.records.push_back({ReadLe32(nested + offset + 4), {nested + offset, nested + offset + size}});
            batches.push_back(batch);
        }
        return batches;
    }
};
