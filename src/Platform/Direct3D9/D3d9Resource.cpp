/*
 * Buffers and textures are plain blocks of memory here, and the device calls that create, fill and
 * bind them check their arguments and record the new state for later use. A call that can fail
 * builds a D3d9Call from its arguments, returns the injected result if a test set one, validates,
 * and then changes state and logs through Done. A resource holds a reference on its device, but
 * the device's bindings are bare pointers, which the resource's destructor clears through Forget.
 * A texture is a table of surfaces, one for each face and level, and level locks, GetSurfaceLevel
 * and UpdateTexture work on those surfaces.
 */
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Platform/Direct3D9/D3d9Local.h"

namespace {

// The formats a render-target texture can have.
bool IsTargetFormat(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R32F: return true;
    default: return false;
    }
}

// Formats for a texture that is neither a render target nor a depth buffer. This takes the target
// formats and adds the alpha, luminance, bump and DXT ones. INTZ is absent, so it needs the depth
// usage to get through CanMakeTexture.
bool IsTextureFormat(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_A8L8:
    case D3DFMT_A4L4:
    case D3DFMT_V8U8:
    case D3DFMT_R32F:
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return true;
    default: return false;
    }
}

// What a texture of this usage may be made of.
bool CanMakeTexture(uint32_t usage, D3DFORMAT format, D3DPOOL pool) {
    // The depth bit is tested first, so a texture that asks for both usages is judged as a depth
    // texture. Both special usages insist on the default pool: R32F as a render target in system
    // memory is refused, while R32F with usage 0 is accepted there.
    if (usage & D3DUSAGE_DEPTHSTENCIL) return format == D3DFMT_INTZ && pool == D3DPOOL_DEFAULT;
    if (usage & D3DUSAGE_RENDERTARGET) return IsTargetFormat(format) && pool == D3DPOOL_DEFAULT;
    // Without a special usage the pool is not looked at, so managed and system memory textures
    // pass on their format alone.
    return IsTextureFormat(format);
}

// Returns either a literal or the caller's own buffer, so the buffer has to stay alive until the
// D3d9Call that prints it has been built.
const char* RectText(const RECT* rect, char* buffer, unsigned bytes) {
    if (!rect) return "null";
    StrPrintfA(buffer, bytes, "{%d, %d, %d, %d}", rect->left, rect->top, rect->right, rect->bottom);
    return buffer;
}

} // namespace

// For DXT formats the answer is per 4 x 4 block, so a caller must count blocks and not pixels. An
// 8 x 8 DXT1 image has 2 x 2 blocks of 8 bytes, 32 in total, and the same image in DXT5 takes 64.
unsigned D3d9BytesPerPixel(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_A8P8:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_D16: return 2;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_A4L4: return 1;
    case D3DFMT_DXT1: return 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return 16;
    // Formats without a case count as four bytes, which fits A8R8G8B8, R32F and D24S8. An unknown
    // format gets the same answer and no error, so a new format of another size needs its own
    // case.
    default: return 4;
    }
}

