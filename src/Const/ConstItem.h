// Item constants: the PvP item and unlock catalogue, item texts, books, elements, crafting formulas and starter
// items, the dye colours of each material with the dye-mixing rule, and the composite-model blit tables.
#pragma once
#include <cstdint>

#include "Const/ConstColor.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"

constexpr unsigned ITEM_PVP_ITEM_COUNT = 340;
constexpr unsigned ITEM_PVP_UNLOCK_COUNT = 390;
constexpr unsigned ITEM_ATTRIBUTES = 559;
constexpr unsigned ITEM_DESCRIPTIONS = 356;
constexpr unsigned ITEM_BOOKS = 33;
constexpr unsigned ITEM_ELEMENTS = 41;
constexpr unsigned ITEM_FORMULAS = 1498;
constexpr unsigned ITEM_STARTER_TYPES = 6;
constexpr unsigned ITEM_COLORS = 14;
constexpr unsigned ITEM_MATERIALS = 50;
constexpr unsigned ITEM_COLOR_CREATION_CHOICES = 8;

// With this item flag a dye value is packed dye colours (4-bit groups), else five quantised tint fields.
constexpr uint32_t ITEM_FLAG_DYE_PACKED = 0x20000000;
constexpr uint32_t ITEM_COLOR_DEFAULT = 57400; // the undyed value without ITEM_FLAG_DYE_PACKED
constexpr uint32_t ITEM_COLOR_IDENTITY = 0;    // the undyed value with it

constexpr unsigned COMPOSITE_COMPONENTS = 8;
constexpr unsigned COMPOSITE_COMPONENT_TYPES = 20;
constexpr unsigned COMPOSITE_BLIT_IDS = 6; // the model's blit texture slots

struct ItemPvpItem {
    uint32_t fileId;
    TextStringId name; // 100298: none
    uint32_t itemType;
    uint32_t value3;
    uint32_t profession; // 11: any
    uint32_t listMask;   // the creation window's lists that offer it
    uint32_t flags;
    uint32_t kind;
    const uint32_t* data;
};
struct ItemPvpUnlock {
    uint32_t fileId;
    TextStringId name;
    uint32_t itemType; // the base item type it applies to
    uint32_t listMask; // the creation window's upgrade lists that offer it
    uint32_t flags;    // bit 0: hidden
    uint32_t value5;
    uint32_t profession; // 11: any
    uint32_t unlockKey;  // distinct per record; the upgrade lists' order
    uint32_t dataCount;  // 0, 3 or 5
    const uint32_t* data;
};
struct ItemBook {
    uint32_t book;      // the row's own index; ITEM_BOOKS in rows that hold no book
    uint32_t bookType;  // presentation 0 to 3; 4 in rows that hold no book
    uint32_t flags;     // bit 1: the book has a book action
    TextStringId text;  // 100298: none
    uint32_t fileId;    // header picture, 0: none
    uint32_t pageStart; // first and one-past-last of its pages (ConstItemGetPage)
    uint32_t pageTerm;
};
// One page of a book, in book order.
struct ItemPage {
    uint32_t itemDef;   // the page item that fills it; ITEM_PAGE_NO_ITEM for none
    uint32_t pageIndex; // 0-based position in its book
    uint32_t flags;     // ITEM_PAGE_FLAG_*
    uint32_t fileId;    // the picture, 0: none
};
constexpr uint32_t ITEM_PAGE_NO_ITEM = 0xFFFFFFFF;
enum : uint32_t {
    ITEM_PAGE_FLAG_MODEL_TEXTURE = 0x1, // the picture is a model's interface texture, else a texture file
    ITEM_PAGE_FLAG_SQUARE = 0x2,        // 64 x 64, else a 240 x 330 portrait
    ITEM_PAGE_FLAG_REMOVABLE = 0x4,     // an inserted page may be taken out again
};
struct ItemElement {
    TextStringId text;
    uint32_t kind;
    uint32_t value;
    uint32_t flags;   // ITEM_ELEMENT_FLAG_
    uint32_t display; // the place in the material storage, ITEM_ELEMENTS for none
};
enum : uint32_t {
    ITEM_ELEMENT_FLAG_NOT_STORED = 0x2, // not shown in the material storage
};
struct ItemFormula {
    float value;
    uint32_t cost;
    uint32_t flag; // 0, 1 or 15
    uint32_t materialCount;
    const uint32_t* materials;
};
// A rectangle of a composite texture in full-resolution texture coordinates.
struct CompositeBlit {
    uint32_t x0, y0, x1, y1;
};

const ItemPvpItem* ConstItemPvpGetItem(unsigned index);
const ItemPvpUnlock* ConstItemPvpGetUnlock(unsigned unlockIndex);
TextStringId ConstItemGetAttribute(unsigned attribute);
TextStringId ConstItemGetDescription(unsigned description);
const ItemBook* ConstItemGetBook(unsigned book);
// The page at an index of the page list (a book's pageStart to pageTerm); the none page past its end.
const ItemPage* ConstItemGetPage(unsigned index);
const ItemElement* ConstItemGetElement(unsigned element);
const ItemFormula* ConstItemGetFormula(unsigned formula);
// Chapters 1 to 5; the second value of the pair goes to *second.
uint32_t ConstItemGetStarterItems(unsigned chapter, unsigned profession, unsigned type, uint32_t* second);

const ConstColorPacked* ConstItemGetMaterialColor(unsigned color, unsigned material);
TextStringId ConstItemGetColorName(unsigned color);
// The dye colour of a new character's choice; 0 from ITEM_COLOR_CREATION_CHOICES on, which ends the choices.
unsigned ConstItemColorGetCreationChoice(unsigned index);
bool ConstItemColorIsDefault(uint32_t value, uint32_t itemFlags);
void ConstItemColorGetTint(uint32_t value, uint32_t itemFlags, unsigned material, float tint[5]);
// The tint of up to four dye colours (4-bit groups of packed, lowest first) mixed on a material.
void ConstItemColorMix(uint32_t packed, unsigned material, float tint[5]);

// The blit rectangles of one component of a profession's and sex's composite texture.
const CompositeBlit* ConstCompositeGetBlitInfo(unsigned profession, unsigned sex, unsigned blitId, unsigned component,
                                               unsigned* count);
unsigned ConstCompositeGetComponent(unsigned type); // COMPOSITE_COMPONENTS: none
ImgDims ConstCompositeGetBlitDims(unsigned blitId);
GrFormat ConstCompositeGetBlitFormat(unsigned blitId);
