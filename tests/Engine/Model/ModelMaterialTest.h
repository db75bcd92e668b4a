// What the material tests share: a device on the recording back end, geometries loaded from fixture files, and
// the material module back at its start after each test.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Model/ModelMaterialLocal.h"
#include "Engine/Model/ModelTest.h"

class ModelMaterialTest : public ModelFileTest {
protected:
    void SetUp() override {
        ModelFileTest::SetUp();
        m_device = m_recorder.CreateDevice();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        m_recorder.Clear();
    }
    void TearDown() override {
        // The geometries take their sets with them; every test lets go of the sets it holds.
        ModelFileTestReset();
        ModelTexShutdown();
        IModelMaterial::s_mtl.texClock = 0;
        IModelMaterial::s_mtl.forceSync = 0;
        IModelMaterial::s_mtl.materialMode = 0;
        HandleClose(m_device);
        ModelFileTest::TearDown();
    }

    void SetCaps(uint32_t caps) { GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps); }
    // A loose model file and loose files beside it (names relative to the writer's folder); the geometry.
    ModelGeometry* LoadLoose(const char* name, const FixtureModel& model,
                             const std::vector<std::pair<const char*, FixtureBytes>>& files = {}) {
        for (const auto& file : files)
            m_writer.WriteLoose(file.first, file.second);
        m_loosePath = m_writer.WriteLoose(name, FixtureExpandedMain(model));
        ModelGeometry* geometry = nullptr;
        ModelFileLoad(m_loosePath.c_str(), &geometry, nullptr, nullptr);
        return geometry;
    }
    // The geometry of a model file in the archive, held by the cache.
    ModelGeometry* Load(const FixtureModel& model, uint32_t fileId = 0x2AC58) {
        m_writer.WriteExpanded(fileId, model);
        ModelGeometry* geometry = nullptr;
        ModelFileLoad(ModelFixtureWriter::Name(fileId).c_str(), &geometry, nullptr, nullptr);
        return geometry;
    }

    std::u16string m_loosePath;
    DdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
    ModelFixtureWriter m_writer;
};

// A model of one geoset drawn with material 0; each material's layers read texture paths 0, 1, ...
inline FixtureModel MaterialModel(const std::vector<FixtureLayeredMtl>& materials, unsigned texPaths = 3) {
    FixtureModel model;
    for (unsigned i = 0; i < texPaths; ++i)
        model.texPaths.push_back(u"t" + std::u16string(1, (char16_t)(u'0' + i)) + u".dds");
    model.geometry.layered = materials;
    for (FixtureLayeredMtl& mtl : model.geometry.layered)
        for (size_t s = 0; s < mtl.shaders.size(); ++s)
            mtl.shaders[s].path = (uint8_t)s;
    model.geometry.geosets = {FixtureFan(1)};
    return model;
}

// The bytes of an image file of the kind the name's extension gives, with the levels given.
inline FixtureBytes ImageFileBytes(const char16_t* name, GrFormat format, ImgDims size,
                                   std::vector<std::vector<uint8_t>> levels) {
    std::vector<uint8_t*> bits;
    for (std::vector<uint8_t>& level : levels)
        bits.push_back(level.data());
    ImgFileBytes file;
    EXPECT_TRUE(GrImageSave(&file, name, bits.data(), nullptr, format, size, (unsigned)levels.size()));
    return FixtureBytes(file.Ptr(), file.Term());
}

// A 4 x 4 image of one colour 0xAARRGGBB.
inline FixtureBytes SolidImageFile(const char16_t* name, uint32_t color) {
    std::vector<uint8_t> texels;
    for (unsigned i = 0; i < 16; ++i)
        for (unsigned shift : {0u, 8u, 16u, 24u})
            texels.push_back((uint8_t)(color >> shift));
    return ImageFileBytes(name, GR_FORMAT_ARGB8888, {4, 4}, {texels});
}
