// What the creation window's files share: the list entries and their order, the PvP tables' filters.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

namespace IPvpItem {

// The entries of the lists; create parameter an EntryCreate. Their frames' user data is their Entry.
unsigned ItemEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UnlockEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
struct EntryCreate {
    uint32_t agent;
    unsigned index;
    uint32_t equipped; // the special base entry's item
    unsigned slot;
};
struct Entry {
    FrameId frameId;
    uint32_t agent;
    unsigned index;
    uint32_t equipped;
    unsigned slot;
    bool upgrade;
    bool unmet; // a base item whose attribute requirement the agent does not meet
    bool highlighted;
    unsigned decoded;    // bits 1 and 2: the name and description arrived
    FrameId children[3]; // by child code: refreshes touch them for every entry, a lookup each was most of a refill
};
inline const Entry& EntryOf(FrameId entry) {
    return *(const Entry*)FrameGetUserData(entry);
}
// Messages: the index (result: unsigned); the highlight (data: 1 or 0); re-read the icon and requirement; the
// equipped item (data: its id, 0 none).
enum : unsigned {
    ENTRY_MSG_GET_INDEX = FRAME_MSG_EX,
    ENTRY_MSG_HIGHLIGHT = FRAME_MSG_EX + 1,
    ENTRY_MSG_REFRESH = FRAME_MSG_EX + 2,
    ENTRY_MSG_SET_EQUIPPED = FRAME_MSG_EX + 3,
};
// Notifications to the list: clicked (data: the index), clicked with the modifier, both texts arrived.
enum : unsigned {
    ENTRY_NOTIFY_CLICKED = FRAME_NOTIFY_EX,
    ENTRY_NOTIFY_CLICKED_ALT = FRAME_NOTIFY_EX + 1,
    ENTRY_NOTIFY_READY = FRAME_NOTIFY_EX + 2,
};

// Nonzero when a belongs after b: the equipped entry first, then items whose requirement the agent meets, then by
// index; unlocked upgrades (and the none entry) before locked ones, then by the unlock's sort key.
int CompareItems(FrameId a, FrameId b);
int CompareUnlocks(FrameId a, FrameId b);
bool IsUnlockLocked(unsigned unlockIndex);
// Whether the agent meets the PvP item's attribute requirement.
bool MeetsRequirement(uint32_t agent, unsigned pvpItemIndex);
// Whether an upgrade for the applicable type fits a base item of the filter type.
bool UpgradeFits(unsigned filterType, unsigned applicableType);
// The controlled character's primary profession, a hero's profession, CHAR_PROFESSIONS (none) for any other.
unsigned AgentProfession(uint32_t agent);
// The item the agent wears in the slot, 0 none.
uint32_t EquippedItem(uint32_t agent, unsigned slot);

} // namespace IPvpItem
