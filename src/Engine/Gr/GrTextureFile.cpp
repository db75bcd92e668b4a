#include <new>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterialLocal.h"

namespace {

constexpr uint32_t POLL_FRAMES = 10;           // frames between two polls of one file
constexpr unsigned FRAME_BYTE_BUDGET = 0xFFFF; // contents decoded a frame, past the first file

struct CKind {
    THashTableDeclare<CIGrTextureFile, &CIGrTextureFile::m_cacheLink> cache;
    TListDeclare<CIGrTextureFile, &CIGrTextureFile::m_pendingLink> pending; // in order of last poll
    uint32_t frame = 0;

    CKind() { cache.SetSlotCount(8); }
};

CKind& Kind(bool cube) {
    static CKind s_kinds[2];
    return s_kinds[cube];
}

unsigned Hash(const char16_t* name, uint32_t key) {
    return StrHash(name) ^ key;
}

CIGrTextureFile* Find(CKind& kind, const char16_t* name, uint32_t key) {
    return kind.cache.FindIf(Hash(name, key), [name, key](const CIGrTextureFile* record) {
        return record->m_key == key && !StrCmpI(record->m_name, name);
    });
}

void Destroy(CIGrTextureFile* record) {
    record->~CIGrTextureFile();
    MemFree(record);
}

// Logs the fault with the texture's name (an archive file by its id) and gives the texture the placeholder,
// which it keeps.
void ReportTextureFileError(CIGrTextureFile* record, const char* message) {
    char16_t* shown = FileDisplayName(record->m_name);
    char16_t format[64];
    unsigned i = 0;
    for (; message[i] && i + 1 < sizeof format / sizeof format[0]; ++i)
        format[i] = (char16_t)message[i];
    format[i] = 0;
    LogMsg(LOG_TYPE_ERROR, format, shown);
    MemFree(shown);
    if (record->m_cube)
        static_cast<CIGrTextureCubeData*>(record->m_data)->SetPlaceholder();
    else
        static_cast<CIGrTexture2dData*>(record->m_data)->SetPlaceholder();
}

// Texels of the file's contents, or the placeholder with a log line. Texels is the level table of a 2-D image or
// the face table of a cube.
template <typename Data, typename Texels>
void DecodeAs(CIGrTextureFile* record, bool (*load)(unsigned, const void*, Texels*, GrFormat*, ImgDims*, unsigned*),
              const char* unrecognized, const void* contents, unsigned bytes) {
    GrFormat format;
    ImgDims size;
    unsigned levels;
    Texels texels = nullptr;
    bool result = load(bytes, contents, &texels, &format, &size, &levels);
    ASSERT(result == (texels != nullptr));
    if (!texels) return ReportTextureFileError(record, unrecognized);
    if (const char* error = Data::CheckDimsError(size)) {
        MemFree(texels);
        return ReportTextureFileError(record, error);
    }
    // A size the texture refuses is logged and the texels freed there.
    static_cast<Data*>(record->m_data)->SetBits(texels, format, size, levels, levels, true);
}

bool Load2d(unsigned bytes, const void* data, uint8_t*** bits, GrFormat* format, ImgDims* size, unsigned* levels) {
    return GrImageLoadFromMemory(bytes, data, bits, nullptr, format, size, levels);
}

void Decode(CIGrTextureFile* record, const void* contents, unsigned bytes) {
    if (record->m_cube)
        DecodeAs<CIGrTextureCubeData>(record, GrImageLoadCubeFromMemory, "Cube texture '%s' format unrecognized",
                                      contents, bytes);
    else
        DecodeAs<CIGrTexture2dData>(record, Load2d, "Texture '%s' format unrecognized", contents, bytes);
}

// 1 while the record waits for its file or once it is decoded; 0 when the file is missing (not an archive
// file, which may still arrive): the texture then has the placeholder and the record waits no more.
bool LoadTextureFile(CIGrTextureFile* record, bool force, unsigned* total) {
    CKind& kind = Kind(record->m_cube);
    if (!kind.pending.IsLinked(record)) return true;
    if (!record->m_file) {
        record->m_file = FileOpen(record->m_name, FILE_OPEN_READ, nullptr);
        if (!record->m_file) {
            if (FileIdFromPath(record->m_name)) return true;
            kind.pending.Unlink(record);
            ReportTextureFileError(record,
                                   record->m_cube ? "Cube texture '%s' file not found" : "Texture '%s' file not found");
            return false;
        }
        kind.pending.Link(record, LIST_LINK_BEFORE, nullptr);
    }
    if (!force && !FileIsReady(record->m_file)) return true;

    unsigned bytes = 0;
    const void* contents = FileLock(record->m_file, &bytes);
    if (total) *total += bytes;
    kind.pending.Unlink(record);
    // New texels run the texture's waiting copies, which may drop the last other reference to it: the texture and
    // this record outlive the decode until the file is let go.
    CIGrTextureData* data = record->m_data;
    data->AddRef();
    Decode(record, contents, contents ? bytes : 0);
    if (contents) FileUnlock(record->m_file, contents);
    HandleClose(record->m_file);
    record->m_file = nullptr;
    data->Release();
    return true;
}

void Poll(CKind& kind) {
    ++kind.frame;
    unsigned total = 0;
    while (CIGrTextureFile* record = kind.pending.Head()) {
        if (kind.frame - record->m_lastPoll < POLL_FRAMES) break;
        record->m_lastPoll = kind.frame;
        kind.pending.Link(record, LIST_LINK_BEFORE, nullptr);
        // A file gone since the texture was made has been logged and left the list.
        LoadTextureFile(record, false, &total);
        if (total > FRAME_BYTE_BUDGET) break;
    }
}

// The texture's record and its first try at the file; a record whose file is missing goes at once.
void LoadNew(CKind& kind, const char16_t* name, uint32_t key, CIGrTextureData* data, bool cube) {
    CIGrTextureFile* record =
        new (MemAlloc(sizeof(CIGrTextureFile), 0, __FILE__, __LINE__)) CIGrTextureFile(name, key, data, cube);
    record->m_lastPoll = kind.frame;
    kind.cache.Add(record, Hash(name, key));
    kind.pending.Link(record, LIST_LINK_BEFORE, nullptr);
    if (!LoadTextureFile(record, false, nullptr)) return Destroy(record);
    ASSERT(!data->m_file);
    data->m_file = record;
}

} // namespace

