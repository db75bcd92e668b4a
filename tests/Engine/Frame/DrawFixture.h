// Frames drawn on a recorder device: a 1024 x 768 screen of one unit per pixel, a root frame, and the passes of
// one rendered frame as the frame system's render step runs them. A frame named in m_layers fills each of those
// layers with one quad over its frame rectangle whenever the layer is rebuilt.
#pragma once
#include <map>
#include <optional>
#include <set>

#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTestModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Support/FakeClock.h"

namespace FrameTest {

class DrawFixture : public testing::Test {
protected:
    DrawFixture() {
        for (Base& base : g_base)
            base = {};
        g_received.clear();
        g_received.reserve(1 << 14); // no allocation while a test measures the heap
        IFrame::s_dragFrame = nullptr;
        CallLogClear();
        GrTestResetTransforms();
        // Frame statistics of earlier tests would lie in this test's future.
        IGr::PerfStop();
        IGr::PerfStart();
        m_device = m_recorder.CreateDevice();
        EXPECT_TRUE(GrDeviceValidate(m_device));
        const unsigned size[2] = {1024, 768};
        FrameSetScreenSize(size, 1);
        m_root.emplace();
        const uint32_t white = 0xFFFFFFFF;
        m_material = GrMaterialCreateSolid(&white, 0x20003E0, 0);
        g_action = [this](unsigned, const FrameMsgHdr* hdr, void* data, void* result) {
            if (hdr->msgId == FRAME_MSG_BUILD_LAYERS && m_layers.count(hdr->frameId)) {
                const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
                for (unsigned layer : m_layers[hdr->frameId]) {
                    if (build.invalid & 1u << layer)
                        FrameAddMaterial(hdr->frameId, &build.frame, m_material, {1, 1}, {0, 0}, layer, nullptr);
                }
            }
            return m_onMsg ? m_onMsg(hdr, data, result) : 0u;
        };
        Render();
        m_recorder.Clear();
    }
    ~DrawFixture() override {
        g_action = nullptr;
        m_root.reset();
        IFrame::CacheFrameEnded();
        FrameFlushArtCache();
        HandleClose(m_material);
        HandleClose(m_device);
        GrTestResetTransforms();
    }

    FrameId Root() const { return m_root->Id(); }
    // A frame placed in its parent's client area, from its bottom-left.
    FrameId Create(FrameId parent, Vec2 position, Vec2 size, unsigned style = 0) {
        FrameId frame = FrameCreate(parent, style, 0, Proc<1>, 0, nullptr);
        FrameSetRect(frame, position, size);
        return frame;
    }
    // With a quad in each of the layers. The entries of frames gone go first: their ids come back no more.
    FrameId CreateFilled(FrameId parent, Vec2 position, Vec2 size, std::set<unsigned> layers, unsigned style = 0) {
        std::erase_if(m_layers, [](const auto& entry) { return !FrameIsValid(entry.first); });
        FrameId frame = Create(parent, position, size, style);
        m_layers[frame] = layers;
        return frame;
    }

    // The passes of one rendered frame that took that long.
    static void Render(float elapsed = 0.016f) {
        FakeClock::Advance((unsigned)(elapsed * 1000));
        FrameLayoutPass();
        FrameContentUpdate(elapsed);
        FrameRenderContent(elapsed);
        GrDeviceEndFrame(nullptr);
        IFrame::CacheFrameEnded();
    }

    static const TArray<HGrModel>* Layer(FrameId frame, unsigned layer) {
        const TArray<TArray<HGrModel>>& layers = IFrame::Lookup(frame)->content.layers;
        return layer < layers.Count() ? &layers[layer] : nullptr;
    }
    static unsigned LayerCount(FrameId frame) { return IFrame::Lookup(frame)->content.layers.Count(); }
    static uint32_t Id(HGrModel model) { return IGrModelResolve(model)->GetId(); }
    // The ids of the models in a frame's layer, in order.
    static std::vector<uint32_t> Ids(FrameId frame, unsigned layer) {
        std::vector<uint32_t> ids;
        if (const TArray<HGrModel>* models = Layer(frame, layer)) {
            for (unsigned i = 0; i < models->Count(); ++i)
                ids.push_back(Id((*models)[i]));
        }
        return ids;
    }

    // Texel (x, y) of the first texture of the model's material, as ARGB.
    static uint32_t Texel(HGrModel model, ImgDims size, unsigned x, unsigned y) {
        unsigned count;
        const uint32_t* textures;
        GrDdiGetMaterial(IGrModelResolve(model)->m_submodel[0].textureSetId, &count, &textures);
        EXPECT_GE(count, 1u);
        std::vector<uint32_t> texels(size.x * size.y);
        DdiTextureBlt(textures[0], texels.data(), GR_FORMAT_ARGB8888, size.x * 4, 0);
        return texels[y * size.x + x];
    }

    // Per draw batch the set of models it draws.
    std::vector<std::set<uint32_t>> DrawnSets() const {
        std::vector<std::set<uint32_t>> sets;
        for (const DdiRecord& record : m_recorder.Records(DDI_CMD_DRAW_BATCH)) {
            const uint8_t* nested = record.bytes.data() + DDI_CMD_BYTES[DDI_CMD_DRAW_BATCH];
            unsigned bytes = (unsigned)record.bytes.size() - DDI_CMD_BYTES[DDI_CMD_DRAW_BATCH];
            std::set<uint32_t> models;
            for (const auto& [offset, size] : DdiSplit(nested, bytes, true)) {
                if (ReadLe32(nested + offset + 4) == DDI_CMD_BATCH_DRAW_GEOSET)
                    models.insert(ReadLe32(nested + offset + 8));
            }
            sets.push_back(models);
        }
        return sets;
    }
    // The viewports set, as (x0, y0, x1, y1) fractions.
    std::vector<std::vector<float>> Viewports() const {
        std::vector<std::vector<float>> viewports;
        for (const DdiRecord& record : m_recorder.Records(DDI_CMD_VIEWPORT))
            viewports.push_back({record.Float(8), record.Float(12), record.Float(16), record.Float(20)});
        return viewports;
    }

    FakeClock m_clock;
    DdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
    std::optional<CFrameRoot> m_root;
    HGrMaterial m_material = nullptr;
    std::map<FrameId, std::set<unsigned>> m_layers;
    std::function<unsigned(const FrameMsgHdr* hdr, void* data, void* result)> m_onMsg;
};

} // namespace FrameTest
