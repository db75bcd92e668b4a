/*
 * Serves icon textures from bounded caches and composes them into image lists. A public getter
 * goes through Get or GetPair to Find, which calls the cache's creator on a miss; the cache keeps
 * its own reference and the getter returns a duplicate. Image list code borrows the cached texture
 * directly. UiIconCreateSkillOverlays must run before UiIconSetSkill or UiIconSetFromFile, and
 * again after UiIconCacheClear, because both draw from the shared overlay list.
 */
#include "Ui/UiIcon.h"

#include <initializer_list>

#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Composite/Composite.h"
#include "Const/ConstItem.h"
#include "Const/ConstSkill.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/Controls/GmCtlShell.h"

namespace {

constexpr unsigned PAIR_STRIDE = 340; // ITEM_PVP_ITEM_COUNT: the second value of a pair below it
constexpr unsigned ICON_SIDE = 56;
constexpr unsigned SKILL_ICON_INSET = 4; // skill art is 64 x 64: the 56 x 56 middle shows
constexpr uint32_t ICON_TEXTURE_FLAGS = 0x50;
constexpr uint32_t OVERLAY_ART = 104946; // 256 x 128: five 56 x 56 overlays
// Four 56-wide images fit across 256 and two fit down 128, so the art has room for these five.
constexpr unsigned OVERLAYS = 5;
constexpr uint32_t UNUSABLE_SKILL_ART = 122685;
constexpr float GREY_SATURATION = 0.25f;
enum : unsigned {
    OVERLAY_FRAME = 0,
    OVERLAY_EMPTY = 1,
    OVERLAY_ELITE = 2,
    OVERLAY_MARK_A = 3,
    OVERLAY_MARK_B = 4,
};
// FrameImageListCopyImage: onto the overlay layer, replacing (first) or blended over (further).
constexpr unsigned COPY_FIRST = FRAME_IMAGE_LAYER_2;
constexpr unsigned COPY_OVER = FRAME_IMAGE_LAYER_2 | FRAME_IMAGE_BLT_FLAG;

HGrTexture LoadFile(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, flags);
}

// The unnamed second parameter is there to match UiIconCache::Creator; Get passes 0 for it.
HGrTexture CreateItem(uint32_t itemId, uint32_t) {
    return CompositeLoadItemUiTexture(itemId);
}

HGrTexture CreatePvpItem(uint32_t index, uint32_t variant) {
    const ItemPvpItem* item = ConstItemPvpGetItem(index);
    return CompositeLoadDyedUiTexture(item->fileId, item->flags, variant, item->value3);
}

HGrTexture CreateUnlock(uint32_t index, uint32_t) {
    const ItemPvpUnlock* unlock = ConstItemPvpGetUnlock(index);
    return CompositeLoadFileUiTexture(unlock->fileId, unlock->flags);
}

HGrTexture CreateSkill(uint32_t skill, uint32_t) {
    return LoadFile(UiGetSkillIconFile(skill), ICON_TEXTURE_FLAGS);
}

// The caches own their textures. The two plain handles belong to no cache and are closed in
// UiIconCacheClear.
struct Icons {
    UiIconCache items{89, CreateItem};
    UiIconCache pvpItems{89, CreatePvpItem};
    UiIconCache unlocks{89, CreateUnlock};
    UiIconCache skills{64, CreateSkill};
    HFrameImageList overlaysSkills = nullptr;
    HGrTexture unusableSkill = nullptr;
};
Icons s_icons;

// Gives the caller a reference of its own, so a later eviction closes only the cache's reference.
HGrTexture NewReference(HGrTexture texture) {
    return (HGrTexture)HandleDuplicate(texture);
}

} // namespace

// Allocates one block of maxCount + 1 entries and puts them all on the free list; a capacity of 89
// gives 90. The index and the free list hold pointers into the block, so it must not move.
UiIconCache::UiIconCache(unsigned maxCount, Creator create) : m_create(create), m_maxCount(maxCount) {
    ASSERT(maxCount);
    m_index.SetSlotCount(8);
    m_entries = (UiIconCacheEntry*)MemAlloc((maxCount + 1) * sizeof(UiIconCacheEntry), 0, __FILE__, __LINE__);
    m_free.SetCountExact(maxCount + 1);
    for (unsigned i = 0; i <= maxCount; ++i)
        m_free[i] = new (&m_entries[i]) UiIconCacheEntry{};
}