// These are the same five formats that D3d9BytesPerPixel sizes by the block. The two lists must
// agree, because the byte count alone does not tell whether it is for a pixel or a block.
bool D3d9IsBlockFormat(D3DFORMAT format) {
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// Wider than what a depth texture may be: D24S8 and D16 count as depth here, but CanMakeTexture
// takes INTZ alone.
bool D3d9IsDepth(D3DFORMAT format) {
    return format == D3DFMT_D24S8 || format == D3DFMT_D16 || format == D3DFMT_INTZ;
}

// Resources

D3d9Resource::D3d9Resource(char objectKind, IDirect3DDevice9* device, D3DPOOL resourcePool, uint32_t resourceUsage)
    : D3d9Object(objectKind), pool(resourcePool), usage(resourceUsage), m_device(device) {
    // The reference keeps the device alive as long as the resource, so the destructor can still
    // use m_device.
    device->AddRef();
    // The destructor takes this count back by testing pool again, so pool must not change during
    // the resource's life.
    if (pool == D3DPOOL_DEFAULT) ++device->defaultPoolResources;
}

D3d9Resource::~D3d9Resource() {
    // Release comes last because it may destroy the device, and both Forget and the counter still
    // touch it.
    m_device->Forget(this);
    if (pool == D3DPOOL_DEFAULT) --m_device->defaultPoolResources;
    m_device->Release();
}

D3d9Buffer::D3d9Buffer(IDirect3DDevice9* device, uint32_t bytes, uint32_t bufferUsage, D3DPOOL bufferPool)
    : D3d9Resource('B', device, bufferPool, bufferUsage), length(bytes) {
    // Zeroed, so a test that reads a buffer before filling it sees the same bytes on each run.
    memory = (uint8_t*)MemAlloc(bytes, MEM_ZERO, __FILE__, __LINE__);
}

D3d9Buffer::~D3d9Buffer() {
    MemFree(memory);
}

// Hands out a pointer straight into the buffer's memory, so writes land at once and Unlock has
// nothing to copy back. One lock may be open at a time, whatever range it covers.
HRESULT D3d9Buffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    char name[16];
    D3d9Call call("Lock", "%s, %u, %u, 0x%x", D3d9ObjectName(this, name, sizeof name), offset, size, flags);
    *data = nullptr;
    // The caller's pointer is already null here, so neither an injected result nor a failed check
    // leaves a stale address behind.
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Size 0 means the rest of the buffer: with length 100 and offset 40 it becomes 60.
    if (!size) size = length - offset;
    // Discarding and appending are promises only a dynamic buffer can take.
    bool hints = (flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) != 0;
    // The sum is made in 64 bits so that a wrapped size is caught. With length 100, offset 120 and
    // size 0, the line above yields 4294967276; a 32-bit sum would come back to 100 and pass,
    // while the 64-bit sum is 4294967396 and is refused.
    if (locked || (uint64_t)offset + size > length || (hints && !(usage & D3DUSAGE_DYNAMIC)))
        return call.Done(D3DERR_INVALIDCALL);
    locked = true;
    *data = memory + offset;
    return call.Done(D3D_OK);
}

HRESULT D3d9Buffer::Unlock() {
    char name[16];
    D3d9Call call("Unlock", "%s", D3d9ObjectName(this, name, sizeof name));
    // An injected result returns before the flag changes, so the buffer stays locked and a further
    // Lock is refused until an Unlock gets through.
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (!locked) return call.Done(D3DERR_INVALIDCALL);
    locked = false;
    return call.Done(D3D_OK);
}

// Textures

IDirect3DBaseTexture9::IDirect3DBaseTexture9(IDirect3DDevice9* device, uint32_t width, uint32_t height,
                                             uint32_t levelCount, uint32_t faceCount, uint32_t textureUsage,
                                             D3DFORMAT textureFormat, D3DPOOL texturePool)
    : D3d9Resource('T', device, texturePool, textureUsage), format(textureFormat), levels(levelCount),
      faces(faceCount) {
    // One flat table ordered by face, then level: with 4 levels, level 1 of face 2 sits at 2 * 4 +
    // 1 = 9. It needs no zeroing because the loops below fill each slot.
    m_surfaces = (IDirect3DSurface9**)MemAlloc(faces * levels * sizeof(IDirect3DSurface9*), 0, __FILE__, __LINE__);
    for (unsigned face = 0; face < faces; ++face)
        for (unsigned level = 0; level < levels; ++level) {
            // Each level halves the one before and stops at 1 on either side, so 16 x 4 goes on as
            // 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
            unsigned w = width >> level ? width >> level : 1, h = height >> level ? height >> level : 1;
            m_surfaces[face * levels + level] = D3d9Stand::NewSurface(w, h, format, pool, D3DMULTISAMPLE_NONE, 0);
        }
}

IDirect3DBaseTexture9::~IDirect3DBaseTexture9() {
    // Drops the texture's own reference and does not delete outright, since a caller may still
    // hold a surface it got from GetSurfaceLevel.
    for (unsigned i = 0; i < faces * levels; ++i)
        m_surfaces[i]->Release();
    MemFree(m_surfaces);
}

