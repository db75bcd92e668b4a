// The friend table: entries indexed by friend id, with a hash table per lookup.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Friend/Friend.h"
#include "Net/Cli/NetGameClient.h"

struct FriendNode {
    FriendEntry entry;
    THashLink<FriendNode> byName;
    THashLink<FriendNode> byChar;
    THashLink<FriendNode> byGuid; // linked only with a guid
};

struct FriendTable {
    TArray<FriendNode*> array; // by friend id; slot 0 stays empty
    TArray<uint32_t> freeIds;  // reused before the array grows
    unsigned categoryCount[FRIEND_CATEGORIES];
    THashTableDeclare<FriendNode, &FriendNode::byName> friendTable;
    THashTableDeclare<FriendNode, &FriendNode::byChar> characterTable;
    THashTableDeclare<FriendNode, &FriendNode::byGuid> friendUserGuidTable;
    unsigned myStatus;
};

unsigned FriendGuidHash(const uint8_t guid[16]);
// The server's friend update (event kind 38), names cut to the fields in place.
void FriendOnUpdate(NetFriendResult* r);
// A player's status notice: a listed friend's status and identity, names cut to the fields in place.
void FriendOnNotice(NetPlayerNotice* n);