// Clear runs first because it closes the textures and unlinks the entries while they are still
// alive. The entries were built with placement new in raw memory, so they are destroyed by hand
// before the block is freed.
UiIconCache::~UiIconCache() {
    Clear();
    for (unsigned i = 0; i <= m_maxCount; ++i)
        m_entries[i].~UiIconCacheEntry();
    MemFree(m_entries);
}

HGrTexture UiIconCache::Get(uint32_t key) {
    ASSERT_TEXT(key, "id");
    return Find(key, key, 0);
}

HGrTexture UiIconCache::GetPair(uint32_t first, uint32_t second) {
    ASSERT_TEXT(first, "id");
    // The pair (2, 5) becomes 685. The second value must stay below 340, since (2, 340) and (3, 0)
    // would both become 1020 and share one entry.
    return Find(first * PAIR_STRIDE + second, first, second);
}

// Returns a borrowed texture that a later miss may evict, so callers that hold on to it duplicate
// it first.
HGrTexture UiIconCache::Find(uint32_t key, uint32_t first, uint32_t second) {
    UiIconCacheEntry* entry = m_index.Find(key);
    if (!entry) {
        // The free list cannot be empty here: at most m_maxCount entries are in use between calls,
        // and there is one more than that.
        entry = m_free[m_free.Count() - 1];
        m_free.Trunc(m_free.Count() - 1);
        // The key has to be set before the entry joins the index, which finds it by that field.
        entry->key = key;
        entry->texture = m_create(first, second);
        m_index.Add(entry, HashDword(&key));
        // Below capacity the count grows. At capacity the least recently used entry leaves as the
        // new one arrives, so the count stays: the 90th icon in a cache of 89 still leaves 89.
        if (m_count < m_maxCount)
            ++m_count;
        else
            Destroy(m_index.Head());
    }
    // Runs on hits and misses alike, moving the entry to the most recently used end of the list
    // that eviction takes from the front.
    m_index.m_fullList.Link(entry, LIST_LINK_BEFORE, nullptr);
    return entry->texture;
}

void UiIconCache::Release(uint32_t key) {
    if (UiIconCacheEntry* entry = m_index.Find(key)) {
        Destroy(entry);
        --m_count;
    }
}

void UiIconCache::Clear() {
    // Ends because Destroy unlinks the head each time.
    while (UiIconCacheEntry* entry = m_index.Head())
        Destroy(entry);
    m_count = 0;
}

// Recycles an entry without touching m_count; each caller settles the count itself. Release
// subtracts one, Clear sets zero, and Find leaves it alone because a new entry takes the place.
void UiIconCache::Destroy(UiIconCacheEntry* entry) {
    m_index.Remove(entry);
    HandleClose(entry->texture);
    entry->texture = nullptr;
    m_free.Add(entry);
}

HGrTexture UiIconGetItemIcon(uint32_t itemId) {
    ASSERT(itemId);
    return NewReference(s_icons.items.Get(itemId));
}

HGrTexture UiIconGetPvpItemIcon(unsigned pvpIndex, unsigned variant) {
    ASSERT(pvpIndex);
    return NewReference(s_icons.pvpItems.GetPair(pvpIndex, variant));
}

HGrTexture UiIconGetUnlockIcon(unsigned unlockIndex) {
    ASSERT(unlockIndex);
    return NewReference(s_icons.unlocks.Get(unlockIndex));
}

void UiIconRelease(uint32_t itemId) {
    s_icons.items.Release(itemId);
}

void UiIconReleaseItemIcon(uint32_t itemId) {
    // The entry goes before the broadcast, so a window that asks for the icon in response gets a
    // newly made texture.
    UiIconRelease(itemId);
    FrameBroadcastMsg(UI_MSG_ICON_RELEASED, &itemId, nullptr); // the windows read the key through the payload
}

void UiIconCacheClear() {
    if (s_icons.overlaysSkills) HandleClose(s_icons.overlaysSkills);
    // Resetting to null lets UiIconCreateSkillOverlays pass its assertion again, and the null
    // below makes UiIconSetSkill reload its picture.
    s_icons.overlaysSkills = nullptr;
    HandleCloseSafe(s_icons.unusableSkill);
    s_icons.unusableSkill = nullptr;
    for (UiIconCache* cache : {&s_icons.items, &s_icons.pvpItems, &s_icons.unlocks, &s_icons.skills})
        cache->Clear();
}

