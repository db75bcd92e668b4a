// The crafting element cache: while the crafter page is open, the player's material stacks of each crafting element,
// smallest first (equal stacks in the order they came), and each element's total. One global cache, made and
// freed by the crafter page and kept current from its inventory messages. UI thread only.
#pragma once
#include <cstdint>

// Makes the cache and fills it from the player's carried bags and equipped items; false when one exists (a server
// that opens the crafter twice gets pages that share it).
bool VnElementCacheCreate();
// Frees the cache, if any.
void VnElementCacheDestroy();
// The element's total quantity; the element lies below ITEM_ELEMENTS.
uint32_t VnElementCacheGetTotal(unsigned element);
// Adds a material stack; false for any other item and for a stack already held.
bool VnElementCacheAddItem(uint32_t itemId);
// Moves a material stack whose quantity changed to its place; whether it moved.
bool VnElementCacheUpdateItem(uint32_t itemId);
// Removes a stack; whether it was held.
bool VnElementCacheRemoveItem(uint32_t itemId);
// The element's stacks one by one: the cursor starts at 0 and the call answers 0 once the stacks are through.
constexpr uint32_t VN_ELEMENT_CURSOR_END = UINT32_MAX;
uint32_t VnElementCacheEnumerate(unsigned element, uint32_t* cursor);
