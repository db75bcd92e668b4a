/*
 * Translates the core's vertex formats into Direct3D FVF codes and sets them on the device.
 * Dx9FvfFromGr does the translation; Dx9SetFvf passes plain codes to SetFVF and gives those with
 * the back end's extension bits a vertex declaration, built once per code and kept in
 * context->vertexDecls. Dx9VertexDeclCacheFree empties that cache, which fills again on demand.
 */
#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/GrFvf.h"

namespace {

constexpr uint32_t EXTENSION_BITS = D3DFVF_TANGENT | D3DFVF_BITANGENT | D3DFVF_TANGENT_FRAME;

// The declaration of a format with extension bits. Elements lie as the graphics core lays its vertices out:
// position, group index, normal, diffuse, tangent, bitangent, tangent frame, texture sets.
IDirect3DVertexDeclaration9* CreateVertexDecl(Dx9Context* context, uint32_t fvf) {
    // The fullest format has six elements before its texture sets; with Direct3D's eight sets and
    // the end marker that makes 15.
    D3DVERTEXELEMENT9 elements[16];
    unsigned count = 0;
    uint16_t offset = 0;
    // Each element starts where the last one ended. Position, normal, tangent and one texture set
    // lie at 0, 12, 24 and 36, 44 bytes in all.
    auto add = [&](uint8_t type, uint8_t usage, uint8_t usageIndex, uint16_t bytes) {
        elements[count++] = {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, usageIndex};
        offset = (uint16_t)(offset + bytes);
    };
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0, 4);
    if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_TANGENT) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, 12);
    if (fvf & D3DFVF_BITANGENT) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, 12);
    // The packed frame uses the same usages and index 0 as the full vectors, so a format cannot
    // hold both; Dx9SetFvf asserts this.
    if (fvf & D3DFVF_TANGENT_FRAME) {
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL, 0, 4);
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT, 0, 4);
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BINORMAL, 0, 4);
    }
    unsigned sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (unsigned set = 0; set < sets; ++set)
        add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, (uint8_t)set, 8);
    elements[count] = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (FAILED(context->device->CreateVertexDeclaration(elements, &declaration))) return nullptr;
    return declaration;
}

} // namespace

uint32_t Dx9FvfFromGr(uint32_t grfvf) {
    if (grfvf & GR_FVF_TANGENT_FRAME) ASSERT(!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)));
    static constexpr struct {
        uint32_t gr;
        uint32_t d3d;
    } s_table[] = {
        {GR_FVF_POSITION | GR_FVF_GROUP, D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR},
        {GR_FVF_POSITION, D3DFVF_XYZ},
        {GR_FVF_NORMAL, D3DFVF_NORMAL},
        {GR_FVF_TANGENT, D3DFVF_TANGENT},
        {GR_FVF_BITANGENT, D3DFVF_BITANGENT},
        {GR_FVF_DIFFUSE, D3DFVF_DIFFUSE},
        {GR_FVF_TANGENT_FRAME, D3DFVF_TANGENT_FRAME},
    };
    uint32_t fvf = GR_FVF_TEXCOORD_COUNT(grfvf) << D3DFVF_TEXCOUNT_SHIFT;
    // Bits 8 to 15 take no part in the flag matching.
    uint32_t currFlag = grfvf & ~0xFF00u;
    for (const auto& entry : s_table) {
        // An entry matches only when all its bits are present, and then removes them. Position
        // with group must therefore stand before position alone, which would otherwise take the
        // position bit and leave the group bit over.
        if ((currFlag & entry.gr) != entry.gr) continue;
        fvf |= entry.d3d;
        currFlag &= ~entry.gr;
    }
    // A bit no entry took is fatal, for example a group without a position.
    if (currFlag) FATAL("currFlag");
    return fvf;
}

void Dx9SetFvf(Dx9Context* context, uint32_t fvf) {
    if (!(fvf & EXTENSION_BITS)) {
        DX9_CHECK(context->device->SetFVF(fvf));
        return;
    }
    ASSERT(!(fvf & D3DFVF_TANGENT_FRAME) || !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT)));
    auto& cache = context->vertexDecls;
    // The table gets its slots on first use.
    if (!cache.SlotCount()) cache.SetSlotCount(16);
    Dx9VertexDecl* entry = cache.Find(fvf);
    if (!entry) {
        IDirect3DVertexDeclaration9* declaration = CreateVertexDecl(context, fvf);
        // Nothing is cached on failure, so the next call tries again; until then the device keeps
        // its earlier vertex format.
        if (!declaration) return;
        entry = new (MemAlloc(sizeof(Dx9VertexDecl), MEM_ZERO, __FILE__, __LINE__)) Dx9VertexDecl;
        entry->fvf = fvf;
        entry->declaration = declaration;
        cache.Add(entry, HashDword(&fvf));
    }
    DX9_CHECK(context->device->SetVertexDeclaration(entry->declaration));
}

void Dx9VertexDeclCacheFree(Dx9Context* context) {
    auto& cache = context->vertexDecls;
    while (Dx9VertexDecl* entry = cache.Head()) {
        // The entry leaves the table before its memory is freed, because its link lies inside it;
        // Head then gives the next one.
        cache.Remove(entry);
        entry->declaration->Release();
        entry->~Dx9VertexDecl();
        MemFree(entry);
    }
    cache.Destroy();
    // Zero means no format is set, so the context does not go on naming one whose declaration is
    // gone.
    context->vertexFormat = 0;
}
