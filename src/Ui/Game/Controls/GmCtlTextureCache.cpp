/*
 * Keeps loaded textures by file id and counts the references held on each one. Acquire loads a
 * missing texture, takes a reference and hands out a duplicate handle; Get hands out another while
 * a reference is held, and Release gives the reference back. Nothing is unloaded at that point:
 * Trim and Destroy do it. The table's list doubles as the order of use, which Trim follows. Init
 * comes first, and Destroy wants each reference returned.
 */
#include "Ui/Game/Controls/GmCtlTextureCache.h"

#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"

namespace {
constexpr uint32_t TEXTURE_LOAD_FLAGS = 0x30;
} // namespace

void GmCtlTextureCache::Init() {
    m_textureTable.SetSlotCount(8);
    m_textureCount = 0;
    m_format = nullptr;
}

void GmCtlTextureCache::Destroy() {
    while (Record* record = m_textureTable.Head()) {
        ASSERT_TEXT(!record->GetReferenceCount(), "!imageRecord->GetReferenceCount()");
        ASSERT(m_textureCount);
        Free(record);
    }
    ASSERT(!m_textureCount);
    SetTextureFormat(nullptr);
    m_textureTable.Destroy();
}

GmCtlTextureCache::Record* GmCtlTextureCache::Load(uint32_t fileId) {
    Record* record = new (ALLOC(sizeof(Record))) Record{fileId, {}, nullptr, 0};
    char16_t path[FILE_ID_STREAM_PATH_CHARS];
    FileIdToPathStream(fileId, 0, path);
    HGrTexture texture = GrTextureLoad(path, TEXTURE_LOAD_FLAGS);
    // Applies to loads from now on; textures already cached keep the format they have.
    if (m_format) {
        HGrTexture copy = GrTextureCreateEmpty((GrFormat)m_format->format, {m_format->width, m_format->height}, 0,
                                               TEXTURE_LOAD_FLAGS);
        GrTextureCopy(copy, {0, 0}, texture, 0);
        HandleClose(texture);
        texture = copy;
    }
    record->texture = texture;
    m_textureTable.Add(record, HashDword(&fileId));
    ++m_textureCount;
    return record;
}

// Moves the record to the end of the list, so the ones handed out longest ago come first in Trim.
void GmCtlTextureCache::Touch(Record* record) {
    m_textureTable.m_fullList.Unlink(record);
    m_textureTable.m_fullList.Link(record, LIST_LINK_BEFORE, nullptr);
}

void GmCtlTextureCache::Free(Record* record) {
    HandleClose(record->texture);
    m_textureTable.Remove(record);
    record->~Record();
    MemFree(record);
    --m_textureCount;
}

void GmCtlTextureCache::Acquire(uint32_t fileId, HGrTexture* texture) {
    Record* record = Preload(fileId);
    ++record->m_referenceCount;
    // Without an output the caller takes just the reference, and the record keeps its place in the
    // list.
    if (!texture) return;
    *texture = (HGrTexture)HandleDuplicate(record->texture);
    Touch(record);
}

void GmCtlTextureCache::Get(uint32_t fileId, HGrTexture* texture) {
    Record* record = m_textureTable.Find(fileId);
    ASSERT_TEXT(record, "textureRecord");
    ASSERT_TEXT(record->GetReferenceCount(), "textureRecord->GetReferenceCount()");
    ASSERT(texture);
    *texture = (HGrTexture)HandleDuplicate(record->texture);
    Touch(record);
}

void GmCtlTextureCache::Release(uint32_t fileId) {
    Record* record = m_textureTable.Find(fileId);
    ASSERT_TEXT(record, "textureRecord");
    ASSERT_TEXT(record->m_referenceCount, "m_referenceCount");
    --record->m_referenceCount;
}

GmCtlTextureCache::Record* GmCtlTextureCache::Preload(uint32_t fileId) {
    Record* record = m_textureTable.Find(fileId);
    return record ? record : Load(fileId);
}

void GmCtlTextureCache::Trim(unsigned limit) {
    // Also keeps the subtraction from wrapping. With 10 textures and a limit of 8, at most 2 are
    // freed; if 9 are referenced, 9 stay.
    if (limit >= m_textureCount) return;
    unsigned n = m_textureCount - limit;
    for (Record* record = m_textureTable.Head(); record && n;) {
        // Read before Free, which destroys the record.
        Record* next = m_textureTable.Next(record);
        if (!record->m_referenceCount) {
            Free(record);
            --n;
        }
        record = next;
    }
}

void GmCtlTextureCache::SetTextureFormat(const GmCtlTextureFormat* format) {
    if (!format) {
        MemFree(m_format);
        m_format = nullptr;
        return;
    }
    if (!m_format) m_format = (GmCtlTextureFormat*)ALLOC(sizeof(GmCtlTextureFormat));
    *m_format = *format;
}
