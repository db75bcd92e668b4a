// The vendor window: one floating window in which every NPC service is carried out, one tab per service the
// server opened, each page its own frame class from a table indexed by the service id. The pages share the
// conventions below: a page is created with the transaction's open payload, marks a request as issued, shows the
// server's failure text in a message box and closes the window with notification 7. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

// Message 84 to the window: add the page of a service (data: the CharTransactionOpen payload). Message 84 to a
// page: the player switched tabs (no data).
constexpr unsigned VENDOR_MSG_ADD_PAGE = FRAME_MSG_EX;
constexpr unsigned VN_PAGE_MSG_TAB_SWITCHED = FRAME_MSG_EX;
constexpr unsigned VN_PAGE_NOTIFY_CLOSE = 7;
constexpr unsigned VENDOR_CHILD_PAGES = 0;
unsigned VendorProc(const FrameMsgHdr* hdr, void* data, void* result);

// The text a page shows when the server reports a request of the service failed with the result code.
TextStringId VnTransactionErrorTextId(uint32_t service, uint32_t resultCode);
// The flag preference that remembers whether a carried bag is listed in the vendor's inventory pane; PREF_FLAGS
// for none.
unsigned VnBagGetPrefFlag(unsigned bag);

// A page's request: the issued bit set after sending, and the server's answer to it. On an update of the page's
// service while issued the bit clears and the result text replaces the page's message box at the child code;
// ShowDone answers whether a done message completes the page's request (and clears the bit).
constexpr uint32_t VN_PAGE_FLAG_ISSUED = 0x1;
void VnPageShowUpdate(FrameId page, uint32_t service, uint32_t* flags, const uint32_t* update, unsigned boxCode);
bool VnPageTakeDone(uint32_t service, uint32_t* flags, const uint32_t* done);
// The player's carried gold; 0 while the player has no inventory (before the server sends it, after it takes it).
uint32_t VnPlayerGold();

// The merchant pages of services 1 (buy) and 11 (sell).
unsigned VnBuyProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnBuyItemProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnSellProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnSellItemProc(const FrameMsgHdr* hdr, void* data, void* result);
// Children of the buy page and of its entries.
enum : unsigned {
    VN_BUY_CHILD_BUY = 0,
    VN_BUY_CHILD_EXIT = 1,
    VN_BUY_CHILD_LIST = 2,
    VN_BUY_CHILD_GOLD = 3,
    VN_BUY_CHILD_DETAIL = 4,
    VN_BUY_CHILD_HELP = 5,
    VN_BUY_CHILD_GOLD_TEXT = 6,
    VN_BUY_CHILD_RESULT = 7,
    VN_BUY_ITEM_CHILD_PRICE = 4,
    VN_BUY_ITEM_CHILD_QUANTITY = 5,
};
// Children of the sell page and of its entries.
enum : unsigned {
    VN_SELL_CHILD_EXIT = 0,
    VN_SELL_CHILD_SELL = 1,
    VN_SELL_CHILD_DETAIL = 2,
    VN_SELL_CHILD_INVENTORY = 3,
    VN_SELL_CHILD_HELP = 4,
    VN_SELL_CHILD_RESULT = 5,
    VN_SELL_CHILD_CONFIRM = 6,
    VN_SELL_ITEM_CHILD_PRICE = 4,
    VN_SELL_ITEM_CHILD_STACK = 5,
    VN_SELL_ITEM_CHILD_QUANTITY = 6,
};
// The unit price of an item of the value at the price factor: twice the value scaled; false when the factor is
// negative or not finite, or the price does not fit 32 bits.
bool VnBuyUnitPrice(uint32_t value, float factor, uint32_t* price);
// A price on a gold display: the amount, or "?" in its digits when it is unknown or does not fit 32 bits.
void VnShowPrice(FrameId gold, bool known, uint64_t total);

