// The account client: account-wide state the game server sends (promotion timers, account, skill and PvP unlocks)
// and the player's skill and equipment templates with their text codes. UI thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/BitArray.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"

constexpr unsigned ACCOUNT_PROMOTIONS = 10;

// Start-up: the account context's constructor and destructor for its property slot.
void AccountCliRegisterContext();
// The game's map changed: no promotion timers, nothing staged.
// Also called AccountCliResetGame.
void AccountCliReset();

unsigned AccountCliPromotionGetFirst(); // ACCOUNT_PROMOTIONS: none
// A value of the account's features (100: the extra storage panes bought); 0 for a feature never set.
uint32_t AccountCliGetFeatureValue(unsigned feature);
const TBitArray* AccountCliGetPvpUnlockBits();
// Also called AccountCliArePvpUnlocksLoaded.
bool AccountCliPvpUnlocksLoaded();
const TBitArray* AccountCliGetSkillUnlockBits();
const TBitArray* AccountCliGetAccountUnlockBits();
// The data words of a PvP unlock: the server's override, else the constant record's; false for an unknown index.
bool AccountCliUnlockGetData(unsigned unlockIndex, unsigned* count, const uint32_t** words);
// The name and value texts of a PvP unlock as the item client builds them from the unlock's data words.
void AccountCliUnlockGetName(unsigned unlockIndex, unsigned form, const CodedString** name, const CodedString** value);

// UI_MSG_PVP_ITEM_UNLOCKED's payload.
struct AccountPvpUnlockMsg {
    uint32_t unlockIndex;
    const CodedString* name;
    const CodedString* value;
    uint32_t firstWord; // of the constant unlock record, 0 when it has none
};

// Templates -------------------------------------------------------------------------------------------------------

constexpr unsigned ACCOUNT_TEMPLATE_ATTRIBS = 12;
constexpr unsigned ACCOUNT_TEMPLATE_SKILLS = 8;
constexpr unsigned ACCOUNT_TEMPLATE_ITEMS = 7;
constexpr unsigned ACCOUNT_TEMPLATE_UPGRADES = 3;
// The longest code either encoder writes, with its terminator.
constexpr unsigned ACCOUNT_TEMPLATE_CODE_CHARS = 64;

struct AccountTemplateDataSkill {
    uint32_t profPrimary; // 1-10; 0 only in an empty record
    uint32_t profSecondary;
    uint32_t attribCount; // below ACCOUNT_TEMPLATE_ATTRIBS
    uint32_t attrib[ACCOUNT_TEMPLATE_ATTRIBS];
    uint32_t attribValue[ACCOUNT_TEMPLATE_ATTRIBS]; // ranks 0-12
    uint32_t skill[ACCOUNT_TEMPLATE_SKILLS];        // bar order; 0: empty slot
};

struct AccountTemplateEquipItem {
    uint32_t slot;
    uint32_t pvpItem;
    uint32_t upgradeCount;
    uint32_t upgrade[ACCOUNT_TEMPLATE_UPGRADES]; // PvP unlock ids
    uint32_t color;                              // dye 0-13, never 1
};

struct AccountTemplateDataEquip {
    uint32_t itemCount;
    AccountTemplateEquipItem item[ACCOUNT_TEMPLATE_ITEMS];
};

enum : unsigned {
    ACCOUNT_TEMPLATE_CODE_SKILL = 0,
    ACCOUNT_TEMPLATE_CODE_EQUIP = 1,
    ACCOUNT_TEMPLATE_CODE_INVALID = 2,
};

// Errors of the template operations; the operations set ACCOUNT_TEMPLATE_OK first.
enum : unsigned {
    ACCOUNT_TEMPLATE_ERROR_CODE = 0, // the code is invalid
    ACCOUNT_TEMPLATE_ERROR_NAME = 1, // the name is empty once cleaned
    ACCOUNT_TEMPLATE_ERROR_FILE = 2, // the file could not be read or written
    ACCOUNT_TEMPLATE_OK = 3,
};

// text receives ACCOUNT_TEMPLATE_CODE_CHARS characters at most.
void AccountCliTemplateEncodeSkill(const AccountTemplateDataSkill& data, char16_t* text);
void AccountCliTemplateEncodeEquip(const AccountTemplateDataEquip& data, char16_t* text);
// A code ends at its first character outside the code alphabet. An invalid code clears the record.
bool AccountCliTemplateDecodeSkill(const char16_t* code, AccountTemplateDataSkill* skillData, unsigned* error);
bool AccountCliTemplateDecodeEquip(const char16_t* code, AccountTemplateDataEquip* equipData, unsigned* error);
unsigned AccountCliTemplateClassifyCode(const char16_t* code);
// Also called AccountCliTemplateSkillUsesSecondary.
bool AccountCliTemplateUsesSecondary(const AccountTemplateDataSkill& data);
void AccountCliTemplateClearUnusedSecondary(AccountTemplateDataSkill* data);

// The template store: one code per text file under the user's data folder, a folder tree per type. Names use
// '\' between folders and match files ignoring ASCII case.
enum : unsigned {
    ACCOUNT_TEMPLATE_TYPE_SKILL = 0,
    ACCOUNT_TEMPLATE_TYPE_EQUIP = 1,
    ACCOUNT_TEMPLATE_TYPES = 2,
};
constexpr unsigned ACCOUNT_TEMPLATE_STORE_LOCAL = 0;
constexpr unsigned ACCOUNT_TEMPLATE_STORES = 1;

void AccountCliTemplateLoad(unsigned type);
bool AccountCliTemplateIsReady(unsigned type);
void AccountCliTemplateUnload(unsigned type);
// The next template (or folder) id above *id directly inside the folder path (a prefix ending in '\', or empty);
// false and 0 at the end. 0 starts.
// Also called AccountCliTemplateEnumTemplates.
bool AccountCliTemplateEnumInFolder(unsigned type, const char16_t* filterPath, unsigned* templateId);
// Also called AccountCliTemplateEnumDirs.
bool AccountCliTemplateDirEnum(unsigned type, const char16_t* filterPath, unsigned* dirId);
const char16_t* AccountCliTemplateGetName(unsigned templateId); // the last component
const char16_t* AccountCliTemplateDirGetName(unsigned dirId);
unsigned AccountCliTemplateGetType(unsigned templateId);
unsigned AccountCliTemplateGetStore(unsigned templateId);
// Also called AccountCliTemplateGetRootPath.
void AccountCliTemplateGetFolderPath(unsigned type, char16_t* path, unsigned destChars);
bool AccountCliTemplateGetSkillData(unsigned templateId, AccountTemplateDataSkill* data, unsigned* error);
bool AccountCliTemplateGetEquipData(unsigned templateId, AccountTemplateDataEquip* data, unsigned* error);
bool AccountCliTemplateSaveSkill(unsigned store, const char16_t* name, const AccountTemplateDataSkill& data,
                                 unsigned* error);
bool AccountCliTemplateSaveEquip(unsigned store, const char16_t* name, const AccountTemplateDataEquip& data,
                                 unsigned* error);
void AccountCliTemplateRename(unsigned templateId, const char16_t* newName, unsigned* error);
bool AccountCliTemplateDelete(unsigned templateId, unsigned* error);