HFrameImageList UiIconCreateImageList(bool large) {
    HFrameImageList list;
    if (large) {
        list = FrameImageListCreate(GR_FORMAT_DXT1, 7, 18, {ICON_SIDE, ICON_SIDE});
        // Adds the second layer, the one COPY_FIRST and COPY_OVER write to.
        FrameImageListAdd(list, GR_FORMAT_ARGB8888, 7, 18);
    } else {
        list = FrameImageListCreate(GR_FORMAT_DXTL, 0, 0x100000, {ICON_SIDE, ICON_SIDE});
        FrameImageListAdd(list, GR_FORMAT_ARGB8888, 7, 0);
    }
    return list;
}

HFrameImageList UiIconCreateSkillOverlays() {
    ASSERT_TEXT(!s_icons.overlaysSkills, "!s_overlaysSkills");
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(OVERLAY_ART, path);
    s_icons.overlaysSkills =
        FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {ICON_SIDE, ICON_SIDE}, {256, 128}, path, OVERLAYS);
    // This is the stored handle, not a duplicate, so the caller must not close it;
    // UiIconCacheClear does.
    return s_icons.overlaysSkills;
}

// Sets the picture, replaces the overlay layer, then blends further overlays on top. The replacing
// copy must come first, as it would wipe out marks drawn earlier.
void UiIconSetSkill(HFrameImageList list, unsigned index, uint32_t skill, unsigned flags) {
    HFrameImageList overlays = s_icons.overlaysSkills;
    ASSERT_TEXT(overlays, "s_overlaysSkills");
    // Takes precedence over the skill number, so even skill 0 shows the unusable picture with this
    // flag.
    if (flags & UI_ICON_FLAG_UNUSABLE) {
        if (!s_icons.unusableSkill) s_icons.unusableSkill = LoadFile(UNUSABLE_SKILL_ART, 0);
        FrameImageListSetImage(list, index, s_icons.unusableSkill, {0, 0}, 0, 0);
        FrameImageListCopyImage(list, index, overlays, OVERLAY_FRAME, COPY_FIRST);
    } else if (skill) {
        // The texture is borrowed from the cache and therefore not closed here, unlike the grey
        // one below.
        FrameImageListSetImage(list, index, s_icons.skills.Get(skill), {SKILL_ICON_INSET, SKILL_ICON_INSET}, 0, 0);
        FrameImageListCopyImage(list, index, overlays, OVERLAY_FRAME, COPY_FIRST);
        if (ConstSkillGetData(skill)->flags & SKILLFLAG_ELITE)
            FrameImageListCopyImage(list, index, overlays, OVERLAY_ELITE, COPY_OVER);
    } else {
        FrameImageListCopyImage(list, index, overlays, OVERLAY_EMPTY, COPY_FIRST);
    }
    // Mark B is blended before mark A, so A lies on top where they overlap.
    if (flags & UI_ICON_FLAG_MARK_B) FrameImageListCopyImage(list, index, overlays, OVERLAY_MARK_B, COPY_OVER);
    if (flags & UI_ICON_FLAG_MARK_A) FrameImageListCopyImage(list, index, overlays, OVERLAY_MARK_A, COPY_OVER);
    // Comes last so that it works from the composed image. The new texture is desaturated, set
    // back as the picture at offset 0, and closed because this function owns it.
    if (flags & UI_ICON_FLAG_GREY) {
        Vec2 size, position;
        HGrTexture grey = FrameImageListNewImage(list, index, &size, &position);
        GrTextureAdjustColor(grey, 0, 1, 0, GREY_SATURATION, 1);
        FrameImageListSetImage(list, index, grey, {0, 0}, 0, 0);
        HandleClose(grey);
    }
}

void UiIconSetFromFile(HFrameImageList list, unsigned index, const char16_t* filename) {
    ASSERT(filename && filename[0]);
    HGrTexture texture = GrTextureLoad(filename, ICON_TEXTURE_FLAGS);
    FrameImageListSetImage(list, index, texture, {0, 0}, 0, 0);
    HandleClose(texture);
    // The overlays must already exist; this function does not create them.
    ASSERT_TEXT(s_icons.overlaysSkills, "s_overlaysSkills");
    FrameImageListCopyImage(list, index, s_icons.overlaysSkills, OVERLAY_FRAME, COPY_FIRST);
}
