// The friend events as the authentication connection posts them: a friend update (its error, category, the id's
// byte repeated, names; id byte 0 leaves the id empty) and a player's status notice.
#pragma once
#include <cstring>

#include "Base/Rtl/Str.h"
#include "Net/Cli/NetGameClient.h"

inline NetFriendResult FriendEventUpdate(uint32_t error, uint32_t category, uint8_t idByte, const char16_t* friendName,
                                         const char16_t* charName = u"") {
    NetFriendResult r = {};
    r.error = error;
    r.value = category;
    if (idByte) memset(r.friendId, idByte, 16);
    StrCopy(r.friendName, friendName, NET_CHARACTER_NAME_CHARS);
    StrCopy(r.characterName, charName, NET_CHARACTER_NAME_CHARS);
    return r;
}

inline NetPlayerNotice FriendEventNotice(uint32_t status, uint8_t idByte, const char16_t* friendName,
                                         const char16_t* charName) {
    NetPlayerNotice n = {};
    n.value = status;
    memset(n.id, idByte, 16);
    StrCopy(n.names[0], friendName, NET_CHARACTER_NAME_CHARS);
    StrCopy(n.names[1], charName, NET_CHARACTER_NAME_CHARS);
    return n;
}
