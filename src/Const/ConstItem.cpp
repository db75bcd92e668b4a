/*
 * Looks up item records by index and turns dye values into the five-float tint. Most look-ups
 * assert the index against the header's limit and then answer the none record if the table is
 * shorter. A dye value takes one of two paths by its item flag: five quantised fields are scaled
 * straight to floats, while packed dye colours are fetched for a material, mixed if need be as a
 * packed colour, and unpacked. The composite look-ups find a component's rectangles through a
 * table of start offsets.
 */
#include <algorithm>

#include "Base/Rtl/RtlMath.h"
#include "Base/Services/Color.h"
#include "Const/ConstLocal.h"

namespace {

constexpr unsigned DYE_GROUPS_MIXED = 4;
constexpr unsigned DYE_LAST_COLOR = ITEM_COLORS - 1; // groups above it name no colour

// The quantised fields of an unpacked dye value: lowest bit, bits, and the output's range.
struct TintField {
    unsigned shift;
    unsigned bits;
    float minimum;
    float maximum;
    // Dividing by the highest code rather than the number of codes makes that code land on
    // maximum: 5 bits give 31 steps, so a hue step is 6.2831855 / 31, about 0.203.
    constexpr float Scale() const { return (maximum - minimum) / (float)((1u << bits) - 1); }
};
// In tint order, while the bits run the other way: lightness lies in bits 0 and 1, brightness
// offset in bits 14 and 15. ITEM_COLOR_DEFAULT (57400) holds the codes 3, 2, 0, 14, 0, which give
// 0, 1, 0, about 1, and 1.
constexpr TintField s_tintField[5] = {
    {14, 2, -0.25f, 0.0f}, {12, 2, 0.5f, 1.25f}, {7, 5, 0.0f, 6.2831855f}, {2, 5, 0.0f, 2.214f}, {0, 2, 1.0f, 1.3f},
};
constexpr float s_tintScale[5] = {s_tintField[0].Scale(), s_tintField[1].Scale(), s_tintField[2].Scale(),
                                  s_tintField[3].Scale(), s_tintField[4].Scale()};

// Clamps before narrowing, as a plain cast would wrap 256 round to 0.
uint8_t RoundByte(float value) {
    int rounded = MathRound(value);
    return (uint8_t)(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
}

} // namespace

const ItemPvpItem* ConstItemPvpGetItem(unsigned index) {
    return &CONST_LOOKUP(s_itemPvpItem, index, ITEM_PVP_ITEM_COUNT, "index < ITEM_PVP_ITEM_COUNT");
}

const ItemPvpUnlock* ConstItemPvpGetUnlock(unsigned unlockIndex) {
    return &CONST_LOOKUP(s_itemPvpUnlock, unlockIndex, ITEM_PVP_UNLOCK_COUNT, "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
}

TextStringId ConstItemGetAttribute(unsigned attribute) {
    return CONST_LOOKUP(s_itemAttribute, attribute, ITEM_ATTRIBUTES, "attribute < ITEM_ATTRIBUTES");
}

TextStringId ConstItemGetDescription(unsigned description) {
    return CONST_LOOKUP(s_itemDescription, description, ITEM_DESCRIPTIONS, "description < ITEM_DESCRIPTIONS");
}

const ItemBook* ConstItemGetBook(unsigned book) {
    return &CONST_LOOKUP(s_itemBook, book, ITEM_BOOKS, "book < ITEM_BOOKS");
}

const ItemPage* ConstItemGetPage(unsigned index) {
    return &ConstRecord(s_itemPage, s_itemPageCount, index);
}

const ItemElement* ConstItemGetElement(unsigned element) {
    return &CONST_LOOKUP(s_itemElement, element, ITEM_ELEMENTS, "element < ITEM_ELEMENTS");
}

const ItemFormula* ConstItemGetFormula(unsigned formula) {
    return &CONST_LOOKUP(s_itemFormula, formula, ITEM_FORMULAS, "formula < ITEM_FORMULAS");
}

uint32_t ConstItemGetStarterItems(unsigned chapter, unsigned profession, unsigned type, uint32_t* second) {
    ASSERT(chapter);
    ASSERT_TEXT(chapter < CHAPTERS, "chapter <= MISSION_CHAPTER_COUNT");
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(type < ITEM_STARTER_TYPES);
    // Chapters count from 1 but the rows from 0. Chapter 2, type 1, profession 3 gives (1 * 6 + 1)
    // * 11 + 3 = 80, and both tables are read at that same index.
    unsigned index = ((chapter - 1) * ITEM_STARTER_TYPES + type) * CHAR_PROFESSIONS + profession;
    *second = ConstRecord(s_itemStarter2, s_itemStarter2Count, index);
    return ConstRecord(s_itemStarter1, s_itemStarter1Count, index);
}

const ConstColorPacked* ConstItemGetMaterialColor(unsigned color, unsigned material) {
    ASSERT(color < ITEM_COLORS);
    ASSERT(material < ITEM_MATERIALS);
    return &ConstRecord(s_itemMaterialColor, s_itemMaterialColorCount, color * ITEM_MATERIALS + material);
}

TextStringId ConstItemGetColorName(unsigned color) {
    return CONST_LOOKUP(s_itemColorName, color, ITEM_COLORS, "color < ITEM_COLORS");
}

unsigned ConstItemColorGetCreationChoice(unsigned index) {
    return index < ITEM_COLOR_CREATION_CHOICES ? ConstRecord(s_itemColorChoice, s_itemColorChoiceCount, index) : 0;
}

bool ConstItemColorIsDefault(uint32_t value, uint32_t itemFlags) {
    // The flag must be the item's own: 0 is undyed only with it, and without it is an ordinary
    // tint with every field at its minimum.
    return value == ((itemFlags & ITEM_FLAG_DYE_PACKED) ? ITEM_COLOR_IDENTITY : ITEM_COLOR_DEFAULT);
}

void ConstItemColorGetTint(uint32_t value, uint32_t itemFlags, unsigned material, float tint[5]) {
    if (itemFlags & ITEM_FLAG_DYE_PACKED) {
        // The mix asserts that the value is not ITEM_COLOR_IDENTITY, so an undyed packed item has
        // to be sorted out with ConstItemColorIsDefault before this call.
        ConstItemColorMix(value, material, tint);
        return;
    }
    for (unsigned index = 0; index < 5; ++index) {
        const TintField& field = s_tintField[index];
        unsigned quantised = (value >> field.shift) & ((1u << field.bits) - 1);
        tint[index] = field.minimum + (float)quantised * s_tintScale[index];
    }
}

void ConstItemColorMix(uint32_t packed, unsigned material, float tint[5]) {
    ASSERT(packed != ITEM_COLOR_IDENTITY);
    ASSERT_TEXT(tint, "shift");
    // An unknown material borrows the colours of material 1; without this the look-ups below would
    // assert.
    if (material >= ITEM_MATERIALS) material = 1;
    // One dye alone; 14 and 15 name no colour, so they go the way of a mix without colours.
    if (packed <= DYE_LAST_COLOR) {
        ConstColorUnpack(*ConstItemGetMaterialColor(packed, material), tint);
        return;
    }
    uint8_t colors[DYE_GROUPS_MIXED][3];
    unsigned colorCount = 0;
    unsigned sums[2] = {};
    // Item data from servers can carry more groups than are mixed; the first four count.
    for (uint32_t groups = packed; groups && colorCount < DYE_GROUPS_MIXED; groups >>= 4) {
        unsigned group = groups & 15;
        // An empty group is skipped and does not end the mix: 0x502 mixes colours 2 and 5. A
        // repeated colour counts each time, so 0x442 weighs 4 twice. A lone colour in a higher
        // group, such as 0x10, also passes through the mixing below and need not match the tint of
        // plain 1.
        if (!group || group > DYE_LAST_COLOR) continue;
        const ConstColorPacked* color = ConstItemGetMaterialColor(group, material);
        ConstColorToRgb(*color, colors[colorCount++]);
        sums[0] += color->bytes[0];
        sums[1] += color->bytes[1];
    }
    if (!colorCount) {
        ConstColorUnpack(*ConstItemGetMaterialColor(1, material), tint);
        return;
    }
    uint8_t average[3];
    // Averages the colorCount filled rows, which lie one after another from colors[0]. The bytes
    // are blue, green, red, hence the reversed indexes in the conversion that follows.
    ColorAverage(colorCount, colors[0], average);
    float hue, saturation, lightness;
    ColorRgbToHsl(average[2] / 255.0f, average[1] / 255.0f, average[0] / 255.0f, &hue, &saturation, &lightness);
    ConstColorPacked mixed;
    // The brightness offset and factor are averaged as packed bytes, not through RGB, and the
    // division drops the fraction. Factors 100 and 105 average to 102, and the added 10 makes 112.
    mixed.bytes[0] = (uint8_t)(sums[0] / colorCount);
    mixed.bytes[1] = (uint8_t)std::min(10 + sums[1] / colorCount, 255u);
    mixed.bytes[2] = RoundByte(hue * 255.0f);
    // Saturation is raised by 0.1 and stored at a quarter of the byte range: 0.5 becomes 0.6 *
    // 63.75 = 38.25, so 38.
    mixed.bytes[3] = RoundByte((saturation + 0.1f) * 255.0f * 0.25f);
    mixed.bytes[4] = RoundByte(lightness * 255.0f);
    ConstColorUnpack(mixed, tint);
}

const CompositeBlit* ConstCompositeGetBlitInfo(unsigned profession, unsigned sex, unsigned blitId, unsigned component,
                                               unsigned* count) {
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(sex < CHAR_APPEARANCE_SEXES);
    ASSERT_TEXT(blitId < COMPOSITE_BLIT_IDS, "blitId < MODEL_NUM_TEX_BLITIDS");
    ASSERT(component < COMPOSITE_COMPONENTS);
    ASSERT(count);
    unsigned index = (profession * CHAR_APPEARANCE_SEXES + sex) * COMPOSITE_BLIT_IDS + blitId;
    // The row has one entry more than there are components, so component + 1 is readable for the
    // last one too. Starts of 40 and 43 mean three rectangles, 40 to 42.
    const uint32_t* start = ConstRecord(s_compositeBlitStart, s_compositeBlitStartCount, index).start;
    ASSERT(start[component] <= start[component + 1] && start[component + 1] <= s_compositeBlitCount);
    *count = start[component + 1] - start[component];
    // With a count of 0 this points at another component's rectangle or the none record, so
    // callers must go by the count.
    return &ConstRecord(s_compositeBlit, s_compositeBlitCount, start[component]);
}

unsigned ConstCompositeGetComponent(unsigned type) {
    // The result can be COMPOSITE_COMPONENTS, which ConstCompositeGetBlitInfo rejects, so test for
    // it before passing it on.
    return CONST_LOOKUP(s_compositeComponent, type, COMPOSITE_COMPONENT_TYPES, "type < arrsize(s_components)");
}

ImgDims ConstCompositeGetBlitDims(unsigned blitId) {
    return CONST_LOOKUP(s_compositeBlitDims, blitId, COMPOSITE_BLIT_IDS, "blitId < arrsize(s_dims)");
}

GrFormat ConstCompositeGetBlitFormat(unsigned blitId) {
    return CONST_LOOKUP(s_compositeBlitFormat, blitId, COMPOSITE_BLIT_IDS, "blitId < arrsize(s_format)");
}
