/*
 * Keeps the friend table in step with the authentication server and tells the windows of changes.
 * For server categories the public calls only send a request; the table changes later, when the
 * answer comes through OnEvent to FriendOnUpdate or OnRenameResult. Client-only entries are
 * created and removed on the spot. All state is in s_table, where a node sits in the id array, in
 * the two name hash tables and, once its guid is known, in the guid table. A field that is a hash
 * key may change only while its node is out of that table.
 */
#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Comm/CommCli.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Friend/FriendLocal.h"
#include "Net/Cli/NetGameClient.h"

namespace {

constexpr unsigned FRIEND_TABLE_SLOTS = 64;
constexpr unsigned SERVER_CATEGORY_OTHER = 3;
// One past the last index of categoryCount, so it must not reach Create or SetCategory.
constexpr uint32_t CLIENT_CATEGORY_OTHER = 5; // a server category the client does not keep

FriendTable s_table;

bool IsClientOnly(unsigned category) {
    return category == 3 || category == 4;
}

// Both client-only categories look alike to the server: 3 and 4 are sent as 3.
unsigned ServerCategory(unsigned category) {
    return category <= FRIEND_CATEGORY_IGNORED ? category : SERVER_CATEGORY_OTHER;
}

bool HasGuid(const uint8_t guid[16]) {
    for (unsigned i = 0; i < 16; ++i)
        if (guid[i]) return true;
    return false;
}

FriendNode* FindName(const char16_t* name) {
    return s_table.friendTable.FindIf(StrHash(name),
                                      [name](const FriendNode* node) { return !StrCmp(node->entry.friendName, name); });
}

FriendNode* FindChar(const char16_t* name) {
    return s_table.characterTable.FindIf(
        StrHash(name), [name](const FriendNode* node) { return !StrCmp(node->entry.charName, name); });
}

FriendNode* FindGuid(const uint8_t guid[16]) {
    return s_table.friendUserGuidTable.FindIf(
        FriendGuidHash(guid), [guid](const FriendNode* node) { return MemCmp(node->entry.guid, guid, 16) == 0; });
}

void Broadcast(unsigned msg, const void* data) {
    FrameBroadcastMsg(msg, data, nullptr);
}

void BroadcastStatus(const FriendNode* node, uint32_t previousCategory, uint32_t previousStatus) {
    FriendStatusMsg msg = {&node->entry, previousCategory, previousStatus};
    Broadcast(UI_MSG_FRIEND_STATUS, &msg);
}

// The node leaves the table before its key changes and returns under the hash of the stored copy,
// which may be shorter than the name passed in.
void SetCharName(FriendNode* node, const char16_t* name) {
    s_table.characterTable.Remove(node);
    StrCopy(node->entry.charName, name, FRIEND_NAME_CHARS);
    s_table.characterTable.Add(node, StrHash(node->entry.charName));
}

// Also gives a node its first guid, so Remove has to accept a node that is not linked. Callers
// check HasGuid first, which keeps all-zero ids out of the table.
void SetGuid(FriendNode* node, const uint8_t guid[16]) {
    s_table.friendUserGuidTable.Remove(node);
    MemCopy(node->entry.guid, guid, 16);
    s_table.friendUserGuidTable.Add(node, FriendGuidHash(guid));
}

// The caller makes sure that the friend name is not listed yet. The guid may be null, but charName
// must be a string, empty when unknown.
FriendNode* Create(uint32_t category, uint32_t status, const uint8_t guid[16], const char16_t* friendName,
                   const char16_t* charName) {
    FriendTable& t = s_table;
    if (!t.friendTable.SlotCount()) {
        t.friendTable.SetSlotCount(FRIEND_TABLE_SLOTS);
        t.characterTable.SetSlotCount(FRIEND_TABLE_SLOTS);
        t.friendUserGuidTable.SetSlotCount(FRIEND_TABLE_SLOTS);
    }
    // Occupies index 0, so that no friend gets id 0.
    if (!t.array.Count()) t.array.Add(nullptr);
    // The location, and the guid when none is given, are not set below and rely on the zeroed
    // memory.
    FriendNode* node = new (ALLOCZERO(sizeof(FriendNode))) FriendNode;
    FriendEntry& e = node->entry;
    e.category = category;
    e.status = status;
    StrCopy(e.friendName, friendName, FRIEND_NAME_CHARS);
    StrCopy(e.charName, *charName ? charName : friendName, FRIEND_NAME_CHARS);
    // The id freed last is reused first: after 4 and then 7 are freed, the next friend gets 7. An
    // id kept past its friend's removal can therefore name someone else.
    if (t.freeIds.Count()) {
        e.friendId = t.freeIds.Top();
        t.freeIds.Trunc(t.freeIds.Count() - 1);
    } else {
        e.friendId = t.array.Add(nullptr);
    }
    t.array[e.friendId] = node;
    ++t.categoryCount[category];
    t.friendTable.Add(node, StrHash(e.friendName));
    t.characterTable.Add(node, StrHash(e.charName));
    if (guid && HasGuid(guid)) SetGuid(node, guid);
    return node;
}

// Tells no window; Remove does that for single entries. The array keeps its length, which lets
// FriendClear call this while walking it.
void Destroy(FriendNode* node) {
    FriendTable& t = s_table;
    t.friendTable.Remove(node);
    t.characterTable.Remove(node);
    t.friendUserGuidTable.Remove(node);
    --t.categoryCount[node->entry.category];
    t.array[node->entry.friendId] = nullptr;
    t.freeIds.Add(node->entry.friendId);
    node->~FriendNode();
    MemFree(node);
}

// Gone before the windows hear it, so that the counts they read agree.
void Remove(FriendNode* node) {
    // Read before Destroy frees the node. The message carries the id itself in place of a pointer.
    uint32_t friendId = node->entry.friendId;
    Destroy(node);
    Broadcast(UI_MSG_FRIEND_REMOVED, (const void*)(uintptr_t)friendId);
}

void SetCategory(FriendNode* node, uint32_t category) {
    --s_table.categoryCount[node->entry.category];
    node->entry.category = category;
    ++s_table.categoryCount[category];
}

// The id must belong to a listed friend: an emptied slot or id 0 fails the second assertion.
FriendNode* NodeGet(unsigned friendId) {
    ASSERT(friendId < s_table.array.Count());
    FriendNode* node = s_table.array[friendId];
    ASSERT(node);
    return node;
}

// The server's character name and user id of a friend, when it sent them.
void UpdateIdentity(FriendNode* node, const char16_t* charName, const uint8_t guid[16]) {
    // Stored names hold at most 19 characters, so only 19 are compared; a longer name would
    // otherwise differ from its own cut copy every time.
    if (*charName && StrCmp(node->entry.charName, charName, FRIEND_NAME_CHARS - 1)) SetCharName(node, charName);
    if (HasGuid(guid)) SetGuid(node, guid);
}

// Names from an event are cut to the entry's fields and fit for coded texts.
template <size_t N> void Terminate(char16_t (&name)[N]) {
    // The terminator comes first because CommCliCleanText is given no length.
    name[N - 1] = 0;
    CommCliCleanText(name);
}

void OnRenameResult(NetFriendRenameResult& r) {
    Terminate(r.alias);
    if (!r.error && *r.alias) {
        // The alias is already the new name, so the entry is looked up by user id. The result is
        // broadcast even if no entry matches or the server reported an error.
        if (FriendNode* node = FindGuid(r.friendId)) {
            s_table.friendTable.Remove(node);
            StrCopy(node->entry.friendName, r.alias, FRIEND_NAME_CHARS);
            s_table.friendTable.Add(node, StrHash(node->entry.friendName));
            BroadcastStatus(node, node->entry.category, node->entry.status);
        }
    }
    FriendRenameMsg msg = {r.alias, r.error};
    Broadcast(UI_MSG_FRIEND_RENAME_RESULT, &msg);
}

void OnEvent(const EventHdr*, const void* payload) {
    // Only the member that belongs to the returned event kind holds data.
    union {
        NetFriendResult update;
        NetFriendRenameResult rename;
        NetPlayerInfo info;
        NetPlayerNotice notice;
    } r;
    switch (CommCliReadEvent(payload, &r, sizeof r)) {
    case NET_EVENT_FRIEND: FriendOnUpdate(&r.update); break;
    case NET_EVENT_FRIEND_RENAME: OnRenameResult(r.rename); break;
    case NET_EVENT_PLAYER_INFO:
        Terminate(r.info.name);
        if (FriendNode* node = FindName(r.info.name)) {
            node->entry.location = r.info.values[0];
            // Passing the current category and status as the previous ones marks neither as
            // changed; the windows still get the new location.
            BroadcastStatus(node, node->entry.category, node->entry.status);
        }
        break;
    case NET_EVENT_PLAYER_NOTICE: FriendOnNotice(&r.notice); break;
    }
}

} // namespace

