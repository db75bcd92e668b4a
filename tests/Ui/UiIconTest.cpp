// The icon cache on the started interface: the least recently used icon goes first, a handed-out icon outlives its
// eviction, a release frees a place, and a clear empties every cache and lets the overlays be made again.
#include "Ui/UiIcon.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Ui/Harness/UiHarness.h"

namespace ui_icon_test {

constexpr unsigned ITEM_ICONS = 89;

class UiIconTest : public UiHarness {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }

    static const void* Object(HGrTexture texture) { return IGrTextureResolve(texture); }
    // Whether the item's icon is still the texture held from before (the cache kept it).
    static bool Cached(uint32_t item, HGrTexture held) {
        HGrTexture now = UiIconGetItemIcon(item);
        bool same = Object(now) == Object(held);
        HandleClose(now);
        return same;
    }
    static void Fill(uint32_t first, unsigned count) {
        for (uint32_t item = first; item < first + count; ++item)
            HandleClose(UiIconGetItemIcon(item));
    }
};

// Items the item client does not know still get an icon (the white square, each its own texture).
TEST_F(UiIconTest, TheLeastRecentlyUsedIconGoesFirst) {
    Inside([&] {
        HGrTexture first = UiIconGetItemIcon(1), second = UiIconGetItemIcon(2);
        Fill(3, ITEM_ICONS - 2);
        EXPECT_TRUE(Cached(1, first)); // used again: item 2 is now the oldest
        Fill(1000, 1);
        EXPECT_TRUE(Cached(1, first));
        EXPECT_FALSE(Cached(2, second));
        HandleClose(first);
        HandleClose(second);
    });
}

TEST_F(UiIconTest, AHandedOutIconOutlivesItsEviction) {
    Inside([&] {
        HGrTexture held = UiIconGetItemIcon(7);
        const void* object = Object(held);
        Fill(100, ITEM_ICONS);
        EXPECT_FALSE(Cached(7, held));
        EXPECT_EQ(Object(held), object); // the reference still resolves to its texture
        HandleClose(held);
    });
}

TEST_F(UiIconTest, ReleasingAnIconFreesAPlace) {
    Inside([&] {
        HGrTexture oldest = UiIconGetItemIcon(1);
        Fill(2, ITEM_ICONS - 1);
        UiIconRelease(50);
        UiIconRelease(5000); // not cached: nothing changes
        Fill(1000, 1);
        EXPECT_TRUE(Cached(1, oldest));
        HandleClose(oldest);
    });
}

TEST_F(UiIconTest, AClearEmptiesEveryCacheToItsFullCapacity) {
    Inside([&] {
        EXPECT_TRUE(UiIconCreateSkillOverlays());
        HGrTexture before = UiIconGetItemIcon(500);
        Fill(1, ITEM_ICONS - 1);
        UiIconCacheClear();
        EXPECT_FALSE(Cached(500, before));
        EXPECT_TRUE(UiIconCreateSkillOverlays());
        HGrTexture oldest = UiIconGetItemIcon(600);
        Fill(601, ITEM_ICONS - 1);
        EXPECT_TRUE(Cached(600, oldest));
        HandleClose(oldest);
        HandleClose(before);
        UiIconCacheClear();
    });
}

} // namespace ui_icon_test