// The crafter page of service 3. It keeps the crafting element cache while it lives.
unsigned VnCraftProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnCraftItemProc(const FrameMsgHdr* hdr, void* data, void* result);
// The element costs of a formula and one element's cost.
unsigned VnCraftFormulaProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnCraftElementProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnCraftSkillPointProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    VN_CRAFT_CHILD_CRAFT = 0,
    VN_CRAFT_CHILD_EXIT = 1,
    VN_CRAFT_CHILD_LIST = 2,
    VN_CRAFT_CHILD_GOLD = 3,
    VN_CRAFT_CHILD_DETAIL = 4,
    VN_CRAFT_CHILD_HELP = 5,
    VN_CRAFT_CHILD_GOLD_TEXT = 6,
    VN_CRAFT_CHILD_RESULT = 7,
    VN_CRAFT_ITEM_CHILD_FORMULA = 4,
    VN_CRAFT_ITEM_CHILD_GOLD = 5,
    VN_CRAFT_ITEM_CHILD_QUANTITY = 6,
    VN_CRAFT_ITEM_CHILD_SKILL_POINT = 7,
    VN_CRAFT_ELEMENT_CHILD_COUNT = 0,
    VN_CRAFT_ELEMENT_CHILD_IMAGE = 1,
};
// To a craft entry: the player's stacks of an element changed (data: the element, or ITEM_ELEMENTS for any).
constexpr unsigned VN_CRAFT_ITEM_MSG_ELEMENT = FRAME_MSG_EX + 8;
// To the formula control (data: VnCraftCost), to an element slot (VnCraftElementCost) and to the skill-point cost
// (data: the cost).
constexpr unsigned VN_CRAFT_MSG_SET = FRAME_MSG_EX;
struct VnCraftCost {
    unsigned formula;
    uint32_t multiplier;
    uint32_t quantity;
};
struct VnCraftElementCost {
    unsigned element;
    uint64_t need;
    uint32_t held;
};
constexpr unsigned VN_CRAFT_FORMULA_SLOTS = 4;
// The image of an element in the element art; -1 (none) from ITEM_ELEMENTS on.
unsigned VnCraftElementImage(unsigned element);

// The collector page of service 2.
unsigned VnCollectProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    VN_COLLECT_CHILD_WANTED = 0,
    VN_COLLECT_CHILD_MISSING = 1,
    VN_COLLECT_CHILD_TEXT = 2,
    VN_COLLECT_CHILD_TROPHY = 3,
    VN_COLLECT_CHILD_LIST = 4,
    VN_COLLECT_CHILD_DETAIL = 5,
    VN_COLLECT_CHILD_ACCEPT = 6,
    VN_COLLECT_CHILD_EXIT = 7,
    VN_COLLECT_CHILD_RESULT = 8,
};

// The picture buttons that filter a page (professions, item types): a column of the art, the next image while
// pressed, the check mark over it while checked and the highlight while the mouse is over it. Each button class
// makes its art when first used and releases it with the class.
struct VnPictureButtonArt {
    HFrameImageList images, check, highlight;
};
void VnPictureButtonArtCreate(VnPictureButtonArt* art, uint32_t imageArt, unsigned images, uint32_t highlightArt);
void VnPictureButtonArtRelease(VnPictureButtonArt* art);
void VnPictureButtonBuildLayers(FrameId button, const VnPictureButtonArt& art, unsigned column,
                                const FrameMsgBuildLayers& build);

// The trader buy page of service 12 and its entries, and the profession filter buttons.
unsigned VnTradeBuyProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnTradeBuyItemProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnProfessionButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    VN_TRADE_BUY_CHILD_QUOTE_BACKGROUND = 0,
    VN_TRADE_BUY_CHILD_BUY = 1,
    VN_TRADE_BUY_CHILD_EXIT = 2,
    VN_TRADE_BUY_CHILD_PROFESSION = 3, // "profBtn0" to "profBtn10"
    VN_TRADE_BUY_CHILD_REQUEST_QUOTE = 14,
    VN_TRADE_BUY_CHILD_RESULT = 15,
    VN_TRADE_BUY_CHILD_GOLD = 16,
    VN_TRADE_BUY_CHILD_DETAIL = 17,
    VN_TRADE_BUY_CHILD_LIST = 18,
    VN_TRADE_BUY_CHILD_GOLD_LABEL = 19,
    VN_TRADE_BUY_CHILD_HELP = 20,
    VN_TRADE_BUY_CHILD_HELP_QUOTE = 21,
    VN_TRADE_ITEM_CHILD_GOLD = 4,
    VN_TRADE_ITEM_CHILD_LABEL = 5,
    VN_TRADE_ITEM_CHILD_UNKNOWN = 6,
};
// To a trader entry: the price (data; 0 unknown), which both kinds of entry show alike.
constexpr unsigned VN_TRADE_ITEM_MSG_SET_PRICE = FRAME_MSG_EX + 7;
void VnTradeItemSetPrice(FrameId entry, uint32_t price);
// To a profession button: its profession (result) and a new one (data).
constexpr unsigned VN_PROFESSION_MSG_GET = FRAME_MSG_EX + 11;
constexpr unsigned VN_PROFESSION_MSG_SET = FRAME_MSG_EX + 12;

