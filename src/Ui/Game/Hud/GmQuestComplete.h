// The completion display: when the player completes a quest, a quest bonus or a mission or gains a completion
// unlock, a model plays one celebration sequence in the middle of the screen, the notes fade in near the top and
// the rewards near the bottom, both written to the chat log too. A new completion replaces everything; the frame
// removes itself once nothing is left. The view makes it (no create parameter) on the first of the five completion
// messages (CharQuestCompleteMsg) and hands it that message. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned GmQuestCompleteProc(const FrameMsgHdr* hdr, void* data, void* result);