CIGrTextureFile::CIGrTextureFile(const char16_t* name, uint32_t key, CIGrTextureData* data, bool cube)
    : m_name(StrDup(name)), m_key(key), m_lastPoll(0), m_data(data), m_cube(cube) {}

CIGrTextureFile::~CIGrTextureFile() {
    if (m_file) HandleClose(m_file);
    Kind(m_cube).cache.Remove(this);
    m_pendingLink.Unlink();
    MemFree(m_name);
}

HGrTexture GrTextureLoad(const char16_t* filename, uint32_t flags) {
    ASSERT(filename);
    ASSERT(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP));
    CKind& kind = Kind(false);
    uint32_t key = (flags & GR_TEXTURE_NO_MIP_LEVELS) ? 0 : 1;
    CIGrTextureFile* record = Find(kind, filename, key);
    CIGrTexture2dData* data;
    if (record) {
        data = static_cast<CIGrTexture2dData*>(record->m_data);
        // Texels that went to the back end come back for blits and changes.
        if ((data->m_flags & DDI_TEXTURE_TRANSFER_DEVICE) &&
            (flags & (GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION))) {
            if (data->m_valid && !data->m_bits) data->Reload(false);
            data->m_flags &= ~DDI_TEXTURE_TRANSFER_DEVICE;
        }
        data->m_flags |= flags;
    } else {
        data = new (__FILE__, __LINE__) CIGrTexture2dData(flags);
    }
    IGrTexture* texture;
    if (flags & GR_TEXTURE_ENABLE_MODIFICATION)
        texture = IGrTextureNew(data, false);
    else
        texture = data->m_readOnlyTexture ? data->m_readOnlyTexture : IGrTextureNew(data, true);
    ASSERT(PropIsInteractive());
    HGrTexture handle = IGrTextureMakeHandle(texture);
    if (!record) LoadNew(kind, filename, key, data, false);
    return handle;
}

HGrTexture GrTextureCubeLoad(const char16_t* filename, uint32_t flags) {
    ASSERT(filename);
    ASSERT(!(flags & GR_TEXTURE_CURSOR));
    ASSERT(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP));
    ASSERT(!(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    CKind& kind = Kind(true);
    uint32_t key = (flags & GR_TEXTURE_NO_MIP_LEVELS) ? 0 : 1;
    CIGrTextureFile* record = Find(kind, filename, key);
    CIGrTextureData* data;
    if (record) {
        data = record->m_data;
        data->m_flags |= flags;
    } else {
        data = new (__FILE__, __LINE__) CIGrTextureCubeData(flags);
    }
    IGrTexture* texture = data->m_readOnlyTexture ? data->m_readOnlyTexture : IGrTextureNew(data, true);
    ASSERT(PropIsInteractive());
    HGrTexture handle = IGrTextureMakeHandle(texture);
    if (!record) LoadNew(kind, filename, key, data, true);
    return handle;
}

bool IGrTextureFileFinish(CIGrTextureFile* file) {
    LoadTextureFile(file, true, nullptr);
    return file->m_data->m_ready;
}

void IGrTextureFileReload(CIGrTextureFile* file, bool force) {
    Kind(file->m_cube).pending.Link(file, LIST_LINK_BEFORE, nullptr);
    if (force) LoadTextureFile(file, true, nullptr);
}

void IGrTextureFileDetach(CIGrTextureData* data) {
    CIGrTextureFile* record = data->m_file;
    CKind& kind = Kind(record->m_cube);
    // A load under way keeps feeding the data; the name only stops finding it.
    if (kind.pending.IsLinked(record)) {
        kind.cache.Remove(record);
        return;
    }
    data->m_file = nullptr;
    Destroy(record);
}

void IGrTextureFileDestroy(CIGrTextureFile* file) {
    Destroy(file);
}

void IGrTextureFilePoll() {
    Poll(Kind(false));
}

void GrTextureCubeUpdateFrame() {
    Poll(Kind(true));
}

#ifdef VANDREL_TEST_HOOKS
unsigned IGrTextureFileReadsForTest() {
    unsigned reads = 0;
    for (unsigned cube = 0; cube < 2; ++cube)
        for (const CIGrTextureFile* record = Kind(cube).pending.Head(); record;
             record = Kind(cube).pending.Next(record))
            reads += record->m_file != nullptr;
    return reads;
}
#endif
