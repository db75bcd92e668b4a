// The tooltip of an attribute: its level, the step down or up with its points, or its name and description,
// rebuilt as the attribute or the points change. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// The tooltip style word picks the content; none of these: the name and the description.
enum : unsigned {
    GM_TIP_CHAR_ATTRIB_LEVEL = 0x1000,
    GM_TIP_CHAR_ATTRIB_DECREASE = 0x2000,
    GM_TIP_CHAR_ATTRIB_INCREASE = 0x4000,
};
// Create parameter: {agent, attribute id}, two words.
unsigned GmTipCharAttribProc(const FrameMsgHdr* hdr, void* data, void* result);
