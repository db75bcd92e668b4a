// The friend list: the account's friends and ignored players as the authentication server reports them, and two
// kinds of entries kept only by the client. Requests go to the authentication connection; the table changes
// when its friend events arrive, and every change is broadcast to the windows. UI thread.
#pragma once
#include <cstdint>

constexpr unsigned FRIEND_CATEGORIES = 5;
enum : uint32_t {
    FRIEND_CATEGORY_NONE = 0,
    FRIEND_CATEGORY_FRIEND = 1,  // kept by the server
    FRIEND_CATEGORY_IGNORED = 2, // kept by the server
    // 3 and 4 are kept only by the client.
};
constexpr unsigned FRIEND_STATUSES = 4; // online statuses 0-3
constexpr uint32_t FRIEND_STATUS_UNKNOWN = 4;
constexpr unsigned FRIEND_NAME_CHARS = 20; // terminator included

struct FriendEntry {
    uint32_t category;
    uint32_t status;
    uint8_t guid[16]; // the friend's user id; all zero: not known
    char16_t friendName[FRIEND_NAME_CHARS];
    char16_t charName[FRIEND_NAME_CHARS]; // the friend name while none is known
    uint32_t friendId;
    uint32_t location; // 0: none
};

// UI_MSG_FRIEND_STATUS's payload: the entry as it is now, with its category and status before the change.
struct FriendStatusMsg {
    const FriendEntry* entry;
    uint32_t category;
    uint32_t status;
};
// UI_MSG_FRIEND_RENAME_RESULT's payload.
struct FriendRenameMsg {
    const char16_t* name;
    uint32_t result;
};

// Around a login: the table starts empty and follows the authentication connection's friend events.
void FriendInit();
void FriendShutdown();
// Also called FriendListReset.
void FriendClear();

// Categories 3 and 4 change the table at once; the others only ask the server.
void FriendAdd(const char16_t* characterName, const char16_t* friendName, unsigned category);
void FriendRemove(unsigned friendId);
void FriendSetCategory(unsigned friendId, unsigned category);
void FriendRename(unsigned friendId, const char16_t* name);
void FriendSetMyStatus(unsigned status);
unsigned FriendGetMyStatus();

const FriendEntry* FriendGet(unsigned friendId);
// Position 0 starts; null at the end.
const FriendEntry* FriendEnum(unsigned* position);
const FriendEntry* FriendFindByName(const char16_t* friendName);
const FriendEntry* FriendFindByCharName(const char16_t* charName);
const FriendEntry* FriendFindByGuid(const uint8_t guid[16]);
unsigned FriendGetCategoryCount(unsigned category);
// An entry with this character name is in the ignored category; null is no name.
bool FriendIsIgnored(const char16_t* charName);
