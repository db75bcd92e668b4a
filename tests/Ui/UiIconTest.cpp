// The icon cache on the started interface: the least recently used icon goes first, a handed-out icon outlives its
// eviction, a release frees a place, and a clear empties every cache and lets the overlays be made again.
#include "Ui/UiIcon.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Support/ArchiveTga.h"
#include "Ui/Game/Controls/GmCtlShellDouble.h"
#include "Ui/Harness/UiHarness.h"

namespace ui_icon_test {

constexpr unsigned ITEM_ICONS = 89;
constexpr uint32_t SKILL_ART = 0x3A000, OVERLAY_ART = 104946;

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
    // The colour at the middle of a new copy of an image of the list.
    static uint32_t Middle(HFrameImageList list, unsigned index) {
        Vec2 size, position;
        HGrTexture image = FrameImageListNewImage(list, index, &size, &position);
        const uint8_t* bits = nullptr;
        GrFormat format = GR_FORMATS;
        ImgDims dims = {};
        static_cast<CIGrTexture2dData*>(IGrTextureResolve(image)->m_data)->GetLevel(0, &bits, &format, &dims);
        uint32_t color = 0;
        EXPECT_EQ(format, GR_FORMAT_ARGB8888);
        if (bits) MemCopy(&color, bits + 4 * (28 * dims.x + 28), 4);
        HandleClose(image);
        return color;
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

// A pure red skill keeps a quarter of its saturation when greyed. Every change of the textures runs at once.
TEST_F(UiIconTest, TheGreyFlagDesaturatesASkillIcon) {
    ArchiveWriteTga(SKILL_ART, {64, 64}, [](unsigned, unsigned) { return 0xFFFF0000u; });
    ArchiveWriteTga(OVERLAY_ART, {256, 128}, [](unsigned, unsigned) { return 0u; });
    static struct : CGmCtlShellDouble {
        uint32_t GetSkillIconFile(uint32_t) override { return SKILL_ART; }
    } s_skillArt;
    HFrameImageList list = nullptr;
    Inside([&] {
        GrTextureSetModifyBudget(false);
        GmCtlShellSet(&s_skillArt);
        UiIconCreateSkillOverlays();
        list = UiIconCreateImageList(true);
        FrameImageListAllocIndex(list);
        FrameImageListAllocIndex(list);
        UiIconSetSkill(list, 0, 1, 0); // the art files load meanwhile
    });
    Steps(3);
    Inside([&] {
        UiIconSetSkill(list, 1, 1, UI_ICON_FLAG_GREY);
        EXPECT_EQ(Middle(list, 0), 0xFFFF0000u);
        uint32_t grey = Middle(list, 1);
        unsigned r = grey >> 16 & 0xFF, g = grey >> 8 & 0xFF, b = grey & 0xFF;
        EXPECT_NEAR(r, 0x80u, 4);
        EXPECT_NEAR(g, 0x40u, 4);
        EXPECT_EQ(g, b);
        HandleClose(list);
        UiIconCacheClear();
        GrTextureSetModifyBudget(true);
    });
}

} // namespace ui_icon_test