// The customization page of service 4 and its entries; the filter hides what cannot be customized.
unsigned VnCustomizeProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnCustomizeItemProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnCustomizeFilter(uint32_t itemId, uintptr_t filterData);
enum : unsigned {
    VN_CUSTOMIZE_CHILD_EXIT = 0,
    VN_CUSTOMIZE_CHILD_CUSTOMIZE = 1,
    VN_CUSTOMIZE_CHILD_DETAIL = 2,
    VN_CUSTOMIZE_CHILD_INVENTORY = 3,
    VN_CUSTOMIZE_CHILD_HELP = 4,
    VN_CUSTOMIZE_CHILD_RESULT = 5,
    VN_CUSTOMIZE_ITEM_CHILD_GOLD = 4,
    VN_CUSTOMIZE_ITEM_CHILD_CUSTOMIZED = 5,
};
// To a customization entry: the fee (data).
constexpr unsigned VN_CUSTOMIZE_ITEM_MSG_SET_FEE = FRAME_MSG_EX + 7;

// The skill trainer page of service 10.
unsigned VnLearnSkillProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    VN_LEARN_SKILL_CHILD_ACCEPT = 0,
    VN_LEARN_SKILL_CHILD_CANCEL = 1,
    VN_LEARN_SKILL_CHILD_RESULT = 2,
    VN_LEARN_SKILL_CHILD_LIST = 3,
    VN_LEARN_SKILL_CHILD_COST = 4,
};

// The account name page of service 0, its name entries (create record VnAcctNameEntry) and the confirmation dialog
// (create parameter: the name to confirm).
unsigned VnAcctNameSetProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnAcctNameEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnAcctNameConfirmProc(const FrameMsgHdr* hdr, void* data, void* result);
struct VnAcctNameEntry {
    uint32_t current; // the account's name now
    char16_t name[21];
};
enum : unsigned {
    VN_ACCT_NAME_CHILD_HELP = 0,
    VN_ACCT_NAME_CHILD_LIST = 1,
    VN_ACCT_NAME_CHILD_EXIT = 2,
    VN_ACCT_NAME_CHILD_SET = 3,
    VN_ACCT_NAME_CHILD_CONFIRM = 4,
    VN_ACCT_NAME_CHILD_RESULT = 5,
    VN_ACCT_NAME_ENTRY_CHILD_SELECTION = 0,
    VN_ACCT_NAME_ENTRY_CHILD_NAME = 1,
    VN_ACCT_NAME_ENTRY_CHILD_CURRENT = 2,
    VN_ACCT_NAME_CONFIRM_CHILD_PROMPT = 0,
    VN_ACCT_NAME_CONFIRM_CHILD_EDIT = 1,
    VN_ACCT_NAME_CONFIRM_CHILD_OK = 2,
    VN_ACCT_NAME_CONFIRM_CHILD_CANCEL = 3,
};
// The name entries' order: by name over the shorter length; nonzero when a belongs after b.
int VnAcctNameSortEntries(FrameId a, FrameId b);
// To a name entry: its name (result: a TArray<char16_t>). From the dialog: confirmed, cancelled.
constexpr unsigned VN_ACCT_NAME_ENTRY_MSG_GET_NAME = FRAME_MSG_EX + 2;
constexpr unsigned VN_ACCT_NAME_CONFIRM_NOTIFY_OK = 7, VN_ACCT_NAME_CONFIRM_NOTIFY_CANCEL = 8;

