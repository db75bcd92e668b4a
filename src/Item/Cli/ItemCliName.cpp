/*
 * Turns item records and PvP table entries into coded names and descriptions for callers. Each
 * accessor looks up its record and either hands out the texts stored on the item or runs
 * ItemNameCompose on the one ItemName held by the client context. That shared ItemName is
 * overwritten by the next composition, so composed texts are copied before they leave, while
 * stored texts go out as the item's own pointers. Customizer and note lines are not part of the
 * composition and are added last.
 */
#include "Const/ConstItem.h"
#include "Item/Cli/ItemCliLocal.h"

using namespace ItemClient;

namespace {

constexpr TextStringId TEXT_JOIN = 2;
constexpr TextStringId TEXT_CUSTOMIZER = 2503;
constexpr TextStringId TEXT_NOTE = 77462;
// All eight low option bits except 0x02 must be set for the stored texts to serve. Options 0xFF
// and 0xFD qualify; 0xFE does not, because bit 0x01 is missing.
constexpr unsigned CACHED_TEXT_OPTIONS = 0xFD;
// Leaves out bits 0x02, 0x08 and 0x10, so those three do not force a new composition of a
// description.
constexpr unsigned CACHED_DESCRIPTION_OPTIONS = 0xE5;

// The composer's buffers are reused by the next composition: callers get scratch copies.
const CodedString* Scratch(const CodedString* text) {
    static const CodedString kEmpty[] = {0};
    return text ? TextConcatCoded(kEmpty, text) : nullptr;
}

// A null description means no rows yet, so the line becomes the whole text and no separator is put
// in front of it.
const CodedString* AddLine(const CodedString* description, const CodedString* line) {
    if (!description) return line;
    return TextConcatCoded(TextConcatId(description, TEXT_JOIN), line);
}

// The customizer and note lines that accessors add on request.
const CodedString* AddAccessorLines(const CItem* item, unsigned options, const CodedString* description) {
    if ((options & ITEM_NAME_OPT_CUSTOMIZER) && item->customizer)
        description = AddLine(description, TextEncode(TEXT_CUSTOMIZER, 7, item->customizer, 0));
    if ((options & ITEM_NAME_OPT_NOTE) && (item->data.flags & ITEM_FLAG_NOTE))
        description = AddLine(description, TextEncodeId(TEXT_NOTE));
    return description;
}

// A count of zero stands for the item's own quantity. The last stored code word is held back from
// the composer, so codeCount has to be at least one. The results point into the context's buffers
// and must go through Scratch before anything else composes.
const CodedString* Compose(const CItem* item, unsigned options, unsigned count, unsigned value,
                           const CodedString** name, const CodedString** singular) {
    return ItemNameCompose(&ItemCliContextGet()->name, item->baseName, count ? count : item->quantity, item->data.type,
                           value, options, item->data.flags, item->data.value, item->listPrice, item->codeCount - 1,
                           item->code, name, singular);
}

} // namespace

const CodedString* ItemCliGetName(const ItemCliNameRequest& request) {
    const CItem* item = ItemCliItemGetDetail(request.itemId);
    bool wantName = request.options & ITEM_NAME_OPT_NAME;
    // With both low option bits set and no count the stored name is returned as it is, without a
    // copy. Options 3 with count 5 still compose.
    if ((request.options & 3) == 3 && !request.count) return item->name;
    const CodedString* name;
    const CodedString* singular;
    Compose(item, request.options, request.count, 0, &name, &singular);
    return Scratch(wantName ? name : singular);
}

void ItemCliBuildText(ItemId itemId, unsigned options, unsigned count, unsigned value, const CodedString** text,
                      const CodedString** description) {
    const CItem* item = ItemCliItemGetDetail(itemId);
    bool wantName = options & ITEM_NAME_OPT_NAME;
    const CodedString* composed;
    if ((options & CACHED_TEXT_OPTIONS) == CACHED_TEXT_OPTIONS && !count) {
        if (text) *text = wantName ? item->name : item->singularName;
        composed = item->description;
    } else {
        const CodedString* name;
        const CodedString* singular;
        composed = Scratch(Compose(item, options, count, value, &name, &singular));
        if (text) *text = Scratch(wantName ? name : singular);
    }
    if (description) *description = AddAccessorLines(item, options, composed);
}

void ItemCliBuildTextEx(ItemId itemId, unsigned options, unsigned count, const CodedString** text,
                        const CodedString** description) {
    ItemCliBuildText(itemId, options, count, 0, text, description);
}

const CodedString* ItemCliGetDescription(ItemId itemId, unsigned value, unsigned options) {
    const CItem* item = ItemCliItemGetDetail(itemId);
    const CodedString* description;
    // A nonzero value changes the numbers in some rows, so it rules out the stored description.
    if (!value && (options & CACHED_DESCRIPTION_OPTIONS) == CACHED_DESCRIPTION_OPTIONS)
        description = item->description;
    else
        description = Scratch(Compose(item, options, 0, value, nullptr, nullptr));
    return AddAccessorLines(item, options, description);
}

// There is no item behind this name: the base name, type and flags come from the PvP record. The
// count is fixed at one, and the value row is suppressed both by clearing its flag and by a unit
// value of zero.
void ItemCliGetPvpItemName(unsigned pvpItemIndex, unsigned options, const CodedString** text,
                           const CodedString** description) {
    ASSERT(pvpItemIndex < ITEM_PVP_ITEM_COUNT);
    const ItemPvpItem* record = ConstItemPvpGetItem(pvpItemIndex);
    const CodedString* name;
    const CodedString* singular;
    // The record's kind field is the number of its code words.
    const CodedString* composed = ItemNameCompose(
        &ItemCliContextGet()->name, TextEncodeId(record->name), 1, record->itemType, 0, options,
        record->flags & ~ITEM_FLAG_VALUE_LINE, 0, 0, record->data ? record->kind : 0, record->data, &name, &singular);
    if (text) *text = Scratch(options & ITEM_NAME_OPT_NAME ? name : singular);
    if (description) *description = Scratch(composed);
}

// The code words come from the caller and not from the record. The type is fixed to upgrade, so a
// colour part in the code becomes the whole name.
void ItemCliGetPvpUnlockName(unsigned unlockIndex, unsigned options, unsigned codeCount, const uint32_t* code,
                             const CodedString** text, const CodedString** description) {
    ASSERT(unlockIndex < ITEM_PVP_UNLOCK_COUNT);
    const ItemPvpUnlock* record = ConstItemPvpGetUnlock(unlockIndex);
    const CodedString* name;
    const CodedString* singular;
    const CodedString* composed =
        ItemNameCompose(&ItemCliContextGet()->name, TextEncodeId(record->name), 1, ITEM_TYPE_UPGRADE, 0, options,
                        record->flags & ~ITEM_FLAG_VALUE_LINE, 0, 0, codeCount, code, &name, &singular);
    if (text) *text = Scratch(options & ITEM_NAME_OPT_NAME ? name : singular);
    if (description) *description = Scratch(composed);
}
