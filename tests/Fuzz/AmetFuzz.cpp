// Material effects files: whatever the bytes, loading checks every offset and count the effect layers follow,
// and looking keys up stays inside the file; nothing ends the program.
#include <cstdint>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Model/ModelMaterialLocal.h"
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzOpenDefaultArchive("fx.dat"); // effect layers may name texture files in it
    ModelEffectsLoad(0, FuzzWriteFile("fx.amet", data, size).c_str());
    const IModelMaterial::ModelEffectTable& table =
        IModelMaterial::s_mtl.effects[IModelMaterial::MODEL_EFFECTS_ART_ROOT];
    if (table.body) {
        ModelGeometry* geometry = ModelGeometryCreate(u"");
        geometry->m_geometryFlags = MODEL_GEOMETRY_FLAG_LOOSE_FILE;
        // The keys the file lists and a few it may not.
        const uint8_t* keys = table.body + 0x14 + ReadLe32(table.body + 0x14);
        uint32_t count = ReadLe32(table.body + 0x10);
        for (uint32_t k = 0; k < count + 3; ++k) {
            IModelMaterial::Layers layers = {};
            layers.count = k % 16;
            uint32_t setFlags = 0;
            bool colour;
            uint32_t key = k < count ? ReadLe32(keys + 4 * k) : k;
            IModelMaterial::ModelEffectAppendLayers(geometry, key, 3, &layers, &setFlags, &colour);
            if (layers.count > 16) abort();
        }
        ModelFileDataDestroy(geometry);
    }
    ModelEffectsLoad(0, nullptr);
    return 0;
}
