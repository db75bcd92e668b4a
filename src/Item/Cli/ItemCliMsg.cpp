// The item block of the game channel: the server's item messages and the definitions of the item requests.
// A message that breaks the protocol (an unknown item, bag or inventory, a value out of range) is refused: logged
// once per message id, nothing changed, the connection kept.
#include <bit>
#include <cmath>
#include <cstdarg>
#include <initializer_list>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Engine/Frame/Frame.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Net/Msg/Msg.h"

using namespace ItemClient;

namespace {

// Defines the layouts of the item messages in both directions and turns each server message into
// calls on the item client or into a UI broadcast. The tables pair each layout with its length,
// and each server row names the same handler, Handle, which notes the message id in the context,
// runs the switch in HandleMsg and clears the id again. The switch reads plain records as 32-bit
// words, word 0 being the id, and casts those with strings or lists to the structs below. Keys
// that must exist go through the Need helpers, which log a refusal and leave the lookup result in
// Keys.
constexpr uint32_t B = MsgFieldCmd(MSG_FIELD_INT, 0, 1);
constexpr uint32_t H = MsgFieldCmd(MSG_FIELD_INT, 0, 2);
constexpr uint32_t U = MsgFieldCmd(MSG_FIELD_INT, 0, 4);
constexpr uint32_t VAR = MsgFieldCmd(MSG_FIELD_VAR_DATA, 0, 0);
// Strings land in the record as a fixed array of this many 16-bit characters, so the count here
// must equal the array size in the matching struct.
constexpr uint32_t S(unsigned chars) {
    return MsgFieldCmd(MSG_FIELD_STRING, 1, chars);
}
// Announces a counted array and is followed by VAR, which carries the elements; count is the most
// it may hold. The record gets the count as a word and then the elements, as ListMsg shows.
constexpr uint32_t A(unsigned count, unsigned sizeIndex) {
    return MsgFieldCmd(MSG_FIELD_ARRAY_LENGTH, sizeIndex, count);
}
// The fields listed after this one form a group that repeats up to count times. The record holds
// the number of groups as one word, then the groups.
constexpr uint32_t R(unsigned count) {
    return MsgFieldCmd(MSG_FIELD_STRUCT, 0, count);
}
constexpr unsigned ITEM_NAME_CHARS = 64;
constexpr unsigned ITEM_CODE_WORDS = 64;

// clang-format off
#define ITEM_SUMMARY U, U, B, B, H, H, B, U, U
// The last U is the repeated group of R: up to ITEM_CODE_WORDS code words, unpacked as codeCount
// and code. Being a repeating tail, it has to stay last.
#define ITEM_DETAIL U, U, S(ITEM_NAME_CHARS), R(ITEM_CODE_WORDS), U
// Client requests. Element 0 is the message id and the rest are the fields in wire order, so a
// request without fields, such as 120, is the id alone.
const uint32_t s_cmsg101[] = {101, U};
const uint32_t s_cmsg102[] = {102, U, U, B};
const uint32_t s_cmsg103[] = {103, U, B, H, B};
const uint32_t s_cmsg104[] = {104, H};
const uint32_t s_cmsg105[] = {105, U};
const uint32_t s_cmsg106[] = {106, U, A(ITEM_DYE_MIX_MAX, 2), VAR};
const uint32_t s_cmsg107[] = {107, U, B};
const uint32_t s_cmsg108[] = {108, U, U};
const uint32_t s_cmsg109[] = {109, U, U};
const uint32_t s_cmsg110[] = {110, U, U};
const uint32_t s_cmsg111[] = {111, U, U};
const uint32_t s_cmsg112[] = {112, U};
const uint32_t s_cmsg113[] = {113, B, R(6), B, U};
const uint32_t s_cmsg114[] = {114, U, H, B};
const uint32_t s_cmsg115[] = {115, H};
const uint32_t s_cmsg116[] = {116, B, B};
const uint32_t s_cmsg117[] = {117, U, U, H, B};
const uint32_t s_cmsg119[] = {119, H, U, U};
const uint32_t s_cmsg120[] = {120};
const uint32_t s_cmsg121[] = {121};
const uint32_t s_cmsg122[] = {122};
const uint32_t s_cmsg123[] = {123, B};
const uint32_t s_cmsg124[] = {124, U, U};
const uint32_t s_cmsg125[] = {125, U, H, B};
const uint32_t s_cmsg126[] = {126, U};
const uint32_t s_cmsg127[] = {127, B, U};
const uint32_t s_cmsg128[] = {128, H, U};
const uint32_t s_cmsg129[] = {129};
const uint32_t s_cmsg130[] = {130};
const uint32_t s_cmsg131[] = {131, B};
const uint32_t s_cmsg132[] = {132, B, B};
const uint32_t s_cmsg133[] = {133, H};
const uint32_t s_cmsg134[] = {134, H, H, A(ITEM_UPGRADE_SLOTS + 1, 1), VAR, B, B, B};
const uint32_t s_cmsg135[] = {135, B, B, B};

// Server messages. HandleMsg reads these fields by position, so inserting, removing or reordering
// one here means changing the word indexes or the struct used there. A B or H field still takes a
// full word in the record.
const uint32_t s_smsg308[] = {308, U, H, U};
const uint32_t s_smsg309[] = {309, U};
const uint32_t s_smsg310[] = {310, U, U};
const uint32_t s_smsg311[] = {311, U, B, S(8), S(8), S(8), S(8)};
const uint32_t s_smsg312[] = {312, U, U};
const uint32_t s_smsg313[] = {313, U, S(32)};
const uint32_t s_smsg314[] = {314, U, U};
const uint32_t s_smsg315[] = {315, B, U};
const uint32_t s_smsg316[] = {316, U, H, B};
const uint32_t s_smsg317[] = {317, H, U, H, B};
const uint32_t s_smsg318[] = {318, H, B, B, H, B, U};
const uint32_t s_smsg319[] = {319, H, U};
const uint32_t s_smsg320[] = {320, H, U};
const uint32_t s_smsg321[] = {321, H};
const uint32_t s_smsg322[] = {322, H, H};
const uint32_t s_smsg323[] = {323, H, B};
const uint32_t s_smsg324[] = {324, H};
const uint32_t s_smsg325[] = {325, H, B, H, B, U};
const uint32_t s_smsg326[] = {326, H, B, U, U};
const uint32_t s_smsg327[] = {327, H, B};
const uint32_t s_smsg328[] = {328, H, H, B};
const uint32_t s_smsg330[] = {330, H, U, H, B};
const uint32_t s_smsg331[] = {331, H, B, B};
const uint32_t s_smsg332[] = {332, H, U};
const uint32_t s_smsg333[] = {333, H, H};
const uint32_t s_smsg334[] = {334, H, U};
const uint32_t s_smsg335[] = {335, H, U};
const uint32_t s_smsg336[] = {336, H, U};
const uint32_t s_smsg337[] = {337, H, U, U};
const uint32_t s_smsg338[] = {338, H, U, H, B};
const uint32_t s_smsg339[] = {339, U, B, B};
const uint32_t s_smsg340[] = {340, U, U};
const uint32_t s_smsg341[] = {341, U};
const uint32_t s_smsg342[] = {342, U, U, U, U};
const uint32_t s_smsg343[] = {343, B, B};
const uint32_t s_smsg344[] = {344, U, H};
const uint32_t s_smsg345[] = {345, U, B};
const uint32_t s_smsg346[] = {346, U, U};
// The seven fields after R are one entry, matching the second dimension of EquipSpecMsg::entries.
const uint32_t s_smsg347[] = {347, H, R(ITEM_EQUIP_SPEC_ENTRIES), B, H, B, H, H, H, H};
const uint32_t s_smsg348[] = {348, U, U};
const uint32_t s_smsg349[] = {349, ITEM_SUMMARY};
const uint32_t s_smsg350[] = {350, ITEM_SUMMARY};
// The leading U is the item id, which the detail itself lacks; 352 and 353 take it from their
// summary instead.
const uint32_t s_smsg351[] = {351, U, ITEM_DETAIL};
const uint32_t s_smsg352[] = {352, ITEM_SUMMARY, ITEM_DETAIL};
const uint32_t s_smsg353[] = {353, ITEM_SUMMARY, ITEM_DETAIL};
const uint32_t s_smsg354[] = {354, H, U, A(3, 2), VAR};
const uint32_t s_smsg355[] = {355};
const uint32_t s_smsg356[] = {356};
const uint32_t s_smsg357[] = {357};
const uint32_t s_smsg358[] = {358, B};
const uint32_t s_smsg359[] = {359, H, H};
const uint32_t s_smsg360[] = {360, B, U};
const uint32_t s_smsg361[] = {361, H, U, A(3, 2), VAR};
const uint32_t s_smsg362[] = {362};
const uint32_t s_smsg363[] = {363};
const uint32_t s_smsg364[] = {364, B};
#undef ITEM_SUMMARY
#undef ITEM_DETAIL
// clang-format on

#define ROW(msg)                                                                                                       \
    { msg, arrsize(msg) }
// 125 and 126 follow 131, as the server's table has them.
const MsgSendEntry s_sendMsgs[] = {
    ROW(s_cmsg101), ROW(s_cmsg102), ROW(s_cmsg103), ROW(s_cmsg104), ROW(s_cmsg105), ROW(s_cmsg106), ROW(s_cmsg107),
    ROW(s_cmsg108), ROW(s_cmsg109), ROW(s_cmsg110), ROW(s_cmsg111), ROW(s_cmsg112), ROW(s_cmsg113), ROW(s_cmsg114),
    ROW(s_cmsg115), ROW(s_cmsg116), ROW(s_cmsg117), ROW(s_cmsg119), ROW(s_cmsg120), ROW(s_cmsg121), ROW(s_cmsg122),
    ROW(s_cmsg123), ROW(s_cmsg124), ROW(s_cmsg127), ROW(s_cmsg128), ROW(s_cmsg129), ROW(s_cmsg130), ROW(s_cmsg131),
    ROW(s_cmsg125), ROW(s_cmsg126), ROW(s_cmsg132), ROW(s_cmsg133), ROW(s_cmsg134), ROW(s_cmsg135),
};
#undef ROW
// Ids 101 to 135 are 35 numbers and 118 is not used, which leaves 34 rows.
static_assert(arrsize(s_sendMsgs) == 34);

// Declared ahead because the rows below take its address; the definition stands after HandleMsg.
bool Handle(const void* record, void* context);

// The same handler goes into each row; it tells the messages apart by the id in word 0 of the
// record.
#define ROW(msg)                                                                                                       \
    { msg, arrsize(msg), Handle }
const MsgHandlerEntry s_handlers[] = {
    ROW(s_smsg308), ROW(s_smsg309), ROW(s_smsg310), ROW(s_smsg311), ROW(s_smsg312), ROW(s_smsg313), ROW(s_smsg314),
    ROW(s_smsg315), ROW(s_smsg316), ROW(s_smsg317), ROW(s_smsg318), ROW(s_smsg319), ROW(s_smsg320), ROW(s_smsg321),
    ROW(s_smsg322), ROW(s_smsg323), ROW(s_smsg324), ROW(s_smsg325), ROW(s_smsg326), ROW(s_smsg327), ROW(s_smsg328),
    ROW(s_smsg330), ROW(s_smsg331), ROW(s_smsg332), ROW(s_smsg333), ROW(s_smsg334), ROW(s_smsg335), ROW(s_smsg336),
    ROW(s_smsg337), ROW(s_smsg338), ROW(s_smsg339), ROW(s_smsg340), ROW(s_smsg341), ROW(s_smsg342), ROW(s_smsg343),
    ROW(s_smsg344), ROW(s_smsg345), ROW(s_smsg346), ROW(s_smsg347), ROW(s_smsg348), ROW(s_smsg349), ROW(s_smsg350),
    ROW(s_smsg351), ROW(s_smsg352), ROW(s_smsg353), ROW(s_smsg354), ROW(s_smsg355), ROW(s_smsg356), ROW(s_smsg357),
    ROW(s_smsg358), ROW(s_smsg359), ROW(s_smsg360), ROW(s_smsg361), ROW(s_smsg362), ROW(s_smsg363), ROW(s_smsg364),
};
#undef ROW
// 364 - 308 is 56, one less than the 57 ids in the range, because 329 has no row. A definition
// added for 329 would need this check changed too.
static_assert(arrsize(s_handlers) == ITEM_MSG_SERVER_LAST - ITEM_MSG_SERVER_FIRST);

// Records as the definitions above unpack them.
struct SummaryFields {
    // Nine words for the nine fields of ITEM_SUMMARY, in the same order. The narrow fields are
    // widened here and cut back in SetSummary.
    uint32_t itemId, modelFileId, type, dyeTint, dye, formulaPlusOne, formulaCount, flags, value;
};
struct DetailFields {
    uint32_t itemDef, quantity;
    // 64 characters of 16 bits fill exactly 32 words, so codeCount follows without padding.
    char16_t baseName[ITEM_NAME_CHARS];
    uint32_t codeCount;
    // One word longer than the definition allows. That is harmless to the layout only because
    // nothing follows it in any record that contains these fields.
    uint32_t code[ITEM_CODE_WORDS + 1];
};
struct BookPageMsg {
    uint32_t msgId, row, column;
    char16_t text[4][8];
};
struct CustomizerMsg {
    uint32_t msgId, itemId;
    char16_t name[32];
};
struct ListMsg {
    // Shared by 354 and 361. Only the first count elements of values were sent, and the definition
    // allows at most 3.
    uint32_t msgId, a, b, count, values[3];
};
struct EquipSpecMsg {
    uint32_t msgId, inventoryId, count;
    // One row per entry, its words in the order of the definition's fields. The extra row comes
    // last, so it shifts nothing.
    uint32_t entries[ITEM_EQUIP_SPEC_ENTRIES + 1][7];
};
struct SummaryMsg {
    uint32_t msgId;
    SummaryFields summary;
};
struct DetailMsg {
    uint32_t msgId, itemId;
    DetailFields detail;
};
struct FullMsg {
    uint32_t msgId;
    SummaryFields summary;
    DetailFields detail;
};

// The words live in the caller's temporary list and are gone once the broadcast statement ends, so
// a receiver that needs them later has to copy them. An empty list is passed as null.
void Broadcast(unsigned code, std::initializer_list<uint32_t> words) {
    FrameBroadcastMsg(code, words.size() ? words.begin() : nullptr, nullptr);
}

// Logs a refusal of the message being handled unless one was logged for its id before.
void RefuseText(const char* format, ...) {
    // Asked before formatting, so a refusal that is not to be logged costs no text. The text names
    // currentMsg, so this belongs inside a handler.
    if (!ItemCliRefuseFirst()) return;
    char text[256];
    va_list args;
    va_start(args, format);
    StrPrintfVA(text, sizeof text, format, args);
    va_end(args);
    LogMsgA(LOG_TYPE_ERROR, "Item: message %u: %s", ItemCliContextGet()->currentMsg, text);
}

// For messages where 0 means no item. The test for 0 comes first because an item with id 0 could
// exist in the table. An id that is not held gives null as well, without a refusal.
CItem* ItemOrNone(uint32_t itemId) {
    return itemId ? ItemCliItemFind(itemId) : nullptr;
}

// The server's keys, each of which must name what the client holds.
struct Keys {
    // The members start uninitialised. Each Need helper sets only its own, so read one only after
    // its helper returned true.
    ItemCliInventory* inventory;
    CItem* item;
    CBag* bag;
};
// Passes ok through, so that checks can be chained with && and the first failure ends the chain
// with a single logged refusal.
bool Need(bool ok, const char* what, uint32_t key) {
    if (!ok) RefuseText("%s %u is unknown", what, key);
    return ok;
}
bool NeedInventory(uint32_t inventoryId, Keys* keys) {
    keys->inventory = ItemCliInventoryFind(inventoryId);
    return Need(keys->inventory, "inventory", inventoryId);
}
bool NeedItem(uint32_t itemId, Keys* keys) {
    keys->item = ItemCliItemFind(itemId);
    return Need(keys->item, "item", itemId);
}
bool NeedBag(uint32_t bagId, Keys* keys) {
    keys->bag = ItemCliBagFind(bagId);
    return Need(keys->bag, "bag", bagId);
}

// A summary must name a model file. detail is null for messages that carry only a summary, and
// then the refusal text leaves out the item definition. Callers ask this before they change
// anything.
bool ModelFileOk(const SummaryFields& summary, const DetailFields* detail) {
    if (summary.modelFileId) return true;
    if (detail)
        RefuseText("FileId=0, item name=%d. type=%d", (int)detail->itemDef, (int)summary.type);
    else
        RefuseText("FileId=0, type=%d", (int)summary.type);
    return false;
}

// Replace variants: the summary makes a fresh item.
void DropForReplace(uint32_t itemId) {
    // An item not held yet is normal here and no refusal: the replace message then simply creates
    // it.
    if (!ItemCliItemFind(itemId)) return;
    ItemCliItemDestroy(itemId);
    ItemCliMarketRemoveItem(itemId);
}

// The casts lose nothing, since those fields travel as one or two bytes. existed receives whether
// the item was already there, which decides if a change is announced.
bool SetSummary(const SummaryFields& f, bool* existed) {
    ItemCliSummary summary = {f.itemId,
                              f.modelFileId,
                              (uint8_t)f.type,
                              (uint8_t)f.dyeTint,
                              (uint16_t)f.dye,
                              (uint16_t)f.formulaPlusOne,
                              (uint8_t)f.formulaCount,
                              f.flags,
                              f.value};
    return ItemCliItemSet(summary, existed);
}

bool SetDetail(uint32_t itemId, const DetailFields& f) {
    return ItemCliItemSetDetail(itemId, f.itemDef, (uint16_t)f.quantity, f.baseName, f.codeCount, f.code);
}

// Receivers get five words whatever the count: with a count of 1 and value 7 they see a, b, 7, 0,
// 0. The count itself is not passed on.
void BroadcastList(unsigned code, const ListMsg& m) {
    uint32_t values[3] = {};
    for (unsigned i = 0; i < m.count && i < 3; ++i)
        values[i] = m.values[i];
    Broadcast(code, {m.a, m.b, values[0], values[1], values[2]});
}

void ItemAssign(const uint32_t* w) {
    CItem* item = ItemCliItemFind(w[1]);
    if (!item || !item->IsDetailHigh()) return RefuseText("item %u is unknown or without detail", w[1]);
    // The definition has no float type, so the seconds arrive as the bits of one in an integer
    // field.
    float seconds = std::bit_cast<float>(w[3]);
    // The timer queue orders by signed differences: delays stay below 2^31 ms.
    if (!std::isfinite(seconds) || seconds < 0 || seconds * 1000 >= 2147483520.0f)
        return RefuseText("item %u: seconds %#x", w[1], w[3]);
    // An assignment still running is ended before the new one starts, so its timer cannot cut the
    // new one short.
    ItemCliUnassign(w[1]);
    // Set before the start: a delay of 0 runs the timer's event at once, and that event ends the
    // assignment. Set afterwards, the flag would outlast it. A normal case is 2.5 seconds, which
    // becomes 2500 ms.
    item->internalFlags |= ITEM_FLAG_INTERNAL_ASSIGNED;
    ItemCliAssignStart(w[1], (uint32_t)MathRound(seconds * 1000), w[2]);
}

// Words: inventory, kind, slot, bag id, size, bag item.
void BagAdd(const uint32_t* w) {
    Keys keys;
    if (!NeedInventory(w[1], &keys)) return;
    unsigned kind = w[2];
    // The server may reuse a bag id; the bag that held it goes first, so that the id names one bag
    // only.
    if (CBag* old = ItemCliBagFind(w[4])) ItemCliBagDestroy(old);
    CItem* bagItem = ItemCliItemFind(w[6]);
    // The slot sent by the server counts only for basic and storage bags. Auxiliary and extra bags
    // have fixed places, and a remaining kind gets ITEM_BAG_SLOTS, one past the last index of the
    // inventory's bag array.
    int bagSlot = kind == ITEM_BAG_KIND_BASIC || kind == ITEM_BAG_KIND_STORAGE ? (int)w[3]
                  : kind == ITEM_BAG_KIND_AUXILIARY                            ? (int)ITEM_BAG_SLOT_AUXILIARY
                  : kind == ITEM_BAG_KIND_EXTRA                                ? (int)ITEM_BAG_SLOT_EXTRA
                                                                               : (int)ITEM_BAG_SLOTS;
    CBag* bag = ItemCliBagCreate();
    if (!ItemCliBagInitialize(bag, kind, bagSlot, w[4], w[5], bagItem) || !ItemCliAddBag(keys.inventory, bag)) {
        // Also reached when the kind was refused, so ItemCliBagDestroy has to cope with a bag that
        // was created but never initialised.
        ItemCliBagDestroy(bag);
        return;
    }
    // Marked only once the bag is in the inventory. Message 332 refuses items without this flag.
    if (bagItem) bagItem->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
}

// Turns an item lying in a bag into a carried bag. Words: inventory, bag slot, bag id, size, item.
void BagEquip(const uint32_t* w) {
    Keys keys;
    if (!NeedInventory(w[1], &keys) || !NeedItem(w[5], &keys)) return;
    CItem* bagItem = keys.item;
    if (!bagItem->bag) return RefuseText("bag item %u lies in no bag", w[5]);
    // The range test must stay first, as it guards the array index after it.
    if (w[2] > ITEM_BAG_SLOT_BASIC_LAST || keys.inventory->bag[w[2]])
        return RefuseText("bag slot %u is not free", w[2]);
    // The item's own inventory is used, which need not be the target one. This has to precede the
    // destruction of the old bag below: that may be the very bag the item lies in, and its pointer
    // would then dangle.
    ItemCliRemoveItem(bagItem->bag->inventory, bagItem, bagItem->bag, bagItem->slot);
    if (CBag* old = ItemCliBagFind(w[3])) ItemCliBagDestroy(old);
    CBag* bag = ItemCliBagCreate();
    ItemCliBagInitialize(bag, ITEM_BAG_KIND_BASIC, (int)w[2], w[3], w[4], bagItem);
    if (!ItemCliPutCarriedBag(keys.inventory, bag, w[2])) ItemCliBagDestroy(bag);
}

// The reverse of BagEquip: the carried bag is taken out and its item put into a slot of another
// bag. Words: inventory, item, target bag, target slot.
void BagUnequip(const uint32_t* w) {
    Keys keys;
    if (!NeedInventory(w[1], &keys) || !NeedItem(w[2], &keys) || !NeedBag(w[3], &keys)) return;
    CBag* own = keys.item->ownBag;
    // The cast makes a negative slot huge, -1 becoming 4294967295, so one comparison rejects both
    // ends of the range.
    if (!own || own->inventory != keys.inventory || (unsigned)own->bagSlot > ITEM_BAG_SLOT_BASIC_LAST)
        return RefuseText("item %u provides no carried bag", w[2]);
    // A bag's item cannot go into that same bag. The slot is checked against the size before it is
    // used as an index.
    if (keys.bag == own || w[4] >= keys.bag->items.Count() || keys.bag->items[w[4]])
        return RefuseText("target slot %u is not free", w[4]);
    ItemCliTakeCarriedBagOut(keys.inventory, own);
    // Both directions of the link are cut before the item is put away, so that it no longer counts
    // as the provider of a bag.
    own->bagItem = nullptr;
    keys.item->ownBag = nullptr;
    ItemCliPutItem(keys.inventory, keys.item, keys.bag, w[4]);
}

// With new and old ids (5, 5) only REMOVED is sent for 5 and nothing is destroyed. (5, 3) destroys
// 3, sends SET for 3 and then ADDED for 5. (5, 0) sends just ADDED, and (0, 0) does nothing. An
// unknown old id stops it before the new one is announced.
void PreviewReplace(uint32_t newId, uint32_t oldId) {
    if (newId && newId == oldId) return Broadcast(UI_MSG_CHAR_CREATE_ITEM_REMOVED, {newId});
    if (oldId) {
        CItem* item = ItemCliItemFind(oldId);
        if (!item) return RefuseText("item %u is unknown", oldId);
        ItemCliItemDestroy(oldId); // it leaves its inventory first
        Broadcast(UI_MSG_CHAR_CREATE_ITEM_SET, {oldId});
    }
    if (newId) Broadcast(UI_MSG_CHAR_CREATE_ITEM_ADDED, {newId});
}

// The model file is checked before the drop, so a refused message does not cost the client its
// item. With replace, the drop makes the item new again and existed stays false.
void Full(const FullMsg& m, bool replace) {
    if (!ModelFileOk(m.summary, &m.detail)) return;
    if (replace) DropForReplace(m.summary.itemId);
    bool existed = false;
    if (!SetSummary(m.summary, &existed)) return;
    SetDetail(m.summary.itemId, m.detail);
    // Announced once, after both halves are stored; announced between them, listeners would see
    // the new summary beside the old detail.
    if (existed) ItemCliItemChanged(m.summary.itemId);
}

// The word index equals the field's position in the definition, as long as no string comes before
// it.
void HandleMsg(const void* record) {
    const uint32_t* w = (const uint32_t*)record;
    Keys keys;
    switch (w[0]) {
    case 308: return ItemAssign(w);
    case 309: return Broadcast(UI_MSG_ITEM_BOOK_READY, {w[1]});
    case 310: return Broadcast(UI_MSG_BOOK_OPEN, {w[1], w[2]});
    case 311: {
        const BookPageMsg& m = *(const BookPageMsg*)record;
        const char16_t* texts[4] = {m.text[0], m.text[1], m.text[2], m.text[3]};
        ItemCliBookPageSet(m.row, m.column, texts);
        return;
    }
    case 312:
        if (!NeedItem(w[1], &keys)) return;
        // The name and description are rebuilt for the new quantity, which needs the item's
        // detail.
        if (!keys.item->IsDetailHigh()) return RefuseText("item %u has no detail", w[1]);
        ItemCliItemSetQuantity(keys.item, (uint16_t)w[2]);
        return ItemCliItemChanged(w[1]);
    case 313: {
        const CustomizerMsg& m = *(const CustomizerMsg*)record;
        if (!NeedItem(m.itemId, &keys)) return;
        MemFree(keys.item->customizer);
        // The item owns this string, so the old one is freed and the new one copied out of the
        // record.
        keys.item->customizer = StrDup(m.name);
        return ItemCliItemChanged(m.itemId);
    }
    // The single file id is passed as an array of one, in place in the record.
    case 314: return ItemCliFileTableAdd(w[1], 1, &w[2]);
    case 315:
        // Other values of the first field are ignored without a refusal.
        if (w[1] == 3) Broadcast(UI_MSG_WEAPON_SET_RESET, {0, w[2]});
        return;
    // Accepted and ignored. The case has to stay, since the message has a row and would otherwise
    // reach the assertion in default.
    case 316: return;
    case 317:
        if (!NeedInventory(w[1], &keys) || !NeedItem(w[2], &keys) || !NeedBag(w[3], &keys)) return;
        if (!ItemCliPutItem(keys.inventory, keys.item, keys.bag, w[4])) return;
        // Only after the item was really placed. For a composite item, modelFileId is the
        // composite's id, whose files are fetched here.
        if (keys.item->data.flags & ITEM_FLAG_COMPOSITE) ItemCliFetchCompositeFiles(keys.item->data.modelFileId);
        return;
    case 318: return BagAdd(w);
    case 319:
    case 334:
        // 319 adds and 334 takes away. The negation is done unsigned, where it cannot overflow:
        // 100 becomes 4294967196, which as int32_t is -100.
        if (NeedInventory(w[1], &keys)) ItemCliAddGold(keys.inventory, (int32_t)(w[0] == 319 ? w[2] : 0u - w[2]));
        return;
    case 320:
    case 335:
        if (NeedInventory(w[1], &keys))
            ItemCliAddStorageGold(keys.inventory, (int32_t)(w[0] == 320 ? w[2] : 0u - w[2]));
        return;
    case 321:
    case 324: ItemCliInventoryDestroy(w[1]); return;
    case 322:
        if (NeedBag(w[2], &keys) && NeedInventory(w[1], &keys)) ItemCliCompactBag(keys.bag);
        return;
    case 323: ItemCliInventoryCreate(w[1], w[2] != 0); return;
    case 325: return BagEquip(w);
    case 326:
        if (NeedInventory(w[1], &keys))
            ItemCliAssignWeaponSet(keys.inventory, w[2], ItemOrNone(w[3]), ItemOrNone(w[4]));
        return;
    case 327:
        if (NeedInventory(w[1], &keys)) ItemCliSetActiveWeaponSet(keys.inventory, w[2]);
        return;
    case 328:
        if (NeedBag(w[2], &keys) && NeedInventory(w[1], &keys)) ItemCliResizeBag(keys.bag, w[3]);
        return;
    case 330:
        if (NeedInventory(w[1], &keys) && NeedItem(w[2], &keys) && NeedBag(w[3], &keys))
            ItemCliMoveItem(keys.item, keys.bag, w[4]);
        return;
    case 331:
        // Swapping a slot with itself is a silent no-op, for which even the inventory is not
        // looked up.
        if (w[2] != w[3] && NeedInventory(w[1], &keys)) ItemCliSwapCarriedBags(keys.inventory, w[2], w[3]);
        return;
    case 332: {
        CItem* item = ItemCliItemFind(w[2]);
        // Unlike in the other messages, an unknown item is no fault here: it is already gone.
        if (!item) return;
        if (!item->IsInInventory()) return RefuseText("item %u lies in no inventory", w[2]);
        if (NeedInventory(w[1], &keys)) ItemCliItemLeaveInventory(keys.inventory, item);
        return;
    }
    case 333:
        if (!NeedBag(w[2], &keys) || !NeedInventory(w[1], &keys)) return;
        // The bag's item lets go first, so that it keeps no pointer to a bag that has been
        // removed.
        if (keys.bag->bagItem) keys.bag->bagItem->ownBag = nullptr;
        ItemCliRemoveBag(keys.inventory, keys.bag);
        return;
    case 336:
        if (NeedInventory(w[1], &keys)) ItemCliSetCarriedItem(keys.inventory, ItemOrNone(w[2]));
        return;
    case 337: {
        CItem* item1 = ItemCliItemFind(w[2]);
        // Keys has room for one item, so the first is looked up separately and reported through
        // Need.
        if (Need(item1, "item", w[2]) && NeedItem(w[3], &keys) && NeedInventory(w[1], &keys))
            ItemCliSwapItems(item1, keys.item);
        return;
    }
    case 338: return BagUnequip(w);
    case 339: { // the tome is an item the client holds, whose name the window shows; 0 names none, even when the
                // server made an item of that id
        const CItem* tome = w[1] ? ItemCliItemFind(w[1]) : nullptr;
        if (!tome || !tome->IsDetailHigh()) return RefuseText("tome %u is unknown or without detail", w[1]);
        return Broadcast(UI_MSG_OPEN_SKILL_TOME, {w[1], w[2], w[3]});
    }
    case 340:
    case 341:
        // 341 clears the price. Its record ends after the item id, so word 2 must not be read for
        // it.
        if (ItemCliItemSetListPrice(w[1], w[0] == 340 ? w[2] : 0)) ItemCliItemChanged(w[1]);
        return;
    case 342: return ItemCliMarketAddEntry(w[1], w[2], w[3], w[4]);
    case 343: ItemCliMarketSetPage(w[1], w[2]); return;
    case 344:
        if (!NeedItem(w[1], &keys)) return;
        ItemCliUnassign(w[1]);
        // The flag is cleared even for an item without an agent; only the state change below needs
        // one, and agentId is 0 when there is none.
        keys.item->data.flags &= ~(1u << 13);
        if (keys.item->agentId) ItemCliViews()->SetState(keys.item->agentId, w[2]);
        return;
    case 345:
        if (NeedItem(w[1], &keys)) keys.item->profession = (uint8_t)w[2];
        return;
    case 346:
        // Announced only when both ids are equal and not 0; anything else is ignored without a
        // refusal.
        if (w[1] && w[1] == w[2]) Broadcast(UI_MSG_CHAR_CREATE_ITEMS_READY, {w[1]});
        return;
    case 347: {
        const EquipSpecMsg& m = *(const EquipSpecMsg*)record;
        return ItemCliFillEquipSpec(m.inventoryId, m.count, m.entries);
    }
    case 348: return PreviewReplace(w[1], w[2]);
    case 349:
    case 350: {
        const SummaryMsg& m = *(const SummaryMsg*)record;
        if (!ModelFileOk(m.summary, nullptr)) return;
        // After the check and before the store, so that the summary finds no old item to update.
        if (w[0] == 350) DropForReplace(m.summary.itemId);
        bool existed = false;
        if (SetSummary(m.summary, &existed) && existed && w[0] == 349) ItemCliItemChanged(m.summary.itemId);
        return;
    }
    case 351: {
        const DetailMsg& m = *(const DetailMsg*)record;
        SetDetail(m.itemId, m.detail);
        return;
    }
    case 352:
    case 353: return Full(*(const FullMsg*)record, w[0] == 353);
    case 354: return BroadcastList(UI_MSG_ITEM_SERVER_REQUEST, *(const ListMsg*)record);
    case 355: return Broadcast(UI_MSG_SALVAGE_CLOSE, {});
    case 356: return Broadcast(UI_MSG_SALVAGE_SIGNAL, {});
    case 357: return Broadcast(UI_MSG_ITEM_TRANSACTION_CLEAR, {});
    case 358: return Broadcast(UI_MSG_ITEM_TRANSACTION_RESULT, {w[1]});
    case 359: return ItemCliViews()->AnnounceFor(w[1], w[2]);
    case 360: return Broadcast(UI_MSG_ITEM_UPGRADE_OPEN, {w[1], w[2]});
    case 361: return BroadcastList(UI_MSG_ITEM_UPGRADE_REPLY, *(const ListMsg*)record);
    case 362: return Broadcast(UI_MSG_ITEM_UPGRADE_CLOSE, {});
    case 363: return Broadcast(UI_MSG_ITEM_UPGRADE_SIGNAL, {});
    case 364: return Broadcast(UI_MSG_ITEM_SERVER_NOTICE, {w[1]});
    // Reached only if a row is added to s_handlers without a case here.
    default: ASSERT_SWITCH(w[0]);
    }
}

// HandleMsg returns from many places; this wrapper ensures that currentMsg is back to 0 after each
// of them, so later refusals do not count as part of this message. The result is true even after a
// refusal, which keeps the connection.
bool Handle(const void* record, void*) {
    ItemCliContext* c = ItemCliContextGet();
    c->currentMsg = *(const uint32_t*)record;
    HandleMsg(record);
    c->currentMsg = 0;
    return true;
}

} // namespace

// The tables are static, so the pointer stays valid for the whole run and the caller frees
// nothing.
const MsgRows* ItemCliMsgRows() {
    static const MsgRows s_rows = {s_sendMsgs, arrsize(s_sendMsgs), s_handlers, arrsize(s_handlers)};
    return &s_rows;
}