uint32_t IDirect3DBaseTexture9::GetLevelCount() {
    return levels;
}

// Answers the value that was set before, as Direct3D does, and not the one just stored. There is
// no result to return, so an injected one is not consulted.
uint32_t IDirect3DBaseTexture9::SetLOD(uint32_t value) {
    char name[16];
    D3d9Call call("SetLOD", "%s, %u", D3d9ObjectName(this, name, sizeof name), value);
    uint32_t before = lod;
    // Textures outside the managed pool keep their old value. A value past the end is clamped to
    // the smallest level: with 4 levels, 9 becomes 3. This relies on levels being at least 1,
    // which the create calls enforce.
    if (pool == D3DPOOL_MANAGED) lod = value < levels ? value : levels - 1;
    call.DoneValue(before);
    return before;
}

uint32_t IDirect3DBaseTexture9::SetPriority(uint32_t value) {
    char name[16];
    D3d9Call call("SetPriority", "%s, %u", D3d9ObjectName(this, name, sizeof name), value);
    uint32_t before = priority;
    // As with SetLOD, the value sticks in the managed pool alone, but here it is stored without a
    // clamp.
    if (pool == D3DPOOL_MANAGED) priority = value;
    call.DoneValue(before);
    return before;
}

// The call is logged and changes nothing, because the texture's memory is already in place.
void IDirect3DBaseTexture9::PreLoad() {
    char name[16];
    D3d9Call call("PreLoad", "%s", D3d9ObjectName(this, name, sizeof name));
    call.Done(D3D_OK);
}

// Shared by the 2D and cube LockRect. The caller passes the method name so that the log shows the
// public call, and a 2D texture logs its face as 0.
HRESULT IDirect3DBaseTexture9::LockLevel(const char* method, unsigned face, unsigned level, D3DLOCKED_RECT* result,
                                         const RECT* rect, uint32_t flags) {
    char name[16], area[64];
    D3d9Call call(method, "%s, %u, %u, %s, 0x%x", D3d9ObjectName(this, name, sizeof name), face, level,
                  RectText(rect, area, sizeof area), flags);
    *result = {};
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Locks cover a whole level, so a rectangle is refused even if it spans the full size.
    // Textures with target or depth usage cannot be locked at all, nor can a level be locked with
    // discard.
    if (face >= faces || level >= levels || rect || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) ||
        (flags & D3DLOCK_DISCARD))
        return call.Done(D3DERR_INVALIDCALL);
    // Level is asked for after the range checks, since face and level index the surface table. The
    // lock flag belongs to the surface, so two levels can be open together but the same one not
    // twice.
    IDirect3DSurface9* surface = Level(face, level);
    if (surface->locked) return call.Done(D3DERR_INVALIDCALL);
    surface->locked = true;
    // Callers must step from row to row by this pitch and not by a width they work out themselves.
    result->Pitch = (int32_t)surface->pitch;
    result->pBits = surface->bits;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DBaseTexture9::UnlockLevel(const char* method, unsigned face, unsigned level) {
    char name[16];
    D3d9Call call(method, "%s, %u, %u", D3d9ObjectName(this, name, sizeof name), face, level);
    if (call.Injected()) return call.Done(call.InjectedResult());
    // The order of the tests matters: an out-of-range face or level ends the condition before
    // Level would index the table with it.
    if (face >= faces || level >= levels || !Level(face, level)->locked) return call.Done(D3DERR_INVALIDCALL);
    Level(face, level)->locked = false;
    return call.Done(D3D_OK);
}

// On success the caller gets a reference of its own and must release it; on failure the pointer is
// null.
HRESULT IDirect3DTexture9::GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) {
    char name[16];
    D3d9Call call("GetSurfaceLevel", "%s, %u", D3d9ObjectName(this, name, sizeof name), level);
    *surface = nullptr;
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (level >= levels) return call.Done(D3DERR_INVALIDCALL);
    *surface = Level(0, level);
    (*surface)->AddRef();
    return call.Done(D3D_OK, *surface);
}

