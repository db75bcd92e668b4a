// What the instance tests share: models created from fixture files on the recording device, their records, and
// the module back at its start after each test.
#pragma once
#include <string>
#include <vector>

#include "Engine/Gr/GrModel.h"
#include "Engine/Model/ModelLocal.h"
#include "Engine/Model/ModelMaterialTest.h"
#include "Support/CallLines.h"
#include "Support/CallLog.h"

class ModelInstanceTest : public ModelMaterialTest {
protected:
    void SetUp() override {
        ModelMaterialTest::SetUp();
        CallLogClear();
        ModelSetSoundStartForTest(LogSoundStart);
    }
    void TearDown() override {
        ModelSetSoundStartForTest(nullptr);
        EXPECT_EQ(IModel::s_model.liveCount, 0u) << "a test left a model open";
        IModel::s_model.suppressImpostors = IModel::s_model.forceHighDetail = 0;
        IModel::s_model.views.Free();
        ModelMaterialTest::TearDown();
        CallLogClear();
    }

    HModel Create(const FixtureModel& model, uint32_t flags = 0, uint32_t fileId = 0x2AC58,
                  const Vec3& position = {0, 0, 0}) {
        m_writer.WriteExpanded(fileId, model);
        return ModelCreate(ModelFixtureWriter::Name(fileId).c_str(), position, flags, nullptr);
    }
    HModel CreateLoose(const char* name, const FixtureModel& model, uint32_t flags = 0) {
        std::u16string path = m_writer.WriteLoose(name, FixtureExpandedMain(model));
        return ModelCreate(path.c_str(), {0, 0, 0}, flags, nullptr);
    }
    // Each started sound as a call-log line: "SndPlay3d file flags x y z distance".
    static void LogSoundStart(const char16_t* file, uint32_t flags, const float position[3], float distance) {
        CallLogAdd("SndPlay3d %S %#x %g %g %g %g", file, flags, position[0], position[1], position[2], distance);
    }
    static CModel* Of(HModel model) { return IModel::Resolve(model); }
    static GrModel* Graphics(HModel model) { return IGrModelResolve(Of(model)->m_grModel); }
};

// The call-log lines that begin with the prefix.
inline std::vector<std::string> CallsStarting(const char* prefix) {
    std::vector<std::string> found;
    for (const std::string& line : CallLines())
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

// Gives the geometry visibility objects, per track its pairs of kind and index (no file carries them).
inline void SetVisibilityObjects(ModelGeometry* geometry, const std::vector<std::vector<uint32_t>>& tracks) {
    size_t bytes = tracks.size() * sizeof(uint8_t*);
    for (const auto& pairs : tracks)
        bytes += 4 + 4 * pairs.size();
    auto* block = (uint8_t*)MemAlloc((unsigned)bytes, MEM_ZERO, __FILE__, __LINE__);
    auto* records = (const uint8_t**)block;
    uint8_t* at = block + tracks.size() * sizeof(uint8_t*);
    for (size_t j = 0; j < tracks.size(); ++j) {
        records[j] = at;
        WriteLe32(at, (uint32_t)tracks[j].size() / 2);
        for (size_t k = 0; k < tracks[j].size(); ++k)
            WriteLe32(at + 4 + 4 * k, tracks[j][k]);
        at += 4 + 4 * tracks[j].size();
    }
    MemFree(const_cast<uint8_t**>(geometry->m_visObjects.records));
    geometry->m_visObjects = {(uint32_t)tracks.size(), records};
}

// A model that draws one geoset with one material, and has one sequence.
inline FixtureModel DrawnModel() {
    return MaterialModel({FixtureLayeredMtl{}}, 1);
}

// The drawn model with one action point of the id on its first bone, where models link.
inline FixtureModel DrawnModelWithPoint(uint32_t id) {
    FixtureModel model = DrawnModel();
    model.skeleton.actionPoints = 1;
    model.skeleton.actionPointIds = {id};
    model.skeleton.bones[0].flags = 1 << 8;
    return model;
}