void FriendOnNotice(NetPlayerNotice* n) {
    for (auto& name : n->names)
        Terminate(name);
    if (FriendNode* node = FindName(n->names[0])) {
        const uint32_t previous = node->entry.status;
        // A status outside 0 to 3 is stored as unknown: 7 becomes 4.
        node->entry.status = n->value < FRIEND_STATUSES ? n->value : FRIEND_STATUS_UNKNOWN;
        UpdateIdentity(node, n->names[1], n->id);
        BroadcastStatus(node, node->entry.category, previous);
    }
}

void FriendOnUpdate(NetFriendResult* r) {
    Terminate(r->friendName);
    Terminate(r->characterName);
    if (r->error) {
        CommCliShowCodedText(7, TextEncode(CommCliGetErrorText(r->error), 7u, r->friendName, 0u));
        Broadcast(UI_MSG_FRIEND_LIST_CHANGED, nullptr);
        return;
    }
    // Values 0 to 2 pass through and 3 or more becomes 5. For a listed friend 5 refreshes only the
    // name and user id, without a broadcast; for an unlisted one it is logged.
    uint32_t category = r->value <= FRIEND_CATEGORY_IGNORED ? r->value : CLIENT_CATEGORY_OTHER;
    if (FriendNode* node = FindName(r->friendName)) {
        UpdateIdentity(node, r->characterName, r->friendId);
        if (category == FRIEND_CATEGORY_NONE) {
            Remove(node);
        } else if (category != CLIENT_CATEGORY_OTHER) {
            const uint32_t previous = node->entry.category;
            SetCategory(node, category);
            BroadcastStatus(node, previous, node->entry.status);
        }
    } else if (category == CLIENT_CATEGORY_OTHER) {
        LogMsgA(LOG_TYPE_ERROR, "FriendUpdate (category %u): not a category of the friend list", r->value);
    } else if (category != FRIEND_CATEGORY_NONE && *r->friendName) {
        // The server's update carries no status, so it stays unknown until a player notice names
        // this friend.
        FriendNode* node = Create(category, FRIEND_STATUS_UNKNOWN, r->friendId, r->friendName, r->characterName);
        Broadcast(UI_MSG_FRIEND_ADDED, &node->entry);
    }
}

