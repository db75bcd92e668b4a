// The guild window: the player's guild with its roster, status, invitations and alliance pages, or the invitations
// the player received while in no guild. Requests the server answers go through one pending-request manager that
// the window owns; the selected page and the collapsed categories live in a context record as long as the in-game
// UI context. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// What outlives the window: the page selected last, the collapsed categories of the alliance page (bit 1 << relation
// kind) and of the roster (bit 1 << rank).
struct GuildUiContext {
    uint32_t page;
    uint32_t collapsedAlliance;
    uint32_t collapsedMembers;
};
void GuildContextCreate();
void GuildContextDestroy();
void GuildContextReset();
GuildUiContext* GuildContextGet();

// Requests the server answers, by type; TRANSACTION_NONE is none.
enum : unsigned {
    TRANSACTION_NONE = 0,
    GUILD_TRANSACTION_DEMOTE_OFFICER = 1,
    GUILD_TRANSACTION_TRANSFER_LEADER = 2,
    GUILD_TRANSACTION_DISBAND = 3,
    GUILD_TRANSACTION_ACCEPT_ALLIANCE_INVITE = 4,
    GUILD_TRANSACTION_ACCEPT_MEMBER_INVITE = 5,
    GUILD_TRANSACTION_INVITE_GUILD = 6,
    GUILD_TRANSACTION_DECLINE_ALLIANCE_INVITE = 7,
    GUILD_TRANSACTION_DECLINE_MEMBER_INVITE = 8,
    GUILD_TRANSACTION_INVITE_GUEST = 9,
    GUILD_TRANSACTION_INVITE_MEMBER = 10,
    GUILD_TRANSACTION_REMOVE_GUEST = 11,
    GUILD_TRANSACTION_REMOVE_ALLIANCE_GUILD = 12,
    GUILD_TRANSACTION_KICK_MEMBER = 13,
    GUILD_TRANSACTION_LEAVE_ALLIANCE = 14,
    GUILD_TRANSACTION_LEAVE_GUILD = 15,
    GUILD_TRANSACTION_PROMOTE_MEMBER = 16,
    GUILD_TRANSACTION_CANCEL_GUILD_INVITE = 17,
    GUILD_TRANSACTION_CANCEL_MEMBER_INVITE = 18,
    TRANSACTIONS = 19,
};
// The window makes the manager as it opens and frees it as it closes.
void GuildTransactionMgrCreate();
void GuildTransactionMgrDestroy();
// Sends the type's request with the operand (by type: a guild id, an invitation slot, a name, or 0 for disband and
// leaving) and keeps it pending under its id; 0 when the guild client answered at once, having shown the failure.
// displayName may be null.
uint32_t GuildTransactionStart(unsigned type, uintptr_t operand, const char16_t* displayName);
// The payload of UI_MSG_GUILD_REQUEST_RESULT {transaction id, result code}: the success line in the chat log or the
// failure's message box; ids the manager does not hold are ignored.
void GuildTransactionComplete(const uint32_t* result);

// The floating window "Guild", and its content while the player has a guild.
unsigned GuildProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned GUILD_CHILD_CONTENT = 0;
unsigned GuildNavProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    GUILD_NAV_CHILD_TITLE = 0,
    GUILD_NAV_CHILD_STATUS = 1,
    GUILD_NAV_CHILD_TRAVEL = 2,
    GUILD_NAV_CHILD_PAGES = 3,
};
// The pages by code.
enum : unsigned {
    GUILD_PAGE_ROSTER = 0,
    GUILD_PAGE_STATUS = 1,
    GUILD_PAGE_INVITATIONS = 2,
    GUILD_PAGE_ALLIANCE = 3,
    GUILD_PAGES = 4,
};

// Travel to the guild hall is possible outside world 1 (the player's own mission's world when observing).
bool GuildCanTravelToHall();
// In a guild hall mission, and not one of the player's guild's flag-2 kind.
bool GuildIsInGuildHall();