// The trader sell page of service 13, its entries and the filter of what the trader of an item kind takes.
unsigned VnTradeSellProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnTradeSellItemProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnTradeSellFilter(uint32_t itemId, uintptr_t kind);
enum : unsigned {
    VN_TRADE_SELL_CHILD_QUOTE_BACKGROUND = 0,
    VN_TRADE_SELL_CHILD_EXIT = 1,
    VN_TRADE_SELL_CHILD_REQUEST_QUOTE = 2,
    VN_TRADE_SELL_CHILD_SELL = 3,
    VN_TRADE_SELL_CHILD_RESULT = 4,
    VN_TRADE_SELL_CHILD_DETAIL = 5,
    VN_TRADE_SELL_CHILD_INVENTORY = 6,
    VN_TRADE_SELL_CHILD_HELP = 7,
    VN_TRADE_SELL_CHILD_HELP_QUOTE = 8,
    VN_TRADE_SELL_ITEM_CHILD_QUANTITY = 7,
};
// To a sell entry: the batch size (data).
constexpr unsigned VN_TRADE_SELL_ITEM_MSG_SET_BATCH = FRAME_MSG_EX + 8;

// The guild registrar's registration page of service 8 and its name form (the guild's name and tag).
unsigned VnGuildRegisterProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    VN_GUILD_REGISTER_CHILD_REGISTER = 0,
    VN_GUILD_REGISTER_CHILD_EXIT = 1,
    VN_GUILD_REGISTER_CHILD_FORM = 2,
    VN_GUILD_REGISTER_CHILD_GUILD = 3,
    VN_GUILD_REGISTER_CHILD_FEE = 4,
    VN_GUILD_REGISTER_CHILD_RESULT = 5,
    VN_GUILD_REGISTER_FORM_CHILD_NAME = 0,
    VN_GUILD_REGISTER_FORM_CHILD_TAG = 1,
    VN_GUILD_REGISTER_FORM_CHILD_NAME_LABEL = 2,
    VN_GUILD_REGISTER_FORM_CHILD_TAG_LABEL = 3,
};
// To the name form: the name and the tag (data: the buffer's size in characters; result: the buffer), and whether
// both are valid (result: u32). It notifies 7 when either changes.
constexpr unsigned VN_GUILD_REGISTER_FORM_MSG_GET_NAME = FRAME_MSG_EX,
                   VN_GUILD_REGISTER_FORM_MSG_GET_TAG = FRAME_MSG_EX + 1,
                   VN_GUILD_REGISTER_FORM_MSG_IS_VALID = FRAME_MSG_EX + 2;
constexpr unsigned VN_GUILD_REGISTER_FORM_NOTIFY_CHANGED = 7;

// The guild services page of service 5 and its entries (create record VnGuildServiceEntry; with the detail style
// the selected service's pane with its description).
unsigned VnGuildAddServiceProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnGuildServiceEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
struct VnGuildServiceEntry {
    uint32_t service;
    uint32_t owned;
};
constexpr unsigned VN_GUILD_SERVICE_ENTRY_STYLE_DETAIL = 0x1000;
enum : unsigned {
    VN_GUILD_SERVICE_CHILD_HELP = 0,
    VN_GUILD_SERVICE_CHILD_BUY = 1,
    VN_GUILD_SERVICE_CHILD_EXIT = 2,
    VN_GUILD_SERVICE_CHILD_LIST = 3,
    VN_GUILD_SERVICE_CHILD_DETAIL = 4,
    VN_GUILD_SERVICE_CHILD_RESULT = 5,
    VN_GUILD_SERVICE_ENTRY_CHILD_ICON = 0,
    VN_GUILD_SERVICE_ENTRY_CHILD_OWNED = 1,
    VN_GUILD_SERVICE_ENTRY_CHILD_NAME = 2,
    VN_GUILD_SERVICE_ENTRY_CHILD_DESC = 3,
    VN_GUILD_SERVICE_ENTRY_CHILD_PRICE = 4,
    VN_GUILD_SERVICE_ENTRY_CHILD_SELECTION = 5,
};
// To an entry: the unselected and the selected look, owned or not (data), the service (data).
enum : unsigned {
    VN_GUILD_SERVICE_ENTRY_MSG_UNSELECTED = FRAME_MSG_EX,
    VN_GUILD_SERVICE_ENTRY_MSG_SELECTED = FRAME_MSG_EX + 1,
    VN_GUILD_SERVICE_ENTRY_MSG_SET_OWNED = FRAME_MSG_EX + 2,
    VN_GUILD_SERVICE_ENTRY_MSG_SET_SERVICE = FRAME_MSG_EX + 3,
};

