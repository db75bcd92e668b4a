// The terrain's tile list: one record per name, read from its tile texture file, placed in the atlas.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

static TileRecord* NewRecord(const char16_t* name) {
    TileRecord* record = new TileRecord();
    record->name.SetCountExact(StrLen(name) + 1);
    MemCopy(record->name.Ptr(), name, record->name.Count() * sizeof(char16_t));
    return record;
}

// A second list on the same terrain starts afresh: the atlas it fills is new, and the old records gave up
// their full images to the old one.
void TrnTexSetTileTextures(TexState* tex, unsigned count, const char16_t* names) {
    Atlas* atlas = &tex->atlas;
    TrnAtlasFree(atlas);
    unsigned tiles = count ? count : 1;
    atlas->tiles.SetCountExact(tiles);
    tex->tileColors.SetCountExact(tiles);
    TrnAtlasReset(atlas, tiles);
    const char16_t* name = names;
    for (unsigned i = 0; i < tiles; ++i) {
        TileRecord* record = NewRecord(count ? name : u"SolidWhite");
        HFile file = count ? FileOpen(name, FILE_OPEN_READ, nullptr) : nullptr;
        bool loaded = file && TrnTexFileLoad(record, file);
        if (!file) TrnTexFileDefault(record);
        if (file) HandleClose(file);
        if (count && !loaded) {
            char16_t* shown = FileDisplayName(name);
            LogMsg(LOG_TYPE_ERROR, u"Terrain texture '%s' failed to load.Solid texture substituted.", shown);
            MemFree(shown);
        }
        atlas->tiles[i] = record;
        TrnAtlasAddTile(atlas, record);
        tex->tileColors[i] = record->averageColor;
        if (count) name += StrLen(name) + 1;
    }
}
