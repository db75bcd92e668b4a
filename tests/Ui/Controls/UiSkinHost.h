// Skinned controls under test: the controls' test host over an empty content archive, where every art file id
// the skins name stays a pending texture that keeps its file's name. Arts() reads back, per model of a content
// layer, which art file id it shows, its vertices' bounds and first vertex under its world transform, and its
// colour.
#pragma once
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Controls/CtlTestHost.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Support/CallLog.h"
#include "Support/ContentArchive.h"
#include "Ui/Controls/UiCtlShellDouble.h"

namespace UiSkinTest {

using namespace CtlTest;

struct Art {
    uint32_t fileId; // 0: not an art file
    MathRect bounds;
    Vec2 first; // the first vertex
    uint32_t color;
};

class UiSkinHost : private ContentArchive, public CtlTestHost {
protected:
    UiSkinHost() { CallLogClear(); }

    std::vector<Art> Arts(FrameId frame, unsigned layer) {
        std::vector<Art> arts;
        Inside([&] {
            const TArray<TArray<HGrModel>>& layers = IFrame::Lookup(frame)->content.layers;
            if (layer >= layers.Count()) return;
            for (unsigned i = 0; i < layers[layer].Count(); ++i)
                arts.push_back(Read(layers[layer][i]));
        });
        return arts;
    }
    std::vector<uint32_t> ArtIds(FrameId frame, unsigned layer) {
        std::vector<uint32_t> ids;
        for (const Art& art : Arts(frame, layer))
            ids.push_back(art.fileId);
        return ids;
    }
    std::vector<float> Padding(FrameId frame) {
        MathRect rect = {};
        Inside([&] { rect = FrameGetPadding(frame); });
        return {rect.x0, rect.y0, rect.x1, rect.y1};
    }
    // The call log's lines that start with the prefix, and the log emptied.
    static Lines TakeCalls(const std::string& prefix) {
        Lines lines;
        char line[CALL_LOG_CHARS];
        for (unsigned i = 0; CallLogGet(i, line); ++i)
            if (std::string(line).rfind(prefix, 0) == 0) lines.push_back(line);
        CallLogClear();
        return lines;
    }

public:
    // One model's art, bounds, first vertex and colour.
    static Art Read(HGrModel model) {
        GrModel* ptr = IGrModelResolve(model);
        const GrSubmodel& submodel = ptr->m_submodel[0];
        const GrMatrix* world = ptr->m_combiner.m_world.Count() ? &ptr->m_combiner.m_world[0] : nullptr;
        Art art = {0, {1e9f, 1e9f, -1e9f, -1e9f}, {}, submodel.color};
        unsigned count;
        const void* vertices;
        uint32_t fvf;
        GrDdiGeosetGetData(submodel.geosetId, &count, &vertices, &fvf);
        const float* v = (const float*)vertices;
        for (unsigned i = 0; i < count; ++i, v += 5) {
            Vec2 p = {v[0], v[1]};
            if (world) {
                const float(*m)[4] = world->m;
                p = {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2] + m[0][3],
                     m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2] + m[1][3]};
            }
            if (!i) art.first = p;
            art.bounds = {std::min(art.bounds.x0, p.x), std::min(art.bounds.y0, p.y), std::max(art.bounds.x1, p.x),
                          std::max(art.bounds.y1, p.y)};
        }
        const CIGrMaterialTextures* textures = submodel.material ? submodel.material->m_textures : nullptr;
        if (textures && textures->m_texture.Count() && textures->m_texture[0]->m_data->m_file)
            art.fileId = FileIdFromPath(textures->m_texture[0]->m_data->m_file->m_name);
        return art;
    }
};

} // namespace UiSkinTest
