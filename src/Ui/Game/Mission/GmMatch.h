// The match team panels: when a team match begins, one panel per match team (cape doll, party name, region, rank
// and rating) in a circle around the middle of the view, shown one after another, for ten seconds each; the circle's
// frame goes with its last panel. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// A panel's child code is its team token; its children:
enum : unsigned {
    GM_MATCH_TEAM_NAME = 0,
    GM_MATCH_TEAM_REGION = 1,
    GM_MATCH_TEAM_RANK = 2,
    GM_MATCH_TEAM_DOLL = 3,
};

// On the game maps of team matches with at least two match teams: the match frame as the parent's child 0.
void GmMatchShow(FrameId parent);
unsigned GmMatchProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmMatchTeamProc(const FrameMsgHdr* hdr, void* data, void* result);