HRESULT IDirect3DTexture9::LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) {
    // A 2D texture is built with a single face, so the face is fixed at 0.
    return LockLevel("LockRect", 0, level, locked, rect, flags);
}

HRESULT IDirect3DTexture9::UnlockRect(uint32_t level) {
    return UnlockLevel("UnlockRect", 0, level);
}

// No dirty region is kept, and none is needed: UpdateTexture copies full levels whatever was
// marked.
HRESULT IDirect3DTexture9::AddDirtyRect(const RECT* rect) {
    char name[16], area[64];
    D3d9Call call("AddDirtyRect", "%s, %s", D3d9ObjectName(this, name, sizeof name), RectText(rect, area, sizeof area));
    if (call.Injected()) return call.Done(call.InjectedResult());
    return call.Done(D3D_OK);
}

HRESULT IDirect3DCubeTexture9::LockRect(uint32_t face, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                                        uint32_t flags) {
    // The face comes from the caller unchecked and is tested in LockLevel against the texture's
    // own face count.
    return LockLevel("LockRect", face, level, locked, rect, flags);
}

HRESULT IDirect3DCubeTexture9::UnlockRect(uint32_t face, uint32_t level) {
    return UnlockLevel("UnlockRect", face, level);
}

// What the device makes and binds

IDirect3DVertexBuffer9* D3d9Stand::NewVertexBuffer(IDirect3DDevice9* device, uint32_t length, uint32_t usage,
                                                   uint32_t fvf, D3DPOOL pool) {
    return new IDirect3DVertexBuffer9(device, length, usage, fvf, pool);
}

IDirect3DIndexBuffer9* D3d9Stand::NewIndexBuffer(IDirect3DDevice9* device, uint32_t length, uint32_t usage,
                                                 D3DFORMAT format, D3DPOOL pool) {
    return new IDirect3DIndexBuffer9(device, length, usage, format, pool);
}

IDirect3DTexture9* D3d9Stand::NewTexture(IDirect3DDevice9* device, uint32_t width, uint32_t height, uint32_t levels,
                                         uint32_t usage, D3DFORMAT format, D3DPOOL pool) {
    // The 1 is the face count, which makes the surface table hold one chain of levels.
    return new IDirect3DTexture9(device, width, height, levels, 1, usage, format, pool);
}

IDirect3DCubeTexture9* D3d9Stand::NewCubeTexture(IDirect3DDevice9* device, uint32_t edge, uint32_t levels,
                                                 uint32_t usage, D3DFORMAT format, D3DPOOL pool) {
    // Cube faces are square, so the edge serves as both width and height.
    return new IDirect3DCubeTexture9(device, edge, edge, levels, D3D_CUBE_FACES, usage, format, pool);
}

// The declaration is not complete yet: CreateVertexDeclaration fills in its elements and count
// afterwards.
IDirect3DVertexDeclaration9* D3d9Stand::NewDeclaration(IDirect3DDevice9* device) {
    return new IDirect3DVertexDeclaration9(device);
}

