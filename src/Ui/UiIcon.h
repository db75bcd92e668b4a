// The icon cache: four bounded caches of icon textures (items, PvP items, PvP unlocks, skills) that evict the
// least recently used entry, the shared skill overlays, and skill icons composed into image lists of 56 x 56
// images. UI thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTexture.h"

struct UiIconCacheEntry {
    uint32_t key; // first: the hash table's key
    HGrTexture texture;
    // The table's full list is the LRU order: least recently used first.
    THashLink<UiIconCacheEntry> link;
};

class UiIconCache {
public:
    // Makes the texture of a key: (key, 0), or the pair's (first, second) for GetPair.
    using Creator = HGrTexture (*)(uint32_t first, uint32_t second);

    UiIconCache(unsigned maxCount, Creator create);
    ~UiIconCache();
    UiIconCache(const UiIconCache&) = delete;
    UiIconCache& operator=(const UiIconCache&) = delete;

    // The cache keeps the texture; a nonzero key.
    HGrTexture Get(uint32_t key);
    HGrTexture GetPair(uint32_t first, uint32_t second); // keyed first x 340 + second
    // Drops the key's entry when present; holders of their own references keep them.
    void Release(uint32_t key);
    void Clear();
    unsigned Count() const { return m_count; }

private:
    HGrTexture Find(uint32_t key, uint32_t first, uint32_t second);
    void Destroy(UiIconCacheEntry* entry);

    Creator m_create;
    unsigned m_maxCount;
    unsigned m_count = 0;
    THashTableDeclare<UiIconCacheEntry, &UiIconCacheEntry::link> m_index;
    // Room for one more than the capacity: a new entry comes before the oldest goes. Never reallocated.
    UiIconCacheEntry* m_entries;
    TArray<UiIconCacheEntry*> m_free;
};

// New references to cached icons; the caller closes them.
HGrTexture UiIconGetItemIcon(uint32_t itemId);
HGrTexture UiIconGetPvpItemIcon(unsigned pvpIndex, unsigned variant);
// Also called UiIconGetPvpUnlockIcon.
HGrTexture UiIconGetUnlockIcon(unsigned unlockIndex);
// Frees the item's place in the cache; the second form also broadcasts UI_MSG_ICON_RELEASED.
void UiIconRelease(uint32_t itemId);
void UiIconReleaseItemIcon(uint32_t itemId);
// Empties the four caches and closes the skill overlays and the unusable-skill picture.
void UiIconCacheClear();

// An empty list of 56 x 56 images with an overlay layer; large lists keep their pictures in better quality.
HFrameImageList UiIconCreateImageList(bool large);
// The skill frame overlays (the icon frame, the empty slot, the elite frame, two marks), made once until cleared.
HFrameImageList UiIconCreateSkillOverlays();
enum : unsigned {
    UI_ICON_FLAG_GREY = 0x1,     // desaturated
    UI_ICON_FLAG_UNUSABLE = 0x4, // the unusable-skill picture in place of the skill
    UI_ICON_FLAG_MARK_A = 0x8,   // overlay 3
    UI_ICON_FLAG_MARK_B = 0x10,  // overlay 4
};
// A skill icon (0: an empty slot) with its frame and the flags' marks; needs the skill overlays.
// Also called UiIconSetSkillImage.
void UiIconSetSkill(HFrameImageList list, unsigned index, uint32_t skill, unsigned flags);
// A picture file under the icon frame.
void UiIconSetFromFile(HFrameImageList list, unsigned index, const char16_t* filename);
