// The friends window: the friend table in five collapsible groups (friends online and offline, ignored players,
// party and trade partners), the status the friends service shows to others, boxes that add names to the friend
// and ignore lists, and the character action menu on every listed person. While the friends service is
// unavailable it shows the re-authentication prompt instead. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

struct FriendEntry;

constexpr unsigned FRIEND_GROUPS = 5;
// Children of the window: the list content while the friends service is available, else the prompt.
enum : unsigned {
    FRIENDS_CHILD_CONTENT = 0,
    FRIENDS_CHILD_REAUTH = 1,
};
// Items of the content's list: the status bar, then the groups 0 to 4.
enum : unsigned {
    FRIENDS_ITEM_STATUS = 1,
    FRIENDS_ITEM_GROUP_FIRST = 2,
};
// The status bar's children.
enum : unsigned {
    FRIENDS_STATUS_CHILD_NAME = 0,
    FRIENDS_STATUS_CHILD_LABEL = 1,
    FRIENDS_STATUS_CHILD_LIST = 2,
};
// Child 0 of a group is its list of items; the rename dialog is child 5.
enum : unsigned {
    FRIENDS_GROUP_CHILD_ITEMS = 0,
    FRIENDS_GROUP_CHILD_RENAME = 5,
};
enum : unsigned {
    FRIENDS_GROUP_ITEM_ADD_FRIEND = 1,
    FRIENDS_GROUP_ITEM_ADD_IGNORE = 2,
    FRIENDS_GROUP_ITEM_ENTRIES = 3,
    FRIENDS_GROUP_ITEM_HEADER = 4,
};
// An entry's children.
enum : unsigned {
    FRIENDS_ENTRY_CHILD_ACTION = 0,
    FRIENDS_ENTRY_CHILD_NAME = 1,
    FRIENDS_ENTRY_CHILD_STATUS = 2,
};
// The rename dialog's children.
enum : unsigned {
    FRIENDS_RENAME_CHILD_CONFIRM = 0,
    FRIENDS_RENAME_CHILD_CANCEL = 1,
    FRIENDS_RENAME_CHILD_OLD = 3,
    FRIENDS_RENAME_CHILD_NEW = 5,
    FRIENDS_RENAME_CHILD_ERROR = 6,
};

// The display group of an entry (0-4), FRIEND_GROUPS for none.
unsigned GmFriendsListGroupOf(const FriendEntry& entry);
// Order of the entry list: friend names, only ASCII letters folded to one case.
int GmFriendsListCompareNames(const char16_t* a, const char16_t* b);

unsigned FriendsProc(const FrameMsgHdr* hdr, void* data, void* result);
