// Material shader binaries on the Direct3D 9 back end: whatever the DX9S bytes, the check, the technique choice,
// the pass table, applying each pass and making its shaders stay inside the chunk, and none of it ends the program.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Platform/Direct3D9/D3d9Test.h"

namespace {

// Points at the chunk local to the running call and is set again for each input before a shader is
// created; the callback below reads it, as it captures nothing.
std::vector<uint8_t>* s_chunk;

// Built once and kept for the whole run, so device and context state carries over from one input
// to the next. The adapter profile is set before the Direct3D object is created, and the context
// gets its device, shader versions and callbacks before its states are reset.
struct Device {
    Device() {
        D3d9AdapterProfile profile = D3d9HardwareProfile();
        D3d9SetAdaptersForTest(&profile, 1);
        auto create = (Direct3DCreate9Proc)D3d9LibraryGetProc(D3d9LibraryLoad("d3d9.dll"), "Direct3DCreate9");
        d3d = create(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS params = {};
        params.BackBufferWidth = 8;
        params.BackBufferHeight = 8;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.Windowed = 1;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, 1, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device);
        DdiContextTable* table = IDx9::Table();
        context = IDx9::Of(table->leaves->NewContext());
        context->leaves = table->leaves;
        context->gr = &table->callbacks;
        context->device = device;
        context->adapter.psVersion = D3DPS_VERSION(3, 0);
        context->adapter.vsVersion = D3DVS_VERSION(3, 0);
        context->haze.enabled = 1;
        GrDdiCallbacks& gr = table->callbacks;
        // Ignores the id asked for: every request gets the current input's chunk, with two fixed
        // ids and no flags or flip.
        gr.GrDdiShaderGetBinary = [](unsigned, uint32_t, uint32_t* flags, uint32_t* flip, unsigned* count,
                                     const uint32_t** ids) -> const void* {
            static const uint32_t s_ids[2] = {3, 0x105};
            *flags = 0;
            *flip = 0;
            *count = 2;
            *ids = s_ids;
            return s_chunk->data();
        };
        gr.GrDdiRegisterId = [](unsigned, unsigned, unsigned) {};
        // Only metrics 12 (value 1) and 19 (value 8) are reported as present; for others the value
        // is written but the result is false.
        gr.GrDdiGetMetric = [](unsigned, unsigned metric, uint32_t* value) {
            *value = metric == 12 ? 1 : 0x8;
            return metric == 12 || metric == 19;
        };
        // The register comes from the name's length alone, so it stays within 0 to 3: a
        // five-letter name gets 1.
        gr.GrMaterialConstantRegisterEx = [](const char* name, unsigned) { return (unsigned)strlen(name) % 4; };
        Dx9ShaderResetStates(context);
    }
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    Dx9Context* context = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Device s_device;
    // The chunk's size word says how much of it there is: the copy holds exactly that, so that reading past it
    // is caught.
    if (size < 8) return 0;
    uint32_t declared;
    memcpy(&declared, data + 4, 4);
    // The subtraction cannot wrap, as size is at least 8 here. With 20 bytes of input, a declared
    // 12 passes and 13 is refused; a declared 4 copies 12 bytes and drops the rest.
    if (declared > size - 8) return 0;
    std::vector<uint8_t> chunk(data, data + 8 + declared);
    s_chunk = &chunk;
    Dx9Context* context = s_device.context;
    // The quality is set before the shader is created, so each round makes its shader anew from
    // the same chunk under another setting.
    for (unsigned quality = 0; quality <= 3; ++quality) {
        context->shaderQuality = quality;
        CDdiShader* shader = DdiShaderBinaryCreate(context, 1);
        for (unsigned pass = 0; pass < shader->GetPassCount(); ++pass) {
            DdiPassData passData;
            shader->SetPass(pass, &passData);
            DdiPassInfo info;
            shader->GetPassInfo(pass, &info);
            const uint32_t* map;
            unsigned count;
            // The vertex format is fixed (position, normal, two texture coordinate sets), while
            // the program id and coordinate words come from the pass just queried.
            DdiShaderCacheGetVertexShader(context->shaderCache, &map, &count, info.programId, VS_HAZE_NONE << 6,
                                          D3DFVF_XYZ | D3DFVF_NORMAL | 2 << D3DFVF_TEXCOUNT_SHIFT, info.texCoordCount,
                                          info.texCoordWords, 0);
        }
        // Ends the round's use of id 1, which the next round creates again; the shader pointer is
        // not used after this.
        DdiShaderDestroyId(context, 1);
    }
    return 0;
}