// The guild faction page of service 6 (the faction is the opening's value a) and its name confirmation (create
// parameter: the faction).
unsigned VnGuildAdjustFactionProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned VnGuildAdjustConfirmProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    VN_GUILD_FACTION_CHILD_STATUS = 0,
    VN_GUILD_FACTION_CHILD_REQUIREMENT = 1,
    VN_GUILD_FACTION_CHILD_DONATE = 2,
    VN_GUILD_FACTION_CHILD_EXIT = 3,
    VN_GUILD_FACTION_CHILD_CONFIRM = 4,
    VN_GUILD_FACTION_CHILD_RESULT = 5,
    VN_GUILD_FACTION_CONFIRM_CHILD_LABEL = 0,
    VN_GUILD_FACTION_CONFIRM_CHILD_TEXT = 1,
    VN_GUILD_FACTION_CONFIRM_CHILD_EDIT = 2,
};
// To the confirmation: whether the typed name matches (result: u32), the player's name (data). It notifies the
// match state (data), a finished edit with the matching name, and asks for the player's name (result: a buffer of
// 21 characters).
constexpr unsigned VN_GUILD_FACTION_CONFIRM_MSG_MATCHES = FRAME_MSG_EX,
                   VN_GUILD_FACTION_CONFIRM_MSG_SET_NAME = FRAME_MSG_EX + 1;
constexpr unsigned VN_GUILD_FACTION_CONFIRM_NOTIFY_MATCH = 7, VN_GUILD_FACTION_CONFIRM_NOTIFY_DONATE = 8,
                   VN_GUILD_FACTION_CONFIRM_NOTIFY_GET_NAME = 9;

// The unlock pages' cost display and account features summary. An unlock kind is what the selection would unlock:
// an upgrade component for the base item type 0, another component, a skill, an elite skill, nothing.
enum : unsigned {
    VN_UNLOCK_KIND_COMPONENT_TYPE_0 = 0,
    VN_UNLOCK_KIND_COMPONENT = 1,
    VN_UNLOCK_KIND_SKILL = 2,
    VN_UNLOCK_KIND_ELITE_SKILL = 3,
    VN_UNLOCK_KIND_NONE = 4,
};
// The reward-point statistic the unlocks are paid with.
constexpr unsigned VN_STAT_REWARD_POINTS = 11;
// The account unlock type a kind uses: the first with features left, else the one it falls back to;
// ACCOUNT_UNLOCK_TYPES for none.
unsigned VnRewardPointsGetUnlockType(unsigned kind);
// A cost display (style 0x1000: coloured by whether it can be paid) or, with the style below, the points available.
// Messages: whether the cost can be paid (result: bool), the cost (data), the unlock kind (data).
constexpr unsigned REWARD_POINTS_STYLE_COLOR = 0x1000, REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL = 0x2000;
enum : unsigned {
    VN_REWARD_POINTS_MSG_CAN_AFFORD = FRAME_MSG_EX,
    VN_REWARD_POINTS_MSG_SET_COST = FRAME_MSG_EX + 1,
    VN_REWARD_POINTS_MSG_SET_KIND = FRAME_MSG_EX + 2,
};
unsigned VnRewardPointsProc(const FrameMsgHdr* hdr, void* data, void* result);
// The summary of the unlock features left (style ACCOUNT_FEATURES_SUMMARY_STYLE_INCLUDE_ALL required). Messages:
// whether none are left (result: bool), the highlighted kind (data).
constexpr unsigned ACCOUNT_FEATURES_SUMMARY_STYLE_INCLUDE_ALL = 0x1000;
enum : unsigned {
    VN_FEATURES_SUMMARY_MSG_IS_EMPTY = FRAME_MSG_EX,
    VN_FEATURES_SUMMARY_MSG_SET_KIND = FRAME_MSG_EX + 1,
};
unsigned VnAccountFeaturesSummaryProc(const FrameMsgHdr* hdr, void* data, void* result);

// The skill unlock page of service 16: a profession's skills offered for the account, unlocked for reward points
// or an unlock feature.
unsigned VnUnlockSkillProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    VN_UNLOCK_SKILL_CHILD_SUMMARY = 0,
    VN_UNLOCK_SKILL_CHILD_UNLOCK = 1,
    VN_UNLOCK_SKILL_CHILD_EXIT = 2,
    VN_UNLOCK_SKILL_CHILD_RESULT = 3,
    VN_UNLOCK_SKILL_CHILD_LIST = 4,
    VN_UNLOCK_SKILL_CHILD_POINTS = 5,
    VN_UNLOCK_SKILL_CHILD_COST = 6,
    VN_UNLOCK_SKILL_CHILD_HELP = 7,
    VN_UNLOCK_SKILL_CHILD_PROFESSION = 8, // 8 to 17
};