// Called from the resource's destructor. The setters take no reference, so without this the device
// would keep pointing at freed memory. A new kind of binding must be cleared here too.
void IDirect3DDevice9::Forget(const D3d9Object* resource) {
    // The slots are walked by reference so that the assignment reaches the array, and the loop
    // does not stop at a match because one texture may be bound to several stages.
    for (IDirect3DBaseTexture9*& bound : texture)
        if (bound == resource) bound = nullptr;
    if (vertexDeclaration == resource) vertexDeclaration = nullptr;
    if (stream == resource) stream = nullptr;
    if (indices == resource) indices = nullptr;
    if (vertexShader == resource) vertexShader = nullptr;
    if (pixelShader == resource) pixelShader = nullptr;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t bufferFvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, void*) {
    D3d9Call call("CreateVertexBuffer", "%u, 0x%x, 0x%x, %u", length, usage, bufferFvf, (uint32_t)pool);
    *buffer = nullptr;
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Buffers refuse the managed pool, unlike plain textures, which CreateTexture accepts there.
    if (!length || pool == D3DPOOL_MANAGED) return call.Done(D3DERR_INVALIDCALL);
    *buffer = D3d9Stand::NewVertexBuffer(this, length, usage, bufferFvf, pool);
    return call.Done(D3D_OK, *buffer);
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** buffer, void*) {
    char name[16];
    D3d9Call call("CreateIndexBuffer", "%u, 0x%x, %s, %u", length, usage, D3d9FormatName(format, name, sizeof name),
                  (uint32_t)pool);
    *buffer = nullptr;
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Indices are 16-bit only; a 32-bit index format is an invalid call.
    if (!length || pool == D3DPOOL_MANAGED || format != D3DFMT_INDEX16) return call.Done(D3DERR_INVALIDCALL);
    *buffer = D3d9Stand::NewIndexBuffer(this, length, usage, format, pool);
    return call.Done(D3D_OK, *buffer);
}

HRESULT IDirect3DDevice9::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                        D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture, void*) {
    char name[16];
    D3d9Call call("CreateTexture", "%u, %u, %u, 0x%x, %s, %u", width, height, levels, usage,
                  D3d9FormatName(format, name, sizeof name), (uint32_t)pool);
    *texture = nullptr;
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Direct3D reads a level count of 0 as a request for the full chain, but here it is refused,
    // so callers must state the number. The texture would otherwise have no surfaces, and SetLOD's
    // levels - 1 would wrap.
    if (!width || !height || !levels || !CanMakeTexture(usage, format, pool)) return call.Done(D3DERR_INVALIDCALL);
    *texture = D3d9Stand::NewTexture(this, width, height, levels, usage, format, pool);
    return call.Done(D3D_OK, *texture);
}

HRESULT IDirect3DDevice9::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DCubeTexture9** texture, void*) {
    char name[16];
    D3d9Call call("CreateCubeTexture", "%u, %u, 0x%x, %s, %u", edge, levels, usage,
                  D3d9FormatName(format, name, sizeof name), (uint32_t)pool);
    *texture = nullptr;
    if (call.Injected()) return call.Done(call.InjectedResult());
    // CanMakeTexture would let an INTZ depth texture through, so the cube case has to exclude
    // depth usage itself.
    if (!edge || !levels || !CanMakeTexture(usage, format, pool) || (usage & D3DUSAGE_DEPTHSTENCIL))
        return call.Done(D3DERR_INVALIDCALL);
    *texture = D3d9Stand::NewCubeTexture(this, edge, levels, usage, format, pool);
    return call.Done(D3D_OK, *texture);
}

