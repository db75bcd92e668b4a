// The vote dialog, where the player starts a vote against a named character for one of six reasons (the last one
// used is remembered), and the party context menu, a question whose accept hands the owner's three values back.
// UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

enum : unsigned {
    VOTE_CHILD_REASON_FIRST = 0, // to 5: the reason buttons
    VOTE_CHILD_CANCEL = 6,
    VOTE_CHILD_VOTE = 7,
    VOTE_CHILD_IMAGE = 8,
    VOTE_CHILD_EXPLANATION = 9,
    VOTE_CHILD_TITLE = 10,
};
constexpr unsigned VOTE_REASON_BUTTONS = 6;
// Create parameter: a CharVoteMsg {leech allowed, name}.
unsigned VoteProc(const FrameMsgHdr* hdr, void* data, void* result);

enum : unsigned {
    PARTY_CONTEXT_MENU_CHILD_HEADER = 0,
    PARTY_CONTEXT_MENU_CHILD_ACCEPT = 1,
    PARTY_CONTEXT_MENU_CHILD_CANCEL = 2,
};
struct PartyContextMenuCreate {
    const CodedString* headerText;
    const CodedString* acceptLabel;
    const CodedString* cancelLabel;
    uint32_t values[3];
};
// Tells its parent FRAME_NOTIFY_EX with the three values (uint32_t[3]) when accepted.
unsigned PartyContextMenuProc(const FrameMsgHdr* hdr, void* data, void* result);
