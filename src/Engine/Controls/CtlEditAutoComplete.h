// The auto-complete layer of the edit box: a class above CtlEditProc (which it names as its base). The caller
// gives it candidate texts; while the user types, a list under the box (above it where the root ends) shows the
// candidates that start with the typed text, ignoring ASCII case, the first is completed inline with its tail
// selected, Up and Down walk the list putting the chosen text into the box, and a click on a candidate takes it.
// The list is a scrolling view of a selectable frame list of selectable texts; a skin may answer its procedures
// and placement. UI thread only.
#pragma once
#include "Engine/Controls/CtlEdit.h"

enum : unsigned {
    CTL_EDIT_AUTOCOMPLETE_MSG_SET = FRAME_MSG_EX + 12,    // a CtlEditAutoCompleteSet
    CTL_EDIT_AUTOCOMPLETE_MSG_PARAMS = FRAME_MSG_EX + 13, // result: CtlEditAutoCompleteParams preset to defaults
};
constexpr unsigned CTL_EDIT_AUTOCOMPLETE_CHILD_LIST = 0;

// Candidate texts one after the other, each terminated; length counts every unit with the terminators.
struct CtlEditAutoCompleteSet {
    const char16_t* texts;
    unsigned reserved;
    unsigned length;
};
struct CtlEditAutoCompleteParams {
    FrameProc itemProc, listProc;
    float xOffset, widthAdded, gapAbove, gapBelow, maxHeight;
};

unsigned CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, void* data, void* result);
// Replaces the candidate set; candidates whose text stays keep their ids.
void CtlEditAutoCompleteSetCandidates(FrameId frameId, const char16_t* texts, unsigned length);