// Both names are logged before the null checks, which works because a missing object is logged as
// "null".
HRESULT IDirect3DDevice9::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
    char sourceName[16], destName[16];
    D3d9Call call("UpdateTexture", "%s, %s", D3d9ObjectName(source, sourceName, sizeof sourceName),
                  D3d9ObjectName(dest, destName, sizeof destName));
    if (call.Injected()) return call.Done(call.InjectedResult());
    // System memory into the default pool, level for level of the same shape.
    if (!source || !dest || source->pool != D3DPOOL_SYSTEMMEM || dest->pool != D3DPOOL_DEFAULT ||
        source->format != dest->format || source->faces != dest->faces || source->levels < dest->levels)
        return call.Done(D3DERR_INVALIDCALL);
    // Levels are paired by index from the largest down, and the source may have more of them. A 64
    // x 64 source with 7 levels fills a 64 x 64 target with 3 and its last four stay unused. A 32
    // x 32 target fails, although the source's level 1 has that size.
    for (unsigned face = 0; face < dest->faces; ++face)
        for (unsigned level = 0; level < dest->levels; ++level) {
            IDirect3DSurface9* from = source->Level(face, level);
            IDirect3DSurface9* to = dest->Level(face, level);
            // Smaller levels follow from level 0, so textures of different size part at the first
            // level, before a byte has been copied.
            if (from->desc.Width != to->desc.Width || from->desc.Height != to->desc.Height)
                return call.Done(D3DERR_INVALIDCALL);
            // A single copy of all rows relies on both surfaces having the same pitch and row
            // count, which is why format and size are compared first.
            MemCopy(to->bits, from->bits, (size_t)to->pitch * to->rows);
        }
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** declaration) {
    // Counted before the D3d9Call is built, because the log line shows the count. The limit is one
    // below the maximum, so the walk stops on the last element that can still be the end marker.
    unsigned count = 0;
    while (count < D3D_MAX_DECL_ELEMENTS - 1 && elements[count].Stream != 0xFF)
        ++count;
    D3d9Call call("CreateVertexDeclaration", "%u elements", count);
    *declaration = nullptr;
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Reached without a marker only when the walk hit its limit, which means the list is too long
    // or not ended.
    if (elements[count].Stream != 0xFF) return call.Done(D3DERR_INVALIDCALL);
    *declaration = D3d9Stand::NewDeclaration(this);
    // The end marker is copied along but not counted: three elements and their marker give a count
    // of 3 and a copy of 4.
    MemCopy((*declaration)->elements, elements, (count + 1) * sizeof *elements);
    (*declaration)->count = count;
    return call.Done(D3D_OK, *declaration);
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    char name[16];
    D3d9Call call("SetVertexDeclaration", "%s", D3d9ObjectName(declaration, name, sizeof name));
    if (call.Injected()) return call.Done(call.InjectedResult());
    vertexDeclaration = declaration;
    // A declaration and an FVF code replace each other, so setting one clears the other. A null
    // declaration clears the FVF code as well.
    fvf = 0;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetFVF(uint32_t value) {
    D3d9Call call("SetFVF", "0x%x", value);
    if (call.Injected()) return call.Done(call.InjectedResult());
    fvf = value;
    // The other half of the pair with SetVertexDeclaration. This happens for the value 0 too,
    // which leaves neither one set.
    vertexDeclaration = nullptr;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetStreamSource(uint32_t number, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                          uint32_t stride) {
    char name[16];
    D3d9Call call("SetStreamSource", "%u, %s, %u, %u", number, D3d9ObjectName(buffer, name, sizeof name), offset,
                  stride);
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (number) return call.Done(D3DERR_INVALIDCALL); // the back end draws from stream 0 only
    // Stored without a reference, and null unbinds. Offset and stride are kept as given, so they
    // belong to this buffer until the next call.
    stream = buffer;
    streamOffset = offset;
    streamStride = stride;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* buffer) {
    char name[16];
    D3d9Call call("SetIndices", "%s", D3d9ObjectName(buffer, name, sizeof name));
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Null unbinds. The buffer must be bound again after it is destroyed and remade, since Forget
    // empties this slot.
    indices = buffer;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetTexture(uint32_t stage, IDirect3DBaseTexture9* value) {
    char name[16];
    D3d9Call call("SetTexture", "%u, %s", stage, D3d9ObjectName(value, name, sizeof name));
    if (call.Injected()) return call.Done(call.InjectedResult());
    // The stage indexes the binding array, so it is checked before the store. The texture itself
    // may be null, which empties the stage.
    if (stage >= D3D_STAGES) return call.Done(D3DERR_INVALIDCALL);
    texture[stage] = value;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) {
    D3d9Call call("SetSamplerState", "%u, %u, %u", sampler, state, value);
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Both numbers index the table of saved states. The value is not judged, so a test reads back
    // exactly what was passed.
    if (sampler >= D3D_STAGES || state >= D3D_SAMPLER_STATES) return call.Done(D3DERR_INVALIDCALL);
    samplerState[sampler][state] = value;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
    D3d9Call call("SetTextureStageState", "%u, %u, %u", stage, state, value);
    if (call.Injected()) return call.Done(call.InjectedResult());
    // The stage limit is the one samplers use, but the states have their own limit because they
    // live in a separate table.
    if (stage >= D3D_STAGES || state >= D3D_STAGE_STATES) return call.Done(D3DERR_INVALIDCALL);
    stageState[stage][state] = value;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader) {
    char name[16];
    D3d9Call call("SetVertexShader", "%s", D3d9ObjectName(shader, name, sizeof name));
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Null unbinds the shader. The pointer carries no reference, as with the other bindings.
    vertexShader = shader;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader) {
    char name[16];
    D3d9Call call("SetPixelShader", "%s", D3d9ObjectName(shader, name, sizeof name));
    if (call.Injected()) return call.Done(call.InjectedResult());
    pixelShader = shader;
    return call.Done(D3D_OK);
}

// The log line has the register range but not the values, which can be read from vertexConstant
// afterwards.
HRESULT IDirect3DDevice9::SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) {
    D3d9Call call("SetVertexShaderConstantF", "%u, %u", start, count);
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Start and count are in registers, not floats. The sum is 64-bit because start 4294967295
    // with count 2 would wrap to 1 and pass. A count of 0 is accepted and copies nothing.
    if ((uint64_t)start + count > D3D_VERTEX_REGISTERS) return call.Done(D3DERR_INVALIDCALL);
    MemCopy(vertexConstant[start], values, count * sizeof vertexConstant[0]);
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count) {
    D3d9Call call("SetPixelShaderConstantF", "%u, %u", start, count);
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Same check as for vertex constants, against the pixel shader's own register limit.
    if ((uint64_t)start + count > D3D_PIXEL_REGISTERS) return call.Done(D3DERR_INVALIDCALL);
    MemCopy(pixelConstant[start], values, count * sizeof pixelConstant[0]);
    return call.Done(D3D_OK);
}

// Formats

HRESULT IDirect3D9::CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT format) {
    // Each format name needs a buffer of its own, because both are printed by the same call.
    char adapterName[16], name[16];
    D3d9Call call("CheckDeviceFormat", "%u, %s, %s, 0x%x, %u, %s", adapter, D3d9TypeName(type),
                  D3d9FormatName(adapterFormat, adapterName, sizeof adapterName), usage, (uint32_t)resourceType,
                  D3d9FormatName(format, name, sizeof name));
    if (call.Injected()) return call.Done(call.InjectedResult());
    // An adapter that does not exist is an invalid call, while a format that cannot be used is
    // reported as not available, so callers can tell the two apart.
    if (!D3d9Stand::Adapter(adapter)) return call.Done(D3DERR_INVALIDCALL);
    bool texture = resourceType == D3DRTYPE_TEXTURE || resourceType == D3DRTYPE_CUBETEXTURE;
    // Uses the same rule as CreateTexture, with the default pool assumed because the query names
    // none. Surfaces and other resource types are answered as not available. The device type and
    // adapter format are logged but do not affect the answer.
    if (!texture || !CanMakeTexture(usage, format, D3DPOOL_DEFAULT)) return call.Done(D3DERR_NOTAVAILABLE);
    return call.Done(D3D_OK);
}

HRESULT IDirect3D9::CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT targetFormat, D3DFORMAT depthFormat) {
    char adapterName[16], targetName[16], depthName[16];
    D3d9Call call("CheckDepthStencilMatch", "%u, %s, %s, %s, %s", adapter, D3d9TypeName(type),
                  D3d9FormatName(adapterFormat, adapterName, sizeof adapterName),
                  D3d9FormatName(targetFormat, targetName, sizeof targetName),
                  D3d9FormatName(depthFormat, depthName, sizeof depthName));
    if (call.Injected()) return call.Done(call.InjectedResult());
    // The target format plays no part: a depth format on a known adapter matches whatever target
    // is named. A format that is not depth is an invalid call, not a mismatch.
    if (!D3d9Stand::Adapter(adapter) || !D3d9IsDepth(depthFormat)) return call.Done(D3DERR_INVALIDCALL);
    return call.Done(D3D_OK);
}