// Each step takes the running value's top byte into the next, so byte order matters. SetGuid and
// FindGuid must both use this function, or linked entries are not found.
unsigned FriendGuidHash(const uint8_t guid[16]) {
    unsigned h = 844963502;
    for (unsigned i = 0; i < 16; ++i)
        h += HASH_BYTE_TABLE[h >> 24] ^ HASH_BYTE_TABLE[guid[i]] ^ (h >> 6);
    return h;
}

void FriendInit() {
    FriendClear();
    EventRegister(EVENT_MSG, OnEvent, 0);
}

void FriendShutdown() {
    s_table.myStatus = 0;
    NetGameClientSetPlayerStatus(0);
    // Unregistered before the table is cleared, so that no later event fills it again.
    EventUnregister(EVENT_MSG, OnEvent);
    FriendClear();
}

void FriendClear() {
    for (unsigned i = 0; i < s_table.array.Count(); ++i)
        if (FriendNode* node = s_table.array[i]) Destroy(node);
    // With both arrays gone, ids start again at 1. The hash tables keep their slots for the next
    // login.
    s_table.array.Free();
    s_table.freeIds.Free();
    s_table.myStatus = FRIEND_STATUS_UNKNOWN;
}

void FriendAdd(const char16_t* characterName, const char16_t* friendName, unsigned category) {
    ASSERT(characterName && *characterName);
    ASSERT(friendName && *friendName);
    if (!IsClientOnly(category)) return NetGameClientFriendAdd(characterName, friendName, ServerCategory(category));
    // Client-only entries are unique by friend name; a second add does nothing and sends no
    // message.
    if (FindName(friendName)) return;
    FriendNode* node = Create(category, 1, nullptr, friendName, characterName);
    Broadcast(UI_MSG_FRIEND_ADDED, &node->entry);
}