// The item unlock page of service 15: item-type buttons choose the upgrade components the server offers, listed in
// groups (by profession for components of base type 0), unlocked for reward points or an unlock feature.
unsigned VnUnlockItemProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    VN_UNLOCK_ITEM_CHILD_SUMMARY = 0,
    VN_UNLOCK_ITEM_CHILD_UNLOCK = 1,
    VN_UNLOCK_ITEM_CHILD_EXIT = 2,
    VN_UNLOCK_ITEM_CHILD_RESULT = 3,
    VN_UNLOCK_ITEM_CHILD_DETAIL = 4,
    VN_UNLOCK_ITEM_CHILD_VIEW = 5, // its content lists the groups by code
    VN_UNLOCK_ITEM_CHILD_POINTS = 6,
    VN_UNLOCK_ITEM_CHILD_COST = 7,
    VN_UNLOCK_ITEM_CHILD_HELP = 8,
    VN_UNLOCK_ITEM_CHILD_TYPE = 9, // 9 to 20
    VN_UNLOCK_ITEM_GROUP_CHILD_HEADER = 0,
    VN_UNLOCK_ITEM_GROUP_CHILD_LIST = 1, // the entries, by item id
    VN_UNLOCK_ITEM_ENTRY_CHILD_TAG = 4,
};
// To a group: clear its selection, add an entry (data: the item id's address), the selected item (result: u32, 0
// for none). A group notifies that one of its entries was selected, then the item (data); that its selection was
// cleared; a double click.
enum : unsigned {
    VN_UNLOCK_ITEM_GROUP_MSG_CLEAR_SELECTION = FRAME_MSG_EX,
    VN_UNLOCK_ITEM_GROUP_MSG_ADD = FRAME_MSG_EX + 2,
    VN_UNLOCK_ITEM_GROUP_MSG_GET_SELECTION = FRAME_MSG_EX + 4,
};
enum : unsigned {
    VN_UNLOCK_ITEM_GROUP_NOTIFY_SELECTED = 8,
    VN_UNLOCK_ITEM_GROUP_NOTIFY_DOUBLE_CLICK = 9,
    VN_UNLOCK_ITEM_GROUP_NOTIFY_CLEARED = 10,
    VN_UNLOCK_ITEM_GROUP_NOTIFY_ITEM = 11,
};
// To a type button: its item type (result: unsigned), a new one (data).
constexpr unsigned VN_UNLOCK_ITEM_TYPE_MSG_GET = FRAME_MSG_EX + 11, VN_UNLOCK_ITEM_TYPE_MSG_SET = FRAME_MSG_EX + 12;
// The unlock kind of a listed item: by the base type its component upgrades; VN_UNLOCK_KIND_NONE for an item that
// is no known component or whose target the service does not sell.
unsigned VnUnlockItemKind(uint32_t itemId);

// The hero unlock page of service 14: the offered heroes with their prices and a preview, unlocked for reward
// points, one at a time.
unsigned VnUnlockHeroProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    VN_UNLOCK_HERO_CHILD_INTRO = 0,
    VN_UNLOCK_HERO_CHILD_POINTS = 1,
    VN_UNLOCK_HERO_CHILD_PRICE = 2,
    VN_UNLOCK_HERO_CHILD_LIST = 3,
    VN_UNLOCK_HERO_CHILD_UNLOCK = 4,
    VN_UNLOCK_HERO_CHILD_EXIT = 5,
    VN_UNLOCK_HERO_CHILD_RESULT = 6,
    VN_UNLOCK_HERO_LIST_CHILD_PREVIEW = 0,
    VN_UNLOCK_HERO_LIST_CHILD_VIEW = 1,
    VN_UNLOCK_HERO_ENTRY_CHILD_TITLE = 0,
    VN_UNLOCK_HERO_ENTRY_CHILD_PRICE = 2,
    VN_UNLOCK_HERO_ENTRY_CHILD_HIGHLIGHT = 3,
};
