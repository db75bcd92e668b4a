// The detail chunks of the world map view: one picture per 512 x 512 map pixels, streamed in around the visible
// area, built one per update, faded in, and dropped ten seconds after they were last needed.
#pragma once
#include "Base/Rtl/File.h"
#include "Ui/Game/Map/GmMapView.h"

struct CMapChunk {
    unsigned x, y;
    float fade = 0.25f; // seconds of fade-in left
    HFile file = nullptr;
    float lastUsed = 0;
    HGrModel model = nullptr;
};

enum : unsigned {
    MAP_CHUNK_MATERIAL_DISABLED = 0, // the device cannot draw the chunks: only the overview pictures show
    MAP_CHUNK_MATERIAL_UNTRIED = 1,
    MAP_CHUNK_MATERIAL_WORKS = 2,
};

class CMapChunkCache {
public:
    explicit CMapChunkCache(unsigned world);
    ~CMapChunkCache();
    CMapChunkCache(const CMapChunkCache&) = delete;
    CMapChunkCache& operator=(const CMapChunkCache&) = delete;

    CMapChunk* Find(unsigned x, unsigned y);
    // A new chunk whose picture file is opened; null while chunks are disabled.
    CMapChunk* Create(unsigned x, unsigned y, float time);
    void Process(float elapsed);
    void Evict(float time);
    void RebuildFog(int x0, int y0, int x1, int y1);
    unsigned MaterialState() const { return m_materialState; }
    unsigned Count() const { return m_chunks.Count(); }
    unsigned PendingCount() const { return m_pending.Count(); }

private:
    bool BuildChunk(CMapChunk* chunk);
    void Destroy(unsigned index);

    HGrTexture m_fogMask;
    TArray<CMapChunk*> m_chunks;
    TArray<CMapChunk*> m_pending; // file open, not yet built, in the order they came
    TArray<CMapChunk*> m_fading;
    unsigned m_materialState = MAP_CHUNK_MATERIAL_UNTRIED;
    unsigned m_world;
};

// The character's explored grid as the server sent it.
GmMapExplored GmMapViewGetExplored();