void FriendRemove(unsigned friendId) {
    FriendNode* node = NodeGet(friendId);
    // Asking for category 0 is the removal request. The entry stays listed until the server's
    // update brings that category back.
    if (!IsClientOnly(node->entry.category))
        return NetGameClientFriendUpdate(node->entry.guid, node->entry.friendName, FRIEND_CATEGORY_NONE);
    Remove(node);
}

void FriendSetCategory(unsigned friendId, unsigned category) {
    FriendNode* node = NodeGet(friendId);
    FriendEntry& e = node->entry;
    // Cleared at once, without waiting for the server's answer.
    if (category == FRIEND_CATEGORY_IGNORED) e.location = 0;
    if (IsClientOnly(e.category)) {
        // The server does not know this entry yet, so it is added there and dropped here;
        // FriendOnUpdate creates it anew when the answer comes. The request goes first because
        // Remove frees the names it uses.
        NetGameClientFriendAdd(e.charName, e.friendName, ServerCategory(category));
        Remove(node);
    } else {
        NetGameClientFriendUpdate(e.guid, e.friendName, ServerCategory(category));
    }
}

void FriendRename(unsigned friendId, const char16_t* name) {
    FriendNode* node = NodeGet(friendId);
    uint32_t category = node->entry.category;
    // Client-only entries are not renamed. For the others the stored name changes in
    // OnRenameResult.
    if (category == FRIEND_CATEGORY_FRIEND || category == FRIEND_CATEGORY_IGNORED)
        NetGameClientFriendRename(node->entry.guid, name);
}

void FriendSetMyStatus(unsigned status) {
    ASSERT(status < FRIEND_STATUSES);
    s_table.myStatus = status;
    NetGameClientSetPlayerStatus(status);
}

unsigned FriendGetMyStatus() {
    return s_table.myStatus;
}

const FriendEntry* FriendGet(unsigned friendId) {
    return &NodeGet(friendId)->entry;
}

// The position moves past the entry before it is returned, so that entry may be removed between
// calls. With ids 1 and 3 in use, the calls leave position at 2, then 4, then return null.
const FriendEntry* FriendEnum(unsigned* position) {
    while (*position < s_table.array.Count()) {
        if (FriendNode* node = s_table.array[(*position)++]) return &node->entry;
    }
    return nullptr;
}

const FriendEntry* FriendFindByName(const char16_t* friendName) {
    FriendNode* node = FindName(friendName);
    return node ? &node->entry : nullptr;
}

// An entry whose character name is unknown matches by its friend name, which Create stored in its
// place.
const FriendEntry* FriendFindByCharName(const char16_t* charName) {
    FriendNode* node = FindChar(charName);
    return node ? &node->entry : nullptr;
}

const FriendEntry* FriendFindByGuid(const uint8_t guid[16]) {
    FriendNode* node = FindGuid(guid);
    return node ? &node->entry : nullptr;
}

unsigned FriendGetCategoryCount(unsigned category) {
    ASSERT(category < FRIEND_CATEGORIES);
    return s_table.categoryCount[category];
}

bool FriendIsIgnored(const char16_t* charName) {
    if (!charName) return false; // a player whose name has not arrived
    const FriendEntry* entry = FriendFindByCharName(charName);
    return entry && entry->category == FRIEND_CATEGORY_IGNORED;
}
