// Skill icon textures by archive file id: one texture per id however many icons show it, reference counted by its
// users, and kept loaded after the last release until a trim frees the ones drawn longest ago. UI thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrTexture.h"

struct GmCtlTextureFormat {
    uint32_t format; // GrFormat
    uint32_t width, height;
};

class GmCtlTextureCache {
public:
    struct Record {
        uint32_t fileId; // the key: first
        THashLink<Record> link;
        HGrTexture texture;
        uint32_t m_referenceCount;
        uint32_t GetReferenceCount() const { return m_referenceCount; }
    };

    void Init();
    void Destroy();
    // Adds a reference, loading the file on first use. With an out handle, the caller gets a new handle on the
    // texture and the record becomes the most recently used.
    void Acquire(uint32_t fileId, HGrTexture* texture);
    // A new handle on a referenced record's texture; the record becomes the most recently used.
    void Get(uint32_t fileId, HGrTexture* texture);
    void Release(uint32_t fileId);
    // Loads the file if it is not there; no reference, no change of the use order.
    Record* Preload(uint32_t fileId);
    // Frees unreferenced records, least recently used first, until at most limit remain.
    void Trim(unsigned limit);
    // Later loads are copied into a texture of this form; null turns that off.
    void SetTextureFormat(const GmCtlTextureFormat* format);

    THashTableDeclare<Record, &Record::link> m_textureTable;
    uint32_t m_textureCount = 0;
    GmCtlTextureFormat* m_format = nullptr;

private:
    Record* Load(uint32_t fileId);
    void Touch(Record* record);
    void Free(Record* record);
};
